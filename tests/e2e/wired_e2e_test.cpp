// What the program's own wiring gives a game, seen from outside: bytecode
// games made by the data writer run windowed on a virtual display. The
// instance variables of the sprite read its scaled size and origin, fps_real
// is a positive rate, moving an instance to another layer or giving it a new
// depth changes what is drawn on top (pixels of the window on the X screen),
// an error inside a timeline moment names the timeline, and "-profiledump"
// lists every frame section and the built-ins the game called.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/game_code.h"
#include "e2e/window_capture.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::GameSprite;
using datafile::RoomInstance;
using namespace game_code;
using window_capture::Image;

// A show_debug_message line of the prefix and the value the code pushes.
std::string Say(const std::string& prefix, const std::string& push) { return game_code::ShowValue(prefix, push); }

// Runs `code` when self.n equals `frame`.
std::string AtFrame(int frame, const std::string& code) {
    const std::string label = "past_" + std::to_string(frame) + "_" + std::to_string(code.size());
    return "push.v self.n\npush.i " + std::to_string(frame) + "\ncmp.i.v eq\nbf " + label + "\n" + code + label +
           ":\n";
}

const std::string kCountFrames = "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n";

// A 26 x 37 sprite of one colour (0xAABBGGRR) with its origin at (13, 5),
// colliding precisely over its whole frame.
int SolidSprite(GameDataWriter& w, const std::string& name, uint32_t colour) {
    GameSprite s;
    s.name = name;
    s.width = 26;
    s.height = 37;
    s.xOrigin = 13;
    s.yOrigin = 5;
    s.bboxRight = 25;
    s.bboxBottom = 36;
    s.collisionKind = 1;
    s.masks = {std::vector<uint8_t>(26 * 37, 1)};
    s.frames = {w.addImage(26, 37, std::vector<uint32_t>(26 * 37, colour))};
    return w.addSprite(s);
}

RoomInstance Place(int object, int id, int x, int y, float scaleX = 1, float scaleY = 1) {
    RoomInstance i;
    i.object = object;
    i.id = id;
    i.x = x;
    i.y = y;
    i.scaleX = scaleX;
    i.scaleY = scaleY;
    return i;
}

class WiredGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!window_capture::HaveVirtualDisplay()) GTEST_SKIP() << "no xvfb-run on this machine";
        char pattern[] = "/tmp/wired_e2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // WIRED_E2E_KEEP keeps the game, its output and pictures for a look.
        if (!dir.empty() && std::getenv("WIRED_E2E_KEEP") == nullptr) std::filesystem::remove_all(dir, ec);
    }
    // The game windowed until it ends itself; the exit status.
    int RunWindowed(const GameDataWriter& w, const std::string& extra = "") {
        const std::string game = dir + "/game.ios";
        w.writeToFile(game);
        const std::string runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
        const std::string command = "cd '" + dir + "' && HOME='" + dir +
                                    "' ASAN_OPTIONS=detect_leaks=0 timeout 200 '" RUNNER_VIRTUAL_DISPLAY "' -s '-screen 0 "
                                    "1024x768x24' '" +
                                    runner + "' -game '" + game + "' -noaudio -debugoutput '" + dir + "/debug.txt' " +
                                    extra + " 2>'" + dir + "/stderr.txt' </dev/null >/dev/null";
        const int raw = std::system(command.c_str());
        return (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    }
    std::string Debug() const { return window_capture::Slurp(dir + "/debug.txt"); }

    std::string dir;
};

// The colour of a window pixel as 0xRRGGBB.
uint32_t Rgb(const Image& image, int x, int y) {
    const size_t at = (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return (uint32_t(image.rgba[at]) << 16) | (uint32_t(image.rgba[at + 1]) << 8) | image.rgba[at + 2];
}

// Three pairs of a red and a blue instance overlap side by side, blue on the
// layer "front" (depth -100). The first red stays on "back" (depth 100), below
// blue. The second starts there too and, in its second step, sets `layer` to
// "top" (depth -200), above blue. The third starts on "top" and in its second
// step sets its `depth` to 300, which takes it to a layer of its own below
// blue. The window, photographed after that, shows which colour lies on top
// in each overlap.
TEST_F(WiredGameTest, SpriteVariablesFpsRealAndLayerAndDepthOrderAsAPlayerSeesThem) {
    GameDataWriter w;
    w.header().runtimeMajor = 2;
    for (const char* v : {"sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset", "layer", "depth",
                          "fps_real"})
        w.declareBuiltinVariable(v);
    const int red = SolidSprite(w, "spr_red", 0xFF0000FFu);
    const int blue = SolidSprite(w, "spr_blue", 0xFFFF0000u);
    const std::string create = "push.i 0\npop.v.i self.n\nexit.i\n";

    auto redObject = [&](const std::string& name, const std::string& atFrameTwo, const std::string& more) {
        GameObject o;
        o.name = name;
        o.sprite = red;
        o.events = {{0, 0, w.addCode("qnl_Object_" + name + "_Create_0", create)},
                    {3, 0, w.addCode("qnl_Object_" + name + "_Step_0",
                                     kCountFrames + AtFrame(2, atFrameTwo) + more + "exit.i\n")}};
        return w.addObject(o);
    };
    const int still = redObject("obj_red_still", "",
                                AtFrame(3, Say("fps_real ", "pushbltn.v fps_real\n")) +
                                    window_capture::SayAtFrame(8, "shot order") + window_capture::EndWhenDone());
    const int lift = redObject("obj_red_lift", CallKeep("layer_get_id", {Text("top")}) + "pop.v.v self.layer\n", "");
    const int sink = redObject("obj_red_sink",
                               Int(300) + "pop.v.v self.depth\n" + Say("layer after depth ", "push.v self.layer\n"),
                               "");
    GameObject blueObject;
    blueObject.name = "obj_blue";
    blueObject.sprite = blue;
    const int blueObj = w.addObject(blueObject);
    // Scaled 2 x 3 and never drawn: its sprite variables are read.
    GameObject probe;
    probe.name = "obj_probe";
    probe.sprite = red;
    probe.visible = false;
    probe.events = {{0, 0, w.addCode("qnl_Object_obj_probe_Create_0",
                                     Say("sprite_width ", "push.v self.sprite_width\n") +
                                         Say("sprite_height ", "push.v self.sprite_height\n") +
                                         Say("sprite_xoffset ", "push.v self.sprite_xoffset\n") +
                                         Say("sprite_yoffset ", "push.v self.sprite_yoffset\n") + "exit.i\n")}};
    const int probeObj = w.addObject(probe);

    // Pair k: red at (100 + 150k, 100) covers (87.., 95..131), blue at
    // (113 + 150k, 110) covers (100.., 105..141).
    const int reds[] = {still, lift, sink};
    GameRoom room;
    room.name = "room_layers";
    room.format = 2;
    room.speed = 60;
    room.colour = 0x000000;
    for (int k = 0; k < 3; ++k) {
        room.instances.push_back(Place(reds[k], 100001 + 2 * k, 100 + 150 * k, 100));
        room.instances.push_back(Place(blueObj, 100002 + 2 * k, 113 + 150 * k, 110));
    }
    room.instances.push_back(Place(probeObj, 100007, 500, 300, 2, 3));
    datafile::RoomLayer top, front, back;
    top.name = "top";
    top.id = 12;
    top.type = 2;
    top.depth = -200;
    top.instances = {100005};
    front.name = "front";
    front.id = 11;
    front.type = 2;
    front.depth = -100;
    front.instances = {100002, 100004, 100006};
    back.name = "back";
    back.id = 10;
    back.type = 2;
    back.depth = 100;
    back.instances = {100001, 100003, 100007};
    room.layers = {top, front, back};
    w.addRoom(room);

    const std::string game = dir + "/game.ios";
    w.writeToFile(game);
    const std::string shot = dir + "/order.png";
    const window_capture::Run run = window_capture::RunWithShots(
        dir, game, {{"shot order", shot}}, "-noaudio -debugoutput '" + dir + "/debug.txt'");
    const std::string debug = Debug();
    ASSERT_EQ(run.status, 0) << run.err << debug;

    for (const char* line : {"sprite_width 52\n", "sprite_height 111\n", "sprite_xoffset 26\n",
                             "sprite_yoffset 15\n", "layer after depth -1\n"})
        EXPECT_NE(debug.find(line), std::string::npos) << line << debug;
    const size_t fps = debug.find("fps_real ");
    ASSERT_NE(fps, std::string::npos) << debug;
    EXPECT_GT(std::atof(debug.c_str() + fps + 9), 0.0) << debug.substr(fps, 40);

    Image image;
    ASSERT_TRUE(window_capture::ReadPng(shot, &image)) << debug;
    ASSERT_GE(image.width, 560);
    ASSERT_GE(image.height, 150);
    const struct {
        const char* pair;
        uint32_t overlap;  // the colour on top where both lie
    } pairs[] = {{"red below blue", 0x0000FF}, {"red lifted to the top layer", 0xFF0000},
                 {"red sunk by its depth", 0x0000FF}};
    for (int k = 0; k < 3; ++k) {
        const int x = 150 * k;
        EXPECT_EQ(Rgb(image, 106 + x, 118), pairs[k].overlap) << pairs[k].pair;
        EXPECT_EQ(Rgb(image, 90 + x, 98), 0xFF0000u) << pairs[k].pair << ": red alone";
        EXPECT_EQ(Rgb(image, 120 + x, 138), 0x0000FFu) << pairs[k].pair << ": blue alone";
    }
    EXPECT_EQ(Rgb(image, 300, 20), 0x000000u) << "the room";
}

// An error shown inside a timeline moment is reported for the timeline and
// its step, not for an object's event: the error window shows that report
// (the probe presses Return on it, as a player would) and the error output
// keeps it.
TEST_F(WiredGameTest, AnErrorInATimelineMomentNamesTheTimeline) {
    if (std::system("command -v xdotool >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no xdotool or xwininfo on this machine";
    GameDataWriter w;
    w.header().displayName = "Boss Test";
    w.declareBuiltinVariable("timeline_index");
    w.declareBuiltinVariable("timeline_running");
    const int moment = w.addCode("qnl_Timeline_tl_boss_2",
                                 Call("show_error", {Text("the boss is missing"), Int(0)}) + "exit.i\n");
    w.addTimeline({"tl_intro", {}});
    w.addTimeline({"tl_boss", {{2, moment}}});
    GameObject director;
    director.name = "obj_director";
    director.events = {{0, 0, w.addCode("qnl_Object_obj_director_Create_0",
                                        Int(1) + "pop.v.v self.timeline_index\n" + Int(1) +
                                            "pop.v.v self.timeline_running\nexit.i\n")}};
    const int d = w.addObject(director);
    GameRoom room;
    room.name = "room_boss";
    room.speed = 60;
    room.instances = {Place(d, 100001, 0, 0)};
    w.addRoom(room);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);
    // The error window is the dialog of that caption (the game's window has
    // the same caption but is no dialog); once it shows, Return presses its
    // button. The game ends after the error; the probe looks for the window
    // for as long as the runner runs.
    const std::string runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
    std::ofstream(dir + "/probe.sh")
        << "'" << runner << "' -game '" << game << "' -noaudio -debugoutput '" << dir << "/debug.txt' 2>'" << dir
        << "/stderr.txt' </dev/null >/dev/null &\n"
        << "pid=$!\n"
        << "while kill -0 $pid 2>/dev/null; do\n"
        << "  box=$(xdotool search --onlyvisible --name '^Boss Test$' 2>/dev/null | while read w; do "
           "xprop -id $w _NET_WM_WINDOW_TYPE | grep -q DIALOG && echo $w; done | head -1)\n"
        << "  if [ -n \"$box\" ]; then xdotool windowfocus --sync $box key Return 2>/dev/null; fi\n"
        << "  sleep 0.05\n"
        << "done\n"
        << "wait $pid\n";
    const std::string command = "cd '" + dir + "' && HOME='" + dir +
                                "' ASAN_OPTIONS=detect_leaks=0 timeout 240 '" RUNNER_VIRTUAL_DISPLAY "' -s '-screen 0 "
                                "1024x768x24' bash '" + dir + "/probe.sh' </dev/null >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    const int status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    const std::string debug = Debug();
    // (the error ended the game: the runner exits as a game that failed)
    ASSERT_EQ(status, 1) << window_capture::Slurp(dir + "/stderr.txt") << debug;
    const std::string report = "ERROR in\naction number 1\nat time step2\nof time line tl_boss:\n\n\nthe boss is missing";
    EXPECT_NE(debug.find("ERROR!!! :: ###"), std::string::npos) << debug;
    EXPECT_NE(debug.find(report), std::string::npos) << debug;
    // The window's text, with its line ends.
    EXPECT_NE(debug.find("of time line tl_boss:\r\n"), std::string::npos) << debug;
    EXPECT_EQ(debug.find("<undefined>"), std::string::npos) << debug;
}

// The report of "-profiledump" after a game that runs a physics room, then a
// room of colliding, drawn sprites for more than a second (the dump interval):
// every one of the 27 frame sections is listed, and so are the built-ins the
// game called.
TEST_F(WiredGameTest, TheProfileDumpListsEveryFrameSectionAndTheBuiltinsCalled) {
    GameDataWriter w;
    w.declareBuiltinVariable("current_time");
    const int red = SolidSprite(w, "spr_red", 0xFF0000FFu);
    const int blue = SolidSprite(w, "spr_blue", 0xFFFF0000u);
    // The first room has a physics world; its third frame goes on to the second.
    GameObject starter;
    starter.name = "obj_starter";
    starter.events = {{0, 0, w.addCode("qnl_Object_obj_starter_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n")},
                      {3, 0, w.addCode("qnl_Object_obj_starter_Step_0",
                                       kCountFrames + AtFrame(3, Call("room_goto", {Int(1)})) + "exit.i\n")}};
    const int starterObj = w.addObject(starter);
    GameObject blueObject;
    blueObject.name = "obj_blue";
    blueObject.sprite = blue;
    const int blueObj = w.addObject(blueObject);
    // Red touches blue (a collision event) and ends the game 1.3 s after it began.
    GameObject redObject;
    redObject.name = "obj_red";
    redObject.sprite = red;
    redObject.events = {
        {0, 0, w.addCode("qnl_Object_obj_red_Create_0", "pushbltn.v current_time\npop.v.v self.t0\nexit.i\n")},
        {3, 0, w.addCode("qnl_Object_obj_red_Step_0",
                         "pushbltn.v current_time\npush.v self.t0\nsub.v.v\npush.i 1300\ncmp.i.v gt\nbf going\n" +
                             Call("game_end", {}) + "going:\nexit.i\n")},
        {4, blueObj, w.addCode("qnl_Object_obj_red_Collision_1", Call("show_debug_message", {Text("touch")}) +
                                                                    "exit.i\n")}};
    const int redObj = w.addObject(redObject);
    GameRoom physics;
    physics.name = "room_physics";
    physics.speed = 60;
    physics.physics = true;
    physics.pixelsToMetres = 0.1f;
    physics.instances = {Place(starterObj, 100001, 0, 0)};
    w.addRoom(physics);
    GameRoom sprites;
    sprites.name = "room_sprites";
    sprites.speed = 60;
    // Red unscaled (the simple draw), blue scaled (the full draw).
    sprites.instances = {Place(redObj, 100002, 100, 100), Place(blueObj, 100003, 110, 110, 1.5f, 1.0f)};
    w.addRoom(sprites);
    const std::string dump = dir + "/profile.txt";
    ASSERT_EQ(RunWindowed(w, "-profiledump '" + dump + "' 1"), 0)
        << window_capture::Slurp(dir + "/stderr.txt") << Debug();
    const std::string report = window_capture::Slurp(dump);
    ASSERT_NE(report.find("Frame Count:"), std::string::npos) << Debug();
    const char* const sections[] = {
        "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
        "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
        "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
        "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
        "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame"};
    for (const char* s : sections)
        EXPECT_NE(report.find("\n[" + std::string(s) + "] "), std::string::npos) << s << "\n" << report;
    for (const char* builtin : {"room_goto", "show_debug_message", "game_end"})
        EXPECT_NE(report.find("\n" + std::string(builtin) + " "), std::string::npos) << builtin << "\n" << report;
}

}  // namespace
