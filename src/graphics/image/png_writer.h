// Writes 32-bit pixels (R, G, B, A per pixel, rows from the top) as an
// 8-bit RGBA PNG file; what the screen, surface, sprite and background saves
// produce.
#pragma once
#include <cstdint>

// path is the file's path on disk (the caller resolves game names into the
// save area); missing directories on the way are created. False, without a
// message, when the file cannot be opened; libpng failures are reported on
// the DebugConsole and give false.
bool write_png_file(const char* path, const uint8_t* pixels, int width, int height);
