// Renders the debug font picture (embedded resource item 15: 256 x 128 alpha
// texels) from DejaVu Sans into the glyph rectangles the debug overlay's
// glyph table names, and prints it zlib-compressed as C++ source.
//
// Not part of the build; run it when the picture needs remaking:
//   g++ -std=c++20 -O2 make_debug_font.cpp $(pkg-config --cflags --libs freetype2 zlib) -o make_debug_font
//   ./make_debug_font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf > debug_font_image.cpp
#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <cstdio>
#include <cstdint>
#include <vector>

namespace {

// Rasterises one FreeType glyph per table entry into a single alpha plane, then packs the plane
// and prints it to standard output as a compilable array with its size. CodePointFor turns a table
// code into the Unicode character to load, and kGlyphs gives the rectangle that character may
// fill. The main function centres each glyph in its rectangle on a baseline at a fixed depth.
// Messages go to standard error, which keeps them out of the redirected source.
constexpr int kWidth = 256;
constexpr int kHeight = 128;

// code: u, v, width, height (codes 32 to 136).
const int kGlyphs[105][4] = {
    {255, 2, 7, 13}, {7, 2, 7, 13},    {16, 2, 7, 13},   {24, 2, 12, 13},  {37, 2, 10, 13},  {48, 2, 15, 13},
    {64, 2, 11, 13}, {76, 2, 9, 13},   {86, 2, 7, 13},   {94, 2, 7, 13},   {102, 2, 10, 13}, {113, 2, 10, 13},
    {124, 2, 7, 13}, {132, 2, 5, 13},  {138, 2, 6, 13},  {145, 2, 9, 13},  {0, 17, 11, 13},  {12, 17, 10, 13},
    {23, 17, 10, 13}, {34, 17, 9, 13}, {45, 17, 11, 13}, {57, 17, 10, 13}, {68, 17, 10, 13}, {79, 17, 10, 13},
    {90, 17, 11, 13}, {102, 17, 10, 13}, {113, 17, 6, 13}, {120, 17, 6, 13}, {127, 17, 9, 13}, {137, 17, 10, 13},
    {148, 17, 10, 13}, {159, 17, 9, 13}, {0, 32, 13, 13},  {14, 32, 11, 13}, {26, 32, 11, 13}, {38, 32, 10, 13},
    {49, 32, 11, 13}, {61, 32, 10, 13}, {72, 32, 10, 13}, {83, 32, 10, 13}, {94, 32, 11, 13}, {106, 32, 5, 13},
    {112, 32, 9, 13}, {122, 32, 10, 13}, {133, 32, 10, 13}, {144, 32, 12, 13}, {157, 32, 12, 13}, {170, 32, 11, 13},
    {1, 48, 11, 15},  {13, 48, 11, 15}, {25, 48, 10, 15}, {36, 48, 10, 15}, {47, 48, 10, 15}, {58, 48, 11, 15},
    {70, 48, 10, 15}, {81, 48, 15, 15}, {97, 48, 11, 15}, {109, 48, 10, 15}, {120, 48, 10, 15}, {131, 48, 6, 15},
    {138, 48, 11, 15}, {150, 48, 6, 15}, {157, 48, 9, 15}, {167, 48, 10, 15}, {1, 65, 9, 14},   {11, 65, 9, 14},
    {21, 65, 11, 14}, {33, 65, 9, 14},  {43, 65, 10, 14}, {54, 65, 11, 14}, {66, 65, 8, 14},  {75, 65, 10, 14},
    {86, 65, 11, 14}, {98, 65, 5, 14},  {104, 65, 7, 14}, {112, 65, 9, 14}, {123, 65, 5, 14}, {129, 65, 15, 14},
    {145, 65, 10, 14}, {156, 65, 10, 14}, {1, 81, 10, 15},  {12, 81, 10, 15}, {23, 81, 8, 15},  {33, 81, 8, 15},
    {42, 81, 8, 15},  {52, 81, 8, 15},  {62, 81, 11, 15}, {74, 81, 13, 15}, {88, 81, 10, 15}, {99, 81, 10, 15},
    {110, 81, 9, 15}, {120, 81, 8, 15}, {129, 81, 4, 15}, {134, 81, 8, 15}, {143, 81, 8, 15}, {152, 81, 14, 15},
    {13, 104, 11, 13}, {26, 104, 13, 13}, {39, 104, 12, 13}, {51, 104, 11, 13}, {66, 104, 18, 13}, {86, 104, 12, 13},
    {100, 104, 16, 13}, {118, 104, 14, 13}, {134, 103, 13, 13},
};

// Codes past the ASCII range draw symbols: a house for 127, then the
// arrows, a block, a dot, a note, a tick and a cross.
uint32_t CodePointFor(int code)
{
    static const uint32_t kSymbols[] = {0x2302, 0x25C0, 0x25B6, 0x25B2, 0x25BC, 0x2588, 0x25CF, 0x266A, 0x2713, 0x2717};
    // Valid up to code 136, the tenth symbol; for example 130 reads kSymbols[3], the upward
    // triangle 0x25B2.
    return code < 127 ? uint32_t(code) : kSymbols[code - 127];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s font.ttf\n", argv[0]);
        return 1;
    }
    FT_Library lib;
    FT_Face face;
    // The order matters: each call needs what the one before it set up, and || stops at the first
    // nonzero FreeType error. Width 0 means the same as the height, 12 pixels.
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face) || FT_Set_Pixel_Sizes(face, 0, 12)) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> alpha(kWidth * kHeight, 0);
    // Starts after the space, whose rectangle stays fully transparent.
    for (int code = 33; code <= 136; ++code) {
        const int* g = kGlyphs[code - 32];
        const int u = g[0], v = g[1], w = g[2], h = g[3];
        if (FT_Load_Char(face, CodePointFor(code), FT_LOAD_RENDER)) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        // Ten rows lie above the baseline. With v = 2 and bitmap_top = 9, the bitmap's first row
        // lands on y = 12 - 9 = 3.
        const int baseline = v + 10;
        // An odd leftover goes to the right: a bitmap 8 wide in a cell 11 wide starts at u + 1.
        const int left = u + (w - int(bm.width)) / 2;
        for (unsigned row = 0; row < bm.rows; ++row) {
            for (unsigned col = 0; col < bm.width; ++col) {
                const int x = left + int(col);
                const int y = baseline - slot->bitmap_top + int(row);
                // Clips to the cell, so that an oversized glyph cannot leave ink in its
                // neighbours, and to the picture, so that the index below stays inside alpha.
                if (x < u || x >= u + w || y < v || y >= v + h || x >= kWidth || y >= kHeight) continue;
                // Rows are pitch bytes apart, which may be more than the bitmap's width.
                const uint8_t a = bm.buffer[row * bm.pitch + col];
                if (a > alpha[y * kWidth + x]) alpha[y * kWidth + x] = a;
            }
        }
    }
    // Holds the worst-case size going in; compress2 replaces it with the real length, which is
    // where the printing loop stops.
    uLongf packedSize = compressBound(alpha.size());
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, alpha.data(), alpha.size(), 9);

    printf("// The debug font picture: 256 x 128 alpha texels, zlib-compressed. Made by\n");
    printf("// tools/debug_font/make_debug_font.cpp from DejaVu Sans at 12 pixels.\n");
    // The header's extern declarations give both constants external linkage; a const at namespace
    // scope would otherwise be private to its source file.
    printf("#include \"debug_font_alpha.h\"\n\n");
    printf("const unsigned char kDebugFontAlphaZ[] = {");
    for (uLongf i = 0; i < packedSize; ++i) printf("%s0x%02x,", i % 16 ? " " : "\n    ", packed[i]);
    printf("\n};\nconst unsigned kDebugFontAlphaZSize = sizeof(kDebugFontAlphaZ);\n");
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return 0;
}
