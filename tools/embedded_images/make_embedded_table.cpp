// Draws the pictures of the program's embedded resource table at build time
// and writes the table as C++ source: white "RAW " images whose alpha carries
// the particle shapes, the debug font, a small PNG icon and the default
// splash PNG. Drawing and compressing them takes about a billion
// instructions, which every start of the program would otherwise pay.
//
//   make_embedded_table OUT.cpp
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "debug_font/debug_font_alpha.h"
#include "foundation/embedded_resources.h"

namespace {

using Bytes = std::vector<uint8_t>;
using AlphaFn = std::function<double(double x, double y)>;  // 0..255 at a pixel centre

// Builds every picture in memory, joins them behind a directory of sizes and offsets, and prints
// the result as a C++ string literal. Particle shapes are functions from a pixel position to an
// alpha value, which ShapeImage samples on a 64 x 64 grid and RawImage wraps with a header. The
// font is unpacked into the same raw form, while the two PNGs are painted by DrawMark and encoded
// to fixed sizes. BuildTable sets the item order, and readers find items by that position, so new
// pictures cannot be slipped in between. The main function checks the item count before it writes
// anything.
constexpr double kPi = 3.14159265358979323846;
constexpr int kShapeSize = 64;
// Pixels run from 0 to 63, so the middle falls between 31 and 32.
constexpr double kCentre = 31.5;

// Sizes the rest of the engine and stored games know the items by.
constexpr int32_t kSmallPngSize = 3018;
// EncodePng pads up to this size, so the picture up to its image data must take at least 24 bytes
// less.
constexpr int32_t kSplashPngSize = 112826;

// Lowest byte first whatever the host: 0x01020304 becomes 04 03 02 01.
void PutU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// PNG stores its lengths, dimensions and checksums highest byte first.
void PutU32BigEndian(Bytes& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// Rounds before clamping, so shapes may overshoot: 254.6 and 270 both give 255, and -3 gives 0.
uint8_t ToByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// "RAW " + width + height + 0, then white pixels with the given alpha plane.
Bytes RawImage(int width, int height, const Bytes& alpha)
{
    // Expects alpha to hold width * height bytes, since the header's dimensions are not checked
    // against it. A 64 x 64 picture takes 16 + 16384 = 16400 bytes.
    Bytes out;
    out.reserve(16 + size_t(width) * height * 4);
    out.insert(out.end(), {'R', 'A', 'W', ' '});
    PutU32(out, uint32_t(width));
    PutU32(out, uint32_t(height));
    PutU32(out, 0);
    for (uint8_t a : alpha) out.insert(out.end(), {255, 255, 255, a});
    return out;
}

Bytes ShapeImage(const AlphaFn& fn)
{
    Bytes alpha(kShapeSize * kShapeSize);
    for (int y = 0; y < kShapeSize; ++y)
        for (int x = 0; x < kShapeSize; ++x) alpha[y * kShapeSize + x] = ToByte(fn(x, y));
    return RawImage(kShapeSize, kShapeSize, alpha);
}

// Averages fn over 4 x 4 points inside the pixel, for smooth outlines.
AlphaFn Supersampled(AlphaFn fn)
{
    // The sample offsets are -0.375, -0.125, 0.125 and 0.375 on each axis, symmetric about the
    // pixel centre. fn is captured by value because the returned function outlives the parameter.
    return [fn](double x, double y) {
        double sum = 0;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) sum += fn(x - 0.375 + 0.25 * i, y - 0.375 + 0.25 * j);
        return sum / 16;
    };
}

double Radius(double x, double y) { return std::hypot(x - kCentre, y - kCentre); }

// Deterministic value noise in 0..1.
double Lattice(int x, int y, uint32_t seed)
{
    // Unsigned arithmetic wraps by definition, so negative lattice positions and large products
    // still give the same value on every build.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

double Noise(double x, double y, uint32_t seed)
{
    // floor rather than truncation keeps fx and fy in 0..1 for negative positions too.
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    double fx = x - ix, fy = y - iy;
    // Smoothstep flattens the blend at lattice points, which hides the grid: 0.25 becomes 0.0625 *
    // 2.5 = 0.15625.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const double a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
    const double c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
    // Blends along x on the upper and lower edges of the cell, then between the two results along
    // y.
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

double Fractal(double x, double y, uint32_t seed)
{
    // Each octave doubles the detail and halves the weight. The weights add up to 0.9375, and
    // dividing by that total brings the result back to 0..1.
    double sum = 0, amplitude = 0.5, total = 0;
    for (int octave = 0; octave < 4; ++octave) {
        sum += amplitude * Noise(x, y, seed + octave);
        total += amplitude;
        x *= 2;
        y *= 2;
        amplitude *= 0.5;
    }
    return sum / total;
}

// Distance from (px, py) to the segment (ax, ay)-(bx, by).
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    // t is the nearest point's position along the segment, clamped to its ends; the ends must
    // differ or the division is by zero. For (0,0)-(10,0) and the point (13,4), t goes from 1.3 to
    // 1 and the distance is 5.
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

bool InsideStar(double x, double y)
{
    // Five points, one upwards, outer radius 27 around (33, 32).
    const double cx = 33, cy = 32, outer = 27, inner = outer * 0.382;
    double px[10], py[10];
    for (int i = 0; i < 10; ++i) {
        // Corners are 36 degrees apart, alternating outer and inner radius. Since y grows
        // downwards, -90 degrees puts the first one at the top, (33, 5).
        const double angle = -kPi / 2 + i * kPi / 5;
        const double r = (i % 2) ? inner : outer;
        px[i] = cx + r * std::cos(angle);
        py[i] = cy + r * std::sin(angle);
    }
    bool inside = false;
    // Even-odd test: each edge crossed to the right of the point flips the answer. j starts at 9
    // to close the outline, and the first comparison rules out horizontal edges, so the division
    // never sees zero.
    for (int i = 0, j = 9; i < 10; j = i++)
        if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i]) inside = !inside;
    return inside;
}

// The two limits must differ. Ramp(27, 25, 29) is 0.5, which puts the disk's edge at half alpha
// there.
double Ramp(double v, double from, double to) { return std::clamp((v - from) / (to - from), 0.0, 1.0); }

// The fourteen particle shapes in pt_shape_* order.
std::vector<AlphaFn> ParticleShapes()
{
    // BuildTable places these right after the white image, so the first shape is item 1 and the
    // last is item 14; reordering the calls renumbers the items.
    std::vector<AlphaFn> shapes;
    // pixel
    shapes.push_back([](double x, double y) {
        // Whole-pixel distances from (32, 32): a full centre with two fading pixels along each
        // axis and nothing on the diagonals.
        const int dx = int(std::abs(x - 32)), dy = int(std::abs(y - 32));
        if (dx == 0 && dy == 0) return 255.0;
        if (dx != 0 && dy != 0) return 0.0;
        const int d = dx + dy;
        return d == 1 ? 118.0 : d == 2 ? 26.0 : 0.0;
    });
    // disk
    shapes.push_back([](double x, double y) { return 255 * (1 - Ramp(Radius(x, y), 25, 29)); });
    // square
    shapes.push_back([](double x, double y) {
        if (x >= 4 && x <= 59 && y >= 4 && y <= 59) return 255.0;
        if (x >= 3 && x <= 60 && y >= 3 && y <= 60) return 105.0;
        return 0.0;
    });
    // line
    shapes.push_back([](double x, double y) {
        // Both ends fade over four pixels: x = 4 gives 0.2, x = 7 gives 0.8, and x = 59 is back at
        // 0.2.
        const double ax = (x >= 8 && x <= 55) ? 1 : (x >= 4 && x < 8) ? (x - 3) / 5 : (x > 55 && x <= 59) ? (60 - x) / 5 : 0;
        const double ay = (y >= 29 && y <= 34) ? 1 : (y >= 27 && y < 29) ? (y - 26) / 3 : (y > 34 && y <= 37) ? (38 - y) / 4 : 0;
        return 255 * ax * ay;
    });
    // star
    shapes.push_back(Supersampled([](double x, double y) {
        if (!InsideStar(x, y)) return 0.0;
        return 196 + 26 * (1 - std::min(std::hypot(x - 33, y - 32) / 27, 1.0));
    }));
    // circle
    shapes.push_back(Supersampled([](double x, double y) {
        const double r = Radius(x, y);
        // A band that peaks at radius 25 and reaches zero at 22 and 28.
        return 206 * std::max(0.0, 1 - std::abs(r - 25) / 3);
    }));
    // ring
    shapes.push_back([](double x, double y) {
        const double r = Radius(x, y);
        if (r < 8 || r >= 28) return 0.0;
        // Climbs slowly from 0 at radius 8 to 220 at 24.5, then drops to 0 at 28; the divisors are
        // the widths of those two stretches.
        return r < 24.5 ? 220 * (r - 8) / 16.5 : 220 * (28 - r) / 3.5;
    });
    // sphere
    shapes.push_back([](double x, double y) { return 238 * std::max(0.0, 1 - Radius(x, y) / 30); });
    // flare
    shapes.push_back([](double x, double y) {
        const double r = Radius(x, y);
        if (r <= 3) return 255.0;
        const double halo = 255 * std::exp(-(r - 3) / 9.0);
        // The cosine of three times the angle peaks in six directions once its sign is dropped,
        // and the 12th power narrows the peaks into rays. Close to the core the sum can pass 255,
        // which ToByte cuts off.
        const double rays = 24 * std::pow(std::abs(std::cos(3 * std::atan2(y - kCentre, x - kCentre))), 12) *
                            std::max(0.0, 1 - r / 34);
        return halo + rays;
    });
    // spark
    shapes.push_back(Supersampled([](double x, double y) {
        const double r = Radius(x, y);
        if (r <= 2) return 255.0;
        const double angle = std::atan2(y - kCentre, x - kCentre) + kPi;
        // Noise taken along the angle gives rays of uneven strength; the 8th power leaves only the
        // strongest visible.
        const double rays = std::pow(Noise(angle * 18, 0.5, 31), 8) * 3.0;
        return 255 * std::min(1.0, rays + 0.15 * (r < 6)) * std::max(0.0, 1 - r / 25);
    }));
    // explosion
    shapes.push_back([](double x, double y) {
        // The rim wanders between radius 26 and 32 with the noise, and the body fades out over the
        // last 4 pixels before it.
        const double edge = 26 + 6 * Fractal(x / 9, y / 9, 11);
        const double r = Radius(x, y);
        if (r >= edge) return 0.0;
        const double body = 150 + 50 * Fractal(x / 6, y / 6, 17);
        return body * (1 - Ramp(r, edge - 4, edge));
    });
    // cloud
    shapes.push_back([](double x, double y) {
        const double n = Fractal(x / 12, y / 12, 23);
        // Cubing darkens the middle tones: noise of 0.5 gives 25, while 0.9 would give 97 and is
        // held at 92.
        return std::min(92.0, 10 + 120 * n * n * n);
    });
    // smoke
    shapes.push_back([](double x, double y) {
        const double mottle = 0.8 + 0.2 * Fractal(x / 5, y / 5, 29);
        return 205 * std::max(0.0, 1 - Radius(x, y) / 33) * mottle;
    });
    // snow
    shapes.push_back(Supersampled([](double x, double y) {
        const double r = Radius(x, y);
        if (r <= 12) return 255.0;
        double best = 1e9;
        for (int arm = 0; arm < 6; ++arm) {
            // Arms are 60 degrees apart, starting straight up; the sine is subtracted because y
            // grows downwards.
            const double a = kPi / 2 + arm * kPi / 3;
            const double ex = kCentre + 28 * std::cos(a), ey = kCentre - 28 * std::sin(a);
            best = std::min(best, SegmentDistance(x, y, kCentre, kCentre, ex, ey));
            // A pair of short side branches two thirds out.
            const double bx = kCentre + 19 * std::cos(a), by = kCentre - 19 * std::sin(a);
            for (double side : {-1.0, 1.0}) {
                const double b = a + side * kPi / 4;
                best = std::min(best, SegmentDistance(x, y, bx, by, bx + 6 * std::cos(b), by - 6 * std::sin(b)));
            }
        }
        // Fully opaque within 1 pixel of the nearest arm or branch, gone at 2.
        return 255 * (1 - Ramp(best, 1.0, 2.0));
    }));
    return shapes;
}

Bytes DebugFontImage()
{
    Bytes alpha(256 * 128);
    uLongf size = alpha.size();
    // size enters as the buffer's capacity and returns as the unpacked length. A failure or a
    // wrong length yields a fully transparent picture of the right size, so the table keeps its
    // layout.
    if (uncompress(alpha.data(), &size, kDebugFontAlphaZ, kDebugFontAlphaZSize) != Z_OK || size != alpha.size())
        std::fill(alpha.begin(), alpha.end(), 0);
    return RawImage(256, 128, alpha);
}

void PngChunk(Bytes& out, const char* type, const Bytes& data)
{
    PutU32BigEndian(out, uint32_t(data.size()));
    // The checksum covers the type and the data but not the length, so it starts here.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32BigEndian(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// An 8-bit RGBA PNG, padded with a private ancillary chunk to exactly
// `exact` bytes (empty when the picture does not fit in them).
Bytes EncodePng(int width, int height, const Bytes& rgba, size_t exact)
{
    Bytes raw;
    const size_t stride = size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        // Filter 1 (difference from the pixel to the left).
        raw.push_back(1);
        const uint8_t* row = rgba.data() + y * stride;
        // Differences wrap modulo 256: 4 after 250 is stored as 10. The first pixel has no left
        // neighbour and is stored as it is.
        for (size_t i = 0; i < stride; ++i) raw.push_back(uint8_t(row[i] - (i >= 4 ? row[i - 4] : 0)));
    }
    uLongf packedSize = compressBound(raw.size());
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), raw.size(), 9) != Z_OK) return {};
    packed.resize(packedSize);

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutU32BigEndian(header, uint32_t(width));
    PutU32BigEndian(header, uint32_t(height));
    // Eight bits per channel, colour type 6 (RGBA), then the standard compression and filter
    // methods and no interlacing.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PngChunk(png, "IHDR", header);
    PngChunk(png, "IDAT", packed);
    // A chunk costs 12 bytes besides its data: length, type and checksum. This reserves the end
    // chunk, and the next line the padding chunk. With 1000 bytes so far and exact = 3018, the
    // padding holds 1994 bytes: 1000 + 12 + 1994 + 12 = 3018.
    const size_t withEnd = png.size() + 12;
    if (withEnd + 12 > exact) return {};
    // The letter case in the chunk name carries its flags: lower case in the first two letters
    // marks it ancillary and private, so decoders skip it.
    PngChunk(png, "zrPd", Bytes(exact - withEnd - 12, 0));
    PngChunk(png, "IEND", {});
    return png;
}

// The program's mark: a diamond with a cut through it, in the given colours.
void DrawMark(Bytes& rgba, int width, double cx, double cy, double size, const uint8_t fill[3])
{
    const int height = int(rgba.size() / 4 / width);
    // Visits only the mark's bounding box, cut to the picture, so a mark may hang over an edge.
    for (int y = std::max(0, int(cy - size - 2)); y < std::min(height, int(cy + size + 2)); ++y) {
        for (int x = std::max(0, int(cx - size - 2)); x < std::min(width, int(cx + size + 2)); ++x) {
            double cover = 0;
            for (int j = 0; j < 4; ++j) {
                for (int i = 0; i < 4; ++i) {
                    const double px = x + 0.125 + 0.25 * i - cx, py = y + 0.125 + 0.25 * j - cy;
                    const bool diamond = std::abs(px) + std::abs(py) <= size;
                    // Leaves out a diagonal band around the line px + py = 0; its width grows with
                    // the size.
                    const bool cut = std::abs(px + py) < size * 0.12;
                    cover += (diamond && !cut) ? 1 : 0;
                }
            }
            cover /= 16;
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            // Mixes towards the fill by coverage, while alpha below can only rise, so drawing on
            // the opaque splash keeps it opaque.
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] + (fill[c] - p[c]) * cover);
            p[3] = std::max<uint8_t>(p[3], uint8_t(255 * cover));
        }
    }
}

Bytes SmallPng()
{
    const int size = 32;
    Bytes rgba(size * size * 4, 0);
    const uint8_t gold[3] = {236, 178, 52};
    DrawMark(rgba, size, 15.5, 15.5, 14, gold);
    return EncodePng(size, size, rgba, kSmallPngSize);
}

Bytes SplashPng()
{
    const int width = 480, height = 320;
    Bytes rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // An elliptical glow: 1 in the middle, 0 from 260 pixels out sideways and about 186 up
            // or down.
            const double glow = std::max(0.0, 1 - std::hypot(x - width / 2.0, (y - height / 2.0) * 1.4) / 260);
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = ToByte(14 + 40 * glow * glow);
            p[1] = ToByte(18 + 46 * glow * glow);
            p[2] = ToByte(34 + 92 * glow * glow);
            p[3] = 255;
        }
    }
    const uint8_t gold[3] = {236, 178, 52};
    DrawMark(rgba, width, width / 2.0, height / 2.0 - 10, 72, gold);
    const uint8_t light[3] = {200, 210, 235};
    // Five small marks 24 pixels apart, from x = 192 to 288, centred under the large one.
    for (int i = 0; i < 5; ++i) DrawMark(rgba, width, width / 2.0 - 48 + 24 * i, height - 52.0, 5, light);
    return EncodePng(width, height, rgba, kSplashPngSize);
}

Bytes BuildTable()
{
    std::vector<Bytes> items;
    Bytes white(kShapeSize * kShapeSize, 255);
    items.push_back(RawImage(kShapeSize, kShapeSize, white));
    for (const AlphaFn& shape : ParticleShapes()) items.push_back(ShapeImage(shape));
    items.push_back(DebugFontImage());
    items.push_back(SmallPng());
    items.push_back(SplashPng());

    Bytes table;
    PutU32(table, uint32_t(items.size()));
    // Offsets count from the start of the table, past the item count and one size and offset pair
    // per item. Eighteen items put the first picture at 4 + 8 * 18 = 148.
    uint32_t offset = uint32_t(4 + 8 * items.size());
    for (const Bytes& item : items) {
        PutU32(table, uint32_t(item.size()));
        PutU32(table, offset);
        offset += uint32_t(item.size());
    }
    // Must run in the same order as the directory loop, whose offsets assume it.
    for (const Bytes& item : items) table.insert(table.end(), item.begin(), item.end());
    return table;
}

// The table as one string literal (fast to compile, where a list of half a
// million numbers is not), printable bytes as they are.
bool WriteSource(const Bytes& table, const char* path)
{
    FILE* out = std::fopen(path, "w");
    if (out == nullptr) return false;
    std::fprintf(out,
                 "// Made by tools/embedded_images/make_embedded_table.cpp at build time.\n"
                 "#include \"foundation/embedded_resources.h\"\n\n"
                 "namespace {\n\nalignas(4) const char kTable[] =");
    bool lastWasOctal = false;
    for (size_t i = 0; i < table.size(); ++i) {
        if (i % 64 == 0) {
            std::fprintf(out, "\n    \"");
            // Escapes do not run on across adjacent literals, so a digit that opens a new line
            // needs no escape.
            lastWasOctal = false;
        }
        const uint8_t b = table[i];
        // A digit right after an octal escape would extend it.
        const bool plain = b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?' &&
                           !(lastWasOctal && b >= '0' && b <= '9');
        if (plain) {
            std::fputc(b, out);
        } else {
            // Escapes are as short as possible, which is why a following digit needs one too: byte
            // 1 and then '5' become \1\65. The question mark is escaped to avoid trigraphs.
            std::fprintf(out, "\\%o", b);
        }
        lastWasOctal = !plain;
        if (i % 64 == 63 || i + 1 == table.size()) std::fputc('"', out);
    }
    std::fprintf(out, ";\n\n}  // namespace\n\n"
                      "const void* EmbeddedResources_ProgramTable() { return kTable; }\n");
    // Buffered output may fail only when it is flushed, so the result of closing counts as well.
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_embedded_table OUT.cpp\n");
        return 2;
    }
    const Bytes table = BuildTable();
    int32_t count;
    // The table opens with its item count; a mismatch with the program's header stops here, before
    // the output file is opened.
    memcpy(&count, table.data(), 4);
    if (count != kEmbeddedItemCount) {
        std::fprintf(stderr, "make_embedded_table: %d items, the program knows %d\n", count, kEmbeddedItemCount);
        return 1;
    }
    if (!WriteSource(table, argv[1])) {
        std::fprintf(stderr, "make_embedded_table: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
