// The pending changes of the current step: instances whose object, depth or
// activation changed. The step applies and empties them after every event
// phase; a destroyed instance leaves all three.
#pragma once
#include <cstdint>

class CInstance;

struct InstanceChangeList {
    int32_t capacity;
    int32_t count;
    CInstance** items;
};

extern InstanceChangeList g_ObjectChangeList;
extern InstanceChangeList g_DepthChangeList;
extern InstanceChangeList g_ActivationChangeList;

// Appends unless present; the capacity doubles when full.
void ChangeList_Add(InstanceChangeList* list, CInstance* instance);
// Takes the instance out. From the three lists above it leaves an empty
// (null) entry where it stood, found without a search, so that deleting many
// instances with changes pending costs no walk of the list each (empty
// entries at the end go, so a list whose entries all left is empty); the
// order of the others is kept either way, and every reader passes over nulls.
void ChangeList_Remove(InstanceChangeList* list, CInstance* instance);
// Empties the list, keeping its storage.
void ChangeList_Clear(InstanceChangeList* list);
// Frees the storage of all three.
void ChangeLists_Free();
// Takes the instance out of all three lists.
void UpdateActiveLists_Forget(CInstance* instance);
