// Synthesises the game's sounds as raw 16-bit little-endian mono PCM at
// 22050 Hz, one file per sound, for oggenc to encode:
//   make_skorvania_sounds DIR
// writes DIR/snd_music.pcm, snd_block.pcm, snd_snorl.pcm, snd_snorl_2.pcm,
// snd_snorl_3.pcm and snd_snort.pcm. Every sample comes from a fixed formula
// and a fixed-seed noise generator, so the files are the same on every build.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

using Samples = std::vector<double>;

// A small linear congruential generator: the same noise on every build.
struct Noise {
    uint32_t state = 0x2545F491u;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    }
};

double Square(double phase) { return std::fmod(phase, 1.0) < 0.5 ? 1.0 : -1.0; }
double Triangle(double phase) {
    double p = std::fmod(phase, 1.0);
    return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
}
double NoteHz(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// The music: a looping tune of 16 beats at 120 beats a minute (8 s), a
// square-wave melody over a triangle bass. The loop is a whole number of
// beats and every note fades to silence inside its beat, so the loop joins
// without a click.
Samples Music() {
    const int beats = 16;
    const int beatLength = kRate / 2;
    // Melody and bass notes, in semitones from A4; 99 is a rest.
    const int melody[beats] = {3, 7, 10, 7, 5, 8, 12, 8, 3, 7, 10, 15, 12, 10, 7, 99};
    const int bass[beats / 2] = {-21, -21, -16, -16, -21, -21, -14, -19};
    Samples out(static_cast<size_t>(beats) * beatLength, 0.0);
    for (int b = 0; b < beats; ++b) {
        for (int i = 0; i < beatLength; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double fade = 1.0 - static_cast<double>(i) / beatLength;
            const double attack = std::min(1.0, i / 200.0);
            double v = 0.0;
            if (melody[b] != 99) v += 0.22 * Square(NoteHz(melody[b]) * t) * fade * fade * attack;
            const int bassBeat = (b / 2) % (beats / 2);
            const int bi = i + (b % 2) * beatLength;
            const double bt = static_cast<double>(bi) / kRate;
            const double bassFade = 1.0 - static_cast<double>(bi) / (2.0 * beatLength);
            v += 0.3 * Triangle(NoteHz(bass[bassBeat]) * bt) * bassFade * std::min(1.0, bi / 200.0);
            out[static_cast<size_t>(b) * beatLength + i] = v;
        }
    }
    return out;
}

// A block breaking: a short burst of noise through a falling low-pass, with
// a dropping tone under it.
Samples Block() {
    Noise noise;
    const int n = kRate * 22 / 100;
    Samples out(n);
    double low = 0.0, phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double k = static_cast<double>(i) / n;
        const double cutoff = 0.6 * (1.0 - k) + 0.05;
        low += cutoff * (noise.next() - low);
        phase += (300.0 - 200.0 * k) / kRate;
        out[i] = (0.6 * low + 0.3 * Square(phase)) * (1.0 - k) * (1.0 - k);
    }
    return out;
}

// An enemy's cry: a warbling tone sliding from `from` to `to` Hz.
Samples Cry(double from, double to, double seconds, double warble) {
    const int n = static_cast<int>(kRate * seconds);
    Samples out(n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double k = static_cast<double>(i) / n;
        const double t = static_cast<double>(i) / kRate;
        const double hz = (from + (to - from) * k) * (1.0 + 0.06 * std::sin(2.0 * kPi * warble * t));
        phase += hz / kRate;
        const double envelope = std::min(1.0, i / 300.0) * (1.0 - k);
        out[i] = 0.45 * (0.7 * Triangle(phase) + 0.3 * Square(phase)) * envelope;
    }
    return out;
}

// A snort: noise shaped by a fast low tremolo.
Samples Snort() {
    Noise noise;
    const int n = kRate / 4;
    Samples out(n);
    double low = 0.0;
    for (int i = 0; i < n; ++i) {
        const double k = static_cast<double>(i) / n;
        const double t = static_cast<double>(i) / kRate;
        low += 0.15 * (noise.next() - low);
        const double tremolo = 0.5 + 0.5 * std::sin(2.0 * kPi * 38.0 * t);
        out[i] = 0.9 * low * tremolo * std::min(1.0, i / 150.0) * (1.0 - k);
    }
    return out;
}

bool Write(const std::string& path, const Samples& samples) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    for (double v : samples) {
        const double clamped = std::max(-1.0, std::min(1.0, v));
        const int16_t s = static_cast<int16_t>(std::lround(clamped * 32767.0));
        const uint8_t bytes[2] = {static_cast<uint8_t>(s & 0xFF), static_cast<uint8_t>((s >> 8) & 0xFF)};
        std::fwrite(bytes, 1, 2, f);
    }
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_skorvania_sounds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const struct {
        const char* name;
        Samples samples;
    } sounds[] = {
        {"snd_music", Music()},
        {"snd_block", Block()},
        {"snd_snorl", Cry(520.0, 260.0, 0.35, 9.0)},
        {"snd_snorl_2", Cry(380.0, 190.0, 0.4, 13.0)},
        {"snd_snorl_3", Cry(300.0, 420.0, 0.3, 7.0)},
        {"snd_snort", Snort()},
    };
    for (const auto& s : sounds) {
        const std::string path = dir + "/" + s.name + ".pcm";
        if (!Write(path, s.samples)) {
            std::fprintf(stderr, "make_skorvania_sounds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
