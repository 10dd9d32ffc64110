#include "value/rvalue_array.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "value/abi/runtime_error.h"
#include "foundation/memory_manager.h"

ArrayErrorRecord ArrayError = {0, 0, 0, 0, -1};

namespace {

// Growth that fails leaves nothing sound to write into.
void* GrowBlock(void* p, uint64_t size)
{
    void* grown = MM_REALLOC(p, size);
    if (!grown) std::abort();
    return grown;
}

// A copy of `src` that holds its own string or array reference but has not
// yet been placed: it is what gets stored after the destination is released,
// so the source may live in what that release frees.
void HoldCopy(RValue* held, const RValue* src)
{
    held->v64 = 0;
    held->kind = src->kind;
    held->flags = src->flags;
    RValue_CopyPayload(held, src);
    uint32_t kind = held->kind & KIND_MASK;
    if (kind == KIND_STRING && held->pRefString) ++held->pRefString->refCount;
    if (kind == KIND_ARRAY && held->pArray) ++held->pArray->refCount;
}

// Moves a held copy into released storage, finishing the copy rule there.
void PlaceHeld(RValue* dst, const RValue* held)
{
    dst->kind = held->kind;
    dst->flags = held->flags;
    RValue_CopyPayload(dst, held);
    uint32_t kind = held->kind & KIND_MASK;
    if (kind == KIND_ARRAY && held->pArray && !held->pArray->owner) held->pArray->owner = dst;
    if (kind == KIND_OBJECT && held->pObj) GCNoteObjectStore(held->pObj);
}

void DropHeld(RValue* held)
{
    if (RValue_NeedsFree(*held)) RValue_Free(held);
}

void FillError(const RValueArray* a, int32_t row, int32_t column)
{
    ArrayError.flag = 1;
    ArrayError.row = row;
    ArrayError.column = column;
    ArrayError.rowCount = a ? a->rowCount : 0;
    ArrayError.rowLength = (a && row >= 0 && row < a->rowCount) ? a->rows[row].length : -1;
}

// Room for `needed` entries where `capacity` (or, below it, `used`) are
// allocated: doubling, so that writing one element past the end after
// another copies each element a bounded number of times; at most `limit`.
int32_t GrownCapacity(int32_t used, int32_t capacity, int32_t needed, int32_t limit)
{
    const int64_t have = capacity > used ? capacity : used;
    int64_t grown = have * 2;
    if (grown > limit) grown = limit;
    if (grown < needed) grown = needed;
    return static_cast<int32_t>(grown);
}

void GrowRowTable(RValueArray* a, int32_t row)
{
    if (row < a->rowCount) return;
    int32_t count = row + 1;
    if (count > a->rowCapacity) {
        // Rows beyond the last one a non-negative index reaches are never asked for.
        const int32_t capacity = GrownCapacity(a->rowCount, a->rowCapacity, count, INT32_MAX / ARRAY_ROW_STRIDE + 1);
        a->rows = static_cast<RValueArrayRow*>(GrowBlock(a->rows, uint64_t(capacity) * sizeof(RValueArrayRow)));
        a->rowCapacity = capacity;
    }
    std::memset(&a->rows[a->rowCount], 0, size_t(count - a->rowCount) * sizeof(RValueArrayRow));
    a->rowCount = count;
}

void GrowRow(RValueArrayRow* row, int32_t column)
{
    if (column < row->length) return;
    int32_t length = column + 1;
    if (length <= row->capacity) {
        // The room past the length is still zero-filled: nothing ever wrote there.
        row->length = length;
        return;
    }
    const int32_t capacity = GrownCapacity(row->length, row->capacity, length, ARRAY_ROW_STRIDE);
    uintptr_t oldBase = reinterpret_cast<uintptr_t>(row->values);
    RValue* values = static_cast<RValue*>(GrowBlock(row->values, uint64_t(capacity) * sizeof(RValue)));
    std::memset(&values[row->length], 0, size_t(capacity - row->length) * sizeof(RValue));
    if (reinterpret_cast<uintptr_t>(values) != oldBase) {
        // Elements moved: arrays they own must follow them, or the owner
        // pointer would name storage that no longer holds the array.
        for (int32_t c = 0; c < row->length; ++c) {
            RValue* e = &values[c];
            if ((e->kind & KIND_MASK) == KIND_ARRAY && e->pArray &&
                reinterpret_cast<uintptr_t>(e->pArray->owner) == oldBase + uintptr_t(c) * sizeof(RValue)) {
                e->pArray->owner = e;
            }
        }
    }
    row->values = values;
    row->length = length;
    row->capacity = capacity;
}

// Copy on write by the owner rule; afterwards `v` owns its array or holds its
// only reference, and owns it when it had no owner.
RValueArray* MakeWritable(RValue* v)
{
    RValueArray* a = v->pArray;
    if (a->owner != v && a->refCount != 1) {
        a = Array_Duplicate(a, v);
        v->pArray = a;
    }
    if (!a->owner) a->owner = v;
    return a;
}

// Stores a held copy at (row, column) of the array `variable` holds; the held
// copy is consumed either way.
void SetElementHeld(RValue* variable, RValue* held, int32_t index)
{
    MemoryManager_PushContext("Array Set Value");
    RValueArray* a = variable->pArray;
    int32_t row = Array_IndexRow(index);
    int32_t column = Array_IndexColumn(index);
    GrowRowTable(a, row);
    if (row < 0 || column < 0) {
        FillError(a, row, column);
        DropHeld(held);
    } else {
        RValueArrayRow* r = &a->rows[row];
        GrowRow(r, column);
        RValue* e = &r->values[column];
        if (RValue_NeedsFree(*e)) RValue_Free(e);
        RValue_SetUndefined(e);
        PlaceHeld(e, held);
    }
    MemoryManager_PopContext();
}

void MakeNewArray(RValue* v)
{
    if (RValue_NeedsFree(*v)) RValue_Free(v);
    v->flags = 0;
    v->kind = KIND_ARRAY;
    v->pArray = Array_Create(v);
}

// Replaces `result` with a copy of `src`.
void AssignInto(RValue* result, const RValue* src)
{
    RValue held;
    HoldCopy(&held, src);
    if (RValue_NeedsFree(*result)) RValue_Free(result);
    PlaceHeld(result, &held);
}

bool IsArray(const RValue* v) { return (v->kind & KIND_MASK) == KIND_ARRAY; }

}  // namespace

RValueArray* Array_Create(RValue* owner)
{
    RValueArray* a = static_cast<RValueArray*>(MM_ALLOC_CLEAR(sizeof(RValueArray)));
    if (!a) std::abort();
    a->refCount = 1;
    a->owner = owner;
    return a;
}

RValueArray* Array_Duplicate(RValueArray* array, RValue* writer)
{
    if (!array) return nullptr;
    RValueArray* d = Array_Create(writer);
    d->rowCount = array->rowCount;
    if (array->rowCount > 0) {
        d->rows = static_cast<RValueArrayRow*>(MM_ALLOC_CLEAR(uint64_t(array->rowCount) * sizeof(RValueArrayRow)));
        if (!d->rows) std::abort();
    }
    for (int32_t r = 0; r < array->rowCount; ++r) {
        const RValueArrayRow& src = array->rows[r];
        RValueArrayRow& dst = d->rows[r];
        dst.length = src.length;
        if (src.length == 0) continue;
        dst.values = static_cast<RValue*>(MM_ALLOC_CLEAR(uint64_t(src.length) * sizeof(RValue)));
        if (!dst.values) std::abort();
        for (int32_t c = 0; c < src.length; ++c) ValueCopy(&dst.values[c], &src.values[c]);
    }
    // Others still hold the source, so it only loses the writer's reference.
    RefCountLock();
    --array->refCount;
    RefCountUnlock();
    return d;
}

bool RValue_GetIndexed(RValue* result, RValue* variable, int32_t index)
{
    if (IsArray(variable)) {
        RValueArray* a = variable->pArray;
        if (a && !a->owner) a->owner = variable;
        if (index == ARRAY_NO_INDEX) {
            AssignInto(result, variable);
            return true;
        }
        int32_t row = Array_IndexRow(index);
        int32_t column = Array_IndexColumn(index);
        if (a && row >= 0 && row < a->rowCount && column >= 0 && column < a->rows[row].length) {
            AssignInto(result, &a->rows[row].values[column]);
            return true;
        }
        FillError(a, row, column);
        if (RValue_NeedsFree(*result)) RValue_Free(result);
        result->v64 = 0;
        result->flags = 0;
        result->kind = KIND_REAL;
        return false;
    }
    if (index != ARRAY_NO_INDEX) RuntimeError("trying to index a variable which is not an array");
    AssignInto(result, variable);
    return true;
}

void RValue_SetIndexed(RValue* variable, const RValue* value, int32_t index)
{
    if (index == ARRAY_NO_INDEX) {
        if (IsArray(variable) && IsArray(value) && value->pArray && !value->pArray->owner) {
            value->pArray->owner = const_cast<RValue*>(value);
        }
        RValue held;
        HoldCopy(&held, value);
        if (RValue_NeedsFree(*variable)) RValue_Free(variable);
        RValue_SetUndefined(variable);
        PlaceHeld(variable, &held);
        return;
    }
    if (IsArray(variable) && variable->pArray) {
        MakeWritable(variable);
        Array_SetElement(variable, value, index);
        return;
    }
    RValue held;
    HoldCopy(&held, value);
    MakeNewArray(variable);
    SetElementHeld(variable, &held, index);
}

void Array_SetElement(RValue* variable, const RValue* value, int32_t index)
{
    RValue held;
    HoldCopy(&held, value);
    SetElementHeld(variable, &held, index);
}

RValue* Array_ElementForWrite(RValue* value, int32_t index)
{
    RValueArray* a;
    if (!IsArray(value) || !value->pArray) {
        MakeNewArray(value);
        a = value->pArray;
    } else {
        a = MakeWritable(value);
    }
    int32_t row = Array_IndexRow(index);
    int32_t column = Array_IndexColumn(index);
    GrowRowTable(a, row);
    if (row < 0 || column < 0) return nullptr;
    RValueArrayRow* r = &a->rows[row];
    GrowRow(r, column);
    return &r->values[column];
}

void Array_CopyElements(RValue* dest, int64_t destIndex, RValue* src, int64_t srcIndex, int64_t length)
{
    if (length <= 0 || !IsArray(dest) || !dest->pArray || !IsArray(src) || !src->pArray) return;
    RValueArray* d = dest->pArray;
    RValueArray* s = src->pArray;
    const int64_t stride = ARRAY_ROW_STRIDE;
    const int64_t end = srcIndex + length;
    const int64_t offset = destIndex - srcIndex;
    if (offset == 0 && d == s) return;

    // The source places to copy, row by row, limited to what src holds and
    // to destinations that are valid 32-bit indices.
    struct Span {
        int32_t row, first, count;
    };
    std::vector<Span> spans;
    for (int32_t r = 0; r < s->rowCount; ++r) {
        const int64_t base = int64_t(r) * stride;
        const int64_t rowLength = s->rows[r].length < stride ? s->rows[r].length : stride;
        int64_t lo = base > srcIndex ? base : srcIndex;
        int64_t hi = base + rowLength < end ? base + rowLength : end;
        if (lo < -offset) lo = -offset;
        if (hi > int64_t(INT32_MAX) + 1 - offset) hi = int64_t(INT32_MAX) + 1 - offset;
        if (lo < hi) spans.push_back({r, int32_t(lo - base), int32_t(hi - lo)});
    }
    if (spans.empty()) return;

    // Every destination row reaches its final size before any element is
    // read, so no pointer taken below is moved by growth.
    MemoryManager_PushContext("Array Set Value");
    for (const Span& span : spans) {
        const int64_t first = int64_t(span.row) * stride + span.first + offset;
        const int64_t last = first + span.count - 1;
        GrowRowTable(d, int32_t(last / stride));
        for (int64_t row = first / stride; row <= last / stride; ++row) {
            const int64_t column = row == last / stride ? last % stride : stride - 1;
            GrowRow(&d->rows[row], int32_t(column));
        }
    }
    MemoryManager_PopContext();

    // Against the direction of the move, as memmove does, so that a range
    // moved within one record is read before it is written over.
    auto copyOne = [&](const Span& span, int32_t c) {
        const int64_t to = int64_t(span.row) * stride + c + offset;
        ValueAssign(&d->rows[to / stride].values[to % stride], &s->rows[span.row].values[c]);
    };
    if (offset > 0) {
        for (size_t k = spans.size(); k-- > 0;) {
            const Span& span = spans[k];
            for (int32_t c = span.first + span.count; c-- > span.first;) copyOne(span, c);
        }
    } else {
        for (const Span& span : spans) {
            for (int32_t c = span.first; c < span.first + span.count; ++c) copyOne(span, c);
        }
    }
}

RValue* Array_FindElement(RValue* value, int32_t index)
{
    uint32_t kind = value->kind & KIND_MASK;
    if (kind == KIND_UNSET) {
        RuntimeError("ARRAY argument is unset");
        return nullptr;
    }
    if (kind != KIND_ARRAY || !value->pArray) return nullptr;
    RValueArray* a = value->pArray;
    int32_t row = Array_IndexRow(index);
    int32_t column = Array_IndexColumn(index);
    if (row < 0 || row >= a->rowCount || column < 0 || column >= a->rows[row].length) return nullptr;
    return &a->rows[row].values[column];
}

RValue* ValueArrayElement(RValue* variable, int32_t index)
{
    if (!IsArray(variable) || !variable->pArray) {
        RuntimeError("trying to index variable that is not an array");
        return variable;
    }
    RValueArray* a = variable->pArray;
    if (!a->owner) a->owner = variable;
    int32_t row = Array_IndexRow(index);
    int32_t column = Array_IndexColumn(index);
    if (row < 0 || row >= a->rowCount) {
        RuntimeError("first index out of bounds request %d maximum size is %d", row, a->rowCount);
        return nullptr;
    }
    const RValueArrayRow& r = a->rows[row];
    if (column < 0 || column >= r.length) {
        // The row's own length is the bound the column broke.
        RuntimeError("second index out of bounds request %d,%d maximum size is %d", row, column, r.length);
        return nullptr;
    }
    return &r.values[column];
}
