// An order over a priority queue's entries, by (priority, storage index)
// for the minimum or by (priority descending, storage index) for the
// maximum, so that the extreme is found without a scan. The entries present
// when it is made are sorted once into a run taken from its front (a queue
// filled and then drained walks memory in order); later ones go into a heap,
// and the extreme is the better of the two tops. It answers
// only where the scan is bound to give the same entry: the scan keeps the
// first entry (in storage order) that no later one compares below (above),
// and that is the lowest-indexed entry of the smallest (largest) key
// whenever the priorities compare by their keys: numbers (reals and
// booleans, no NaN) with the next key past the extreme further than the
// precision, narrow int32s and int64s on their own, plain strings, and reals
// below strings. A NaN among reals and booleans equals every one of them, so
// the scan never moves onto it nor off it: it picks the first entry when
// that is a NaN, and otherwise what it picks without the NaNs. Elsewhere the
// queue scans.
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
    // Entry `from` is now entry `to`, a lower index that is not indexed
    // (may throw std::bad_alloc, the order then unusable).
    void Renumber(int32_t from, int32_t to);

    // The storage index of the entry the scan picks, or -1 when the keys
    // cannot tell it (the caller scans then); `first` is entry 0's priority.
    int32_t Extreme(double eps, const RValue& first);
    // For a queue drained in a loop: starts fetching the node of an entry a
    // few removals will move (from the end of the storage `last` is the end
    // of), and answers the storage index of an entry a few places into the
    // run (likely an extreme a few removals on), or -1. In a long queue each
    // lies far from the last one used.
    int32_t Upcoming(int32_t last) const;

private:
    enum Sort : uint8_t { kReal, kBool, kInt, kString, kNaN, kOther, kSorts };
    // Sixteen bytes, four to a cache line: a heap node's children are read
    // together.
    struct Node {
        union {
            double number;     // rank 0
            const char* text;  // rank 1
        };
        int32_t index;
        uint8_t rank;  // 0 a number, 1 a string
        bool gone;     // (in the run) erased, or moved to the heap
    };
    static constexpr int32_t kArity = 4;
    // Entries looked at for the next key before counting the keys instead.
    static constexpr int32_t kLongWalk = 64;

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

    // The better of the run's front and the heap's top; none when empty.
    const Node* Top() const;
    int32_t Live() const { return static_cast<int32_t>(m_heap.size()) + m_runLive; }
    // Every entry, ordered or not.
    int32_t Count() const
    {
        int32_t n = 0;
        for (const int32_t c : m_sorts) n += c;
        return n;
    }
    // Sorts the nodes (in storage order) by the order, equal keys keeping
    // their storage order.
    void SortRun(std::vector<Node>& nodes) const;
    void EraseFromRun(int32_t at);
    void PushHeap(const Node& node);
    // Whether the walk from the top over entries of the top's key finds the
    // next key apart; -1 undecided (the walk grew long).
    int HeapNextApart(const Node& top, double eps, int32_t* walked);
    int RunNextApart(const Node& top, double eps, int32_t* walked) const;

    void Place(int32_t at, const Node& node);
    void SiftUp(int32_t at);
    void SiftDown(int32_t at);

    bool m_maximum;
    std::vector<Node> m_heap;
    std::vector<Node> m_run;  // sorted; m_run[m_head] is live unless the run is used up
    int32_t m_head = 0;
    int32_t m_runLive = 0;
    // By storage index: the heap position, -2 - the run position, or -1
    // (not ordered: a priority the keys do not order).
    std::vector<int32_t> m_position;
    std::vector<int32_t> m_pending;   // positions still to look at in Extreme
    // How many heap entries hold each number key, kept from the first time
    // the entries of the top's key turn out many (a queue of few distinct
    // priorities), so that Extreme need not walk them all each time.
    std::map<double, int32_t> m_numberCounts;
    bool m_countsKept = false;
    int32_t m_sorts[kSorts] = {};
};
