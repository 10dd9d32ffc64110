// The first entry of a priority queue (in storage order) whose value
// compares equal to a given one, found without a walk over the storage, so
// that changing, finding or deleting by value in a long queue costs a few
// look-ups instead of a pass over every entry.
//
// The values are kept by kind in sorted sets of (key, storage index). Every
// stored value that can compare equal to a value lies within a window of it
// (the precision, the single-precision rounding of int32s against reals, the
// truncation of reals against integers); the first entry of each key in
// that window is compared as the walk compares it. Where the windows cannot
// be trusted (a NaN or huge number asked for, a queue holding many such, a
// precision that is no finite number, a window of many keys) the caller
// walks.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "value/rvalue.h"

class DsPriorityValues {
public:
    // Indexes entries 0 .. count - 1 of `values`.
    DsPriorityValues(const RValue* values, int32_t count);

    // Entry `index` (not indexed now) holds this value.
    void Insert(const RValue& value, int32_t index);
    // Entry `index`, holding this value, goes.
    void Erase(const RValue& value, int32_t index);
    // Entry `from`, holding this value, is now entry `to` (not indexed).
    void Renumber(const RValue& value, int32_t from, int32_t to);

    // The storage index of the first entry of `values` whose value compares
    // equal to `value` at precision eps; -1 for none; kUnknown where the
    // caller must walk.
    static constexpr int32_t kUnknown = -2;
    int32_t First(const RValue* values, const RValue& value, double eps) const;

private:
    enum Group : uint8_t { kReals, kBools, kInts, kNone };
    template <typename Key>
    using Keyed = std::set<std::pair<Key, int32_t>>;

    // Reals and booleans that only a walk compares rightly: NaNs, and
    // magnitudes past where truncation to an integer or narrowing to single
    // precision stays exact enough for the windows.
    static bool Wild(const RValue& value);
    // Applies `change` (true: add) for an entry.
    void Apply(const RValue& value, int32_t index, bool add);

    // Lowers *best to the first entry of each key of `set` within [lo, hi]
    // that compares equal; false when the window holds too many keys.
    bool Window(const Keyed<double>& set, double lo, double hi, const RValue* values, const RValue& value,
                double eps, int32_t* best) const;
    template <typename Key>
    static void Exact(const Keyed<Key>& set, const Key& key, int32_t* best);

    Keyed<double> m_numbers[kNone];  // reals, booleans, int32s
    Keyed<int64_t> m_longs;
    std::set<int32_t> m_wild;
    Keyed<std::string> m_strings;
    Keyed<uintptr_t> m_arrays, m_pointers;
    std::set<int32_t> m_undefined;
};
