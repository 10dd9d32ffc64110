// The OpenGL side of the view's frame bracket. A frame of the window is a new
// level of the framebuffer stack over the window's level 0; it draws into the
// view's primary render target (or, without a usable one, straight into the
// window's back buffer), and its end shows the target's picture in the
// window's back buffer for the buffer swap that follows.
#pragma once

class GLRenderTarget;

// Opens a frame: level 0 takes the window's size in pixels; the new level
// draws into `target` when it is ok, else into the window; viewport and
// scissor over what it draws into, scissor test off, all four colour
// channels writable, clear values black and depth 1; the colour and depth
// buffers are cleared when `clear` is set. Returns the stack depth below the
// frame (for GR_WindowFrameEnd).
int GR_WindowFrameBegin(int windowWidth, int windowHeight, const GLRenderTarget* target, bool clear);
// Hands the frame over to the engine's drawing: the colour mask as it was
// before the frame, scissor test, blending and depth test on; the render-state
// record sends every state again at its next flush, since these calls went
// around it.
void GR_WindowFrameReady();
// Where a picture of the given shape is shown in the window (x, y, width,
// height in pixels from the top left): as large as it fits, centred. A
// picture of the window's own shape fills it.
void GR_WindowFramePlacement(int windowWidth, int windowHeight, float aspectWbyH, int out[4]);
// Closes the frame: the stack back to `depthBelow` (a frame leaves no render
// target of its own behind; at the bottom the window's framebuffer is bound),
// the picture of `shown` (when not null and ok) put into the window's back
// buffer at its placement, and a wait for the GPU to finish. With `flip` the
// viewport and scissor are set over the window for whatever draws before the
// next frame.
void GR_WindowFrameEnd(int depthBelow, int windowWidth, int windowHeight, const GLRenderTarget* shown, bool flip);
