/*
 * Backs the built-in script variables for the current room, its background slots and its views.
 * Getters and setters, many of them generated by macros, read and write the fields of
 * g_pCurrentRoom directly; without a current room the getters for those fields give an empty
 * result and the setters change nothing. Two tables tie variable names to these functions.
 * RoomViewVariables_Install only stores two callbacks, and the rows are added when those callbacks
 * run, so it has to be called before the built-in variables are registered.
 */
#include "room/camera/room_view_variables.h"

#include <cstring>

#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/builtin_vars/builtin_var_values.h"
#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "graphics/frame.h"
#include "room/camera/view_area.h"
#include "room/room.h"
#include "room/room_table.h"
#include "world/header_chunk.h"
#include "sprite/background.h"

int32_t g_TransitionKind = 0;

namespace {

using namespace builtin_vars;

// Records the request in g_PendingRoomCode and switches nothing itself. An index with no room
// leaves an earlier request standing.
void DefaultRoomGoto(int32_t room) {
    if (Room_Exists(room)) g_PendingRoomCode = room;
}

// Looked up on each use because the current room can change or be null.
CRoom* Room() { return g_pCurrentRoom; }

// An index outside the range falls back to slot 0 instead of failing, so view_xview[-1] reads and
// writes the first view. The background slots share this bound, so m_backgrounds needs at least
// ROOM_VIEW_COUNT entries.
int Slot(int index) { return index >= 0 && index < ROOM_VIEW_COUNT ? index : 0; }
// Null only when there is no current room, since Slot has already brought the index into range.
SRoomBackground* Bg(int index) { return Room() != nullptr ? &Room()->m_backgrounds[Slot(index)] : nullptr; }
CView* View(int index) { return Room() != nullptr ? &Room()->m_views[Slot(index)] : nullptr; }
// True only when the rounded value is above zero: 1 is true, while 0.2 and -1 are both false.
bool Flag(RValue* v) { return ValueRounded(v) > 0; }
uint32_t ValueColour(RValue* v) { return static_cast<uint32_t>(ValueRounded(v)); }

bool GetRoom(CInstance*, int, RValue* r) {
    // With the default handler, a write to room only sets a pending request, so reading the
    // variable straight afterwards still gives the room that is running.
    SetResultReal(r, g_CurrentRoomIndex);
    return true;
}
bool SetRoom(CInstance*, int, RValue* v) {
    // The payload is taken as a real as it stands, without conversion.
    g_RoomGotoHandler(RoundToInt32(v->val));
    return true;
}
bool GetRoomFirst(CInstance*, int, RValue* r) {
    SetResultReal(r, Room_First());
    return true;
}
bool GetRoomLast(CInstance*, int, RValue* r) {
    SetResultReal(r, Room_Last());
    return true;
}
bool GetTransitionKind(CInstance*, int, RValue* r) {
    SetResultReal(r, g_TransitionKind);
    return true;
}
bool SetTransitionKind(CInstance*, int, RValue* v) {
    // The stored value does not last: it is set back to 0 below, after the console message, so
    // later reads give 0 whatever was written.
    g_TransitionKind = RoundToInt32(v->val);
    DebugConsole->Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    g_TransitionKind = 0;
    return true;
}
bool GetTransitionSteps(CInstance*, int, RValue* r) {
    SetResultReal(r, 0);
    return true;
}
// Accepts a write and drops it, so assigning transition_steps succeeds while its getter keeps
// giving 0.
bool SetNothing(CInstance*, int, RValue*) { return true; }

// Generates a getter and setter for one field of the current room. The conv argument turns the
// script value into the field's type on a write. On a read, a flag is widened to an integer and
// comes out as 0 or 1.
#define ROOM_INT(getName, setName, field, conv)          \
    bool getName(CInstance*, int, RValue* r) {           \
        SetResultReal(r, Room() != nullptr ? Room()->field : 0); \
        return true;                                     \
    }                                                    \
    bool setName(CInstance*, int, RValue* v) {           \
        if (Room() != nullptr) Room()->field = conv(v);  \
        return true;                                     \
    }

// These setters store the converted value and do nothing more. Writing room_width, for example,
// changes the field but does not resize the window by itself.
ROOM_INT(GetRoomWidth, SetRoomWidth, m_width, ValueRounded)
ROOM_INT(GetRoomHeight, SetRoomHeight, m_height, ValueRounded)
ROOM_INT(GetRoomPersistent, SetRoomPersistent, m_persistent, Flag)
ROOM_INT(GetBackgroundColour, SetBackgroundColour, m_colour, ValueColour)
ROOM_INT(GetShowColour, SetShowColour, m_showColour, Flag)
ROOM_INT(GetViewEnabled, SetViewEnabled, m_enableViews, Flag)

bool GetRoomCaption(CInstance*, int, RValue* r) {
    // No room and a room without a caption both pass null, so a script cannot tell them apart.
    SetResultString(r, Room() != nullptr ? Room()->m_pCaption : nullptr);
    return true;
}
bool SetRoomCaption(CInstance*, int, RValue* v) {
    CRoom* room = Room();
    if (room == nullptr) return true;
    MM_FREE(room->m_pCaption);
    // Cleared straight after the free, because a value that is not a string skips the copy below
    // and would otherwise leave a dangling pointer. Assigning a number therefore removes the
    // caption.
    room->m_pCaption = nullptr;
    if (RValue_Kind(*v) == KIND_STRING && v->pRefString != nullptr && v->pRefString->text != nullptr) {
        // The room keeps a copy of its own, so the caption does not depend on how long the
        // script's string lives. The extra byte carries the terminating zero.
        const size_t n = std::strlen(v->pRefString->text);
        room->m_pCaption = static_cast<char*>(MM_ALLOC(n + 1));
        std::memcpy(room->m_pCaption, v->pRefString->text, n + 1);
    }
    return true;
}

// The speed has two homes. The new runtime keeps it in the game timer, while otherwise it belongs
// to the room. The getter and setter must choose between them in the same way.
bool GetRoomSpeed(CInstance*, int, RValue* r) {
    if (g_NewRuntime)
        SetResultReal(r, Timing_GetFPS(&g_GameTimer));
    else
        SetResultReal(r, Room() != nullptr ? Room()->m_speed : 0);
    return true;
}
bool SetRoomSpeed(CInstance*, int, RValue* v) {
    const double value = ValueAsReal(v);
    // The limit applies to the rounded value, so 0.4 is refused and 0.6 passes. A refusal leaves
    // the speed unchanged and is the one case here where a setter returns false.
    if (RoundToInt32(value) < 1) {
        Error_Show_Action("Trying to set the room speed to a value <= 0.", false);
        return false;
    }
    // The timer receives the value unrounded, so 59.94 keeps its fraction. The room's own field
    // holds whole numbers only.
    if (g_NewRuntime)
        Timing_SetTargetFPS(&g_GameTimer, value);
    else if (Room() != nullptr)
        Room()->m_speed = RealToInt32(value);
    return true;
}

// Generates a getter and setter for one field of a background slot. The array index arrives as i,
// and Bg resolves it to a slot or to null.
#define BG_FIELD(getName, setName, field, conv)                 \
    bool getName(CInstance*, int i, RValue* r) {                \
        SRoomBackground* b = Bg(i);                             \
        SetResultReal(r, b != nullptr ? b->field : 0);          \
        return true;                                            \
    }                                                           \
    bool setName(CInstance*, int i, RValue* v) {                \
        if (SRoomBackground* b = Bg(i)) b->field = conv(v);     \
        return true;                                            \
    }

// The conversion follows the field's type. Writing 10.5 to background_x[2] keeps the fraction in
// slot 2, while background_index is rounded to a whole number.
BG_FIELD(GetBgVisible, SetBgVisible, visible, Flag)
BG_FIELD(GetBgForeground, SetBgForeground, foreground, Flag)
BG_FIELD(GetBgIndex, SetBgIndex, index, ValueRounded)
BG_FIELD(GetBgX, SetBgX, x, ValueAsFloat)
BG_FIELD(GetBgY, SetBgY, y, ValueAsFloat)
BG_FIELD(GetBgHTiled, SetBgHTiled, tileH, Flag)
BG_FIELD(GetBgVTiled, SetBgVTiled, tileV, Flag)
BG_FIELD(GetBgXScale, SetBgXScale, scaleX, ValueAsFloat)
BG_FIELD(GetBgYScale, SetBgYScale, scaleY, ValueAsFloat)
BG_FIELD(GetBgHSpeed, SetBgHSpeed, speedH, ValueAsFloat)
BG_FIELD(GetBgVSpeed, SetBgVSpeed, speedV, ValueAsFloat)
BG_FIELD(GetBgBlend, SetBgBlend, blend, ValueColour)
BG_FIELD(GetBgAlpha, SetBgAlpha, alpha, ValueAsFloat)

bool GetBgWidth(CInstance*, int i, RValue* r) {
    SRoomBackground* b = Bg(i);
    // A slot holds only an asset index, which may name no background, so its existence is tested
    // before the data is fetched. The size comes from the asset, and the slot's scale is not
    // applied to it.
    CBackground* asset = b != nullptr && Background_Exists(b->index) ? Background_Data(b->index) : nullptr;
    SetResultReal(r, asset != nullptr ? asset->GetWidth() : 0);
    return true;
}
bool GetBgHeight(CInstance*, int i, RValue* r) {
    SRoomBackground* b = Bg(i);
    CBackground* asset = b != nullptr && Background_Exists(b->index) ? Background_Data(b->index) : nullptr;
    SetResultReal(r, asset != nullptr ? asset->GetHeight() : 0);
    return true;
}

bool GetViewCurrent(CInstance*, int, RValue* r) {
    // UpdateViews points this at each view in turn while that view's camera updates, then sets it
    // back to 0.
    SetResultReal(r, g_CurrentView);
    return true;
}

// Works like the background macro, with an extra mark argument. When it is true, the setter
// reports the view bounds as out of date after storing the value; a null view skips both steps.
#define VIEW_FIELD(getName, setName, field, conv, mark)         \
    bool getName(CInstance*, int i, RValue* r) {                \
        CView* w = View(i);                                     \
        SetResultReal(r, w != nullptr ? w->field : 0);          \
        return true;                                            \
    }                                                           \
    bool setName(CInstance*, int i, RValue* v) {                \
        if (CView* w = View(i)) {                               \
            w->field = conv(v);                                 \
            if (mark) MarkViewBoundsDirty();                    \
        }                                                       \
        return true;                                            \
    }

// The rows that pass true are the view rectangle, the port rectangle and the angle. A new field
// that affects the visible area must pass true as well, or the bounds computed earlier stay in
// use. Borders, speeds and the followed object only matter to View_Follow when it next moves the
// view. A negative speed is stored as given, because View_Follow takes it to mean no limit.
VIEW_FIELD(GetViewVisible, SetViewVisible, visible, Flag, false)
VIEW_FIELD(GetViewX, SetViewX, viewX, ValueAsFloat, true)
VIEW_FIELD(GetViewY, SetViewY, viewY, ValueAsFloat, true)
VIEW_FIELD(GetViewW, SetViewW, viewW, ValueAsFloat, true)
VIEW_FIELD(GetViewH, SetViewH, viewH, ValueAsFloat, true)
VIEW_FIELD(GetPortX, SetPortX, portX, ValueRounded, true)
VIEW_FIELD(GetPortY, SetPortY, portY, ValueRounded, true)
VIEW_FIELD(GetPortW, SetPortW, portW, ValueRounded, true)
VIEW_FIELD(GetPortH, SetPortH, portH, ValueRounded, true)
VIEW_FIELD(GetViewAngle, SetViewAngle, angle, ValueAsFloat, true)
VIEW_FIELD(GetViewHBorder, SetViewHBorder, borderH, ValueRounded, false)
VIEW_FIELD(GetViewVBorder, SetViewVBorder, borderV, ValueRounded, false)
VIEW_FIELD(GetViewHSpeed, SetViewHSpeed, speedH, ValueRounded, false)
VIEW_FIELD(GetViewVSpeed, SetViewVSpeed, speedV, ValueRounded, false)
VIEW_FIELD(GetViewObject, SetViewObject, follow, ValueRounded, false)
VIEW_FIELD(GetViewSurface, SetViewSurface, surface, ValueRounded, false)
VIEW_FIELD(GetViewCamera, SetViewCamera, cameraId, ValueRounded, false)

const BuiltinVariableDef kIdentityRows[] = {
    {"room", GetRoom, SetRoom},
    {"room_first", GetRoomFirst, nullptr},
    {"room_last", GetRoomLast, nullptr},
    {"transition_kind", GetTransitionKind, SetTransitionKind},
    {"transition_steps", GetTransitionSteps, SetNothing},
};

// Both spellings of colour share the same functions, so they can never disagree. A null setter
// marks a variable that has no write function here, such as view_current or background_width.
const BuiltinVariableDef kRoomRows[] = {
    {"room_width", GetRoomWidth, SetRoomWidth},
    {"room_height", GetRoomHeight, SetRoomHeight},
    {"room_caption", GetRoomCaption, SetRoomCaption},
    {"room_speed", GetRoomSpeed, SetRoomSpeed},
    {"room_persistent", GetRoomPersistent, SetRoomPersistent},
    {"background_color", GetBackgroundColour, SetBackgroundColour},
    {"background_showcolor", GetShowColour, SetShowColour},
    {"background_colour", GetBackgroundColour, SetBackgroundColour},
    {"background_showcolour", GetShowColour, SetShowColour},
    {"background_visible", GetBgVisible, SetBgVisible},
    {"background_foreground", GetBgForeground, SetBgForeground},
    {"background_index", GetBgIndex, SetBgIndex},
    {"background_x", GetBgX, SetBgX},
    {"background_y", GetBgY, SetBgY},
    {"background_width", GetBgWidth, nullptr},
    {"background_height", GetBgHeight, nullptr},
    {"background_htiled", GetBgHTiled, SetBgHTiled},
    {"background_vtiled", GetBgVTiled, SetBgVTiled},
    {"background_xscale", GetBgXScale, SetBgXScale},
    {"background_yscale", GetBgYScale, SetBgYScale},
    {"background_hspeed", GetBgHSpeed, SetBgHSpeed},
    {"background_vspeed", GetBgVSpeed, SetBgVSpeed},
    {"background_blend", GetBgBlend, SetBgBlend},
    {"background_alpha", GetBgAlpha, SetBgAlpha},
    {"view_enabled", GetViewEnabled, SetViewEnabled},
    {"view_current", GetViewCurrent, nullptr},
    {"view_visible", GetViewVisible, SetViewVisible},
    {"view_xview", GetViewX, SetViewX},
    {"view_yview", GetViewY, SetViewY},
    {"view_wview", GetViewW, SetViewW},
    {"view_hview", GetViewH, SetViewH},
    {"view_xport", GetPortX, SetPortX},
    {"view_yport", GetPortY, SetPortY},
    {"view_wport", GetPortW, SetPortW},
    {"view_hport", GetPortH, SetPortH},
    {"view_angle", GetViewAngle, SetViewAngle},
    {"view_hborder", GetViewHBorder, SetViewHBorder},
    {"view_vborder", GetViewVBorder, SetViewVBorder},
    {"view_hspeed", GetViewHSpeed, SetViewHSpeed},
    {"view_vspeed", GetViewVSpeed, SetViewVSpeed},
    {"view_object", GetViewObject, SetViewObject},
    {"view_surface_id", GetViewSurface, SetViewSurface},
    {"view_camera", GetViewCamera, SetViewCamera},
};

void AddIdentityRows() {
    // The row count is worked out from the array, so adding a row needs no second edit. The table
    // has static storage, so the pointer handed over stays valid.
    Variable_BuiltIn_AddTable(kIdentityRows, static_cast<int>(sizeof kIdentityRows / sizeof kIdentityRows[0]));
}
void AddRoomRows() { Variable_BuiltIn_AddTable(kRoomRows, static_cast<int>(sizeof kRoomRows / sizeof kRoomRows[0])); }

}  // namespace

// Set to the default at static initialisation, so a write to room works before anything replaces
// it. SetRoom calls it without a test, so it must not be null.
void (*g_RoomGotoHandler)(int32_t room) = DefaultRoomGoto;

void RoomViewVariables_Install() {
    g_BuiltinVariableInserts.roomIdentity = AddIdentityRows;
    g_BuiltinVariableInserts.roomViewsBackgrounds = AddRoomRows;
}
