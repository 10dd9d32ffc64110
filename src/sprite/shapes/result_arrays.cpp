/*
 * Builds array results in two steps: a shared helper releases the old value and allocates one
 * zero-filled row, then the caller writes its elements straight into that row.
 */
#include "sprite/shapes/result_arrays.h"

#include <cstdint>

#include "foundation/memory_manager.h"
#include "value/rvalue.h"
#include "value/rvalue_array.h"

namespace {

// A new array of one zero-filled row of count values owned by result; the
// row's values, or null when count is not positive.
RValue* MakeOneRow(RValue* result, int count)
{
    // Released first, because the lines below overwrite the kind and pointer through which an old
    // string or array is reached.
    if (RValue_NeedsFree(*result)) RValue_Free(result);
    result->flags = 0;
    result->kind = KIND_ARRAY;
    result->pArray = Array_Create(result);
    RValueArray* a = result->pArray;
    a->rows = static_cast<RValueArrayRow*>(MM_ALLOC_CLEAR(sizeof(RValueArrayRow)));
    a->rowCount = 1;
    // A count of zero still leaves an array with one row, of length 0; the callers' loops then do
    // not run, so the null is not dereferenced.
    if (count <= 0) return nullptr;
    a->rows[0].values = static_cast<RValue*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(count) * sizeof(RValue)));
    a->rows[0].length = count;
    return a->rows[0].values;
}

}  // namespace

void CreateRealArray(RValue* result, int count, const double* values)
{
    RValue* row = MakeOneRow(result, count);
    for (int i = 0; i < count; ++i) {
        row[i].kind = KIND_REAL;
        row[i].flags = 0;
        row[i].val = values[i];
    }
}

void CreateValueArray(RValue* result, int count, const ResultArrayItem* items)
{
    RValue* row = MakeOneRow(result, count);
    for (int i = 0; i < count; ++i) {
        row[i].flags = 0;
        if (items[i].text != nullptr) {
            RValue_MakeString(&row[i], items[i].text);
        } else {
            row[i].kind = KIND_REAL;
            row[i].val = items[i].real;
        }
    }
}
