// The debug font picture as zlib-compressed alpha texels, 256 x 128, row by
// row (debug_font_image.cpp); the embedded table's maker unpacks it.
#pragma once

extern const unsigned char kDebugFontAlphaZ[];
extern const unsigned kDebugFontAlphaZSize;
