/*
 * Plays several compressed sounds in lock-step by mixing them into two 16 KB halves, which one
 * thread per group feeds in turn to the group's single source. The COggAudio methods leave
 * requests and member commands under the group's mutex; the thread collects them at the top of a
 * pass, acts on them, refills finished buffers and sleeps out the rest of 16 ms. Members stay
 * aligned because the mixer compares a decoder's position with the shared decodePosition and seeks
 * when they differ. Sounds are added before the group is started, and a group whose start failed
 * is destroyed later by UpdateSyncGroups, not by its own thread.
 */
#include "audio/ogg/ogg_sync_group.h"

#include <chrono>
#include <cstring>

#include "audio/al/al.h"
#include "audio/engine/audio_asset.h"
#include "audio/engine/audio_engine.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "graphics/debug_overlay.h"

namespace {

constexpr int32_t kBlockBytes = kOggHalfBytes;
constexpr int32_t kBlockSamples = kBlockBytes / 2;

// Takes the mutex itself because AddToSyncGroup writes the flag from the caller's side; the calls
// here are made with it released.
void SetMemberPlaying(SOggSyncGroup* g, SOggChannel* m, bool playing) {
    g->mutex.Lock();
    m->playing = playing;
    g->mutex.Unlock();
}

// Also called on members that were not opened, by a start, a stop and the end of the thread.
void CloseMember(SOggChannel* m) {
    m->Close();
    m->streamState = 0;
    m->buffersPlayed = 0;
}

// A frame is one 16-bit sample per channel: 4096 frames for stereo, 8192 for mono. Before a start
// has set channels, 0 counts as mono and avoids a division by zero.
int64_t FramesPerBlock(const SOggSyncGroup* g) { return kBlockBytes / ((g->channels > 0 ? g->channels : 1) * 2); }

// Decodes the member's next block and adds it into the group's current half
// with a gain ramp from its previous gain to its sound's gain.
int32_t DecodeAndMix(SOggSyncGroup* g, SOggChannel* m, bool loop) {
    // Noted before decoding, so that the mix reads the half that was current when the decoder was
    // called.
    const int32_t half = m->currentHalf;
    const int32_t bytes = Ogg_DecodeHalf(m, &g->messages, &g->mutex, loop);
    if (bytes <= 0) return bytes;
    const int16_t* in = reinterpret_cast<const int16_t*>(m->Half(half));
    int16_t* out = g->halves[g->currentHalf];
    // Counts single samples, not frames: a full block has 8192 of them whatever the channel count.
    const int32_t e = bytes / 2;
    const float g0 = m->previousGain;
    const float g1 = m->current != nullptr ? m->current->gain : 0.0f;
    for (int32_t i = 0; i < e; ++i) {
        // Spreads a gain change over the block so that it does not click: from 1.0 to 0.5 the
        // factor is 0.75 at sample 4096 of 8192. The end gain is stored below as the start of the
        // next ramp.
        float v = static_cast<float>(out[i]) + static_cast<float>(in[i]) * (g0 + (g1 - g0) * i / e);
        // Clamped after each member, since a float outside the 16-bit range has no defined
        // conversion. Order therefore matters when it is loud: 30000 + 10000 is held at 32767, and
        // a following -10000 gives 22767.
        if (v > 32767.0f) v = 32767.0f;
        if (v < -32767.0f) v = -32767.0f;
        out[i] = static_cast<int16_t>(v);
    }
    m->previousGain = g1;
    return bytes;
}

// Adds onto whatever the current half holds, so the caller must have zeroed it. Reads
// decodePosition as the place of the block and leaves advancing it to the caller.
void MixMembers(SOggSyncGroup* g, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        SOggChannel* m = g->members[static_cast<size_t>(i)];
        if (!m->open || m->current == nullptr) continue;
        // A member silent at both ends of the block is not decoded at all. If only one of the
        // gains is low the block is still mixed, so fades in and out are completed; the seek below
        // brings a returning member back in time.
        if (m->previousGain < 0.01f && m->current->gain < 0.01f) continue;
        if (m->totalSamples <= 0) continue;
        // Shorter members wrap by themselves: at position 204096 a member of 100000 samples
        // continues at 4096. The check above keeps the divisor from being zero.
        const int64_t target = g->decodePosition % m->totalSamples;
        if (m->playing) {
            m->buffersPlayed++;
            // Consecutive blocks already stand at the target, so the costly seek is left to wraps
            // and members that were skipped.
            if (ov_pcm_tell(&m->decoder) != target) ov_pcm_seek(&m->decoder, target);
            // An ended or broken member is closed and drops out through the open check; the others
            // play on.
            if (DecodeAndMix(g, m, g->loop) <= 0) {
                CloseMember(m);
                SetMemberPlaying(g, m, false);
            }
        }
    }
}

// Loads the current half into a buffer; putting that buffer on the source is left to the caller.
// The size is a full block even if members decoded less, the rest being the zeroes the half was
// cleared to.
void QueueBlock(SOggSyncGroup* g, uint32_t buffer) {
    alBufferData(buffer, g->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, g->halves[g->currentHalf],
                 kBlockBytes, g->rate);
}

// The source is stopped first because OpenAL lets only processed buffers be unqueued, and stopping
// marks the whole queue as processed.
void UnqueueAll(uint32_t source) {
    int32_t queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    alSourceStop(source);
    for (int32_t i = 0; i < queued; ++i) {
        uint32_t id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
    }
}

// A start: every member with a sound opened at the group's start, the first
// two blocks queued and the source started. False when a member failed.
bool StartGroup(SOggSyncGroup* g) {
    memset(g->halves[0], 0, kBlockBytes);
    memset(g->halves[1], 0, kBlockBytes);
    g->decodePosition = 0;
    // One past the last member that has a sound. With sounds in slots 0 and 2 it is 3, and the
    // empty slot 1 is passed over in the loops.
    int32_t m = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(g->members.size()); ++i) {
        if (g->members[static_cast<size_t>(i)]->current != nullptr) m = i + 1;
    }
    g->activeMembers = m;
    g->channels = 0;
    g->rate = 0;
    g->currentHalf = 0;
    for (int32_t i = 0; i < m; ++i) {
        SOggChannel* ch = g->members[static_cast<size_t>(i)];
        // A restart closes what the previous start left open.
        CloseMember(ch);
        if (ch->current == nullptr) continue;
        // Equal start and end gains make the first block play without a ramp.
        ch->previousGain = ch->current->gain;
        if (Ogg_OpenSound(&ch->decoder, ch->current, &ch->mem) != 0) {
            g->messages.Add(&g->mutex, "failed to open stream file!");
            g->mutex.Lock();
            // Makes the thread leave on its next pass. An unsupported format further down is
            // milder: it costs the group only that member.
            g->failed = true;
            g->mutex.Unlock();
            return false;
        }
        ch->open = true;
        vorbis_info* info = ov_info(&ch->decoder, -1);
        if (info == nullptr || (info->channels != 1 && info->channels != 2) || info->rate < 1) {
            g->messages.Add(&g->mutex, "member %d is neither mono nor stereo\n", i);
            CloseMember(ch);
            SetMemberPlaying(g, ch, false);
            continue;
        }
        ch->infoChannels = info->channels;
        ch->infoRate = static_cast<int32_t>(info->rate);
        ch->streamState = 2;
        ch->buffersPlayed = 0;
        ch->totalSamples = ov_pcm_total(&ch->decoder, -1);
        // An unknown length becomes INT64_MAX, so the modulo in MixMembers leaves the group's
        // position as it is.
        if (ch->totalSamples <= 0) ch->totalSamples = INT64_MAX;
        ch->currentHalf = 0;
        // Every member is mixed into the first member's format; the format
        // is recorded while the member is open, never read after closing.
        if (g->channels == 0) {
            g->channels = ch->infoChannels;
            g->rate = ch->infoRate;
        }
        if (ch->current->gain >= 0.01f && DecodeAndMix(g, ch, true) <= 0) {
            CloseMember(ch);
            SetMemberPlaying(g, ch, false);
        }
    }
    // channels stays 0, which keeps the thread from trying to refill.
    if (g->channels == 0) return true;  // nothing playable
    QueueBlock(g, g->buffers[0]);
    // The position moves on before the second mix, as MixMembers seeks to it. For stereo the
    // blocks start at 0 and 4096, and the next one is due at 8192.
    g->decodePosition += FramesPerBlock(g);
    g->playPosition = g->decodePosition;
    g->currentHalf = 1;
    MixMembers(g, m);
    QueueBlock(g, g->buffers[1]);
    g->decodePosition += FramesPerBlock(g);
    alSourceQueueBuffers(g->source, 2, g->buffers);
    g->playPosition = g->decodePosition;
    alSourcePlay(g->source);
    // CreateSyncGroup left the source at gain 0; this makes it audible.
    alSourcef(g->source, AL_GAIN, 1.0f);
    // The first buffer finishes first, so the refills begin again with half 0.
    g->currentHalf = 0;
    return true;
}

// The group's thread: it alone opens, decodes and closes the members while it runs. Within a pass
// the order is start, stop, refill, pause, resume, and leaving the loop leads to the clean-up at
// the end.
int OggSyncThread(CThread* thread) {
    SOggSyncGroup* g = static_cast<SOggSyncGroup*>(thread->userData);
    for (;;) {
        const int64_t t0 = Timing_Time();
        g->suspended = false;
        g->mutex.Lock();
        const uint8_t stop = g->stopRequest, play = g->playRequest, pause = g->pauseRequest,
                      resume = g->resumeRequest;
        // Read and cleared under one lock, so a request made later in the pass is kept for the
        // next one.
        g->stopRequest = g->playRequest = g->pauseRequest = g->resumeRequest = 0;
        for (SOggChannel* m : g->members) {
            // A nonzero command says that pending holds a new sound. It becomes current only here,
            // so the sound cannot change in the middle of a mix.
            if (m->command != 0) {
                m->current = m->pending;
                m->seekMs = Ogg_SeekMs(m->startSeconds);
            }
            m->command = 0;
        }
        const bool leave = g->endRequest || g->failed;
        g->mutex.Unlock();
        if (leave) break;
        int32_t state = 0;
        alGetSourcei(g->source, AL_SOURCE_STATE, &state);
        bool skip = false;
        if (play) {
            if (state == AL_PLAYING) {
                g->messages.Add(&g->mutex, "OggSyncThread already playing, ignoring new play request\n");
                skip = true;
            } else if (!StartGroup(g)) {
                skip = true;
            }
            // Read again because the start changed it; the refill and a pause in the same pass go
            // by the new state.
            alGetSourcei(g->source, AL_SOURCE_STATE, &state);
        }
        if (!skip) {
            if (stop) {
                UnqueueAll(g->source);
                // With no active members the stopped source does not count as one that ran dry, so
                // the refill below does not start it again.
                g->activeMembers = 0;
                alGetSourcei(g->source, AL_SOURCE_STATE, &state);
                // Nothing of the members' data is read until the next start:
                // their sounds may go (an audio group unloading).
                for (SOggChannel* m : g->members) CloseMember(m);
                g->mutex.Lock();
                // A start that came in during this pass has set busy for itself. Clearing it then
                // would drop the mark that the members' data is about to be read.
                if (g->playRequest == 0) g->busy = false;
                g->mutex.Unlock();
            }
            // Stopped with members still active means the source ran out of buffers, not that a
            // stop was asked for.
            if (g->channels > 0 && (state == AL_PLAYING || (state == AL_STOPPED && g->activeMembers > 0))) {
                int32_t processed = 0;
                alGetSourcei(g->source, AL_BUFFERS_PROCESSED, &processed);
                for (int32_t i = 0; i < processed; ++i) {
                    uint32_t id = 0;
                    alSourceUnqueueBuffers(g->source, 1, &id);
                    // The new position is published before the mix, while decodePosition still
                    // names the block being mixed. For stereo: playPosition goes from 8192 to
                    // 12288, the members decode at 8192, then decodePosition follows to 12288.
                    g->playPosition = g->decodePosition + FramesPerBlock(g);
                    memset(g->halves[g->currentHalf], 0, kBlockBytes);
                    MixMembers(g, g->activeMembers);
                    QueueBlock(g, id);
                    // The halves alternate with the two buffers, so the next block goes into the
                    // other half.
                    g->currentHalf ^= 1;
                    g->decodePosition = g->playPosition;
                    alSourceQueueBuffers(g->source, 1, &id);
                }
                if (state == AL_STOPPED) {
                    // A source that ran dry stays stopped when buffers are queued, so it has to be
                    // started again. The count is shown in the debug overlay.
                    alSourcePlay(g->source);
                    g->fails++;
                }
            }
            // Both tests use the state read before them, so a pause and a resume collected in the
            // same pass leave a playing source paused.
            if (pause && state == AL_PLAYING) alSourcePause(g->source);
            if (resume && state == AL_PAUSED) alSourcePlay(g->source);
        }
        const int64_t elapsedMs = (Timing_Time() - t0) / 1000;
        if (elapsedMs < 16) {
            std::unique_lock<std::mutex> lock(g->wakeMutex);
            // Only a teardown sets woken and cuts the wait short. Other requests are picked up
            // when the time is over, so they can take about 16 ms to act.
            g->wake.wait_for(lock, std::chrono::milliseconds(16 - elapsedMs), [g] { return g->woken; });
        }
    }
    UnqueueAll(g->source);
    g->mutex.Lock();
    for (SOggChannel* m : g->members) {
        CloseMember(m);
        m->playing = false;
    }
    g->busy = false;
    g->mutex.Unlock();
    return 0;
}

// Waits for the thread to end before anything it uses is released. Also serves a group whose
// thread did not start, where there is nothing to join.
void TeardownGroup(SOggSyncGroup* g) {
    if (g->started) {
        g->mutex.Lock();
        g->endRequest = true;
        g->mutex.Unlock();
        {
            std::lock_guard<std::mutex> lock(g->wakeMutex);
            // Set under the wait's own mutex; otherwise the thread could test the flag, miss the
            // notification and sleep on.
            g->woken = true;
        }
        g->wake.notify_all();
        g->thread.Join();
        g->started = false;
    }
    // The source goes before its buffers, since OpenAL refuses to delete a buffer that is still
    // attached to a source.
    alDeleteSources(1, &g->source);
    alDeleteBuffers(2, g->buffers);
    for (SOggChannel* m : g->members) {
        m->Teardown();
        delete m;
    }
    g->members.clear();
    MM_FREE(g->mixArea);
    g->mixArea = nullptr;
}

}  // namespace

// Null for an index out of range and for the slot of a destroyed group; the public methods rely on
// it to ignore stale indices.
SOggSyncGroup* COggAudio::SyncGroup(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(m_syncGroups.size())) return nullptr;
    return m_syncGroups[static_cast<size_t>(index)];
}

int32_t COggAudio::CreateSyncGroup(bool loop) {
    SOggSyncGroup* g = new SOggSyncGroup();
    g->loop = loop;
    const int32_t workers = WorkerCount() > 0 ? WorkerCount() : 4;
    // An even share of the voices per worker: 128 voices and 4 workers give 32 members. A share of
    // 0 falls back to 32.
    g->capacity = m_voiceCount / workers > 0 ? m_voiceCount / workers : 32;
    int32_t slot = -1;
    // Freed slots are reused and the list does not shrink, so the indices of other groups stay
    // valid.
    for (size_t i = 0; i < m_syncGroups.size(); ++i) {
        if (m_syncGroups[i] == nullptr) {
            slot = static_cast<int32_t>(i);
            break;
        }
    }
    if (slot < 0) {
        slot = static_cast<int32_t>(m_syncGroups.size());
        m_syncGroups.push_back(nullptr);
    }
    g->index = slot;
    // Two blocks of 16384 bytes plus 127 spare ones, so that the start can be rounded up to a
    // multiple of 128: 0x1001 becomes 0x1080. The unrounded pointer is kept for freeing.
    g->mixArea = static_cast<uint8_t*>(MM_ALLOC_CLEAR(32895));
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(g->mixArea) + 127) & ~uintptr_t(127));
    g->halves[0] = reinterpret_cast<int16_t*>(aligned);
    g->halves[1] = reinterpret_cast<int16_t*>(aligned + kBlockBytes);
    alGenSources(1, &g->source);
    alSourcef(g->source, AL_GAIN, 0.0f);
    alSourcei(g->source, AL_SOURCE_DISTANCE_MODEL, 0);
    alSourcei(g->source, AL_SOURCE_NONSPATIAL, 1);
    alGenBuffers(2, g->buffers);
    for (int32_t i = 0; i < g->capacity; ++i) {
        SOggChannel* m = new SOggChannel();
        m->Init(0);
        m->voiceIndex = -1;
        g->members.push_back(m);
    }
    g->commandCopies.assign(g->members.size(), 0);
    g->thread.termMutex = &g->termMutex;
    if (!g->thread.Start(OggSyncThread, g, 0)) {
        DebugConsole->Output("Error %d creating ogg thread\n", g->thread.error);
        TeardownGroup(g);
        delete g;
        // The slot stays null, so calls with this index do nothing and a later group may take it.
        return slot;
    }
    g->started = true;
    m_syncGroups[static_cast<size_t>(slot)] = g;
    return slot;
}

// Blocks until the group's thread has ended.
void COggAudio::DestroySyncGroup(int32_t index) {
    SOggSyncGroup* g = SyncGroup(index);
    if (g == nullptr) return;
    TeardownGroup(g);
    delete g;
    m_syncGroups[static_cast<size_t>(index)] = nullptr;
    if (m_debugGroup == index) m_debugGroup = -1;
}

// Fills the member slots in order of the calls. The sound only waits as pending here: the thread
// takes it over on its next pass, and it is heard once the group is started.
int32_t COggAudio::AddToSyncGroup(int32_t group, CAudioAsset* sound, bool loop, uint32_t mask, float startSeconds) {
    SOggSyncGroup* g = SyncGroup(group);
    if (g == nullptr) return -1;
    const int32_t slot = g->added;
    if (slot >= g->capacity) {
        DebugConsole->Output("Too many sounds added to sync group, not adding this one.\n");
        return slot;
    }
    g->added++;
    SOggChannel* m = g->members[static_cast<size_t>(slot)];
    // Command and pending change under one lock, so the thread cannot see a command without its
    // sound.
    g->mutex.Lock();
    m->command = loop ? (kOggPlay | kOggLoop) : kOggPlay;
    if (startSeconds > 0.0f) {
        m->startSeconds = startSeconds;
        m->command |= kOggSeek;
    } else {
        m->startSeconds = 0.0f;
    }
    m->mixMask = mask;
    m->pending = sound;
    m->playing = true;
    m->buffersPlayed = 0;
    g->mutex.Unlock();
    return slot;
}

void COggAudio::StartSyncGroup(int32_t index) {
    SOggSyncGroup* g = SyncGroup(index);
    if (g == nullptr) return;
    g->mutex.Lock();
    // A group without sounds ignores the start. The three flags have different lives: the thread
    // consumes playRequest, a stop request ends isPlaying at once, and busy lasts until the thread
    // has closed the members.
    if (g->added > 0) {
        g->playRequest = 1;
        g->isPlaying = true;
        g->busy = true;
    }
    g->mutex.Unlock();
}

// Returns before the thread has acted. Whoever wants to free a member's data must wait until
// SyncGroupUsesSound is false.
void COggAudio::StopSyncGroup(int32_t index) {
    SOggSyncGroup* g = SyncGroup(index);
    if (g == nullptr) return;
    g->mutex.Lock();
    g->stopRequest = 1;
    g->isPlaying = false;
    g->mutex.Unlock();
}

void COggAudio::PauseSyncGroup(int32_t index) {
    SOggSyncGroup* g = SyncGroup(index);
    if (g == nullptr) return;
    g->mutex.Lock();
    g->pauseRequest = 1;
    g->mutex.Unlock();
}

// Acts only on a source that is paused when the thread looks; otherwise the request is used up
// without effect.
void COggAudio::ResumeSyncGroup(int32_t index) {
    SOggSyncGroup* g = SyncGroup(index);
    if (g == nullptr) return;
    g->mutex.Lock();
    g->resumeRequest = 1;
    g->mutex.Unlock();
}

// Tells what was asked for, not what the source does: it stays true during a pause.
bool COggAudio::IsSyncGroupPlaying(int32_t index) {
    SOggSyncGroup* g = SyncGroup(index);
    if (g == nullptr) return false;
    g->mutex.Lock();
    const bool playing = g->isPlaying;
    g->mutex.Unlock();
    return playing;
}

// Seconds, or -1 without a group. The rate comes from the first member, by its pending sound if
// the thread has not taken one yet, and is 44100 if that is unknown.
double COggAudio::GetSyncGroupPosition(int32_t index) {
    SOggSyncGroup* g = SyncGroup(index);
    if (g == nullptr) return -1.0;
    int32_t rate = 44100;
    CAudioAsset* first = g->members.empty() ? nullptr : g->members[0]->current;
    if (first == nullptr && !g->members.empty()) first = g->members[0]->pending;
    if (first != nullptr) {
        if (first->sampleRate <= 0) EnsureSoundInfo(first);
        if (first->sampleRate > 0) rate = first->sampleRate;
    }
    int32_t offset = 0;
    alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
    return static_cast<double>(g->playPosition + offset) / rate;
}

bool COggAudio::SyncGroupRefersTo(const CAudioAsset* sound, bool onlyWhileReading) {
    for (SOggSyncGroup* g : m_syncGroups) {
        if (g == nullptr) continue;
        g->mutex.Lock();
        bool uses = false;
        // A group reads its members' data from a start until its thread has
        // handled the stop.
        if (!onlyWhileReading || g->isPlaying || g->playRequest || g->busy) {
            for (SOggChannel* m : g->members) {
                // Pending counts too: the thread may make it current on its next pass.
                if (m->current == sound || m->pending == sound) uses = true;
            }
        }
        g->mutex.Unlock();
        if (uses) return true;
    }
    return false;
}

bool COggAudio::SyncGroupUsesSound(const CAudioAsset* sound) { return SyncGroupRefersTo(sound, true); }

bool COggAudio::SyncGroupHoldsSound(const CAudioAsset* sound) { return SyncGroupRefersTo(sound, false); }

// Prints the threads' messages and removes failed groups. A failed thread cannot do this itself,
// as the teardown joins it. The mutex is released first because DestroySyncGroup locks it and then
// deletes it with the group.
void UpdateSyncGroups(COggAudio* player) {
    for (int32_t i = 0; i < player->SyncGroupCount(); ++i) {
        SOggSyncGroup* g = player->SyncGroup(i);
        if (g == nullptr) continue;
        g->messages.Print(&g->mutex, g->index);
        g->mutex.Lock();
        const bool failed = g->failed;
        g->mutex.Unlock();
        if (failed) player->DestroySyncGroup(i);
    }
}

void COggAudio::DebugDraw() {
    if (m_debugGroup == -1) return;
    const float lh = static_cast<float>(DebugFontLineHeight());
    SOggSyncGroup* g = SyncGroup(m_debugGroup);
    if (g == nullptr) {
        DebugTextPrintfOutlined(0xFF000000, 0xFFFFFFFF, 10.0f, 100.0f, "Audio Sync Count %d", SyncGroupCount());
        return;
    }
    DebugTextPrintfOutlined(0xFF000000, 0xFFFFFFFF, 10.0f, 100.0f, "Audio Sync Count %d Debug %d, %d channels, %d fails",
                            SyncGroupCount(), g->index, g->added, g->fails);
    float y = 100.0f + 2 * lh;
    int32_t queued = 0, offset = 0, state = 0;
    alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(g->source, AL_SOURCE_STATE, &state);
    const CAudioAsset* first = g->members.empty() ? nullptr : g->members[0]->current;
    const int32_t channels = first != nullptr ? first->channels : 1;
    for (int32_t i = 0; i < queued; ++i) {
        DebugDrawRect(0xFFFFFFFF, 10.0f + 105.0f * i, y, 100.0f, lh);
        // The play marker in the first box: 0.012207031 is 100 pixels / 8192 samples, so a mono
        // offset of 4096 stands at 50 and the same stereo offset at 100.
        if (i == 0) DebugDrawRect(0xFF0000FF, 10.0f + channels * 0.012207031f * offset, y, 1.0f, lh);
    }
    DebugTextPrintfOutlined(0xFF000000, 0xFFFFFFFF, 10.0f, y, "%d buffers queued", queued);
    y += 2 * lh;
    for (size_t i = 0; i < g->members.size(); ++i) {
        SOggChannel* m = g->members[i];
        CAudioAsset* s = m->current;
        if (s != nullptr && s->sampleRate <= 0) EnsureSoundInfo(s);
        uint32_t colour;
        // The source's state colours all members alike, except when it is neither initial, paused
        // nor stopped: then a member's gain tells the audible from the silent.
        if (state == AL_INITIAL) colour = 0xFF00FFFF;
        else if (state == AL_PAUSED) colour = 0xFFFF0000;
        else if (state == AL_STOPPED) colour = 0xFFFF00FF;
        else colour = (s != nullptr && s->gain > 0.01f) ? 0xFF00FF00 : 0xFF0000FF;
        // The member's length as its thread recorded it at the start: the
        // decoder itself belongs to that thread.
        const long long total = m->totalSamples;
        // INT64_MAX marks an unknown length and is shown as 0.
        const long long size = (state == AL_INITIAL || total == INT64_MAX) ? 0 : total;
        DebugTextPrintfOutlined(0xFF000000, colour, 10.0f, y, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)",
                                static_cast<int>(i), s != nullptr && s->fileName ? s->fileName : "NULL", size,
                                s != nullptr ? s->channels : 1, s != nullptr ? s->sampleRate : 44100, total,
                                total > 0 ? g->decodePosition % total : 0);
        y += lh;
    }
}

void Audio_OggDebugDraw() {
    if (g_Audio.ogg != nullptr) g_Audio.ogg->DebugDraw();
}
