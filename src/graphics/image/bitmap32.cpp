/*
 * Keeps a 32-bit image in one memory-manager block and builds it from stored data, another bitmap,
 * a plain colour or a gradient. Most constructors go through Allocate, which sets size, block and
 * validity together, and then fill every pixel. The editing methods work on that block in place,
 * except Stretch, which replaces it. A bitmap can be valid and yet have no pixels, so methods test
 * the pointer as well as m_valid. Alpha is the top byte of a pixel word, so a word above
 * 0x00FFFFFF is at least partly opaque.
 */
#include "graphics/image/bitmap32.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/io/memory_stream.h"
#include "foundation/memory_manager.h"
#include "graphics/image/image_decode.h"
#include "graphics/image/tbitmap.h"

namespace {

// A bounded little-endian reader over the stored form.
struct SpanReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t position;

    // A position at or past the end leaves nothing, which keeps the unsigned subtraction from
    // wrapping.
    uint32_t Left() const { return position < size ? size - position : 0; }
    int32_t ReadInteger()
    {
        // A short read gives 0 and does not move the position.
        if (Left() < 4) return 0;
        const uint8_t* p = data + position;
        position += 4;
        return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    // A u32 length and then up to that many bytes (fewer when the data ends).
    const uint8_t* ReadBlock(uint32_t* length)
    {
        // A negative length turns into a huge unsigned one and is cut to what is left: -1 becomes
        // 0xFFFFFFFF, then the remaining byte count.
        uint32_t declared = uint32_t(ReadInteger());
        uint32_t n = std::min(declared, Left());
        const uint8_t* p = data + std::min(position, size);
        position += n;
        *length = n;
        return p;
    }
};

// Inflates exactly `need` bytes from the zlib stream; false when it ends
// before that or is damaged. Output beyond `need` is not wanted.
bool InflateExactly(const uint8_t* in, uint32_t inLength, uint8_t* out, uint64_t need)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = inLength;
    uint64_t produced = 0;
    int rc = Z_OK;
    while (produced < need && rc == Z_OK) {
        // avail_out is a 32-bit field, so large outputs are handed to zlib in pieces of at most 1
        // GiB.
        uint64_t chunk = std::min<uint64_t>(need - produced, 1u << 30);
        zs.next_out = out + produced;
        zs.avail_out = uInt(chunk);
        rc = inflate(&zs, Z_NO_FLUSH);
        // avail_out now holds the unfilled part of the piece, so the difference is what this call
        // wrote.
        produced += chunk - zs.avail_out;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
    }
    inflateEnd(&zs);
    return produced == need;
}

// Red goes into bits 16 to 23, the reverse of EngineColourWord: full red is 0xFFFF0000 here and
// 0xFF0000FF there.
uint32_t ColourWord(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// Bitmaps made from engine colours hold bytes R, G, B, A, the order in which
// textures upload and PNG files store pixels, so a red fill stays red.
uint32_t EngineColourWord(int r, int g, int b)
{
    return 0xFF000000u | uint32_t(b) << 16 | uint32_t(g) << 8 | uint32_t(r);
}

// t x colour 2 + (1 - t) x colour 1 per channel, rounded half to even,
// as bytes R, G, B, A in memory.
uint32_t GradientWord(double t, uint32_t colour1, uint32_t colour2)
{
    int channel[3];
    for (int c = 0; c < 3; ++c) {
        // Channel 0 is the lowest byte, red in an engine colour. From 0 to 255 at t = 0.5 the sum
        // is 127.5, which rounds to 128; from 0 to 1 it is 0.5, which rounds to 0.
        double a = double((colour1 >> (8 * c)) & 0xFF), b = double((colour2 >> (8 * c)) & 0xFF);
        channel[c] = int(std::nearbyint(t * b + (1.0 - t) * a)) & 0xFF;
    }
    return EngineColourWord(channel[0], channel[1], channel[2]);
}

}  // namespace

// Drops the old image before anything can fail, so a refused size or failed allocation leaves an
// empty, invalid bitmap. m_pixels.data must be null or owned by this object on entry. Without
// `clear` the pixels are undefined and the caller has to write them all.
bool CBitmap32::Allocate(int width, int height, bool clear)
{
    MM_FREE(m_pixels.data);
    m_pixels = CBitmap32Data{0, nullptr};
    m_valid = false;
    m_width = m_height = 0;
    if (!ImageSizeAcceptable(width, height)) return false;
    uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    void* block = clear ? MM_ALLOC_CLEAR(bytes) : MM_ALLOC(bytes);
    if (block == nullptr) return false;
    m_pixels = CBitmap32Data{int32_t(bytes), static_cast<uint32_t*>(block)};
    m_width = width;
    m_height = height;
    m_valid = true;
    return true;
}

// Reads a version, for 540 also a validity flag, then width, height and a length-prefixed pixel
// block. Version 800 stores the pixels raw, 540 as a zlib stream. The caller's position moves past
// whatever was read, even when no image comes out; after an unknown version that is just the
// version number.
CBitmap32::CBitmap32(const uint8_t* data, uint32_t size, uint32_t* position)
{
    SpanReader in{data, data ? size : 0, position ? *position : 0};
    int32_t version = in.ReadInteger();
    if (version == 800 || version == 540) {
        // Only version 540 has the flag, and the short circuit keeps it from being read for 800,
        // where the next integer is the width.
        bool valid = version == 800 || in.ReadInteger() != 0;
        if (valid) {
            int32_t w = in.ReadInteger();
            int32_t h = in.ReadInteger();
            uint32_t blockLength = 0;
            const uint8_t* block = in.ReadBlock(&blockLength);
            if (w == 0 || h == 0) {
                // A zero side makes an image without pixels; it is valid unless the other side is
                // negative.
                m_valid = w >= 0 && h >= 0;  // valid, empty
            } else if (Allocate(w, h, false)) {
                // The byte count comes from the size just allocated, so 2 x 3 pixels need 24
                // bytes. A raw block may be longer, since the reader has already stepped over all
                // of it.
                uint64_t need = uint64_t(m_pixels.length);
                bool ok = version == 800
                              ? (need <= blockLength && (std::memcpy(m_pixels.data, block, size_t(need)), true))
                              : InflateExactly(block, blockLength, reinterpret_cast<uint8_t*>(m_pixels.data), need);
                if (!ok) {  // the stored pixels are shorter than the size says
                    MM_FREE(m_pixels.data);
                    m_pixels = CBitmap32Data{0, nullptr};
                    m_valid = false;
                    m_width = m_height = 0;
                }
            }
        }
    }
    if (position) *position = in.position;
}

// Parses the stream's memory from its current position through a temporary bitmap, then moves the
// stream to the end of what was read. The swap hands the pixel block to this object, so the
// temporary's destructor does not free it.
CBitmap32::CBitmap32(CStream* stream)
{
    if (stream == nullptr) return;
    int64_t size = stream->GetSize(), position = stream->GetPosition();
    if (position < 0 || position > size) return;
    uint32_t at = uint32_t(position);
    CBitmap32 read(static_cast<const uint8_t*>(stream->GetMemory()), uint32_t(size), &at);
    stream->SetPosition(int32_t(at));
    std::swap(m_valid, read.m_valid);
    std::swap(m_width, read.m_width);
    std::swap(m_height, read.m_height);
    std::swap(m_pixels, read.m_pixels);
}

// Makes a deep copy, so each bitmap frees its own block. A valid bitmap without pixels is copied
// as such; if memory runs out, the copy is invalid with size 0.
CBitmap32::CBitmap32(const CBitmap32& other)
{
    m_valid = other.m_valid;
    m_width = other.m_width;
    m_height = other.m_height;
    if (m_valid && other.m_pixels.data != nullptr) {
        uint64_t bytes = uint64_t(m_width) * uint64_t(m_height) * 4;
        m_pixels.data = static_cast<uint32_t*>(MM_ALLOC(bytes));
        if (m_pixels.data != nullptr) {
            std::memcpy(m_pixels.data, other.m_pixels.data, size_t(bytes));
            m_pixels.length = int32_t(bytes);
        } else {
            m_valid = false;
            m_width = m_height = 0;
        }
    }
}

CBitmap32::CBitmap32(const CBitmap32* source, int x, int y, int w, int h)
{
    if (source == nullptr || !source->m_valid || source->m_pixels.data == nullptr) return;
    if (x < 0 || y < 0 || w < 1 || h < 1) return;
    // The rectangle must lie wholly inside the source and is not clipped: x = 8 with w = 3 ends at
    // 11 and is refused for a source 10 wide. The 64-bit sums cannot overflow for large arguments.
    if (int64_t(x) + w > source->m_width || int64_t(y) + h > source->m_height) return;
    if (!Allocate(w, h, false)) return;
    for (int row = 0; row < h; ++row) {
        // Source rows are spaced by the source's width, not w: at x = 3, y = 2 in a source 10 wide
        // the first row starts at pixel 23.
        std::memcpy(m_pixels.data + size_t(row) * w, source->m_pixels.data + size_t(y + row) * source->m_width + x,
                    size_t(w) * 4);
    }
}

CBitmap32::CBitmap32(int width, int height, uint32_t colour)
{
    // Zero or negative sides become 1, so the result has at least one pixel if the allocation
    // succeeds.
    if (!Allocate(std::max(width, 1), std::max(height, 1), false)) return;
    // The top byte of the colour is ignored and the fill is fully opaque.
    uint32_t word = EngineColourWord(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    std::fill(m_pixels.data, m_pixels.data + size_t(m_width) * m_height, word);
}

// Fills the bitmap with an opaque blend in which `kind` picks the shape: 0 left to right, 1 top to
// bottom, 2 rectangular rings from the border inwards, 3 elliptical rings, 4 and 5 from both sides
// to the middle across the width or height. Other kinds give opaque black.
CBitmap32::CBitmap32(int width, int height, uint32_t colour1, uint32_t colour2, int kind)
{
    if (!Allocate(std::max(width, 1), std::max(height, 1), false)) return;
    const int w = m_width, h = m_height;
    uint32_t* px = m_pixels.data;
    const double half = std::min(w, h) * 0.5;
    auto at = [&](int x, int y) -> uint32_t& { return px[size_t(y) * w + x]; };
    switch (kind) {
        case 0:
            for (int x = 0; x < w; ++x) {
                // With w = 4 the columns get t = 0, 0.25, 0.5 and 0.75, so pure colour 2 is not
                // reached.
                uint32_t word = GradientWord(double(x) / w, colour1, colour2);
                for (int y = 0; y < h; ++y) at(x, y) = word;
            }
            break;
        case 1:
            for (int y = 0; y < h; ++y) {
                uint32_t word = GradientWord(double(y) / h, colour1, colour2);
                for (int x = 0; x < w; ++x) at(x, y) = word;
            }
            break;
        case 2:
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // d is the distance to the nearest edge. In a 4 x 4 image half is 2, so the
                    // border has t = 0 and the four inner pixels 0.5.
                    int d = std::min({x, w - 1 - x, y, h - 1 - y});
                    at(x, y) = GradientWord(d / half, colour1, colour2);
                }
            }
            break;
        case 3: {
            // The ellipses do not reach the corners, so everything starts as colour 1.
            std::fill(px, px + size_t(w) * h, GradientWord(0.0, colour1, colour1));
            // Each pass paints an ellipse one pixel smaller on every side over the previous one,
            // leaving a ring of it. As k stays below half the shorter side, rx and ry remain above
            // zero and the divisions are sound.
            for (int k = 0; k < half; ++k) {
                uint32_t word = GradientWord(k / half, colour1, colour2);
                double rx = (w - 2.0 * k) / 2.0, ry = (h - 2.0 * k) / 2.0;
                for (int y = k; y <= h - 1 - k; ++y) {
                    double dy = (y - h / 2.0) / ry;
                    for (int x = k; x <= w - 1 - k; ++x) {
                        double dx = (x - w / 2.0) / rx;
                        if (dx * dx + dy * dy <= 1.0) at(x, y) = word;
                    }
                }
            }
            break;
        }
        case 4:
            for (int x = 0; x < w; ++x) {
                // Mirrored about the middle: with w = 5 the columns get t = 0, 0.4, 0.8, 0.4 and
                // 0.
                uint32_t word = GradientWord(std::min(x, w - 1 - x) / (w * 0.5), colour1, colour2);
                for (int y = 0; y < h; ++y) at(x, y) = word;
            }
            break;
        case 5:
            for (int y = 0; y < h; ++y) {
                uint32_t word = GradientWord(std::min(y, h - 1 - y) / (h * 0.5), colour1, colour2);
                for (int x = 0; x < w; ++x) at(x, y) = word;
            }
            break;
        default:
            std::fill(px, px + size_t(w) * h, 0xFF000000u);
            break;
    }
}

// With only32 a source in another format is refused and alpha is copied as it is; otherwise 24-bit
// sources are taken too and every pixel becomes opaque. The background options run last because
// they need the finished pixels.
CBitmap32::CBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth, bool only32)
{
    if (bitmap == nullptr) return;
    if (only32) {
        FromIBitmap32(bitmap);
    } else {
        FromIBitmapAny(bitmap);
    }
    ApplyBackgroundOptions(removeBackground, smooth);
}

CBitmap32::~CBitmap32()
{
    MM_FREE(m_pixels.data);
    m_pixels = CBitmap32Data{0, nullptr};
    m_valid = false;
    m_width = m_height = 0;
}

void CBitmap32::FromIBitmap32(IBitmap* bitmap)
{
    if (bitmap->GetFormat() != kBitmapFormat32) return;
    int w = bitmap->GetWidth(), h = bitmap->GetHeight();
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* pixels = bitmap->Lock(0, &row, &pitch);
    // The pitch must cover a full row, or the copy would read past it; a negative pitch fails here
    // too. Once Lock has succeeded, each way out has to unlock.
    if (pixels == nullptr || int64_t(pitch) < int64_t(w) * 4 || !Allocate(w, h, false)) {
        if (pixels) bitmap->Unlock(pixels);
        return;
    }
    for (int y = 0; y < h; ++y) {
        // Copied row by row because the source pitch may be larger than w * 4.
        std::memcpy(m_pixels.data + size_t(y) * w, pixels + size_t(y) * pitch, size_t(w) * 4);
    }
    bitmap->Unlock(pixels);
}

void CBitmap32::FromIBitmapAny(IBitmap* bitmap)
{
    int format = bitmap->GetFormat();
    if (format != kBitmapFormat24 && format != kBitmapFormat32) return;
    int w = bitmap->GetWidth(), h = bitmap->GetHeight();
    int bytesPerPixel = format == kBitmapFormat24 ? 3 : 4;
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* pixels = bitmap->Lock(0, &row, &pitch);
    if (pixels == nullptr || int64_t(pitch) < int64_t(w) * bytesPerPixel || !Allocate(w, h, false)) {
        if (pixels) bitmap->Unlock(pixels);
        return;
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = pixels + size_t(y) * pitch;
        uint32_t* out = m_pixels.data + size_t(y) * w;
        // The first three bytes keep their order in memory, since in[0] ends up in the lowest byte
        // again. Alpha is set to 255, and the fourth byte of a 32-bit source is dropped.
        for (int x = 0; x < w; ++x, in += bytesPerPixel) out[x] = ColourWord(in[2], in[1], in[0]);
    }
    bitmap->Unlock(pixels);
}

void CBitmap32::ApplyBackgroundOptions(bool removeBackground, bool smooth)
{
    if (!removeBackground) return;
    RemoveBackground();
    if (smooth) SmoothEdges();
}

void CBitmap32::RemoveBackground()
{
    if (!m_valid || m_pixels.data == nullptr || m_width < 1 || m_height < 1) return;
    const int w = m_width, h = m_height;
    uint32_t* px = m_pixels.data;
    // The key is the colour of the first pixel in the last row, without its alpha. Every pixel of
    // that colour becomes transparent, whether or not it touches the border.
    const uint32_t key = px[size_t(h - 1) * w] & 0x00FFFFFF;
    for (size_t i = 0, n = size_t(w) * h; i < n; ++i) {
        if ((px[i] & 0x00FFFFFF) == key) px[i] = key;
    }
    // Transparent pixels take the colour of an opaque neighbour so that
    // filtering at the edges does not bleed the key colour in.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t& p = px[size_t(y) * w + x];
            if (p > 0x00FFFFFF) continue;
            // Tried in the order left, right, previous row, next row; the null entries keep the
            // search inside the image.
            const uint32_t* candidates[4] = {
                x > 0 ? &p - 1 : nullptr,
                x < w - 1 ? &p + 1 : nullptr,
                y > 0 ? &p - w : nullptr,
                y < h - 1 ? &p + w : nullptr,
            };
            for (const uint32_t* c : candidates) {
                if (c != nullptr && *c > 0x00FFFFFF) {
                    // Only the colour is taken and alpha stays 0, so this pixel never serves as a
                    // source itself and colours spread just one pixel outwards.
                    p = *c & 0x00FFFFFF;
                    break;
                }
            }
        }
    }
}

// Each transparent pixel takes 32 off the alpha of its up to eight neighbours, so pixels fade more
// the more transparent ones they touch. An opaque pixel beside a straight edge has three of them
// and drops from 255 to 159.
void CBitmap32::SmoothEdges()
{
    if (!m_valid || m_pixels.data == nullptr) return;
    const int w = m_width, h = m_height;
    uint32_t* px = m_pixels.data;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (px[size_t(y) * w + x] > 0x00FFFFFF) continue;
            for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny) {
                for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
                    uint32_t& n = px[size_t(ny) * w + nx];
                    // Alpha below 32 is left alone, so the subtraction cannot wrap or borrow from
                    // other bits. Starting at 255, alpha stops at 31 after seven steps.
                    if ((n >> 24) > 0x1F) n -= 0x20000000u;
                }
            }
        }
    }
}

// Uses the brightness of the other bitmap as a mask over the area both share, matched at the first
// pixel. Pixels outside it keep their alpha.
void CBitmap32::AlphaFromBitmap(const CBitmap32* other)
{
    if (other == nullptr || !m_valid || m_pixels.data == nullptr || other->m_pixels.data == nullptr) return;
    int w = std::min(m_width, other->m_width), h = std::min(m_height, other->m_height);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t src = other->m_pixels.data[size_t(y) * other->m_width + x];
            // The plain mean of the three colour bytes, rounded down: 255, 128 and 0 give 127. The
            // minimum below can only lower alpha, so 200 becomes 127 while 100 stays.
            uint32_t level = ((src & 0xFF) + ((src >> 8) & 0xFF) + ((src >> 16) & 0xFF)) / 3;
            uint32_t& p = m_pixels.data[size_t(y) * m_width + x];
            uint32_t alpha = std::min(p >> 24, level);
            p = (p & 0x00FFFFFF) | alpha << 24;
        }
    }
}

// Resizes by picking one source pixel for each target pixel, without blending. If the size is
// refused or memory runs out, the old image stays untouched.
void CBitmap32::Stretch(int newWidth, int newHeight)
{
    if (!m_valid || m_pixels.data == nullptr) return;
    if (newWidth == m_width && newHeight == m_height) return;
    if (!ImageSizeAcceptable(newWidth, newHeight)) return;
    uint64_t bytes = uint64_t(newWidth) * uint64_t(newHeight) * 4;
    uint32_t* out = static_cast<uint32_t*>(MM_ALLOC_CLEAR(bytes));
    if (out == nullptr) return;
    for (int y = 0; y < newHeight; ++y) {
        int64_t sy = int64_t(m_height) * y / newHeight;
        for (int x = 0; x < newWidth; ++x) {
            // Rounding down keeps sx below m_width. From 4 to 2 columns it picks 0 and 2; from 2
            // to 4 it picks 0, 0, 1 and 1.
            int64_t sx = int64_t(m_width) * x / newWidth;
            out[size_t(y) * newWidth + x] = m_pixels.data[size_t(sy) * m_width + size_t(sx)];
        }
    }
    // The old block is the source of the loop above, so it can be freed only now.
    MM_FREE(m_pixels.data);
    m_pixels = CBitmap32Data{int32_t(bytes), out};
    m_width = newWidth;
    m_height = newHeight;
}

// Returns left, top, right and bottom, all inclusive, of the pixels with alpha above 0. The block
// comes from the memory manager and passes to the caller; it is null if that allocation fails and
// all zeros if the bitmap has no pixels.
int32_t* CBitmap32::GetOpaqueBounds() const
{
    int32_t* bounds = static_cast<int32_t*>(MM_ALLOC_CLEAR(4 * sizeof(int32_t)));
    if (bounds == nullptr || !m_valid || m_pixels.data == nullptr || m_width < 1 || m_height < 1) return bounds;
    // Starts with the limits reversed so that the first hit sets all four. A fully transparent 10
    // x 8 image keeps 9, 7, 0, 0, with left beyond right.
    int32_t left = m_width - 1, top = m_height - 1, right = 0, bottom = 0;
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            if (m_pixels.data[size_t(y) * m_width + x] <= 0x00FFFFFF) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    bounds[0] = left;
    bounds[1] = top;
    bounds[2] = right;
    bounds[3] = bottom;
    return bounds;
}

namespace {

// Builds a new bitmap that the caller owns, or returns null when its memory cannot be locked.
// Format and size are set before Lock, and rows are placed by the pitch it reports.
TBitmap* CopyToTBitmap(const uint32_t* pixels, int w, int h, int format)
{
    TBitmap* bitmap = TBitmap::Create();
    bitmap->SetFormat(format);
    bitmap->SetWidth(w);
    bitmap->SetHeight(h);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* out = bitmap->Lock(0, &row, &pitch);
    if (out == nullptr) {
        delete bitmap;
        return nullptr;
    }
    const uint8_t* in = reinterpret_cast<const uint8_t*>(pixels);
    for (int y = 0; y < h; ++y) {
        if (format == kBitmapFormat32) {
            std::memcpy(out + size_t(y) * pitch, in + size_t(y) * w * 4, size_t(w) * 4);
            continue;
        }
        // Takes the first three bytes of each pixel in their stored order and leaves out alpha.
        for (int x = 0; x < w; ++x) std::memcpy(out + size_t(y) * pitch + size_t(x) * 3, in + (size_t(y) * w + x) * 4, 3);
    }
    bitmap->Unlock(out);
    return bitmap;
}

}  // namespace

// Alpha is lost here, so transparent pixels show whatever colour they hold; ToBitmapRGBA keeps it.
// Both return null when there are no pixels.
TBitmap* CBitmap32::ToBitmapRGB() const
{
    if (!m_valid || m_pixels.data == nullptr) return nullptr;
    return CopyToTBitmap(m_pixels.data, m_width, m_height, kBitmapFormat24);
}

TBitmap* CBitmap32::ToBitmapRGBA() const
{
    if (!m_valid || m_pixels.data == nullptr) return nullptr;
    return CopyToTBitmap(m_pixels.data, m_width, m_height, kBitmapFormat32);
}
