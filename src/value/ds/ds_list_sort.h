// The list sort: the order an in-place insertion sort driven by the
// data-structure comparison leaves, found in n log n wherever that can be
// shown to give the same order.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

// Sorts items[0 .. n) (raw moves, no reference changes) into exactly the
// order of this insertion sort: for i = 1 .. n - 1, the item that was at i
// moves down past its left neighbour l while
// (RValue_Compare(l, item, eps) > 0) equals `ascending`. The comparison is
// no total order (NaNs equal everything, numbers within eps chain, mixed
// kinds depend on which comes first), so a faster sort is taken only where
// it provably leaves the same order.
void DsSortItems(RValue* items, int32_t n, bool ascending, double eps);

// The insertion sort itself, quadratic.
void DsInsertionSortItems(RValue* items, int32_t n, bool ascending, double eps);
