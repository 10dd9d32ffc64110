// Instance built-in variables read and written through the registry on real
// instances: stored fields and their conversions, the motion values kept in
// step with each other, alarms by index, flags, depth and the depth-change
// list, the bounding box, sprite measures, layers and the read-only rows.
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "bvar_test_support.h"
#include "world/instance/change_lists.h"
#include "value/script_object.h"

using namespace bvar_test;

namespace {

// Gives each test one instance of object 0 at (10, 20). The bounding box numbers and the unchanged
// x write below depend on that position.
class InstanceVarTest : public BuiltinVarFixture {
protected:
    void SetUp() override {
        BuiltinVarFixture::SetUp();
        writer.addObject(Obj("thing"));
        ASSERT_TRUE(LoadGame()) << log.text;
        // Drops what loading logged, so tests can require an empty log after their own writes.
        log.text.clear();
        inst = Create(0, 10, 20);
    }
    CInstance* inst = nullptr;
};

TEST_F(InstanceVarTest, RegistersTheInstanceRowsFirstInOrderWithLayerLast) {
    const char* order[] = {"x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed",
                           "direction", "speed", "friction", "gravity", "gravity_direction", "object_index", "id",
                           "alarm", "solid", "visible", "persistent", "depth", "bbox_left", "bbox_right",
                           "bbox_top", "bbox_bottom", "sprite_index", "image_index", "image_single",
                           "image_number", "sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset",
                           "image_xscale", "image_yscale", "image_angle", "image_alpha", "image_blend",
                           "image_speed", "mask_index", "path_index", "path_position", "path_positionprevious",
                           "path_speed", "path_scale", "path_orientation", "path_endaction", "timeline_index",
                           "timeline_position", "timeline_speed", "timeline_running", "timeline_loop", "layer"};
    const int n = static_cast<int>(sizeof(order) / sizeof(order[0]));
    for (int i = 0; i < n; ++i) EXPECT_STREQ(Variable_BuiltIn_GetName(i), order[i]) << i;
    // The global rows start right after the last instance row, so this index is also the number of
    // instance rows.
    EXPECT_EQ(g_FirstGlobalBuiltinVariable, n);
    EXPECT_STREQ(Variable_BuiltIn_GetName(n), "argument_relative");

    // path_index is the only path row here that refuses writes; its position, speed, scale,
    // orientation and end action can be written.
    const std::set<std::string> readOnly = {"object_index", "id", "bbox_left", "bbox_right", "bbox_top",
                                            "bbox_bottom", "image_number", "sprite_width", "sprite_height",
                                            "sprite_xoffset", "sprite_yoffset", "path_index"};
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(g_BuiltinVariables[i].writable, readOnly.count(order[i]) == 0) << order[i];
    }
}

// The neighbouring instance rows go between timeline_loop and layer.
void AddTailRows() {
    Variable_BuiltIn_Add("tail_a", nullptr, nullptr);
    Variable_BuiltIn_Add("tail_b", nullptr, nullptr);
}

TEST_F(InstanceVarTest, NeighbouringInstanceRowsRegisterBeforeLayer) {
    // Set before the registry is built again, since the hook has to be in place when the instance
    // rows are added.
    g_BuiltinVariableInserts.instanceTail = AddTailRows;
    Variable_BuiltIn_Init();
    // Positions are taken relative to timeline_loop, so the test holds however many rows come
    // before it. The two added rows push layer and the first global row back by two.
    const int loop = Variable_BuiltIn_Find("timeline_loop");
    EXPECT_EQ(Variable_BuiltIn_Find("tail_a"), loop + 1);
    EXPECT_EQ(Variable_BuiltIn_Find("tail_b"), loop + 2);
    EXPECT_EQ(Variable_BuiltIn_Find("layer"), loop + 3);
    EXPECT_EQ(g_FirstGlobalBuiltinVariable, loop + 4);
}

// Written value and what reads back, as the field's type keeps it.
TEST_F(InstanceVarTest, WrittenValuesReadBackAsTheirFieldsKeepThem) {
    // 0.1 has no exact binary form, and the float nearest to it differs from the double. Widening
    // the same float gives the exact value the field returns.
    const float tenth = 0.1f;
    // Whole numbers come about in two ways. mask_index, path_endaction and timeline_index round,
    // so 1.6 becomes 2 and 6.5 becomes the even 6. image_blend and sprite_index cut the fraction
    // off, so -1.9 becomes -1. The full turns added to or taken from direction bring 370 to 10 and
    // -90 to 270.
    const struct {
        const char* name;
        double written;
        double read;
    } cases[] = {
        {"x", 0.1, tenth},  // narrowed to single precision
        {"y", -7.5, -7.5},
        {"xprevious", 3.25, 3.25},
        {"yprevious", 4.5, 4.5},
        {"xstart", 100, 100},
        {"ystart", -100, -100},
        {"friction", 0.5, 0.5},
        {"gravity", 0.25, 0.25},
        {"gravity_direction", 180, 180},
        {"direction", 370, 10},  // wrapped into 0..360
        {"direction", -90, 270},
        {"image_index", 2.5, 2.5},  // not wrapped here
        {"image_xscale", 2, 2},
        {"image_yscale", -1, -1},
        {"image_angle", 45, 45},
        {"image_alpha", 0.5, 0.5},
        {"image_speed", 0.75, 0.75},
        {"image_blend", 16777215.9, 16777215},  // truncated toward zero
        {"image_blend", -1, 4294967295.0},       // low 32 bits
        {"mask_index", 2.5, 2},                  // rounded, ties to even
        {"mask_index", 3.5, 4},
        {"path_position", 0.25, 0.25},
        {"path_position", 1.5, 1},  // clamped to 0..1
        {"path_position", -3, 0},
        {"path_positionprevious", 2, 1},
        {"path_speed", 4, 4},
        {"path_scale", 1.5, 1.5},
        {"path_orientation", 90, 90},
        {"path_endaction", 1.6, 2},
        {"timeline_index", 6.5, 6},
        {"timeline_position", 12.5, 12.5},
        {"timeline_speed", 2, 2},
        {"sprite_index", -1.9, -1},  // truncated
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Set(inst, c.name, Real(c.written))) << c.name;
        EXPECT_EQ(GetNum(inst, c.name), c.read) << c.name << " := " << c.written;
    }
    EXPECT_EQ(log.text, "");
}

TEST_F(InstanceVarTest, StringsAreTakenByTheirNumbers) {
    // Text is turned into the number it spells before the usual conversion, for a plain field and
    // for an indexed one.
    EXPECT_TRUE(Set(inst, "x", Str("42.5")));
    EXPECT_EQ(inst->i_x, 42.5f);
    EXPECT_TRUE(Set(inst, "alarm", Str("7"), 2));
    EXPECT_EQ(inst->i_timer[2], 7);
}

// Each motion value written recomputes the ones it is coupled with.
TEST_F(InstanceVarTest, MotionValuesStayCoupled) {
    // Vertical speed grows downwards while angles turn anticlockwise, so direction 90 with speed 2
    // gives vspeed -2. In the first row hspeed 3 and vspeed 4 give speed 5, the root of 9 + 16.
    // The downward angle of 53.13 degrees becomes 360 - 53.13 = 306.87.
    const struct {
        const char* first;
        double firstValue;
        const char* second;
        double secondValue;
        double hspeed, vspeed, speed, direction;
    } cases[] = {
        {"vspeed", 4, "hspeed", 3, 3, 4, 5, 306.86990},
        {"direction", 90, "speed", 2, 0, -2, 2, 90},
        {"speed", 3, "direction", 180, -3, 0, 3, 180},
        {"hspeed", -2, "vspeed", 0, -2, 0, 2, 180},
    };
    for (const auto& c : cases) {
        // A new instance for each row, because motion left from an earlier row would change the
        // coupled values.
        CInstance* i = Create(0);
        ASSERT_TRUE(Set(i, c.first, Real(c.firstValue)));
        ASSERT_TRUE(Set(i, c.second, Real(c.secondValue)));
        const std::string what = std::string(c.first) + ", " + c.second;
        // Sines, cosines and roots are not exact in floating point, so the values are compared
        // with a tolerance, a wider one for the angle in degrees.
        EXPECT_NEAR(GetNum(i, "hspeed"), c.hspeed, 1e-4) << what;
        EXPECT_NEAR(GetNum(i, "vspeed"), c.vspeed, 1e-4) << what;
        EXPECT_NEAR(GetNum(i, "speed"), c.speed, 1e-4) << what;
        EXPECT_NEAR(GetNum(i, "direction"), c.direction, 1e-3) << what;
    }
}

TEST_F(InstanceVarTest, PositionWritesGoThroughTheInstanceAndDirtyTheBox) {
    // Cleared by hand, so only the writes below can raise it.
    inst->i_bboxdirty = false;
    EXPECT_TRUE(Set(inst, "x", Real(10)));  // unchanged: nothing to refresh
    EXPECT_FALSE(inst->i_bboxdirty);
    EXPECT_TRUE(Set(inst, "y", Real(25)));
    EXPECT_TRUE(inst->i_bboxdirty);
    EXPECT_EQ(inst->i_x, 10.0f);
    EXPECT_EQ(inst->i_y, 25.0f);
}

// The geometry owner recomputes a dirty box before an edge is read.
std::vector<int32_t> s_boxesComputed;
// A simple box around the position: 8 to each side times the x scale, 4 up and 3 down. At (10, 20)
// with scale 1 it runs from 2 to 17 across and from 16 to 23 down. The right edge is one less than
// x plus the half width.
void ComputeBoxFromPosition(CInstance* i) {
    s_boxesComputed.push_back(i->i_id);
    const int32_t halfWidth = static_cast<int32_t>(std::lround(8 * i->i_imagescalex));
    i->i_bbox = {static_cast<int32_t>(i->i_x) - halfWidth, static_cast<int32_t>(i->i_y) - 4,
                 static_cast<int32_t>(i->i_x) + halfWidth - 1, static_cast<int32_t>(i->i_y) + 3};
    // The computation itself has to clear the flag; otherwise each edge read would work the box
    // out again.
    i->i_bboxdirty = false;
}

TEST_F(InstanceVarTest, BoundingBoxIsRecomputedWhenDirty) {
    s_boxesComputed.clear();
    g_BuiltinVariableLinks.computeBBox = ComputeBoxFromPosition;
    inst->i_bboxdirty = true;
    EXPECT_EQ(GetNum(inst, "bbox_left"), 2);
    EXPECT_EQ(GetNum(inst, "bbox_right"), 17);
    EXPECT_EQ(GetNum(inst, "bbox_top"), 16);
    EXPECT_EQ(GetNum(inst, "bbox_bottom"), 23);
    // Four edges were read, but only the first read found the box dirty.
    EXPECT_EQ(s_boxesComputed.size(), 1u);  // clean after the first read

    // Writing the scale marks the box dirty again. The half width becomes 16, so the edges are 10
    // - 16 = -6 and 10 + 16 - 1 = 25, worked out once for both reads.
    ASSERT_TRUE(Set(inst, "image_xscale", Real(2)));
    EXPECT_EQ(GetNum(inst, "bbox_left"), -6);
    EXPECT_EQ(GetNum(inst, "bbox_right"), 25);
    EXPECT_EQ(s_boxesComputed.size(), 2u);

    // Without a geometry owner the stored box is read as it is.
    g_BuiltinVariableLinks.computeBBox = nullptr;
    // The move would put the left edge at 50 - 16 = 34, but with nothing to compute it the old -6
    // is still read.
    ASSERT_TRUE(Set(inst, "x", Real(50)));
    EXPECT_EQ(GetNum(inst, "bbox_left"), -6);
}

TEST_F(InstanceVarTest, AlarmsByIndexWithOutOfRangeIndicesMeaningAlarmZero) {
    EXPECT_EQ(GetNum(inst, "alarm", 3), -1);  // not running
    // The alarms are 0 to 11, so index 11 keeps its own slot and 12 already falls back to 0.
    // Reading follows the same rule as writing, and so the read with the same index finds the
    // value again.
    const struct {
        int32_t index;
        double written;
        int slot;
        int32_t stored;
    } cases[] = {
        {3, 30.5, 3, 30},  // rounded, ties to even
        {11, 7.7, 11, 8},
        {12, 30, 0, 30},
        {-1, 5, 0, 5},
        {VARIABLE_NO_INDEX, 9, 0, 9},
        {1000000, 4, 0, 4},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Set(inst, "alarm", Real(c.written), c.index)) << c.index;
        EXPECT_EQ(inst->i_timer[c.slot], c.stored) << c.index;
        EXPECT_EQ(GetNum(inst, "alarm", c.index), c.stored) << c.index;
    }
    // The writes with bad indices went to alarm 0 and left alarm 3 alone.
    EXPECT_EQ(GetNum(inst, "alarm", 3), 30);
    EXPECT_EQ(log.text, "");
}

TEST_F(InstanceVarTest, FlagsFromRoundedValues) {
    // Each value is rounded first. For visible, solid and persistent any result other than 0 is
    // true, so -0.6 becomes -1 and sets the flag. The two timeline flags need a result above 0, so
    // -1 leaves them off.
    const struct {
        const char* name;
        double written;
        double read;
    } cases[] = {
        {"visible", 0.4, 0},  {"visible", -1, 1},  {"visible", 0.5, 0},  // ties to even: 0
        {"visible", 1.5, 1},  {"solid", 2, 1},     {"solid", 0, 0},
        {"persistent", -0.6, 1}, {"persistent", 0.2, 0},
        {"timeline_running", -1, 0},  // only values above 0 set these
        {"timeline_running", 0.6, 1}, {"timeline_loop", 1, 1}, {"timeline_loop", -3, 0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Set(inst, c.name, Real(c.written))) << c.name;
        EXPECT_EQ(GetNum(inst, c.name), c.read) << c.name << " := " << c.written;
    }
    EXPECT_TRUE(Set(inst, "visible", Real(0)));
    // The field is checked as well, since the reads above only show that reading and writing agree
    // with each other.
    EXPECT_FALSE(inst->i_visible);
}

TEST_F(InstanceVarTest, ImageSingleStopsOrStartsTheAnimation) {
    // The fields are set directly, so the first read depends on the speed alone: any animation
    // speed other than 0 makes image_single read -1.
    inst->i_imageindex = 2;
    inst->i_imagespeed = 0.5f;
    EXPECT_EQ(GetNum(inst, "image_single"), -1);  // while animating
    ASSERT_TRUE(Set(inst, "image_single", Real(-1)));
    EXPECT_EQ(inst->i_imageindex, 2.0f);
    // Starting the animation sets the speed to 1 and does not bring back the earlier 0.5. The
    // current frame is kept.
    EXPECT_EQ(inst->i_imagespeed, 1.0f);
    ASSERT_TRUE(Set(inst, "image_single", Real(3)));
    EXPECT_EQ(inst->i_imageindex, 3.0f);
    EXPECT_EQ(inst->i_imagespeed, 0.0f);
    // With the speed at 0 the variable reads the frame that is shown.
    EXPECT_EQ(GetNum(inst, "image_single"), 3);
}

std::vector<float> s_layerMoves;
// Records the depth at the moment of the call, so the test can tell that the new depth is already
// stored when the layer code hears about it.
void NoteLayerMove(CInstance* i) { s_layerMoves.push_back(i->i_depth); }

TEST_F(InstanceVarTest, DepthJoinsTheDepthChangeListOnce) {
    s_layerMoves.clear();
    g_BuiltinVariableLinks.layerDepthChanged = NoteLayerMove;
    // The list is global, so it is emptied to count only this test's changes.
    ChangeList_Clear(&g_DepthChangeList);
    // Written to the field directly, which does not put the instance on the list.
    inst->i_depth = 5;
    ASSERT_TRUE(Set(inst, "depth", Real(5)));  // the current depth: no change
    EXPECT_EQ(g_DepthChangeList.count, 0);
    ASSERT_TRUE(Set(inst, "depth", Real(-10.25)));
    ASSERT_TRUE(Set(inst, "depth", Real(20)));
    EXPECT_EQ(GetNum(inst, "depth"), 20);
    // Two changes leave one entry. Whoever works through the list finds the instance once, with
    // its latest depth.
    ASSERT_EQ(g_DepthChangeList.count, 1);
    EXPECT_EQ(g_DepthChangeList.items[0], inst);
    EXPECT_TRUE(s_layerMoves.empty());  // on no layer: nothing to move

    // Set by hand to bring in the layer call without building a layer.
    inst->i_onlayer = true;
    ASSERT_TRUE(Set(inst, "depth", Real(30)));
    // The new depth was already in place when the link was called, and the instance did not join
    // the change list a second time.
    EXPECT_EQ(s_layerMoves, std::vector<float>{30.0f});
    EXPECT_EQ(g_DepthChangeList.count, 1);
    // Taken back because no layer really holds the instance.
    inst->i_onlayer = false;
}

// Knows only sprite 5. For any other it returns false and leaves the outputs unset, so a caller
// must not use them then.
bool TestSpriteGeometry(int32_t sprite, int32_t* w, int32_t* h, int32_t* xo, int32_t* yo) {
    if (sprite != 5) return false;
    *w = 32;
    *h = 16;
    *xo = 4;
    *yo = 8;
    return true;
}

TEST_F(InstanceVarTest, SpriteMeasuresAreScaledAndZeroWithoutASprite) {
    g_BuiltinVariableLinks.spriteGeometry = TestSpriteGeometry;
    inst->i_spriteindex = 5;
    inst->i_imagescalex = 2;
    inst->i_imagescaley = -0.5f;
    // Width and x offset are multiplied by the x scale, height and y offset by the y scale: 32 * 2
    // = 64 and 16 * -0.5 = -8. A negative scale gives a negative size; the sign is kept.
    EXPECT_EQ(GetNum(inst, "sprite_width"), 64);
    EXPECT_EQ(GetNum(inst, "sprite_height"), -8);
    EXPECT_EQ(GetNum(inst, "sprite_xoffset"), 8);
    EXPECT_EQ(GetNum(inst, "sprite_yoffset"), -4);
    inst->i_spriteindex = -1;
    for (const char* name : {"sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset", "image_number"}) {
        EXPECT_EQ(GetNum(inst, name), 0) << name;
    }
}

// Sprite 2 has four frames; no other sprite exists.
int32_t FourFramesForSpriteTwo(int32_t sprite) { return sprite == 2 ? 4 : -1; }

TEST_F(InstanceVarTest, SpriteIndexKeepsTheFrameInsideTheNewSprite) {
    g_InstanceLinks.spriteFrameCount = FourFramesForSpriteTwo;
    // The second row writes sprite 2 over sprite 2, so the frame check and the dirty box follow
    // even when the sprite stays the same. Frame 5 is outside 0 to 3 and goes back to 0 without
    // wrapping to 1. In the last row the frame keeps its fraction, 2.5, while the sprite index
    // loses its own.
    const struct {
        double imageIndex;
        double sprite;
        double readIndex;
        double frames;
    } cases[] = {
        {3, 2, 3, 4},    // inside the four frames
        {5, 2, 0, 4},    // past them: back to the first
        {1, 7, 0, 0},    // no such sprite: no frames
        {2.5, 2.9, 2.5, 4},  // the index truncated
    };
    for (const auto& c : cases) {
        // Comes first, because the sprite write is what checks the frame against the new sprite.
        ASSERT_TRUE(Set(inst, "image_index", Real(c.imageIndex)));
        // Cleared in between, so the dirty flag found later must come from the sprite write.
        inst->i_bboxdirty = false;
        ASSERT_TRUE(Set(inst, "sprite_index", Real(c.sprite)));
        EXPECT_EQ(GetNum(inst, "sprite_index"), std::trunc(c.sprite));
        EXPECT_EQ(GetNum(inst, "image_index"), c.readIndex) << c.sprite;
        EXPECT_EQ(GetNum(inst, "image_number"), c.frames) << c.sprite;
        EXPECT_TRUE(inst->i_bboxdirty);
    }
}

// A room with a user layer 10 and a depth layer 20 that it made itself.
std::map<int32_t, std::vector<CInstance*>> s_layers;
// Kind 0 is a layer the game's user made, 1 a depth layer, and -1 means there is no such layer.
int32_t TestLayerKind(int32_t id) { return id == 10 ? 0 : id == 20 ? 1 : -1; }
void TestLayerDetach(CInstance* i) {
    // Searches each layer, so it works without knowing where the instance is and does nothing if
    // it is on none.
    for (auto& [id, members] : s_layers) std::erase(members, i);
}
bool TestLayerAdd(int32_t id, CInstance* i) {
    // Refuses an unknown id before touching the map, where the subscript would otherwise create
    // that layer.
    if (TestLayerKind(id) < 0) return false;
    s_layers[id].push_back(i);
    return true;
}

TEST_F(InstanceVarTest, LayerMovesTheInstanceBetweenTheRoomsLayers) {
    // An instance that is on no layer reads -1.
    EXPECT_EQ(GetNum(inst, "layer"), -1);
    s_layers.clear();
    g_BuiltinVariableLinks.layerKind = TestLayerKind;
    g_BuiltinVariableLinks.layerDetachInstance = TestLayerDetach;
    g_BuiltinVariableLinks.layerAddInstance = TestLayerAdd;

    ASSERT_TRUE(Set(inst, "layer", Real(10.9)));  // truncated
    EXPECT_EQ(GetNum(inst, "layer"), 10);
    EXPECT_EQ(s_layers[10], std::vector<CInstance*>{inst});

    // A move takes the instance off its old layer first, so it is never a member of two.
    ASSERT_TRUE(Set(inst, "layer", Real(20)));
    EXPECT_TRUE(s_layers[10].empty());
    EXPECT_EQ(s_layers[20], std::vector<CInstance*>{inst});
    EXPECT_EQ(GetNum(inst, "layer"), -1);  // a depth layer is not shown

    // The write still returns true. The instance leaves its old layer, and the field keeps the 99
    // although nothing was joined. i_onlayer is therefore what tells whether i_layer means a real
    // layer.
    ASSERT_TRUE(Set(inst, "layer", Real(99)));  // no such layer: on none
    EXPECT_TRUE(s_layers[20].empty());
    EXPECT_FALSE(inst->i_onlayer);
    EXPECT_EQ(inst->i_layer, 99);
    EXPECT_EQ(GetNum(inst, "layer"), -1);
}

TEST_F(InstanceVarTest, ReadOnlyRowsRefuseWritesQuietly) {
    g_ErrorOccurred = false;
    // Set through the field because the variable refuses writes. A value of its own makes the read
    // at the end meaningful.
    inst->i_pathindex = 3;
    const char* names[] = {"object_index", "id", "bbox_left", "bbox_right", "bbox_top", "bbox_bottom",
                           "image_number", "sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset",
                           "path_index"};
    for (const char* name : names) {
        const double before = GetNum(inst, name);
        // Refused with false, and the value read before the attempt must still be there
        // afterwards.
        EXPECT_FALSE(Set(inst, name, Real(1234))) << name;
        EXPECT_EQ(GetNum(inst, name), before) << name;
    }
    EXPECT_EQ(GetNum(inst, "id"), inst->i_id);
    EXPECT_EQ(GetNum(inst, "path_index"), 3);
    EXPECT_EQ(log.text, "");
    EXPECT_FALSE(g_ErrorOccurred);
}

TEST_F(InstanceVarTest, WritesByInstanceIdAndToEveryInstance) {
    CInstance* second = Create(0);
    RValue v = Real(7);
    // An instance id as target reaches that one instance. The write goes through the same coupling
    // as a direct one: hspeed 7 with vspeed 0 also makes speed 7, and the first instance stays at
    // 0.
    EXPECT_TRUE(Variable_SetValue_Target(second->i_id, Id("hspeed"), VARIABLE_NO_INDEX, &v));
    EXPECT_EQ(second->i_hspeed, 7.0f);
    EXPECT_EQ(second->i_speed, 7.0f);
    EXPECT_EQ(inst->i_hspeed, 0.0f);
    v = Real(2);
    // The target -3 stands for every instance, so alarm 4 is set on both.
    EXPECT_TRUE(Variable_SetValue_Target(-3, Id("alarm"), 4, &v));
    EXPECT_EQ(inst->i_timer[4], 2);
    EXPECT_EQ(second->i_timer[4], 2);
    RValue r = Real(0);
    // Going through a target does not get round the read-only rule, but reading the id that way
    // works.
    EXPECT_FALSE(Variable_SetValue_Target(second->i_id, Id("id"), VARIABLE_NO_INDEX, &v));
    EXPECT_TRUE(Variable_GetValue_Target(second->i_id, Id("id"), VARIABLE_NO_INDEX, &r));
    EXPECT_EQ(r.val, second->i_id);
}

// Code may run with the global object as its self: instance rows have
// nothing to read or write there.
TEST_F(InstanceVarTest, ObjectsThatAreNotInstancesHaveNoInstanceFields) {
    // An object of no particular kind. Passing it as an instance pointer does not make it one, so
    // each row has to turn it away before using instance fields.
    ZRObjectBase* plain = AllocateObject(0, KIND_UNSET, false);
    // Both directions must return false, and the -5 still being there at the end shows that the
    // failed reads left the result alone.
    RValue r = Real(-5);
    RValue v = Real(3);
    for (const char* name : {"x", "alarm", "depth", "layer", "bbox_left", "image_single"}) {
        EXPECT_FALSE(Variable_GetValue_Direct(AsInstance(plain), Id(name), 0, &r)) << name;
        EXPECT_FALSE(Variable_SetValue_Direct(AsInstance(plain), Id(name), 0, &v)) << name;
    }
    EXPECT_EQ(r.val, -5);
    FreeObject(plain);
}

}  // namespace
