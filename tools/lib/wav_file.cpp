/*
 * Encodes samples as an uncompressed WAV file in memory, with the headers first, every number
 * little-endian and the channels interleaved as the caller gave them.
 */
#include "datafile/wav_file.h"

namespace datafile {

std::vector<uint8_t> MakeWav(const std::vector<int16_t>& samples, int channels, int rate, int bits) {
    std::vector<uint8_t> w;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; t[i] != '\0'; ++i) w.push_back(static_cast<uint8_t>(t[i]));
    };
    auto u16 = [&](uint16_t v) {
        w.push_back(static_cast<uint8_t>(v));
        w.push_back(static_cast<uint8_t>(v >> 8));
    };
    const bool eight = bits == 8;
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * (eight ? 1 : 2));
    tag("RIFF");
    // Counts everything after this word: 36 bytes of headers, the data and its padding. Twelve
    // data bytes give 48.
    u32(36 + dataBytes + (dataBytes & 1));
    tag("WAVEfmt ");
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * bits / 8));
    u16(static_cast<uint16_t>(channels * bits / 8));
    u16(static_cast<uint16_t>(bits));
    tag("data");
    u32(dataBytes);
    for (int16_t s : samples) {
        // 8-bit samples are unsigned around 128, so 500 becomes 129 and -500 becomes 126.
        if (eight) w.push_back(static_cast<uint8_t>((s >> 8) + 128));
        else u16(static_cast<uint16_t>(s));
    }
    // Chunks take an even number of bytes.
    if (dataBytes & 1) w.push_back(0);
    return w;
}

}  // namespace datafile
