// The debug font picture (embedded resource item 15, 256 x 128).
#pragma once
#include <cstdint>

// Where each glyph lies on the picture: {x, y, width, height} of the codes
// kDebugFontFirstCode .. kDebugFontLastCode, four bytes a code.
constexpr int kDebugFontFirstCode = 32;
constexpr int kDebugFontLastCode = 136;
extern const uint8_t kDebugFontGlyphs[(kDebugFontLastCode - kDebugFontFirstCode + 1) * 4];
