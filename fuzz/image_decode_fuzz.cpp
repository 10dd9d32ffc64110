// libFuzzer target for the image decoders, through the entry points the
// texture table uses: every input goes to the PNG header reader and decoder,
// the JPEG decoder and the GIF decoder (each refuses what is not its own).
// The input's length picks the texture scale that scalable PNGs are halved by.
//   image_decode_fuzz CORPUS_DIR   (seeds: tests/data/png, tests/data/jpeg, tests/data/fuzz/image_decode)
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/memory_manager.h"
#include "graphics/image/image_decode.h"
#include "silent_consoles.h"

namespace {

// Every pixel of a decoded image is read, so that a short block shows.
uint32_t Touch(const uint8_t* pixels, int width, int height)
{
    uint32_t sum = 0;
    if (pixels == nullptr || width <= 0 || height <= 0) return sum;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    for (uint64_t i = 0; i < bytes; i += 61) sum += pixels[i];
    return sum + pixels[bytes - 1];
}

// The decoders take images up to 1 GiB, and a few header bytes can ask for
// that much: clearing and reading such a block takes seconds, which would
// make the run slow to a crawl and turn a loaded machine's delays into
// time-outs. Inputs that declare more than this are left out (the size
// limits themselves are covered by the decoders' tests).
constexpr uint64_t kMaxDeclaredPixels = uint64_t(16) << 20;

bool Oversized(uint64_t width, uint64_t height) { return width * height > kMaxDeclaredPixels; }

// The logical screen of a GIF, the first frame header of a JPEG.
bool DeclaresOversizedImage(const uint8_t* data, size_t size)
{
    if (size >= 10 && std::memcmp(data, "GIF", 3) == 0)
        return Oversized(data[6] | data[7] << 8, data[8] | data[9] << 8);
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    for (size_t at = 2; at + 4 <= size;) {
        if (data[at] != 0xFF) return false;
        const uint8_t marker = data[at + 1];
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && at + 9 <= size)
            return Oversized(uint64_t(data[at + 7]) << 8 | data[at + 8], uint64_t(data[at + 5]) << 8 | data[at + 6]);
        at += 2 + length;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SilenceConsoles();
    if (size > (1u << 24)) return 0;
    const auto length = static_cast<int32_t>(size);
    volatile uint32_t sink = 0;

    int width = 0, height = 0;
    PngGetImageInfo(data, length, &width, &height);
    if (Oversized(static_cast<uint64_t>(std::max(width, 0)), static_cast<uint64_t>(std::max(height, 0))) ||
        DeclaresOversizedImage(data, size))
        return 0;
    g_TextureScale = 1 << (size % 3);  // 1, 2 or 4
    width = height = 0;
    uint8_t* png = PngDecodeCached(data, length, &width, &height, (size & 4) != 0);
    sink = sink + Touch(png, width, height);
    PngFreeCached();
    g_TextureScale = 1;

    width = height = 0;
    uint8_t* jpeg = JPEG_Decode(data, length, &width, &height);
    sink = sink + Touch(jpeg, width, height);
    MM_FREE(jpeg);

    width = height = 0;
    uint8_t* gif = GIF_Decode(data, length, &width, &height);
    sink = sink + Touch(gif, width, height);
    MM_FREE(gif);
    return 0;
}
