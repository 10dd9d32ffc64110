// Base64 text of bytes (standard alphabet, "=" padding, no line breaks).
#pragma once
#include <cstddef>
#include <cstdint>

// Writes the Base64 text of length bytes and a zero byte into output, which
// must hold Base64TextBytes(length) bytes.
void Base64Encode(const void* input, size_t length, char* output);
// 4 * ceil(length / 3) characters and the zero byte.
inline uint64_t Base64TextBytes(uint64_t length) { return 4 * ((length + 2) / 3) + 1; }

// Decodes text in groups of four characters until its end, the first "=" or
// the first character outside the alphabet; a final group of two or three
// characters gives one or two bytes. At most size - 1 bytes are written; with
// terminate set a zero byte follows them when room remains. The result is the
// number of decoded bytes written (the terminator not counted).
int32_t Base64Decode(const char* text, int32_t size, uint8_t* output, bool terminate = false);
