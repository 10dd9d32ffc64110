/*
 * Implements the script built-ins that measure, read, write, compare, create and copy arrays made
 * of rows. Row and column pairs are folded into one combined index by CombinedIndex, so the one-
 * and two-part forms share WriteElement and ReadOrZero. The writing variants differ in what they
 * answer: the plain ones leave the result alone, the Pre ones give the new value, and the Post
 * ones give the element as it was before the write.
 */
#include "builtins/math/array_builtins.h"

#include <cstdint>

#include "value/abi/builtin_result.h"
#include "foundation/console.h"
#include "value/abi/runtime_error.h"
#include "value/ds/value_compare.h"
#include "value/rvalue.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"
#include "value/value_operators.h"

namespace {

// An array value may have no record behind it, so the kind alone does not allow pArray to be
// followed.
bool IsArrayValue(const RValue& v) { return v.kind == KIND_ARRAY && v.pArray != nullptr; }

// Null for a value that is no array and for a row out of range; the length built-ins turn that
// into 0.
const RValueArrayRow* RowOf(const RValue& v, int32_t row)
{
    if (!IsArrayValue(v) || row < 0 || row >= v.pArray->rowCount) return nullptr;
    return &v.pArray->rows[row];
}

// The combined index of (row, column), or ARRAY_NO_INDEX for a place that
// none names: a negative part, or one past the 32-bit range.
int32_t CombinedIndex(int32_t row, int32_t column)
{
    if (row < 0 || column < 0) return ARRAY_NO_INDEX;
    // Computed in 64 bits so that a large row cannot overflow before the range test. Row 2, column
    // 5 gives 2 * ARRAY_ROW_STRIDE + 5.
    const int64_t index = int64_t(row) * ARRAY_ROW_STRIDE + column;
    return index > INT32_MAX ? ARRAY_NO_INDEX : int32_t(index);
}

void SetUndefinedResult(RValue& result)
{
    // What the result held is released first; setting it to undefined alone would lose a string or
    // array it owned.
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    RValue_SetUndefined(&result);
}

void CopyIntoResult(RValue& result, const RValue* value)
{
    // The result may be the same storage as the value, and then there is nothing to copy.
    if (&result == value) return;
    ValueAssign(&result, value);
}

// Writes into the record the argument refers to (no copy on write). A
// negative place changes nothing.
void WriteElement(RValue* array, int32_t index, const RValue* value)
{
    if (index == ARRAY_NO_INDEX || index < 0) return;
    // Array_SetElement takes the value before the index, the reverse of this function's order.
    Array_SetElement(array, value, index);
}

// array_set and array_set_pre: the checks, then the write.
bool CheckedSet(int argc, RValue* args)
{
    if (args[0].kind != KIND_ARRAY) {
        RuntimeError("array_set :: argument 0 is not an array");
        return false;
    }
    if (argc != 3) {
        RuntimeError("array_set :: takes 3 arguments");
        return false;
    }
    // An array without a record is no error: nothing is written, and array_set_pre leaves its
    // result untouched. A negative index, by contrast, still ends in true, so array_set_pre
    // answers the value although nothing was stored.
    if (args[0].pArray == nullptr) return false;
    WriteElement(&args[0], ZRGetInt32(args, 1), &args[2]);
    return true;
}

// The 2D index of array_set_2D and its variants after their checks;
// ARRAY_NO_INDEX when the checks failed or the place is none.
bool Checked2D(int argc, RValue* args, int32_t* index)
{
    if (args[0].kind != KIND_ARRAY) {
        RuntimeError("array_set_2d :: argument 0 is not an array");
        return false;
    }
    if (argc != 4) {
        RuntimeError("array_set_2d :: takes 4 arguments");
        return false;
    }
    if (args[0].pArray == nullptr) return false;
    *index = CombinedIndex(ZRGetInt32(args, 1), ZRGetInt32(args, 2));
    return true;
}

// The element at the index, or the real 0 when the array holds none there.
void ReadOrZero(RValue& result, RValue* array, int32_t index)
{
    // ARRAY_NO_INDEX is caught here and never reaches the lookup, so an impossible place reads as
    // 0 like a missing one.
    const RValue* e = index == ARRAY_NO_INDEX ? nullptr : Array_FindElement(array, index);
    if (e != nullptr) {
        CopyIntoResult(result, e);
    } else {
        Result_SetNumber(result, 0.0);
    }
}

bool RowsEqual(const RValueArrayRow& a, const RValueArrayRow& b, double epsilon)
{
    if (a.length != b.length) return false;
    for (int32_t c = 0; c < a.length; ++c) {
        const RValue& x = a.values[c];
        const RValue& y = b.values[c];
        if (x.kind == KIND_REAL && y.kind == KIND_REAL) {
            // Reals match within epsilon on either side: with 0.01, 1.0 equals 1.005 but not 1.02.
            // Two equal infinities give a NaN difference, which fails both tests and so counts as
            // equal.
            const double d = x.val - y.val;
            if (d > epsilon || d < -epsilon) return false;
            continue;
        }
        if (RValue_Compare(&x, &y, epsilon) != 0) return false;
    }
    return true;
}

}  // namespace

void F_ArrayLength1D(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const RValueArrayRow* row = RowOf(args[0], 0);
    Result_SetNumber(result, row != nullptr ? row->length : 0);
}

void F_ArrayLength2D(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The row argument is converted only once the first argument is known to be an array.
    const RValueArrayRow* row = IsArrayValue(args[0]) ? RowOf(args[0], ZRGetInt32(args, 1)) : nullptr;
    Result_SetNumber(result, row != nullptr ? row->length : 0);
}

void F_ArrayHeight2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const bool counted = argc == 1 && IsArrayValue(args[0]);
    Result_SetNumber(result, counted ? args[0].pArray->rowCount : 0);
}

void F_ArrayGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (args[0].kind != KIND_ARRAY) {
        // Reading from something that is not an array gives undefined without an error; only a bad
        // index is reported.
        SetUndefinedResult(result);
        return;
    }
    const int32_t index = ZRGetInt32(args, 1);
    // The message takes its numbers from ArrayError, so no other array access should come between
    // the failed read and the report.
    if (!RValue_GetIndexed(&result, &args[0], index)) {
        RuntimeError("array_get :: Index [%d,%d] out of range [%d,%d]", ArrayError.row, ArrayError.column,
                     ArrayError.rowCount, ArrayError.rowLength);
    }
}

void F_ArraySet(RValue&, CInstance*, CInstance*, int argc, RValue* args) { CheckedSet(argc, args); }

void F_ArraySetPre(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CheckedSet(argc, args)) CopyIntoResult(result, &args[2]);
}

void F_ArraySetPost(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = ZRGetInt32(args, 1);
    if (args[0].kind != KIND_ARRAY) {
        // Not an array: the indexed read reports it, and nothing is written.
        RValue_GetIndexed(&result, &args[0], index);
        return;
    }
    // The old element must be copied out before the write below replaces it. A place that held
    // nothing answers 0.
    ReadOrZero(result, &args[0], index);
    if (args[0].pArray != nullptr) WriteElement(&args[0], index, &args[2]);
}

void F_ArrayGet2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A wrong argument count or a value that is no array leaves the result as it was, with no
    // error.
    if (argc != 3 || args[0].kind != KIND_ARRAY) return;
    ReadOrZero(result, &args[0], CombinedIndex(ZRGetInt32(args, 1), ZRGetInt32(args, 2)));
}

void F_ArraySet2D(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set by Checked2D only when it answers true, so it must not be used after a false.
    int32_t index;
    if (Checked2D(argc, args, &index)) WriteElement(&args[0], index, &args[3]);
}

void F_ArraySet2DPre(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    int32_t index;
    if (!Checked2D(argc, args, &index)) return;
    WriteElement(&args[0], index, &args[3]);
    CopyIntoResult(result, &args[3]);
}

void F_ArraySet2DPost(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    int32_t index;
    if (!Checked2D(argc, args, &index)) return;
    // Read before the write, as in array_set_post, or the answer would be the new value.
    ReadOrZero(result, &args[0], index);
    WriteElement(&args[0], index, &args[3]);
}

void F_ArrayEquals(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 2) {
        RuntimeError("array_equals :: takes 2 arguments");
        return;
    }
    if (RValue_Kind(args[0]) != KIND_ARRAY) {
        RuntimeError("array_equals :: argument 0 is not an array");
        return;
    }
    if (args[1].kind != KIND_ARRAY) {
        RuntimeError("array_equals :: argument 1 is not an array");
        return;
    }
    const RValueArray* a = args[0].pArray;
    const RValueArray* b = args[1].pArray;
    // An array without a record counts as having no rows, so it equals another array with none.
    const int32_t rowsA = a != nullptr ? a->rowCount : 0;
    const int32_t rowsB = b != nullptr ? b->rowCount : 0;
    bool equal = rowsA == rowsB;
    // Two references to the same record are equal without looking at the elements. Equal row
    // counts also mean that both pointers are set whenever the loop runs. One row of 2 elements
    // never equals two rows of 1.
    for (int32_t r = 0; equal && r < rowsA && a != b; ++r) equal = RowsEqual(a->rows[r], b->rows[r], g_MathEpsilon);
    Result_SetNumber(result, equal ? 1.0 : 0.0, KIND_BOOL);
}

void F_ArrayCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    int32_t size = argc > 0 ? ZRGetInt32(args, 0) : 0;
    // Hold the fill value before the result (which may be the same storage) changes.
    RValue fill = RValue_Real(0.0);
    // Without a second argument the fill stays real 0, which new places hold anyway, so the loop
    // further down is skipped.
    if (argc > 1) ValueCopy(&fill, &args[1]);
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.flags = 0;
    result.kind = KIND_ARRAY;
    result.pArray = Array_Create(&result);
    if (size > ARRAY_CREATE_LIMIT) {
        // A larger size would spill into later rows, leaving row 0 short.
        DebugConsole->Output("array_create :: %d elements are more than a row holds; the array gets %d\n", size,
                             ARRAY_CREATE_LIMIT);
        size = ARRAY_CREATE_LIMIT;
    }
    if (size > 0) {
        // The first write grows row 0 to its full size, every place real 0.
        RValue* last = Array_ElementForWrite(&result, size - 1);
        // For size 3 the write at index 2 has made places 0 to 2, and the loop fills 2, 1, 0. The
        // values pointer is fetched only after that growth, since the row's storage does not exist
        // before it.
        if (argc > 1 && last != nullptr) {
            RValue* values = result.pArray->rows[0].values;
            for (int32_t i = size - 1; i >= 0; --i) ValueAssign(&values[i], &fill);
        }
    }
    // The fill is this function's own copy, so it is released here whether or not it was used.
    if (RValue_NeedsFree(fill)) RValue_Free(&fill);
}

void F_ArrayCopy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 5) {
        RuntimeError("array_copy :: takes 5 arguments");
        return;
    }
    if (RValue_Kind(args[0]) != KIND_ARRAY) {
        RuntimeError("array_copy :: argument 0 is not an array");
        return;
    }
    if (RValue_Kind(args[2]) != KIND_ARRAY) {
        RuntimeError("array_copy :: argument 2 is not an array");
        return;
    }
    // The destination comes first: array, index, then source array, index, and the length. Neither
    // index is range-checked here; both go on as given.
    const int32_t destIndex = ZRGetInt32(args, 1);
    const int32_t srcIndex = ZRGetInt32(args, 3);
    const int32_t length = ZRGetInt32(args, 4);
    // A zero or negative length is a quiet no-op.
    if (length <= 0) return;
    Array_CopyElements(&args[0], destIndex, &args[2], srcIndex, length);
}
