// The windowed runner plays back recorded mouse input: a tap, a double tap
// (with the tap count mode on, then off) and a drag that ends in a flick
// reach the game's global gesture events with their event_data values.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "game_code.h"
#include "platform/input_recording.h"
#include "platform/input_state.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;
using namespace game_code;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HaveXvfbRun() { return std::system("command -v xvfb-run >/dev/null 2>&1 && test -x /usr/bin/Xvfb") == 0; }

// event_data[? key] as text.
std::string Field(const std::string& key) {
    return CallKeep("string", {CallKeep("ds_map_find_value", {"pushbltn.v event_data\n", Text(key)})});
}

// show_debug_message(label + " " + field + " " + field ...)
std::string SayFields(const std::string& label, const std::vector<std::string>& keys) {
    std::string code = Text(label);
    for (const std::string& k : keys) code += Text(" ") + "add.v.v\n" + Field(k) + "add.v.v\n";
    return code + "call.i show_debug_message(argc=1)\npopz.v\nexit.i\n";
}

// One recorded frame: the left button held or not at a window point.
void Frame(std::ofstream& out, bool down, int x, int y) {
    static IOFrameInput frame;
    static IOPendingInput pending;
    memset(&frame, 0, sizeof(frame));
    memset(&pending, 0, sizeof(pending));
    frame.mouseHeld[0][0] = down ? 1 : 0;
    frame.mouseX[0] = x;
    frame.mouseY[0] = y;
    pending.rawMouseX = x;
    pending.rawMouseY = y;
    uint8_t record[kIORecordSize];
    IO_EncodeFrameRecord(frame, pending, record);
    out.write(reinterpret_cast<const char*>(record), sizeof(record));
}

TEST(GestureProcess, PlayedBackTapsDoubleTapsAndAFlick) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    char pattern[] = "/tmp/gesture_e2eXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
    ASSERT_TRUE(std::filesystem::exists(runner)) << runner;

    GameDataWriter w;
    w.header().runtimeMajor = 2;
    // Long hold and double-tap times: a slow frame never turns a press into a
    // drag or ends a double tap early.
    const int create = w.addCode("qnl_Object_obj_g_Create_0", "push.i 0\npop.v.i self.n\n" +
                                                                  Call("gesture_drag_time", {Int(10)}) +
                                                                  Call("gesture_double_tap_time", {Int(2)}) + "exit.i\n");
    // Count mode off from step 270; the game ends at step 340.
    const int step = w.addCode("qnl_Object_obj_g_Step_0",
                               "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n"
                               "push.v self.n\npush.i 270\ncmp.i.v eq\nbf later\n" +
                                   Call("gesture_tap_count", {Int(0)}) +
                                   "later:\npush.v self.n\npush.i 340\ncmp.i.v ge\nbf done\n"
                                   "call.i game_end(argc=0)\npopz.v\n"
                                   "done:\nexit.i\n");
    const int tap = w.addCode("qnl_Object_obj_g_Gesture_64", SayFields("tap", {"tapcount", "rawposX", "touch"}));
    const int dbl = w.addCode("qnl_Object_obj_g_Gesture_65", SayFields("double", {"rawposX"}));
    const int dragStart = w.addCode("qnl_Object_obj_g_Gesture_66", SayFields("drag start", {"rawposX"}));
    const int dragEnd = w.addCode("qnl_Object_obj_g_Gesture_68", SayFields("drag end", {"isflick", "rawposX"}));
    const int flick = w.addCode("qnl_Object_obj_g_Gesture_69", SayFields("flick", {"rawposX"}));
    GameObject g;
    g.name = "obj_g";
    g.events = {{0, 0, create}, {3, 0, step}, {13, 64, tap}, {13, 65, dbl}, {13, 66, dragStart}, {13, 68, dragEnd}, {13, 69, flick}};
    const int object = w.addObject(g);
    GameRoom room;
    room.name = "room_gestures";
    room.speed = 60;
    RoomInstance i;
    i.object = object;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    // Record k is played at step k + 1.
    {
        std::ofstream play(dir + "/input.bin", std::ios::binary);
        int k = 0;
        auto until = [&](int last, bool down, int x, int y) {
            for (; k <= last; ++k) Frame(play, down, x, y);
        };
        until(4, false, 50, 40);
        until(5, true, 50, 40);  // tap
        until(139, false, 50, 40);
        until(140, true, 60, 40);  // double tap, count mode on
        until(141, false, 60, 40);
        until(142, true, 61, 40);
        until(279, false, 61, 40);
        until(280, true, 70, 40);  // double tap, count mode off
        until(281, false, 70, 40);
        until(282, true, 71, 40);
        until(299, false, 71, 40);
        until(300, true, 20, 100);  // drag, released moving fast
        until(301, true, 300, 100);
        until(302, true, 600, 100);
        until(345, false, 600, 100);
    }

    const std::string command = "cd '" + dir + "' && HOME='" + dir + "' ASAN_OPTIONS=detect_leaks=0 timeout 240 '" RUNNER_VIRTUAL_DISPLAY "' '" +
                                runner + "' -game '" + game + "' -playback '" + dir + "/input.bin' -debugoutput '" + dir +
                                "/debug.txt' >'" + dir + "/stdout.txt' 2>'" + dir + "/stderr.txt' </dev/null";
    const int raw = std::system(command.c_str());
    const int status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    const std::string debug = Slurp(dir + "/debug.txt");
    const std::string errors = Slurp(dir + "/stderr.txt");
    std::vector<std::string> said;
    std::istringstream lines(debug);
    for (std::string line; std::getline(lines, line);) {
        for (const char* head : {"tap ", "double ", "drag ", "flick "}) {
            if (line.rfind(head, 0) == 0) said.push_back(line);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    ASSERT_EQ(status, 0) << errors << debug;
    const std::vector<std::string> expected = {
        "tap 1 50 0",                          // the single tap
        "tap 1 60 0",  "tap 2 61 0", "double 61",  // count mode on
        "double 71",                           // count mode off: only the double tap
        "drag start 20", "drag end 1 600", "flick 600"};
    EXPECT_EQ(said, expected) << debug;
}

}  // namespace
