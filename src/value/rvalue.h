// The engine's one value type: a 16-byte tagged value with reference-counted
// strings and copy-on-write arrays.
#pragma once
#include <cstdint>

struct RefString;
struct RValueArray;
class ZRObjectBase;

enum RValueKind : uint32_t {
    KIND_REAL = 0,
    KIND_STRING = 1,
    KIND_ARRAY = 2,
    KIND_PTR = 3,
    KIND_VEC3 = 4,
    KIND_UNDEFINED = 5,
    KIND_OBJECT = 6,
    KIND_INT32 = 7,
    KIND_VEC4 = 8,
    KIND_VEC44 = 9,
    KIND_INT64 = 10,
    KIND_ACCESSOR = 11,
    KIND_NULL = 12,
    KIND_BOOL = 13,
    KIND_ITERATOR = 14,
    KIND_UNSET = 0x00FFFFFF,
};

constexpr uint32_t KIND_MASK = 0x00FFFFFF;
constexpr uint32_t KIND_MARK_DS_LIST = 0x40000000;  // real payload names a ds_list
constexpr uint32_t KIND_MARK_DS_MAP = 0x80000000;   // real payload names a ds_map
constexpr uint32_t RVALUE_FLAG_OWNED = 8;           // pointer payload is owned

struct RValue {
    union {
        double val;
        int32_t v32;
        int64_t v64;
        void* ptr;
        RefString* pRefString;
        RValueArray* pArray;
        ZRObjectBase* pObj;
    };
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(RValue) == 16, "RValue must stay 16 bytes");

inline uint32_t RValue_Kind(const RValue& v) { return v.kind & KIND_MASK; }
// Kinds 1 to 4 (marks included) hold something that a release must drop.
inline bool RValue_NeedsFree(const RValue& v) { return ((v.kind - 1) & KIND_MASK) < 4; }

struct RefString {
    char* text;
    int32_t refCount;
    int32_t length;
};
