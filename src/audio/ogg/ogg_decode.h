// Ogg Vorbis through the integer decoder: reading a sound from memory or
// from its file, its rate, channels and length, and decoding it whole.
#pragma once
#include <cstdint>

#include <tremor/ivorbisfile.h>

struct CAudioAsset;

// A memory data source for the decoder's callbacks.
struct OggMemSource {
    const uint8_t* data;
    uint32_t size;
    uint32_t position;
};

ov_callbacks OggMemCallbacks();
// Opens a sound's stream: its file for sounds streamed from a file (the
// resolved path), its compressed bytes otherwise. 0 on success, else the
// decoder's error code (or -1 when the file does not open).
int Ogg_OpenSound(OggVorbis_File* vf, CAudioAsset* sound, OggMemSource* mem);
// True when the opened stream is one the players handle: mono or stereo, a
// rate, and a length that fits in memory. Logs a line otherwise.
bool Ogg_CheckStream(OggVorbis_File* vf, const char* name);

// Fills length, rate, channels and total samples.
void GetOggInfo(CAudioAsset* sound);
// A new library buffer holding the whole decoded sound (owning its data),
// or 0.
uint32_t DecompressOgg(CAudioAsset* sound);
// The bundle path of a sound streamed from a file, found on first use;
// null when the file does not exist.
const char* Ogg_ResolvePath(CAudioAsset* sound);
