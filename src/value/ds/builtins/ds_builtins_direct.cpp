// Short forms of the ds_* built-ins that game code calls in its loops: the
// case of plain real indices naming a structure and a place in it, done
// without the call's record. Every other case (a missing structure, a place
// outside it, an argument the routine converts or reports) answers false and
// the routine makes the call, with its messages.
#include "value/ds/builtins/ds_builtins.h"

#include "value/abi/builtin_direct.h"
#include "value/abi/function_registry.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "value/ds/ds_queue.h"
#include "value/ds/ds_stack.h"

namespace {

inline RValue Undefined()
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = KIND_UNDEFINED;
    return v;
}

// A copy of a held value with its whole kind word, as the routine's copy
// makes it. An array is left to the routine: whether the result becomes its
// owner is the routine's copy's business.
inline bool CopyOf(const RValue* from, RValue* out)
{
    if ((from->kind & KIND_MASK) == KIND_ARRAY) return false;
    ValueCopyWhole(out, from);
    return true;
}

// Whether an argument's value may move into a structure as it is, which is
// what the routine's copy followed by the argument's release leaves: a value
// without a payload, or a string (whose reference moves with it).
inline bool Movable(const RValue& v)
{
    switch (v.kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_UNDEFINED:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
        return true;
    default:
        return false;
    }
}

// Whether writing over the value releases nothing that could run code (a
// string's release only frees its text).
inline bool OverwritesQuietly(const RValue& v)
{
    return !RValue_NeedsFree(v) || (v.kind & KIND_MASK) == KIND_STRING;
}

// Overwrites a slot that OverwritesQuietly allowed with a moved value.
inline void MoveInto(RValue* slot, const RValue& v)
{
    if (RValue_NeedsFree(*slot)) RValue_Free(slot);
    *slot = v;
}

RValue* GridCell(const uint8_t* args)
{
    int32_t index, x, y;
    if (!DirectInt32Of(args, 0, &index) || !DirectInt32Of(args, 1, &x) || !DirectInt32Of(args, 2, &y)) return nullptr;
    const CDS_Grid* g = DsGridGet(index);
    return g != nullptr ? g->Cell(x, y) : nullptr;
}

bool GridGet(uint8_t* args, int)
{
    const RValue* cell = GridCell(args);
    RValue result;
    if (cell == nullptr || !CopyOf(cell, &result)) return false;
    DirectPut(args, 2, result);
    return true;
}

bool GridSet(uint8_t* args, int)
{
    RValue* cell = GridCell(args);
    const RValue v = DirectArg(args, 3);
    if (cell == nullptr || !OverwritesQuietly(*cell) || !Movable(v)) return false;
    MoveInto(cell, v);
    DirectPut(args, 3, RValue_Real(0));
    return true;
}

// ds_stack_push, ds_list_add and ds_queue_enqueue: the values of arguments
// 1.. moved into the free slots items[*end ..], where they fit in `capacity`
// and every one may move and overwrite quietly; false, changing nothing,
// otherwise (growing is the routine's: it may report running out of memory).
bool AppendMoved(uint8_t* args, int argc, RValue* items, int32_t* end, int32_t capacity)
{
    if (argc == 2) [[likely]] {
        // (one value, as most calls give: no loops over the arguments)
        const RValue v = DirectArg(args, 1);
        RValue* const slot = items + *end;
        if (*end >= capacity || !Movable(v) || !OverwritesQuietly(*slot)) return false;
        MoveInto(slot, v);
        ++*end;
        DirectPut(args, 1, RValue_Real(0));
        return true;
    }
    if (int64_t(*end) + (argc - 1) > capacity) return false;
    for (int i = 1; i < argc; ++i)
        if (!Movable(DirectArg(args, i)) || !OverwritesQuietly(items[*end + i - 1])) return false;
    for (int i = 1; i < argc; ++i) MoveInto(&items[(*end)++], DirectArg(args, i));
    DirectPut(args, argc - 1, RValue_Real(0));
    return true;
}

bool StackPush(uint8_t* args, int argc)
{
    int32_t index;
    if (!DirectInt32Of(args, 0, &index)) return false;
    CDS_Stack* s = DsStackGet(index);
    return s != nullptr && AppendMoved(args, argc, s->m_pItems, &s->m_count, s->m_capacity);
}

bool StackPop(uint8_t* args, int)
{
    int32_t index;
    if (!DirectInt32Of(args, 0, &index)) return false;
    CDS_Stack* s = DsStackGet(index);
    if (s == nullptr) return false;
    RValue result = Undefined();
    if (!s->Empty()) {
        if (!CopyOf(&s->m_pItems[s->m_count - 1], &result)) return false;
        s->Pop();
    }
    DirectPut(args, 0, result);
    return true;
}

// A copy of the item without the list and map marks, or undefined for none.
bool UnmarkedOf(const RValue* item, RValue* out)
{
    if (item == nullptr) {
        *out = Undefined();
        return true;
    }
    if (!CopyOf(item, out)) return false;
    out->kind &= KIND_MASK;
    return true;
}

bool ListFindValue(uint8_t* args, int)
{
    int32_t index, position;
    if (!DirectInt32Of(args, 0, &index) || !DirectInt32Of(args, 1, &position)) return false;
    CDS_List* l = DsListGet(index);
    RValue result;
    if (l == nullptr || !UnmarkedOf(l->GetItem(position), &result)) return false;
    DirectPut(args, 1, result);
    return true;
}

bool ListSize(uint8_t* args, int)
{
    int32_t index;
    if (!DirectInt32Of(args, 0, &index)) return false;
    const CDS_List* l = DsListGet(index);
    if (l == nullptr) return false;
    DirectPut(args, 0, RValue_Real(l->Size()));
    return true;
}

// The map and key arguments as the routines take them: false where the
// routine must make the call (no such map, or a key of another kind than a
// real or a string, which may convert or compare through code of its own).
// "DsMutex" is held while the map is used.
bool MapAndKeyOf(const uint8_t* args, const DsMutexLockScoped&, CDS_Map** map, RValue* key)
{
    int32_t index;
    *key = DirectArg(args, 1);
    const uint32_t keyKind = key->kind & KIND_MASK;
    if (!DirectInt32Of(args, 0, &index) || (keyKind != KIND_REAL && keyKind != KIND_STRING)) return false;
    *map = DsMapGetHeld(index);
    return *map != nullptr;
}

// The map's entry for the key argument, looked up as the routines look it up.
bool MapEntryOf(uint8_t* args, const DsMutexLockScoped& lock, const MapEntry** entry)
{
    CDS_Map* m;
    RValue key;
    if (!MapAndKeyOf(args, lock, &m, &key)) return false;
    *entry = m->Find(&key);
    return true;
}

// The arguments released as the call releases them (after the routine's
// copies), then the result put in the last one's place.
// (the kinds looked at first: mostly none holds a reference)
[[gnu::always_inline]] inline void FinishCall(uint8_t* args, int argc, const RValue& result)
{
    for (int i = 0; i < argc; ++i) {
        uint32_t kind;
        __builtin_memcpy(&kind, args + 16 * i + 12, 4);
        if (RValue_KindNeedsFree(kind)) [[unlikely]] {
            RValue v = DirectArg(args, i);
            RValue_Free(&v);
        }
    }
    DirectPut(args, argc - 1, result);
}

// FinishCall for a map routine whose map argument MapAndKeyOf took: a real,
// which holds nothing to release. (The routines' counts are fixed, so the
// loop over the rest unrolls.)
[[gnu::always_inline]] inline void FinishMapCall(uint8_t* args, int argc, const RValue& result)
{
    if (argc == 2)
        FinishCall(args + 16, 1, result);
    else if (argc == 3)
        FinishCall(args + 16, 2, result);
    else
        FinishCall(args + 16, argc - 1, result);
}

// Whether writing over or removing the entry releases nothing that could
// run code: its value, and its key (a set stores the key given in place).
bool EntryGoesQuietly(const CHashNode* node)
{
    const MapEntry* entry = CHash<MapEntry>::ValueOf(node);
    return OverwritesQuietly(entry->value) && OverwritesQuietly(entry->key);
}

bool MapFindValue(uint8_t* args, int argc)
{
    RValue result;
    {
        DsMutexLockScoped lock;
        const MapEntry* entry = nullptr;
        if (!MapEntryOf(args, lock, &entry) || !UnmarkedOf(entry != nullptr ? &entry->value : nullptr, &result))
            return false;
    }
    FinishMapCall(args, argc, result);
    return true;
}

bool MapExists(uint8_t* args, int argc)
{
    bool exists;
    {
        DsMutexLockScoped lock;
        const MapEntry* entry = nullptr;
        if (!MapEntryOf(args, lock, &entry)) return false;
        exists = entry != nullptr;
    }
    FinishMapCall(args, argc, RValue_Real(exists ? 1.0 : 0.0));
    return true;
}

// ds_map_set and ds_map_replace: the write where what it overwrites (the
// present value, and for a set the present key) releases quietly; false,
// with nothing done, otherwise. The map keeps copies of key and value.
// The call's answer: set answers the real 0 its call starts with.
enum class MapWrite { kSet, kReplace };

[[gnu::always_inline]] inline bool WriteQuietly(CDS_Map* m, const RValue* key, const RValue* value, MapWrite write, double* answer)
{
    int32_t hash;
    CHashNode* node = m->Locate(key, &hash);
    const bool present = node != nullptr;
    if (present && !EntryGoesQuietly(node)) return false;
    if (write == MapWrite::kSet)
        m->SetAt(node, hash, key, value);
    else
        m->ReplaceAt(node, hash, key, value);
    *answer = write == MapWrite::kReplace && present ? 1.0 : 0.0;
    return true;
}

template <MapWrite kWrite>
bool MapStore(uint8_t* args, int argc)
{
    const RValue value = DirectArg(args, 2);
    if (!Movable(value)) return false;
    double answer;
    {
        DsMutexLockScoped lock;
        CDS_Map* m;
        RValue key;
        if (!MapAndKeyOf(args, lock, &m, &key) || !WriteQuietly(m, &key, &value, kWrite, &answer)) return false;
    }
    FinishMapCall(args, argc, RValue_Real(answer));
    return true;
}

bool MapAdd(uint8_t* args, int argc)
{
    const RValue value = DirectArg(args, 2);
    if (!Movable(value)) return false;
    bool added;
    {
        DsMutexLockScoped lock;
        CDS_Map* m;
        RValue key;
        if (!MapAndKeyOf(args, lock, &m, &key)) return false;
        added = m->Add(&key, &value);
    }
    FinishMapCall(args, argc, RValue_Real(added ? 1.0 : 0.0));
    return true;
}

bool MapDelete(uint8_t* args, int argc)
{
    {
        DsMutexLockScoped lock;
        CDS_Map* m;
        RValue key;
        if (!MapAndKeyOf(args, lock, &m, &key)) return false;
        CHashNode* node = m->FindNode(&key);
        if (node != nullptr) {
            if (!EntryGoesQuietly(node)) return false;
            m->DeleteNode(node);
        }
    }
    FinishMapCall(args, argc, RValue_Real(0));
    return true;
}

bool ListAdd(uint8_t* args, int argc)
{
    int32_t index;
    if (!DirectInt32Of(args, 0, &index)) return false;
    CDS_List* l = DsListGet(index);
    return l != nullptr && AppendMoved(args, argc, l->m_pItems, &l->m_count, l->m_capacity);
}

bool QueueEnqueue(uint8_t* args, int argc)
{
    int32_t index;
    if (!DirectInt32Of(args, 0, &index)) return false;
    CDS_Queue* q = DsQueueGet(index);
    return q != nullptr && AppendMoved(args, argc, q->m_pItems, &q->m_end, q->m_capacity);
}

// The head's copy, as the routine gives it; a dequeue that compacts the
// queue (releasing the slots of earlier heads) is the routine's.
bool QueueDequeue(uint8_t* args, int)
{
    int32_t index;
    if (!DirectInt32Of(args, 0, &index)) return false;
    CDS_Queue* q = DsQueueGet(index);
    if (q == nullptr) return false;
    RValue result = Undefined();
    if (!q->Empty()) {
        const int32_t s = q->m_start;
        if ((s >= 16 && s >= q->m_end / 2) || !CopyOf(&q->m_pItems[s], &result)) return false;
        q->Dequeue();
    }
    DirectPut(args, 0, result);
    return true;
}

// ds_list_set and ds_list_replace at a position inside the list, over a
// value that releases quietly; past the end (growth, or nothing for a
// replace) is the routine's.
template <bool kReplace>
bool ListWrite(uint8_t* args, int)
{
    int32_t index, position;
    if (!DirectInt32Of(args, 0, &index) || !DirectInt32Of(args, 1, &position)) return false;
    CDS_List* l = DsListGet(index);
    const RValue value = DirectArg(args, 2);
    if (l == nullptr || position < 0 || position >= l->m_count || !Movable(value)) return false;
    RValue* slot = &l->m_pItems[position];
    if (!OverwritesQuietly(*slot)) return false;
    MoveInto(slot, value);
    DirectPut(args, 2, RValue_Real(0));
    return true;
}

template <int32_t CDS_Grid::*Size>
bool GridSize(uint8_t* args, int)
{
    int32_t index;
    if (!DirectInt32Of(args, 0, &index)) return false;
    const CDS_Grid* g = DsGridGet(index);
    if (g == nullptr) return false;
    DirectPut(args, 0, RValue_Real(g->*Size));
    return true;
}

}  // namespace

bool DsMap_ReadAtStringKey(double map, RefString* key, bool exists, RValue* out)
{
    int32_t index;
    if (key == nullptr || !DirectInt32OfReal(map, &index)) return false;
    const RValue k = RValue_OfRecord(key);
    DsMutexLockScoped lock;
    const CDS_Map* m = DsMapGetHeld(index);
    if (m == nullptr) return false;
    const MapEntry* entry = m->Find(&k);
    if (exists) {
        *out = RValue_Real(entry != nullptr ? 1.0 : 0.0);
        return true;
    }
    return UnmarkedOf(entry != nullptr ? &entry->value : nullptr, out);
}

bool DsMap_WriteAtStringKey(double map, RefString* key, const RValue& value, bool replace, double* answer)
{
    int32_t index;
    if (key == nullptr || !Movable(value) || !DirectInt32OfReal(map, &index)) return false;
    const RValue k = RValue_OfRecord(key);
    DsMutexLockScoped lock;
    CDS_Map* m = DsMapGetHeld(index);
    return m != nullptr && WriteQuietly(m, &k, &value, replace ? MapWrite::kReplace : MapWrite::kSet, answer);
}

void SetDsDirectForms()
{
    Function_SetDirect("ds_grid_get", GridGet);
    Function_SetDirect("ds_grid_set", GridSet);
    Function_SetDirect("ds_stack_push", StackPush);
    Function_SetDirect("ds_stack_pop", StackPop);
    Function_SetDirect("ds_list_find_value", ListFindValue);
    Function_SetDirect("ds_list_size", ListSize);
    Function_SetDirect("ds_map_find_value", MapFindValue);
    Function_SetDirect("ds_map_exists", MapExists);
    Function_SetDirect("ds_map_set", MapStore<MapWrite::kSet>);
    Function_SetDirect("ds_map_replace", MapStore<MapWrite::kReplace>);
    Function_SetDirect("ds_map_add", MapAdd);
    Function_SetDirect("ds_map_delete", MapDelete);
    Function_SetDirect("ds_list_add", ListAdd);
    Function_SetDirect("ds_list_set", ListWrite<false>);
    Function_SetDirect("ds_list_replace", ListWrite<true>);
    Function_SetDirect("ds_queue_enqueue", QueueEnqueue);
    Function_SetDirect("ds_queue_dequeue", QueueDequeue);
    Function_SetDirect("ds_grid_width", GridSize<&CDS_Grid::m_width>);
    Function_SetDirect("ds_grid_height", GridSize<&CDS_Grid::m_height>);
}
