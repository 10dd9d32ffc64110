// The game group's collision, motion, motion-planning and point-test
// built-ins called by name: argument order, list filling and ordering, the
// bool of position_meeting, move_random's ranges, the path argument check,
// and the registration order of the game and resource groups.
#include <cmath>
#include <cstring>

#include "builtins/resource/resource_functions.h"
#include "foundation/random.h"
#include "instance_test_support.h"
#include "room/collision/collision_events.h"
#include "room/collision/collision_tree.h"
#include "room/collision_test_support.h"
#include "room/motion/mp_grid.h"
#include "runner/options.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_pool.h"
#include "world/path/path.h"
#include "world/path/path_table.h"

using instance_test::GameBuiltinTest;

namespace {

// Object indices, instance ids and list indices all go through this too, since the calls below
// pass every argument as a real.
RValue R(double d) { return MakeReal(d); }

// The parameter chooses the search path: true builds the scene with the collision tree option on,
// false leaves it off. Both runs expect the same numbers, so a difference between the two paths
// shows up as a failure of one instantiation. A test calls Scene first, then At for its instances.
class CollisionBuiltinTest : public GameBuiltinTest, public ::testing::WithParamInterface<bool> {
protected:
    // The base fixture comes first, and the sprite and collision code then link themselves into
    // the tables that instances and built-in variables use.
    void SetUp() override {
        GameBuiltinTest::SetUp();
        Sprite_LinkInstances(g_InstanceLinks);
        Collision_LinkInstances(g_InstanceLinks);
        Collision_LinkBuiltinVariables(g_BuiltinVariableLinks);
    }
    // The base is torn down before the stores that the tests fill: collision tree, events, grids,
    // paths and sprites.
    void TearDown() override {
        GameBuiltinTest::TearDown();
        CollisionTree_Free();
        CollisionEvents_Free();
        MpGridDestroyAll();
        Path_Free();
        Sprite_FreeAll();
    }
    // obj_a, obj_b (solid); a 16 x 16 box sprite with its origin in the middle.
    void Scene(bool tree) {
        // Both objects are written before Start, and the option flags are set before the tree is
        // built from the room. The sprite comes last because At needs its index.
        a = writer.addObject(Obj("obj_a"));
        datafile::GameObject solid = Obj("obj_b");
        solid.solid = true;
        b = writer.addObject(solid);
        Start();
        if (tree) g_Options.flags |= OPTION_COLLISION_TREE | OPTION_ROUND_BOXES;
        CollisionTreeBuildFromRoom();
        box = collision_test::AddSprite(collision_test::Square(16));
    }
    // With the centred 16 x 16 sprite, an instance at x covers x - 8 to x + 7, so one at 100 has
    // the box 92..107. The positions in the tests are worked out from this.
    CInstance* At(int object, float x, float y) {
        CInstance* i = Make(object, x, y);
        i->SetSpriteIndex(box);
        return i;
    }
    // The reals of a ds_list.
    static std::vector<double> Items(int32_t list) {
        // A list that does not exist reads as empty. The values are taken as reals without looking
        // at their kind, which suits the ids and the -1 fillers stored here.
        std::vector<double> out;
        CDS_List* l = DsListGet(list);
        for (int32_t k = 0; l != nullptr && k < l->Size(); ++k) out.push_back(l->GetItem(k)->val);
        return out;
    }
    // These stay at -1 until Scene fills them in.
    int a = -1, b = -1, box = -1;
};

// Boxes are p 92..107 and q 132..147 across, both 92..107 down. A miss is -4. The last argument of
// the collision calls leaves out the calling instance when it is 1.
TEST_P(CollisionBuiltinTest, SingleQueriesGiveIdsOrNoone) {
    Scene(GetParam());
    CInstance* p = At(a, 100, 100);
    CInstance* q = At(b, 140, 100);
    EXPECT_EQ(Call("collision_point", {R(100), R(100), R(-3), R(0), R(1)}, p), -4);
    EXPECT_EQ(Call("collision_point", {R(100), R(100), R(-3), R(0), R(0)}, p), p->i_id);
    EXPECT_EQ(Call("collision_point", {R(100), R(100), R(-1), R(0), R(0)}, p), -4);  // self is no target here
    // The corners are given right to left and bottom to top, and the rectangle still finds q.
    EXPECT_EQ(Call("collision_rectangle", {R(150), R(110), R(130), R(90), R(b), R(0), R(0)}), q->i_id);
    // The circle spans 105..135 and so reaches both boxes; p is left out because it is the caller,
    // which leaves q.
    EXPECT_EQ(Call("collision_circle", {R(120), R(100), R(15), R(-3), R(0), R(1)}, p), q->i_id);
    EXPECT_EQ(Call("collision_ellipse", {R(0), R(0), R(50), R(50), R(-3), R(0), R(0)}), -4);
    // The line crosses p as well, but only instances of b are asked for.
    EXPECT_EQ(Call("collision_line", {R(0), R(100), R(300), R(100), R(b), R(0), R(0)}), q->i_id);
    EXPECT_EQ(Call("instance_position", {R(140), R(100), R(-3)}), q->i_id);
    // Here q is passed as the other instance and stands right on the point, yet -2 gives no match.
    EXPECT_EQ(Call("instance_position", {R(140), R(100), R(-2)}, p, q), -4);
    // From 130, q is 10 away and p is 30 away.
    EXPECT_EQ(Call("instance_nearest", {R(130), R(100), R(-3)}), q->i_id);
    EXPECT_EQ(Call("instance_furthest", {R(130), R(100), R(-3)}), p->i_id);
    // The id of a living instance is no target for this call, unlike an object index or -3.
    EXPECT_EQ(Call("instance_nearest", {R(130), R(100), R(q->i_id)}), -4);
    // At 130 the box of p would be 122..137, which overlaps q. The trial position must not stick,
    // so the next line checks that p is back at 100.
    EXPECT_EQ(Call("instance_place", {R(130), R(100), R(-3)}, p), q->i_id);
    EXPECT_EQ(p->i_x, 100.0f);
    EXPECT_EQ(Call("position_empty", {R(120), R(100)}), 1.0);
    EXPECT_EQ(Call("position_empty", {R(140), R(100)}), 0.0);
    EXPECT_EQ(Call("instance_number", {R(-3)}), 2.0);
}

// Boxes are near 52..67 by 42..57, far 12..27 by 12..27 and mid 62..77 by 72..87. The last
// argument asks for ordering by distance, and the return value is the number of ids added, not the
// list's new size.
TEST_P(CollisionBuiltinTest, ListQueriesAppendOrderedIdsAfterWhatTheListHeld) {
    Scene(GetParam());
    CInstance* near = At(a, 60, 50);
    CInstance* far = At(a, 20, 20);
    CInstance* mid = At(b, 70, 80);
    const int32_t list = DsListAllocSlot();
    DsListStoreSlot(list, new CDS_List());
    // Three entries are put in beforehand, so the ordering must leave them in front and sort only
    // the ids added behind them.
    for (int k = 0; k < 3; ++k) {
        RValue v = R(-1);
        DsListGet(list)->Add(&v);
    }
    // Distances from (50, 50) are 10 for near, about 36 for mid and about 42 for far.
    EXPECT_EQ(Call("collision_rectangle_list", {R(0), R(0), R(100), R(100), R(-3), R(0), R(0), R(list), R(1)}), 3.0);
    // Nearest the rectangle's centre (50, 50) first.
    EXPECT_EQ(Items(list), (std::vector<double>{-1, -1, -1, double(near->i_id), double(mid->i_id), double(far->i_id)}));
    DsListGet(list)->Clear();
    // A line orders from its first end point.
    EXPECT_EQ(Call("collision_line_list", {R(100), R(100), R(0), R(0), R(a), R(0), R(0), R(list), R(1)}), 2.0);
    // From (100, 100) near is about 64 away and far about 113. Swapping the end points below
    // reverses the order.
    EXPECT_EQ(Items(list), (std::vector<double>{double(near->i_id), double(far->i_id)}));
    DsListGet(list)->Clear();
    EXPECT_EQ(Call("collision_line_list", {R(0), R(0), R(100), R(100), R(a), R(0), R(0), R(list), R(1)}), 2.0);
    EXPECT_EQ(Items(list), (std::vector<double>{double(far->i_id), double(near->i_id)}));
    DsListGet(list)->Clear();
    // The circle's centre is the position of near, so its distance is 0 and it comes first.
    EXPECT_EQ(Call("collision_circle_list", {R(60), R(50), R(200), R(-3), R(0), R(0), R(list), R(1)}), 3.0);
    EXPECT_EQ(Items(list).front(), double(near->i_id));
    DsListGet(list)->Clear();
    // These three calls pass 0 for ordering and share one list, so only their counts are checked.
    EXPECT_EQ(Call("instance_position_list", {R(60), R(50), R(-3), R(list), R(0)}), 1.0);
    EXPECT_EQ(Call("collision_point_list", {R(70), R(80), R(-3), R(0), R(0), R(list), R(0)}), 1.0);
    EXPECT_EQ(Call("collision_ellipse_list", {R(0), R(0), R(100), R(100), R(-3), R(0), R(0), R(list), R(0)}), 3.0);
    DsListGet(list)->Clear();
    // At (64, 50) the box would end at y 57, above the top of mid at 72. At (66, 72) it would be
    // 58..73 by 64..79 and overlap mid. The caller itself is not counted either time.
    EXPECT_EQ(Call("instance_place_list", {R(64), R(50), R(-3), R(list), R(1)}, near), 0.0);
    EXPECT_EQ(Call("instance_place_list", {R(66), R(72), R(-3), R(list), R(1)}, near), 1.0);
    EXPECT_EQ(Items(list), (std::vector<double>{double(mid->i_id)}));

    // An instance found by its box whose position is not a number sorts last.
    CollisionTreeUpdate();
    // The field is written directly after the tree update, so the box still lies inside the
    // rectangle while the distance can no longer be computed. The count therefore stays 3.
    far->i_x = std::nanf("");
    DsListGet(list)->Clear();
    EXPECT_EQ(Call("collision_rectangle_list", {R(0), R(0), R(100), R(100), R(-3), R(0), R(0), R(list), R(1)}), 3.0);
    EXPECT_EQ(Items(list), (std::vector<double>{double(near->i_id), double(mid->i_id), double(far->i_id)}));
    // A bad list index: the report, nothing run, the result untouched.
    log.text.clear();
    // The last argument is the value the result holds before the call. Finding 77 again proves
    // that the built-in wrote nothing.
    RValue r = CallWith("collision_point_list", {R(0), R(0), R(-3), R(0), R(0), R(list + 40), R(0)}, nullptr, nullptr,
                        MakeReal(77));
    EXPECT_EQ(r.val, 77.0);
    EXPECT_NE(log.text.find("Data structure with index does not exist."), std::string::npos);
}

TEST_P(CollisionBuiltinTest, PositionMeetingIsABoolAndTruncatesForTheTree) {
    Scene(GetParam());
    CInstance* p = At(a, 100, 100);  // box 92..107
    RValue r = CallWith("position_meeting", {R(107.7), R(100), R(a)});
    EXPECT_EQ(r.kind, uint32_t(KIND_BOOL));
    // The tree searches whole pixels (107), the lists the point itself.
    EXPECT_EQ(r.val, 1.0);
    Release(r);
    // One pixel past the right edge misses on both paths.
    r = CallWith("position_meeting", {R(108), R(100), R(a)});
    EXPECT_EQ(r.val, 0.0);
    Release(r);
    // Unlike collision_point, this call accepts -1 and tests the calling instance.
    r = CallWith("position_meeting", {R(100), R(100), R(-1)}, p);
    EXPECT_EQ(r.val, 1.0);
    Release(r);
    // An index that names no object still gives a bool, not an untouched result.
    r = CallWith("position_meeting", {R(100), R(100), R(999)});
    EXPECT_EQ(r.val, 0.0);
    EXPECT_EQ(r.kind, uint32_t(KIND_BOOL));
    Release(r);
    // A point with no int pixel meets nothing on either path (the tree's
    // would have wrapped onto another pixel, 2^32 onto 0, NaN onto 0).
    At(a, 0, 0);  // box -8..7
    // A hit at the origin is established first. Without an instance there, the zeros expected
    // below would prove nothing about coordinates that wrap onto pixel 0.
    r = CallWith("position_meeting", {R(0), R(0), R(a)});
    EXPECT_EQ(r.val, 1.0);
    Release(r);
    for (double x : {std::nan(""), 4294967296.0, -4294967296.0, 1e30, -double(INFINITY)}) {
        // Each bad value is tried once as x and once as y, with 0 for the other coordinate.
        for (const auto& at : {std::pair{x, 0.0}, std::pair{0.0, x}}) {
            RValue m = CallWith("position_meeting", {R(at.first), R(at.second), R(a)});
            EXPECT_EQ(m.val, 0.0) << at.first << "," << at.second;
            Release(m);
        }
    }
    // For whole numbers it agrees with position_empty.
    for (int x = 88; x <= 112; x += 4) {
        RValue m = CallWith("position_meeting", {R(x), R(100), R(-3)});
        EXPECT_EQ(m.val, 1.0 - Call("position_empty", {R(x), R(100)})) << x;
        Release(m);
    }
}

// The checks run in sequence on one instance, so most of them start from where the one before left
// it.
TEST_P(CollisionBuiltinTest, MotionBuiltinsMoveSelf) {
    Scene(GetParam());
    CInstance* m = At(a, 100, 100);
    At(b, 200, 100);  // solid, box 192..207
    // At 190 the box would be 182..197, which reaches into the wall. At 150 it ends at 157 and is
    // clear.
    EXPECT_EQ(Call("place_free", {R(190), R(100)}, m), 0.0);
    EXPECT_EQ(Call("place_empty", {R(150), R(100)}, m), 1.0);
    EXPECT_EQ(Call("place_meeting", {R(190), R(100), R(b)}, m), 1.0);
    // An instance does not meet itself, and -4 meets nothing.
    EXPECT_EQ(Call("place_meeting", {R(100), R(100), R(-1)}, m), 0.0);
    EXPECT_EQ(Call("place_meeting", {R(190), R(100), R(-4)}, m), 0.0);
    // A distance of 0 does not mean standing still: the move covers 84 pixels. At 184 the box ends
    // at 191, right against the wall's edge at 192.
    CallVoid("move_contact_solid", {R(0), R(0)}, m);
    EXPECT_EQ(m->i_x, 184.0f);
    // Nothing overlaps at 184, so there is nothing to leave and the position stays.
    CallVoid("move_outside_all", {R(180), R(5)}, m);
    EXPECT_EQ(m->i_x, 184.0f);
    m->SetPosition(190, 100);
    CallVoid("move_contact", {R(180)}, m);  // in the wall: out of it instead
    EXPECT_NEAR(m->i_x, 184.0f, 1e-3);
    // 184 / 50 is 3.68, which rounds to 4 steps, or 200.
    CallVoid("move_snap", {R(50), R(0)}, m);
    EXPECT_EQ(m->i_x, 200.0f);
    // place_snapped allows a thousandth.
    for (const auto& [x, want] : std::vector<std::pair<double, double>>{{48, 1}, {48.0005, 1}, {48.002, 0}}) {
        m->i_x = static_cast<float>(x);
        EXPECT_EQ(Call("place_snapped", {R(16), R(0)}, m), want) << x;
    }
    // The room is 640 wide, so -1 comes back in at 639 and 641 at 1.
    m->SetPosition(-1, 100);
    CallVoid("move_wrap", {R(1), R(0), R(0)}, m);
    EXPECT_EQ(m->i_x, 639.0f);
    m->SetPosition(641, 100);
    CallVoid("move_wrap", {R(1), R(0), R(0)}, m);
    EXPECT_EQ(m->i_x, 1.0f);
    // Direction 90 is up while y grows downwards, hence the negative speed. Adding 4 to the right
    // gives the vector (4, -3), whose length is 5.
    CallVoid("motion_set", {R(90), R(3)}, m);
    EXPECT_NEAR(m->i_vspeed, -3.0f, 1e-5);
    CallVoid("motion_add", {R(0), R(4)}, m);
    EXPECT_NEAR(m->i_speed, 5.0f, 1e-5);
    // Distances from the box, not the position.
    m->SetPosition(100, 100);  // box 92..107
    // The point is 3 right of and 4 below the corner (107, 107), which gives 5. A point inside the
    // box is at distance 0.
    EXPECT_EQ(Call("distance_to_point", {R(110), R(111)}, m), 5.0);
    EXPECT_EQ(Call("distance_to_point", {R(100), R(100)}, m), 0.0);
    // The gap runs from 107 to the wall's left edge at 192, which is 85.
    EXPECT_EQ(Call("distance_to_object", {R(b)}, m), 85.0);
    // The only instance of a is the caller, which does not count, so the call gives its value for
    // no instance found.
    EXPECT_EQ(Call("distance_to_object", {R(a)}, m), 1000000.0);
}

TEST_P(CollisionBuiltinTest, MoveRandomStaysInsideTheRoomAndOnItsGrid) {
    Scene(GetParam());
    // With the origin in the corner the box begins at the position itself, so a multiple of 32 for
    // x is also the box's left edge.
    collision_test::SpriteSpec corner = collision_test::Square(16);
    corner.xorigin = corner.yorigin = 0;
    CInstance* m = Make(a, 100, 100);
    m->SetSpriteIndex(collision_test::AddSprite(corner));
    // The draws are random, so the loop checks properties that each draw must have and not fixed
    // positions.
    for (int k = 0; k < 20; ++k) {
        CallVoid("move_random", {R(32), R(32)}, m);
        // The box is computed afresh, since the checks below read it directly from the field.
        m->ComputeBBox(true);
        EXPECT_EQ(std::fmod(m->i_x, 32.0f), 0.0f);
        EXPECT_EQ(std::fmod(m->i_y, 32.0f), 0.0f);
        EXPECT_GE(m->i_bbox.left, 0);
        EXPECT_LE(m->i_bbox.right, 640);
    }
    // A room one pixel narrower than the box: a range of 0, the one place
    // at its minimum.
    live->m_width = 15;
    // A grid step of 0 turns snapping off, so only the range decides the result.
    CallVoid("move_random", {R(0), R(0)}, m);
    EXPECT_EQ(m->i_x, 0.0f);
    // Without a sprite: 0 up to the room's size.
    CInstance* bare = Make(a, 5, 5);
    // With both sizes 0, the range from 0 to the room's size leaves a single place.
    live->m_width = 0;
    live->m_height = 0;
    CallVoid("move_random", {R(0), R(0)}, bare);
    EXPECT_EQ(bare->i_x, 0.0f);
    EXPECT_EQ(bare->i_y, 0.0f);
}

// A path index that does not exist is reported and leaves the result as it was. The steps move the
// instance and return 1 once it stands at the goal; the path calls only fill the path.
TEST_P(CollisionBuiltinTest, PlanningBuiltinsCheckTheirPathFirst) {
    Scene(GetParam());
    CInstance* m = At(a, 100, 100);
    RValue r = CallWith("mp_linear_path", {R(5), R(200), R(100), R(4), R(0)}, m, nullptr, MakeReal(42));
    EXPECT_EQ(r.val, 42.0);
    EXPECT_NE(log.text.find("Trying to assign to a non-existing path."), std::string::npos);
    const int32_t path = Path_Add();
    EXPECT_EQ(Call("mp_linear_path", {R(path), R(120), R(100), R(4), R(0)}, m), 1.0);
    // Planning the path must leave the instance where it started.
    EXPECT_EQ(m->i_x, 100.0f);
    // The instance already stands at the goal, so this gives 1. The next step covers 4 of the 10
    // pixels and gives 0.
    EXPECT_EQ(Call("mp_linear_step", {R(100), R(100), R(4), R(0)}, m), 1.0);
    EXPECT_EQ(Call("mp_linear_step", {R(110), R(100), R(4), R(0)}, m), 0.0);
    EXPECT_EQ(m->i_x, 104.0f);
    // The goal is 2 pixels away, less than the step of 4, so the instance lands exactly on it.
    EXPECT_EQ(Call("mp_potential_step", {R(106), R(100), R(4), R(1)}, m), 1.0);
    EXPECT_EQ(m->i_x, 106.0f);
    CallVoid("mp_potential_settings", {R(0), R(0), R(0), R(0)});
    EXPECT_EQ(Call("mp_potential_path", {R(path), R(200), R(100), R(4), R(2), R(0)}, m), 1.0);
    // No instance of b exists to stand in the way. The goal and step match the call before, and it
    // is the factor, 0.5 where 2 succeeded, that is too small for the 94 pixels.
    EXPECT_EQ(Call("mp_potential_path_object", {R(path), R(200), R(100), R(4), R(0.5), R(b)}, m), 0.0);

    // The index is 0 again after the destroy, so a freed grid's place is used again.
    EXPECT_EQ(Call("mp_grid_create", {R(0), R(0), R(10), R(10), R(32), R(32)}), 0.0);
    CallVoid("mp_grid_destroy", {R(0)});
    const double g = Call("mp_grid_create", {R(0), R(0), R(10), R(10), R(32), R(32)});
    EXPECT_EQ(g, 0.0);
    EXPECT_EQ(Call("mp_grid_create", {R(0), R(0), R(0), R(10), R(32), R(32)}), -1.0);
    // Columns run from 0 to 9. A cell outside the grid reads as -1, the same value as a blocked
    // one.
    EXPECT_EQ(Call("mp_grid_get_cell", {R(g), R(10), R(0)}), -1.0);
    CallVoid("mp_grid_add_cell", {R(g), R(2), R(3)});
    EXPECT_EQ(Call("mp_grid_get_cell", {R(g), R(2), R(3)}), -1.0);
    CallVoid("mp_grid_clear_cell", {R(g), R(2), R(3)});
    EXPECT_EQ(Call("mp_grid_get_cell", {R(g), R(2), R(3)}), 0.0);
    // The rectangle's far edge counts: pixel 32 is the first of cell 1, so cell (1, 1) is blocked
    // too.
    CallVoid("mp_grid_add_rectangle", {R(g), R(0), R(0), R(32), R(32)});
    EXPECT_EQ(Call("mp_grid_get_cell", {R(g), R(1), R(1)}), -1.0);
    CallVoid("mp_grid_clear_rectangle", {R(g), R(0), R(0), R(320), R(320)});
    // The earlier blocks are cleared first, so only m can be behind the -1 in the next check. It
    // stands at 106 by now, and both 98 and 113 divided by 32 fall in column 3.
    CallVoid("mp_grid_add_instances", {R(g), R(a), R(0)});
    EXPECT_EQ(Call("mp_grid_get_cell", {R(g), R(3), R(3)}), -1.0);  // the box 98..113 of m
    // The route runs from cell (0, 0) to cell (9, 9) with diagonal moves allowed, around the cells
    // that m blocks.
    EXPECT_EQ(Call("mp_grid_path", {R(g), R(path), R(5), R(5), R(300), R(300), R(1)}), 1.0);
    r = CallWith("mp_grid_path", {R(g), R(path + 3), R(5), R(5), R(300), R(300), R(1)}, nullptr, nullptr, MakeReal(9));
    EXPECT_EQ(r.val, 9.0);
}

TEST_P(CollisionBuiltinTest, PointAndRectangleTests) {
    // Rectangle results are 0 for apart, 1 for wholly inside and 2 for partly; touching at a
    // corner is 2. Corners may come in either order. A circle includes its edge, but the triangle
    // holds its corner (0, 0) and not the point (1, 1) on its long side. A rectangle that
    // surrounds the whole triangle gives 0, while one that surrounds a circle gives 2.
    const struct {
        const char* name;
        std::vector<double> args;
        double want;
    } cases[] = {
        {"point_in_rectangle", {5, 5, 0, 0, 5, 5}, 1},
        {"point_in_rectangle", {5, 5, 10, 10, 0, 0}, 0},
        {"point_in_triangle", {1, 1, 0, 0, 2, 0, 0, 2}, 0},
        {"point_in_triangle", {0, 0, 0, 0, 2, 0, 0, 2}, 1},
        {"point_in_triangle", {0.5, 0.5, 0, 0, 2, 0, 0, 2}, 1},
        {"point_in_triangle", {1, 1, 0, 0, 1, 1, 2, 2}, 0},  // no area
        {"point_in_circle", {3, 4, 0, 0, 6}, 1},
        {"point_in_circle", {3, 4, 0, 0, 4}, 0},
        {"point_in_circle", {3, 4, 0, 0, 5}, 1},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, 1},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 10, 10, 20, 20}, 2},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 11, 0, 20, 10}, 0},
        {"rectangle_in_rectangle", {0, 4, 10, 6, 4, 0, 6, 10}, 2},
        {"rectangle_in_rectangle", {10, 10, 0, 0, 20, 20, 10, 10}, 2},
        {"rectangle_in_rectangle", {2, 2, 3, 3, 10, 10, 0, 0}, 1},
        {"rectangle_in_triangle", {-100, -100, 100, 100, 0, 0, 1, 0, 0, 1}, 0},
        {"rectangle_in_triangle", {0.1, 0.1, 0.2, 0.2, 0, 0, 1, 0, 0, 1}, 1},
        {"rectangle_in_triangle", {0.1, 0.1, 0.9, 0.9, 0, 0, 1, 0, 0, 1}, 2},
        {"rectangle_in_circle", {0, 0, 10, 10, 5, 5, 1}, 2},
        {"rectangle_in_circle", {0, 0, 10, 10, 5, 5, 8}, 1},
        {"rectangle_in_circle", {0, 0, 10, 10, 20, 20, 5}, 0},
    };
    for (const auto& c : cases) {
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(R(d));
        // No row expects -9, so a routine that leaves its result unwritten fails. The routine is
        // called directly, so the current name is set by hand.
        RValue result = MakeReal(-9);
        CurrentBuiltinName = c.name;
        RoutineOf(c.name)(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        EXPECT_EQ(result.val, c.want) << c.name << " " << testing::PrintToString(c.args);
    }
}

// Bool() supplies false and true, so each TEST_P above runs once on the lists and once on the
// tree.
INSTANTIATE_TEST_SUITE_P(TreeAndLists, CollisionBuiltinTest, ::testing::Bool());

// The registration: every name of the game group is live but the saved-game
// ones, in order; the resource group's path rows are live.
TEST(CollisionRegistrationTest, GameAndResourceGroupsInOrder) {
    // Starting from an empty table makes the positions below absolute: the game group begins at 0.
    Function_Free();
    InitGameFunctions();
    const char* order[] = {"move_random", "place_free", "place_empty", "place_meeting", "place_snapped", "move_snap"};
    for (int k = 0; k < 6; ++k) EXPECT_STREQ(the_functions[k].name, order[k]);
    int bounce = -1, solid = -1;
    ASSERT_TRUE(Function_Find("move_bounce", &bounce));
    ASSERT_TRUE(Function_Find("move_bounce_solid", &solid));
    // The two names are one routine under neighbouring entries.
    EXPECT_EQ(the_functions[bounce].routine, the_functions[solid].routine);
    EXPECT_EQ(solid, bounce + 1);
    // The count is kept before the resource group is added, because it marks both the end of the
    // first group and the index of the next entry.
    const int game = the_numb;
    EXPECT_EQ(game, g_NewRuntime ? 101 : 102);
    for (int k = 0; k < game; ++k) EXPECT_NE(the_functions[k].routine, F_NotAvailable) << the_functions[k].name;
    EXPECT_STREQ(the_functions[game - 1].name, "rectangle_in_circle");
    InitResourceFunctions();
    // Only the entries added since are counted. The sizes of both groups depend on the runtime
    // flag.
    EXPECT_EQ(the_numb - game, g_NewRuntime ? 201 : 197);
    EXPECT_STREQ(the_functions[game].name, "sprite_name");
    EXPECT_STREQ(the_functions[the_numb - 1].name, "asset_get_type");
    int id = -1;
    ASSERT_TRUE(Function_Find("path_rescale", &id));
    EXPECT_NE(the_functions[id].routine, F_NotAvailable);
    ASSERT_TRUE(Function_Find("path_name", &id));
    EXPECT_NE(the_functions[id].routine, F_NotAvailable);
    EXPECT_FALSE(Function_Find("room_get_camera", &id));  // new runtime only
    EXPECT_TRUE(Function_Find("room_set_view", &id));
    Function_Free();
}

}  // namespace
