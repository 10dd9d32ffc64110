// The window tests' way of running the runner: a game of one object in one
// room written by the data writer, and a probe script that starts the runner
// on a virtual display (1024 x 768, 24-bit), watches it from outside through
// the X server (xwininfo, xprop, xdotool) and tells the game when to end by
// creating files in its save area.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/game_code.h"

namespace window_probe {

inline bool Have(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}
inline bool HaveDisplayTools() {
    return Have("xvfb-run") && std::system("test -x /usr/bin/Xvfb") == 0 && Have("xwininfo") && Have("xdotool") &&
           Have("xprop");
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

struct Game {
    std::string caption = "Window Test";
    int width = 320, height = 240, speed = 60;
    uint32_t windowFlags = 0;
    // Writes the options chunk with the cursor switch off (the cursor hidden
    // when the game starts); without it the chunk is left out (switch on).
    bool cursorSwitchOff = false;
    std::string create, step;  // bytecode, without the exit
    std::string draw;          // the draw event's bytecode (none when empty)
    uint32_t colour = 0xC0C0C0;  // the room's colour, 0xBBGGRR
    std::vector<std::pair<int, std::string>> others;  // other events: subtype, code
    std::vector<std::string> builtins;                // built-in variables used
};

// show_debug_message(text)
inline std::string Say(const std::string& text) { return game_code::Call("show_debug_message", {game_code::Text(text)}); }

// show_debug_message(prefix + string(value))
inline std::string SayValue(const std::string& prefix, const std::string& value) {
    return game_code::Text(prefix) + game_code::CallKeep("string", {value}) + "add.v.v\n" +
           "call.i show_debug_message(argc=1)\npopz.v\n";
}

// Runs `then` once the file `name` exists in the save area (checked every
// step); the code must not fall through to what follows it.
inline std::string WhenFile(const std::string& name, const std::string& then) {
    static int label = 0;
    const std::string skip = "no_file_" + std::to_string(++label);
    return game_code::CallKeep("file_exists", {game_code::Text(name)}) + "conv.v.b\nbf " + skip + "\n" + then +
           skip + ":\n";
}

// The game ends once the probe has created "done".
inline std::string EndWhenDone() { return WhenFile("done", game_code::Call("game_end", {})); }

inline void Write(const Game& g, const std::string& path) {
    using namespace datafile;
    GameDataWriter w;
    for (const std::string& b : g.builtins) w.declareBuiltinVariable(b);
    w.header().displayName = g.caption;
    w.header().windowWidth = g.width;
    w.header().windowHeight = g.height;
    w.header().windowFlags = g.windowFlags;
    if (g.cursorSwitchOff) w.setOptions(GameOptions{});
    GameObject o;
    o.name = "obj_probe";
    o.events = {{0, 0, w.addCode("qnl_Object_obj_probe_Create_0", "push.i 0\npop.v.i self.n\n" + g.create + "exit.i\n")},
                {3, 0,
                 w.addCode("qnl_Object_obj_probe_Step_0",
                           "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n" + g.step + "exit.i\n")}};
    for (const auto& [subtype, code] : g.others) {
        o.events.push_back(
            {7, subtype, w.addCode("qnl_Object_obj_probe_Other_" + std::to_string(subtype), code + "exit.i\n")});
    }
    if (!g.draw.empty())
        o.events.push_back({8, 0, w.addCode("qnl_Object_obj_probe_Draw_0", g.draw + "exit.i\n")});
    const int object = w.addObject(o);
    GameRoom room;
    room.name = "room_probe";
    room.width = g.width;
    room.height = g.height;
    room.speed = g.speed;
    room.colour = g.colour;
    RoomInstance i;
    i.object = object;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    w.writeToFile(path);
}

// A folder of the test's own (HOME and the working folder of the runs).
class WindowProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/window_e2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
        ASSERT_TRUE(std::filesystem::exists(runner)) << runner;
        saveArea = dir + "/Library/Application Support/runner";
    }
    void TearDown() override {
        if (std::getenv("KEEP_E2E") != nullptr) return;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Writes the game as NAME.ios; the probe starts it as "$NAME" (the
    // runner with -game and -debugoutput NAME.txt in the folder).
    std::string Runner(const std::string& name, const Game& g, const std::string& extra = "") {
        Write(g, dir + "/" + name + ".ios");
        return name + "=\"'" + runner + "' -game '" + dir + "/" + name + ".ios' -debugoutput '" + dir + "/" + name +
               ".txt' " + extra + "\"\n";
    }
    std::string Log(const std::string& name) const { return Slurp(dir + "/" + name + ".txt"); }

    // Runs the script under a virtual display, with a window manager first
    // when asked. Helpers: until 'condition' polls every 50 ms while the
    // runner ($pid) lives (up to 200 s); saw NAME TEXT waits for a line of
    // NAME's log; touch_file NAME creates a file in the save area.
    int Probe(const std::string& script, bool windowManager = false) {
        const std::string path = dir + "/probe.sh";
        {
            std::ofstream s(path);
            s << "D='" << dir << "'\nSAVE='" << saveArea << "'\n"
              << "until_true() { for i in $(seq 1 4000); do kill -0 $pid 2>/dev/null || return 1; "
                 "eval \"$1\" && return 0; sleep 0.05; done; return 1; }\n"
              << "saw() { until_true \"grep -q '$2' '$D/$1.txt' 2>/dev/null\"; }\n"
              << "touch_file() { mkdir -p \"$SAVE\"; touch \"$SAVE/$1\"; }\n";
            if (windowManager) {
                s << "openbox >/dev/null 2>&1 &\n"
                  << "for i in $(seq 1 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && "
                     "break; sleep 0.05; done\n";
            }
            s << script;
        }
        const std::string command = "cd '" + dir + "' && HOME='" + dir +
                                    "' ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy timeout 280 '" RUNNER_VIRTUAL_DISPLAY "' -s "
                                    "'-screen 0 1024x768x24' sh '" +
                                    path + "' >'" + dir + "/probe_out.txt' 2>'" + dir + "/probe_err.txt' </dev/null";
        const int raw = std::system(command.c_str());
        return (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    }
    std::string Failure() const {
        return Slurp(dir + "/probe_err.txt") + Slurp(dir + "/probe_out.txt");
    }

    std::string dir, runner, saveArea;
};

}  // namespace window_probe
