#include "runner/loop/room_switch.h"

#include "platform/virtual_keys.h"
#include "vm/extension/extension_package.h"

#include <cstdio>

#include "audio/engine/audio_voice.h"

#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/texture_module.h"
#include "graphics/window_module.h"
#include "platform/http_client.h"
#include "platform/input_state.h"
#include "room/camera/camera.h"
#include "room/collision/collision_tree.h"
#include "room/layers/layer_manager.h"
#include "room/particles/particle_effects.h"
#include "room/particles/particle_system.h"
#include "room/room.h"
#include "room/room_table.h"
#include "world/event/event.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"
#include "runner/room_start.h"
#include "runner/loop/step.h"
#include "sprite/text.h"
#include "value/garbage_collector.h"
#include "value/rvalue.h"

CInstance** g_ppCarriedInstances = nullptr;
int32_t g_CarriedCount = 0;
int32_t g_CarriedCapacity = 0;

namespace {

constexpr int32_t kOtherGameEnd = 3;
constexpr int32_t kOtherRoomEnd = 5;

// The walk over the whole room only when something is marked.
void RemoveMarked(CRoom* room) {
    if (room != nullptr && g_MarkedInstanceCount > 0) room->RemoveMarkedInstances();
}

void EmptyCarried(int32_t capacity) {
    for (int32_t i = 0; i < g_CarriedCount; ++i) delete g_ppCarriedInstances[i];
    MM_FREE(g_ppCarriedInstances);
    g_ppCarriedInstances = nullptr;
    g_CarriedCount = 0;
    g_CarriedCapacity = 0;
    if (capacity > 0) {
        g_ppCarriedInstances = static_cast<CInstance**>(MM_ALLOC_CLEAR(sizeof(CInstance*) * capacity));
        g_CarriedCapacity = capacity;
    }
}

void AppendCarried(CInstance* copy) {
    if (g_CarriedCount == g_CarriedCapacity) {
        const int32_t grown = g_CarriedCount + 6;
        g_ppCarriedInstances =
            static_cast<CInstance**>(MM_REALLOC(g_ppCarriedInstances, sizeof(CInstance*) * grown));
        g_CarriedCapacity = grown;
    }
    g_ppCarriedInstances[g_CarriedCount++] = copy;
}

void CarryPersistentInstances(CRoom* room) {
    EmptyCarried(10);
    for (CInstance* i = room->m_lists.activeFirst; i != nullptr; i = i->m_pNext) {
        if (i->i_marked || i->i_deactivated || !i->i_persistent) continue;
        auto* copy = new CInstance(i->i_id, i->i_objindex, false, i->i_x, i->i_y);
        copy->Copy(i, false);
        AppendCarried(copy);
        Instance_MarkForRemoval(i);
    }
    // The sources go without a destroy event.
    RemoveMarked(room);
}

// A kept room: its instances leave every table so that nothing finds them
// while another room runs; the room start puts them back.
void PutRoomAway(CRoom* room) {
    for (CInstance* i = room->m_lists.activeFirst; i != nullptr; i = i->m_pNext) {
        if (i->i_marked || i->i_deactivated || i->i_persistent) continue;
        if (i->m_pObject != nullptr) i->m_pObject->RemoveInstance(i);
        LayerDetachInstance(room, i);
        InstanceIdTable_Remove(i);
    }
    // Its deactivated instances leave the id table too: found by id from
    // another room, instance_activate_object cleared the flag of one that
    // only its own room's lists could move, and it was lost to both rooms.
    for (CInstance* i = room->m_lists.deactivatedFirst; i != nullptr; i = i->m_pNext) InstanceIdTable_Remove(i);
}

CInstance* FindActiveById(CRoom* room, int32_t id) {
    for (CInstance* i = room->m_lists.activeFirst; i != nullptr; i = i->m_pNext) {
        if (i->i_id == id) return i;
    }
    return nullptr;
}

}  // namespace

void CarriedInstances_Free() { EmptyCarried(0); }

void MergeCarriedInstances(CRoom* room) {
    for (int32_t k = 0; k < g_CarriedCount; ++k) {
        CInstance* copy = g_ppCarriedInstances[k];
        if (copy == nullptr) continue;
        CInstance* found = FindActiveById(room, copy->i_id);
        if (found == nullptr) {
            // Another room's instance with that id would be left pointing
            // nowhere in the id table: it is never the case for live rooms,
            // whose instances left the table when their room was put away.
            auto* instance = new CInstance(copy->i_id, copy->i_objindex, false, copy->i_x, copy->i_y);
            if (g_NewRuntime) instance->i_depth = copy->i_depth;
            instance->Copy(copy, true);
            instance->RebuildPhysicsBody();
            // The layer id it had belongs to the room it left; joining this
            // room puts it on a layer of its own depth.
            instance->i_onlayer = false;
            instance->i_layer = -1;
            room->AddInstance(instance);
            instance->i_carried = true;
        } else {
            if (g_NewRuntime) {
                found->i_depth = copy->i_depth;
                if (found->i_onlayer) LayerDetachInstance(room, found);
            }
            found->Copy(copy, true);
            found->RebuildPhysicsBody();
            found->i_carried = true;
            // The copy's depth may differ from the depth it was sorted by.
            RoomList_Unlink(&room->m_lists, found);
            RoomList_InsertByDepth(&room->m_lists, found);
            if (!InstanceIdTable_Holds(found)) InstanceIdTable_Insert(found);
            found->i_onlayer = false;
            found->i_layer = -1;
            LayerAttachInstance(room, found);
        }
    }
    EmptyCarried(0);
}

void RoomEnd(bool gameEnd) {
    if (g_NewRuntime) g_CameraManager.RoomEnd();
    CRoom* room = g_pCurrentRoom;
    if (room != nullptr) {
        // Each removal walks the whole room: only when something is marked.
        const auto removeMarked = [room] {
            if (g_MarkedInstanceCount > 0) room->RemoveMarkedInstances();
        };
        removeMarked();
        const int32_t pending = g_PendingRoomCode;
        g_PendingRoomCode = ROOM_NONE;  // so that the events run
        PerformEventAll(EVENT_OTHER, kOtherRoomEnd);
        removeMarked();
        if (gameEnd) {
            const bool cleanups = Event_AnyObjectAnswers(EVENT_CLEANUP, 0);
            for (CInstance* i = cleanups ? room->m_lists.activeFirst : nullptr; i != nullptr;) {
                CInstance* next = i->m_pNext;
                if (i->i_persistent && !i->i_marked && !i->i_deactivated) {
                    PerformEvent(i, i, i->i_objindex, EVENT_CLEANUP, 0);
                }
                i = next;
            }
            PerformEventAll(EVENT_OTHER, kOtherGameEnd);
            removeMarked();
        }
        g_PendingRoomCode = pending;
        // What these events changed (an instance deactivated, activated, made
        // another object or moved in depth) is settled in this room while it
        // is current, as the step settles its own: left pending, the next
        // room's step applied it to lists that do not hold the instance, and
        // a kept room came back with such an instance twice in its object.
        UpdateActiveLists();

        // Systems leave the room's layers before the layers go.
        PartSystemsRoomEnd();
        LayerRoomEnd(room);
        CarryPersistentInstances(room);
        // The next room starts with an empty tree (its copies of the carried
        // instances join it there).
        CollisionTreeRebuild();

        const int32_t index = g_CurrentRoomIndex;
        if (!room->m_persistent) {
            if (index >= 0 && index < g_RoomArrayCount && g_ppRoomArray[index] == room) g_ppRoomArray[index] = nullptr;
            delete room;  // releases its layer elements and instances
            Room_SetCurrent(nullptr, -1);
        } else {
            PutRoomAway(room);
            // A room not held by the array would be lost: it is deleted instead.
            if (!(index >= 0 && index < g_RoomArrayCount && g_ppRoomArray[index] == room)) {
                delete room;
                Room_SetCurrent(nullptr, -1);
            }
        }
    }
    g_RoomChangeDone = false;
}

void SwitchRoom(int32_t index) {
    const char* from = g_pCurrentRoom != nullptr && g_pCurrentRoom->m_pName != nullptr ? g_pCurrentRoom->m_pName : "";
    (void)from;  // the debugger link's "Room switch" message joins with the link
    DebugConsole->Output("SwitchRoom to %s\n", Room_GetName(index));
    if (!Room_Exists(index)) {
        // The current room stays: the game ends instead of leaving it for
        // nothing.
        char message[64];
        snprintf(message, sizeof(message), "Unexisting room number: %d", index);
        Error_Show(message, true);
        g_PendingRoomCode = ROOM_ABORTGAME;
        return;
    }
    EffectClear();
    RoomEnd(false);
    // Virtual keys belong to the room that made them.
    IO_ClearVirtualKeys();
    RoomStart(index, false);
}

void GameEnd() {
    RoomEnd(true);
    // Requests still running are dropped without waiting for their servers.
    HttpClient_CancelAll();
    // Kept persistent rooms go too (their instances' clean-up events run in
    // camera-and-layer games).
    RoomArray_Free();
    if (!Extension_CallFinal()) return;
    WindowSetCursor(0);
    Audio_StopAll(true);
    // Drawing starts again with no texture, the default font, left-top
    // alignment and opaque black.
    GR_Texture_Set(0, nullptr);
    Text_Reset();
    GPUStateDefaults(&g_GPUState);
    CollisionTreeRebuild();
    // What only the ended game's rooms held goes now, not at some later step.
    GC_Collect();
}
