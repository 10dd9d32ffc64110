/*
 * Hands out small integer ids for GL textures and turns texture handles back into something that
 * can be drawn. An id is an index into an array of separately allocated records; creation ends in
 * Fill, which takes the first unused slot, and freeing only marks the slot unused for a later
 * creation. A second registry counts the addresses of page entries, so a handle that is no id is
 * looked up there before it is used as a pointer. The device layer reaches the table through the
 * seams set at the end.
 */
#include "graphics/texture_table.h"

#include <cstring>
#include <unordered_map>

#include "foundation/memory_manager.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/image/bitmap32.h"
#include "graphics/gl/texture_module.h"

namespace {

// Indexed by texture id. Only this pointer array moves when it grows, so a TexturePage pointer
// stays good until the table is cleared.
TexturePage** s_pages = nullptr;
int s_count = 0;
int s_capacity = 0;
int s_blankId = -1;

// Every registered page entry by its address, with the number of
// registrations naming it: a texture handle is looked up at each primitive,
// vertex buffer or shader sampler that draws with it, and a game registers
// thousands of entries.
std::unordered_map<uintptr_t, int>& EntryRefs()
{
    static std::unordered_map<uintptr_t, int> refs;
    return refs;
}
// The registrations (first entry and count), for the unregister by first.
std::unordered_multimap<const ZRTPageEntry*, int>& EntryRanges()
{
    // A multimap, because the same first entry may be registered more than once, each time with
    // its own count.
    static std::unordered_multimap<const ZRTPageEntry*, int> ranges;
    return ranges;
}

float Texel(int size) { return size > 0 ? 1.0f / static_cast<float>(size) : 1.0f; }

// The first unused entry, or one more at the end.
int NewEntry()
{
    // The lowest free id comes first, so an id kept after TextureFree may later name a different
    // texture.
    for (int i = 0; i < s_count; ++i)
        if (!s_pages[i]->used) return i;
    auto** grown =
        static_cast<TexturePage**>(MM_REALLOC(s_pages, sizeof(TexturePage*) * static_cast<uint64_t>(s_count + 1)));
    // s_count goes up only after both allocations succeed, so a failure leaves the existing ids as
    // they were.
    if (grown == nullptr) return -1;
    s_pages = grown;
    auto* page = static_cast<TexturePage*>(MM_ALLOC_CLEAR(sizeof(TexturePage)));
    if (page == nullptr) return -1;
    s_pages[s_count] = page;
    s_capacity = s_count + 1;
    return s_count++;
}

// Takes over t, freeing it when no entry can be had. The recorded size and the size behind the
// texel steps may differ: a 100-wide image on a 128-wide texture gets width 100 and texelWidth
// 1/128, so it spans 100/128 = 0.78125 of the texture.
int Fill(GLTexture* t, int width, int height, int texelFromWidth, int texelFromHeight)
{
    int id = NewEntry();
    if (id < 0) {
        GR_Texture_Free(t);
        return -1;
    }
    TexturePage* p = s_pages[id];
    p->texture = t;
    p->width = static_cast<int16_t>(width);
    p->height = static_cast<int16_t>(height);
    p->texelWidth = t != nullptr ? Texel(texelFromWidth) : 1.0f;
    p->texelHeight = t != nullptr ? Texel(texelFromHeight) : 1.0f;
    p->used = true;
    return id;
}

GLTexture* SeamCreateBlank()
{
    const uint32_t white = 0xFFFFFFFFu;
    // Four bytes match 1 x 1 x 4, so TextureCreate takes them as raw pixels and not as an image
    // file.
    s_blankId = TextureCreate(1, 1, &white, 4);
    return TextureGetGL(s_blankId);
}

void SeamFreeBlank(GLTexture* t)
{
    if (s_blankId >= 0 && TextureGetGL(s_blankId) == t) TextureFree(s_blankId);
    s_blankId = -1;
}

// Returns 1 with ref filled, 0 when there is nothing to bind (-1, an unused id, an entry whose
// page has no texture) and -1 for a handle that names nothing known. ref stays cleared unless the
// result is 1.
int SeamResolve(int64_t handle, GRTextureRef* ref)
{
    *ref = GRTextureRef{};
    if (handle == -1) return 0;
    if (handle >= 0 && handle < s_count) {
        if (!TextureValid(static_cast<int>(handle))) return 0;
        GLTexture* t = s_pages[handle]->texture;
        if (t == nullptr) return 0;
        ref->texture = t;
        ref->width = static_cast<float>(t->width);
        ref->height = static_cast<float>(t->height);
        return 1;
    }
    const ZRTPageEntry* e = TextureHandleToPageEntry(handle);
    if (e == nullptr) return -1;
    GLTexture* t = TextureGetGL(e->texture);
    if (t == nullptr) return 0;
    ref->texture = t;
    ref->width = static_cast<float>(t->width);
    ref->height = static_cast<float>(t->height);
    ref->isPageEntry = true;
    ref->x = e->x;
    ref->y = e->y;
    ref->targetWidth = e->cropWidth;
    ref->targetHeight = e->cropHeight;
    return 1;
}

}  // namespace

int TextureTableCount() { return s_count; }

int TextureCreateBlank(int width, int height, bool renderTarget, int format)
{
    int kind = format == 1 ? 12 : (format == 2 ? 13 : GLTEX_KIND_RGBA8);
    GLTexture* t = GR_Texture_Create(width, height, 1, renderTarget, kind);
    if (t == nullptr) return -1;
    return Fill(t, width, height, t->width, t->height);
}

int TextureCreateFromImageData(const void* data, int32_t length)
{
    GRTextureInfo info{};
    GLTexture* t = GR_Texture_CreateFromData(data, length, &info, GLTEX_KIND_RGBA8, false);
    if (t == nullptr) return -1;
    return Fill(t, info.width, info.height, info.width, info.height);
}

int TextureCreateFromGL(GLTexture* t, int width, int height)
{
    // A null t still gets an entry: the id is valid, TextureGetGL gives null for it and its texel
    // size is 1.
    return Fill(t, width, height, t != nullptr ? t->width : 0, t != nullptr ? t->height : 0);
}

int TextureCreate(int width, int height, const void* data, int32_t size)
{
    GRTextureInfo info{};
    GLTexture* t;
    // The byte count decides how data is read: 16 bytes for 2 x 2 are raw pixels, another length
    // is decoded as an image. The product is made in 64 bits because 40000 x 40000 x 4 does not
    // fit in 32.
    if (width > 0 && height > 0 && static_cast<int64_t>(size) == static_cast<int64_t>(width) * height * 4)
        t = GR_Texture_CreateFromPixels(data, width, height, &info);
    else
        t = GR_Texture_CreateFromData(data, size, &info, GLTEX_KIND_RGBA8, false);
    if (t == nullptr) return -1;
    return Fill(t, width, height, t->width, t->height);
}

int TextureCreateFromFileImage(const void* data, int32_t length, bool scalable)
{
    GRTextureInfo info{};
    GLTexture* t = GR_Texture_CreateFromData(data, length, &info, GLTEX_KIND_RGBA8, scalable);
    if (t == nullptr) return -1;
    return Fill(t, info.width, info.height, info.width, info.height);
}

int TextureCreateFromBitmap32(CBitmap32* bitmap)
{
    if (bitmap == nullptr) return -1;
    CBitmap32Data d = bitmap->GetData();
    int w = bitmap->GetWidth(), h = bitmap->GetHeight();
    return TextureCreate(w, h, d.data, static_cast<int32_t>(static_cast<int64_t>(w) * h * 4));
}

int TextureCreateFromAlpha(int width, int height, const uint8_t* alpha)
{
    if (width <= 0 || height <= 0) return TextureCreateBlank(width, height, false, 4);
    size_t n = static_cast<size_t>(width) * height;
    auto* pixels = static_cast<uint32_t*>(MM_ALLOC(n * 4));
    // White with the alpha in the top byte: 0x80 gives 0x80FFFFFF, and a null alpha gives fully
    // transparent white.
    for (size_t i = 0; pixels != nullptr && i < n; ++i)
        pixels[i] = 0x00FFFFFFu | (alpha != nullptr ? uint32_t{alpha[i]} << 24 : 0u);
    int id = TextureCreateBlank(width, height, false, 4);
    if (pixels != nullptr) GR_Texture_SetPixels(TextureGetGL(id), width, height, pixels);
    MM_FREE(pixels);
    return id;
}

void TextureFree(int id)
{
    if (!TextureValid(id)) return;
    GR_Texture_Free(s_pages[id]->texture);
    s_pages[id]->texture = nullptr;
    s_pages[id]->used = false;
}

bool TextureValid(int id) { return id >= 0 && id < s_count && s_pages[id]->used; }

GLTexture* TextureGetGL(int id) { return TextureValid(id) ? s_pages[id]->texture : nullptr; }

TexturePage* TextureGetPage(int id) { return TextureValid(id) ? s_pages[id] : nullptr; }

float TextureGetWidthFraction(int id)
{
    if (!TextureValid(id)) return 1.0f;
    return static_cast<float>(s_pages[id]->width) * s_pages[id]->texelWidth;
}

float TextureGetHeightFraction(int id)
{
    if (!TextureValid(id)) return 1.0f;
    return static_cast<float>(s_pages[id]->height) * s_pages[id]->texelHeight;
}

// The OpenGL layer has nothing to preload or prioritise on the desktop.
void TexturePreload(int) {}
void TextureSetPriority(int, double) {}

void TextureTableClear()
{
    // Drops the records only and leaves the GLTextures alone; TextureTableFreeAll frees those
    // first, while the records still name them.
    for (int i = 0; i < s_count; ++i) MM_FREE(s_pages[i]);
    MM_FREE(s_pages);
    s_pages = nullptr;
    s_count = s_capacity = 0;
    s_blankId = -1;
}

void TextureTableFreeAll()
{
    for (int i = 0; i < s_count; ++i)
        if (s_pages[i]->used) {
            GR_Texture_Free(s_pages[i]->texture);
            s_pages[i]->texture = nullptr;
            s_pages[i]->used = false;
        }
    TextureTableClear();
    // The table is empty by now, so a texture id still held by a surface fails TextureValid and
    // TextureFree ignores it.
    GR_Seams().freeAllSurfaces();
}

bool TexturePageEntryValid(const ZRTPageEntry* e)
{
    if (e == nullptr) return false;
    const TexturePage* p = TextureGetPage(e->texture);
    if (p == nullptr) return false;
    // Zero sizes pass this check, which is why the drawing code has to deal with an empty crop
    // itself.
    if (e->x < 0 || e->y < 0 || e->width < 0 || e->height < 0) return false;
    if (e->xOffset < 0 || e->yOffset < 0 || e->cropWidth < 0 || e->cropHeight < 0) return false;
    if (e->originalWidth < 0 || e->originalHeight < 0) return false;
    return int{e->x} + e->width <= p->width && int{e->y} + e->height <= p->height;
}

void TexturePageEntries_Register(const ZRTPageEntry* entries, int count)
{
    if (entries == nullptr || count <= 0) return;
    EntryRanges().emplace(entries, count);
    auto& refs = EntryRefs();
    // Counts add up: registering three entries twice leaves each at 2, and one unregister brings
    // them back to 1. The entries are not copied, so they must be unregistered before their memory
    // goes away.
    for (int k = 0; k < count; ++k) ++refs[reinterpret_cast<uintptr_t>(entries + k)];
}

void TexturePageEntries_Unregister(const ZRTPageEntry* entries)
{
    auto& ranges = EntryRanges();
    const auto range = ranges.find(entries);
    if (range == ranges.end()) return;
    const int count = range->second;
    ranges.erase(range);
    auto& refs = EntryRefs();
    for (int k = 0; k < count; ++k) {
        const auto ref = refs.find(reinterpret_cast<uintptr_t>(entries + k));
        if (ref != refs.end() && --ref->second <= 0) refs.erase(ref);
    }
}

void TexturePageEntries_Clear()
{
    EntryRefs().clear();
    EntryRanges().clear();
}

const ZRTPageEntry* TextureHandleToPageEntry(int64_t handle)
{
    // Values from 0 up to s_count are taken as ids even if the slot is unused. Any other value is
    // only looked up, not read through, until it is known to be registered.
    if (handle == -1 || (handle >= 0 && handle < s_count)) return nullptr;
    const auto address = static_cast<uintptr_t>(handle);
    const auto& refs = EntryRefs();
    return refs.find(address) != refs.end() ? reinterpret_cast<const ZRTPageEntry*>(address) : nullptr;
}

int TextureHandleToId(int64_t handle)
{
    if (handle >= 0 && handle < s_count) return TextureValid(static_cast<int>(handle)) ? static_cast<int>(handle) : -1;
    const ZRTPageEntry* e = TextureHandleToPageEntry(handle);
    if (e == nullptr || !TextureValid(e->texture)) return -1;
    return e->texture;
}

void TextureTable_Install()
{
    GraphicsSeams& s = GR_Seams();
    s.textureTableReset = TextureTableClear;
    s.createBlankTexture = SeamCreateBlank;
    s.freeBlankTexture = SeamFreeBlank;
    s.resolveTextureHandle = SeamResolve;
}
