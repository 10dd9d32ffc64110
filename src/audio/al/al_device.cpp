/*
 * Opens, runs and closes the audio outputs and the single microphone, and turns an output format
 * into the tables the mixer pans with. alcOpenDevice tries the system output first and falls back
 * to the null device; both go through OpenAndStart, which opens, derives the speaker tables from
 * the format found and then starts. From there a platform callback or the null device's thread
 * asks for blocks, each one aluMixData followed by one aluPostMix. Capture runs the other way: a
 * callback fills a ring buffer and CaptureSamples drains it at the requested rate.
 */
#include "audio/al/al_device.h"

#include <cmath>
#include <cstring>

#include "audio/al/al.h"
#include "audio/al/al_mixer.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/ring_buffer.h"
#include "foundation/timing.h"
#include "platform/audio_output.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;

// Angles are radians from straight ahead: negative to the left, positive to the right, pi directly
// behind.
struct Speaker {
    int32_t channel;
    float angle;
};

// One output layout: how many channels are interleaved, which speaker each
// interleaved slot feeds, and the panned speakers in angle order.
struct SpeakerLayout {
    int32_t slots;
    int32_t slotChannel[9];
    int32_t panned;
    Speaker speakers[8];
};

// Two orders matter in these tables. slotChannel follows the interleaving of the output, while
// speakers must rise in angle, because BuildPanning searches neighbouring pairs. The low-frequency
// channel has a slot but no angle, which is why k51 has 6 slots and only 5 panned speakers.
const SpeakerLayout kMono{1, {kFrontCentre}, 1, {{kFrontCentre, 0.0f}}};
const SpeakerLayout kStereo{2, {kFrontLeft, kFrontRight}, 2, {{kFrontLeft, -kHalfPi}, {kFrontRight, kHalfPi}}};
const SpeakerLayout kQuad{4,
                          {kFrontLeft, kFrontRight, kBackLeft, kBackRight},
                          4,
                          {{kBackLeft, -2.3561945f},
                           {kFrontLeft, -0.7853982f},
                           {kFrontRight, 0.7853982f},
                           {kBackRight, 2.3561945f}}};
const SpeakerLayout k51{6,
                        {kFrontLeft, kFrontRight, kFrontCentre, kLowFrequency, kBackLeft, kBackRight},
                        5,
                        {{kBackLeft, -1.9198622f},
                         {kFrontLeft, -0.5235988f},
                         {kFrontCentre, 0.0f},
                         {kFrontRight, 0.5235988f},
                         {kBackRight, 1.9198622f}}};
// The back centre stands at +pi rather than -pi so that it sorts last; directions on the back left
// then fall in the gap that wraps round from it to the side left speaker.
const SpeakerLayout k61{7,
                        {kFrontLeft, kFrontRight, kFrontCentre, kLowFrequency, kBackCentre, kSideLeft, kSideRight},
                        6,
                        {{kSideLeft, -kHalfPi},
                         {kFrontLeft, -0.5235988f},
                         {kFrontCentre, 0.0f},
                         {kFrontRight, 0.5235988f},
                         {kSideRight, kHalfPi},
                         {kBackCentre, kPi}}};
const SpeakerLayout k71{8,
                        {kFrontLeft, kFrontRight, kFrontCentre, kLowFrequency, kBackLeft, kBackRight, kSideLeft,
                         kSideRight},
                        7,
                        {{kBackLeft, -2.6179941f},
                         {kSideLeft, -kHalfPi},
                         {kFrontLeft, -0.5235988f},
                         {kFrontCentre, 0.0f},
                         {kFrontRight, 0.5235988f},
                         {kSideRight, kHalfPi},
                         {kBackRight, 2.6179941f}}};

// Sample width plays no part in the choice. Stereo has no case of its own and shares the default
// with formats not listed.
const SpeakerLayout& LayoutOf(int32_t format) {
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: return kMono;
    case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD32: return kQuad;
    case AL_FORMAT_51CHN8: case AL_FORMAT_51CHN16: case AL_FORMAT_51CHN32: return k51;
    case AL_FORMAT_61CHN8: case AL_FORMAT_61CHN16: case AL_FORMAT_61CHN32: return k61;
    case AL_FORMAT_71CHN8: case AL_FORMAT_71CHN16: case AL_FORMAT_71CHN32: return k71;
    default: return kStereo;
    }
}

// Inverse of the index computed in aluSourceParams; the two must stay in step. Each quarter turn
// takes 128 entries, spaced evenly in |x| / (|x| + |z|) and not in angle, hence the arctangent.
// Entry 0 is ahead, 64 gives atan(64 / 64) = pi/4, 128 is right, 256 is behind at -pi and 384 is
// left at -pi/2.
float EntryAngle(int i) {
    const float f = static_cast<float>(i);
    if (i <= 127) return std::atan(f / (128.0f - f));
    if (i <= 255) return std::atan((f - 128.0f) / (256.0f - f)) + kHalfPi;
    if (i <= 383) return std::atan((f - 256.0f) / (384.0f - f)) - kPi;
    return std::atan((f - 384.0f) / (512.0f - f)) - kHalfPi;
}

// Gains are stored by channel number, not by output slot. The two speakers either side of a
// direction share it by cosine and sine, so the squares add up to 1 and loudness holds while a
// source moves round. For stereo straight ahead t is pi/4 and both sides get 0.707.
void BuildPanning(ALCdevice_struct* d, const SpeakerLayout& l) {
    const int n = l.panned;
    for (int i = 0; i < kPanningEntries; ++i) {
        float* g = d->panning[i];
        for (int c = 0; c < 9; ++c) g[c] = 0.0f;
        // A lone speaker has no neighbour to share with: the wrap-round step below would write
        // cosine and sine to the same channel, so mono gets its full gain here.
        if (n == 1) {
            g[l.speakers[0].channel] = 1.0f;
            continue;
        }
        const float a = EntryAngle(i);
        bool placed = false;
        for (int k = 0; k + 1 < n; ++k) {
            if (l.speakers[k].angle <= a && a < l.speakers[k + 1].angle) {
                const float t = (a - l.speakers[k].angle) * kHalfPi / (l.speakers[k + 1].angle - l.speakers[k].angle);
                g[l.speakers[k].channel] = std::cos(t);
                g[l.speakers[k + 1].channel] = std::sin(t);
                placed = true;
                break;
            }
        }
        if (placed) continue;
        // No pair matched, so the direction lies in the gap from the last speaker round to the
        // first. Angles below the first are raised by a full turn to make that gap continuous.
        // Stereo directly behind: -pi becomes pi, t = (pi - pi/2) * (pi/2) / pi = pi/4, again
        // 0.707 on each side.
        const float first = l.speakers[0].angle;
        const float last = l.speakers[n - 1].angle;
        const float a2 = a < first ? a + kTwoPi : a;
        const float t = (a2 - last) * kHalfPi / (first + kTwoPi - last);
        g[l.speakers[n - 1].channel] = std::cos(t);
        g[l.speakers[0].channel] = std::sin(t);
    }
}

// The null device's mixing loop.
int NullDeviceThread(CThread* thread) {
    ALCdevice_null* d = static_cast<ALCdevice_null*>(thread->userData);
    const int32_t channels = AL_FormatChannels(d->format);
    const int32_t bytes = AL_FormatBytes(d->format);
    // Allocated on this thread but owned by the device, whose destructor frees it after joining
    // the thread.
    d->mixBuffer = static_cast<uint8_t*>(
        MM_ALLOC_CLEAR(static_cast<uint64_t>(channels) * bytes * static_cast<uint64_t>(d->updateSize)));
    int64_t t0 = Timing_Time();
    for (;;) {
        // The flag is read under the mutex that StopPlayback sets it under, once per pass, so
        // blocks already due are finished before the thread ends.
        d->termMutex.Lock();
        const bool stop = thread->stop;
        d->termMutex.Unlock();
        if (stop) break;
        // Frames owed since t0, converted from microseconds. With 1600 frames at 44100 Hz a block
        // falls due about every 36.3 ms.
        int64_t frames = (Timing_Time() - t0) * d->frequency / 1000000;
        if (frames < d->updateSize) {
            Sleep_ms(1);
            continue;
        }
        // After a delay several blocks can be due, and they are mixed in turn. t0 moves on by the
        // length of each block instead of jumping to the present, so a part block left over still
        // counts towards the next one.
        while (frames >= d->updateSize) {
            aluMixData(d, d->mixBuffer, d->updateSize);
            aluPostMix(d, d->updateSize);
            frames -= d->updateSize;
            t0 += static_cast<int64_t>(d->updateSize) * 1000000 / d->frequency;
        }
    }
    return 0;
}

// The user pointer is the device given to PlatformAudio_OpenOutput. aluPostMix must follow with
// the same frame count, since it moves the sources past what was just mixed.
void SystemRender(void* user, float* out, int32_t frames) {
    ALCdevice_system* d = static_cast<ALCdevice_system*>(user);
    aluMixData(d, out, frames);
    aluPostMix(d, frames);
}

// Input that arrives outside a recording is dropped.
void CaptureInput(void* user, const uint8_t* data, int32_t bytes) {
    ALCdevice_capture_system* d = static_cast<ALCdevice_capture_system*>(user);
    if (d->recording && d->ring != nullptr) d->ring->Write(data, static_cast<uint64_t>(bytes));
}

// Created by the first alcCaptureOpenDevice and then kept: closing releases its unit and buffers
// but not the object, so pointers handed out earlier stay valid.
ALCdevice_capture_system* s_captureDevice = nullptr;

// The order is fixed: opening may change format and frequency, the speaker tables are computed
// from that format, and the mixer reads them once rendering begins.
bool OpenAndStart(ALCdevice_struct* d) {
    if (!d->OpenPlayback("null")) return false;
    ALC_SetupSpeakers(d);
    if (!d->ResetPlayback()) return false;
    return d->StartPlayback();
}

}  // namespace

// ---- Base device ----

ALCdevice_struct::ALCdevice_struct()
    : error(ALC_NO_ERROR), format(AL_FORMAT_STEREO16), frequency(44100), updateSize(1600), mixMask(1),
      outputChannels(2), deviceChannels(2), speakerChannel{}, panning{} {}
ALCdevice_struct::~ALCdevice_struct() = default;
// These defaults let a device override only what it needs. The playback steps succeed without
// doing anything, which the null device relies on for opening and resetting, while capture is
// refused.
bool ALCdevice_struct::OpenPlayback(const char*) { return true; }
void ALCdevice_struct::ClosePlayback() {}
bool ALCdevice_struct::ResetPlayback() { return true; }
bool ALCdevice_struct::StartPlayback() { return true; }
void ALCdevice_struct::StopPlayback() {}
void ALCdevice_struct::Close() {}
void ALCdevice_struct::Restart() {}
bool ALCdevice_struct::OpenCapture(int32_t, int32_t) { return false; }
void ALCdevice_struct::CloseCapture() {}
void ALCdevice_struct::StartCapture() {}
void ALCdevice_struct::StopCapture() {}
void ALCdevice_struct::CaptureSamples(int16_t*, int32_t) {}
int32_t ALCdevice_struct::AvailableSamples() { return 0; }

// Must run again whenever the format changes. Slots beyond the layout are set to 0, which is also
// the number of the front left channel, so readers have to stop at deviceChannels.
void ALC_SetupSpeakers(ALCdevice_struct* d) {
    const SpeakerLayout& l = LayoutOf(d->format);
    d->outputChannels = l.panned;
    d->deviceChannels = l.slots;
    for (int k = 0; k < 9; ++k) d->speakerChannel[k] = k < l.slots ? l.slotChannel[k] : 0;
    BuildPanning(d, l);
}

// ---- Null device ----

ALCdevice_null::ALCdevice_null() : termMutex("TermMutex"), started(false), mixBuffer(nullptr) {
    thread.termMutex = &termMutex;
}

// The thread uses this object and mixBuffer, so it is told to stop and then joined before anything
// is freed. StopPlayback alone does not wait for it.
ALCdevice_null::~ALCdevice_null() {
    if (started) {
        StopPlayback();
        thread.Join();
    }
    MM_FREE(mixBuffer);
}

// started records whether there is a thread for the destructor to join, and keeps a second call
// from launching another.
bool ALCdevice_null::StartPlayback() {
    if (started) return true;
    started = thread.Start(NullDeviceThread, this, 0);
    return true;
}

void ALCdevice_null::StopPlayback() {
    termMutex.Lock();
    thread.stop = true;
    termMutex.Unlock();
}

// ---- System output ----

ALCdevice_system::ALCdevice_system() : unit(0) {}

// The unit was opened with this object as its callback argument, so it has to be closed before the
// object goes away.
ALCdevice_system::~ALCdevice_system() { ClosePlayback(); }

// Closes an earlier unit first, which lets Restart call it on an open device. The rate and channel
// count come from the platform, not from the caller, so the speaker tables must be rebuilt
// afterwards.
bool ALCdevice_system::OpenPlayback(const char*) {
    ClosePlayback();
    PlatformAudioFormat f{};
    const char* error = nullptr;
    unit = PlatformAudio_OpenOutput(SystemRender, this, true, &f, &error);
    if (unit == 0) {
        DebugConsole->Output("Error: unable to open the default audio output device: %s\n",
                             error != nullptr ? error : "");
        return false;
    }
    frequency = f.frequency;
    switch (f.channels) {
    case 1: format = AL_FORMAT_MONO_FLOAT32; break;
    case 2: format = AL_FORMAT_STEREO_FLOAT32; break;
    case 4: format = AL_FORMAT_QUAD32; break;
    case 6: format = AL_FORMAT_51CHN32; break;
    case 7: format = AL_FORMAT_61CHN32; break;
    case 8: format = AL_FORMAT_71CHN32; break;
    // Counts without a layout, such as 3 or 5, end here. The rate is taken again because the
    // second open fills f anew.
    default: {
        DebugConsole->Output("Warning: unhandled channel count %d, using Stereo\n", f.channels);
        // Reopen asking the platform to convert from stereo.
        PlatformAudio_Close(unit);
        unit = PlatformAudio_OpenOutput(SystemRender, this, false, &f, &error);
        if (unit == 0) {
            DebugConsole->Output("Error: unable to open the default audio output device: %s\n",
                                 error != nullptr ? error : "");
            return false;
        }
        frequency = f.frequency;
        format = AL_FORMAT_STEREO_FLOAT32;
        break;
    }
    }
    return true;
}

// A unit of 0 means closed, so repeated calls do nothing. alcCloseDevice depends on this, as the
// destructor closes once more.
void ALCdevice_system::ClosePlayback() {
    if (unit == 0) return;
    PlatformAudio_Close(unit);
    unit = 0;
}

bool ALCdevice_system::ResetPlayback() { return unit != 0; }

bool ALCdevice_system::StartPlayback() {
    if (unit == 0) return false;
    PlatformAudio_Pause(unit, false);
    return true;
}

void ALCdevice_system::StopPlayback() {
    if (unit != 0) PlatformAudio_Pause(unit, true);
}

void ALCdevice_system::Close() { ClosePlayback(); }

// Works on the same object, so callers keep their pointer while unit, format and speaker tables
// are replaced.
void ALCdevice_system::Restart() {
    if (!OpenAndStart(this)) DebugConsole->Output("Error: restarting the audio output device failed\n");
}

// ---- Capture ----

ALCdevice_capture_system::ALCdevice_capture_system()
    : unit(0), recording(false), ring(nullptr), ratio(1.0f), bufferFrames(0), hardwareRate(0), temp(nullptr),
      tempBytes(0) {}

// Buffers are sized from the hardware rate. At 48000 Hz temp takes 96000 bytes and the ring 32
// times that, 3072000 bytes or 32 seconds; with 16000 Hz requested, ratio is 3.
bool ALCdevice_capture_system::OpenCapture(int32_t freq, int32_t frames) {
    const char* error = nullptr;
    int32_t hw = 0;
    unit = PlatformAudio_OpenCapture(CaptureInput, this, &hw, &error);
    if (unit == 0) {
        ErrorConsole->Output("Error : openRecording : unable to open the default input device: %s\n",
                             error != nullptr ? error : "");
        return false;
    }
    if (freq < 1) freq = 16000;
    frequency = freq;
    ratio = static_cast<float>(hw) / static_cast<float>(freq);
    bufferFrames = frames;
    hardwareRate = hw;
    tempBytes = hw * 2;
    temp = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(tempBytes)));
    ring = new RingBuffer();
    ring->Create(static_cast<uint64_t>(tempBytes) * 32);
    return true;
}

// The unit is closed before the ring is deleted, because CaptureInput writes into the ring.
// Pointers and unit are cleared afterwards, so a second call finds nothing left to release.
void ALCdevice_capture_system::CloseCapture() {
    if (recording) StopCapture();
    if (unit != 0) PlatformAudio_Close(unit);
    unit = 0;
    if (ring != nullptr) {
        ring->Destroy();
        delete ring;
        ring = nullptr;
    }
    MM_FREE(temp);
    temp = nullptr;
    tempBytes = 0;
}

// Reopening each time makes a recording begin with an empty ring. recording is set before the unit
// is unpaused, otherwise CaptureInput would drop the first samples.
void ALCdevice_capture_system::StartCapture() {
    CloseCapture();
    if (!OpenCapture(16000, 32000)) return;
    recording = true;
    PlatformAudio_Pause(unit, false);
}

// The ring stays in place, so sound recorded before the stop can still be read.
void ALCdevice_capture_system::StopCapture() {
    recording = false;
    if (unit != 0) PlatformAudio_Pause(unit, true);
}

// Input the ring cannot supply is replaced by silence, so callers who want only recorded sound
// should ask AvailableSamples first.
void ALCdevice_capture_system::CaptureSamples(int16_t* out, int32_t count) {
    if (ring == nullptr || temp == nullptr || count <= 0 || !(ratio > 0.0f)) return;
    // The temporary buffer holds one second at the hardware rate; a larger
    // backlog is read and averaged down one piece at a time.
    const int32_t perPiece = static_cast<int32_t>(static_cast<float>(tempBytes / 2) / ratio);
    // Input samples per output sample with 14 fraction bits: ratio 3 gives 49152.
    const int32_t step = static_cast<int32_t>(ratio * 16384.0f);
    while (count > 0) {
        const int32_t n = count < perPiece ? count : perPiece;
        if (n <= 0) break;
        // Clearing the low bit keeps reads to whole 16-bit samples, so the ring never ends up
        // split inside one. 160 outputs at ratio 3 need 960 bytes.
        int32_t bytes = static_cast<int32_t>(2.0f * (static_cast<float>(n) * ratio)) & ~1;
        if (bytes > tempBytes) bytes = tempBytes & ~1;
        const uint64_t got = ring->Read(temp, static_cast<uint64_t>(bytes));
        if (got < static_cast<uint64_t>(bytes)) memset(temp + got, 0, static_cast<size_t>(bytes) - got);
        const int16_t* start = reinterpret_cast<const int16_t*>(temp);
        const int32_t available = bytes / 2;
        const int16_t* s = start;
        int64_t position = 0;
        // Each output merges the input from s up to position. At ratio 3 the first output is input
        // 0 alone, the second merges inputs 0 to 2, the third 3 to 5. Merging halves as it goes,
        // so later samples weigh more: three of them count 1/4, 1/4 and 1/2.
        for (int32_t i = 0; i < n; ++i) {
            int64_t endIndex = position >> 14;
            if (endIndex > available) endIndex = available;
            const int16_t* end = start + endIndex;
            // The position has not passed a whole new sample, as for the first output or with a
            // ratio below 1, so the current sample is repeated.
            if (s >= end) {
                out[i] = s < start + available ? *s : 0;
            } else {
                int32_t v = *s;
                for (const int16_t* x = s + 1; x < end; ++x) v = (v + *x) >> 1;
                out[i] = static_cast<int16_t>(v);
                s = end;
            }
            position += step;
        }
        out += n;
        count -= n;
    }
}

// Converts bytes at the hardware rate to samples at the requested one: 96000 bytes at ratio 3 are
// 16000 samples.
int32_t ALCdevice_capture_system::AvailableSamples() {
    if (ring == nullptr || !(ratio > 0.0f)) return 0;
    return static_cast<int32_t>(static_cast<float>(ring->Available()) / (2.0f * ratio));
}

// ---- Entry points ----

ALCdevice_struct* alcOpenDevice(const char*) {
    ALCdevice_struct* d = new ALCdevice_system();
    if (OpenAndStart(d)) return d;
    delete d;
    ErrorConsole->Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
    d = new ALCdevice_null();
    OpenAndStart(d);
    return d;
}

// The virtual destructor completes the shutdown: for the null device it joins the thread that
// StopPlayback has only signalled.
bool alcCloseDevice(ALCdevice_struct* device) {
    if (device == nullptr) return false;
    device->StopPlayback();
    device->ClosePlayback();
    delete device;
    return true;
}

int32_t alcGetError(ALCdevice_struct* device) { return device != nullptr ? device->error : ALC_NO_ERROR; }

// The arguments are ignored and no input is opened yet; that happens in StartCapture.
ALCdevice_struct* alcCaptureOpenDevice(const char*, int32_t, int32_t, int32_t) {
    if (s_captureDevice == nullptr) s_captureDevice = new ALCdevice_capture_system();
    return s_captureDevice;
}

bool alcCaptureCloseDevice(ALCdevice_struct* device) {
    if (device == nullptr) return false;
    device->StopCapture();
    device->CloseCapture();
    return true;
}

void alcCaptureStart(ALCdevice_struct* device) {
    if (device != nullptr) device->StartCapture();
}

void alcCaptureStop(ALCdevice_struct* device) {
    if (device != nullptr) device->StopCapture();
}

void alcCaptureSamples(ALCdevice_struct* device, void* buffer, int32_t samples) {
    if (device != nullptr) device->CaptureSamples(static_cast<int16_t*>(buffer), samples);
}

// out is left untouched unless the parameter is supported and the device, size and pointer are all
// usable, so callers should set it beforehand.
void alcGetIntegerv(ALCdevice_struct* device, int32_t param, int32_t size, int32_t* out) {
    if (param != ALC_CAPTURE_SAMPLES) {
        DebugConsole->Output("ZEDaveDu alcGetIntegerv currently does not support parameter %d\n", param);
        return;
    }
    if (device != nullptr && size > 0 && out != nullptr) *out = device->AvailableSamples();
}

const char* alcGetString(ALCdevice_struct* device, int32_t param) {
    // The written zero and the literal's own terminator end the list with two zeros, the form ALC
    // uses for lists of device names.
    static const char kCaptureList[] = "default\0";
    if (param == ALC_DEVICE_SPECIFIER) return device != nullptr ? "ZEDaveDU Device" : nullptr;
    if (param == ALC_CAPTURE_DEVICE_SPECIFIER) {
        if (device == nullptr) return kCaptureList;
        DebugConsole->Output("ZEDaveDu alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    DebugConsole->Output("ZEDaveDu alcGetString : unsupported parameter %d\n", param);
    return nullptr;
}
