// Built-ins that compiled code calls for constructs of its own: the accessor
// store `a[@ i] = v` is a call of array_set (array_set_2D for `a[@ i, j]`)
// whose result is dropped. The loop makes such a store itself while the
// function table still holds the routine named here, doing exactly what the
// routine does; anything else is left to the call.
#pragma once
#include <cstdint>

#include "foundation/profile_sections.h"
#include "value/abi/builtin.h"
#include "value/abi/function_registry.h"
#include "value/ds/builtins/ds_builtin_routines.h"
#include "value/rvalue.h"
#include "value/rvalue_array.h"
#include "vm/interpreter/vm_elements.h"

// Filled by the program's wiring; an empty entry is a call like any other.
struct VMIntrinsicLinks {
    BuiltinRoutine arraySet = nullptr;    // array_set(array, index, value)
    BuiltinRoutine arraySet2D = nullptr;  // array_set_2D(array, row, column, value)
};
extern VMIntrinsicLinks g_VMIntrinsicLinks;

// Whether built-in `id` runs `linked` now. A replaced routine, and a
// profiled run (which counts every call), make the call itself.
inline bool VM_IntrinsicHolds(int32_t id, BuiltinRoutine linked) {
    return linked != nullptr && !g_ProfilingActive && id >= 0 && id < the_numb && the_functions[id].routine == linked;
}

// Whether built-in `id` is still ds_map_exists (exists) or
// ds_map_find_value, whose map read at a constant key the loop makes itself.
inline bool VM_MapReadHolds(int32_t id, bool exists) {
    return VM_IntrinsicHolds(id, exists ? F_DsMapExists : F_DsMapFindValue);
}

// The same for ds_map_replace (replace) or ds_map_set at a constant key.
inline bool VM_MapWriteHolds(int32_t id, bool replace) {
    return VM_IntrinsicHolds(id, replace ? F_DsMapReplace : F_DsMapSet);
}

// The element index a call's index argument names when it is a real: the
// built-ins' 32-bit conversion, for the places it can name (-1 for every
// other case, which the call handles).
inline int32_t VM_AccessorIndex(const uint8_t* at) {
    RValue v;
    __builtin_memcpy(&v, at, sizeof v);
    if (v.kind != KIND_REAL) return -1;
    if (v.val >= 0 && v.val < 2147483648.0) return static_cast<int32_t>(v.val);
    return -1;
}

// The accessor store into the array `cell` holds, at a combined index, of
// the value entry at `valueAt` (released as the call releases its
// arguments): false, with nothing done, where the call must make it (the
// variable holds no array, the index names no place, or the element written
// over holds something whose release could run code). An array without an
// owner gets `owner`, as the push of the variable for the call gave it one.
bool VM_AccessorStoreSlow(RValue* cell, int32_t index, const uint8_t* valueAt, RValue* owner);

[[gnu::always_inline]] inline bool VM_AccessorStore(RValue* cell, int32_t index, const uint8_t* valueAt,
                                                    RValue* owner) {
    if (cell == nullptr || cell->kind != KIND_ARRAY || index < 0) return false;
    RValueArray* const a = cell->pArray;
    if (a == nullptr) return false;
    const int32_t row = Array_IndexRow(index);
    const int32_t column = Array_IndexColumn(index);
    // The common case inline: an existing element written over by a real,
    // or by a string or array whose reference the entry moves into it.
    if (row < a->rowCount && column < a->rows[row].length) {
        RValue* const e = &a->rows[row].values[column];
        RValue v;
        __builtin_memcpy(&v, valueAt, sizeof v);
        if (VM_MovableEntry(v) && VM_ReleasesQuietly(*e)) {
            if (a->owner == nullptr) a->owner = owner;
            VM_MoveIntoElement(e, v);
            return true;
        }
    }
    return VM_AccessorStoreSlow(cell, index, valueAt, owner);
}

// array_set_2D's combined index of a row and a column entry, or -1 where it
// names no place (a part that is not a plain whole real, negative, or past
// the 32-bit range).
inline int32_t VM_AccessorIndex2D(const uint8_t* rowAt, const uint8_t* columnAt) {
    const int32_t row = VM_AccessorIndex(rowAt);
    const int32_t column = VM_AccessorIndex(columnAt);
    if (row < 0 || column < 0) return -1;
    const int64_t index = int64_t(row) * ARRAY_ROW_STRIDE + column;
    return index > INT32_MAX ? -1 : static_cast<int32_t>(index);
}
