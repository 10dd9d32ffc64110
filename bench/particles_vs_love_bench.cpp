// Particles side by side with LÖVE 11.4 (the Debian package `love`), and the
// particle update alone.
//
// BM_PartSystemUpdate: one PartSystemUpdate of N live particles (disk shape,
// random direction and speed, gravity, colour and alpha fade, spin), no GL;
// reports ns per particle.
//
// BM_ParticlesVsLove: one xvfb-run in which, for each N, the runner plays a
// game written by the game data writer and `love` runs a generated main.lua.
// Both: 640x480, vertical sync off, a 64x64 white disk at size 0.2..0.4 with
// random direction, gravity, colour and alpha fade and spin; N particles live
// the whole run; 60 warm-up and 300 timed frames, each side timing its own
// frames. Reports ms per frame of both sides (ours_ms_N, love_ms_N), their
// ratio (love / ours, at least 1 means ours is as fast) and the N that fits
// 16.7 ms on each side, interpolated. Needs love and xvfb-run; skipped
// without them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "love_side.h"
#include "foundation/random.h"
#include "room/particles/particle_system.h"

namespace {

constexpr int kWarmup = 60;
constexpr int kFrames = 300;
const int kCounts[] = {5000, 10000, 20000, 40000};

// The particle type of both benchmarks.
int32_t MakeType() {
    const int32_t t = PartTypeCreate();
    PartTypeSetShape(t, 1);
    PartTypeSetSize(t, 0.2f, 0.4f, 0, 0);
    PartTypeSetDirection(t, 0, 360, 0, 0);
    PartTypeSetSpeed(t, 0.5f, 2.0f, 0, 0);
    PartTypeSetGravity(t, 0.002f, 270);
    PartTypeSetColour2(t, 0x8080FF, 0xFF8080);
    PartTypeSetAlpha2(t, 1.0f, 0.3f);
    PartTypeSetOrientation(t, 0, 360, 2, 0, false);
    PartTypeSetLife(t, 1000000, 1000000);
    return t;
}

void BM_PartSystemUpdate(benchmark::State& state) {
    Particle_Init();
    Random_SetSeed(1);
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t t = MakeType();
    const auto n = static_cast<int32_t>(state.range(0));
    PartParticlesCreate(s, t, n, 320, 240);
    for (auto _ : state) PartSystemUpdate(s);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_particle"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Particle_Init();
}
BENCHMARK(BM_PartSystemUpdate)->Arg(100000)->Unit(benchmark::kMillisecond);

std::string Push(double v) {
    std::ostringstream s;
    s.precision(17);
    s << "push.d " << v << "\nconv.d.v\n";
    return s.str();
}
std::string Call(const std::string& name, const std::vector<std::string>& args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + "(argc=" + std::to_string(args.size()) + ")\n";
}

// The runner's game: one controller makes the system and N particles, then
// times frames like the bunnymark's timer and ends the game.
void WriteGame(const std::string& path, int n) {
    datafile::GameDataWriter w;
    w.declareBuiltinVariable("delta_time");
    const std::string pt = "push.v self.pt\n", ps = "push.v self.ps\n";
    auto set = [&](const std::string& name, std::vector<double> values) {
        std::vector<std::string> args = {pt};
        for (double v : values) args.push_back(Push(v));
        return Call(name, args) + "popz.v\n";
    };
    const std::string create =
        Call("display_set_timing_method", {Push(0)}) + "popz.v\n" + Call("part_system_create", {}) +
        "pop.v.v self.ps\n" + Call("part_type_create", {}) + "pop.v.v self.pt\n" + set("part_type_shape", {1}) +
        set("part_type_size", {0.2, 0.4, 0, 0}) + set("part_type_direction", {0, 360, 0, 0}) +
        set("part_type_speed", {0.5, 2, 0, 0}) + set("part_type_gravity", {0.002, 270}) +
        set("part_type_colour2", {0x8080FF, 0xFF8080}) + set("part_type_alpha2", {1, 0.3}) +
        set("part_type_orientation", {0, 360, 2, 0, 0}) + set("part_type_life", {1000000, 1000000}) +
        Call("part_particles_create", {ps, Push(320), Push(240), pt, Push(n)}) + "popz.v\n" +
        "push.i 0\npop.v.i self.frame\npush.s \"\"\nconv.s.v\npop.v.v self.times\nexit.i\n";
    const std::string last = std::to_string(kWarmup + kFrames + 1);
    const std::string step =
        "push.v self.frame\npush.i 1\nadd.i.v\npop.v.v self.frame\n"
        "push.v self.frame\npush.i " + std::to_string(kWarmup + 1) + "\ncmp.i.v gt\nbf done\n"
        "push.v self.times\npush.v self.delta_time\ncall.i string(argc=1)\nadd.v.v\n"
        "push.s \" \"\nconv.s.v\nadd.v.v\npop.v.v self.times\n"
        "push.v self.frame\npush.i " + last + "\ncmp.i.v lt\nbt done\n"
        "push.s \"frame_us \"\nconv.s.v\npush.v self.times\nadd.v.v\ncall.i show_debug_message(argc=1)\npopz.v\n"
        "call.i game_end(argc=0)\npopz.v\n"
        "done:\nexit.i\n";
    datafile::GameObject controller;
    controller.name = "obj_particles";
    controller.visible = false;
    controller.events = {{0, 0, w.addCode("qnl_Object_obj_particles_Create_0", create)},
                         {3, 1, w.addCode("qnl_Object_obj_particles_Step_1", step)}};
    const int object = w.addObject(controller);
    datafile::GameRoom room;
    room.name = "room_particles";
    room.width = 640;
    room.height = 480;
    room.speed = 10000;  // never waits
    room.colour = 0x000000;
    datafile::RoomInstance i;
    i.object = object;
    i.id = 100001;
    room.instances.push_back(i);
    w.addRoom(room);
    w.writeToFile(path);
}

// LÖVE's side: the same disk, sizes, directions, speeds (per second at 60
// frames a second), gravity, colours, alpha and spin.
const char* const kMainLua = R"LUA(
local N = tonumber(os.getenv("PARTICLES") or "10000")
local ps = nil
function love.load()
  love.window.setMode(640, 480, {vsync = 0})
  local data = love.image.newImageData(64, 64)
  data:mapPixel(function(x, y)
    local d = math.sqrt((x - 31.5) ^ 2 + (y - 31.5) ^ 2)
    local a = d <= 25 and 1 or (d >= 29 and 0 or (29 - d) / 4)
    return 1, 1, 1, a
  end)
  local img = love.graphics.newImage(data)
  ps = love.graphics.newParticleSystem(img, N)
  ps:setParticleLifetime(100000)
  ps:setEmissionRate(0)
  ps:setSizes(0.2, 0.4)
  ps:setSizeVariation(1)
  ps:setSpread(2 * math.pi)
  ps:setSpeed(30, 120)
  ps:setLinearAcceleration(0, 7.2, 0, 7.2)
  ps:setColors(1, 0.5, 0.5, 1, 0.5, 0.5, 1, 0.3)
  ps:setSpin(0, 2)
  ps:setRotation(0, 2 * math.pi)
  ps:emit(N)
end
function love.update(dt) ps:update(1 / 60) end
function love.draw()
  love.graphics.draw(ps, 320, 240)
  local mean = frame_timer(love.timer.getTime())
  if mean then
    print(string.format("particles=%d count=%d mean_ms=%.3f", N, ps:getCount(), mean))
    love.event.quit()
  end
end
)LUA";

double MeanOfFrameLine(const std::string& text) {
    const size_t at = text.rfind("frame_us ");
    if (at == std::string::npos) return -1;
    std::istringstream in(text.substr(at + 9, text.find('\n', at) - at - 9));
    double sum = 0, v;
    int k = 0;
    while (in >> v) sum += v, ++k;
    return k > 0 ? sum / k / 1000.0 : -1;
}

// The N at which a side's ms per frame reaches 16.7, linear between points.
double FitsAt(const std::map<int, double>& ms) {
    auto prev = ms.begin();
    if (prev == ms.end()) return 0;
    if (prev->second > 16.7) return prev->first * 16.7 / prev->second;
    for (auto it = std::next(prev); it != ms.end(); prev = it++) {
        if (it->second >= 16.7) {
            return prev->first + (it->first - prev->first) * (16.7 - prev->second) / (it->second - prev->second);
        }
    }
    return prev->first * 16.7 / prev->second;  // beyond the last point: in proportion
}

void BM_ParticlesVsLove(benchmark::State& state) {
    if (!HaveProgram("love") || !HaveProgram("xvfb-run")) {
        state.SkipWithError("love and xvfb-run are needed (scripts/install-deps.sh)");
        return;
    }
    const std::string work = MakeWorkDirectory("particles_vs_love");
    if (work.empty()) {
        state.SkipWithError("no temporary folder could be made");
        return;
    }
    std::filesystem::create_directories(work + "/love");
    std::ofstream(work + "/love/main.lua") << kLoveFrameTimerLua << kMainLua;
    std::ofstream(work + "/love/conf.lua") << kLoveConfLua;
    std::ostringstream inside;
    inside << "set -u\n";
    for (int n : kCounts) {
        WriteGame(work + "/particles_" + std::to_string(n) + ".ios", n);
        inside << "SDL_AUDIODRIVER=dummy timeout 600 '" << RUNNER_PROGRAM << "' -game '" << work << "/particles_" << n
               << ".ios' -noaudio -debugoutput '" << work << "/ours_" << n << ".txt' > /dev/null 2>&1\n"
               << "PARTICLES=" << n << " timeout 600 love '" << work << "/love' > '" << work << "/love_" << n
               << ".txt' 2>/dev/null\n";
    }
    std::ofstream(work + "/inside.sh") << inside.str();
    std::map<int, double> ours, love;
    for (auto _ : state) {
        const std::string command = "xvfb-run -a -s '-screen 0 1024x768x24' bash '" + work + "/inside.sh'";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("xvfb-run failed");
            return;
        }
        for (int n : kCounts) {
            ours[n] = MeanOfFrameLine(ReadWholeFile(work + "/ours_" + std::to_string(n) + ".txt"));
            const std::string l = ReadWholeFile(work + "/love_" + std::to_string(n) + ".txt");
            const size_t at = l.find("mean_ms=");
            love[n] = at == std::string::npos ? -1 : std::atof(l.c_str() + at + 8);
        }
    }
    for (int n : kCounts) {
        const std::string k = std::to_string(n / 1000) + "k";
        state.counters["ours_ms_" + k] = ours[n];
        state.counters["love_ms_" + k] = love[n];
        if (ours[n] > 0) state.counters["ratio_" + k] = love[n] / ours[n];
    }
    state.counters["ours_N_at_16.7ms"] = FitsAt(ours);
    state.counters["love_N_at_16.7ms"] = FitsAt(love);
    std::filesystem::remove_all(work);
}
BENCHMARK(BM_ParticlesVsLove)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
