/*
 * Owns the program's SDL window and its OpenGL context, and keeps the game's idea of the window in
 * step with what the system shows. Video, window and context are started in that order and are
 * ended together. A size asked for by the game is fitted to the screen and given to the window,
 * while the render size and the drawable size follow from it separately. The values in
 * g_ShellWindow exist without a window too, so many calls record a wish that takes effect later.
 * The graphics and window modules reach this code through the hooks it installs.
 */
#include "platform/shell_window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/window_module.h"
#include "platform/engine_state.h"
#include "platform/gl_view.h"
#include "platform/input_state.h"
#include "platform/vblank.h"
#include "platform/video_start.h"
#include "platform/view_input.h"
#include "world/header_chunk.h"

ShellWindowValues g_ShellWindow;
ShellFocusLinks g_ShellFocusLinks{};

namespace {

SDL_Window* s_window = nullptr;
// Outside Shell_CreateMainWindow the window and the context are either both set or both null: a
// failed context takes its window with it.
SDL_GLContext s_context = nullptr;
bool s_videoStarted = false;
// True only after an interval of 1 was asked for and accepted.
bool s_swapWaits = false;
// Outlives the window, so a caption set before there is one is used when it is created.
std::string s_caption;

// The size hints last given to the window system; "no maximum" is a size no
// screen has.
constexpr int kNoMaximum = 16384;
struct SizeHints {
    int minW, minH, maxW, maxH;
};
SizeHints s_hints{1, 1, kNoMaximum, kNoMaximum};

const ShellWindowValues kStartValues = {
    640, 480,          // requested
    640, 480,          // window
    640, 480,          // layer's requested
    640, 480,          // drawable
    1024, 768,         // graphics drawable
    0, 0,              // display
    0.0, 0.0,          // render size
    false, 0,          // full screen, cursor kind
    -1, -1, -1, -1,    // limits
    false, 0,          // vsync, options
    false, false, false, false,
    0, 0,              // backing size
    1.0,               // backing scale
};

// Visible area and origin of the screen the window is on (the first screen
// without a window).
bool WindowScreen(SDL_Rect* bounds, SDL_Rect* usable) {
    if (!s_videoStarted) return false;
    int index = s_window != nullptr ? SDL_GetWindowDisplayIndex(s_window) : 0;
    // SDL gives a negative index when it cannot tell the screen; the first one stands in.
    if (index < 0) index = 0;
    if (SDL_GetDisplayBounds(index, bounds) != 0) return false;
    // Failing to get the usable area is not an error: the whole screen is used instead.
    if (usable != nullptr && SDL_GetDisplayUsableBounds(index, usable) != 0) *usable = *bounds;
    return true;
}

// Asks the system, since g_ShellWindow.fullscreen can also change without a window. The desktop
// full-screen mode used by the toggle contains this flag bit, so the test covers it.
bool SystemShowsFullScreen() {
    return s_window != nullptr && (SDL_GetWindowFlags(s_window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void HideMouseCursor() {
    // The flag makes repeated calls harmless: however often the cursor was hidden, one show brings
    // it back.
    if (g_ShellWindow.cursorHidden) return;
    g_ShellWindow.cursorHidden = true;
    if (s_videoStarted) SDL_ShowCursor(SDL_DISABLE);
}

void ShowMouseCursor() {
    if (!g_ShellWindow.cursorHidden) return;
    g_ShellWindow.cursorHidden = false;
    if (s_videoStarted) SDL_ShowCursor(SDL_ENABLE);
}

// The user may resize the window only when the game allows it (option bit
// 6); until the options are applied it may.
void ApplyResizable() {
    if (s_window == nullptr) return;
    const ShellWindowValues& v = g_ShellWindow;
    const bool sizeable = !v.optionsApplied || (v.options & kOptionSizeable) != 0;
    SDL_SetWindowResizable(s_window, sizeable ? SDL_TRUE : SDL_FALSE);
}

// The game's window limits as the window system's size hints: a user resize
// stops at them. The hints are set only when they change, since setting them
// also moves the window to where SDL last saw it.
void ApplySizeLimits() {
    if (s_window == nullptr) return;
    const ShellWindowValues& v = g_ShellWindow;
    // SDL refuses a minimum below 1, so a limit that is not set (0 or -1) becomes 1.
    const int minW = v.minWidth > 0 ? v.minWidth : 1;
    const int minH = v.minHeight > 0 ? v.minHeight : 1;
    // A maximum below the minimum gives way to it.
    const int maxW = v.maxWidth >= 1 ? std::max(v.maxWidth, minW) : kNoMaximum;
    // For example, a minimum height of 480 with a maximum of 320 gives a maximum of 480.
    const int maxH = v.maxHeight >= 1 ? std::max(v.maxHeight, minH) : kNoMaximum;
    if (minW == s_hints.minW && minH == s_hints.minH && maxW == s_hints.maxW && maxH == s_hints.maxH) return;
    s_hints = SizeHints{minW, minH, maxW, maxH};
    SDL_SetWindowMaximumSize(s_window, maxW, maxH);
    SDL_SetWindowMinimumSize(s_window, minW, minH);
}

// The wait for the vertical blank: the window's swap, the display setting
// that display_reset changes, and the blanks a frame waits for at least.
void SetVSync(bool on) {
    g_ShellWindow.vsync = on;
    DisplaySetVsync(on);
    g_EngineFlags.defaultSwapInterval = on ? 1 : 0;
    // Does nothing while there is no context; the three values above are recorded all the same.
    ShellSetWaitForVBlank(on);
}

// Fits the requested size to the main screen and sizes the window's client
// area to it.
void SetContentSize() {
    SDL_Rect bounds{0, 0, 0, 0};
    SDL_Rect usable{0, 0, 0, 0};
    // The requested size is used as it is when no screen can be found.
    double w = g_ShellWindow.requestedWidth;
    double h = g_ShellWindow.requestedHeight;
    if (WindowScreen(&bounds, &usable)) {
        // A limit of -1 means none and must not enlarge the available height.
        double minHeight = g_ShellWindow.minHeight > 0 ? g_ShellWindow.minHeight : 0;
        Shell_FitContentSize(g_ShellWindow.requestedWidth, g_ShellWindow.requestedHeight, usable.w, usable.h,
                             minHeight, &w, &h);
    }
    if (!Console_IsQuiet()) printf("Setting content size to %f %f\n", w, h);
    // A full-screen window's size belongs to the system. SetWindowSize sets needsResize for that
    // case, and the size is applied on leaving.
    if (s_window != nullptr && !SystemShowsFullScreen()) {
        SDL_SetWindowSize(s_window, static_cast<int>(w), static_cast<int>(h));
    }
}

void UpdateRoomSize() {
    // The render size comes from the request, not from the fitted size, so the game's picture is
    // not cut down when the window has to shrink to fit the screen.
    int w = g_ShellWindow.requestedWidth;
    int h = g_ShellWindow.requestedHeight;
    SetContentSize();
    Shell_ApplyCursorRule();
    if (!SystemShowsFullScreen()) DebugConsole->Output("Not updating glView as not fullscreen (1)\n");
    Shell_SetRenderSize(w, h);
}

// The raw mouse position after the window moved under a still pointer.
void RefreshMousePosition() {
    if (s_window == nullptr) return;
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    int ww = 0;
    int wh = 0;
    SDL_GetWindowSize(s_window, &ww, &wh);
    View_UpdateMousePosInWindow(static_cast<float>(x), static_cast<float>(y), static_cast<float>(ww),
                                static_cast<float>(wh));
}

void EnteredFullScreen() {
    g_ShellWindow.fullscreen = true;
    WindowNoteFullscreen(true);
    Shell_ApplyCursorRule();
    DebugConsole->Output("windowDidEnterFullScreen\n");
}

void LeftFullScreen() {
    // SetWindowSize sets this flag when it is called in full screen. The system has already left
    // that mode here, and SetContentSize asks the system and not the fullscreen flag, so the
    // window can take its size before the flag is cleared.
    if (g_ShellWindow.needsResize) {
        DebugConsole->Output("Call to updateRoomSize as we exited full screen\n");
        UpdateRoomSize();
    }
    g_ShellWindow.fullscreen = false;
    WindowNoteFullscreen(false);
}

}  // namespace

void Shell_ResetWindowValues() { g_ShellWindow = kStartValues; }

// Its constructor runs during static initialisation. It stands below kStartValues and
// g_ShellWindow because objects of one file are initialised in order, so the start values are in
// place before main.
static struct ShellWindowValuesInit {
    ShellWindowValuesInit() { Shell_ResetWindowValues(); }
} s_valuesInit;

bool Shell_StartVideo(std::string* reason) {
    // A failed start is tried again at the next call, and a successful one is not repeated until
    // Shell_DestroyMainWindow clears the flag.
    if (!s_videoStarted) s_videoStarted = Video_StartOnDisplay(reason);
    return s_videoStarted;
}

// Ends with a shown window whose context was made current, or with neither; a headless run gets
// false before SDL is touched. When a window exists already it is kept and the answer is true.
bool Shell_CreateMainWindow(const char* caption, int width, int height) {
    if (g_SwitchHeadless) return false;
    // The render size is 0 after Shell_ForgetRenderSize, and only then does the existing window
    // take a new one. A repeated call otherwise changes nothing.
    if (s_window != nullptr) {
        // A next game in the same window renders at its own size.
        if (g_ShellWindow.renderWidth <= 0.0 || g_ShellWindow.renderHeight <= 0.0)
            Shell_SetRenderSize(width > 0 ? width : g_ShellWindow.windowWidth,
                                height > 0 ? height : g_ShellWindow.windowHeight);
        return true;
    }
    // A null caption keeps the text given earlier.
    if (caption != nullptr) s_caption = caption;
    if (!s_videoStarted) {
        std::string reason;
        if (!Shell_StartVideo(&reason)) {
            DebugConsole->Output("Unable to start the video system: %s\n", reason.c_str());
            return false;
        }
    }
    // SDL reads these attributes when the window and the context are made, so they must be set
    // before both. The reset drops values left over from earlier use.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    if (width <= 0) width = g_ShellWindow.windowWidth;
    if (height <= 0) height = g_ShellWindow.windowHeight;
    // Hidden until the set-up is finished. With high DPI allowed, the drawable can have more
    // pixels than the window has points, which is why backingScale is measured below.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    s_window = SDL_CreateWindow(s_caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (s_window == nullptr) {
        DebugConsole->Output("Unable to create the window: %s\n", SDL_GetError());
        return false;
    }
    // A new window has no hints yet. With the old values kept here, ApplySizeLimits could take the
    // limits as already given and skip them.
    s_hints = SizeHints{1, 1, kNoMaximum, kNoMaximum};
    s_context = SDL_GL_CreateContext(s_window);
    if (s_context == nullptr) {
        DebugConsole->Output("Unable to create the OpenGL context: %s\n", SDL_GetError());
        SDL_DestroyWindow(s_window);
        s_window = nullptr;
        return false;
    }
    SDL_GL_MakeCurrent(s_window, s_context);
    g_Engine.contextCreated = true;
    View_RequireClear();
    g_ShellWindow.windowWidth = width;
    g_ShellWindow.windowHeight = height;
    {
        int pw = 0, ph = 0, ww = 0, wh = 0;
        SDL_GL_GetDrawableSize(s_window, &pw, &ph);
        SDL_GetWindowSize(s_window, &ww, &wh);
        // Pixels per window point: 2560 over 1280 gives 2.0, and an unknown width gives 1.0. It
        // must be known before Shell_SetRenderSize, which multiplies by it.
        g_ShellWindow.backingScale = ww > 0 && pw > 0 ? static_cast<double>(pw) / ww : 1.0;
    }
    Shell_SetRenderSize(width, height);
    // Shell_SetRenderSize returns early when the size is unchanged, so the drawable size is
    // brought up to date here in any case.
    Shell_UpdateDrawableSize();
    VBlank_UpdateFromDisplay();
    SDL_ShowWindow(s_window);
    return true;
}

void Shell_ShowMainWindow() {
    if (s_window != nullptr) SDL_ShowWindow(s_window);
}

void Shell_DestroyMainWindow() {
    // Done while video still runs, because ShowMouseCursor reaches SDL only then.
    if (g_ShellWindow.cursorHidden) ShowMouseCursor();
    // The render target goes with the context it lives in.
    View_ReleaseRenderTarget();
    // Zeros keep the next Shell_SetRenderSize from returning early for an equal size: the released
    // render target has to be made again.
    g_ShellWindow.renderWidth = g_ShellWindow.renderHeight = 0.0;
    if (s_context != nullptr) SDL_GL_DeleteContext(s_context);
    if (s_window != nullptr) SDL_DestroyWindow(s_window);
    s_context = nullptr;
    s_window = nullptr;
    s_swapWaits = false;
    g_Engine.contextCreated = false;
    // Ends SDL's video part only; with the flag cleared, the next window starts it again.
    if (s_videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    s_videoStarted = false;
}

bool Shell_HasWindow() { return s_window != nullptr; }

namespace {
// What the game draws into is its window: the picture's size, whatever
// size the window is shown at (the view fits the picture into it).
void HookWindowSize(int* width, int* height) {
    *width = g_ShellWindow.windowWidth;
    *height = g_ShellWindow.windowHeight;
    // Without a window the size the game asked for stands; with one it is replaced by the
    // picture's size in pixels.
    if (s_window == nullptr) return;
    *width = g_ShellWindow.drawableWidth;
    *height = g_ShellWindow.drawableHeight;
}
int HookWindowWidth() {
    int w, h;
    HookWindowSize(&w, &h);
    return w;
}
int HookWindowHeight() {
    int w, h;
    HookWindowSize(&w, &h);
    return h;
}
void HookDrawableSize(int* width, int* height) {
    *width = g_ShellWindow.drawableWidth;
    *height = g_ShellWindow.drawableHeight;
}
// The cursor kind -1 (none) and -5 hide the system cursor while it is over
// the window; any other kind shows it.
void HookShowSystemCursor(bool show) {
    // The kind is stored beside the hidden flag because Shell_OnMouseExited clears that flag. When
    // the pointer returns, a kind of -1 makes Shell_ApplyCursorRule hide the cursor again.
    g_ShellWindow.cursorKind = show ? 0 : -1;
    if (show) {
        ShowMouseCursor();
    } else {
        HideMouseCursor();
    }
}
// The frame's mouse position of each device (drawable pixels), live or
// played back.
void HookRawMouse(int device, int* x, int* y) {
    *x = IO_GetMouseX(device);
    *y = IO_GetMouseY(device);
}
}  // namespace

// The functions look at s_window when they are called, not here, so the hooks can be installed
// before there is a window and still serve after it is replaced.
void Shell_InstallWindowHooks() {
    WindowHooks& h = Window_Hooks();
    h.setWindowSize = SetWindowSize;
    h.getWindowWidth = HookWindowWidth;
    h.getWindowHeight = HookWindowHeight;
    h.getDrawableSize = HookDrawableSize;
    h.setWindowPosition = SetWindowPosition;
    h.centreWindow = CentreWindow;
    h.getWindowX = GetWindowX;
    h.getWindowY = GetWindowY;
    h.propagateGameName = Shell_SetWindowCaption;
    h.showSystemCursor = HookShowSystemCursor;
    h.setMousePosition = SetMousePosition;
    h.getScreenRects = ShellGetScreenRects;
    h.getRawMouse = HookRawMouse;
    // The game's option word, from the data file's header.
    h.applyWindowOptions = [] { ShellSetWindowOptions(g_GameHeader.windowFlags); };
    h.setWindowLimits = Shell_SetWindowLimits;
    // A display reset (window_set_fullscreen, action_fullscreen,
    // display_reset) brings the window in line with the game's wishes.
    GR_Seams().applyDisplaySettings = [] {
        ShellGraphicsReset();
        return true;
    };
}

bool Shell_IsMinimised() {
    return s_window != nullptr && (SDL_GetWindowFlags(s_window) & SDL_WINDOW_MINIMIZED) != 0;
}
void* ShellGetWindow() { return s_window; }
void* ShellGetGLContext() { return s_context; }

bool Shell_MakeContextCurrent() {
    // SDL reports success as 0.
    return s_window != nullptr && s_context != nullptr && SDL_GL_MakeCurrent(s_window, s_context) == 0;
}

void ShellSetWaitForVBlank(bool on) {
    if (s_context == nullptr) return;
    // The result is kept because a driver may refuse the interval: asked for and refused leaves
    // s_swapWaits false, so it tells what swaps do and not what was wished.
    const bool took = SDL_GL_SetSwapInterval(on ? 1 : 0) == 0;
    s_swapWaits = on && took;
}

bool Shell_SwapWaitsForVBlank() { return s_swapWaits; }

void Shell_SwapBuffers() {
    if (s_window != nullptr) SDL_GL_SwapWindow(s_window);
}

void Shell_SetWindowCaption(const char* caption) {
    // Null clears the caption here, whereas Shell_CreateMainWindow takes null as "keep the old
    // one".
    s_caption = caption != nullptr ? caption : "";
    if (s_window != nullptr) SDL_SetWindowTitle(s_window, s_caption.c_str());
}

const char* Shell_GetWindowCaption() { return s_caption.c_str(); }

void Shell_UpdateDrawableSize() {
    if (s_window == nullptr) return;
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(s_window, &w, &h);
    g_ShellWindow.backingWidth = w;
    g_ShellWindow.backingHeight = h;
    // w and h go in as the window's real pixels and may come back changed to the picture's size.
    // The backing values are therefore stored before this call, the drawable values after it.
    View_PictureSize(&w, &h);
    g_ShellWindow.drawableWidth = w;
    g_ShellWindow.drawableHeight = h;
    g_ShellWindow.gfxDrawableWidth = w;
    g_ShellWindow.gfxDrawableHeight = h;
    GR_SetRenderSize(w, h);
}

void Shell_SetRenderSize(double width, double height) {
    // Nothing is recorded without a context, so the same size is not mistaken for an unchanged one
    // once a context exists.
    if (s_context == nullptr) {
        DebugConsole->Output("Nil context detected \n");
        return;
    }
    if (width == g_ShellWindow.renderWidth && height == g_ShellWindow.renderHeight) return;
    g_ShellWindow.renderWidth = width;
    g_ShellWindow.renderHeight = height;
    View_RequireClear();
    // The size is in window points and the target in pixels: 640 x 480 at a scale of 2.0 needs a
    // target of 1280 x 960.
    const double targetWidth = width * g_ShellWindow.backingScale;
    const double targetHeight = height * g_ShellWindow.backingScale;
    View_SetRenderTargetSize(targetWidth, targetHeight);
    Shell_UpdateDrawableSize();
    SDL_Rect bounds;
    // The whole screen is wanted here, not the part free of panels, so no usable area is asked
    // for.
    if (WindowScreen(&bounds, nullptr)) {
        g_ShellWindow.displayWidth = bounds.w;
        g_ShellWindow.displayHeight = bounds.h;
        DisplaySetSize(bounds.w, bounds.h);
    }
    DebugConsole->Output("!!!!########  rendersize=(%f,%f) - displayWidthHeight(%d,%d)\n", targetWidth, targetHeight,
                         g_ShellWindow.drawableWidth, g_ShellWindow.drawableHeight);
}

void Shell_ForgetRenderSize() {
    // Shell_CreateMainWindow takes zeros as the sign that a next game may set its own size in the
    // window that stays open.
    g_ShellWindow.renderWidth = g_ShellWindow.renderHeight = 0.0;
    View_ReleaseRenderTarget();
}

void ShellSetWindowOptions(uint32_t options) {
    ShellWindowValues& v = g_ShellWindow;
    v.options = options;
    // The bit can only switch this on; a word without it leaves the value as it was.
    if (options & kOptionAutoHide) v.autoHide = true;
    CentreWindow();
    SetTextureInterpolation((options & kOptionInterpolate) != 0);
    // Without the bit the cursor is hidden, but with it nothing is shown here: a cursor hidden
    // earlier stays hidden.
    if (!(options & kOptionShowCursor)) HideMouseCursor();
    SetVSync((options & kOptionWaitVBlank) != 0);
    // Must come before ApplyResizable, which lets the user resize for as long as this is false,
    // whatever the option says.
    v.optionsApplied = true;
    ApplyResizable();
    ApplySizeLimits();
    if (s_window != nullptr) {
        SDL_ShowWindow(s_window);
        SDL_RaiseWindow(s_window);
    }
}

void ShellHideCursor() { HideMouseCursor(); }
void ShellShowCursor() { ShowMouseCursor(); }

void Shell_ApplyCursorRule() {
    // Either sign is enough to hide. The kind matters after the pointer has left the window, when
    // the flag is already cleared.
    if (g_ShellWindow.cursorHidden || g_ShellWindow.cursorKind == -1) {
        HideMouseCursor();
    } else {
        ShowMouseCursor();
    }
}

void Shell_OnMouseEntered() { Shell_ApplyCursorRule(); }
// Outside the window the cursor is shown whatever its kind, without changing the kind.
void Shell_OnMouseExited() { ShowMouseCursor(); }

void SetWindowSize(int width, int height) {
    ShellWindowValues& v = g_ShellWindow;
    if (width == v.windowWidth && height == v.windowHeight) return;
    // Stored as asked first, since UpdateRoomSize works from the requested size and, without a
    // window, these values remain.
    v.requestedWidth = v.windowWidth = v.layerRequestedWidth = width;
    v.requestedHeight = v.windowHeight = v.layerRequestedHeight = height;
    UpdateRoomSize();
    // The fit to the screen or the size limits may have given the window another size, so the
    // stored sizes are read back from it. A request of 1920 x 1200 on a usable area of 1280 x 800
    // is stored as 1280 x 800.
    if (s_window != nullptr && !SystemShowsFullScreen()) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(s_window, &w, &h);
        v.requestedWidth = v.windowWidth = v.layerRequestedWidth = w;
        v.requestedHeight = v.windowHeight = v.layerRequestedHeight = h;
    }
    if (SystemShowsFullScreen()) {
        v.needsResize = true;
        DebugConsole->Output("Setting needs resize flag in setwindowsize\n");
    }
}

void SetWindowPosition(int x, int y) {
    if (g_ShellWindow.fullscreen || s_window == nullptr) return;
    SDL_SetWindowPosition(s_window, x, y);
    RefreshMousePosition();
}

void CentreWindow() {
    if (g_ShellWindow.fullscreen || s_window == nullptr) return;
    SDL_Rect bounds;
    if (!WindowScreen(&bounds, nullptr)) return;
    int w = g_ShellWindow.windowWidth;
    int h = g_ShellWindow.windowHeight;
    // The screen's origin keeps the window on its own screen: 640 wide on a screen that starts at
    // 1920 and is 1920 wide gives x = 1920 + 640 = 2560. The size is the recorded one, not one
    // asked from SDL.
    SDL_SetWindowPosition(s_window, bounds.x + (bounds.w - w) / 2, bounds.y + (bounds.h - h) / 2);
}

int GetWindowX() {
    if (s_window == nullptr) return 0;
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(s_window, &x, &y);
    return x;
}

int GetWindowY() {
    if (s_window == nullptr) return 0;
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(s_window, &x, &y);
    SDL_Rect bounds;
    if (!WindowScreen(&bounds, nullptr)) return y;
    // Counted from the top of the window's screen: y = 1180 on a screen that starts at 1080 gives
    // 100.
    return y - bounds.y;
}

// The order is minimum then maximum, width before height, and a value below 1 sets no limit.
// Without a window the values are just stored; ShellSetWindowOptions applies them later.
void Shell_SetWindowLimits(int minWidth, int maxWidth, int minHeight, int maxHeight) {
    g_ShellWindow.minWidth = minWidth;
    g_ShellWindow.maxWidth = maxWidth;
    g_ShellWindow.minHeight = minHeight;
    g_ShellWindow.maxHeight = maxHeight;
    ApplySizeLimits();
}

// Returns the number of screens and gives the caller a block from calloc with eight doubles for
// each, to be released with free. When the result is 0, out is null.
int ShellGetScreenRects(double x1, double y1, double x2, double y2, double** out) {
    *out = nullptr;
    if (!s_videoStarted) return 0;
    int count = SDL_GetNumVideoDisplays();
    if (count <= 0) return 0;
    ShellScreen* screens = static_cast<ShellScreen*>(calloc(static_cast<size_t>(count), sizeof(ShellScreen)));
    double* rects = static_cast<double*>(calloc(static_cast<size_t>(count) * 8, sizeof(double)));
    // Either allocation may have failed alone; free accepts null, so both are passed to it.
    if (screens == nullptr || rects == nullptr) {
        free(screens);
        free(rects);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        SDL_Rect b{0, 0, 0, 0};
        // If this fails, the rectangle stays zero and the screen's eight values all come out as 0.
        SDL_GetDisplayBounds(i, &b);
        screens[i] = ShellScreen{static_cast<double>(b.x), static_cast<double>(b.y), static_cast<double>(b.w),
                                 static_cast<double>(b.h)};
    }
    Shell_ComputeScreenRects(screens, count, x1, y1, x2, y2, rects);
    free(screens);
    *out = rects;
    return count;
}

void SetMousePosition(int x, int y) {
    if (s_window == nullptr) return;
    // Moving the pointer while another program has the focus would take it out of the user's hand
    // there.
    if ((SDL_GetWindowFlags(s_window) & SDL_WINDOW_INPUT_FOCUS) == 0) return;
    // x and y are pixels of the picture; the window takes points, and shows
    // the picture over its fill rectangle. The pointer reads back as (x, y).
    int ww = 0;
    int wh = 0;
    SDL_GetWindowSize(s_window, &ww, &wh);
    // Start values that stand if the call below does not write them.
    int px = x;
    int py = y;
    View_PictureToWindow(x, y, static_cast<float>(ww), static_cast<float>(wh), &px, &py);
    SDL_WarpMouseInWindow(s_window, px, py);
}

void Shell_ToggleFullScreen() {
    if (s_window == nullptr) {
        // With no window there is nothing to switch, so only the game's view of the state flips.
        g_ShellWindow.fullscreen = !g_ShellWindow.fullscreen;
        return;
    }
    // The direction comes from what the system shows, so the toggle stays right if the noted flag
    // differs.
    bool entering = !SystemShowsFullScreen();
    // The desktop variant keeps the screen's video mode and stretches the window over it. A failed
    // switch returns before any state is noted.
    if (SDL_SetWindowFullscreen(s_window, entering ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        DebugConsole->Output("Unable to switch full screen: %s\n", SDL_GetError());
        return;
    }
    if (entering) {
        EnteredFullScreen();
    } else {
        LeftFullScreen();
    }
    // Both directions change the number of pixels behind the window.
    Shell_UpdateDrawableSize();
}

void Shell_SafeToggleFullScreen() {
    if (g_ShellWindow.options & kOptionSwitchFullScreen) Shell_ToggleFullScreen();
}

void ShellGraphicsReset() {
    // The window layer keeps what the game asked for (window_set_fullscreen,
    // action_fullscreen) and the vertical sync of display_reset.
    const bool wanted = WindowGetFullscreen();
    // Read once, before any switch: it decides whether one is needed, and it is the state noted
    // when switching is refused.
    const bool shows = SystemShowsFullScreen();
    if (wanted != shows) {
        if (s_window != nullptr && (g_ShellWindow.options & kOptionSwitchFullScreen)) {
            Shell_ToggleFullScreen();
        } else {
            // Switching is not allowed (or there is no window): the window
            // stays as it is, and the game reads that.
            g_ShellWindow.fullscreen = shows;
            WindowNoteFullscreen(shows);
        }
    }
    DebugConsole->Output("Calling GraphicsResetM\n");
    // Runs even when the full-screen state already agrees, since the reset may have been called
    // for the vertical sync alone.
    SetVSync(DisplayGetVsync());
}

int Shell_GetDisplayRefreshRate() {
    if (!s_videoStarted) return 60;
    int index = s_window != nullptr ? SDL_GetWindowDisplayIndex(s_window) : 0;
    SDL_DisplayMode mode;
    // The order matters: mode is read only after the query has filled it. SDL gives a rate of 0
    // when it is unknown, and 60 is used then too.
    if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0 || mode.refresh_rate <= 0) return 60;
    return mode.refresh_rate;
}

bool Shell_GetDisplayDPI(float* x, float* y) {
    *x = *y = 0.0f;
    if (s_window == nullptr) return false;
    int index = SDL_GetWindowDisplayIndex(s_window);
    if (index < 0) index = 0;
    float h = 0.0f, v = 0.0f;
    // The diagonal value is not needed, so null is passed for it. On failure the caller keeps the
    // zeros written at the start.
    if (SDL_GetDisplayDPI(index, nullptr, &h, &v) != 0) return false;
    *x = h;
    *y = v;
    return true;
}

void Shell_OnFocusChanged(bool focused) {
    // The sense is reversed: losing the focus requests a pause with true, and gaining it sends
    // false. Nothing happens while no link is set.
    if (g_ShellFocusLinks.pauseRequest != nullptr) g_ShellFocusLinks.pauseRequest(!focused);
}

void Shell_OnWindowResized(int width, int height) {
    DebugConsole->Output("window width = %f, window height = %f\n", static_cast<double>(width),
                         static_cast<double>(height));
    // Before the options are applied the limits do not count yet, and in full screen the system
    // chooses the size.
    if (s_window != nullptr && g_ShellWindow.optionsApplied && !SystemShowsFullScreen()) {
        // A window manager may ignore the limits; the window keeps to them.
        double w = width;
        double h = height;
        Shell_ConstrainResize(width, height, 0.0, 0.0, g_ShellWindow.windowWidth, g_ShellWindow.windowHeight, &w,
                              &h);
        // Set only when the size must change. Setting it brings another resize event, and that one
        // finds the size already within the limits, which ends the round.
        if (static_cast<int>(w) != width || static_cast<int>(h) != height) {
            SDL_SetWindowSize(s_window, static_cast<int>(w), static_cast<int>(h));
        }
    }
    View_RequireClear();
    // The drawable follows the window whether or not its size was corrected.
    Shell_UpdateDrawableSize();
}

// Fits the width first and then the height, scaling the other side by the same ratio to keep the
// shape. A request of 1920 x 1200 with 1280 x 720 visible and no minimum height becomes 1280 x 800
// (ratio 1.5), then about 1152 x 720. A size that already fits is not enlarged.
void Shell_FitContentSize(int requestedWidth, int requestedHeight, double visibleWidth, double visibleHeight,
                          double minHeight, double* outWidth, double* outHeight) {
    double w = requestedWidth;
    double h = requestedHeight;
    // The minimum height is taken off the visible height: 800 visible with a minimum of 200 leaves
    // 600 for the window.
    double available = visibleHeight - minHeight;
    if (w > visibleWidth && visibleWidth > 0.0) {
        float ratio = static_cast<float>(w / visibleWidth);
        h = h / ratio;
        w = visibleWidth;
    }
    // An available height of 0 or less skips this step, which avoids a division by zero and a
    // negative size.
    if (h > available && available > 0.0) {
        float ratio = static_cast<float>(h / available);
        w = w / ratio;
        h = available;
    }
    *outWidth = w;
    *outHeight = h;
}

void Shell_ConstrainResize(double proposedWidth, double proposedHeight, double dw, double dh, double currentWidth,
                           double currentHeight, double* outWidth, double* outHeight) {
    const ShellWindowValues& v = g_ShellWindow;
    // A window the game does not let the user resize goes back to its current size, whatever was
    // proposed.
    if (v.optionsApplied && !(v.options & kOptionSizeable)) {
        *outWidth = currentWidth;
        *outHeight = currentHeight;
        return;
    }
    // dw and dh widen the limits, for a proposed size that includes more than the client area.
    // With limits of 320 and 800 and dw = 0, a proposed 1000 becomes 800 and a proposed 200
    // becomes 320.
    double w = std::fmax(proposedWidth, v.minWidth + dw);
    if (v.maxWidth >= 1) w = std::fmin(w, v.maxWidth + dw);
    double h = std::fmax(proposedHeight, v.minHeight + dh);
    if (v.maxHeight >= 1) h = std::fmin(h, v.maxHeight + dh);
    *outWidth = w;
    *outHeight = h;
}

void Shell_ComputeScreenRects(const ShellScreen* screens, int count, double x1, double y1, double x2, double y2,
                              double* out) {
    // Writes eight values for each screen: the overlap with the given rectangle first, then the
    // screen itself, both as left, top, right, bottom and not as sizes. out must have room for
    // count * 8 doubles.
    for (int i = 0; i < count; ++i) {
        const ShellScreen& s = screens[i];
        double* r = out + static_cast<size_t>(i) * 8;
        double left = s.x;
        double top = s.y;
        double right = s.x + s.width;
        double bottom = s.y + s.height;
        r[4] = left;
        r[5] = top;
        r[6] = right;
        r[7] = bottom;
        // The comparisons are strict, so rectangles that merely touch do not overlap. With screens
        // from 0 to 1920 and from 1920 to 3840, a span from 1800 to 2000 gives 1800 to 1920 on the
        // first and 1920 to 2000 on the second.
        if (left < x2 && top < y2 && x1 < right && y1 < bottom) {
            r[0] = std::fmax(left, x1);
            r[1] = std::fmax(top, y1);
            r[2] = std::fmin(right, x2);
            r[3] = std::fmin(bottom, y2);
        } else {
            // Zeros mark a screen without overlap, so the entries still line up with the screens'
            // numbers.
            r[0] = r[1] = r[2] = r[3] = 0.0;
        }
    }
}
