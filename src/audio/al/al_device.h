// The audio library's devices: the base record with its speaker layout and
// panning table, the system output (over the platform layer), the null
// output that keeps time on a thread of its own when no output opens, and
// the one capture device with its ring buffer.
#pragma once
#include <cstdint>

#include "foundation/mutex.h"

class RingBuffer;

// Channel numbers of the speaker table.
enum ALSpeakerChannel : int32_t {
    kFrontLeft = 0,
    kFrontRight = 1,
    kFrontCentre = 2,
    kLowFrequency = 3,
    kBackLeft = 4,
    kBackRight = 5,
    kBackCentre = 6,
    kSideLeft = 7,
    kSideRight = 8,
};

constexpr int32_t kPanningEntries = 512;

struct ALCdevice_struct {
    ALCdevice_struct();
    virtual ~ALCdevice_struct();
    virtual bool OpenPlayback(const char* name);
    virtual void ClosePlayback();
    virtual bool ResetPlayback();
    virtual bool StartPlayback();
    virtual void StopPlayback();
    virtual void Close();
    virtual void Restart();
    virtual bool OpenCapture(int32_t frequency, int32_t bufferFrames);
    virtual void CloseCapture();
    virtual void StartCapture();
    virtual void StopCapture();
    virtual void CaptureSamples(int16_t* buffer, int32_t count);
    virtual int32_t AvailableSamples();

    int32_t error;
    int32_t format;
    int32_t frequency;
    int32_t updateSize;
    uint32_t mixMask;
    // Speakers that take part in panning (5 for 5.1: the low-frequency
    // channel is not panned).
    int32_t outputChannels;
    // Interleaved channels of the output, and the speaker channel of each
    // (the platform's order: front left, front right, centre, low
    // frequency, back left, back right, side left, side right).
    int32_t deviceChannels;
    int32_t speakerChannel[9];
    float panning[kPanningEntries][9];
};

// Fills the channel counts, speaker table and panning table from the
// device's format.
void ALC_SetupSpeakers(ALCdevice_struct* device);

// Mixes on its own thread in blocks of the update size and throws the
// samples away, so that sources play, loop and stop on time.
struct ALCdevice_null : ALCdevice_struct {
    ALCdevice_null();
    ~ALCdevice_null() override;
    bool StartPlayback() override;
    void StopPlayback() override;

    CThread thread;
    Mutex termMutex;
    bool started;
    uint8_t* mixBuffer;
};

// The system's default output.
struct ALCdevice_system : ALCdevice_struct {
    ALCdevice_system();
    ~ALCdevice_system() override;
    bool OpenPlayback(const char* name) override;
    void ClosePlayback() override;
    bool ResetPlayback() override;
    bool StartPlayback() override;
    void StopPlayback() override;
    void Close() override;
    void Restart() override;

    uint32_t unit;  // platform device, 0 when closed
};

// The microphone: recorded 16-bit mono at the hardware rate goes into a ring
// buffer and is read back averaged down to the requested rate.
struct ALCdevice_capture_system : ALCdevice_struct {
    ALCdevice_capture_system();
    bool OpenCapture(int32_t frequency, int32_t bufferFrames) override;
    void CloseCapture() override;
    void StartCapture() override;
    void StopCapture() override;
    void CaptureSamples(int16_t* buffer, int32_t count) override;
    int32_t AvailableSamples() override;

    uint32_t unit;
    volatile bool recording;
    RingBuffer* ring;
    float ratio;  // hardware rate / requested rate
    int32_t bufferFrames;
    int32_t hardwareRate;
    uint8_t* temp;      // one second at the hardware rate
    int32_t tempBytes;
};

// Context and device entry points.
ALCdevice_struct* alcOpenDevice(const char* name);
bool alcCloseDevice(ALCdevice_struct* device);
int32_t alcGetError(ALCdevice_struct* device);
ALCdevice_struct* alcCaptureOpenDevice(const char* name, int32_t frequency, int32_t format, int32_t bufferFrames);
bool alcCaptureCloseDevice(ALCdevice_struct* device);
void alcCaptureStart(ALCdevice_struct* device);
void alcCaptureStop(ALCdevice_struct* device);
void alcCaptureSamples(ALCdevice_struct* device, void* buffer, int32_t samples);
void alcGetIntegerv(ALCdevice_struct* device, int32_t param, int32_t size, int32_t* out);
const char* alcGetString(ALCdevice_struct* device, int32_t param);

constexpr int32_t ALC_NO_ERROR = 0;
constexpr int32_t ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr int32_t ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER = 0x311;
constexpr int32_t ALC_CAPTURE_SAMPLES = 0x312;
constexpr int32_t ALC_DEVICE_SPECIFIER = 0x1005;
