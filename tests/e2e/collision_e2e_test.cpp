// Collisions in the runner program, with the collision tree model off, on
// through option bit 26, and on through the newer header (word 11 = 2): a
// windowed game on a virtual display prints its collision events (boxes,
// rotated rectangles, precise masks, an object colliding with itself), the
// solid put-backs, leaving the room and crossing its boundary; a headless
// game prints what the queries, placement, moves, motion planning, point
// tests and path built-ins answer at start-up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameOptions;
using datafile::GameRoom;
using datafile::GameSprite;
using datafile::RoomInstance;

// The first row holds event types, the second the numbers that go with them inside an event entry.
// kEndStep and kGameStart are both 2 and mean different things: one is paired with kStep, the
// other with kOther. A collision event has no constant for its second number, because that is the
// index of the other object.
constexpr int kCreate = 0, kStep = 3, kCollision = 4, kOther = 7;
constexpr int kEndStep = 2, kGameStart = 2, kOutsideRoom = 0, kBoundary = 1;

// Lists sets neither switch in SetUp. The windowed test expects Option and NewerHeader to behave
// alike; the headless test expects the same answers from all three.
enum class Model { Lists, Option, NewerHeader };

// A file that cannot be opened gives an empty string, so a run that wrote no debug output shows up
// as a failed comparison in the test.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Bytecode pieces; values are variables on the stack.
std::string Num(double v) {
    char text[64];
    // 17 significant digits bring a double back unchanged. The conversion to a variable is needed
    // because the calls, comparisons and additions built below work on variables.
    snprintf(text, sizeof(text), "push.d %.17g\nconv.d.v\n", v);
    return text;
}
std::string Var(const std::string& name) { return "push.v self." + name + "\n"; }
// Arguments are pushed last to first, so the first one ends on top of the stack: for {a, b} the
// code is b, a, then the call with argc=2. The result stays on the stack, which lets one call
// serve as an argument of another.
std::string CallV(const std::string& name, const std::vector<std::string>& args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + "(argc=" + std::to_string(args.size()) + ")\n";
}
// Drops the result, so that a call made for its effect leaves nothing behind on the stack.
std::string Do(const std::string& name, const std::vector<std::string>& args) { return CallV(name, args) + "popz.v\n"; }
// The value's code must leave exactly one variable on the stack, which the pop then takes.
std::string Set(const std::string& name, const std::string& value) { return value + "pop.v.v self." + name + "\n"; }
// show_debug_message(label + " " + string(value)).
std::string Say(const std::string& label, const std::string& value) {
    // The label goes into a quoted literal as it is, so it must not hold a quote. The space after
    // it is what Lines looks for. The value may already be a string, as in the "point 3" line.
    return "push.s \"" + label + " \"\nconv.s.v\n" + value + "call.i string(argc=1)\nadd.v.v\n" +
           "call.i show_debug_message(argc=1)\npopz.v\n";
}

// The debug lines that start with one of the labels, in order.
std::vector<std::string> Lines(const std::string& debug, const std::vector<std::string>& labels) {
    std::vector<std::string> out;
    std::istringstream in(debug);
    for (std::string line; std::getline(in, line);) {
        for (const std::string& l : labels) {
            // The space in the match keeps "point" from taking "points 5". A line can still match
            // two labels, as "point 3 48,80" does with "point" and "point 3", so the break makes
            // sure it is added once.
            if (line.rfind(l + " ", 0) == 0) {
                out.push_back(line);
                break;
            }
        }
    }
    return out;
}

// A test adds its objects, code and room to the writer that SetUp has prepared, then calls Run,
// which writes the game file and starts the runner on it. Objects refer to each other by index, so
// the order of the Object calls matters.
class CollisionGame : public ::testing::TestWithParam<Model> {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/collision_e2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
        ASSERT_TRUE(std::filesystem::exists(runner)) << runner;
        for (const char* v : {"x", "y", "id", "hspeed"}) w.declareBuiltinVariable(v);
        // The model is chosen here, before the test adds anything; for Lists the writer's own
        // defaults stand.
        if (GetParam() == Model::Option) {
            GameOptions options;
            options.flags = 1ull << 26;
            w.setOptions(options);
        } else if (GetParam() == Model::NewerHeader) {
            w.header().runtimeMajor = 2;
        }
        box = Sprite("spr_box", 0, {});
        rotated = Sprite("spr_rot", 2, {});
        std::vector<uint8_t> disc(256);
        // A disc of radius 8 around the frame's middle, one byte per pixel. Pixel (0, 7) gives
        // 56.25 + 0.25 = 56.5 and is in; the corner (0, 0) gives 112.5 and is out. So the disc
        // reaches the sides of its box but leaves the corners free.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) disc[y * 16 + x] = (x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5) <= 64 ? 1 : 0;
        round = Sprite("spr_disc", 1, {disc});
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // A 16 x 16 sprite with its origin in the middle, box over the frame.
    int Sprite(const std::string& name, int kind, std::vector<std::vector<uint8_t>> masks) {
        GameSprite s;
        s.name = name;
        s.width = s.height = 16;
        // The right and bottom edges are the last pixels inside the box. With the origin at 8, an
        // unrotated instance at x covers x - 8 to x + 7: one at 100 covers 92 to 107. The
        // positions in both tests are worked out from this.
        s.bboxRight = s.bboxBottom = 15;
        s.bboxMode = 2;
        s.collisionKind = kind;
        s.xOrigin = s.yOrigin = 8;
        s.frames = {w.addImage(16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu))};
        s.masks = std::move(masks);
        return w.addSprite(s);
    }
    int Object(const std::string& name, int sprite, std::vector<datafile::ObjectEvent> events, bool solid = false) {
        GameObject o;
        o.name = name;
        o.sprite = sprite;
        o.solid = solid;
        o.events = std::move(events);
        return w.addObject(o);
    }
    // Adds the closing exit, so bodies are passed without one.
    int Code(const std::string& name, const std::string& body) { return w.addCode(name, body + "exit.i\n"); }
    // Runs the game; the process status and the debug output.
    int Run(bool headless, std::string* debug) {
        const std::string game = dir + "/game.ios";
        w.writeToFile(game);
        // The game's folder is also its HOME, so what it saves there goes away with TearDown. The
        // timeout ends a game that hangs, and its non-zero status then fails the test.
        std::string command = "cd '" + dir + "' && HOME='" + dir + "' ASAN_OPTIONS=detect_leaks=0 timeout 120 ";
        if (!headless) command += "'" RUNNER_VIRTUAL_DISPLAY "' ";
        command += "'" + runner + "' -game '" + game + "' " + (headless ? "-headless " : "") + "-debugoutput '" + dir +
                   "/debug.txt' >'" + dir + "/stdout.txt' 2>'" + dir + "/stderr.txt' </dev/null";
        const int raw = std::system(command.c_str());
        *debug = Slurp(dir + "/debug.txt");
        errors = Slurp(dir + "/stderr.txt");
        // Anything but a normal exit becomes -1, which cannot be mistaken for a status of the
        // game.
        return (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    }
    // Ids are given by hand because the expected lines name instances by them.
    static RoomInstance At(int object, int id, int x, int y, float angle = 0) {
        RoomInstance i;
        i.object = object;
        i.id = id;
        i.x = x;
        i.y = y;
        i.angle = angle;
        return i;
    }

    GameDataWriter w;
    std::string dir, runner, errors;
    int box = -1, rotated = -1, round = -1;
};

TEST_P(CollisionGame, AWindowedGamePrintsItsCollisionAndBoundaryEvents) {
    // Checked before the game is built; the headless test needs no display and has no such check.
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && test -x /usr/bin/Xvfb") != 0) {
        GTEST_SKIP() << "no xvfb-run on this machine";
    }
    // 0 wall (solid), 1 mover, 2 disc (collides with itself), 3 target,
    // 4 diamond (collides with the target), 5 leaver, 6 control.
    const int wall = Object("obj_wall", box, {}, true);
    const int putBack = Code("qnl_Object_obj_mover_Collision_0", Say("put back", Var("x")));
    const int moverEnd = Code("qnl_Object_obj_mover_Step_2", Say("mover at", Var("x")));
    const int mover = Object("obj_mover", box, {{kStep, kEndStep, moverEnd}, {kCollision, wall, putBack}});
    const int selfHit = Code("qnl_Object_obj_disc_Collision_2", Say("disc", Var("id")));
    // The disc's own index is needed before Object has returned it, so it is written as 2. That
    // holds only while the wall and the mover are the two objects added before it.
    const int disc = Object("obj_disc", round, {{kCollision, 2, selfHit}});
    const int target = Object("obj_target", box, {});
    const int rotHit = Code("qnl_Object_obj_diamond_Collision_3", Say("diamond", Var("id")));
    const int diamond = Object("obj_diamond", rotated, {{kCollision, target, rotHit}});
    const int outside = Code("qnl_Object_obj_leaver_Other_0", Say("outside", Var("x")));
    const int boundary = Code("qnl_Object_obj_leaver_Other_1", Say("boundary", Var("x")));
    const int leaver = Object("obj_leaver", box, {{kOther, kOutsideRoom, outside}, {kOther, kBoundary, boundary}});
    const int count = Code("qnl_Object_obj_ctrl_Create_0", Set("n", Num(0)));
    // Counts the steps in n and ends the game when n reaches 5. The counts expected below all rest
    // on these five steps.
    const int end = Code("qnl_Object_obj_ctrl_Step_2",
                         Set("n", Var("n") + Num(1) + "add.v.v\n") + Var("n") + Num(5) +
                             "cmp.v.v ge\nbf running\ncall.i game_end(argc=0)\npopz.v\nrunning:\n");
    const int ctrl = Object("obj_ctrl", -1, {{kCreate, 0, count}, {kStep, kEndStep, end}});
    // The mover and the leaver move by their speed, set in their creation code.
    const int moverSpeed = w.addCode("qnl_Room_room0_mover", "push.i 4\nconv.i.v\npop.v.v self.hspeed\nexit.i\n");
    const int leaverSpeed = w.addCode("qnl_Room_room0_leaver", "push.i 8\nconv.i.v\npop.v.v self.hspeed\nexit.i\n");

    GameRoom room;
    room.name = "room0";
    room.speed = 60;
    // The mover starts 20 left of the wall, whose box begins at 92. At 84 its box ends at 91 and
    // is clear; at 88 it would end at 95 and overlap, so the wall stops it at 84 from the second
    // step on.
    room.instances = {At(wall, 100001, 100, 100),      At(mover, 100002, 80, 100),
                      At(disc, 100003, 200, 200),      At(disc, 100004, 213, 213),  // boxes touch, discs do not
                      At(disc, 100005, 200, 250),      At(disc, 100006, 210, 250),  // discs overlap
                      At(target, 100007, 315, 315),    At(diamond, 100008, 300, 300, 45),  // boxes only
                      At(target, 100009, 409, 300),    At(diamond, 100010, 400, 300, 45),
                      At(leaver, 100011, 630, 50),     At(ctrl, 100012, 0, 0)};
    // Places in the list above: 1 is the mover, 10 the leaver. An instance inserted before them
    // shifts both numbers.
    room.instances[1].creationCode = moverSpeed;
    room.instances[10].creationCode = leaverSpeed;
    w.addRoom(room);

    std::string debug;
    ASSERT_EQ(Run(false, &debug), 0) << errors << debug;
    const bool tree = GetParam() != Model::Lists;
    // The discs that overlap: once each a step with the tree, twice each
    // without (an object colliding with itself visits both orders).
    std::vector<std::string> discs = Lines(debug, {"disc"});
    std::map<std::string, int> perDisc;
    for (const std::string& l : discs) ++perDisc[l];
    // The whole map is compared, so the pair 100003 and 100004 must print nothing. Their boxes
    // share pixels 205 to 207, but their middles are about 18.4 apart, more than two radii of 8.
    // The other pair is 10 apart and overlaps.
    EXPECT_EQ(perDisc, (std::map<std::string, int>{{"disc 100005", tree ? 5 : 10}, {"disc 100006", tree ? 5 : 10}}))
        << debug;
    // Only the diamond whose shape reaches its target.
    EXPECT_EQ(Lines(debug, {"diamond"}), std::vector<std::string>(5, "diamond 100010")) << debug;
    // The mover reaches 84 in the first step; from then on every step it
    // is put back before its event, and again after moving on.
    EXPECT_EQ(Lines(debug, {"put back"}), std::vector<std::string>(4, "put back 84")) << debug;
    // The end step event prints after the put-back, so the position is 84 in all five steps,
    // though the put-back itself happens in four.
    EXPECT_EQ(Lines(debug, {"mover at"}), std::vector<std::string>(5, "mover at 84")) << debug;
    // The leaver: 638, 646 cross the edge, 654 leaves (once), then stays out.
    EXPECT_EQ(Lines(debug, {"outside", "boundary"}),
              (std::vector<std::string>{"boundary 638", "boundary 646", "outside 654", "boundary 654",
                                        "boundary 662", "boundary 670"}))
        << debug;
}

TEST_P(CollisionGame, AHeadlessGamePrintsWhatItsQueriesAndMovesAnswer) {
    const int a = Object("obj_a", box, {});
    const int wall = Object("obj_wall", box, {}, true);
    // Names of the controller's variables that keep the handles of the list, the grid and the two
    // paths between calls.
    const std::string L = "l", G = "g", P = "p", Q = "q";
    // In these calls -3 means all instances, and -4 as an answer means none. The ordered list goes
    // by distance from the rectangle's middle at x 150: 140 is 10 away, 100 is 50 and 220 is 70,
    // hence 100002, 100001, 100003. The grid path runs from cell (2, 0) to (0, 2) around the
    // blocked cells without diagonals: five cells, and point 3 is the middle of cell (1, 2), at
    // 48,80.
    const std::string queries =
        Say("rect", CallV("collision_rectangle", {Num(90), Num(90), Num(110), Num(110), Num(a), Num(0), Num(0)})) +
        Say("point", CallV("collision_point", {Num(140), Num(100), Num(-3), Num(0), Num(0)})) +
        Say("line", CallV("collision_line", {Num(0), Num(100), Num(300), Num(100), Num(wall), Num(1), Num(0)})) +
        Say("circle", CallV("collision_circle", {Num(120), Num(100), Num(10), Num(-3), Num(0), Num(0)})) +
        Set(L, CallV("ds_list_create", {})) +
        Say("list", CallV("collision_rectangle_list",
                          {Num(0), Num(0), Num(300), Num(300), Num(-3), Num(0), Num(0), Var(L), Num(1)})) +
        Say("first", CallV("ds_list_find_value", {Var(L), Num(0)})) +
        Say("second", CallV("ds_list_find_value", {Var(L), Num(1)})) +
        Say("third", CallV("ds_list_find_value", {Var(L), Num(2)})) +
        Say("nearest", CallV("instance_nearest", {Num(150), Num(100), Num(-3)})) +
        Say("furthest", CallV("instance_furthest", {Num(150), Num(100), Num(-3)})) +
        Say("number", CallV("instance_number", {Num(a)})) +
        Say("empty", CallV("position_empty", {Num(100), Num(100)})) +
        Say("empty", CallV("position_empty", {Num(120), Num(100)})) +
        Say("triangle", CallV("point_in_triangle", {Num(1), Num(1), Num(0), Num(0), Num(2), Num(0), Num(0), Num(2)})) +
        Say("rectangles", CallV("rectangle_in_rectangle",
                                {Num(0), Num(4), Num(10), Num(6), Num(4), Num(0), Num(6), Num(10)})) +
        Say("circle in", CallV("rectangle_in_circle", {Num(0), Num(0), Num(10), Num(10), Num(5), Num(5), Num(8)})) +
        Set(G, CallV("mp_grid_create", {Num(0), Num(0), Num(10), Num(10), Num(32), Num(32)})) + Say("grid", Var(G)) +
        Do("mp_grid_add_rectangle", {Var(G), Num(0), Num(0), Num(32), Num(32)}) +
        Say("cell", CallV("mp_grid_get_cell", {Var(G), Num(1), Num(1)})) +
        Set(P, CallV("path_add", {})) +
        Say("grid path", CallV("mp_grid_path", {Var(G), Var(P), Num(80), Num(16), Num(16), Num(80), Num(0)})) +
        Say("points", CallV("path_get_number", {Var(P)})) +
        Say("point 3", CallV("path_get_point_x", {Var(P), Num(3)}) + "call.i string(argc=1)\npush.s \",\"\nconv.s.v\n"
                                                                      "add.v.v\n" +
                             CallV("path_get_point_y", {Var(P), Num(3)}) + "call.i string(argc=1)\nadd.v.v\n") +
        Set(Q, CallV("path_add", {})) + Do("path_add_point", {Var(Q), Num(0), Num(0), Num(100)}) +
        Do("path_add_point", {Var(Q), Num(10), Num(0), Num(100)}) + Do("path_set_closed", {Var(Q), Num(0)}) +
        Say("length", CallV("path_get_length", {Var(Q)})) + Do("path_rotate", {Var(Q), Num(90)}) +
        Say("rotated", CallV("round", {CallV("path_get_point_y", {Var(Q), Num(0)})}));
    const int ctrlCreate = Code("qnl_Object_obj_ctrl_Create_0", queries);
    // No sprite, so the controller is missing from the collision list, yet instance_furthest still
    // finds it by its position.
    const int ctrl = Object("obj_ctrl", -1, {{kCreate, 0, ctrlCreate}});
    // The first obj_a moves at game start, after every instance was made.
    const std::string moves =
        Say("free", CallV("place_free", {Num(210), Num(100)})) + Say("empty", CallV("place_empty", {Num(130), Num(100)})) +
        Say("meeting", CallV("place_meeting", {Num(130), Num(100), Num(a)})) +
        Say("place", CallV("instance_place", {Num(130), Num(100), Num(-3)})) + Say("still at", Var("x")) +
        Do("move_contact_solid", {Num(0), Num(0)}) + Say("contact at", Var("x")) +
        Say("linear step", CallV("mp_linear_step", {Num(250), Num(100), Num(4), Num(1)})) + Say("stays at", Var("x")) +
        Do("move_snap", {Num(50), Num(0)}) + Say("snapped to", Var("x"));
    // Contact takes the mover to 204, where its box ends at 211, next to the wall's 212; it passes
    // obj_a, which is not solid. A further step of 4 would overlap the wall, so it is refused.
    // Snapping to 50 then gives 200.
    const int start = Code("qnl_Object_obj_mover_Other_2", moves);
    const int mover = Object("obj_mover", box, {{kOther, kGameStart, start}});
    (void)mover;

    GameRoom room;
    room.name = "room0";
    // The controller comes last, so the three instances its create code asks about already exist.
    room.instances = {At(mover, 100001, 100, 100), At(a, 100002, 140, 100), At(wall, 100003, 220, 100),
                      At(ctrl, 100004, 600, 400)};
    w.addRoom(room);

    std::string debug;
    ASSERT_EQ(Run(true, &debug), 0) << errors << debug;
    const std::vector<std::string> labels = {
        "rect",       "point",  "line",    "circle", "list",   "first",     "second",      "third",    "nearest",
        "furthest",   "number", "empty",   "triangle", "rectangles", "circle in", "grid", "cell", "grid path",
        "points",     "point 3", "length", "rotated", "free",   "meeting",   "place",       "still at", "contact at",
        "linear step", "stays at", "snapped to"};
    // obj_mover (index 2) is not obj_a: the rectangle over the mover finds nothing of obj_a.
    const std::vector<std::string> expected = {
        "rect -4",        "point 100002",   "line 100003",    "circle -4",      "list 3",         "first 100002",
        "second 100001",  "third 100003",   "nearest 100002", "furthest 100004", "number 1",      "empty 0",
        "empty 1",        "triangle 0",     "rectangles 2",   "circle in 1",    "grid 0",         "cell -1",
        "grid path 1",    "points 5",       "point 3 48,80",  "length 10",      "rotated 5",      "free 0",
        "empty 0",        "meeting 1",      "place 100002",   "still at 100",   "contact at 204", "linear step 0",
        "stays at 204",   "snapped to 200"};
    // Compares order as well as content: the create event's answers come first, then those of game
    // start. This also tells the repeated "empty" lines apart.
    EXPECT_EQ(Lines(debug, labels), expected) << debug;
}

// Each test runs once per model, with a fresh folder and writer each time.
INSTANTIATE_TEST_SUITE_P(Models, CollisionGame,
                         ::testing::Values(Model::Lists, Model::Option, Model::NewerHeader));

}  // namespace
