/*
 * Keeps a linked list of texture records and makes their OpenGL objects only when they are needed,
 * from encoded image data, a pixel block or, for render targets, empty storage. GR_Texture_Ensure
 * does the making; binding a stage, prefetching and filling a target slot go through it. Per-stage
 * records of what is bound let repeated binds be skipped, so code that changes a binding must
 * update or restore them. A stack of target levels records the framebuffer, its size and its extra
 * colour textures. TextureModule_Install hands these services to the rest of the graphics code
 * through a table of function pointers.
 */
#include "graphics/gl/texture_module.h"

#include <cstdlib>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_state.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/image/image_decode.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/vertex_batch.h"

namespace {

constexpr int kStages = kGLTextureStages;
constexpr int kStackLevels = kGLTargetStackLevels;

// The names below are references into g_GLState.textures, so a write through one of them changes
// the shared state itself.
GLTextureState& s_state = g_GLState.textures;
GLTexture*& s_first = s_state.first;
GLTexture* (&s_stage)[kStages] = s_state.stage;
// Whether OpenGL's binding on a stage is what s_stage says (null: the
// default texture). Unknown until this module binds something there.
bool (&s_stageKnown)[kStages] = s_state.stageKnown;
// -1 means that no stage is known to be active; GR_Texture_ResetActiveStage then selects unit 0
// for itself.
int& s_activeStage = s_state.activeStage;
GLTexture*& s_default = s_state.defaultTexture;
uint32_t& s_swapCount = s_state.swapCount;
// Set only during GR_Texture_FlushAllForShutdown; it lets GR_Texture_FreeGL delete render targets
// too.
bool& s_shuttingDown = s_state.shuttingDown;

// The texture parameters of each stage, from sampler states 0..8.
uint32_t (&s_params)[kStages][9] = s_state.params;
// False until ParamsDefaults has run; the readers and writers of s_params check it first, so no
// explicit set-up call is needed.
bool& s_paramsSet = s_state.paramsSet;

using Level = GLTargetLevel;
// Level 0 is the window and s_levels[s_depth] is the level in force.
Level (&s_levels)[kStackLevels] = s_state.levels;
int& s_depth = s_state.depth;
bool& s_stackSetUp = s_state.stackSetUp;
// The framebuffer to go back to after work that binds another one, such as making a render target.
int& s_boundFramebuffer = s_state.boundFramebuffer;
int& s_targetWidth = s_state.targetWidth;
int& s_targetHeight = s_state.targetHeight;
int& s_maxAttachments = s_state.maxAttachments;
int& s_defaultDrawBuffer = s_state.defaultDrawBuffer;
// The last record's serial; never reset, so that no two records share one.
uint32_t s_serial = 0;
// The framebuffer and list last given to OpenGL by SetDrawBuffers; -1 here forces the next call
// through.
int& s_drawBuffersFramebuffer = s_state.drawBuffersFramebuffer;
uint32_t (&s_drawBuffersList)[4] = s_state.drawBuffersList;
int& s_drawBuffersCount = s_state.drawBuffersCount;
const char*& s_traceFile = s_state.traceFile;
int& s_traceLine = s_state.traceLine;

enum DataKind { DATA_NONE, DATA_PNG, DATA_RAW, DATA_PVR };

// Builds the value from single bytes, lowest first, so the data needs no alignment and the host's
// byte order does not matter. The index counts words: index 3 reads bytes 12 to 15.
uint32_t Word(const uint8_t* p, int index)
{
    p += index * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A power of two has one bit set, which v - 1 clears: 64 & 63 is 0, while 48 & 47 is 32. Zero and
// negative sizes are refused first.
bool IsPow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Recognises image data; "RAW " and PVR data whose header does not fit the
// length, or whose pixels lie beyond it, count as unrecognised.
DataKind Classify(const uint8_t* d, int32_t length)
{
    if (d == nullptr || length < 4) return DATA_NONE;
    uint32_t w0 = Word(d, 0);
    if (w0 == 0x474E5089u) return DATA_PNG;
    if (w0 == 0x20574152u) {
        if (length < 16) return DATA_NONE;
        // Widening to 64 bits keeps the byte count below from overflowing before it is compared
        // with the length.
        int64_t w = static_cast<int32_t>(Word(d, 1)), h = static_cast<int32_t>(Word(d, 2));
        if (!ImageSizeAcceptable(w, h)) return DATA_NONE;
        // Format word 1 means 2 bytes a pixel, others 4. A 64 x 32 image of format 1 needs 4096
        // bytes after the 16-byte header, so a length below 4112 is refused.
        int64_t bytes = w * h * (Word(d, 3) == 1 ? 2 : 4);
        return bytes <= static_cast<int64_t>(length) - 16 ? DATA_RAW : DATA_NONE;
    }
    if (length >= 52 && Word(d, 11) == 0x21525650u) {
        uint32_t header = Word(d, 0);
        // Height comes before width in this header, the reverse of the "RAW " order.
        int64_t w = static_cast<int32_t>(Word(d, 2)), h = static_cast<int32_t>(Word(d, 1));
        // The first word is the offset of the pixel data. The unsigned comparison also refuses
        // values that would be negative as signed numbers.
        if (header > static_cast<uint32_t>(length) || !ImageSizeAcceptable(w, h)) return DATA_NONE;
        return DATA_PVR;
    }
    return DATA_NONE;
}

// Gives each stage linear filtering, repeat wrapping, linear blending between mip levels, a level
// range of 0 to 16 and no bias. The 16 in p[8] is an anisotropy limit that counts only when p[4]
// is 2.
void ParamsDefaults()
{
    for (auto& p : s_params) {
        p[0] = 1;
        p[1] = 1;
        p[2] = 0;
        p[3] = 0;
        p[4] = 1;
        float f = 0.0f;
        // Slots 5, 6 and 7 hold the bits of a float, not a converted integer; ParamFloat reads
        // them back the same way.
        std::memcpy(&p[5], &f, 4);
        f = 16.0f;
        std::memcpy(&p[6], &f, 4);
        f = 0.0f;
        std::memcpy(&p[7], &f, 4);
        p[8] = 16;
    }
    s_paramsSet = true;
}

float ParamFloat(int stage, int id)
{
    float f;
    std::memcpy(&f, &s_params[stage][id], 4);
    return f;
}

// State 9 lies outside the 0 to 8 kept in s_params, so it is read from the GPU state. The result
// is the mipMode that GR_Texture_Ensure takes.
int MipEnable(int stage) { return static_cast<int>(GPUGetSamplerState(&g_GPUState, stage, 9)); }

// Stages that record a texture whose OpenGL object goes away lose their
// record, so that the next bind of that texture is made for real.
void ForgetStagesHolding(GLTexture* t)
{
    for (int s = 0; s < kStages; ++s)
        if (s_stage[s] == t) {
            s_stage[s] = nullptr;
            s_stageKnown[s] = false;
        }
}

// Releases the OpenGL objects but keeps the record and its pixel source, so GR_Texture_Ensure can
// make the texture again.
void DeleteGL(GLTexture* t)
{
    if (t->glName > 0) {
        auto name = static_cast<GLuint>(t->glName);
        glDeleteTextures(1, &name);
    }
    if (t->framebuffer > 0) {
        auto name = static_cast<GLuint>(t->framebuffer);
        glDeleteFramebuffers(1, &name);
        // A framebuffer made later under the same name starts with the GL's list.
        if (t->framebuffer == s_drawBuffersFramebuffer) s_drawBuffersFramebuffer = -1;
    }
    if (t->depthStencil > 0) {
        auto name = static_cast<GLuint>(t->depthStencil);
        glDeleteRenderbuffers(1, &name);
    }
    if (t->stencil > 0) {
        auto name = static_cast<GLuint>(t->stencil);
        glDeleteRenderbuffers(1, &name);
    }
    // -1 is the mark for "not made"; GR_Texture_Ensure tests for exactly this value, so 0 would
    // not do.
    t->glName = t->framebuffer = t->depthStencil = t->stencil = -1;
    ForgetStagesHolding(t);
}

// Uploads bind on the active stage; put back what its record says.
void RestoreActiveBinding()
{
    if (s_activeStage < 0) return;
    GLTexture* t = s_stage[s_activeStage];
    // An empty record stands for the default texture, and without one for OpenGL's own texture 0.
    if (t == nullptr) t = s_default;
    GLuint name = (t != nullptr && t->glName > 0) ? static_cast<GLuint>(t->glName) : 0;
    glBindTexture(GL_TEXTURE_2D, name);
}

// Leaves the new texture bound for the glTexImage2D call that follows. The old glName is
// overwritten, not deleted, so the caller must have released it.
void GenAndBind(GLTexture* t)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    t->glName = static_cast<int32_t>(name);
    glBindTexture(GL_TEXTURE_2D, name);
}

// Box-filtered levels down to 1 x 1 from an 8-bit RGBA level 0.
void BuildMipChain(const uint8_t* level0, int w, int h)
{
    // Both buffers are sized for level 1, the largest level made here. For 8 x 2 that is 4 x 1, or
    // 16 bytes, and the later levels 2 x 1 and 1 x 1 fit as well.
    int sw = w / 2 > 0 ? w / 2 : 1;
    int sh = h / 2 > 0 ? h / 2 : 1;
    size_t scratch = static_cast<size_t>(sw) * sh * 4;
    auto* a = static_cast<uint8_t*>(MM_ALLOC(scratch));
    auto* b = static_cast<uint8_t*>(MM_ALLOC(scratch));
    if (a == nullptr || b == nullptr) {
        MM_FREE(a);
        MM_FREE(b);
        return;
    }
    const uint8_t* src = level0;
    uint8_t* dst = a;
    int level = 0;
    // A side that has reached 1 stays there while the other goes on halving, so 8 x 2 gives three
    // further levels. Odd sizes round down: 5 x 3 goes to 2 x 1, then 1 x 1.
    while (w > 1 || h > 1) {
        int nw = w / 2 > 0 ? w / 2 : 1;
        int nh = h / 2 > 0 ? h / 2 : 1;
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x)
                for (int c = 0; c < 4; ++c) {
                    uint8_t* out = dst + (static_cast<size_t>(y) * nw + x) * 4 + c;
                    // Each channel is averaged on its own: p[4] is the same channel one pixel to
                    // the right and p[w * 4] one row down. Values 10, 20, 30 and 41 add up to 101
                    // and give 25. With an odd side the last column or row is not read.
                    if (w > 1 && h > 1) {
                        const uint8_t* p = src + (static_cast<size_t>(2 * y) * w + 2 * x) * 4 + c;
                        unsigned sum = p[0] + p[4] + p[static_cast<size_t>(w) * 4] + p[static_cast<size_t>(w) * 4 + 4];
                        *out = static_cast<uint8_t>(sum >> 2);
                    } else if (w > 1) {
                        // Only one row is left, so two horizontal neighbours are averaged.
                        const uint8_t* p = src + static_cast<size_t>(2 * x) * 4 + c;
                        *out = static_cast<uint8_t>((p[0] + p[4]) >> 1);
                    } else {
                        // The image is one pixel wide here, so the next pixel in memory, 4 bytes
                        // on, is the one in the row below.
                        const uint8_t* p = src + static_cast<size_t>(2 * y) * 4 + c;
                        *out = static_cast<uint8_t>((p[0] + p[4]) >> 1);
                    }
                }
        ++level;
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, dst);
        w = nw;
        h = nh;
        src = dst;
        // The level just made is the next source, so the output must go to the other buffer or it
        // would overwrite pixels still to be read.
        dst = dst == a ? b : a;
    }
    MM_FREE(a);
    MM_FREE(b);
}

// Mode 1 asks for a chain, mode 2 asks for one only if the texture is flagged for it, and other
// modes, such as 0 and -1, ask for none.
bool WantsChain(const GLTexture* t, int mipMode)
{
    return mipMode == 1 || (mipMode == 2 && (t->flags & GLTEX_WANTS_MIPS) != 0);
}

// Expects the texture to be bound, its size set, and pixels to hold width * height * 4 bytes.
void UploadRGBA8(GLTexture* t, const uint8_t* pixels, int mipMode)
{
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Marks that a chain can be built from this source, which lets GR_Texture_Ensure remake the
    // texture when mode 1 is asked for later.
    t->flags |= GLTEX_MIP_CAPABLE;
    if (WantsChain(t, mipMode)) {
        BuildMipChain(pixels, t->width, t->height);
        t->flags |= GLTEX_HAS_MIPS;
    }
}

// The framebuffer of a render target with its depth (and stencil) buffer,
// cleared to transparent black.
void CreateTexture(GLTexture* t, int w, int h)
{
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glName));
    // OpenGL's initial minifying filter reads mip levels; this texture has only level 0 and would
    // be incomplete for sampling with it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    t->framebuffer = static_cast<int32_t>(fb);
    GR_BindFramebufferTraced(t->framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, static_cast<GLuint>(t->glName), 0);
    const GRDeviceCaps& caps = GR_GetDeviceCaps();
    GLuint rb = 0;
    glGenRenderbuffers(1, &rb);
    t->depthStencil = static_cast<int32_t>(rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    // With packed support one renderbuffer serves depth and stencil. Otherwise depth gets its own,
    // of 24 or 16 bits, and stencil a second one where 8 bits are supported; t->stencil stays -1
    // when there is none.
    if (caps.packedDepthStencil) {
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    } else {
        glRenderbufferStorage(GL_RENDERBUFFER, caps.depth24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
        if (caps.stencil8) {
            GLuint st = 0;
            glGenRenderbuffers(1, &st);
            t->stencil = static_cast<int32_t>(st);
            glBindRenderbuffer(GL_RENDERBUFFER, st);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, st);
            DebugConsole->Output("StencilID: %d\n", t->stencil);
        }
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glViewport(0, 0, w, h);
    glScissor(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    // The scissor test would limit the clear, so it is off for the clear and enabled again
    // straight after.
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    int vx = 0, vy = 0, vw = 0, vh = 0;
    // The direct viewport and scissor calls above went past the recorded rectangle, so that
    // rectangle is fetched and set again.
    GR_GetViewportScissor(&vx, &vy, &vw, &vh);
    GR_SetViewportScissor(vx, vy, vw, vh);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        DebugConsole->Output("CreateTexture(): Ooops frame buffer Kaput(1) 0x%04x (%d)\n", status, status);
    // Goes back to the framebuffer in force before, so making a target in the middle of a frame
    // does not redirect the drawing.
    GR_BindFramebufferTraced(s_boundFramebuffer);
}

// Runs its body once, at the first use of the stack after start or after GR_RenderTarget_Reset. It
// queries OpenGL, so a context must be current by then.
void SetUpStack()
{
    if (s_stackSetUp) return;
    s_stackSetUp = true;
    s_depth = 0;
    int w = 0, h = 0;
    GR_GetRenderSize(&w, &h);
    s_levels[0] = Level{0, {0, 0, 0, 0}, w, h, true};
    s_targetWidth = w;
    s_targetHeight = h;
    GLint maxAttach = 1;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &maxAttach);
    // Keeps the count within 1 to 4, since a level has four colour entries; a driver that reports
    // 8 gives 4.
    s_maxAttachments = maxAttach > 4 ? 4 : (maxAttach < 1 ? 1 : maxAttach);
    GLint drawBuffer = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    s_defaultDrawBuffer = drawBuffer;
}

// Tells OpenGL which colour attachments the current level writes. The level's framebuffer must
// already be bound and its colour records up to date.
void SetDrawBuffers()
{
    const Level& l = s_levels[s_depth];
    GLenum list[4] = {GL_COLOR_ATTACHMENT0, 0, 0, 0};
    int n = 1;
    if (l.framebuffer == 0) {
        list[0] = static_cast<GLenum>(s_defaultDrawBuffer);
    } else {
        for (int i = 1; i < s_maxAttachments; ++i)
            if (l.colour[i] != 0) list[n++] = GL_COLOR_ATTACHMENT0 + i;
    }
    // Draw buffers belong to a framebuffer, so an equal list counts as already set only if the
    // framebuffer is the same too.
    if (l.framebuffer == s_drawBuffersFramebuffer && n == s_drawBuffersCount &&
        std::memcmp(list, s_drawBuffersList, sizeof(GLenum) * static_cast<size_t>(n)) == 0)
        return;
    if (l.framebuffer == 0) glDrawBuffer(list[0]);
    else glDrawBuffers(n, list);
    s_drawBuffersFramebuffer = l.framebuffer;
    s_drawBuffersCount = n;
    std::memcpy(s_drawBuffersList, list, sizeof(GLenum) * static_cast<size_t>(n));
}

// Works on the framebuffer that is bound, so it must run before another one replaces it. Slot 0,
// the surface's own texture, is left attached.
void DetachColourTargets(Level& l, bool clearRecords)
{
    for (int i = 1; i < s_maxAttachments; ++i) {
        if (l.colour[i] == 0) continue;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
        // A level that stays in use must forget its textures; one that is being popped need not.
        if (clearRecords) l.colour[i] = 0;
    }
}

// Sampling a texture while drawing into it has undefined results in OpenGL, so GR_Texture_Set asks
// here first. Only the current level is looked at.
bool IsBoundAsTarget(const GLTexture* t)
{
    if (!s_stackSetUp) return false;
    const Level& l = s_levels[s_depth];
    if (t->framebuffer > 0 && t->framebuffer == l.framebuffer) return true;
    if (t->glName > 0)
        for (int i = 1; i < 4; ++i)
            if (l.colour[i] == t->glName) return true;
    return false;
}

// Stores states 0 to 8; other ids store nothing. Either way the stage becomes the active one and
// its parameters are applied if its binding is known.
void SeamSamplerChanged(int stage, int id, uint32_t value)
{
    if (stage < 0 || stage >= kStages) return;
    if (!s_paramsSet) ParamsDefaults();
    if (id >= 0 && id < 9) s_params[stage][id] = value;
    GR_Texture_SelectStage(stage);
}

void SeamNoteActiveStage(int stage) { s_activeStage = (stage >= 0 && stage < kStages) ? stage : -1; }

void SeamTargetSize(int* w, int* h)
{
    SetUpStack();
    // Until a positive size has been recorded, the render size stands in for it.
    if (s_targetWidth > 0 && s_targetHeight > 0) {
        *w = s_targetWidth;
        *h = s_targetHeight;
    } else {
        GR_GetRenderSize(w, h);
    }
}

void SeamRebind() { GR_BindFramebufferTraced(s_boundFramebuffer); }

}  // namespace

GLTexture* GR_Texture_First() { return s_first; }

// Links a record into the list even when the size is unusable; only a failed allocation returns
// null. A render target gets its OpenGL objects here, while an ordinary texture gets just a pixel
// block and is uploaded by the first GR_Texture_Ensure.
GLTexture* GR_Texture_Create(int width, int height, int mipLevels, bool renderTarget, int kind)
{
    auto* t = static_cast<GLTexture*>(std::calloc(1, sizeof(GLTexture)));
    if (t == nullptr) return nullptr;
    t->serial = ++s_serial;
    t->kind = kind;
    bool sized = width > 0 && height > 0;
    if (sized && !ImageSizeAcceptable(width, height)) {
        DebugConsole->Output("GR_Texture_Create: %d x %d is too large\n", width, height);
        sized = false;
    }
    t->next = s_first;
    s_first = t;
    // Such a record keeps the name 0 from calloc rather than -1, so GR_Texture_Ensure does not
    // take it for a texture still to be made.
    if (!sized) return t;
    t->width = width;
    t->height = height;
    t->mipLevels = mipLevels;
    t->glName = t->framebuffer = t->depthStencil = t->stencil = -1;
    // Making a texture binds it on the active stage, so that stage is first put into a known
    // state.
    GR_Texture_ResetActiveStage();
    if (renderTarget) {
        GenAndBind(t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (!IsPow2(width) || !IsPow2(height)) t->flags |= GLTEX_NOT_POW2;
        CreateTexture(t, width, height);
        RestoreActiveBinding();
    } else {
        // The cast makes the product 64 bits wide. The allocation can fail, so users of the record
        // check pixels for null.
        t->pixelBlock = MM_ALLOC(static_cast<uint64_t>(width) * height * 4 + 16);
        t->pixels = static_cast<uint8_t*>(t->pixelBlock);
    }
    return t;
}

// Reads just the header now and leaves decoding to GR_Texture_Ensure. The data is neither copied
// nor freed with the texture, so the caller must keep it in place as long as the texture may be
// made again.
GLTexture* GR_Texture_CreateFromData(const void* data, int32_t length, GRTextureInfo* info, int kind, bool scalable)
{
    auto* t = static_cast<GLTexture*>(std::calloc(1, sizeof(GLTexture)));
    if (t == nullptr) return nullptr;
    t->serial = ++s_serial;
    t->glName = t->framebuffer = t->depthStencil = t->stencil = -1;
    t->imageData = static_cast<const uint8_t*>(data);
    t->imageLength = length;
    t->kind = kind;
    t->flags = scalable ? 0 : GLTEX_NOT_SCALABLE;
    t->next = s_first;
    s_first = t;
    const auto* d = t->imageData;
    switch (Classify(d, length)) {
    case DATA_PNG: {
        int w = 0, h = 0;
        // If the PNG header cannot be read, the size stays 0 x 0 until a successful decode sets
        // it.
        if (PngGetImageInfo(d, length, &w, &h)) {
            t->width = w;
            t->height = h;
        }
        t->kind = GLTEX_KIND_RGBA8;
        break;
    }
    case DATA_RAW:
        t->width = static_cast<int32_t>(Word(d, 1));
        t->height = static_cast<int32_t>(Word(d, 2));
        // The data's own format replaces the kind that the caller passed in.
        t->kind = Word(d, 3) == 1 ? GLTEX_KIND_RGBA4 : GLTEX_KIND_RGBA8;
        break;
    case DATA_PVR:
        t->width = static_cast<int32_t>(Word(d, 2));
        t->height = static_cast<int32_t>(Word(d, 1));
        t->kind = GLTEX_KIND_RGBA8;
        break;
    // Unrecognised data still gives a record, with size 0 and the caller's kind.
    case DATA_NONE: break;
    }
    if (info != nullptr) {
        info->width = t->width;
        info->height = t->height;
        info->bitsPerPixel = t->kind == GLTEX_KIND_RGBA8 ? 32 : 16;
        info->reserved = 0;
        info->kind = t->kind;
    }
    return t;
}

// Copies the pixels into the texture's own block and uploads them at once, without a mip chain.
// Null pixels give a transparent black image.
GLTexture* GR_Texture_CreateFromPixels(const void* pixels, int width, int height, GRTextureInfo* info)
{
    GLTexture* t = GR_Texture_Create(width, height, 0, false, GLTEX_KIND_RGBA8);
    if (t == nullptr) return nullptr;
    // Null here means that the size was refused or the pixel block could not be allocated.
    if (t->pixels != nullptr) {
        size_t bytes = static_cast<size_t>(t->width) * t->height * 4;
        if (pixels != nullptr) std::memcpy(t->pixels, pixels, bytes);
        else std::memset(t->pixels, 0, bytes);
        GR_Texture_Ensure(t, true, -1);
        DebugConsole->Output("finished(2)!!\n");
    }
    if (info != nullptr) *info = GRTextureInfo{width, height, 32, 0, 6, -1, 6};
    return t;
}

// Replaces the content of a texture that has its own pixel block. It returns true on every path,
// also when there was nothing it could do.
bool GR_Texture_SetPixels(GLTexture* t, int width, int height, const void* pixels)
{
    if (t == nullptr || t->width <= 0 || t->height <= 0 || t->pixels == nullptr) return true;
    if (width <= 0 || height <= 0 || pixels == nullptr) return true;
    // The copy is clipped to the texture: a larger source never writes past
    // the pixel block.
    int rows = height < t->height ? height : t->height;
    int cols = width < t->width ? width : t->width;
    // Vertices already batched were meant for the old pixels, so they are drawn before those
    // change.
    if (GR_BatchTexture() == t) GR_FlushBatch();
    // A smaller source leaves a border, cleared here to transparent black. For a 4 x 2 source in
    // an 8 x 8 texture, two rows of 16 bytes are copied, read 16 bytes apart and written 32 bytes
    // apart.
    if (rows < t->height || cols < t->width)
        std::memset(t->pixels, 0, static_cast<size_t>(t->width) * t->height * 4);
    const auto* src = static_cast<const uint8_t*>(pixels);
    for (int y = 0; y < rows; ++y)
        std::memcpy(t->pixels + static_cast<size_t>(y) * t->width * 4, src + static_cast<size_t>(y) * width * 4,
                    static_cast<size_t>(cols) * 4);
    // Deleting resets glName to -1; with a live name GR_Texture_Ensure would return early and the
    // new pixels would not be uploaded.
    if (t->framebuffer == -1 && t->glName > 0) DeleteGL(t);
    GR_Texture_Ensure(t, true, -1);
    DebugConsole->Output("finished(2)!!\n");
    return true;
}

namespace {

// Vertices batched with a texture that goes are drawn while it still exists;
// with no device to draw them they are dropped, so that the next device
// never reads the freed texture.
void ForgetBatchedTexture(const GLTexture* t)
{
    if (GR_BatchTexture() != t) return;
    if (GR_DeviceReady()) {
        GR_FlushBatch();
    } else {
        GR_ResetBatch();
    }
}

}  // namespace

// The order matters: the batch lets go of the texture while it still exists, then the stages and
// OpenGL do, and the record is unlinked before its memory goes. Encoded image data stays with its
// owner.
void GR_Texture_Free(GLTexture* t)
{
    if (t == nullptr) return;
    ForgetBatchedTexture(t);
    // Without this, later fallbacks to the default texture would read a freed record.
    if (t == s_default) s_default = nullptr;
    DeleteGL(t);
    MM_FREE(t->pixelBlock);
    // Walking the links rather than the records lets the head of the list be removed in the same
    // way as a later entry.
    for (GLTexture** link = &s_first; *link != nullptr; link = &(*link)->next)
        if (*link == t) {
            *link = t->next;
            break;
        }
    std::free(t);
}

void GR_Texture_FreeGL(GLTexture* t)
{
    if (t == nullptr) return;
    // A render target's content has no copy to restore it from, so outside a shutdown it is kept.
    if (t->framebuffer > 0 && !s_shuttingDown) return;
    ForgetBatchedTexture(t);
    DeleteGL(t);
}

// Returns the texture's own block, decoded PNG pixels, or a pointer into the caller's image data.
// *decoded is true only for the PNG case. Packed 16-bit and PVR data have no directly usable
// pixels and give null.
uint8_t* GR_Texture_GetPixels(GLTexture* t, bool* decoded)
{
    if (decoded != nullptr) *decoded = false;
    if (t == nullptr) return nullptr;
    if (t->imageData == nullptr) return t->pixels;
    switch (Classify(t->imageData, t->imageLength)) {
    case DATA_PNG: {
        int w = 0, h = 0;
        uint8_t* p = PngDecodeCached(t->imageData, t->imageLength, &w, &h, false);
        if (p != nullptr && decoded != nullptr) *decoded = true;
        return p;
    }
    case DATA_RAW:
        if (Word(t->imageData, 3) == 1) return nullptr;
        // This points just behind the 16-byte header, so writing through it changes the source
        // data itself.
        return const_cast<uint8_t*>(t->imageData + 16);
    case DATA_PVR: return nullptr;
    case DATA_NONE: break;
    }
    DebugConsole->Output("FAILED\n");
    return nullptr;
}

bool GR_Texture_UpdateRegion(GLTexture* t, int x, int y, int w, int h)
{
    if (t == nullptr || t->pixels == nullptr) return false;
    // There is nothing to update yet; the whole block is uploaded when the texture is made.
    if (t->glName <= 0) return true;
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    // The far edges are computed in 64 bits, so a large x + w cannot overflow. With x = -4 and w =
    // 10, x0 is 0, x1 is 6 and six columns are uploaded.
    int64_t x1 = static_cast<int64_t>(x) + w, y1 = static_cast<int64_t>(y) + h;
    if (x1 > t->width) x1 = t->width;
    if (y1 > t->height) y1 = t->height;
    if (x1 <= x0 || y1 <= y0) return true;
    int cw = static_cast<int>(x1 - x0), ch = static_cast<int>(y1 - y0);
    // Rows in the pixel block lie a full texture width apart, while glTexSubImage2D is to read
    // them one after another, so the region is packed first.
    auto* buffer = static_cast<uint8_t*>(MM_ALLOC(static_cast<uint64_t>(cw) * ch * 4));
    if (buffer == nullptr) return false;
    for (int row = 0; row < ch; ++row)
        std::memcpy(buffer + static_cast<size_t>(row) * cw * 4,
                    t->pixels + (static_cast<size_t>(y0 + row) * t->width + x0) * 4, static_cast<size_t>(cw) * 4);
    if (GR_BatchTexture() == t) GR_FlushBatch();
    GR_Texture_ResetActiveStage();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glName));
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, cw, ch, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
    RestoreActiveBinding();
    MM_FREE(buffer);
    return true;
}

int32_t GR_Texture_GetMaxSize() { return GR_GetDeviceCaps().maxTextureSize; }

// Does nothing if the texture exists with a fitting mip state; otherwise releases it and makes it
// from the first source it has: image data, pixel block, or empty storage. On failure glName is
// left at -1 or 0, and callers test for a positive name before using it.
void GR_Texture_Ensure(GLTexture* t, bool resetStage, int mipMode)
{
    if (t == nullptr) return;
    bool hasChain = (t->flags & GLTEX_HAS_MIPS) != 0;
    // Mode 0 drops an existing chain, mode 1 adds one where the source allows it, and mode 2 adds
    // one to textures flagged for it. Mode -1 accepts the texture as it is.
    bool recreate = (mipMode == 0 && hasChain) ||
                    (mipMode == 1 && (t->flags & GLTEX_MIP_CAPABLE) != 0 && !hasChain) ||
                    (mipMode == 2 && (t->flags & GLTEX_WANTS_MIPS) != 0 && !hasChain);
    if (t->glName != -1 && !recreate) return;
    // GenAndBind overwrites the name, so the old texture is deleted first or it would be lost. A
    // target that has a framebuffer is spared except at shutdown.
    if (t->framebuffer == -1 || s_shuttingDown) DeleteGL(t);
    t->flags &= ~GLTEX_HAS_MIPS;
    // Calls for the default texture from GR_Texture_ResetActiveStage pass false; resetting from
    // here would call back into this function without end.
    if (resetStage) GR_Texture_ResetActiveStage();
    const uint8_t* d = t->imageData;
    if (d != nullptr) {
        switch (Classify(d, t->imageLength)) {
        case DATA_PNG: {
            // Damaged data is tried again at every use (it may be fixed in
            // place), but said once per texture, not at every frame.
            const bool reported = (t->flags & GLTEX_DECODE_REPORTED) != 0;
            if (!reported) DebugConsole->Output("Texture #3 %d,%d\n", t->width, t->height);
            int w = 0, h = 0;
            PngDecoder_SetQuiet(reported);
            uint8_t* pixels =
                PngDecodeCached(d, t->imageLength, &w, &h, (t->flags & GLTEX_NOT_SCALABLE) == 0);
            PngDecoder_SetQuiet(false);
            if (pixels == nullptr) {
                if (!reported) DebugConsole->Output("LoadTextureFromPNG :: a PNG error occured\n");
                t->flags |= GLTEX_DECODE_REPORTED;
                return;
            }
            t->flags &= ~GLTEX_DECODE_REPORTED;
            GR_Texture_ResetActiveStage();
            // The decoder may scale the image, so the size it returns replaces the one read from
            // the header.
            t->width = w;
            t->height = h;
            GenAndBind(t);
            UploadRGBA8(t, pixels, mipMode);
            // The upload has copied the pixels, so the decoder's cached copy can go.
            PngFreeCached();
            t->kind = GLTEX_KIND_RGBA8;
            break;
        }
        case DATA_RAW:
            t->width = static_cast<int32_t>(Word(d, 1));
            t->height = static_cast<int32_t>(Word(d, 2));
            GenAndBind(t);
            if (Word(d, 3) == 1) {
                t->kind = GLTEX_KIND_RGBA4;
                // Rows of 4-4-4-4 pixels are packed to 2 bytes a pixel.
                glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
                // A row of 3 pixels takes 6 bytes; with an alignment of 4 OpenGL would step 8 and
                // shear the image. No chain is built, and the texture is not marked as able to
                // have one, so mode 1 does not remake it at each use.
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA,
                             GL_UNSIGNED_SHORT_4_4_4_4, d + 16);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            } else {
                t->kind = GLTEX_KIND_RGBA8;
                UploadRGBA8(t, d + 16, mipMode);
            }
            break;
        case DATA_PVR: {
            t->width = static_cast<int32_t>(Word(d, 2));
            t->height = static_cast<int32_t>(Word(d, 1));
            t->kind = GLTEX_KIND_RGBA8;
            uint32_t header = Word(d, 0);
            // PVR data is unpacked in software and uploaded as plain RGBA8, without mip levels.
            auto* pixels = static_cast<uint8_t*>(MM_ALLOC(static_cast<uint64_t>(t->width) * t->height * 4));
            if (pixels == nullptr ||
                !PVRTC_Decode(d + header, static_cast<uint32_t>(t->imageLength) - header, Word(d, 6) == 2, t->width,
                              t->height, pixels)) {
                MM_FREE(pixels);
                DebugConsole->Output("FAILED\n");
                return;
            }
            GenAndBind(t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            MM_FREE(pixels);
            break;
        }
        case DATA_NONE: DebugConsole->Output("FAILED\n"); return;
        }
    } else if (t->pixels != nullptr) {
        DebugConsole->Output("Texture #1 %d,%d\n", t->width, t->height);
        DebugConsole->Output("Texture #2 %d,%d\n", t->width, t->height);
        GenAndBind(t);
        UploadRGBA8(t, t->pixels, mipMode);
    } else {
        // A render target made again, or a record without any source.
        DebugConsole->Output("Texture #1 %d,%d\n", t->width, t->height);
        if (t->width <= 0 || t->height <= 0) return;
        GenAndBind(t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (t->framebuffer == -1) CreateTexture(t, t->width, t->height);
    }
    // Tested last, because decoding may have changed the size.
    if (!IsPow2(t->width) || !IsPow2(t->height)) t->flags |= GLTEX_NOT_POW2;
    // The new texture is still bound on the active stage; binding what the record says keeps
    // GR_Texture_Set's skipping of repeated binds correct.
    RestoreActiveBinding();
}

// Uses the mip mode of stage 0, so a later first use on that stage under the same mode finds the
// texture ready.
void GR_Texture_Prefetch(GLTexture* t) { GR_Texture_Ensure(t, true, MipEnable(0)); }

// Binds a texture on a stage, or the default texture for null. The path is: skip if already bound,
// activate the stage, make the texture if needed, bind, record, then apply the stage's sampler
// parameters.
void GR_Texture_Set(int stage, GLTexture* t)
{
    if (stage < 0 || stage >= kStages || !GR_DeviceReady()) return;
    if (t != nullptr) {
        if (s_stageKnown[stage] && s_stage[stage] == t && t->glName != -1) return;
    } else if (s_stageKnown[stage] && s_stage[stage] == nullptr && s_default != nullptr && s_default->glName != -1) {
        return;
    }
    // This has to come first, since making a texture and setting its parameters both act on the
    // active stage.
    if (s_activeStage != stage) {
        glActiveTexture(GL_TEXTURE0 + stage);
        s_activeStage = stage;
    }
    if (t != nullptr) {
        if (IsBoundAsTarget(t)) {
            DebugConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
            // The stage keeps the texture it had, though it is now the active one.
            return;
        }
        GR_Texture_Ensure(t, true, MipEnable(stage));
        if (t->glName > 0) {
            ++s_swapCount;
            // Binding follows the Ensure call, because making a texture ends with the recorded one
            // bound again.
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glName));
            s_stage[stage] = t;
            s_stageKnown[stage] = true;
        } else {
            // No OpenGL texture could be made: the stage shows the default
            // texture and the next use tries again.
            if (s_default != nullptr && s_default->glName > 0)
                glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s_default->glName));
            s_stage[stage] = nullptr;
            s_stageKnown[stage] = false;
        }
    } else {
        if (s_default == nullptr) return;
        GR_Texture_Ensure(s_default, false, -1);
        ++s_swapCount;
        glBindTexture(GL_TEXTURE_2D, s_default->glName > 0 ? static_cast<GLuint>(s_default->glName) : 0);
        s_stage[stage] = nullptr;
        s_stageKnown[stage] = true;
    }
    // OpenGL keeps these parameters in the texture, not the stage, so they are set again after a
    // bind: the same texture may last have been used with another stage's settings.
    GR_Texture_ApplySampler();
}

// Sets the parameters on whatever texture is bound at the active stage. s_stage must already name
// it, since the mip flag decides which filters are valid.
void GR_Texture_ApplySampler()
{
    int s = s_activeStage;
    if (s < 0 || s >= kStages) return;
    if (!s_paramsSet) ParamsDefaults();
    const uint32_t* p = s_params[s];
    GLTexture* t = s_stage[s];
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, p[0] == 1 ? GL_LINEAR : GL_NEAREST);
    // Without a chain only the plain filters may be used; a mipmap filter would make the texture
    // incomplete.
    if (t == nullptr || (t->flags & GLTEX_HAS_MIPS) == 0) {
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, p[1] == 1 ? GL_LINEAR : GL_NEAREST);
    } else {
        static const GLenum kMin[2][3] = {
            {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST},
            {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR}};
        // The row picks nearest or linear choice between levels, the column the filter within a
        // level. The defaults p[4] = 1 and p[1] = 1 give GL_LINEAR_MIPMAP_LINEAR; a p[1] above 2
        // falls back to column 0.
        int row = p[4] == 0 ? 0 : 1;
        int col = p[1] > 2 ? 0 : static_cast<int>(p[1]);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(kMin[row][col]));
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, ParamFloat(s, 7));
        const GRDeviceCaps& caps = GR_GetDeviceCaps();
        if (caps.anisotropic) {
            // 1 switches anisotropy off and is written out, since the texture may carry a higher
            // value from earlier use. In mode 2 the request is capped by the device: 16 on a
            // device limited to 8 gives 8.
            float aniso = 1.0f;
            if (p[4] == 2) {
                aniso = static_cast<float>(p[8]);
                if (aniso > static_cast<float>(caps.maxAnisotropy)) aniso = static_cast<float>(caps.maxAnisotropy);
            }
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso);
        }
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, ParamFloat(s, 5));
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, ParamFloat(s, 6));
    }
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, p[2] == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, p[3] == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
}

void GR_Texture_SelectStage(int stage)
{
    if (stage < 0 || stage >= kStages || !GR_DeviceReady()) return;
    if (s_activeStage != stage) {
        glActiveTexture(GL_TEXTURE0 + stage);
        s_activeStage = stage;
    }
    // With an unknown binding the parameters would land on some unrelated texture, so they wait
    // for the next bind.
    if (s_stageKnown[stage]) GR_Texture_ApplySampler();
}

// Puts the default texture on the active stage, so that uploads and deletions do not meet a
// texture still in use there.
void GR_Texture_ResetActiveStage()
{
    if (!GR_DeviceReady()) return;
    // Before anything was made active, OpenGL addresses unit 0.
    if (s_activeStage < 0) {
        glActiveTexture(GL_TEXTURE0);
        s_activeStage = 0;
    }
    if (s_stage[s_activeStage] != s_default) ++s_swapCount;
    s_stage[s_activeStage] = nullptr;
    // The binding counts as unknown until the default is really bound; with no default it stays
    // so, and the next GR_Texture_Set does not skip.
    s_stageKnown[s_activeStage] = false;
    if (s_default == nullptr) return;
    GR_Texture_Ensure(s_default, false, -1);
    glBindTexture(GL_TEXTURE_2D, s_default->glName > 0 ? static_cast<GLuint>(s_default->glName) : 0);
    s_stageKnown[s_activeStage] = true;
    GR_Texture_ApplySampler();
}

void GR_Texture_CreateDefault()
{
    if (s_default != nullptr) GR_Texture_FreeDefault();
    // Earlier records say nothing about the bindings that now hold, so the next bind on each stage
    // is made for real.
    for (bool& k : s_stageKnown) k = false;
    GLTexture* t = GR_Texture_Create(16, 16, 1, false, GLTEX_KIND_RGBA8);
    if (t == nullptr || t->pixels == nullptr) return;
    // White is neutral when a texture is multiplied by the vertex colour, so shapes drawn without
    // a texture keep their colours.
    std::memset(t->pixels, 0xFF, 16 * 16 * 4);
    s_default = t;
    GR_Texture_Ensure(t, true, -1);
    DebugConsole->Output("finished(2)!!\n");
}

void GR_Texture_FreeDefault()
{
    GLTexture* t = s_default;
    // Cleared before the free, so nothing called during it can bind the default again.
    s_default = nullptr;
    GR_Texture_Free(t);
    // A null stage record meant this texture, so those records no longer hold.
    for (bool& k : s_stageKnown) k = false;
}

GLTexture* GR_Texture_GetDefault() { return s_default; }

// Null stands for the default texture as well as for an invalid stage or an unknown binding.
GLTexture* GR_Texture_GetStage(int stage) { return (stage >= 0 && stage < kStages) ? s_stage[stage] : nullptr; }
int GR_Texture_GetActiveStage() { return s_activeStage; }
uint32_t GR_Texture_SwapCount() { return s_swapCount; }
bool GR_Texture_ShuttingDown() { return s_shuttingDown; }

// Deletes the OpenGL objects of the listed textures, render targets included. The records stay
// linked, so the walk is not disturbed and textures with a source can be made again later.
void GR_Texture_FlushAllForShutdown()
{
    s_shuttingDown = true;
    for (GLTexture* t = s_first; t != nullptr; t = t->next) GR_Texture_FreeGL(t);
    s_shuttingDown = false;
}

bool GR_RenderTarget_BeginFrame() { return GR_RenderTarget_Push(); }

// Only lowers the depth; unlike GR_RenderTarget_Pop it neither flushes the batch nor binds the
// framebuffer of the level below.
void GR_RenderTarget_EndFrame()
{
    SetUpStack();
    if (s_depth > 0) --s_depth;
}

bool GR_RenderTarget_Push()
{
    SetUpStack();
    if (s_depth >= kStackLevels - 1) return false;
    ++s_depth;
    // The new level starts as a copy, so drawing goes on into the same target until something else
    // is bound; no OpenGL call is needed.
    s_levels[s_depth] = s_levels[s_depth - 1];
    return true;
}

bool GR_RenderTarget_Pop()
{
    SetUpStack();
    // Batched vertices belong to the target being left, so they are drawn before the switch.
    GR_FlushBatch();
    if (s_depth == 0) return false;
    // Must precede the bind below, because it detaches from the framebuffer that is still bound.
    DetachColourTargets(s_levels[s_depth], false);
    const Level& below = s_levels[s_depth - 1];
    GR_BindFramebufferTraced(below.framebuffer);
    s_boundFramebuffer = below.framebuffer;
    s_targetWidth = below.width;
    s_targetHeight = below.height;
    --s_depth;
    // Levels 0 and 1 draw unflipped. Going from 3 to 2 returns to a nested surface and keeps the
    // flip; going from 2 to 1 ends it.
    if (s_depth < 2) GR_SetRenderTargetFlip(1.0f);
    return true;
}

// Slot 0 replaces the framebuffer of the current level; higher slots attach a further colour
// texture to it. False means a bad slot or a null texture; true does not promise that something
// was attached.
bool GR_RenderTarget_SetSlot(int slot, GLTexture* t)
{
    SetUpStack();
    GR_FlushBatch();
    if (slot < 0 || slot >= s_maxAttachments || t == nullptr) return false;
    GR_Texture_Ensure(t, true, -1);
    if (slot == 0) {
        if (t->framebuffer > 0) {
            GR_RenderTarget_Bind(t->framebuffer, t->width, t->height);
            GR_SetRenderTargetFlip(-1.0f);
        }
        return true;
    }
    Level& l = s_levels[s_depth];
    // Extra colour targets go with a surface in slot 0 only, never with the
    // window (or the render target that stands for it).
    if (l.framebuffer != 0 && l.framebuffer != -1 && !l.window && t->glName > 0) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + slot, GL_TEXTURE_2D,
                               static_cast<GLuint>(t->glName), 0);
        // Recorded before SetDrawBuffers, which builds its list from these entries.
        l.colour[slot] = t->glName;
        SetDrawBuffers();
    }
    return true;
}

namespace {
// Changes the current level in place, without pushing; a caller that wants the old target back
// must push first.
void BindLevel(int framebuffer, int width, int height, bool window)
{
    SetUpStack();
    Level& l = s_levels[s_depth];
    // The old framebuffer is still bound here, so its extra textures can be detached, and the
    // cleared records keep them out of the new target's draw-buffer list.
    if (l.framebuffer != 0) DetachColourTargets(l, true);
    GR_BindFramebufferTraced(framebuffer);
    l.framebuffer = framebuffer;
    l.width = width;
    l.height = height;
    l.window = window;
    s_boundFramebuffer = framebuffer;
    s_targetWidth = width;
    s_targetHeight = height;
    SetDrawBuffers();
}
}  // namespace

void GR_RenderTarget_Bind(int framebuffer, int width, int height)
{
    BindLevel(framebuffer, width, height, framebuffer == 0);
}

void GR_RenderTarget_BindWindow(int framebuffer, int width, int height) { BindLevel(framebuffer, width, height, true); }

int GR_RenderTarget_WindowFramebuffer()
{
    SetUpStack();
    for (int d = s_depth; d > 0; --d)
        if (s_levels[d].window) return s_levels[d].framebuffer;
    return s_levels[0].framebuffer;
}

void GR_BindFramebufferTraced(int framebuffer)
{
    // -1 marks a framebuffer that was deleted or not made; the log names the place last given to
    // GR_SetTraceLocation.
    if (framebuffer == -1) DebugConsole->Output("File: %s\n, Line: %d\n\n", s_traceFile, s_traceLine);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
}

void GR_SetTraceLocation(const char* file, int line)
{
    // Keeps the pointer without copying the text, so the string must stay alive; null is replaced
    // because the log prints it with %s.
    s_traceFile = file != nullptr ? file : "";
    s_traceLine = line;
}

int GR_RenderTarget_Depth() { return s_depth; }

void GR_RenderTarget_GetSize(int* width, int* height)
{
    SetUpStack();
    *width = s_targetWidth;
    *height = s_targetHeight;
}

int GR_RenderTarget_BoundFramebuffer() { return s_boundFramebuffer; }

// Changes the base level only. Levels pushed earlier keep their copied size, and the size in force
// follows at once only when no level is pushed.
void GR_RenderTarget_SetWindowSize(int width, int height)
{
    SetUpStack();
    s_levels[0].width = width;
    s_levels[0].height = height;
    if (s_depth == 0) {
        s_targetWidth = width;
        s_targetHeight = height;
    }
}

// Forgets the stack without calling OpenGL; the next use runs SetUpStack again and reads the sizes
// and limits afresh.
void GR_RenderTarget_Reset()
{
    s_stackSetUp = false;
    s_depth = 0;
    s_boundFramebuffer = 0;
    s_targetWidth = s_targetHeight = -1;
    s_drawBuffersFramebuffer = -1;
    for (Level& l : s_levels) l = Level{0, {0, 0, 0, 0}, -1, -1, false};
}

// Only stores function pointers, so it needs no context, but it must run before other graphics
// code calls through the table.
void TextureModule_Install()
{
    GraphicsSeams& s = GR_Seams();
    s.textureSet = GR_Texture_Set;
    s.textureResetActiveStage = GR_Texture_ResetActiveStage;
    s.textureCreateDefault = GR_Texture_CreateDefault;
    s.textureFreeDefault = GR_Texture_FreeDefault;
    s.textureFlushAllForShutdown = GR_Texture_FlushAllForShutdown;
    s.textureNoteActiveStage = SeamNoteActiveStage;
    s.samplerStateChanged = SeamSamplerChanged;
    s.currentTargetSize = SeamTargetSize;
    s.rebindCurrentFramebuffer = SeamRebind;
    s.windowFramebuffer = GR_RenderTarget_WindowFramebuffer;
}

// Frees the records and their pixel blocks without deleting OpenGL names, so it can run with no
// device.
void TextureModule_ResetForTests()
{
    GR_ResetBatch();  // it may hold one of the textures freed here
    while (s_first != nullptr) {
        GLTexture* t = s_first;
        s_first = t->next;
        MM_FREE(t->pixelBlock);
        std::free(t);
    }
    s_default = nullptr;
    for (int i = 0; i < kStages; ++i) {
        s_stage[i] = nullptr;
        s_stageKnown[i] = false;
    }
    s_activeStage = -1;
    s_swapCount = 0;
    s_shuttingDown = false;
    ParamsDefaults();
    GR_RenderTarget_Reset();
}
