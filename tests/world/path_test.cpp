// Paths: internal points, lengths and positions of straight and smooth, open
// and closed paths; the path table and the PATH chunk.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "foundation/memory_manager.h"
#include "runner/object_test_support.h"
#include "world/path/path.h"
#include "world/path/path_table.h"

namespace {

// Builds CPath objects point by point and compares internal counts, lengths, positions and times
// with hand-worked numbers, or with a plain walk along the internal points. Edit tests then run
// several operations on one path, so the values expected at a step depend on the steps before it.
// The table tests go the longer way: they write a game file in memory, load it and read the result
// through the Path_ functions. The path table and the memory block limit outlive a single test, so
// both have to be put back.
struct Pt {
    float x, y, s;
};

// The points go in before the settings, so what is read afterwards must reflect settings changed
// on a path that already has points.
void Fill(CPath& p, int kind, bool closed, std::initializer_list<Pt> pts, int precision = 4) {
    for (const Pt& q : pts) p.AddPoint(q.x, q.y, q.s);
    p.SetClosed(closed);
    p.SetPrecision(precision);
    p.SetKind(kind);
}

TEST(PathShape, InternalPointsAndLengths) {
    struct Case {
        const char* what;
        int kind;
        bool closed;
        std::vector<Pt> pts;
        int internal;
        float length;
    };
    // A closed straight path repeats its first point at the end: three points give 4 internal
    // ones, and the sides 30 + 40 + 50 make 120. By the same rule a single closed point gives 2
    // internal points and no length. Two smooth points have no corner to round, so they stay a
    // plain line.
    const Case cases[] = {
        {"open straight", 0, false, {{0, 0, 100}, {30, 0, 100}, {30, 40, 100}}, 3, 70.0f},
        {"closed straight", 0, true, {{0, 0, 100}, {30, 0, 100}, {30, 40, 100}}, 4, 120.0f},
        {"open smooth of two points", 1, false, {{0, 0, 100}, {100, 0, 100}}, 2, 100.0f},
        {"empty", 0, true, {}, 0, 0.0f},
        {"single point closed", 0, true, {{5, 5, 100}}, 2, 0.0f},
    };
    for (const Case& c : cases) {
        CPath p;
        // Fill takes an initializer list and cannot accept the case's vector, so the points are
        // added here and the precision stays at its default.
        for (const Pt& q : c.pts) p.AddPoint(q.x, q.y, q.s);
        p.SetClosed(c.closed);
        p.SetKind(c.kind);
        EXPECT_EQ(p.GetInternalCount(), c.internal) << c.what;
        EXPECT_NEAR(p.GetLength(), c.length, 1e-3) << c.what;
    }
}

TEST(PathShape, NewPathDefaults) {
    CPath p;
    EXPECT_EQ(p.GetKind(), 0);
    EXPECT_TRUE(p.GetClosed());
    EXPECT_EQ(p.GetPrecision(), 4);
    // A kind of 5 is not taken over. A kind of 2 read from a game file is kept, as
    // LoadsPathsFromTheChunk shows.
    p.SetKind(5);
    EXPECT_EQ(p.GetKind(), 0);
    // Precision is clamped to 0..8 rather than refused: 12 becomes 8 and -3 becomes 0.
    p.SetPrecision(12);
    EXPECT_EQ(p.GetPrecision(), 8);
    p.SetPrecision(-3);
    EXPECT_EQ(p.GetPrecision(), 0);
    // An index outside the path gives a default point at the origin with speed 1. The position of
    // an empty path has speed 100 instead, see PositionsClampAndInterpolate.
    const PathPoint none = p.GetPoint(3);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.speed, 1.0f);
}

TEST(PathShape, SmoothOpenPathEndsOnItsEndPointsAndStaysUnderItsPolygon) {
    CPath p;
    Fill(p, 1, false, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}});
    // 2 end points + at most 2^4 - 1 subdivision points.
    EXPECT_GE(p.GetInternalCount(), 3);
    EXPECT_LE(p.GetInternalCount(), 2 + 15);
    EXPECT_EQ(p.GetX(0), 0.0f);
    EXPECT_EQ(p.GetY(0), 0.0f);
    // The argument is a position from 0 to 1, not an index, so 1 means the end of the path, the
    // third control point.
    EXPECT_EQ(p.GetX(1), 100.0f);
    EXPECT_EQ(p.GetY(1), 100.0f);
    EXPECT_LT(p.GetLength(), 200.0f);  // the curve cuts the corner
    // The chord from (0, 0) to (100, 100) is about 141.42 long.
    EXPECT_GT(p.GetLength(), 141.0f);  // and is longer than the chord

    // Control points 4 pixels apart are not subdivided.
    CPath tight;
    Fill(tight, 1, false, {{0, 0, 100}, {2, 0, 100}, {2, 2, 100}});
    EXPECT_EQ(tight.GetInternalCount(), 3);
}

TEST(PathShape, SmoothClosedPathIsALoop) {
    CPath p;
    Fill(p, 1, true, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}});
    ASSERT_GE(p.GetInternalCount(), 5);
    EXPECT_FLOAT_EQ(p.GetX(0), p.GetX(1));
    EXPECT_FLOAT_EQ(p.GetY(0), p.GetY(1));
    // The curve starts on its first piece, just after the midpoint of the
    // first two control points.
    EXPECT_NEAR(p.GetX(0), 50.0f, 10.0f);
    EXPECT_NEAR(p.GetY(0), 0.0f, 1.0f);
    // 400 is the perimeter of the square of control points, which the curve shortens at its
    // corners.
    EXPECT_LT(p.GetLength(), 400.0f);
}

TEST(PathShape, ClosedSmoothPathWithoutSubdivisionHoldsItsPolygon) {
    CPath p;
    Fill(p, 1, true, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, 0);
    EXPECT_EQ(p.GetInternalCount(), 4);
    // The sides are 100, 100 and the diagonal 141.42, so the control points themselves are the
    // internal points, with the first one repeated to close the loop.
    EXPECT_NEAR(p.GetLength(), 200.0f + std::sqrt(20000.0f), 1e-3);
}

TEST(PathShape, PositionsClampAndInterpolate) {
    CPath p;
    Fill(p, 0, false, {{0, 0, 100}, {100, 50, 50}});
    struct Case {
        float t, x, y, s;
    };
    // Positions below 0 read as the start and those above 1 as the end; NaN reads as the start.
    // Halfway, the speed is interpolated like the coordinates: from 100 to 50 gives 75.
    const Case cases[] = {
        {0.5f, 50, 25, 75}, {0, 0, 0, 100}, {1, 100, 50, 50}, {-2, 0, 0, 100}, {7, 100, 50, 50}, {NAN, 0, 0, 100},
    };
    for (const Case& c : cases) {
        float x, y, s;
        p.GetPosition(c.t, &x, &y, &s);
        EXPECT_NEAR(x, c.x, 1e-3) << c.t;
        EXPECT_NEAR(y, c.y, 1e-3) << c.t;
        EXPECT_NEAR(s, c.s, 1e-3) << c.t;
    }
    CPath empty;
    float x, y, s;
    // The variables are not initialised, so the call has to write its three outputs even when
    // there are no points.
    empty.GetPosition(0.5f, &x, &y, &s);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(s, 100.0f);
}

// Positions of long paths (straight and smooth, with repeated points, whose
// segments have no length, and one with a NaN point) against a walk of the
// internal points from the start, after every point added and after edits:
// the position read after an edit is that of the edited path.
TEST(PathShape, PositionsOfLongPathsMatchAWalkFromTheStart) {
    const auto walk = [](const CPath& p, float t, float* x, float* y) {
        const PathInternalPoint* q = p.GetInternalPoints();
        const int32_t n = p.GetInternalCount();
        const float d = p.GetLength() * t;
        // Stops at the last segment, or at the first whose end lies beyond d. Because >= also
        // steps past an equal distance, a repeated point is passed and its last copy becomes the
        // segment's start.
        int32_t i = 0;
        while (i < n - 2 && d >= q[i + 1].distance) ++i;
        const float span = q[i + 1].distance - q[i].distance;
        // The callers compare for exact equality, so the form of this sum matters: dividing by
        // span instead of multiplying by its reciprocal could round differently.
        const float f = span == 0.0f ? 0.0f : (d - q[i].distance) * (1.0f / span);
        *x = span == 0.0f ? q[i].x : q[i].x + (q[i + 1].x - q[i].x) * f;
        *y = span == 0.0f ? q[i].y : q[i].y + (q[i + 1].y - q[i].y) * f;
    };
    const auto check = [&walk](const CPath& p, int round, int steps = 200) {
        // Leaves out 0 and 1, the two ends, which PositionsClampAndInterpolate covers.
        for (int k = 1; k < steps; ++k) {
            const float t = float(k) / float(steps);
            float x, y, s, wx, wy;
            p.GetPosition(t, &x, &y, &s);
            walk(p, t, &wx, &wy);
            if (std::isnan(wx)) {
                // NaN compares unequal even to itself, so it needs its own test. A failed ASSERT
                // returns from this lambda only; the enclosing test goes on.
                ASSERT_TRUE(std::isnan(x)) << "round " << round << " t " << t;
                continue;
            }
            ASSERT_EQ(x, wx) << "round " << round << " t " << t;
            ASSERT_EQ(y, wy) << "round " << round << " t " << t;
        }
    };
    for (int kind = 0; kind < 2; ++kind) {
        CPath p;
        p.SetKind(kind);
        p.SetClosed(kind == 1);
        uint32_t seed = 7;
        for (int k = 0; k < 300; ++k) {
            // A fixed seed and wrapping unsigned arithmetic give the same points on every run; the
            // top 8 bits make y a whole number from 0 to 255.
            seed = seed * 1664525u + 1013904223u;
            const PathPoint last = p.GetPoint(k - 1);
            if (k % 7 == 3) p.AddPoint(last.x, last.y, 100);  // (a point repeated)
            else p.AddPoint(float(k), float(seed >> 24), 100);
            // Reading positions between additions means that anything the path remembers from an
            // earlier read has to be renewed when it grows.
            if (k % 37 == 0) check(p, k);
        }
        // Rounds from 1000 up lie outside the loop's k, so a failure message tells which edit came
        // before it.
        check(p, 1000);
        const float before = p.GetLength();
        p.Shift(10, 0);
        EXPECT_EQ(p.GetLength(), before);
        p.Scale(2, 1);
        EXPECT_GT(p.GetLength(), before);
        check(p, 1001);
        p.ChangePoint(150, NAN, 0, 100);
        check(p, 1002);
        p.DeletePoint(150);
        check(p, 1003);
    }
    // Positions falling exactly on internal points, some of them repeated
    // (a segment of no length): a path of length 256 along x.
    CPath line;
    // A new path is closed, and the way back to the start would make the length 512 instead of
    // 256.
    line.SetClosed(false);
    for (int x = 0; x <= 256; ++x) {
        line.AddPoint(float(x), 0, 100);
        if (x % 5 == 0) line.AddPoint(float(x), 0, 100);
    }
    ASSERT_EQ(line.GetLength(), 256.0f);
    // With 256 steps on a length of 256, t * length is exactly k. At k = 5 two internal points
    // share distance 5, and the walk continues from the second.
    check(line, 2000, 256);
}

TEST(PathShape, TimeCountsSpeeds) {
    CPath p;
    Fill(p, 0, false, {{0, 0, 100}, {100, 0, 100}, {100, 100, 50}});
    // 100 / (200 * 0.005) + 100 / (150 * 0.005)
    EXPECT_NEAR(p.GetTime(), 100.0f + 133.3333f, 1e-2);
}

TEST(PathEdit, InsertChangeDeleteAndTransforms) {
    CPath p;
    Fill(p, 0, false, {{0, 0, 100}, {10, 0, 100}});
    p.InsertPoint(1, 5, 5, 100);
    p.InsertPoint(9, 1, 1, 1);  // out of range: nothing
    ASSERT_EQ(p.GetCount(), 3);
    EXPECT_EQ(p.GetPoint(1).y, 5.0f);
    p.ChangePoint(1, 5, -5, 100);
    EXPECT_EQ(p.GetPoint(1).y, -5.0f);
    p.DeletePoint(1);
    p.DeletePoint(-1);
    ASSERT_EQ(p.GetCount(), 2);
    // The points (0, 0) and (10, 0) swap places, and Reverse below then restores their order.
    p.Mirror();  // about the centre x = 5
    EXPECT_EQ(p.GetPoint(0).x, 10.0f);
    p.Reverse();
    EXPECT_EQ(p.GetPoint(0).x, 0.0f);
    p.Shift(3, 4);
    EXPECT_EQ(p.GetPoint(1).y, 4.0f);
    // The offset (-5, 0) from the centre becomes (0, 5).
    p.Rotate(90);  // centre (8, 4): (3,4) -> (8, 9)
    EXPECT_NEAR(p.GetPoint(0).x, 8.0f, 1e-4);
    EXPECT_NEAR(p.GetPoint(0).y, 9.0f, 1e-4);
    p.Scale(2, 2);
    EXPECT_NEAR(p.GetLength(), 20.0f, 1e-3);
    p.Append(&p);  // appending itself doubles the points
    EXPECT_EQ(p.GetCount(), 4);
    p.Clear();
    EXPECT_EQ(p.GetCount(), 0);
    EXPECT_EQ(p.GetLength(), 0.0f);
}

// Growth memory cannot give (a path appended to itself over and over) is
// refused and the path stays whole and usable; it grows on once memory is
// there again.
TEST(PathEdit, GrowthMemoryCannotHoldIsRefused) {
    CPath p, small;
    // AddPoint returns the index of the new point; a negative result means it was refused.
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(p.AddPoint(float(i), 0, 100), i);
    small.AddPoint(1, 2, 3);
    const float length = p.GetLength();
    MemoryManagerSetBlockLimit(40 * 1024);  // a block of 4000 points (48,000 bytes) or more is refused
    EXPECT_FALSE(p.Append(&p));
    int added = 0;
    while (added < 10000 && p.AddPoint(1, 1, 100) >= 0) ++added;
    EXPECT_LT(added, 10000);
    const int32_t count = p.GetCount();
    EXPECT_FALSE(p.InsertPoint(0, 5, 5, 100));
    // False is kept for lack of memory; a place outside the path changes nothing and still returns
    // true.
    EXPECT_TRUE(p.InsertPoint(-1, 5, 5, 100));  // no such place: nothing to refuse
    EXPECT_FALSE(small.Assign(&p));
    // Zero lifts the limit. It is not tied to one path, so leaving it set would make later
    // allocations fail.
    MemoryManagerSetBlockLimit(0);
    EXPECT_EQ(p.GetCount(), count);
    EXPECT_EQ(p.GetPoint(0).x, 0.0f);
    EXPECT_EQ(p.GetPoint(3999).x, 3999.0f);
    EXPECT_EQ(small.GetCount(), 1);
    EXPECT_EQ(small.GetPoint(0).y, 2.0f);
    // Later points move down after a deletion, so index 4000 removes the added points one after
    // another and leaves the first 4000.
    for (int i = 0; i < added; ++i) p.DeletePoint(4000);
    EXPECT_EQ(p.GetLength(), length);
    EXPECT_TRUE(p.Append(&p));
    EXPECT_EQ(p.GetCount(), 8000);
    EXPECT_TRUE(small.Assign(&p));
    EXPECT_EQ(small.GetCount(), 8000);
}

class PathTableTest : public object_test::ObjectTest {
protected:
    // The path table lives outside the fixture, so paths left in it would still be there for the
    // next test.
    void TearDown() override {
        Path_Free();
        ObjectTest::TearDown();
    }
    // The file offset of the PATH chunk's payload.
    size_t PathPayload() const {
        // Chunks start after an 8-byte file header. Each has a 4-byte tag and a 4-byte size that
        // does not count those 8 bytes, hence the step of 8 + size.
        for (size_t off = 8; off + 8 <= bytes.size();) {
            uint32_t size;
            memcpy(&size, &bytes[off + 4], 4);
            if (memcmp(&bytes[off], "PATH", 4) == 0) return off + 8;
            off += 8 + size;
        }
        // Zero can stand for "not found" because a real payload starts at offset 16 or later.
        return 0;
    }
};

// The kind is passed on unchecked, so a test can store one that SetKind would not take. Precision
// stays at the record's own default.
datafile::GamePath MakePath(const std::string& name, int kind, bool closed, std::vector<datafile::GamePathPoint> pts) {
    datafile::GamePath p;
    p.name = name;
    p.kind = kind;
    p.closed = closed;
    p.points = std::move(pts);
    return p;
}

TEST_F(PathTableTest, LoadsPathsFromTheChunk) {
    writer.addPath(MakePath("pthLine", 0, false, {{0, 0, 100}, {100, 0, 100}}));
    writer.addPath(MakePath("pthOdd", 2, true, {{0, 0, 100}, {10, 0, 100}, {10, 10, 100}}));
    ASSERT_TRUE(LoadGame()) << log.text;
    ASSERT_EQ(Path_Count(), 2);
    EXPECT_STREQ(Path_GetName(0), "pthLine");
    EXPECT_EQ(Path_Find("pthOdd"), 1);
    // Names are matched with case, and indexes follow the order in which the paths were written.
    EXPECT_EQ(Path_Find("pthodd"), -1);
    EXPECT_FLOAT_EQ(Path_Get(0)->GetLength(), 100.0f);
    // Any kind other than 1 is straight; the stored kind stays.
    EXPECT_EQ(Path_Get(1)->GetKind(), 2);
    EXPECT_EQ(Path_Get(1)->GetInternalCount(), 4);
}

TEST_F(PathTableTest, AddDeleteDuplicateAssign) {
    writer.addPath(MakePath("a", 0, false, {{0, 0, 100}, {50, 0, 100}}));
    ASSERT_TRUE(LoadGame());
    const int32_t added = Path_Add();
    EXPECT_EQ(added, 1);
    EXPECT_STREQ(Path_GetName(1), "__newpath1");
    EXPECT_TRUE(Path_Get(1)->GetClosed());
    EXPECT_TRUE(Path_Delete(1));
    // The slot is already empty, so a second delete reports failure.
    EXPECT_FALSE(Path_Delete(1));
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    EXPECT_EQ(Path_Add(), 2);  // slots are not reused
    EXPECT_EQ(Path_Duplicate(0), 3);
    EXPECT_FLOAT_EQ(Path_Get(3)->GetLength(), 50.0f);
    EXPECT_EQ(Path_Duplicate(1), -1);
    // Into the empty slot 1: made there, without a name.
    EXPECT_TRUE(Path_Assign(1, 0));
    EXPECT_TRUE(Path_Exists(1));
    EXPECT_EQ(Path_Find(""), -1);
    EXPECT_FALSE(Path_Assign(9, 0));
    EXPECT_FALSE(Path_Assign(0, 9));
    // Clears earlier output, so the message found below can only come from the self-assignment.
    log.text.clear();
    EXPECT_FALSE(Path_Assign(0, 0));
    EXPECT_NE(log.text.find("ERROR: Can not assign a path to itself!"), std::string::npos) << log.text;
    EXPECT_FLOAT_EQ(Path_Get(0)->GetLength(), 50.0f);
}

TEST_F(PathTableTest, DamagedChunks) {
    struct Case {
        const char* what;
        // Damages the bytes given the PATH payload offset and the first entry's offset.
        std::function<void(std::vector<uint8_t>&, size_t, uint32_t)> damage;
        bool loads;
        int32_t count;
    };
    auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
    // The payload holds a count, then entry offsets counted from the start of the file. An offset
    // of 0 still counts as a slot, so Path_Count stays 2. 0x40000000 offsets of 4 bytes make 2^32
    // bytes, which is 0 in 32-bit arithmetic, so a size check on that product must use a wider
    // type.
    const Case cases[] = {
        {"intact", [](auto&, size_t, uint32_t) {}, true, 2},
        {"entry offset 0 leaves the slot empty", [&](auto& b, size_t p, uint32_t) { put(b, p + 4, 0); }, true, 2},
        {"count larger than the chunk", [&](auto& b, size_t p, uint32_t) { put(b, p, 0x40000000); }, false, 0},
        {"entry past the end", [&](auto& b, size_t p, uint32_t) { put(b, p + 4, 0xFFFFFFF0u); }, false, 0},
        {"name past the end", [&](auto& b, size_t, uint32_t e) { put(b, e, 0xFFFFFFF0u); }, false, 0},
        {"point count past the end", [&](auto& b, size_t, uint32_t e) { put(b, e + 16, 0x7FFFFFFF); }, false, 0},
        {"huge precision is bounded", [&](auto& b, size_t, uint32_t e) {
             // Makes the path smooth, since a straight one is not subdivided and its precision
             // would have no effect.
             put(b, e + 4, 1);
             put(b, e + 12, 0x7FFFFFFF);
         }, true, 2},
    };
    // The points lie 1000 apart, so closeness does not end the subdivision early in the precision
    // case.
    writer.addPath(MakePath("a", 0, false, {{0, 0, 100}, {1000, 0, 100}, {1000, 1000, 100}}));
    writer.addPath(MakePath("b", 0, false, {{0, 0, 100}, {10, 0, 100}}));
    const std::vector<uint8_t> intact = writer.build();
    for (const Case& c : cases) {
        bytes = intact;
        const size_t payload = PathPayload();
        ASSERT_NE(payload, 0u);
        uint32_t entry;
        memcpy(&entry, &bytes[payload + 4], 4);
        c.damage(bytes, payload, entry);
        log.text.clear();
        EXPECT_EQ(LoadBytes(), c.loads) << c.what;
        // A refused chunk leaves no paths behind, not even those before the damage.
        EXPECT_EQ(Path_Count(), c.count) << c.what;
        if (c.loads) {
            EXPECT_TRUE(Path_Exists(1)) << c.what;
        }
        // The next case loads in the same test, before TearDown runs, so loader and table are
        // emptied here.
        GameDataLoader_Reset();
        Path_Free();
    }
}

}  // namespace
