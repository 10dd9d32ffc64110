/*
 * Connects the script functions for the display, the window and vector sprite smoothing to the
 * platform layer. A typical handler reads its arguments by index, makes one platform call and
 * stores the answer through SetReal, while handlers with nothing to report leave the result slot
 * alone. Settings this platform does not offer share handlers that do nothing or answer 0. Two
 * tables pair script names with handlers, and each has its own init function, which must run
 * before scripts can find those names. Three file-level settings outlive the calls and are read by
 * other code through the accessors at the end.
 */
#include "sprite/builtins/display_window_builtins.h"

#include <cstdlib>

#include "foundation/timing.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/window_module.h"
#include "sprite/builtins/display_timing_builtins.h"
#include "sprite/shapes/result_arrays.h"
#include "value/abi/function_registry.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

// Zero-initialised, so setDrawEvent is null until other code fills it in. The caller here has to
// test it before use.
DisplayWindowLinks g_DisplayWindowLinks{};

namespace {

// Local copy of the draw event switch. It holds the last value a script chose even while no link
// is set to pass it on.
bool s_drawEvent = true;
bool s_vectorAntialias = false;  // vector sprites start without fringes
// Kept between 0 and 1 by its setter. It is separate from the on/off switch above: changing the
// level does not turn smoothing on.
float s_vectorAntialiasLevel = 1.0f;

// Frees what the slot held before overwriting it, since a plain assignment could lose a string or
// array it owned. The value arrives as a finished double, so the platform call that produced it
// has already run by the time the slot is freed.
void SetReal(RValue& result, double value) {
    RValue_Free(&result);
    result = RValue_Real(value);
}

// ---------------------------------------------------------------- display

void F_DisplayGetWidth(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, DisplayGetWidth()); }
void F_DisplayGetHeight(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, DisplayGetHeight()); }
void F_DisplayGetColourDepth(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, DisplayGetColourDepth()); }
void F_DisplayGetFrequency(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, DisplayGetFrequency()); }
// This platform's orientation is always landscape.
void F_DisplayGetOrientation(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, 0); }

// The setters accept and change nothing, then the display is reset.
void F_DisplaySetSize(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    // The setter's yes or no reaches the script as 1 or 0. The reset below does not depend on it
    // and runs after either answer.
    SetReal(r, DisplaySetRequestedSize(ZRGetInt32(args, 0), ZRGetInt32(args, 1)) ? 1 : 0);
    DisplayReset();
}
void F_DisplaySetColourDepth(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    SetReal(r, DisplaySetColourDepth(ZRGetInt32(args, 0)) ? 1 : 0);
    DisplayReset();
}
void F_DisplaySetFrequency(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    SetReal(r, DisplaySetFrequency(ZRGetInt32(args, 0)) ? 1 : 0);
    DisplayReset();
}
void F_DisplaySetAll(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    // The four arguments are converted and the numbers dropped, because DisplaySetMode takes none.
    // The loop still puts each argument through the same conversion as a setter that uses its
    // value.
    for (int i = 0; i < 4; ++i) ZRGetInt32(args, i);
    SetReal(r, DisplaySetMode() ? 1 : 0);
    DisplayReset();
}
// Asks the question only: unlike display_set_all, it does not reset the display afterwards.
void F_DisplayTestAll(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    for (int i = 0; i < 4; ++i) ZRGetInt32(args, i);
    SetReal(r, DisplayTestAll() ? 1 : 0);
}
// The reset itself runs at the start of the next tick.
void F_DisplayReset(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Only the low eight bits of the first argument are passed on, so 4 stays 4 and 260 also
    // arrives as 4.
    DisplaySetAntialias(ZRGetInt32(args, 0) & 0xFF);
    DisplaySetVsync(ZRGetBool(args, 1));
    // Both settings are stored before the request is made, so the later reset finds the new values
    // in place.
    Window_RequestDisplayReset();
}
void F_DisplayMouseGetX(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, DisplayMouseGetX()); }
void F_DisplayMouseGetY(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, DisplayMouseGetY()); }
void F_DisplayMouseSet(RValue&, CInstance*, CInstance*, int, RValue* args) {
    DisplayMouseSet(ZRGetInt32(args, 0), ZRGetInt32(args, 1));
}
// Shared answer for several getters and setters. It reads no arguments, so one handler can serve
// names with different argument counts.
void F_Zero(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, 0); }
// Leaves the result exactly as the caller prepared it, where F_Zero writes a number.
void F_Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}
void F_DisplaySetSleepMargin(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Timing_SetSleepMargin(ZRGetInt32(args, 0));
}
void F_DisplayGetSleepMargin(RValue& r, CInstance*, CInstance*, int, RValue*) {
    // The unsigned cast means a script never sees a negative margin: a stored 32-bit -1 would read
    // back as 4294967295.
    SetReal(r, static_cast<uint32_t>(Timing_GetSleepMargin()));
}

// ---------------------------------------------------------------- switches

void F_DrawEnableDrawEvent(RValue&, CInstance*, CInstance*, int, RValue* args) {
    s_drawEvent = ZRGetBool(args, 0);
    // The local copy is updated first, so DisplayWindow_DrawEventEnabled gives the new answer
    // whether or not a link is installed.
    if (g_DisplayWindowLinks.setDrawEvent != nullptr) g_DisplayWindowLinks.setDrawEvent(s_drawEvent);
}
void F_DrawEnableSwfAA(RValue&, CInstance*, CInstance*, int, RValue* args) { s_vectorAntialias = ZRGetBool(args, 0); }
void F_DrawSetSwfAALevel(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float level = ZRGetFloat(args, 0);
    // Clamps to the range 0 to 1: -0.5 becomes 0, 1.5 becomes 1, and 0.25 is kept.
    s_vectorAntialiasLevel = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
}
// The level is held as a float and widened to double here, so a script that set 0.1 reads back
// about 0.1000000015. Compare with a tolerance, not for equality.
void F_DrawGetSwfAALevel(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, s_vectorAntialiasLevel); }

// ---------------------------------------------------------------- window

void F_WindowGetVisible(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, 1); }
void F_WindowSetFullscreen(RValue&, CInstance*, CInstance*, int, RValue* args) {
    WindowSetFullscreen(ZRGetBool(args, 0));
}
void F_WindowGetFullscreen(RValue& r, CInstance*, CInstance*, int, RValue*) {
    SetReal(r, WindowGetFullscreen() ? 1 : 0);
}
void F_WindowSetCaption(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const char* text = ZRGetString(args, 0);
    // A null string becomes an empty caption, so WindowSetCaption is not handed a null pointer
    // from here.
    WindowSetCaption(text != nullptr ? text : "");
}
void F_WindowGetCaption(RValue& r, CInstance*, CInstance*, int, RValue*) { RValue_SetString(&r, WindowGetCaption()); }
void F_WindowSetMinWidth(RValue&, CInstance*, CInstance*, int, RValue* args) { WindowSetMinWidth(ZRGetInt32(args, 0)); }
void F_WindowSetMaxWidth(RValue&, CInstance*, CInstance*, int, RValue* args) { WindowSetMaxWidth(ZRGetInt32(args, 0)); }
void F_WindowSetMinHeight(RValue&, CInstance*, CInstance*, int, RValue* args) {
    WindowSetMinHeight(ZRGetInt32(args, 0));
}
void F_WindowSetMaxHeight(RValue&, CInstance*, CInstance*, int, RValue* args) {
    WindowSetMaxHeight(ZRGetInt32(args, 0));
}
void F_WindowSetCursor(RValue&, CInstance*, CInstance*, int, RValue* args) { WindowSetCursor(ZRGetInt32(args, 0)); }
void F_WindowGetCursor(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, WindowGetCursor()); }
void F_WindowSetColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The signed script number is reinterpreted as 32 unsigned bits, so -1 is passed on as
    // 0xFFFFFFFF.
    WindowSetColour(static_cast<uint32_t>(ZRGetInt32(args, 0)));
}
void F_WindowGetColour(RValue& r, CInstance*, CInstance*, int, RValue*) {
    // Reverses the cast made in the setter. A colour with its top bit set comes back negative, for
    // instance 0xFFFFFFFF as -1, matching the signed form the setter accepts.
    SetReal(r, static_cast<int32_t>(WindowGetColour()));
}
void F_WindowSetPosition(RValue&, CInstance*, CInstance*, int, RValue* args) {
    WindowSetPosition(ZRGetInt32(args, 0), ZRGetInt32(args, 1));
}
void F_WindowSetSize(RValue&, CInstance*, CInstance*, int, RValue* args) {
    WindowSetSize(ZRGetInt32(args, 0), ZRGetInt32(args, 1));
}
void F_WindowSetRectangle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    WindowSetRectangle(ZRGetInt32(args, 0), ZRGetInt32(args, 1), ZRGetInt32(args, 2), ZRGetInt32(args, 3));
}
void F_WindowCenter(RValue&, CInstance*, CInstance*, int, RValue*) { WindowCenter(); }
void F_WindowGetX(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, WindowGetX()); }
void F_WindowGetY(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, WindowGetY()); }
void F_WindowGetWidth(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, WindowGetWidth()); }
void F_WindowGetHeight(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, WindowGetHeight()); }

void F_WindowGetVisibleRects(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    // Starts as null so that a call which supplies no buffer can be recognised below.
    double* rects = nullptr;
    const int count =
        WindowGetVisibleRects(ZRGetReal(args, 0), ZRGetReal(args, 1), ZRGetReal(args, 2), ZRGetReal(args, 3), &rects);
    // Each rectangle takes eight numbers in one flat array, so two rectangles give 16 entries. A
    // null buffer or a count of zero or less gives length 0, which keeps a negative count from
    // becoming a negative length.
    CreateRealArray(&r, rects != nullptr && count > 0 ? count * 8 : 0, rects);
    // The buffer belongs to this handler once the call returns, and it is released only after the
    // array has been built from it. Passing null to free is harmless, so the empty case needs no
    // branch.
    free(rects);
}

void F_WindowMouseGetX(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, WindowMouseX()); }
void F_WindowMouseGetY(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, WindowMouseY()); }
void F_WindowMouseSet(RValue&, CInstance*, CInstance*, int, RValue* args) {
    WindowMouseSet(ZRGetInt32(args, 0), ZRGetInt32(args, 1));
}
// The script's argument is passed straight through with no range check here, so dealing with an
// unknown view is left to WindowViewMouseX.
void F_WindowViewMouseGetX(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    SetReal(r, WindowViewMouseX(ZRGetInt32(args, 0)));
}
void F_WindowViewMouseGetY(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    SetReal(r, WindowViewMouseY(ZRGetInt32(args, 0)));
}
// The script function takes no arguments, so the parameter of ViewsMouseX is fixed at 0 here and
// in the Y version below.
void F_WindowViewsMouseGetX(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, ViewsMouseX(0)); }
void F_WindowViewsMouseGetY(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, ViewsMouseY(0)); }

// Each row gives the script name, its handler and the argument count, followed by one more number.
// Most handlers index args without looking at argc, so the count must cover the highest index
// read: display_set_all reads 0 to 3 and lists 4. The color and colour spellings share a handler,
// so a change to one applies to both.
const BuiltinEntry kDisplayWindowFunctions[] = {
    {"display_get_width", F_DisplayGetWidth, 0, 0},
    {"display_get_height", F_DisplayGetHeight, 0, 0},
    {"display_get_colordepth", F_DisplayGetColourDepth, 0, 0},
    {"display_get_frequency", F_DisplayGetFrequency, 0, 0},
    {"display_get_orientation", F_DisplayGetOrientation, 0, 0},
    {"display_set_size", F_DisplaySetSize, 2, 1},
    {"display_set_colordepth", F_DisplaySetColourDepth, 1, 1},
    {"display_set_frequency", F_DisplaySetFrequency, 1, 1},
    {"display_set_all", F_DisplaySetAll, 4, 1},
    {"display_test_all", F_DisplayTestAll, 4, 1},
    {"display_reset", F_DisplayReset, 2, 1},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0, 0},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2, 0},
    {"display_get_windows_vertex_buffer_method", F_Zero, 0, 0},
    {"display_get_windows_alternate_sync", F_Zero, 0, 0},
    {"display_set_windows_vertex_buffer_method", F_Zero, 1, 0},
    {"display_set_windows_alternate_sync", F_Zero, 1, 0},
    {"display_set_ui_visibility", F_Zero, 1, 0},
    {"display_set_timing_method", F_DisplaySetTimingMethod, 1, 0},
    {"display_get_timing_method", F_DisplayGetTimingMethod, 0, 0},
    {"display_set_sleep_margin", F_DisplaySetSleepMargin, 1, 0},
    {"display_get_sleep_margin", F_DisplayGetSleepMargin, 0, 0},
    {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1, 0},
    {"window_set_visible", F_Nothing, 1, 0},
    {"window_get_visible", F_WindowGetVisible, 0, 0},
    {"window_set_fullscreen", F_WindowSetFullscreen, 1, 0},
    {"window_get_fullscreen", F_WindowGetFullscreen, 0, 0},
    {"window_set_showborder", F_Nothing, 1, 0},
    {"window_set_showicons", F_Nothing, 1, 0},
    {"window_set_stayontop", F_Nothing, 1, 0},
    {"window_set_sizeable", F_Nothing, 1, 0},
    {"window_get_showborder", F_Zero, 0, 0},
    {"window_get_showicons", F_Zero, 0, 0},
    {"window_get_stayontop", F_Zero, 0, 0},
    {"window_get_sizeable", F_Zero, 0, 0},
    {"window_set_caption", F_WindowSetCaption, 1, 0},
    {"window_get_caption", F_WindowGetCaption, 0, 0},
    {"window_set_min_width", F_WindowSetMinWidth, 1, 0},
    {"window_set_max_width", F_WindowSetMaxWidth, 1, 0},
    {"window_set_min_height", F_WindowSetMinHeight, 1, 0},
    {"window_set_max_height", F_WindowSetMaxHeight, 1, 0},
    {"window_set_cursor", F_WindowSetCursor, 1, 0},
    {"window_get_cursor", F_WindowGetCursor, 0, 0},
    {"window_set_color", F_WindowSetColour, 1, 0},
    {"window_set_colour", F_WindowSetColour, 1, 0},
    {"window_get_color", F_WindowGetColour, 0, 0},
    {"window_get_colour", F_WindowGetColour, 0, 0},
    {"window_set_position", F_WindowSetPosition, 2, 0},
    {"window_set_size", F_WindowSetSize, 2, 0},
    {"window_set_rectangle", F_WindowSetRectangle, 4, 0},
    {"window_center", F_WindowCenter, 0, 0},
    {"window_default", F_Nothing, 0, 0},
    {"window_get_x", F_WindowGetX, 0, 0},
    {"window_get_y", F_WindowGetY, 0, 0},
    {"window_get_width", F_WindowGetWidth, 0, 0},
    {"window_get_height", F_WindowGetHeight, 0, 0},
    {"window_get_visible_rects", F_WindowGetVisibleRects, 4, 0},
    {"window_mouse_get_x", F_WindowMouseGetX, 0, 0},
    {"window_mouse_get_y", F_WindowMouseGetY, 0, 0},
    {"window_mouse_set", F_WindowMouseSet, 2, 0},
    {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1, 0},
    {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1, 0},
    {"window_view_mouse_set", F_Nothing, 3, 0},
    {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0, 0},
    {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0, 0},
    {"window_views_mouse_set", F_Nothing, 2, 0},
};

// Held apart from the main table so that these three names can be registered on their own.
const BuiltinEntry kVectorAntialiasFunctions[] = {
    {"draw_enable_swf_aa", F_DrawEnableSwfAA, 1, 1},
    {"draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1, 1},
    {"draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0, 1},
};

// The count constant lives outside this table, so adding or removing a row without changing it
// stops the build here.
static_assert(sizeof(kDisplayWindowFunctions) / sizeof(kDisplayWindowFunctions[0]) == kDisplayWindowFunctionCount);
static_assert(sizeof(kVectorAntialiasFunctions) / sizeof(kVectorAntialiasFunctions[0]) ==
              kVectorAntialiasFunctionCount);

}  // namespace

// Adds only the display and window names. The smoothing functions stay unknown to scripts until
// the init function below runs too.
void InitDisplayWindowFunctions() { Function_AddTable(kDisplayWindowFunctions); }
void InitVectorAntialiasFunctions() { Function_AddTable(kVectorAntialiasFunctions); }

// Read side of draw_enable_drawevent. It returns true until a script turns the event off.
bool DisplayWindow_DrawEventEnabled() { return s_drawEvent; }
bool DisplayWindow_VectorAntialias() { return s_vectorAntialias; }
// Returns the clamped level even while smoothing is off, so callers need
// DisplayWindow_VectorAntialias as well to know whether it applies.
float DisplayWindow_VectorAntialiasLevel() { return s_vectorAntialiasLevel; }
