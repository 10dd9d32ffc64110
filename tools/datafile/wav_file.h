// RIFF/WAVE files of PCM samples, for sounds that tests put into game data.
#pragma once
#include <cstdint>
#include <vector>

namespace datafile {

// A PCM WAV file: samples interleaved by channel; 16-bit samples as given,
// 8-bit ones as the top byte made unsigned. `bits` other than 8 and 16
// writes the samples as 16-bit data under that header value (a file the
// readers must refuse).
std::vector<uint8_t> MakeWav(const std::vector<int16_t>& samples, int channels, int rate, int bits = 16);

}  // namespace datafile
