// Backgrounds made while the game runs: decoded images, colours and
// gradients, copies, alpha from another background, and read-back of a
// background that lies only on a texture page; the table operations over them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "value/async/request_context.h"
#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "graphics/image/bitmap32.h"
#include "graphics/image/image_decode.h"
#include "graphics/image/tbitmap.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "sprite/background.h"
#include "value/ds/ds_entry.h"

// Texture ids start at 0 and -1 means no texture, so resetting the id after the release makes a
// second call harmless.
void CBackground::FreeTexture() {
    if (m_textureId >= 0) TextureFree(m_textureId);
    m_textureId = -1;
}

// Rebuilds the texture from the current m_pBitmap, so it has to run again after any change to the
// pixels. Without a bitmap the background ends with id -1. Call it before InitPageEntry, which
// copies the new id into the page entry.
void CBackground::InitTexture() {
    FreeTexture();
    m_textureId = m_pBitmap != nullptr ? TextureCreateFromBitmap32(m_pBitmap) : -1;
    if (m_preload && m_textureId >= 0) TexturePreload(m_textureId);
}

void CBackground::InitPageEntry() {
    // A page entry that is set but not owned is borrowed, for instance shared through Assign, so
    // it is neither changed nor freed here.
    if (m_pTPE != nullptr && !m_ownsPageEntry) return;
    if (m_pTPE != nullptr) {
        // The entry leaves the register before its memory goes, so the register is not left
        // holding a freed pointer.
        TexturePageEntries_Unregister(m_pTPE);
        MM_FREE(m_pTPE);
        m_pTPE = nullptr;
    }
    m_ownsPageEntry = false;
    if (m_pBitmap == nullptr) return;
    auto* e = static_cast<ZRTPageEntry*>(MM_ALLOC_CLEAR(sizeof(ZRTPageEntry)));
    // A run-time image fills its texture, so the stored, cropped and original sizes are all equal,
    // and the offsets stay zero from the cleared allocation.
    e->width = e->cropWidth = e->originalWidth = static_cast<int16_t>(m_width);
    e->height = e->cropHeight = e->originalHeight = static_cast<int16_t>(m_height);
    e->texture = static_cast<int16_t>(m_textureId);
    TexturePageEntries_Register(e, 1);
    m_pTPE = e;
    m_ownsPageEntry = true;
}

// Replaces whatever the background held with a converted copy of the image, which still belongs to
// the caller. The three flags are stored even when the image is null, but then no bitmap, texture
// or page entry is made.
void CBackground::CreateFromBitmap(IBitmap* image, bool removeBackground, bool smooth, bool preload,
                                   bool keepAlpha) {
    Clear();
    m_transparent = removeBackground;
    m_smooth = smooth;
    m_preload = preload;
    if (image == nullptr) return;
    m_width = image->GetWidth();
    m_height = image->GetHeight();
    const int max = GR_Texture_GetMaxSize();
    // An oversized image is not scaled down; a plain one-colour picture stands in for it. With a
    // limit of 4096, a 5000 by 100 image becomes a 4096 by 100 placeholder. A limit of zero or
    // less turns the check off.
    if (max > 0 && (m_width > max || m_height > max)) {
        DebugConsole->Output(
            "Error creating background: image width or height exceeds maximum texture size of %d\n", max);
        m_width = std::min(m_width, max);
        m_height = std::min(m_height, max);
        CBitmap32 red(m_width, m_height, 0xFF0000FFu);
        TBitmap* placeholder = red.ToBitmapRGBA();
        m_pBitmap = new CBitmap32(placeholder, false, false, keepAlpha);
        delete placeholder;
    } else {
        m_pBitmap = new CBitmap32(image, removeBackground, smooth, keepAlpha);
    }
    InitTexture();
    InitPageEntry();
}

// Wraps raw pixels in a loader and passes its first frame to CreateFromBitmap. The frame and the
// loader are deleted here, while the pixels stay with the caller.
bool CBackground::CreateFromPixels(const uint8_t* pixels, int width, int height, bool removeBackground, bool smooth,
                                   bool preload, bool keepAlpha) {
    BitmapLoader* loader = BitmapLoader::Create(pixels, width, height);
    if (loader == nullptr) return false;
    IBitmap* image = loader->GetFrame(0);
    CreateFromBitmap(image, removeBackground, smooth, preload, keepAlpha);
    delete image;
    delete loader;
    return true;
}

bool Background_DecodeInto(CBackground* b, const uint8_t* data, int32_t length, bool removeBackground, bool smooth,
                           bool preload, bool keepAlpha) {
    int w = 0, h = 0;
    // The length is tested before the signature bytes are read, so short data cannot be overrun.
    // The signature alone picks the decoder: when that one fails, no other is tried and the
    // background stays as it was.
    if (data != nullptr && length >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        if (uint8_t* p = JPEG_Decode(data, length, &w, &h)) {
            b->CreateFromPixels(p, w, h, removeBackground, smooth, preload, keepAlpha);
            MM_FREE(p);
            return true;
        }
    } else if (data != nullptr && length >= 4 && memcmp(data, "GIF8", 4) == 0) {
        if (uint8_t* p = GIF_Decode(data, length, &w, &h)) {
            b->CreateFromPixels(p, w, h, removeBackground, smooth, preload, keepAlpha);
            MM_FREE(p);
            return true;
        }
    } else if (data != nullptr && length >= 4 && data[0] == 0x89 && memcmp(data + 1, "PNG", 3) == 0) {
        uint8_t* p = PngDecodeCached(data, length, &w, &h, false);
        if (p != nullptr) b->CreateFromPixels(p, w, h, removeBackground, smooth, preload, keepAlpha);
        // The PNG pixels belong to the decoder's cache, so they are released through it and not
        // with MM_FREE, and only after CreateFromPixels has used them.
        PngFreeCached();
        if (p != nullptr) return true;
    }
    return false;
}

bool CBackground::LoadFromData(const char* path, const uint8_t* data, int32_t length, bool removeBackground,
                               bool smooth, bool preload, bool keepAlpha) {
    if (Background_DecodeInto(this, data, length, removeBackground, smooth, preload, keepAlpha)) return true;
    DebugConsole->Output("Failed to decode background data in %s\n", path != nullptr ? path : "");
    return false;
}

bool CBackground::LoadFromFile(const char* path, bool removeBackground, bool smooth, bool preload, bool keepAlpha) {
    int32_t length = 0;
    uint8_t* data = nullptr;
    // The save area is asked first, so a file there hides one of the same name in the bundle.
    if (FileExistsInSaveArea(path)) data = LoadFileFromSaveArea(path, &length);
    else if (FileExistsInBundle(path)) data = LoadFileFromBundle(path, &length);
    FreeTexture();
    bool ok = false;
    if (data != nullptr) ok = LoadFromData(path, data, length, removeBackground, smooth, preload, keepAlpha);
    MM_FREE(data);
    return ok;
}

void CBackground::CreateColour(int width, int height, uint32_t colour, bool preload) {
    Clear();
    m_width = width;
    m_height = height;
    m_preload = preload;
    // The bitmap is at least 1 by 1, while m_width and m_height keep the requested numbers.
    m_pBitmap = new CBitmap32(std::max(width, 1), std::max(height, 1), colour);
    InitTexture();
    InitPageEntry();
}

void CBackground::CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind, bool preload) {
    Clear();
    m_width = width;
    m_height = height;
    m_preload = preload;
    m_pBitmap = new CBitmap32(std::max(width, 1), std::max(height, 1), colour1, colour2, kind);
    InitTexture();
    InitPageEntry();
}

void CBackground::SetAlphaFromBackground(const CBackground* other) {
    if (other == nullptr || m_pBitmap == nullptr || other->m_pBitmap == nullptr) {
        DebugConsole->Output("Both bitmaps need to be duplicated first\n");
        return;
    }
    // The alpha is changed in place, so the texture must be rebuilt, and the page entry after it
    // to pick up the new texture id.
    m_pBitmap->AlphaFromBitmap(other->m_pBitmap);
    InitTexture();
    InitPageEntry();
}

void CBackground::Assign(const CBackground* other) {
    // Assigning a background to itself must stop here, because Clear would drop the very data
    // about to be copied.
    if (other == nullptr || other == this) return;
    Clear();
    m_width = other->m_width;
    m_height = other->m_height;
    m_transparent = other->m_transparent;
    m_smooth = other->m_smooth;
    m_preload = other->m_preload;
    // A borrowed entry is shared by pointer. An owned one is not, since its owner frees it; the
    // copy gets its own from InitPageEntry at the end.
    if (other->m_pTPE != nullptr && !other->m_ownsPageEntry) m_pTPE = other->m_pTPE;
    if (other->m_pBitmap != nullptr) m_pBitmap = new CBitmap32(*other->m_pBitmap);
    InitTexture();
    if (other->m_pTPE == nullptr || other->m_ownsPageEntry) InitPageEntry();
}

// Cuts this background's rectangle out of its texture page, places it at its offset in a clear
// image of the original size, and turns that into an owned bitmap, texture and page entry. Returns
// false when a bitmap already exists or the page cannot be read.
bool CBackground::ReadBackBitmap() {
    if (m_pBitmap != nullptr || m_pTPE == nullptr) return false;
    const ZRTPageEntry* e = m_pTPE;
    GLTexture* t = TextureGetGL(e->texture);
    if (t == nullptr || e->width <= 0 || e->height <= 0 || e->x < 0 || e->y < 0) return false;
    bool decoded = false;
    const uint8_t* whole = GR_Texture_GetPixels(t, &decoded);
    int tw = t->width, th = t->height;
    // When the pixels came from decoding the stored PNG, their row length is that of the PNG, so
    // its size replaces the texture's.
    if (decoded) PngGetImageInfo(t->imageData, t->imageLength, &tw, &th);
    if (whole == nullptr || e->width > tw - e->x || e->height > th - e->y) {
        if (decoded) PngFreeCached();
        return false;
    }
    // The page may hold the image reduced; a zero source width counts as not reduced.
    int s = e->cropWidth / e->width;
    if (s < 1) s = 1;
    // With cropWidth 512 and width 256, s is 2, so an original width of 601 gives a 300 pixel wide
    // image and the offsets are halved too.
    const int w = std::max(1, e->originalWidth / s), h = std::max(1, e->originalHeight / s);
    std::vector<uint8_t> image(static_cast<size_t>(w) * h * 4, 0);
    const int ox = e->xOffset / s, oy = e->yOffset / s;
    for (int row = 0; row < e->height; ++row) {
        if (oy + row < 0 || oy + row >= h) continue;
        for (int col = 0; col < e->width; ++col) {
            if (ox + col < 0 || ox + col >= w) continue;
            memcpy(&image[(static_cast<size_t>(oy + row) * w + ox + col) * 4],
                   whole + (static_cast<size_t>(e->y + row) * tw + e->x + col) * 4, 4);
        }
    }
    // The source pixels may lie in the PNG cache, so it can be released only after the copy loop.
    if (decoded) PngFreeCached();
    BitmapLoader* loader = BitmapLoader::Create(image.data(), w, h);
    IBitmap* frame = loader != nullptr ? loader->GetFrame(0) : nullptr;
    if (frame == nullptr) {
        delete loader;
        return false;
    }
    m_pBitmap = new CBitmap32(frame, false, false, true);
    delete frame;
    delete loader;
    // A borrowed entry is let go without freeing it; otherwise InitPageEntry would keep it and
    // make no owned one.
    if (!m_ownsPageEntry) m_pTPE = nullptr;
    const int width = m_width, height = m_height;
    // InitPageEntry takes its sizes from these two fields, so they hold the reduced size for a
    // moment and are restored below.
    m_width = w;
    m_height = h;
    InitTexture();
    InitPageEntry();
    if (m_pTPE != nullptr) {
        // Scaling the crop size back up keeps the reduction known to the entry: a 300 pixel wide
        // image with s at 2 gets a cropWidth of 600.
        m_pTPE->cropWidth = static_cast<int16_t>(m_pTPE->cropWidth * s);
        m_pTPE->cropHeight = static_cast<int16_t>(m_pTPE->cropHeight * s);
        m_pTPE->originalWidth = m_pTPE->cropWidth;
        m_pTPE->originalHeight = m_pTPE->cropHeight;
    }
    m_width = width;
    m_height = height;
    return true;
}

// Gives null for a background that lies only on a texture page, until ReadBackBitmap has made its
// bitmap.
TBitmap* CBackground::GetBitmapRGB() const { return m_pBitmap != nullptr ? m_pBitmap->ToBitmapRGB() : nullptr; }
