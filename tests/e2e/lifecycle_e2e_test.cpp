// Games that restart and end into another game, run by the runner program in
// a window on a virtual display: after game_restart and after the handover to
// the "-exit" game the game-wide state reads back at its start values, the
// next game has none of the last one's globals, two hundred restarts leave
// the surfaces, textures and data structures where they were, and in object
// mode a script object kept only by an instance of a persistent room that the
// game left survives the collections meanwhile.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "datafile/script_assembly.h"
#include "e2e/game_code.h"
#include "e2e/window_capture.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameOptions;
using datafile::GameRoom;
using datafile::RoomInstance;

using game_code::Call;
using game_code::CallKeep;
using game_code::Int;
using game_code::Text;
std::string Self(const std::string& name) { return game_code::Var(name); }
std::string SetSelf(const std::string& name) { return game_code::Store(name); }
std::string Glb(const std::string& name) { return "push.v global." + name + "\n"; }
std::string SetGlb(const std::string& name) { return "pop.v.v global." + name + "\n"; }
// show_debug_message of the parts joined; a part pushes a string. Object-mode
// code joins with the script runtime's form of the operator.
std::string Say(const std::vector<std::string>& parts, const std::string& add = "add.v.v\n") {
    std::string code = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) code += parts[i] + add;
    return code + "call.i show_debug_message(argc=1)\npopz.v\n";
}
std::string AsText(const std::string& pushValue) { return pushValue + "call.i string(argc=1)\n"; }

// "<tag> <label>=<value>" for each value the game reads back.
std::string Report(const std::string& tag, const std::vector<std::pair<std::string, std::string>>& values) {
    std::string code;
    for (const auto& [label, push] : values) code += Say({tag, Text(" " + label + "="), AsText(push)});
    return code;
}

// The game-wide values that a game start must see at their start values.
std::vector<std::pair<std::string, std::string>> GameWideValues() {
    return {{"score", Self("score")},
            {"lives", Self("lives")},
            {"health", Self("health")},
            {"captions", Self("caption_score") + Self("caption_lives") + "add.v.v\n" + Self("caption_health") +
                             "add.v.v\n"},
            {"colour", CallKeep("draw_get_colour", {})},
            {"alpha", CallKeep("draw_get_alpha", {})},
            {"font_width", CallKeep("string_width", {Text("W")})},
            {"gui_width", CallKeep("display_get_gui_width", {})},
            {"cursor", CallKeep("window_get_cursor", {})},
            {"window_colour", CallKeep("window_get_colour", {})}};
}

void DeclareGameWide(GameDataWriter& w) {
    for (const char* name : {"score", "lives", "health", "caption_score", "caption_lives", "caption_health"})
        w.declareBuiltinVariable(name);
}

// A font of one glyph, "W", 5 pixels wide (the default font's is 15).
int AddSmallFont(GameDataWriter& w) {
    const int texture = w.addTexture(8, 8, std::vector<uint32_t>(64, 0xFFFFFFFFu));
    datafile::GamePageEntry e;
    e.width = e.height = e.cropWidth = e.cropHeight = e.originalWidth = e.originalHeight = 8;
    e.texture = static_cast<int16_t>(texture);
    datafile::GameFont f;
    f.name = f.displayName = "fnt_small";
    f.pageEntry = w.addPageEntry(e);
    datafile::GameGlyph g;
    g.code = 'W';
    g.width = 4;
    g.height = 4;
    g.advance = 5;
    f.glyphs = {g};
    return w.addFont(f);
}

GameRoom OneInstanceRoom(const std::string& name, int object) {
    GameRoom room;
    room.name = name;
    room.speed = 60;
    RoomInstance i;
    i.object = object;
    i.id = 100001;
    room.instances = {i};
    return room;
}

// The "<tag> <label>=<value>" lines of the debug output by "<tag> <label>".
std::map<std::string, std::string> Values(const std::string& debug, const std::string& prefix) {
    std::map<std::string, std::string> values;
    std::istringstream lines(debug);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (line.rfind(prefix, 0) == 0 && equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

int CountLines(const std::string& debug, const std::string& wanted) {
    int n = 0;
    std::istringstream lines(debug);
    for (std::string line; std::getline(lines, line);) n += line == wanted ? 1 : 0;
    return n;
}

class LifecycleGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!window_capture::HaveVirtualDisplay()) GTEST_SKIP() << "no xvfb-run on this machine";
        char pattern[] = "/tmp/lifecycle_e2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    // Runs the game (with more of the command line) under a virtual display;
    // the debug output followed by standard error.
    std::string Run(const std::string& game, const std::string& extra, int* status) {
        const std::string runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
        const std::string command = "cd '" + dir + "' && HOME='" + dir +
                                    "' ASAN_OPTIONS=detect_leaks=0 timeout 280 '" RUNNER_VIRTUAL_DISPLAY "' '" + runner +
                                    "' -game '" +
                                    game + "' " + extra + " -debugoutput '" + dir + "/debug.txt' >'" + dir +
                                    "/stdout.txt' 2>'" + dir + "/stderr.txt' </dev/null";
        const int raw = std::system(command.c_str());
        *status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
        return window_capture::Slurp(dir + "/debug.txt") + window_capture::Slurp(dir + "/stderr.txt");
    }
    std::string dir;
};

// Game A reads the game-wide state at each game start, changes all of it,
// restarts once, changes it again and ends into game B, which reads it too.
TEST_F(LifecycleGameTest, ARestartAndTheNextGameStartClean) {
    GameDataWriter a;
    a.header().runtimeMajor = 2;  // rooms of cameras and layers: clean-up events at every room end
    DeclareGameWide(a);
    GameOptions options;
    options.windowColour = 0x203040;
    options.constants = {{"@@DrawColour", "0x00FF00"}};  // the cursor (bit 4) is off
    a.setOptions(options);
    const int font = AddSmallFont(a);
    a.globalVariable("runs");
    a.globalVariable("keep");
    a.addGlobalInit(a.addCode("qnl_Script_init_a", "push.i 0\npop.v.i global.runs\npush.i 0\npop.v.i global.keep\n"
                                                   "exit.i\n"));
    const std::string tag = Text("lc A") + AsText(Glb("runs")) + "add.v.v\n";
    const std::string change =
        Int(50) + SetSelf("score") + Int(7) + SetSelf("lives") + Int(20) + SetSelf("health") + Text("S:") +
        SetSelf("caption_score") + Text("L:") + SetSelf("caption_lives") + Text("H:") + SetSelf("caption_health") +
        Call("draw_set_colour", {Int(255)}) + Call("draw_set_alpha", {"push.d 0.5\nconv.d.v\n"}) +
        Call("draw_set_font", {Int(font)}) + Call("display_set_gui_size", {Int(320), Int(240)}) +
        CallKeep("surface_create", {Int(16), Int(16)}) + "popz.v\n" + Int(42) + SetGlb("keep");
    const std::string start =
        Report(tag, GameWideValues()) + Report(tag, {{"keep", Glb("keep")}}) + change +
        Say({tag, Text(" changed_font_width="), AsText(CallKeep("string_width", {Text("W")}))}) +
        "push.v global.runs\npush.i 0\ncmp.i.v eq\nbf second\n"
        "push.i 1\npop.v.i global.runs\n" +
        Call("game_restart", {}) + "exit.i\nsecond:\n" + Call("game_end", {}) + "exit.i\n";
    GameObject objA;
    objA.name = "obj_a";
    objA.events = {{7, 2, a.addCode("qnl_Object_obj_a_Other_2", start)},
                   {12, 0, a.addCode("qnl_Object_obj_a_CleanUp_0", Say({Text("lc A cleanup")}) + "exit.i\n")}};
    a.addRoom(OneInstanceRoom("room_a", a.addObject(objA)));
    const std::string gameA = dir + "/a.ios";
    a.writeToFile(gameA);

    GameDataWriter b;
    DeclareGameWide(b);
    GameOptions optionsB;
    optionsB.flags = (1ull << 4) | (1ull << 22);  // the cursor; unset variables read as a number
    optionsB.windowColour = 0x112233;
    b.setOptions(optionsB);
    b.globalVariable("b_first");
    b.globalVariable("b_second");  // never set
    b.addGlobalInit(b.addCode("qnl_Script_init_b", "push.i 7\npop.v.i global.b_first\nexit.i\n"));
    const std::string tagB = Text("lc B");
    const std::string startB =
        Report(tagB, GameWideValues()) +
        Report(tagB, {{"b_first", Glb("b_first")},
                      {"b_second_exists", CallKeep("variable_global_exists", {Text("b_second")})},
                      {"keep_exists", CallKeep("variable_global_exists", {Text("keep")})},
                      {"old_surface_exists", CallKeep("surface_exists", {Int(0)})},
                      {"unset", Self("never_set")}}) +
        Call("game_end", {}) + "exit.i\n";
    GameObject objB;
    objB.name = "obj_b";
    objB.events = {{7, 2, b.addCode("qnl_Object_obj_b_Other_2", startB)}};
    b.addRoom(OneInstanceRoom("room_b", b.addObject(objB)));
    const std::string gameB = dir + "/b.ios";
    b.writeToFile(gameB);

    int status = -1;
    const std::string debug = Run(gameA, "-exit '" + gameB + "'", &status);
    ASSERT_EQ(status, 0) << debug;
    std::map<std::string, std::string> v = Values(debug, "lc ");

    // Each value at the first start, after the restart (a restart keeps the
    // globals and the GUI settings) and in the next game.
    struct Row {
        const char* label;
        std::string first, restarted, next;
    };
    const std::string captions = "Score: Lives: Health: ";
    const Row rows[] = {
        {"score", "0", "0", "0"},
        {"lives", "-1", "-1", "-1"},
        {"health", "100", "100", "100"},
        {"captions", captions, captions, captions},
        {"colour", "65280", "65280", "0"},  // the options' draw colour, then none
        {"alpha", "1", "1", "1"},
        {"font_width", "15", "15", "15"},
        {"gui_width", "640", "320", "640"},
        {"cursor", "-1", "-1", "0"},  // options bit 4: off in A, on in B
        {"window_colour", std::to_string(0x203040), std::to_string(0x203040), std::to_string(0x112233)},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(v[std::string("lc A0 ") + r.label], r.first) << r.label;
        EXPECT_EQ(v[std::string("lc A1 ") + r.label], r.restarted) << r.label;
        EXPECT_EQ(v[std::string("lc B ") + r.label], r.next) << r.label;
    }
    EXPECT_EQ(v["lc A0 changed_font_width"], "5");
    EXPECT_EQ(v["lc A1 keep"], "42");
    EXPECT_EQ(CountLines(debug, "lc A cleanup"), 2) << "one clean-up event per room end";
    // The next game's own globals, and nothing of A's.
    EXPECT_EQ(v["lc B b_first"], "7");
    EXPECT_EQ(v["lc B b_second_exists"], "0");
    EXPECT_EQ(v["lc B keep_exists"], "0");
    EXPECT_EQ(v["lc B old_surface_exists"], "0");
    EXPECT_EQ(v["lc B unset"], "12345678.90");
}

// The graphics device is released with the first game and opened again for
// the next one on the same window: the next game's frames reach the window.
TEST_F(LifecycleGameTest, TheNextGameDrawsInTheSameWindow) {
    GameDataWriter a;
    GameObject ender;
    ender.name = "obj_ender";
    ender.events = {{0, 0, a.addCode("qnl_Object_obj_ender_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n")},
                    {3, 0, a.addCode("qnl_Object_obj_ender_Step_0",
                                     "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n"
                                     "push.v self.n\npush.i 3\ncmp.i.v ge\nbf wait\n" +
                                         Call("game_end", {}) + "wait:\nexit.i\n")}};
    GameRoom red = OneInstanceRoom("room_red", a.addObject(ender));
    red.colour = 0x0000FF;
    a.addRoom(red);
    const std::string gameA = dir + "/a.ios";
    a.writeToFile(gameA);

    GameDataWriter b;
    GameObject painter;
    painter.name = "obj_painter";
    painter.events = {
        {0, 0, b.addCode("qnl_Object_obj_painter_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n")},
        {3, 0, b.addCode("qnl_Object_obj_painter_Step_0", "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n" +
                                                               window_capture::SayAtFrame(5, "next game drawn") +
                                                               window_capture::EndWhenDone() + "exit.i\n")},
        {8, 0, b.addCode("qnl_Object_obj_painter_Draw_0", Call("draw_set_colour", {Int(0x00FF00)}) +
                                                              Call("draw_rectangle", {Int(20), Int(20), Int(60), Int(60),
                                                                                      Int(0)}) +
                                                              "exit.i\n")}};
    GameRoom blue = OneInstanceRoom("room_blue", b.addObject(painter));
    blue.colour = 0xFF0000;
    b.addRoom(blue);
    const std::string gameB = dir + "/b.ios";
    b.writeToFile(gameB);

    const std::string shot = dir + "/next.png";
    const window_capture::Run run =
        window_capture::RunWithShots(dir, gameA, {{"next game drawn", shot}}, "-exit '" + gameB + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    if (const char* keep = std::getenv("LIFECYCLE_E2E_KEEP_SHOT"); keep != nullptr)
        std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
    window_capture::Image image;
    ASSERT_TRUE(window_capture::ReadPng(shot, &image)) << run.err;
    EXPECT_EQ(image.rgb(40, 40), 0x00FF00u) << "the next game's rectangle";
    EXPECT_EQ(image.rgb(300, 300), 0x0000FFu) << "the next game's room colour";
}

// Game A in folder "first" ends into game B in folder "second": each finds
// its own folder as its working directory and reads the notes file beside it,
// by a relative name and by the working directory's name for it.
TEST_F(LifecycleGameTest, TheNextGameInAnotherFolderResolvesItsNamesThere) {
    struct Folder {
        std::string name, tag;
    };
    const Folder folders[] = {{"first", "wd A"}, {"second", "wd B"}};
    for (const Folder& f : folders) {
        std::filesystem::create_directories(dir + "/" + f.name);
        std::ofstream(dir + "/" + f.name + "/notes.txt") << "notes of " << f.name << "\n";
        GameDataWriter w;
        w.declareBuiltinVariable("working_directory");
        // The notes read by a name, then reported.
        const auto notes = [&](const std::string& label, const std::string& pushName) {
            return CallKeep("file_text_open_read", {pushName}) + SetSelf("f") +
                   Report(Text(f.tag), {{label, CallKeep("file_text_read_string", {Self("f")})}}) +
                   Call("file_text_close", {Self("f")});
        };
        const std::string start =
            Report(Text(f.tag), {{"dir", Self("working_directory")}}) + notes("relative", Text("notes.txt")) +
            notes("composed", Self("working_directory") + Text("notes.txt") + "add.v.v\n") + Call("game_end", {}) +
            "exit.i\n";
        GameObject o;
        o.name = "obj_reader";
        o.events = {{7, 2, w.addCode("qnl_Object_obj_reader_Other_2", start)}};
        w.addRoom(OneInstanceRoom("room_" + f.name, w.addObject(o)));
        w.writeToFile(dir + "/" + f.name + "/game.ios");
    }
    int status = -1;
    const std::string debug = Run(dir + "/first/game.ios", "-exit '" + dir + "/second/game.ios'", &status);
    ASSERT_EQ(status, 0) << debug;
    std::map<std::string, std::string> v = Values(debug, "wd ");
    EXPECT_EQ(v["wd A dir"], dir + "/first/") << debug;
    EXPECT_EQ(v["wd B dir"], dir + "/second/") << debug;
    for (const char* label : {"relative", "composed"}) {
        EXPECT_EQ(v[std::string("wd A ") + label], "notes of first") << label;
        EXPECT_EQ(v[std::string("wd B ") + label], "notes of second") << label;
    }
}

// Two hundred restarts of a game whose instance makes a surface and a map at
// its creation and frees them in its clean-up event: the clean-up runs once
// per room end, and the texture, the map and the memory in use are the same
// at the two hundredth start as at the tenth.
TEST_F(LifecycleGameTest, TwoHundredRestartsLeaveNothingBehind) {
    GameDataWriter w;
    w.header().runtimeMajor = 2;
    w.globalVariable("runs");
    w.addGlobalInit(w.addCode("qnl_Script_init", "push.i 0\npop.v.i global.runs\nexit.i\n"));
    const std::string create = CallKeep("surface_create", {Int(16), Int(16)}) + SetSelf("surf") +
                               CallKeep("ds_map_create", {}) + SetSelf("map") + "exit.i\n";
    const std::string cleanUp = Call("surface_free", {Self("surf")}) + Call("ds_map_destroy", {Self("map")}) +
                                Say({Text("rc cleanup")}) + "exit.i\n";
    const std::string tag = Text("rc ") + AsText(Glb("runs")) + "add.v.v\n";
    const std::string start =
        Glb("runs") + "push.i 1\nadd.i.v\n" + SetGlb("runs") +
        Report(tag, {{"texture", CallKeep("surface_get_texture", {Self("surf")})}, {"map", Self("map")}}) +
        "push.v global.runs\npush.i 200\ncmp.i.v lt\nbf last\n" + Call("game_restart", {}) +
        "exit.i\nlast:\n" + Call("game_end", {}) + "exit.i\n";
    GameObject obj;
    obj.name = "obj_r";
    obj.events = {{0, 0, w.addCode("qnl_Object_obj_r_Create_0", create)},
                  {7, 2, w.addCode("qnl_Object_obj_r_Other_2", start)},
                  {12, 0, w.addCode("qnl_Object_obj_r_CleanUp_0", cleanUp)}};
    w.addRoom(OneInstanceRoom("room_r", w.addObject(obj)));
    const std::string game = dir + "/r.ios";
    w.writeToFile(game);

    int status = -1;
    const std::string debug = Run(game, "", &status);
    ASSERT_EQ(status, 0) << debug;
    std::map<std::string, std::string> v = Values(debug, "rc ");
    EXPECT_EQ(CountLines(debug, "rc cleanup"), 200) << debug;
    ASSERT_FALSE(v["rc 10 texture"].empty()) << debug;
    EXPECT_EQ(v["rc 200 texture"], v["rc 10 texture"]);
    EXPECT_EQ(v["rc 200 map"], v["rc 10 map"]);
    // The memory manager's total at every game start.
    std::vector<long long> totals;
    std::istringstream lines(debug);
    const std::string total = "Total memory used = ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(total, 0) == 0) totals.push_back(std::stoll(line.substr(total.size())));
    ASSERT_EQ(totals.size(), 200u) << debug;
    EXPECT_EQ(totals[199], totals[9]) << "at the 10th start " << totals[9] << ", at the 200th " << totals[199];
}

// Object mode: an instance of a persistent room keeps a script object in a
// variable; the game goes to another room whose steps make garbage objects
// (collected at every step) and comes back: the kept object is intact. The
// other room's creation code runs with the global object as self.
TEST_F(LifecycleGameTest, AKeptRoomsInstanceKeepsItsObjectsThroughCollections) {
    using namespace script_test;
    const std::string kScriptAdd = "add.v.v form 1\n";
    GameDataWriter w;
    ObjectMode(w);
    const std::string keep = script_test::Call("@@NewObject@@", {Str("tag"), Str("intact"), Str("n"), Num(41)}) + SetSelf("kept");
    const std::string roomStart =
        "push.v self.visits\npush.i 1\nadd.i.v\npop.v.v self.visits\n"
        "push.v self.visits\npush.i 1\ncmp.i.v eq\nbf back\n" +
        ::Call("room_goto", {Int(1)}) + "exit.i\nback:\n" +
        Say({Text("ob kept "), Prop(Self("kept"), "tag"), Text(" "), AsText(Prop(Self("kept"), "n"))}, kScriptAdd) +
        ::Call("game_end", {}) + "exit.i\n";
    GameObject holder;
    holder.name = "obj_holder";
    holder.events = {{0, 0, w.addCode("qnl_Object_obj_holder_Create_0", keep + "push.i 0\npop.v.i self.visits\nexit.i\n")},
                     {7, 4, w.addCode("qnl_Object_obj_holder_Other_4", roomStart)}};
    const int holderIndex = w.addObject(holder);
    // Each step makes objects that take the places of any freed one.
    const std::string garbage =
        script_test::Call("@@NewObject@@", {Str("tag"), Str("garbage"), Str("n"), Num(0)}) + "popz.v\n" +
        script_test::Call("@@NewObject@@", {Str("tag"), Str("garbage"), Str("n"), Num(0)}) + "popz.v\n" +
        "push.v self.steps\npush.i 1\nadd.i.v\npop.v.v self.steps\n"
        "push.v self.steps\npush.i 5\ncmp.i.v eq\nbf wait\n" +
        ::Call("room_goto", {Int(0)}) + "wait:\nexit.i\n";
    GameObject churn;
    churn.name = "obj_churn";
    churn.events = {{0, 0, w.addCode("qnl_Object_obj_churn_Create_0", "push.i 0\npop.v.i self.steps\nexit.i\n")},
                    {3, 0, w.addCode("qnl_Object_obj_churn_Step_0", garbage)}};
    const int churnIndex = w.addObject(churn);
    GameRoom kept = OneInstanceRoom("room_kept", holderIndex);
    kept.persistent = true;
    w.addRoom(kept);
    GameRoom other = OneInstanceRoom("room_other", churnIndex);
    other.instances[0].id = 100002;
    other.creationCode = w.addCode(
        "qnl_Room_room_other_Create",
        Say({Text("ob creation self is global "),
             AsText(::CallKeep("@@This@@", {}) + ::CallKeep("@@GlobalScope@@", {}) + "cmp.v.v seq\nconv.b.v\n")},
            kScriptAdd) +
            "exit.i\n");
    w.addRoom(other);
    const std::string game = dir + "/o.ios";
    w.writeToFile(game);

    int status = -1;
    const std::string debug = Run(game, "", &status);
    ASSERT_EQ(status, 0) << debug;
    EXPECT_EQ(CountLines(debug, "ob kept intact 41"), 1) << debug;
    EXPECT_EQ(CountLines(debug, "ob creation self is global 1"), 1) << debug;
}

}  // namespace
