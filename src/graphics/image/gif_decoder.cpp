// GIF decoding through giflib: the first image of the file on its logical
// screen, with the transparent index of the graphics control blocks before it.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "foundation/memory_manager.h"
#include "graphics/image/image_decode.h"

namespace {

struct GifSource {
    const uint8_t* data;
    uint32_t length;
    uint32_t position;
};

// Copies what is left up to the request; giflib fails a short read.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int count)
{
    GifSource* src = static_cast<GifSource*>(gif->UserData);
    if (count <= 0) return 0;
    uint32_t left = src->length - src->position;
    uint32_t n = static_cast<uint32_t>(count) < left ? static_cast<uint32_t>(count) : left;
    std::memcpy(out, src->data + src->position, n);
    src->position += n;
    return static_cast<int>(n);
}

// Graphics control block: packed flags, delay (2 bytes), transparent index.
void ReadExtension(GifFileType* gif, int* transparent, bool* ok)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        *ok = false;
        return;
    }
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4 && (block[1] & 1) != 0) {
        *transparent = block[4];
    }
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
            *ok = false;
            return;
        }
    }
}

// Reads the raster of the image whose descriptor was just read, in display
// row order (interlaced images come in four passes). Only the part that lies
// on the logical screen (keepW x keepH from the image's corner) is kept: an
// image may declare far more than the screen shows, and every row is still
// read so that damaged data fails the same way wherever it lies.
GifByteType* ReadRaster(GifFileType* gif, int w, int h, int keepW, int keepH)
{
    GifByteType* line = static_cast<GifByteType*>(MM_ALLOC(uint64_t(w)));
    // At least a byte, so that an image wholly off the screen still counts.
    GifByteType* raster = static_cast<GifByteType*>(MM_ALLOC(std::max<uint64_t>(1, uint64_t(keepW) * uint64_t(keepH))));
    if (line == nullptr || raster == nullptr) {
        MM_FREE(line);
        MM_FREE(raster);
        return nullptr;
    }
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    int passes = gif->Image.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        int start = gif->Image.Interlace ? kStart[pass] : 0;
        int step = gif->Image.Interlace ? kStep[pass] : 1;
        for (int y = start; y < h; y += step) {
            if (DGifGetLine(gif, line, w) == GIF_ERROR) {
                MM_FREE(line);
                MM_FREE(raster);
                return nullptr;
            }
            if (y < keepH) std::memcpy(raster + size_t(y) * keepW, line, size_t(keepW));
        }
    }
    MM_FREE(line);
    return raster;
}

}  // namespace

uint8_t* GIF_Decode(const void* data, int32_t length, int* width, int* height)
{
    if (data == nullptr || length <= 0) return nullptr;
    GifSource source{static_cast<const uint8_t*>(data), static_cast<uint32_t>(length), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, ReadFromMemory, &error);
    if (gif == nullptr) return nullptr;

    uint8_t* pixels = nullptr;
    GifByteType* raster = nullptr;
    int transparent = -1;
    bool ok = ImageSizeAcceptable(gif->SWidth, gif->SHeight);
    bool haveImage = false;
    while (ok && !haveImage) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
        if (type == EXTENSION_RECORD_TYPE) {
            ReadExtension(gif, &transparent, &ok);
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) break;
            // The image's own size is checked before its raster is allocated.
            if (!ImageSizeAcceptable(gif->Image.Width, gif->Image.Height)) break;
            const int keepW = std::clamp(gif->SWidth - gif->Image.Left, 0, gif->Image.Width);
            const int keepH = std::clamp(gif->SHeight - gif->Image.Top, 0, gif->Image.Height);
            raster = ReadRaster(gif, gif->Image.Width, gif->Image.Height, keepW, keepH);
            haveImage = raster != nullptr;
            break;
        } else {
            break;  // the trailer before any image
        }
    }

    // The local colour map of the image wins over the global one.
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (haveImage && map != nullptr && map->Colors != nullptr) {
        int sw = gif->SWidth, sh = gif->SHeight;
        pixels = static_cast<uint8_t*>(MM_ALLOC_CLEAR(uint64_t(sw) * uint64_t(sh) * 4));
        if (pixels != nullptr) {
            // The image is placed at its offset on the screen and clipped to
            // it; screen pixels it does not cover stay transparent black.
            int left = gif->Image.Left, top = gif->Image.Top;
            int kw = std::clamp(sw - left, 0, gif->Image.Width), kh = std::clamp(sh - top, 0, gif->Image.Height);
            for (int y = 0; y < kh; ++y) {
                for (int x = 0; x < kw; ++x) {
                    int index = raster[size_t(y) * kw + x];
                    if (index >= map->ColorCount) continue;
                    uint8_t* out = pixels + (size_t(top + y) * sw + size_t(left + x)) * 4;
                    out[0] = map->Colors[index].Red;
                    out[1] = map->Colors[index].Green;
                    out[2] = map->Colors[index].Blue;
                    out[3] = index == transparent ? 0 : 255;
                }
            }
            if (width) *width = sw;
            if (height) *height = sh;
        }
    }
    MM_FREE(raster);
    DGifCloseFile(gif, &error);
    return pixels;
}
