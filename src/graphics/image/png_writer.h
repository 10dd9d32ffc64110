// Writes 32-bit pixels (R, G, B, A per pixel, rows from the top) as an
// 8-bit RGBA PNG file in the save area; what the screen, surface, sprite and
// background saves produce.
#pragma once
#include <cstdint>

// The game file name is resolved into the save area and missing directories
// are created. False, without a message, when the name maps outside the save
// area or the file cannot be written; libpng failures are reported on the
// DebugConsole and give false.
bool write_png_file(const char* name, const uint8_t* pixels, int width, int height);
