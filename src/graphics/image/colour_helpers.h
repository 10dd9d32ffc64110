// Engine colour helpers. Engine colours are 0x00BBGGRR: red in bits 0-7,
// green in bits 8-15, blue in bits 16-23.
#pragma once
#include <cstdint>

// red & 0xFF | (green & 0xFF) << 8 | blue << 16 (blue is not masked).
uint32_t MakeColourRGB(uint32_t red, uint32_t green, uint32_t blue);
// low & 0xFF | (middle << 8) & 0xFFFF | high << 16.
uint32_t MakeColour(uint32_t high, uint32_t middle, uint32_t low);
// b0 << 16 | b1 << 8 | b2.
uint32_t PackColourReversed(uint32_t b0, uint32_t b1, uint32_t b2);
// Packed HSV: hue in bits 0-7, saturation in bits 8-15, value in bits 16-23
// (each 0..255; hue 255 is 360 degrees).
uint32_t ColourRGBToHSV(uint32_t colour);
uint32_t MakeColourHSV(uint32_t hue, uint32_t saturation, uint32_t value);
// Per channel: round-half-even(channel 2 x amount + channel 1 x (1 - amount)),
// low 8 bits kept; the top byte of the result is 0.
uint32_t MergeColour(uint32_t colour1, uint32_t colour2, double amount);
