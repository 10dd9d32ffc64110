// Path built-ins: queries on present and missing paths, edits through the
// built-ins, their reports, and path_start / path_end on an instance.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "builtins/path/path_builtins.h"
#include "foundation/memory_manager.h"
#include "runner/object_test_support.h"
#include "world/path/path.h"
#include "world/path/path_table.h"
#include "value/value_test_support.h"

namespace {

using object_test::ObjectTest;

class PathBuiltinTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Path_Init();
    }
    void TearDown() override {
        // Paths go before the base fixture is torn down, the reverse of the set-up order.
        Path_Free();
        ObjectTest::TearDown();
    }
    // Runs a routine by its pointer, without a name lookup, with the same instance as self and
    // other. The result starts as the real -999, so a routine that leaves it alone shows up as
    // -999. Only routines with a real result fit, because of the kind check.
    static double Call(BuiltinRoutine f, std::vector<double> args, CInstance* self = nullptr) {
        std::vector<RValue> argv;
        for (double d : args) argv.push_back(MakeReal(d));
        RValue result = MakeReal(-999);
        f(result, self, self, static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(result.kind, uint32_t(KIND_REAL));
        return result.val;
    }
    // An open straight path (0, 0) -> (100, 0), both points at speed 100.
    int32_t Line() {
        const int32_t p = static_cast<int32_t>(Call(F_PathAdd, {}));
        // Set open explicitly: the expected length of 100 is the single segment, and a closed path
        // would add the way back.
        Call(F_PathSetClosed, {double(p), 0});
        Call(F_PathAddPoint, {double(p), 0, 0, 100});
        Call(F_PathAddPoint, {double(p), 100, 0, 100});
        return p;
    }
};

TEST_F(PathBuiltinTest, QueriesOfPresentAndMissingPaths) {
    const double line = Line();
    const double missing = 42;
    // The arguments leave out the path index, which the loop puts in front, so each row runs once
    // on the line and once on the missing path.
    struct Case {
        const char* what;
        BuiltinRoutine f;
        std::vector<double> args;
        double present, absent;
    };
    // Time is length over speed: 100 units at speed 1 with both points at 100 percent take 100. A
    // point index out of range on a present path gives defaults, 0 for x and 1 for speed, not the
    // -1 of a missing path. The closed query answers 0 in both cases, so it can't tell an open
    // path from a missing one.
    const Case cases[] = {
        {"exists", F_PathExists, {}, 1, 0},
        {"length", F_PathGetLength, {}, 100, -1},
        {"time", F_PathGetTime, {1}, 100, -1},
        {"kind", F_PathGetKind, {}, 0, -1},
        {"closed", F_PathGetClosed, {}, 0, 0},
        {"precision", F_PathGetPrecision, {}, 4, -1},
        {"number", F_PathGetNumber, {}, 2, -1},
        {"point x", F_PathGetPointX, {1}, 100, -1},
        {"point x out of range", F_PathGetPointX, {99}, 0, -1},
        {"point speed out of range", F_PathGetPointSpeed, {99}, 1, -1},
        {"x at half", F_PathGetX, {0.5}, 50, -1},
        {"y at half", F_PathGetY, {0.5}, 0, -1},
        {"speed at half", F_PathGetSpeed, {0.5}, 100, -1},
    };
    for (const Case& c : cases) {
        std::vector<double> a{line};
        a.insert(a.end(), c.args.begin(), c.args.end());
        EXPECT_NEAR(Call(c.f, a), c.present, 1e-3) << c.what;
        a[0] = missing;
        EXPECT_EQ(Call(c.f, a), c.absent) << c.what;
    }
    // Closing adds the segment from (100, 0) back to (0, 0), which doubles both length and time.
    Call(F_PathSetClosed, {line, 1});
    EXPECT_NEAR(Call(F_PathGetLength, {line}), 200, 1e-3);
    EXPECT_NEAR(Call(F_PathGetTime, {line, 1}), 200, 1e-2);

    RValue name = MakeReal(0);
    RValue arg = MakeReal(missing);
    // Called directly because the helper accepts only real results; the string it returns is
    // released below.
    F_PathGetName(name, nullptr, nullptr, 1, &arg);
    ASSERT_EQ(name.kind, uint32_t(KIND_STRING));
    EXPECT_EQ(TextOf(name), "<undefined>");
    Release(name);
}

TEST_F(PathBuiltinTest, EditsAndTransforms) {
    const double p = Line();
    // Values out of range don't stick: kind 2 reads back as 0, and precision 20 comes down to 8.
    Call(F_PathSetKind, {p, 2});
    EXPECT_EQ(Call(F_PathGetKind, {p}), 0);
    Call(F_PathSetPrecision, {p, 20});
    EXPECT_EQ(Call(F_PathGetPrecision, {p}), 8);
    Call(F_PathInsertPoint, {p, 2, 100, 100, 100});  // count appends
    Call(F_PathInsertPoint, {p, 4, 7, 7, 7});        // past count: nothing
    EXPECT_EQ(Call(F_PathGetNumber, {p}), 3);
    Call(F_PathChangePoint, {p, 2, 100, 50, 100});
    EXPECT_EQ(Call(F_PathGetPointY, {p, 2}), 50);
    Call(F_PathDeletePoint, {p, 2});
    EXPECT_EQ(Call(F_PathGetNumber, {p}), 2);
    Call(F_PathRotate, {p, 90});  // (0,0),(100,0) about (50,0): (50,50),(50,-50)
    EXPECT_NEAR(Call(F_PathGetPointX, {p, 0}), 50, 1e-3);
    EXPECT_NEAR(Call(F_PathGetPointY, {p, 0}), 50, 1e-3);
    // Scaling works about the centre (50, 0), so y goes from 50 and -50 to 100 and -100 while x
    // stays 50.
    Call(F_PathRescale, {p, 2, 2});
    EXPECT_NEAR(Call(F_PathGetPointY, {p, 1}), -100, 1e-3);
    Call(F_PathFlip, {p});
    EXPECT_NEAR(Call(F_PathGetPointY, {p, 1}), 100, 1e-3);
    // Both points lie on the centre line x = 50, so mirroring moves nothing here. The shift then
    // gives (51, -98) and (51, 102), and reversing puts the second of these first.
    Call(F_PathMirror, {p});
    Call(F_PathShift, {p, 1, 2});
    EXPECT_NEAR(Call(F_PathGetPointX, {p, 0}), 51, 1e-3);
    Call(F_PathReverse, {p});
    EXPECT_NEAR(Call(F_PathGetPointY, {p, 0}), 102, 1e-3);
    // Source and target are the same path: the two points present at the start are copied once,
    // giving 4.
    Call(F_PathAppend, {p, p});
    EXPECT_EQ(Call(F_PathGetNumber, {p}), 4);
    const double copy = Call(F_PathDuplicate, {p});
    EXPECT_EQ(Call(F_PathGetNumber, {copy}), 4);
    Call(F_PathClearPoints, {p});
    EXPECT_EQ(Call(F_PathGetNumber, {p}), 0);
    // A path without points still exists, so it answers position 0 and speed 100 instead of the -1
    // of a missing path.
    EXPECT_EQ(Call(F_PathGetX, {p, 0.5}), 0);
    EXPECT_EQ(Call(F_PathGetSpeed, {p, 0.5}), 100);
    EXPECT_EQ(Call(F_PathDelete, {copy}), 1);
    EXPECT_EQ(Call(F_PathExists, {copy}), 0);
}

TEST_F(PathBuiltinTest, FailuresReport) {
    const double p = Line();
    struct Case {
        const char* what;
        BuiltinRoutine f;
        std::vector<double> args;
        std::vector<const char*> reports;
    };
    const Case cases[] = {
        {"duplicate missing", F_PathDuplicate, {9}, {"Trying to duplicate non-existing path."}},
        {"delete missing", F_PathDelete, {9}, {"Trying to delete non-existing path."}},
        {"append to missing", F_PathAppend, {9, p}, {"Appending to non-existing path."}},
        {"append missing", F_PathAppend, {p, 9}, {"Appending a non-existing path."}},
        {"assign itself", F_PathAssign, {p, p}, {"ERROR: Can not assign a path to itself!", "Error assigning a path."}},
        {"assign outside", F_PathAssign, {9, p}, {"Error assigning a path."}},
    };
    for (const Case& c : cases) {
        // Cleared for each row, because "Error assigning a path." is expected in two rows and the
        // first could otherwise satisfy the second.
        log.text.clear();
        Call(c.f, c.args);
        for (const char* r : c.reports) EXPECT_NE(log.text.find(r), std::string::npos) << c.what << ": " << log.text;
    }
    // None of the refused calls changed the path that took part in them.
    EXPECT_EQ(Call(F_PathGetNumber, {p}), 2);
}

TEST_F(PathBuiltinTest, GrowthMemoryCannotHoldIsReported) {
    const double p = Line();
    // With the two points of the line this makes 4000. The limit comes afterwards, so that the
    // path can reach that size first.
    for (int i = 0; i < 3998; ++i) Call(F_PathAddPoint, {p, 0, 0, 100});
    MemoryManagerSetBlockLimit(40 * 1024);  // a block of 4000 points (48,000 bytes) or more is refused
    log.text.clear();
    // Appending needs room for 8000 points and duplicating for 4000; at 12 bytes a point both
    // exceed the limit of 40,960 bytes.
    Call(F_PathAppend, {p, p});
    const double copy = Call(F_PathDuplicate, {p});
    MemoryManagerSetBlockLimit(0);
    EXPECT_NE(log.text.find("Out of memory: a path could not grow to 8000 points."), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("Out of memory: a path could not grow to 4000 points."), std::string::npos) << log.text;
    // A failed duplicate returns -1 and leaves no half-made path at the next index.
    EXPECT_EQ(copy, -1);
    EXPECT_EQ(Call(F_PathExists, {p + 1}), 0);
    EXPECT_EQ(Call(F_PathGetNumber, {p}), 4000);
    // The same append works once the limit is lifted, so the earlier failure left the path usable.
    Call(F_PathAppend, {p, p});
    EXPECT_EQ(Call(F_PathGetNumber, {p}), 8000);
}

TEST_F(PathBuiltinTest, PathStartAndEnd) {
    ASSERT_TRUE(LoadGame());
    const double p = Line();
    CInstance* i = Create(0, 5, 5);
    // A negative speed starts at position 1, the far end of the line, which puts x at 100.
    Call(F_PathStart, {p, -4, 1, 1}, i);  // absolute, backwards: on the last point
    EXPECT_EQ(i->i_pathindex, p);
    EXPECT_EQ(i->i_pathend, 1);
    EXPECT_EQ(i->i_pathposition, 1.0f);
    EXPECT_EQ(i->i_x, 100.0f);
    // Ending resets only the path index among the fields checked; the instance stays where the
    // path left it and keeps its position value.
    Call(F_PathEnd, {}, i);
    EXPECT_EQ(i->i_pathindex, -1);
    EXPECT_EQ(i->i_x, 100.0f);
    EXPECT_EQ(i->i_pathposition, 1.0f);
    // The index is stored as given, even a negative one.
    Call(F_PathStart, {-3, 4, 0, 0}, i);
    EXPECT_EQ(i->i_pathindex, -3);
}

}  // namespace
