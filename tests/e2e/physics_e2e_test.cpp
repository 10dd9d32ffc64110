// A physics game run by the runner program in a window on a virtual
// display: a room with a world (30 frames a second, the world stepping at 60)
// where a box falls onto a floor and reports the points of its collision, a
// bob swings on a distance joint, particles fall and are read back through a
// buffer, and the world's debug view and the particles are drawn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <regex>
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
using datafile::ObjectEvent;
using datafile::ObjectPhysics;
using datafile::RoomInstance;
using window_capture::Image;
using window_capture::ReadPng;

// These are the first numbers of an object's event entries. The second number picks the case
// within the event, such as kEndStep for a step or the other object's index for a collision.
constexpr int kCreate = 0, kStep = 3, kCollision = 4, kDraw = 8;
// The end step comes after the world has moved in the same frame, so a position read there on
// frame k already includes that frame's two world steps.
constexpr int kEndStep = 2;

using game_code::Call;
using game_code::CallKeep;
using game_code::Int;
using game_code::Var;
// show_debug_message(label + string(value * 1000)).
std::string Print(const std::string& label, const std::string& pushValue) {
    // string() keeps few decimals, so the value is printed a thousand times larger and Numbers
    // divides it again: 100.0833 goes out as 100083.33. The label stands in quotes in the code and
    // must not contain one itself.
    return "push.s \"" + label + " \"\nconv.s.v\n" + pushValue + Int(1000) + "mul.v.v\ncall.i string(argc=1)\nadd.v.v\n" +
           "call.i show_debug_message(argc=1)\npopz.v\n";
}
// Must come first in the end step, after a create event has set n to 0, so that the first frame
// counts as 1.
std::string CountFrame() { return Var("n") + "push.i 1\nadd.i.v\npop.v.v self.n\n"; }
// Code that runs only when self.n compares with the frame.
std::string AtFrame(const char* compare, int frame, const std::string& body, const std::string& label) {
    // bf skips the body when the comparison is false. The label becomes a jump target in the code,
    // so uses within one event need different labels. With "le" and 6 the body runs in frames 1 to
    // 6, with "eq" just once.
    return Var("n") + "push.i " + std::to_string(frame) + "\ncmp.i.v " + compare + "\nbf " + label + "\n" + body +
           label + ":\n";
}

// The corners are offsets from the instance's position and run clockwise on screen, where y grows
// downwards. Box(8, 1) is 16 pixels wide and high. Callers pass density 0 for bodies that must
// stay in place, such as the floor, and may replace the points afterwards in the same order.
ObjectPhysics Box(float half, float density) {
    ObjectPhysics p;
    p.enabled = true;
    p.shape = 1;
    p.density = density;
    p.friction = 0.5f;
    p.points = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    return p;
}

class PhysicsGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!window_capture::HaveVirtualDisplay()) GTEST_SKIP() << "no xvfb-run on this machine";
        // mkdtemp writes the chosen name over the X characters, so this has to be an array that
        // can be changed.
        char pattern[] = "/tmp/physics_e2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // TearDown also runs after a skip or a failed mkdtemp, when dir is still empty and there
        // is nothing to remove. The error code overload keeps a failed removal from throwing.
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    // Every number printed after the label, in order.
    static std::vector<double> Numbers(const std::string& out, const std::string& label) {
        std::vector<double> values;
        // The label goes into the pattern as it is, so it must not hold characters special to
        // regular expressions. It must be followed directly by the number, so "box y" does not
        // pick up the "box rests y" line.
        const std::regex line(label + " (-?[0-9.]+)");
        for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
            values.push_back(std::stod((*it)[1]) / 1000.0);
        }
        return values;
    }
    std::string dir;
};

TEST_F(PhysicsGameTest, BodiesJointsAndParticlesMoveAndDraw) {
    GameDataWriter w;
    // The window has the size of the room, so a pixel in the capture can be checked at its room
    // position.
    w.header().windowWidth = 320;
    w.header().windowHeight = 240;
    // The code below reads these names but never stores them; the runner supplies their values.
    for (const char* name : {"x", "y", "phy_position_y", "phy_collision_points"}) w.declareBuiltinVariable(name);

    GameSprite block;
    block.name = "spr_block";
    block.width = block.height = 16;
    block.xOrigin = block.yOrigin = 8;
    block.frames = {w.addImage(16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu))};
    w.addSprite(block);
    GameSprite dot;
    dot.name = "spr_dot";
    dot.width = dot.height = 2;
    // The lowest byte is red here, whereas the captured image is compared as 0xFF0000 for red.
    dot.frames = {w.addImage(2, 2, std::vector<uint32_t>(4, 0xFF0000FFu))};  // red
    const int spriteDot = w.addSprite(dot);

    // Objects: 0 floor, 1 box, 2 anchor, 3 bob, 4 controller.
    GameObject floor;
    floor.name = "obj_floor";
    floor.sprite = 0;
    // The sprite is not drawn, so what the capture shows of the floor comes from the world's debug
    // view.
    floor.visible = false;
    floor.physics = Box(8, 0);
    // A slab of 300 by 16 pixels. Placed at (160, 220), it covers x 10 to 310 and y 212 to 228.
    floor.physics.points = {{-150, -8}, {150, -8}, {150, 8}, {-150, 8}};
    w.addObject(floor);

    const int boxCreate = w.addCode("qnl_Object_obj_box_Create_0",
                                    "push.i 0\npop.v.i self.n\npush.i 0\npop.v.i self.reported\nexit.i\n");
    // The six early readings check the fall step by step. Frame 90, three seconds in, is late
    // enough for the box to lie still.
    const int boxEndStep = w.addCode(
        "qnl_Object_obj_box_Step_2",
        CountFrame() + AtFrame("le", 6, Print("box y", Var("phy_position_y")), "early") +
            AtFrame("eq", 90, Print("box rests y", Var("phy_position_y")), "rest") + "exit.i\n");
    // The event can run again in every frame of contact; the flag lets only the first contact
    // print, and the test expects exactly one line.
    const int boxHit = w.addCode("qnl_Object_obj_box_Collision_0",
                                 Var("reported") + "push.i 0\ncmp.i.v eq\nbf seen\npush.i 1\npop.v.i self.reported\n" +
                                     Print("box hit floor points", Var("phy_collision_points")) + "seen:\nexit.i\n");
    GameObject box;
    box.name = "obj_box";
    box.sprite = 0;
    box.visible = false;
    box.physics = Box(8, 1);
    box.events = {{kCreate, 0, boxCreate}, {kStep, kEndStep, boxEndStep}, {kCollision, 0, boxHit}};
    w.addObject(box);

    GameObject anchor;
    anchor.name = "obj_anchor";
    anchor.sprite = 0;
    anchor.visible = false;
    anchor.physics = Box(4, 0);
    w.addObject(anchor);

    // Joins object 2, the anchor, to the bob itself (-1). The joint's ends, (60, 40) and (110,
    // 40), are the two places in the room, which makes its length 50 pixels.
    const int bobCreate = w.addCode(
        "qnl_Object_obj_bob_Create_0",
        "push.i 0\npop.v.i self.n\n" +
            CallKeep("physics_joint_distance_create", {Int(2), Int(-1), Int(60), Int(40), Int(110), Int(40), Int(0)}) +
            "pop.v.v self.joint\n" + Print("joint", Var("joint")) + "exit.i\n");
    const int bobEndStep = w.addCode("qnl_Object_obj_bob_Step_2",
                                     CountFrame() + AtFrame("eq", 90, Print("bob x", Var("x")) + Print("bob y", Var("y")), "bob") +
                                         "exit.i\n");
    GameObject bob;
    bob.name = "obj_bob";
    bob.sprite = 0;
    bob.visible = false;
    bob.physics = Box(4, 1);
    bob.events = {{kCreate, 0, bobCreate}, {kStep, kEndStep, bobEndStep}};
    w.addObject(bob);

    // The seek comes first because reading moves the position on; without it the second use would
    // not start at the first particle again. The data holds x before y, so the first read is
    // thrown away and the second kept.
    const std::string readParticleY = Call("buffer_seek", {Var("buf"), Int(0), Int(0)}) +
                                      Call("physics_particle_get_data", {Var("buf"), Int(2)}) +
                                      Call("buffer_read", {Var("buf"), Int(8)}) +
                                      CallKeep("buffer_read", {Var("buf"), Int(8)}) + "pop.v.v self.py\n" +
                                      Print("particle y", Var("py"));
    // World speed and particle radius are set before the group is made. The group is centred on
    // (240, 40) and its box reaches 10 pixels each way, so it starts at x 230 to 250, clear of the
    // box and the bob. The buffer is made here once and reused by both readings.
    const int ctrlCreate = w.addCode(
        "qnl_Object_obj_ctrl_Create_0",
        Call("physics_world_update_speed", {Int(60)}) + Call("physics_particle_set_radius", {Int(2)}) +
            Call("physics_particle_group_begin",
                 {Int(0), Int(0), Int(240), Int(40), Int(0), Int(0), Int(0), Int(0), Int(0xFF), Int(1), Int(1), Int(0)}) +
            Call("physics_particle_group_box", {Int(10), Int(10), Int(0)}) + Call("physics_particle_group_end", {}) +
            CallKeep("buffer_create", {Int(256), Int(1), Int(1)}) + "pop.v.v self.buf\npush.i 0\npop.v.i self.n\nexit.i\n");
    // The readings are 44 frames apart. From frame 100 on the ending code runs in every frame,
    // after the last measurement at frame 90.
    const int ctrlEndStep = w.addCode(
        "qnl_Object_obj_ctrl_Step_2",
        CountFrame() + AtFrame("eq", 1, readParticleY, "first") + AtFrame("eq", 45, readParticleY, "later") +
            window_capture::SayAtFrame(50, "physics drawn") +
            AtFrame("ge", 100, window_capture::EndWhenDone(), "wait") + "exit.i\n");
    const int ctrlDraw = w.addCode("qnl_Object_obj_ctrl_Draw_0",
                                   Call("physics_world_draw_debug", {Int(1)}) +
                                       Call("physics_particle_draw", {Int(0), Int(0), Int(spriteDot), Int(0)}) + "exit.i\n");
    GameObject ctrl;
    ctrl.name = "obj_ctrl";
    ctrl.events = {{kCreate, 0, ctrlCreate}, {kStep, kEndStep, ctrlEndStep}, {kDraw, 0, ctrlDraw}};
    w.addObject(ctrl);

    GameRoom room;
    room.name = "room_physics";
    room.width = 320;
    room.height = 240;
    room.speed = 30;
    room.colour = 0x000000;
    room.physics = true;
    room.gravityY = 10;
    // One pixel is 0.1 metres, so a gravity of 10 metres per second squared is 100 pixels per
    // second squared.
    room.pixelsToMetres = 0.1f;
    const struct {
        int object, x, y;
    } placed[] = {{4, 0, 0}, {0, 160, 220}, {1, 160, 100}, {2, 60, 40}, {3, 110, 40}};
    int id = 100001;
    for (const auto& p : placed) {
        RoomInstance i;
        i.object = p.object;
        i.x = p.x;
        i.y = p.y;
        i.id = id++;
        room.instances.push_back(i);
    }
    w.addRoom(room);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    // The shot is tied to the message the controller prints at frame 50, so the two texts must be
    // identical.
    const window_capture::Run run = window_capture::RunWithShots(dir, game, {{"physics drawn", dir + "/drawn.png"}});
    ASSERT_EQ(run.status, 0) << run.err << run.out;

    // Two steps of 1/60 s a frame: after frame k the box has fallen
    // g h^2 (2k)(2k + 1) / 2 metres (velocity first, then position).
    const std::vector<double> early = Numbers(run.out, "box y");
    ASSERT_EQ(early.size(), 6u) << run.out;
    for (int k = 1; k <= 6; ++k) {
        const double h = 1.0 / 60;
        // For k = 1 this is 10 / 3600 * 2 * 3 / 2 = 0.0083 metres, or 0.083 pixels after dividing
        // by 0.1; for k = 6 it is 2.17 pixels. A world stepping once or three times a frame would
        // miss these values.
        const double fall = 10 * h * h * (2 * k) * (2 * k + 1) / 2 / 0.1;
        EXPECT_NEAR(early[k - 1], 100 + fall, 0.01) << "frame " << k;
    }
    const std::vector<double> rest = Numbers(run.out, "box rests y");
    ASSERT_EQ(rest.size(), 1u) << run.out;
    // The floor's top is at 220 - 8 = 212, and the box's centre rests half its height above that,
    // at 204.
    EXPECT_NEAR(rest[0], 212 - 8, 1.0);  // on the floor's top face
    const std::vector<double> hits = Numbers(run.out, "box hit floor points");
    ASSERT_EQ(hits.size(), 1u) << run.out;
    EXPECT_GT(hits[0], 0);

    // The bob has swung down and stays 50 pixels from the anchor.
    const std::vector<double> bobX = Numbers(run.out, "bob x"), bobY = Numbers(run.out, "bob y");
    ASSERT_EQ(bobX.size(), 1u) << run.out;
    ASSERT_EQ(bobY.size(), 1u);
    EXPECT_NEAR(std::hypot(bobX[0] - 60, bobY[0] - 40), 50, 1.0);
    // It began level with the anchor at y 40, so a larger y shows that it really moved and did not
    // just keep its distance.
    EXPECT_GT(bobY[0], 45);

    const std::vector<double> particle = Numbers(run.out, "particle y");
    ASSERT_EQ(particle.size(), 2u) << run.out;
    EXPECT_GT(particle[1], particle[0] + 20);

    Image shot;
    ASSERT_TRUE(ReadPng(dir + "/drawn.png", &shot));
    ASSERT_EQ(shot.width, 320);
    // The floor's debug shape (a static body's pale green) and red particles.
    EXPECT_NE(shot.rgb(60, 220), 0x000000u);
    int red = 0;
    for (int y = 0; y < shot.height; ++y) {
        // These columns hold the particles' starting place but neither the box near x 160 nor the
        // bob, which can reach x 110 plus its half width.
        for (int x = 180; x < 300; ++x) red += shot.rgb(x, y) == 0xFF0000u;
    }
    EXPECT_GT(red, 10);
}

}  // namespace

namespace {

// A block of water falls into a tank and spreads over its floor: the
// runner draws its particles in their own colour while it falls and after
// it lands, and none is lost.
TEST_F(PhysicsGameTest, WaterBlockFallsAndSpreadsOverTheFloor) {
    GameDataWriter w;
    w.header().windowWidth = 320;
    w.header().windowHeight = 240;
    GameSprite dot;
    dot.name = "spr_dot";
    dot.width = dot.height = 4;
    dot.xOrigin = dot.yOrigin = 2;
    // The dot is white, so that the particles' own colour comes through unchanged when they are
    // drawn with it.
    dot.frames = {w.addImage(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu))};
    const int spriteDot = w.addSprite(dot);

    // Objects: 0 floor, 1 wall, 2 controller (bodies need a sprite).
    GameObject floor;
    floor.name = "obj_floor";
    floor.sprite = spriteDot;
    floor.visible = false;
    floor.physics = Box(8, 0);
    // Placed at (160, 230), the floor covers x 20 to 300 and y 220 to 240, reaching under both
    // walls so that no gap is left in the corners.
    floor.physics.points = {{-140, -10}, {140, -10}, {140, 10}, {-140, 10}};
    w.addObject(floor);
    GameObject wall;
    wall.name = "obj_wall";
    wall.sprite = spriteDot;
    wall.visible = false;
    wall.physics = Box(8, 0);
    wall.physics.points = {{-10, -100}, {10, -100}, {10, 100}, {-10, 100}};
    w.addObject(wall);

    const std::string count = CallKeep("physics_particle_count", {}) + "pop.v.v self.count\n" + Print("count", Var("count"));
    // The block is centred on (160, 60) and reaches 30 pixels sideways and 20 up and down: x 130
    // to 190, y 40 to 80. In the colour 0xFF0000 the high byte is blue, so the capture is searched
    // for 0x0000FF.
    const int ctrlCreate = w.addCode(
        "qnl_Object_obj_ctrl_Create_0",
        Call("physics_world_update_speed", {Int(60)}) + Call("physics_particle_set_radius", {Int(2)}) +
            Call("physics_particle_group_begin", {Int(0), Int(0), Int(160), Int(60), Int(0), Int(0), Int(0), Int(0),
                                                  Int(0xFF0000), Int(1), Int(1), Int(0)}) +
            Call("physics_particle_group_box", {Int(30), Int(20), Int(0)}) + Call("physics_particle_group_end", {}) +
            "push.i 0\npop.v.i self.n\nexit.i\n");
    // The count is printed at the start and again at frame 90, when the water has landed, so a
    // particle lost on the way would show as a difference.
    const int ctrlEndStep = w.addCode(
        "qnl_Object_obj_ctrl_Step_2",
        CountFrame() + AtFrame("eq", 1, count, "first") + window_capture::SayAtFrame(12, "water falling") +
            window_capture::SayAtFrame(90, "water spread") + AtFrame("eq", 90, count, "last") +
            AtFrame("ge", 95, window_capture::EndWhenDone(), "wait") + "exit.i\n");
    // The debug view is left out here, so blue pixels can come only from the particles.
    const int ctrlDraw = w.addCode("qnl_Object_obj_ctrl_Draw_0",
                                   Call("physics_particle_draw", {Int(0), Int(0), Int(spriteDot), Int(0)}) + "exit.i\n");
    GameObject ctrl;
    ctrl.name = "obj_ctrl";
    ctrl.events = {{kCreate, 0, ctrlCreate}, {kStep, kEndStep, ctrlEndStep}, {kDraw, 0, ctrlDraw}};
    w.addObject(ctrl);

    GameRoom room;
    room.name = "room_water";
    room.width = 320;
    room.height = 240;
    room.speed = 30;
    room.colour = 0x000000;
    room.physics = true;
    room.gravityY = 10;
    room.pixelsToMetres = 0.1f;
    // The floor's top at 220 px; the walls' inner faces at 30 and 290 px.
    const struct {
        int object, x, y;
    } placed[] = {{2, 0, 0}, {0, 160, 230}, {1, 20, 130}, {1, 300, 130}};
    int id = 100001;
    for (const auto& p : placed) {
        RoomInstance i;
        i.object = p.object;
        i.x = p.x;
        i.y = p.y;
        i.id = id++;
        room.instances.push_back(i);
    }
    w.addRoom(room);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    const window_capture::Run run = window_capture::RunWithShots(
        dir, game, {{"water falling", dir + "/falling.png"}, {"water spread", dir + "/spread.png"}});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::vector<double> counts = Numbers(run.out, "count");
    ASSERT_EQ(counts.size(), 2u) << run.out;
    EXPECT_GT(counts[0], 100);
    EXPECT_EQ(counts[1], counts[0]);

    // The box of the blue pixels on each shot.
    struct Extent {
        // The starting values lie outside any image, so the first blue pixel replaces all four
        // edges. With no blue at all the edges stay meaningless, which is why the pixel count is
        // checked before they are used.
        int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1, pixels = 0, low = 0;
    };
    auto blue = [](const Image& shot) {
        Extent e;
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                if (shot.rgb(x, y) != 0x0000FFu) continue;
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
                ++e.pixels;
                // Counts the pixels from row 195 down; the floor's top is at 220, so these are the
                // lowest 25 rows of the tank.
                e.low += y >= 195;
            }
        }
        return e;
    };
    Image falling, spread;
    ASSERT_TRUE(ReadPng(dir + "/falling.png", &falling));
    ASSERT_TRUE(ReadPng(dir + "/spread.png", &spread));
    const Extent f = blue(falling), s = blue(spread);
    ASSERT_GT(f.pixels, 500);
    // Still a block of about its width, lower than it began (40 to 80 px)
    // and above the floor.
    EXPECT_NEAR(f.right - f.left, 64, 8);
    // Twelve frames are 24 world steps, a fall of 10 / 3600 * 24 * 25 / 2 / 0.1 = 8.3 pixels. The
    // top edge is then near 48, or 46 with the dots' half width, and lower still if the capture
    // comes later.
    EXPECT_GT(f.top, 44);
    EXPECT_LT(f.bottom, 200);
    // Landed: across the tank from wall to wall, lying on the floor, most of
    // it in a layer under 25 pixels deep (the rest still washes up the walls,
    // the more so the sooner the capture comes).
    ASSERT_GT(s.pixels, 500);
    // The walls' inner faces are 260 pixels apart, so 240 leaves a little room at the sides.
    EXPECT_GT(s.right - s.left, 240);
    EXPECT_GE(s.bottom, 216);
    EXPECT_LE(s.bottom, 222);
    // Doubling the low count asks for more than half of the pixels without a division.
    EXPECT_GT(s.low * 2, s.pixels);
}

}  // namespace
