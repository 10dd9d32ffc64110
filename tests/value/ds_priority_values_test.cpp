// Changing, finding and deleting a priority queue's entries by value acts on
// the first entry (in storage order) whose value compares equal, however the
// values are made up: duplicates, numbers within the precision of each
// other, NaNs and huge numbers, int32s, int64s and booleans beside reals,
// strings (the empty one and a record without text), arrays, pointers and
// undefined. Checked against a walk written out here, over random runs long
// enough for the queue to keep its index of values, and on a table of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "value/ds/ds_priority.h"
#include "value/ds/value_compare.h"
#include "value_test_support.h"

namespace {

struct Model {
    std::vector<RValue> values, priorities;

    int32_t Match(const RValue& value, double eps) const
    {
        for (size_t i = 0; i < values.size(); ++i)
            if (RValue_Compare(&values[i], &value, eps) == 0) return int32_t(i);
        return -1;
    }
    void RemoveAt(int32_t i)
    {
        values[size_t(i)] = values.back();
        priorities[size_t(i)] = priorities.back();
        values.pop_back();
        priorities.pop_back();
    }
};

bool Same(const RValue& a, const RValue& b)
{
    if ((a.kind & KIND_MASK) != (b.kind & KIND_MASK)) return false;
    switch (a.kind & KIND_MASK) {
    case KIND_UNDEFINED:
    case KIND_NULL: return true;
    case KIND_INT32: return a.v32 == b.v32;
    default: return a.v64 == b.v64;
    }
}

class DsPriorityValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_precision = DsGetPrecision();
        for (const char* t : {"", "a", "b", "ab", "1", "zz"}) m_pool.push_back(MakeString(t));
        m_pool.push_back(MakeString(nullptr));  // a record without text
        m_pool.push_back(MakeArrayChain(1));
        m_pool.push_back(MakeArrayChain(2));
    }
    void TearDown() override
    {
        DsSetPrecision(m_precision);
        for (RValue& v : m_pool) Release(v);
    }

    RValue Value(TestLcg& rng, int family)
    {
        switch (family) {
        case 0: return MakeReal(100000 + double(rng.Next(600)));  // instance ids, some repeated
        case 1: {  // duplicates, near ones, NaNs, signed zeros, huge numbers
            switch (rng.Next(12)) {
            case 0: return MakeReal(std::nan(""));
            case 1: return MakeReal(-0.0);
            case 2: return MakeReal(rng.Next(2) ? 1e300 : -INFINITY);
            case 3: return MakeReal(4611686018427387904.0 * (1 + rng.Next(3)));
            default: return MakeReal(0.25 * double(rng.Next(40)) + (rng.Next(3) == 0 ? 1e-9 : 0));
            }
        }
        case 2: {  // every kind of number, near one another
            switch (rng.Next(9)) {
            case 0: return MakeInt32(int32_t(rng.Next(20)) - 10);
            case 1: return MakeInt32(16777216 + int32_t(rng.Next(5)));
            case 2: return MakeReal(16777216.5 + double(rng.Next(4)));
            case 3: return MakeInt64(int64_t(rng.Next(20)) - 10);
            case 4: return MakeInt64((int64_t(1) << 53) + int64_t(rng.Next(4)));
            case 5: return MakeInt64((int64_t(1) << 62) + int64_t(rng.Next(2)));
            case 6: return MakeBool(rng.Next(2) != 0);
            case 7: return MakeReal(std::nan(""));
            default: return MakeReal(0.5 * double(rng.Next(40)) - 10);
            }
        }
        case 3: return m_pool[rng.Next(7)];  // strings
        default: {  // every kind
            switch (rng.Next(8)) {
            case 0: return m_pool[rng.Next(uint32_t(m_pool.size()))];
            case 1: return MakeKind(KIND_UNDEFINED);
            case 2: return MakeKind(KIND_NULL);
            case 3: return MakeKind(KIND_ARRAY);  // no array at all
            case 4: return MakePtr(&m_pool[rng.Next(3)]);
            case 5: return MakeInt32(int32_t(rng.Next(5)));
            case 6: return MakeBool(rng.Next(2) != 0);
            default: return MakeReal(double(rng.Next(5)));
            }
        }
        }
    }

    double m_precision = 0;
    std::vector<RValue> m_pool;
};

TEST_F(DsPriorityValuesTest, RandomRunsMatchTheWalk)
{
    const char* families[] = {"instance ids", "close reals, NaNs and huge ones", "every kind of number", "strings",
                              "every kind"};
    const double precisions[] = {1e-8, 0.3, 2.0, 0.0, INFINITY, NAN};
    TestLcg rng(4242);
    for (int family = 0; family < 5; ++family) {
        for (const double precision : {1e-8, 0.3}) {
            DsSetPrecision(precision);
            CDS_Priority queue;
            Model model;
            for (int step = 0; step < 4000; ++step) {
                SCOPED_TRACE(testing::Message() << families[family] << ", precision " << precision << ", step " << step);
                const double eps = DsGetPrecision();
                const uint32_t op = model.values.size() < 200 ? rng.Next(4) : rng.Next(10);
                // Mostly values the queue holds, some that it may not.
                const RValue query = !model.values.empty() && rng.Next(4) != 0
                                         ? model.values[rng.Next(uint32_t(model.values.size()))]
                                         : Value(rng, family);
                const int32_t i = model.Match(query, eps);
                if (op <= 3) {
                    const RValue value = Value(rng, family);
                    const RValue priority = MakeReal(double(rng.Next(1000)));
                    queue.Add(&value, &priority);
                    model.values.push_back(value);
                    model.priorities.push_back(priority);
                } else if (op <= 5) {
                    const RValue priority = MakeReal(double(rng.Next(1000)));
                    queue.ChangePriority(&query, &priority);
                    if (i >= 0) model.priorities[size_t(i)] = priority;
                } else if (op == 6) {
                    const RValue* found = queue.FindPriority(&query);
                    ASSERT_EQ(found, i < 0 ? nullptr : &queue.m_pPriorities[i]);
                } else if (op == 7) {
                    queue.DeleteValue(&query);
                    if (i >= 0) model.RemoveAt(i);
                } else if (op == 8) {
                    const RValue* top = queue.FindMin();
                    RValue out = MakeKind(KIND_UNDEFINED);
                    queue.DeleteMin(&out);
                    if (top != nullptr) {
                        // (the entry that went is found in the model by its priority's place)
                        int32_t best = 0;
                        for (size_t k = 1; k < model.priorities.size(); ++k)
                            if (RValue_Compare(&model.priorities[k], &model.priorities[size_t(best)], eps) < 0)
                                best = int32_t(k);
                        ASSERT_TRUE(Same(out, model.values[size_t(best)]));
                        model.RemoveAt(best);
                    }
                    Release(out);
                } else if (rng.Next(8) == 0) {
                    DsSetPrecision(precisions[rng.Next(6)]);
                }
                ASSERT_EQ(queue.Size(), int32_t(model.values.size()));
                for (size_t k = 0; k < model.values.size(); ++k) {
                    ASSERT_TRUE(Same(queue.m_pValues[k], model.values[k])) << k;
                    ASSERT_TRUE(Same(queue.m_pPriorities[k], model.priorities[k])) << k;
                }
            }
            DsSetPrecision(precision);
        }
    }
}

// Which entry a value finds, in a queue long enough to keep its index: the
// first of equal ones, numbers of other kinds by the comparison's own rules.
TEST_F(DsPriorityValuesTest, ValuesFindTheFirstEqualEntry)
{
    RValue one = MakeString("1");
    RValue empty = MakeString("");
    RValue noText = MakeString(nullptr);
    const RValue stored[] = {
        one,                                     // 0
        MakeReal(3),                             // 1
        MakeReal(3 + 1e-9),                      // 2 (within the precision of 3)
        MakeInt32(3),                            // 3
        MakeReal(std::nan("")),                  // 4
        MakeInt64((int64_t(1) << 53) + 1),       // 5
        MakeInt64(int64_t(1) << 53),             // 6
        MakeBool(true),                          // 7
        MakeReal(16777217),                      // 8 (16777216 in single precision)
        MakeReal(2.75),                          // 9
        noText,                                  // 10
        empty,                                   // 11
        MakeKind(KIND_UNDEFINED),                // 12
        MakeReal(-0.0),                          // 13
    };
    struct Case {
        const char* name;
        RValue query;
        int32_t found;  // storage index, -1 for none; NaN precision walks
    };
    // Entry 4 (a NaN) equals every real and boolean, and int32s through
    // single precision; past it, only int64s and other kinds can find later
    // entries.
    const Case cases[] = {
        {"a string", one, 0},
        {"the empty string finds the record without text", empty, 10},
        {"a real", MakeReal(3), 1},
        {"an int32 against a real", MakeInt32(3), 1},
        {"an int64 truncates a real", MakeInt64(3), 1},
        {"an int64 past a double's exact range", MakeInt64((int64_t(1) << 53) + 1), 5},
        {"its neighbour", MakeInt64(int64_t(1) << 53), 6},
        {"a far real still finds the NaN", MakeReal(-12345), 4},
        {"a boolean", MakeBool(false), 4},
        {"undefined", MakeKind(KIND_UNDEFINED), 12},
        {"null finds nothing", MakeKind(KIND_NULL), -1},
        {"an absent string", MakeString("zz"), -1},
        {"an int64 far away", MakeInt64(int64_t(1) << 40), -1},
    };
    CDS_Priority queue;
    for (size_t i = 0; i < std::size(stored); ++i) {
        const RValue priority = MakeReal(double(i));
        queue.Add(&stored[i], &priority);
    }
    for (int i = 0; i < 50; ++i) {  // filler: far ids
        const RValue value = MakeReal(1e6 + i);
        const RValue priority = MakeReal(100 + i);
        queue.Add(&value, &priority);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RValue* found = queue.FindPriority(&c.query);
        ASSERT_EQ(found, c.found < 0 ? nullptr : &queue.m_pPriorities[c.found]);
    }
    // A value deleted by value gives its place to the last entry, which is
    // found there afterwards.
    const RValue last = MakeReal(1e6 + 49);
    queue.DeleteValue(&one);
    EXPECT_EQ(queue.FindPriority(&last), &queue.m_pPriorities[0]);
    EXPECT_EQ(queue.FindPriority(&one), nullptr);
    for (const Case& c : cases) {
        RValue q = c.query;
        if (RValue_Kind(q) == KIND_STRING && q.pRefString != one.pRefString && q.pRefString != empty.pRefString)
            Release(q);
    }
    Release(one);
    Release(empty);
    Release(noText);
}

}  // namespace
