// RIFF/WAVE bytes in memory to a library buffer (PCM, 8 or 16 bits, mono or
// stereo). The bytes are used in place and must outlive the buffer.
#pragma once
#include <cstdint>

struct WavInfo {
    int32_t format;  // library format word
    int32_t rate;
    const uint8_t* data;
    uint32_t size;
};

// Checks the bytes and finds the sample data; false for anything the
// library cannot play (no buffer is made then).
bool ParseWAV(const uint8_t* bytes, uint64_t length, WavInfo* out);
// The new buffer's id, or 0 on failure (leaving no buffer).
uint32_t LoadWAVBuffer(const uint8_t* bytes, uint64_t length);
