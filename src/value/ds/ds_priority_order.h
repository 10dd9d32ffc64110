// An ordered index of a priority queue's entries by (priority, storage
// index), so that the minimum and maximum are found without a scan. It
// answers only where the scan is bound to give the same entry: the scan
// keeps the first entry (in storage order) that no later one compares below
// (above), and that is the lowest-indexed entry of the smallest (largest)
// key whenever the priorities compare by their keys: numbers (reals and
// booleans, no NaN) with the neighbouring key of the extreme further than
// the precision, narrow int32s on their own, plain strings, and reals below
// strings. Elsewhere the queue scans.
#pragma once
#include <cstdint>
#include <set>

#include "value/rvalue.h"

class DsPriorityOrder {
public:
    // Indexes entries 0 .. count - 1 of `priorities`.
    DsPriorityOrder(const RValue* priorities, int32_t count);

    void Insert(const RValue& priority, int32_t index);
    void Erase(const RValue& priority, int32_t index);

    // The storage index of the entry the minimum (maximum) scan picks, or -1
    // when the keys cannot tell it (the caller scans then).
    int32_t Min(double eps) const;
    int32_t Max(double eps) const;

private:
    struct Key {
        uint8_t rank;  // 0 a number, 1 a string
        double number;
        const char* text;
        int32_t index;
    };
    struct Before {
        bool operator()(const Key& a, const Key& b) const;
    };
    enum Sort : uint8_t { kReal, kBool, kInt, kString, kOther, kSorts };

    static Sort SortOf(const RValue& priority);
    static Key KeyOf(const RValue& priority, Sort sort, int32_t index);
    // Whether every pair of sorts present compares by the keys.
    bool KeysOrder() const;
    // Whether two neighbouring keys of numbers compare as different.
    bool Apart(const Key& lower, const Key& upper, double eps) const;

    std::set<Key, Before> m_keys;
    int32_t m_sorts[kSorts] = {};
};
