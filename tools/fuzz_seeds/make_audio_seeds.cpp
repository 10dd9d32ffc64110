// Writes the seed corpus of the audio readers' fuzzer into a directory: each
// seed is the reader's selector byte (0 WAV, 1 Ogg, 2 game data file, 3 audio
// group file) followed by its input. The Ogg seeds are the test sounds the
// build makes.
//   make_audio_seeds DIR TEST_SOUNDS_DIR
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "datafile/wav_file.h"

namespace {

using datafile::MakeWav;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool WriteSeed(const std::string& dir, const std::string& name, uint8_t selector, const std::vector<uint8_t>& input) {
    const std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(selector));
    out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s (%zu bytes)\n", path.c_str(), input.size() + 1);
    return true;
}

// A WAV with an odd-length LIST chunk between "fmt " and "data".
std::vector<uint8_t> WavWithList() {
    std::vector<uint8_t> w = MakeWav({100, -100, 200, -200}, 1, 8000);
    const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    w.insert(w.begin() + 36, list.begin(), list.end());
    return w;
}

// Sounds of every storage kind with real Ogg data, in the game file and in
// group 1's file.
std::vector<uint8_t> SoundGame(const std::vector<uint8_t>& ogg) {
    datafile::GameDataWriter w;
    datafile::GameOptions options;
    options.newAudio = true;
    w.setOptions(options);
    w.addAudioGroup("audiogroup_default");
    w.addAudioGroup("music");
    const int wav = w.addAudio(MakeWav({0, 1000, 2000, 1000}, 1, 22050));
    const int compressed = w.addAudio(ogg);
    datafile::GameSound s;
    s.name = "snd_wav";
    s.audio = wav;
    w.addSound(s);
    for (int kind : {102, 103}) {
        s.name = "snd_ogg_" + std::to_string(kind);
        s.kind = kind;
        s.audio = compressed;
        w.addSound(s);
    }
    s.name = "snd_grouped";
    s.group = 1;
    s.audio = 0;
    w.addSound(s);
    return w.build();
}

std::vector<uint8_t> GroupFile(const std::vector<uint8_t>& ogg) {
    datafile::GameDataWriter w;
    w.addAudio(MakeWav({5, 6, 7, 8}, 2, 44100), 1);
    w.addAudio(MakeWav({5, 6, 7, 8}, 1, 11025, 8), 1);
    w.addAudio(ogg, 1);
    return w.buildAudioGroupFile(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_audio_seeds DIR TEST_SOUNDS_DIR\n");
        return 2;
    }
    const std::string dir = argv[1], sounds = argv[2];
    const std::vector<uint8_t> mono = ReadFile(sounds + "/mono_22050.ogg");
    const std::vector<uint8_t> six = ReadFile(sounds + "/six_channels.ogg");
    if (mono.empty() || six.empty()) {
        std::fprintf(stderr, "no test sounds in %s\n", sounds.c_str());
        return 1;
    }
    bool ok = WriteSeed(dir, "wav_mono16", 0, MakeWav({0, 16384, -16384, 32767, -32768}, 1, 44100));
    ok = ok && WriteSeed(dir, "wav_stereo8", 0, MakeWav({0, 16384, -16384, 32767}, 2, 22050, 8));
    ok = ok && WriteSeed(dir, "wav_list_chunk", 0, WavWithList());
    ok = ok && WriteSeed(dir, "ogg_mono", 1, mono);
    ok = ok && WriteSeed(dir, "ogg_six_channels", 1, six);
    ok = ok && WriteSeed(dir, "game_sounds", 2, SoundGame(mono));
    ok = ok && WriteSeed(dir, "group_file", 3, GroupFile(mono));
    return ok ? 0 : 1;
}
