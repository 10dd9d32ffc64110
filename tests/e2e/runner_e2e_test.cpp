// The runner program as a user starts it: a game data file written by the
// game data writer, "-headless", and what the process leaves in its output
// files and exit status.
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

struct RunResult {
    int status;  // exit status, or -1 when the process did not exit normally
    std::string output;       // the "-output" file: start-up log and game output
    std::string debugOutput;  // the "-debugoutput" file: debug messages
    std::string stderrText;
};

class RunnerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/runner_e2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
        ASSERT_TRUE(std::filesystem::exists(runner)) << runner;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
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

    std::string dir, runner;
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

TEST_F(RunnerProcessTest, ADamagedRoomChunkFailsStartUpNamingTheChunk) {
    GameDataWriter w;
    w.addRawChunk("ROOM", {1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF});  // one room, entry far past the end
    const RunResult r = RunGame(w.build());
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.output + r.debugOutput + r.stderrText).find("Bad ROOM chunk"), std::string::npos)
        << r.output << r.debugOutput << r.stderrText;
    EXPECT_EQ(r.output.find("Run_Start\n"), std::string::npos);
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

}  // namespace
