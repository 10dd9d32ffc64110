#include "runner/room_start.h"

#include "builtins/misc/highscore.h"

#include "vm/extension/extension_package.h"

#include <cstdio>
#include <cstdlib>

#include "builtins/game/run_command_state.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/window_module.h"
#include "value/abi/variable_names.h"
#include "value/async/buffer_async.h"
#include "value/script_object.h"
#include "vm/code_object.h"
#include "vm/variable_access.h"
#include "world/header_chunk.h"
#include "world/running_game.h"
#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "platform/input_state.h"
#include "room/particles/particle_system.h"
#include "room/camera/camera.h"
#include "room/camera/view_area.h"
#include "room/collision/collision_tree.h"
#include "room/layers/layer_manager.h"
#include "builtins/file/file_functions.h"
#include "room/live_rooms.h"
#include "room/room.h"
#include "room/room_table.h"
#include "world/event/event.h"
#include "world/instance/instance.h"
#include "runner/loop/room_switch.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"

bool g_RoomChangeDone = false;

namespace {

constexpr int32_t kOtherGameStart = 2;
constexpr int32_t kOtherRoomStart = 4;

void ExitAfterHeadlessStart() {
    // What the game end keeps goes to disk before the process ends: the
    // highscores, files the game left open (text, binary, the legacy file
    // and an ini file) and asynchronous saves not yet carried out, written
    // as the game end writes them.
    HighscoreSave();
    File_ReleaseAll();
    Buffer_AsyncFinishSaves();
    fflush(stdout);
    fflush(stderr);
    // The rooms go first, without events, each deleting its instances in
    // list order: left to the exit's sweep of the id table, they went in
    // table order, and every one searched its object's instance list from
    // the front (minutes for a room of a hundred thousand).
    RoomArray_FreeQuietly();
    // An error that ended the game (a fatal one, or any under the
    // all-errors-abort option) is no success to whoever started the run.
    exit(g_ErrorAborted ? 1 : 0);
}

HeadlessExitFn s_headlessExit = ExitAfterHeadlessStart;

void RemoveMarked() {
    if (g_pCurrentRoom != nullptr) g_pCurrentRoom->RemoveMarkedInstances();
}

// The stored instances' events, in creation order.
void CreateRoomInstances(CRoom* room) {
    for (int32_t k = 0; k < room->m_newInstanceCount; ++k) {
        CInstance* instance = Instance_Find(room->m_pNewInstanceIds[k]);
        if (instance == nullptr) continue;
        if (instance->i_carried) {
            instance->i_carried = false;
            continue;
        }
        if (instance->i_marked) continue;
        PerformEvent(instance, instance, instance->i_objindex, EVENT_PRECREATE, 0);
        if (instance->m_pPreCreateCode != nullptr) {
            Code_Execute(instance, instance, instance->m_pPreCreateCode, nullptr);
        }
        PerformEvent(instance, instance, instance->i_objindex, EVENT_CREATE, 0);
        if (instance->m_pCreationCode != nullptr) {
            Code_Execute(instance, instance, instance->m_pCreationCode, nullptr);
        }
        instance->i_created = true;
    }
    MM_FREE(room->m_pNewInstanceIds);
    room->m_pNewInstanceIds = nullptr;
    room->m_newInstanceCount = 0;
}

void RunRoomCreationCode(CRoom* room) {
    if (room->m_pCreationCode == nullptr) return;
    // In object mode the code runs on the global object, so that what it
    // stores through self stays; otherwise on a stand-in, since the creation
    // code belongs to no instance.
    if (g_ScriptObjectRuntime && g_pGlobalObject != nullptr) {
        CInstance* global = AsInstance(g_pGlobalObject);
        Code_Execute(global, global, room->m_pCreationCode, nullptr);
        return;
    }
    auto* self = new CInstance(0, 0, false, 0.0f, 0.0f);
    Code_Execute(self, self, room->m_pCreationCode, nullptr);
    delete self;
}

}  // namespace

void RoomStart_SetHeadlessExit(HeadlessExitFn fn) { s_headlessExit = fn != nullptr ? fn : ExitAfterHeadlessStart; }

bool RoomStart(int32_t index, bool gameStart) {
    CRoom* asset = Room_Data(index);
    if (asset == nullptr) {
        char message[64];
        snprintf(message, sizeof(message), "Unexisting room number: %d", index);
        Error_Show(message, true);
        return false;
    }
    g_PendingRoomCode = ROOM_NONE;
    if (gameStart) IO_Clear();

    RoomArray_Grow(index + 1);
    CRoom* room = g_ppRoomArray[index];
    const bool fresh = room == nullptr;
    if (fresh) {
        room = new CRoom();
        g_ppRoomArray[index] = room;
        Room_SetCurrent(room, index);
        room->BuildFrom(asset, false, true);
    } else {
        Room_SetCurrent(room, index);
        for (CInstance* i = room->m_lists.activeFirst; i != nullptr; i = i->m_pNext) {
            if (i->m_pObject != nullptr) i->m_pObject->AddInstance(i);
            InstanceIdTable_Insert(i);
        }
        // Its deactivated instances are found by id again (not by object).
        for (CInstance* i = room->m_lists.deactivatedFirst; i != nullptr; i = i->m_pNext) {
            if (!InstanceIdTable_Holds(i)) InstanceIdTable_Insert(i);
        }
    }

    g_CameraManager.RoomStart();
    UpdateWindowSizeFromRoom();
    // Instances are on their layers before their create events run.
    LayerRoomStart(room);
    // Surviving particle systems join the new room's layers.
    PartSystemsRoomStart();
    // Persistent instances from the room left behind join before the room's
    // own are created.
    MergeCarriedInstances(room);
    // A kept room's instances come back into a new tree; a room without
    // instances may have made none yet.
    if (!fresh || g_pCollisionTree == nullptr) CollisionTreeBuildFromRoom();
    if (fresh) CreateRoomInstances(room);
    RemoveMarked();
    if (gameStart) {
        PerformEventAll(EVENT_OTHER, kOtherGameStart);
        RemoveMarked();
    }
    if (fresh) RunRoomCreationCode(room);
    if (g_SwitchHeadless) {
        s_headlessExit();
        return true;
    }
    PerformEventAll(EVENT_OTHER, kOtherRoomStart);
    RemoveMarked();
    g_RoomChangeDone = true;
    return true;
}

bool GameStart() {
    if (g_NewRuntime) DrawSetColour(g_Options.startDrawColour);
    Object_BuildEventLists();
    // Score, lives, health and captions start as in the first run.
    RunCommand_Reset();
    // A failed initialisation has shown its message: no room is entered.
    if (!Extension_CallInit()) return false;
    WindowSetCursor((g_Options.flags & OPTION_SHOW_CURSOR) != 0 ? 0 : -1);
    SetTextureInterpolation(GR_GetInterpolationOption());
    RoomArray_Free();
    RoomArray_Grow(Room_Count());
    CarriedInstances_Free();
    const int32_t first = Room_First();
    g_PendingRoomCode = first;
    if (!RoomStart(first, true)) return false;
    // An event of the first room asked for another room.
    if (g_PendingRoomCode >= 0) SwitchRoom(g_PendingRoomCode);
    MemoryManagerReport();
    return true;
}

