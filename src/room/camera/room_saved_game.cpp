/*
 * Saves a live room into a buffer as a flat run of typed values and rebuilds a room from such a
 * run. The values carry no names, so Room_Serialise and Room_Deserialise must handle the same
 * fields in the same order with the same types; a field added to one side alone shifts everything
 * after it. Tiles, layers and the two instance lists are each preceded by a count, which the
 * reader checks against the bytes left before using it. Instance records go through the function
 * pointers in g_RoomSavedGameLinks.
 */
#include "room/camera/room_saved_game.h"

#include <cstdint>

#include "value/abi/runtime_error.h"
#include "value/buffer/buffer.h"
#include "foundation/memory_manager.h"
#include "foundation/saturate.h"
#include "room/layers/layer_data.h"
#include "room/layers/layer_manager.h"
#include "room/room.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"
#include "value/rvalue_convert.h"

// Both pointers start null, and the save and load paths test them before a room with instances
// goes any further.
RoomSavedGameLinks g_RoomSavedGameLinks{};

namespace {

// Every record of a runtime tile is 14 four-byte values.
constexpr int32_t kTileRecordBytes = 14 * 4;

// Numbers travel as a real, whatever their buffer type. A double holds every 32-bit integer
// exactly, so nothing is lost on the way.
void Put(IBuffer* b, int32_t type, double d) {
    RValue r;
    r.val = d;
    r.flags = 0;
    r.kind = KIND_REAL;
    b->Write(type, &r);
}
void S32(IBuffer* b, int32_t v) { Put(b, eBuffer_S32, v); }
void U32(IBuffer* b, uint32_t v) { Put(b, eBuffer_U32, v); }
void F32(IBuffer* b, float v) { Put(b, eBuffer_F32, v); }
// A flag takes a full four bytes, and kTileRecordBytes counts the tile's visible flag at that
// size.
void Bool(IBuffer* b, bool v) { S32(b, v ? 1 : 0); }

// The value starts as undefined, so a read that leaves it untouched gives 0 instead of garbage. A
// value that owns memory is released once its number is taken.
double Get(IBuffer* b, int32_t type) {
    RValue r;
    RValue_SetUndefined(&r);
    b->Read(type, &r);
    const double d = RValue_Kind(r) == KIND_UNDEFINED ? 0.0 : RValue_ToReal(&r);
    if (RValue_NeedsFree(r)) RValue_Free(&r);
    return d;
}
int32_t GetS32(IBuffer* b) { return RealToInt32(Get(b, eBuffer_S32)); }
// Goes through 64 bits because converting a negative double straight to an unsigned type is
// undefined. This way -1 becomes 4294967295.
uint32_t GetU32(IBuffer* b) { return static_cast<uint32_t>(static_cast<int64_t>(Get(b, eBuffer_U32))); }
float GetF32(IBuffer* b) { return static_cast<float>(Get(b, eBuffer_F32)); }
bool GetBool(IBuffer* b) { return Get(b, eBuffer_S32) != 0.0; }

// A count read from the buffer that records of at least minBytes each can
// still fill.
bool CountFits(const IBuffer* b, int32_t count, int32_t minBytes) {
    // The product is taken in 64 bits: 100000000 tiles of 56 bytes is 5600000000, which would
    // overflow an int32_t. With 112 bytes left, 2 tiles fit and 3 do not.
    return count >= 0 && static_cast<int64_t>(count) * minBytes <= SavedGame_BytesLeft(b);
}

// The slot takes ownership of the text, and the string it held before is freed.
void ReplaceText(char** slot, char* text) {
    MM_FREE(*slot);
    *slot = text;
}

}  // namespace

int32_t SavedGame_BytesLeft(const IBuffer* b) {
    // The used size marks the end when there is one, otherwise the whole buffer counts. With 100
    // bytes used and the position at 40, 60 are left.
    const int32_t end = b->m_UsedSize > 0 ? b->m_UsedSize : b->m_Size;
    return end > b->m_Position ? end - b->m_Position : 0;
}

bool Room_Serialise(CRoom* room, IBuffer* b) {
    const bool hasInstances = room->m_lists.activeFirst != nullptr || room->m_lists.deactivatedFirst != nullptr;
    if (hasInstances && g_RoomSavedGameLinks.writeInstance == nullptr) return false;
    if (room->m_physics) Error_Show_Action("ERROR: game_save unavailable for rooms using physics", true);

    // A null caption still writes a string, because the reader expects one in this place.
    b->WriteString(room->m_pCaption != nullptr ? room->m_pCaption : "");
    S32(b, room->m_width);
    S32(b, room->m_height);
    S32(b, room->m_speed);
    Bool(b, room->m_persistent);
    U32(b, room->m_colour);
    Bool(b, room->m_showColour);
    b->WriteString(room->m_pCreationCodeName != nullptr ? room->m_pCreationCodeName : "");
    for (const SRoomBackground& g : room->m_backgrounds) {
        Bool(b, g.visible);
        Bool(b, g.foreground);
        S32(b, g.index);
        F32(b, g.x);
        F32(b, g.y);
        Bool(b, g.tileH);
        Bool(b, g.tileV);
        F32(b, g.speedH);
        F32(b, g.speedV);
        F32(b, g.scaleX);
        F32(b, g.scaleY);
        // The colour goes out as a signed value and the reader casts it back, so 0xFFFFFFFF is
        // stored as -1 and returns unchanged.
        S32(b, static_cast<int32_t>(g.blend));
        F32(b, g.alpha);
    }
    Bool(b, room->m_enableViews);
    for (const CView& v : room->m_views) {
        Bool(b, v.visible);
        // Saturated: a plain cast of a NaN or huge view is undefined (it came
        // back as -2147483648).
        S32(b, SaturateInt32(v.viewX));
        S32(b, SaturateInt32(v.viewY));
        S32(b, SaturateInt32(v.viewW));
        S32(b, SaturateInt32(v.viewH));
        S32(b, v.portX);
        S32(b, v.portY);
        S32(b, v.portW);
        S32(b, v.portH);
        F32(b, v.angle);
        S32(b, v.borderH);
        S32(b, v.borderV);
        S32(b, v.speedH);
        S32(b, v.speedV);
        S32(b, v.follow);
        S32(b, v.surface);
        S32(b, v.cameraId);
    }
    // Compacting can change the tile count, so it has to come before the count is written. The
    // record has no place for the gone flag; the reader sets it to false.
    room->CompactTiles();
    S32(b, room->m_tileCount);
    // Each pass writes 14 values. Changing that number means changing kTileRecordBytes and the
    // reader's loop too.
    for (int32_t i = 0; i < room->m_tileCount; ++i) {
        const SRoomTile& t = room->m_pTiles[i];
        F32(b, t.x);
        F32(b, t.y);
        S32(b, t.background);
        S32(b, t.left);
        S32(b, t.top);
        S32(b, t.width);
        S32(b, t.height);
        F32(b, t.depth);
        S32(b, t.id);
        F32(b, t.xscale);
        F32(b, t.yscale);
        S32(b, t.blend);
        F32(b, t.alpha);
        Bool(b, t.visible);
    }
    // The reader loads exactly this many layers, so m_count must equal the length of the list
    // walked below.
    S32(b, room->m_layers.m_count);
    for (const CLayer* layer = room->m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext)
        LayerWriteSaved(layer, b);
    int32_t count = 0;
    // The list is walked once to count and once to write, since the count has to stand before the
    // records.
    for (CInstance* i = room->m_lists.activeFirst; i != nullptr; i = i->m_pNext) ++count;
    S32(b, count);
    for (CInstance* i = room->m_lists.activeFirst; i != nullptr; i = i->m_pNext) g_RoomSavedGameLinks.writeInstance(i, b);
    count = 0;
    for (CInstance* i = room->m_lists.deactivatedFirst; i != nullptr; i = i->m_pNext) ++count;
    S32(b, count);
    for (CInstance* i = room->m_lists.deactivatedFirst; i != nullptr; i = i->m_pNext)
        g_RoomSavedGameLinks.writeInstance(i, b);
    return true;
}

bool Room_Deserialise(CRoom* room, IBuffer* b, bool isCurrent) {
    ReplaceText(&room->m_pCaption, b->ReadString());
    room->m_width = GetS32(b);
    room->m_height = GetS32(b);
    room->m_speed = GetS32(b);
    room->m_persistent = GetBool(b);
    // The instance lists keep their own copy of the flag, which must match the room's.
    room->m_lists.persistent = room->m_persistent;
    room->m_colour = GetU32(b);
    room->m_showColour = GetBool(b);
    ReplaceText(&room->m_pCreationCodeName, b->ReadString());
    for (SRoomBackground& g : room->m_backgrounds) {
        g.visible = GetBool(b);
        g.foreground = GetBool(b);
        g.index = GetS32(b);
        g.x = GetF32(b);
        g.y = GetF32(b);
        g.tileH = GetBool(b);
        g.tileV = GetBool(b);
        g.speedH = GetF32(b);
        g.speedV = GetF32(b);
        g.scaleX = GetF32(b);
        g.scaleY = GetF32(b);
        g.blend = static_cast<uint32_t>(GetS32(b));
        g.alpha = GetF32(b);
    }
    room->m_enableViews = GetBool(b);
    for (CView& v : room->m_views) {
        v.visible = GetBool(b);
        // View rectangles are stored as whole numbers, so a fractional position does not survive
        // saving and loading. The angle does.
        v.viewX = static_cast<float>(GetS32(b));
        v.viewY = static_cast<float>(GetS32(b));
        v.viewW = static_cast<float>(GetS32(b));
        v.viewH = static_cast<float>(GetS32(b));
        v.portX = GetS32(b);
        v.portY = GetS32(b);
        v.portW = GetS32(b);
        v.portH = GetS32(b);
        v.angle = GetF32(b);
        v.borderH = GetS32(b);
        v.borderV = GetS32(b);
        v.speedH = GetS32(b);
        v.speedV = GetS32(b);
        v.follow = GetS32(b);
        v.surface = GetS32(b);
        v.cameraId = GetS32(b);
    }
    const int32_t tiles = GetS32(b);
    // Checked before the old tiles are freed and before memory is requested, so a damaged count
    // costs neither.
    if (!CountFits(b, tiles, kTileRecordBytes)) return false;
    // The tiles keep their saved ids; the room's last tile id is the saved
    // game's to set.
    room->FreeRuntimeTiles();
    if (tiles > 0) {
        room->m_pTiles = static_cast<SRoomTile*>(MM_ALLOC(sizeof(SRoomTile) * static_cast<uint64_t>(tiles)));
        room->m_tileCapacity = tiles;
    }
    for (int32_t i = 0; i < tiles; ++i) {
        SRoomTile& t = room->m_pTiles[i];
        t.x = GetF32(b);
        t.y = GetF32(b);
        t.background = GetS32(b);
        t.left = GetS32(b);
        t.top = GetS32(b);
        t.width = GetS32(b);
        t.height = GetS32(b);
        t.depth = GetF32(b);
        t.id = GetS32(b);
        t.xscale = GetF32(b);
        t.yscale = GetF32(b);
        t.blend = GetS32(b);
        t.alpha = GetF32(b);
        t.visible = GetBool(b);
        t.gone = false;
        // The count grows only after a tile is filled, so it never covers an unset slot.
        room->m_tileCount = i + 1;
    }
    // The index of the last tile: 3 tiles give 2, and none give -1.
    room->m_tileCache = tiles - 1;

    const int32_t layers = GetS32(b);
    // Four bytes is only a lower bound for a layer record. It stops absurd counts, and
    // LayerReadSaved reports damage inside a record.
    if (!CountFits(b, layers, 4)) return false;
    for (int32_t i = 0; i < layers; ++i)
        if (!LayerReadSaved(room, b)) return false;

    const int32_t active = GetS32(b);
    if (!CountFits(b, active, 4)) return false;
    // A room without instances can be loaded even when no reader is installed.
    if (active > 0 && g_RoomSavedGameLinks.readInstance == nullptr) return false;
    for (int32_t i = 0; i < active; ++i) {
        CInstance* inst = g_RoomSavedGameLinks.readInstance(b);
        if (inst == nullptr) return false;
        // An instance of the current room is added through the room and attached to its layer. For
        // another room it only joins that room's depth-ordered list.
        if (isCurrent) {
            room->AddInstance(inst);
            LayerAttachInstance(room, inst);
        } else {
            RoomList_InsertByDepth(&room->m_lists, inst);
        }
    }
    const int32_t deactivated = GetS32(b);
    if (!CountFits(b, deactivated, 4)) return false;
    if (deactivated > 0 && g_RoomSavedGameLinks.readInstance == nullptr) return false;
    for (int32_t i = 0; i < deactivated; ++i) {
        CInstance* inst = g_RoomSavedGameLinks.readInstance(b);
        if (inst == nullptr) return false;
        RoomList_AddDeactivated(&room->m_lists, inst);
        // This path does not go through AddInstance, so the count, and for the current room the id
        // table, are updated here.
        ++room->m_deactivatedCount;
        if (isCurrent) {
            InstanceIdTable_Insert(inst);
            LayerAttachInstance(room, inst);
        }
    }
    return true;
}
