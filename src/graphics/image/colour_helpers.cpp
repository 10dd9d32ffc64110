/*
 * Packs channel values into colour words, converts colours to and from an HSV form scaled to
 * bytes, and blends two colours. No state is kept between calls. The HSV pair works in floats from
 * 0 to 1 and returns to bytes through one shared clamp, so a round trip can shift a channel
 * slightly, while blending uses doubles and wraps.
 */
#include "graphics/image/colour_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

// Single precision throughout, as the stored colours were computed.
constexpr float kByteToUnit = 0.003921569f;     // 1 / 255
constexpr float kHueScale = 0.23529413f;        // 60 / 255
constexpr float kDegreesToByte = 0.7083333f;    // 255 / 360
constexpr float kByteToSector = 0.023529414f;   // 6 / 255
constexpr float kByteToDegrees = 1.4117647f;    // 360 / 255

// Truncates, then clamps; callers add 0.5 first to get rounding, so 169.6 comes out as 170.
uint32_t ToByte(float x)
{
    float v = std::trunc(x);
    return uint32_t(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

uint32_t MakeColourRGB(uint32_t red, uint32_t green, uint32_t blue)
{
    return (red & 0xFF) | (green & 0xFF) << 8 | blue << 16;
}

uint32_t MakeColour(uint32_t high, uint32_t middle, uint32_t low)
{
    return (low & 0xFF) | ((middle << 8) & 0xFFFF) | high << 16;
}

// Nothing is masked: a b1 or b2 above 255 spills into its neighbour's bits.
uint32_t PackColourReversed(uint32_t b0, uint32_t b1, uint32_t b2)
{
    return b0 << 16 | b1 << 8 | b2;
}

uint32_t ColourRGBToHSV(uint32_t colour)
{
    int r = int(colour & 0xFF), g = int((colour >> 8) & 0xFF), b = int((colour >> 16) & 0xFF);
    float R = float(r) * kByteToUnit, G = float(g) * kByteToUnit, B = float(b) * kByteToUnit;
    float mx = std::max({R, G, B});
    float delta = mx - std::min({R, G, B});
    float saturation = mx != 0.0f ? delta / mx : 0.0f;
    float hue = 0.0f;
    if (saturation != 0.0f) {
        // mx is a copy of one channel, so exact comparison finds it; on ties red wins, then green.
        // Pure blue gives 0 + 240 degrees, stored as 170.
        if (R == mx) {
            hue = float(g - b) * kHueScale / delta;
        } else if (G == mx) {
            hue = float(b - r) * kHueScale / delta + 120.0f;
        } else {
            hue = float(r - g) * kHueScale / delta + 240.0f;
        }
        // Red with more blue than green comes out negative: magenta's -60 becomes 300.
        if (hue < 0.0f) hue += 360.0f;
    }
    uint32_t h = ToByte(hue * kDegreesToByte + 0.5f);
    uint32_t s = ToByte(saturation * 255.0f + 0.5f);
    uint32_t v = ToByte(mx * 255.0f + 0.5f);
    return h | s << 8 | v << 16;
}

uint32_t MakeColourHSV(uint32_t hue, uint32_t saturation, uint32_t value)
{
    hue &= 0xFF;
    float S = float(saturation & 0xFF) * kByteToUnit;
    float V = float(value & 0xFF) * kByteToUnit;
    float R, G, B;
    if (S == 0.0f) {
        R = G = B = V;
    } else {
        float f = float(hue) * kByteToSector;
        // Hue 255 would otherwise reach sector 6, where the default case gives magenta at full
        // saturation instead of red.
        if (float(hue) * kByteToDegrees == 360.0f) f = 0.0f;
        int sector = int(f);
        float frac = f - float(sector);
        float p = V * (1.0f - S);
        float q = V * (1.0f - S * frac);
        float t = V * (1.0f - S * (1.0f - frac));
        switch (sector) {
            case 0: R = V; G = t; B = p; break;
            case 1: R = q; G = V; B = p; break;
            case 2: R = p; G = V; B = t; break;
            case 3: R = p; G = q; B = V; break;
            case 4: R = t; G = p; B = V; break;
            default: R = V; G = p; B = q; break;
        }
    }
    return ToByte(R * 255.0f + 0.5f) | ToByte(G * 255.0f + 0.5f) << 8 | ToByte(B * 255.0f + 0.5f) << 16;
}

uint32_t MergeColour(uint32_t colour1, uint32_t colour2, double amount)
{
    uint32_t result = 0;
    for (int c = 0; c < 3; ++c) {
        double a = double((colour1 >> (8 * c)) & 0xFF), b = double((colour2 >> (8 * c)) & 0xFF);
        double x = std::nearbyint(b * amount + a * (1.0 - amount));
        int64_t v = std::fabs(x) < 9.0e18 ? int64_t(x) : 0;  // NaN and huge amounts give 0
        // An amount outside 0..1 can wrap: channels 0 and 200 at amount 2 give 400, kept as 144.
        result |= uint32_t(v & 0xFF) << (8 * c);
    }
    return result;
}
