// PVRTC decoding, 4 bits per pixel (4 x 4 blocks) and 2 bits per pixel
// (8 x 4 blocks). Each block is 8 bytes: a modulation word, then a colour
// word, both little-endian. Pixels are bilinear blends of the colours of the
// four blocks around them, mixed by the pixel's modulation weight.
#include <cstring>

#include "graphics/image/image_decode.h"

namespace {

struct Colour {
    int r, g, b, a;  // 5-bit colour channels, 4-bit alpha
};

struct Geometry {
    int blockW;        // 4 or 8
    int blocksAcross;  // at least 2
    int blocksDown;    // at least 2
    int width;
    int height;
    bool twoBpp;
};

bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Block (bx, by) in twiddled order: the bits of by and bx interleaved (by in
// the even positions) as far as the smaller block count reaches, the rest of
// the larger coordinate above them.
uint32_t TwiddledIndex(const Geometry& g, uint32_t bx, uint32_t by)
{
    uint32_t minDim = uint32_t(g.blocksAcross < g.blocksDown ? g.blocksAcross : g.blocksDown);
    uint32_t rest = g.blocksAcross > g.blocksDown ? bx : by;
    uint32_t t = 0;
    int shift = 0;
    for (uint32_t bit = 1; bit < minDim; bit <<= 1, ++shift) {
        if (by & bit) t |= 1u << (2 * shift);
        if (bx & bit) t |= 1u << (2 * shift + 1);
    }
    return t | (rest >> shift) << (2 * shift);
}

const uint8_t* Block(const uint8_t* data, const Geometry& g, int bx, int by)
{
    return data + size_t(TwiddledIndex(g, uint32_t(bx), uint32_t(by))) * 8;
}

Colour ColourA(uint32_t word)
{
    if (word & 0x8000) {
        uint32_t b = (word >> 1) & 0xF;
        return Colour{int((word >> 10) & 0x1F), int((word >> 5) & 0x1F), int((b << 1) | (b >> 3)), 15};
    }
    uint32_t r = (word >> 8) & 0xF, g = (word >> 4) & 0xF, b = (word >> 1) & 0x7;
    return Colour{int((r << 1) | (r >> 3)), int((g << 1) | (g >> 3)), int((b << 2) | (b >> 1)),
                  int(((word >> 12) & 0x7) * 2)};
}

Colour ColourB(uint32_t word)
{
    if (word & 0x80000000u) {
        return Colour{int((word >> 26) & 0x1F), int((word >> 21) & 0x1F), int((word >> 16) & 0x1F), 15};
    }
    uint32_t r = (word >> 24) & 0xF, g = (word >> 20) & 0xF, b = (word >> 16) & 0xF;
    return Colour{int((r << 1) | (r >> 3)), int((g << 1) | (g >> 3)), int((b << 1) | (b >> 3)),
                  int(((word >> 28) & 0x7) * 2)};
}

// One channel of the blend of the four block colours at (u, v) from the
// top-left block's centre, widened to 8 bits.
int Interpolate(int p, int q, int r, int s, int u, int v, int blockW, bool alpha)
{
    int top = blockW * p + u * (q - p);
    int bottom = blockW * r + u * (s - r);
    int value = 4 * top + v * (bottom - top);
    if (alpha) {
        int c = value * 16 / (4 * blockW);
        return c + (c >> 4);
    }
    int c = value * 8 / (4 * blockW);
    return c + (c >> 5);
}

// The 2-bit stored index of an even-parity pixel of a 2 bpp block in mode 1,
// after the fix-ups of bits 0 and 20.
int StoredIndex2Bpp(uint32_t mod, int px, int py)
{
    if (mod & 1) mod = (mod & ~(1u << 20)) | ((mod >> 1) & (1u << 20));
    mod = (mod & ~1u) | ((mod >> 1) & 1u);
    int slot = (py * 8 + px) / 2;
    return int((mod >> (2 * slot)) & 3);
}

const int kWeights[4] = {0, 3, 5, 8};

// Weight of the stored value at padded pixel (x, y): a stored index in mode
// 1, or the direct bit (0 or 8) in mode 0. Used for neighbour averages.
int StoredWeight2Bpp(const uint8_t* data, const Geometry& g, int x, int y)
{
    int paddedW = g.blocksAcross * 8, paddedH = g.blocksDown * 4;
    x = ((x % paddedW) + paddedW) % paddedW;
    y = ((y % paddedH) + paddedH) % paddedH;
    const uint8_t* block = Block(data, g, x / 8, y / 4);
    uint32_t mod = ReadU32(block);
    uint32_t colour = ReadU32(block + 4);
    int px = x % 8, py = y % 4;
    if ((colour & 1) == 0) return (mod >> (py * 8 + px)) & 1 ? 8 : 0;
    return kWeights[StoredIndex2Bpp(mod, px, py)];
}

// Modulation weight (0..8) of pixel (x, y); punch sets punch-through alpha.
int Weight(const uint8_t* data, const Geometry& g, int x, int y, bool* punch)
{
    *punch = false;
    const uint8_t* block = Block(data, g, x / g.blockW, y / 4);
    uint32_t mod = ReadU32(block);
    bool mode1 = (ReadU32(block + 4) & 1) != 0;
    int px = x % g.blockW, py = y % 4;
    if (!g.twoBpp) {
        int index = int((mod >> (2 * (py * 4 + px))) & 3);
        if (!mode1) return kWeights[index];
        static const int kPunchWeights[4] = {0, 4, 4, 8};
        *punch = index == 2;
        return kPunchWeights[index];
    }
    if (!mode1) return (mod >> (py * 8 + px)) & 1 ? 8 : 0;
    if (((px + py) & 1) == 0) return kWeights[StoredIndex2Bpp(mod, px, py)];
    int left = StoredWeight2Bpp(data, g, x - 1, y), right = StoredWeight2Bpp(data, g, x + 1, y);
    int up = StoredWeight2Bpp(data, g, x, y - 1), down = StoredWeight2Bpp(data, g, x, y + 1);
    if ((mod & 1) == 0) return (left + right + up + down + 2) / 4;
    if ((mod & (1u << 20)) == 0) return (left + right + 1) / 2;
    return (up + down + 1) / 2;
}

}  // namespace

bool PVRTC_Decode(const void* data, uint32_t length, bool twoBitsPerPixel, int width, int height,
                  uint8_t* output)
{
    if (data == nullptr || output == nullptr || !IsPowerOfTwo(width) || !IsPowerOfTwo(height)) return false;
    if (!ImageSizeAcceptable(width, height)) return false;
    Geometry g;
    g.twoBpp = twoBitsPerPixel;
    g.blockW = twoBitsPerPixel ? 8 : 4;
    g.blocksAcross = width / g.blockW > 2 ? width / g.blockW : 2;
    g.blocksDown = height / 4 > 2 ? height / 4 : 2;
    g.width = width;
    g.height = height;
    if (uint64_t(g.blocksAcross) * uint64_t(g.blocksDown) * 8 > length) return false;

    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const int bw = g.blockW;
    uint32_t cachedWords[4] = {0, 0, 0, 0};
    Colour a[4] = {}, b[4] = {};
    bool haveCache = false;
    for (int y = 0; y < height; ++y) {
        int sy = (y - 2) & (height - 1);
        int top = sy / 4, bottom = (top + 1) % g.blocksDown;
        int v = sy & 3;
        for (int x = 0; x < width; ++x) {
            int sx = (x - bw / 2) & (width - 1);
            int left = sx / bw, right = (left + 1) % g.blocksAcross;
            int u = sx & (bw - 1);
            const uint8_t* corners[4] = {Block(bytes, g, left, top), Block(bytes, g, right, top),
                                         Block(bytes, g, left, bottom), Block(bytes, g, right, bottom)};
            uint32_t words[4];
            for (int k = 0; k < 4; ++k) words[k] = ReadU32(corners[k] + 4);
            if (!haveCache || std::memcmp(words, cachedWords, sizeof words) != 0) {
                for (int k = 0; k < 4; ++k) {
                    a[k] = ColourA(words[k]);
                    b[k] = ColourB(words[k]);
                }
                std::memcpy(cachedWords, words, sizeof words);
                haveCache = true;
            }
            int ca[4], cb[4];
            ca[0] = Interpolate(a[0].r, a[1].r, a[2].r, a[3].r, u, v, bw, false);
            ca[1] = Interpolate(a[0].g, a[1].g, a[2].g, a[3].g, u, v, bw, false);
            ca[2] = Interpolate(a[0].b, a[1].b, a[2].b, a[3].b, u, v, bw, false);
            ca[3] = Interpolate(a[0].a, a[1].a, a[2].a, a[3].a, u, v, bw, true);
            cb[0] = Interpolate(b[0].r, b[1].r, b[2].r, b[3].r, u, v, bw, false);
            cb[1] = Interpolate(b[0].g, b[1].g, b[2].g, b[3].g, u, v, bw, false);
            cb[2] = Interpolate(b[0].b, b[1].b, b[2].b, b[3].b, u, v, bw, false);
            cb[3] = Interpolate(b[0].a, b[1].a, b[2].a, b[3].a, u, v, bw, true);

            bool punch = false;
            int weight = Weight(bytes, g, x, y, &punch);
            uint8_t* out = output + (size_t(y) * width + x) * 4;
            for (int c = 0; c < 4; ++c) out[c] = uint8_t((ca[c] * 8 + (cb[c] - ca[c]) * weight) >> 3);
            if (punch) out[3] = 0;
        }
    }
    return true;
}
