// The first entry of a map, in iteration order, whose key compares equal to
// a number, found without walking the entries. A map whose number keys are
// each equal only to themselves finds that entry by its hash; this serves
// the others (reals within the precision of one another, reals beside int32
// or int64 keys), where a walk handing each key back to ds_map_find_next
// would otherwise cost the square of the map's size.
//
// The number keys are kept sorted by value with their places in iteration
// order. Every key a number can compare equal to lies within a window around
// it (the precision, the float rounding of the int32 comparison, the
// truncation of the whole-number ones), so the keys in that window, each
// compared as the walk compares them, give the answer the walk gives.
#pragma once
#include <cstdint>
#include <vector>

#include "value/chash.h"
#include "value/rvalue.h"

struct MapEntry;

class MapNumberIndex {
public:
    // The table's number keys at precision eps.
    MapNumberIndex(const CHash<MapEntry>& table, double eps);

    // Sets *node to the first node whose key compares equal to `key` (null
    // for none) and answers true; false where the index cannot tell (a key
    // that is no number, NaN or beyond the ranges the windows hold, a map
    // with a NaN key, or a window of many keys, which the walk may settle
    // sooner).
    bool FirstEqual(const RValue* key, CHashNode** node) const;

private:
    struct Item {
        double value;
        int32_t place;  // in iteration order
        CHashNode* node;
    };
    // Whether the window of a key of the given kind and value can be trusted.
    bool Answers(uint32_t kind, double v) const;
    // Looks at the items within `reach` of v: false when there are too many.
    bool Scan(const std::vector<Item>& items, double v, double reach, const RValue* key, const Item** best) const;

    std::vector<Item> m_reals;   // real and bool keys
    std::vector<Item> m_wholes;  // int32 and int64 keys
    double m_eps;
    bool m_usable = true;
    // Every real and bool key lies within the int32 range.
    bool m_realsNarrow = true;
};
