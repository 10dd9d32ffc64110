// An OpenGL context that needs no display server: Mesa's surfaceless EGL
// platform with a pbuffer as the window's framebuffer. Used by the
// "-headless" mode and by the graphics tests.
#pragma once

struct OffscreenGL;

// Creates a desktop-OpenGL (compatibility profile) context whose default
// framebuffer is a width x height pbuffer with 8-bit RGBA, 24-bit depth and
// 8-bit stencil, and makes it current. Null when no such context can be made;
// the reason is written to the DebugConsole.
OffscreenGL* OffscreenGL_Create(int width, int height);
void OffscreenGL_Destroy(OffscreenGL* gl);
bool OffscreenGL_MakeCurrent(OffscreenGL* gl);
int OffscreenGL_Width(const OffscreenGL* gl);
int OffscreenGL_Height(const OffscreenGL* gl);
