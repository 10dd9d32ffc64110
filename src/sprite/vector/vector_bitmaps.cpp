// Bitmap items of vector data: the image data decoded by its format and
// made into a texture. Formats 0-2 are JPEG (0 with the shared tables, 2
// with zlib-packed alpha), 3 PNG, 4 GIF, 5 and 8 one palette index a pixel,
// 6, 7 and 9 32-bit pixels; others carry no image.
#include <zlib.h>

#include <cstring>

#include "foundation/memory_manager.h"
#include "graphics/image/image_decode.h"
#include "graphics/texture_table.h"
#include "sprite/vector/vector_data.h"
#include "sprite/vector/vector_reader.h"

namespace {

// Inflates the first `need` bytes of a zlib stream; false when the stream is
// damaged or ends before them. What the stream holds beyond is not inflated,
// so a small stream cannot make the reader allocate more than the image.
bool InflatePrefix(const uint8_t* in, uint32_t length, uint8_t* out, uint64_t need) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = length;
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(need);
    int rc = Z_OK;
    while (zs.avail_out > 0 && rc == Z_OK) rc = inflate(&zs, Z_NO_FLUSH);
    const bool whole = zs.avail_out == 0;
    inflateEnd(&zs);
    return whole;
}

bool Fail(const char** error, const char* what) {
    *error = what;
    return false;
}

void MakeTexture(SWF_BitmapItem* item, const uint8_t* pixels, int width, int height) {
    item->width = width;
    item->height = height;
    item->textureId = TextureCreate(width, height, pixels, width * height * 4);
    item->texture = item->textureId >= 0 ? TextureGetGL(item->textureId) : nullptr;
}

// JPEG data; with alpha, one inflated byte per pixel replaces the alpha.
bool DecodeJpeg(SWF_BitmapItem* item, const uint8_t* data, uint64_t length, const uint8_t* alpha,
                uint32_t alphaLength, bool withAlpha, const char** error) {
    if (length > INT32_MAX) return true;
    int w = 0, h = 0;
    uint8_t* pixels = JPEG_Decode(data, static_cast<int32_t>(length), &w, &h);
    if (pixels == nullptr) return true;  // does not decode: no texture
    const uint64_t count = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (withAlpha) {
        auto* a = static_cast<uint8_t*>(MM_ALLOC(count + 1));
        if (!InflatePrefix(alpha, alphaLength, a, count)) {
            MM_FREE(a);
            MM_FREE(pixels);
            return Fail(error, "a bitmap's alpha data does not cover its pixels");
        }
        for (uint64_t i = 0; i < count; ++i) pixels[i * 4 + 3] = a[i];
        MM_FREE(a);
    }
    MakeTexture(item, pixels, w, h);
    MM_FREE(pixels);
    return true;
}

}  // namespace

bool VectorBitmap_Decode(SWF_BitmapItem* item, uint32_t format, uint32_t width, uint32_t height,
                         const uint8_t* jpegTables, uint32_t jpegTablesLength, const uint8_t* data1,
                         uint32_t length1, const uint8_t* data2, uint32_t length2, const uint8_t* data3,
                         uint32_t length3, const char** error) {
    switch (format) {
    case 0: {
        const uint64_t total = static_cast<uint64_t>(jpegTablesLength) + length1;
        auto* joined = static_cast<uint8_t*>(MM_ALLOC(total + 1));
        if (jpegTablesLength > 0) std::memcpy(joined, jpegTables, jpegTablesLength);
        if (length1 > 0) std::memcpy(joined + jpegTablesLength, data1, length1);
        const bool ok = DecodeJpeg(item, joined, total, nullptr, 0, false, error);
        MM_FREE(joined);
        return ok;
    }
    case 1: return DecodeJpeg(item, data1, length1, nullptr, 0, false, error);
    case 2: return DecodeJpeg(item, data1, length1, data2, length2, true, error);
    case 3: {
        if (length1 > INT32_MAX) return true;
        int w = 0, h = 0;
        uint8_t* pixels = PngDecodeCached(data1, static_cast<int32_t>(length1), &w, &h, false);
        if (pixels != nullptr) MakeTexture(item, pixels, w, h);
        PngFreeCached();
        return true;
    }
    case 4: {
        if (length1 > INT32_MAX) return true;
        int w = 0, h = 0;
        uint8_t* pixels = GIF_Decode(data1, static_cast<int32_t>(length1), &w, &h);
        if (pixels != nullptr) MakeTexture(item, pixels, w, h);
        MM_FREE(pixels);
        return true;
    }
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: break;
    default: return true;  // no image
    }
    if (width == 0 || height == 0) return true;
    if (!ImageSizeAcceptable(width, height)) return Fail(error, "a bitmap's size is out of range");
    const uint64_t count = static_cast<uint64_t>(width) * height;
    auto* pixels = static_cast<uint32_t*>(MM_ALLOC(count * 4));
    if (format == 5 || format == 8) {
        // One index a pixel, rows padded to 4 bytes, into 32-bit colours.
        const uint64_t stride = (static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
        const uint32_t colours = length3 / 4;
        if (stride * (height - 1) + width > length1) {
            MM_FREE(pixels);
            return Fail(error, "a palette bitmap has fewer pixels than its size");
        }
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t index = data1[y * stride + x];
                if (index >= colours) {
                    MM_FREE(pixels);
                    return Fail(error, "a palette bitmap uses a colour its palette does not have");
                }
                std::memcpy(&pixels[static_cast<uint64_t>(y) * width + x], data3 + index * 4u, 4);
            }
    } else {
        if (count > length1 / 4) {
            MM_FREE(pixels);
            return Fail(error, "a bitmap has fewer pixels than its size");
        }
        std::memcpy(pixels, data1, count * 4);
    }
    MakeTexture(item, reinterpret_cast<const uint8_t*>(pixels), static_cast<int>(width), static_cast<int>(height));
    MM_FREE(pixels);
    return true;
}
