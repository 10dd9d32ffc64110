/*
 * Mixes the playing sources of the current context into one block of output and then moves the
 * sources on in time. aluMixData works out gains and pitch for each heard source, resamples it
 * into a scratch buffer, adds it to a float mix with gains ramped across the block, and converts
 * the result to the device's format. It leaves play positions alone: aluPostMix advances them
 * afterwards, using the step and frame count the mix left in each source, so the two must be
 * called in pairs. Each holds the context's mutex while it walks the source list.
 */
#include "audio/al/al_mixer.h"

#include <cmath>
#include <cstring>

#include "audio/al/al.h"
#include "audio/al/al_device.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/mutex.h"
#include "foundation/timing.h"

namespace {

// Source positions and steps are fixed point with 14 fraction bits, so 16384 stands for one whole
// source frame.
constexpr int32_t kFractionBits = 14;
constexpr uint32_t kFractionMask = 0x3FFF;
constexpr float kFractionScale = 1.0f / 16384.0f;

// The mixer's work buffers, kept for the life of the process and grown when
// a mix needs more.
float* s_mixBuffer = nullptr;
uint64_t s_mixFloats = 0;
float* s_sampleBuffer = nullptr;
uint64_t s_sampleFloats = 0;

// Sizes are counted in floats. Old contents are thrown away on growth, and a buffer already large
// enough keeps stale samples, so the caller clears what it needs clear.
void Ensure(float** buffer, uint64_t* have, uint64_t need) {
    if (need <= *have) return;
    MM_FREE(*buffer);
    *buffer = static_cast<float*>(MM_ALLOC_CLEAR(need * sizeof(float)));
    *have = need;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector is left at zero instead of being divided by its length, so a source without a
// direction stays without one.
void Normalise(float* v) {
    const float len = std::sqrt(Dot(v, v));
    if (len != 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A vector on the listener's axes: right, up, back.
void ToListener(const float* v, const float* right, const float* up, const float* forward, float* out) {
    // Forward is negated because +z points behind the listener: a point 2 units ahead gets z = -2.
    // All three results are computed before the first write, so out may be the same array as v.
    const float x = Dot(v, right), y = Dot(v, up), z = -Dot(v, forward);
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Returns a gain factor, and 1 where the distances make a model meaningless, such as a reference
// of 0. At distance 4 with reference 1 and rolloff 1, the inverse and exponent models both give
// 1/4. The result can exceed 1 inside the reference distance of the unclamped models, or fall
// below 0 for a linear one with rolloff above 1; aluSourceParams then applies the source's gain
// limits.
float Attenuation(int32_t model, float dist, float ref, float max, float rolloff) {
    float clamped = dist < ref ? ref : dist;
    if (clamped > max) clamped = max;
    switch (model) {
    case AL_INVERSE_DISTANCE:
        if (ref > 0.0f) {
            const float den = ref + rolloff * (dist - ref);
            return den > 0.0f ? ref / den : 1.0f;
        }
        return 1.0f;
    case AL_INVERSE_DISTANCE_CLAMPED:
        if (ref > 0.0f && ref <= max) {
            const float den = ref + rolloff * (clamped - ref);
            return den > 0.0f ? ref / den : 1.0f;
        }
        return 1.0f;
    case AL_LINEAR_DISTANCE:
        // Distance is capped at max even in the unclamped model. With ref 0, max 100 and rolloff
        // 1, distance 25 gives 0.75.
        if (ref != max) return 1.0f + rolloff * (ref - (dist < max ? dist : max)) / (max - ref);
        return 1.0f;
    case AL_LINEAR_DISTANCE_CLAMPED:
        if (ref <= max && ref != max) return 1.0f + rolloff * (ref - clamped) / (max - ref);
        return 1.0f;
    case AL_EXPONENT_DISTANCE:
        if (ref > 0.0f && dist > 0.0f) return static_cast<float>(std::pow(double(dist) / ref, -double(rolloff)));
        return 1.0f;
    case AL_EXPONENT_DISTANCE_CLAMPED:
        if (ref <= max && ref > 0.0f && clamped > 0.0f)
            return static_cast<float>(std::pow(double(clamped) / ref, -double(rolloff)));
        return 1.0f;
    default: return 1.0f;
    }
}

// Sample readers: 8-bit unsigned, 16-bit signed, float.
struct Read8 {
    // Unsigned 8-bit silence is 128, so 0 maps to -1 and 255 to just under 1.
    static float At(const uint8_t* p, int32_t index) { return (static_cast<float>(p[index]) - 128.0f) * 0.0078125f; }
};
struct Read16 {
    static float At(const uint8_t* p, int32_t index) {
        int16_t v;
        // Copying the bytes avoids an unaligned read, as sample data need not start on a multiple
        // of the sample size.
        memcpy(&v, p + 2 * index, 2);
        return static_cast<float>(v) * 3.0517578e-05f;
    }
};
struct ReadFloat {
    static float At(const uint8_t* p, int32_t index) {
        float v;
        memcpy(&v, p + 4 * index, 4);
        return v;
    }
};

// Moves a position that ran past its buffer's end onto the buffer that
// continues it; false when nothing does.
bool CarryOver(const ALbuffer** b, int32_t* offset, bool looping) {
    // Frame 1003 of a 1000-frame buffer becomes frame 3 of the next one, so no time is lost at the
    // join. A buffer without frames ends the search, which also keeps the modulo from dividing by
    // zero.
    while (*offset >= (*b)->frames) {
        if ((*b)->frames <= 0) return false;
        if (looping) {
            // In one step: a position set far past a short loop's end would
            // otherwise take as many rounds as the loop fits into it.
            *offset %= (*b)->frames;
            return true;
        }
        const int32_t excess = *offset - (*b)->frames;
        if ((*b)->queueNext == nullptr) return false;
        *b = (*b)->queueNext;
        *offset = excess;
    }
    return true;
}

// Writes up to count interleaved frames and returns how many it made, fewer when the sound ends.
// It works on copies of the position and leaves the source as it was, because aluPostMix does the
// real advance. The channel count and interpolation are template arguments, so the inner loop is
// built for each case.
template <typename Reader, int Channels, bool Interpolate>
int32_t ResampleT(float* out, int32_t count, const ALsource* s, uint32_t step) {
    const ALbuffer* b = s->current;
    int32_t offset = s->offset;
    uint32_t fraction = static_cast<uint32_t>(s->fraction) & kFractionMask;
    if (b == nullptr || b->data == nullptr || !CarryOver(&b, &offset, s->looping)) return 0;
    int32_t produced = 0;
    while (produced < count) {
        // A queued buffer of another format ends the block.
        if (b->data == nullptr || AL_FormatChannels(b->format) != Channels) break;
        const int32_t frames = b->frames;
        // The neighbour for interpolation: a looping buffer blends its last frame into its first,
        // while any other holds its last frame.
        const int32_t next = offset + 1 < frames ? offset + 1 : (s->looping ? 0 : offset);
        const float t = static_cast<float>(fraction) * kFractionScale;
        for (int c = 0; c < Channels; ++c) {
            const float cur = Reader::At(b->data, offset * Channels + c);
            if (Interpolate) {
                const float nxt = Reader::At(b->data, next * Channels + c);
                out[c] = nxt * t + cur * (1.0f - t);
            } else {
                out[c] = cur;
            }
        }
        out += Channels;
        ++produced;
        // Whole frames move the offset and the remainder stays as fraction. With step 24576 (1.5
        // frames), fraction 8192 gives 32768: two frames on, fraction 0.
        const uint32_t sum = fraction + step;
        offset += static_cast<int32_t>(sum >> kFractionBits);
        fraction = sum & kFractionMask;
        if (offset >= frames && !CarryOver(&b, &offset, s->looping)) break;
    }
    return produced;
}

using Resampler = int32_t (*)(float*, int32_t, const ALsource*, uint32_t);

// Returns null for anything but mono or stereo at these widths, which callers must check. 8-bit
// mono is the one case read without interpolation.
Resampler ChooseResampler(int32_t channels, int32_t bytes) {
    if (channels == 1 && bytes == 1) return ResampleT<Read8, 1, false>;
    if (channels == 1 && bytes == 2) return ResampleT<Read16, 1, true>;
    if (channels == 1 && bytes == 4) return ResampleT<ReadFloat, 1, true>;
    if (channels == 2 && bytes == 1) return ResampleT<Read8, 2, true>;
    if (channels == 2 && bytes == 2) return ResampleT<Read16, 2, true>;
    if (channels == 2 && bytes == 4) return ResampleT<ReadFloat, 2, true>;
    return nullptr;
}

// Weight of source channel i (of a stereo source) on output channel j.
float StereoWeight(int32_t deviceChannels, int32_t i, int32_t j) {
    // i and j are positions in the interleaving, so for 6 slots the left input (i = 0) feeds front
    // left 0 and back left 4 in full, and slots 2 and 3 by half. The weight multiplies the slot's
    // gain, so a slot with gain 0 stays silent whatever its weight.
    switch (deviceChannels) {
    case 1: return 0.5f;
    case 2: return j == i ? 1.0f : 0.0f;
    case 4: return (j == i || j == i + 2) ? 1.0f : 0.0f;
    case 6:
        if (j == i || j == i + 4) return 1.0f;
        return (j == 2 || j == 3) ? 0.5f : 0.0f;
    case 8:
        if (j == i || j == i + 4 || j == i + 6) return 1.0f;
        return (j == 2 || j == 3) ? 0.5f : 0.0f;
    default: return 0.0f;
    }
}

// Source frames per output frame in fixed point: a 22050 Hz buffer at pitch 1 on a 44100 Hz device
// gives 8192, half a frame. Negative and NaN values become 0, and large ones are capped at the
// largest float below 2^32, since converting a float out of range is undefined.
uint32_t StepFor(const ALbuffer* b, float pitch, int32_t deviceFrequency) {
    const float step = static_cast<float>(b->frequency) * pitch / static_cast<float>(deviceFrequency) * 16384.0f;
    if (!(step >= 0.0f)) return 0;
    if (step >= 4294967040.0f) return 0xFFFFFF00u;
    return static_cast<uint32_t>(step);
}

}  // namespace

int32_t ALU_Resample(float* out, int32_t count, const ALsource* source, uint32_t step) {
    const ALbuffer* b = source->current;
    if (b == nullptr) return 0;
    Resampler r = ChooseResampler(AL_FormatChannels(b->format), AL_FormatBytes(b->format));
    return r != nullptr ? r(out, count, source, step) : 0;
}

// Computes one gain per output slot and the pitch, from the source's and listener's present state.
// gain is passed in so that aluMixData can ask for the starting and the target values alike; the
// source itself is not changed.
void aluSourceParams(const ALsource* s, const ALCcontext* ctx, const ALCdevice_struct* device, ALParameterSet* set,
                     float gain) {
    float pos[3], vel[3], dir[3], lvel[3];
    // A relative source is already given on the listener's axes, so it needs no turning and the
    // listener counts as still.
    if (s->relative) {
        memcpy(pos, s->position, sizeof(pos));
        memcpy(vel, s->velocity, sizeof(vel));
        memcpy(dir, s->direction, sizeof(dir));
        lvel[0] = lvel[1] = lvel[2] = 0.0f;
    } else {
        float forward[3], up[3], right[3], rel[3];
        memcpy(forward, ctx->listenerAt, sizeof(forward));
        memcpy(up, ctx->listenerUp, sizeof(up));
        Normalise(forward);
        Normalise(up);
        // Forward cross up gives right: (0, 0, -1) and (0, 1, 0) make (1, 0, 0).
        Cross(forward, up, right);
        Normalise(right);
        for (int i = 0; i < 3; ++i) rel[i] = s->position[i] - ctx->listenerPosition[i];
        ToListener(rel, right, up, forward, pos);
        ToListener(s->velocity, right, up, forward, vel);
        ToListener(ctx->listenerVelocity, right, up, forward, lvel);
        ToListener(s->direction, right, up, forward, dir);
    }
    const float dist = std::sqrt(Dot(pos, pos));
    float toListener[3] = {0.0f, 0.0f, 0.0f};
    // Unit vector from the source to the listener. It stays zero when both are at the same point,
    // which avoids a division by zero and takes Doppler out of play.
    if (dist != 0.0f) {
        for (int i = 0; i < 3; ++i) toListener[i] = -pos[i] / dist;
    }
    Normalise(dir);

    const float a = Attenuation(s->distanceModel, dist, s->referenceDistance, s->maxDistance, s->rolloffFactor);

    float cosAngle = Dot(dir, toListener);
    // Rounding can push the product of two unit vectors slightly past 1, where acos would return
    // NaN.
    if (cosAngle > 1.0f) cosAngle = 1.0f;
    if (cosAngle < -1.0f) cosAngle = -1.0f;
    const float angle = std::acos(cosAngle) * 57.295776f;
    float k = 1.0f;
    const float inner = s->coneInnerAngle, outer = s->coneOuterAngle;
    // Gain runs linearly from 1 at the inner angle to the outer gain at the outer one: inner 60,
    // outer 120 and outer gain 0 give 0.5 at 90 degrees. Equal angles are tested first because
    // they would divide by zero.
    if (angle >= inner && angle <= outer) {
        if (outer != inner) k = 1.0f + (s->coneOuterGain - 1.0f) * (angle - inner) / (outer - inner);
    } else if (angle > outer) {
        k = s->coneOuterGain;
    }

    // The source's limits apply before the listener's gain, so the master volume can still take a
    // source below its minimum or above its maximum.
    float g = a * gain * k;
    if (g > s->maxGain) g = s->maxGain;
    if (g < s->minGain) g = s->minGain;
    g *= ctx->listenerGain;

    for (float& x : set->gains) x = 0.0f;
    const int32_t slots = device->deviceChannels < 9 ? device->deviceChannels : 9;
    // Such a source is equally loud in each slot but the low-frequency one, and skips Doppler and
    // panning. Distance and cone are already part of g.
    if (s->nonSpatial) {
        set->pitch = 1.0f;
        for (int32_t j = 0; j < slots; ++j) {
            if (device->speakerChannel[j] != kLowFrequency || slots == 1) set->gains[j] = g;
        }
        return;
    }

    const float f = s->dopplerFactor * ctx->dopplerFactor;
    if (f == 0.0f) {
        set->pitch = s->pitch;
    } else {
        const float speed = ctx->speedOfSound * ctx->dopplerVelocity;
        const float m = speed / f;
        // Speeds along the line to the listener, positive for a source coming closer. Both are
        // held inside the limit m so that numerator and denominator keep their sign and never
        // reach zero. With speed 343, factor 1 and a source approaching at 34.3, pitch rises by
        // 343 / 308.7, about 1.11.
        float vs = Dot(toListener, vel), vl = Dot(toListener, lvel);
        if (vs >= m) vs = m - 1.0f;
        if (vs <= -m) vs = 1.0f - m;
        if (vl >= m) vl = m - 1.0f;
        if (vl <= -m) vl = 1.0f - m;
        set->pitch = (speed - vl * f) * s->pitch / (speed - vs * f);
    }

    float x = pos[0], y = pos[1], z = pos[2];
    // Dividing by at least the reference distance leaves a vector shorter than 1 for near sources,
    // which makes the sound spread out below as it reaches the listener.
    const float d = s->referenceDistance > dist ? s->referenceDistance : dist;
    if (d > 0.0f) {
        x /= d;
        y /= d;
        z /= d;
    }
    (void)y;
    const float ax = std::fabs(x), az = std::fabs(z);
    // Table index by direction, matching EntryAngle. Straight right gives p = 128 and index 128;
    // straight left becomes 512 - 128 = 384; straight behind is 256 - 0. A source just left of
    // ahead can reach 512, which the modulo brings back to 0.
    const int32_t p = (ax + az > 0.0f) ? static_cast<int32_t>(ax * 128.0f / (ax + az) + 0.5f) : 0;
    const int32_t o = z > 0.0f ? 256 - p : p;
    const int32_t index = ((x >= 0.0f ? o : 512 - o) % 512 + 512) % 512;
    // h is the horizontal share of the direction. What is missing, because the source is close or
    // above or below, goes evenly to the speakers; at h = 0 each gets 1 / sqrt(n), so the total
    // power is still 1.
    float h = std::sqrt(x * x + z * z);
    if (h > 1.0f) h = 1.0f;
    const float ambient = (1.0f - h) / std::sqrt(static_cast<float>(device->outputChannels));
    const float* pan = device->panning[index];
    for (int32_t j = 0; j < slots; ++j) {
        const int32_t channel = device->speakerChannel[j];
        // The low-frequency slot has no entry in the panning and would otherwise receive the even
        // share.
        if (channel == kLowFrequency && slots > 1) continue;
        set->gains[j] = (pan[channel] * h + ambient) * g;
    }
}

// Adds to mix, so the caller has to clear it first. ramp is the length over which the gains go
// from current to target, and 0 means hold the current ones. frames may be smaller when a sound
// ends early; the slope then stays that of the whole block.
void aluMixSourceChannels(int32_t sourceChannels, const float* samples, int32_t deviceChannels, float* mix,
                          const float* currentGains, const float* targetGains, int32_t ramp, int32_t frames) {
    for (int32_t i = 0; i < sourceChannels; ++i) {
        for (int32_t j = 0; j < deviceChannels && j < 9; ++j) {
            const float m = sourceChannels == 1 ? 1.0f : StereoWeight(deviceChannels, i, j);
            if (m == 0.0f) continue;
            const float g0 = currentGains[j] * m;
            const float g1 = targetGains[j] * m;
            const float* in = samples + i;
            float* outp = mix + j;
            // A gain change spread over the block avoids a click: from 0 to 1 over 1000 frames,
            // frame 500 gets 0.5. Each gain is computed from k, so rounding errors do not add up.
            if (ramp > 0 && std::fabs((g1 - g0) / static_cast<float>(ramp)) > 1.1920929e-7f) {
                const float delta = (g1 - g0) / static_cast<float>(ramp);
                for (int32_t k = 0; k < frames; ++k) {
                    *outp += *in * (g0 + static_cast<float>(k) * delta);
                    in += sourceChannels;
                    outp += deviceChannels;
                }
            } else if (std::fabs(g0) > 0.001f) {
                for (int32_t k = 0; k < frames; ++k) {
                    *outp += *in * g0;
                    in += sourceChannels;
                    outp += deviceChannels;
                }
            }
        }
    }
}

// Fills out with frames interleaved frames, or with silence when there is no context. The mutex is
// held from the first walk of the list to the end, which also guards the shared work buffers.
void aluMixData(ALCdevice_struct* device, void* out, int32_t frames) {
    ALCcontext* ctx = alcGetCurrentContext();
    const int32_t devCh = device->deviceChannels > 0 ? device->deviceChannels : 1;
    const int32_t devBytes = AL_FormatBytes(device->format);
    if (ctx == nullptr || frames <= 0) {
        if (out != nullptr && frames > 0) memset(out, 0, static_cast<size_t>(frames) * devCh * devBytes);
        return;
    }
    ctx->mutex->Lock();
    // Every playing source is heard, however many the game made (up to
    // 4,096 channels): the list is walked twice rather than copied into a
    // table of fixed size.
    const auto heard = [device](const ALsource* s) {
        return s->state == AL_PLAYING && s->current != nullptr && (s->mixMask & device->mixMask) != 0;
    };
    int32_t maxChannels = 1;
    for (ALsource* s = ctx->firstSource; s != nullptr; s = s->next) {
        // Cleared for unheard sources too, since aluPostMix reads the flag to choose which step to
        // advance by.
        s->mixedThisTime = false;
        if (!heard(s)) continue;
        const int32_t ch = AL_FormatChannels(s->current->format);
        if (ch > maxChannels) maxChannels = ch;
    }
    Ensure(&s_mixBuffer, &s_mixFloats, static_cast<uint64_t>(devCh) * frames);
    Ensure(&s_sampleBuffer, &s_sampleFloats, static_cast<uint64_t>(maxChannels) * frames);
    memset(s_mixBuffer, 0, static_cast<size_t>(devCh) * frames * sizeof(float));

    const int64_t lastMix = g_ALLastMixTime;
    for (ALsource* s = ctx->firstSource; s != nullptr; s = s->next) {
        if (!heard(s)) continue;
        const ALbuffer* b = s->current;
        int32_t start = 0;
        int32_t len = frames;
        s->framesMixedThisTime = 0;
        // A source started between two mixes begins part way into the block, which keeps its
        // timing finer than the block size: 10 ms after the last mix at 48000 Hz is frame 480. The
        // shortened length is stored so that aluPostMix advances by that much only.
        const int64_t sinceMix = s->playTime - lastMix;
        // A start more than a second after the last mix cannot fall inside
        // this one (and would overflow the product).
        if (s->offset == 0 && lastMix > 0 && sinceMix > 0 && sinceMix < 1000000) {
            const int64_t k = sinceMix * device->frequency / 1000000;
            if (k >= 1 && k < frames) {
                start = static_cast<int32_t>(k);
                len = frames - start;
                s->framesMixedThisTime = len;
            }
        }
        // A buffer without frames has nothing to read; the post-mix stops it.
        if (b->frames <= 0 || b->data == nullptr) continue;
        const int32_t channels = AL_FormatChannels(b->format);
        const int32_t bytes = AL_FormatBytes(b->format);
        Resampler resample = ChooseResampler(channels, bytes);
        if (resample == nullptr) {
            DebugConsole->Output("no mixing function for %d source channels %d source bytes\n", channels, bytes);
            continue;
        }
        // A new source takes its gains at once and is mixed with a ramp of 0; ramping from values
        // left by an earlier play would make it fade in or out.
        const bool justStarted = s->justStarted;
        if (justStarted) {
            s->gain = s->targetGain;
            ALParameterSet cur;
            aluSourceParams(s, ctx, device, &cur, s->gain);
            memcpy(s->currentGains, cur.gains, sizeof(cur.gains));
            s->currentPitch = cur.pitch;
            s->justStarted = false;
        }
        ALParameterSet target;
        aluSourceParams(s, ctx, device, &target, s->targetGain);
        // Uses the pitch settled by the previous block, so a change of pitch is heard one block
        // later. The step is stored because aluPostMix must advance by exactly what was read here.
        const uint32_t step = StepFor(b, s->currentPitch, device->frequency);
        s->mixStep = step;
        s->mixedThisTime = true;
        const int32_t produced = resample(s_sampleBuffer, len, s, step);
        aluMixSourceChannels(channels, s_sampleBuffer, devCh, s_mixBuffer + static_cast<int64_t>(start) * devCh,
                             s->currentGains, target.gains, justStarted ? 0 : len, produced < len ? produced : len);
        memcpy(s->currentGains, target.gains, sizeof(target.gains));
        s->currentPitch = target.pitch;
        s->gain = s->targetGain;
    }

    const int64_t samples = static_cast<int64_t>(devCh) * frames;
    if (devBytes == 2) {
        int16_t* o = static_cast<int16_t*>(out);
        for (int64_t i = 0; i < samples; ++i) {
            // NaN is replaced first because it would pass both comparisons, and the limits come
            // before the cast, which is undefined for values out of range. Full scale 1.0 becomes
            // 32768 and is held at 32767.
            float v = s_mixBuffer[i] * 32768.0f;
            if (!(v == v)) v = 0.0f;
            if (v > 32767.0f) v = 32767.0f;
            if (v < -32768.0f) v = -32768.0f;
            o[i] = static_cast<int16_t>(v);
        }
    } else {
        float* o = static_cast<float*>(out);
        for (int64_t i = 0; i < samples; ++i) {
            const float v = s_mixBuffer[i];
            // Float output is not limited to the range -1 to 1; only NaN and infinity are
            // replaced.
            o[i] = std::isfinite(v) ? v : 0.0f;
        }
    }
    // The next block measures the start of new sources from this moment.
    g_ALLastMixTime = Timing_Time();
    ctx->mutex->Unlock();
}

// Moves every playing source on by the block just mixed, and handles loops, finished queue buffers
// and stops. Call it once after each aluMixData with the same frames; a second call would skip
// sound.
void aluPostMix(ALCdevice_struct* device, int32_t frames) {
    ALCcontext* ctx = alcGetCurrentContext();
    if (ctx == nullptr) return;
    ctx->mutex->Lock();
    for (ALsource* s = ctx->firstSource; s != nullptr; s = s->next) {
        if (s->state != AL_PLAYING || s->current == nullptr) continue;
        // A stored count belongs to a source that began inside the block; 0 means it ran for the
        // whole of it.
        const int64_t n = s->framesMixedThisTime > 0 ? s->framesMixedThisTime : frames;
        // Sources the mix passed over advance at their own pitch, so that
        // time goes on for them as it does for the heard ones.
        const uint32_t step = s->mixedThisTime ? s->mixStep : StepFor(s->current, s->pitch, device->frequency);
        // 64 bits keep the product from overflowing. 1600 frames at step 24576 advance 2400 source
        // frames, and the low 14 bits carry over to the next block.
        const uint64_t t = static_cast<uint64_t>(n) * step + static_cast<uint32_t>(s->fraction);
        const uint64_t advance = t >> kFractionBits;
        s->fraction = static_cast<int32_t>(t & kFractionMask);
        int64_t offset = static_cast<int64_t>(s->offset) + static_cast<int64_t>(advance);
        s->framesMixedThisTime = 0;
        s->mixedThisTime = false;
        while (s->current != nullptr && offset >= s->current->frames) {
            if (s->current->frames <= 0) {
                // Nothing to play, looping or not: never spin on it.
                s->state = AL_STOPPED;
                offset = 0;
                if (s->queueFirst != nullptr) {
                    s->buffersProcessed = s->buffersQueued;
                    s->current = nullptr;
                }
                break;
            }
            // Looping repeats the current buffer and does not move along the queue.
            if (s->looping) {
                offset %= s->current->frames;
                break;
            }
            // One block can run through several short queued buffers. Two of 1000 frames with an
            // offset of 2500 are both counted as processed, then current becomes null and the
            // source stops.
            offset -= s->current->frames;
            if (s->queueFirst != nullptr) {
                s->buffersProcessed++;
                s->current = s->current->queueNext;
                if (s->current == nullptr) {
                    s->state = AL_STOPPED;
                    offset = 0;
                }
            } else {
                // Outside a queue the buffer stays current, and offset 0 ends the loop, as the
                // buffer is known to have frames here.
                s->state = AL_STOPPED;
                offset = 0;
            }
        }
        s->offset = static_cast<int32_t>(offset);
    }
    ctx->mutex->Unlock();
}
