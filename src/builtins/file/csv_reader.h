// Comma-separated text files read into a new ds_grid of strings.
#pragma once
#include <cstdint>

// Reads the file (save area first, then the bundle); one grid row per line
// end, the width taken from the first line, every field a string. -1 when the
// file cannot be read, is empty or holds no line end.
int32_t LoadCSVToGrid(const char* fileName);
// The same over text already in memory (length bytes).
int32_t LoadCSVTextToGrid(const char* text, int32_t length);
