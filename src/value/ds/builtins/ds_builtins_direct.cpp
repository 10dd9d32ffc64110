// Short forms of the ds_* built-ins that game code calls in its loops: the
// case of plain real indices naming a structure and a place in it, done
// without the call's record. Every other case (a missing structure, a place
// outside it, an argument the routine converts or reports) answers false and
// the routine makes the call, with its messages.
#include "value/ds/builtins/ds_builtins.h"

#include "value/abi/function_registry.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "value/ds/ds_stack.h"

namespace {

// Argument a as the routine's 32-bit integer when it is a real in the range
// the routine converts without a call (truncated as it does it).
inline bool IntOf(const RValue& a, int32_t* out)
{
    if ((a.kind & KIND_MASK) != KIND_REAL || !(a.val > -2147483649.0 && a.val < 2147483648.0)) return false;
    *out = static_cast<int32_t>(a.val);
    return true;
}

// Copies a held value into the result, with its whole kind word, as the
// routine's copy does. An array is left to the routine: whether the result
// becomes its owner is the routine's copy's business.
inline bool CopyOut(const RValue* from, RValue* result)
{
    if ((from->kind & KIND_MASK) == KIND_ARRAY) return false;
    ValueCopy(result, from);
    return true;
}

inline void SetReal(RValue* result, double d)
{
    result->val = d;
    result->flags = 0;
    result->kind = KIND_REAL;
}

inline void SetUndefined(RValue* result)
{
    result->v64 = 0;
    result->flags = 0;
    result->kind = KIND_UNDEFINED;
}

// Whether writing over the value releases nothing that could run code (a
// string's release only frees its text).
inline bool OverwritesQuietly(const RValue& v)
{
    return !RValue_NeedsFree(v) || (v.kind & KIND_MASK) == KIND_STRING;
}

RValue* GridCell(const RValue* args)
{
    int32_t index, x, y;
    if (!IntOf(args[0], &index) || !IntOf(args[1], &x) || !IntOf(args[2], &y)) return nullptr;
    const CDS_Grid* g = DsGridGet(index);
    return g != nullptr ? g->Cell(x, y) : nullptr;
}

bool GridGet(RValue* args, int, RValue* result)
{
    const RValue* cell = GridCell(args);
    return cell != nullptr && CopyOut(cell, result);
}

bool GridSet(RValue* args, int, RValue* result)
{
    RValue* cell = GridCell(args);
    if (cell == nullptr || !OverwritesQuietly(*cell)) return false;
    DsStoreSlot(cell, &args[3]);
    SetReal(result, 0);
    return true;
}

bool StackPush(RValue* args, int argc, RValue* result)
{
    int32_t index;
    if (argc < 1 || !IntOf(args[0], &index)) return false;
    CDS_Stack* s = DsStackGet(index);
    // (growing is the routine's: it may report running out of memory)
    if (s == nullptr || int64_t(s->m_count) + (argc - 1) > s->m_capacity) return false;
    for (int i = 1; i < argc; ++i)
        if (!OverwritesQuietly(s->m_pItems[s->m_count + i - 1])) return false;
    for (int i = 1; i < argc; ++i) s->Push(&args[i]);
    SetReal(result, 0);
    return true;
}

bool StackPop(RValue* args, int, RValue* result)
{
    int32_t index;
    if (!IntOf(args[0], &index)) return false;
    CDS_Stack* s = DsStackGet(index);
    if (s == nullptr) return false;
    if (s->Empty()) {
        SetUndefined(result);
        return true;
    }
    if (!CopyOut(&s->m_pItems[s->m_count - 1], result)) return false;
    s->Pop();
    return true;
}

// A copy of the item without the list and map marks, or undefined for none.
bool CopyUnmarked(const RValue* item, RValue* result)
{
    if (item == nullptr) {
        SetUndefined(result);
        return true;
    }
    if (!CopyOut(item, result)) return false;
    result->kind &= KIND_MASK;
    return true;
}

bool ListFindValue(RValue* args, int, RValue* result)
{
    int32_t index, position;
    if (!IntOf(args[0], &index) || !IntOf(args[1], &position)) return false;
    CDS_List* l = DsListGet(index);
    return l != nullptr && CopyUnmarked(l->GetItem(position), result);
}

bool ListSize(RValue* args, int, RValue* result)
{
    int32_t index;
    if (!IntOf(args[0], &index)) return false;
    const CDS_List* l = DsListGet(index);
    if (l == nullptr) return false;
    SetReal(result, l->Size());
    return true;
}

bool MapFindValue(RValue* args, int, RValue* result)
{
    int32_t index;
    // (a key of another kind may convert or compare through code of its own)
    const uint32_t keyKind = args[1].kind & KIND_MASK;
    if (!IntOf(args[0], &index) || (keyKind != KIND_REAL && keyKind != KIND_STRING)) return false;
    DsMutexLockScoped lock;
    const CDS_Map* m = DsMapGet(index);
    if (m == nullptr) return false;
    const MapEntry* entry = m->Find(&args[1]);
    return CopyUnmarked(entry != nullptr ? &entry->value : nullptr, result);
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
}
