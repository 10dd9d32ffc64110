// A game with vector sprites in its data file, run headless by the runner
// program: the good sprite loads with its size, box and frames and
// collision_shape answers for it; a ".zrs" file beside the game loads
// through sprite_add; the sprite whose vector data is broken is refused with
// a message and left empty while the game goes on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "datafile/vector_data.h"
#include "e2e/runner_process_fixture.h"

namespace {

using namespace datafile;

// Seventeen significant digits bring any double back exactly; conv.d.v then makes it a variable,
// as the calls here take.
std::string Num(double v) {
    char text[64];
    snprintf(text, sizeof(text), "push.d %.17g\nconv.d.v\n", v);
    return text;
}
std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }

// A call that leaves its result on the stack (the first argument pushed last).
std::string CallV(const std::string& name, const std::vector<std::string>& args) {
    std::string code;
    // Each entry is code that leaves one value: {a, b} becomes b, a, then the call with argc=2.
    // The caller must consume the result.
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + "(argc=" + std::to_string(args.size()) + ")\n";
}

// Prints "<label> <value>".
std::string Say(const std::string& label, const std::string& value) {
    // string() makes the value text so that add.v.v joins it to the label, and popz drops the
    // message call's result. The value code must leave exactly one value.
    return Text(label + " ") + value + "call.i string(argc=1)\nadd.v.v\ncall.i show_debug_message(argc=1)\npopz.v\n";
}

// Shape 1: a 10 x 8 pixel rectangle at (2, 1); two frames.
VectorData Ship() {
    VectorData v;
    VectorItem& shape = v.addShape(1);
    VectorSubShape& sub = shape.subshapes.emplace_back();
    sub.fillStyles.push_back(VectorFill::solid(0xFF00FF00u));
    sub.fillStyles.push_back(VectorFill::gradient(1, {{0, 0xFFFFFFFFu}, {255, 0xFF000000u}}));
    // Coordinates here are twentieths of a pixel: 40 / 20 = 2, 20 / 20 = 1, 240 / 20 = 12 and 180
    // / 20 = 9, the box setBounds gives in whole pixels.
    sub.groups.push_back(VectorGroup::rectangle(0, 40, 20, 240, 180));
    // The box runs left, right, top, bottom, unlike the rectangle's left, top, right, bottom.
    v.addFrame({VectorObject::place(0)}, {40, 240, 20, 180});
    v.addFrame({VectorObject::place(0)}, {40, 240, 20, 180});
    v.setBounds(2, 12, 1, 9);
    return v;
}

class VectorSpriteProcessTest : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/runner-vector-XXXXXX"); }
};

TEST_F(VectorSpriteProcessTest, VectorSpritesLoadAnswerCollisionShapeAndABrokenOneIsRefused) {
    GameDataWriter w;
    GameSprite ship;
    ship.name = "spr_ship";
    ship.extendedKind = 1;
    ship.collisionKind = 1;  // precise: the box comes from the bounds
    ship.vectorData = buildVectorData(Ship());
    w.addSprite(ship);
    VectorData broken = Ship();
    // The one change from the good sprite's data: 99 names no corner of a rectangle.
    broken.items[0].subshapes[0].groups[0].triangles[0] = 99;
    GameSprite bad = ship;
    bad.name = "spr_bad";
    bad.vectorData = buildVectorData(broken);
    w.addSprite(bad);

    VectorData file = Ship();
    // A width of 20 tells the added sprite from the ship's 12; the shape itself is unchanged, so
    // (5, 5) still hits it.
    file.setBounds(0, 20, 0, 16);
    writeVectorFile(dir + "/ship.zrs", file);

    // Sprites are numbered in the order they were added, so spr_ship is 0 and spr_bad is 1.
    const std::string s0 = Num(0), s1 = Num(1);
    // With the sprite at (100, 50), the point (105, 55) is (5, 5) in the shape, inside 2..12 by
    // 1..9, while (101, 55) is (1, 5), left of it. For the 90 degree turn, (105, 45) is an offset
    // of (5, -5), which turns back to (5, 5); unturned it would lie above the shape. No shape is
    // numbered 9, so that call must answer 0.
    const std::string create =
        Say("size", CallV("sprite_get_width", {s0}) + "call.i string(argc=1)\n" + Text(" ") + "add.v.v\n" +
                        CallV("sprite_get_height", {s0}) + "call.i string(argc=1)\nadd.v.v\n") +
        Say("box", CallV("sprite_get_bbox_left", {s0}) + "call.i string(argc=1)\n" + Text(" ") + "add.v.v\n" +
                       CallV("sprite_get_bbox_top", {s0}) + "call.i string(argc=1)\nadd.v.v\n" + Text(" ") +
                       "add.v.v\n" + CallV("sprite_get_bbox_right", {s0}) + "call.i string(argc=1)\nadd.v.v\n" +
                       Text(" ") + "add.v.v\n" + CallV("sprite_get_bbox_bottom", {s0}) +
                       "call.i string(argc=1)\nadd.v.v\n") +
        Say("frames", CallV("sprite_get_number", {s0})) +
        Say("hit", CallV("collision_shape", {s0, Num(1), Num(100), Num(50), Num(0), Num(1), Num(1), Num(105),
                                             Num(55)})) +
        Say("miss", CallV("collision_shape", {s0, Num(1), Num(100), Num(50), Num(0), Num(1), Num(1), Num(101),
                                              Num(55)})) +
        Say("turned", CallV("collision_shape", {s0, Num(1), Num(100), Num(50), Num(90), Num(1), Num(1),
                                                Num(105), Num(45)})) +
        Say("unknown", CallV("collision_shape", {s0, Num(9), Num(100), Num(50), Num(0), Num(1), Num(1), Num(105),
                                                 Num(55)})) +
        Say("bad frames", CallV("sprite_get_number", {s1})) +
        CallV("sprite_add", {Text("ship.zrs"), Num(1), Num(0), Num(0), Num(0), Num(0)}) +
        "pop.v.v global.added\n" +
        Say("added width", CallV("sprite_get_width", {"push.v global.added\n"})) +
        Say("added hit", CallV("collision_shape", {"push.v global.added\n", Num(1), Num(0), Num(0), Num(0),
                                                   Num(1), Num(1), Num(5), Num(5)})) +
        Say("end", Num(1)) + "exit.i\n";
    const int code = w.addCode("qnl_Object_obj_probe_Create_0", create);
    GameObject probe;
    probe.name = "obj_probe";
    probe.events = {{0, 0, code}};
    const int object = w.addObject(probe);
    GameRoom room;
    room.name = "room0";
    RoomInstance inst;
    inst.object = object;
    inst.id = 100001;
    room.instances = {inst};
    w.addRoom(room);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);

    // HOME points into the test's folder, leak reports are off so they cannot change the exit
    // status, and a hang is cut off after 120 seconds.
    const std::string command = "cd '" + dir + "' && HOME='" + dir + "' env -u DISPLAY -u WAYLAND_DISPLAY "
                                "ASAN_OPTIONS=detect_leaks=0 timeout 120 '" + runner + "' -game '" + game +
                                "' -headless -debugoutput '" + dir + "/debug.txt' >/dev/null 2>'" + dir +
                                "/stderr.txt' </dev/null";
    const int raw = std::system(command.c_str());
    // system() returns a wait status, not an exit code; a failed launch or a death by signal
    // becomes -1 and fails the check for 0.
    const int status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    const std::string debug = Slurp(dir + "/debug.txt");
    const std::string errors = Slurp(dir + "/stderr.txt");
    EXPECT_EQ(status, 0) << errors << debug;
    // The "end 1" line shows that the event ran through to its last statement although spr_bad was
    // refused.
    for (const char* line : {"size 12 9\n", "box 2 1 12 9\n", "frames 2\n", "hit 1\n", "miss 0\n", "turned 1\n",
                             "unknown 0\n", "bad frames 0\n", "added width 20\n", "added hit 1\n", "end 1\n"})
        EXPECT_NE(debug.find(line), std::string::npos) << line << "\n" << debug << errors;
    // The refusal is accepted from either stream, so both are searched as one text.
    const std::string all = debug + errors;
    EXPECT_NE(all.find("fill triangle"), std::string::npos) << all;
    EXPECT_NE(all.find("left empty"), std::string::npos) << all;
}

}  // namespace
