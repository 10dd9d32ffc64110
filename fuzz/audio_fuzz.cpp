// libFuzzer target for the audio readers over arbitrary bytes: the WAV
// loader, the Ogg information and whole decoding, the SOND, AGRP and AUDO
// chunks of a game data file in both sound systems, and an audio group
// file. The first byte chooses the reader; the rest is its input.
//   audio_fuzz CORPUS_DIR   (seeds: tests/data/fuzz/audio, made by
//   make_audio_seeds; the audio tests replay them)
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/al/al.h"
#include "audio/al/al_device.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_group.h"
#include "audio/legacy/sound.h"
#include "audio/legacy/wav_loader.h"
#include "audio/ogg/ogg_decode.h"
#include "silent_consoles.h"

namespace {

void EnsureContext() {
    static ALCdevice_struct device;
    static ALCcontext* ctx = nullptr;
    if (ctx == nullptr) {
        ctx = alcCreateContext(&device);
        alcMakeContextCurrent(ctx);
    }
}

void FreeBuffer(uint32_t id) {
    if (id != 0) alDeleteBuffers(1, &id);
}

struct Chunk {
    const uint8_t* payload = nullptr;
    uint32_t size = 0;
};

// The first chunk of an id in a "FORM" container (chunks back to back after
// the 8-byte container header), or none.
Chunk FindChunk(const uint8_t* p, uint32_t n, const char* id) {
    if (n < 8 || memcmp(p, "FORM", 4) != 0) return {};
    uint64_t at = 8;
    while (at + 8 <= n) {
        const uint32_t size = uint32_t(p[at + 4]) | uint32_t(p[at + 5]) << 8 | uint32_t(p[at + 6]) << 16 |
                              uint32_t(p[at + 7]) << 24;
        if (size > n - (at + 8)) return {};
        if (memcmp(p + at, id, 4) == 0) return {p + at + 8, size};
        at += 8 + uint64_t(size);
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceConsoles();
    EnsureContext();
    if (size < 1) return 0;
    const uint8_t which = data[0] % 4;
    // A copy without slack, so that reading past the end is caught.
    std::vector<uint8_t> input(data + 1, data + size);
    const uint8_t* p = input.data();
    const uint32_t n = static_cast<uint32_t>(input.size());
    switch (which) {
    case 0:
        FreeBuffer(LoadWAVBuffer(p, n));
        break;
    case 1: {
        CAudioAsset a;
        a.compressed = true;
        a.compressedData = p;
        a.compressedLength = n;
        GetOggInfo(&a);
        FreeBuffer(DecompressOgg(&a));
        break;
    }
    case 2: {
        // A game data file: its SOND, AGRP and AUDO chunks read by the audio
        // engine (every sound then prepared) and by the legacy system.
        const Chunk sond = FindChunk(p, n, "SOND"), agrp = FindChunk(p, n, "AGRP"), audo = FindChunk(p, n, "AUDO");
        Audio_Reset();
        Audio_SetEnabled(true);
        bool ok = sond.payload != nullptr && Audio_Load(sond.payload, sond.size, p, n);
        if (ok && agrp.payload != nullptr) ok = AudioGroup_Load(agrp.payload, agrp.size, p, n);
        if (ok && audo.payload != nullptr) ok = Audio_WAVs(audo.payload, audo.size, p, n, 0);
        if (ok) {
            AudioGroup_AssignSounds();
            for (CAudioAsset* a : g_Audio.assets) Audio_PrepareSound(a, 0);
        }
        Audio_Reset();
        Sound_Reset();
        if (sond.payload != nullptr && Sound_Init(sond.payload, sond.size, p, n) && audo.payload != nullptr) {
            Wave_Init(audo.payload, audo.size, p, n);
        }
        Sound_Reset();
        break;
    }
    default:
        // An audio group file read for group 1 by eight sounds of all
        // storage kinds, naming its entries 0 to 7.
        Audio_Reset();
        Audio_SetEnabled(true);
        if (n >= 16 && memcmp(p + 8, "AUDO", 4) == 0) {
            const uint32_t chunk = uint32_t(p[12]) | uint32_t(p[13]) << 8 | uint32_t(p[14]) << 16 |
                                   uint32_t(p[15]) << 24;
            g_Audio.groups.push_back(new CAudioGroup());
            g_Audio.groups.push_back(new CAudioGroup());
            g_Audio.groups[1]->index = 1;
            for (int i = 0; i < 8; ++i) {
                CAudioAsset* a = new CAudioAsset();
                a->group = 1;
                a->dataIndex = i;
                AudioAsset_SetKind(a, i % 2 == 0 ? 101 : (i % 4 == 1 ? 102 : 103));
                g_Audio.assets.push_back(a);
                g_Audio.names.push_back(nullptr);
            }
            if (chunk != 0 && chunk <= n - 16 && Audio_WAVs(p + 16, chunk, p, n, 1)) {
                AudioGroup_AssignSounds();
                for (CAudioAsset* a : g_Audio.assets) Audio_PrepareSound(a, 1);
            }
        }
        Audio_Reset();
        break;
    }
    return 0;
}
