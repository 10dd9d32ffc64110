/*
 * Checks a RIFF/WAVE file held in memory and makes a library buffer from its samples. ParseWAV
 * walks the chunks, remembers the format and stops at the sample data, leaving in WavInfo a
 * pointer into the caller's bytes. LoadWAVBuffer hands that to the library and deletes the new
 * buffer again if the data is refused.
 */
#include "audio/legacy/wav_loader.h"

#include <cstring>

#include "audio/al/al.h"
#include "foundation/data_bytes.h"

bool ParseWAV(const uint8_t* bytes, uint64_t length, WavInfo* out) {
    if (bytes == nullptr || length < 12) return false;
    if (memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0) return false;
    bool haveFormat = false;
    int32_t channels = 0, bits = 0, rate = 0;
    uint64_t off = 12;
    while (RangeFits(length, off, 8)) {
        const uint8_t* id = bytes + off;
        const uint32_t size = LoadU32(bytes + off + 4);
        const uint64_t body = off + 8;
        // A chunk that claims more bytes than remain fails the whole file before its body is read.
        if (!RangeFits(length, body, size)) return false;
        if (memcmp(id, "fmt ", 4) == 0) {
            if (size < 16) return false;
            const uint8_t* f = bytes + body;
            if (LoadU16(f) != 1) return false;  // PCM only
            channels = LoadU16(f + 2);
            rate = static_cast<int32_t>(LoadU32(f + 4));
            bits = LoadU16(f + 14);
            haveFormat = true;
        } else if (memcmp(id, "data", 4) == 0) {
            // The format chunk must come first, as it says how to read these samples.
            if (!haveFormat) return false;
            int32_t format = 0;
            if (bits == 8 && channels == 1) format = AL_FORMAT_MONO8;
            else if (bits == 16 && channels == 1) format = AL_FORMAT_MONO16;
            else if (bits == 8 && channels == 2) format = AL_FORMAT_STEREO8;
            else if (bits == 16 && channels == 2) format = AL_FORMAT_STEREO16;
            // Zero channels or rate, and other sample sizes, cannot play.
            if (format == 0 || rate < 1) return false;
            out->format = format;
            out->rate = rate;
            out->data = bytes + body;
            out->size = size;
            return true;
        }
        // Chunks are padded to even length: a 5-byte body at 20 puts the next chunk at 26.
        off = body + size + (size & 1);
    }
    return false;
}

uint32_t LoadWAVBuffer(const uint8_t* bytes, uint64_t length) {
    WavInfo info{};
    if (!ParseWAV(bytes, length, &info)) return 0;
    // Drops an older error so the checks below see just these calls.
    alGetError();
    uint32_t id = 0;
    alGenBuffers(1, &id);
    if (id == 0 || alGetError() != AL_NO_ERROR) return 0;
    alBufferData(id, info.format, info.data, static_cast<int32_t>(info.size), info.rate);
    if (alGetError() != AL_NO_ERROR || info.size > 0x7FFFFFFF) {
        // A data chunk without whole frames leaves nothing playable.
        alDeleteBuffers(1, &id);
        return 0;
    }
    return id;
}
