// libFuzzer target for the image decoders, through the entry points the
// texture table uses: every input goes to the PNG header reader and decoder,
// the JPEG decoder and the GIF decoder (each refuses what is not its own).
// The input's length picks the texture scale that scalable PNGs are halved by.
//   image_decode_fuzz CORPUS_DIR   (seeds: tests/data/png, tests/data/jpeg, tests/data/fuzz/image_decode)
#include <cstdint>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/image/image_decode.h"

namespace {

struct SilentConsole : tagIConsole {
    bool Init() override { return true; }
    void Output(const char*, ...) override {}
};

// Every pixel of a decoded image is read, so that a short block shows.
uint32_t Touch(const uint8_t* pixels, int width, int height)
{
    uint32_t sum = 0;
    if (pixels == nullptr || width <= 0 || height <= 0) return sum;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    for (uint64_t i = 0; i < bytes; i += 61) sum += pixels[i];
    return sum + pixels[bytes - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SilentConsole silent;
    NullConsole.obj = &silent;
    DebugConsole.obj = &silent;
    ErrorConsole.obj = &silent;
    if (size > (1u << 24)) return 0;
    const auto length = static_cast<int32_t>(size);
    volatile uint32_t sink = 0;

    int width = 0, height = 0;
    PngGetImageInfo(data, length, &width, &height);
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
