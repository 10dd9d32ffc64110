/*
 * Tests the animation state's tracks: replacing, mixing, queueing and looping, and the listener
 * calls that go with them. The fixture reads a one-bone skeleton whose animations hold the root at
 * a constant x, so the x after an apply tells which animation rules and how far a mix has come.
 * Update moves the clocks, while RootX applies the state and thereby also delivers events and
 * completions, so the order of the two decides what a test sees. The listener writes its calls to
 * globals, which SetUp resets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skeleton/animation/animation_state.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton_test_support.h"

namespace {

// Both keys of a translate timeline hold the same x, so the value depends on the mix and not on
// the time. The last key gives the duration: 1 for "one" and "three", 2 for "two" and 0.3 for
// "beeps".
const char kStateSkeleton[] = R"({"bones": [{"name": "root"}],
  "events": {"e1": {}, "e2": {}, "e3": {}},
  "animations": {
    "one": {"bones": {"root": {"translate": [{"time": 0, "x": 10}, {"time": 1, "x": 10}]}}},
    "two": {"bones": {"root": {"translate": [{"time": 0, "x": 20}, {"time": 2, "x": 20}]}}},
    "three": {"bones": {"root": {"translate": [{"time": 0, "x": 30}, {"time": 1, "x": 30}]}}},
    "beeps": {"events": [{"time": 0.1, "name": "e1"}, {"time": 0.2, "name": "e2"}, {"time": 0.3, "name": "e3"}]}
  }})";

// Listener calls as text: "<track> start|end|complete|event" (+ the event's
// name or the loop count).
std::vector<std::string> g_calls;
int32_t g_replaceOnEvent = -1;  // set a new animation on this track from an event

// kNames is indexed by the EventType value, so its order has to match the enum. event and loops
// are read only for the types that carry them.
void Listen(AnimationState* state, int32_t track, EventType type, Event* event, int32_t loops) {
    static const char* const kNames[] = {"start", "end", "complete", "event"};
    std::string call = std::to_string(track) + " " + kNames[type];
    if (type == ANIMATION_EVENT) call += std::string(" ") + event->data->name;
    if (type == ANIMATION_COMPLETE) call += " " + std::to_string(loops);
    g_calls.push_back(call);
    if (type == ANIMATION_EVENT && g_replaceOnEvent == track) {
        // Reset first so that the replacement happens once: the call below comes back into Listen
        // for its own end and start.
        g_replaceOnEvent = -1;
        AnimationState_SetAnimationByName(state, track, "one", true);
    }
}

class States : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_replaceOnEvent = -1;
        data = reader.Read(kStateSkeleton);
        ASSERT_NE(data, nullptr) << reader.Error();
        skeleton = Skeleton_Create(data);
        mixes = AnimationStateData_Create(data);
        state = AnimationState_Create(mixes);
        state->listener = &Listen;
    }
    // The state was made from mixes, so it goes first. data came from the reader and is not
    // released here.
    void TearDown() override {
        AnimationState_Dispose(state);
        AnimationStateData_Dispose(mixes);
        Skeleton_Dispose(skeleton);
    }
    Animation* A(const char* name) { return SkeletonData_FindAnimation(data, name); }
    // Goes back to the setup pose first, so that x comes from this apply alone and not from an
    // earlier one. Not a plain getter: the apply also fires pending events and completions.
    float RootX() {
        Skeleton_SetBonesToSetupPose(skeleton);
        AnimationState_Apply(state, skeleton);
        return skeleton->root->x;
    }
    SkeletonReader reader;
    SkeletonData* data = nullptr;
    Skeleton* skeleton = nullptr;
    AnimationStateData* mixes = nullptr;
    AnimationState* state = nullptr;
};

TEST_F(States, StartAndEndAroundReplacedEntries) {
    AnimationState_SetAnimation(state, 0, A("one"), true);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"0 start"}));
    AnimationState_SetAnimation(state, 0, A("two"), true);
    // The old entry's end is reported before the new entry's start.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"0 start", "0 end", "0 start"}));
    // Without a mix the old entry is gone at once and the new one rules.
    EXPECT_EQ(AnimationState_GetCurrent(state, 0)->previous, nullptr);
    EXPECT_EQ(RootX(), 20.0f);
    AnimationState_ClearTrack(state, 0);
    EXPECT_EQ(g_calls.back(), "0 end");
    EXPECT_EQ(AnimationState_GetCurrent(state, 0), nullptr);
}

TEST_F(States, MixingFadesFromTheOldPose) {
    AnimationStateData_SetMixByName(mixes, "one", "two", 1.0f);
    AnimationState_SetAnimation(state, 0, A("one"), true);
    AnimationState_Update(state, 0.1f);
    RootX();
    AnimationState_SetAnimation(state, 0, A("two"), true);
    TrackEntry* entry = AnimationState_GetCurrent(state, 0);
    ASSERT_NE(entry->previous, nullptr);
    EXPECT_EQ(entry->mixDuration, 1.0f);
    AnimationState_Update(state, 0.25f);
    // A quarter of the one-second mix has passed: 10 + (20 - 10) * 0.25 = 12.5.
    EXPECT_FLOAT_EQ(RootX(), 12.5f);
    // Brings the mix to 1.25 seconds, past its duration of 1, so "two" counts in full.
    AnimationState_Update(state, 1.0f);
    EXPECT_FLOAT_EQ(RootX(), 20.0f);
    EXPECT_EQ(entry->previous, nullptr);  // mixed in completely
}

TEST_F(States, AThirdAnimationEarlyInAMixKeepsTheOlderPose) {
    AnimationStateData_SetMixByName(mixes, "one", "two", 1.0f);
    AnimationStateData_SetMixByName(mixes, "two", "three", 1.0f);
    AnimationState_SetAnimation(state, 0, A("one"), true);
    AnimationState_SetAnimation(state, 0, A("two"), true);
    AnimationState_Update(state, 0.25f);  // a quarter into the mix
    AnimationState_SetAnimation(state, 0, A("three"), true);
    TrackEntry* entry = AnimationState_GetCurrent(state, 0);
    ASSERT_NE(entry->previous, nullptr);
    // At 0.25 of the mix "one" still has the larger share of the pose, so fading from it gives the
    // smaller jump; "two" is dropped.
    EXPECT_EQ(entry->previous->animation, A("one"));
    // Past half way the newer one is kept instead.
    AnimationState_Update(state, 0.75f);
    AnimationStateData_SetMixByName(mixes, "three", "two", 1.0f);
    AnimationState_SetAnimation(state, 0, A("two"), true);
    EXPECT_EQ(AnimationState_GetCurrent(state, 0)->previous->animation, A("three"));
}

TEST_F(States, LoopingEntriesCompleteOnEveryWrap) {
    AnimationState_SetAnimation(state, 0, A("one"), true);
    g_calls.clear();
    // The applies see the times 0, 0.5, 1.0, 1.5 and 2.0. The third and the fifth reach the end of
    // a one-second loop, and the loop count is passed along.
    for (int i = 0; i < 5; ++i) {
        RootX();
        AnimationState_Update(state, 0.5f);
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{"0 complete 1", "0 complete 2"}));
}

TEST_F(States, AnEntryThatDoesNotLoopCompletesOnceThenEnds) {
    AnimationState_SetAnimation(state, 0, A("one"), false);
    g_calls.clear();
    // The applies see 0, 0.6 and 1.2. The third passes the end at 1 and completes; an update after
    // it ends the entry and empties the track.
    for (int i = 0; i < 4; ++i) {
        RootX();
        AnimationState_Update(state, 0.6f);
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{"0 complete 1", "0 end"}));
    EXPECT_EQ(AnimationState_GetCurrent(state, 0), nullptr);
}

TEST_F(States, AQueuedEntryStartsItsMixBeforeTheEnd) {
    AnimationStateData_SetMixByName(mixes, "one", "two", 0.25f);
    AnimationState_SetAnimation(state, 0, A("one"), false);
    TrackEntry* queued = AnimationState_AddAnimation(state, 0, A("two"), true, 0.0f);
    // A delay of 0 asks for the default: the duration of "one" less the mix into "two", 1 - 0.25 =
    // 0.75.
    EXPECT_FLOAT_EQ(queued->delay, 0.75f);
    // An empty track takes a queued entry at once, without a start event.
    g_calls.clear();
    AnimationState_AddAnimation(state, 1, A("three"), true, 0.0f);
    EXPECT_EQ(AnimationState_GetCurrent(state, 1)->animation, A("three"));
    EXPECT_TRUE(g_calls.empty());
    float time = 0.0f;
    // The step of 0.125 is exact in binary, so the sums do not drift. The limit of 2 seconds keeps
    // a switch that never comes from looping forever.
    while (AnimationState_GetCurrent(state, 0)->animation == A("one") && time < 2.0f) {
        RootX();
        AnimationState_Update(state, 0.125f);
        time += 0.125f;
    }
    // The clock's last applied time reached 0.75 on the update after 0.875.
    EXPECT_FLOAT_EQ(time, 0.875f);
}

TEST_F(States, EventsReachTheListenersAndAReplacementStopsThem) {
    AnimationState_SetAnimation(state, 2, A("beeps"), false);
    AnimationState_Update(state, 0.5f);
    g_calls.clear();
    // All three events lie before 0.5, so one apply delivers them in time order, then the
    // completion, as 0.5 is past the duration of 0.3.
    RootX();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"2 event e1", "2 event e2", "2 event e3", "2 complete 1"}));

    AnimationState_SetAnimation(state, 2, A("beeps"), false);
    AnimationState_Update(state, 0.5f);
    g_calls.clear();
    // Listen now replaces the entry while the apply is still delivering its events. After e1 the
    // old entry is gone, so e2, e3 and the completion must not follow.
    g_replaceOnEvent = 2;
    RootX();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"2 event e1", "2 end", "2 start"}));
    EXPECT_EQ(AnimationState_GetCurrent(state, 2)->animation, A("one"));
}

// A bad track number or a null animation gives null, makes no listener call and leaves tracksCount
// alone.
TEST_F(States, TracksOutsideTheirRangeDoNothing) {
    EXPECT_EQ(AnimationState_SetAnimation(state, -1, A("one"), true), nullptr);
    EXPECT_EQ(AnimationState_SetAnimation(state, ANIMATION_STATE_MAX_TRACKS, A("one"), true), nullptr);
    EXPECT_EQ(AnimationState_SetAnimation(state, 0, nullptr, true), nullptr);
    EXPECT_EQ(AnimationState_AddAnimation(state, 1 << 30, A("one"), true, 0.0f), nullptr);
    EXPECT_EQ(state->tracksCount, 0);
    AnimationState_ClearTrack(state, -5);
    AnimationState_ClearTrack(state, 7);
    EXPECT_EQ(AnimationState_GetCurrent(state, 3), nullptr);
    EXPECT_TRUE(g_calls.empty());
    ASSERT_NE(AnimationState_SetAnimation(state, 3, A("one"), true), nullptr);
    // The count is the highest used track plus one, so tracks 0 to 2 are counted though empty.
    EXPECT_EQ(state->tracksCount, 4);
    AnimationState_ClearTracks(state);
    EXPECT_EQ(state->tracksCount, 0);
}

TEST_F(States, HigherTracksWriteOverLowerOnes) {
    AnimationState_SetAnimation(state, 0, A("one"), true);
    AnimationState_SetAnimation(state, 1, A("two"), true);
    EXPECT_EQ(RootX(), 20.0f);
    AnimationState_GetCurrent(state, 1)->mix = 0.5f;
    // Track 1 at half strength blends over the result of track 0: 10 + (20 - 10) * 0.5 = 15.
    EXPECT_EQ(RootX(), 15.0f);
}

}  // namespace
