// Fonts made from font files: FreeType loads the face from memory and renders
// glyphs on demand into the cells of a glyph cache texture; the cell filled
// longest ago is reused, after a flush when quads of this frame may sample it.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/gl/vertex_batch.h"
#include "sprite/font.h"
#include "vm/builtin_vars/builtin_var_values.h"

// The flag is read once, when CreateFromFile sets m_antialias; the cache then keeps its own copy,
// so a later change leaves fonts that already exist as they are.
bool g_FontAddAntialias = true;

int32_t Font_DynamicTextureSide() {
    int32_t side = g_FontTexturePageSize > 0 ? g_FontTexturePageSize : 1024;
    // A limit of 0 stands for a device that is not ready, and then the stored size goes through
    // unclamped. With a limit of 2048, a stored 4096 becomes 2048.
    const int limit = GR_DeviceReady() ? GR_GetDeviceCaps().maxTextureSize : 0;
    if (limit > 0 && side > limit) side = limit;
    return side;
}

// One slot of the cache texture and a node of the cache's doubly linked list. Its x and y are
// fixed when the grid is laid out; only the glyph, its position, the frame and the links change
// afterwards. A null glyph means the slot has not been filled yet.
struct GlyphCell {
    GlyphCell* next;
    GlyphCell* prev;
    SFontGlyph* glyph;
    int position;  // of the glyph in the font's sorted glyph array
    int x, y;
    // The frame in which CacheGlyph was last asked for this glyph, -1 until then; it decides
    // whether eviction has to flush first.
    int frame;
};

// Owned by one font and released in FreeFreeType. The list runs from the cell filled most recently
// (first) to the next one to be reused (last). A request for a glyph that already has a cell does
// not reorder it, so the order is that of filling and not of use.
struct GlyphCache {
    GlyphCell* first;
    GlyphCell* last;
    GLTexture* texture;
    int textureId;
    int cellCount;
    // One allocation holds all the cells and the list links point into it, so it is freed as a
    // whole and must not be moved.
    GlyphCell* cells;
    FT_Face face;
    int cellWidth, cellHeight;
    int width, height;
    // Both are set to 2, but the grid in CreateFromFile spells the same padding out as 2 and 4;
    // change them together.
    int paddingX, paddingY;
    int ascender;
    bool antialias;
};

namespace {

// Stays null when FreeType could not start, and CreateFromFile then refuses to load anything.
FT_Library s_library = nullptr;
// White with zero alpha: a filtered sample at a glyph's edge blends towards transparent white,
// without a dark fringe.
constexpr uint32_t kClearTexel = 0x00FFFFFFu;

// Rounds FreeType's 26.6 fixed-point units (64 to the pixel) up to whole pixels: 64 gives 1, 65
// gives 2.
int Ceil26(long v) { return static_cast<int>((v + 63) >> 6); }

void StoreTexel(uint8_t* p, uint8_t alpha) {
    p[0] = p[1] = p[2] = 0xFF;
    p[3] = alpha;
}

}  // namespace

// The library is created once and kept over later calls, while the font table is emptied on every
// call, even when FreeType fails to start.
void Font_InitFreeType() {
    if (s_library == nullptr) {
        const FT_Error error = FT_Init_FreeType(&s_library);
        if (error != 0) {
            DebugConsole->Output("Error while initialising FreeType %d\n", error);
            s_library = nullptr;
        }
    }
    Font_FreeAll();
}

void Font_Reset() {
    Font_FreeAllTextures();
    Font_InitFreeType();
}

// The face goes before m_pFontFile, because a memory face reads from that buffer for as long as it
// is open. The buffer is freed outside the cache branch since a load that failed half-way leaves a
// file without a cache.
void CFontQN::FreeFreeType() {
    if (m_pCache != nullptr) {
        if (m_pCache->face != nullptr) FT_Done_Face(m_pCache->face);
        if (m_pCache->textureId >= 0) TextureFree(m_pCache->textureId);
        MM_FREE(m_pCache->cells);
        MM_FREE(m_pCache);
        m_pCache = nullptr;
        // The id belonged to the cache's texture, so it is forgotten here and cannot be used or
        // freed again.
        m_textureId = -1;
    }
    MM_FREE(m_cells);
    m_cells = nullptr;
    MM_FREE(m_pFontFile);
    m_pFontFile = nullptr;
    m_fontFileSize = 0;
}

// Works in two stages: measure every glyph of the face, then size and lay out an empty cache that
// CacheGlyph fills later. Each failure returns before any glyph array exists, so the font keeps
// its name, size and style but has no glyphs.
void CFontQN::CreateFromFile(const char* name, int size, bool bold, bool italic, int first, int last) {
    Clear();
    if (name == nullptr) name = "";
    const size_t n = strlen(name);
    m_pName = static_cast<char*>(MM_ALLOC(n + 1));
    memcpy(m_pName, name, n + 1);
    m_size = size;
    m_bold = bold;
    m_italic = italic;
    // The range is clamped to 0..255 and serves below only to estimate how many cells are wanted;
    // it does not filter the glyphs, which come from the whole character map.
    m_first = std::max(first, 0);
    m_last = std::min(last, 255);
    m_charset = 0;
    m_antialias = g_FontAddAntialias ? 3 : 0;

    if (FileExistsInSaveArea(name)) m_pFontFile = LoadFileFromSaveArea(name, &m_fontFileSize);
    else if (FileExistsInBundle(name)) m_pFontFile = LoadFileFromBundle(name, &m_fontFileSize);
    if (m_pFontFile == nullptr || s_library == nullptr) {
        DebugConsole->Output("FreeType :: unable to find font file %s\n", name);
        return;
    }
    FT_Face face = nullptr;
    // FreeType does not copy the buffer, so m_pFontFile has to outlive the face.
    FT_Error error = FT_New_Memory_Face(s_library, m_pFontFile, m_fontFileSize, 0, &face);
    if (error != 0) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, error, name);
        return;
    }
    // The size is in points at 96 dpi: 12 is passed as 768 and gives 12 * 96 / 72 = 16 pixels per
    // em.
    error = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size) * 64, 96, 96);
    // FreeType need not report a size of zero or less as an error, so it is refused here.
    if (error == 0 && size <= 0) error = FT_Err_Invalid_Pixel_Size;
    if (error != 0) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", error, error);
        // No cache owns the face yet, so each early return from here on closes it itself; the file
        // buffer waits for FreeFreeType.
        FT_Done_Face(face);
        return;
    }
    error = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (error != 0) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", error,
                             error);
        FT_Done_Face(face);
        return;
    }
    // A glyph cell (with its padding) larger than the cache texture could never
    // be drawn whole, and rendering glyphs that large takes seconds each.
    const int32_t texture = Font_DynamicTextureSide();
    // The 4 is two pixels of padding on both sides: with a 1024 texture an advance of 1020 still
    // passes and 1021 is refused.
    if (Ceil26(face->size->metrics.max_advance) + 4 > texture || Ceil26(face->size->metrics.height) + 4 > texture) {
        DebugConsole->Output("FreeType :: font size %d does not fit the %d pixel glyph texture of %s\n", size,
                             texture, name);
        FT_Done_Face(face);
        return;
    }
    FT_UInt index = 0;
    int chars = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index))
        if (c <= 0xFFFF) ++chars;
    // One record more than the characters counted, for the space placed in front.
    m_glyphCount = chars + 1;
    m_ownedGlyphs = static_cast<SFontGlyph*>(MM_ALLOC_CLEAR(static_cast<size_t>(m_glyphCount) * sizeof(SFontGlyph)));
    m_glyphs = static_cast<const SFontGlyph**>(MM_ALLOC(static_cast<size_t>(m_glyphCount) * sizeof(void*)));
    const int ascender = Ceil26(face->size->metrics.ascender);
    // This record keeps x and y at 0 instead of -1, so CacheGlyph never spends a cell on it. If
    // the face maps code 32 as well, the stable sort leaves this one ahead.
    SFontGlyph& space = m_ownedGlyphs[0];
    space.code = 32;
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), 0) == 0)
        space.advance = static_cast<int16_t>(Ceil26(face->glyph->metrics.horiAdvance));
    int g = 1;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0 && g < m_glyphCount;
         c = FT_Get_Next_Char(face, c, &index)) {
        if (c > 0xFFFF) continue;
        SFontGlyph& glyph = m_ownedGlyphs[g++];
        // Codes above 0x7FFF turn negative in the field (0xFF21 is stored as -223), hence the
        // casts to uint16_t wherever they are compared or looked up.
        glyph.code = static_cast<int16_t>(c);
        // The pair -1, -1 marks a glyph that has no cell.
        glyph.x = glyph.y = -1;
        if (FT_Load_Glyph(face, index, 0) != 0) continue;
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        glyph.width = static_cast<int16_t>(Ceil26(m.width));
        // Measured from the top of the line to the bottom of the glyph, rounded up. With ascender
        // 1024, bearing 640 and height 704 it is (704 + 1024 + 63 - 640) / 64 = 17: 6 empty rows
        // and 11 of glyph.
        glyph.height = static_cast<int16_t>((m.height + face->size->metrics.ascender + 63 - m.horiBearingY) / 64);
        glyph.advance = static_cast<int16_t>(Ceil26(m.horiAdvance));
        glyph.offset = static_cast<int16_t>(Ceil26(m.horiBearingX));
    }
    // Only the pointers are sorted; the records stay in place, so pointers to them held by the
    // cells remain valid.
    for (int i = 0; i < m_glyphCount; ++i) m_glyphs[i] = &m_ownedGlyphs[i];
    std::stable_sort(m_glyphs, m_glyphs + m_glyphCount, [](const SFontGlyph* a, const SFontGlyph* b) {
        return static_cast<uint16_t>(a->code) < static_cast<uint16_t>(b->code);
    });
    m_lineHeight = Ceil26(face->size->metrics.height);

    // The cache texture: halved while it would hold far more cells than glyphs are wanted.
    const int maxAdvance = Ceil26(face->size->metrics.max_advance);
    const int cw = maxAdvance + 4, ch = m_lineHeight + 4;
    const int wanted = (m_last > m_first ? m_last - m_first : m_glyphCount) + 1;
    const int want = std::min(m_glyphCount, wanted);
    // Example: cw 20, ch 24 and 96 glyphs wanted allow up to 384 cells. A side of 1024 would hold
    // 2184 and 512 would hold 546, so both are halved; 256 holds 136 and is kept.
    int64_t side = Font_DynamicTextureSide();
    while (side > 16 && (side * side) / (static_cast<int64_t>(cw) * ch) > 4 * static_cast<int64_t>(want)) side /= 2;

    auto* cache = static_cast<GlyphCache*>(MM_ALLOC_CLEAR(sizeof(GlyphCache)));
    cache->face = face;
    cache->paddingX = cache->paddingY = 2;
    cache->cellWidth = std::max(1, maxAdvance);
    cache->cellHeight = std::max(1, m_lineHeight);
    cache->width = cache->height = static_cast<int>(side);
    cache->ascender = ascender;
    cache->antialias = m_antialias > 0;
    const int across = (cache->width - 4) / (cache->cellWidth + 2), down = (cache->height - 4) / (cache->cellHeight + 2);
    const int capacity = std::max(0, across) * std::max(0, down);
    // At least one cell exists even if none fits the grid, since first and last must point at
    // something.
    cache->cellCount = std::max(1, std::min(want, capacity));
    cache->textureId = TextureCreateBlank(cache->width, cache->height, false, 0);
    cache->texture = TextureGetGL(cache->textureId);
    if (cache->texture != nullptr && cache->texture->pixels != nullptr) {
        auto* px = reinterpret_cast<uint32_t*>(cache->texture->pixels);
        std::fill(px, px + static_cast<size_t>(cache->texture->width) * cache->texture->height, kClearTexel);
        GR_Texture_UpdateRegion(cache->texture, 0, 0, cache->width, cache->height);
    }
    cache->cells = static_cast<GlyphCell*>(MM_ALLOC_CLEAR(static_cast<size_t>(cache->cellCount) * sizeof(GlyphCell)));
    // Cells go left to right, then down. With width 256 and cell width 16 the 14th cell is at x =
    // 236; the next would be at 254, past 240, so it wraps to x = 2.
    int x = 2, y = 2;
    for (int i = 0; i < cache->cellCount; ++i) {
        GlyphCell& cell = cache->cells[i];
        if (i > 0) {
            x += cache->cellWidth + 2;
            if (cache->width - cache->cellWidth < x) {
                x = 2;
                y += cache->cellHeight + 2;
            }
        }
        cell.x = x;
        cell.y = y;
        cell.frame = -1;
        cell.prev = i > 0 ? &cache->cells[i - 1] : nullptr;
        cell.next = i + 1 < cache->cellCount ? &cache->cells[i + 1] : nullptr;
    }
    cache->first = &cache->cells[0];
    // Reuse starts at the tail, so the last cell of the array is the first to be filled.
    cache->last = &cache->cells[cache->cellCount - 1];
    m_pCache = cache;
    // Entry p is non-null exactly while glyph p occupies a cell; CacheGlyph keeps this in step
    // with the glyph's x and y.
    m_cells = static_cast<GlyphCell**>(MM_ALLOC_CLEAR(static_cast<size_t>(m_glyphCount) * sizeof(void*)));
    m_textureId = cache->textureId;
    m_texelInset = 0.0f;
}

// Takes a position in the sorted array, not a character code. Although const, it changes the glyph
// records, the cell list and the texture. A glyph that already has a cell only gets its frame
// stamp renewed.
void CFontQN::CacheGlyph(int position) const {
    GlyphCache* cache = m_pCache;
    auto* glyph = const_cast<SFontGlyph*>(m_glyphs[position]);
    if (cache == nullptr) return;
    if (glyph->x == -1 && glyph->y == -1) {
        // The last cell moves to the front and takes the glyph.
        GlyphCell* cell = cache->last;
        if (cell != cache->first) {
            cache->last = cell->prev;
            cache->last->next = nullptr;
            cell->prev = nullptr;
            cell->next = cache->first;
            cache->first->prev = cell;
            cache->first = cell;
        }
        if (cell->glyph != nullptr) {
            // The flush has to come before the texels below are overwritten, or quads still queued
            // would show the new glyph.
            if (cell->frame == GR_FrameCounter()) GR_FlushBatch();
            // Marking the evicted glyph -1, -1 makes its next request render it again.
            cell->glyph->x = cell->glyph->y = -1;
            m_cells[cell->position] = nullptr;
        }
        cell->glyph = glyph;
        cell->position = position;
        glyph->x = static_cast<int16_t>(cell->x);
        glyph->y = static_cast<int16_t>(cell->y);
        m_cells[position] = cell;
        GLTexture* t = cache->texture;
        if (t != nullptr && t->pixels != nullptr) {
            // Only the cell's own rectangle (inside the texture) is written.
            const int cw = std::min(cache->cellWidth, t->width - cell->x);
            const int chh = std::min(cache->cellHeight, t->height - cell->y);
            // The whole cell is cleared first, because the previous glyph may have covered more of
            // it than the new one will.
            for (int yy = 0; yy < chh; ++yy) {
                auto* row = reinterpret_cast<uint32_t*>(t->pixels + (static_cast<size_t>(cell->y + yy) * t->width + cell->x) * 4);
                std::fill(row, row + std::max(0, cw), kClearTexel);
            }
            FT_Face face = cache->face;
            const FT_UInt index = FT_Get_Char_Index(face, static_cast<uint16_t>(glyph->code));
            if (FT_Load_Glyph(face, index, 0) == 0 &&
                FT_Render_Glyph(face->glyph, cache->antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
                const FT_Bitmap& bm = face->glyph->bitmap;
                // Rows left empty above the bitmap: ascender 1024 and bearing 640 give 6. A glyph
                // rising above the ascender would give a negative value and write above its cell,
                // so it starts at 0.
                const int top = std::max(0, Ceil26(face->size->metrics.ascender - face->glyph->metrics.horiBearingY));
                const int rows = std::min(static_cast<int>(bm.rows), chh - top);
                const int cols = std::min(static_cast<int>(bm.width), cw);
                for (int r = 0; r < rows; ++r) {
                    // With a negative pitch the rows are read as stored bottom first: for 10 rows
                    // and pitch -4, row 0 is taken from offset 36.
                    const uint8_t* src = bm.pitch >= 0 ? bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch
                                                       : bm.buffer + static_cast<ptrdiff_t>(bm.rows - 1 - r) * -bm.pitch;
                    // The bitmap starts at the cell's left edge; its horizontal bearing is not
                    // drawn in but kept in the glyph's offset.
                    uint8_t* dst = t->pixels + (static_cast<size_t>(cell->y + top + r) * t->width + cell->x) * 4;
                    for (int c = 0; c < cols; ++c) {
                        int a;
                        switch (bm.pixel_mode) {
                            // One bit per pixel, highest bit leftmost: column 10 is bit 5 of byte
                            // 1.
                            case FT_PIXEL_MODE_MONO: a = (src[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0; break;
                            case FT_PIXEL_MODE_GRAY:
                            case FT_PIXEL_MODE_LCD:
                            case FT_PIXEL_MODE_LCD_V: a = src[c]; break;
                            case FT_PIXEL_MODE_GRAY2: a = ((src[c >> 2] >> (6 - 2 * (c & 3))) & 3) * 63; break;
                            case FT_PIXEL_MODE_GRAY4: a = ((src[c >> 1] >> (4 - 4 * (c & 1))) & 15) * 7; break;
                            default: a = -1; break;
                        }
                        if (a >= 0) StoreTexel(dst + c * 4, static_cast<uint8_t>(a));
                    }
                }
            }
            // Uploaded even if rendering failed, so that the cleared cell replaces the old glyph
            // on the device too.
            GR_Texture_UpdateRegion(t, cell->x, cell->y, cache->cellWidth, cache->cellHeight);
        }
    }
    // Reached for cached glyphs as well; the null test covers the leading space record, which has
    // no cell.
    if (m_cells[position] != nullptr) m_cells[position]->frame = GR_FrameCounter();
}
