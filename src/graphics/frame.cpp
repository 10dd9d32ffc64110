/*
 * Opens and closes the device, turns a room rectangle into view and projection matrices, and keeps
 * the viewport, view bounds and culling rectangle. SetViewMatrices is the centre: it records the
 * rectangle, recomputes the bounds and passes on matrices, from a two-entry cache where it can. A
 * change of bounds only marks the culling rectangle stale, so UpdateCullRect has to run before
 * GetCullRect gives a current answer. Frame bracketing fails while the device is not open. Screen
 * grabs are clipped by the size of the current view bounds.
 */
#include "graphics/frame.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/profile_sections.h"
#include "foundation/saturate.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/vertex_batch.h"
#include "graphics/textured_quads.h"
#include "world/header_chunk.h"

namespace {

bool s_open = false;
int s_backBuffer[2] = {0, 0};
int s_viewport[4] = {0, 0, 0, 0};
float s_viewRect[5] = {-1, -1, -1, -1, -1};
// Left, top, right, bottom in room units.
int s_viewBounds[4] = {0, 0, 0, 0};
int s_cullRect[4] = {0, 0, 0, 0};
// Set by each write of the bounds and by MarkViewBoundsDirty; cleared only in UpdateCullRect. It
// starts true so that the first update computes.
bool s_cullStale = true;
GLTexture* s_blankTexture = nullptr;
int64_t s_lastEndFrameMicros = 0;

// Each axis is lowered on its own and never raised: 1920 x 700 on a 1280 x 720 display becomes
// 1280 x 700.
void ClampToDisplay(int* w, int* h)
{
    if (*w > DisplayGetWidth()) *w = DisplayGetWidth();
    if (*h > DisplayGetHeight()) *h = DisplayGetHeight();
}


// Bounds truncate toward zero; a view beyond the int range (view_wview =
// 1e18) gets the range's end and a NaN one 0, where a plain cast is undefined.
void ComputeBounds(float x, float y, float w, float h, float angle)
{
    // The 0.999 pushes both edges outward before truncation, so partly covered units count: x =
    // 10.5 and w = 100 give left 9 and right 111.
    if (std::fabs(angle) < 0.001f) {
        s_viewBounds[0] = SaturateInt32(x - 0.999f);
        s_viewBounds[1] = SaturateInt32(y - 0.999f);
        s_viewBounds[2] = SaturateInt32(x + 0.999f + w);
        s_viewBounds[3] = SaturateInt32(y + 0.999f + h);
    } else {
        // The box around the rectangle turned about its centre. With w = 200, h = 100 and 90
        // degrees, W is about 100 and H about 200, so the bounds run from about x + 50 to x + 150
        // and from y - 50 to y + 150.
        float a = angle * 0.017453292f;
        float s = std::fabs(std::sin(a)), c = std::fabs(std::cos(a));
        float W = s * h + c * w, H = c * h + s * w;
        s_viewBounds[0] = SaturateInt32((w - W) / 2.0f + x);
        s_viewBounds[2] = SaturateInt32((W + w) / 2.0f + x);
        s_viewBounds[1] = SaturateInt32((h - H) / 2.0f + y);
        s_viewBounds[3] = SaturateInt32((H + h) / 2.0f + y);
    }
    s_cullStale = true;
}

// General 4 x 4 inverse; false for a singular matrix.
bool Invert(const float m[16], float out[16])
{
    float adj[16];
    MatrixAdjugate(m, adj);
    // Determinant and quotients in double precision.
    double inv[16];
    for (int i = 0; i < 16; ++i) inv[i] = adj[i];
    // The first row of a matrix times the first column of its adjugate is the determinant.
    double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // out stays unwritten here, so the caller has to supply a matrix of its own.
    if (det == 0.0) return false;
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(inv[i] / det);
    return true;
}

// A steady clock with an arbitrary start: only differences between two readings mean anything.
int64_t NowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The view and projection of the last two view rectangles: drawing into a
// surface and back alternates between two, and each would otherwise be
// built anew at every switch.
struct ViewMatrices {
    bool valid;
    // Everything the matrices are built from must be in this key, or a stale pair would be reused.
    float key[8];  // x, y, w, h, angle, flip, 3D mode, perspective
    float view[16], proj[16];
};
ViewMatrices s_viewCache[2] = {};
// The slot the next miss overwrites. A hit does not move it, so the pair built earlier goes first,
// even if it was used last.
int s_viewCacheNext = 0;

}  // namespace

// The clamped size is recorded before the checks, so it stays set even when opening fails. The
// first viewport and view cover the current target's size as the seam reports it, not width and
// height.
bool GR_D3D_Init(void* /*shellView*/, int width, int height, int flags)
{
    ClampToDisplay(&width, &height);
    s_backBuffer[0] = width;
    s_backBuffer[1] = height;
    int depth = DisplayGetColourDepth();
    if (depth != 16 && depth != 32) {
        ErrorConsole->Output("This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change "
                             "this in your display properties and run again.\n");
        return false;
    }
    if (!GR_OpenGL_Init(flags)) return false;
    s_open = true;
    GR_ResetTiledDrawReport();
    float identity[16];
    MatrixIdentity(identity);
    SetMatrix(MATRIX_WORLD, identity);
    GR_Seams().textureTableReset();
    GPUStateDefaults(&g_GPUState);
    GPUResetToSettings();
    GR_ClearByQuad(0, 0, 3, 1.0f);
    GR_FlushBatch();
    int tw = 0, th = 0;
    GR_Seams().currentTargetSize(&tw, &th);
    SetViewPort(0, 0, tw, th);
    SetViewMatrices(0.0f, 0.0f, static_cast<float>(tw), static_cast<float>(th), 0.0f);
    GR_Seams().debugPrepare();
    if (s_blankTexture == nullptr) s_blankTexture = GR_Seams().createBlankTexture();
    return true;
}

// OpenGL objects can only be deleted while their context is current, so the resources go before
// GR_OpenGL_Close. The blank texture pointer is cleared so that the next GR_D3D_Init makes a new
// one.
void GR_D3D_End()
{
    if (s_blankTexture != nullptr) GR_Seams().freeBlankTexture(s_blankTexture);
    s_blankTexture = nullptr;
    GR_Seams().freeAllSurfaces();
    GR_Seams().freeVertexBufferObjects();
    GR_OpenGL_Close();
    s_open = false;
}

bool GR_D3D_IsOpen() { return s_open; }

void SetBackBufferSize(int width, int height)
{
    ClampToDisplay(&width, &height);
    // An unchanged size leaves the current viewport and view alone, whatever they are.
    if (width == s_backBuffer[0] && height == s_backBuffer[1]) return;
    s_backBuffer[0] = width;
    s_backBuffer[1] = height;
    if (GR_DeviceReady()) {
        GR_FlushBatch();
        SetViewPort(0, 0, width, height);
    }
    SetViewMatrices(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f);
}

void GetBackBufferSize(int* width, int* height)
{
    *width = s_backBuffer[0];
    *height = s_backBuffer[1];
}

void SetViewPort(int x, int y, int width, int height)
{
    // Without a device the request is dropped, not remembered: GetViewPort keeps returning the
    // earlier values.
    if (!GR_DeviceReady()) return;
    // Vertices batched so far belong to the old viewport and have to be drawn before it changes.
    GR_FlushBatch();
    s_viewport[0] = x;
    s_viewport[1] = y;
    s_viewport[2] = width;
    s_viewport[3] = height;
    GR_SetViewportScissor(x, y, width, height);
}

void GetViewPort(int* x, int* y, int* width, int* height)
{
    *x = s_viewport[0];
    *y = s_viewport[1];
    *width = s_viewport[2];
    *height = s_viewport[3];
}

// Moves the bounds alone; the matrices and the rectangle from GetViewRect stay as they were.
void SetViewBounds(float x, float y, float w, float h, float angle) { ComputeBounds(x, y, w, h, angle); }

void SetViewMatrices(float x, float y, float w, float h, float angle)
{
    s_viewRect[0] = x;
    s_viewRect[1] = y;
    s_viewRect[2] = w;
    s_viewRect[3] = h;
    s_viewRect[4] = angle;
    ComputeBounds(x, y, w, h, angle);
    // The flip scales the projection height, so the same rectangle needs another matrix when the
    // flip changes.
    float f = GR_GetRenderTargetFlip();
    const float key[8] = {x, y, w, h, angle, f, Get3DMode() ? 1.0f : 0.0f, GetPerspective() ? 1.0f : 0.0f};
    for (const ViewMatrices& c : s_viewCache) {
        // Compares bytes, so 0.0 and -0.0 differ; that costs only a rebuild.
        if (c.valid && std::memcmp(c.key, key, sizeof key) == 0) {
            SetMatrices(nullptr, c.view, c.proj);
            MarkViewBoundsDirty();
            return;
        }
    }
    float cx = x + w / 2.0f, cy = y + h / 2.0f;
    // Degrees to radians, negated. Angle 0 gives the up vector (0, 1, 0), angle 90 about (-1, 0,
    // 0).
    float a = -angle * 0.017453292f;
    float up[3] = {std::sin(a), std::cos(a), 0.0f};
    float target[3] = {cx, cy, 0.0f};
    ViewMatrices& c = s_viewCache[s_viewCacheNext];
    s_viewCacheNext ^= 1;
    float* view = c.view;
    float* proj = c.proj;
    if (Get3DMode() && GetPerspective()) {
        float eye[3] = {cx, cy, -w};
        MatrixLookAt(view, eye, target, up);
        // The height is passed relative to a width of 1: a 320 x 240 view gives 0.75 times the
        // flip. A zero width passes 0 instead of dividing by it.
        MatrixPerspective(proj, 1.0f, w != 0.0f ? f * h / w : 0.0f, 1.0f, 32000.0f);
    } else {
        // With the clip distances 1 and 32000 below, this eye puts z = 0 in the middle of the
        // depth range, leaving about 16000 units on either side.
        float eye[3] = {cx, cy, -16000.0f};
        MatrixLookAt(view, eye, target, up);
        MatrixOrtho(proj, w, Get3DMode() ? f * h : -f * h, 1.0f, 32000.0f);
    }
    std::memcpy(c.key, key, sizeof key);
    c.valid = true;
    SetMatrices(nullptr, view, proj);
    MarkViewBoundsDirty();
}

void GetViewRect(float out[5])
{
    for (int i = 0; i < 5; ++i) out[i] = s_viewRect[i];
}

void GetViewBounds(int* left, int* top, int* right, int* bottom)
{
    *left = s_viewBounds[0];
    *top = s_viewBounds[1];
    *right = s_viewBounds[2];
    *bottom = s_viewBounds[3];
}

void SetViewBoundsRect(int left, int top, int right, int bottom)
{
    s_viewBounds[0] = left;
    s_viewBounds[1] = top;
    s_viewBounds[2] = right;
    s_viewBounds[3] = bottom;
    s_cullStale = true;
}

void MarkViewBoundsDirty() { s_cullStale = true; }
bool ViewBoundsDirty() { return s_cullStale; }

// Takes the view bounds back through the inverse world matrix, so that shapes can be tested in
// their own coordinates. A world that doubles and then moves by 100 turns bounds 100..300 into
// 0..100. Only the stale flag triggers the work, so a changed world matrix must set it too.
void UpdateCullRect()
{
    if (!s_cullStale) return;
    float world[16], inv[16];
    GetMatrix(MATRIX_WORLD, world);
    // A singular world matrix squashes everything onto a line or a point;
    // the view bounds themselves are then the best rectangle to test.
    if (!Invert(world, inv)) MatrixIdentity(inv);
    const int xs[4] = {s_viewBounds[0], s_viewBounds[2], s_viewBounds[2], s_viewBounds[0]};
    const int ys[4] = {s_viewBounds[1], s_viewBounds[1], s_viewBounds[3], s_viewBounds[3]};
    for (int i = 0; i < 4; ++i) {
        float x = static_cast<float>(xs[i]), y = static_cast<float>(ys[i]);
        int px = static_cast<int>(inv[0] * x + inv[4] * y + inv[12]);
        int py = static_cast<int>(inv[1] * x + inv[5] * y + inv[13]);
        // The first corner replaces the old rectangle and the others widen it. A minimum and
        // maximum are needed because rotation or mirroring changes which corner is leftmost or
        // topmost.
        if (i == 0 || px < s_cullRect[0]) s_cullRect[0] = px;
        if (i == 0 || py < s_cullRect[1]) s_cullRect[1] = py;
        if (i == 0 || px > s_cullRect[2]) s_cullRect[2] = px;
        if (i == 0 || py > s_cullRect[3]) s_cullRect[3] = py;
    }
    s_cullStale = false;
}

void GetCullRect(int* left, int* top, int* right, int* bottom)
{
    *left = s_cullRect[0];
    *top = s_cullRect[1];
    *right = s_cullRect[2];
    *bottom = s_cullRect[3];
}

bool DisplayReset()
{
    // The surfaces are gone even when applying the settings then fails.
    GR_Seams().freeAllSurfaces();
    if (!GR_Seams().applyDisplaySettings()) return false;
    GR_ClearByQuad(0, 0, 3, 1.0f);
    if (g_NewRuntime) GPUForceApplyState(&g_GPUState);
    else GPUResetToSettings();
    return true;
}

bool Start_Frame()
{
    if (!s_open) return false;
    const ProfilerSectionScope section(kSectionStartFrame);
    GR_BeginScene();
    return true;
}

bool End_Frame(bool present)
{
    if (!s_open) return false;
    const ProfilerSectionScope section(kSectionEndFrame);
    // The time covers GR_EndScene and GR_MarkPresent only, not the drawing done during the frame.
    int64_t start = NowMicros();
    GR_EndScene();
    if (present) GR_MarkPresent();
    s_lastEndFrameMicros = NowMicros() - start;
    return true;
}

int64_t GR_LastEndFrameMicros() { return s_lastEndFrameMicros; }

GLTexture* GR_GetBlankTexture() { return s_blankTexture; }

uint8_t* ScreenGrabPixels(int x, int y, int width, int height, int* outWidth, int* outHeight)
{
    *outWidth = 0;
    *outHeight = 0;
    // 64 bits because saturated bounds can span the whole int range, a width of 4294967295.
    int64_t screenW = static_cast<int64_t>(s_viewBounds[2]) - s_viewBounds[0];
    int64_t screenH = static_cast<int64_t>(s_viewBounds[3]) - s_viewBounds[1];
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    int64_t w = width, h = height;
    // With a 320 wide view, x = 300 and width 50 leave 20 columns; x = 320 leaves none and returns
    // null.
    if (x + w > screenW) w = screenW - x;
    if (y + h > screenH) h = screenH - y;
    if (w < 1 || h < 1) return nullptr;
    uint8_t* pixels = ScreenReadPixels(x, y, static_cast<int>(w), static_cast<int>(h));
    if (pixels == nullptr) return nullptr;
    *outWidth = static_cast<int>(w);
    *outHeight = static_cast<int>(h);
    return pixels;
}

// Reads without clipping to the view bounds. A failed read returns 0, the same value as a
// transparent black pixel.
uint32_t DrawGetPixel(int x, int y)
{
    uint8_t* p = ScreenReadPixels(x, y, 1, 1);
    if (p == nullptr) return 0;
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    MM_FREE(p);
    return v;
}
