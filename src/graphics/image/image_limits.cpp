/*
 * Holds the texture scale, initially 1, and the decoders' size check: 16384 x 16384 just passes.
 */
#include "graphics/image/image_decode.h"

int g_TextureScale = 1;

bool ImageSizeAcceptable(int64_t width, int64_t height)
{
    if (width < 1 || height < 1) return false;
    if (width > kImageMaxSide || height > kImageMaxSide) return false;
    return width * height * 4 <= kImageMaxBytes;  // both sides <= 2^15: no overflow
}
