/*
 * Streams Ogg Vorbis sounds on worker threads that share out the voices by index. COggAudio's
 * methods leave a command, a sound and a start time on the voice's channel under the worker's
 * mutex; the worker picks them up on its next pass, opens the decoder and keeps two buffers per
 * source filled. When a stream ends or fails the worker clears the channel's playing flag, and
 * Update then releases the voice. Worker errors are collected in OggMessages and printed by
 * Update. Init comes first, and a worker's thread starts when one of its voices is first used.
 */
#include "audio/ogg/ogg_audio.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/al/al.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_runtime_sounds.h"
#include "audio/ogg/ogg_sync_group.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"

namespace {

// Nothing in this system sets it; the workers copy it every iteration.
volatile bool g_OggSuspend = false;

// Stopping the source marks its queued buffers as processed, and only processed buffers can be
// unqueued, so the stop has to come before the loop.
void UnqueueAll(uint32_t source) {
    int32_t queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    alSourceStop(source);
    for (int32_t i = 0; i < queued; ++i) {
        uint32_t id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
    }
}

// Stops a channel's stream: source stopped, queue emptied, decoder closed.
void EndStream(SOggChannel* c) {
    if (c->source != 0) UnqueueAll(c->source);
    c->Close();
    c->streamState = 0;
    c->buffersPlayed = 0;
}

// Update and IsPlayingSound read this flag from another thread under the same mutex.
void SetPlaying(SOggThread* w, SOggChannel* c, bool playing) {
    w->mutex->Lock();
    c->playing = playing;
    w->mutex->Unlock();
}

int32_t FillBuffer(SOggThread* w, SOggChannel* c, uint32_t buffer, bool loop) {
    // Saved first, because Ogg_DecodeHalf flips currentHalf before it returns. When nothing was
    // decoded the buffer keeps its old contents, and callers must not queue it.
    const int32_t half = c->currentHalf;
    const int32_t n = Ogg_DecodeHalf(c, &w->messages, w->mutex, loop);
    if (n > 0) {
        alBufferData(buffer, c->infoChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, c->Half(half), n,
                     c->infoRate);
    }
    return n;
}

// Opens the current sound and queues its first two buffers.
void StartStream(SOggThread* w, SOggChannel* c, uint8_t command) {
    CAudioAsset* sound = c->current;
    if (sound == nullptr) {
        SetPlaying(w, c, false);
        return;
    }
    const int r = Ogg_OpenSound(&c->decoder, sound, &c->mem);
    if (r != 0) {
        if (sound->streamedFromFile) {
            w->messages.Add(w->mutex, "Could not open Ogg file %s\n", sound->resolvedPath ? sound->resolvedPath : "");
        } else {
            w->messages.Add(w->mutex, "ov_open_callbacks error %d\n", r);
        }
        SetPlaying(w, c, false);
        return;
    }
    // Set only once the decoder has opened, since Close calls ov_clear on the strength of it.
    c->open = true;
    vorbis_info* info = ov_info(&c->decoder, -1);
    if (info == nullptr || (info->channels != 1 && info->channels != 2) || info->rate < 1) {
        w->messages.Add(w->mutex, "Ogg stream of %s is neither mono nor stereo\n",
                        sound->fileName ? sound->fileName : "");
        c->Close();
        SetPlaying(w, c, false);
        return;
    }
    c->infoChannels = info->channels;
    c->infoRate = static_cast<int32_t>(info->rate);
    const bool loop = (command & kOggLoop) != 0;
    // 0 is idle, 1 plays once, 2 loops, and 3 means the decoder has run out while queued buffers
    // may still be playing.
    c->streamState = loop ? 2 : 1;
    c->buffersPlayed = 0;
    // A single attached buffer would keep the source from taking a queue.
    alSourcei(c->source, AL_BUFFER, 0);
    if (int32_t e = alGetError()) w->messages.Add(w->mutex, "AL Error %x detaching buffer", e);
    // Looping on the source would repeat the queued buffers; the loop is made in Ogg_DecodeHalf by
    // rewinding the decoder.
    alSourcei(c->source, AL_LOOPING, 0);
    if (int32_t e = alGetError()) w->messages.Add(w->mutex, "AL Error %x set looping to false", e);
    if (c->seekMs > 0) ov_time_seek(&c->decoder, c->seekMs);
    c->currentHalf = 0;
    if (FillBuffer(w, c, c->buffers[0], loop) <= 0) {
        EndStream(c);
        SetPlaying(w, c, false);
        return;
    }
    // A short sound can fit into the first buffer; then just that one is queued.
    const int32_t second = FillBuffer(w, c, c->buffers[1], loop);
    alSourceQueueBuffers(c->source, second > 0 ? 2 : 1, c->buffers);
    alSetPlayMask(c->mixMask);
    alSourcePlay(c->source);
    // Started and then paused, so the source reports AL_PAUSED and ResumeSound can simply play it.
    if (command & kOggStartPaused) alSourcePause(c->source);
}

// Drops what is queued and fills both buffers again from the new position with the decoder still
// open. The state is read before UnqueueAll stops the source, so a paused stream ends up paused
// again.
void SeekStream(SOggThread* w, SOggChannel* c) {
    int32_t state = 0;
    alGetSourcei(c->source, AL_SOURCE_STATE, &state);
    UnqueueAll(c->source);
    c->buffersPlayed = 0;
    ov_time_seek(&c->decoder, c->seekMs);
    c->currentHalf = 0;
    const bool loop = c->streamState == 2;
    if (FillBuffer(w, c, c->buffers[0], loop) <= 0) {
        EndStream(c);
        SetPlaying(w, c, false);
        return;
    }
    const int32_t second = FillBuffer(w, c, c->buffers[1], loop);
    alSourceQueueBuffers(c->source, second > 0 ? 2 : 1, c->buffers);
    alSetPlayMask(c->mixMask);
    alSourcePlay(c->source);
    alSourcef(c->source, AL_SAMPLE_OFFSET, 0.0f);
    if (state == AL_PAUSED) alSourcePause(c->source);
}

// Takes played buffers off the queue, fills them and puts them back, then decides whether a
// stopped source has finished.
void RefillStream(SOggThread* w, SOggChannel* c) {
    int32_t processed = 0;
    alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t i = 0; i < processed; ++i) {
        uint32_t id = 0;
        alSourceUnqueueBuffers(c->source, 1, &id);
        c->buffersPlayed++;
        // The decoder has run out, so buffers are just taken off until the queue is empty.
        if (c->streamState == 3) continue;
        if (FillBuffer(w, c, id, c->streamState == 2) > 0) {
            alSourceQueueBuffers(c->source, 1, &id);
        } else {
            c->streamState = 3;
        }
    }
    int32_t state = 0;
    alGetSourcei(c->source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) {
        int32_t queued = 0;
        alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
        // The true end: playing is cleared, and Update can release the voice.
        if (c->streamState == 3 || queued == 0) {
            EndStream(c);
            SetPlaying(w, c, false);
        } else {
            // The queue ran dry before it was refilled: go on.
            alSetPlayMask(c->mixMask);
            alSourcePlay(c->source);
        }
    }
}

// Each pass copies the commands under the mutex and carries them out after letting go, so callers
// do not wait for decoding. StartWorker builds the channel list before the thread starts, so its
// size can be read once.
int OggStreamThread(CThread* thread) {
    SOggThread* w = static_cast<SOggThread*>(thread->userData);
    const size_t n = w->channels.size();
    for (;;) {
        const int64_t t0 = Timing_Time();
        w->suspended = g_OggSuspend;
        if (!w->suspended) {
            w->mutex->Lock();
            const bool stop = w->stopRequest;
            for (size_t i = 0; i < n; ++i) {
                SOggChannel* c = w->channels[i];
                // Copied and cleared under one lock, so a command given during this pass is kept
                // for the next.
                w->commandCopies[i] = c->command;
                if (c->command != 0) {
                    // The new sound takes over only along with a command; until then the worker
                    // goes on with the old one.
                    c->current = c->pending;
                    c->seekMs = Ogg_SeekMs(c->startSeconds);
                }
                c->command = 0;
            }
            w->mutex->Unlock();
            if (stop) break;
            for (size_t i = 0; i < n; ++i) {
                SOggChannel* c = w->channels[i];
                const uint8_t cmd = w->commandCopies[i];
                if (cmd == 0 && c->streamState == 0) continue;
                if ((cmd == kOggStop || (cmd & kOggPlay)) && c->streamState != 0) {
                    EndStream(c);
                    // When a new play ends the old stream, playing stays set, as the next stream
                    // starts right below.
                    if (cmd == kOggStop) SetPlaying(w, c, false);
                }
                if (cmd & kOggPlay) {
                    StartStream(w, c, cmd);
                } else if ((cmd & kOggSeek) && c->streamState != 0) {
                    SeekStream(w, c);
                }
                // Checked again, since the steps above may have started or ended the stream.
                if (c->streamState != 0) RefillStream(w, c);
            }
        }
        // The clock counts microseconds. A pass that took 5 ms sleeps 11, and one of 16 ms or more
        // does not sleep.
        const int64_t elapsedMs = (Timing_Time() - t0) / 1000;
        if (elapsedMs < 16) Sleep_ms(static_cast<int32_t>(16 - elapsedMs));
        // The second way out: a suspended worker skips the stopRequest check above but still sees
        // this flag.
        w->termMutex.Lock();
        const bool stopNow = thread->stop;
        w->termMutex.Unlock();
        if (stopNow) break;
    }
    w->mutex->Lock();
    for (SOggChannel* c : w->channels) {
        if (c->streamState != 0 || c->open) EndStream(c);
        c->playing = false;
    }
    w->mutex->Unlock();
    return 0;
}

}  // namespace

// ---- Messages ----

void OggMessages::Add(Mutex* mutex, const char* fmt, ...) {
    // Formatted into a local buffer before locking, so the mutex is held just for the copy. Longer
    // lines are cut to 254 characters.
    char line[255];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    mutex->Lock();
    const int32_t len = static_cast<int32_t>(strlen(line));
    // Strictly less, which leaves room for the ending zero copied along. A line that does not fit
    // is dropped whole.
    if (length + len < static_cast<int32_t>(sizeof(text))) {
        memcpy(text + length, line, static_cast<size_t>(len) + 1);
        length += len;
    }
    pending = true;
    mutex->Unlock();
}

// Prints and empties the text under the lock, so a line added meanwhile is neither lost nor
// printed twice.
void OggMessages::Print(Mutex* mutex, int32_t index) {
    mutex->Lock();
    if (pending) {
        DebugConsole->Output("(%d): %s", index, text);
        length = 0;
        text[0] = '\0';
        pending = false;
    }
    mutex->Unlock();
}

// ---- Channels ----

bool SOggChannel::Init(uint32_t sourceId) {
    source = sourceId;
    Audio_CheckALError("SOggChannel before alGenBuffers");
    alGenBuffers(2, buffers);
    Audio_CheckALError("SOggChannel alGenBuffers");
    decode = static_cast<uint8_t*>(MM_ALLOC_CLEAR(2 * kOggHalfBytes));
    return true;
}

// The open flag makes repeated calls harmless.
void SOggChannel::Close() {
    if (open) ov_clear(&decoder);
    open = false;
}

// The buffers must be off the source's queue by now; the worker sees to that through EndStream as
// it leaves its loop.
void SOggChannel::Teardown() {
    Close();
    alDeleteBuffers(2, buffers);
    buffers[0] = buffers[1] = 0;
    MM_FREE(decode);
    decode = nullptr;
}

// Fills one half of the decode block and returns the bytes written: a full half, less at the end
// of the sound, 0 when nothing is left. ov_read may give less than asked, so it is called until
// the half is full. A loop wraps inside the same half, so no gap is heard at the seam.
int32_t Ogg_DecodeHalf(SOggChannel* c, OggMessages* messages, Mutex* mutex, bool loop) {
    uint8_t* half = c->Half(c->currentHalf);
    int32_t got = 0;
    int bitstream = 0;
    int empties = 0;
    while (got < kOggHalfBytes && c->open) {
        const long n = ov_read(&c->decoder, reinterpret_cast<char*>(half + got), kOggHalfBytes - got, &bitstream);
        if (n > 0) {
            got += static_cast<int32_t>(n);
            empties = 0;
            continue;
        }
        if (n < 0) {
            messages->Add(mutex, "ov_read error: %d\n", static_cast<int>(n));
            // The part already decoded is thrown away, and the 0 returned makes the callers end
            // the stream.
            got = 0;
            break;
        }
        // End of the stream: start over when looping (a stream that yields
        // nothing even from its start ends the loop).
        if (!loop || ++empties > 1) break;
        // Back to the start of the data, not to startSeconds, so a loop begun in the middle
        // repeats from the beginning.
        const int r = ov_raw_seek(&c->decoder, 0);
        if (r != 0) {
            messages->Add(mutex, "ov_raw_seek error %d\n", r);
            break;
        }
    }
    c->currentHalf ^= 1;
    return got;
}

// ---- The player ----

COggAudio::COggAudio() = default;

// The worker must be joined before its channels are freed, because its loop and its closing steps
// still use them.
COggAudio::~COggAudio() {
    for (size_t i = 0; i < m_syncGroups.size(); ++i) DestroySyncGroup(static_cast<int32_t>(i));
    for (SOggThread* w : m_workers) {
        if (w->running) {
            w->mutex->Lock();
            w->stopRequest = true;
            w->mutex->Unlock();
            w->termMutex.Lock();
            w->thread.stop = true;
            w->termMutex.Unlock();
            w->thread.Join();
            w->running = false;
        }
        for (SOggChannel* c : w->channels) {
            c->Teardown();
            delete c;
        }
        delete w->mutex;
        delete w;
    }
}

// Only prepares the worker records; no thread starts here. At least one worker is kept, as voices
// are divided by their number.
void COggAudio::Init(int32_t workers, int32_t voices) {
    if (workers < 1) workers = 1;
    m_voiceCount = voices;
    m_workers.clear();
    for (int32_t k = 0; k < workers; ++k) {
        SOggThread* w = new SOggThread();
        w->firstVoice = k;
        w->thread.termMutex = &w->termMutex;
        m_workers.push_back(w);
    }
}

bool COggAudio::StartWorker(int32_t index) {
    SOggThread* w = m_workers[static_cast<size_t>(index)];
    if (w->running) return true;
    const int32_t workers = WorkerCount();
    // Every voice of this worker, including those past the last multiple of
    // the worker count, gets a channel.
    std::vector<int32_t> voices;
    // With 3 workers and 8 voices, worker 1 gets voices 1, 4 and 7.
    for (int32_t v = index; v < m_voiceCount; v += workers) voices.push_back(v);
    // The sources are checked before anything is made, so a failure here leaves nothing to undo
    // and a later call can try again.
    for (int32_t v : voices) {
        if (Audio_SourceId(v) == 0) return false;
    }
    for (int32_t v : voices) {
        SOggChannel* c = new SOggChannel();
        c->Init(Audio_SourceId(v));
        c->voiceIndex = v;
        w->channels.push_back(c);
    }
    w->commandCopies.assign(w->channels.size(), 0);
    w->mutex = new Mutex("OggMutex");
    w->stopRequest = false;
    w->thread.stop = false;
    // The channels, command copies and mutex must be ready by now, as the thread uses them at
    // once. If it does not start, they are undone so the next call begins afresh.
    if (!w->thread.Start(OggStreamThread, w, 0)) {
        DebugConsole->Output("Error %d creating ogg thread\n", w->thread.error);
        for (SOggChannel* c : w->channels) {
            c->Teardown();
            delete c;
        }
        w->channels.clear();
        w->commandCopies.clear();
        delete w->mutex;
        w->mutex = nullptr;
        return false;
    }
    w->running = true;
    return true;
}

// Undoes the sharing out in StartWorker: with 3 workers, voice 7 is channel 7 / 3 = 2 of worker 7
// % 3 = 1. With start false a worker that is not running gives null instead of being started.
SOggThread* COggAudio::WorkerOf(int32_t voice, SOggChannel** channel, bool start) {
    *channel = nullptr;
    const int32_t workers = WorkerCount();
    if (voice < 0 || workers == 0 || voice >= m_voiceCount) return nullptr;
    const int32_t k = voice % workers;
    if (start && !StartWorker(k)) return nullptr;
    SOggThread* w = m_workers[static_cast<size_t>(k)];
    if (!w->running) return nullptr;
    const size_t i = static_cast<size_t>(voice / workers);
    if (i >= w->channels.size()) return nullptr;
    *channel = w->channels[i];
    return w;
}

// Returns -1 when the file of a streamed sound cannot be found. Outside a sync group the channel
// index is returned even when the worker could not start.
int32_t COggAudio::PlaySound(int32_t voice, CAudioAsset* sound, bool loop, uint32_t mask, int32_t syncGroup,
                             float startSeconds) {
    if (sound->streamedFromFile && Ogg_ResolvePath(sound) == nullptr) {
        DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                             sound->fileName ? sound->fileName : "");
        return -1;
    }
    if (syncGroup != -1) return AddToSyncGroup(syncGroup, sound, loop, mask, startSeconds);
    SOggChannel* c = nullptr;
    SOggThread* w = WorkerOf(voice, &c, true);
    const int32_t channelIndex = WorkerCount() > 0 ? voice / WorkerCount() : 0;
    if (w == nullptr) return channelIndex;
    w->mutex->Lock();
    // Assigned, not combined, so a command still waiting is replaced.
    c->command = loop ? (kOggPlay | kOggLoop) : kOggPlay;
    if (startSeconds > 0.0f) {
        c->startSeconds = startSeconds;
        c->command |= kOggSeek;
    } else {
        c->startSeconds = 0.0f;
    }
    c->mixMask = mask;
    c->pending = sound;
    // Set here rather than by the worker; otherwise Update could release the voice before the
    // command is picked up.
    c->playing = true;
    c->buffersPlayed = 0;
    w->mutex->Unlock();
    return channelIndex;
}

void COggAudio::StopSound(int32_t voice) {
    SOggChannel* c = nullptr;
    SOggThread* w = WorkerOf(voice, &c, true);
    if (w == nullptr) return;
    w->mutex->Lock();
    c->command = kOggStop;
    w->mutex->Unlock();
}

void COggAudio::SetPosition(int32_t voice, float seconds) {
    SOggChannel* c = nullptr;
    SOggThread* w = WorkerOf(voice, &c, true);
    if (w == nullptr) return;
    w->mutex->Lock();
    // Added to the waiting command, so a play not yet picked up starts at the new position.
    c->command |= kOggSeek;
    c->startSeconds = seconds;
    w->mutex->Unlock();
}

// A playing source is paused directly. If it has not played yet, the waiting play command is
// marked instead, and StartStream pauses right after starting.
void COggAudio::PauseSound(int32_t voice) {
    SOggChannel* c = nullptr;
    SOggThread* w = WorkerOf(voice, &c, true);
    if (w == nullptr) return;
    int32_t state = 0;
    alGetSourcei(c->source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) return;
    if (state == AL_PLAYING) {
        alSourcePause(c->source);
        return;
    }
    w->mutex->Lock();
    if (c->command & kOggPlay) c->command |= kOggStartPaused;
    w->mutex->Unlock();
}

void COggAudio::ResumeSound(int32_t voice) {
    SOggChannel* c = nullptr;
    SOggThread* w = WorkerOf(voice, &c, true);
    if (w == nullptr) return;
    int32_t state = 0;
    alGetSourcei(c->source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return;
    if (state == AL_PAUSED) {
        alSourcePlay(c->source);
        return;
    }
    w->mutex->Lock();
    // Takes the mark off a play that is still waiting, so it starts sounding at once.
    c->command &= static_cast<uint8_t>(~kOggStartPaused);
    w->mutex->Unlock();
}

SOggChannel* COggAudio::FindChannel(int32_t voice, int32_t syncGroup) {
    if (syncGroup == -1) {
        SOggChannel* c = nullptr;
        // A lookup must not start a thread, hence false.
        WorkerOf(voice, &c, false);
        return c;
    }
    SOggSyncGroup* g = SyncGroup(syncGroup);
    if (g == nullptr) return nullptr;
    for (SOggChannel* m : g->members) {
        if (m->voiceIndex == voice) return m;
    }
    return nullptr;
}

void COggAudio::EnsureSoundInfo(CAudioAsset* sound) {
    if (sound->streamedFromFile && sound->resolvedPath == nullptr) Ogg_ResolvePath(sound);
    GetOggInfo(sound);
}

bool COggAudio::IsPlayingSound(const CAudioAsset* sound) {
    for (SOggThread* w : m_workers) {
        if (!w->running) continue;
        w->mutex->Lock();
        bool found = false;
        for (SOggChannel* c : w->channels) {
            // A sound still waiting to be picked up counts too. The playing flag is needed because
            // current keeps pointing to the last sound after it ends.
            if ((c->current == sound || c->pending == sound) && c->playing) found = true;
        }
        w->mutex->Unlock();
        if (found) return true;
    }
    return SyncGroupUsesSound(sound);
}

void COggAudio::Update(int32_t voices) {
    for (size_t k = 0; k < m_workers.size(); ++k) {
        SOggThread* w = m_workers[k];
        if (!w->running) continue;
        w->messages.Print(w->mutex, static_cast<int32_t>(k));
        for (SOggChannel* c : w->channels) {
            // Channels were added in rising voice order, so the rest are past the limit as well.
            if (c->voiceIndex >= voices) break;
            if (c->voiceIndex >= static_cast<int32_t>(g_Audio.voices.size())) continue;
            CAudioVoice* v = g_Audio.voices[static_cast<size_t>(c->voiceIndex)];
            if (v == nullptr || !v->active || !v->streamed) continue;
            w->mutex->Lock();
            const bool playing = c->playing;
            w->mutex->Unlock();
            // Called after the worker's mutex has been let go.
            if (!playing) Audio_ReleaseVoice(v);
        }
    }
    Audio_CollectDestroyedStreams();
    UpdateSyncGroups(this);
}
