/*
 * Reads Ogg Vorbis sounds through the decoder library, from a stdio file or from the asset's
 * compressed bytes by way of callbacks over a memory cursor. Opening and checking a stream are
 * separate steps, so that a caller can open, check and then decode piece by piece, while
 * DecompressOgg does the whole run for a memory sound and hands the samples to a library buffer.
 * Whoever opens a decoder successfully must ov_clear it on each way out, and the OggMemSource it
 * reads from has to live as long as it does.
 */
#include "audio/ogg/ogg_decode.h"

#include <cstdio>
#include <cstring>

#include "audio/al/al.h"
#include "audio/engine/audio_asset.h"
#include "audio/engine/audio_engine.h"
#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"

namespace {

// Returns bytes where fread returns items; the two agree for an item size of 1. With 10 bytes left
// a request for 32 gives 10, and the next one gives 0, which the decoder takes as the end of the
// data.
size_t MemRead(void* dst, size_t size, size_t count, void* src) {
    OggMemSource* m = static_cast<OggMemSource*>(src);
    if (size == 0 || count == 0 || m->position >= m->size) return 0;
    // Multiplied in 64 bits so that the product cannot wrap on a 32-bit size_t before it is cut to
    // what is left.
    uint64_t want = static_cast<uint64_t>(size) * count;
    const uint64_t left = m->size - m->position;
    if (want > left) want = left;
    memcpy(dst, m->data + m->position, static_cast<size_t>(want));
    m->position += static_cast<uint32_t>(want);
    return static_cast<size_t>(want);
}

// Follows fseek: 0 on success, -1 otherwise. A position equal to the size is allowed, since
// seeking to the end and asking for the position is how a decoder learns the length.
int MemSeek(void* src, ogg_int64_t offset, int whence) {
    OggMemSource* m = static_cast<OggMemSource*>(src);
    int64_t pos;
    switch (whence) {
    case SEEK_SET: pos = offset; break;
    case SEEK_CUR: pos = static_cast<int64_t>(m->position) + offset; break;
    case SEEK_END: pos = static_cast<int64_t>(m->size) + offset; break;
    default: return -1;
    }
    // A target outside the data parks the cursor at the end, so a read after the failed seek
    // returns 0 instead of bytes from the old place.
    if (pos < 0 || pos > static_cast<int64_t>(m->size)) {
        m->position = m->size;
        return -1;
    }
    m->position = static_cast<uint32_t>(pos);
    return 0;
}

// The source only borrows its bytes, so there is nothing to release when the decoder is cleared.
int MemClose(void*) { return 0; }

long MemTell(void* src) { return static_cast<long>(static_cast<OggMemSource*>(src)->position); }

// Largest decoded size a whole-sound buffer may take (the library counts
// buffer sizes in 32-bit bytes).
constexpr int64_t kMaxDecodedBytes = 0x7FFFFFF0;

}  // namespace

ov_callbacks OggMemCallbacks() {
    ov_callbacks cb;
    cb.read_func = MemRead;
    cb.seek_func = MemSeek;
    cb.close_func = MemClose;
    cb.tell_func = MemTell;
    return cb;
}

// Only a found path is cached. A missing file is looked up, and logged, again on the next call.
const char* Ogg_ResolvePath(CAudioAsset* sound) {
    if (sound->resolvedPath != nullptr) return sound->resolvedPath;
    if (sound->fileName == nullptr) return nullptr;
    char path[1024];
    ResolveBundlePath(path, sound->fileName, sizeof(path));
    if (!FileExistsInBundle(sound->fileName)) {
        DebugConsole->Output("can't find file for %s at %s\n", sound->fileName, path);
        return nullptr;
    }
    const size_t len = strlen(path);
    sound->resolvedPath = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(sound->resolvedPath, path, len + 1);
    return sound->resolvedPath;
}

// A file sound must have been through Ogg_ResolvePath first: the path is not looked up here. For a
// memory sound the decoder keeps the pointer to mem, which must therefore stay at its address
// until ov_clear.
int Ogg_OpenSound(OggVorbis_File* vf, CAudioAsset* sound, OggMemSource* mem) {
    memset(vf, 0, sizeof(*vf));
    if (sound->streamedFromFile) {
        const char* path = sound->resolvedPath;
        if (path == nullptr) return -1;
        FILE* f = fopen(path, "rb");
        if (f == nullptr) return -1;
        const int r = ov_open(f, vf, nullptr, 0);
        if (r != 0) fclose(f);  // the decoder keeps the file only on success
        return r;
    }
    if (sound->compressedData == nullptr || sound->compressedLength == 0) return -1;
    mem->data = sound->compressedData;
    mem->size = sound->compressedLength;
    mem->position = 0;
    return ov_open_callbacks(mem, vf, nullptr, 0, OggMemCallbacks());
}

bool Ogg_CheckStream(OggVorbis_File* vf, const char* name) {
    vorbis_info* info = ov_info(vf, -1);
    if (info == nullptr) {
        DebugConsole->Output("Ogg %s has no stream information\n", name);
        return false;
    }
    if (info->channels != 1 && info->channels != 2) {
        DebugConsole->Output("Ogg %s has %d channels: only mono and stereo sounds play\n", name, info->channels);
        return false;
    }
    // The bounds let callers divide by the rate and narrow it to 32 bits.
    if (info->rate < 1 || info->rate > 1000000) {
        DebugConsole->Output("Ogg %s has an unusable rate %ld\n", name, static_cast<long>(info->rate));
        return false;
    }
    return true;
}

// On a failure the asset's fields keep the values they had.
void GetOggInfo(CAudioAsset* sound) {
    if (sound->streamedFromFile && Ogg_ResolvePath(sound) == nullptr) return;
    OggVorbis_File vf;
    OggMemSource mem{};
    if (Ogg_OpenSound(&vf, sound, &mem) != 0) return;
    // A stream the players refuse keeps no information: its length stays
    // unknown rather than describing sound that never plays.
    if (Ogg_CheckStream(&vf, sound->fileName != nullptr ? sound->fileName : "")) {
        vorbis_info* info = ov_info(&vf, -1);
        const ogg_int64_t total = ov_pcm_total(&vf, -1);
        sound->sampleRate = static_cast<int32_t>(info->rate);
        sound->channels = info->channels;
        // ov_pcm_total gives a negative code when the length cannot be told; that becomes 0
        // samples and 0 seconds. Otherwise 441000 samples at 44100 Hz give 10 seconds.
        sound->totalSamples = total > 0 ? total : 0;
        sound->length = total == OV_EINVAL || total < 0 ? 0.0f
                                                        : static_cast<float>(static_cast<double>(total) / info->rate);
    }
    ov_clear(&vf);
}

uint32_t DecompressOgg(CAudioAsset* sound) {
    if (sound->compressedData == nullptr || sound->compressedLength == 0) return 0;
    const char* name = sound->fileName != nullptr ? sound->fileName : "";
    DebugConsole->Output("Decoding ogg %s ...\n", name);
    OggVorbis_File vf;
    OggMemSource mem{sound->compressedData, sound->compressedLength, 0};
    memset(&vf, 0, sizeof(vf));
    const int r = ov_open_callbacks(&mem, &vf, nullptr, 0, OggMemCallbacks());
    if (r != 0) {
        DebugConsole->Output("Error %d opening ogg stream for %s\n", r, name);
        return 0;
    }
    if (!Ogg_CheckStream(&vf, name)) {
        ov_clear(&vf);
        return 0;
    }
    vorbis_info* info = ov_info(&vf, -1);
    const int32_t frameBytes = info->channels == 1 ? 2 : 4;
    const ogg_int64_t total = ov_pcm_total(&vf, -1);
    // Dividing the limit avoids overflowing the product: stereo allows 0x7FFFFFF0 / 4 = 536870908
    // frames, so the 32-bit byte count below fits.
    if (total <= 0 || total > kMaxDecodedBytes / frameBytes) {
        DebugConsole->Output("Ogg %s has an unusable length %lld\n", name, static_cast<long long>(total));
        ov_clear(&vf);
        return 0;
    }
    const int32_t bytes = static_cast<int32_t>(total) * frameBytes;
    uint8_t* block = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(bytes)));
    if (block == nullptr) {
        DebugConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", bytes, name);
        ov_clear(&vf);
        return 0;
    }
    int32_t got = 0;
    int bitstream = 0;
    int holes = 0;
    // ov_read hands out a small piece per call, so it is repeated until the block is full, the
    // stream ends or an error stops it. What was decoded by then is still used.
    while (got < bytes) {
        const long n = ov_read(&vf, reinterpret_cast<char*>(block + got), bytes - got, &bitstream);
        if (n == 0) break;
        if (n < 0) {
            // A gap in the data is passed over; a stream of nothing but gaps
            // ends the decoding.
            if (n == OV_HOLE && ++holes < 64) continue;
            DebugConsole->Output("ov_read error: %d\n", static_cast<int>(n));
            break;
        }
        got += static_cast<int32_t>(n);
    }
    if (got < bytes) DebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", got, bytes);
    // Format and rate are copied out first because info points into the decoder, which ov_clear
    // empties.
    const int32_t format = info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    const int32_t rate = static_cast<int32_t>(info->rate);
    ov_clear(&vf);
    // Keeps whole frames only: 4098 bytes of stereo become 4096.
    got -= got % frameBytes;
    uint32_t id = 0;
    alGenBuffers(1, &id);
    alBufferData(id, format, block, got, rate);
    // The buffer takes the block only when the library accepted it.
    if (Audio_CheckALError("DecompressOgg: alBufferData") || got <= 0 || id == 0) {
        if (id != 0) alDeleteBuffers(1, &id);
        MM_FREE(block);
        return 0;
    }
    // From here the block belongs to the buffer and must not be freed by this function.
    alBufferOwnsData(id);
    sound->sampleRate = rate;
    sound->channels = frameBytes == 2 ? 1 : 2;
    return id;
}
