// Reading and writing typed entries of the VM stack. Entries are aligned to
// 4 bytes only, so every access copies through memcpy.
#pragma once
#include <cstdint>
#include <cstring>

#include "value/rvalue.h"
#include "value/value_operators.h"
#include "vm/interpreter/vm_bytecode.h"

template <typename T>
inline T VMS_Read(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T>
inline void VMS_Write(uint8_t* p, const T& v) {
    std::memcpy(p, &v, sizeof(T));
}

template <typename T>
inline uint8_t* VMS_Push(uint8_t* sp, const T& v) {
    sp -= sizeof(T);
    std::memcpy(sp, &v, sizeof(T));
    return sp;
}

inline RValue VMS_MakeReal(double d) {
    RValue v;
    v.val = d;
    v.flags = 0;
    v.kind = KIND_REAL;
    return v;
}

inline RValue VMS_MakeUnset() {
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = KIND_UNSET;
    return v;
}

inline RValue VMS_MakeUndefined() {
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = KIND_UNDEFINED;
    return v;
}

// Releases the value stored at p (a 16-byte entry) and leaves it undefined.
inline void VMS_ReleaseValueAt(uint8_t* p) {
    RValue v = VMS_Read<RValue>(p);
    if (RValue_NeedsFree(v)) RValue_Free(&v);
    VMS_Write(p, VMS_MakeUndefined());
}

inline void VMS_ReleaseValue(RValue* v) {
    if (RValue_NeedsFree(*v)) RValue_Free(v);
    RValue_SetUndefined(v);
}

// A kind word the value layer knows: a kind 0 to 14 or unset, with the data
// structure marks only on reals.
inline bool VMS_KindIsValid(uint32_t kind) {
    const uint32_t k = kind & KIND_MASK;
    if (k != KIND_UNSET && k > KIND_ITERATOR) return false;
    const uint32_t marks = kind & ~KIND_MASK;
    if (marks == 0) return true;
    return k == KIND_REAL && (marks & ~(KIND_MARK_DS_LIST | KIND_MARK_DS_MAP)) == 0;
}

// A comparison of kind 1..6 (lt, le, eq, ne, ge, gt) of a difference, equal
// within the math epsilon; false for any other kind.
template <int K>
inline bool VM_EpsilonCompareOf(double d) {
    const double e = g_MathEpsilon;
    switch (K) {
    case 1: return d < -e;
    case 2: return d <= e;
    case 3: return -e <= d && d <= e;
    case 4: return d > e || d < -e;
    case 5: return d >= -e;
    case 6: return d > e;
    default: return false;
    }
}

inline bool VM_EpsilonCompare(int kind, double d) {
    switch (kind) {
    case 1: return VM_EpsilonCompareOf<1>(d);
    case 2: return VM_EpsilonCompareOf<2>(d);
    case 3: return VM_EpsilonCompareOf<3>(d);
    case 4: return VM_EpsilonCompareOf<4>(d);
    case 5: return VM_EpsilonCompareOf<5>(d);
    case 6: return VM_EpsilonCompareOf<6>(d);
    default: return false;
    }
}

// A real converted to an int entry: truncated toward zero; a value outside
// the type (or NaN) gives its smallest value.
inline int32_t VM_TruncToInt32(double d) { return Real_TruncToInt32(d); }

// A string operand of type `type` at p (a string entry, or a variable entry
// holding a string): its record (maybe null) and the bytes the entry takes;
// false for any other.
inline bool VMS_StringEntry(uint32_t type, const uint8_t* p, RefString** s, int* width) {
    if (type == VMT_STRING) {
        *s = VMS_Read<RefString*>(p);
        *width = 8;
        return true;
    }
    if (type != VMT_VARIABLE) return false;
    const RValue v = VMS_Read<RValue>(p);
    if (v.kind != KIND_STRING) return false;
    *s = v.pRefString;
    *width = 16;
    return true;
}
