// A real mouse button (driven by xdotool on the virtual display) held over a
// virtual key presses the key for one frame, holds it, then releases it; a
// room switch removes the key, so the same press there does nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "game_code.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;
using namespace game_code;

// A file that cannot be opened gives an empty string, so a run that wrote nothing fails at the
// checks.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HaveTools() {
    // The chained command exits with 0 only when all three tools are present.
    return std::system("command -v xvfb-run >/dev/null 2>&1 && test -x /usr/bin/Xvfb && command -v xdotool >/dev/null 2>&1") == 0;
}

std::string Say(const std::string& text) { return Call("show_debug_message", {Text(text)}); }

TEST(VirtualKeyProcess, AHeldButtonOverAKeyPressesHoldsAndReleasesIt) {
    if (!HaveTools()) GTEST_SKIP() << "no xvfb-run or xdotool on this machine";
    // mkdtemp writes the final name into this array, so it must be writable and is copied to dir
    // only afterwards.
    char pattern[] = "/tmp/vkey_e2eXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
    ASSERT_TRUE(std::filesystem::exists(runner)) << runner;

    GameDataWriter w;
    // Key 'Q' (81) over window pixels 100..300 x 100..200, shown.
    const int create = w.addCode("qnl_Object_obj_k_Create_0",
                                 "push.s \"\"\nconv.s.v\npop.v.v self.last\npush.i 0\npop.v.i self.n\n" +
                                     CallKeep("virtual_key_add", {Int(100), Int(100), Int(200), Int(100), Int(81)}) +
                                     "pop.v.v self.k\n" + Call("virtual_key_show", {Var("k")}) + Say("ready") +
                                     "exit.i\n");
    // Each step: s = "keys p h r"; said when it changes; a release moves on to
    // the second room.
    const std::string keys = Text("keys ") + CallKeep("string", {CallKeep("keyboard_check_pressed", {Int(81)})}) +
                             "add.v.v\n" + Text(" ") + "add.v.v\n" +
                             CallKeep("string", {CallKeep("keyboard_check", {Int(81)})}) + "add.v.v\n" + Text(" ") +
                             "add.v.v\n" + CallKeep("string", {CallKeep("keyboard_check_released", {Int(81)})}) +
                             "add.v.v\n";
    // The text is built from pressed, held and released in that order, and last is updated only
    // when a new text is said, so a state lasting many steps gives one line. The release test sits
    // after the "same" label and therefore runs each step; room_goto(1) names the second room
    // added below.
    const int step = w.addCode("qnl_Object_obj_k_Step_0",
                               keys + "pop.v.v self.s\n"
                                      "push.v self.s\npush.v self.last\ncmp.v.v eq\nbt same\n" +
                                   Call("show_debug_message", {Var("s")}) +
                                   "push.v self.s\npop.v.v self.last\n"
                                   "same:\npush.v self.s\npush.s \"keys 0 0 1\"\nconv.s.v\ncmp.v.v eq\nbf done\n" +
                                   Call("room_goto", {Int(1)}) + "done:\nexit.i\n");
    GameObject k;
    k.name = "obj_k";
    k.events = {{0, 0, create}, {3, 0, step}};
    const int objK = w.addObject(k);
    // The second room: any key activity is said; the game ends once the
    // button went down and up again there (or after 1200 steps).
    const int create2 = w.addCode("qnl_Object_obj_r_Create_0",
                                  "push.i 0\npop.v.i self.n\npush.i 0\npop.v.i self.seen\n" + Say("room2") + "exit.i\n");
    // Held and pressed are added so that either one alone gives "room2 key", a line the expected
    // list lacks. At 60 steps a second the 1200 step limit is about 20 seconds; a game ended that
    // way has not said "room2 released", so the test fails instead of hanging.
    const int step2 = w.addCode(
        "qnl_Object_obj_r_Step_0",
        "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n" + CallKeep("keyboard_check", {Int(81)}) +
            CallKeep("keyboard_check_pressed", {Int(81)}) + "add.v.v\n" + Int(0) +
            "cmp.v.v gt\nbf nokey\n" + Say("room2 key") + "nokey:\n" + CallKeep("mouse_check_button", {Int(1)}) +
            "conv.v.b\nbf up\npush.i 1\npop.v.i self.seen\nup:\n" + CallKeep("mouse_check_button_released", {Int(1)}) +
            "conv.v.b\nbf wait\n" + Say("room2 released") + Call("game_end", {}) +
            "wait:\npush.v self.n\npush.i 1200\ncmp.i.v ge\nbf done\n" + Call("game_end", {}) + "done:\nexit.i\n");
    GameObject r;
    r.name = "obj_r";
    r.events = {{0, 0, create2}, {3, 0, step2}};
    const int objR = w.addObject(r);
    GameRoom first;
    first.name = "room_keys";
    first.speed = 60;
    RoomInstance i;
    i.object = objK;
    i.id = 100001;
    first.instances = {i};
    // The order of the addRoom calls matters: this room gets index 0 and the next one index 1, the
    // target of room_goto.
    w.addRoom(first);
    GameRoom second;
    second.name = "room_after";
    second.speed = 60;
    RoomInstance j;
    j.object = objR;
    j.id = 100002;
    second.instances = {j};
    w.addRoom(second);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    // The driver waits on the game's lines with generous time-outs.
    const std::string debug = dir + "/debug.txt";
    const std::string script = dir + "/drive.sh";
    {
        // The enclosing block closes the stream, so the whole script is on disk before the shell
        // reads it.
        std::ofstream s(script);
        // waitfor polls every 0.2 seconds and gives up after about 900 tries, or 180 seconds; a
        // debug file that does not exist yet counts as no match. The pointer goes to (200, 150),
        // inside the key's 100..300 by 100..200. The button is let go only after "keys 0 1 0" is
        // seen, otherwise press and release could come too close together for the held state to
        // show. The second press waits for "room2", when the key should be gone. The final wait
        // makes the runner's exit status the script's own.
        s << "#!/bin/sh\n"
             "waitfor() { i=0; while ! grep -q \"$1\" '" << debug << "' 2>/dev/null; do i=$((i+1)); "
             "[ $i -gt 900 ] && return 1; sleep 0.2; done; }\n"
             "'" << runner << "' -game '" << game << "' -debugoutput '" << debug << "' &\n"
             "pid=$!\n"
             "waitfor ready\n"
             "wid=$(xdotool search --sync --onlyvisible --pid $pid | head -1)\n"
             "xdotool mousemove --window \"$wid\" 200 150\n"
             "sleep 0.5\n"
             "xdotool mousedown 1\n"
             "waitfor 'keys 0 1 0'\n"
             "xdotool mouseup 1\n"
             "waitfor room2\n"
             "sleep 0.5\n"
             "xdotool mousedown 1\n"
             "sleep 1\n"
             "xdotool mouseup 1\n"
             "wait $pid\n";
    }
    // The script is handed to sh, so it needs no execute permission. The 280 second limit covers
    // the whole drive and leaves room for one full waitfor.
    const std::string command = "cd '" + dir + "' && HOME='" + dir + "' ASAN_OPTIONS=detect_leaks=0 timeout 280 '" RUNNER_VIRTUAL_DISPLAY "' sh '" +
                                script + "' >'" + dir + "/stdout.txt' 2>'" + dir + "/stderr.txt' </dev/null";
    const int raw = std::system(command.c_str());
    const int status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    // Both files are read before the folder is removed, so the failure messages below can still
    // show them.
    const std::string text = Slurp(debug);
    const std::string errors = Slurp(dir + "/stderr.txt");
    std::vector<std::string> said;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 is a prefix test. It drops "ready" and the runner's own log lines
        // but keeps "room2 key", so an unwanted key press reaches the comparison.
        if (line.rfind("keys ", 0) == 0 || line.rfind("room2", 0) == 0) said.push_back(line);
    }
    // With an error code, remove_all reports a failed clean-up without throwing, and the result is
    // ignored.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    ASSERT_EQ(status, 0) << errors << text;
    // In the step of the press only the pressed check is 1; the held check follows from the next
    // step, and the release shows alone.
    const std::vector<std::string> expected = {"keys 0 0 0", "keys 1 0 0", "keys 0 1 0", "keys 0 0 1", "room2",
                                               "room2 released"};
    EXPECT_EQ(said, expected) << text;
}

}  // namespace
