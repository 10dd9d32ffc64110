/*
 * Keeps the stored rooms in an array by index, with a parallel array of names, the play order and
 * the two id counters, all as state shared by the functions here. Loading empties the table, takes
 * the order and counters from the scanned header, then builds one record per non-zero offset.
 * Rooms added, duplicated or assigned at run time go through the same arrays, and records that a
 * live room still points at are set aside until Room_Free deletes everything together.
 */
#include "room/room_table.h"

#include <cstdio>
#include <cstring>

#include "foundation/memory_manager.h"
#include "room/draw/room_draw.h"
#include "room/room.h"
#include "foundation/data_bytes.h"
#include "vm/code_list.h"
#include "world/header_chunk.h"
#include "runner/room_start.h"

namespace {

// Indexed together with s_names; a null entry is an index without a room, so readers go through
// Room_Data or test for null.
CRoom** s_rooms = nullptr;
char** s_names = nullptr;
int32_t s_count = 0;
// Room indices copied as the header gives them, without a check against s_count.
int32_t* s_order = nullptr;
int32_t s_orderCount = 0;
int32_t s_maxInstanceId = 100000;
int32_t s_maxTileId = 10000000;
// Records replaced by Room_Assign while a live room shared their definition.
CRoom** s_replaced = nullptr;
int32_t s_replacedCount = 0;

char* CopyName(const char* text) {
    const size_t len = strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, text, len + 1);
    return copy;
}

// Takes ownership of the room and returns its new index, which is the old count: with 5 entries
// present the room becomes index 5, named "__newroom5".
int32_t AppendRoom(CRoom* room) {
    const int32_t index = s_count;
    s_rooms = static_cast<CRoom**>(MM_REALLOC(s_rooms, sizeof(CRoom*) * (index + 1)));
    s_names = static_cast<char**>(MM_REALLOC(s_names, sizeof(char*) * (index + 1)));
    char name[32];
    snprintf(name, sizeof name, "__newroom%d", index);
    s_rooms[index] = room;
    s_names[index] = CopyName(name);
    // A duplicate may arrive with a name of its own, so it is replaced to keep the record and
    // s_names in agreement. Each holds a separate copy because both are freed.
    MM_FREE(room->m_pName);
    room->m_pName = CopyName(name);
    s_count = index + 1;
    return index;
}

// A table record copied from another, owning its definition.
CRoom* CopyOf(const CRoom* source) {
    auto* room = new CRoom();
    // Building must not change which room is current.
    CRoom* current = g_pCurrentRoom;
    const int32_t currentIndex = g_CurrentRoomIndex;
    room->BuildFrom(source, false, false);
    // BuildFrom leaves the new record sharing the source's lists and code. Without its own copies,
    // deleting or editing one record would affect the other.
    room->OwnDefinition();
    Room_SetCurrent(current, currentIndex);
    return room;
}

// Tells whether a room in the live array, other than this record itself, still points at it as its
// definition; deleting it then would leave that pointer dangling.
bool SharedByLiveRoom(const CRoom* room) {
    for (int32_t i = 0; i < g_RoomArrayCount; ++i) {
        if (g_ppRoomArray[i] != nullptr && g_ppRoomArray[i] != room && g_ppRoomArray[i]->m_pDefinition == room) return true;
    }
    return false;
}

}  // namespace

int32_t Room_Add() {
    auto* room = new CRoom();
    room->OwnDefinition();
    return AppendRoom(room);
}

int32_t Room_Duplicate(int32_t index) {
    const CRoom* source = Room_Data(index);
    if (source == nullptr) return -1;
    return AppendRoom(CopyOf(source));
}

bool Room_Assign(int32_t index, int32_t source) {
    CRoom* old = Room_Data(index);
    const CRoom* from = Room_Data(source);
    if (old == nullptr || from == nullptr) return false;
    // Assigning a room to itself succeeds without a copy, so the record and pointers to it stay as
    // they are.
    if (old == from) return true;
    CRoom* room = CopyOf(from);
    MM_FREE(room->m_pName);
    // The index keeps its own name, so Room_Find still leads to it after its content has changed.
    room->m_pName = CopyName(s_names[index] != nullptr ? s_names[index] : "");
    s_rooms[index] = room;
    // The slot already holds the new record here, so later lookups get the copy while live rooms
    // built from the old one keep using it.
    if (SharedByLiveRoom(old)) {
        s_replaced = static_cast<CRoom**>(MM_REALLOC(s_replaced, sizeof(CRoom*) * (s_replacedCount + 1)));
        s_replaced[s_replacedCount++] = old;
    } else {
        delete old;
    }
    return true;
}

void Room_Init() {
    Room_Free();
    // A game's GUI space and port scales are its own, not a chained game's.
    RoomDraw_ResetDisplaySettings();
}

void Room_Shutdown() {
    Room_Free();
    g_CursorImageCounter = 0;
}

void Room_LoadOrder() {
    MM_FREE(s_order);
    s_order = nullptr;
    s_orderCount = 0;
    const uint32_t count = g_GameHeader.roomOrderCount;
    if (count > 0 && g_GameHeader.roomOrder != nullptr) {
        s_order = static_cast<int32_t*>(MM_ALLOC(sizeof(int32_t) * count));
        for (uint32_t i = 0; i < count; ++i) s_order[i] = Header_RoomOrderAt(i);
        s_orderCount = static_cast<int32_t>(count);
    }
    // Without a loaded header the counters keep their earlier values; Room_Free does not reset
    // them either.
    if (g_GameHeader.loaded) {
        s_maxInstanceId = g_GameHeader.lastInstanceId;
        s_maxTileId = g_GameHeader.lastTileId;
    }
}

bool Room_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    // Must come before Room_LoadOrder, since freeing the table also drops the order.
    Room_Free();
    Room_LoadOrder();
    if (size < 4) return ReportBadChunk("ROOM", "the chunk is too short for its count");
    const uint32_t count = LoadU32(payload);
    // Dividing the size avoids the 32-bit wrap that count * 4 could produce. A 12-byte chunk has
    // space for (12 - 4) / 4 = 2 offsets, so a count of 3 is refused.
    if (count > (size - 4) / 4) {
        return ReportBadChunk("ROOM", "the chunk lists %u rooms but holds offsets for %u", count, (size - 4) / 4);
    }
    if (count == 0) return true;
    // Cleared memory makes skipped indices read as empty, and lets Room_Free run over a
    // half-filled table when a later room fails.
    s_rooms = static_cast<CRoom**>(MM_ALLOC_CLEAR(sizeof(CRoom*) * count));
    s_names = static_cast<char**>(MM_ALLOC_CLEAR(sizeof(char*) * count));
    s_count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = LoadU32(payload + 4 + 4ull * i);
        if (entry == 0) continue;
        auto* room = new CRoom();
        if (!room->LoadFromChunk(file, fileSize, entry)) {
            delete room;
            ReportBadChunk("ROOM", "room %u could not be read", i);
            // One unreadable room discards the whole table, including the order and the rooms
            // already read.
            Room_Free();
            return false;
        }
        s_rooms[i] = room;
        const size_t len = strlen(room->m_pName);
        s_names[i] = static_cast<char*>(MM_ALLOC(len + 1));
        memcpy(s_names[i], room->m_pName, len + 1);
        // Instances made at run time take ids above the counter. A header
        // whose last id lies below a room's own would hand out ids that the
        // room's instances hold, and two instances would share an id.
        for (int32_t k = 0; k < room->m_storedInstanceCount; ++k)
            if (room->m_pStoredInstances[k].id > s_maxInstanceId) s_maxInstanceId = room->m_pStoredInstances[k].id;
    }
    return true;
}

bool Room_Prepare() { return true; }

int32_t Room_Count() { return s_count; }

bool Room_Exists(int32_t index) { return Room_Data(index) != nullptr; }

// The bounds check the other lookups rely on: null means either out of range or an empty index.
CRoom* Room_Data(int32_t index) {
    if (index < 0 || index >= s_count) return nullptr;
    return s_rooms[index];
}

const char* Room_GetName(int32_t index) {
    if (Room_Data(index) == nullptr || s_names[index] == nullptr) return "<undefined>";
    return s_names[index];
}

int32_t Room_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < s_count; ++i) {
        if (s_rooms[i] != nullptr && s_names[i] != nullptr && strcmp(s_names[i], name) == 0) return i;
    }
    return -1;
}

int32_t Room_OrderCount() { return s_orderCount; }
int32_t Room_First() { return s_orderCount > 0 ? s_order[0] : -1; }
int32_t Room_Last() { return s_orderCount > 0 ? s_order[s_orderCount - 1] : -1; }

// Starts at place 1 because the first place has no predecessor. For a room listed twice the
// earliest such place counts: in the order 3, 5, 3, 7 the room before 3 is 5.
int32_t Room_Previous(int32_t room) {
    for (int32_t p = 1; p < s_orderCount; ++p) {
        if (s_order[p] == room) return s_order[p - 1];
    }
    return -1;
}

// Searches backwards from the last place but one, so a repeated room uses its latest place that
// has a successor: in 3, 5, 3, 7 the room after 3 is 7.
int32_t Room_Next(int32_t room) {
    for (int32_t p = s_orderCount - 2; p >= 0; --p) {
        if (s_order[p] == room) return s_order[p + 1];
    }
    return -1;
}

int32_t Room_GetMaxInstanceId() { return s_maxInstanceId; }
void Room_SetMaxInstanceId(int32_t id) { s_maxInstanceId = id; }
int32_t Room_GetMaxTileId() { return s_maxTileId; }
void Room_SetMaxTileId(int32_t id) { s_maxTileId = id; }

void Room_Free() {
    for (int32_t i = 0; i < s_replacedCount; ++i) {
        // Compared before the delete, so that g_pCurrentRoom does not keep pointing at a freed
        // room.
        if (s_replaced[i] == g_pCurrentRoom) Room_SetCurrent(nullptr, -1);
        delete s_replaced[i];
    }
    MM_FREE(s_replaced);
    s_replaced = nullptr;
    s_replacedCount = 0;
    for (int32_t i = 0; i < s_count; ++i) {
        if (s_rooms[i] == g_pCurrentRoom) Room_SetCurrent(nullptr, -1);
        delete s_rooms[i];
        MM_FREE(s_names[i]);
    }
    MM_FREE(s_rooms);
    MM_FREE(s_names);
    s_rooms = nullptr;
    s_names = nullptr;
    s_count = 0;
    MM_FREE(s_order);
    s_order = nullptr;
    s_orderCount = 0;
    // The stored instances' code goes with the rooms that named it.
    Code_FreeList();
}
