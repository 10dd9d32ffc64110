// The view's frame bracket, as the engine state machine calls it around every
// step: beginRender makes the window's context current and opens a frame on
// the view's primary render target (drawing the splash when asked),
// endRender closes it, shows the target's picture in the window, waits for
// the vertical blanks the tick chose and presents it.
#pragma once
#include <cstdint>

class GLRenderTarget;

void View_BeginRender(bool drawSplash);
// `flip`: the tick drew and presented a frame. The swap happens for such a
// frame and for a splash; a step that drew nothing (paused, a room change
// pending) leaves the window showing the last frame.
void View_EndRender(bool flip);
// Of the perFrame vertical blanks the tick chose for a frame, those the view
// waits for itself before the swap (none when perFrame is 0 or less).
int32_t View_BlanksWaitedBeforeSwap(int32_t perFrame, bool swapWaits, bool swapped);
// The next frame clears its target first (a new context, a new size).
void View_RequireClear();

// The primary render target, width x height pixels (the render size times
// the backing scale). Made at once outside a frame; during one (a game that
// sets its window size in a step) when that frame has been shown, which it
// is from the target it began on.
void View_SetRenderTargetSize(double width, double height);
// The target frames draw into; null while they go straight into the window.
const GLRenderTarget* View_PrimaryRenderTarget();
// Lets the target go (at once outside a frame, else after the frame is
// shown): a game's end and the window's.
void View_ReleaseRenderTarget();
// The size in pixels of the picture the engine draws: the primary render
// target's (also of one still to be made). False when frames go straight
// into the window: there is no target, or the driver could not complete one.
bool View_PictureSize(int* width, int* height);
// Where the picture lies in the view of boundsWidth x boundsHeight points
// (x, y, width, height from the top left): as large as it fits with its
// shape kept, centred, exactly as the frame's end shows it; the whole view
// without a target.
void View_GetTrackingFillRect(float boundsWidth, float boundsHeight, float out[4]);
// A point of the view (points from the top left; the view is boundsWidth x
// boundsHeight) in the picture's pixels, through the tracking fill
// rectangle: a point in a bar lies outside the picture.
void View_WindowToPicture(float x, float y, float boundsWidth, float boundsHeight, float* pictureX, float* pictureY);
// The other way, for placing the pointer: the whole view point that the
// mouse conversion (View_UpdateMousePosInWindow) reads back as the picture
// pixel (x, y), wherever the picture is shown at least at its own size.
void View_PictureToWindow(int x, int y, float boundsWidth, float boundsHeight, int* windowX, int* windowY);
// The view's mouse position from a point of the view, mapped the same way.
void View_UpdateMousePosInWindow(float x, float y, float boundsWidth, float boundsHeight);
