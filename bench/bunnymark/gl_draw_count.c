/* Counts the OpenGL draw calls of each frame of a program it is preloaded
 * into (LD_PRELOAD), frames being told apart by SDL_GL_SwapWindow, and
 * prints the count of the last whole frame and the largest one at exit:
 *   gl_draw_count: last_frame=N max_frame=M frames=F
 * to the file named by GL_DRAW_COUNT_OUT (standard error without it). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef unsigned int GLenum;
typedef int GLint;
typedef int GLsizei;

static unsigned long s_current, s_last, s_max, s_frames;

static void* Next(const char* name) { return dlsym(RTLD_NEXT, name); }

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    static void (*real)(GLenum, GLint, GLsizei);
    if (real == NULL) real = (void (*)(GLenum, GLint, GLsizei))Next("glDrawArrays");
    ++s_current;
    real(mode, first, count);
}

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    static void (*real)(GLenum, GLsizei, GLenum, const void*);
    if (real == NULL) real = (void (*)(GLenum, GLsizei, GLenum, const void*))Next("glDrawElements");
    ++s_current;
    real(mode, count, type, indices);
}

void SDL_GL_SwapWindow(void* window) {
    static void (*real)(void*);
    if (real == NULL) real = (void (*)(void*))Next("SDL_GL_SwapWindow");
    s_last = s_current;
    if (s_current > s_max) s_max = s_current;
    s_current = 0;
    ++s_frames;
    real(window);
}

__attribute__((destructor)) static void Report(void) {
    /* Helper processes that inherit the preload (timeout, the X server) show nothing. */
    if (s_frames == 0) return;
    const char* path = getenv("GL_DRAW_COUNT_OUT");
    FILE* out = path != NULL ? fopen(path, "w") : stderr;
    if (out == NULL) return;
    fprintf(out, "gl_draw_count: last_frame=%lu max_frame=%lu frames=%lu\n", s_last, s_max, s_frames);
    if (out != stderr) fclose(out);
}
