// The debug font picture (embedded resource item 15) as zlib-compressed alpha
// texels, 256 x 128, row by row.
#pragma once

extern const unsigned char kDebugFontAlphaZ[];
extern const unsigned kDebugFontAlphaZSize;
