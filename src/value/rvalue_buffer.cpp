#include "value/rvalue_buffer.h"

#include <cstdlib>

#include "value/array_walk.h"
#include "value/buffer/buffer.h"
#include "foundation/memory_manager.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"

namespace {

void ClearScratch(IBuffer* b)
{
    RValue& s = b->m_Scratch;
    if (RValue_NeedsFree(s)) RValue_Free(&s);
    RValue_SetUndefined(&s);
}

void WriteReal(IBuffer* b, int32_t type, double d)
{
    ClearScratch(b);
    b->m_Scratch.val = d;
    b->m_Scratch.kind = KIND_REAL;
    b->Write(type, &b->m_Scratch);
}

void WriteInt32(IBuffer* b, int32_t n)
{
    ClearScratch(b);
    b->m_Scratch.v32 = n;
    b->m_Scratch.kind = KIND_INT32;
    b->Write(eBuffer_S32, &b->m_Scratch);
}

void WriteBits64(IBuffer* b, int64_t n)
{
    ClearScratch(b);
    b->m_Scratch.v64 = n;
    b->m_Scratch.kind = KIND_INT64;
    b->Write(eBuffer_U64, &b->m_Scratch);
}

// The kind word and the payload of one value; an array writes its row count
// (none where its rows do not follow), and its rows come from the walk.
void WriteHead(const RValue* v, bool enter, IBuffer* b)
{
    WriteInt32(b, static_cast<int32_t>(v->kind));
    switch (v->kind) {  // the whole kind word: marked values write no payload
    case KIND_REAL:
    case KIND_BOOL:
        WriteReal(b, eBuffer_F64, v->val);
        break;
    case KIND_STRING:
        ClearScratch(b);
        // A string without text is written as the empty text: writing
        // nothing would leave the reader one string out of step.
        if (RValue_StringText(*v)) {
            ValueCopy(&b->m_Scratch, v);
        } else {
            RValue_SetString(&b->m_Scratch, "");
        }
        b->Write(eBuffer_String, &b->m_Scratch);
        ClearScratch(b);
        break;
    case KIND_ARRAY:
        // An array value without a record is written as one with no rows, so
        // that the reader (which always reads a row count) stays in step; so
        // is an array inside itself, which would otherwise never end.
        WriteInt32(b, enter ? v->pArray->rowCount : 0);
        break;
    case KIND_INT32:
        WriteInt32(b, v->v32);
        break;
    case KIND_PTR:
    case KIND_INT64:
        WriteBits64(b, v->v64);
        break;
    default:
        break;
    }
}

void WriteValue(const RValue* v, IBuffer* b)
{
    WalkNestedArrays(
        v, [b](const RValue* value, bool enter) { WriteHead(value, enter, b); },
        [b](int32_t length) { WriteInt32(b, length); });
}

// Reading: every count is checked against the bytes still available, so a
// damaged or hostile buffer cannot make the reader allocate or loop beyond
// its size.
struct Reader {
    IBuffer* b;
    int64_t budget;  // bytes the buffer can still supply
    bool failed = false;

    bool Take(int64_t bytes)
    {
        if (failed || bytes > budget) {
            failed = true;
            return false;
        }
        budget -= bytes;
        return true;
    }

    bool ReadTyped(int32_t type)
    {
        if (!Take(BufferTypeSize(type))) return false;
        if (b->Read(type, &b->m_Scratch) != 0) failed = true;
        return !failed;
    }

    bool ReadInt32(int32_t* out)
    {
        if (!ReadTyped(eBuffer_S32)) return false;
        *out = ZRGetInt32(&b->m_Scratch, 0);
        return true;
    }

    // A count of items of at least `itemBytes` each, within the budget.
    bool ReadCount(int32_t* out, int64_t itemBytes)
    {
        int32_t n;
        if (!ReadInt32(&n)) return false;
        if (n < 0 || n > budget / itemBytes) {
            failed = true;
            return false;
        }
        *out = n;
        return true;
    }

    // The kind word and payload of one value; an array reads its row count
    // and makes its row table, and its rows come from ReadValue's walk
    // (*rows).
    void ReadHead(RValue* v, RValueArray** rows)
    {
        v->v64 = 0;
        int32_t kind;
        if (!ReadInt32(&kind)) {
            RValue_SetUndefined(v);
            return;
        }
        v->kind = static_cast<uint32_t>(kind);
        switch (v->kind) {
        case KIND_REAL:
        case KIND_BOOL:
            if (ReadTyped(eBuffer_F64)) v->val = RValue_ToReal(&b->m_Scratch);
            break;
        case KIND_STRING:
            if (Take(1)) {
                if (b->Read(eBuffer_String, &b->m_Scratch) != 0) failed = true;
                RValue_SetString(v, RValue_StringText(b->m_Scratch));
                // The text may be longer than the byte taken for it.
                if (const RefString* s = v->pRefString) {
                    if (int64_t(s->length) > budget) failed = true;
                    else budget -= s->length;
                }
            }
            break;
        case KIND_ARRAY: {
            RValueArray* a = Array_Create(v);
            v->pArray = a;
            int32_t count;
            // Every row takes at least its 4-byte length.
            if (!ReadCount(&count, 4) || count == 0) break;
            a->rows = static_cast<RValueArrayRow*>(MM_ALLOC_CLEAR(uint64_t(count) * sizeof(RValueArrayRow)));
            if (!a->rows) std::abort();
            a->rowCount = count;
            *rows = a;
            break;
        }
        case KIND_INT32:
            if (ReadTyped(eBuffer_S32)) v->v32 = ZRGetInt32(&b->m_Scratch, 0);
            break;
        case KIND_PTR:
        case KIND_INT64:
            if (ReadTyped(eBuffer_U64)) v->v64 = ZRGetInt64(&b->m_Scratch, 0);
            break;
        case KIND_UNDEFINED:
        case KIND_NULL:
        case KIND_UNSET:
            break;
        default:
            // A real marked as naming a data structure carries no payload.
            // Any other kind word (an object written without its object, a
            // kind this reader does not know) has nothing to stand on: it
            // loads as undefined rather than as a value pointing nowhere.
            constexpr uint32_t kMarks = KIND_MARK_DS_LIST | KIND_MARK_DS_MAP;
            if ((v->kind & KIND_MASK) != KIND_REAL || (v->kind & ~(KIND_MASK | kMarks)) != 0)
                RValue_SetUndefined(v);
            break;
        }
    }

    // Nesting is followed without the machine stack: each level has taken
    // at least twelve bytes of the buffer, so the places kept stay within
    // its size.
    void ReadValue(RValue* v)
    {
        const bool whole = FillNestedArrays(
            v,
            [this](RValue* value, RValueArray** rows) {
                ReadHead(value, rows);
                return !failed;
            },
            // Every element takes at least its 4-byte kind word.
            [this](int32_t* length) { return ReadCount(length, 4); });
        if (!whole) failed = true;
    }
};

}  // namespace

void RValue_WriteToBuffer(const RValue* v, IBuffer* buffer)
{
    WriteValue(v, buffer);
    ClearScratch(buffer);
}

void RValue_ReadFromBuffer(RValue* v, IBuffer* buffer) { RValue_ReadFromBufferChecked(v, buffer); }

bool RValue_ReadFromBufferChecked(RValue* v, IBuffer* buffer)
{
    // A wrap buffer supplies at most one lap.
    int64_t start = buffer->m_Position > 0 ? buffer->m_Position : 0;
    int64_t available = buffer->Wraps() ? int64_t(buffer->m_Size) : int64_t(buffer->m_Size) - start;
    Reader reader{buffer, available > 0 ? available : 0};
    ClearScratch(buffer);
    reader.ReadValue(v);
    ClearScratch(buffer);
    return !reader.failed;
}
