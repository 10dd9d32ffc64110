/*
 * Wraps plain C++ values in RValues and hands them to maps and lists. Creation and the map calls
 * go through Call, which runs a built-in routine; list clears and appends work on the list itself,
 * after DsListFromIndex has reported a bad index. A value given to MapAdd or ListAppend is
 * released there, so the wrappers do not free it.
 */
#include "value/ds/ds_native.h"

#include "value/ds/builtins/ds_builtin_routines.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"

namespace {

// A count of 0 leaves the array untouched, which lets the create calls pass null.
void Release(RValue* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (RValue_NeedsFree(values[i])) RValue_Free(&values[i]);
}

// Calls a built-in routine with the prepared arguments, drops its result and
// releases the arguments.
double Call(BuiltinRoutine routine, RValue* args, int argc)
{
    // A routine that leaves its result alone therefore answers 0.
    RValue result = RValue_Real(0);
    routine(result, nullptr, nullptr, argc, args);
    // Read before the result is freed; a result of any kind but real answers -1.
    double answer = RValue_Kind(result) == KIND_REAL ? result.val : -1;
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    Release(args, argc);
    return answer;
}

// Takes over `value`: Call releases it together with the key string.
void MapAdd(int32_t map, const char* key, RValue value)
{
    RValue args[3] = {RValue_Real(map), RValue_String(key), value};
    Call(F_DsMapAdd, args, 3);
}

void ListAppend(int32_t list, RValue value)
{
    if (CDS_List* l = DsListFromIndex(list)) l->Add(&value);
    // Runs for a missing list too, so a string made for a bad index does not leak.
    if (RValue_NeedsFree(value)) RValue_Free(&value);
}

}  // namespace

int32_t NativeDsMapCreate() { return static_cast<int32_t>(Call(F_DsMapCreate, nullptr, 0)); }

void NativeDsMapClear(int32_t map)
{
    RValue args[1] = {RValue_Real(map)};
    Call(F_DsMapClear, args, 1);
}

void NativeDsMapAddInt(int32_t map, const char* key, int32_t value) { MapAdd(map, key, RValue_Real(value)); }

void NativeDsMapAddReal(int32_t map, const char* key, double value) { MapAdd(map, key, RValue_Real(value)); }

void NativeDsMapAddInt64(int32_t map, const char* key, int64_t value)
{
    RValue v;
    v.v64 = value;
    v.flags = 0;
    v.kind = KIND_INT64;
    MapAdd(map, key, v);
}

void NativeDsMapAddString(int32_t map, const char* key, const char* value) { MapAdd(map, key, RValue_String(value)); }

void NativeDsMapAddPointer(int32_t map, const char* key, void* value)
{
    RValue v;
    v.ptr = value;
    v.flags = 0;
    v.kind = KIND_PTR;
    MapAdd(map, key, v);
}

void NativeDsMapAddList(int32_t map, const char* key, int32_t list)
{
    RValue args[3] = {RValue_Real(map), RValue_String(key), RValue_Real(list)};
    Call(F_DsMapAddList, args, 3);
}

void NativeDsMapAddValue(int32_t map, const char* key, const RValue* value)
{
    // Call releases its arguments, so it gets a copy and the caller's value is left alone.
    RValue copy;
    ValueCopy(&copy, value);
    MapAdd(map, key, copy);
}

int32_t NativeDsListCreate() { return static_cast<int32_t>(Call(F_DsListCreate, nullptr, 0)); }

void NativeDsListClear(int32_t list)
{
    if (CDS_List* l = DsListFromIndex(list)) l->Clear();
}

void NativeDsListAddInt(int32_t list, int32_t value) { ListAppend(list, RValue_Real(value)); }

void NativeDsListAddInt64(int32_t list, int64_t value)
{
    RValue v;
    v.v64 = value;
    v.flags = 0;
    v.kind = KIND_INT64;
    ListAppend(list, v);
}

void NativeDsListAddReal(int32_t list, double value) { ListAppend(list, RValue_Real(value)); }

void NativeDsListAddString(int32_t list, const char* value) { ListAppend(list, RValue_String(value)); }

void NativeDsListAddMap(int32_t list, int32_t map)
{
    CDS_List* l = DsListFromIndex(list);
    if (l == nullptr) return;
    RValue v = RValue_Real(map);
    l->Add(&v);
    // The mark goes by position: in a list that held 3 entries the map now sits at 3, which is
    // Size() - 1. The size is therefore read after the append.
    RValue args[2] = {RValue_Real(list), RValue_Real(l->Size() - 1)};
    Call(F_DsListMarkAsMap, args, 2);
}
