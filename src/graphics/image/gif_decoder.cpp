// GIF decoding through giflib: the first image of the file on its logical
// screen, with the transparent index of the graphics control blocks before it.
#include <gif_lib.h>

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
// row order (interlaced images come in four passes).
GifByteType* ReadRaster(GifFileType* gif, int w, int h)
{
    GifByteType* raster = static_cast<GifByteType*>(MM_ALLOC(uint64_t(w) * uint64_t(h)));
    if (raster == nullptr) return nullptr;
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    int passes = gif->Image.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        int start = gif->Image.Interlace ? kStart[pass] : 0;
        int step = gif->Image.Interlace ? kStep[pass] : 1;
        for (int y = start; y < h; y += step) {
            if (DGifGetLine(gif, raster + size_t(y) * w, w) == GIF_ERROR) {
                MM_FREE(raster);
                return nullptr;
            }
        }
    }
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
            raster = ReadRaster(gif, gif->Image.Width, gif->Image.Height);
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
            int iw = gif->Image.Width, ih = gif->Image.Height;
            for (int y = 0; y < ih && top + y < sh; ++y) {
                for (int x = 0; x < iw && left + x < sw; ++x) {
                    int index = raster[size_t(y) * iw + x];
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
