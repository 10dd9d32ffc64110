// A game with a skeleton sprite in its data file, run by the runner program:
// windowed on a virtual display, the skeletons of two instances (one
// mirrored) draw their regions and mesh in place and animate with
// image_index, the animation event reaches other event 59 with its
// event_data map, the skeleton_* built-ins answer, and the four
// draw_skeleton* built-ins draw; headless, the game loads and starts.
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
#include "e2e/window_capture.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::GameSprite;
using datafile::RoomInstance;
using window_capture::Image;

std::string Fixture(const std::string& name) {
    return window_capture::Slurp(std::string(RUNNER_TEST_DATA) + "/skeleton/" + name);
}

// A call of a built-in with the pushed arguments (the first pushed last).
std::string Call(const std::string& name, const std::vector<std::string>& pushes) {
    std::string code;
    for (auto it = pushes.rbegin(); it != pushes.rend(); ++it) code += *it;
    return code + "call.i " + name + "(argc=" + std::to_string(pushes.size()) + ")\npopz.v\n";
}
std::string Int(int v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }
std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }

// Prints prefix + the string of what `push` leaves on the stack.
std::string Show(const std::string& prefix, const std::string& push) {
    return Text(prefix) + push + "call.i string(argc=1)\nadd.v.v\ncall.i show_debug_message(argc=1)\npopz.v\n";
}

// The page the fixture's atlas names: body red, head green, mesh area blue.
std::vector<uint32_t> HeroPage() {
    std::vector<uint32_t> page(64 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) page[y * 64 + x] = x < 16 ? 0xFF0000FFu : (x < 32 ? 0xFF00FF00u : 0xFFFF0000u);
    return page;
}

// Sprite 0 the hero skeleton; obj_hero shows it. Instance 100001 at (60, 60)
// plays "wave", 100002 at (200, 60) mirrored plays "walk"; obj_stage draws
// with the draw_skeleton* built-ins and counts the frames.
void BuildGame(GameDataWriter& w, int shotFrame) {
    w.declareBuiltinVariable("image_xscale");
    w.declareBuiltinVariable("event_data");
    w.header().windowWidth = 320;
    w.header().windowHeight = 200;
    GameSprite hero;
    hero.name = "spr_hero";
    hero.width = 48;
    hero.height = 40;
    hero.extendedKind = 2;
    hero.skeletonJson = Fixture("hero.json");
    hero.skeletonAtlas = Fixture("hero.atlas");
    hero.skeletonPageWidth = 64;
    hero.skeletonPageHeight = 32;
    hero.skeletonPage = HeroPage();
    const int sprite = w.addSprite(hero);

    // The animation event: "event <name> <integer> <string>".
    const auto field = [](const std::string& key) {
        return Text(key) + "pushbltn.v event_data\ncall.i ds_map_find_value(argc=2)\n";
    };
    const int onEvent = w.addCode("qnl_Object_obj_hero_Other_59",
                                  Text("event ") + field("name") + "add.v.v\n" + Text(" ") + "add.v.v\n" +
                                      field("integer") + "call.i string(argc=1)\nadd.v.v\n" + Text(" ") +
                                      "add.v.v\n" + field("string") + "add.v.v\n" +
                                      "call.i show_debug_message(argc=1)\npopz.v\nexit.i\n");
    GameObject heroObject;
    heroObject.name = "obj_hero";
    heroObject.sprite = sprite;
    heroObject.events = {{7, 59, onEvent}};
    const int heroIndex = w.addObject(heroObject);

    const int waver = w.addCode("qnl_Room_room_stage_Instance_100001",
                                Call("skeleton_animation_set", {Text("wave")}) +
                                    Show("animation ", "call.i skeleton_animation_get(argc=0)\n") +
                                    Show("skin ", Int(0) + Int(0) + "call.i skeleton_skin_get(argc=2)\n") +
                                    Show("frames ", Text("walk") + "call.i skeleton_animation_get_frames(argc=1)\n") +
                                    Show("duration ", Text("wave") + "call.i skeleton_animation_get_duration(argc=1)\n") +
                                    "exit.i\n");
    const int mirrored = w.addCode("qnl_Room_room_stage_Instance_100002",
                                   "push.i -1\nconv.i.v\npop.v.v self.image_xscale\nexit.i\n");

    const int create = w.addCode("qnl_Object_obj_stage_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n");
    const int step = w.addCode("qnl_Object_obj_stage_Step_0",
                               "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n" +
                                   window_capture::SayAtFrame(shotFrame, "skeletons drawn") +
                                   "push.v self.n\npush.i " + std::to_string(shotFrame) + "\ncmp.i.v ge\nbf keep\n" +
                                   window_capture::EndWhenDone() + "keep:\nexit.i\n");
    const std::string white = Int(0xFFFFFF), one = Int(1), zero = Int(0);
    const int draw = w.addCode(
        "qnl_Object_obj_stage_Draw_0",
        Call("draw_skeleton", {Int(sprite), Text("walk"), Text("red"), zero, Int(40), Int(150), one, one, zero, white,
                               one}) +
            Call("draw_skeleton_time", {Int(sprite), Text("wave"), Text("default"), zero, Int(110), Int(150), one, one,
                                        zero, white, one}) +
            Call("draw_skeleton_instance", {Int(100002), Text(""), Text(""), zero, Int(180), Int(150), one, one, zero,
                                            white, one}) +
            Call("draw_set_colour", {Int(0x00FFFF)}) +
            Call("draw_skeleton_collision", {Int(sprite), Text("walk"), zero, Int(260), Int(150), one, one, zero,
                                             zero}) +
            "exit.i\n");
    GameObject stage;
    stage.name = "obj_stage";
    stage.events = {{0, 0, create}, {3, 0, step}, {8, 0, draw}};
    const int stageIndex = w.addObject(stage);

    GameRoom room;
    room.name = "room_stage";
    room.width = 320;
    room.height = 200;
    room.speed = 30;
    room.colour = 0x000000;
    room.showColour = true;
    RoomInstance a;
    a.object = heroIndex;
    a.id = 100001;
    a.x = 60;
    a.y = 60;
    a.creationCode = waver;
    RoomInstance b;
    b.object = heroIndex;
    b.id = 100002;
    b.x = 200;
    b.y = 60;
    b.creationCode = mirrored;
    RoomInstance s;
    s.object = stageIndex;
    s.id = 100003;
    room.instances = {a, b, s};
    w.addRoom(room);
}

class SkeletonProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/skeleton_e2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
};

std::string Tail(const std::string& text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }

constexpr uint32_t kRed = 0xFF0000u, kGreen = 0x00FF00u, kBlue = 0x0000FFu, kBlack = 0u;

TEST_F(SkeletonProcessTest, SkeletonsDrawAnimateAndRaiseTheirEvents) {
    if (!window_capture::HaveVirtualDisplay()) GTEST_SKIP() << "no xvfb-run on this machine";
    GameDataWriter w;
    BuildGame(w, 45);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);
    const window_capture::Run run = window_capture::RunWithShots(dir, game, {{"skeletons drawn", dir + "/shot.png"}});
    ASSERT_EQ(run.status, 0) << run.err << Tail(run.out);
    EXPECT_NE(run.out.find("animation wave"), std::string::npos) << Tail(run.out);
    EXPECT_NE(run.out.find("skin default"), std::string::npos);
    EXPECT_NE(run.out.find("frames 60"), std::string::npos);
    EXPECT_NE(run.out.find("duration 1"), std::string::npos);
    // "walk" raises its event one second in, on frame 30 of the mirrored one.
    EXPECT_NE(run.out.find("event step 7 left"), std::string::npos) << Tail(run.out);

    Image shot;
    ASSERT_TRUE(window_capture::ReadPng(dir + "/shot.png", &shot));
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 200);
    // The waving one: body, head above it, the mesh to the right, below.
    EXPECT_EQ(shot.rgb(60, 60), kRed);
    EXPECT_EQ(shot.rgb(60, 44), kGreen);
    EXPECT_EQ(shot.rgb(80, 64), kBlue);
    // The mirrored walker: its mesh on the left, its body walked (mirrored)
    // about 15 pixels left by frame 45.
    EXPECT_EQ(shot.rgb(180, 64), kBlue);
    EXPECT_EQ(shot.rgb(189, 55), kRed);
    EXPECT_EQ(shot.rgb(204, 55), kBlack);
    // draw_skeleton with the red skin: a red head.
    EXPECT_EQ(shot.rgb(40, 150), kRed);
    EXPECT_EQ(shot.rgb(40, 134), kRed);
    // draw_skeleton_time at 0: the head in its own green.
    EXPECT_EQ(shot.rgb(110, 150), kRed);
    EXPECT_EQ(shot.rgb(110, 134), kGreen);
    // draw_skeleton_instance: a copy of the walker, not mirrored.
    EXPECT_EQ(shot.rgb(200, 154), kBlue);
    // draw_skeleton_collision: the hit box's left edge in yellow.
    bool yellow = false;
    for (int x = 250; x <= 254 && !yellow; ++x) yellow = shot.rgb(x, 140) == 0xFFFF00u;
    EXPECT_TRUE(yellow);
}

TEST_F(SkeletonProcessTest, HeadlessLoadsTheSkeletonSprite) {
    GameDataWriter w;
    BuildGame(w, 45);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);
    const std::string runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
    const std::string command = "cd '" + dir + "' && HOME='" + dir + "' env -u DISPLAY -u WAYLAND_DISPLAY "
                                "ASAN_OPTIONS=detect_leaks=0 timeout 120 '" + runner + "' -game '" + game +
                                "' -headless -debugoutput '" + dir + "/debug.txt' >/dev/null 2>'" + dir +
                                "/stderr.txt' </dev/null";
    const int raw = std::system(command.c_str());
    const int status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    const std::string debug = window_capture::Slurp(dir + "/debug.txt");
    EXPECT_EQ(status, 0) << window_capture::Slurp(dir + "/stderr.txt") << Tail(debug);
    EXPECT_EQ(debug.find("cannot show"), std::string::npos);
    EXPECT_NE(debug.find("animation wave"), std::string::npos) << Tail(debug);
}

}  // namespace
