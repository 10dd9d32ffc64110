// Font records for the FONT chunk rendered from a TrueType file: each glyph
// becomes a cell of the line height on one texture, white with the rendered
// coverage as alpha, the glyph's top row at the line's top.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <stdexcept>

#include "datafile/game_data_writer.h"

namespace datafile {

namespace {

// Every failure here leaves through this exception. FreeType handles are plain pointers that do
// not release themselves, so whatever is open has to be closed before the call.
[[noreturn]] void fontFail(const std::string& message) {
    throw std::runtime_error("game data writer: " + message);
}

// FreeType measures in 64ths of a pixel. This rounds up to whole pixels: 64 gives 1 and 65 gives
// 2.
int ceil26(long v) { return static_cast<int>((v + 63) >> 6); }

// Holds a copy of the coverage, because FreeType reuses its single glyph slot at the next load.
// The top value counts the empty rows between the line's top and the bitmap.
struct Rendered {
    GameGlyph glyph;
    int rows = 0, width = 0, top = 0;
    std::vector<uint8_t> alpha;  // width x rows
};

}  // namespace

// Works in two passes: all glyphs are rendered first, then placed, since the texture's height is
// known only after the last one has its cell. Characters the font lacks are skipped, and only an
// empty result is an error.
GameFont GameDataWriter::renderTrueTypeFont(const std::string& path, const std::string& name, int size, int first,
                                            int last, bool antialias) {
    if (size <= 0 || first < 0 || last < first || last > 0xFFFF) fontFail("font '" + name + "': bad size or range");
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) fontFail("FreeType cannot start");
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        fontFail("cannot open font file " + path);
    }
    // The size is in points, passed in 64ths, at 96 dots per inch, so size 12 gives 16 pixels to
    // the em.
    FT_Set_Char_Size(face, 0, size * 64, 96, 96);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    const int ascender = ceil26(face->size->metrics.ascender);
    const int lineHeight = ceil26(face->size->metrics.height);

    std::vector<Rendered> glyphs;
    for (int code = first; code <= last; ++code) {
        FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
        // Index 0 means the font has no such character. The space is let through even then.
        if (index == 0 && code != 32) continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
        if (FT_Render_Glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) continue;
        const FT_Bitmap& bm = face->glyph->bitmap;
        Rendered r;
        r.glyph.code = static_cast<int16_t>(code);
        r.glyph.advance = static_cast<int16_t>(ceil26(face->glyph->advance.x));
        r.glyph.offset = static_cast<int16_t>(face->glyph->bitmap_left);
        r.width = static_cast<int>(bm.width);
        r.rows = static_cast<int>(bm.rows);
        // With an ascender of 15 and a bitmap reaching 12 above the baseline, 3 rows stay empty. A
        // glyph taller than the ascender is clamped to start at row 0.
        r.top = std::max(0, ascender - face->glyph->bitmap_top);
        r.alpha.assign(static_cast<size_t>(r.width) * r.rows, 0);
        for (int y = 0; y < r.rows; ++y) {
            // Rows are pitch bytes apart, which can differ from the width because of padding.
            const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
            for (int x = 0; x < r.width; ++x) {
                // Monochrome rows pack eight pixels in a byte, highest bit first: x = 10 reads bit
                // 5 of byte 1.
                uint8_t a = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0)
                                                                 : row[x];
                r.alpha[static_cast<size_t>(y) * r.width + x] = a;
            }
        }
        glyphs.push_back(std::move(r));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (glyphs.empty()) fontFail("font '" + name + "': no characters in range");

    // Cells in rows on a texture 256 pixels wide, one pixel apart.
    const int texWidth = 256;
    int x = 1, y = 1;
    for (Rendered& r : glyphs) {
        // A glyph without pixels still takes a cell one pixel wide, though its record keeps width
        // 0.
        const int w = std::max(r.width, 1);
        if (w + 2 > texWidth) fontFail("font '" + name + "': a glyph is wider than its texture");
        // A cell 20 wide still fits at x = 235, but at 236 it would lose its margin and starts a
        // new row.
        if (x + w + 1 > texWidth) {
            // Glyph positions are stored as int16_t, so the next row must stay below that limit.
            // Subtracting on the right keeps the test itself from overflowing.
            if (lineHeight + 1 > 32767 - y) fontFail("font '" + name + "': too many glyphs for one texture");
            x = 1;
            y += lineHeight + 1;
        }
        r.glyph.x = static_cast<int16_t>(x);
        r.glyph.y = static_cast<int16_t>(y);
        r.glyph.width = static_cast<int16_t>(r.width);
        r.glyph.height = static_cast<int16_t>(lineHeight);
        x += w + 1;
    }
    // Doubles until the last row and its margin fit: y = 1 with a line height of 20 needs 22 and
    // gets 32.
    int texHeight = 1;
    while (texHeight < y + lineHeight + 1) texHeight *= 2;
    std::vector<uint32_t> pixels(static_cast<size_t>(texWidth) * texHeight, 0x00FFFFFFu);
    for (const Rendered& r : glyphs)
        for (int gy = 0; gy < r.rows; ++gy) {
            const int ty = gy + r.top;
            if (ty >= lineHeight) break;  // the cell ends at the line's bottom
            for (int gx = 0; gx < r.width; ++gx) {
                const uint32_t a = r.alpha[static_cast<size_t>(gy) * r.width + gx];
                // Only the alpha varies, so filtering at a glyph's edge blends white with white.
                pixels[static_cast<size_t>(r.glyph.y + ty) * texWidth + r.glyph.x + gx] = 0x00FFFFFFu | a << 24;
            }
        }

    GamePageEntry e;
    // The page entry spans the whole texture, so glyph positions in it equal texture positions.
    e.width = e.cropWidth = e.originalWidth = static_cast<int16_t>(texWidth);
    e.height = e.cropHeight = e.originalHeight = static_cast<int16_t>(texHeight);
    e.texture = static_cast<int16_t>(addTexture(texWidth, texHeight, pixels));

    GameFont font;
    font.name = name;
    font.displayName = name;
    font.size = size;
    font.first = first;
    font.last = last;
    font.antialias = antialias ? 3 : 0;
    font.pageEntry = addPageEntry(e);
    for (const Rendered& r : glyphs) font.glyphs.push_back(r.glyph);
    std::sort(font.glyphs.begin(), font.glyphs.end(),
              [](const GameGlyph& a, const GameGlyph& b) { return a.code < b.code; });
    return font;
}

}  // namespace datafile
