/*
 * Builds the table of function pointers through which device code reaches higher modules, filled
 * at start-up with the fallbacks defined here. GR_Seams hands the table out by reference, so a
 * module installs itself by overwriting entries, and a reset puts the fallbacks back. The
 * fallbacks share the render size and the white texture's name, both kept in g_GLState, so
 * resetting the table leaves them as they are.
 */
#include "graphics/gl/graphics_seams.h"

#include <cmath>

#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_state.h"

namespace {

int& s_renderWidth = g_GLState.seams.renderWidth;
int& s_renderHeight = g_GLState.seams.renderHeight;
GLuint& s_whiteTexture = g_GLState.seams.whiteTexture;

void EnsureWhiteTexture()
{
    // Name 0 means not created yet. Creation leaves the texture bound on whichever unit is active,
    // while later calls bind nothing.
    if (s_whiteTexture != 0) return;
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &s_whiteTexture);
    glBindTexture(GL_TEXTURE_2D, s_whiteTexture);
    // No mip chain: a mipmapped minification filter would leave it incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
}

void StandInTextureSet(int stage, GLTexture*)
{
    if (stage < 0 || stage > 7) return;
    glActiveTexture(GL_TEXTURE0 + stage);
    EnsureWhiteTexture();
    // Still needed after the call above, which binds only when it creates the texture.
    glBindTexture(GL_TEXTURE_2D, s_whiteTexture);
    glActiveTexture(GL_TEXTURE0);
}

void StandInNothing() {}
void StandInSampler(int, int, uint32_t) {}
void StandInStage(int) {}
void StandInTiming(const char*) {}
void StandInTargetSize(int* w, int* h)
{
    *w = s_renderWidth;
    *h = s_renderHeight;
}
void StandInRebind() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }
int StandInWindowFramebuffer() { return 0; }
GLTexture* StandInCreateBlank() { return nullptr; }
void StandInFreeBlank(GLTexture*) {}
int StandInResolve(int64_t handle, GRTextureRef* ref)
{
    *ref = GRTextureRef{};
    // Only -1 counts as no texture; other handles are refused, so this fallback never returns 1.
    return handle == -1 ? 0 : -1;
}
bool StandInSurface(int*, int*, int*, int*) { return false; }
int StandInWindowHeight() { return s_renderHeight; }
const GRVertexFormatDesc* StandInFindFormat(int) { return nullptr; }
bool StandInApplyDisplay() { return true; }

// Blends the three low bytes separately and leaves the top byte 0. Amount 0 gives c1 and 1 gives
// c2; bytes 0 and 255 at 0.25 give 63.75, rounded to 64.
uint32_t StandInMerge(uint32_t c1, uint32_t c2, double amount)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        double a = (c1 >> shift) & 0xFF;
        double b = (c2 >> shift) & 0xFF;
        auto channel = static_cast<int64_t>(std::nearbyint(b * amount + a * (1.0 - amount)));
        // The mask stops an amount outside 0 to 1 from spilling into the next channel: 510 is
        // stored as 254.
        out |= (static_cast<uint32_t>(channel) & 0xFF) << shift;
    }
    return out;
}

GraphicsSeams MakeStandIns()
{
    GraphicsSeams s{};
    s.textureSet = StandInTextureSet;
    s.textureResetActiveStage = StandInNothing;
    s.textureCreateDefault = EnsureWhiteTexture;
    s.textureFreeDefault = GR_Seams_FreeStandIns;
    s.textureFlushAllForShutdown = StandInNothing;
    s.textureTableReset = StandInNothing;
    s.textureNoteActiveStage = StandInStage;
    s.samplerStateChanged = StandInSampler;
    s.currentTargetSize = StandInTargetSize;
    s.rebindCurrentFramebuffer = StandInRebind;
    s.windowFramebuffer = StandInWindowFramebuffer;
    s.createBlankTexture = StandInCreateBlank;
    s.freeBlankTexture = StandInFreeBlank;
    s.resolveTextureHandle = StandInResolve;
    s.currentSurface = StandInSurface;
    s.freeAllSurfaces = StandInNothing;
    s.windowHeight = StandInWindowHeight;
    s.findVertexFormat = StandInFindFormat;
    s.freeVertexBufferObjects = StandInNothing;
    s.debugPrepare = StandInNothing;
    s.debugFrameStart = StandInNothing;
    s.debugDrawBars = StandInNothing;
    s.debugTimingBegin = StandInTiming;
    s.debugTimingEnd = StandInNothing;
    s.applyDisplaySettings = StandInApplyDisplay;
    s.mergeColour = StandInMerge;
    return s;
}

GraphicsSeams s_seams = MakeStandIns();

}  // namespace

GraphicsSeams& GR_Seams() { return s_seams; }

void GR_Seams_Reset() { s_seams = MakeStandIns(); }

void GR_SetRenderSize(int width, int height)
{
    s_renderWidth = width;
    s_renderHeight = height;
}

void GR_GetRenderSize(int* width, int* height)
{
    *width = s_renderWidth;
    *height = s_renderHeight;
}

// With a name held, the context that owns the texture must be current. Without one no GL call is
// made, so a repeated call does nothing.
void GR_Seams_FreeStandIns()
{
    // The white texture dies with its context; the name is forgotten so that
    // a new context makes its own.
    if (s_whiteTexture != 0) glDeleteTextures(1, &s_whiteTexture);
    s_whiteTexture = 0;
}
