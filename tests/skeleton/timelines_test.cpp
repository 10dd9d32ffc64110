/*
 * Checks how animation timelines change a skeleton: bone values, attachments, colours, draw order,
 * IK settings, mesh deforms, events and curve percents. Most tests share one JSON skeleton, which
 * is read afresh for each test, posed, and then changed by applying a named animation at chosen
 * times. Applied values stay on the skeleton, so within a test a later step starts from what the
 * earlier one left unless the pose is reset. The last two tests build their own input: one
 * overfills the event buffer, the other works on timelines directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "skeleton/animation/animation.h"
#include "skeleton/attachments/attachment.h"
#include "skeleton/constraints/constraints.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/data/slot.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton_test_support.h"

namespace {

// Owns one skeleton made from data it only borrows, so the data has to outlive it.
struct Posed {
    explicit Posed(SkeletonData* data) : skeleton(Skeleton_Create(data)) {}
    ~Posed() { Skeleton_Dispose(skeleton); }
    Skeleton* skeleton;
};

// Applies an animation from lastTime to time and collects the names of the
// fired events' data with their times.
std::vector<std::string> Fire(const Animation* animation, Skeleton* skeleton, float lastTime, float time, bool loop) {
    // The third field is the capacity, and the count starts at 0. A fired time is written in
    // tenths, so an event at 1.0 reads "mid@10".
    Event* buffer[64];
    FiredEvents fired{buffer, 0, 64};
    Animation_Apply(animation, skeleton, lastTime, time, loop, &fired);
    std::vector<std::string> names;
    for (int i = 0; i < fired.count; ++i)
        names.push_back(std::string(buffer[i]->data->name) + "@" + std::to_string(static_cast<int>(buffer[i]->time * 10)));
    return names;
}

// Some entries are there for edge cases: slot "u" has no attachment and only makes the draw order
// three long, "ghost" names nothing in the skin, and the second draw order key has no offsets.
// "child" and "copy" differ only in the deform flag.
const char kAnimated[] = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "rotation": 5}],
  "slots": [{"name": "s", "bone": "root", "attachment": "head"}, {"name": "t", "bone": "root", "attachment": "mesh"},
            {"name": "u", "bone": "root"}],
  "ik": [{"name": "ik", "bones": ["arm"], "target": "root"}],
  "skins": {"default": {"s": {"head": {"path": "head"}, "body": {"path": "body"}},
                        "t": {"mesh": {"type": "mesh", "path": "skin", "uvs": [0,0,1,0,0,1], "triangles": [0,1,2],
                                       "vertices": [0,0,1,0,0,1]},
                              "child": {"type": "linkedmesh", "parent": "mesh", "path": "head"},
                              "copy": {"type": "linkedmesh", "parent": "mesh", "path": "head", "deform": false}}}},
  "events": {"start": {}, "end": {}, "mid": {}},
  "animations": {
    "turn": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 350}, {"time": 1, "angle": 10}],
                               "translate": [{"time": 0, "x": 0, "curve": "stepped"}, {"time": 1, "x": 10},
                                             {"time": 2, "x": 20}],
                               "scale": [{"time": 0.5, "x": 2, "y": 3}]}}},
    "swap": {"slots": {"s": {"attachment": [{"time": 0, "name": "body"}, {"time": 1, "name": "ghost"},
                                            {"time": 2, "name": null}, {"time": 3, "name": "head"}],
                             "color": [{"time": 0, "color": "ff0000ff"}, {"time": 1, "color": "0000ffff"}]}}},
    "order": {"drawOrder": [{"time": 0, "offsets": [{"slot": "s", "offset": 2}]}, {"time": 1}]},
    "bend": {"ik": {"ik": [{"time": 0, "mix": 0, "bendPositive": false}, {"time": 1, "mix": 1}]}},
    "wobble": {"deform": {"default": {"t": {"mesh": [{"time": 0}, {"time": 1, "vertices": [4, 4]}]}}}},
    "beats": {"events": [{"time": 0, "name": "start"}, {"time": 1, "name": "mid"}, {"time": 1, "name": "mid"},
                         {"time": 2, "name": "end"}]}
  }})";

// Members are destroyed in reverse order, so the skeleton goes before the reader disposes the data
// it was built from. Keep the reader declared above the skeleton's owner.
class Timelines : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can use the data and
    // skeleton without checking them.
    void SetUp() override {
        data = reader.Read(kAnimated);
        ASSERT_NE(data, nullptr) << reader.Error();
        posed = std::make_unique<Posed>(data);
        s = posed->skeleton;
    }
    const Animation* A(const char* name) { return SkeletonData_FindAnimation(data, name); }
    SkeletonReader reader;
    SkeletonData* data = nullptr;
    std::unique_ptr<Posed> posed;
    // Borrowed from posed, which disposes it.
    Skeleton* s = nullptr;
};

TEST_F(Timelines, BoneKeysInterpolateAndHold) {
    Bone* arm = s->bones[1];
    struct Case {
        float time;
        float rotation, x, scaleX;
    };
    // Keys are relative to the setup pose: at time 1 the angle 10 plus the setup 5 gives 15. At
    // time 0 the scale is still 1 because its first key is at 0.5.
    const Case cases[] = {
        {0.0f, 355.0f, 0.0f, 1.0f},
        // 350 to 10 goes through 0: half way is 360 (0) from the setup 5.
        {0.5f, 365.0f, 0.0f, 2.0f},  // stepped x holds the previous frame's value
        {1.0f, 15.0f, 10.0f, 2.0f},
        {1.5f, 15.0f, 15.0f, 2.0f},
        {9.0f, 15.0f, 20.0f, 2.0f},  // after the last frame: its values
    };
    for (const Case& c : cases) {
        // Starts each row from the setup pose, so a value a timeline leaves unwritten can't be
        // carried over from the row before.
        Skeleton_SetBonesToSetupPose(s);
        Animation_Apply(A("turn"), s, -1.0f, c.time, false, nullptr);
        // Angles may differ by whole turns: both sides are shifted to positive and reduced, so 365
        // and 5 match. The expected angles keep clear of 0, where a tiny error would land near
        // 360.
        EXPECT_NEAR(std::fmod(arm->rotation + 720.0f, 360.0f), std::fmod(c.rotation + 720.0f, 360.0f), 1e-3f)
            << c.time;
        EXPECT_NEAR(arm->x, c.x, 1e-4f) << c.time;
        EXPECT_NEAR(arm->scaleX, c.scaleX, 1e-4f) << c.time;
    }
    // Before a timeline's first frame nothing is written.
    Skeleton_SetBonesToSetupPose(s);
    Animation_Apply(A("turn"), s, -1.0f, 0.25f, false, nullptr);
    EXPECT_EQ(arm->scaleX, 1.0f);
    // Half the alpha goes half way from the current value.
    Skeleton_SetBonesToSetupPose(s);
    // The pose was just reset, so x goes from 0 halfway to 20, and the rotation from 5 halfway to
    // 15.
    Animation_Mix(A("turn"), s, -1.0f, 2.0f, false, nullptr, 0.5f);
    EXPECT_NEAR(arm->x, 10.0f, 1e-4f);
    EXPECT_NEAR(arm->rotation, 10.0f, 1e-3f);
}

TEST_F(Timelines, LoopingWrapsTheTimeByTheDuration) {
    Bone* arm = s->bones[1];
    // The duration is 2, the time of the last translate key. The second call, at 3.5, wraps to
    // 1.5, halfway between x 10 and 20.
    Animation_Apply(A("turn"), s, -1.0f, 2.5f, true, nullptr);
    EXPECT_NEAR(arm->x, 0.0f, 1e-4f);  // 2.5 mod 2 = 0.5: still the stepped 0
    Animation_Apply(A("turn"), s, -1.0f, 3.5f, true, nullptr);
    EXPECT_NEAR(arm->x, 15.0f, 1e-4f);
}

TEST_F(Timelines, AttachmentAndColourKeys) {
    Slot* slot = s->slots[0];
    struct Case {
        float time;
        const char* attachment;  // null: none
    };
    // At 1.5 the key names an attachment the skin lacks, at 2.5 the key's name is null; both leave
    // the slot empty.
    const Case cases[] = {{0.5f, "body"}, {1.5f, nullptr}, {2.5f, nullptr}, {3.5f, "head"}};
    for (const Case& c : cases) {
        Animation_Apply(A("swap"), s, -1.0f, c.time, false, nullptr);
        // The fatal check stops the test before the name is read through a null attachment.
        if (c.attachment == nullptr) EXPECT_EQ(slot->attachment, nullptr) << c.time;
        else ASSERT_NE(slot->attachment, nullptr) << c.time;
        if (c.attachment != nullptr) { EXPECT_STREQ(slot->attachment->name, c.attachment) << c.time; }
    }
    Animation_Apply(A("swap"), s, -1.0f, 0.5f, false, nullptr);
    EXPECT_FLOAT_EQ(slot->r, 0.5f);
    EXPECT_FLOAT_EQ(slot->b, 0.5f);
    Animation_Apply(A("swap"), s, -1.0f, 1.0f, false, nullptr);
    EXPECT_EQ(slot->r, 0.0f);
    EXPECT_EQ(slot->b, 1.0f);
    // Blends from the blue left by the call above: red goes from 0 halfway to the 1 of the first
    // key.
    Animation_Mix(A("swap"), s, -1.0f, 0.0f, false, nullptr, 0.5f);
    EXPECT_FLOAT_EQ(slot->r, 0.5f);
}

TEST_F(Timelines, DrawOrderKeysAndTheSetupOrder) {
    // Offset 2 moves slot 0 from place 0 to place 2, and the other two close up in their setup
    // order.
    Animation_Apply(A("order"), s, -1.0f, 0.5f, false, nullptr);
    EXPECT_EQ(s->drawOrder[0], s->slots[1]);
    EXPECT_EQ(s->drawOrder[1], s->slots[2]);
    EXPECT_EQ(s->drawOrder[2], s->slots[0]);
    Animation_Apply(A("order"), s, -1.0f, 1.5f, false, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s->drawOrder[i], s->slots[i]);
}

TEST_F(Timelines, IkKeysSetMixAndBendDirection) {
    IkConstraint* ik = s->ikConstraints[0];
    Animation_Apply(A("bend"), s, -1.0f, 0.5f, false, nullptr);
    EXPECT_FLOAT_EQ(ik->mix, 0.5f);
    // The direction isn't blended: between keys it is the earlier key's, and a key without
    // bendPositive, like the one at 1, gives 1.
    EXPECT_EQ(ik->bendDirection, -1);
    Animation_Apply(A("bend"), s, -1.0f, 1.0f, false, nullptr);
    EXPECT_EQ(ik->bendDirection, 1);
}

TEST_F(Timelines, DeformReachesTheMeshAndMeshesThatInheritIt) {
    Slot* slot = s->slots[1];
    Animation_Apply(A("wobble"), s, -1.0f, 0.5f, false, nullptr);
    // Three vertices of x and y make six floats. The key at 1 offsets only the first pair by 4, so
    // halfway its x is 0 + 2, while the others keep their setup values.
    ASSERT_EQ(slot->attachmentVerticesCount, 6);
    EXPECT_FLOAT_EQ(slot->attachmentVertices[0], 2.0f);
    EXPECT_FLOAT_EQ(slot->attachmentVertices[2], 1.0f);  // setup vertices under the offsets
    EXPECT_FLOAT_EQ(slot->attachmentVertices[4], 0.0f);

    Skeleton_SetAttachment(s, "t", "child");
    Animation_Apply(A("wobble"), s, -1.0f, 1.0f, false, nullptr);
    EXPECT_EQ(slot->attachmentVerticesCount, 6);
    EXPECT_FLOAT_EQ(slot->attachmentVertices[0], 4.0f);

    Skeleton_SetAttachment(s, "t", "copy");  // does not inherit the deform
    Animation_Apply(A("wobble"), s, -1.0f, 1.0f, false, nullptr);
    // The count was 6 before the switch, so the deformed vertices of the former mesh are not kept
    // for this one.
    EXPECT_EQ(slot->attachmentVerticesCount, 0);
}

TEST_F(Timelines, EventsFireOnceWhenThePlayHeadPassesThem) {
    const Animation* beats = A("beats");
    struct Case {
        float lastTime, time;
        bool loop;
        std::vector<std::string> fired;
    };
    // The window excludes lastTime and includes time: 0 to 0.5 does not repeat "start", while 0.5
    // to 1 fires both events at 1. With looping, 4.0 wraps to 0, which still reaches the event at
    // 0.
    const Case cases[] = {
        {-1.0f, 0.0f, false, {"start@0"}},
        {0.0f, 0.5f, false, {}},
        {0.5f, 1.0f, false, {"mid@10", "mid@10"}},
        {1.0f, 1.5f, false, {}},
        {1.5f, 3.0f, false, {"end@20"}},
        {2.0f, 3.0f, false, {}},
        // The clock wrapped: the rest up to the end, then from the start.
        {1.5f, 2.5f, true, {"end@20", "start@0"}},
        {1.5f, 4.0f, true, {"end@20", "start@0"}},
        {-1.0f, -0.5f, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fire(beats, s, c.lastTime, c.time, c.loop), c.fired) << c.lastTime << " " << c.time;
}

TEST(TimelineEvents, MoreEventsThanTheBufferHoldsOverrunNothing) {
    SkeletonReader reader;
    std::string frames;
    for (int i = 0; i < 100; ++i) frames += std::string(i ? "," : "") + "{\"time\": 0, \"name\": \"e\"}";
    SkeletonData* d = reader.Read(R"({"bones": [], "events": {"e": {}}, "animations": {"a": {"events": [)" + frames +
                                  "]}}}");
    ASSERT_NE(d, nullptr) << reader.Error();
    Posed p(d);
    // One slot more than the capacity passed on, holding null as a marker: a 65th event written
    // would overwrite it. All 100 events lie at time 0, inside the window applied.
    Event* buffer[65];
    buffer[64] = nullptr;
    FiredEvents fired{buffer, 0, 64};
    Animation_Apply(d->animations[0], p.skeleton, -1.0f, 1.0f, false, &fired);
    EXPECT_EQ(fired.count, 64);
    EXPECT_EQ(buffer[64], nullptr);
}

TEST(TimelineCurves, PercentsOfEachKind) {
    RotateTimeline* t = RotateTimeline_Create(3);
    for (int i = 0; i < 3; ++i) RotateTimeline_SetFrame(t, i, static_cast<float>(i), 0.0f);
    CurveTimeline_SetStepped(t, 0);
    // Both control points lie on the diagonal, so this curve should follow the straight line,
    // within a small tolerance.
    CurveTimeline_SetCurve(t, 1, 0.25f, 0.25f, 0.75f, 0.75f);
    CurveTimeline_SetCurve(t, 2, 0.5f, 0.5f, 0.5f, 0.5f);  // the last frame starts no interval
    EXPECT_EQ(CurveTimeline_GetCurvePercent(t, 0, 0.7f), 0.0f);
    EXPECT_EQ(CurveTimeline_GetCurvePercent(t, 1, 0.0f), 0.0f);
    EXPECT_EQ(CurveTimeline_GetCurvePercent(t, 1, 1.0f), 1.0f);
    EXPECT_NEAR(CurveTimeline_GetCurvePercent(t, 1, 0.5f), 0.5f, 0.01f);
    // A percent below 0 is clamped to 0.
    EXPECT_EQ(CurveTimeline_GetCurvePercent(t, 1, -3.0f), 0.0f);
    CurveTimeline_SetLinear(t, 1);
    EXPECT_EQ(CurveTimeline_GetCurvePercent(t, 1, 0.3f), 0.3f);
    // An ease-in curve stays below the line.
    CurveTimeline_SetCurve(t, 1, 0.9f, 0.0f, 1.0f, 0.1f);
    EXPECT_LT(CurveTimeline_GetCurvePercent(t, 1, 0.5f), 0.25f);
    Timeline_Dispose(t);
    // One frame: no curve block at all.
    ColorTimeline* one = ColorTimeline_Create(1);
    // Curves belong to the intervals between frames, and a single frame has none. Zero frames give
    // no timeline, so the null result needs no dispose.
    EXPECT_EQ(one->curvesCount, 0);
    EXPECT_EQ(ColorTimeline_Create(0), nullptr);
    Timeline_Dispose(one);
}

}  // namespace
