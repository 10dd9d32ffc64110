// The reflected CRC-32 (polynomial 0xEDB88320, start 0xFFFFFFFF) without the
// final inversion: the value is the bitwise NOT of the usual CRC-32. Names,
// map keys and network packets are hashed with it, so stored values depend on
// that difference.
#pragma once
#include <cstdint>

// A length of 0 or less gives 0xFFFFFFFF.
uint32_t CRC32_Block(const void* bytes, int32_t length);

// The same for the eight bytes of a word as they lie in memory (a map's
// number and pointer keys), without the loops of the general form.
uint32_t CRC32_Eight(uint64_t word);

// Over the bytes before the terminating zero; null gives 0xFFFFFFFF.
uint32_t CRC32_String(const char* text);
