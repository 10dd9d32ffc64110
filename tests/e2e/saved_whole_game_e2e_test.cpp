// A whole game through a saved game, in the runner program under a virtual
// display: the game builds instances in a persistent and a plain room
// (stored and added runtime tiles, instance variables, a path being
// followed), virtual keys (one shown), globals (set, never set, made by name
// at run time), a list and a buffer; it prints a dump of the state it can
// read, saves to a file and to a buffer, changes everything in both rooms,
// loads the buffer, prints the dump again, changes everything again, loads
// the file and prints it a third time. The dumps must be equal; the
// window, photographed after the file load, shows the saved keys and tiles
// and not the changed ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/game_code.h"
#include "e2e/window_capture.h"

namespace {

using datafile::GameBackground;
using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;
using datafile::RoomTile;
using namespace game_code;
using window_capture::Image;

std::string Local(const std::string& name) { return "push.v local." + name + "\n"; }
std::string StoreLocal(const std::string& name) { return "pop.v.v local." + name + "\n"; }

// local.s += text + string(value).
std::string Add(const std::string& text, const std::string& value) {
    return Local("s") + Text(text) + "add.v.v\n" + value + "call.i string(argc=1)\nadd.v.v\n" + StoreLocal("s");
}
std::string AddText(const std::string& text) { return Local("s") + Text(text) + "add.v.v\n" + StoreLocal("s"); }

// for (local.<i> = 0; local.<i> < local.<n>; ++local.<i>) body, with labels
// made from `tag`.
std::string Loop(const std::string& tag, const std::string& i, const std::string& n, const std::string& body) {
    return "push.i 0\npop.v.i local." + i + "\n" + tag + "_loop:\n" + Local(i) + Local(n) + "cmp.v.v lt\nbf " + tag +
           "_done\n" + body + Local(i) + "push.i 1\nadd.i.v\n" + StoreLocal(i) + "b " + tag + "_loop\n" + tag +
           "_done:\n";
}

// Every runtime tile of the current room, then every instance of the object
// (the room's own: the travelling controller joins a room at a place of its
// own) with its variables; returns the text.
std::string DumpRoomScript(int object) {
    std::string tile;
    for (const char* field : {"x", "y", "depth", "visible", "background", "left", "top", "width", "height",
                              "xscale", "yscale", "blend", "alpha"})
        tile += Add(std::string(" ") + field + " ", CallKeep(std::string("tile_get_") + field, {Local("t")}));
    std::string names = Local("j") + "conv.v.i\npush.v local.names[]\n" + StoreLocal("name") + AddText(" ") +
                        Local("s") + Local("name") + "add.v.v\n" + StoreLocal("s") +
                        Add("=", CallKeep("variable_instance_get", {"push.v self.id\n", Local("name")}));
    std::string instance = AddText(" | instance") + Add(" ", "push.v self.id\n") +
                           Add(" object ", "push.v self.object_index\n") + Add(" at ", "push.v self.x\n") +
                           Add(",", "push.v self.y\n") + Add(" path ", "push.v self.path_index\n") +
                           Add(" at ", "push.v self.path_position\n") + Add(" persistent ", "push.v self.persistent\n") +
                           CallKeep("variable_instance_get_names", {"push.v self.id\n"}) + StoreLocal("names") +
                           CallKeep("array_length_1d", {Local("names")}) + StoreLocal("m") +
                           Loop("names", "j", "m", names);
    return Text("") + StoreLocal("s") + CallKeep("tile_get_ids", {}) + StoreLocal("ids") +
           CallKeep("array_length_1d", {Local("ids")}) + StoreLocal("n") +
           Loop("tiles", "i", "n",
                Local("i") + "conv.v.i\npush.v local.ids[]\n" + StoreLocal("t") + AddText(" | tile") +
                    Add(" ", Local("t")) + tile) +
           "push.i " + std::to_string(object) + "\npushenv each_end\neach_body:\n" + instance + "each_end:\npopenv each_body\n" + Local("s") +
           "ret.v\n";
}

// The room, the globals by name (set or not) and the handle the next virtual
// key would get (the slots in use before it).
std::string DumpWorldScript(const std::vector<std::string>& globals) {
    std::string code = "call.i scr_dump_room(argc=0)\n" + StoreLocal("s");
    for (const std::string& g : globals) {
        code += CallKeep("variable_global_exists", {Text(g)}) + "conv.v.b\nbf unset_" + g + "\n" +
                Add(" | global " + g + " = ", CallKeep("variable_global_get", {Text(g)})) + "b next_" + g +
                "\nunset_" + g + ":\n" + AddText(" | global " + g + " unset") + "next_" + g + ":\n";
    }
    code += CallKeep("virtual_key_add", {Int(0), Int(0), Int(1), Int(1), Int(0)}) + StoreLocal("h") +
            Add(" | next key ", Local("h")) + Call("virtual_key_delete", {Local("h")});
    return code + Local("s") + "ret.v\n";
}

std::string Say(const std::string& label, const std::string& value) {
    return Call("show_debug_message", {Text(label) + value + "add.v.v\n"});
}

// with (target) body, with labels made from `tag`; the target is an int on
// the stack.
std::string With(const std::string& pushTarget, const std::string& tag, const std::string& body) {
    return pushTarget + "pushenv " + tag + "_end\n" + tag + "_body:\n" + body + tag + "_end:\npopenv " + tag +
           "_body\n";
}

// Sets an instance variable of the instance with the id (labels from `tag`).
std::string SetOn(const std::string& tag, int id, const std::string& variable, const std::string& value) {
    return With("push.i " + std::to_string(id) + "\n", tag + "_" + variable,
                value + "pop.v.v self." + variable + "\n");
}

// The rooms: 0 persistent (the controller, a thing, stored tiles), 1 plain
// (a thing).
constexpr int kRoomA = 0, kRoomB = 1;
constexpr int kThingA = 100002, kThingB = 100003;

class SavedWholeGame : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/saved_whole_game_e2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
};

TEST_F(SavedWholeGame, EveryDumpAfterALoadEqualsTheOneBeforeTheSave) {
    if (!window_capture::HaveVirtualDisplay()) GTEST_SKIP() << "no xvfb-run on this machine";
    GameDataWriter w;
    w.header().lastInstanceId = 100010;
    for (const char* b : {"id", "object_index", "x", "y", "path_index", "path_position", "persistent"})
        w.declareBuiltinVariable(b);
    for (const char* v : {"hp", "tag"}) w.instanceVariable(v);
    const std::vector<std::string> globals = {"run", "extra", "p", "k1", "k2", "gnum", "gtext", "list", "buf", "never"};
    for (const std::string& g : globals) w.globalVariable(g);

    GameBackground red;
    red.name = "bg_red";
    red.pageEntry = w.addImage(32, 32, std::vector<uint32_t>(32 * 32, 0xFF0000FFu));
    const int bg = w.addBackground(red);
    const std::string background = Int(bg);

    const int thingCreate = w.addCode("qnl_Object_obj_thing_Create_0",
                                      "push.i 1\npop.v.i self.hp\n" + Text("fresh") + "pop.v.v self.tag\nexit.i\n");
    GameObject thing;
    thing.name = "obj_thing";
    thing.events = {{0, 0, thingCreate}};
    const int objThing = w.addObject(thing);

    w.addScript("scr_dump_room", w.addCode("qnl_Script_scr_dump_room", DumpRoomScript(objThing)));
    std::vector<std::string> dumped = globals;
    dumped.push_back("made");
    dumped.push_back("later");
    w.addScript("scr_dump_world", w.addCode("qnl_Script_scr_dump_world", DumpWorldScript(dumped)));

    // Changes to each room after the save, made twice (labels told apart by
    // the stage).
    auto deleteFirstTile = [](const std::string& tag) {
        return CallKeep("tile_get_ids", {}) + StoreLocal("ids") + CallKeep("array_length_1d", {Local("ids")}) +
               "push.i 0\ncmp.i.v gt\nbf " + tag + "_no_tile\npush.i 0\npush.v local.ids[]\n" + StoreLocal("t") +
               Call("tile_delete", {Local("t")}) + tag + "_no_tile:\n";
    };
    auto changeA = [&](const std::string& tag) {
        return SetOn(tag, kThingA, "hp", Int(0)) + deleteFirstTile(tag) +
               With("push.v global.extra\nconv.v.i\n", tag + "_destroy", Call("instance_destroy", {}));
    };
    auto changeB = [&](const std::string& tag) {
        return SetOn(tag, kThingB, "hp", Int(70)) + SetOn(tag, kThingB, "tag", Text("changed")) +
               With("push.i " + std::to_string(kThingB) + "\n", tag + "_unpath", Call("path_end", {})) +
               deleteFirstTile(tag) +
               Call("tile_add", {background, Int(0), Int(0), Int(8), Int(8), Int(500), Int(420), Int(1)}) +
               Call("virtual_key_delete", {"push.v global.k1\n"}) + Call("virtual_key_show", {"push.v global.k2\n"}) +
               CallKeep("virtual_key_add", {Int(100), Int(300), Int(120), Int(60), Int('E')}) + StoreLocal("k") +
               Call("virtual_key_show", {Local("k")}) + Int(11) + "pop.v.v global.gnum\n" + Text("other") +
               "pop.v.v global.gtext\n" + Call("variable_global_set", {Text("made"), Int(4)}) +
               Call("variable_global_set", {Text("later"), Int(1)}) + Int(5) + "pop.v.v global.never\n" +
               Call("ds_list_add", {"push.v global.list\n", Int(99)}) +
               Call("instance_create", {Int(10), Int(10), Int(objThing)});
    };

    const std::string advance = Call("ds_list_add", {"push.v global.run\n", Int(0)});
    auto stage = [](int n, const std::string& body) {
        const std::string label = "not_stage_" + std::to_string(n);
        return Local("stage") + "push.i " + std::to_string(n) + "\ncmp.i.v eq\nbf " + label + "\n" + body +
               "b stages_done\n" + label + ":\n";
    };
    const std::string step =
        CallKeep("ds_list_size", {"push.v global.run\n"}) + StoreLocal("stage") +
        // The persistent room: a runtime tile beside its stored ones, a
        // thing's variables, a new thing.
        stage(0, Call("tile_add", {background, Int(0), Int(0), Int(32), Int(32), Int(420), Int(300), Int(5)}) +
                     SetOn("s0", kThingA, "hp", Int(5)) + SetOn("s0", kThingA, "tag", Text("a")) +
                     CallKeep("instance_create", {Int(200), Int(200), Int(objThing)}) + "pop.v.v global.extra\n" +
                     Say("kept-before", "call.i scr_dump_room(argc=0)\n") + advance +
                     Call("room_goto", {Int(kRoomB)})) +
        // The plain room: tiles (one hidden), a thing on a path, keys,
        // globals, a list, a buffer; the dump, both saves, then changes.
        stage(1, Call("tile_add", {background, Int(0), Int(0), Int(16), Int(16), Int(420), Int(260), Int(3)}) +
                     CallKeep("tile_add", {background, Int(16), Int(0), Int(16), Int(16), Int(460), Int(260), Int(-2)}) +
                     StoreLocal("t") + Call("tile_set_visible", {Local("t"), Int(0)}) +
                     SetOn("s1b", kThingB, "hp", Int(7)) + SetOn("s1b", kThingB, "tag", Text("b")) +
                     CallKeep("path_add", {}) + "pop.v.v global.p\n" +
                     Call("path_add_point", {"push.v global.p\n", Int(0), Int(400), Int(100)}) +
                     Call("path_add_point", {"push.v global.p\n", Int(300), Int(400), Int(100)}) +
                     With("push.i " + std::to_string(kThingB) + "\n", "onpath",
                          Call("path_start", {"push.v global.p\n", Int(1), Int(1), Int(1)})) +
                     CallKeep("virtual_key_add", {Int(100), Int(100), Int(120), Int(60), Int('Q')}) +
                     "pop.v.v global.k1\n" + Call("virtual_key_show", {"push.v global.k1\n"}) +
                     CallKeep("virtual_key_add", {Int(300), Int(100), Int(120), Int(60), Int('W')}) +
                     "pop.v.v global.k2\n" + Int(10) + "pop.v.v global.gnum\n" + Text("text") +
                     "pop.v.v global.gtext\n" + Call("variable_global_set", {Text("made"), Int(3)}) +
                     CallKeep("ds_list_create", {}) + "pop.v.v global.list\n" +
                     Call("ds_list_add", {"push.v global.list\n", Int(4)}) +
                     CallKeep("buffer_create", {Int(1024), Int(1), Int(1)}) + "pop.v.v global.buf\n" +
                     Say("before", "call.i scr_dump_world(argc=0)\n") + Call("game_save", {Text("s.sav")}) +
                     Call("game_save_buffer", {"push.v global.buf\n"}) + changeB("s1") + advance +
                     Call("room_goto", {Int(kRoomA)})) +
        stage(2, changeA("s2") + advance + Call("game_load_buffer", {"push.v global.buf\n"})) +
        stage(3, Say("after-buffer", "call.i scr_dump_world(argc=0)\n") + advance + Call("room_goto", {Int(kRoomA)})) +
        stage(4, Say("after-buffer-kept", "call.i scr_dump_room(argc=0)\n") + changeA("s4") + advance +
                     Call("room_goto", {Int(kRoomB)})) +
        stage(5, changeB("s5") + advance + Call("game_load", {Text("s.sav")})) +
        stage(6, Say("after-file", "call.i scr_dump_world(argc=0)\n") + advance) +
        // The photograph is asked for once the loaded room's first frame is
        // on screen: the step after it.
        stage(7, Say("keys on screen", Text("")) + advance) +
        stage(8, "push.s \"done\"\nconv.s.v\ncall.i file_exists(argc=1)\nconv.v.b\nbf stages_done\n" + advance +
                     Call("room_goto", {Int(kRoomA)})) +
        stage(9, Say("after-file-kept", "call.i scr_dump_room(argc=0)\n") + Call("game_end", {})) +
        "stages_done:\nexit.i\n"
        // Names the global that is never given a value.
        "pushglb.v never\npopz.v\n";
    const int ctlCreate = w.addCode("qnl_Object_obj_ctl_Create_0",
                                    CallKeep("ds_list_create", {}) + "pop.v.v global.run\nexit.i\n");
    GameObject ctl;
    ctl.name = "obj_ctl";
    ctl.persistent = true;
    ctl.events = {{0, 0, ctlCreate}, {3, 0, w.addCode("qnl_Object_obj_ctl_Step_0", step)}};
    const int objCtl = w.addObject(ctl);

    GameRoom a;
    a.name = "room_a";
    a.persistent = true;
    a.speed = 60;
    RoomInstance c;
    c.object = objCtl;
    c.id = 100001;
    RoomInstance t;
    t.object = objThing;
    t.id = kThingA;
    t.x = 40;
    t.y = 50;
    a.instances = {c, t};
    for (int k = 0; k < 2; ++k) {
        RoomTile stored;
        stored.background = bg;
        stored.width = stored.height = 32;
        stored.x = 420 + 40 * k;
        stored.y = 380;
        stored.depth = 10 + k;
        stored.id = 20000001 + k;
        a.tiles.push_back(stored);
    }
    w.addRoom(a);
    GameRoom b;
    b.name = "room_b";
    b.speed = 60;
    RoomInstance u;
    u.object = objThing;
    u.id = kThingB;
    u.x = 60;
    u.y = 70;
    b.instances = {u};
    w.addRoom(b);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    const window_capture::Run run = window_capture::RunWithShots(dir, game, {{"keys on screen", dir + "/keys.png"}});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    std::map<std::string, std::string> dumps;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        const std::string label = line.substr(0, space);
        if (space != std::string::npos && label.find("before") != std::string::npos) dumps[label] = line.substr(space);
        if (space != std::string::npos && label.rfind("after", 0) == 0) dumps[label] = line.substr(space);
    }
    ASSERT_EQ(dumps.size(), 6u) << run.out;
    const std::string& before = dumps["before"];
    EXPECT_EQ(dumps["after-buffer"], before);
    EXPECT_EQ(dumps["after-file"], before);
    const std::string& kept = dumps["kept-before"];
    EXPECT_EQ(dumps["after-buffer-kept"], kept);
    EXPECT_EQ(dumps["after-file-kept"], kept);
    // The dumps hold what was built: four tiles in the kept room (two stored,
    // one added), two in the other (one hidden), the things' variables, the
    // path, the globals set and unset, two keys in use.
    for (const char* part : {" | tile 20000001 x 420", " | tile 20000002 x 460", " x 420 y 300 depth 5",
                             "hp=5 tag=a", "hp=1 tag=fresh"})
        EXPECT_NE(kept.find(part), std::string::npos) << part << " in " << kept;
    for (const char* part : {" x 420 y 260 depth 3 visible 1", " x 460 y 260 depth -2 visible 0", "hp=7 tag=b",
                             " path 0 at 0", " | global gnum = 10", " | global gtext = text", " | global made = 3",
                             " | global later unset", " | global never unset", " | next key 3"})
        EXPECT_NE(before.find(part), std::string::npos) << part << " in " << before;

    // On screen, the saved keys: the first shown, the second hidden, the key
    // added after the save gone.
    Image shot;
    ASSERT_TRUE(window_capture::ReadPng(dir + "/keys.png", &shot));
    ASSERT_GE(shot.width, 640);
    ASSERT_GE(shot.height, 480);
    EXPECT_EQ(shot.rgb(160, 130), 0xFFFFFFu) << "the shown key";
    EXPECT_NE(shot.rgb(360, 130), 0xFFFFFFu) << "the hidden key";
    EXPECT_NE(shot.rgb(160, 330), 0xFFFFFFu) << "the key added after the save";
    // And the saved tiles: the visible one drawn, the hidden one not, the
    // tile added after the save gone.
    EXPECT_EQ(shot.rgb(428, 268), 0xFF0000u) << "the visible tile";
    EXPECT_NE(shot.rgb(468, 268), 0xFF0000u) << "the hidden tile";
    EXPECT_NE(shot.rgb(504, 424), 0xFF0000u) << "the tile added after the save";
}

}  // namespace
