// Saved games, the highscore table and input events through the runner
// program: a windowed game saves to a file, changes its score, globals and
// variables, loads and prints the saved values a step later, then loads a
// damaged file and runs on unchanged with a warning, as it does with a save
// naming a room it does not have; a -headless game's
// highscore_add reaches hiscore.dat byte for byte and the next run reads it
// back; a -playback recording gives keyboard and mouse events in order.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/game_code.h"
#include "platform/input_recording.h"
#include "platform/input_state.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;
using namespace game_code;

// A file that can't be opened yields an empty string, not an error, so a run that wrote no output
// shows up as a failed comparison in the caller. Binary mode keeps the bytes exact for the
// hiscore.dat check.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// show_debug_message of the pieces (each leaves a value) joined.
std::string SayJoined(const std::vector<std::string>& pieces) {
    // The first piece is pushed alone and each later one is pushed and added to it at once, so one
    // value is on the stack when the message call takes its single argument. The list must hold at
    // least one piece, and numbers have to go through Str first so that the additions join text.
    std::string code = pieces[0];
    for (size_t i = 1; i < pieces.size(); ++i) code += pieces[i] + "add.v.v\n";
    return code + "call.i show_debug_message(argc=1)\npopz.v\n";
}
std::string Str(const std::string& valueCode) { return valueCode + "call.i string(argc=1)\n"; }

// Looks for both the xvfb-run wrapper and the Xvfb server itself, since the wrapper is no use
// without the server. The windowed tests skip when either is absent; the highscore test runs
// headless and doesn't ask.
bool HaveXvfbRun() { return std::system("command -v xvfb-run >/dev/null 2>&1 && test -x /usr/bin/Xvfb") == 0; }

// Gives each test its own temporary directory, which serves as working directory, HOME and place
// for the game file and captured output. A test writes game.ios there, calls Run, then reads the
// results with Lines, Slurp or Find. Files stay between two Run calls of one test, which the
// highscore test depends on.
class SavesGame : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/saves_e2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
        ASSERT_TRUE(std::filesystem::exists(runner)) << runner;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Runs the game (windowed on a virtual display unless headless); the exit status.
    int Run(bool headless, const std::string& extra = "") {
        // HOME points into the test directory so that files the runner saves under it can be found
        // by Find and vanish in TearDown. The text in extra is pasted in unquoted, so callers
        // supply the leading space and any quotes themselves. The timeout turns a game that never
        // ends into a nonzero status instead of a hung test.
        const std::string game = dir + "/game.ios";
        const std::string prefix = headless ? "" : "'" RUNNER_VIRTUAL_DISPLAY "' ";
        const std::string command = "cd '" + dir + "' && HOME='" + dir +
                                    "' ASAN_OPTIONS=detect_leaks=0 timeout 240 " + prefix + "'" + runner +
                                    "' -game '" + game + "'" + (headless ? " -headless" : "") + extra + " -debugoutput '" +
                                    dir + "/debug.txt' >'" + dir + "/stdout.txt' 2>'" + dir +
                                    "/stderr.txt' </dev/null";
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not an exit code, so it has to be unpacked. A shell
        // that couldn't be started or didn't exit normally becomes -1, which no caller accepts as
        // success.
        return (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        std::istringstream in(Slurp(dir + "/debug.txt"));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::string Find(const std::string& name) const {
        // Searches the whole tree, so the tests needn't know which subdirectory the runner saves
        // into. The first match wins, and an empty string means there is none.
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.path().filename() == name) return e.path().string();
        return "";
    }
    std::string dir, runner;
};

TEST_F(SavesGame, AWindowedGameLoadsItsSaveAndShrugsOffADamagedOne) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    GameDataWriter w;
    w.declareBuiltinVariable("score");
    w.globalVariable("g");
    // Covers three kinds of storage: a built-in variable, a global and an instance variable. The
    // second snippet overwrites all three with different values, so a load that did nothing would
    // print "loaded 1 changed 9" instead of "loaded 7 saved 3".
    const std::string set = "push.i 7\npop.v.i self.score\npush.s \"saved\"\npop.v.s global.g\n"
                            "push.i 3\npop.v.i self.hp\n";
    const std::string change = "push.i 1\npop.v.i self.score\npush.s \"changed\"\npop.v.s global.g\n"
                               "push.i 9\npop.v.i self.hp\n";
    const int create = w.addCode("qnl_Object_obj_saver_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n");
    // The counter n picks one branch per step. Step 1 saves, changes the values and loads; n is 1
    // in the save as well, so the next step still raises it to 2. Step 2 prints the loaded values,
    // sets score to 4 and tries the damaged file. Step 3 prints score and n, then ends the game.
    const int step = w.addCode(
        "qnl_Object_obj_saver_Step_0",
        "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n"
        "push.v self.n\npush.i 1\ncmp.i.v eq\nbf two\n" +
            set + Call("game_save", {Text("s.sav")}) + change + Call("game_load", {Text("s.sav")}) +
            "b done\n"
            "two:\npush.v self.n\npush.i 2\ncmp.i.v eq\nbf three\n" +
            SayJoined({Text("loaded "), Str(Var("score")), Text(" "), "push.v global.g\n", Text(" "),
                       Str(Var("hp"))}) +
            "push.i 4\npop.v.i self.score\n" + Call("game_load", {Text("bad.sav")}) +
            "b done\n"
            "three:\npush.v self.n\npush.i 3\ncmp.i.v eq\nbf done\n" +
            SayJoined({Text("still "), Str(Var("score")), Text(" "), Str(Var("n"))}) + Call("game_end", {}) +
            "done:\nexit.i\n");
    GameObject saver;
    saver.name = "obj_saver";
    // Each triple is event type, event number and code index: type 0 runs the create code and type
    // 3 the step code. The create code must set n before the first step reads it.
    saver.events = {{0, 0, create}, {3, 0, step}};
    const int s = w.addObject(saver);
    GameRoom room;
    room.name = "room_first";
    room.speed = 60;
    RoomInstance i;
    i.object = s;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    w.writeToFile(dir + "/game.ios");
    // A damaged save beside the game: the right magic, then too little.
    std::ofstream(dir + "/bad.sav", std::ios::binary) << std::string("\x53\x03\0\0\x01\x02\x03", 7);

    ASSERT_EQ(Run(false), 0) << Slurp(dir + "/stderr.txt") << Slurp(dir + "/debug.txt");
    std::vector<std::string> said;
    bool warned = false;
    for (const std::string& line : Lines()) {
        // The debug output may hold other lines, so only those with a known prefix are kept; rfind
        // with position 0 tests just the start of the line.
        if (line.rfind("loaded ", 0) == 0 || line.rfind("still ", 0) == 0) said.push_back(line);
        if (line.rfind("WARNING: Game load failed", 0) == 0) warned = true;
    }
    // Comparing the whole list checks order and count too. In "still 4 3", the 4 was set just
    // before the damaged load and the 3 is the step counter, so neither was disturbed by the
    // failed load.
    EXPECT_EQ(said, (std::vector<std::string>{"loaded 7 saved 3", "still 4 3"})) << Slurp(dir + "/debug.txt");
    EXPECT_TRUE(warned) << Slurp(dir + "/debug.txt");
    EXPECT_NE(Find("s.sav"), "") << "the save is in the save area";
}

// A save naming a room the game does not have (its pending room damaged to
// 1073741824, by the game itself through the buffer built-ins) is refused
// with a warning, and the game runs on and ends itself; it was taken, and
// the next step ended the game with "Unexisting room number".
TEST_F(SavesGame, ASaveNamingARoomTheGameDoesNotHaveIsRefusedAndTheGameRunsOn) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    GameDataWriter w;
    const int create = w.addCode("qnl_Object_obj_saver_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n");
    // Step 1 saves, patches the file through a buffer and loads it again. Offset 12 follows from
    // three 4-byte fields ahead of the pending room: 0, 4 and 8 are taken. Waiting until step 30
    // gives a wrongly accepted room many steps in which to end the game before "alive 30" is
    // printed.
    const int step = w.addCode(
        "qnl_Object_obj_saver_Step_0",
        "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n"
        "push.v self.n\npush.i 1\ncmp.i.v eq\nbf later\n" +
            Call("game_save", {Text("s.sav")}) + CallKeep("buffer_load", {Text("s.sav")}) + Store("b") +
            // The game block: magic, game id, current room, then the pending room.
            Call("buffer_poke", {Var("b"), Int(12), Int(6), Int(1073741824)}) +
            Call("buffer_save", {Var("b"), Text("s.sav")}) + Call("game_load", {Text("s.sav")}) +
            "b done\n"
            "later:\npush.v self.n\npush.i 30\ncmp.i.v eq\nbf done\n" +
            SayJoined({Text("alive "), Str(Var("n"))}) + Call("game_end", {}) + "done:\nexit.i\n");
    GameObject saver;
    saver.name = "obj_saver";
    saver.events = {{0, 0, create}, {3, 0, step}};
    const int s = w.addObject(saver);
    GameRoom room;
    room.name = "room_only";
    room.speed = 60;
    RoomInstance i;
    i.object = s;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    w.writeToFile(dir + "/game.ios");

    ASSERT_EQ(Run(false, " -noerrors"), 0) << Slurp(dir + "/stderr.txt") << Slurp(dir + "/debug.txt");
    const std::string debug = Slurp(dir + "/debug.txt");
    EXPECT_NE(debug.find("WARNING: Game load failed, the room it goes to next does not exist\n"), std::string::npos)
        << debug;
    // The counter reaches 30 only if the steps went on after the refused load; together with exit
    // status 0 this shows that the game reached its own game_end.
    EXPECT_NE(debug.find("alive 30\n"), std::string::npos) << debug;
    EXPECT_EQ(debug.find("Unexisting room number"), std::string::npos) << debug;
}

TEST_F(SavesGame, HighscoresReachHiscoreDatAndTheNextRun) {
    GameDataWriter w;
    // The code has no game_end, so the headless run must finish by itself; otherwise the timeout
    // would make the status check fail.
    const int add = w.addCode("qnl_Object_obj_table_Create_0",
                              Call("highscore_add", {Text("abc"), Int(7)}) +
                                  Call("highscore_add", {Text("four"), Int(5)}) + "exit.i\n");
    GameObject table;
    table.name = "obj_table";
    table.events = {{0, 0, add}};
    GameRoom room;
    room.name = "room_first";
    RoomInstance i;
    i.object = w.addObject(table);
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    w.writeToFile(dir + "/game.ios");
    ASSERT_EQ(Run(true), 0) << Slurp(dir + "/stderr.txt");

    const std::string path = Find("hiscore.dat");
    ASSERT_NE(path, "") << "the -headless exit saves the changed table";
    // Copies the four bytes in the machine's own order. The explicit length matters because the
    // small numbers used here contain zero bytes, which would cut a plain C string short.
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // After the tag and a size field come ten entries of name length, name and score. Names are
    // filled up to a multiple of four with 0xF0: "abc" has length 3 and gets one filler byte,
    // while "four" and "<nobody>" need none. The size stays 0 until the whole text is built.
    std::string expected = "HISC" + u32(0) + u32(3) + "abc\xF0" + u32(7) + u32(4) + "four" + u32(5);
    for (int k = 0; k < 8; ++k) expected += u32(8) + "<nobody>" + u32(0);
    // The size counts the whole file, header included: 8 + 12 + 12 + 8 * 16 = 160 bytes.
    expected.replace(4, 4, u32(static_cast<uint32_t>(expected.size())));
    EXPECT_EQ(Slurp(path), expected);

    // The next run reads it back.
    GameDataWriter r;
    // This game adds no scores, so what it prints can only come from the saved file. Taking the
    // name from place 1 and the score from place 2 checks both entries with the single line "abc
    // 5".
    const int show = r.addCode("qnl_Object_obj_table_Create_0",
                               SayJoined({CallKeep("highscore_name", {Int(1)}), Text(" "),
                                          Str(CallKeep("highscore_value", {Int(2)}))}) +
                                   "exit.i\n");
    GameObject reader;
    reader.name = "obj_table";
    reader.events = {{0, 0, show}};
    GameRoom again;
    again.name = "room_first";
    RoomInstance j;
    j.object = r.addObject(reader);
    j.id = 100001;
    again.instances = {j};
    r.addRoom(again);
    // Replaces the first game in the same directory, so the second run has the same HOME and finds
    // the hiscore.dat left there.
    r.writeToFile(dir + "/game.ios");
    ASSERT_EQ(Run(true), 0) << Slurp(dir + "/stderr.txt");
    bool found = false;
    for (const std::string& line : Lines()) found = found || line == "abc 5";
    EXPECT_TRUE(found) << Slurp(dir + "/debug.txt");
}

TEST_F(SavesGame, APlaybackRecordingGivesKeyboardAndMouseEventsInOrder) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    GameDataWriter w;
    auto say = [&](const std::string& name, const std::string& text) {
        return w.addCode(name, SayJoined({Text(text)}) + "exit.i\n");
    };
    const int keyA = say("qnl_Object_obj_pad_Keyboard_65", "key A");
    const int pressA = say("qnl_Object_obj_pad_KeyPress_65", "press A");
    const int releaseA = say("qnl_Object_obj_pad_KeyRelease_65", "release A");
    const int left = say("qnl_Object_obj_pad_Mouse_4", "left pressed");
    const int global = say("qnl_Object_obj_pad_Mouse_53", "global left pressed");
    const int enter = say("qnl_Object_obj_pad_Mouse_10", "enter");
    const int leave = say("qnl_Object_obj_pad_Mouse_11", "leave");
    const int create = w.addCode("qnl_Object_obj_pad_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n");
    // The game ends at step 14, after the last input change in frame 7 and before the 20 recorded
    // frames run out.
    const int step = w.addCode("qnl_Object_obj_pad_Step_0",
                               "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n"
                               "push.v self.n\npush.i 14\ncmp.i.v ge\nbf done\n" +
                                   Call("game_end", {}) + "done:\nexit.i\n");
    datafile::GameSprite box;
    box.name = "spr_box";
    box.width = box.height = 64;
    // The box edges are inclusive, so a 64 pixel side ends at 63.
    box.bboxRight = box.bboxBottom = 63;
    box.frames = {w.addImage(64, 64, std::vector<uint32_t>(64 * 64, 0xFFFFFFFFu))};
    GameObject pad;
    pad.name = "obj_pad";
    pad.sprite = w.addSprite(box);
    // For the key events (types 5, 9 and 10) the second number is the key code, 65 for A. For type
    // 6 it selects the mouse event, matching the number at the end of each code name.
    pad.events = {{0, 0, create},  {3, 0, step},  {5, 65, keyA}, {6, 4, left},       {6, 10, enter},
                  {6, 11, leave}, {6, 53, global}, {9, 65, pressA}, {10, 65, releaseA}};
    GameRoom room;
    room.name = "room_first";
    room.speed = 30;
    RoomInstance i;
    i.object = w.addObject(pad);
    i.id = 100001;
    i.x = 100;
    i.y = 100;
    room.instances = {i};
    w.addRoom(room);
    w.writeToFile(dir + "/game.ios");

    // One record a step: A down (pressed), A held, A up, the mouse onto the
    // instance, the left button down there, up, the mouse away, then nothing.
    std::string recording;
    for (int frame = 0; frame < 20; ++frame) {
        // Both structs start zeroed in each pass, so a key or button lasts only for the frames
        // that set it again.
        IOFrameInput f{};
        IOPendingInput p{};
        // The pointer is over the instance in frames 4 to 6. At 120 it is 20 pixels from the
        // instance's position of 100, inside the 64 pixel sprite; at 400 it is far outside.
        // Entering one frame before the press keeps "enter" and "left pressed" in separate steps.
        const bool over = frame >= 4 && frame < 7;
        f.mouseX[0] = p.rawMouseX = over ? 120 : 400;
        f.mouseY[0] = p.rawMouseY = over ? 120 : 400;
        // A pressed key is marked held in the same frame, so frame 1 gives both "key A" and "press
        // A", and frame 2 gives "key A" once more.
        if (frame == 1) f.keysPressed[65] = f.keysHeld[65] = 1;
        if (frame == 2) f.keysHeld[65] = 1;
        if (frame == 3) f.keysReleased[65] = 1;
        if (frame == 5) f.mousePressed[0][0] = f.mouseHeld[0][0] = 1;
        if (frame == 6) f.mouseReleased[0][0] = 1;
        uint8_t record[kIORecordSize];
        IO_EncodeFrameRecord(f, p, record);
        // Records are joined with no header or separator, so each must be exactly kIORecordSize
        // bytes long, zeros included.
        recording.append(reinterpret_cast<const char*>(record), kIORecordSize);
    }
    std::ofstream(dir + "/input.rec", std::ios::binary) << recording;

    ASSERT_EQ(Run(false, " -playback '" + dir + "/input.rec'"), 0) << Slurp(dir + "/stderr.txt");
    // Serves only as a filter for the debug lines; its order has no meaning. The order is checked
    // by the comparison below, where the held event comes before the press within one step and the
    // instance's own mouse event before the global one.
    const std::vector<std::string> wanted = {"key A", "press A", "release A", "left pressed",
                                             "global left pressed", "enter", "leave"};
    std::vector<std::string> said;
    for (const std::string& line : Lines())
        if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) said.push_back(line);
    EXPECT_EQ(said, (std::vector<std::string>{"key A", "press A", "key A", "release A", "enter", "left pressed",
                                              "global left pressed", "leave"}))
        << Slurp(dir + "/debug.txt");
}

}  // namespace
