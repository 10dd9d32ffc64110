/*
 * Brings a current OpenGL context to a known state, finds out what its driver offers, brackets the
 * drawing of a frame, and moves pixels between OpenGL and memory. The state lives in
 * g_GLState.device and is reached here through references, so the functions share it without
 * passing it along. GR_OpenGL_Init comes first, then pairs of GR_BeginScene and GR_EndScene;
 * GR_OpenGL_Shutdown releases the resources and GR_OpenGL_Close then marks the device as gone.
 * Clearing and the pixel transfers flush the vertex batch first, so that queued shapes land before
 * pixels are overwritten or read.
 */
#include "graphics/gl/gl_device.h"

#include <cstdint>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/frame.h"
#include "graphics/gl/generated_shaders.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_state.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/shader_program.h"
#include "graphics/gl/vertex_batch.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
// Stands in when the GL headers lack the extension's names, so the probe still compiles; the
// driver is asked at run time.
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif

namespace {

GLDeviceState& s_device = g_GLState.device;
GRDeviceCaps& s_caps = s_device.caps;
bool& s_ready = s_device.ready;
bool& s_interpolationOption = s_device.interpolationOption;
bool& s_keepAspect = s_device.keepAspect;

int& s_sceneOpen = s_device.sceneOpen;
int& s_frameCounter = s_device.frameCounter;
uint8_t& s_frameParity = s_device.frameParity;
int& s_perFrameCounter = s_device.perFrameCounter;
bool& s_presentRequested = s_device.presentRequested;

int (&s_viewport)[4] = s_device.viewport;

int& s_displayWidth = s_device.displayWidth;
int& s_displayHeight = s_device.displayHeight;
bool& s_vsync = s_device.vsync;

uint32_t& s_colour = s_device.colour;
uint32_t& s_alpha = s_device.alpha;

// The string belongs to the driver and must not be freed. It is null when the query fails, for
// instance without a current context, so callers test it.
const char* GLText(GLenum name)
{
    return reinterpret_cast<const char*>(glGetString(name));
}

// The text must not be null. The caller owns the copy and releases it with MM_FREE; the result is
// null when the allocation fails.
char* DupText(const char* text)
{
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MM_ALLOC(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

}  // namespace

// Returns the live record, so a later probe shows through the reference. Don't keep its
// glslVersion pointer across GR_OpenGL_Probe or GR_OpenGL_Close, which free that block.
const GRDeviceCaps& GR_GetDeviceCaps() { return s_caps; }

namespace {
// Tests s_ready before asking OpenGL, and turns both a closed device and a failed query into an
// empty string.
const char* DriverText(GLenum name)
{
    const char* text = s_ready ? GLText(name) : nullptr;
    return text != nullptr ? text : "";
}
}  // namespace

namespace {
// A software rasteriser allocates and frees blocks of a megabyte and more at
// every draw (transformed vertices, binned work). With the C library's
// default thresholds each such block is mapped from the system and handed
// back when freed, and every frame faults all of its pages in again (at 40k
// particles about 1,700 pages a frame). Kept in the heap and not trimmed
// back, the blocks are reused. Only the software rasterisers get this: with a
// hardware driver the program's own allocations keep the defaults.
void KeepRasteriserBlocksInHeap()
{
#if defined(__GLIBC__)
    // Set only once a software rasteriser was found, so a device opened later on another renderer
    // is still examined.
    static bool done = false;
    const char* renderer = GLText(GL_RENDERER);
    if (done || renderer == nullptr) return;
    if (std::strstr(renderer, "llvmpipe") == nullptr && std::strstr(renderer, "softpipe") == nullptr &&
        std::strstr(renderer, "swrast") == nullptr) {
        return;
    }
    done = true;
    // Blocks below 8 MiB now come from the heap, and up to 32 MiB of free space at its top is
    // kept. Setting these also stops glibc from adjusting the thresholds by itself. They hold for
    // the whole process, not just for the driver.
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}
}  // namespace

const char* GR_DriverVendor() { return DriverText(GL_VENDOR); }
const char* GR_DriverRenderer() { return DriverText(GL_RENDERER); }
const char* GR_DriverVersion() { return DriverText(GL_VERSION); }
bool GR_DeviceReady() { return s_ready; }
bool GR_GetInterpolationOption() { return s_interpolationOption; }
bool GR_GetKeepAspectRatio() { return s_keepAspect; }
void GR_SetKeepAspectRatio(bool on) { s_keepAspect = on; }

// Needs a current context, because the state calls and the probe talk to the driver directly.
// s_ready goes up first, so whatever runs further down already sees an open device.
bool GR_OpenGL_Init(int flags)
{
    s_ready = true;
    GR_StreamBuffer_Forget();
    // Vertices batched while no device was open (a headless game's draw
    // events, a game that ended) belong to textures and state that may be
    // gone: a new device starts with none.
    GR_ResetBatch();
    glDepthRange(0.0, 1.0);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DITHER);
    // Equal depth passes, so with depth testing on, a later shape at the same depth draws over an
    // earlier one.
    glDepthFunc(GL_LEQUAL);
    GR_OpenGL_Probe();
    KeepRasteriserBlocksInHeap();
    // Flags 0x18 turn both options on; 0x10 turns on only the aspect ratio option.
    s_interpolationOption = (flags & 0x8) != 0;
    s_keepAspect = (flags & 0x10) != 0;
    GR_Seams().textureCreateDefault();
    // The manager starts before the generated programs are built, since those take their places in
    // the program table.
    ShaderManager_Start();
    BuildGeneratedPrograms();
    return true;
}

// Apart from the size limit and the GLSL text, capabilities are only raised or filled in when
// found, not cleared when missing. Values already in s_caps therefore survive a probe that doesn't
// find the feature.
void GR_OpenGL_Probe()
{
    const char* version = GLText(GL_VERSION);
    DebugConsole->Output("OpenGL: version string %s\n", version != nullptr ? version : "");
    // Frees the copy left by an earlier probe before a new one replaces it.
    MM_FREE(s_caps.glslVersion);
    s_caps.glslVersion = nullptr;
    const char* vendor = GLText(GL_VENDOR);
    DebugConsole->Output("OpenGL: vendor string %s\n", vendor != nullptr ? vendor : "");
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    s_caps.maxTextureSize = maxSize;

    const char* glsl = GLText(GL_SHADING_LANGUAGE_VERSION);
    if (glsl != nullptr) {
        s_caps.glslVersion = DupText(glsl);
        DebugConsole->Output("OpenGL GLSL: version string %s\n", glsl);
    } else {
        DebugConsole->Output("Error finding GLSL version, using 0\n");
        s_caps.glslVersion = DupText("0");
    }

    // Any other version string leaves the major and minor numbers as they were, and the tests
    // below then work with those values.
    if (version != nullptr && std::strstr(version, "OpenGL ES-CM 1.1") != nullptr) {
        s_caps.versionMajor = 1;
        s_caps.versionMinor = 1;
    } else if (version != nullptr && std::strstr(version, "OpenGL ES 2.0") != nullptr) {
        s_caps.versionMajor = 2;
        s_caps.versionMinor = 0;
    }
    // Version 1.1 gives buffer objects only, 2.0 gives non-power-of-two textures as well, and 1.0
    // gives neither.
    if (s_caps.versionMajor > 1 || (s_caps.versionMajor == 1 && s_caps.versionMinor > 0)) {
        s_caps.bufferObjects = true;
        DebugConsole->Output("OpenGL: VBOs supported\n");
        if (s_caps.versionMajor >= 2) {
            s_caps.npotTextures = true;
            DebugConsole->Output("OpenGL: Non-power-of-two textures supported\n");
        }
    }

    const char* ext = GLText(GL_EXTENSIONS);
    DebugConsole->Output("Extensions:\n%s\n", ext != nullptr ? ext : "");
    if (ext != nullptr) {
        if (std::strstr(ext, "GL_OES_depth24") != nullptr) {
            s_caps.depth24 = true;
            DebugConsole->Output("OpenGL: 24bit depth supported\n");
        }
        if (std::strstr(ext, "GL_OES_packed_depth_stencil") != nullptr) {
            s_caps.packedDepthStencil = true;
            DebugConsole->Output("OpenGL: packed 24bit depth/8bit stencil supported\n");
        }
        if (std::strstr(ext, "GL_OES_stencil8") != nullptr) {
            s_caps.stencil8 = true;
            DebugConsole->Output("OpenGL: seperate 8bit stencil supported\n");
        }
    }
    if (s_caps.versionMajor > 1 || (s_caps.versionMajor == 1 && s_caps.versionMinor >= 4)) s_caps.maxMipBias = 16.0f;
    if (ext != nullptr) {
        if (std::strstr(ext, "GL_EXT_texture_filter_anisotropic") != nullptr) {
            // OpenGL keeps errors until they are asked for. Old ones are drained here, so that the
            // check after glTexParameterf tells of that call alone.
            while (glGetError() != GL_NO_ERROR) {
            }
            // A trial call: 1.0 is the value a texture starts with, so it tests acceptance of the
            // parameter without asking for more filtering.
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
            if (glGetError() == GL_NO_ERROR) {
                s_caps.anisotropic = true;
                GLfloat maxAniso = 1.0f;
                glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
                s_caps.maxAnisotropy = static_cast<int>(maxAniso);
                DebugConsole->Output("Anisotropic filtering supported, max aniso %d\n", s_caps.maxAnisotropy);
            }
        }
        if (std::strstr(ext, "GL_OES_texture_npot") != nullptr) {
            s_caps.npotTextures = true;
            DebugConsole->Output("OpenGL: Non-power-of-two textures supported (through extension)\n");
        }
    }
}

// Runs while the context is still current and s_ready still true, since OpenGL objects are
// released here. The programs are deleted first and the manager's table is freed last.
void GR_OpenGL_Shutdown()
{
    ShaderManager_DeletePrograms();
    GR_StreamBuffer_Free();
    GR_Seams().textureFreeDefault();
    GR_Seams().textureFlushAllForShutdown();
    ResetGeneratedPrograms();
    ShaderManager_FreePrograms();
}

// Clearing s_sceneOpen matters for the next device: left set, it would make GR_BeginScene return
// at once. Draw colour, viewport and frame counter are kept.
void GR_OpenGL_Close()
{
    GR_Seams_FreeStandIns();
    MM_FREE(s_caps.glslVersion);
    s_caps.glslVersion = nullptr;
    s_ready = false;
    s_sceneOpen = 0;
}

// A second call within an open scene does nothing, so the frame counter and parity advance once
// per scene.
void GR_BeginScene()
{
    if (s_sceneOpen || !s_ready) return;
    ++s_frameCounter;
    s_frameParity ^= 1;
    s_perFrameCounter = 0;
    s_sceneOpen = 1;
    GR_Seams().debugFrameStart();
    // A present request thus outlives GR_EndScene and stays readable until the next scene begins.
    s_presentRequested = false;
    GR_Seams().textureResetActiveStage();
}

void GR_EndScene()
{
    if (!s_sceneOpen) return;
    // Comes before the flush, so that anything the bars put into the batch still goes out with
    // this scene.
    GR_Seams().debugDrawBars();
    if (s_ready) {
        GR_FlushBatch();
        GR_ResetBatch();
        // The active unit and the texture code's note of it are set together; changing one alone
        // would send later binds to the wrong unit.
        glActiveTexture(GL_TEXTURE0);
        GR_Seams().textureNoteActiveStage(0);
    }
    s_sceneOpen = 0;
}

// Only records the request; no buffers are swapped here.
bool GR_MarkPresent()
{
    s_presentRequested = true;
    return true;
}

bool GR_PresentRequested() { return s_presentRequested; }
bool GR_SceneOpen() { return s_sceneOpen != 0; }
int GR_FrameCounter() { return s_frameCounter; }

void GR_SetViewportScissor(int x, int y, int w, int h)
{
    // The caller's rectangle is stored before any flip, so GR_GetViewportScissor gives back the
    // same numbers that were passed in.
    s_viewport[0] = x;
    s_viewport[1] = y;
    s_viewport[2] = w;
    s_viewport[3] = h;
    // OpenGL counts y from the bottom. With a window height of 600, y = 100 and h = 200 become 600
    // - 100 - 200 = 300.
    if (GR_GetRenderTargetFlip() > 0.0f) y = GR_Seams().windowHeight() - y - h;
    glEnable(GL_SCISSOR_TEST);
    glViewport(x, y, w, h);
    glScissor(x, y, w, h);
}

void GR_GetViewportScissor(int* x, int* y, int* w, int* h)
{
    *x = s_viewport[0];
    *y = s_viewport[1];
    *w = s_viewport[2];
    *h = s_viewport[3];
}

bool GR_ShadersSupported() { return s_caps.shadersSupported == 1; }

int DisplayGetWidth() { return s_displayWidth; }
int DisplayGetHeight() { return s_displayHeight; }

// Records the size for the getters; it resizes nothing.
void DisplaySetSize(int width, int height)
{
    s_displayWidth = width;
    s_displayHeight = height;
}

int DisplayGetFrequency() { return 60; }
int DisplayGetColourDepth() { return 32; }
bool DisplayTestAll() { return true; }
bool DisplaySetMode() { return true; }

bool DisplaySetVsync(bool on)
{
    s_vsync = on;
    return true;
}

bool DisplayGetVsync() { return s_vsync; }
bool DisplaySetRequestedSize(int, int) { return true; }
bool DisplaySetFrequency(int) { return true; }
bool DisplaySetColourDepth(int) { return true; }
void DisplaySetAntialias(int) {}
int DisplayGetAALevels() { return 0; }
int DisplayMouseGetX() { return 0; }
int DisplayMouseGetY() { return 0; }
void DisplayMouseSet(int, int) {}
void DisplayPrepareForMessage() {}

// The product is cut off, not rounded: 0.5 gives 127.5 and so 127, while 1.0 and above give 255.
uint32_t AlphaToByte(float a)
{
    if (!(a > 0.0f)) a = 0.0f;  // NaN counts as 0
    if (a > 1.0f) a = 1.0f;
    return static_cast<uint32_t>(a * 255.0f);
}

// The alpha byte already in c is dropped. Bits of alphaByte above the low eight fall out in the
// shift.
uint32_t ColourWithAlpha(uint32_t c, uint32_t alphaByte) { return (alphaByte << 24) | (c & 0xFFFFFFu); }

// The top byte of c is ignored in favour of the current alpha. The setters keep the top byte of
// s_colour equal to s_alpha, and DrawGetAlpha relies on that second copy.
void DrawSetColour(uint32_t c) { s_colour = (c & 0xFFFFFFu) | (s_alpha << 24); }

void DrawSetAlpha(float a)
{
    s_alpha = AlphaToByte(a);
    s_colour = (s_colour & 0xFFFFFFu) | (s_alpha << 24);
}

void DrawSetColourComponents(uint32_t p, uint32_t q, uint32_t r, float a)
{
    s_alpha = AlphaToByte(a);
    s_colour = ((p & 0xFF) << 16) | ((q & 0xFF) << 8) | (r & 0xFF) | (s_alpha << 24);
}

void DrawColourReset()
{
    s_alpha = 255;
    s_colour = 0xFF000000u;
}

uint32_t DrawGetColour() { return s_colour; }
// The factor is about 1/255. Because the alpha is stored as a byte, setting 0.5 reads back as
// about 0.498.
float DrawGetAlpha() { return static_cast<float>(s_alpha) * 0.003921569f; }
uint32_t DrawMakeColour(uint32_t r, uint32_t g, uint32_t b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }

void DrawClear(uint32_t colourWithAlpha)
{
    GR_FlushBatch();
    int sw = 0, sh = 0, tw = 0, th = 0;
    // Applies when the viewport covers the whole surface but its texture has other dimensions. The
    // clear then reaches one pixel further right and down where the texture has room, so filtering
    // at the edge doesn't pick up stale pixels there.
    if (GR_Seams().currentSurface(&sw, &sh, &tw, &th) && s_viewport[0] == 0 && s_viewport[1] == 0 &&
        s_viewport[2] == sw && s_viewport[3] == sh && tw > 0 && th > 0 && (tw != sw || th != sh)) {
        int saved[4] = {s_viewport[0], s_viewport[1], s_viewport[2], s_viewport[3]};
        // Surface 100 x 50 in a 128 x 64 texture clears 101 x 51; in a 100 x 64 texture it clears
        // 100 x 51. The old rectangle is copied beforehand because s_viewport may change with this
        // call.
        SetViewPort(0, 0, tw < sw + 1 ? tw : sw + 1, th < sh + 1 ? th : sh + 1);
        GR_ClearByQuad(colourWithAlpha, 0, 7, 1.0f);
        SetViewPort(saved[0], saved[1], saved[2], saved[3]);
        return;
    }
    GR_ClearByQuad(colourWithAlpha, 0, 7, 1.0f);
}

// The alpha is ORed in, so the top byte of colour must be zero; bits already set there would stay
// set.
void DrawClearAlpha(uint32_t colour, float alpha) { DrawClear(colour | (AlphaToByte(alpha) << 24)); }

uint8_t* ScreenReadPixels(int x, int y, int w, int h)
{
    GR_FlushBatch();
    if (w <= 0 || h <= 0) return nullptr;
    // Computed in 64 bits: 32768 x 32768 pixels need 4,294,967,296 bytes, which would wrap to 0 in
    // 32 bits.
    uint64_t row = static_cast<uint64_t>(w) * 4;
    uint64_t size = row * static_cast<uint64_t>(h);
    // Cleared: the parts of the rectangle outside the target read as 0.
    auto* pixels = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size));
    if (pixels == nullptr) return nullptr;
    GLint readFramebuffer = 0;
    // Only the read binding is changed and later put back, so drawing keeps its target throughout.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    // The screen is what the window's frame draws into: the view's render
    // target while a frame draws into it, else the window's back buffer.
    const GLuint screen = static_cast<GLuint>(GR_Seams().windowFramebuffer());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, screen);
    // The window's own framebuffer has a back buffer, while a framebuffer object has only
    // attachments; naming the wrong kind is an OpenGL error.
    glReadBuffer(screen == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0);
    // Rows of four-byte pixels are multiples of 4 already, so this alignment adds no padding and
    // the buffer size is exact.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // A rectangle this far from the origin lies outside every framebuffer and
    // reads nothing: the driver is not given it (its clipping overflowed at x
    // near the int limit and crashed), nor does the flipped row wrap.
    constexpr int64_t kFar = int64_t{1} << 24;
    const int64_t glY = static_cast<int64_t>(GR_Seams().windowHeight()) - y - h;
    if (x > -kFar && x < kFar && glY > -kFar && glY < kFar)
        glReadPixels(x, static_cast<GLint>(glY), w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    // OpenGL gives the bottom row first.
    auto* swap = static_cast<uint8_t*>(MM_ALLOC(row));
    if (swap != nullptr) {
        // Swaps rows from both ends towards the middle. With h = 5, rows 0 and 4 and rows 1 and 3
        // change places, and row 2 stays.
        for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
            std::memcpy(swap, pixels + row * top, row);
            std::memcpy(pixels + row * top, pixels + row * bottom, row);
            std::memcpy(pixels + row * bottom, swap, row);
        }
        MM_FREE(swap);
    }
    return pixels;
}

// Unlike ScreenReadPixels, it takes y in OpenGL's own bottom-up direction and doesn't turn the
// rows over. The caller frees the block.
uint8_t* GR_ReadFramebufferPixels(uint32_t framebuffer, int x, int y, int w, int h)
{
    GR_FlushBatch();
    if (w <= 0 || h <= 0) return nullptr;
    auto* pixels = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(w) * 4 * static_cast<uint64_t>(h)));
    if (pixels == nullptr) return nullptr;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glFlush();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFlush();
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // GL_FRAMEBUFFER sets the draw binding as well as the read one, so without this step later
    // drawing would go into the framebuffer just read.
    GR_Seams().rebindCurrentFramebuffer();
    return pixels;
}

uint8_t* GR_ReadTexturePixels(uint32_t texture, int x, int y, int w, int h)
{
    GR_FlushBatch();
    if (w <= 0 || h <= 0) return nullptr;
    auto* pixels = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(w) * 4 * static_cast<uint64_t>(h)));
    if (pixels == nullptr) return nullptr;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glFlush();
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Attaches level 0 of the texture. A new framebuffer object reads from colour attachment 0 by
    // default, so no glReadBuffer call is needed.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glFlush();
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Deleting the bound framebuffer falls back to framebuffer 0, so the current target must be
    // bound again. The texture itself is not deleted.
    glDeleteFramebuffers(1, &framebuffer);
    GR_Seams().rebindCurrentFramebuffer();
    return pixels;
}

// The source must hold w * h * 4 bytes, tightly packed, even when part of it is clipped away. The
// given texture size is trusted for clipping, so it must match level 0.
bool GR_WriteTexturePixels(const uint8_t* pixels, uint32_t texture, int textureWidth, int textureHeight, int x, int y,
                           int w, int h)
{
    GR_FlushBatch();
    if (pixels == nullptr || w <= 0 || h <= 0) return false;
    // Each overhanging side is taken off separately. With x = -2, w = 10 and a texture 6 wide, the
    // left edge costs 2 and the right edge 8 - 6 = 2, leaving 6. The 64-bit sums can't overflow.
    int64_t keptW = w, keptH = h;
    if (x < 0) keptW += x;
    if (static_cast<int64_t>(x) + w > textureWidth) keptW -= static_cast<int64_t>(x) + w - textureWidth;
    if (y < 0) keptH += y;
    if (static_cast<int64_t>(y) + h > textureHeight) keptH -= static_cast<int64_t>(y) + h - textureHeight;
    if (keptW <= 0 || keptH <= 0) return false;
    // The binding is put back at the end, so code that remembers which texture is bound stays
    // right.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (keptW == w && keptH == h) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    } else {
        int x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
        int64_t skippedRows = y < 0 ? -static_cast<int64_t>(y) : 0;
        // Skips the clipped rows and then the clipped left pixels. With x = -2, y = -1 and w = 10,
        // that is (1 * 10 + 2) * 4 = 48 bytes.
        const uint8_t* src = pixels + (skippedRows * w + (x0 - x)) * 4;
        // Uploads one row at a time because the source still advances by the full w pixels while
        // only keptW of them are sent.
        for (int64_t row = 0; row < keptH; ++row, src += static_cast<int64_t>(w) * 4)
            glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0 + static_cast<int>(row), static_cast<int>(keptW), 1, GL_RGBA,
                            GL_UNSIGNED_BYTE, src);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return true;
}
