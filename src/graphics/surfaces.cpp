/*
 * Keeps surfaces as records in a map by id, each with a size and a texture from the texture table,
 * and passes their textures to the quad drawing code. SurfaceSetTarget saves the viewport, view
 * and target ids on a word stack before it redirects drawing, and SurfaceResetTarget puts them
 * back, so the calls must come in pairs. Queued vertices are flushed before a target changes, a
 * texture is freed or pixels are read. The size of the application surface is held apart from its
 * record. Surfaces_Install and Surfaces_LinkBuffers hand these functions to the graphics layer and
 * the buffers.
 */
#include "graphics/surfaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/texture_module.h"
#include "graphics/gl/vertex_batch.h"
#include "graphics/image/tbitmap.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer_graphics_links.h"

// Optional hooks of the view code. They may stay null, so SetView and SurfaceResetTarget test them
// before a call.
SurfaceViewLinks g_SurfaceViewLinks = {nullptr, nullptr, nullptr};

namespace {

// Owns its records: whoever erases an entry must also delete the record. Being ordered, the map
// lets SurfaceGetIds list the ids in rising order.
std::map<int32_t, SurfaceRecord*> s_surfaces;
// Where the search for a free id starts. It moves past the id just given out, so a freed id is not
// handed out again straight away.
int32_t s_nextId = 0;
int32_t s_appId = SURFACE_APP_NONE;
// The size reported for the application surface, whatever its record says; -1 until something sets
// it.
int32_t s_appWidth = -1, s_appHeight = -1;
bool s_appResizePending = false;
int32_t s_appResizeWidth = 0, s_appResizeHeight = 0;
// The surface id bound to each slot, -1 for none. Slot 0 is the one whose change also moves the
// viewport and view.
int32_t s_targets[SURFACE_TARGET_SLOTS] = {-1, -1, -1, -1};
// One entry longer than the limit, because SurfaceSetTarget still accepts a push when the count
// stands exactly at the limit.
uint32_t s_stack[SURFACE_STACK_LIMIT_WORDS + SURFACE_STACK_ENTRY_WORDS];
int s_stackWords = 0;

bool IsTarget(int id)
{
    for (int32_t t : s_targets)
        if (t == id) return true;
    return false;
}

// Copies the bit pattern, so that view values pass through the integer stack and back through
// BitsFloat without rounding.
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The camera route needs both hooks to be present and usesCameras to say yes; otherwise the
// matrices are set directly.
void SetView(float x, float y, float w, float h, float angle)
{
    if (g_SurfaceViewLinks.usesCameras != nullptr && g_SurfaceViewLinks.setViewArea != nullptr &&
        g_SurfaceViewLinks.usesCameras())
        g_SurfaceViewLinks.setViewArea(x, y, w, h, angle);
    else
        SetViewMatrices(x, y, w, h, angle);
}

// Largest side a render target may have: the device's texture limit, or the
// image limit before the device has probed it.
bool SizeAcceptable(int width, int height)
{
    // Zero passes this test. Create asks for sides above zero separately, before it makes a
    // texture.
    if (width < 0 || height < 0) return false;
    int limit = GR_GetDeviceCaps().maxTextureSize;
    if (limit <= 0) limit = 16384;
    return width <= limit && height <= limit;
}

// An id of -1 makes a new record; another id must already exist and receives a new texture. The
// record's texture is simply overwritten, so a caller that reuses an id releases the old one
// first, as SurfaceResize does.
int Create(int width, int height, int id, bool special, int kind)
{
    SurfaceRecord* r = nullptr;
    if (id == -1) {
        if (!SizeAcceptable(width, height)) return -1;
        while (s_surfaces.count(s_nextId) != 0) ++s_nextId;
        r = new SurfaceRecord{s_nextId, -1, 0, 0};
        s_surfaces[s_nextId] = r;
        s_nextId = r->id + 1;
    } else {
        r = SurfaceGet(id);
        if (r == nullptr) return -1;
    }
    int texture = -1;
    if (SizeAcceptable(width, height) && width > 0 && height > 0)
        texture = TextureCreateBlank(width, height, true, special ? kind : 0);
    GLTexture* gl = texture >= 0 ? TextureGetGL(texture) : nullptr;
    // A texture without a framebuffer cannot be drawn into and counts as a failure. The record is
    // then removed even if it existed before the call, so the id is gone afterwards, and an
    // application surface reports 1 by 1.
    if (gl == nullptr || gl->framebuffer <= 0) {
        if (texture >= 0) TextureFree(texture);
        if (r->id == s_appId) {
            s_appWidth = 1;
            s_appHeight = 1;
        }
        s_surfaces.erase(r->id);
        delete r;
        return -1;
    }
    r->texture = texture;
    r->width = width;
    r->height = height;
    if (r->id == s_appId) {
        s_appWidth = width;
        s_appHeight = height;
    }
    return r->id;
}

// Reports the surface in slot 0 in two sizes, that of the record and that of its GL texture. The
// record's size stands in when there is no GL texture.
bool SeamCurrentSurface(int* width, int* height, int* textureWidth, int* textureHeight)
{
    SurfaceRecord* r = SurfaceGet(s_targets[0]);
    if (r == nullptr) return false;
    *width = r->width;
    *height = r->height;
    GLTexture* t = TextureGetGL(r->texture);
    *textureWidth = t != nullptr ? t->width : r->width;
    *textureHeight = t != nullptr ? t->height : r->height;
    return true;
}

bool LinkSurfaceExists(int32_t id) { return SurfaceExists(id); }
bool LinkSurfaceSize(int32_t id, int32_t* w, int32_t* h)
{
    SurfaceRecord* r = SurfaceGet(id);
    if (r == nullptr) return false;
    *w = r->width;
    *h = r->height;
    return true;
}
uint8_t* LinkReadPixels(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h)
{
    return SurfaceReadPixelsClipped(id, x, y, w, h);
}
void LinkWritePixels(const uint8_t* pixels, int32_t id, int32_t x, int32_t y, int32_t w, int32_t h)
{
    SurfaceWritePixels(id, pixels, x, y, w, h);
}

}  // namespace

int32_t Surface_AppId() { return s_appId; }
void Surface_SetAppId(int32_t id) { s_appId = id; }
void Surface_GetAppSize(int32_t* width, int32_t* height)
{
    *width = s_appWidth;
    *height = s_appHeight;
}
void Surface_SetAppSize(int32_t width, int32_t height)
{
    s_appWidth = width;
    s_appHeight = height;
}

// Holds a single request: a second one before Surface_TakeAppResize replaces the first.
void Surface_RequestAppResize(int32_t width, int32_t height)
{
    s_appResizePending = true;
    s_appResizeWidth = width;
    s_appResizeHeight = height;
}

// Taking the request clears it, so it is delivered once. Without one, the outputs are left
// untouched.
bool Surface_TakeAppResize(int32_t* width, int32_t* height)
{
    if (!s_appResizePending) return false;
    s_appResizePending = false;
    *width = s_appResizeWidth;
    *height = s_appResizeHeight;
    return true;
}

int SurfaceCreate(int width, int height, int id) { return Create(width, height, id, false, 0); }

int SurfaceCreateSpecial(int width, int height, int id, int kind) { return Create(width, height, id, true, kind); }

SurfaceRecord* SurfaceGet(int id)
{
    auto it = s_surfaces.find(id);
    return it != s_surfaces.end() ? it->second : nullptr;
}

bool SurfaceExists(int id) { return SurfaceGet(id) != nullptr; }

int SurfaceGetWidth(int id)
{
    // The application surface answers from its separate size, even when no record exists for it.
    // Other unknown ids give -1.
    if (id == s_appId) return s_appWidth;
    SurfaceRecord* r = SurfaceGet(id);
    return r != nullptr ? r->width : -1;
}

int SurfaceGetHeight(int id)
{
    if (id == s_appId) return s_appHeight;
    SurfaceRecord* r = SurfaceGet(id);
    return r != nullptr ? r->height : -1;
}

int SurfaceGetTexture(int id)
{
    SurfaceRecord* r = SurfaceGet(id);
    return r != nullptr ? r->texture : -1;
}

int SurfaceCount() { return static_cast<int>(s_surfaces.size()); }

void SurfaceGetIds(std::vector<int32_t>* ids)
{
    ids->clear();
    for (const auto& entry : s_surfaces) ids->push_back(entry.first);
}

void SurfaceFree(int id, bool force)
{
    // The application surface goes only when the caller insists.
    if (id == s_appId && !force) return;
    // Queued quads may still sample this texture, so they are drawn before it goes. The target is
    // reset next, while the surface's texture still exists.
    GR_FlushBatch();
    SurfaceRecord* r = SurfaceGet(id);
    if (r == nullptr) return;
    if (IsTarget(id)) SurfaceResetTarget();
    if (r->texture >= 0) TextureFree(r->texture);
    s_surfaces.erase(id);
    delete r;
}

// Gives up the texture but keeps the record, so the id still exists, with no texture and a size of
// 0 by 0, until Create fills it again.
bool SurfaceReleaseTexture(int id)
{
    GR_FlushBatch();
    SurfaceRecord* r = SurfaceGet(id);
    if (r == nullptr) return false;
    if (IsTarget(id)) SurfaceResetTarget();
    if (r->texture >= 0) TextureFree(r->texture);
    r->texture = -1;
    r->width = 0;
    r->height = 0;
    if (id == s_appId) {
        s_appWidth = 1;
        s_appHeight = 1;
    }
    return true;
}

bool SurfaceResize(int id, int width, int height)
{
    // The release takes the surface off the target stack; a surface the game
    // had set goes back on at its new size, so that what it draws next and
    // its surface_reset_target still meet this surface.
    const bool wasTarget = s_targets[0] == id && s_stackWords > 0;
    if (!SurfaceReleaseTexture(id)) return false;
    // Create removes the record when it fails, so false at this point means that the id no longer
    // exists.
    if (SurfaceCreate(width, height, id) < 0) return false;
    if (wasTarget && s_targets[0] != id) SurfaceSetTarget(0, id);
    return true;
}

void SurfaceFreeAll()
{
    // Two passes: the records stay valid while targets are reset and textures freed, and are
    // deleted only after that.
    for (auto& [id, r] : s_surfaces) {
        if (IsTarget(id)) SurfaceResetTarget();
        if (r->texture >= 0) TextureFree(r->texture);
    }
    for (auto& [id, r] : s_surfaces) delete r;
    s_surfaces.clear();
    s_appId = SURFACE_APP_NONE;
}

bool SurfaceSetTarget(int slot, int id)
{
    if (slot < 0 || slot >= SURFACE_TARGET_SLOTS) return false;
    // Vertices still in the batch were meant for the old target and must be drawn before the
    // switch.
    if (s_targets[slot] != id) {
        if (!GR_DeviceReady()) return false;
        GR_FlushBatch();
    }
    SurfaceRecord* r = SurfaceGet(id);
    if (r == nullptr) return false;
    GLTexture* gl = TextureGetGL(r->texture);
    if (gl == nullptr) return false;
    if (s_stackWords > SURFACE_STACK_LIMIT_WORDS) return false;
    // The other slots push no entry of their own. Their ids are saved with the next entry of slot
    // 0, and the reset of that entry brings them back.
    if (slot != 0) {
        if (s_targets[slot] == id) return true;
        s_targets[slot] = id;
        return GR_RenderTarget_SetSlot(slot, gl);
    }
    // Layout of an entry: words 0 to 3 the viewport, 4 to 8 the view rectangle and angle as float
    // bits, 9 the 2D view flag, 10 to 13 the ids of the four slots. SurfaceResetTarget reads the
    // same positions, so change both together.
    uint32_t* e = s_stack + s_stackWords;
    int vp[4];
    GetViewPort(&vp[0], &vp[1], &vp[2], &vp[3]);
    for (int i = 0; i < 4; ++i) e[i] = static_cast<uint32_t>(vp[i]);
    float rect[5];
    GetViewRect(rect);
    for (int i = 0; i < 5; ++i) e[4 + i] = FloatBits(rect[i]);
    e[9] = GR_Get2DView() ? 1u : 0u;
    for (int i = 0; i < 4; ++i) e[10 + i] = static_cast<uint32_t>(s_targets[i]);
    s_stackWords += SURFACE_STACK_ENTRY_WORDS;
    // Setting the current target again leaves the device alone, but the entry stays so that the
    // matching reset has something to take off.
    if (s_targets[0] == id) return true;
    // On failure the entry is taken back, which keeps this stack in step with the device's own.
    if (!GR_RenderTarget_Push()) {
        s_stackWords -= SURFACE_STACK_ENTRY_WORDS;
        Error_Show("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().",
                   false);
        return false;
    }
    // Undone in reverse order: first the device push, then the entry. The id is recorded further
    // down, once the device has accepted the texture.
    if (!GR_RenderTarget_SetSlot(0, gl)) {
        GR_RenderTarget_Pop();
        s_stackWords -= SURFACE_STACK_ENTRY_WORDS;
        return false;
    }
    // A fresh target starts with a view over its whole area, one unit to a pixel and without
    // rotation.
    SetViewPort(0, 0, r->width, r->height);
    SetView(0.0f, 0.0f, static_cast<float>(r->width), static_cast<float>(r->height), 0.0f);
    s_targets[0] = id;
    MarkViewBoundsDirty();
    return true;
}

bool SurfaceResetTarget()
{
    // A reset without a matching set only marks slot 0 as empty and reports false.
    if (s_stackWords < SURFACE_STACK_ENTRY_WORDS) {
        s_targets[0] = -1;
        return false;
    }
    // Lowering s_stackWords below does not clear these words, so they can still be read after the
    // pop.
    const uint32_t* e = s_stack + s_stackWords - SURFACE_STACK_ENTRY_WORDS;
    bool same = true;
    // Equal ids mean that the entry came from setting the same target again. The device was not
    // pushed then, so it must not be popped now, and the viewport and view stay as they are.
    for (int i = 0; i < 4; ++i)
        if (static_cast<int32_t>(e[10 + i]) != s_targets[i]) same = false;
    bool popped = false;
    if (!same) {
        // These early exits leave the entry on the stack, as the device still has its target.
        if (!GR_DeviceReady()) return false;
        GR_FlushBatch();
        if (!GR_RenderTarget_Pop()) return false;
        popped = true;
    }
    s_stackWords -= SURFACE_STACK_ENTRY_WORDS;
    for (int i = 0; i < 4; ++i) s_targets[i] = static_cast<int32_t>(e[10 + i]);
    GR_Set2DView(e[9] != 0);
    // Asked only when the outermost entry has come off, since inner resets return to another
    // surface's view.
    if (s_stackWords == 0 && g_SurfaceViewLinks.restoreGUIView != nullptr && g_SurfaceViewLinks.restoreGUIView()) {
        // The GUI pass has put back its own viewport and projection.
    } else if (popped) {
        SetViewPort(static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]), static_cast<int>(e[3]));
        SetView(BitsFloat(e[4]), BitsFloat(e[5]), BitsFloat(e[6]), BitsFloat(e[7]), BitsFloat(e[8]));
    }
    if (popped) MarkViewBoundsDirty();
    return true;
}

int SurfaceGetTarget(int slot) { return slot >= 0 && slot < SURFACE_TARGET_SLOTS ? s_targets[slot] : -1; }
int SurfaceStackWords() { return s_stackWords; }

// Clears the bookkeeping alone: nothing is popped on the device and no view is restored here.
void SurfaceClearStack()
{
    s_stackWords = 0;
    for (int32_t& t : s_targets) t = -1;
}

bool DrawSurface(int id, float x, float y)
{
    SurfaceRecord* r = SurfaceGet(id);
    return r != nullptr && DrawTexturedQuad(r->texture, x, y);
}

// The angle comes in degrees; the factor is pi / 180, so 90 becomes about 1.5708 radians.
bool DrawSurfaceExt(int id, uint32_t colour, float x, float y, float xscale, float yscale, float angle, float alpha)
{
    SurfaceRecord* r = SurfaceGet(id);
    return r != nullptr &&
           DrawTexturedQuadExt(r->texture, colour, 0.0f, 0.0f, x, y, xscale, yscale, angle * 0.017453292f, alpha);
}

bool DrawSurfaceStretched(int id, uint32_t colour, float x, float y, float w, float h, float alpha)
{
    SurfaceRecord* r = SurfaceGet(id);
    // The negated tests also turn away NaN, and a released surface has sides of 0, which would
    // divide by zero below. A surface 64 wide drawn at w 128 gets a scale of 2.
    if (r == nullptr || !(w > 0.0f) || !(h > 0.0f) || r->width <= 0 || r->height <= 0) return false;
    return DrawTexturedQuadExt(r->texture, colour, 0.0f, 0.0f, x, y, w / static_cast<float>(r->width),
                               h / static_cast<float>(r->height), 0.0f, alpha);
}

bool DrawSurfacePart(int id, uint32_t colour, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float alpha)
{
    SurfaceRecord* r = SurfaceGet(id);
    if (r == nullptr) {
        Error_Show_Action("Trying to use non-existing surface.", false);
        return false;
    }
    return DrawTexturedQuadPartExt(r->texture, colour, left, top, width, height, x, y, xscale, yscale, 0.0f, alpha);
}

bool DrawSurfaceGeneral(int id, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                        float width, float height, float x, float y, float xscale, float yscale, float angle,
                        float alpha)
{
    SurfaceRecord* r = SurfaceGet(id);
    return r != nullptr && DrawTexturedQuadGeneral(r->texture, c1, c2, c3, c4, left, top, width, height, x, y, xscale,
                                                   yscale, angle * 0.017453292f, alpha);
}

bool DrawSurfaceTiled(int id, bool htiled, bool vtiled, uint32_t colour, float x, float y, float xscale, float yscale,
                      float left, float top, float width, float height, float alpha)
{
    SurfaceRecord* r = SurfaceGet(id);
    return r != nullptr && DrawTexturedQuadTiled(r->texture, htiled, vtiled, colour, 0.0f, 0.0f, x, y, xscale, yscale,
                                                 left, top, width, height, alpha);
}

// Returns w * h pixels of 4 bytes in a block that the caller must release with MM_FREE, or null.
// Where the area reaches past the texture, the missing pixels are zero, so the layout does not
// depend on the clipping.
uint8_t* SurfaceReadPixelsClipped(int id, int x, int y, int w, int h)
{
    if (!GR_DeviceReady()) return nullptr;
    GR_FlushBatch();
    SurfaceRecord* r = SurfaceGet(id);
    if (r == nullptr) return nullptr;
    GLTexture* gl = TextureGetGL(r->texture);
    if (gl == nullptr || gl->framebuffer <= 0) return nullptr;
    if (w <= 0 || h <= 0) return nullptr;
    // Multiplied in 64 bits, where two int sides cannot overflow. The limit is 2 GiB: 32768 by
    // 16384 comes to exactly that and still passes.
    const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4u;
    if (bytes > (uint64_t{1} << 31)) return nullptr;
    const int64_t tw = gl->width, th = gl->height;
    // The part of the area that exists. With x -10, w 30 and a texture 100 wide, x0 is 0 and x1 is
    // 20, so 20 columns are read.
    const int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int64_t x1 = std::min<int64_t>(tw, int64_t{x} + w), y1 = std::min<int64_t>(th, int64_t{y} + h);
    const bool inside = x >= 0 && y >= 0 && int64_t{x} + w <= tw && int64_t{y} + h <= th;
    if (inside) return GR_ReadFramebufferPixels(static_cast<uint32_t>(gl->framebuffer), x, y, w, h);
    DebugConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y, w,
                         h);
    auto* out = static_cast<uint8_t*>(MM_ALLOC_CLEAR(bytes));
    if (out == nullptr) return nullptr;
    const int kw = static_cast<int>(x1 - x0), kh = static_cast<int>(y1 - y0);
    // An area wholly outside gives a width or height of zero or less here, and the cleared block
    // is returned as it is. The same happens when the partial read fails.
    if (kw > 0 && kh > 0) {
        uint8_t* part = GR_ReadFramebufferPixels(static_cast<uint32_t>(gl->framebuffer), static_cast<int>(x0),
                                                 static_cast<int>(y0), kw, kh);
        if (part != nullptr) {
            // The offset of the clipped part within the requested area. For x -10 it is 10, so
            // each copied row starts after ten clear pixels.
            const int64_t cx = x < 0 ? -int64_t{x} : 0, cy = y < 0 ? -int64_t{y} : 0;
            for (int row = 0; row < kh; ++row)
                std::memcpy(out + ((cy + row) * w + cx) * 4, part + static_cast<int64_t>(row) * kw * 4,
                            static_cast<size_t>(kw) * 4);
            MM_FREE(part);
        }
    }
    return out;
}

// Wraps a read in a 32-bit bitmap, which passes to the caller; the pixel block in between is freed
// here.
TBitmap* SurfaceReadback(int id, int x, int y, int w, int h)
{
    uint8_t* pixels = SurfaceReadPixelsClipped(id, x, y, w, h);
    if (pixels == nullptr) return nullptr;
    TBitmap* b = TBitmap::Create();
    b->SetFormat(kBitmapFormat32);
    b->SetWidth(w);
    b->SetHeight(h);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* locked = b->Lock(0, &row, &pitch);
    // Copied row by row because the bitmap's pitch need not be w * 4. Without a locked row the
    // bitmap is still returned, but unfilled.
    if (row != nullptr)
        for (int i = 0; i < h; ++i)
            std::memcpy(row + static_cast<int64_t>(i) * pitch, pixels + static_cast<int64_t>(i) * w * 4,
                        static_cast<size_t>(w) * 4);
    b->Unlock(locked);
    MM_FREE(pixels);
    return b;
}

// Uploads into the texture itself instead of drawing. The area is passed on unclipped, together
// with the texture's size.
bool SurfaceWritePixels(int id, const uint8_t* pixels, int x, int y, int w, int h)
{
    SurfaceRecord* r = SurfaceGet(id);
    if (r == nullptr || pixels == nullptr || w <= 0 || h <= 0) return false;
    GLTexture* gl = TextureGetGL(r->texture);
    if (gl == nullptr || gl->glName <= 0) return false;
    return GR_WriteTexturePixels(pixels, static_cast<uint32_t>(gl->glName), gl->width, gl->height, x, y, w, h);
}

bool SurfaceCopyRegion(int destination, float x, float y, int source, int sx, int sy, int sw, int sh)
{
    SurfaceRecord* src = SurfaceGet(source);
    if (src == nullptr || !SurfaceExists(destination)) return false;
    int from = source;
    int temporary = -1;
    if (source == destination) {
        // Sampling the texture that is being drawn into is undefined: copy the
        // region out first. Only the part that lands inside the surface goes
        // through the copy (a 16000-pixel part of a 64-pixel surface made a
        // temporary as large: 20 seconds and 2 GB); the copy is one to one, so
        // every pixel kept comes from where it did.
        if (!(x > -1e9f && x < 1e9f && y > -1e9f && y < 1e9f)) return false;
        // Only whole pixels are cut, so the fraction of the position survives: x -5.5 cuts 5
        // columns, moves sx on by 5 and leaves x at -0.5.
        const int cutX = x < 0.0f ? static_cast<int>(-x) : 0, cutY = y < 0.0f ? static_cast<int>(-y) : 0;
        if (sw <= cutX || sh <= cutY || int64_t{sx} + cutX > INT32_MAX || int64_t{sy} + cutY > INT32_MAX) return false;
        sx += cutX;
        sy += cutY;
        sw -= cutX;
        sh -= cutY;
        x += static_cast<float>(cutX);
        y += static_cast<float>(cutY);
        // Cuts what would fall past the right and bottom edges, rounding up to keep a partly
        // covered column: on a surface 64 wide with x 60.5, ceil(3.5) leaves 4 columns.
        sw = static_cast<int>(std::min<double>(sw, std::ceil(src->width - static_cast<double>(x))));
        sh = static_cast<int>(std::min<double>(sh, std::ceil(src->height - static_cast<double>(y))));
        if (sw <= 0 || sh <= 0) return false;
        temporary = SurfaceCreate(sw, sh, -1);
        if (temporary < 0) return false;
        if (SurfaceSetTarget(0, temporary)) {
            GPUPushState(&g_GPUState);
            GPUSetState(&g_GPUState, 12, 0);
            GPUSetState(&g_GPUState, 1, 0);
            DrawTexturedQuadPartExt(src->texture, 0xFFFFFF, static_cast<float>(sx), static_cast<float>(sy),
                                    static_cast<float>(sw), static_cast<float>(sh), 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                                    1.0f);
            // Flushed before the state and target are restored; a quad left in the batch would be
            // drawn with the wrong ones.
            GR_FlushBatch();
            GPUPopState(&g_GPUState);
            SurfaceResetTarget();
        }
        // The copy holds just the cut region, so reading now starts at its top left corner.
        from = temporary;
        sx = sy = 0;
    }
    bool ok = false;
    if (SurfaceSetTarget(0, destination)) {
        GPUPushState(&g_GPUState);
        GPUSetState(&g_GPUState, 12, 0);
        GPUSetState(&g_GPUState, 1, 0);
        ok = DrawTexturedQuadPartExt(SurfaceGetTexture(from), 0xFFFFFF, static_cast<float>(sx), static_cast<float>(sy),
                                     static_cast<float>(sw), static_cast<float>(sh), x, y, 1.0f, 1.0f, 0.0f, 1.0f);
        // This must also come before the temporary surface is freed, as the queued quad samples
        // its texture.
        GR_FlushBatch();
        GPUPopState(&g_GPUState);
        SurfaceResetTarget();
    }
    if (temporary >= 0) SurfaceFree(temporary, true);
    return ok;
}

// Lets the graphics layer ask for the current surface and free them all through its seams, without
// depending on this code directly.
void Surfaces_Install()
{
    GraphicsSeams& s = GR_Seams();
    s.currentSurface = SeamCurrentSurface;
    s.freeAllSurfaces = SurfaceFreeAll;
}

void Surfaces_LinkBuffers(BufferGraphicsLinks& links)
{
    links.surfaceExists = LinkSurfaceExists;
    links.surfaceSize = LinkSurfaceSize;
    links.surfaceReadPixels = LinkReadPixels;
    links.surfaceWritePixels = LinkWritePixels;
}

// Deletes the records and puts ids, application size and stack back to their starting values. It
// does not free the textures or touch the device.
void Surfaces_ResetForTests()
{
    for (auto& [id, r] : s_surfaces) delete r;
    s_surfaces.clear();
    s_nextId = 0;
    s_appId = SURFACE_APP_NONE;
    s_appWidth = s_appHeight = -1;
    s_appResizePending = false;
    SurfaceClearStack();
}
