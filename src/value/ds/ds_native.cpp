#include "value/ds/ds_native.h"

#include "value/ds/builtins/ds_builtin_routines.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"

namespace {

RValue Real(double d)
{
    RValue v;
    v.val = d;
    v.flags = 0;
    v.kind = KIND_REAL;
    return v;
}

RValue Text(const char* text)
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = KIND_UNDEFINED;
    RValue_MakeString(&v, text);
    return v;
}

void Release(RValue* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (RValue_NeedsFree(values[i])) RValue_Free(&values[i]);
}

// Calls a built-in routine with the prepared arguments, drops its result and
// releases the arguments.
double Call(BuiltinRoutine routine, RValue* args, int argc)
{
    RValue result = Real(0);
    routine(result, nullptr, nullptr, argc, args);
    double answer = RValue_Kind(result) == KIND_REAL ? result.val : -1;
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    Release(args, argc);
    return answer;
}

void MapAdd(int32_t map, const char* key, RValue value)
{
    RValue args[3] = {Real(map), Text(key), value};
    Call(F_DsMapAdd, args, 3);
}

void ListAppend(int32_t list, RValue value)
{
    if (CDS_List* l = DsListFromIndex(list)) l->Add(&value);
    if (RValue_NeedsFree(value)) RValue_Free(&value);
}

}  // namespace

int32_t NativeDsMapCreate() { return static_cast<int32_t>(Call(F_DsMapCreate, nullptr, 0)); }

void NativeDsMapClear(int32_t map)
{
    RValue args[1] = {Real(map)};
    Call(F_DsMapClear, args, 1);
}

void NativeDsMapAddInt(int32_t map, const char* key, int32_t value) { MapAdd(map, key, Real(value)); }

void NativeDsMapAddReal(int32_t map, const char* key, double value) { MapAdd(map, key, Real(value)); }

void NativeDsMapAddInt64(int32_t map, const char* key, int64_t value)
{
    RValue v;
    v.v64 = value;
    v.flags = 0;
    v.kind = KIND_INT64;
    MapAdd(map, key, v);
}

void NativeDsMapAddString(int32_t map, const char* key, const char* value) { MapAdd(map, key, Text(value)); }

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
    RValue args[3] = {Real(map), Text(key), Real(list)};
    Call(F_DsMapAddList, args, 3);
}

void NativeDsMapAddValue(int32_t map, const char* key, const RValue* value)
{
    RValue copy;
    ValueCopy(&copy, value);
    MapAdd(map, key, copy);
}

int32_t NativeDsListCreate() { return static_cast<int32_t>(Call(F_DsListCreate, nullptr, 0)); }

void NativeDsListClear(int32_t list)
{
    if (CDS_List* l = DsListFromIndex(list)) l->Clear();
}

void NativeDsListAddInt(int32_t list, int32_t value) { ListAppend(list, Real(value)); }

void NativeDsListAddInt64(int32_t list, int64_t value)
{
    RValue v;
    v.v64 = value;
    v.flags = 0;
    v.kind = KIND_INT64;
    ListAppend(list, v);
}

void NativeDsListAddReal(int32_t list, double value) { ListAppend(list, Real(value)); }

void NativeDsListAddString(int32_t list, const char* value) { ListAppend(list, Text(value)); }

void NativeDsListAddMap(int32_t list, int32_t map)
{
    CDS_List* l = DsListFromIndex(list);
    if (l == nullptr) return;
    RValue v = Real(map);
    l->Add(&v);
    RValue args[2] = {Real(list), Real(l->Size() - 1)};
    Call(F_DsListMarkAsMap, args, 2);
}
