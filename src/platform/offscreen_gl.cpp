/*
 * Builds an OpenGL context that draws into an EGL pixel buffer instead of a window. Creation runs
 * as a chain of display, API, config, context, surface and make-current, and the record for the
 * caller is allocated last; a step that fails undoes what came before it and returns null. A
 * file-wide count of finished contexts decides when the shared display may end, so destruction and
 * the failure paths release it through one function.
 */
#include "platform/offscreen_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <cstdlib>

#include "foundation/console.h"

struct OffscreenGL {
    EGLDisplay display;
    EGLContext context;
    EGLSurface surface;
    int width;
    int height;
};

// EGL keeps one display per platform for the process, and terminating it
// ends every context made on it; it is terminated only with the last one.
static int s_liveContexts = 0;

// The count must already leave out the caller's own context: a failed creation has not added
// itself yet, and destruction has subtracted itself. With one other context alive the count is 1
// and the display stays.
static void ReleaseDisplay(EGLDisplay display)
{
    if (s_liveContexts == 0) eglTerminate(display);
}

static EGLDisplay OpenSurfacelessDisplay()
{
    // Mesa's surfaceless platform needs no X or Wayland server; the plain
    // default display is the fallback for EGL stacks without the extension.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = EGL_NO_DISPLAY;
    if (getPlatformDisplay != nullptr)
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // Reached when the entry point is missing as well as when the surfaceless platform gave no
    // display.
    if (display == EGL_NO_DISPLAY)
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    return display;
}

OffscreenGL* OffscreenGL_Create(int width, int height)
{
    if (width <= 0 || height <= 0) return nullptr;
    EGLDisplay display = OpenSurfacelessDisplay();
    EGLint major = 0, minor = 0;
    // EGL lets a display that is already initialised be initialised again, so a second context
    // takes the same path as the first.
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        DebugConsole->Output("OffscreenGL: no EGL display (0x%x)\n", eglGetError());
        return nullptr;
    }
    // eglCreateContext makes a context of the bound API, and EGL's default is OpenGL ES, so this
    // must come first.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        DebugConsole->Output("OffscreenGL: desktop OpenGL unavailable (0x%x)\n", eglGetError());
        ReleaseDisplay(display);
        return nullptr;
    }
    const EGLint configAttribs[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
        EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The call can succeed with no match, hence the test of count. The sizes asked for are
    // minimums.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
        DebugConsole->Output("OffscreenGL: no RGBA8/D24S8 pbuffer config\n");
        ReleaseDisplay(display);
        return nullptr;
    }
    const EGLint contextAttribs[] = {
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        DebugConsole->Output("OffscreenGL: context creation failed (0x%x)\n", eglGetError());
        ReleaseDisplay(display);
        return nullptr;
    }
    const EGLint surfaceAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
    // A missing surface skips eglMakeCurrent, so the cleanup tests the surface again before
    // destroying it.
    if (surface == EGL_NO_SURFACE || !eglMakeCurrent(display, surface, surface, context)) {
        DebugConsole->Output("OffscreenGL: pbuffer %dx%d unusable (0x%x)\n", width, height, eglGetError());
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        eglDestroyContext(display, context);
        ReleaseDisplay(display);
        return nullptr;
    }
    auto* gl = static_cast<OffscreenGL*>(std::calloc(1, sizeof(OffscreenGL)));
    if (gl == nullptr) {
        // The context is current by now, and EGL puts off destroying a current one, so it is
        // unbound first.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(display, surface);
        eglDestroyContext(display, context);
        ReleaseDisplay(display);
        return nullptr;
    }
    gl->display = display;
    gl->context = context;
    gl->surface = surface;
    gl->width = width;
    gl->height = height;
    // Counted when nothing can fail any more; the failure paths above leave the count as they
    // found it.
    ++s_liveContexts;
    return gl;
}

void OffscreenGL_Destroy(OffscreenGL* gl)
{
    if (gl == nullptr) return;
    // If the caller has made another context current, that one stays bound.
    if (eglGetCurrentContext() == gl->context)
        eglMakeCurrent(gl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(gl->display, gl->surface);
    eglDestroyContext(gl->display, gl->context);
    // Lowered before the release, which tests for 0.
    --s_liveContexts;
    ReleaseDisplay(gl->display);
    std::free(gl);
}

bool OffscreenGL_MakeCurrent(OffscreenGL* gl)
{
    return gl != nullptr && eglMakeCurrent(gl->display, gl->surface, gl->surface, gl->context);
}

int OffscreenGL_Width(const OffscreenGL* gl) { return gl != nullptr ? gl->width : 0; }
int OffscreenGL_Height(const OffscreenGL* gl) { return gl != nullptr ? gl->height : 0; }
