/*
 * Small calls that let asynchronous code build and drop ds_maps by pool index. The key test and
 * the adds fetch the map afresh under the mutex, so an index whose map is gone gives false or does
 * nothing.
 */
#include "value/async/async_event_maps.h"

#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"

void AsyncMap_Lock() { DsMutexLock(); }
void AsyncMap_Unlock() { DsMutexUnlock(); }

int32_t AsyncMap_Create()
{
    DsMutexLockScoped lock;
    int32_t index = DsMapAllocSlot();
    DsMapStoreSlot(index, new CDS_Map());
    return index;
}

void AsyncMap_Destroy(int32_t index)
{
    if (index >= 0) DsPoolDestroy(DS_TYPE_MAP, index);
}

bool AsyncMap_HasKey(int32_t index, const char* key)
{
    DsMutexLockScoped lock;
    CDS_Map* map = DsMapGet(index);
    if (map == nullptr || key == nullptr) return false;
    // The map is searched by RValue, so the key is wrapped in a temporary one and released again.
    RValue k;
    RValue_SetUndefined(&k);
    RValue_MakeString(&k, key);
    bool found = map->Exists(&k);
    RValue_Free(&k);
    return found;
}

void AsyncMap_AddString(int32_t index, const char* key, const char* text)
{
    DsMutexLockScoped lock;
    // Null text becomes an empty string here because AsyncMap_AddReal passes null to store a
    // number.
    if (CDS_Map* map = DsMapGet(index)) map->AddStringKey(key, text ? text : "", 0.0);
}

void AsyncMap_AddReal(int32_t index, const char* key, double value)
{
    DsMutexLockScoped lock;
    if (CDS_Map* map = DsMapGet(index)) map->AddStringKey(key, nullptr, value);
}
