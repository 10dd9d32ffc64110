// The matrix form of vector records and the gradient colour ramp.
#include "sprite/vector/vector_data.h"

#include <cmath>
#include <cstring>

void SWF_MatrixFromSix(const float six[6], float out[16]) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = six[0];   // a
    out[4] = six[1];   // b
    out[12] = six[2];  // c
    out[1] = six[3];   // d
    out[5] = six[4];   // e
    out[13] = six[5];  // f
    out[10] = 1.0f;
    out[15] = 1.0f;
}

uint32_t SWF_GradientColourAt(const SWF_FillStyleGradient* gradient, int ratio) {
    const uint32_t n = gradient->recordCount;
    const SWF_GradientRecord* r = gradient->records;
    if (n == 0 || r == nullptr) return 0;
    const int64_t a = ratio < 0 ? 0 : (ratio > 255 ? 255 : ratio);
    if (a < static_cast<int64_t>(r[0].ratio)) return r[0].colour;
    uint32_t k = 1;
    while (k < n && static_cast<int64_t>(r[k].ratio) < a) ++k;
    if (k >= n) return r[n - 1].colour;
    // Every record before k lies below a, and the first is not above it, so
    // t stays within 0..256 whatever order the ratios come in.
    const int64_t lo = r[k - 1].ratio, hi = r[k].ratio;
    const int64_t t = hi == lo ? 0 : ((a - lo) * 256) / (hi - lo);
    uint32_t colour = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int64_t c0 = (r[k - 1].colour >> shift) & 0xFF, c1 = (r[k].colour >> shift) & 0xFF;
        const int64_t c = (t * c1) / 256 + (c0 * (256 - t)) / 256;
        colour |= static_cast<uint32_t>(c & 0xFF) << shift;
    }
    return colour;
}

void SWF_GradientTexels(const SWF_FillStyleGradient* gradient, uint32_t* out, int* width, int* height) {
    if (gradient->gradientKind == SWF_GRADIENT_RADIAL) {
        const int size = kSWFRadialGradientSize;
        for (int i = 0; i < size; ++i)
            for (int j = 0; j < size; ++j) {
                const float dx = static_cast<float>(j - 31), dy = static_cast<float>(i - 31);
                const float d = std::sqrt(dx * dx + dy * dy);
                out[i * size + j] = SWF_GradientColourAt(gradient, static_cast<int>(d * 255.0f / 31.0f));
            }
        *width = size;
        *height = size;
        return;
    }
    for (int i = 0; i < kSWFLinearGradientWidth; ++i) out[i] = SWF_GradientColourAt(gradient, i);
    *width = kSWFLinearGradientWidth;
    *height = 1;
}
