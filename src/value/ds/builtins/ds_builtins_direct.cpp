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

bool StackPush(uint8_t* args, int argc)
{
    int32_t index;
    if (!DirectInt32Of(args, 0, &index)) return false;
    CDS_Stack* s = DsStackGet(index);
    // (growing is the routine's: it may report running out of memory)
    if (s == nullptr || int64_t(s->m_count) + (argc - 1) > s->m_capacity) return false;
    for (int i = 1; i < argc; ++i)
        if (!Movable(DirectArg(args, i)) || !OverwritesQuietly(s->m_pItems[s->m_count + i - 1])) return false;
    for (int i = 1; i < argc; ++i) MoveInto(&s->m_pItems[s->m_count++], DirectArg(args, i));
    DirectPut(args, argc - 1, RValue_Real(0));
    return true;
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

// The map's entry for the key argument, looked up as the routines look it
// up; false where the routine must make the call (no such map, or a key of
// another kind than a real or a string, which may convert or compare
// through code of its own). `lock` is held while the entry is read.
bool MapEntryOf(uint8_t* args, const DsMutexLockScoped&, const MapEntry** entry)
{
    int32_t index;
    const RValue key = DirectArg(args, 1);
    const uint32_t keyKind = key.kind & KIND_MASK;
    if (!DirectInt32Of(args, 0, &index) || (keyKind != KIND_REAL && keyKind != KIND_STRING)) return false;
    const CDS_Map* m = DsMapGet(index);
    if (m == nullptr) return false;
    *entry = m->Find(&key);
    return true;
}

// The key argument released as the call releases it, then the result put.
void FinishMapCall(uint8_t* args, const RValue& result)
{
    RValue key = DirectArg(args, 1);
    if (RValue_NeedsFree(key)) RValue_Free(&key);
    DirectPut(args, 1, result);
}

bool MapFindValue(uint8_t* args, int)
{
    RValue result;
    {
        DsMutexLockScoped lock;
        const MapEntry* entry = nullptr;
        if (!MapEntryOf(args, lock, &entry) || !UnmarkedOf(entry != nullptr ? &entry->value : nullptr, &result))
            return false;
    }
    FinishMapCall(args, result);
    return true;
}

bool MapExists(uint8_t* args, int)
{
    bool exists;
    {
        DsMutexLockScoped lock;
        const MapEntry* entry = nullptr;
        if (!MapEntryOf(args, lock, &entry)) return false;
        exists = entry != nullptr;
    }
    FinishMapCall(args, RValue_Real(exists ? 1.0 : 0.0));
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
    Function_SetDirect("ds_grid_width", GridSize<&CDS_Grid::m_width>);
    Function_SetDirect("ds_grid_height", GridSize<&CDS_Grid::m_height>);
}
