// A value and the arrays nested in it, visited depth first in element order
// for the writers of saved values. Arrays nest as deep as a game makes them
// (a chain of a million, each holding the next), so the walk keeps its
// places in a list rather than on the machine stack, and an array met again
// inside itself is not entered a second time.
#pragma once
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "value/rvalue.h"

// head(value, enter) writes one value; for an array, `enter` says whether its
// rows follow (false for an array without a record and for one that contains
// itself at this place, which is written as having no rows). rowLength(n)
// writes the length of each row before its elements.
template <typename Head, typename RowLength>
void WalkNestedArrays(const RValue* v, Head&& head, RowLength&& rowLength)
{
    struct Place {
        const RValueArray* a;
        int32_t r;
        int32_t c;  // element c of row r comes next (-1: the row's length does)
    };
    std::vector<Place> open;
    std::unordered_set<const RValueArray*> onPath;
    while (v != nullptr) {
        const RValueArray* a = v->kind == KIND_ARRAY ? v->pArray : nullptr;
        const bool enter = a != nullptr && onPath.count(a) == 0;
        head(v, enter);
        if (enter && a->rowCount > 0) {
            open.push_back({a, 0, -1});
            onPath.insert(a);
        }
        v = nullptr;
        while (v == nullptr && !open.empty()) {
            Place& at = open.back();
            const RValueArrayRow& row = at.a->rows[at.r];
            const int32_t length = row.values != nullptr ? row.length : 0;
            if (at.c < 0) {
                rowLength(length);
                at.c = 0;
            }
            if (at.c < length) {
                v = &row.values[at.c++];
                continue;
            }
            ++at.r;
            at.c = -1;
            if (at.r >= at.a->rowCount) {
                onPath.erase(at.a);
                open.pop_back();
            }
        }
    }
}
