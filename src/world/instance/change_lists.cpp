#include "world/instance/change_lists.h"

#include <initializer_list>

#include "foundation/memory_manager.h"

InstanceChangeList g_ObjectChangeList{0, 0, nullptr};
InstanceChangeList g_DepthChangeList{0, 0, nullptr};
InstanceChangeList g_ActivationChangeList{0, 0, nullptr};

void ChangeList_Add(InstanceChangeList* list, CInstance* instance) {
    for (int32_t i = 0; i < list->count; ++i) {
        if (list->items[i] == instance) return;
    }
    if (list->count >= list->capacity) {
        const int32_t capacity = list->capacity > 0 ? list->capacity * 2 : 8;
        list->items =
            static_cast<CInstance**>(MM_REALLOC(list->items, sizeof(CInstance*) * static_cast<uint64_t>(capacity)));
        list->capacity = capacity;
    }
    list->items[list->count++] = instance;
}

void ChangeList_Remove(InstanceChangeList* list, CInstance* instance) {
    int32_t kept = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        if (list->items[i] != instance) list->items[kept++] = list->items[i];
    }
    list->count = kept;
}

void ChangeList_Clear(InstanceChangeList* list) { list->count = 0; }

void ChangeLists_Free() {
    for (InstanceChangeList* list : {&g_ObjectChangeList, &g_DepthChangeList, &g_ActivationChangeList}) {
        MM_FREE(list->items);
        *list = {0, 0, nullptr};
    }
}

void UpdateActiveLists_Forget(CInstance* instance) {
    ChangeList_Remove(&g_ObjectChangeList, instance);
    ChangeList_Remove(&g_DepthChangeList, instance);
    ChangeList_Remove(&g_ActivationChangeList, instance);
}
