// libFuzzer target for the audio readers over arbitrary bytes: the WAV
// loader, the Ogg information and whole decoding, an audio group file, and
// the SOND, AGRP and AUDO chunk readers of both sound systems. The first
// byte chooses the reader; the rest is its input.
//   audio_fuzz CORPUS_DIR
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
#include "foundation/console.h"

namespace {

struct SilentConsole : tagIConsole {
    bool Init() override { return true; }
    void Output(const char*, ...) override {}
};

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentConsole silent;
    NullConsole.obj = &silent;
    DebugConsole.obj = &silent;
    ErrorConsole.obj = &silent;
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
        // SOND, AGRP and AUDO payloads at the start of the input, offsets
        // counted from it, then every sound prepared.
        Audio_Reset();
        Audio_SetEnabled(true);
        if (Audio_Load(p, n, p, n) && AudioGroup_Load(p, n, p, n) && Audio_WAVs(p, n, p, n, 0)) {
            AudioGroup_AssignSounds();
            for (CAudioAsset* a : g_Audio.assets) Audio_PrepareSound(a, 0);
        }
        Audio_Reset();
        Sound_Reset();
        if (Sound_Init(p, n, p, n)) Wave_Init(p, n, p, n);
        Sound_Reset();
        break;
    }
    default:
        // An audio group file read for group 1 by eight sounds of all
        // storage kinds, whose data indices come from the file's first bytes.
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
                a->dataIndex = static_cast<int8_t>(p[i]);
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
