// Gesture recognition driven frame by frame: fingers are mouse devices whose
// button 1 is held in the frame input; each frame runs the gesture step at a
// given time and the events it queued are read back with their maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/gesture/gesture.h"
#include "platform/input_state.h"
#include "value/abi/function_registry.h"
#include "value/buffer/buffer_test_support.h"

namespace {

// One delivered event copied out as text, so that numbers compare as they are printed, "40" and
// not 40.0. Two tests check the targets or the map id as well, but most compare only the subtypes
// and a few values.
struct Seen {
    int subtype;
    std::map<std::string, std::string> map;
    // The ids that the targetsAt link pushed for this event.
    std::vector<int32_t> targets;
};

class Gestures : public ::testing::Test {
protected:
    void SetUp() override {
        // The frame input, the settings and the links are globals shared with the code under test,
        // so they are put back to their defaults before and after each test.
        memset(&g_IOFrame, 0, sizeof(g_IOFrame));
        g_GestureSettings = GestureSettings{};
        g_GestureLinks = GestureLinks{};
        // Someone hears every event (an id no instance has), so every map is built.
        g_GestureLinks.targetsAt = [](int subtype, float, float, std::vector<int32_t>* ids) {
            // The subtype is part of the id, so a test can tell which event the hearer was asked
            // for: a tap (0) gives 100000, a flick (5) gives 100005.
            ids->push_back(100000 + subtype);
        };
        Gesture_Reset();
    }
    void TearDown() override {
        Gesture_Reset();
        g_GestureLinks = GestureLinks{};
        g_GestureSettings = GestureSettings{};
        memset(&g_IOFrame, 0, sizeof(g_IOFrame));
    }
    // Changes only the device's held state and, while down, its position. The state stays until
    // the next call, so a finger is held over many frames with one call. Lifting leaves the last
    // position in place, which is why a tap reports 40, 30 after Finger(0, false).
    static void Finger(int device, bool down, int x = 0, int y = 0) {
        g_IOFrame.mouseHeld[device][0] = down ? 1 : 0;
        if (down) {
            g_IOFrame.mouseX[device] = x;
            g_IOFrame.mouseY[device] = y;
        }
    }
    // One frame at `ms` milliseconds; the events it delivered.
    std::vector<Seen> Frame(double ms) {
        // The step takes microseconds: frame 16 is 16000.
        Gesture_Step(static_cast<int64_t>(ms * 1000));
        std::vector<Seen> out;
        // The map contents are copied now, because tests look at them after further steps have
        // run.
        for (const GestureEvent& e : Gesture_Events()) out.push_back({e.subtype, MapContents(e.map), e.targets});
        // Gathers the events of every frame, so that a test can ignore a frame's result and still
        // notice an unexpected event at the end.
        all.insert(all.end(), out.begin(), out.end());
        return out;
    }
    static std::vector<int> Subtypes(const std::vector<Seen>& events) {
        std::vector<int> s;
        for (const Seen& e : events) s.push_back(e.subtype);
        return s;
    }
    std::vector<Seen> all;
};

constexpr int kTap = 0, kDoubleTap = 1, kDragStart = 2, kDragging = 3, kDragEnd = 4, kFlick = 5;
constexpr int kPinchStart = 6, kPinchIn = 7, kPinchOut = 8, kPinchEnd = 9;
constexpr int kRotateStart = 10, kRotating = 11, kRotateEnd = 12;

TEST_F(Gestures, AShortClickIsOneTapAtTheRelease) {
    // Targets: instance 100000 + subtype, wherever the point is.
    Finger(0, true, 40, 30);
    EXPECT_TRUE(Frame(0).empty());
    EXPECT_TRUE(Frame(16).empty());
    Finger(0, false);
    const std::vector<Seen> e = Frame(50);
    ASSERT_EQ(Subtypes(e), std::vector<int>{kTap});
    EXPECT_EQ(e[0].map.at("tapcount"), "1");
    EXPECT_EQ(e[0].map.at("rawposX"), "40");
    EXPECT_EQ(e[0].map.at("rawposY"), "30");
    EXPECT_EQ(e[0].map.at("touch"), "0");
    EXPECT_EQ(e[0].map.size(), 21u);  // 20 numbers and the tap count
    EXPECT_EQ(e[0].targets, std::vector<int32_t>{100000});
    // Frames run on to 386 ms, so that a late or repeated tap would show up as a second entry.
    for (double t = 66; t < 400; t += 16) Frame(t);
    EXPECT_EQ(all.size(), 1u);
}

// In count mode a release taps at once, and the second one gives a tap with count 2 and then the
// double tap, three events in all. Without it the first tap is held back and the pair yields the
// double tap alone.
TEST_F(Gestures, DoubleClickWithAndWithoutCountMode) {
    for (bool countMode : {true, false}) {
        SCOPED_TRACE(countMode);
        // The second mode starts at time 0 again, earlier than the last frame of the first mode,
        // so the recogniser must forget its old state.
        Gesture_Reset();
        all.clear();
        g_GestureSettings.tapCountMode = countMode;
        Finger(0, true, 10, 10);
        Frame(0);
        Finger(0, false);
        const std::vector<int> first = Subtypes(Frame(30));
        // One pixel off the first tap still counts as the same place.
        Finger(0, true, 11, 10);
        EXPECT_TRUE(Frame(60).empty());
        Finger(0, false);
        const std::vector<Seen> second = Frame(90);
        // Runs to 490 ms: without count mode, a first tap that was held back and not used up by
        // the double tap would come out here.
        for (double t = 106; t < 500; t += 16) Frame(t);
        if (countMode) {
            EXPECT_EQ(first, std::vector<int>{kTap});
            ASSERT_EQ(Subtypes(second), (std::vector<int>{kTap, kDoubleTap}));
            EXPECT_EQ(second[0].map.at("tapcount"), "2");
            EXPECT_EQ(all.size(), 3u);
        } else {
            EXPECT_TRUE(first.empty());
            EXPECT_EQ(Subtypes(second), std::vector<int>{kDoubleTap});
            EXPECT_EQ(all.size(), 1u);
        }
    }
}

TEST_F(Gestures, HoldingStartsADragThatEndsWithoutAFlick) {
    Finger(0, true, 100, 100);
    double t = 0;
    // Eleven frames, 0 to 160 ms, stay silent. The loop leaves t at 176, and the frame there
    // starts the drag, so the default hold time is checked between those two frames.
    for (; t <= 160; t += 16) EXPECT_TRUE(Frame(t).empty()) << t;
    std::vector<Seen> e = Frame(t);
    ASSERT_EQ(Subtypes(e), std::vector<int>{kDragStart});
    EXPECT_EQ(e[0].map.at("rawposX"), "100");
    EXPECT_EQ(e[0].map.at("rawdiffX"), "0");
    EXPECT_TRUE(Frame(t += 16).empty());  // no movement, no dragging
    // Three pixels right of the last position, hence the rawdiffX of 3 below. The next frame has
    // the same position and reports nothing again.
    Finger(0, true, 103, 100);
    e = Frame(t += 16);
    ASSERT_EQ(Subtypes(e), std::vector<int>{kDragging});
    EXPECT_EQ(e[0].map.at("rawdiffX"), "3");
    EXPECT_TRUE(Frame(t += 16).empty());
    // The finger rested for a frame before lifting, so the release has no speed and the drag ends
    // without a flick. The start position is still the 100 where it went down, not 103.
    Finger(0, false);
    e = Frame(t += 16);
    ASSERT_EQ(Subtypes(e), std::vector<int>{kDragEnd});
    EXPECT_EQ(e[0].map.at("isflick"), "0");
    EXPECT_EQ(e[0].map.at("rawstartposX"), "100");
}

TEST_F(Gestures, AFastReleaseFlicks) {
    Finger(0, true, 100, 100);
    Frame(0);
    Finger(0, true, 160, 100);  // moved fast: a drag at once
    EXPECT_EQ(Subtypes(Frame(16)), std::vector<int>{kDragStart});
    Finger(0, true, 220, 100);
    EXPECT_EQ(Subtypes(Frame(32)), std::vector<int>{kDragging});
    Finger(0, false);
    // The lift happens where the finger last was, at 220, so the flick has to come from the
    // movement before it: 60 pixels in 16 ms, or 3750 a second.
    const std::vector<Seen> e = Frame(48);
    ASSERT_EQ(Subtypes(e), (std::vector<int>{kDragEnd, kFlick}));
    EXPECT_EQ(e[0].map.at("isflick"), "1");
}

TEST_F(Gestures, EventsNobodyHearsGetNoMap) {
    g_GestureLinks.targetsAt = nullptr;
    Finger(0, true, 40, 30);
    Frame(0);
    Finger(0, false);
    const std::vector<Seen> e = Frame(50);
    ASSERT_EQ(Subtypes(e), std::vector<int>{kTap});
    // Read from the queue itself, as Seen keeps the map's contents and not its id. The event is
    // still queued, only without a map.
    EXPECT_EQ(Gesture_Events()[0].map, -1);
}

TEST_F(Gestures, OneFingerOddValuesStayHarmless) {
    // Huge positions and a zero time step: no division by zero, no overflow.
    Finger(0, true, INT32_MAX, INT32_MIN);
    Frame(0);
    // From one end of the int32 range to the other: the difference, 4294967295, does not fit an
    // int32, and no time has passed to divide it by.
    Finger(0, true, INT32_MIN, INT32_MAX);
    Frame(0);
    Frame(0);
    Finger(0, false);
    Frame(0);
    // There is no value to expect; getting through these frames is the test.
    SUCCEED();
}

// Two fingers: device 0 stays at (100, 100); device 1 starts at (200, 100).
class TwoFingers : public Gestures {
protected:
    // Sets both fingers again for each frame, with finger 0 fixed, so at y1 = 100 the distance
    // between them is simply |x1 - 100|.
    std::vector<Seen> Move(double ms, int x1, int y1) {
        Finger(0, true, 100, 100);
        Finger(1, true, x1, y1);
        return Frame(ms);
    }
    static bool Has(const std::vector<Seen>& events, int subtype) {
        for (const Seen& e : events) {
            if (e.subtype == subtype) return true;
        }
        return false;
    }
};

TEST_F(TwoFingers, OneFingerMovingAlongTheLineStartsAPinch) {
    // dx and dy move finger 1 away from (200, 100): 30, 0 widens the distance to 130 and -30, 0
    // narrows it to 70. The move 5, 30 is about 80 degrees off the line between the fingers, so
    // its small part along the line must not make a pinch.
    struct Case {
        int dx, dy;
        bool pinch;
    } cases[] = {{30, 0, true}, {-30, 0, true}, {0, 30, false}, {5, 30, false}, {0, -30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        Gesture_Reset();
        all.clear();
        Move(0, 200, 100);
        Move(16, 200 + c.dx, 100 + c.dy);
        // The fingers rest for one more frame, because the start is reported in the frame after
        // the one that detects it.
        Move(32, 200 + c.dx, 100 + c.dy);
        EXPECT_EQ(Has(all, kPinchStart), c.pinch);
    }
}

TEST_F(TwoFingers, BothFingersMovingTheSameWayNeverPinch) {
    // Both go 20 pixels right per frame, each along the joining line, but their distance stays
    // 100.
    for (int step = 0; step < 10; ++step) {
        Finger(0, true, 100 + 20 * step, 100);
        Finger(1, true, 200 + 20 * step, 100);
        Frame(16.0 * step);
    }
    EXPECT_FALSE(Has(all, kPinchStart));
}

TEST_F(TwoFingers, PinchScalesAndEnds) {
    Move(0, 200, 100);
    Move(16, 240, 100);  // detected here
    std::vector<Seen> e = Move(32, 240, 100);
    ASSERT_TRUE(Has(e, kPinchStart));
    // Points into e, so the checks on the start must come before e is assigned the next frame.
    const Seen* start = nullptr;
    for (const Seen& s : e) {
        if (s.subtype == kPinchStart) start = &s;
    }
    // The scale begins at 1 with the distance at the start, 140, and the midpoint is (100 + 240) /
    // 2 = 170.
    EXPECT_EQ(start->map.at("relativescale"), "1");
    EXPECT_EQ(start->map.at("rawmidpointX"), "170");
    EXPECT_EQ(start->map.at("touch2"), "1");
    e = Move(48, 380, 100);  // distance 140 -> 280
    ASSERT_TRUE(Has(e, kPinchOut));
    for (const Seen& s : e) {
        if (s.subtype == kPinchOut) {
            EXPECT_EQ(s.map.at("relativescale"), "2");
            EXPECT_EQ(s.map.at("absolutescale"), "2");
        }
    }
    // Back to distance 140: absolutescale is 140 / 140 = 1, measured from the pinch's start and
    // not from the previous frame.
    e = Move(64, 240, 100);
    ASSERT_TRUE(Has(e, kPinchIn));
    for (const Seen& s : e) {
        if (s.subtype == kPinchIn) {
            EXPECT_EQ(s.map.at("absolutescale"), "1");
        }
    }
    e = Move(80, 240, 100);  // no change in distance: nothing
    EXPECT_FALSE(Has(e, kPinchIn) || Has(e, kPinchOut));
    // Lifting one finger is enough to end the pinch; finger 0 is still held.
    Finger(1, false);
    e = Frame(96);
    ASSERT_TRUE(Has(e, kPinchEnd));
    // Turning from outwards to inwards went on with the same pinch and started no second one.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Seen& s) { return s.subtype == kPinchStart; }), 1);
}

TEST_F(TwoFingers, RotateAcrossTheReferenceDirectionHasNoJump) {
    // The second finger circles the first at radius 100, starting just
    // right of straight down (angle 0) and turning through it.
    auto at = [&](double ms, double degrees) {
        // Sine goes to x and cosine to y, which grows downwards, so 0 degrees is (100, 200) and 40
        // degrees is (164, 177).
        const double r = degrees * 3.14159265358979 / 180.0;
        return Move(ms, 100 + static_cast<int>(std::lround(100 * std::sin(r))),
                    100 + static_cast<int>(std::lround(100 * std::cos(r))));
    };
    double t = 0, angle = 40;
    // The last frame here is at 4 degrees, so the rotation has to be under way before the finger
    // passes 0 in the next loop.
    for (; t <= 200; t += 16, angle -= 3) at(t, angle);
    ASSERT_TRUE(Has(all, kRotateStart));
    for (; angle > -60; t += 16, angle -= 3) at(t, angle);
    Finger(1, false);
    Frame(t);
    std::vector<double> absolute;
    for (const Seen& s : all) {
        if (s.subtype != kRotating) continue;
        const double relative = std::stod(s.map.at("relativeangle"));
        // The finger turns 3 degrees a frame, a little more or less after rounding to pixels. A
        // wrong wrap at 0 would show as a step near 360.
        EXPECT_LT(std::fabs(relative), 10.0);
        absolute.push_back(std::stod(s.map.at("absoluteangle")));
    }
    // Makes sure that the comparison below has enough steps to mean something.
    ASSERT_GT(absolute.size(), 10u);
    for (size_t i = 1; i < absolute.size(); ++i) EXPECT_LT(std::fabs(absolute[i] - absolute[i - 1]), 10.0);
    const auto end = std::find_if(all.begin(), all.end(), [](const Seen& s) { return s.subtype == kRotateEnd; });
    ASSERT_NE(end, all.end());
    // The end repeats the last absolute angle and adds no turn of its own.
    EXPECT_NEAR(std::stod(end->map.at("absoluteangle")), absolute.back(), 1e-3);
    EXPECT_EQ(end->map.at("relativeangle"), "0");
    // Turned from about 40 to -60 degrees: the total is near 100 either way
    // round, however far the pair detection let it run before starting.
    EXPECT_GT(std::fabs(absolute.back()), 60.0);
}

TEST(GestureBuiltins, RegisteredInOrderAndTimesInSeconds) {
    // Empties the registry, so that the gesture functions start at index 0 and the count is theirs
    // alone.
    Function_Free();
    InitGestureFunctions();
    ASSERT_EQ(the_numb, 22);
    EXPECT_STREQ(the_functions[0].name, "gesture_drag_time");
    EXPECT_STREQ(the_functions[10].name, "gesture_tap_count");
    EXPECT_STREQ(the_functions[21].name, "gesture_get_tap_count");
    auto call = [](const char* name, std::vector<double> reals) {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id));
        std::vector<RValue> args;
        for (double r : reals) args.push_back(RValue_Real(r));
        // The result starts as -99, so a getter that left it unset would not pass for one
        // returning 0.
        RValue result = RValue_Real(-99);
        the_functions[id].routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result.val;
    };
    call("gesture_double_tap_time", {0.3});
    EXPECT_DOUBLE_EQ(call("gesture_get_double_tap_time", {}), 0.3);
    // A NaN is not stored as such; it reads back as 0.
    call("gesture_drag_time", {NAN});
    EXPECT_EQ(call("gesture_get_drag_time", {}), 0.0);
    // A time far beyond a 64-bit count stays a large positive value and does not wrap to zero or
    // below.
    call("gesture_rotate_time", {1e300});
    EXPECT_GT(call("gesture_get_rotate_time", {}), 1e12);
    call("gesture_tap_count", {0});
    EXPECT_EQ(call("gesture_get_tap_count", {}), 0.0);
    call("gesture_pinch_angle_away", {30});
    EXPECT_EQ(call("gesture_get_pinch_angle_away", {}), 30.0);
    // This test has no fixture, so it undoes its own changes to the global settings.
    g_GestureSettings = GestureSettings{};
    Function_Free();
}

}  // namespace
