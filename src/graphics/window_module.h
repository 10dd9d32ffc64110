// The engine's side of the game window: the size, colour, caption, cursor
// and full-screen wishes forwarded to the shell, the letterbox rectangle of
// the application surface, the 32 view slots that convert window positions
// to room positions and back, the texture flush and the embedded images.
// The shell, the room and the application surface are reached through
// WindowHooks; without them the module works on its stored values alone.
#pragma once
#include <cstdint>

struct ZRTPageEntry;

struct WindowHooks {
    // Shell (window layer).
    void (*setWindowSize)(int width, int height);
    void (*setWindowPosition)(int x, int y);
    void (*centreWindow)();
    int (*getWindowX)();
    int (*getWindowY)();
    int (*getWindowWidth)();
    int (*getWindowHeight)();
    void (*getDrawableSize)(int* width, int* height);
    void (*propagateGameName)(const char* caption);
    void (*showSystemCursor)(bool show);
    void (*setMousePosition)(int x, int y);
    // count x 8 doubles in a malloc block that the caller frees.
    int (*getScreenRects)(double x1, double y1, double x2, double y2, double** out);
    void (*applyWindowOptions)();
    // The game's limits of the window's size (-1: none).
    void (*setWindowLimits)(int minWidth, int maxWidth, int minHeight, int maxHeight);
    // The GL view: its mouse offsets and initial frame size.
    void (*setViewMouseOffsets)(int x, int y);
    void (*setViewFrameSize)(int width, int height);
    void (*getRawMouse)(int device, int* x, int* y);
    // Application surface size (surfaces).
    void (*getAppSurfaceSize)(int* width, int* height);
    // Room and cameras.
    bool (*hasRoom)();
    void (*getRoomSize)(int* width, int* height);
    bool (*roomViewVisible)(int slot);
    bool (*usesCameras)();
    // The camera's view-projection matrix (16 floats, row-major) or its
    // inverse; false when the camera does not exist.
    bool (*cameraViewProjection)(int camera, bool inverse, float out[16]);
};

WindowHooks& Window_Hooks();
void Window_ResetHooks();

struct ViewSlot {
    bool active;
    float viewX, viewY, viewWidth, viewHeight;
    float portX, portY, portWidth, portHeight;
    float angle;  // degrees
    int32_t surface;
    int32_t camera;
};
constexpr int WINDOW_VIEW_SLOTS = 32;

void WindowModuleInit();
// Start-up: the window of the game data header's size.
void GR_CreateWindow(int width, int height);

int WindowGetRequestedWidth();
int WindowGetRequestedHeight();
// The shell's callbacks and the room drawing record a new requested size.
void WindowSetRequestedSize(int width, int height);
void WindowSetColour(uint32_t colour);
uint32_t WindowGetColour();
void WindowSetCaption(const char* caption);
const char* WindowGetCaption();
void WindowSetFullscreen(bool on);
bool WindowGetFullscreen();
// The shell records entering and leaving full screen without a reset.
void WindowNoteFullscreen(bool on);
bool Window_DisplayResetRequested();
void Window_ClearDisplayResetRequest();
// display_reset: the main loop resets the display before its next step.
void Window_RequestDisplayReset();
void WindowSetCursor(int kind);
int WindowGetCursor();
void WindowSetPosition(int x, int y);
void WindowSetSize(int width, int height);
void WindowSetRectangle(int x, int y, int width, int height);
void WindowCenter();
int WindowGetX();
int WindowGetY();
int WindowGetWidth();
int WindowGetHeight();
int WindowGetVisibleRects(double x1, double y1, double x2, double y2, double** out);
void WindowMouseSet(int x, int y);
void WindowSetMinWidth(int v);
void WindowSetMaxWidth(int v);
void WindowSetMinHeight(int v);
void WindowSetMaxHeight(int v);
void WindowGetLimits(int* minWidth, int* maxWidth, int* minHeight, int* maxHeight);

void WindowSetKeepAspect(bool on);
bool WindowGetKeepAspect();
void WindowSetAppSurfaceEnabled(bool on);
bool WindowGetAppSurfaceEnabled();
void WindowSetAppSurfaceEnabledLastFrame(bool on);
bool WindowGetAppSurfaceEnabledLastFrame();

void GetAppSurfaceRect(int* x1, int* y1, int* x2, int* y2);

void ViewEnable(int slot, int surface, int camera, float portX, float portY, float portWidth, float portHeight,
                float viewX, float viewY, float viewWidth, float viewHeight, float angle);
void ViewDisable(int slot);
const ViewSlot* ViewGetSlot(int slot);
int ViewActiveCount();
// The two port-space scale factors computed by the room drawing.
void ViewSetScale(float sx, float sy);

void ViewWindowToRoom(int slot, float wx, float wy, int* rx, int* ry);
void ViewRoomToWindow(int slot, float x, float y, int* px, int* py);
int ViewAtWindowPoint(float wx, float wy);
void WindowToRoom(float wx, float wy, int* rx, int* ry);
int ViewsMouseX(int device);
int ViewsMouseY(int device);
int WindowViewMouseX(int slot);
int WindowViewMouseY(int slot);
int WindowMouseX();
int WindowMouseY();

// Releases OpenGL textures (all: render targets and uploaded images too).
void TextureFlush(bool all);

// The EMBI chunk inside the file image; false unless version 1.
bool EmbeddedImages_Load(const uint8_t* chunk, uint32_t size, const uint8_t* file, uint64_t fileSize);
ZRTPageEntry* EmbeddedImages_Find(const char* name, bool substring);
int EmbeddedImages_Count();
void EmbeddedImages_Free();

// Installs the window height in the device seams.
void WindowModule_Install();
