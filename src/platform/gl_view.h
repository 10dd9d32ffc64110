// The view's frame bracket, as the engine state machine calls it around every
// step: beginRender makes the window's context current, opens a frame on the
// window's back buffer (drawing the splash when asked), endRender closes it,
// waits for the vertical blanks the tick chose and presents what was drawn.
#pragma once

void View_BeginRender(bool drawSplash);
// `flip`: the tick drew and presented a frame. The swap happens for such a
// frame and for a splash; a step that drew nothing (paused, a room change
// pending) leaves the window showing the last frame.
void View_EndRender(bool flip);
// The next frame clears the window first (a new context, a new size).
void View_RequireClear();
