// The one include through which the graphics device reaches OpenGL; only the
// files of graphics/gl/ include it (the rest of the program asks them). The
// compatibility-profile entry points beyond 1.1 (shaders, buffer and
// framebuffer objects) are taken from the system library's exported
// prototypes, which Mesa's dispatch provides for every context.
#pragma once
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
