// The engine's own small audio library: one context with sources, buffers
// and a listener, named and numbered like the common 3D audio interface.
// Every entry point takes the context's recursive "ALC" lock; errors are
// recorded in the context for alGetError and never raised.
#pragma once
#include <cstdint>

class Mutex;
struct ALCdevice_struct;

// States.
constexpr int32_t AL_INITIAL = 0x1011;
constexpr int32_t AL_PLAYING = 0x1012;
constexpr int32_t AL_PAUSED = 0x1013;
constexpr int32_t AL_STOPPED = 0x1014;
constexpr int32_t AL_UNDETERMINED = 0x1030;
// Errors.
constexpr int32_t AL_NO_ERROR = 0;
constexpr int32_t AL_INVALID_NAME = 0xA001;
constexpr int32_t AL_INVALID_ENUM = 0xA002;
constexpr int32_t AL_INVALID_VALUE = 0xA003;
// Source and listener parameters.
constexpr int32_t AL_SOURCE_RELATIVE = 0x202;
constexpr int32_t AL_CONE_INNER_ANGLE = 0x1001;
constexpr int32_t AL_CONE_OUTER_ANGLE = 0x1002;
constexpr int32_t AL_PITCH = 0x1003;
constexpr int32_t AL_POSITION = 0x1004;
constexpr int32_t AL_DIRECTION = 0x1005;
constexpr int32_t AL_VELOCITY = 0x1006;
constexpr int32_t AL_LOOPING = 0x1007;
constexpr int32_t AL_BUFFER = 0x1009;
constexpr int32_t AL_GAIN = 0x100A;
constexpr int32_t AL_MIN_GAIN = 0x100D;
constexpr int32_t AL_MAX_GAIN = 0x100E;
constexpr int32_t AL_ORIENTATION = 0x100F;
constexpr int32_t AL_SOURCE_STATE = 0x1010;
constexpr int32_t AL_BUFFERS_QUEUED = 0x1015;
constexpr int32_t AL_BUFFERS_PROCESSED = 0x1016;
constexpr int32_t AL_REFERENCE_DISTANCE = 0x1020;
constexpr int32_t AL_ROLLOFF_FACTOR = 0x1021;
constexpr int32_t AL_CONE_OUTER_GAIN = 0x1022;
constexpr int32_t AL_MAX_DISTANCE = 0x1023;
constexpr int32_t AL_SEC_OFFSET = 0x1024;
constexpr int32_t AL_SAMPLE_OFFSET = 0x1025;
constexpr int32_t AL_BYTE_OFFSET = 0x1026;
constexpr int32_t AL_SOURCE_TYPE = 0x1027;
constexpr int32_t AL_SOURCE_DOPPLER = 0xC000;       // per-source Doppler factor
constexpr int32_t AL_SOURCE_DISTANCE_MODEL = 0xD000; // per-source distance model
constexpr int32_t AL_SOURCE_NONSPATIAL = 0xE000;    // equal gain everywhere, pitch 1
// Buffer queries.
constexpr int32_t AL_FREQUENCY = 0x2001;
constexpr int32_t AL_BITS = 0x2002;
constexpr int32_t AL_CHANNELS = 0x2003;
constexpr int32_t AL_SIZE = 0x2004;
// Distance models.
constexpr int32_t AL_NONE = 0;
constexpr int32_t AL_INVERSE_DISTANCE = 0xD001;
constexpr int32_t AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr int32_t AL_LINEAR_DISTANCE = 0xD003;
constexpr int32_t AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr int32_t AL_EXPONENT_DISTANCE = 0xD005;
constexpr int32_t AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
// Formats.
constexpr int32_t AL_FORMAT_MONO8 = 0x1100;
constexpr int32_t AL_FORMAT_MONO16 = 0x1101;
constexpr int32_t AL_FORMAT_STEREO8 = 0x1102;
constexpr int32_t AL_FORMAT_STEREO16 = 0x1103;
constexpr int32_t AL_FORMAT_QUAD8 = 0x1204;
constexpr int32_t AL_FORMAT_QUAD16 = 0x1205;
constexpr int32_t AL_FORMAT_QUAD32 = 0x1206;
constexpr int32_t AL_FORMAT_51CHN8 = 0x120A;
constexpr int32_t AL_FORMAT_51CHN16 = 0x120B;
constexpr int32_t AL_FORMAT_51CHN32 = 0x120C;
constexpr int32_t AL_FORMAT_61CHN8 = 0x120D;
constexpr int32_t AL_FORMAT_61CHN16 = 0x120E;
constexpr int32_t AL_FORMAT_61CHN32 = 0x120F;
constexpr int32_t AL_FORMAT_71CHN8 = 0x1210;
constexpr int32_t AL_FORMAT_71CHN16 = 0x1211;
constexpr int32_t AL_FORMAT_71CHN32 = 0x1212;
constexpr int32_t AL_FORMAT_REAR8 = 0x10004;
constexpr int32_t AL_FORMAT_REAR16 = 0x10005;
constexpr int32_t AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr int32_t AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr int32_t AL_FORMAT_MONO_DOUBLE = 0x10012;
constexpr int32_t AL_FORMAT_STEREO_DOUBLE = 0x10013;

// Channels and bytes per sample of a format word (0 and 0 when unknown).
int32_t AL_FormatChannels(int32_t format);
int32_t AL_FormatBytes(int32_t format);

struct ALbuffer {
    ALbuffer* next;
    ALbuffer* prev;
    ALbuffer* queueNext;  // in the queue of the one source that queued it
    ALbuffer* queuePrev;
    const uint8_t* data;  // the caller's bytes, not copied
    int32_t size;
    int32_t format;
    int32_t frequency;
    int32_t frameBytes;
    int32_t frames;
    bool ownsData;  // freed through the memory manager with the buffer
    uint32_t id;
    char* name;
};

struct ALsource {
    ALsource* next;
    ALsource* prev;
    ALbuffer* queueFirst;
    ALbuffer* queueLast;
    int32_t buffersQueued;
    int32_t buffersProcessed;
    uint32_t mixMask;
    uint32_t id;
    int32_t state;
    bool justStarted;
    bool nonSpatial;
    float currentGains[9];
    float currentPitch;
    int64_t playTime;
    int32_t framesMixedThisTime;
    float pitch;
    float gain;        // current, moved to the target by the mixer
    float targetGain;
    float coneOuterGain;
    float minGain;
    float maxGain;
    float coneInnerAngle;
    float coneOuterAngle;
    float referenceDistance;
    float maxDistance;
    float rolloffFactor;
    float position[3];
    float velocity[3];
    float direction[3];
    bool relative;
    bool looping;
    int32_t distanceModel;
    int32_t offset;    // frame in the current buffer
    int32_t fraction;  // 14-bit fixed-point part of a frame
    float dopplerFactor;
    ALbuffer* current;
    int32_t sourceType;
    // The step the last mix advanced this source by; 0 when it was not mixed.
    uint32_t mixStep;
    bool mixedThisTime;
};

struct ALCcontext {
    int32_t lastError;
    int32_t distanceModel;
    float listenerPosition[3];
    float listenerVelocity[3];
    float listenerUp[3];
    float listenerAt[3];
    float listenerGain;
    float dopplerFactor;
    float dopplerVelocity;
    float speedOfSound;
    uint32_t playMask;
    Mutex* mutex;
    ALsource* firstSource;
    ALsource* lastSource;
    uint32_t nextSourceId;
    ALsource* freeSources;
    ALbuffer* firstBuffer;
    ALbuffer* lastBuffer;
    uint32_t nextBufferId;
    struct ALBufferIndex* bufferIndex;  // the buffers by id
    ALCdevice_struct* device;
};

// The play time stamp (written by the audio engine's tick, copied into a
// source when it starts) and the end of the last mix (written by the mixer),
// both in microseconds of Timing_Time. Each is written by one thread only.
extern volatile int64_t g_ALPlayTimeStamp;
extern volatile int64_t g_ALLastMixTime;

// Context.
ALCcontext* alcCreateContext(ALCdevice_struct* device);
bool alcMakeContextCurrent(ALCcontext* context);
ALCcontext* alcGetCurrentContext();
void alcDestroyContext(ALCcontext* context);
ALCdevice_struct* alcGetContextsDevice(ALCcontext* context);
int32_t alGetError();

// Buffers.
void alGenBuffers(int32_t n, uint32_t* ids);
void alDeleteBuffers(int32_t n, const uint32_t* ids);
bool alIsBuffer(uint32_t id);
void alBufferData(uint32_t id, int32_t format, const void* data, int32_t size, int32_t frequency);
void alGetBufferi(uint32_t id, int32_t param, int32_t* out);
void alBufferName(uint32_t id, const char* text);
void alBufferOwnsData(uint32_t id);

// Sources.
void alGenSources(int32_t n, uint32_t* ids);
void alDeleteSources(int32_t n, const uint32_t* ids);
bool alIsSource(uint32_t id);
void alSourcePlay(uint32_t id);
void alSourcePlayv(int32_t n, const uint32_t* ids);
void alSourcePause(uint32_t id);
void alSourceStop(uint32_t id);
void alSourceQueueBuffers(uint32_t id, int32_t n, const uint32_t* ids);
void alSourceUnqueueBuffers(uint32_t id, int32_t n, uint32_t* ids);
void alSourcef(uint32_t id, int32_t param, float value);
void alSourcei(uint32_t id, int32_t param, int32_t value);
void alSource3f(uint32_t id, int32_t param, float x, float y, float z);
void alGetSourcef(uint32_t id, int32_t param, float* out);
void alGetSourcei(uint32_t id, int32_t param, int32_t* out);
void alSourceMixMask(uint32_t id, uint32_t mask);
void alSetPlayMask(uint32_t mask);

// Listener and context.
void alListenerf(int32_t param, float value);
void alListener3f(int32_t param, float x, float y, float z);
void alListenerfv(int32_t param, const float* values);
void alDistanceModel(int32_t model);

// The current context's device: close it, or reopen it in place.
void alDeviceClose();
void alDeviceRestart();

// Lookups inside the locked context (mixer and tests).
ALsource* AL_FindSource(ALCcontext* context, uint32_t id);
ALbuffer* AL_FindBuffer(ALCcontext* context, uint32_t id);
