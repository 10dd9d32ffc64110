/*
 * Creates, destroys and changes instances by pairing each structural step with the object events
 * that belong to it. Creators check the object, then the room or layer, and finish in one shared
 * helper that runs the creation events. Destruction narrows to a single guarded routine, which the
 * target walk and the point walk both call. Changing an object runs the old object's ending
 * events, swaps the object, then runs the new one's starting events. The room and its active list
 * come from globals, and a missing room stops the work early.
 */
#include "builtins/instance/instance_commands.h"

#include <cstdio>

#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "room/layers/layer_manager.h"
#include "room/room.h"
#include "world/event/event.h"
#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"
#include "sprite/sprite.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// The longest prefix passed here has 43 characters and an int32 needs at most 11, so with the
// terminator 55 of the 96 bytes are used. True means the caller must stop, since the report has
// already been made.
bool ObjectMissing(int32_t objectIndex, const char* message) {
    if (Object_Exists(objectIndex)) return false;
    char text[96];
    snprintf(text, sizeof(text), "%s%d", message, objectIndex);
    Error_Show_Action(text, false);
    return true;
}

// The new instance in the current room's lists; no event has run.
CInstance* MakeInstance(int32_t objectIndex, float x, float y) {
    if (ObjectMissing(objectIndex, "Creating instance for non-existing object: ")) return nullptr;
    if (g_pCurrentRoom == nullptr) return nullptr;
    return g_pCurrentRoom->CreateInstance(objectIndex, x, y);
}

// The created flag is set last, so code run by either event still sees it unset. The instance must
// not be null.
CInstance* RunCreateEvents(CInstance* instance) {
    PerformInstanceEvent(instance, instance, EVENT_PRECREATE, 0);
    PerformInstanceEvent(instance, instance, EVENT_CREATE, 0);
    instance->i_created = true;
    return instance;
}

}  // namespace

CInstance* InstanceCreate(int32_t objectIndex, float x, float y) {
    CInstance* instance = MakeInstance(objectIndex, x, y);
    if (instance == nullptr) return nullptr;
    return RunCreateEvents(instance);
}

CInstance* InstanceCreateDepth(int32_t objectIndex, int32_t depth, float x, float y) {
    if (ObjectMissing(objectIndex, "Creating instance for non-existing object: ")) return nullptr;
    if (g_pCurrentRoom == nullptr) return nullptr;
    CInstance* instance = g_pCurrentRoom->CreateInstanceAtDepth(depth, objectIndex, x, y);
    return RunCreateEvents(instance);
}

CInstance* InstanceCreateLayerId(int32_t objectIndex, int32_t layerId, float x, float y) {
    if (ObjectMissing(objectIndex, "Creating instance for non-existing object: ")) return nullptr;
    // Without a current room the layer stays null, so that case ends in the same debug line as an
    // unknown id.
    CLayer* layer = g_pCurrentRoom != nullptr ? LayerFind(g_pCurrentRoom, layerId) : nullptr;
    if (layer == nullptr) {
        DebugConsole->Output("Specified layer does not exist\n");
        return nullptr;
    }
    CInstance* instance = g_pCurrentRoom->CreateInstanceOnLayer(layer, objectIndex, x, y);
    return RunCreateEvents(instance);
}

CInstance* InstanceCreateLayerName(int32_t objectIndex, const char* layerName, float x, float y) {
    if (ObjectMissing(objectIndex, "Creating instance for non-existing object: ")) return nullptr;
    CLayer* layer = g_pCurrentRoom != nullptr && layerName != nullptr ? LayerFindByName(g_pCurrentRoom, layerName)
                                                                      : nullptr;
    if (layer == nullptr) {
        RuntimeError("instance_create_layer :: specified layer \"%s\" does not exist",
                     layerName != nullptr ? layerName : "");
        return nullptr;
    }
    CInstance* instance = g_pCurrentRoom->CreateInstanceOnLayer(layer, objectIndex, x, y);
    return RunCreateEvents(instance);
}

void InstanceDestroy(CInstance* instance) {
    if (instance == nullptr || instance->i_destroyed) return;
    // Set before the events, so a destroy or clean-up event that destroys this instance again
    // returns at the guard instead of recursing.
    instance->i_destroyed = true;
    PerformInstanceEvent(instance, instance, EVENT_DESTROY, 0);
    PerformInstanceEvent(instance, instance, EVENT_CLEANUP, 0);
    Instance_MarkForRemoval(instance);
}

void InstanceDestroyCore(CInstance* self, CInstance* other, int32_t target, bool runEvents) {
    CInstanceIterator it;
    it.Init(target, self, other, false);
    for (CInstance* i; (i = it.Current()) != nullptr; it.Next()) {
        if (i->i_marked || i->i_deactivated) continue;
        if (runEvents) {
            InstanceDestroy(i);
        } else {
            PerformInstanceEvent(i, i, EVENT_CLEANUP, 0);
            Instance_MarkForRemoval(i);
        }
    }
}

void InstanceChange(CInstance* instance, int32_t objectIndex, bool runEvents) {
    // The object is checked before the instance, so a missing object is reported even for a null
    // instance.
    if (ObjectMissing(objectIndex, "Asking to change into non-existing object: ")) return;
    if (instance == nullptr || instance->i_objindex == objectIndex) return;
    if (!runEvents) {
        instance->ChangeObject(objectIndex);
        return;
    }
    // An instance already destroyed has had these two events and does not get them twice. The flag
    // is not set here, because the instance lives on and a later InstanceDestroy must still run
    // the new object's events.
    if (!instance->i_destroyed) {
        PerformInstanceEvent(instance, instance, EVENT_DESTROY, 0);
        PerformInstanceEvent(instance, instance, EVENT_CLEANUP, 0);
    }
    instance->ChangeObject(objectIndex);
    PerformInstanceEvent(instance, instance, EVENT_PRECREATE, 0);
    PerformInstanceEvent(instance, instance, EVENT_CREATE, 0);
}

void InstanceSetSprite(CInstance* instance, int32_t spriteIndex) {
    if (!Sprite_Exists(spriteIndex)) {
        char text[96];
        snprintf(text, sizeof(text), "Setting instance to non-existing sprite: %d", spriteIndex);
        Error_Show_Action(text, false);
        return;
    }
    if (instance != nullptr) instance->SetSpriteIndex(spriteIndex);
}

void PositionDestroy(float x, float y) {
    if (g_pCurrentRoomLists == nullptr) return;
    for (CInstance* i = g_pCurrentRoomLists->activeFirst; i != nullptr;) {
        // The successor is read before the events run, so the walk does not depend on this
        // instance's link afterwards.
        CInstance* next = i->m_pNext;
        if (!i->i_destroyed && i->ContainsPoint(true, x, y)) InstanceDestroy(i);
        i = next;
    }
}

void PositionChange(int32_t objectIndex, bool runEvents, float x, float y) {
    // Checked once up front, as InstanceChange would otherwise repeat the report for every
    // instance hit.
    if (ObjectMissing(objectIndex, "Asking to change into non-existing object: ")) return;
    if (g_pCurrentRoomLists == nullptr) return;
    for (CInstance* i = g_pCurrentRoomLists->activeFirst; i != nullptr;) {
        CInstance* next = i->m_pNext;
        if (i->ContainsPoint(true, x, y)) InstanceChange(i, objectIndex, runEvents);
        i = next;
    }
}

int32_t InstanceCreateDirect(int32_t objectIndex, float x, float y) {
    CInstance* instance = InstanceCreate(objectIndex, x, y);
    return instance != nullptr ? instance->i_id : -1;
}

void InstanceDestroyDirect(CInstance* self, CInstance* other, int argc, RValue** args) {
    if (argc <= 0 || args == nullptr) {
        InstanceDestroyCore(self, other, TARGET_SELF, true);
        return;
    }
    // With one argument events default to on; with two, the second decides. For example, (target,
    // false) runs only the clean-up event on each match.
    if (argc == 1) {
        InstanceDestroyCore(self, other, RValue_ToInt32(args[0]), true);
        return;
    }
    const bool runEvents = RValue_ToBool(args[1]);
    InstanceDestroyCore(self, other, RValue_ToInt32(args[0]), runEvents);
}
