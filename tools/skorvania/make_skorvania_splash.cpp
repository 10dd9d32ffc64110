// Writes Skorvania's splash picture, shown while the game loads:
//   make_skorvania_splash OUT.png FONT_DIR
// The game's own art: its two background layers, the player flying between
// columns of blocks towards an enemy, and the game's name in DejaVu Sans
// Bold from FONT_DIR. 640 x 320, the size of the game's window, so that it
// fills the window as the game will.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "skorvania/skorvania_art.h"

using namespace skorvania;

namespace {

constexpr int kWidth = 640, kHeight = 320;
const uint32_t kOutline = Rgba(30, 22, 48);

// Every pixel of `art` over the canvas, each made a k x k square.
void Stamp(Canvas& c, const Canvas& art, int x0, int y0, int k) {
    for (int y = 0; y < art.height() * k; ++y)
        for (int x = 0; x < art.width() * k; ++x) c.blend(x0 + x, y0 + y, art.at(x / k, y / k));
}

// A coverage bitmap blended in one colour.
void Coverage(Canvas& c, const FT_Bitmap& b, int x0, int y0, uint32_t colour) {
    for (unsigned y = 0; y < b.rows; ++y)
        for (unsigned x = 0; x < b.width; ++x) {
            const unsigned a = b.buffer[y * b.pitch + x] * (colour >> 24) / 255;
            if (a > 0) c.blend(x0 + int(x), y0 + int(y), (colour & 0xFFFFFFu) | a << 24);
        }
}

// The text centred on x, its baseline at `baseline`: an outline of `edge`
// pixels in the game's outline colour, then the fill.
void Title(Canvas& c, const std::string& font, const std::string& text, int pixels, int cx, int baseline,
           uint32_t fill, int edge) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType cannot start");
    if (FT_New_Face(library, font.c_str(), 0, &face) != 0) throw std::runtime_error("cannot open " + font);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    int width = 0;
    for (char ch : text) {
        if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_DEFAULT) == 0) {
            width += static_cast<int>(face->glyph->advance.x >> 6);
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        int pen = cx - width / 2;
        for (char ch : text) {
            if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = face->glyph;
            const int x = pen + g->bitmap_left, y = baseline - g->bitmap_top;
            if (pass == 0) {
                for (int dy = -edge; dy <= edge; ++dy)
                    for (int dx = -edge; dx <= edge; ++dx)
                        if (dx * dx + dy * dy <= edge * edge) Coverage(c, g->bitmap, x + dx, y + dy, kOutline);
            } else {
                Coverage(c, g->bitmap, x, y, fill);
            }
            pen += static_cast<int>(g->advance.x >> 6);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

Canvas Splash(const std::string& fontDir) {
    Canvas c(kWidth, kHeight);
    const Canvas far = FarBackground(), near = NearBackground();
    Stamp(c, far, 0, 0, 1);
    Stamp(c, near, 0, 0, 1);
    const std::vector<SpriteArt> sprites = GameSprites();
    // Two columns of blocks with a gap the player flies through.
    const Canvas& block = sprites[kSprBlock].frames[0];
    for (int y = 0; y < kHeight; y += block.height()) {
        if (y < 96 || y >= 224) Stamp(c, block, 392, y, 1);
        if (y < 160 || y >= 288) Stamp(c, block, 552, y, 1);
    }
    const SpriteArt& player = sprites[kSprPlayer];
    Stamp(c, player.frames[1], 220, 140, 3);
    const SpriteArt& enemy = sprites[kSprEnemy];
    Stamp(c, enemy.frames[0], 470, 200, 2);
    Title(c, fontDir + "/DejaVuSans-Bold.ttf", "Skorvania", 72, kWidth / 2, 96, Rgba(255, 236, 140), 4);
    return c;
}

void WritePng(const Canvas& c, const std::string& path) {
    // The canvas's 0xAABBGGRR words are R, G, B, A bytes in memory.
    std::vector<uint8_t> rgba(c.pixels().size() * 4);
    for (size_t i = 0; i < c.pixels().size(); ++i)
        for (int ch = 0; ch < 4; ++ch) rgba[i * 4 + ch] = static_cast<uint8_t>(c.pixels()[i] >> (8 * ch));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(c.width());
    image.height = static_cast<png_uint_32>(c.height());
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
        throw std::runtime_error("cannot write " + path + ": " + image.message);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: make_skorvania_splash OUT.png FONT_DIR\n");
        return 2;
    }
    try {
        WritePng(Splash(argv[2]), argv[1]);
    } catch (const std::exception& e) {
        fprintf(stderr, "make_skorvania_splash: %s\n", e.what());
        return 1;
    }
    return 0;
}
