// Writes raw 16-bit little-endian PCM for the test sounds: make_test_pcm
// FILE CHANNELS RATE SECONDS FREQUENCY [AMPLITUDE]. Each channel carries a
// sine of its own frequency (FREQUENCY x (channel + 1)) at AMPLITUDE of full
// scale (0.5 unless given; a negative one inverts the wave), so that the
// encoders and decoders downstream can be compared sample by sample.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: make_test_pcm FILE CHANNELS RATE SECONDS FREQUENCY [AMPLITUDE]\n");
        return 2;
    }
    const double amplitude = argc == 7 ? std::atof(argv[6]) : 0.5;
    const int channels = std::atoi(argv[2]);
    const int rate = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);
    const double frequency = std::atof(argv[5]);
    if (channels < 1 || channels > 8 || rate < 1000 || seconds <= 0.0 || amplitude < -1.0 || amplitude > 1.0) return 2;
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) return 1;
    const long frames = static_cast<long>(seconds * rate);
    for (long i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double v = amplitude * std::sin(2.0 * 3.14159265358979 * frequency * (c + 1) * i / rate);
            const int16_t s = static_cast<int16_t>(std::lround(v * 32767.0));
            const uint8_t bytes[2] = {static_cast<uint8_t>(s & 0xFF), static_cast<uint8_t>((s >> 8) & 0xFF)};
            std::fwrite(bytes, 1, 2, f);
        }
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
