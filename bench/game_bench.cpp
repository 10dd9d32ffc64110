// Skorvania's own scene side by side with LÖVE 11.4 (the Debian package
// `love`), and both programs' start-up.
//
// BM_GameSceneVsLove: the game's data file is played in process on the
// offscreen device with the game's compiled units: the menu room, a round
// started by the start button's own event, then 400 obj_block, 100 enemies
// (obj_snorl and obj_fast_snorl), 300 sparkles (obj_rainbow at every stage
// of their fade) and 40 shots (obj_blast) created in the running round, with
// the round's player, HUD and backgrounds. Our frame is the room's drawing
// as the main loop brackets it (frame begin, every draw event and default
// draw, the application surface, frame end) until the GPU has finished.
// The same scene (the same texture pages cut from the data file, the same
// quads, positions, frames, scales, angles, colours and alpha, in the same
// order) is written for a generated main.lua that LÖVE draws in a 640x320
// window under xvfb-run, vertical sync off, timing its own frames. Both:
// 60 warm-up and 300 timed frames; mean and p95 ms per frame.
//
// Start-up to the first frame: the bundle's program on the bundle's data
// file (empty home: the first frame is the language room, after the
// runner's fixed splash of about 3.4 s) and LÖVE on the scene's main.lua,
// each from exec to the first line the program writes for its first frame,
// under the same xvfb-run. Needs love and xvfb-run; skipped without them.
#include <benchmark/benchmark.h>
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench_device.h"
#include "love_side.h"
#include "builtins/instance/instance_commands.h"
#include "foundation/console.h"
#include "game/game_tables.h"
#include "game/unit_form.h"
#include "game/units.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "platform/engine_state.h"
#include "platform/input_recording.h"
#include "platform/input_state.h"
#include "room/draw/room_draw.h"
#include "room/room.h"
#include "runner/loop/main_loop.h"
#include "runner/loop/step.h"
#include "runner/room_start.h"
#include "runner/startup.h"
#include "sprite/background.h"
#include "sprite/sprite.h"
#include "value/abi/runtime_error.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"
#include "world/pending_room.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 320;
constexpr int kWarmup = 60;
constexpr int kFrames = 300;

enum : int32_t { kBlock = 3, kSnorl = 4, kFastSnorl = 5, kBlast = 6, kHud = 8, kRainbow = 10, kStart = 12 };

struct SilentConsole : tagIConsole {
    bool Init() override { return true; }
    void Output(const char*, ...) override {}
};

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t U32BE(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The PNG images of the data file's TXTR chunk, in page order.
std::vector<std::string> TexturePages(const std::vector<uint8_t>& file) {
    std::vector<std::string> pages;
    if (file.size() < 8 || std::memcmp(file.data(), "FORM", 4) != 0) return pages;
    for (size_t at = 8; at + 8 <= file.size();) {
        const uint32_t size = U32(&file[at + 4]);
        if (std::memcmp(&file[at], "TXTR", 4) == 0) {
            const uint8_t* payload = &file[at + 8];
            const uint32_t count = U32(payload);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t entry = U32(payload + 4 + i * 4);
                const uint32_t data = U32(&file[entry + 4]);  // legacy entries: flags, data
                // The PNG runs to its IEND chunk.
                size_t p = data + 8;
                while (p + 12 <= file.size()) {
                    const uint32_t length = U32BE(&file[p]);
                    const bool end = std::memcmp(&file[p + 4], "IEND", 4) == 0;
                    p += 12 + length;
                    if (end) break;
                }
                pages.emplace_back(reinterpret_cast<const char*>(&file[data]), p - data);
            }
        }
        at += 8 + size;
    }
    return pages;
}

// One textured quad of the scene, as both sides draw it.
struct Quad {
    int page;
    int qx, qy, qw, qh;
    double x, y, radians, sx, sy, ox, oy;
    uint32_t blend;  // 0xBBGGRR
    double alpha;
};

// A page entry drawn with its origin at (x, y): the quad of the cropped
// image, placed by its offset within the full frame.
Quad FromEntry(const ZRTPageEntry* e, int firstTexture, double x, double y, double xorigin, double yorigin, double sx,
               double sy, double degrees, uint32_t blend, double alpha) {
    Quad q;
    q.page = e->texture - firstTexture;
    q.qx = e->x;
    q.qy = e->y;
    q.qw = e->width;
    q.qh = e->height;
    q.x = x;
    q.y = y;
    q.radians = -degrees * M_PI / 180.0;
    const double cw = e->width > 0 ? static_cast<double>(e->cropWidth) / e->width : 1;
    const double ch = e->height > 0 ? static_cast<double>(e->cropHeight) / e->height : 1;
    q.sx = sx * cw;
    q.sy = sy * ch;
    q.ox = (xorigin - e->xOffset) / cw;
    q.oy = (yorigin - e->yOffset) / ch;
    q.blend = blend;
    q.alpha = alpha;
    return q;
}

// A fixed sequence of numbers in [0, 1), the same on every run.
struct Sequence {
    uint32_t state = 12345;
    double Next() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    }
};

// The game, started once in this process: its data file loaded with the
// compiled units, the menu room entered and a round started; false with the
// reason when that did not happen.
bool StartGameOnce(const char** why, int* firstTexture) {
    static bool tried = false, started = false;
    static const char* failure = nullptr;
    static int first = 0;
    if (!tried) {
        tried = true;
        [&] {
            if (!BenchDevice_Open(&failure)) return;
            GR_SetRenderSize(kWidth, kHeight);
            DisplaySetSize(kWidth, kHeight);
            static SilentConsole silent;
            NullConsole.obj = &silent;
            DebugConsole.obj = &silent;
            ErrorConsole.obj = &silent;
            static const std::string home = MakeWorkDirectory("game_bench_home");
            if (home.empty()) {
                failure = "no temporary home";
                return;
            }
            setenv("HOME", home.c_str(), 1);
            std::atexit([] { std::filesystem::remove_all(home); });
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            first = TextureTableCount();
            // Loaded and started as -headless does, without ending the process
            // on entering the first room; drawing from then on as the windowed
            // program draws.
            Game_Install();
            RoomStart_SetHeadlessExit([] {});
            static const char* argv[] = {"skorvania", "-game", SKORVANIA_DATA_FILE, "-headless", "-noaudio"};
            Runner_SetProcessArguments(5, argv);
            Runner_Start();
            Runner_Init();
            if (!g_EngineFlags.running) {
                failure = "the game did not start";
                return;
            }
            g_SwitchHeadless = false;
            Background_InitTextures();
            Sprite_InitTextures();
            g_MainLoop.frameWait = false;
            g_MainLoopLinks.wait = [](int64_t) {};
            // English chosen: the menu room, entered as a room change does.
            SetReal(GlobalSlot(GV_is_spanish), 0);
            g_PendingRoomCode = 0;
            for (int i = 0; i < 20 && g_EngineFlags.running; ++i) MainLoopTick();
            CObject* start = Object_Get(kStart);
            if (start == nullptr || start->m_instances.m_pFirst == nullptr) {
                failure = "no start button in the menu";
                return;
            }
            CInstance* button = start->m_instances.m_pFirst->m_pItem;
            qnl_Object_obj_start_Other_10(button, button);
            for (int i = 0; i < 10 && g_EngineFlags.running; ++i) MainLoopTick();
            if (Num(GlobalSlot(GV_viewing_menu)) != 0) {
                failure = "the round did not start";
                return;
            }
            started = true;
        }();
    }
    if (why != nullptr) *why = started ? nullptr : (failure != nullptr ? failure : "the game did not start");
    *firstTexture = first;
    return started;
}

// The scene's objects made in the running round, placed and staged the same
// way on every run; the round's own enemies, blocks and effects go first.
void MakeScene() {
    std::vector<CInstance*> old;
    const int32_t roundObjects[] = {kBlock, kSnorl, kFastSnorl, kBlast, 7, 9, kRainbow, 14};
    for (int32_t o : roundObjects)
        for (SLinkedListNode* n = Object_Get(o)->m_instances.m_pFirst; n != nullptr; n = n->m_pNext)
            if (!n->m_pItem->i_marked) old.push_back(n->m_pItem);
    for (CInstance* i : old) InstanceDestroyDirect(i, i, 0, nullptr);
    UpdateActiveLists();
    if (g_pCurrentRoom != nullptr && g_MarkedInstanceCount > 0) g_pCurrentRoom->RemoveMarkedInstances();
    Sequence r;
    auto make = [&](int32_t object, double x, double y) {
        CInstance* i = Instance_Find(InstanceCreateDirect(object, static_cast<float>(x), static_cast<float>(y)));
        return i;
    };
    // Ten columns of forty blocks, as the spawner stacks them, overlapping.
    for (int c = 0; c < 10; ++c)
        for (int k = 0; k < 40; ++k) {
            CInstance* b = make(kBlock, 40 + c * 60 + r.Next() * 8, k * 8);
            SetBuiltinReal(b, BV_image_index, static_cast<int>(r.Next() * 4));
        }
    for (int k = 0; k < 100; ++k) {
        CInstance* e = make(k % 2 == 0 ? kSnorl : kFastSnorl, r.Next() * 600, r.Next() * 300);
        SetBuiltinReal(e, BV_image_index, static_cast<int>(r.Next() * 4));
    }
    // Sparkles at every stage of their fade: frame, alpha, scale and turn.
    for (int k = 0; k < 300; ++k) {
        CInstance* s = make(kRainbow, r.Next() * 640, r.Next() * 320);
        const double age = r.Next() * 60;
        SetBuiltinReal(s, BV_image_index, std::min(10.0, std::floor(age * 0.125)));
        SetBuiltinReal(s, BV_image_alpha, 1 - age * 0.01);
        SetBuiltinReal(s, BV_image_xscale, 1 + age * 0.04);
        SetBuiltinReal(s, BV_image_yscale, 1 + age * 0.04);
        SetBuiltinReal(s, BV_image_angle, r.Next() * 360);
    }
    for (int k = 0; k < 40; ++k) make(kBlast, 100 + r.Next() * 500, r.Next() * 320);
    UpdateActiveLists();
}

bool HasDrawEvent(const CInstance* i) {
    const CObjectEventList& list = i->m_pObject->m_events[EVENT_DRAW];
    for (int k = 0; k < list.count; ++k)
        if (list.events[k] != nullptr) return true;
    return false;
}

// The quads the room draws, in its order: the room colour, the visible
// background layers tiled over the room, then the instances as the room
// draws them, the deepest first.
std::vector<Quad> SceneQuads(int firstTexture, uint32_t* clear, int* counted) {
    std::vector<Quad> quads;
    CRoom* room = g_pCurrentRoom;
    *clear = room->m_showColour ? room->m_colour : 0;
    for (const SRoomBackground& b : room->m_backgrounds) {
        if (!b.visible || b.foreground) continue;
        CBackground* bg = Background_Data(b.index);
        if (bg == nullptr || bg->m_pTPE == nullptr) continue;
        const ZRTPageEntry* e = bg->m_pTPE;
        const double w = e->originalWidth * b.scaleX, h = e->originalHeight * b.scaleY;
        const double x0 = b.tileH ? std::fmod(b.x, w) - (std::fmod(b.x, w) > 0 ? w : 0) : b.x;
        const double y0 = b.tileV ? std::fmod(b.y, h) - (std::fmod(b.y, h) > 0 ? h : 0) : b.y;
        for (double y = y0; y < (b.tileV ? kHeight : y0 + 1); y += h)
            for (double x = x0; x < (b.tileH ? kWidth : x0 + 1); x += w)
                quads.push_back(FromEntry(e, firstTexture, x, y, 0, 0, b.scaleX, b.scaleY, 0, b.blend, b.alpha));
    }
    // The room's list is in depth order, the deepest last: drawn from there.
    std::vector<CInstance*> drawn;
    for (CInstance* i = g_pCurrentRoomLists->activeLast; i != nullptr; i = i->m_pPrev)
        if (i->i_visible && !i->i_marked && !i->i_deactivated && i->i_spriteindex >= 0 && !HasDrawEvent(i))
            drawn.push_back(i);
    *counted = static_cast<int>(drawn.size());
    for (CInstance* i : drawn) {
        CSprite* s = Sprite_Data(i->i_spriteindex);
        if (s == nullptr || s->m_numb <= 0 || s->m_ppTPE == nullptr) continue;
        const int frame = ((static_cast<int>(std::floor(i->i_imageindex)) % s->m_numb) + s->m_numb) % s->m_numb;
        quads.push_back(FromEntry(s->m_ppTPE[frame], firstTexture, i->i_x, i->i_y, s->m_xorigin, s->m_yorigin,
                                  i->i_imagescalex, i->i_imagescaley, i->i_imageangle, i->i_imageblend,
                                  i->i_imagealpha));
    }
    return quads;
}

// LÖVE's side: the pages, the quads in order and the HUD's score text.
const char* const kMainLua = R"LUA(
local MODE = os.getenv("GAME_BENCH_MODE") or "frames"
local pages, items, clear, score = {}, {}, {0, 0, 0}, "0"
function love.load()
  love.window.setMode(640, 320, {vsync = 0})
  love.graphics.setDefaultFilter(os.getenv("GAME_BENCH_FILTER") or "nearest")
  for line in love.filesystem.lines("scene.txt") do
    local w = {}
    for t in line:gmatch("%S+") do w[#w + 1] = t end
    if w[1] == "page" then
      pages[tonumber(w[2])] = love.graphics.newImage("page" .. w[2] .. ".png")
    elseif w[1] == "clear" then
      clear = {tonumber(w[2]), tonumber(w[3]), tonumber(w[4])}
    elseif w[1] == "quad" then
      local n = {}
      for k = 2, #w do n[k - 1] = tonumber(w[k]) end
      local img = pages[n[1]]
      items[#items + 1] = {img, love.graphics.newQuad(n[2], n[3], n[4], n[5], img:getDimensions()),
                           n[6], n[7], n[8], n[9], n[10], n[11], n[12], n[13], n[14], n[15], n[16]}
    end
  end
end
function love.draw()
  love.graphics.clear(clear[1], clear[2], clear[3])
  for i = 1, #items do
    local it = items[i]
    love.graphics.setColor(it[10], it[11], it[12], it[13])
    love.graphics.draw(it[1], it[2], it[3], it[4], it[5], it[6], it[7], it[8], it[9])
  end
  love.graphics.setColor(1, 1, 1, 1)
  love.graphics.printf(score, 0, 30, 610, "right")
  if MODE == "startup" then
    print("first_frame")
    io.stdout:flush()
    love.event.quit()
    return
  end
  local mean, p95 = frame_timer(love.timer.getTime())
  if mean then
    print(string.format("love items=%d mean_ms=%.3f p95_ms=%.3f", #items, mean, p95))
    love.event.quit()
  end
end
)LUA";

// A recording for -playback: half a second of nothing, then Escape, which
// leaves the language room and so ends the game.
void WriteEscapeRecording(const std::string& path) {
    std::string bytes;
    auto put = [&](const IOFrameInput& f) {
        IOPendingInput p{};
        uint8_t record[kIORecordSize];
        IO_EncodeFrameRecord(f, p, record);
        bytes.append(reinterpret_cast<const char*>(record), kIORecordSize);
    };
    constexpr int kEscape = 27;
    for (int i = 0; i < 30; ++i) put(IOFrameInput{});
    IOFrameInput down{};
    down.keysPressed[kEscape] = down.keysHeld[kEscape] = 1;
    down.lastKey = down.currentKey = kEscape;
    put(down);
    IOFrameInput up{};
    up.keysReleased[kEscape] = 1;
    up.lastKey = kEscape;
    put(up);
    for (int i = 0; i < 120; ++i) put(IOFrameInput{});
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Number(double v) {
    std::ostringstream s;
    s.precision(9);
    s << v;
    return s.str();
}

void WriteLoveScene(const std::string& dir, const std::vector<std::string>& pages, const std::vector<Quad>& quads,
                    uint32_t clear) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/main.lua") << kLoveFrameTimerLua << kMainLua;
    std::ofstream(dir + "/conf.lua") << kLoveConfLua;
    std::ofstream scene(dir + "/scene.txt");
    for (size_t i = 0; i < pages.size(); ++i) {
        std::ofstream(dir + "/page" + std::to_string(i) + ".png", std::ios::binary) << pages[i];
        scene << "page " << i << "\n";
    }
    scene << "clear " << Number((clear & 0xFF) / 255.0) << " " << Number(((clear >> 8) & 0xFF) / 255.0) << " "
          << Number(((clear >> 16) & 0xFF) / 255.0) << "\n";
    for (const Quad& q : quads) {
        scene << "quad " << q.page << " " << q.qx << " " << q.qy << " " << q.qw << " " << q.qh << " " << Number(q.x)
              << " " << Number(q.y) << " " << Number(q.radians) << " " << Number(q.sx) << " " << Number(q.sy) << " "
              << Number(q.ox) << " " << Number(q.oy) << " " << Number((q.blend & 0xFF) / 255.0) << " "
              << Number(((q.blend >> 8) & 0xFF) / 255.0) << " " << Number(((q.blend >> 16) & 0xFF) / 255.0) << " "
              << Number(q.alpha) << "\n";
    }
}

double Field(const std::string& text, const std::string& key) {
    const size_t at = text.rfind(key + "=");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size() + 1);
}

void BM_GameSceneVsLove(benchmark::State& state) {
    if (!HaveProgram("love") || !HaveProgram("xvfb-run")) {
        state.SkipWithError("love and xvfb-run are needed (scripts/install-deps.sh)");
        return;
    }
    const char* why = nullptr;
    int firstTexture = 0;
    if (!StartGameOnce(&why, &firstTexture)) {
        state.SkipWithError(why);
        return;
    }
    std::ifstream in(SKORVANIA_DATA_FILE, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<std::string> pages = TexturePages(file);
    // The pages become the engine's textures in order, after the device's own.
    for (size_t i = 0; i < pages.size(); ++i) {
        const GLTexture* t = TextureGetGL(firstTexture + static_cast<int>(i));
        const auto* png = reinterpret_cast<const uint8_t*>(pages[i].data());
        if (t == nullptr || pages[i].size() < 24 || t->width != static_cast<int32_t>(U32BE(png + 16)) ||
            t->height != static_cast<int32_t>(U32BE(png + 20))) {
            state.SkipWithError("the data file's texture pages are not the engine's textures in order");
            return;
        }
    }
    MakeScene();
    uint32_t clear = 0;
    int instances = 0;
    const std::vector<Quad> quads = SceneQuads(firstTexture, &clear, &instances);

    const std::string work = MakeWorkDirectory("game_vs_love");
    if (work.empty()) {
        state.SkipWithError("no temporary folder could be made");
        return;
    }
    WriteLoveScene(work + "/love", pages, quads, clear);
    const std::string home = work + "/home";
    std::filesystem::create_directories(home);
    // Each start-up line is stamped (ns since the epoch) when it arrives;
    // the program's own start is stamped just before it is run.
    std::ostringstream inside;
    inside << "set -u\n"
           << "stamp() { local seen=0; while IFS= read -r line; do\n"
           << "  if [ $seen = 0 ] && [[ \"$line\" == *\"$1\"* ]]; then date +%s%N >> \"$2\"; seen=1; fi; done; }\n"
           << "for r in 1 2 3; do\n"
           << "  date +%s%N >> '" << work << "/ours_exec.txt'\n"
           << "  HOME='" << home << "' SDL_AUDIODRIVER=dummy timeout 20 '" << SKORVANIA_BUNDLE_DIR
           << "/Contents/MacOS/Skorvania' -noaudio -playback '" << work << "/escape.rec' 2>/dev/null | stamp 'SwitchRoom to' '" << work
           << "/ours_first.txt'\n"
           << "  rm -rf '" << home << "'/*\n"
           << "  date +%s%N >> '" << work << "/love_exec.txt'\n"
           << "  GAME_BENCH_MODE=startup timeout 60 love '" << work << "/love' 2>/dev/null | stamp first_frame '" << work
           << "/love_first.txt'\n"
           << "done\n"
           << "GAME_BENCH_FILTER=" << (GR_GetInterpolationOption() ? "linear" : "nearest") << " timeout 600 love '"
           << work << "/love' > '" << work << "/love_frames.txt' 2>/dev/null\n";
    std::ofstream(work + "/inside.sh") << inside.str();
    WriteEscapeRecording(work + "/escape.rec");

    std::vector<double> ours;
    for (auto _ : state) {
        // Our frames, in process on the offscreen device.
        ours.clear();
        for (int f = 0; f < kWarmup + kFrames; ++f) {
            const auto t0 = std::chrono::steady_clock::now();
            Start_Frame();
            DrawRoom();
            End_Frame(true);
            glFinish();
            const auto t1 = std::chrono::steady_clock::now();
            if (f >= kWarmup) ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        const std::string command = "xvfb-run -a -s '-screen 0 1024x768x24' bash '" + work + "/inside.sh'";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("xvfb-run failed");
            return;
        }
    }
    std::vector<double> sorted = ours;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : ours) sum += v;
    state.counters["ours_mean_ms"] = sum / static_cast<double>(ours.size());
    state.counters["ours_p95_ms"] = sorted[static_cast<size_t>(sorted.size() * 0.95)];
    const std::string love = ReadWholeFile(work + "/love_frames.txt");
    state.counters["love_mean_ms"] = Field(love, "mean_ms");
    state.counters["love_p95_ms"] = Field(love, "p95_ms");
    if (Field(love, "mean_ms") > 0) state.counters["ratio_love_over_ours"] = Field(love, "mean_ms") / (sum / ours.size());
    state.counters["quads"] = static_cast<double>(quads.size());
    state.counters["instances"] = instances;
    // Start-up: the median of three runs a side, in ms.
    auto startup = [&](const std::string& side) {
        std::istringstream a(ReadWholeFile(work + "/" + side + "_exec.txt")), b(ReadWholeFile(work + "/" + side + "_first.txt"));
        std::vector<double> ms;
        for (long long s, e; a >> s && b >> e;) ms.push_back((e - s) / 1e6);
        if (ms.empty()) return -1.0;
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    };
    state.counters["ours_startup_ms"] = startup("ours");
    state.counters["love_startup_ms"] = startup("love");
    std::filesystem::remove_all(work);
}
BENCHMARK(BM_GameSceneVsLove)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
