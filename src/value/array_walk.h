// A value and the arrays nested in it, visited depth first in element order
// by the writers and readers of saved values. Arrays nest as deep as a game
// makes them (a chain of a million, each holding the next), so the walks
// keep their places in a list rather than on the machine stack; writing, an
// array met again inside itself is not entered a second time.
#pragma once
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "foundation/memory_manager.h"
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

// Reads a value and the arrays nested in it back in the order the walk above
// wrote them. head(v, &rows) reads one value into v (which holds nothing):
// for an array whose rows follow, it makes the array's row table and sets
// rows to the array (null otherwise). rowLength(&n) reads a row's length.
// Either answers false when the input fails, and so does the read, keeping
// what it read so far.
template <typename Head, typename RowLength>
bool FillNestedArrays(RValue* v, Head&& head, RowLength&& rowLength)
{
    struct Place {
        RValueArray* a;
        int32_t r;
        int32_t c;  // element c of row r comes next (-1: the row's length does)
    };
    std::vector<Place> open;
    while (v != nullptr) {
        RValueArray* rows = nullptr;
        if (!head(v, &rows)) return false;
        if (rows != nullptr && rows->rowCount > 0) open.push_back({rows, 0, -1});
        v = nullptr;
        while (v == nullptr && !open.empty()) {
            Place& at = open.back();
            RValueArrayRow& row = at.a->rows[at.r];
            if (at.c < 0) {
                int32_t length = 0;
                if (!rowLength(&length)) return false;
                if (length > 0) {
                    row.values = static_cast<RValue*>(MM_ALLOC_CLEAR(uint64_t(length) * sizeof(RValue)));
                    if (row.values == nullptr) return false;
                    row.length = length;
                }
                at.c = 0;
            }
            if (at.c < row.length) {
                v = &row.values[at.c++];
                continue;
            }
            ++at.r;
            at.c = -1;
            if (at.r >= at.a->rowCount) open.pop_back();
        }
    }
    return true;
}
