#include "value/ds/ds_text_format.h"

#include <cstring>

#include "foundation/console.h"
#include "foundation/io/memory_stream.h"
#include "foundation/memory_manager.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_priority.h"
#include "value/ds/ds_queue.h"
#include "value/ds/ds_stack.h"
#include "value/array_walk.h"
#include "value/rvalue_array.h"

namespace {

int64_t Remaining(const CStream& s)
{
    if (s.m_data == nullptr || s.m_position < 0 || s.m_position >= s.m_size) return 0;
    return s.m_size - s.m_position;
}

// True when `count` items of at least `minBytes` each can still follow.
bool CountFits(const CStream& s, int64_t count, int64_t minBytes)
{
    return count >= 0 && count <= Remaining(s) / minBytes;
}

// The smallest record a layout can have: the kind word alone, or for the
// legacy layout the kind word, a real and an empty string.
int64_t MinRecord(int32_t layout) { return layout == DS_LAYOUT_LEGACY ? 16 : 4; }

// The layout for a version word, or false when the version is neither the
// kind's current one nor its previous one.
bool LayoutFor(int32_t version, int32_t current, bool legacy, int32_t* layout)
{
    if (version != current && version != current - 1) return false;
    *layout = legacy ? DS_LAYOUT_LEGACY : (version == current ? DS_LAYOUT_CURRENT : DS_LAYOUT_X01);
    return true;
}

bool OpenText(CStream& s, const char* text)
{
    if (text == nullptr) return false;
    s.ConvertFromHex(text);
    return true;
}

// One value; an array writes its row count, none where its rows do not
// follow (no record, or an array that contains itself, written as empty
// where it recurs), and its rows come from the walk.
void WriteHead(CStream* s, const RValue* v, bool enter)
{
    s->WriteInteger(static_cast<int32_t>(v->kind));
    switch (v->kind) {
    case KIND_REAL:
    case KIND_BOOL:
        s->WriteReal(v->val);
        break;
    case KIND_STRING:
        s->WriteString(RValue_StringText(*v));
        break;
    case KIND_ARRAY:
        s->WriteInteger(enter ? v->pArray->rowCount : 0);
        break;
    case KIND_PTR:
    case KIND_INT64:
        s->WriteInt64(v->v64);
        break;
    case KIND_INT32:
        s->WriteInteger(v->v32);
        break;
    case KIND_UNDEFINED:
        break;
    default:
        DebugConsole->Output("Attempting to WriteValue for unsupported type %d\n", static_cast<int32_t>(v->kind));
        break;
    }
}

// A string value of a text read from the stream; `emptyForNull` makes a
// zero length the empty text rather than a string with no text.
void MakeStringFromStream(RValue* v, CStream* s, bool emptyForNull)
{
    char* text = s->ReadString();
    RValue_MakeString(v, text ? text : (emptyForNull ? "" : nullptr));
    MM_FREE(text);
}

// A new array's row count and row table; its rows are read by ReadValueAt.
bool ReadArrayHead(RValue* v, CStream* s, RValueArray** rows)
{
    RValueArray* a = Array_Create(v);
    v->pArray = a;
    const int32_t rowCount = s->ReadInteger();
    if (!CountFits(*s, rowCount, 4)) return false;
    if (rowCount > 0) {
        a->rows = static_cast<RValueArrayRow*>(MM_ALLOC_CLEAR(uint64_t(rowCount) * sizeof(RValueArrayRow)));
        if (a->rows == nullptr) return false;
        a->rowCount = rowCount;
        *rows = a;
    }
    return true;
}

// One value; an array's rows are left to the caller (*rows).
bool ReadHead(RValue* v, CStream* s, int32_t layout, RValueArray** rows)
{
    DsReleaseSlot(v);
    const uint32_t kind = static_cast<uint32_t>(s->ReadInteger());

    if (layout == DS_LAYOUT_LEGACY) {
        // Every legacy value carries a real and a string; the kind word says
        // which one it is.
        const double d = s->ReadReal();
        char* text = s->ReadString();
        if ((kind & KIND_MASK) == KIND_STRING)
            RValue_MakeString(v, text ? text : "");
        else
            DsSetRealRaw(v, d);
        MM_FREE(text);
        return true;
    }

    v->kind = kind;
    if (layout == DS_LAYOUT_X01) {
        switch (kind) {
        case KIND_ARRAY: return ReadArrayHead(v, s, rows);
        case KIND_STRING: MakeStringFromStream(v, s, false); break;
        case KIND_REAL: v->val = s->ReadReal(); break;
        default:
            // No payload; a text can name no nested list or map, so the
            // marks are not kept.
            v->kind = kind & ~(KIND_MARK_DS_LIST | KIND_MARK_DS_MAP);
            break;
        }
        return true;
    }

    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL: v->val = s->ReadReal(); break;
    case KIND_STRING: MakeStringFromStream(v, s, true); break;
    case KIND_ARRAY: return ReadArrayHead(v, s, rows);
    case KIND_PTR:
    case KIND_INT64: v->v64 = s->ReadInt64(); break;
    case KIND_INT32: v->v32 = s->ReadInteger(); break;
    case KIND_UNDEFINED: break;
    default:
        DebugConsole->Output("Attempting to ReadValue for unsupported type %d\n", static_cast<int32_t>(kind));
        RValue_SetUndefined(v);
        break;
    }
    return true;
}

// A value and the arrays nested in it. Nesting is followed without the
// machine stack (a crafted text cannot exhaust it): every level has taken
// at least twelve bytes of the text, so the places kept stay within its size.
bool ReadValueAt(RValue* v, CStream* s, int32_t layout)
{
    return FillNestedArrays(
        v, [s, layout](RValue* value, RValueArray** rows) { return ReadHead(value, s, layout, rows); },
        [s, layout](int32_t* length) {
            *length = s->ReadInteger();
            return CountFits(*s, *length, MinRecord(layout));
        });
}

// Reads `count` records into fresh storage of exactly that many slots, whose
// size goes to *capacity once it is there (records read before a failure are
// then released with the structure).
bool ReadRecords(CStream* s, int32_t count, int32_t layout, RValue** items, int32_t* capacity)
{
    *items = nullptr;
    if (!DsGrowSlots(items, count)) return false;
    *capacity = count;
    for (int32_t i = 0; i < count; ++i)
        if (!ReadValueAt(&(*items)[i], s, layout)) return false;
    return true;
}

// The colon text of older maps: one hexadecimal field up to ',' ':' or the end.
const char* FieldEnd(const char* p)
{
    while (*p != 0 && *p != ',' && *p != ':') ++p;
    return p;
}

int Nibble(char c) { return (c & 0x0F) + ((c & 0x40) ? 9 : 0); }

uint8_t PairByte(const char* p) { return static_cast<uint8_t>(Nibble(p[0]) * 16 + Nibble(p[1])); }

// A string field: one byte per pair, an odd trailing digit ignored. A real
// field: the double's bytes most significant first; missing low bytes are 0
// and pairs past the eighth are ignored.
void MakeField(RValue* v, const char* begin, const char* end, bool isString)
{
    const size_t pairs = size_t(end - begin) / 2;
    if (isString) {
        char* text = static_cast<char*>(MM_ALLOC(pairs + 1));
        for (size_t i = 0; i < pairs; ++i) text[i] = static_cast<char>(PairByte(begin + 2 * i));
        text[pairs] = 0;
        RValue_MakeString(v, text);
        MM_FREE(text);
        return;
    }
    uint64_t bits = 0;
    for (size_t i = 0; i < pairs && i < 8; ++i) bits |= uint64_t(PairByte(begin + 2 * i)) << (56 - 8 * i);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    DsSetRealRaw(v, d);
}

void ReadColonText(CDS_Map* map, const char* text)
{
    const char* p = text;
    while (*p != 0) {
        const int flag = *p - '0';
        ++p;
        if (*p != 0) ++p;  // the ':' after the flag
        const char* keyBegin = p;
        const char* keyEnd = FieldEnd(p);
        p = keyEnd;
        if (*p != 0) ++p;  // the ':' after the key
        const char* valueBegin = p;
        const char* valueEnd = FieldEnd(p);
        p = valueEnd;

        RValue key, value;
        RValue_SetUndefined(&key);
        RValue_SetUndefined(&value);
        MakeField(&key, keyBegin, keyEnd, (flag & 1) != 0);
        MakeField(&value, valueBegin, valueEnd, (flag & 2) != 0);
        map->InsertEntry(&key, &value);
        DsReleaseSlot(&key);
        DsReleaseSlot(&value);

        if (*p == 0) break;
        ++p;  // the separator
    }
}

}  // namespace

void WriteValue(CStream* stream, const RValue* value)
{
    WalkNestedArrays(
        value, [stream](const RValue* v, bool enter) { WriteHead(stream, v, enter); },
        [stream](int32_t length) { stream->WriteInteger(length); });
}

bool ReadValue(RValue* value, CStream* stream, int32_t layout) { return ReadValueAt(value, stream, layout); }

// ---- Writers ---------------------------------------------------------------

char* CDS_Stack::WriteToString() const
{
    CStream s(0);
    s.WriteInteger(DS_VERSION_STACK);
    s.WriteInteger(m_count);
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&s, &m_pItems[i]);
    return s.ConvertToHex();
}

char* CDS_Queue::WriteToString() const
{
    CStream s(0);
    s.WriteInteger(DS_VERSION_QUEUE);
    s.WriteInteger(m_end);
    s.WriteInteger(m_start);
    s.WriteInteger(m_capacity);
    for (int32_t i = 0; i < m_capacity; ++i) WriteValue(&s, &m_pItems[i]);
    return s.ConvertToHex();
}

char* CDS_List::WriteToString() const
{
    CStream s(0);
    s.WriteInteger(DS_VERSION_LIST);
    s.WriteInteger(m_count);
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&s, &m_pItems[i]);
    return s.ConvertToHex();
}

char* CDS_Map::WriteToString() const
{
    CStream s(0);
    s.WriteInteger(DS_VERSION_MAP);
    s.WriteInteger(m_pTable->m_count);
    for (CHashNode* node = m_pTable->First(); node != nullptr; node = m_pTable->Next(node)) {
        const MapEntry* entry = CHash<MapEntry>::ValueOf(node);
        WriteValue(&s, &entry->key);
        WriteValue(&s, &entry->value);
    }
    return s.ConvertToHex();
}

char* CDS_Priority::WriteToString() const
{
    CStream s(0);
    s.WriteInteger(DS_VERSION_PRIORITY);
    s.WriteInteger(m_count);
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&s, &m_pPriorities[i]);
    for (int32_t i = 0; i < m_count; ++i) WriteValue(&s, &m_pValues[i]);
    return s.ConvertToHex();
}

char* CDS_Grid::WriteToString() const
{
    CStream s(0);
    s.WriteInteger(DS_VERSION_GRID);
    s.WriteInteger(m_width);
    s.WriteInteger(m_height);
    if (m_pCells != nullptr)
        for (int32_t x = 0; x < m_width; ++x)
            for (int32_t y = 0; y < m_height; ++y) WriteValue(&s, &m_pCells[x + int64_t(y) * m_width]);
    return s.ConvertToHex();
}

// ---- Readers ---------------------------------------------------------------
// Each reads into a fresh structure and takes its contents only when the
// whole text was accepted, so a refused text leaves the structure as it was.

bool CDS_Stack::ReadFromString(const char* text, bool legacy)
{
    CStream s(0);
    int32_t layout;
    if (!OpenText(s, text) || !LayoutFor(s.ReadInteger(), DS_VERSION_STACK, legacy, &layout)) return false;
    const int32_t count = s.ReadInteger();
    if (!CountFits(s, count, MinRecord(layout))) return false;
    CDS_Stack fresh;
    if (!ReadRecords(&s, count, layout, &fresh.m_pItems, &fresh.m_capacity)) return false;
    fresh.m_count = count;
    Clear();
    std::swap(m_count, fresh.m_count);
    std::swap(m_capacity, fresh.m_capacity);
    std::swap(m_pItems, fresh.m_pItems);
    return true;
}

bool CDS_Queue::ReadFromString(const char* text, bool legacy)
{
    CStream s(0);
    int32_t layout;
    if (!OpenText(s, text) || !LayoutFor(s.ReadInteger(), DS_VERSION_QUEUE, legacy, &layout)) return false;
    const int32_t end = s.ReadInteger();
    const int32_t start = s.ReadInteger();
    const int32_t capacity = s.ReadInteger();
    if (!CountFits(s, capacity, MinRecord(layout))) return false;
    if (start < 0 || start > end || end > capacity) return false;
    CDS_Queue fresh;
    if (!ReadRecords(&s, capacity, layout, &fresh.m_pItems, &fresh.m_capacity)) return false;
    fresh.m_end = end;
    fresh.m_start = start;
    Clear();
    std::swap(m_end, fresh.m_end);
    std::swap(m_start, fresh.m_start);
    std::swap(m_capacity, fresh.m_capacity);
    std::swap(m_pItems, fresh.m_pItems);
    return true;
}

bool CDS_List::ReadFromString(const char* text, bool legacy)
{
    CStream s(0);
    int32_t layout;
    if (!OpenText(s, text) || !LayoutFor(s.ReadInteger(), DS_VERSION_LIST, legacy, &layout)) return false;
    const int32_t count = s.ReadInteger();
    if (!CountFits(s, count, MinRecord(layout))) return false;
    CDS_List fresh;
    if (!ReadRecords(&s, count, layout, &fresh.m_pItems, &fresh.m_capacity)) {
        fresh.m_count = fresh.m_capacity;  // everything read so far is released
        return false;
    }
    fresh.m_count = count;
    Clear();  // destroys what the old items name
    std::swap(m_count, fresh.m_count);
    std::swap(m_capacity, fresh.m_capacity);
    std::swap(m_pItems, fresh.m_pItems);
    std::swap(m_front, fresh.m_front);
    m_tailChecked = false;
    return true;
}

bool CDS_Priority::ReadFromString(const char* text, bool legacy)
{
    CStream s(0);
    int32_t layout;
    if (!OpenText(s, text) || !LayoutFor(s.ReadInteger(), DS_VERSION_PRIORITY, legacy, &layout)) return false;
    const int32_t count = s.ReadInteger();
    if (!CountFits(s, count, 2 * MinRecord(layout))) return false;
    CDS_Priority fresh;
    if (!ReadRecords(&s, count, layout, &fresh.m_pPriorities, &fresh.m_priorityCapacity)) return false;
    if (!ReadRecords(&s, count, layout, &fresh.m_pValues, &fresh.m_valueCapacity)) return false;
    fresh.m_count = count;
    Clear();
    std::swap(m_count, fresh.m_count);
    std::swap(m_valueCapacity, fresh.m_valueCapacity);
    std::swap(m_pValues, fresh.m_pValues);
    std::swap(m_priorityCapacity, fresh.m_priorityCapacity);
    std::swap(m_pPriorities, fresh.m_pPriorities);
    return true;
}

bool CDS_Grid::ReadFromString(const char* text, bool legacy)
{
    CStream s(0);
    int32_t layout;
    if (!OpenText(s, text) || !LayoutFor(s.ReadInteger(), DS_VERSION_GRID, legacy, &layout)) return false;
    const int32_t width = s.ReadInteger();
    const int32_t height = s.ReadInteger();
    if (width < 0 || height < 0) return false;
    const int64_t cells = int64_t(width) * height;
    if (cells > INT32_MAX || !CountFits(s, cells, MinRecord(layout))) return false;
    CDS_Grid fresh(width, height);
    if (fresh.m_width != width || fresh.m_height != height) return false;
    for (int32_t x = 0; x < width && cells > 0; ++x)
        for (int32_t y = 0; y < height; ++y)
            if (!ReadValueAt(&fresh.m_pCells[x + int64_t(y) * width], &s, layout)) return false;
    std::swap(m_pCells, fresh.m_pCells);
    std::swap(m_width, fresh.m_width);
    std::swap(m_height, fresh.m_height);
    return true;
}

bool CDS_Map::ReadFromString(const char* text)
{
    Clear();
    if (text == nullptr || text[0] == 0 || text[1] == 0) return false;
    if (text[1] == ':') {
        ReadColonText(this, text);
        return true;
    }
    CStream s(0);
    s.ConvertFromHex(text);
    const int32_t version = s.ReadInteger();
    if (version != DS_VERSION_MAP && version != DS_VERSION_MAP - 1) return false;
    const int32_t count = s.ReadInteger();
    if (!CountFits(s, count, 8)) return false;
    for (int32_t i = 0; i < count; ++i) {
        RValue key, value;
        RValue_SetUndefined(&key);
        RValue_SetUndefined(&value);
        const bool ok = ReadValueAt(&key, &s, DS_LAYOUT_CURRENT) && ReadValueAt(&value, &s, DS_LAYOUT_CURRENT);
        if (ok) Add(&key, &value);
        DsReleaseSlot(&key);
        DsReleaseSlot(&value);
        if (!ok) {
            Clear();
            return false;
        }
    }
    return true;
}
