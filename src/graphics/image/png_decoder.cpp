// PNG decoding through libpng into the one-entry cache, with the halving the
// texture scale option asks for.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/image/image_decode.h"

namespace {

// The cursor the libpng reader copies from; bounded by the data's length.
struct PngSource {
    const uint8_t* data;
    uint32_t length;
    uint32_t position;
};

// The one-entry cache. Module-wide (not on the stack) so that it keeps its
// values across libpng's long jumps.
struct PngCache {
    int32_t failed;
    const uint8_t* data;
    int32_t length;
    int32_t width;
    int32_t height;
    png_structp png;
    png_infop info;
    png_infop endInfo;
    uint8_t* pixels;
    png_bytep* rows;
    PngSource source;
};

PngCache g_cache;

// Set while a caller tries again data whose failure it has reported already.
bool g_quiet = false;

// libpng's own reports, as its default handlers give them, unless quiet.
void OnPngError(png_structp png, png_const_charp message)
{
    if (!g_quiet) fprintf(stderr, "libpng error: %s\n", message != nullptr ? message : "");
    png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp message)
{
    if (!g_quiet) fprintf(stderr, "libpng warning: %s\n", message != nullptr ? message : "");
}

void Report(const char* text)
{
    if (!g_quiet) DebugConsole->Output("%s", text);
}

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    PngSource* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (src == nullptr || count > src->length - src->position) {
        png_error(png, "read past the end of the data");
    }
    std::memcpy(out, src->data + src->position, count);
    src->position += static_cast<uint32_t>(count);
}

// A damaged ancillary chunk fails the decode: libpng's benign errors (a
// malformed ancillary chunk) and bad CRCs of ancillary chunks are errors
// while the chunks before the image data are read, where libpng would
// otherwise warn and carry on. Set before png_read_info.
void RejectDamagedAncillaryChunks(png_structp png)
{
    png_set_benign_errors(png, 0);
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
}

// After png_read_info: the image data keeps libpng's usual tolerance (extra
// compressed data after the last row is only reported).
void TolerateImageDataSlack(png_structp png) { png_set_benign_errors(png, 1); }

bool HasSignature(const void* data, int32_t length)
{
    return data != nullptr && length >= 8 && png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) == 0;
}

void EmptySlot()
{
    if (g_cache.png != nullptr) png_destroy_read_struct(&g_cache.png, &g_cache.info, &g_cache.endInfo);
    MM_FREE(g_cache.pixels);
    MM_FREE(g_cache.rows);
    g_cache = PngCache{};
}

// Deflate cannot expand more than 1032:1, so filtered rows that need more
// compressed data than the file holds mean a damaged or hostile header:
// refused before the image buffer is allocated.
bool PlausibleForLength(png_uint_32 width, png_uint_32 height, int channels, int bitDepth, uint32_t length)
{
    uint64_t rowBytes = (uint64_t(width) * uint64_t(channels) * uint64_t(bitDepth) + 7) / 8;
    uint64_t rawBytes = uint64_t(height) * (rowBytes + 1);
    return rawBytes <= uint64_t(length) * 1032 + 4096;
}

// Walks the chunk headers: a chunk whose declared length runs past the end of
// the data is refused here, before libpng sizes a buffer by that length.
bool ChunkLengthsFit(const uint8_t* data, uint32_t length)
{
    uint32_t pos = 8;
    while (length - pos >= 8) {
        const uint8_t* p = data + pos;
        uint32_t chunk = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        if (chunk > length - pos - 8) return false;
        if (std::memcmp(p + 4, "IEND", 4) == 0) return true;
        if (length - pos - 8 - chunk < 4) return true;  // the data ends at this chunk's CRC
        pos += 12 + chunk;
    }
    return true;
}

// Every colour type and depth ends as 8-bit R, G, B, A.
void SetTransformations(png_structp png, png_infop info)
{
    int colourType = png_get_color_type(png, info);
    int bitDepth = png_get_bit_depth(png, info);
    bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    if (bitDepth == 16) png_set_scale_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (hasTrns) png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTrns) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
}

// Fills the cache; false (cache emptied) on any failure. Keeps every value it
// needs after a long jump in g_cache.
bool DecodeIntoCache(const void* data, int32_t length)
{
    g_cache.data = static_cast<const uint8_t*>(data);
    g_cache.length = length;
    if (!HasSignature(data, length)) {
        Report("Not a PNG\n");
        EmptySlot();
        return false;
    }
    g_cache.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (g_cache.png == nullptr) {
        EmptySlot();
        return false;
    }
    g_cache.info = png_create_info_struct(g_cache.png);
    g_cache.endInfo = png_create_info_struct(g_cache.png);
    if (g_cache.info == nullptr || g_cache.endInfo == nullptr) {
        EmptySlot();
        return false;
    }
    if (setjmp(png_jmpbuf(g_cache.png))) {
        Report("ReadPNG :: a PNG error occured\n");
        EmptySlot();
        return false;
    }
    if (!ChunkLengthsFit(g_cache.data, static_cast<uint32_t>(length))) png_error(g_cache.png, "chunk longer than the data");
    g_cache.source = PngSource{g_cache.data + 8, static_cast<uint32_t>(length) - 8, 0};
    png_set_read_fn(g_cache.png, &g_cache.source, ReadFromMemory);
    png_set_sig_bytes(g_cache.png, 8);
    RejectDamagedAncillaryChunks(g_cache.png);
    png_read_info(g_cache.png, g_cache.info);
    TolerateImageDataSlack(g_cache.png);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    png_get_IHDR(g_cache.png, g_cache.info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (!ImageSizeAcceptable(width, height) ||
        !PlausibleForLength(width, height, png_get_channels(g_cache.png, g_cache.info), bitDepth,
                            static_cast<uint32_t>(length))) {
        png_error(g_cache.png, "image size refused");
    }
    SetTransformations(g_cache.png, g_cache.info);
    png_read_update_info(g_cache.png, g_cache.info);
    size_t rowBytes = png_get_rowbytes(g_cache.png, g_cache.info);
    if (rowBytes != size_t(width) * 4) png_error(g_cache.png, "unexpected row size");

    g_cache.width = static_cast<int32_t>(width);
    g_cache.height = static_cast<int32_t>(height);
    g_cache.pixels = static_cast<uint8_t*>(MM_ALLOC(uint64_t(rowBytes) * height));
    g_cache.rows = static_cast<png_bytep*>(MM_ALLOC(sizeof(png_bytep) * height));
    if (g_cache.pixels == nullptr || g_cache.rows == nullptr) png_error(g_cache.png, "out of memory");
    for (png_uint_32 i = 0; i < height; ++i) g_cache.rows[i] = g_cache.pixels + size_t(i) * rowBytes;
    png_read_image(g_cache.png, g_cache.rows);
    return true;
}

// Box filter from W x H to w x h in place: 16.16 steps, each output pixel
// the floor of the mean of a 2 x 2 source block. Output pixel k never lies
// after the first source pixel it reads, so writing from the start is safe.
void ScaleDownInPlace(uint8_t* pixels, int srcW, int srcH, int dstW, int dstH)
{
    uint64_t stepX = (uint64_t(srcW) << 16) / uint64_t(dstW);
    uint64_t stepY = (uint64_t(srcH) << 16) / uint64_t(dstH);
    size_t stride = size_t(srcW) * 4;
    uint8_t* out = pixels;
    uint64_t fy = 0;
    for (int j = 0; j < dstH; ++j, fy += stepY) {
        size_t y = size_t(fy >> 16);
        uint64_t fx = 0;
        for (int i = 0; i < dstW; ++i, fx += stepX) {
            size_t x = size_t(fx >> 16);
            const uint8_t* a = pixels + y * stride + x * 4;
            const uint8_t* b = a + stride;
            uint8_t result[4];
            for (int c = 0; c < 4; ++c) {
                result[c] = static_cast<uint8_t>((a[c] + a[c + 4] + b[c] + b[c + 4]) >> 2);
            }
            std::memcpy(out, result, 4);
            out += 4;
        }
    }
}

void HalveByTextureScale()
{
    int scale = g_TextureScale;
    for (;;) {
        if (g_cache.width <= 1 || g_cache.height < 2) return;
        int w = g_cache.width / 2;
        int h = g_cache.height / 2;
        ScaleDownInPlace(g_cache.pixels, g_cache.width, g_cache.height, w, h);
        g_cache.width = w;
        g_cache.height = h;
        if (scale <= 3) return;
        scale /= 2;
    }
}

}  // namespace

bool PngGetImageInfo(const void* data, int32_t length, int* width, int* height)
{
    if (!HasSignature(data, length)) {
        Report("Not a PNG\n");
        return false;
    }
    // Volatile: these live across the long jump back into this frame.
    png_structp volatile png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (png == nullptr) return false;
    png_infop volatile info = png_create_info_struct(png);
    if (info == nullptr) {
        png_structp p = png;
        png_destroy_read_struct(&p, nullptr, nullptr);
        return false;
    }
    PngSource source{static_cast<const uint8_t*>(data) + 8, static_cast<uint32_t>(length) - 8, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_structp p = png;
        png_infop i = info;
        png_destroy_read_struct(&p, &i, nullptr);
        Report("getTextureInfo :: a PNG error occured\n");
        return false;
    }
    png_set_read_fn(png, &source, ReadFromMemory);
    png_set_sig_bytes(png, 8);
    RejectDamagedAncillaryChunks(png);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info);
    png_uint_32 h = png_get_image_height(png, info);
    png_structp p = png;
    png_infop i = info;
    png_destroy_read_struct(&p, &i, nullptr);
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    return true;
}

uint8_t* PngDecodeCached(const void* data, int32_t length, int* width, int* height, bool scalable)
{
    if (g_cache.pixels == nullptr) {
        if (!DecodeIntoCache(data, length)) {
            g_cache.failed = 1;
            if (width) *width = -1;
            if (height) *height = -1;
            return nullptr;
        }
        if (scalable && g_TextureScale > 1) HalveByTextureScale();
    }
    if (width) *width = g_cache.width;
    if (height) *height = g_cache.height;
    return g_cache.pixels;
}

void PngDecoder_SetQuiet(bool quiet) { g_quiet = quiet; }

void PngFreeCached()
{
    EmptySlot();
}
