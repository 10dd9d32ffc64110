#include "world/instance/change_lists.h"

#include <initializer_list>

#include "foundation/memory_manager.h"
#include "world/instance/instance.h"
#include "world/instance/instance_set_stamp.h"

InstanceChangeList g_ObjectChangeList{0, 0, nullptr};
InstanceChangeList g_DepthChangeList{0, 0, nullptr};
InstanceChangeList g_ActivationChangeList{0, 0, nullptr};

namespace {

// The bit an instance carries while the list holds it; 0 for a list of
// another kind, which is searched instead.
uint8_t MembershipBit(const InstanceChangeList* list) {
    if (list == &g_ObjectChangeList) return 1;
    if (list == &g_DepthChangeList) return 2;
    if (list == &g_ActivationChangeList) return 4;
    return 0;
}

// The entry of i_changeslot for a membership bit.
int32_t SlotOf(uint8_t bit) { return bit == 1 ? 0 : bit == 2 ? 1 : 2; }

// Whether a target's walk may read the list: the object and activation
// lists are walked beside the object lists, the depth list by no walk (its
// re-sort moves the stamp through the room's list).
bool WalkedByTargets(const InstanceChangeList* list) { return list != &g_DepthChangeList; }

// Whether listing the instance may change what a walk gives. An instance
// deactivated (or destroyed) is passed over by every walk wherever it is
// listed, so its entry in the activation list changes none.
bool ChangesWalks(const InstanceChangeList* list, const CInstance* instance) {
    if (!WalkedByTargets(list)) return false;
    return list != &g_ActivationChangeList || instance->IsLive();
}

}  // namespace

void ChangeList_Add(InstanceChangeList* list, CInstance* instance) {
    const uint8_t bit = instance != nullptr ? MembershipBit(list) : 0;
    if (bit != 0) {
        if ((instance->i_changelists & bit) != 0) return;
    } else {
        for (int32_t i = 0; i < list->count; ++i) {
            if (list->items[i] == instance) return;
        }
    }
    if (list->count >= list->capacity) {
        const int32_t capacity = list->capacity > 0 ? list->capacity * 2 : 8;
        list->items =
            static_cast<CInstance**>(MM_REALLOC(list->items, sizeof(CInstance*) * static_cast<uint64_t>(capacity)));
        list->capacity = capacity;
    }
    if (bit != 0) {
        instance->i_changelists |= bit;
        instance->i_changeslot[SlotOf(bit)] = list->count;
    }
    list->items[list->count++] = instance;
    if (instance == nullptr || ChangesWalks(list, instance)) InstanceSet_Changed();
}

void ChangeList_Remove(InstanceChangeList* list, CInstance* instance) {
    const uint8_t bit = instance != nullptr ? MembershipBit(list) : 0;
    if (bit != 0) {
        if ((instance->i_changelists & bit) == 0) return;
        instance->i_changelists &= static_cast<uint8_t>(~bit);
        const int32_t slot = instance->i_changeslot[SlotOf(bit)];
        if (slot >= 0 && slot < list->count && list->items[slot] == instance) {
            list->items[slot] = nullptr;
            // (a list whose entries all left is empty again)
            while (list->count > 0 && list->items[list->count - 1] == nullptr) --list->count;
            if (WalkedByTargets(list)) InstanceSet_Changed();
            return;
        }
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        if (list->items[i] != instance) list->items[kept++] = list->items[i];
    }
    if (kept != list->count && WalkedByTargets(list)) InstanceSet_Changed();
    list->count = kept;
}

void ChangeList_Clear(InstanceChangeList* list) {
    const uint8_t bit = MembershipBit(list);
    if (bit != 0) {
        for (int32_t i = 0; i < list->count; ++i) {
            if (list->items[i] != nullptr) list->items[i]->i_changelists &= static_cast<uint8_t>(~bit);
        }
    }
    if (list->count != 0 && WalkedByTargets(list)) InstanceSet_Changed();
    list->count = 0;
}

void ChangeLists_Free() {
    for (InstanceChangeList* list : {&g_ObjectChangeList, &g_DepthChangeList, &g_ActivationChangeList}) {
        ChangeList_Clear(list);
        MM_FREE(list->items);
        *list = {0, 0, nullptr};
    }
}

void UpdateActiveLists_Forget(CInstance* instance) {
    ChangeList_Remove(&g_ObjectChangeList, instance);
    ChangeList_Remove(&g_DepthChangeList, instance);
    ChangeList_Remove(&g_ActivationChangeList, instance);
}
