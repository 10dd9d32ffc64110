// Sprites made while the game runs: from image files and data, from grabbed
// images, merged, copied, and read back from the game's texture pages.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "foundation/saturate.h"
#include "world/instance/instance_links.h"
#include "graphics/image/bitmap32.h"
#include "graphics/image/image_decode.h"
#include "graphics/image/tbitmap.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "sprite/sprite.h"
#include "sprite/skeleton_sprite_links.h"
#include "sprite/vector/vector_data.h"

namespace {

// False only for a sprite that borrows its page entries. SetAlphaFromSprite turns such a sprite
// away both as destination and as source.
bool OwnsFrames(const CSprite* s) { return s->m_ppTPE == nullptr || s->m_ownsPageEntries; }

// A CBitmap32 of RGBA pixels, alpha kept.
CBitmap32* BitmapFromPixels(const uint8_t* pixels, int width, int height) {
    // The loader and its frame are needed only while the CBitmap32 is made, and both are deleted
    // here. The result belongs to the caller and is null when either step fails.
    BitmapLoader* loader = BitmapLoader::Create(pixels, width, height);
    if (loader == nullptr) return nullptr;
    IBitmap* image = loader->GetFrame(0);
    CBitmap32* b = image != nullptr ? new CBitmap32(image, false, false, true) : nullptr;
    delete image;
    delete loader;
    return b;
}

// RGBA rows of the rectangle (x, y, w, h) of a texture, top row first; a
// memory-manager block, or null when the texture's pixels cannot be had or
// the rectangle leaves the texture.
uint8_t* ReadTextureRect(int textureId, int x, int y, int w, int h) {
    GLTexture* t = TextureGetGL(textureId);
    if (t == nullptr || w <= 0 || h <= 0 || x < 0 || y < 0) return nullptr;
    bool decoded = false;
    const uint8_t* whole = GR_Texture_GetPixels(t, &decoded);
    int tw = t->width, th = t->height;
    // Decoded pixels come from the texture's stored image, so the row length and limits must be
    // that image's size and not the texture's.
    if (decoded) {
        int pw = 0, ph = 0;
        PngGetImageInfo(t->imageData, t->imageLength, &pw, &ph);
        tw = pw;
        th = ph;
    }
    uint8_t* out = nullptr;
    // Comparing w with tw - x instead of x + w with tw avoids an integer overflow for large
    // values.
    if (whole != nullptr && w <= tw - x && h <= th - y) {
        out = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(w) * h * 4));
        // Rows are copied one at a time because the source rows are as long as the whole texture.
        // With a width of 256, the rectangle at (10, 3) starts at byte (3 * 256 + 10) * 4 = 3112.
        for (int row = 0; row < h; ++row)
            memcpy(out + static_cast<size_t>(row) * w * 4, whole + (static_cast<size_t>(y + row) * tw + x) * 4,
                   static_cast<size_t>(w) * 4);
    }
    // The decoded pixels are in the PNG cache, so it is released only after the copy, and also
    // when the rectangle was refused.
    if (decoded) PngFreeCached();
    return out;
}

}  // namespace

// Picks the decoder by the leading bytes and not by a file name: FF D8 FF is JPEG, GIF8 is either
// GIF version, and the rest is tried as PNG. A JPEG or GIF that fails to decode falls through to
// the PNG attempt as well.
bool CSprite::LoadFromData(const uint8_t* data, int32_t length, int frames, bool precise, bool transparent,
                           bool smooth, int xorigin, int yorigin, bool keepAlpha) {
    if (data == nullptr || length <= 0) return false;
    int w = 0, h = 0;
    uint8_t* pixels = nullptr;
    if (length >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) pixels = JPEG_Decode(data, length, &w, &h);
    else if (length >= 4 && memcmp(data, "GIF8", 4) == 0) pixels = GIF_Decode(data, length, &w, &h);
    if (pixels != nullptr) {
        LoadFromPixels(pixels, w, h, frames, precise, transparent, smooth, xorigin, yorigin, keepAlpha);
        // JPEG and GIF pixels are a block of their own and are freed here; PNG pixels belong to
        // the decoder's cache and are released with PngFreeCached, after a failure too.
        MM_FREE(pixels);
        return true;
    }
    pixels = PngDecodeCached(data, length, &w, &h, false);
    if (pixels == nullptr) {
        PngFreeCached();
        return false;
    }
    LoadFromPixels(pixels, w, h, frames, precise, transparent, smooth, xorigin, yorigin, keepAlpha);
    PngFreeCached();
    return true;
}

// Tries a skeleton for .json names, then loads the file as an image. The save area is searched
// before the bundle, so a saved file hides a bundled one of the same name.
bool CSprite::LoadFromFile(const char* path, int frames, bool precise, bool transparent, bool smooth, int xorigin,
                           int yorigin, bool keepAlpha) {
    if (path == nullptr) return false;
    const size_t n = strlen(path);
    // The length check keeps the suffix pointer from starting before the string; the comparison
    // ignores case.
    if (n >= 5 && strcasecmp(path + n - 5, ".json") == 0 && g_SkeletonSpriteLinks.loadFromFile != nullptr) {
        // A skeleton when its atlas and JSON files read; otherwise an image.
        if (CSkeletonSprite* skeleton = g_SkeletonSpriteLinks.loadFromFile(path)) {
            // The old content is cleared only once the skeleton has loaded, so a failed attempt
            // leaves the sprite as it was.
            Clear();
            m_kind = SPRITE_SKELETON;
            m_numb = SKELETON_SPRITE_FRAMES;
            m_pSkeleton = skeleton;
            g_SkeletonSpriteMade = true;
            return true;
        }
    }
    int32_t length = 0;
    uint8_t* data = nullptr;
    if (FileExistsInSaveArea(path)) data = LoadFileFromSaveArea(path, &length);
    else if (FileExistsInBundle(path)) data = LoadFileFromBundle(path, &length);
    if (data == nullptr) return false;
    const bool ok = LoadFromData(data, length, frames, precise, transparent, smooth, xorigin, yorigin, keepAlpha);
    MM_FREE(data);
    return ok;
}

// Replaces the content with a single frame while the sprite keeps its name and index. A null image
// leaves an empty sprite.
void CSprite::CreateFromBitmap(IBitmap* image, bool precise, bool transparent, bool smooth, bool preload,
                               int xorigin, int yorigin, bool keepAlpha) {
    // Taken before Clear and put back after it, so that the sprite keeps its identity.
    const char* name = m_pName;
    const int index = m_index;
    Clear();
    m_pName = name;
    m_index = index;
    if (image == nullptr) return;
    m_numb = 1;
    m_width = image->GetWidth();
    m_height = image->GetHeight();
    m_bboxMode = 0;
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    m_precise = precise;
    m_xorigin = xorigin;
    m_yorigin = yorigin;
    m_bitmaps = static_cast<CBitmap32**>(MM_ALLOC(sizeof(CBitmap32*)));
    m_bitmaps[0] = new CBitmap32(image, transparent, smooth, keepAlpha);
    m_bitmapCount = 1;
    // The order matters from here on: textures and page entries need the bitmap, the box needs the
    // size, origin and flags set above, and the masks come last.
    InitTextures();
    InitPageEntries();
    ComputeBoundingBox();
    BuildMasks();
}

// Appends a copy of the image as a new last frame. An empty sprite takes its size from the image;
// later images are stretched to the sprite's size, because masks and drawing assume one size for
// all frames.
void CSprite::AddFrameFromBitmap(IBitmap* image, bool transparent, bool smooth, bool keepAlpha) {
    if (image == nullptr || m_kind != SPRITE_BITMAP) return;
    // m_numb is set from the bitmap count below, so a sprite with 4 frames but no bitmaps would
    // shrink to 1 frame; it is refused instead.
    if (m_numb > 0 && m_bitmapCount < m_numb) {
        Error_Show_Action("sprite_add_from_surface() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (m_numb <= 0) {
        m_width = image->GetWidth();
        m_height = image->GetHeight();
    }
    auto* b = new CBitmap32(image, transparent, smooth, keepAlpha);
    b->Stretch(m_width, m_height);
    m_bitmaps = static_cast<CBitmap32**>(MM_REALLOC(m_bitmaps, static_cast<size_t>(m_bitmapCount + 1) * sizeof(void*)));
    m_bitmaps[m_bitmapCount++] = b;
    m_numb = m_bitmapCount;
    // Only the new frame is uploaded: making every frame's texture again at
    // each added frame took minutes for a sprite built of a few thousand.
    if (!InitFramesFrom(m_bitmapCount - 1)) {
        InitTextures();
        InitPageEntries();
    }
    ComputeBoundingBox();
    BuildMasks();
}

// Appends copies of the other sprite's bitmaps, stretched to this sprite's size. Both sprites need
// bitmaps, and the source keeps its own.
void CSprite::Merge(CSprite* other) {
    if (other == nullptr) return;
    if (m_numb <= 0) {
        m_width = other->m_width;
        m_height = other->m_height;
    }
    if (m_bitmapCount == 0) {
        Error_Show_Action("sprite_merge() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (other->m_bitmapCount == 0) {
        Error_Show_Action("sprite_merge() requires the source sprite to have been duplicated", false);
        return;
    }
    // Both counts are fixed before the loop, as m_bitmapCount grows inside it. A sprite merged
    // with itself thus goes from 3 to 6 frames and stops.
    const int add = other->m_bitmapCount, first = m_bitmapCount;
    m_bitmaps = static_cast<CBitmap32**>(MM_REALLOC(m_bitmaps, static_cast<size_t>(m_bitmapCount + add) * sizeof(void*)));
    for (int i = 0; i < add; ++i) {
        auto* b = new CBitmap32(*other->m_bitmaps[i]);
        b->Stretch(m_width, m_height);
        m_bitmaps[m_bitmapCount++] = b;
    }
    m_numb = m_bitmapCount;
    // As for an added frame: only the merged frames are uploaded.
    if (!InitFramesFrom(first)) {
        InitTextures();
        InitPageEntries();
    }
    ComputeBoundingBox();
    BuildMasks();
}

// Takes the alpha of this sprite's bitmaps from the other's, then makes the textures and page
// entries again, because they were built from the old pixels.
void CSprite::SetAlphaFromSprite(CSprite* other) {
    if (other == nullptr || other->m_numb <= 0) return;
    if (!OwnsFrames(this) || m_bitmapCount < m_numb) {
        Error_Show_Action("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated",
                          false);
        return;
    }
    if (!OwnsFrames(other) || other->m_bitmapCount == 0) {
        Error_Show_Action("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated", false);
        return;
    }
    // The source frames repeat when there are fewer of them: with 2 source frames, frames 0 to 4
    // use 0, 1, 0, 1, 0.
    for (int i = 0; i < m_bitmapCount; ++i) m_bitmaps[i]->AlphaFromBitmap(other->m_bitmaps[i % other->m_bitmapCount]);
    InitTextures();
    InitPageEntries();
}

// Copies a bitmap sprite; a null or other kind of source leaves this one untouched. Bitmaps are
// duplicated, while borrowed page entries and packed file masks stay shared by pointer.
void CSprite::Assign(const CSprite* other) {
    if (other == nullptr || other->m_kind != SPRITE_BITMAP) return;
    Clear();
    m_width = other->m_width;
    m_height = other->m_height;
    m_bbox = other->m_bbox;
    m_transparent = other->m_transparent;
    m_smooth = other->m_smooth;
    m_preload = other->m_preload;
    m_bboxMode = other->m_bboxMode;
    m_precise = other->m_precise;
    m_xorigin = other->m_xorigin;
    m_yorigin = other->m_yorigin;
    m_numb = other->m_numb;
    m_cullRadius = other->m_cullRadius;
    const bool shared = other->m_ppTPE != nullptr && !other->m_ownsPageEntries;
    if (shared) {
        // Only the table of pointers is new; the entries are still the ones the source uses, so
        // they must not be changed through this sprite.
        m_ppTPE = static_cast<ZRTPageEntry**>(MM_ALLOC(static_cast<size_t>(m_numb) * sizeof(void*) + 1));
        memcpy(m_ppTPE, other->m_ppTPE, static_cast<size_t>(m_numb) * sizeof(void*));
        // The packed masks must come along because BuildMasks stops for borrowed entries;
        // UnpackMasks expands them for this sprite at its first precise test.
        m_fileMaskCount = other->m_fileMaskCount;
        m_pFileMasks = other->m_pFileMasks;
        m_maskPerFrame = other->m_maskPerFrame;
    }
    if (other->m_bitmapCount > 0) {
        m_bitmaps = static_cast<CBitmap32**>(MM_ALLOC(static_cast<size_t>(other->m_bitmapCount) * sizeof(void*)));
        for (int i = 0; i < other->m_bitmapCount; ++i) m_bitmaps[i] = new CBitmap32(*other->m_bitmaps[i]);
        m_bitmapCount = other->m_bitmapCount;
    }
    InitTextures();
    // A borrowed table is already in place; entries are made only for a sprite that has to have
    // its own.
    if (!shared) InitPageEntries();
    BuildMasks();
}

// Rebuilds a bitmap per frame from the texture pages for a sprite that has page entries but no
// bitmaps. It returns false when there is nothing to do or when a frame cannot be read; frames
// read before that stay.
bool CSprite::ReadBackBitmaps() {
    if (m_kind != SPRITE_BITMAP || m_bitmapCount > 0 || m_ppTPE == nullptr || m_numb <= 0) return false;
    m_bitmaps = static_cast<CBitmap32**>(MM_ALLOC_CLEAR(static_cast<size_t>(m_numb) * sizeof(void*)));
    for (int f = 0; f < m_numb; ++f) {
        const ZRTPageEntry* e = m_ppTPE[f];
        if (e == nullptr) return false;
        uint8_t* src = ReadTextureRect(e->texture, e->x, e->y, e->width, e->height);
        if (src == nullptr) return false;
        // The page may hold the frame reduced: a source narrower than its target.
        int s = e->width > 0 ? e->cropWidth / e->width : 1;
        // The step is a whole number: a crop width of 100 from a source width of 50 gives 2, and
        // the rebuilt image of a 200 pixel frame is then 100 wide. A source wider than its target
        // would give 0 and is raised to 1.
        if (s < 1) s = 1;
        const int w = std::max(1, e->originalWidth / s), h = std::max(1, e->originalHeight / s);
        // Starts as all zeros, so the margins that were cropped away come back transparent.
        std::vector<uint8_t> image(static_cast<size_t>(w) * h * 4, 0);
        const int ox = e->xOffset / s, oy = e->yOffset / s;
        // Rows and columns that would land outside the image are left out.
        for (int row = 0; row < e->height; ++row) {
            const int ty = oy + row;
            if (ty < 0 || ty >= h) continue;
            for (int col = 0; col < e->width; ++col) {
                const int tx = ox + col;
                if (tx < 0 || tx >= w) continue;
                memcpy(&image[(static_cast<size_t>(ty) * w + tx) * 4],
                       src + (static_cast<size_t>(row) * e->width + col) * 4, 4);
            }
        }
        MM_FREE(src);
        m_bitmaps[f] = BitmapFromPixels(image.data(), w, h);
        if (m_bitmaps[f] == nullptr) return false;
        // The count moves up only after the frame is stored, so after a failure it covers just the
        // slots that hold a bitmap.
        m_bitmapCount = f + 1;
    }
    return true;
}

// The frame number is not wrapped here, unlike in the draw calls: a number out of range, or a
// frame without a bitmap, gives null.
TBitmap* CSprite::GetFrameBitmap(int frame) const {
    if (m_kind != SPRITE_BITMAP || frame < 0 || frame >= m_numb || frame >= m_bitmapCount) return nullptr;
    return m_bitmaps[frame]->ToBitmapRGBA();
}

// Returns left, top, right and bottom in a new block that the caller frees. It is never skipped: a
// bad frame number or missing data gives four zeros.
int32_t* CSprite::GetFrameBounds(int frame) const {
    auto* r = static_cast<int32_t*>(MM_ALLOC_CLEAR(4 * sizeof(int32_t)));
    if (frame < 0 || frame >= m_numb) return r;
    if (m_kind == SPRITE_VECTOR) {
        if (m_pTimeline != nullptr && frame < m_pTimeline->frameCount) {
            const SWF_Frame& f = m_pTimeline->frames[frame];
            // Vector bounds pass through SaturateInt32 so that extreme values still fit the
            // integer result.
            r[0] = SaturateInt32(f.minX);
            r[1] = SaturateInt32(f.minY);
            r[2] = SaturateInt32(f.maxX);
            r[3] = SaturateInt32(f.maxY);
        }
        return r;
    }
    // A page entry is used before the bitmap, as its offset and size already describe the cropped
    // area: offset 10 and width 10 give left 10 and right 20.
    if (m_ppTPE != nullptr && m_ppTPE[frame] != nullptr) {
        const ZRTPageEntry* e = m_ppTPE[frame];
        r[0] = e->xOffset;
        r[1] = e->yOffset;
        r[2] = e->xOffset + e->width;
        r[3] = e->yOffset + e->height;
    } else if (frame < m_bitmapCount) {
        int32_t* b = m_bitmaps[frame]->GetOpaqueBounds();
        if (b != nullptr) {
            // Copied and freed here, so that the caller gets the same kind of block from each
            // branch.
            memcpy(r, b, 4 * sizeof(int32_t));
            MM_FREE(b);
        }
    }
    return r;
}
