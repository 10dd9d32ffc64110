// The windowed runner on a virtual display runs its main loop frame after
// frame: a persistent instance counts its steps, changes rooms and ends the
// game itself with game_end; the process exits 0 with the debug lines in order.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;

// Reads the file as raw bytes. If it can't be opened the result is an empty string, so a run that
// wrote nothing fails in the checks below instead of here.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text is pasted between the quotes as it stands. The call's result is dropped with popz, so
// the snippet leaves the stack as it found it and can be joined to others.
std::string Say(const std::string& text) {
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message(argc=1)\npopz.v\n";
}

bool HaveXvfbRun() { return std::system("command -v xvfb-run >/dev/null 2>&1 && test -x /usr/bin/Xvfb") == 0; }

TEST(MainLoopProcess, AWindowedGameRunsItsFramesAndEndsItself) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    char pattern[] = "/tmp/loop_e2eXXXXXX";
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array, and dir is
    // copied from it only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
    ASSERT_TRUE(std::filesystem::exists(runner)) << runner;

    GameDataWriter w;
    // The Create event sets n to 0. The persistent instance is created once, so "create" is
    // expected a single time although two rooms start.
    const int create = w.addCode("qnl_Object_obj_counter_Create_0", "push.i 0\npop.v.i self.n\n" + Say("create") + "exit.i\n");
    // Each step: n += 1 and say "step <n>"; at 3 go to the second room, at 5 end the game.
    const int step = w.addCode("qnl_Object_obj_counter_Step_0",
                               "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n"
                               "push.s \"step \"\npush.v self.n\ncall.i string(argc=1)\nadd.v.s\n"
                               "call.i show_debug_message(argc=1)\npopz.v\n"
                               "push.v self.n\npush.i 3\ncmp.i.v eq\nbf later\n"
                               "push.i 1\nconv.i.v\ncall.i room_goto(argc=1)\npopz.v\n"
                               "later:\npush.v self.n\npush.i 5\ncmp.i.v ge\nbf done\n"
                               "call.i game_end(argc=0)\npopz.v\n"
                               "done:\nexit.i\n");
    const int roomStart = w.addCode("qnl_Object_obj_counter_Other_4", Say("room start") + "exit.i\n");
    const int roomEnd = w.addCode("qnl_Object_obj_counter_Other_5", Say("room end") + "exit.i\n");
    const int gameEnd = w.addCode("qnl_Object_obj_counter_Other_3", Say("game end") + "exit.i\n");
    GameObject counter;
    counter.name = "obj_counter";
    counter.persistent = true;
    // Each entry is event type, subtype and code: 0 is Create, 3 is Step, and 7 covers room start
    // (4), room end (5) and game end (3).
    counter.events = {{0, 0, create}, {3, 0, step}, {7, 4, roomStart}, {7, 5, roomEnd}, {7, 3, gameEnd}};
    const int c = w.addObject(counter);
    GameRoom first;
    first.name = "room_first";
    first.speed = 60;
    RoomInstance i;
    i.object = c;
    i.id = 100001;
    first.instances = {i};
    w.addRoom(first);
    // This room has no instance of its own, so steps 4 and 5 can come only from the persistent
    // counter carried over from the first room.
    GameRoom second;
    second.name = "room_second";
    second.speed = 60;
    w.addRoom(second);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    // The timeout bounds a game that never reaches game_end; a killed run gives a status other
    // than 0 and fails the check below.
    const std::string command = "cd '" + dir + "' && HOME='" + dir + "' ASAN_OPTIONS=detect_leaks=0 timeout 120 '" RUNNER_VIRTUAL_DISPLAY "' '" +
                                runner + "' -game '" + game + "' -debugoutput '" + dir + "/debug.txt' -output '" + dir +
                                "/output.txt' >'" + dir + "/stdout.txt' 2>'" + dir + "/stderr.txt' </dev/null";
    const int raw = std::system(command.c_str());
    const int status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    const std::string debug = Slurp(dir + "/debug.txt");
    const std::string errors = Slurp(dir + "/stderr.txt");
    std::vector<std::string> said;
    std::istringstream lines(debug);
    for (std::string line; std::getline(lines, line);) {
        // Keeps just the lines the game says itself, since the runner's own lines share the same
        // debug file.
        if (line == "create" || line == "room start" || line == "room end" || line == "game end" ||
            line.rfind("step ", 0) == 0) {
            said.push_back(line);
        }
    }
    // The folder goes before the assertions, because a failed ASSERT returns from the test at
    // once. Both files have been read into strings by then.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    ASSERT_EQ(status, 0) << errors << debug;
    // At n = 3 room_goto lets the step finish, then room end and room start follow before step 4.
    // At n = 5 game_end brings room end first and game end last.
    const std::vector<std::string> expected = {"create", "room start", "step 1", "step 2", "step 3", "room end",
                                               "room start", "step 4", "step 5", "room end", "game end"};
    EXPECT_EQ(said, expected) << debug;
}

}  // namespace
