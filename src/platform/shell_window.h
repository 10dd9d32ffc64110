// The main window and its OpenGL context, screens, full screen and the cursor.
// The window layer of the graphics device reaches the window only through the
// functions here. "-headless" never opens a window: every function then works
// on the stored values alone.
#pragma once
#include <cstdint>
#include <string>

// Game option bits (the data file header's option word) read here.
constexpr uint32_t kOptionFullScreen = 1u << 0;
constexpr uint32_t kOptionWaitVBlank = 1u << 1;
constexpr uint32_t kOptionInterpolate = 1u << 3;
constexpr uint32_t kOptionShowCursor = 1u << 5;
constexpr uint32_t kOptionSizeable = 1u << 6;
constexpr uint32_t kOptionSwitchFullScreen = 1u << 7;
constexpr uint32_t kOptionAutoHide = 1u << 8;

struct ShellWindowValues {
    int32_t requestedWidth, requestedHeight;            // client size the game asks for
    int32_t windowWidth, windowHeight;                  // 640 x 480 at start
    int32_t layerRequestedWidth, layerRequestedHeight;  // the window layer's copy
    // The picture the engine draws, in pixels: the view's render target
    // (the render size times the backing scale), or the window's backing
    // size while frames go straight into the window.
    int32_t drawableWidth, drawableHeight;              // mouse mapping
    int32_t gfxDrawableWidth, gfxDrawableHeight;        // graphics copy
    int32_t displayWidth, displayHeight;                // the main screen
    double renderWidth, renderHeight;                   // the size the game renders at (0: none yet)
    bool fullscreen;          // owned by the window layer; written on entering and leaving
    int32_t cursorKind;       // -1: no cursor
    int32_t minWidth, maxWidth, minHeight, maxHeight;  // -1: no limit
    bool vsync;
    uint32_t options;         // the game's option word, kept by ShellSetWindowOptions
    bool cursorHidden;        // the shell has hidden the system cursor
    bool autoHide;
    bool optionsApplied;
    bool needsResize;         // a size was set while in full screen
    int32_t backingWidth, backingHeight;  // the window's own size in pixels
    double backingScale;      // pixels per point of the window, 1.0 until it exists
};
extern ShellWindowValues g_ShellWindow;

// Puts every value back to its start (tests; a new game).
void Shell_ResetWindowValues();

// Opens the main window (hidden until the options are applied) with an
// OpenGL compatibility-profile context, double buffered, 8-bit RGBA, an
// 8-bit stencil for clip layers drawn straight to the window and no depth
// (the render targets carry their own), without asking for an
// accelerated visual so that a software renderer serves; the engine state
// machine then presents frames through it. False under "-headless" or when
// no window or context can be made (logged).
bool Shell_CreateMainWindow(const char* caption, int width, int height);
// Starts the window system's video (platform/video_start.h). False, with the
// reason, when no display server answers, also after the time a slow one
// is given.
bool Shell_StartVideo(std::string* reason);
void Shell_DestroyMainWindow();
// Points the window module's size hooks at the main window, so that a size
// the game sets (a room's size at room start, window_set_size) resizes the
// real window and what the module reports is the window's real size.
void Shell_InstallWindowHooks();
bool Shell_HasWindow();
// Shows the main window when there is one (the splash state shows the view).
void Shell_ShowMainWindow();
// True while the window is minimised (the game then runs no steps).
bool Shell_IsMinimised();

// The window (an SDL_Window) and its OpenGL context, null without a window.
void* ShellGetWindow();
void* ShellGetGLContext();
bool Shell_MakeContextCurrent();
void ShellSetWaitForVBlank(bool on);
// True while the buffer swap itself waits for the vertical blank (the wait
// was asked for and the driver took it).
bool Shell_SwapWaitsForVBlank();
// Shows the frame drawn into the back buffer.
void Shell_SwapBuffers();

void Shell_SetWindowCaption(const char* caption);
const char* Shell_GetWindowCaption();  // never null

// The view's render size: stores it, gives the view a render target of the
// size times the backing scale, refreshes the drawable and display sizes and
// tells the graphics layer. The same size again keeps the target. Logs "Nil
// context detected " without a context.
void Shell_SetRenderSize(double width, double height);
// A game's end: the view lets its render target go and the render size is
// forgotten, so that the next game's window sets its own.
void Shell_ForgetRenderSize();
// Refreshes the window's backing size and the two drawable copies (each
// frame).
void Shell_UpdateDrawableSize();

// Window options, sizes and position.
void ShellSetWindowOptions(uint32_t options);
void ShellHideCursor();
void ShellShowCursor();
void SetWindowSize(int width, int height);
void SetWindowPosition(int x, int y);
void CentreWindow();
int GetWindowX();
int GetWindowY();
// Window size limits (window_set_min_width ...); -1 is no limit.
void Shell_SetWindowLimits(int minWidth, int maxWidth, int minHeight, int maxHeight);
// Visible parts of every screen for a rectangle in top-left coordinates: a new
// block (malloc) of count x 8 doubles in *out, released by the caller; none
// when there are no screens.
int ShellGetScreenRects(double x1, double y1, double x2, double y2, double** out);
void SetMousePosition(int x, int y);
void ShellGraphicsReset();
void Shell_ToggleFullScreen();
void Shell_SafeToggleFullScreen();
// The refresh rate of the window's screen in Hz (60 when unknown).
int Shell_GetDisplayRefreshRate();
// Horizontal and vertical dots per inch of the window's screen; both 0 (and
// false) without a window or when the system does not know them.
bool Shell_GetDisplayDPI(float* x, float* y);

// The game's pause event follows the window's keyboard focus: losing it
// raises the pause request of the platform built-ins, regaining it withdraws
// the request. Engine_Wire fills the link.
struct ShellFocusLinks {
    void (*pauseRequest)(bool raised);
};
extern ShellFocusLinks g_ShellFocusLinks;

// Window events, from the event pump.
void Shell_OnFocusChanged(bool focused);
void Shell_OnWindowResized(int width, int height);
void Shell_OnMouseEntered();
void Shell_OnMouseExited();
// The cursor rule: hidden while the shell hides it or the cursor kind is -1.
void Shell_ApplyCursorRule();

// The pieces of the rules above that need no window.
struct ShellScreen {
    double x, y, width, height;  // top-left coordinates
};
// Fits the requested size into a screen's visible area less minHeight.
void Shell_FitContentSize(int requestedWidth, int requestedHeight, double visibleWidth, double visibleHeight,
                          double minHeight, double* outWidth, double* outHeight);
// The size a user resize ends at (decoration dw x dh).
void Shell_ConstrainResize(double proposedWidth, double proposedHeight, double dw, double dh, double currentWidth,
                           double currentHeight, double* outWidth, double* outHeight);
// Fills count x 8 doubles: the visible part of each screen, then the screen.
void Shell_ComputeScreenRects(const ShellScreen* screens, int count, double x1, double y1, double x2, double y2,
                              double* out);
