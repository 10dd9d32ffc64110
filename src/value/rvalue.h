// The engine's one value type: a 16-byte tagged value with reference-counted
// strings and copy-on-write arrays.
#pragma once
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
inline bool RValue_KindNeedsFree(uint32_t kind) { return ((kind - 1) & KIND_MASK) < 4; }
inline bool RValue_NeedsFree(const RValue& v) { return RValue_KindNeedsFree(v.kind); }

// A real truncated toward zero to 32 bits; NaN and every real outside the
// type give INT32_MIN. (The conversion instruction answers so by itself, so
// a caller that refuses those looks again only at that answer.)
inline int32_t Real_TruncToInt32(double d)
{
#if defined(__SSE2__)
    return _mm_cvttsd_si32(_mm_set_sd(d));
#else
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
#endif
}

// Where the characters of a string's text lie, found by one walk over it when
// first asked and kept with the string (value/string_positions.h). All zero:
// nothing known yet; a text changed in place is forgotten (zeroed).
struct StringPositions {
    uint32_t count : 31;     // characters before the first zero byte
    uint32_t known : 1;
    uint32_t hintChar : 31;  // the character found last ...
    uint32_t ascii : 1;      // no byte above 0x7F: character k is byte k
    uint32_t hintByte : 31;  // ... starts at this byte
    uint32_t backward : 1;   // every lead byte can be found walking back
};

struct RefString {
    char* text;
    int32_t refCount;
    int32_t length;
    // Bytes the text has room for when it was made to grow by appends (its
    // length then exact); 0 for texts allocated to their size, -1 for a text
    // in the record's own block, right behind it (freed with the record).
    int32_t capacity;
    StringPositions positions;
};

// What a pointer value with RVALUE_FLAG_OWNED points at: releasing the value
// deletes it through the virtual destructor. Store the pointer as a
// COwnedObject* (converted to void* from that type).
class COwnedObject {
public:
    virtual ~COwnedObject() = default;
};

// One row of an array: `length` values, null storage when empty. Rows that
// grow by writes keep room for more (`capacity` values, zero-filled past the
// length); a capacity below the length means the storage holds exactly the
// length.
struct RValueArrayRow {
    int32_t length;
    int32_t capacity;
    RValue* values;
};

// The reference-counted two-dimensional array a value of kind array points
// to. `owner` is the value that may write in place (compared for identity
// only); `visitStamp` stops the text form at arrays already being printed.
struct RValueArray {
    int32_t refCount;
    int32_t rowCapacity;  // entries the row table has room for (as a row's capacity)
    RValueArrayRow* rows;
    RValue* owner;
    uint32_t visitStamp;
    int32_t rowCount;
};

// Reference drops of strings and arrays are bracketed by these; values are
// main-thread only, so they do nothing.
inline void RefCountLock() {}
inline void RefCountUnlock() {}

// Out-of-line halves of the inline operations below.
void RefString_Destroy(RefString* rec);
void Array_FreeContents(RValueArray* a);          // the last reference went
void GCNoteObjectStore(ZRObjectBase* obj);        // collector's reference hook

// Drops v's reference to its array (v holds a non-null one): the array's
// owner no longer when v was it, and the array freed with its last one.
inline void Array_ReleaseRef(RValue* v)
{
    RValueArray* a = v->pArray;
    RefCountLock();
    const int32_t before = a->refCount--;
    if (a->owner == v) a->owner = nullptr;
    RefCountUnlock();
    if (before <= 1) [[unlikely]] {
        Array_FreeContents(a);
        v->v64 = 0;
    }
}

inline void RefStringRelease(RefString* rec)
{
    RefCountLock();
    if (--rec->refCount <= 0) RefString_Destroy(rec);
    RefCountUnlock();
}

// Releases the payload of kinds string, array and pointer; the kind word is
// left as it was. Callers test RValue_NeedsFree first and then overwrite the
// value or make it undefined.
inline void RValue_Free(RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case KIND_STRING:
        if (v->pRefString) RefStringRelease(v->pRefString);
        v->v64 = 0;
        break;
    case KIND_ARRAY:
        if (v->pArray) Array_ReleaseRef(v);
        break;
    case KIND_PTR:
        if ((v->flags & RVALUE_FLAG_OWNED) && v->ptr) delete static_cast<COwnedObject*>(v->ptr);
        break;
    default:
        break;
    }
}

// Writes a payload's 8 bytes and a kind word, flags 0, as one 16-byte store.
// A value written field by field and then read whole (a built-in's result
// pushed onto the VM's stack, a cell copied) waits for the narrower stores
// to leave before the read can go on.
inline void RValue_StorePlain(RValue* v, uint64_t payload, uint32_t kind)
{
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v),
                     _mm_set_epi64x(static_cast<int64_t>(static_cast<uint64_t>(kind) << 32), static_cast<int64_t>(payload)));
#else
    v->v64 = static_cast<int64_t>(payload);
    v->flags = 0;
    v->kind = kind;
#endif
}

inline void RValue_SetUndefined(RValue* v)
{
    v->v64 = 0;
    v->flags = 0;
    v->kind = KIND_UNDEFINED;
}

// Copies the payload by kind, without touching reference counts.
inline void RValue_CopyPayload(RValue* dst, const RValue* src)
{
    switch (src->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_OBJECT:
    case KIND_INT64:
    case KIND_ACCESSOR:
    case KIND_BOOL:
    case KIND_ITERATOR:
        dst->v64 = src->v64;
        break;
    case KIND_INT32:
        dst->v32 = src->v32;
        break;
    default:
        break;  // no payload to copy
    }
}

// Copy-constructs src into storage that holds nothing.
inline void ValueCopy(RValue* dst, const RValue* src)
{
    dst->kind = src->kind;
    dst->flags = src->flags;
    switch (src->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_PTR:
    case KIND_INT64:
    case KIND_ACCESSOR:
    case KIND_BOOL:
    case KIND_ITERATOR:
        dst->v64 = src->v64;
        break;
    case KIND_INT32:
        dst->v32 = src->v32;
        break;
    case KIND_STRING:
        dst->pRefString = src->pRefString;
        if (dst->pRefString) ++dst->pRefString->refCount;
        break;
    case KIND_ARRAY:
        dst->pArray = src->pArray;
        if (RValueArray* a = dst->pArray) {
            ++a->refCount;
            if (!a->owner) a->owner = dst;
        }
        break;
    case KIND_OBJECT:
        dst->pObj = src->pObj;
        if (dst->pObj) GCNoteObjectStore(dst->pObj);
        break;
    default:
        break;  // kinds without a payload
    }
}

// ValueCopy into storage whose old bytes no one keeps (a result being made):
// a value without a reference goes as its 16 bytes at once. (Written field
// by field, a copy read back whole at once, as a built-in's result is
// pushed, waits for the narrower stores to leave.)
inline void ValueCopyWhole(RValue* dst, const RValue* src)
{
    const uint32_t kind = src->kind & KIND_MASK;
    if (kind == KIND_STRING || kind == KIND_ARRAY || kind == KIND_OBJECT) {
        ValueCopy(dst, src);
        return;
    }
    RValue whole;
    __builtin_memcpy(static_cast<void*>(&whole), static_cast<const void*>(src), sizeof whole);
    __builtin_memcpy(static_cast<void*>(dst), static_cast<const void*>(&whole), sizeof whole);
}

// The slow half of ValueAssign: the destination holds something to release.
void ValueAssignRelease(RValue* dst, const RValue* src);

// Assignment. The source may live inside what the destination releases (an
// element of the destination's last array); it stays valid throughout.
inline RValue* ValueAssign(RValue* dst, const RValue* src)
{
    if (dst == src) return dst;
    if (RValue_NeedsFree(*dst)) {
        ValueAssignRelease(dst, src);
    } else {
        ValueCopy(dst, src);
    }
    return dst;
}

// Makes `v` a string holding a copy of `text` (null text: a record with no
// text). SetString releases the old payload and clears the flags; MakeString
// is for storage that holds nothing and leaves the flags alone.
void RValue_SetString(RValue* v, const char* text);
void RValue_MakeString(RValue* v, const char* text);
// SetString of the `n` bytes at `text` (none of them zero), which need not
// end in a zero: a piece of another text copied without a copy of its own.
void RValue_SetStringBytes(RValue* v, const char* text, size_t n);
// SetString of the pieces' bytes one after another (none of them zero), made
// in one allocation; the new record is returned.
struct TextPiece {
    const char* bytes;
    size_t n;
};
RefString* RValue_SetStringPieces(RValue* v, const TextPiece* pieces, int count);

// A real value; and a new string value holding a copy of `text`, which the
// caller releases.
inline RValue RValue_Real(double d)
{
    RValue v;
    v.val = d;
    v.flags = 0;
    v.kind = KIND_REAL;
    return v;
}
// A string value of record s as it stands: no reference is taken (the
// caller gives the value the one it holds, or only reads through it).
inline RValue RValue_OfRecord(RefString* s)
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = KIND_STRING;
    v.pRefString = s;
    return v;
}
inline RValue RValue_String(const char* text)
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = KIND_UNDEFINED;
    RValue_MakeString(&v, text);
    return v;
}
// Compiled code's assignment of a string constant.
RValue* ValueSetConstString(RValue* v, const char* text);
// Releases a static value of the compiled game at program exit.
void ValueReleaseAtExit(RValue* v);

// Text copies through the memory manager; null for a null text.
char* StrDupTagged(const char* text);
// a followed by b; a copy of the other when one is null; null when both are.
char* StrConcatTagged(const char* a, const char* b);

// The text of a string value, or null when it has no record or no text.
inline const char* RValue_StringText(const RValue& v)
{
    return v.pRefString ? v.pRefString->text : nullptr;
}

// The game's instance-variable count (at least 2), recorded by the game data
// header reader: the slot count of the objects made below.
extern int32_t g_GameInstanceVariableCount;

// Make `v` an object value holding a new plain script object, or a new
// function object. The old payload is not released, the flags not touched.
void RValue_NewObject(RValue* v);
void RValue_NewScriptRef(RValue* v);
