// The display's dots per inch, the GUI layer's size and maximise mode,
// positions of the mouse and touch devices in the GUI, and the application
// surface switches with the rectangle it is shown in.
#include "builtins/platform/display_gui.h"

#include <cmath>

#include "value/abi/builtin_result.h"
#include "builtins/platform/zarn_sections.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/window_module.h"
#include "platform/input_state.h"
#include "platform/shell_window.h"
#include "room/draw/application_surface.h"
#include "room/draw/room_draw.h"
#include "sprite/shapes/result_arrays.h"
#include "value/abi/function_registry.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// Turns script calls about screen density, the GUI layer and the application surface into calls on
// the graphics, shell and room modules, and wraps their answers as script values. The handlers
// keep no state here: sizes, matrices and switches live in those modules, so each answer is as
// fresh as theirs. The handlers lean on the same plain functions the engine calls directly, so
// scripts and engine see the same window size, density and GUI transform. A device position goes
// from the input state through the inverse GUI matrix and is rounded down only at the script's
// edge. Two tables bind script names to handlers, and each has its own registration function.
constexpr double kUnsetOffset = 2147483648.0;

void F_DpiX(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, Display_GetDPIX()); }
void F_DpiY(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, Display_GetDPIY()); }

// Both sizes are handed on as given, without a range check here. The script gets 0 whatever the
// outcome.
void F_SetGuiSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    GUI_SetSize(ZRGetInt32(args, 0), ZRGetInt32(args, 1));
    Result_SetNumber(result, 0);
}

// Up to four arguments: x scale, y scale, x offset, y offset.
void F_SetGuiMaximise(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // An argument is read only when argc covers it, since the slots after the last argument are
    // not the script's. With three arguments, for instance, both scales and the x offset come from
    // the script and yo is kUnsetOffset.
    const float xs = argc >= 1 ? ZRGetFloat(args, 0) : 1.0f;
    const float ys = argc >= 2 ? ZRGetFloat(args, 1) : 1.0f;
    const double xo = argc >= 3 ? ZRGetFloat(args, 2) : kUnsetOffset;
    const double yo = argc >= 4 ? ZRGetFloat(args, 3) : kUnsetOffset;
    GUI_SetMaximise(xs, ys, xo, yo);
    RValue_Free(&result);
    RValue_SetUndefined(&result);
}

// A negative stored width means the GUI has no width of its own, so the window's drawable width is
// the answer. With w = -1 and a 1280 pixel window the script gets 1280, with w = 640 it gets 640,
// and a stored 0 counts as a real width.
void F_GuiWidth(RValue& result, CInstance*, CInstance*, int, RValue*) {
    int32_t w, h;
    GUI_GetSize(&w, &h);
    Result_SetNumber(result, w >= 0 ? w : GetWindowWidth());
}

// Decided apart from the width, so one axis can come from the GUI size while the other falls back
// to the window.
void F_GuiHeight(RValue& result, CInstance*, CInstance*, int, RValue*) {
    int32_t w, h;
    GUI_GetSize(&w, &h);
    Result_SetNumber(result, h >= 0 ? h : GetWindowHeight());
}

// The transform as last computed: the previous GUI pass's, or the last
// change made during a GUI pass.
void DeviceToGui(RValue& result, RValue* args, bool wantY) {
    const int32_t device = ZRGetInt32(args, 0);
    // Ten device slots, 0 to 9. For another number the result is left exactly as the caller passed
    // it in.
    if (device < 0 || device > 9) return;
    const float x = static_cast<float>(IO_GetMouseX(device));
    const float y = static_cast<float>(IO_GetMouseY(device));
    float gx, gy;
    // Both coordinates are needed even though one is returned, because the matrix may mix x into y
    // and y into x.
    WindowToGUI(x, y, &gx, &gy);
    // Rounds down rather than towards zero, so the pixel grid stays even across the GUI's edge:
    // -0.5 becomes -1, not 0.
    Result_SetNumber(result, std::floor(wantY ? gy : gx));
}

void F_DeviceMouseXToGui(RValue& result, CInstance*, CInstance*, int, RValue* args) { DeviceToGui(result, args, false); }
void F_DeviceMouseYToGui(RValue& result, CInstance*, CInstance*, int, RValue* args) { DeviceToGui(result, args, true); }

void F_AppSurfaceEnable(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The size is recorded while the surface is still enabled, so this must stay ahead of the
    // switch below. It also runs when the script enables a surface that is already on.
    if (WindowGetAppSurfaceEnabled()) {
        int w = 0, h = 0;
        AppSurface_GetSize(&w, &h);
        AppSurface_RememberSize(w, h);
    }
    // Script truth values are numbers: above 0.5 is on, while 0.5 itself and NaN are off.
    WindowSetAppSurfaceEnabled(ZRGetReal(args, 0) > 0.5);
    RValue_Free(&result);
    RValue_SetUndefined(&result);
}

void F_AppSurfaceDrawEnable(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    AppSurface_SetDrawAutomatically(ZRGetReal(args, 0) > 0.5);
    RValue_Free(&result);
    RValue_SetUndefined(&result);
}

void F_AppSurfaceIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Result_SetNumber(result, WindowGetAppSurfaceEnabled() ? 1 : 0);
}

// The script gets a four element array in the order x1, y1, x2, y2. The integers are widened first
// because CreateRealArray takes doubles.
void F_ApplicationGetPosition(RValue& result, CInstance*, CInstance*, int, RValue*) {
    int x1, y1, x2, y2;
    GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    const double values[4] = {static_cast<double>(x1), static_cast<double>(y1), static_cast<double>(x2),
                              static_cast<double>(y2)};
    CreateRealArray(&result, 4, values);
}

// Each row gives the script name, its handler and the argument count. The two spellings of
// maximise share one handler, so a change there reaches both.
const BuiltinEntry kDisplayGuiFunctions[] = {
    {"display_get_dpi_x", F_DpiX, 0, 0},
    {"display_get_dpi_y", F_DpiY, 0, 0},
    {"display_set_gui_size", F_SetGuiSize, 2, 0},
    {"display_set_gui_maximise", F_SetGuiMaximise, 2, 0},
    {"display_set_gui_maximize", F_SetGuiMaximise, 2, 0},
    {"display_get_gui_width", F_GuiWidth, 0, 0},
    {"display_get_gui_height", F_GuiHeight, 0, 0},
    {"device_mouse_x_to_gui", F_DeviceMouseXToGui, 1, 0},
    {"device_mouse_y_to_gui", F_DeviceMouseYToGui, 1, 0},
};

const BuiltinEntry kApplicationSurfaceFunctions[] = {
    {"application_surface_enable", F_AppSurfaceEnable, 1, 0},
    {"application_surface_draw_enable", F_AppSurfaceDrawEnable, 1, 0},
    {"application_surface_is_enabled", F_AppSurfaceIsEnabled, 0, 0},
    {"application_get_position", F_ApplicationGetPosition, 0, 0},
};

}  // namespace

// The sizes start at 0, so 0 is the answer if the graphics layer leaves them unwritten. F_GuiWidth
// uses this as its fallback.
double GetWindowWidth() {
    int w = 0, h = 0;
    GR_GetRenderSize(&w, &h);
    return w;
}

double GetWindowHeight() {
    int w = 0, h = 0;
    GR_GetRenderSize(&w, &h);
    return h;
}

// Fetches both axes and keeps one. The zero start is what gives the documented 0 when no density
// is filled in.
float Display_GetDPIX() {
    float x = 0.0f, y = 0.0f;
    Shell_GetDisplayDPI(&x, &y);
    return x;
}

float Display_GetDPIY() {
    float x = 0.0f, y = 0.0f;
    Shell_GetDisplayDPI(&x, &y);
    return y;
}

// Applies the matrix to the point (x, y, 0, 1): elements 0, 1, 4 and 5 scale and turn, 12 and 13
// shift. With m[0] = 0.5, m[4] = 0 and m[12] = 10, x = 200 gives 110. There is no division by w,
// so the matrix has to be affine. Both output pointers are written without a test and must be
// valid.
void WindowToGUI(float x, float y, float* gx, float* gy) {
    const float* m = GUI_InverseMatrix();
    *gx = m[0] * x + m[4] * y + m[12];
    *gy = m[1] * x + m[5] * y + m[13];
}

void InitDisplayGuiFunctions() { Function_AddTable(kDisplayGuiFunctions); }
void InitApplicationSurfaceFunctions() { Function_AddTable(kApplicationSurfaceFunctions); }
