// The map built-ins. Each holds "DsMutex" from before it reads its arguments
// until its result is written, since other threads create and fill maps.
#include "value/abi/runtime_error.h"
#include "value/ds/builtins/ds_builtin_args.h"
#include "value/ds/builtins/ds_builtin_routines.h"
#include "value/ds/ds_entry.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"

namespace {

constexpr int32_t kDefaultMapBuckets = 256;

// (every caller holds "DsMutex")
CDS_Map* MapArg(RValue* args, int i) { return DsArgFrom(DsMapGetHeld, args, i); }

// A copy of the value with its kind word replaced by `kind`.
RValue WithKind(const RValue* value, uint32_t kind)
{
    RValue v = *value;
    v.kind = kind;
    return v;
}

}  // namespace

DS_BUILTIN(F_DsMapCreate)
{
    DsMutexLockScoped lock;
    int32_t buckets = kDefaultMapBuckets;
    // A table needs at least one bucket.
    if (argc == 1) {
        const int32_t requested = DsIntArg(args, 0);
        buckets = requested < 1 ? 1 : requested;
    }
    const int32_t index = DsMapAllocSlot();
    DsMapStoreSlot(index, new CDS_Map(buckets));
    DsResultReal(result, index);
}

DS_BUILTIN(F_DsMapDestroy)
{
    DsMutexLockScoped lock;
    const int32_t index = DsIntArg(args, 0);
    if (DsPoolDestroy(DS_TYPE_MAP, index) == DS_OUT_OF_RANGE) {
        DsReportMissing();
        return;
    }
    // A game that destroys async_load (or the networking event's map, or
    // event_data) in its event may make a map that takes the same index: the
    // engine must then
    // neither destroy that map after the event nor clear it for the next one.
    if (index >= 0 && index == g_AsyncLoadMapIndex) g_AsyncLoadMapIndex = -1;
    if (index >= 0 && index == NetworkEventMapIndex) NetworkEventMapIndex = -1;
    if (index >= 0 && index == g_EventDataMapIndex) g_EventDataMapIndex = -1;
}

DS_BUILTIN(F_DsMapClear)
{
    DsMutexLockScoped lock;
    if (CDS_Map* m = MapArg(args, 0)) m->Clear();
}

DS_BUILTIN(F_DsMapCopy)
{
    DsMutexLockScoped lock;
    CDS_Map* dest = MapArg(args, 0);
    if (dest == nullptr) return;
    if (CDS_Map* source = MapArg(args, 1)) dest->Copy(source);
}

DS_BUILTIN(F_DsMapSize)
{
    DsMutexLockScoped lock;
    if (CDS_Map* m = MapArg(args, 0)) DsResultReal(result, m->Size());
}

DS_BUILTIN(F_DsMapEmpty)
{
    DsMutexLockScoped lock;
    if (CDS_Map* m = MapArg(args, 0)) DsResultReal(result, m->Empty() ? 1.0 : 0.0);
}

DS_BUILTIN(F_DsMapAdd)
{
    DsMutexLockScoped lock;
    DsResultReal(result, 0.0);
    if (CDS_Map* m = MapArg(args, 0)) result.val = m->Add(&args[1], &args[2]) ? 1.0 : 0.0;
}

DS_BUILTIN(F_DsMapSet)
{
    DsMutexLockScoped lock;
    if (CDS_Map* m = MapArg(args, 0)) m->Set(&args[1], &args[2]);
}

DS_BUILTIN(F_DsMapSetPre)
{
    DsMutexLockScoped lock;
    DsResultCopy(result, &args[2]);
    if (CDS_Map* m = MapArg(args, 0)) m->Set(&args[1], &args[2]);
}

DS_BUILTIN(F_DsMapSetPost)
{
    DsMutexLockScoped lock;
    if (CDS_Map* m = MapArg(args, 0)) m->Set(&args[1], &args[2], &result);
}

namespace {

// ds_map_add_list and ds_map_add_map: the value must be a plain real naming
// an existing structure of the kind; it is stored with the kind's mark.
void AddNested(RValue& result, RValue* args, uint32_t mark)
{
    DsMutexLockScoped lock;
    DsResultReal(result, 0.0);
    CDS_Map* m = MapArg(args, 0);
    if (m == nullptr) return;
    const RValue* value = &args[2];
    const bool isList = mark == KIND_MARK_DS_LIST;
    bool valid = false;
    if (value->kind == KIND_REAL) {
        const int32_t index = RealToInt32(value->val);
        valid = isList ? DsListGet(index) != nullptr : DsMapGet(index) != nullptr;
    }
    if (!valid) {
        Error_Show_Action(isList ? "Invalid list index for value" : "Invalid map index for value", false);
        return;
    }
    const RValue marked = WithKind(value, mark);
    result.val = m->Add(&args[1], &marked) ? 1.0 : 0.0;
}

// ds_map_replace_list and ds_map_replace_map: the value converts to a valid
// index; it is stored as given with its top four kind bits replaced by the
// kind's mark.
void ReplaceNested(RValue& result, RValue* args, uint32_t mark)
{
    DsMutexLockScoped lock;
    DsResultReal(result, 0.0);
    const int32_t mapIndex = DsIntArg(args, 0);
    CDS_Map* m = DsIndexFrom(DsMapGet, mapIndex);
    if (m == nullptr) return;
    const int32_t index = DsIntArg(args, 2);
    const bool isList = mark == KIND_MARK_DS_LIST;
    if (!isList && index == mapIndex) {
        Error_Show_Action("Unable to use same map for replace", false);
        return;
    }
    const bool valid = isList ? DsListGet(index) != nullptr : DsMapGet(index) != nullptr;
    if (!valid) {
        Error_Show_Action(isList ? "Invalid list index for value" : "Invalid map index for value", false);
        return;
    }
    const RValue marked = WithKind(&args[2], (args[2].kind & 0x0FFFFFFFu) | mark);
    result.val = m->Replace(&args[1], &marked) ? 1.0 : 0.0;
}

}  // namespace

DS_BUILTIN(F_DsMapAddList) { AddNested(result, args, KIND_MARK_DS_LIST); }
DS_BUILTIN(F_DsMapAddMap) { AddNested(result, args, KIND_MARK_DS_MAP); }

DS_BUILTIN(F_DsMapReplace)
{
    DsMutexLockScoped lock;
    DsResultReal(result, 0.0);
    if (CDS_Map* m = MapArg(args, 0)) result.val = m->Replace(&args[1], &args[2]) ? 1.0 : 0.0;
}

DS_BUILTIN(F_DsMapReplaceList) { ReplaceNested(result, args, KIND_MARK_DS_LIST); }
DS_BUILTIN(F_DsMapReplaceMap) { ReplaceNested(result, args, KIND_MARK_DS_MAP); }

DS_BUILTIN(F_DsMapDelete)
{
    DsMutexLockScoped lock;
    if (CDS_Map* m = MapArg(args, 0)) m->Delete(&args[1]);
}

DS_BUILTIN(F_DsMapExists)
{
    DsMutexLockScoped lock;
    if (CDS_Map* m = MapArg(args, 0)) DsResultReal(result, m->Exists(&args[1]) ? 1.0 : 0.0);
}

DS_BUILTIN(F_DsMapFindValue)
{
    DsMutexLockScoped lock;
    if (CDS_Map* m = MapArg(args, 0)) {
        MapEntry* entry = m->Find(&args[1]);
        DsResultUnmarked(result, entry != nullptr ? &entry->value : nullptr);
    }
}

DS_BUILTIN(F_DsMapFindPrevious)
{
    DsMutexLockScoped lock;
    if (CDS_Map* m = MapArg(args, 0)) DsResultUnmarked(result, m->FindPrevious(&args[1]));
}

DS_BUILTIN(F_DsMapFindNext)
{
    DsMutexLockScoped lock;
    if (CDS_Map* m = MapArg(args, 0)) DsResultUnmarked(result, m->FindNext(&args[1]));
}

DS_BUILTIN(F_DsMapFindFirst)
{
    DsMutexLockScoped lock;
    if (CDS_Map* m = MapArg(args, 0)) DsResultUnmarked(result, m->FindFirst());
}

DS_BUILTIN(F_DsMapFindLast)
{
    DsMutexLockScoped lock;
    if (CDS_Map* m = MapArg(args, 0)) DsResultUnmarked(result, m->FindLast());
}

DS_BUILTIN(F_DsMapWrite)
{
    DsMutexLockScoped lock;
    if (CDS_Map* m = MapArg(args, 0)) DsResultTakeText(result, m->WriteToString());
}

DS_BUILTIN(F_DsMapRead)
{
    DsMutexLockScoped lock;
    const int32_t index = DsIntArg(args, 0);
    const char* text = ZRGetString(args, 1);
    if (argc == 3) (void)DsIntArg(args, 2);  // the map text has no legacy form
    if (CDS_Map* m = DsIndexFrom(DsMapGet, index)) m->ReadFromString(text);
}
