#include "graphics/window_module.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/memory_manager.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"

namespace {

struct WindowState {
    int requestedWidth = 640;
    int requestedHeight = 480;
    uint32_t colour = 0xFF000000u;
    int minWidth = -1, maxWidth = -1, minHeight = -1, maxHeight = -1;
    // Owned here and replaced by WindowSetCaption; null reads back as an empty string.
    char* caption = nullptr;
    bool fullscreen = false;
    // Stays set until Window_ClearDisplayResetRequest is called; nothing else here lowers it.
    bool displayResetRequested = false;
    int cursor = 0;
    bool appSurfaceOn = true;
    // The letterbox calculation reads this flag, not appSurfaceOn, so positions are converted
    // against the picture that was last shown.
    bool appSurfaceOnLastFrame = true;
    // Values kept when no shell is attached.
    int windowX = 0, windowY = 0;
    int windowWidth = 640, windowHeight = 480;
    bool cursorShown = true;
};
WindowState s_win;

ViewSlot s_slots[WINDOW_VIEW_SLOTS];
// Changed only when a slot really switches between active and inactive, so enabling a slot twice
// counts once.
int s_activeCount = 0;
// Both are divisors in the window-to-port step. A zero scale gives an infinite or undefined
// quotient, which Trunc turns into 0.
float s_scaleX = 1.0f, s_scaleY = 1.0f;

struct EmbeddedImage {
    const char* name;
    ZRTPageEntry* entry;
};
// The array is allocated here, but its names and entries point into the file image passed to
// EmbeddedImages_Load.
EmbeddedImage* s_images = nullptr;
int s_imageCount = 0;

// Stand-ins: a window that is exactly what was asked of it.
void StandInSetSize(int w, int h)
{
    // The requested size follows too because StandInAppSurface reports it as the surface size;
    // surface and window then match and no bars appear.
    s_win.requestedWidth = w;
    s_win.requestedHeight = h;
    s_win.windowWidth = w;
    s_win.windowHeight = h;
}
void StandInSetPosition(int x, int y)
{
    s_win.windowX = x;
    s_win.windowY = y;
}
void StandInNothing() {}
int StandInX() { return s_win.windowX; }
int StandInY() { return s_win.windowY; }
int StandInWidth() { return s_win.windowWidth; }
int StandInHeight() { return s_win.windowHeight; }
void StandInDrawable(int* w, int* h)
{
    *w = s_win.windowWidth;
    *h = s_win.windowHeight;
}
void StandInName(const char*) {}
void StandInCursor(bool show) { s_win.cursorShown = show; }
void StandInMouseSet(int, int) {}
int StandInRects(double, double, double, double, double** out)
{
    *out = nullptr;
    // A zero count goes with the null block, so a caller that frees the block has nothing to
    // release.
    return 0;
}
void StandInLimits(int, int, int, int) {}
void StandInOffsets(int, int) {}
void StandInFrameSize(int, int) {}
void StandInRawMouse(int, int* x, int* y)
{
    *x = 0;
    *y = 0;
}
void StandInAppSurface(int* w, int* h)
{
    *w = s_win.requestedWidth;
    *h = s_win.requestedHeight;
}
bool StandInFalse() { return false; }
void StandInRoomSize(int* w, int* h)
{
    *w = 0;
    *h = 0;
}
// With every view reported visible, a slot's own active flag and surface decide whether it is a
// candidate.
bool StandInVisible(int) { return true; }
bool StandInCamera(int, bool, float*) { return false; }

WindowHooks MakeStandIns()
{
    WindowHooks h{};
    h.setWindowSize = StandInSetSize;
    h.setWindowPosition = StandInSetPosition;
    h.centreWindow = StandInNothing;
    h.getWindowX = StandInX;
    h.getWindowY = StandInY;
    h.getWindowWidth = StandInWidth;
    h.getWindowHeight = StandInHeight;
    h.getDrawableSize = StandInDrawable;
    h.propagateGameName = StandInName;
    h.showSystemCursor = StandInCursor;
    h.setMousePosition = StandInMouseSet;
    h.getScreenRects = StandInRects;
    h.applyWindowOptions = StandInNothing;
    h.setWindowLimits = StandInLimits;
    h.setViewMouseOffsets = StandInOffsets;
    h.setViewFrameSize = StandInFrameSize;
    h.getRawMouse = StandInRawMouse;
    h.getAppSurfaceSize = StandInAppSurface;
    h.hasRoom = StandInFalse;
    h.getRoomSize = StandInRoomSize;
    h.roomViewVisible = StandInVisible;
    h.usesCameras = StandInFalse;
    h.cameraViewProjection = StandInCamera;
    return h;
}
WindowHooks s_hooks = MakeStandIns();

// Float to int as the conversions want it, without undefined results for
// sizes that leave nothing to divide by.
int Trunc(double v)
{
    // This test comes first because NaN would pass both range comparisons and reach the cast.
    // Other values are clamped to the int range, so 3e9 becomes INT_MAX, and fractions drop
    // towards zero: -2.7 gives -2.
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}
// Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
int Round(double v) { return Trunc(std::floor(v + 0.5)); }

struct Frame {
    double W, H;      // drawable size
    double ox, oy;    // letterbox offsets
    double appW, appH;
    bool wider;
    bool letterboxed;
};

Frame CurrentFrame()
{
    // Offsets stay 0 and letterboxed stays false unless the aspect is kept, the surface was on
    // last frame and its size is positive. A 640x480 surface in a 1920x1080 drawable would be 1440
    // wide at full height, so ox is (1920 - 1440) / 2 = 240. In an 800x800 drawable it is 600
    // high, so oy is 100.
    Frame f{};
    int w = 0, h = 0, aw = 0, ah = 0;
    s_hooks.getDrawableSize(&w, &h);
    s_hooks.getAppSurfaceSize(&aw, &ah);
    f.W = w;
    f.H = h;
    f.appW = aw;
    f.appH = ah;
    if (WindowGetKeepAspect() && s_win.appSurfaceOnLastFrame && aw > 0 && ah > 0) {
        f.letterboxed = true;
        double a = f.appW / f.appH;
        if (f.W / a >= f.H) {
            f.wider = true;
            f.ox = Trunc((f.W - f.H * a) * 0.5);
        } else {
            f.oy = Trunc((f.H - f.W * (f.appH / f.appW)) * 0.5);
        }
    }
    return f;
}

bool Contains(double x, double y, double w, double h, double px, double py)
{
    // Left and top edges belong to the rectangle, right and bottom edges do not, so views side by
    // side never both claim a point. A rectangle without width or height holds nothing.
    return x <= px && px < x + w && y <= py && py < y + h;
}

bool IsCandidate(int slot)
{
    const ViewSlot& v = s_slots[slot];
    // Slots whose surface is not -1 are left out, so a view drawn elsewhere never catches the
    // mouse.
    return v.active && s_hooks.roomViewVisible(slot) && v.surface == -1;
}

// Tries the candidate slots from 31 down; the slot whose rectangle holds the
// point, or -1, with the conversion through the last slot tried.
int FindSlot(float wx, float wy, int* rx, int* ry, bool* anyCandidate)
{
    Frame f = CurrentFrame();
    bool cameras = s_hooks.usesCameras();
    *anyCandidate = false;
    // Where rectangles overlap, the higher slot number wins.
    for (int slot = WINDOW_VIEW_SLOTS - 1; slot >= 0; --slot) {
        if (!IsCandidate(slot)) continue;
        *anyCandidate = true;
        const ViewSlot& v = s_slots[slot];
        // Starting from the previous result matters when ViewWindowToRoom refuses the slot: the
        // earlier conversion is then kept.
        int cx = *rx, cy = *ry;
        ViewWindowToRoom(slot, wx, wy, &cx, &cy);
        *rx = cx;
        *ry = cy;
        bool inside;
        // With cameras the test is made in port space against the port rectangle, since the view
        // rectangle does not describe what a camera shows. Otherwise the converted room point is
        // tested against the view rectangle, whose rotation is not considered.
        if (cameras) {
            int tx = Trunc(f.appW / ((f.W - 2 * f.ox) * s_scaleX) * wx);
            int ty = Trunc(f.appH / ((f.H - 2 * f.oy) * s_scaleY) * wy);
            inside = Contains(v.portX, v.portY, v.portWidth, v.portHeight, tx, ty);
        } else {
            inside = Contains(v.viewX, v.viewY, v.viewWidth, v.viewHeight, cx, cy);
        }
        if (inside) return slot;
    }
    return -1;
}

}  // namespace

WindowHooks& Window_Hooks() { return s_hooks; }
void Window_ResetHooks() { s_hooks = MakeStandIns(); }

void WindowModuleInit()
{
    // A next game starts without the last one's limits.
    s_win.minWidth = s_win.maxWidth = s_win.minHeight = s_win.maxHeight = -1;
    // The limits must be sent as well as stored, or the shell would go on enforcing the previous
    // ones. Requested size, caption, colour, cursor and view scales are left as they were.
    s_hooks.setWindowLimits(-1, -1, -1, -1);
    s_win.appSurfaceOn = true;
    s_win.appSurfaceOnLastFrame = true;
    for (ViewSlot& v : s_slots) v = ViewSlot{};
    s_activeCount = 0;
}

void GR_CreateWindow(int width, int height)
{
    s_hooks.setWindowSize(width, height);
    s_hooks.setViewMouseOffsets(0, 0);
    s_hooks.setViewFrameSize(width, height);
    // Stored after the hooks have run, so this size replaces one recorded by a callback during
    // setWindowSize.
    s_win.requestedWidth = width;
    s_win.requestedHeight = height;
    s_hooks.applyWindowOptions();
}

int WindowGetRequestedWidth() { return s_win.requestedWidth; }
int WindowGetRequestedHeight() { return s_win.requestedHeight; }

void WindowSetRequestedSize(int width, int height)
{
    // Only the record changes; the window itself is not resized.
    s_win.requestedWidth = width;
    s_win.requestedHeight = height;
}

// The stored colour is kept opaque and the getter strips the alpha again: 0x00123456 is stored as
// 0xFF123456 and read back as 0x123456.
void WindowSetColour(uint32_t colour) { s_win.colour = colour | 0xFF000000u; }
uint32_t WindowGetColour() { return s_win.colour & 0xFFFFFFu; }

void WindowSetCaption(const char* caption)
{
    if (caption == nullptr) caption = "";
    size_t n = std::strlen(caption) + 1;
    // The copy is made before the old caption is freed, so passing the pointer from
    // WindowGetCaption works, and a failed allocation keeps the old caption. The hook receives the
    // module's own copy, which the next successful call frees.
    auto* copy = static_cast<char*>(MM_ALLOC(n));
    if (copy == nullptr) return;
    std::memcpy(copy, caption, n);
    MM_FREE(s_win.caption);
    s_win.caption = copy;
    s_hooks.propagateGameName(copy);
}

const char* WindowGetCaption() { return s_win.caption != nullptr ? s_win.caption : ""; }

void WindowSetFullscreen(bool on)
{
    s_win.fullscreen = on;
    // A reset is requested even when the mode does not change.
    s_win.displayResetRequested = true;
}

bool WindowGetFullscreen() { return s_win.fullscreen; }
void WindowNoteFullscreen(bool on) { s_win.fullscreen = on; }
bool Window_DisplayResetRequested() { return s_win.displayResetRequested; }
void Window_RequestDisplayReset() { s_win.displayResetRequested = true; }
void Window_ClearDisplayResetRequest() { s_win.displayResetRequested = false; }

void WindowSetCursor(int kind)
{
    s_win.cursor = kind;
    s_hooks.showSystemCursor(kind != -1 && kind != -5);
}

int WindowGetCursor() { return s_win.cursor; }

void WindowSetPosition(int x, int y) { s_hooks.setWindowPosition(x, y); }

void WindowSetSize(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    s_hooks.setWindowSize(width, height);
}

// The two halves are independent: with a width or height of zero or less the window still moves
// but keeps its size.
void WindowSetRectangle(int x, int y, int width, int height)
{
    WindowSetPosition(x, y);
    WindowSetSize(width, height);
}

void WindowCenter() { s_hooks.centreWindow(); }
int WindowGetX() { return s_hooks.getWindowX(); }
int WindowGetY() { return s_hooks.getWindowY(); }
int WindowGetWidth() { return s_hooks.getWindowWidth(); }
int WindowGetHeight() { return s_hooks.getWindowHeight(); }

int WindowGetVisibleRects(double x1, double y1, double x2, double y2, double** out)
{
    return s_hooks.getScreenRects(x1, y1, x2, y2, out);
}

void WindowMouseSet(int x, int y) { s_hooks.setMousePosition(x, y); }
namespace {
// The hook takes the whole set, so changing one limit sends all four again.
void SendLimits() { s_hooks.setWindowLimits(s_win.minWidth, s_win.maxWidth, s_win.minHeight, s_win.maxHeight); }
}  // namespace

void WindowSetMinWidth(int v)
{
    s_win.minWidth = v;
    SendLimits();
}
void WindowSetMaxWidth(int v)
{
    s_win.maxWidth = v;
    SendLimits();
}
void WindowSetMinHeight(int v)
{
    s_win.minHeight = v;
    SendLimits();
}
void WindowSetMaxHeight(int v)
{
    s_win.maxHeight = v;
    SendLimits();
}

void WindowGetLimits(int* minWidth, int* maxWidth, int* minHeight, int* maxHeight)
{
    *minWidth = s_win.minWidth;
    *maxWidth = s_win.maxWidth;
    *minHeight = s_win.minHeight;
    *maxHeight = s_win.maxHeight;
}

// Option bit 4, as the device's start-up took it from the game's options.
void WindowSetKeepAspect(bool on) { GR_SetKeepAspectRatio(on); }
bool WindowGetKeepAspect() { return GR_GetKeepAspectRatio(); }
// Does not touch the last-frame flag, so letterboxing and mouse conversion stay the same until
// that flag is set too.
void WindowSetAppSurfaceEnabled(bool on) { s_win.appSurfaceOn = on; }
bool WindowGetAppSurfaceEnabled() { return s_win.appSurfaceOn; }
void WindowSetAppSurfaceEnabledLastFrame(bool on) { s_win.appSurfaceOnLastFrame = on; }
bool WindowGetAppSurfaceEnabledLastFrame() { return s_win.appSurfaceOnLastFrame; }

void GetAppSurfaceRect(int* x1, int* y1, int* x2, int* y2)
{
    // The results are edges, not a size. A 640x480 surface letterboxed in 1920x1080 gives 240, 0,
    // 1680, 1080; without letterboxing the rectangle is the whole drawable.
    Frame f = CurrentFrame();
    *x1 = static_cast<int>(f.ox);
    *y1 = static_cast<int>(f.oy);
    if (!f.letterboxed) {
        *x2 = Trunc(f.W);
        *y2 = Trunc(f.H);
    } else if (f.wider) {
        *x2 = Trunc(f.ox + f.H * (f.appW / f.appH));
        *y2 = Trunc(f.H);
    } else {
        *x2 = Trunc(f.W);
        *y2 = Trunc(f.oy + f.W * (f.appH / f.appW));
    }
}

void ViewEnable(int slot, int surface, int camera, float portX, float portY, float portWidth, float portHeight,
                float viewX, float viewY, float viewWidth, float viewHeight, float angle)
{
    if (slot < 0 || slot >= WINDOW_VIEW_SLOTS) return;
    ViewSlot& v = s_slots[slot];
    // Has to be tested before the assignment below overwrites the active flag.
    if (!v.active) ++s_activeCount;
    // The struct lists the view rectangle before the port, the reverse of the parameter order, so
    // the values must not be passed straight through.
    v = ViewSlot{true, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle, surface,
                 camera};
}

void ViewDisable(int slot)
{
    if (slot < 0 || slot >= WINDOW_VIEW_SLOTS) return;
    if (s_slots[slot].active) --s_activeCount;
    // Only the flag is cleared; the rectangles and camera stay readable through ViewGetSlot.
    s_slots[slot].active = false;
}

// Inactive slots are returned as well, so callers have to check active; null means an index
// outside the table.
const ViewSlot* ViewGetSlot(int slot) { return (slot >= 0 && slot < WINDOW_VIEW_SLOTS) ? &s_slots[slot] : nullptr; }
int ViewActiveCount() { return s_activeCount; }

void ViewSetScale(float sx, float sy)
{
    s_scaleX = sx;
    s_scaleY = sy;
}

void ViewWindowToRoom(int slot, float wx, float wy, int* rx, int* ry)
{
    if (slot < 0 || slot >= WINDOW_VIEW_SLOTS) return;
    const ViewSlot& v = s_slots[slot];
    // Returns without writing the outputs, so callers load them with a fallback first. A port
    // without width or height would also divide by zero further down.
    if (!v.active || v.portWidth == 0.0f || v.portHeight == 0.0f) return;
    // First the window position becomes a position inside the port. With a 640 wide surface, a
    // 1920 wide drawable, ox 240 and scale 1, window x 960 gives 640 / 1440 * 720 = 320, less the
    // port's x.
    Frame f = CurrentFrame();
    // The difference in double: a port near the int limit (view_xport =
    // -2147483648) overflowed it.
    int px = Trunc(static_cast<double>(Trunc(f.appW / ((f.W - 2 * f.ox) * s_scaleX) * (wx - f.ox))) - Trunc(v.portX));
    int py = Trunc(static_cast<double>(Trunc(f.appH / ((f.H - 2 * f.oy) * s_scaleY) * (wy - f.oy))) - Trunc(v.portY));
    if (s_hooks.usesCameras()) {
        float m[16];
        // Asks for the inverse matrix, since this goes from screen to room. Without the camera,
        // the position inside the port is the result.
        if (!s_hooks.cameraViewProjection(v.camera, true, m)) {
            *rx = px;
            *ry = py;
            return;
        }
        // Maps the port to -1..1 on both axes: in a 640 wide port, 0 gives -1, 320 gives 0 and 640
        // gives 1.
        double u = 2.0 * px / v.portWidth - 1.0, w = 2.0 * py / v.portHeight - 1.0;
        *rx = Trunc(m[0] * u + m[4] * w + m[12]);
        *ry = Trunc(m[1] * u + m[5] * w + m[13]);
        return;
    }
    // Scales from port to view size: 320 in a 640 wide port showing a 320 wide view gives 160,
    // added to the view's x below.
    double d = static_cast<double>(px) * v.viewWidth / v.portWidth;
    double e = static_cast<double>(py) * v.viewHeight / v.portHeight;
    // Turns the point about the centre of the view by the negated angle. In a 100x100 view at the
    // origin turned 90 degrees, the point (100, 50) becomes (50, 100). ViewRoomToWindow turns the
    // other way, so the two signs must stay opposite.
    if (std::fabs(v.angle) >= 0.0001f) {
        double rad = -v.angle * M_PI / 180.0;
        double c = std::cos(rad), s = std::sin(rad);
        double hw = v.viewWidth * 0.5, hh = v.viewHeight * 0.5;
        *rx = Round(v.viewX + hw + c * (d - hw) + s * (e - hh));
        *ry = Round(v.viewY + hh + c * (e - hh) - s * (d - hw));
    } else {
        *rx = Round(v.viewX + d);
        *ry = Round(v.viewY + e);
    }
}

void ViewRoomToWindow(int slot, float x, float y, int* px, int* py)
{
    *px = Round(x);
    *py = Round(y);
    // The outputs already hold the rounded room position, which is therefore the result of every
    // early return.
    if (slot < 0 || slot >= WINDOW_VIEW_SLOTS) return;
    const ViewSlot& v = s_slots[slot];
    if (!v.active || v.viewWidth == 0.0f || v.viewHeight == 0.0f) return;
    if (s_hooks.usesCameras()) {
        float m[16];
        if (!s_hooks.cameraViewProjection(v.camera, false, m)) return;
        // The divisor of the perspective division. The lines after it move -1..1 to 0..1 and then
        // into the port, so 0 lands in the port's middle.
        double w = 1.0 / (m[3] * x + m[7] * y + m[15]);
        *px = Trunc(((m[0] * x + m[4] * y + m[12]) * 0.5 * w + 0.5) * v.portWidth + v.portX);
        *py = Trunc(((m[1] * x + m[5] * y + m[13]) * 0.5 * w + 0.5) * v.portHeight + v.portY);
        return;
    }
    // Inverse of the scaling in ViewWindowToRoom; the rotation below is about the centre of the
    // port, since the point is already in port units.
    double a = (x - v.viewX) * static_cast<double>(v.portWidth) / v.viewWidth;
    double b = (y - v.viewY) * static_cast<double>(v.portHeight) / v.viewHeight;
    if (std::fabs(v.angle) >= 0.01f) {
        double rad = v.angle * M_PI / 180.0;
        double c = std::cos(rad), s = std::sin(rad);
        double hw = v.portWidth * 0.5, hh = v.portHeight * 0.5;
        *px = Round(v.portX + hw + c * (a - hw) + s * (b - hh));
        *py = Round(v.portY + hh + c * (b - hh) - s * (a - hw));
    } else {
        *px = Round(v.portX + a);
        *py = Round(v.portY + b);
    }
}

int ViewAtWindowPoint(float wx, float wy)
{
    if (!s_hooks.hasRoom()) return -1;
    int rx = 0, ry = 0;
    bool any = false;
    return FindSlot(wx, wy, &rx, &ry, &any);
}

void WindowToRoom(float wx, float wy, int* rx, int* ry)
{
    Frame f = CurrentFrame();
    // Without a room there is nothing to scale to, so only the letterbox offset is removed.
    if (!s_hooks.hasRoom()) {
        *rx = Trunc(wx - f.ox);
        *ry = Trunc(wy - f.oy);
        return;
    }
    bool any = false;
    // These stay the result when candidates exist but none of them has a usable port.
    int cx = Trunc(wx), cy = Trunc(wy);
    // The slot number is not needed. A point outside every candidate still gets a position,
    // converted through the last slot tried, which lets the mouse leave a view smoothly.
    FindSlot(wx, wy, &cx, &cy, &any);
    // With no candidate view the whole room is stretched over the area between the bars: for a
    // 1280 wide room, a 1920 wide drawable and ox 240, window x 960 gives 720 * 1280 / 1440 = 640.
    if (!any) {
        int roomW = 0, roomH = 0;
        s_hooks.getRoomSize(&roomW, &roomH);
        *rx = Trunc((wx - f.ox) * roomW / (f.W - 2 * f.ox));
        *ry = Trunc((wy - f.oy) * roomH / (f.H - 2 * f.oy));
        return;
    }
    *rx = cx;
    *ry = cy;
}

int ViewsMouseX(int device)
{
    if (device < 0 || device > 9) return 0;
    int x = 0, y = 0;
    s_hooks.getRawMouse(device, &x, &y);
    // Without a room the raw position is returned, with no letterbox offset removed, unlike a
    // direct call of WindowToRoom.
    if (!s_hooks.hasRoom()) return x;
    int rx = 0, ry = 0;
    WindowToRoom(static_cast<float>(x), static_cast<float>(y), &rx, &ry);
    return rx;
}

int ViewsMouseY(int device)
{
    if (device < 0 || device > 9) return 0;
    int x = 0, y = 0;
    s_hooks.getRawMouse(device, &x, &y);
    if (!s_hooks.hasRoom()) return y;
    // Both axes are converted because a slot can only be found from the full point.
    int rx = 0, ry = 0;
    WindowToRoom(static_cast<float>(x), static_cast<float>(y), &rx, &ry);
    return ry;
}

// Through an inactive slot or one without a port, the window position itself.
int WindowViewMouseX(int slot)
{
    int x = 0, y = 0;
    s_hooks.getRawMouse(0, &x, &y);
    int rx = x, ry = y;
    ViewWindowToRoom(slot, static_cast<float>(x), static_cast<float>(y), &rx, &ry);
    return rx;
}

int WindowViewMouseY(int slot)
{
    int x = 0, y = 0;
    s_hooks.getRawMouse(0, &x, &y);
    int rx = x, ry = y;
    ViewWindowToRoom(slot, static_cast<float>(x), static_cast<float>(y), &rx, &ry);
    return ry;
}

int WindowMouseX()
{
    int x = 0, y = 0;
    s_hooks.getRawMouse(0, &x, &y);
    return x;
}

int WindowMouseY()
{
    int x = 0, y = 0;
    s_hooks.getRawMouse(0, &x, &y);
    return y;
}

void TextureFlush(bool all)
{
    // The next pointer is read after the release, so GR_Texture_FreeGL must leave the list node in
    // place.
    for (GLTexture* t = GR_Texture_First(); t != nullptr; t = t->next) {
        if (!all && (t->flags & GLTEX_MIP_CAPABLE) != 0) continue;
        GR_Texture_FreeGL(t);
    }
}

bool EmbeddedImages_Load(const uint8_t* chunk, uint32_t size, const uint8_t* file, uint64_t fileSize)
{
    // The old table goes first, so a failed load leaves no images instead of stale ones.
    EmbeddedImages_Free();
    if (chunk == nullptr || file == nullptr || chunk < file || size < 8) return false;
    auto chunkAt = static_cast<uint64_t>(chunk - file);
    // Compared by subtraction because chunkAt + size could wrap. The chunk must lie wholly inside
    // the file image.
    if (chunkAt > fileSize || fileSize - chunkAt < size) return false;
    auto word = [&](uint64_t at) {
        // Built byte by byte as little-endian, so the chunk needs no particular alignment.
        const uint8_t* p = chunk + at;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    if (word(0) != 1) return false;
    uint32_t n = word(4);
    // After the 8 header bytes come records of 8 bytes each, and the stored count is cut to those
    // that fit: a 40-byte chunk holds (40 - 8) / 8 = 4, even if it claims 100.
    uint32_t fits = (size - 8) / 8;
    if (n > fits) n = fits;
    if (n == 0) return true;
    // Cleared memory, because a name or entry that fails its checks below is simply left null
    // while its index is kept.
    s_images = static_cast<EmbeddedImage*>(MM_ALLOC_CLEAR(sizeof(EmbeddedImage) * n));
    if (s_images == nullptr) return false;
    s_imageCount = static_cast<int>(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Both words are offsets from the start of the file, not of the chunk; 0 means absent.
        uint32_t nameAt = word(8 + 8u * i), entryAt = word(12 + 8u * i);
        // A name is taken only if its terminating zero lies within the file, as
        // EmbeddedImages_Find runs strcmp and strstr on it.
        if (nameAt != 0 && nameAt < fileSize && std::memchr(file + nameAt, 0, static_cast<size_t>(fileSize - nameAt)))
            s_images[i].name = reinterpret_cast<const char*>(file + nameAt);
        // The entry is used in place, so it must fit completely before the end of the file and be
        // suitably aligned.
        if (entryAt != 0 && entryAt <= fileSize && fileSize - entryAt >= sizeof(ZRTPageEntry) &&
            PageEntryAligned(file + entryAt))
            s_images[i].entry = reinterpret_cast<ZRTPageEntry*>(const_cast<uint8_t*>(file + entryAt));
    }
    return true;
}

ZRTPageEntry* EmbeddedImages_Find(const char* name, bool substring)
{
    if (name == nullptr) return nullptr;
    for (int i = 0; i < s_imageCount; ++i) {
        const char* n = s_images[i].name;
        if (n == nullptr) continue;
        // The first match in table order wins: a substring search for "tree" returns "treetop" if
        // that comes before "tree". The result can be null for a matching name whose entry was
        // rejected.
        if (std::strcmp(n, name) == 0 || (substring && std::strstr(n, name) != nullptr)) return s_images[i].entry;
    }
    return nullptr;
}

int EmbeddedImages_Count() { return s_imageCount; }

void EmbeddedImages_Free()
{
    // Releases only the table; names and entries belong to the file image. Clearing the pointer
    // and count lets this run again and makes look-ups find nothing.
    MM_FREE(s_images);
    s_images = nullptr;
    s_imageCount = 0;
}

// Installs the getter, not the hook behind it, so a shell attached later is picked up.
void WindowModule_Install() { GR_Seams().windowHeight = WindowGetHeight; }
