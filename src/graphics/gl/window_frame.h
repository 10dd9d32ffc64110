// The OpenGL side of the view's frame bracket. Everything a frame draws for
// the window goes into the window's own back buffer (the primary render
// target, level 1 of the framebuffer stack over the window's level 0), so the
// buffer swap that follows shows exactly what was drawn; there is no
// off-screen copy to forget.
#pragma once

// Opens a frame of the drawable size: a new framebuffer-stack level bound to
// the window's framebuffer, viewport and scissor over the whole drawable,
// scissor test off, all four colour channels writable, clear values black and
// depth 1; the colour and depth buffers are cleared when `clear` is set.
// Returns the stack depth below the frame (for GR_WindowFrameEnd).
int GR_WindowFrameBegin(int drawableWidth, int drawableHeight, bool clear);
// Hands the frame over to the engine's drawing: the colour mask as it was
// before the frame, scissor test, blending and depth test on; the render-state
// record sends every state again at its next flush, since these calls went
// around it.
void GR_WindowFrameReady();
// Closes the frame: the stack back to `depthBelow` (a frame leaves no render
// target of its own behind; at the bottom the window's framebuffer is bound)
// and waits for the GPU to finish. With `flip` the viewport and scissor are
// set over the drawable for whatever draws before the next frame.
void GR_WindowFrameEnd(int depthBelow, int drawableWidth, int drawableHeight, bool flip);
