#include "graphics/gl/gl_state.h"

// Constant-initialised, so that no file's start-up code sees it unset.
constinit GLState g_GLState{};

#include "graphics/gl/gl_api.h"

// The record spells a few OpenGL types and values without OpenGL's header.
static_assert(sizeof(GLboolean) == sizeof(uint8_t) && GL_TRUE == 1);
static_assert(sizeof(GLuint) == sizeof(uint32_t));
static_assert(GL_BACK == 0x0405);
