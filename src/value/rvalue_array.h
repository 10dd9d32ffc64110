// Copy-on-write value arrays. Elements are addressed by one combined index,
// row * 32000 + column (both parts truncated toward zero), so that 1D code
// (row 0) and 2D code share the entry points. Only a value that neither owns
// a shared array nor holds its only reference pays for a copy when it writes.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

constexpr int32_t ARRAY_ROW_STRIDE = 32000;
// The combined index that means the whole value instead of an element.
constexpr int32_t ARRAY_NO_INDEX = INT32_MIN;

inline int32_t Array_IndexRow(int32_t index) { return index / ARRAY_ROW_STRIDE; }
inline int32_t Array_IndexColumn(int32_t index) { return index % ARRAY_ROW_STRIDE; }

// Left by out-of-range reads and writes for the caller to report.
struct ArrayErrorRecord {
    uint8_t flag;
    int32_t row;
    int32_t column;
    int32_t rowCount;   // 0 when there is no array record
    int32_t rowLength;  // -1 when the row does not exist
};
extern ArrayErrorRecord ArrayError;

// A new record: one reference, no rows, owned by `owner`.
RValueArray* Array_Create(RValue* owner);
// The copy made on write: every element copied by the value copy rule, the
// source losing one reference. Null for a null array.
RValueArray* Array_Duplicate(RValueArray* array, RValue* writer);

// Reads into `result` (which is released first). False, with the error record
// filled and the real 0 in `result`, when the element does not exist.
bool RValue_GetIndexed(RValue* result, RValue* variable, int32_t index);
// A variable write, whole (ARRAY_NO_INDEX) or of one element.
void RValue_SetIndexed(RValue* variable, const RValue* value, int32_t index);
// Stores a copy of `value` at `index` of the array `variable` holds, growing
// rows and the row table as needed; a negative row or column fills the error
// record and stores nothing.
void Array_SetElement(RValue* variable, const RValue* value, int32_t index);
// The element for an in-place write, made private to `value` and created when
// missing; `value` becomes an array when it is not one. Null for a negative
// row or column.
RValue* Array_ElementForWrite(RValue* value, int32_t index);
// Copies the elements that `src` holds at combined indices srcIndex ..
// srcIndex + length - 1 to the same offsets from destIndex of the array
// `dest` holds, written in place (no copy on write), growing its rows as
// needed. Places src does not hold leave dest unchanged; destination places
// with a negative row or column, or past the 32-bit index range, are not
// written. Works as a move when both hold one record: the range arrives
// intact whichever way it moves. Visits only the places src holds.
void Array_CopyElements(RValue* dest, int64_t destIndex, RValue* src, int64_t srcIndex, int64_t length);
// An existing element or null; creates and duplicates nothing.
RValue* Array_FindElement(RValue* value, int32_t index);
// Compiled code's element read: raises a run-time error for a bad index
// (null result) or a variable that is not an array (the variable itself).
RValue* ValueArrayElement(RValue* variable, int32_t index);
