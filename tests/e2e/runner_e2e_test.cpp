// The runner program as a user starts it: a game data file written by the
// game data writer, "-headless", and what the process leaves in its output
// files and exit status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/game_code.h"
#include "e2e/one_object_game.h"
#include "e2e/runner_process_fixture.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;

struct RunResult {
    int status;  // exit status, or -1 when the process did not exit normally
    std::string output;       // the "-output" file: start-up log and game output
    std::string debugOutput;  // the "-debugoutput" file: debug messages
    std::string stderrText;
};

class RunnerProcessTest : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/runner_e2eXXXXXX"); }
    // Runs the runner with the arguments (each quoted for the shell), no
    // display server, and collects its files.
    RunResult RunRunner(const std::vector<std::string>& args) {
        std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 '" + runner + "'";
        for (const std::string& a : args) command += " '" + a + "'";
        command += " 2>'" + dir + "/stderr.txt' </dev/null >/dev/null";
        const int raw = std::system(command.c_str());
        RunResult r;
        r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
        r.output = Slurp(dir + "/output.txt");
        r.debugOutput = Slurp(dir + "/debug.txt");
        r.stderrText = Slurp(dir + "/stderr.txt");
        return r;
    }
    RunResult RunGame(const std::vector<uint8_t>& bytes) {
        const std::string game = dir + "/game.ios";
        std::ofstream(game, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return RunRunner({"-game", game, "-headless", "-debugoutput", dir + "/debug.txt", "-output",
                          dir + "/output.txt"});
    }
    // Lines of text that follow one another in the text (others may lie between).
    static ::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
        size_t at = 0;
        for (const std::string& l : lines) {
            const size_t found = text.find(l, at);
            if (found == std::string::npos) {
                return ::testing::AssertionFailure() << "missing or out of order: \"" << l << "\" in:\n" << text;
            }
            at = found + l.size();
        }
        return ::testing::AssertionSuccess();
    }
};

// Bytecode that writes one line with show_debug_message.
std::string Say(const std::string& text) {
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message(argc=1)\npopz.v\nexit.i\n";
}

TEST_F(RunnerProcessTest, HeadlessGameWritesItsDebugLinesInOrderAndExitsZero) {
    GameDataWriter w;
    const int parentCreate = w.addCode("qnl_Object_obj_parent_Create_0", Say("parent create"));
    const int childGameStart = w.addCode("qnl_Object_obj_child_Other_2", Say("child game start"));
    const int parentRoomStart = w.addCode("qnl_Object_obj_parent_Other_4", Say("room start"));
    const int scriptCode = w.addCode("qnl_Script_scr_note", Say("script from room creation code"));
    w.addScript("scr_note", scriptCode);
    const int instanceCode = w.addCode("qnl_RoomCC_room0_100002", Say("instance 100002 creation code"));
    const int roomCode =
        w.addCode("qnl_RoomCC_room0_Create", "call.i scr_note(argc=0)\npopz.v\n" + Say("room creation code"));
    GameObject parent;
    parent.name = "obj_parent";
    parent.events = {{0, 0, parentCreate}, {7, 4, parentRoomStart}};
    const int p = w.addObject(parent);
    GameObject child;
    child.name = "obj_child";
    child.parent = p;
    child.events = {{7, 2, childGameStart}};
    const int c = w.addObject(child);
    GameRoom room;
    room.name = "room0";
    room.creationCode = roomCode;
    RoomInstance a, b, d;
    a.object = c, a.id = 100001;
    b.object = p, b.id = 100002, b.creationCode = instanceCode;
    d.object = c, d.id = 100003;
    room.instances = {a, b, d};
    w.addRoom(room);

    const RunResult r = RunGame(w.build());
    EXPECT_EQ(r.status, 0) << r.stderrText;
    // The game's own lines, exactly and in order.
    std::vector<std::string> said;
    std::istringstream lines(r.debugOutput);
    for (std::string line; std::getline(lines, line);) {
        for (const char* known : {"parent create", "instance 100002 creation code", "child game start",
                                  "script from room creation code", "room creation code", "room start"}) {
            if (line == known) said.push_back(line);
        }
    }
    const std::vector<std::string> expected = {
        "parent create",                  // 100001 (obj_child), inherited from obj_parent
        "parent create",                  // 100002
        "instance 100002 creation code",  // right after its create event
        "parent create",                  // 100003 (obj_child), inherited
        "child game start",               // game start: 100001
        "child game start",               // 100003
        "script from room creation code", // room creation code calls the script first
        "room creation code",
    };
    EXPECT_EQ(said, expected) << r.debugOutput;
    // Headless ends after the room's creation code: no room start event.
    EXPECT_EQ(r.debugOutput.find("room start"), std::string::npos);
}

// A game without code: the whole start-up runs and the process exits 0 once
// the first room has started.
TEST_F(RunnerProcessTest, HeadlessStartOfAGameWithoutCodeExitsZero) {
    GameDataWriter w;
    GameObject o;
    o.name = "obj";
    const int obj = w.addObject(o);
    GameRoom room;
    room.name = "room_only";
    RoomInstance i;
    i.object = obj;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    const RunResult r = RunGame(w.build());
    EXPECT_EQ(r.status, 0) << r.stderrText << r.output;
    EXPECT_TRUE(InOrder(r.output, {"Create Error Form\n", "Get Resolution\n", "Create Window\n", "Init Graphics\n",
                                   "VM Init\n", "LoadGameData()\n", "Process Chunk: ROOM", "PrepareGame()\n",
                                   "Room_Prepare() \n", "Finished PrepareGame() \n", "Run_Start\n"}));
}

// The game file a user names is opened as given: capitals, spaces and
// non-ASCII letters in its name, absolute or relative to the directory the
// runner was started in.
TEST_F(RunnerProcessTest, GameFilesOfAnyNameLoad) {
    const std::vector<uint8_t> bytes = OneObjectGame(Say("loaded"));
    std::filesystem::create_directories(dir + "/Games/Über");
    // The loader's own tests try more names; here the whole program runs.
    const std::vector<std::string> names = {"Games/Über/My Größe Welt.ios"};
    for (const std::string& name : names) {
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        for (const bool relative : {false, true}) {
            SCOPED_TRACE(name + (relative ? " (relative)" : " (absolute)"));
            const std::string game = relative ? name : dir + "/" + name;
            const std::string command = "cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + dir +
                                        "' ASAN_OPTIONS=detect_leaks=0 '" + runner + "' -game '" + game +
                                        "' -headless -debugoutput debug.txt 2>stderr.txt </dev/null >/dev/null";
            std::filesystem::remove(dir + "/debug.txt");
            const int raw = std::system(command.c_str());
            EXPECT_TRUE(raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << Slurp(dir + "/stderr.txt");
            EXPECT_NE(Slurp(dir + "/debug.txt").find("loaded\n"), std::string::npos) << Slurp(dir + "/stderr.txt");
        }
    }
}

TEST_F(RunnerProcessTest, ADamagedRoomChunkFailsStartUpNamingTheChunk) {
    GameDataWriter w;
    w.addRawChunk("ROOM", {1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF});  // one room, entry far past the end
    const RunResult r = RunGame(w.build());
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.output + r.debugOutput + r.stderrText).find("Bad ROOM chunk"), std::string::npos)
        << r.output << r.debugOutput << r.stderrText;
    EXPECT_EQ(r.output.find("Run_Start\n"), std::string::npos);
}

// A headless run has no error box: an error of the first room's code ends it
// with its report on standard error as well as in the debug output.
TEST_F(RunnerProcessTest, AHeadlessGamesErrorReachesStandardError) {
    const RunResult r = RunGame(OneObjectGame("push.v self.never\npopz.v\nexit.i\n"));
    EXPECT_NE(r.status, 0);
    for (const std::string* text : {&r.stderrText, &r.debugOutput}) {
        EXPECT_TRUE(InOrder(*text, {"ERROR!!! :: ", "FATAL ERROR in", "of Create Event", "for object obj:",
                                    "never", "not set before reading it."}));
    }
}

// Arguments with spaces stay whole from the command line to the game: the
// game file is found, every line goes to the logs named (the debug output,
// and the start-up log in the output file), and the game reads each argument
// back whole, after the program's own path as parameter 0.
// Files a headless game leaves open (a text file, the legacy file, an ini
// file) are written when the run ends, as the game end writes them: a second
// run reads what the first wrote.
TEST_F(RunnerProcessTest, FilesAHeadlessGameLeavesOpenAreWrittenAtItsEnd) {
    using namespace game_code;
    const char* home = getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    setenv("HOME", dir.c_str(), 1);
    const std::string writer = CallKeep("file_text_open_write", {Text("left.txt")}) + Store("f") +
                               Call("file_text_write_string", {Var("f"), Text("text left open")}) +
                               Call("file_open_write", {Text("legacy.txt")}) +
                               Call("file_write_string", {Text("legacy left open")}) +
                               Call("ini_open", {Text("left.ini")}) +
                               Call("ini_write_string", {Text("s"), Text("k"), Text("ini left open")}) + "exit.i\n";
    const RunResult wrote = RunGame(OneObjectGame(writer));
    const std::string reader =
        CallKeep("file_text_open_read", {Text("left.txt")}) + Store("f") +
        ShowValue("text: ", CallKeep("file_text_read_string", {Var("f")})) + Call("file_text_close", {Var("f")}) +
        Call("file_open_read", {Text("legacy.txt")}) + ShowValue("legacy: ", CallKeep("file_read_string", {})) +
        "call.i file_close(argc=0)\npopz.v\n" + Call("ini_open", {Text("left.ini")}) +
        ShowValue("ini: ", CallKeep("ini_read_string", {Text("s"), Text("k"), Text("missing")})) +
        "call.i ini_close(argc=0)\npopz.v\nexit.i\n";
    const RunResult read = RunGame(OneObjectGame(reader));
    if (home != nullptr) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
    EXPECT_EQ(wrote.status, 0) << wrote.stderrText;
    EXPECT_EQ(read.status, 0) << read.stderrText;
    EXPECT_TRUE(InOrder(read.debugOutput, {"text: text left open", "legacy: legacy left open", "ini: ini left open"}));
}

// A save asked for with buffer_save_async just before the game ends (a
// save-and-quit) has no later step to be carried out in: the end writes it.
TEST_F(RunnerProcessTest, AnAsynchronousSaveJustBeforeTheEndIsWritten) {
    using namespace game_code;
    const char* home = getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    setenv("HOME", dir.c_str(), 1);
    const std::string writer = CallKeep("buffer_base64_decode", {Text("c2F2ZWQ=")}) + Store("b") +
                               Call("buffer_save_async", {Var("b"), Text("quit.bin"), Int(0), Int(5)}) + "exit.i\n";
    const RunResult wrote = RunGame(OneObjectGame(writer));
    const std::string reader = CallKeep("file_text_open_read", {Text("default/quit.bin")}) + Store("f") +
                               ShowValue("saved: ", CallKeep("file_text_read_string", {Var("f")})) + "exit.i\n";
    const RunResult read = RunGame(OneObjectGame(reader));
    if (home != nullptr) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
    EXPECT_EQ(wrote.status, 0) << wrote.stderrText;
    EXPECT_EQ(read.status, 0) << read.stderrText;
    EXPECT_TRUE(InOrder(read.debugOutput, {"saved: saved"})) << read.debugOutput;
}

TEST_F(RunnerProcessTest, ArgumentsWithSpacesStayWhole) {
    auto say = [](const std::string& value) {
        return "push.s \"said \"\nconv.s.v\n" + value + "add.v.v\ncall.i show_debug_message(argc=1)\npopz.v\n";
    };
    std::string code = say("call.i parameter_count(argc=0)\ncall.i string(argc=1)\n");
    for (int i = 0; i < 8; ++i) code += say("push.i " + std::to_string(i) + "\nconv.i.v\ncall.i parameter_string(argc=1)\n");
    const std::vector<uint8_t> bytes = OneObjectGame(code + "exit.i\n");
    const std::string game = dir + "/path with spaces.ios";
    std::ofstream(game, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::filesystem::create_directories(dir + "/a dir");

    const std::string command = "cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + dir +
                                "' ASAN_OPTIONS=detect_leaks=0 '" + runner + "' -game '" + game +
                                "' -headless -debugoutput 'a dir/log file.txt' -output 'a dir/out file.txt' 2>stderr.txt </dev/null "
                                ">stdout.txt";
    const int raw = std::system(command.c_str());
    const std::string log = Slurp(dir + "/a dir/log file.txt");
    const std::string startup = Slurp(dir + "/a dir/out file.txt");
    ASSERT_TRUE(raw != -1 && WIFEXITED(raw)) << Slurp(dir + "/stderr.txt");
    EXPECT_EQ(WEXITSTATUS(raw), 0) << Slurp(dir + "/stderr.txt") << log;
    // The line of the process arguments comes before the options are read:
    // on standard output.
    EXPECT_EQ(Slurp(dir + "/stdout.txt"), "Command Line = \"" + runner + "\"  \"-game\"  \"" + game +
                                              "\"  \"-headless\"  \"-debugoutput\"  \"a dir/log file.txt\"  "
                                              "\"-output\"  \"a dir/out file.txt\" \n");
    EXPECT_TRUE(InOrder(log, {"Data path = ", "Mac Runner", "said 8\n", "said " + runner + "\n", "said -game\n",
                              "said " + game + "\n", "said -headless\n", "said -debugoutput\n", "said a dir/log file.txt\n", "said -output\n",
                              "said a dir/out file.txt\n"}));
    EXPECT_TRUE(InOrder(startup, {"CommandLine: -game \"" + game +
                                      "\" -headless -debugoutput \"a dir/log file.txt\" -output \"a dir/out file.txt\"",
                                  "Processing command line", "Run_Start\n"}));
    // The log holds everything: nothing else was written beside it.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) names.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a dir/log file.txt", "a dir/out file.txt", "path with spaces.ios",
                                               "stderr.txt", "stdout.txt"}));
}

TEST_F(RunnerProcessTest, WithoutAGameTheUsageIsPrinted) {
    const RunResult r = RunRunner({"-headless"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.stderrText.find("usage: runner -game FILE"), std::string::npos) << r.stderrText;
}

TEST_F(RunnerProcessTest, AMissingGameFileExitsWithStatusOne) {
    const RunResult r = RunRunner({"-game", dir + "/nothing.ios", "-headless", "-debugoutput", dir + "/debug.txt",
                             "-output", dir + "/output.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.stderrText + r.output + r.debugOutput).find("Unable to find game!!"), std::string::npos)
        << r.stderrText << r.output << r.debugOutput;
}

// The windowed path on a virtual display: the shell's state machine loads
// the game, opens the window and the device, and the game runs its main loop
// until the process is ended.
TEST_F(RunnerProcessTest, WindowedStartReachesTheMainLoopOnAVirtualDisplay) {
    const char* xvfb = "/usr/bin/Xvfb";
    if (access(xvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb on this machine";
    const std::string display = ":" + std::to_string(200 + getpid() % 500);
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    std::vector<std::string> xArgs = {xvfb, display, "-screen", "0", "800x600x24", "-nolisten", "tcp"};
    auto spawn = [](const std::vector<std::string>& args, char** env) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    };
    auto stop = [](pid_t pid) {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    };
    const pid_t server = spawn(xArgs, environ);
    ASSERT_GT(server, 0);
    // Waits are bounded by time, not by counted sleeps: a loaded machine may
    // take far longer than the sleeps to start the server and the game.
    const auto serverDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (access(socket.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < serverDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (access(socket.c_str(), F_OK) != 0) {
        stop(server);
        GTEST_SKIP() << "the virtual display did not start";
    }

    GameDataWriter w;
    GameRoom room;
    room.name = "room0";
    w.addRoom(room);
    const std::string game = dir + "/game.ios";
    const std::vector<uint8_t> bytes = w.build();
    std::ofstream(game, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::vector<std::string> env = {"DISPLAY=" + display, "ASAN_OPTIONS=detect_leaks=0",
                                    "HOME=" + dir, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t gamePid = spawn({runner, "-game", game, "-debugoutput", dir + "/debug.txt", "-output",
                                  dir + "/output.txt"},
                                 envp.data());
    ASSERT_GT(gamePid, 0);
    std::string output;
    bool exited = false;
    const auto gameDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(80);
    while (std::chrono::steady_clock::now() < gameDeadline) {
        output = Slurp(dir + "/output.txt");
        if (output.find("Entering main loop.\n") != std::string::npos) break;
        if (waitpid(gamePid, nullptr, WNOHANG) == gamePid) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Still running a moment later: the loop goes on until the process is ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool running = !exited && waitpid(gamePid, nullptr, WNOHANG) == 0;
    if (!exited) stop(gamePid);
    stop(server);
    EXPECT_TRUE(running) << output;
    EXPECT_TRUE(InOrder(output, {"Create Window\n", "Init Graphics\n", "GR_D3D_Init()\n", "VM Init\n",
                                 "Run_Start\n", "Entering main loop.\n"}));
}

}  // namespace
