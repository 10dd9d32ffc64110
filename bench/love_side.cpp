/*
 * Gives the benchmarks that run LÖVE their shell check, work folder, file reading and Lua text.
 * Failures come back as false or an empty string, so callers must test for them.
 */
#include "love_side.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string MakeWorkDirectory(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + ".XXXXXX";
    // mkdtemp replaces the six X's in place, so afterwards `pattern` holds the name of the folder
    // it made.
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

bool HaveProgram(const char* program) {
    return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* const kLoveConfLua = R"LUA(
function love.conf(t) t.window.vsync = 0; t.modules.audio = false; t.modules.sound = false; t.modules.joystick = false end
)LUA";

// The first call only stores the time, so gaps 61 to 360 are kept and call 361 is the first to
// answer; p95 is then sorted[285].
const char* const kLoveFrameTimerLua = R"LUA(
local WARMUP, FRAMES = 60, 300
local timer_frames, timer_last, timer_times = 0, nil, {}
function frame_timer(now)
  if timer_last then
    timer_frames = timer_frames + 1
    if timer_frames > WARMUP then timer_times[#timer_times + 1] = (now - timer_last) * 1000 end
  end
  timer_last = now
  if #timer_times < FRAMES then return nil end
  local s = 0; for _, t in ipairs(timer_times) do s = s + t end
  local sorted = {unpack(timer_times)}
  table.sort(sorted)
  return s / #timer_times, sorted[math.max(1, math.floor(#sorted * 0.95))]
end
)LUA";
