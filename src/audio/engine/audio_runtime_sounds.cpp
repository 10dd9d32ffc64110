/*
 * Makes the sounds a game creates while it runs, and records from capture devices. Buffer sounds,
 * play queues and streams sit in slot tables, with the table's base plus the slot as their id, and
 * a freed slot is used again. A play queue strings buffer sounds together on one voice:
 * Audio_QueueSound adds them, and Audio_TickPlayQueues frees the played ones and tells the game by
 * an event. A stream goes in two steps, marked by Audio_DestroyStream and freed by
 * Audio_CollectDestroyedStreams once nothing uses it.
 */
#include "audio/engine/audio_runtime_sounds.h"

#include <algorithm>
#include <cstring>

#include "audio/al/al.h"
#include "audio/al/al_device.h"
#include "audio/engine/audio_engine.h"
#include "audio/ogg/ogg_audio.h"
#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/async/request_context.h"
#include "value/ds/ds_entry.h"

namespace {

// The two sample formats accepted here, which the error texts call buffer_u8 and buffer_s16.
constexpr int32_t kFormatU8 = 1;
constexpr int32_t kFormatS16 = 4;

// The channels value is the game's constant and not a count: 1 is stereo, while 0 (mono) and 2
// (3D) both give one channel. A format other than kFormatU8 is taken as 16-bit, so callers check
// it first.
int32_t LibraryFormat(int32_t format, int32_t channels) {
    const bool stereo = channels == 1;
    if (format == kFormatU8) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}


// Per table, no slot below this one is free (a free lowers it): a new sound
// takes the lowest free slot without walking past every sound alive, so that
// making thousands of them does not slow down with each one.
size_t& NoFreeBelow(const std::vector<CAudioAsset*>* table) {
    // These outlive a clearing of the tables, so a hint may lie past the end of its table;
    // FreeSlot limits it to the size.
    static size_t bufferSounds = 0, playQueues = 0, streams = 0;
    return table == &g_Audio.bufferSounds ? bufferSounds : table == &g_Audio.playQueues ? playQueues : streams;
}

// The lowest free slot, which the caller fills.
size_t FreeSlot(std::vector<CAudioAsset*>* table, size_t grow) {
    // With 16 buffer sounds alive and no gap, the table grows to 32, slot 16 is returned and the
    // hint becomes 17. The hint moves past the slot at once, so a caller that left it empty would
    // lose it until a free lowers the hint again.
    size_t& hint = NoFreeBelow(table);
    size_t slot = table->size();
    for (size_t i = std::min(hint, table->size()); i < table->size(); ++i) {
        if ((*table)[i] == nullptr) {
            slot = i;
            break;
        }
    }
    if (slot == table->size()) table->resize(table->size() + grow, nullptr);
    hint = slot + 1;
    return slot;
}

// Forgets the sound without freeing it, so the caller frees it first. The hint may only go down
// here, or a lower free slot would be missed.
void EmptySlot(std::vector<CAudioAsset*>* table, size_t slot) {
    (*table)[slot] = nullptr;
    size_t& hint = NoFreeBelow(table);
    hint = std::min(hint, slot);
}

CAudioAsset* QueueOf(int32_t id) {
    // The 64-bit difference keeps a very negative id from overflowing.
    const int64_t k = int64_t(id) - kPlayQueueBase;
    if (k < 0 || k >= static_cast<int64_t>(g_Audio.playQueues.size())) return nullptr;
    return g_Audio.playQueues[static_cast<size_t>(k)];
}

}  // namespace

// Copies a range of an engine buffer into a library buffer and returns the new sound's id, or -1
// when an argument is refused. A rate outside 1000 to 48000 is moved to the nearer limit instead.
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels) {
    if (Audio_NoAudio()) return -1;
    if (format != kFormatU8 && format != kFormatS16) {
        Error_Show("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    IBuffer* b = Buffer_Get(buffer);
    if (b == nullptr) {
        DebugConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer);
        return -1;
    }
    if (b->m_UsedSize <= 0) {
        DebugConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", buffer);
        return -1;
    }
    if (rate < 1000) rate = 1000;
    if (rate > 48000) rate = 48000;
    if (channels >= 3 || channels < 0) {
        Error_Show("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    if (offset < 0) offset = 0;
    // The sum is made in 64 bits, since offset and length near the 32-bit limit would overflow and
    // slip past the test.
    if (length < 0 || int64_t(offset) + length > b->m_UsedSize) {
        DebugConsole->Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d "
                             "length %d",
                             offset, length);
        return -1;
    }
    // A length of 0 means the rest of the buffer: with 1000 bytes used and offset 200 it takes
    // 800.
    const int32_t bytes = length != 0 ? length : b->m_UsedSize - offset;
    const size_t slot = FreeSlot(&g_Audio.bufferSounds, 16);
    uint32_t id = 0;
    alGenBuffers(1, &id);
    // Also clears the library's error, so that the second check speaks for alBufferData alone.
    Audio_CheckALError("Audio_CreateBufferSound(1)");
    // The sound keeps its own copy of the bytes: the engine buffer may be
    // resized, moved or deleted while the sound plays.
    uint8_t* copy = bytes > 0 ? static_cast<uint8_t*>(MM_ALLOC(static_cast<uint64_t>(bytes))) : nullptr;
    if (copy != nullptr) memcpy(copy, b->m_pData + offset, static_cast<size_t>(bytes));
    alBufferData(id, LibraryFormat(format, channels), copy, bytes, rate);
    // The copy ends with exactly one owner: it is freed here on an error, and otherwise handed to
    // the library buffer. Doing both would free it twice.
    if (Audio_CheckALError("Audio_CreateBufferSound(2)")) {
        MM_FREE(copy);  // the buffer did not take the bytes (no whole frame)
    } else {
        alBufferOwnsData(id);
    }
    CAudioAsset* a = new CAudioAsset();
    a->audioBuffer = static_cast<int32_t>(id);
    // From here on channels is a true count, which the length below divides by.
    a->channels = channels == 1 ? 2 : 1;
    const int32_t bytesPerSample = format == kFormatU8 ? 1 : 2;
    // 48000 bytes of 16-bit mono at 24000 Hz give 48000 / 2 / 24000 = 1 second.
    a->length = static_cast<float>(static_cast<double>(bytes) / (bytesPerSample * a->channels) / rate);
    a->sampleRate = rate;
    a->engineBuffer = buffer;
    // Counts this sound as a user of the engine buffer; Audio_FreeBufferSound takes the count
    // back.
    b->m_Users++;
    g_Audio.bufferSounds[slot] = a;
    return kBufferSoundBase + static_cast<int32_t>(slot);
}

// Returns 1 when a sound was freed and 0 for an id out of range or freed before. The voices are
// stopped before the sound they play goes away.
int32_t Audio_FreeBufferSound(int32_t id) {
    const int64_t k = int64_t(id) - kBufferSoundBase;
    if (k < 0 || k >= static_cast<int64_t>(g_Audio.bufferSounds.size())) return 0;
    CAudioAsset* a = g_Audio.bufferSounds[static_cast<size_t>(k)];
    if (a == nullptr) return 0;
    for (CAudioVoice* v : g_Audio.voices) {
        if (v->soundId == id) Audio_StopVoice(v, true);
    }
    // The engine buffer is looked up again by id because it may have been deleted since the sound
    // was made.
    if (IBuffer* b = Buffer_Get(a->engineBuffer)) b->m_Users--;
    AudioAsset_Free(a);
    EmptySlot(&g_Audio.bufferSounds, static_cast<size_t>(k));
    return 1;
}

// The queue holds no samples itself. It keeps the format, rate and channels that its buffer sounds
// will be made with, and gets a voice with the first call of Audio_QueueSound.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels) {
    if (Audio_NoAudio()) return -1;
    if (channels >= 3 || channels < 0) {
        Error_Show("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    if (format != kFormatU8 && format != kFormatS16) {
        Error_Show("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    const size_t slot = FreeSlot(&g_Audio.playQueues, 1);
    CAudioAsset* q = new CAudioAsset();
    q->isPlayQueue = true;
    q->audioBuffer = -1;
    q->channels = 1;
    q->length = 0.0f;
    q->sampleRate = rate < 1000 ? 1000 : (rate > 48000 ? 48000 : rate);
    q->queueFormat = format;
    // Keeps the game's constant as given, because Audio_CreateBufferSound expects it in that form.
    q->queueChannels = channels;
    g_Audio.playQueues[slot] = q;
    const int32_t id = kPlayQueueBase + static_cast<int32_t>(slot);
    DebugConsole->Output("create queue %d\n", id);
    return id;
}

// Wraps the bytes in a buffer sound, puts that on the queue's source and returns the id of the
// queue's voice, which stays the same for later buffers while the queue keeps that voice.
int32_t Audio_QueueSound(int32_t queueId, int32_t buffer, int32_t offset, int32_t length) {
    if (!Audio_IsEnabled()) return -1;
    CAudioAsset* q = QueueOf(queueId);
    if (q == nullptr) {
        DebugConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
        return -1;
    }
    // The queue's own format and rate are used because OpenAL wants the buffers queued on one
    // source to share a format.
    const int32_t sound = Audio_CreateBufferSound(buffer, q->queueFormat, q->sampleRate, offset, length, q->queueChannels);
    if (sound < 0) {
        DebugConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", sound);
        return -1;
    }
    CAudioAsset* bs = Audio_GetSound(sound);
    // The first buffer claims a voice and sets it up; later ones go straight to the source below.
    if (q->queueVoice == nullptr) {
        CAudioVoice* v = Audio_PlaySoundCore(queueId, 10.0f);
        if (v == nullptr) {
            // No voice for the queue: the buffer sound goes again at once.
            Audio_FreeBufferSound(sound);
            return -1;
        }
        v->voiceId = g_Audio.nextVoiceId++;
        v->soundId = queueId;
        v->gain = 1.0f;
        v->fadeTicks = 0;
        v->listenerMask = g_Audio.defaultListenerMask;
        v->loop = false;
        v->priority = 10.0f;
        const uint32_t src = Audio_SourceId(v->source);
        alSourcef(src, AL_MAX_DISTANCE, kDefaultMaxDistance);
        alSourcef(src, AL_GAIN, q->gain);
        alSourcef(src, AL_PITCH, q->pitch);
        // A relative source at the origin sits on the listener, so the queue is heard the same
        // wherever the listener moves.
        alSourcei(src, AL_SOURCE_RELATIVE, 1);
        alSource3f(src, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(src, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSourcei(src, AL_SOURCE_DISTANCE_MODEL, 0);
        q->queueVoice = v;
    }
    const uint32_t src = Audio_SourceId(q->queueVoice->source);
    const uint32_t buf = static_cast<uint32_t>(bs->audioBuffer);
    alSourceQueueBuffers(src, 1, &buf);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
    // In OpenAL a looping source does not report its buffers as processed, and
    // Audio_ProcessQueueBuffers would find none to free.
    alSourcei(src, AL_LOOPING, 0);
    if (alGetError() != AL_NO_ERROR) {
        DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
    }
    return q->queueVoice->voiceId;
}

// Takes the played buffers off the source, frees their buffer sounds and sends one event for each,
// so that the game can refill the engine buffer. The shutdown flag is passed on in the event.
void Audio_ProcessQueueBuffers(CAudioVoice* v, int32_t queueId, bool shutdown) {
    if (v == nullptr) return;
    const uint32_t src = Audio_SourceId(v->source);
    int32_t processed = 0;
    alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t i = 0; i < processed; ++i) {
        uint32_t buf = 0;
        // The buffer comes off the source before its sound is freed, since OpenAL does not delete
        // a buffer that is still queued. If this fails, buf stays 0 and matches no sound.
        alSourceUnqueueBuffers(src, 1, &buf);
        int32_t engineBuffer = -1;
        for (size_t k = 0; k < g_Audio.bufferSounds.size(); ++k) {
            CAudioAsset* a = g_Audio.bufferSounds[k];
            if (a != nullptr && buf != 0 && a->audioBuffer == static_cast<int32_t>(buf)) {
                // Read before the free, which deletes the sound; the event reports -1 when no
                // sound matched.
                engineBuffer = a->engineBuffer;
                Audio_FreeBufferSound(kBufferSoundBase + static_cast<int32_t>(k));
                break;
            }
        }
        // A voice whose soundId lies outside the range of queue ids sends no event.
        if (v->soundId >= kPlayQueueBase && v->soundId < kStreamBase) {
            const int32_t map = CreateDsMap(3, "queue_id", double(queueId), nullptr, "buffer_id", double(engineBuffer),
                                            nullptr, "queue_shutdown", shutdown ? 1.0 : 0.0, nullptr);
            CreateAsyncEventWithDSMap(map, 74);
        }
    }
}

void Audio_TickPlayQueues() {
    for (size_t k = 0; k < g_Audio.playQueues.size(); ++k) {
        if (g_Audio.playQueues[k] == nullptr) continue;
        const int32_t id = kPlayQueueBase + static_cast<int32_t>(k);
        for (CAudioVoice* v : g_Audio.voices) {
            // The first voice that serves the queue and is not stopping is enough, as a queue
            // plays on one voice.
            if (v->stopTicks == 0 && v->soundId == id) {
                Audio_ProcessQueueBuffers(v, id, false);
                break;
            }
        }
    }
}

int32_t Audio_FreePlayQueue(int32_t id) {
    CAudioAsset* q = QueueOf(id);
    if (q == nullptr) return 0;
    if (CAudioVoice* v = q->queueVoice) {
        const uint32_t src = Audio_SourceId(v->source);
        // Stopping a source that was never started has no effect in OpenAL. Playing it first lets
        // the stop mark the whole queue as processed, so that the next call can take off and
        // report the buffers not yet heard.
        alSourcePlay(src);
        alSourceStop(src);
        // Must come before soundId is cleared, because the events are sent just for a voice that
        // still carries a queue id.
        Audio_ProcessQueueBuffers(v, id, true);
        Audio_StopVoice(v, true);
        v->soundId = -1;  // the voice no longer serves a queue
    }
    AudioAsset_Free(q);
    EmptySlot(&g_Audio.playQueues, static_cast<size_t>(id - kPlayQueueBase));
    return 1;
}

// ---- Recording ----

int32_t Audio_EnumerateRecorders() {
    // The list is rebuilt from nothing, so a device index from an earlier call may now name
    // another device.
    for (char* n : g_Audio.recordingDevices) MM_FREE(n);
    g_Audio.recordingDevices.clear();
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    while (list != nullptr && *list != '\0') {
        g_Audio.recordingDevices.push_back(StrDupTagged(list));
        // The library returns the names one after another, each closed by a zero byte, with an
        // empty name at the end. The step is the name's length plus its zero.
        list += strlen(list) + 1;
    }
    return static_cast<int32_t>(g_Audio.recordingDevices.size());
}

int32_t Audio_GetRecorderInfo(int32_t d) {
    const int32_t count = static_cast<int32_t>(g_Audio.recordingDevices.size());
    if (d < 0 || d > count) {
        DebugConsole->Output("audio_get_recorder_info: device %d not available\n", d);
        return -1;
    }
    if (d == count || g_Audio.recordingDevices[static_cast<size_t>(d)] == nullptr) {
        DebugConsole->Output("audio_get_recorder_info: device %d no longer attached\n", d);
        return -1;
    }
    // The values describe what Audio_StartRecording opens: format 4 is kFormatS16, at 16000 Hz,
    // and channels 0 is the game's constant for mono.
    return CreateDsMap(5, "name", 0.0, g_Audio.recordingDevices[static_cast<size_t>(d)], "index", double(d), nullptr,
                       "data_format", 4.0, nullptr, "sample_rate", 16000.0, nullptr, "channels", 0.0, nullptr);
}

// Takes an index from the last Audio_EnumerateRecorders and returns the recorder's slot, which is
// the id for Audio_StopRecording. A device that is already recording is refused.
int32_t Audio_StartRecording(int32_t d) {
    const int32_t count = static_cast<int32_t>(g_Audio.recordingDevices.size());
    if (d < 0 || d > count) {
        DebugConsole->Output("audio_start_recording: device %d out of range\n", d);
        return -1;
    }
    if (d == count || g_Audio.recordingDevices[static_cast<size_t>(d)] == nullptr) {
        DebugConsole->Output("audio_start_recording: device %d not available\n", d);
        return -1;
    }
    const char* name = g_Audio.recordingDevices[static_cast<size_t>(d)];
    // The table's size stands for not found, in this search and the next.
    size_t slot = g_Audio.recorders.size();
    for (size_t i = 0; i < g_Audio.recorders.size(); ++i) {
        CAudioRecorder* r = g_Audio.recorders[i];
        if (r != nullptr && r->deviceName != nullptr && strcmp(r->deviceName, name) == 0) {
            if (r->recording) {
                DebugConsole->Output("audio_start_recording: device %d already recording\n", d);
                return -1;
            }
            slot = i;
            break;
        }
    }
    if (slot == g_Audio.recorders.size()) {
        for (size_t i = 0; i < g_Audio.recorders.size(); ++i) {
            if (g_Audio.recorders[i] == nullptr) {
                slot = i;
                break;
            }
        }
        // A failed open below leaves this new slot empty, and the next start takes it.
        if (slot == g_Audio.recorders.size()) g_Audio.recorders.push_back(nullptr);
        // Room for 32000 samples at 16000 Hz, so the device can hold 2 seconds between ticks.
        ALCdevice_struct* dev = alcCaptureOpenDevice(name, 16000, AL_FORMAT_MONO16, 32000);
        Audio_CheckALError("alcCaptureOpenDevice");
        if (dev == nullptr) {
            DebugConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name);
            return -1;
        }
        CAudioRecorder* r = new CAudioRecorder();
        r->sampleRate = 16000;
        r->format = AL_FORMAT_MONO16;
        // The recorder needs its own copy of the name, as the next enumeration frees the list it
        // came from.
        r->deviceName = StrDupTagged(name);
        r->device = dev;
        g_Audio.recorders[slot] = r;
    }
    CAudioRecorder* r = g_Audio.recorders[slot];
    alcCaptureStart(r->device);
    Audio_CheckALError("alcCaptureStart");
    r->recording = true;
    return static_cast<int32_t>(slot);
}

int32_t Audio_StopRecording(int32_t k) {
    CAudioRecorder* r = (k >= 0 && k < static_cast<int32_t>(g_Audio.recorders.size()))
                            ? g_Audio.recorders[static_cast<size_t>(k)]
                            : nullptr;
    if (r == nullptr || !r->recording) {
        DebugConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", k);
        return -1;
    }
    // Samples that Audio_TickRecorders has not fetched yet are lost with the device.
    alcCaptureStop(r->device);
    alcCaptureCloseDevice(r->device);
    MM_FREE(r->deviceName);
    delete r;
    // The slot is emptied and not erased, so the other recorders keep their ids.
    g_Audio.recorders[static_cast<size_t>(k)] = nullptr;
    return 0;
}

void Audio_StopAllRecorders() {
    for (size_t k = 0; k < g_Audio.recorders.size(); ++k) Audio_StopRecording(static_cast<int32_t>(k));
}

void Audio_TickRecorders() {
    for (size_t k = 0; k < g_Audio.recorders.size(); ++k) {
        CAudioRecorder* r = g_Audio.recorders[k];
        if (r == nullptr || !r->recording) continue;
        int32_t s = 0;
        alcGetIntegerv(r->device, ALC_CAPTURE_SAMPLES, 1, &s);
        // Waits for more than a tenth of a second of sound: at 16000 Hz, 1600 samples are left for
        // a later tick and 1601 are sent.
        if (static_cast<double>(s) / r->sampleRate <= 0.1) continue;
        // The samples are 16-bit mono, hence 2 bytes for each.
        const int32_t index = Buffer_Create(2 * s, 3, 1);
        IBuffer* b = Buffer_Get(index);
        // Nothing has been fetched yet, so the samples stay in the device for the next tick.
        if (b == nullptr) continue;
        alcCaptureSamples(r->device, b->m_pData, s);
        // The capture writes straight into the buffer's memory, which leaves the used size to be
        // set by hand.
        b->m_UsedSize = 2 * s < b->m_Size ? 2 * s : b->m_Size;
        const int32_t map = CreateDsMap(3, "buffer_id", double(index), nullptr, "channel_index", double(k), nullptr,
                                        "data_len", double(2 * s), nullptr);
        CreateAsyncEventWithDSMapAndBuffer(map, index, 73);
    }
}

// ---- Streams ----

int32_t Audio_CreateStream(const char* name) {
    if (Audio_NoAudio() || name == nullptr) return -1;
    char path[2048];
    // The save area is searched first, so a file there hides one of the same name in the bundle.
    // The file is not opened yet; the stream just keeps its path.
    if (FileExistsInSaveArea(name)) {
        ResolveSavePath(path, name, sizeof(path));
    } else if (FileExistsInBundle(name)) {
        ResolveBundlePath(path, name, sizeof(path));
    } else {
        DebugConsole->Output("audio_create_stream : could not file file '%s'\n", name);
        return -1;
    }
    const size_t slot = FreeSlot(&g_Audio.streams, 1);
    CAudioAsset* s = new CAudioAsset();
    s->streamedFromFile = true;
    s->compressed = true;
    s->audioBuffer = 0;
    s->channels = 1;
    s->length = 0.0f;
    s->fileName = StrDupTagged(path);
    s->resolvedPath = StrDupTagged(path);
    g_Audio.streams[slot] = s;
    const int32_t id = kStreamBase + static_cast<int32_t>(slot);
    DebugConsole->Output("create stream %d\n", id);
    return id;
}

int32_t Audio_DestroyStream(int32_t id) {
    if (id < kStreamBase || id >= kFirstVoiceId) {
        DebugConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    const size_t k = static_cast<size_t>(id - kStreamBase);
    // A stream destroyed already waits only for its collection: it is gone.
    if (k >= g_Audio.streams.size() || g_Audio.streams[k] == nullptr || g_Audio.streams[k]->destroyed) return -1;
    for (CAudioVoice* v : g_Audio.voices) {
        if (v->soundId == id) Audio_StopVoice(v, true);
    }
    // The slot stays taken until the stream is collected, so no new stream gets this id while the
    // old one may still be in use.
    g_Audio.streams[k]->destroyed = true;
    return 1;
}

// Frees the streams marked by Audio_DestroyStream that are neither playing nor held by a sync
// group; the others are tried again on the next call.
void Audio_CollectDestroyedStreams() {
    // The test comes before the decrement, so the unsigned index ends the loop at 0 and slot 0 is
    // still visited.
    for (size_t k = g_Audio.streams.size(); k-- > 0;) {
        CAudioAsset* s = g_Audio.streams[k];
        if (s == nullptr || !s->destroyed) continue;
        // A sync group's member may be started again: the stream is freed
        // with the group.
        if (g_Audio.ogg != nullptr && (g_Audio.ogg->IsPlayingSound(s) || g_Audio.ogg->SyncGroupHoldsSound(s))) continue;
        AudioAsset_Free(s);
        EmptySlot(&g_Audio.streams, k);
    }
}
