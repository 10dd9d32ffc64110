// Drawing one frame of the current room: the application surface, the
// pre-draw pass, each visible view through its camera or projection with
// the room's contents (layers, or the legacy backgrounds and instances by
// depth), the post-draw pass, the application surface shown in the window
// and the GUI passes; and the GUI transform.
#pragma once
#include <cstdint>

class CInstance;

struct SViewBounds {
    int32_t left, top, right, bottom;
};

// Draw event subtypes.
constexpr int32_t EV_DRAW = 8;
constexpr int32_t EV_DRAW_NORMAL = 0;
constexpr int32_t EV_DRAW_GUI = 64;
constexpr int32_t EV_DRAW_BEGIN = 72;
constexpr int32_t EV_DRAW_END = 73;
constexpr int32_t EV_DRAW_GUI_BEGIN = 74;
constexpr int32_t EV_DRAW_GUI_END = 75;
constexpr int32_t EV_DRAW_PRE = 76;
constexpr int32_t EV_DRAW_POST = 77;

void DrawRoom();
// True while DrawRoom runs (its draw events included).
bool DrawRoom_Running();
// The frame of the cursor sprite; the runner counts it up every step.
extern int32_t g_CursorImageCounter;
void DrawTheRoom(const SViewBounds& bounds);
// Shows the texture of a surface stretched over a window rectangle, inside
// it with its aspect ratio kept when asked.
void DrawApplicationSurface(int32_t texture, float x, float y, float width, float height, bool keepAspect,
                            bool opaque);
// Where a surface of sw x sh lands in a w x h rectangle at (x, y).
// While the GUI pass draws: puts back its viewport and projection (a surface
// target reset to the window during the GUI pass); false otherwise.
bool RoomDraw_RestoreGUIView();
void ApplicationSurfacePlacement(float sw, float sh, float x, float y, float w, float h, bool keepAspect,
                                 float out[4]);

void DrawLayers(const SViewBounds& bounds);
void DrawByDepth(const SViewBounds& bounds);
void DrawInstanceDefault(CInstance* instance);
void PerformDrawEvent(const SViewBounds& bounds, int32_t type, int32_t subtype);
bool PerformPreDrawEvent(const SViewBounds& bounds, int32_t type, int32_t subtype, bool mayClear);
void RunLayerScript(int32_t layerId, int32_t script, int32_t type, int32_t subtype);

// GUI settings (display_set_gui_size, display_set_gui_maximise).
void GUI_SetSize(int32_t width, int32_t height);
void GUI_SetMaximise(float xscale, float yscale, double xoffset, double yoffset);
void GUI_Reset();
// The display's settings back to their start before a game's data is read:
// the GUI settings, the GUI pass flag and the view port scales.
void RoomDraw_ResetDisplaySettings();
// The GUI size as set (-1 x -1 when not set or in maximise mode).
void GUI_GetSize(int32_t* width, int32_t* height);
struct SGUITransform {
    float matrix[16];
    float inverse[16];
    float sx, sy, tx, ty;
};
void ComputeGUITransform(SGUITransform* out);
void SetGUITransform();
void UpdateGUIMatrix();
bool GUI_PassRunning();
// The last GUI transform's inverse (window positions to GUI positions).
const float* GUI_InverseMatrix();
