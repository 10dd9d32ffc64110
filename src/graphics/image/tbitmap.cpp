/*
 * Keeps each image in one memory block, a 52-byte BMP-style header followed by unpadded rows, and
 * turns BMP data or raw RGBA pixels into such blocks. Width, height and format can be set first,
 * after which Lock allocates a zeroed block to match; loading, Assign and Attach put a filled
 * block in place instead. The pitch is derived from format and width and must be refreshed
 * whenever either changes. The loader holds a master block and hands out bitmaps attached to
 * copies of it. Blocks are released with MM_FREE.
 */
#include "graphics/image/tbitmap.h"

#include <cstring>
#include <utility>

#include "foundation/io/memory_stream.h"
#include "foundation/memory_manager.h"
#include "graphics/image/image_decode.h"

namespace {

// Offsets inside the block (the file without its 2-byte signature).
constexpr uint32_t kOffFileSize = 0;
constexpr uint32_t kOffPixelOffset = 8;
constexpr uint32_t kOffInfoSize = 12;
constexpr uint32_t kOffWidth = 16;
constexpr uint32_t kOffHeight = 20;
constexpr uint32_t kOffPlanes = 24;
constexpr uint32_t kOffBitsPerPixel = 26;
constexpr uint32_t kOffCompression = 28;
constexpr uint32_t kOffColoursUsed = 44;

uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Entry 0 of the table is a filler, as formats run from 1 to 7; a format outside that range counts
// as 32 bits.
int32_t BitsPerPixel(int32_t format)
{
    static const int32_t kBits[8] = {32, 1, 4, 8, 15, 16, 24, 32};
    return format >= 1 && format <= 7 ? kBits[format] : 32;
}

// Writes the 52-byte header of a block whose pixels follow it directly.
void WriteHeader(uint8_t* block, uint32_t blockSize, int32_t width, int32_t height, int32_t bitsPerPixel)
{
    // Clearing first leaves the fields not set below at zero, compression and colours used among
    // them.
    std::memset(block, 0, kBitmapHeaderSize);
    // The size counts the 2-byte signature that the block leaves out, while the pixel offset is
    // measured from the block itself. An image of 10 x 10 pixels at 32 bits has a block of 52 +
    // 400 = 452 bytes and a stored size of 454.
    PutU32(block + kOffFileSize, blockSize + 2);
    PutU32(block + kOffPixelOffset, kBitmapHeaderSize);
    PutU32(block + kOffInfoSize, 40);
    PutU32(block + kOffWidth, uint32_t(width));
    PutU32(block + kOffHeight, uint32_t(height));
    PutU16(block + kOffPlanes, 1);
    PutU16(block + kOffBitsPerPixel, uint16_t(bitsPerPixel));
}

// Bytes for a header plus height rows of pitch, or 0 when too large.
uint32_t BlockSizeFor(int32_t pitch, int32_t height)
{
    if (pitch < 0 || height < 0) return 0;
    // The 64-bit product cannot wrap before it meets the limit. An empty image still gives 52, so
    // 0 can only mean refusal.
    uint64_t size = uint64_t(pitch) * uint64_t(height) + kBitmapHeaderSize;
    return size <= uint64_t(kImageMaxBytes) + kBitmapHeaderSize ? uint32_t(size) : 0;
}

}  // namespace

TBitmap* TBitmap::Create() { return new TBitmap(); }

TBitmap::~TBitmap()
{
    Release();
    ++m_changeCounter;
}

// Pixels of 15 bits are stored in 16. Ten pixels take (40 + 7) / 8 = 5 bytes at 4 bits and (10 +
// 7) / 8 = 2 at 1 bit.
int32_t TBitmap::PitchFor(int32_t format, int32_t width)
{
    if (width <= 0) return 0;
    int64_t bits = int64_t(BitsPerPixel(format) == 15 ? 16 : BitsPerPixel(format)) * width;
    int64_t pitch = (bits + 7) / 8;  // a partial last byte still takes a byte
    return pitch > INT32_MAX ? 0 : int32_t(pitch);
}

int32_t TBitmap::FormatForBitsPerPixel(int32_t bitsPerPixel)
{
    switch (bitsPerPixel) {
        case 1: return kBitmapFormat1;
        case 4: return kBitmapFormat4;
        case 8: return kBitmapFormat8;
        case 15: return kBitmapFormat15;
        case 16: return kBitmapFormat16;
        case 24: return kBitmapFormat24;
        default: return kBitmapFormat32;
    }
}

// Drops the pixels but keeps width, height and format, so a later Lock can build a blank block of
// the same shape.
void TBitmap::Release()
{
    MM_FREE(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockSize = 0;
}

// A block laid out for the old size or format no longer fits: it is freed
// so that the next Lock allocates one of the new size.
void TBitmap::SetWidth(int32_t width)
{
    // Setting the same width again keeps the block and its pixels, though the change counter still
    // moves on.
    if (width != m_width) Release();
    m_width = width;
    UpdatePitch();
    ++m_changeCounter;
}

void TBitmap::SetHeight(int32_t height)
{
    if (height != m_height) Release();
    m_height = height;
    UpdatePitch();
    ++m_changeCounter;
}

void TBitmap::SetFormat(int32_t format)
{
    if (format != m_format) Release();
    m_format = format;
    UpdatePitch();
    ++m_changeCounter;
}

// Returns the address of the first row; that of the requested row goes to rowPointer. The block is
// made on first use from the size and format set so far, and null comes back if that size is
// refused or memory runs out. Both rowPointer and pitch may be null.
uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch)
{
    if (m_block == nullptr) {
        uint32_t size = BlockSizeFor(m_pitch, m_height);
        if (size == 0 || !ImageSizeAcceptable(m_width, m_height)) return nullptr;
        m_block = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size));
        if (m_block == nullptr) return nullptr;
        m_blockSize = int32_t(size);
        WriteHeader(m_block, size, m_width, m_height, BitsPerPixel(m_format));
        m_pixels = m_block + kBitmapHeaderSize;
    }
    if (m_pixels == nullptr) {  // an attached block whose header did not fit it
        if (rowPointer) *rowPointer = nullptr;
        return nullptr;
    }
    if (rowPointer) *rowPointer = m_pixels + int64_t(m_pitch) * row;
    if (pitch) *pitch = m_pitch;
    return m_pixels;
}

void TBitmap::Unlock(uint8_t* /*pixels*/) {}

// Width, height, format and the pixel position come from the source object
// itself, so a block made by Lock or Attach copies as faithfully as a file.
void TBitmap::Assign(const IBitmap* other)
{
    Release();
    if (other == nullptr) return;
    m_width = other->GetWidth();
    m_height = other->GetHeight();
    // Only a TBitmap with a block has its pixels copied. From another source just width and height
    // are taken over, and the format stays as it was.
    const TBitmap* src = dynamic_cast<const TBitmap*>(other);
    if (src != nullptr && src->m_block != nullptr) {
        m_block = static_cast<uint8_t*>(MM_ALLOC(uint64_t(src->m_blockSize)));
        if (m_block != nullptr) {
            std::memcpy(m_block, src->m_block, size_t(src->m_blockSize));
            m_blockSize = src->m_blockSize;
            // The pixels keep their distance from the block's start, which in an attached block
            // need not be 52.
            m_pixels = m_block + (src->m_pixels - src->m_block);
            m_format = src->m_format;
        }
    }
    UpdatePitch();
    ++m_changeCounter;
}

void TBitmap::FreePixels()
{
    Release();
    ++m_changeCounter;
}

// Takes ownership of the block, which Release later frees, so the caller must not free it. The
// pixels are read as 32-bit whatever depth the header gives. If the header does not fit, the block
// is still held, but the size stays 0 x 0 and m_pixels null.
void TBitmap::Attach(uint8_t* block, int32_t size)
{
    Release();
    m_block = block;
    m_blockSize = block ? size : 0;
    m_format = kBitmapFormat32;
    m_width = m_height = 0;
    if (block != nullptr && size >= kBitmapHeaderSize) {
        uint32_t offset = GetU32(block + kOffPixelOffset);
        int32_t w = int32_t(GetU32(block + kOffWidth));
        int32_t h = int32_t(GetU32(block + kOffHeight));
        // The header must describe pixels that lie inside the block.
        if (ImageSizeAcceptable(w, h) && offset <= uint32_t(size) &&
            uint64_t(w) * uint64_t(h) * 4 <= uint64_t(uint32_t(size) - offset)) {
            m_pixels = block + offset;
            m_width = w;
            m_height = h;
        }
    }
    UpdatePitch();
    ++m_changeCounter;
}

void TBitmap::LoadFromStream(CStream* stream)
{
    if (stream == nullptr) {
        FreePixels();
        return;
    }
    int64_t size = stream->GetSize(), position = stream->GetPosition();
    // A position outside the stream leaves nothing to read: LoadFromMemory then frees the old
    // image and consumes 0 bytes, so the position stays put.
    uint32_t left = position >= 0 && position < size ? uint32_t(size - position) : 0;
    const uint8_t* data = left ? static_cast<const uint8_t*>(stream->GetMemory()) + position : nullptr;
    stream->SetPosition(int32_t(position + LoadFromMemory(data, left)));
}

// The old pixels go first, so after a failure the bitmap has none. The result tells the stream how
// far to move: 1 for a lone byte, 2 for a wrong signature, and the whole length once the signature
// matches, whether or not the image is usable.
uint32_t TBitmap::LoadFromMemory(const uint8_t* data, uint32_t length)
{
    FreePixels();
    if (data == nullptr || length == 0) return 0;
    if (length < 2 || GetU16(data) != 0x4D42) return length < 2 ? length : 2;

    const uint8_t* file = data + 2;
    uint32_t size = length - 2;
    if (size < kBitmapHeaderSize) return length;
    uint32_t infoSize = GetU32(file + kOffInfoSize);
    int32_t width = int32_t(GetU32(file + kOffWidth));
    int32_t rawHeight = int32_t(GetU32(file + kOffHeight));
    int32_t bits = GetU16(file + kOffBitsPerPixel);
    uint32_t compression = GetU32(file + kOffCompression);
    uint32_t fileOffset = GetU32(file + kOffPixelOffset);
    bool topDown = rawHeight < 0;
    // A negative height marks rows stored from the top. It is negated in 64 bits because
    // -2147483648 has no positive int32.
    int64_t height = topDown ? -int64_t(rawHeight) : rawHeight;

    bool knownBits = bits == 1 || bits == 4 || bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
    bool plain = compression == 0 || (compression == 3 && (bits == 16 || bits == 32));
    if (infoSize < 40 || !knownBits || !plain || !ImageSizeAcceptable(width, height) || fileOffset < 2) {
        return length;
    }
    // Rows in the file are padded to 4 bytes; all of them must be present.
    uint64_t fileStride = (uint64_t(width) * uint64_t(bits == 15 ? 16 : bits) + 31) / 32 * 4;
    // File offsets count the signature, which the file pointer has skipped; the test for at least
    // 2 above keeps this from wrapping.
    uint64_t pixelStart = fileOffset - 2;
    if (pixelStart > size || fileStride * uint64_t(height) > size - pixelStart) return length;

    int32_t format = FormatForBitsPerPixel(bits);
    bool toRgba = format == kBitmapFormat8;
    int32_t outFormat = toRgba ? kBitmapFormat32 : format;
    int32_t pitch = PitchFor(outFormat, width);
    uint32_t blockSize = BlockSizeFor(pitch, int32_t(height));
    if (blockSize == 0) return length;
    uint8_t* block = static_cast<uint8_t*>(MM_ALLOC(blockSize));
    if (block == nullptr) return length;
    WriteHeader(block, blockSize, width, int32_t(height), BitsPerPixel(outFormat));

    // The palette (B, G, R, reserved) follows the info header; only the
    // entries that lie before the pixels and inside the data are used. Indexed
    // pixels become R, G, B, A words.
    uint64_t paletteStart = uint64_t(kOffInfoSize) + infoSize;
    // Pixels that start before the palette would leave no entries. With a 40-byte info header the
    // palette starts at 52, so pixels at 1076 leave (1076 - 52) / 4 = 256 entries, and a colour
    // count of 16 cuts that to 16.
    uint64_t paletteEnd = pixelStart < paletteStart ? paletteStart : pixelStart;
    uint64_t paletteCount = paletteEnd > paletteStart ? (paletteEnd - paletteStart) / 4 : 0;
    uint32_t used = GetU32(file + kOffColoursUsed);
    if (used != 0 && used < paletteCount) paletteCount = used;
    if (paletteCount > 256) paletteCount = 256;

    uint8_t* out = block + kBitmapHeaderSize;
    for (int64_t y = 0; y < height; ++y, out += pitch) {
        // Output rows run from the top, so a bottom-up file is read backwards: with 3 rows, output
        // row 0 takes file row 2.
        int64_t fileRow = topDown ? y : height - 1 - y;
        const uint8_t* in = file + pixelStart + uint64_t(fileRow) * fileStride;
        if (toRgba) {
            for (int32_t x = 0; x < width; ++x) {
                uint32_t index = in[x];
                // An index past the palette stays opaque black.
                uint32_t word = 0xFF000000u;
                if (index < paletteCount) {
                    const uint8_t* entry = file + paletteStart + index * 4;
                    // PutU32 stores the low byte first, so an entry of 10, 20, 30 (B, G, R)
                    // becomes the word 0xFF0A141E and the bytes 30, 20, 10, 255.
                    word |= uint32_t(entry[0]) << 16 | uint32_t(entry[1]) << 8 | entry[2];
                }
                PutU32(out + size_t(x) * 4, word);
            }
            continue;
        }
        // The pitch leaves out the file's padding: 3 pixels at 24 bits take 9 bytes of a 12-byte
        // file row.
        std::memcpy(out, in, size_t(pitch));
        // The file's B, G, R bytes become R, G, B, the order of every other
        // bitmap; packed 15- and 16-bit pixels and fewer bits stay as they are.
        const int32_t step = outFormat == kBitmapFormat24 ? 3 : outFormat == kBitmapFormat32 ? 4 : 0;
        for (int32_t x = 0; step != 0 && x < width; ++x) std::swap(out[size_t(x) * step], out[size_t(x) * step + 2]);
    }
    m_block = block;
    m_blockSize = int32_t(blockSize);
    m_pixels = block + kBitmapHeaderSize;
    m_width = width;
    m_height = int32_t(height);
    m_format = outFormat;
    UpdatePitch();
    ++m_changeCounter;
    return length;
}

BitmapLoader* BitmapLoader::Create(const uint8_t* pixels, int32_t width, int32_t height)
{
    if (pixels == nullptr || !ImageSizeAcceptable(width, height)) return nullptr;
    uint32_t size = BlockSizeFor(width * 4, height);
    uint8_t* block = static_cast<uint8_t*>(MM_ALLOC(size));
    if (block == nullptr) return nullptr;
    WriteHeader(block, size, width, height, 32);
    std::memcpy(block + kBitmapHeaderSize, pixels, size_t(width) * size_t(height) * 4);
    BitmapLoader* loader = new BitmapLoader();
    loader->m_block = block;
    loader->m_blockSize = int32_t(size);
    loader->m_frameCount = 1;
    return loader;
}

BitmapLoader::~BitmapLoader() { MM_FREE(m_block); }

// A frame needs its own copy because Attach makes the bitmap owner of its block; sharing m_block
// would free it twice.
IBitmap* BitmapLoader::GetFrame(int32_t index) const
{
    if (index < 0 || index >= m_frameCount || m_block == nullptr) return nullptr;
    uint8_t* copy = static_cast<uint8_t*>(MM_ALLOC(uint64_t(m_blockSize)));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, m_block, size_t(m_blockSize));
    TBitmap* frame = TBitmap::Create();
    frame->Attach(copy, m_blockSize);
    return frame;
}
