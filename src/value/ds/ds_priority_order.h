// A heap over a priority queue's entries, ordered by (priority,
// storage index) for the minimum or by (priority descending, storage index)
// for the maximum, so that the extreme is found without a scan. It answers
// only where the scan is bound to give the same entry: the scan keeps the
// first entry (in storage order) that no later one compares below (above),
// and that is the lowest-indexed entry of the smallest (largest) key
// whenever the priorities compare by their keys: numbers (reals and
// booleans, no NaN) with the next key past the extreme further than the
// precision, narrow int32s on their own, plain strings, and reals below
// strings. Elsewhere the queue scans.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "value/rvalue.h"

class DsPriorityOrder {
public:
    // Indexes entries 0 .. count - 1 of `priorities`, for the minimum or for
    // the maximum.
    DsPriorityOrder(const RValue* priorities, int32_t count, bool maximum);

    // Entry `index` (not indexed now) has this priority.
    void Insert(const RValue& priority, int32_t index);
    // Entry `index`, of this priority, goes.
    void Erase(const RValue& priority, int32_t index);
    // Entry `from` is now entry `to`, a lower index that is not indexed.
    void Renumber(int32_t from, int32_t to);

    // The storage index of the entry the scan picks, or -1 when the keys
    // cannot tell it (the caller scans then).
    int32_t Extreme(double eps);

private:
    enum Sort : uint8_t { kReal, kBool, kInt, kString, kOther, kSorts };
    // Sixteen bytes, four to a cache line: a heap node's children are read
    // together.
    struct Node {
        union {
            double number;     // rank 0
            const char* text;  // rank 1
        };
        int32_t index;
        uint8_t rank;  // 0 a number, 1 a string
    };
    static constexpr int32_t kArity = 4;

    static Sort SortOf(const RValue& priority);
    static Node NodeOf(const RValue& priority, Sort sort, int32_t index);
    // Whether a goes before b in the heap.
    bool Before(const Node& a, const Node& b) const;
    static bool SameKey(const Node& a, const Node& b);
    // Whether every pair of sorts present compares by the keys.
    bool KeysOrder() const;
    // Whether two different keys compare as different (a number beside
    // another within the precision does not).
    bool Apart(const Node& lower, const Node& upper, double eps) const;

    // The answer from the counts of number keys: whether the nearest other
    // number key on the far side of the top's is apart from it.
    int32_t ExtremeByCounts(double eps) const;
    void CountKey(const Node& node, int32_t change);

    void Place(int32_t at, const Node& node);
    void SiftUp(int32_t at);
    void SiftDown(int32_t at);

    bool m_maximum;
    std::vector<Node> m_heap;
    std::vector<int32_t> m_position;  // by storage index; -1 when not in the heap
    std::vector<int32_t> m_pending;   // positions still to look at in Extreme
    // How many heap entries hold each number key, kept from the first time
    // the entries of the top's key turn out many (a queue of few distinct
    // priorities), so that Extreme need not walk them all each time.
    std::map<double, int32_t> m_numberCounts;
    bool m_countsKept = false;
    int32_t m_sorts[kSorts] = {};
};
