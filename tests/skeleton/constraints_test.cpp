/*
 * Poses small skeletons that carry IK, transform or path constraints and compares the resulting
 * world transforms with values worked out by hand. Each test sets y up, reads JSON, builds a
 * skeleton and calls Skeleton_UpdateWorldTransform, which poses the bones and applies the
 * constraints in one pass. A mix or attachment changed afterwards takes effect at the next such
 * call. The guard, the reader and the skeleton are declared in that order, so they are torn down
 * in reverse and the skeleton goes before the data it was made from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "skeleton/constraints/constraints.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/data/slot.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton_test_support.h"

namespace {

constexpr float kEps = 1e-3f;

// Disposes the skeleton at the end of the scope, also when a failed ASSERT leaves the test early.
// The data is not disposed here.
struct Posed {
    explicit Posed(SkeletonData* data) : skeleton(Skeleton_Create(data)) {}
    ~Posed() { Skeleton_Dispose(skeleton); }
    Bone* bone(const char* name) { return Skeleton_FindBone(skeleton, name); }
    Skeleton* skeleton;
};

// Holds the process-wide y-down flag at 0 for one scope and then restores the earlier value, so
// that tests do not depend on the order they run in.
struct YUp {
    YUp() : saved(Bone_IsYDown()) { Bone_SetYDown(0); }
    ~YUp() { Bone_SetYDown(saved); }
    int32_t saved;
};

// The tip of a bone: its origin plus its length along its x axis.
void Tip(const Bone* b, float* x, float* y) { Bone_LocalToWorld(b, b->data->length, 0.0f, x, y); }

std::string TwoBoneArm(const std::string& target, const std::string& ikExtra) {
    // The target text becomes part of the bone's object, while the extra text follows the last
    // member of the constraint and so has to bring its own leading comma. Both bones are 10 long
    // and the lower one starts at the upper one's tip, which gives the arm a reach of 20.
    return R"({"bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 10},
        {"name": "lower", "parent": "upper", "x": 10, "length": 10},
        {"name": "target", "parent": "root", )" + target + R"(}],
        "ik": [{"name": "reach", "bones": ["upper", "lower"], "target": "target")" + ikExtra + "}]}";
}

TEST(SkeletonConstraints, TwoBoneIkBendsTheChainOntoTheTarget) {
    YUp up;
    struct Case {
        const char* target;
        const char* extra;
        float tipX, tipY;  // where the lower bone's tip ends
        float lowerRotation;
    };
    // The target (10, 10) is about 14.14 away, the diagonal of a square with side 10, so the two
    // bones of 10 meet at a right angle. Bent the positive way the upper bone lies along x and the
    // lower one points up, hence 90. The target (0, 30) lies beyond the reach of 20, so the tip
    // stops at (0, 20). The target (20, 0) is exactly at full reach.
    const Case cases[] = {
        {R"("x": 10, "y": 10)", "", 10.0f, 10.0f, 90.0f},
        // Bent the other way the upper bone points up and the lower one along x.
        {R"("x": 10, "y": 10)", R"(, "bendPositive": false)", 10.0f, 10.0f, 0.0f},
        // Out of reach: the chain points straight at the target.
        {R"("x": 0, "y": 30)", "", 0.0f, 20.0f, 90.0f},
        {R"("x": 20, "y": 0)", "", 20.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SkeletonReader reader;
        SkeletonData* d = reader.Read(TwoBoneArm(c.target, c.extra));
        ASSERT_NE(d, nullptr) << reader.Error();
        Posed p(d);
        Skeleton_UpdateWorldTransform(p.skeleton);
        float x, y;
        Tip(p.bone("lower"), &x, &y);
        EXPECT_NEAR(x, c.tipX, kEps) << c.target << c.extra;
        EXPECT_NEAR(y, c.tipY, kEps) << c.target << c.extra;
        // Both bends put the tip on the same point, so the rotation is what tells them apart.
        EXPECT_NEAR(Bone_GetWorldRotationX(p.bone("lower")), c.lowerRotation, kEps) << c.target << c.extra;
        // Constraints write world transforms only.
        EXPECT_EQ(p.bone("lower")->rotation, 0.0f);
    }
}

TEST(SkeletonConstraints, IkWithoutMixRecomputesOnlyTheChild) {
    YUp up;
    SkeletonReader reader;
    SkeletonData* d = reader.Read(TwoBoneArm(R"("x": 10, "y": 10)", R"(, "mix": 0)"));
    ASSERT_NE(d, nullptr) << reader.Error();
    Posed p(d);
    Skeleton_UpdateWorldTransform(p.skeleton);
    float x, y;
    Tip(p.bone("lower"), &x, &y);
    // With a mix of 0 the arm keeps its setup pose, stretched along x: 10 + 10 = 20.
    EXPECT_NEAR(x, 20.0f, kEps);
    EXPECT_NEAR(y, 0.0f, kEps);
    // Half the mix: half way between the pose and the solution.
    p.skeleton->ikConstraints[0]->mix = 0.5f;
    Skeleton_UpdateWorldTransform(p.skeleton);
    // The full solution leaves the upper bone at 0 and turns the lower one to 90, so half the mix
    // gives 45.
    EXPECT_NEAR(Bone_GetWorldRotationX(p.bone("lower")), 45.0f, kEps);
}

TEST(SkeletonConstraints, OneBoneIkAimsAtTheTargetAlsoFromARootBone) {
    YUp up;
    struct Case {
        const char* bones;
        float rotation;
    };
    // In the first case the target is 10 straight above the bone, so it aims at 90 degrees. In the
    // second the target is a child of the aiming bone and stands at (5 - 10, 5 + 0) = (-5, 5)
    // before the bone turns, which is straight to its left.
    const Case cases[] = {
        {R"([{"name": "root"}, {"name": "aim", "parent": "root", "x": 5, "y": 5, "length": 3},
             {"name": "target", "parent": "root", "x": 5, "y": 15}])", 90.0f},
        // The constrained bone is the root: the target is measured in skeleton space.
        {R"([{"name": "aim", "x": 5, "y": 5, "length": 3}, {"name": "target", "parent": "aim", "x": -10, "y": 0}])",
         180.0f},
    };
    for (const Case& c : cases) {
        SkeletonReader reader;
        SkeletonData* d = reader.Read(std::string(R"({"bones": )") + c.bones +
                                      R"(, "ik": [{"name": "i", "bones": ["aim"], "target": "target"}]})");
        ASSERT_NE(d, nullptr) << reader.Error();
        Posed p(d);
        Skeleton_UpdateWorldTransform(p.skeleton);
        // Half a turn may come out as 180 or -180, which are the same direction, so the sign is
        // dropped.
        EXPECT_NEAR(std::fabs(Bone_GetWorldRotationX(p.bone("aim"))), c.rotation, kEps) << c.bones;
    }
}

TEST(SkeletonConstraints, TwoBoneIkOnARootParentStaysFinite) {
    YUp up;
    SkeletonReader reader;
    // The upper bone has no parent whose matrix could be used to convert the target, and the
    // target itself hangs from that bone. It stands at (10, 10) when the arm is solved, and the
    // solution leaves the upper bone at 0 degrees, so the expected tip is (10, 10) as well.
    SkeletonData* d = reader.Read(R"({"bones": [{"name": "upper", "length": 10},
        {"name": "lower", "parent": "upper", "x": 10, "length": 10}, {"name": "target", "parent": "upper", "x": 10, "y": 10}],
        "ik": [{"name": "reach", "bones": ["upper", "lower"], "target": "target"}]})");
    ASSERT_NE(d, nullptr) << reader.Error();
    Posed p(d);
    Skeleton_UpdateWorldTransform(p.skeleton);
    float x, y;
    Tip(p.bone("lower"), &x, &y);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
    EXPECT_NEAR(x, 10.0f, kEps);
    EXPECT_NEAR(y, 10.0f, kEps);
}

TEST(SkeletonConstraints, TransformConstraintPullsTowardItsTarget) {
    YUp up;
    SkeletonReader reader;
    // The constraint's own x and rotation are offsets added to what is taken from the leader. All
    // mixes start at 0, so the first update has to leave the follower where its parent puts it.
    SkeletonData* d = reader.Read(R"({"bones": [{"name": "root"},
        {"name": "follower", "parent": "root", "x": 1, "y": 1},
        {"name": "leader", "parent": "root", "x": 20, "y": 10, "rotation": 60, "scaleX": 2, "scaleY": 3},
        {"name": "flat", "parent": "root", "scaleX": 0}],
        "transform": [{"name": "t", "bones": ["follower", "flat"], "target": "leader", "x": 5, "rotation": 10,
                       "rotateMix": 0, "translateMix": 0, "scaleMix": 0, "shearMix": 0}]})");
    ASSERT_NE(d, nullptr) << reader.Error();
    Posed p(d);
    TransformConstraint* t = p.skeleton->transformConstraints[0];
    Bone* follower = p.bone("follower");
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_NEAR(follower->worldX, 1.0f, kEps);
    EXPECT_NEAR(follower->a, 1.0f, kEps);

    t->rotateMix = t->translateMix = t->scaleMix = t->shearMix = 1.0f;
    Skeleton_UpdateWorldTransform(p.skeleton);
    const Bone* leader = p.bone("leader");
    float ox, oy;
    // The offset is measured in the leader's space, so its rotation and scale apply: 5 becomes 10
    // at 60 degrees, which gives about (25, 18.66).
    Bone_LocalToWorld(leader, 5.0f, 0.0f, &ox, &oy);
    EXPECT_NEAR(follower->worldX, ox, kEps);
    EXPECT_NEAR(follower->worldY, oy, kEps);
    // The leader's 60 plus the offset of 10.
    EXPECT_NEAR(Bone_GetWorldRotationX(follower), 70.0f, kEps);
    EXPECT_NEAR(Bone_GetWorldScaleX(follower), 2.0f, kEps);
    EXPECT_NEAR(Bone_GetWorldScaleY(follower), 3.0f, kEps);
    // A zero scale column is not divided by: its factor is 0.
    const Bone* flat = p.bone("flat");
    EXPECT_EQ(flat->a, 0.0f);
    EXPECT_EQ(flat->c, 0.0f);
    EXPECT_TRUE(std::isfinite(flat->b) && std::isfinite(flat->d));
}

// A straight path from (0, 0) to (100, 0) whose control points sit at the
// thirds, so that its parameter runs evenly; closed, it runs back again.
std::string StraightPath(bool closed, bool constantSpeed, const std::string& constraint) {
    // Each of the two path points is stored as incoming handle, point, outgoing handle, so 6
    // vertices describe (0, 0) and (100, 0). The lengths are running totals: the way out ends at
    // 100 and the closing way back at 200. The second slot holds a bounding box, for constraints
    // whose target has no path.
    return std::string(R"({"bones": [{"name": "root"}, {"name": "b0", "parent": "root", "length": 10},
        {"name": "b1", "parent": "b0", "x": 10, "length": 10}],
        "slots": [{"name": "track", "bone": "root", "attachment": "line"}, {"name": "other", "bone": "root", "attachment": "box"}],
        "path": [)") + constraint + R"(],
        "skins": {"default": {"track": {"line": {"type": "path", "closed": )" + (closed ? "true" : "false") +
           R"(, "constantSpeed": )" + (constantSpeed ? "true" : "false") + R"(, "vertexCount": 6,
           "vertices": [33.333333, 0, 0, 0, 33.333333, 0, 66.666667, 0, 100, 0, 66.666667, 0],
           "lengths": [100, 200]}},
           "other": {"box": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 1, 0, 0, 1]}}}}})";
}

TEST(SkeletonConstraints, PathConstraintLaysBonesAlongThePath) {
    YUp up;
    struct Case {
        bool closed, constantSpeed;
        float position;
        float x0, x1;       // where the two bones start
        float rotation0;    // the first bone's world rotation
    };
    // The second bone starts one bone length, 10, further along the path, so position 50 gives 50
    // and 60. On the closed path of length 200, position -50 becomes 150, which is on the way back
    // at x 50. The next bone is at 160, thus x 40, and the first one points backwards at 180
    // degrees. Because the parameter runs evenly, the results are the same with and without
    // constant speed.
    const Case cases[] = {
        {false, false, 50.0f, 50.0f, 60.0f, 0.0f},
        {false, true, 50.0f, 50.0f, 60.0f, 0.0f},
        // Beyond the ends of an open path the first and last curves go on straight.
        {false, false, -20.0f, -20.0f, -10.0f, 0.0f},
        {false, true, 95.0f, 95.0f, 105.0f, 0.0f},
        // A closed path wraps around, also for negative positions.
        {true, false, 250.0f, 50.0f, 60.0f, 0.0f},
        {true, false, -50.0f, 50.0f, 40.0f, 180.0f},
        {true, true, 230.0f, 30.0f, 40.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SkeletonReader reader;
        char constraint[256];
        snprintf(constraint, sizeof constraint,
                 R"({"name": "p", "bones": ["b0", "b1"], "target": "track", "positionMode": "fixed", "position": %g})",
                 c.position);
        SkeletonData* d = reader.Read(StraightPath(c.closed, c.constantSpeed, constraint));
        ASSERT_NE(d, nullptr) << reader.Error();
        Posed p(d);
        Skeleton_UpdateWorldTransform(p.skeleton);
        const Bone* b0 = p.bone("b0");
        const Bone* b1 = p.bone("b1");
        const std::string label = std::to_string(c.closed) + std::to_string(c.constantSpeed) + std::to_string(c.position);
        EXPECT_NEAR(b0->worldX, c.x0, 0.05f) << label;
        EXPECT_NEAR(b0->worldY, 0.0f, 0.05f) << label;
        EXPECT_NEAR(b1->worldX, c.x1, 0.05f) << label;
        EXPECT_NEAR(std::fabs(Bone_GetWorldRotationX(b0)), c.rotation0, 0.05f) << label;
    }
}

TEST(SkeletonConstraints, PathConstraintWithoutAPathLeavesTheBonesAlone) {
    YUp up;
    SkeletonReader reader;
    // The target slot shows a bounding box, and later nothing at all. In both cases the second
    // bone stays at its setup position, 10 from the first.
    SkeletonData* d = reader.Read(StraightPath(false, true,
        R"({"name": "p", "bones": ["b0", "b1"], "target": "other", "positionMode": "fixed", "position": 50})"));
    ASSERT_NE(d, nullptr) << reader.Error();
    Posed p(d);
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_EQ(p.bone("b1")->worldX, 10.0f);
    Slot_SetAttachment(p.skeleton->slots[1], nullptr);
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_EQ(p.bone("b1")->worldX, 10.0f);
}

TEST(SkeletonConstraints, PathsTooShortToFollowAreIgnored) {
    YUp up;
    SkeletonReader reader;
    // One vertex makes no curve and the list of lengths is empty, so the constraint has to be
    // skipped before it looks anything up. The bone keeps its own x of 3.
    SkeletonData* d = reader.Read(R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root", "x": 3}],
        "slots": [{"name": "track", "bone": "root", "attachment": "line"}],
        "path": [{"name": "p", "bones": ["b"], "target": "track"}],
        "skins": {"default": {"track": {"line": {"type": "path", "vertexCount": 1, "vertices": [0, 0], "lengths": []}}}}})");
    ASSERT_NE(d, nullptr) << reader.Error();
    Posed p(d);
    Skeleton_UpdateWorldTransform(p.skeleton);
    EXPECT_EQ(p.bone("b")->worldX, 3.0f);
}

}  // namespace
