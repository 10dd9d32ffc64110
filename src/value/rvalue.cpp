// Strings, assignment and the out-of-line parts of value release.
#include "value/rvalue.h"

#include <cstring>

#include "foundation/memory_manager.h"
#include "value/garbage_collector.h"
#include "value/script_object.h"

int32_t g_GameInstanceVariableCount = 2;

void RefString_Destroy(RefString* rec)
{
    if (rec->capacity >= 0) MM_FREE(rec->text);
    rec->text = nullptr;
    rec->length = 0;
    MM_FREE(rec);
}

void GCNoteObjectStore(ZRObjectBase* obj)
{
    GCNoteReference(GCRoots_Top(), obj);
}

namespace {

// Arrays freed inside the freeing of another nest on the machine stack up to
// this depth; deeper ones (a chain of a million arrays, each holding the
// next) wait in a list that the outermost free works through, so that no
// nesting exhausts the stack. Only that deep the order of freeing changes.
constexpr int kFreeNestingInPlace = 256;
thread_local int t_freeNesting = 0;
thread_local RValueArray* t_freeWaiting = nullptr;  // chained through `owner`

// Every element is released and left undefined, then the rows, the row
// table and the record are freed.
void FreeArrayNow(RValueArray* a)
{
    for (int32_t r = 0; r < a->rowCount; ++r) {
        RValueArrayRow& row = a->rows[r];
        for (int32_t c = 0; c < row.length; ++c) {
            RValue* e = &row.values[c];
            if (RValue_NeedsFree(*e)) RValue_Free(e);
            RValue_SetUndefined(e);
        }
        MM_FREE(row.values);
        row.values = nullptr;
        row.length = 0;
    }
    MM_FREE(a->rows);
    MM_FREE(a);
}

}  // namespace

// The last reference went.
void Array_FreeContents(RValueArray* a)
{
    if (t_freeNesting >= kFreeNestingInPlace) {
        // (no reference is left to name an owner: the field links the list)
        a->owner = reinterpret_cast<RValue*>(t_freeWaiting);
        t_freeWaiting = a;
        return;
    }
    ++t_freeNesting;
    FreeArrayNow(a);
    if (t_freeNesting == 1) {
        while (RValueArray* next = t_freeWaiting) {
            t_freeWaiting = reinterpret_cast<RValueArray*>(next->owner);
            FreeArrayNow(next);
        }
    }
    --t_freeNesting;
}

void ValueAssignRelease(RValue* dst, const RValue* src)
{
    // Take the source's reference before the destination lets go: the source
    // may be an element of the array that the release frees.
    RValue held;
    held.v64 = 0;
    held.kind = src->kind;
    held.flags = src->flags;
    RValue_CopyPayload(&held, src);
    uint32_t kind = held.kind & KIND_MASK;
    if (kind == KIND_STRING && held.pRefString) ++held.pRefString->refCount;
    if (kind == KIND_ARRAY && held.pArray) ++held.pArray->refCount;

    RValue_Free(dst);

    dst->kind = held.kind;
    dst->flags = held.flags;
    RValue_CopyPayload(dst, &held);
    if (kind == KIND_ARRAY && held.pArray && !held.pArray->owner) held.pArray->owner = dst;
    if (kind == KIND_OBJECT && held.pObj) GCNoteObjectStore(held.pObj);
}

// The text goes in the record's own block: one allocation and one release
// a string instead of two.
// A text longer than a string's 32-bit length holds, or one there is no
// memory for, makes the empty string (as string_repeat's result beyond the
// limit is): its length wrapped round, and the text was overrun or not there.
static RefString* NewRefStringPieces(const TextPiece* pieces, int count)
{
    size_t n = 0;
    for (int k = 0; k < count; ++k) n += pieces[k].n;
    RefString* rec = n < size_t(INT32_MAX) ? static_cast<RefString*>(MM_ALLOC(sizeof(RefString) + n + 1)) : nullptr;
    if (rec == nullptr) {
        n = 0;
        count = 0;
        rec = static_cast<RefString*>(MM_ALLOC(sizeof(RefString) + 1));
    }
    rec->text = reinterpret_cast<char*>(rec + 1);
    char* at = rec->text;
    for (int k = 0; k < count; ++k) {
        if (pieces[k].n > 0) std::memcpy(at, pieces[k].bytes, pieces[k].n);
        at += pieces[k].n;
    }
    *at = '\0';
    rec->capacity = -1;
    rec->refCount = 1;
    rec->length = static_cast<int32_t>(n);
    rec->positions = StringPositions{};
    return rec;
}

static RefString* NewRefStringBytes(const char* text, size_t n)
{
    if (text == nullptr) {
        RefString* rec = static_cast<RefString*>(MM_ALLOC(sizeof(RefString)));
        rec->text = nullptr;
        rec->capacity = 0;
        rec->refCount = 1;
        rec->length = 0;
        rec->positions = StringPositions{};
        return rec;
    }
    const TextPiece piece{text, n};
    return NewRefStringPieces(&piece, 1);
}

RefString* RValue_SetStringPieces(RValue* v, const TextPiece* pieces, int count)
{
    // The pieces may belong to the string being replaced: copy them first.
    RefString* rec = NewRefStringPieces(pieces, count);
    if (RValue_NeedsFree(*v)) RValue_Free(v);
    v->flags = 0;
    v->kind = KIND_STRING;
    v->pRefString = rec;
    return rec;
}

static RefString* NewRefString(const char* text)
{
    return NewRefStringBytes(text, text ? std::strlen(text) : 0);
}

void RValue_SetStringBytes(RValue* v, const char* text, size_t n)
{
    // The text may belong to the string being replaced: copy it first.
    RefString* rec = NewRefStringBytes(text, n);
    if (RValue_NeedsFree(*v)) RValue_Free(v);
    v->flags = 0;
    v->kind = KIND_STRING;
    v->pRefString = rec;
}

void RValue_SetString(RValue* v, const char* text)
{
    // The text may belong to the string being replaced: copy it first.
    RefString* rec = NewRefString(text);
    if (RValue_NeedsFree(*v)) RValue_Free(v);
    v->flags = 0;
    v->kind = KIND_STRING;
    v->pRefString = rec;
}

void RValue_MakeString(RValue* v, const char* text)
{
    v->kind = KIND_STRING;
    v->pRefString = NewRefString(text);
}

RValue* ValueSetConstString(RValue* v, const char* text)
{
    // One release only: a shared array keeps its other references and an
    // owned pointer is deleted once.
    RValue_SetString(v, text);
    return v;
}

void ValueReleaseAtExit(RValue* v)
{
    if (RValue_NeedsFree(*v)) RValue_Free(v);
    // Left undefined so that a second call finds nothing to release.
    RValue_SetUndefined(v);
}

char* StrDupTagged(const char* text)
{
    if (!text) return nullptr;
    MemoryManager_PushContext("string copy");
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MM_ALLOC(n));
    std::memcpy(copy, text, n);
    MemoryManager_PopContext();
    return copy;
}

char* StrConcatTagged(const char* a, const char* b)
{
    if (!a) return StrDupTagged(b);
    if (!b) return StrDupTagged(a);
    size_t la = std::strlen(a);
    size_t lb = std::strlen(b);
    char* out = static_cast<char*>(MM_ALLOC(la + lb + 1));
    std::memcpy(out, a, la);
    std::memcpy(out + la, b, lb + 1);
    return out;
}

void RValue_NewObject(RValue* v)
{
    v->kind = KIND_OBJECT;
    v->pObj = AllocateObject(uint32_t(g_GameInstanceVariableCount), KIND_UNSET, false);
}

void RValue_NewScriptRef(RValue* v)
{
    v->kind = KIND_OBJECT;
    v->pObj = new CScriptRef(uint32_t(g_GameInstanceVariableCount), KIND_UNSET);
}
