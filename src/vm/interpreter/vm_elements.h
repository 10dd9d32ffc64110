// The threaded loop's plain cases of array elements and bitwise operations:
// what the handlers do, for the values where nothing else can happen.
#pragma once
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "value/rvalue.h"
#include "value/rvalue_array.h"
#include "vm/interpreter/vm_prepared.h"

// A real whose truncation to a 64-bit integer is the plain conversion (no
// NaN, nothing beyond the range).
inline bool VM_TruncatesExactly(double d) { return d >= -9223372036854775808.0 && d < 9223372036854775808.0; }

// The truncation of d to a 64-bit integer where VM_TruncatesExactly(d). The
// conversion instruction itself answers INT64_MIN for NaN and every real out
// of range, so only that answer needs a second look.
[[gnu::always_inline]] inline bool VM_WholePart(double d, int64_t* out) {
#if defined(__SSE2__)
    const int64_t i = _mm_cvttsd_si64(_mm_set_sd(d));
    if (i == INT64_MIN && d != -9223372036854775808.0) [[unlikely]] return false;
    *out = i;
    return true;
#else
    if (!VM_TruncatesExactly(d)) return false;
    *out = static_cast<int64_t>(d);
    return true;
#endif
}

// The typed form of and, or, xor, shl, shr with a real result: 64-bit work
// on the whole parts, or a 32-bit shift of an int left; shr copies the sign
// in and, unsigned, clears the top bit.
inline double VM_Bitwise(uint8_t op, bool leftInt32, bool unsignedShift, int64_t l, int64_t r) {
    if (leftInt32 && (op == VFB_SHL || op == VFB_SHR)) {
        const uint32_t n = static_cast<uint32_t>(r) & 31;
        int32_t v;
        if (op == VFB_SHL) {
            v = static_cast<int32_t>(static_cast<uint32_t>(l) << n);
        } else {
            v = static_cast<int32_t>(l) >> n;
            if (unsignedShift) v &= 0x7FFFFFFF;
        }
        return v;
    }
    int64_t v;
    switch (op) {
    case VFB_AND: v = l & r; break;
    case VFB_OR: v = l | r; break;
    case VFB_XOR: v = l ^ r; break;
    case VFB_SHL: v = static_cast<int64_t>(static_cast<uint64_t>(l) << (static_cast<uint32_t>(r) & 63)); break;
    default:
        v = l >> (static_cast<uint32_t>(r) & 63);
        if (unsignedShift) v &= INT64_MAX;
        break;
    }
    return static_cast<double>(v);
}

// A real as conv.v.i converts it, when that is an index of one row
// (0 .. 31999): the conversion and the index check in one test.
inline bool VM_IndexInRow(double d, int32_t* index) {
    // (NaN and reals out of range convert to INT32_MIN, which the one
    // unsigned test refuses with the rest)
    const int32_t i = Real_TruncToInt32(d);
    if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(ARRAY_ROW_STRIDE)) return false;
    *index = i;
    return true;
}

// The element at (row, column), both known not negative, of the array a
// variable holds, when it exists and is set. (The two-index handlers have
// the parts already and skip the division of a combined index.)
inline RValue* VM_ExistingElementAt(const RValue* cell, int32_t row, int32_t column) {
    if ((cell->kind & KIND_MASK) != KIND_ARRAY) return nullptr;
    RValueArray* const a = cell->pArray;
    if (a == nullptr || row >= a->rowCount || column >= a->rows[row].length) return nullptr;
    RValue* const e = &a->rows[row].values[column];
    return RValue_Kind(*e) == KIND_UNSET ? nullptr : e;
}

// The same at a combined index.
inline RValue* VM_ExistingElement(const RValue* cell, int32_t index) {
    if (index < 0) return nullptr;
    return VM_ExistingElementAt(cell, Array_IndexRow(index), Array_IndexColumn(index));
}

// What an array copied onto the stack has for its owner when it had none:
// no variable (the handlers name a value of their own that is gone once the
// copy is on the stack; no variable is ever either).
extern RValue g_VMNoVariable;

// A push's copy of a variable that holds a string, or an array some variable
// owns: one more reference and the same bits. False for every other value,
// whose copy the handlers make (an array without an owner gets one there).
inline bool VM_CopyReference(const RValue* cell, RValue* out) {
    const uint32_t kind = cell->kind;
    if (kind == KIND_ARRAY && cell->pArray != nullptr && cell->pArray->owner != nullptr) {
        ++cell->pArray->refCount;
    } else if (kind == KIND_STRING && cell->pRefString != nullptr) {
        ++cell->pRefString->refCount;
    } else {
        return false;
    }
    *out = *cell;
    return true;
}

// A variable's value as a push copies it where it is not a plain real: a
// bool as it is (`flash = !flash`), a string or array as VM_CopyReference
// takes it; false for anything else.
inline bool VM_CopyPushed(const RValue* cell, RValue* out) {
    if (cell->kind == KIND_BOOL) {
        *out = *cell;
        return true;
    }
    return VM_CopyReference(cell, out);
}

// The read of an existing element (the variable becomes its array's owner
// when it has none, as every read makes it): the copy in `out`. `e` is the
// element found at the combined index.
inline bool VM_ReadFound(RValue* cell, const RValue* e, int32_t index, RValue* out) {
    if (e == nullptr) return false;
    RValueArray* const a = cell->pArray;
    if (a->owner == nullptr) a->owner = cell;
    const uint32_t kind = e->kind;
    if (kind == KIND_REAL) {
        *out = *e;
        return true;
    }
    if (kind == KIND_ARRAY && e->pArray != nullptr) {
        // (a row of an array of rows: one more reference)
        *out = *e;
        ++e->pArray->refCount;
        if (e->pArray->owner == nullptr) e->pArray->owner = &g_VMNoVariable;
        return true;
    }
    if (kind == KIND_STRING && e->pRefString != nullptr) {
        *out = *e;
        ++e->pRefString->refCount;
        return true;
    }
    out->v64 = 0;
    out->flags = 0;
    out->kind = KIND_UNDEFINED;
    return RValue_GetIndexed(out, cell, index);
}

// VM_ReadFound's commonest case apart: a plain real (no flags) at element
// `e`, taken as a number.
inline bool VM_ReadPlainReal(RValue* cell, const RValue* e, double* d) {
    if (e == nullptr || e->kind != KIND_REAL || e->flags != 0) return false;
    RValueArray* const a = cell->pArray;
    if (a->owner == nullptr) a->owner = cell;
    *d = e->val;
    return true;
}

inline bool VM_ReadElement(RValue* cell, int32_t index, RValue* out) {
    return VM_ReadFound(cell, VM_ExistingElement(cell, index), index, out);
}

// The element of row 0 at an index already checked to lie in it (0 ..
// 31999: a constant, or an index past its check): no division.
inline RValue* VM_ExistingElementInRow(const RValue* cell, int32_t index) {
    return VM_ExistingElementAt(cell, 0, index);
}
inline bool VM_ReadElementInRow(RValue* cell, int32_t index, RValue* out) {
    return VM_ReadFound(cell, VM_ExistingElementInRow(cell, index), index, out);
}

// x[row, column] of parts checked against the row stride.
inline bool VM_ReadElementAt(RValue* cell, int32_t row, int32_t column, RValue* out) {
    return VM_ReadFound(cell, VM_ExistingElementAt(cell, row, column), row * ARRAY_ROW_STRIDE + column, out);
}

// A string or array entry moved into a local's cell: the entry's reference
// moves in, and an array without an owner gets the cell (when the cell held
// an array, no variable, as the handler's copy leaves it). An array the
// cell held is released inline (`var row = rows[i]` in a loop). Any other
// old value the store (kRead false) releases; a read moved straight into
// the local (kRead true) leaves that case, and a string without a record,
// to the store: false, with nothing done.
template <bool kRead>
[[gnu::always_inline]] inline bool VM_MoveEntryIntoLocal(RValue* cell, const RValue& v) {
    if (v.kind == KIND_ARRAY) {
        RValueArray* const a = v.pArray;
        if (a == nullptr) return false;
        if ((cell->kind & KIND_MASK) == KIND_ARRAY) {
            if (a->owner == nullptr) a->owner = &g_VMNoVariable;
            if (cell->pArray != nullptr) Array_ReleaseRef(cell);
        } else if (RValue_NeedsFree(*cell)) {
            if constexpr (kRead) return false;
            RValue_Free(cell);
        }
        *cell = v;
        if (a->owner == nullptr) a->owner = cell;
        return true;
    }
    if (v.kind != KIND_STRING) return false;
    if constexpr (kRead) {
        if (v.pRefString == nullptr || RValue_NeedsFree(*cell)) return false;
    } else if (RValue_NeedsFree(*cell)) {
        RValue_Free(cell);
    }
    *cell = v;
    return true;
}

// The store of the prepared local form (`pop.v.v local.x`) of a string or
// an array entry.
inline bool VM_MoveIntoLocal(RValue* cell, const RValue& v) { return VM_MoveEntryIntoLocal<false>(cell, v); }

// A read's array or string (its own reference taken) moved into a local,
// as `var row = rows[i]` stores it, where that needs no general release.
inline bool VM_MoveReadIntoLocal(RValue* cell, const RValue& v) { return VM_MoveEntryIntoLocal<true>(cell, v); }

// Whether releasing an element frees memory and nothing more: nothing held,
// a string, or an array someone else still holds. (The last reference to an
// array, or an owned pointer, may end in code of the game's: a struct's
// dispose, which the handlers leave to the store's own path.)
inline bool VM_ReleasesQuietly(const RValue& e) {
    if (!RValue_NeedsFree(e)) return true;
    switch (e.kind & KIND_MASK) {
    case KIND_STRING: return true;
    case KIND_ARRAY: return e.pArray == nullptr || e.pArray->refCount > 1;
    default: return false;
    }
}

// Whether a stack entry's value is one whose store into an element the
// handlers make: a real, or a string or array whose reference it holds.
inline bool VM_MovableEntry(const RValue& v) {
    return v.kind == KIND_REAL || (v.kind == KIND_ARRAY && v.pArray != nullptr) ||
           (v.kind == KIND_STRING && v.pRefString != nullptr);
}

// The entry's reference moved into element `e` (whose old value releases
// quietly): an array without an owner gets the element, as the store's copy
// rule gives it.
inline void VM_MoveIntoElement(RValue* e, const RValue& v) {
    if (RValue_NeedsFree(*e)) RValue_Free(e);
    *e = v;
    if (v.kind == KIND_ARRAY && v.pArray->owner == nullptr) v.pArray->owner = e;
}

// The store of a stack entry over an existing element, in an array the
// variable may write in place, where the old element releases quietly;
// false, with nothing done, for every other case.
inline bool VM_WriteFound(RValue* cell, RValue* e, const RValue& v) {
    if (!VM_MovableEntry(v) || e == nullptr) return false;
    RValueArray* const a = cell->pArray;
    if (a->owner != cell && a->refCount != 1) return false;
    if (!VM_ReleasesQuietly(*e)) return false;
    if (a->owner == nullptr) a->owner = cell;
    VM_MoveIntoElement(e, v);
    return true;
}

// The element a store at (row, column), both known not negative, makes past
// its row's length within the room the row's growth keeps (zero-filled:
// reals 0, as growth leaves the elements it passes), where the store will
// be made in place (the variable may write its array, the entry is one the
// store takes as it is): the length moves up to it. Null, changing nothing,
// otherwise: growing the storage is the store's own path. (A game that
// fills an array by appending takes this at every element but the few
// where the row doubles.)
[[gnu::noinline]] inline RValue* VM_AppendedElementAt(const RValue* cell, int32_t row, int32_t column, const RValue& v) {
    if ((cell->kind & KIND_MASK) != KIND_ARRAY || !VM_MovableEntry(v)) return nullptr;
    RValueArray* const a = cell->pArray;
    if (a == nullptr || row >= a->rowCount) return nullptr;
    if (a->owner != cell && a->refCount != 1) return nullptr;
    RValueArrayRow& r = a->rows[row];
    if (column < r.length || column >= r.capacity) return nullptr;
    r.length = column + 1;
    return &r.values[column];
}

inline bool VM_WriteElementAt(RValue* cell, int32_t row, int32_t column, const RValue& v) {
    RValue* e = VM_ExistingElementAt(cell, row, column);
    if (e == nullptr) [[unlikely]] e = VM_AppendedElementAt(cell, row, column, v);
    return VM_WriteFound(cell, e, v);
}
inline bool VM_WriteElement(RValue* cell, int32_t index, const RValue& v) {
    if (index < 0) return false;
    return VM_WriteElementAt(cell, Array_IndexRow(index), Array_IndexColumn(index), v);
}
inline bool VM_WriteElementInRow(RValue* cell, int32_t index, const RValue& v) {
    return VM_WriteElementAt(cell, 0, index, v);
}
