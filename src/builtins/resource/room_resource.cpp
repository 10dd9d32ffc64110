/*
 * Lets game code read and change rooms by index: their size, caption, backgrounds, views, cameras,
 * stored instances and stored tiles. Find turns argument 0 into a room, and Slot and View narrow
 * that to one array entry, passing a null room through. One null test in the caller therefore
 * covers both a bad room and a bad number. Setters built on these helpers then do nothing and give
 * no message, while built-ins that return something answer -1 or zeros.
 */
#include <cmath>
#include <cstring>

#include "builtins/resource/resource_builtins.h"
#include "builtins/resource/resource_support.h"
#include "foundation/memory_manager.h"
#include "room/room.h"
#include "room/room_table.h"
#include "sprite/background.h"
#include "sprite/shapes/result_arrays.h"
#include "value/abi/runtime_error.h"

using namespace resource_support;

namespace {

CRoom* Find(RValue* args) { return Room_Data(Int(args, 0)); }

// Slot and view numbers outside 0..7 (compared unsigned) name nothing.
SRoomBackground* Slot(CRoom* room, int32_t n) {
    // The cast turns negatives into huge values, so one comparison rejects both ends: -1 becomes
    // 4294967295 and fails. The null test comes first, because the address is taken inside the
    // room.
    return room != nullptr && uint32_t(n) < uint32_t(ROOM_BACKGROUND_COUNT) ? &room->m_backgrounds[n] : nullptr;
}
CView* View(CRoom* room, int32_t n) {
    return room != nullptr && uint32_t(n) < uint32_t(ROOM_VIEW_COUNT) ? &room->m_views[n] : nullptr;
}

// A copy of the text (empty for none) in place of the field's old one.
void ReplaceText(char** field, const char* text) {
    // The copy is made before the old block is freed, so the call still works when text points
    // into the field's own old value.
    char* copy = StrDupTagged(text != nullptr ? text : "");
    MM_FREE(*field);
    *field = copy;
}

// room_tile_add and its _ext form after their reads.
void AddTile(RValue& result, RValue* args, float xscale, float yscale, uint32_t blend) {
    const int32_t background = Int(args, 1);
    // The background is checked before the room, so a bad background is reported even if the room
    // is missing too. A missing room alone gives -1 without a message.
    if (!Background_Exists(background)) {
        Error_Show_Action("Background does not exist.", false);
        SetReal(result, -1.0);
        return;
    }
    CRoom* room = Find(args);
    if (room == nullptr) {
        SetReal(result, -1.0);
        return;
    }
    // Both forms share argument positions 0 to 8; the scales and the blend come from the caller
    // because their source differs between the forms.
    const int32_t id = room->AddTile(background, Int(args, 2), Int(args, 3), Int(args, 4), Int(args, 5), xscale, yscale,
                                     ZRGetReal(args, 6), ZRGetReal(args, 7), ZRGetReal(args, 8), blend);
    SetReal(result, id);
}

}  // namespace

RESOURCE_BUILTIN(F_RoomSetWidth) {
    if (CRoom* r = Find(args)) r->m_width = Int(args, 1);
}
RESOURCE_BUILTIN(F_RoomSetHeight) {
    if (CRoom* r = Find(args)) r->m_height = Int(args, 1);
}
RESOURCE_BUILTIN(F_RoomSetCaption) {
    if (CRoom* r = Find(args)) ReplaceText(&r->m_pCaption, ZRGetString(args, 1));
}
RESOURCE_BUILTIN(F_RoomSetPersistent) {
    if (CRoom* r = Find(args)) r->m_persistent = ZRGetBool(args, 1);
}
RESOURCE_BUILTIN(F_RoomSetCode) {
    if (CRoom* r = Find(args)) ReplaceText(&r->m_pCreationCodeName, ZRGetString(args, 1));
}
RESOURCE_BUILTIN(F_RoomSetBackgroundColor) {
    CRoom* r = Find(args);
    if (r == nullptr) return;
    r->m_colour = ZRGetUint32(args, 1);
    r->m_showColour = ZRGetBool(args, 2);
}

RESOURCE_BUILTIN(F_RoomSetBackground) {
    SRoomBackground* b = Slot(Find(args), Int(args, 1));
    if (b == nullptr) return;
    b->visible = ZRGetBool(args, 2);
    b->foreground = ZRGetBool(args, 3);
    b->index = Int(args, 4);
    b->x = ZRGetFloat(args, 5);
    b->y = ZRGetFloat(args, 6);
    b->tileH = ZRGetBool(args, 7);
    b->tileV = ZRGetBool(args, 8);
    b->speedH = ZRGetFloat(args, 9);
    b->speedV = ZRGetFloat(args, 10);
    b->alpha = ZRGetFloat(args, 11);
    // The scales are not among the arguments, so each call puts them back to 1 and drops an
    // earlier scaling of this slot.
    b->scaleX = 1.0f;
    b->scaleY = 1.0f;
}

RESOURCE_BUILTIN(F_RoomSetViewEnabled) {
    if (CRoom* r = Find(args)) r->m_enableViews = ZRGetBool(args, 1);
}

RESOURCE_BUILTIN(F_RoomSetView) {
    CView* v = View(Find(args), Int(args, 1));
    if (v == nullptr) return;
    v->visible = ZRGetBool(args, 2);
    v->viewX = ZRGetFloat(args, 3);
    v->viewY = ZRGetFloat(args, 4);
    v->viewW = ZRGetFloat(args, 5);
    v->viewH = ZRGetFloat(args, 6);
    // From here on the values go through the integer getter, unlike the view rectangle above,
    // which is read as floats. The view's cameraId is left as it was.
    v->portX = Int(args, 7);
    v->portY = Int(args, 8);
    v->portW = Int(args, 9);
    v->portH = Int(args, 10);
    v->borderH = Int(args, 11);
    v->borderV = Int(args, 12);
    v->speedH = Int(args, 13);
    v->speedV = Int(args, 14);
    v->follow = Int(args, 15);
}

RESOURCE_BUILTIN(F_RoomSetViewport) {
    CView* v = View(Find(args), Int(args, 1));
    if (v == nullptr) return;
    // Only the visible flag and the port change; the view rectangle, borders, speeds and follow
    // target keep their values.
    v->visible = ZRGetBool(args, 2);
    v->portX = Int(args, 3);
    v->portY = Int(args, 4);
    v->portW = Int(args, 5);
    v->portH = Int(args, 6);
}

RESOURCE_BUILTIN(F_RoomGetViewport) {
    const CView* v = View(Find(args), Int(args, 1));
    // The zeros remain when the view is missing, so the caller gets an array of five numbers
    // either way.
    double values[5] = {0, 0, 0, 0, 0};
    if (v != nullptr) {
        values[0] = v->visible ? 1.0 : 0.0;
        values[1] = v->portX;
        values[2] = v->portY;
        values[3] = v->portW;
        values[4] = v->portH;
    }
    CreateRealArray(&result, 5, values);
}

RESOURCE_BUILTIN(F_RoomGetCamera) {
    const CView* v = View(Find(args), Int(args, 1));
    SetReal(result, v != nullptr ? v->cameraId : -1.0);
}

RESOURCE_BUILTIN(F_RoomSetCamera) {
    if (CView* v = View(Find(args), Int(args, 1))) v->cameraId = Int(args, 2);
}

RESOURCE_BUILTIN(F_RoomAdd) { SetReal(result, Room_Add()); }
RESOURCE_BUILTIN(F_RoomDuplicate) { SetReal(result, Room_Duplicate(Int(args, 0))); }

RESOURCE_BUILTIN(F_RoomAssign) {
    if (!Room_Assign(Int(args, 0), Int(args, 1))) Error_Show_Action("Error assigning a room.", false);
}

RESOURCE_BUILTIN(F_RoomInstanceAdd) {
    CRoom* r = Find(args);
    if (r == nullptr) {
        SetReal(result, -1.0);
        return;
    }
    // The object index is argument 3, after the position, but AddStoredInstance takes it first.
    SetReal(result, r->AddStoredInstance(Int(args, 3), ZRGetFloat(args, 1), ZRGetFloat(args, 2)));
}

RESOURCE_BUILTIN(F_RoomInstanceClear) {
    if (CRoom* r = Find(args)) r->ClearStoredInstances();
}

RESOURCE_BUILTIN(F_RoomTileAdd) { AddTile(result, args, 1.0f, 1.0f, 0xFFFFFFFFu); }

RESOURCE_BUILTIN(F_RoomTileAddExt) {
    double alpha = ZRGetReal(args, 11);
    // Written as a negated test so that NaN also becomes 0; it would pass a plain less-than test
    // and reach the integer cast below.
    if (!(alpha >= 0.0)) alpha = 0.0;
    if (alpha > 1.0) alpha = 1.0;
    // Alpha fills the top byte over full white, and the fraction is cut off: 0.5 gives 127.5, then
    // 127, so the blend is 0x7FFFFFFF.
    const uint32_t blend = (uint32_t(alpha * 255.0) << 24) | 0xFFFFFFu;
    AddTile(result, args, ZRGetFloat(args, 9), ZRGetFloat(args, 10), blend);
}

RESOURCE_BUILTIN(F_RoomTileClear) {
    if (CRoom* r = Find(args)) r->ClearStoredTiles();
}
