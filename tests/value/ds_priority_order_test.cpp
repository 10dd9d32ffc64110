// A priority queue answers every operation as the scans of its storage do,
// the entry picked among equal priorities and the storage order after each
// removal included, whatever its priorities are (NaNs, numbers within the
// precision of each other, int32s, booleans, strings, mixtures) and however
// the precision changes; checked against the scans written out here over
// random runs of operations long enough for the queue to keep its index.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "value/ds/ds_priority.h"
#include "value/ds/value_compare.h"
#include "value_test_support.h"

namespace {

// The queue as two arrays in storage order, every query a scan.
struct PriorityModel {
    std::vector<RValue> values, priorities;

    int32_t Match(const RValue& value, double eps) const
    {
        for (size_t i = 0; i < values.size(); ++i)
            if (RValue_Compare(&values[i], &value, eps) == 0) return int32_t(i);
        return -1;
    }
    int32_t Extreme(bool maximum, double eps) const
    {
        if (values.empty()) return -1;
        int32_t best = 0;
        for (size_t i = 1; i < priorities.size(); ++i) {
            const int32_t c = RValue_Compare(&priorities[i], &priorities[size_t(best)], eps);
            if (maximum ? c > 0 : c < 0) best = int32_t(i);
        }
        return best;
    }
    // The last entry fills the hole.
    void RemoveAt(int32_t i)
    {
        values[size_t(i)] = values.back();
        priorities[size_t(i)] = priorities.back();
        values.pop_back();
        priorities.pop_back();
    }
};

// The same entry: kind, flags and the payload the kind has (a value copy
// leaves the rest of the slot as it was).
bool Same(const RValue& a, const RValue& b)
{
    if (a.kind != b.kind || a.flags != b.flags) return false;
    switch (a.kind & KIND_MASK) {
    case KIND_UNDEFINED: return true;
    case KIND_INT32: return a.v32 == b.v32;
    default: return a.v64 == b.v64;
    }
}

class DsPriorityOrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_precision = DsGetPrecision();
        for (const char* t : {"", "a", "b", "ab", "zz"}) m_strings.push_back(MakeString(t));
    }
    void TearDown() override
    {
        DsSetPrecision(m_precision);
        for (RValue& s : m_strings) Release(s);
    }

    RValue Priority(TestLcg& rng, int family)
    {
        switch (family) {
        case 0: return MakeReal(double(rng.Next(100000)) - 50000);  // far apart: the index answers
        case 1: {  // close numbers and a rare NaN
            const uint32_t r = rng.Next(60);
            if (r == 0) return MakeReal(std::nan(""));
            if (r == 1) return MakeReal(-0.0);
            return MakeReal(0.25 * double(rng.Next(40)) + (rng.Next(3) == 0 ? 1e-9 : 0));
        }
        case 2: return MakeInt32(rng.Next(30) == 0 ? int32_t(0x7FFFFFF0) : int32_t(rng.Next(50)) - 25);
        case 3: return m_strings[rng.Next(uint32_t(m_strings.size()))];
        case 4:  // reals below strings
            return rng.Next(2) ? m_strings[rng.Next(uint32_t(m_strings.size()))] : MakeReal(double(rng.Next(20)));
        case 5: {  // booleans beside reals and strings
            const uint32_t r = rng.Next(3);
            if (r == 0) return MakeBool(rng.Next(2) != 0);
            if (r == 1) return MakeReal(double(rng.Next(20)));
            return m_strings[rng.Next(uint32_t(m_strings.size()))];
        }
        case 8:  // few priorities, some within the precision of one another: long runs of equal ones
            return MakeReal(0.25 * double(rng.Next(3)) + (rng.Next(8) == 0 ? 1e-9 : 0));
        case 6:  // int32s beside reals, around 2^24 where single precision rounds
            return rng.Next(2) ? MakeInt32(16777200 + int32_t(rng.Next(100)))
                               : MakeReal(16777200.5 + double(rng.Next(100)));
        case 9: {  // int64s beside int32s: narrow ones, and some past a double's exact range or near a wrap
            const uint32_t r = rng.Next(40);
            if (r == 0) return MakeInt64(int64_t(1) << 60);
            if (r == 1) return MakeInt64((int64_t(1) << 53) + int64_t(rng.Next(3)));
            if (r < 10) return MakeInt32(int32_t(rng.Next(50)) - 25);
            return MakeInt64(int64_t(rng.Next(50)) - 25 + (rng.Next(2) ? (int64_t(1) << 40) : 0));
        }
        case 10:  // int64s beside reals, which compare with them truncated
            return rng.Next(2) ? MakeInt64(int64_t(rng.Next(20))) : MakeReal(0.5 * double(rng.Next(40)));
        case 11: {  // many NaNs among reals and booleans, the first entry often one
            const uint32_t r = rng.Next(5);
            if (r == 0) return MakeReal(std::nan(""));
            if (r == 1) return MakeBool(rng.Next(2) != 0);
            return MakeReal(double(rng.Next(1000)) * (rng.Next(4) == 0 ? 1e-9 : 1));
        }
        default: {  // every kind
            switch (rng.Next(6)) {
            case 0: return MakeReal(double(rng.Next(20)) * 0.5);
            case 1: return MakeInt32(int32_t(rng.Next(10)));
            case 2: return MakeBool(rng.Next(2) != 0);
            case 3: return m_strings[rng.Next(uint32_t(m_strings.size()))];
            case 4: return MakeKind(KIND_UNDEFINED);
            default: return MakeReal(std::nan(""));
            }
        }
        }
    }

    double m_precision = 0;
    std::vector<RValue> m_strings;
};

TEST_F(DsPriorityOrderTest, RandomRunsMatchTheScans)
{
    const char* families[] = {"far-apart reals",   "close reals and NaNs",        "int32s",
                              "strings",           "reals and strings",           "booleans, reals and strings",
                              "int32s and reals",  "every kind",                  "few close reals",
                              "int64s and int32s", "int64s and reals",       "NaNs among reals and booleans"};
    TestLcg rng(31337);
    // A queue filled with few entries before its first query, or with
    // many (whose order starts as one long sorted run).
    for (int pass = 0; pass < 24; ++pass) {
        const int family = pass % 12;
        const size_t firstFill = pass < 12 ? 40 : 300;
        for (double precision : {1e-8, 0.3}) {
            DsSetPrecision(precision);
            CDS_Priority queue;
            PriorityModel model;
            double nextValue = 0;  // values are distinct reals, so a value names one entry
            for (int step = 0; step < 3000; ++step) {
                SCOPED_TRACE(testing::Message() << families[family] << ", precision " << precision << ", first fill "
                                                << firstFill << ", step " << step);
                const double eps = DsGetPrecision();
                // Mostly adds until the queue is some tens long (a few hundred
                // for few priorities, whose runs of equal ones grow long),
                // then a mix.
                const size_t filled = family == 8 ? 400 : firstFill;
                const uint32_t op = model.values.size() < filled ? rng.Next(3) : rng.Next(10);
                if (op <= 2) {
                    const RValue value = MakeReal(nextValue++);
                    const RValue priority = Priority(rng, family);
                    queue.Add(&value, &priority);
                    model.values.push_back(value);
                    model.priorities.push_back(priority);
                } else if (op <= 4) {
                    const bool maximum = op == 4;
                    const int32_t best = model.Extreme(maximum, eps);
                    RValue* found = maximum ? queue.FindMax() : queue.FindMin();
                    ASSERT_EQ(found == nullptr, best < 0);
                    if (best >= 0) {
                        ASSERT_TRUE(Same(*found, model.values[size_t(best)]));
                    }
                    RValue out = MakeKind(KIND_UNDEFINED);
                    if (maximum) queue.DeleteMax(&out);
                    else queue.DeleteMin(&out);
                    ASSERT_TRUE(Same(out, best < 0 ? MakeReal(0) : model.values[size_t(best)]));
                    Release(out);
                    if (best >= 0) model.RemoveAt(best);
                } else if (op <= 6 && !model.values.empty()) {
                    const RValue value = model.values[rng.Next(uint32_t(model.values.size()))];
                    const int32_t i = model.Match(value, eps);
                    if (op == 5) {
                        queue.DeleteValue(&value);
                        model.RemoveAt(i);
                    } else {
                        const RValue priority = Priority(rng, family);
                        queue.ChangePriority(&value, &priority);
                        model.priorities[size_t(i)] = priority;
                    }
                } else if (op == 7) {
                    const bool maximum = rng.Next(2) != 0;
                    const int32_t best = model.Extreme(maximum, eps);
                    RValue* found = maximum ? queue.FindMax() : queue.FindMin();
                    ASSERT_EQ(found == nullptr, best < 0);
                    if (best >= 0) {
                        ASSERT_TRUE(Same(*found, model.values[size_t(best)]));
                    }
                } else if (op == 8 && rng.Next(20) == 0) {
                    DsSetPrecision(rng.Next(2) ? precision : 0.6);
                }
                ASSERT_EQ(queue.Size(), int32_t(model.values.size()));
                for (size_t i = 0; i < model.values.size(); ++i) {
                    ASSERT_TRUE(Same(queue.m_pValues[i], model.values[i])) << i;
                    ASSERT_TRUE(Same(queue.m_pPriorities[i], model.priorities[i])) << i;
                }
            }
            DsSetPrecision(precision);
        }
    }
}

// A queue of int64 priorities (times and ids read as 64-bit integers)
// finds its extremes from the order, not by a scan of every entry per
// removal (50,000 entries drained took seconds).
TEST_F(DsPriorityOrderTest, Int64PrioritiesDrainWithoutAScanPerRemoval)
{
    constexpr int32_t kEntries = 50000;
    CDS_Priority queue;
    TestLcg rng(8);
    for (int32_t i = 0; i < kEntries; ++i) {
        const RValue value = MakeReal(i);
        const RValue priority = MakeInt64(int64_t(rng.Next(1000000)) * 1000);
        queue.Add(&value, &priority);
    }
    const auto start = std::chrono::steady_clock::now();
    int32_t drained = 0;
    for (; queue.Size() > 0 && drained <= kEntries; ++drained) {
        RValue out = MakeKind(KIND_UNDEFINED);
        if (drained % 2 == 0) queue.DeleteMin(&out);
        else queue.DeleteMax(&out);
        Release(out);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(drained, kEntries);
    EXPECT_LT(seconds, 2.0);
}

// A priority within the precision of the extreme can sit deep below a run
// of entries equal to the extreme (a short run, and one long enough that the
// queue counts its keys); the scan then keeps the earlier entry.
TEST_F(DsPriorityOrderTest, ANeighbourBelowARunOfEqualPrioritiesIsFound)
{
    struct Case {
        const char* name;
        bool maximum;
        double first;  // entry 0's priority; then `length` of `run`, then 20 far ones
        double run;
        double far;
        int length;
    };
    const Case cases[] = {
        {"minimum", false, 5.2, 5.0, 100, 40},
        {"maximum", true, 4.8, 5.0, -100, 40},
        {"minimum, long run", false, 5.2, 5.0, 100, 300},
        {"maximum, long run", true, 4.8, 5.0, -100, 300},
    };
    DsSetPrecision(0.3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDS_Priority queue;
        PriorityModel model;
        for (int i = 0; i < c.length + 20; ++i) {
            const RValue value = MakeReal(i);
            const RValue priority = MakeReal(i == 0 ? c.first : i <= c.length ? c.run : c.far + i);
            queue.Add(&value, &priority);
            model.values.push_back(value);
            model.priorities.push_back(priority);
        }
        while (!model.values.empty()) {
            const int32_t best = model.Extreme(c.maximum, DsGetPrecision());
            RValue out = MakeKind(KIND_UNDEFINED);
            if (c.maximum) queue.DeleteMax(&out);
            else queue.DeleteMin(&out);
            ASSERT_EQ(out.val, model.values[size_t(best)].val) << model.values.size() << " left";
            model.RemoveAt(best);
        }
    }
}

// -0 and 0 are one priority: the earlier entry goes first, whichever zero
// it holds.
TEST_F(DsPriorityOrderTest, SignedZerosAreOnePriority)
{
    for (const bool maximum : {false, true}) {
        SCOPED_TRACE(maximum ? "maximum" : "minimum");
        CDS_Priority queue;
        PriorityModel model;
        for (int i = 0; i < 60; ++i) {
            const RValue value = MakeReal(i);
            // zeros of both signs first, then others on the far side
            const RValue priority = MakeReal(i < 20 ? (i % 2 == 0 ? 0.0 : -0.0) : (maximum ? -1.0 : 1.0) * i);
            queue.Add(&value, &priority);
            model.values.push_back(value);
            model.priorities.push_back(priority);
        }
        while (!model.values.empty()) {
            const int32_t best = model.Extreme(maximum, DsGetPrecision());
            RValue out = MakeKind(KIND_UNDEFINED);
            if (maximum) queue.DeleteMax(&out);
            else queue.DeleteMin(&out);
            ASSERT_EQ(out.val, model.values[size_t(best)].val) << model.values.size() << " left";
            model.RemoveAt(best);
        }
    }
}

// Copies and texts read back answer as the queue they came from would.
TEST_F(DsPriorityOrderTest, CopiesAndReadQueuesAnswerAsTheOriginal)
{
    CDS_Priority queue;
    PriorityModel model;
    for (int i = 0; i < 100; ++i) {
        const RValue value = MakeReal(i);
        const RValue priority = MakeReal(double((i * 37) % 50));  // each priority twice
        queue.Add(&value, &priority);
        model.values.push_back(value);
        model.priorities.push_back(priority);
    }
    ASSERT_EQ(queue.FindMin()->val, 0.0);  // the index is made here
    CDS_Priority copy;
    copy.Copy(&queue);
    char* text = queue.WriteToString();
    CDS_Priority read;
    ASSERT_TRUE(read.ReadFromString(text, false));
    MM_FREE(text);
    std::vector<double> expected;
    while (!model.values.empty()) {
        const int32_t best = model.Extreme(false, DsGetPrecision());
        expected.push_back(model.values[size_t(best)].val);
        model.RemoveAt(best);
    }
    for (CDS_Priority* q : {&queue, &copy, &read}) {
        std::vector<double> order;
        RValue out = MakeKind(KIND_UNDEFINED);
        while (!q->Empty()) {
            q->DeleteMin(&out);
            order.push_back(out.val);
        }
        EXPECT_EQ(order, expected);
    }
}

}  // namespace
