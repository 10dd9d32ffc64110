// Decoders that turn encoded images held in memory into 32-bit pixels:
// 4 bytes per pixel in the order R, G, B, A, rows from the top, no padding.
// Nothing here touches OpenGL; the texture table uploads what comes out.
#pragma once
#include <cstdint>

// The texture scale option: a power of two set by texture_global_scale.
// Scalable PNG textures are halved once for 2 and 3, twice for 4 to 7, ...
extern int g_TextureScale;

// Size limits every decoder applies before allocating pixels: each side at
// most kImageMaxSide, and width x height x 4 at most kImageMaxBytes.
constexpr int64_t kImageMaxSide = 32768;
constexpr int64_t kImageMaxBytes = int64_t(1) << 30;
bool ImageSizeAcceptable(int64_t width, int64_t height);

// Reads the PNG header only and gives the image's size (no halving). On
// failure: a line "Not a PNG" or "getTextureInfo :: a PNG error occured" on
// the DebugConsole, false, and width and height left untouched.
bool PngGetImageInfo(const void* data, int32_t length, int* width, int* height);

// Decodes PNG data into the one-entry cache and returns the cached pixels
// (owned by the cache). While the cache is filled the cached image is
// returned whatever data is given: pair every decode with PngFreeCached.
// On failure: null, and width and height -1.
uint8_t* PngDecodeCached(const void* data, int32_t length, int* width, int* height, bool scalable);
void PngFreeCached();
// While on, the PNG readers report no failure (neither their own lines nor
// libpng's on standard error): for a caller trying again data whose failure
// it has reported once.
void PngDecoder_SetQuiet(bool quiet);

// Decodes PVRTC blocks (8 bytes each) of a power-of-two image into
// width x height x 4 bytes at output. False, with output untouched, when the
// size is not a power of two or the data is shorter than the blocks needed.
bool PVRTC_Decode(const void* data, uint32_t length, bool twoBitsPerPixel, int width, int height,
                  uint8_t* output);

// JPEG and GIF: a new memory-manager block of width x height x 4 bytes that
// the caller frees, or null (width and height then untouched).
uint8_t* JPEG_Decode(const void* data, int32_t length, int* width, int* height);
uint8_t* GIF_Decode(const void* data, int32_t length, int* width, int* height);
