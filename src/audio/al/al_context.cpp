/*
 * Keeps the state of an OpenAL-style sound library: a context with its listener, its sources and
 * its buffers. Most entry points lock the current context, look an object up by id, check the
 * arguments, then either change fields or record an error for alGetError to hand back. A source
 * gets its sound from one attached buffer or from a queue linked through the buffers themselves,
 * and playing it only sets fields, since mixing happens on the device's thread under the same
 * lock. A context has to be created and made current first; without one these calls change
 * nothing.
 */
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "audio/al/al.h"
#include "audio/al/al_device.h"
#include "foundation/memory_manager.h"
#include "foundation/mutex.h"

// PlayLocked copies this into a source's playTime, so sources started between two updates of it
// carry the same stamp.
volatile int64_t g_ALPlayTimeStamp = 0;
volatile int64_t g_ALLastMixTime = 0;

// Buffers by id: a game may keep tens of thousands of run-time sounds, and
// every play looks its buffer up.
struct ALBufferIndex {
    // Kept in step with the context's linked list: alGenBuffers adds an entry and alDeleteBuffers
    // erases it. The map owns nothing; the buffers are freed through the list.
    std::unordered_map<uint32_t, ALbuffer*> byId;
};

namespace {

// Read and written without a lock, as the mutex lives inside the context it points to.
ALCcontext* s_current = nullptr;

// Holds the current context's lock for one entry point; `ctx` is null when
// there is no context.
struct ContextLock {
    // Remembered from construction, so the destructor unlocks the same mutex that was locked even
    // if another context becomes current in between.
    ALCcontext* ctx;
    ContextLock() : ctx(s_current) {
        if (ctx != nullptr) ctx->mutex->Lock();
    }
    ~ContextLock() {
        if (ctx != nullptr) ctx->mutex->Unlock();
    }
    // A copy would unlock the mutex a second time.
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;
    // Needs a non-null ctx, so callers test it first. A new error overwrites one that has not been
    // read yet.
    void Error(int32_t code) const { ctx->lastError = code; }
};

// The copy includes the terminating zero and belongs to the caller, who releases it with MM_FREE.
char* CopyName(const char* text) {
    const size_t len = strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, text, len + 1);
    return copy;
}

// Clears everything, then sets the fields whose default is not zero. Minimum gain, outer cone
// gain, position, velocity and the queue links stay at zero.
void InitSource(ALsource* s, uint32_t id) {
    memset(s, 0, sizeof(*s));
    s->mixMask = 1;
    s->id = id;
    s->state = AL_INITIAL;
    s->pitch = 1.0f;
    s->currentPitch = 1.0f;
    s->gain = 1.0f;
    s->targetGain = 1.0f;
    s->maxGain = 1.0f;
    s->coneInnerAngle = 360.0f;
    s->coneOuterAngle = 360.0f;
    s->referenceDistance = 1.0f;
    // The largest finite float, so by default no distance lies beyond it.
    s->maxDistance = 3.4028235e38f;
    s->rolloffFactor = 1.0f;
    s->distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    s->dopplerFactor = 1.0f;
    s->sourceType = AL_UNDETERMINED;
}

// Releases the memory only; the caller must first take the buffer out of the lists, queues and
// index that refer to it. Sample data goes with it only when ownership was handed over through
// alBufferOwnsData.
void FreeBuffer(ALbuffer* b) {
    if (b->ownsData) MM_FREE(const_cast<uint8_t*>(b->data));
    MM_FREE(b->name);
    MM_FREE(b);
}

// Frame size alBufferData accepts: mono and stereo formats only.
int32_t AcceptedFrameBytes(int32_t format) {
    // Channels times bytes per sample: stereo 16-bit is 2 * 2 = 4. Zero means the format is
    // refused, and alBufferData must test for it before using the result as a divisor.
    switch (format) {
    case AL_FORMAT_MONO8: return 1;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8: return 2;
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_MONO_FLOAT32: return 4;
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE: return 8;
    case AL_FORMAT_STEREO_DOUBLE: return 16;
    default: return 0;
    }
}

bool Finite3(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

void Set3(float* dst, float x, float y, float z) {
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
}

// Detaches a source's current buffer and forgets what it processed.
void DetachBuffer(ALsource* s) {
    s->current = nullptr;
    s->buffersProcessed = 0;
    s->offset = 0;
    s->fraction = 0;
}

// A buffer deleted while a source still holds it (a caller error) is
// forgotten as if it had never been given to the source: a queue's counts
// leave it out and a queue playing it goes on with the buffer after it. A
// source left with nothing to play stops instead of playing nothing forever.
void ForgetBuffer(ALsource* s, const ALbuffer* b) {
    // Expects the queue links still intact, so alDeleteBuffers calls it before unlinking. The walk
    // ends at b, so `reached` tells whether the current buffer is b itself or comes before it.
    bool queued = false, reached = false;
    for (const ALbuffer* q = s->queueFirst; q != nullptr && !queued; q = q->queueNext) {
        reached = reached || q == s->current;
        queued = q == b;
    }
    if (queued) {
        // With A, B, C queued, C current and two processed, deleting A leaves two queued and one
        // processed.
        s->buffersQueued--;
        // Behind the play point: it counted as processed.
        if (!reached && s->buffersProcessed > 0) s->buffersProcessed--;
        // alSourceStop marks the whole queue as processed wherever the play point is. With A
        // current and 3 of 3 processed, deleting C lowers only the queued count to 2, so the
        // processed count has to follow.
        if (s->buffersProcessed > s->buffersQueued) s->buffersProcessed = s->buffersQueued;
    }
    if (s->current != b) return;
    if (queued) {
        // The next buffer starts from its first frame, as the old offset counted frames of the
        // deleted one.
        s->current = b->queueNext;
        s->offset = 0;
        s->fraction = 0;
        // The deleted buffer was the last in the queue, so all that remain lie behind the play
        // point and can be unqueued.
        if (s->current == nullptr) s->buffersProcessed = s->buffersQueued;
    } else {
        // The buffer was attached directly through alSourcei, so there is no next one to move to.
        DetachBuffer(s);
    }
    if (s->current == nullptr && (s->state == AL_PLAYING || s->state == AL_PAUSED)) s->state = AL_STOPPED;
}

}  // namespace

// Covers more formats than alBufferData accepts; an unknown format gives 0.
int32_t AL_FormatChannels(int32_t format) {
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_MONO_DOUBLE: return 1;
    case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16: case AL_FORMAT_STEREO_FLOAT32: case AL_FORMAT_STEREO_DOUBLE:
        return 2;
    case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD32: case AL_FORMAT_REAR8: case AL_FORMAT_REAR16:
        return 4;
    case AL_FORMAT_51CHN8: case AL_FORMAT_51CHN16: case AL_FORMAT_51CHN32: return 6;
    case AL_FORMAT_61CHN8: case AL_FORMAT_61CHN16: case AL_FORMAT_61CHN32: return 7;
    case AL_FORMAT_71CHN8: case AL_FORMAT_71CHN16: case AL_FORMAT_71CHN32: return 8;
    default: return 0;
    }
}

// Bytes of one sample of one channel, not of a whole frame; an unknown format gives 0.
// alGetBufferi multiplies it by 8 to report bits.
int32_t AL_FormatBytes(int32_t format) {
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_STEREO8: case AL_FORMAT_QUAD8: case AL_FORMAT_51CHN8:
    case AL_FORMAT_61CHN8: case AL_FORMAT_71CHN8: case AL_FORMAT_REAR8: return 1;
    case AL_FORMAT_MONO16: case AL_FORMAT_STEREO16: case AL_FORMAT_QUAD16: case AL_FORMAT_51CHN16:
    case AL_FORMAT_61CHN16: case AL_FORMAT_71CHN16: case AL_FORMAT_REAR16: return 2;
    case AL_FORMAT_QUAD32: case AL_FORMAT_51CHN32: case AL_FORMAT_61CHN32: case AL_FORMAT_71CHN32:
    case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_STEREO_FLOAT32: return 4;
    case AL_FORMAT_MONO_DOUBLE: case AL_FORMAT_STEREO_DOUBLE: return 8;
    default: return 0;
    }
}

// Walks the live list only, so the id of a deleted source is not found although its memory still
// exists. Takes no lock itself: the caller must hold the context's lock for the search and for as
// long as it uses the result.
ALsource* AL_FindSource(ALCcontext* context, uint32_t id) {
    if (context == nullptr || id == 0) return nullptr;
    for (ALsource* s = context->firstSource; s != nullptr; s = s->next) {
        if (s->id == id) return s;
    }
    return nullptr;
}

// The caller holds the lock here too. A null context is allowed, which lets alIsBuffer and
// alBufferName pass lock.ctx on untested.
ALbuffer* AL_FindBuffer(ALCcontext* context, uint32_t id) {
    if (context == nullptr || id == 0) return nullptr;
    // find() rather than operator[], which would insert a null entry for each unknown id.
    const auto found = context->bufferIndex->byId.find(id);
    return found != context->bufferIndex->byId.end() ? found->second : nullptr;
}

// ---- Context ----

ALCcontext* alcCreateContext(ALCdevice_struct* device) {
    // Raw cleared memory on which no constructor runs, so the mutex and the index are separate
    // objects that alcDestroyContext deletes by hand.
    ALCcontext* c = static_cast<ALCcontext*>(MM_ALLOC_CLEAR(sizeof(ALCcontext)));
    c->lastError = AL_NO_ERROR;
    c->distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    Set3(c->listenerUp, 0.0f, 1.0f, 0.0f);
    Set3(c->listenerAt, 0.0f, 0.0f, -1.0f);
    c->listenerGain = 1.0f;
    c->dopplerFactor = 1.0f;
    c->dopplerVelocity = 1.0f;
    c->speedOfSound = 343.3f;
    c->playMask = 1;
    c->mutex = new Mutex("ALC");
    // Ids start at 1 because the lookups treat 0 as no object.
    c->nextSourceId = 1;
    c->nextBufferId = 1;
    c->bufferIndex = new ALBufferIndex();
    // Only remembered: destroying the context neither closes nor deletes the device.
    c->device = device;
    return c;
}

// Null is allowed and leaves no current context. The previous context is neither locked nor
// destroyed.
bool alcMakeContextCurrent(ALCcontext* context) {
    s_current = context;
    return true;
}

ALCcontext* alcGetCurrentContext() { return s_current; }

void alcDestroyContext(ALCcontext* context) {
    if (context == nullptr) return;
    // Waits for whoever is inside the context to finish. No other thread may enter it from here
    // on, because the mutex itself is deleted below.
    context->mutex->Lock();
    ALsource* s = context->firstSource;
    while (s != nullptr) {
        ALsource* n = s->next;
        MM_FREE(s);
        s = n;
    }
    // Deleted sources are kept on this second list for reuse, so they have to be released
    // separately.
    s = context->freeSources;
    while (s != nullptr) {
        ALsource* n = s->next;
        MM_FREE(s);
        s = n;
    }
    ALbuffer* b = context->firstBuffer;
    while (b != nullptr) {
        ALbuffer* n = b->next;
        FreeBuffer(b);
        b = n;
    }
    // Unlocked before the mutex is deleted.
    context->mutex->Unlock();
    if (s_current == context) s_current = nullptr;
    delete context->bufferIndex;
    delete context->mutex;
    MM_FREE(context);
}

ALCdevice_struct* alcGetContextsDevice(ALCcontext* context) { return context != nullptr ? context->device : nullptr; }

// Reading the error also resets it, so a second call returns AL_NO_ERROR unless something failed
// in between.
int32_t alGetError() {
    ContextLock lock;
    if (lock.ctx == nullptr) return AL_NO_ERROR;
    const int32_t e = lock.ctx->lastError;
    lock.ctx->lastError = AL_NO_ERROR;
    return e;
}

// ---- Buffers ----

void alGenBuffers(int32_t n, uint32_t* ids) {
    ContextLock lock;
    ALCcontext* c = lock.ctx;
    if (c == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* b = static_cast<ALbuffer*>(MM_ALLOC_CLEAR(sizeof(ALbuffer)));
        // Buffer ids count upwards and are not handed out again after a delete, unlike those of
        // sources.
        b->id = c->nextBufferId++;
        // A placeholder on the heap, so that alBufferName and FreeBuffer can free the name without
        // asking whether one was set.
        b->name = CopyName("test");
        b->prev = c->lastBuffer;
        if (c->lastBuffer != nullptr) c->lastBuffer->next = b; else c->firstBuffer = b;
        c->lastBuffer = b;
        // The index entry is made under the same lock as the list entry, so no other caller finds
        // one without the other.
        c->bufferIndex->byId[b->id] = b;
        ids[i] = b->id;
    }
}

void alDeleteBuffers(int32_t n, const uint32_t* ids) {
    ContextLock lock;
    ALCcontext* c = lock.ctx;
    if (c == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* b = AL_FindBuffer(c, ids[i]);
        // Unknown ids are skipped without an error. An id given twice is harmless, since the first
        // pass erased it from the index.
        if (b == nullptr) continue;
        // A source that still refers to it forgets it rather than reading
        // freed memory.
        for (ALsource* s = c->firstSource; s != nullptr; s = s->next) {
            // Runs before the queue ends and links below are changed, because it walks the queue
            // and follows b->queueNext.
            ForgetBuffer(s, b);
            if (s->queueFirst == b) s->queueFirst = b->queueNext;
            if (s->queueLast == b) s->queueLast = b->queuePrev;
        }
        // Closes the gap in the queue: with A, B, C and B deleted, A's next becomes C and C's
        // previous becomes A.
        if (b->queuePrev != nullptr) b->queuePrev->queueNext = b->queueNext;
        if (b->queueNext != nullptr) b->queueNext->queuePrev = b->queuePrev;
        if (b->prev != nullptr) b->prev->next = b->next; else c->firstBuffer = b->next;
        if (b->next != nullptr) b->next->prev = b->prev; else c->lastBuffer = b->prev;
        // Has to come before FreeBuffer, as it reads the id out of the buffer.
        c->bufferIndex->byId.erase(b->id);
        FreeBuffer(b);
    }
}

bool alIsBuffer(uint32_t id) {
    ContextLock lock;
    return AL_FindBuffer(lock.ctx, id) != nullptr;
}

// Keeps the pointer and makes no copy, so the samples must stay valid until they are replaced or
// the buffer is deleted. A rejected call leaves the buffer as it was.
void alBufferData(uint32_t id, int32_t format, const void* data, int32_t size, int32_t frequency) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    ALbuffer* b = AL_FindBuffer(lock.ctx, id);
    if (b == nullptr) {
        lock.Error(AL_INVALID_NAME);
        return;
    }
    const int32_t frameBytes = AcceptedFrameBytes(format);
    if (size < 1) {
        lock.Error(AL_INVALID_VALUE);
        return;
    }
    if (frameBytes == 0) {
        lock.Error(AL_INVALID_ENUM);
        return;
    }
    // Only whole frames are accepted: 6 bytes of stereo 16-bit leave 6 % 4 = 2 over and fail. The
    // zero test above has to come first, or this would divide by zero.
    if (size % frameBytes != 0 || frequency < 1) {
        lock.Error(AL_INVALID_VALUE);
        return;
    }
    // Owned samples are freed when replaced, but not when the same pointer is passed again, since
    // it is about to be stored once more.
    if (b->ownsData && b->data != data) MM_FREE(const_cast<uint8_t*>(b->data));
    // Ownership does not carry over to new data, so alBufferOwnsData must be called after each
    // alBufferData, not before.
    b->ownsData = false;
    b->data = static_cast<const uint8_t*>(data);
    b->format = format;
    b->size = size;
    b->frequency = frequency;
    b->frameBytes = frameBytes;
    // Exact, because partial frames were refused: 4000 bytes of stereo 16-bit make 1000 frames.
    b->frames = size / frameBytes;
}

void alGetBufferi(uint32_t id, int32_t param, int32_t* out) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    // Relies on the four parameters having consecutive values, which also lets the default case
    // below stand for AL_SIZE.
    if (param < AL_FREQUENCY || param > AL_SIZE) {
        lock.Error(AL_INVALID_ENUM);
        return;
    }
    ALbuffer* b = AL_FindBuffer(lock.ctx, id);
    if (b == nullptr) {
        lock.Error(AL_INVALID_NAME);
        return;
    }
    if (out == nullptr) {
        lock.Error(AL_INVALID_VALUE);
        return;
    }
    switch (param) {
    case AL_FREQUENCY: *out = b->frequency; break;
    case AL_BITS: *out = 8 * AL_FormatBytes(b->format); break;
    case AL_CHANNELS: *out = AL_FormatChannels(b->format); break;
    default: *out = b->size; break;
    }
}

// Stores its own copy, so the caller may release the text afterwards. An unknown id is ignored
// without an error.
void alBufferName(uint32_t id, const char* text) {
    ContextLock lock;
    ALbuffer* b = AL_FindBuffer(lock.ctx, id);
    if (b == nullptr) return;
    MM_FREE(b->name);
    b->name = CopyName(text != nullptr ? text : "");
}

// Hands the current sample block to the library, which later releases it with MM_FREE; the block
// must therefore come from the same allocator.
void alBufferOwnsData(uint32_t id) {
    ContextLock lock;
    ALbuffer* b = AL_FindBuffer(lock.ctx, id);
    if (b == nullptr) {
        // The lookup also fails when there is no context, and Error would then dereference null.
        if (lock.ctx != nullptr) lock.Error(AL_INVALID_NAME);
        return;
    }
    b->ownsData = true;
}

// ---- Sources ----

void alGenSources(int32_t n, uint32_t* ids) {
    ContextLock lock;
    ALCcontext* c = lock.ctx;
    if (c == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        // The source deleted last is reused first. The free list is linked through `next` alone.
        ALsource* s = c->freeSources;
        if (s != nullptr) {
            // A deleted source keeps its id and attributes.
            c->freeSources = s->next;
        } else {
            s = static_cast<ALsource*>(MM_ALLOC_CLEAR(sizeof(ALsource)));
            InitSource(s, c->nextSourceId++);
        }
        // A reused source still points into the free list here.
        s->next = nullptr;
        s->prev = c->lastSource;
        if (c->lastSource != nullptr) c->lastSource->next = s; else c->firstSource = s;
        c->lastSource = s;
        ids[i] = s->id;
    }
}

// Sources are moved to the free list rather than freed; their memory goes back only with the
// context. An id listed twice is skipped the second time, as it is no longer in the live list.
void alDeleteSources(int32_t n, const uint32_t* ids) {
    ContextLock lock;
    ALCcontext* c = lock.ctx;
    if (c == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        ALsource* s = AL_FindSource(c, ids[i]);
        if (s == nullptr) continue;
        if (s->prev != nullptr) s->prev->next = s->next; else c->firstSource = s->next;
        if (s->next != nullptr) s->next->prev = s->prev; else c->lastSource = s->prev;
        s->prev = nullptr;
        s->next = c->freeSources;
        c->freeSources = s;
    }
}

bool alIsSource(uint32_t id) {
    ContextLock lock;
    return AL_FindSource(lock.ctx, id) != nullptr;
}

namespace {

// The caller holds the context's lock. The source takes on the context's play mask at this moment,
// replacing whatever alSourceMixMask had set.
void PlayLocked(ALCcontext* c, ALsource* s) {
    const int32_t old = s->state;
    s->state = AL_PLAYING;
    s->mixMask = c->playMask;
    s->playTime = g_ALPlayTimeStamp;
    s->justStarted = true;
    s->framesMixedThisTime = 0;
    // Only a paused source goes on from its old position. Playing one that is already playing
    // starts its current buffer again from frame 0.
    if (old != AL_PAUSED) {
        s->offset = 0;
        s->fraction = 0;
    }
}

}  // namespace

void alSourcePlay(uint32_t id) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    ALsource* s = AL_FindSource(lock.ctx, id);
    if (s == nullptr) {
        lock.Error(AL_INVALID_NAME);
        return;
    }
    PlayLocked(lock.ctx, s);
}

void alSourcePlayv(int32_t n, const uint32_t* ids) {
    ContextLock lock;
    // Each call locks the mutex this thread already holds, so it must be recursive. The outer lock
    // keeps the mixing thread out until all the sources have been started, so they begin together.
    for (int32_t i = 0; i < n; ++i) alSourcePlay(ids[i]);
}

void alSourcePause(uint32_t id) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    ALsource* s = AL_FindSource(lock.ctx, id);
    if (s == nullptr) {
        lock.Error(AL_INVALID_NAME);
        return;
    }
    // Set whatever the state was before. The offset stays, and PlayLocked continues from it.
    s->state = AL_PAUSED;
}

void alSourceStop(uint32_t id) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    ALsource* s = AL_FindSource(lock.ctx, id);
    if (s == nullptr) {
        lock.Error(AL_INVALID_NAME);
        return;
    }
    s->state = AL_STOPPED;
    // Counts the whole queue as processed, so that alSourceUnqueueBuffers can empty it at once,
    // including buffers that were never played.
    s->buffersProcessed = s->buffersQueued;
}

void alSourceQueueBuffers(uint32_t id, int32_t n, const uint32_t* ids) {
    ContextLock lock;
    ALCcontext* c = lock.ctx;
    if (c == nullptr) return;
    ALsource* s = AL_FindSource(c, id);
    if (s == nullptr) {
        lock.Error(AL_INVALID_NAME);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* b = AL_FindBuffer(c, ids[i]);
        if (b == nullptr) continue;
        // A buffer sits in one queue at a time; queueing it again (a caller
        // error) would tie the queue into a loop.
        if (b->queuePrev != nullptr || b->queueNext != nullptr || s->queueFirst == b) continue;
        // A buffer alone in its queue has no neighbours, so its links look the same as those of an
        // unqueued one. Only the queueFirst of the source holding it gives it away.
        bool queuedElsewhere = false;
        for (ALsource* o = c->firstSource; o != nullptr && !queuedElsewhere; o = o->next) {
            queuedElsewhere = o->queueFirst == b;
        }
        if (queuedElsewhere) continue;
        b->queuePrev = s->queueLast;
        b->queueNext = nullptr;
        if (s->queueLast != nullptr) s->queueLast->queueNext = b; else s->queueFirst = b;
        s->queueLast = b;
        s->buffersQueued++;
    }
    // A source with nothing current begins at the head of its queue; one already on a buffer keeps
    // its place.
    if (s->current == nullptr) s->current = s->queueFirst;
}

void alSourceUnqueueBuffers(uint32_t id, int32_t n, uint32_t* ids) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    ALsource* s = AL_FindSource(lock.ctx, id);
    if (s == nullptr) {
        lock.Error(AL_INVALID_NAME);
        return;
    }
    // All or nothing: with two buffers processed, asking for three removes none.
    if (n > s->buffersProcessed || n < 0) {
        lock.Error(AL_INVALID_VALUE);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* b = s->queueFirst;
        if (b == nullptr) break;
        s->queueFirst = b->queueNext;
        if (s->queueFirst != nullptr) s->queueFirst->queuePrev = nullptr; else s->queueLast = nullptr;
        b->queueNext = nullptr;
        // Both links must be cleared, or alSourceQueueBuffers would take the buffer for one still
        // in a queue.
        b->queuePrev = nullptr;
        // Possible after a stop, which counts even the current buffer as processed. The caller may
        // now refill or delete the buffer, so the source must not keep pointing at it.
        if (s->current == b) s->current = nullptr;
        s->buffersQueued--;
        s->buffersProcessed--;
        // Ids come back in queue order, oldest first; a caller that does not need them may pass
        // null.
        if (ids != nullptr) ids[i] = b->id;
    }
}

void alSourcef(uint32_t id, int32_t param, float value) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    ALsource* s = AL_FindSource(lock.ctx, id);
    // Unlike the play calls, an unknown source is ignored here without an error.
    if (s == nullptr) return;
    // NaN and infinities fail every range: they never reach the mix.
    const bool finite = std::isfinite(value);
    auto inRange = [&](float lo, float hi) { return finite && value >= lo && value <= hi; };
    auto atLeast0 = [&] { return finite && value >= 0.0f; };
    // Success leaves by `return`; a `break` means the value was out of range and ends at the
    // AL_INVALID_VALUE below the switch.
    switch (param) {
    case AL_CONE_INNER_ANGLE:
    case AL_CONE_OUTER_ANGLE:
        if (!inRange(0.0f, 360.0f)) break;
        (param == AL_CONE_INNER_ANGLE ? s->coneInnerAngle : s->coneOuterAngle) = value;
        return;
    case AL_PITCH:
        if (!atLeast0()) break;
        // Zero is accepted but raised to 0.001, so the stored pitch is always above zero.
        s->pitch = value <= 0.001f ? 0.001f : value;
        return;
    case AL_GAIN:
        if (!atLeast0()) break;
        // Sets only the target. alGetSourcef reports `gain`, which this call does not change, so
        // the two can differ.
        s->targetGain = value;
        return;
    case AL_MIN_GAIN:
    case AL_MAX_GAIN:
    case AL_CONE_OUTER_GAIN:
        if (!inRange(0.0f, 1.0f)) break;
        (param == AL_MIN_GAIN ? s->minGain : param == AL_MAX_GAIN ? s->maxGain : s->coneOuterGain) = value;
        return;
    case AL_REFERENCE_DISTANCE:
    case AL_ROLLOFF_FACTOR:
    case AL_MAX_DISTANCE:
        if (!atLeast0()) break;
        (param == AL_REFERENCE_DISTANCE ? s->referenceDistance
         : param == AL_ROLLOFF_FACTOR   ? s->rolloffFactor
                                        : s->maxDistance) = value;
        return;
    case AL_SEC_OFFSET:
        if (!atLeast0()) break;
        // Seconds turn into frames through the buffer's frequency, so a buffer must be attached.
        if (s->current == nullptr) {
            lock.Error(AL_INVALID_NAME);
            return;
        }
        {
            // 1.5 seconds at 44100 Hz give frame 66150. Computed in double, and clamped below
            // because converting an out-of-range value to int is undefined.
            const double frames = static_cast<double>(s->current->frequency) * value;
            s->offset = frames < 2147483647.0 ? static_cast<int32_t>(frames) : 2147483647;
            s->fraction = 0;
        }
        return;
    case AL_SAMPLE_OFFSET:
        if (!atLeast0()) break;
        // As a float the limit rounds up to 2147483648, so every value that passes the comparison
        // fits an int32.
        s->offset = value < 2147483647.0f ? static_cast<int32_t>(value) : 2147483647;
        s->fraction = 0;
        return;
    case AL_BYTE_OFFSET:
        if (!atLeast0()) break;
        return;
    case AL_SOURCE_DOPPLER:
        if (!inRange(0.0f, 1.0f)) break;
        s->dopplerFactor = value;
        return;
    default:
        lock.Error(AL_INVALID_ENUM);
        return;
    }
    lock.Error(AL_INVALID_VALUE);
}

void alSourcei(uint32_t id, int32_t param, int32_t value) {
    ContextLock lock;
    ALCcontext* c = lock.ctx;
    if (c == nullptr) return;
    ALsource* s = AL_FindSource(c, id);
    if (s == nullptr) return;
    switch (param) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
        if (value != 0 && value != 1) {
            lock.Error(AL_INVALID_VALUE);
            return;
        }
        (param == AL_LOOPING ? s->looping : s->relative) = value != 0;
        return;
    case AL_BUFFER: {
        // A playing or paused source keeps its buffer; it has to be stopped before another can be
        // attached.
        if (s->state != AL_INITIAL && s->state != AL_STOPPED) {
            lock.Error(AL_INVALID_VALUE);
            return;
        }
        ALbuffer* b = AL_FindBuffer(c, static_cast<uint32_t>(value));
        if (b != nullptr) {
            // The queue is left alone, so the current buffer need not be a member of it;
            // ForgetBuffer handles both cases.
            s->current = b;
            s->offset = 0;
            s->fraction = 0;
        } else {
            // Reached for 0 and for any other id that is not found.
            DetachBuffer(s);
        }
        return;
    }
    case AL_SOURCE_DISTANCE_MODEL: s->distanceModel = value; return;
    case AL_SOURCE_NONSPATIAL: s->nonSpatial = value != 0; return;
    default: lock.Error(AL_INVALID_ENUM); return;
    }
}

void alSource3f(uint32_t id, int32_t param, float x, float y, float z) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    ALsource* s = AL_FindSource(lock.ctx, id);
    if (s == nullptr) return;
    float* dst = param == AL_POSITION ? s->position
                 : param == AL_DIRECTION ? s->direction
                 : param == AL_VELOCITY  ? s->velocity
                                         : nullptr;
    if (dst == nullptr) {
        lock.Error(AL_INVALID_ENUM);
        return;
    }
    // The vector is checked as a whole before anything is written, so a bad component cannot leave
    // it half updated.
    if (!Finite3(x, y, z)) {
        lock.Error(AL_INVALID_VALUE);
        return;
    }
    Set3(dst, x, y, z);
}

void alGetSourcef(uint32_t id, int32_t param, float* out) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    ALsource* s = AL_FindSource(lock.ctx, id);
    // Offsets are reported only while playing or paused; in other states they read as 0 whatever
    // the field holds.
    const bool live = s != nullptr && (s->state == AL_PLAYING || s->state == AL_PAUSED);
    float v;
    // The parameter is judged before the source, so a bad parameter on a bad id reports
    // AL_INVALID_ENUM. That is why each case has to cope with a null source.
    switch (param) {
    case AL_CONE_INNER_ANGLE: v = s ? s->coneInnerAngle : 0; break;
    case AL_CONE_OUTER_ANGLE: v = s ? s->coneOuterAngle : 0; break;
    case AL_PITCH: v = s ? s->pitch : 0; break;
    case AL_GAIN: v = s ? s->gain : 0; break;
    case AL_MIN_GAIN: v = s ? s->minGain : 0; break;
    case AL_MAX_GAIN: v = s ? s->maxGain : 0; break;
    case AL_REFERENCE_DISTANCE: v = s ? s->referenceDistance : 0; break;
    case AL_ROLLOFF_FACTOR: v = s ? s->rolloffFactor : 0; break;
    case AL_CONE_OUTER_GAIN: v = s ? s->coneOuterGain : 0; break;
    case AL_MAX_DISTANCE: v = s ? s->maxDistance : 0; break;
    case AL_SOURCE_DOPPLER: v = s ? s->dopplerFactor : 0; break;
    case AL_SEC_OFFSET:
        // 22050 frames into a 44100 Hz buffer is 0.5 seconds. The frequency test avoids dividing
        // by zero.
        v = (live && s->current != nullptr && s->current->frequency > 0)
                ? static_cast<float>(s->offset) / static_cast<float>(s->current->frequency)
                : 0.0f;
        break;
    case AL_SAMPLE_OFFSET: v = live ? static_cast<float>(s->offset) : 0.0f; break;
    case AL_BYTE_OFFSET: v = 0.0f; break;
    default: lock.Error(AL_INVALID_ENUM); return;
    }
    if (s == nullptr) {
        lock.Error(AL_INVALID_NAME);
        return;
    }
    if (out == nullptr) {
        lock.Error(AL_INVALID_VALUE);
        return;
    }
    *out = v;
}

void alGetSourcei(uint32_t id, int32_t param, int32_t* out) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    ALsource* s = AL_FindSource(lock.ctx, id);
    const bool live = s != nullptr && (s->state == AL_PLAYING || s->state == AL_PAUSED);
    auto trunc = [](float f) {
        // Saturates instead of converting out of range: the default maximum distance becomes
        // 2147483647. The negated test also catches NaN, which compares false and yields the
        // lowest int.
        if (!(f > -2147483648.0f && f < 2147483648.0f)) return f > 0 ? 2147483647 : static_cast<int32_t>(0x80000000);
        return static_cast<int32_t>(f);
    };
    int32_t v;
    switch (param) {
    case AL_SOURCE_RELATIVE: v = s ? s->relative : 0; break;
    case AL_LOOPING: v = s ? s->looping : 0; break;
    case AL_SOURCE_STATE: v = s ? s->state : 0; break;
    case AL_BUFFERS_QUEUED: v = s ? s->buffersQueued : 0; break;
    case AL_BUFFERS_PROCESSED: v = s ? s->buffersProcessed : 0; break;
    case AL_SOURCE_TYPE: v = s ? s->sourceType : 0; break;
    case AL_SOURCE_DISTANCE_MODEL: v = s ? s->distanceModel : 0; break;
    case AL_CONE_INNER_ANGLE: v = s ? trunc(s->coneInnerAngle) : 0; break;
    case AL_CONE_OUTER_ANGLE: v = s ? trunc(s->coneOuterAngle) : 0; break;
    case AL_REFERENCE_DISTANCE: v = s ? trunc(s->referenceDistance) : 0; break;
    case AL_ROLLOFF_FACTOR: v = s ? trunc(s->rolloffFactor) : 0; break;
    case AL_MAX_DISTANCE: v = s ? trunc(s->maxDistance) : 0; break;
    case AL_SOURCE_DOPPLER: v = s ? trunc(s->dopplerFactor) : 0; break;
    // Tells only whether a buffer is attached; the value is 1 or 0, not the buffer's id.
    case AL_BUFFER: v = (s && s->current) ? 1 : 0; break;
    case AL_SEC_OFFSET:
        // Whole seconds, rounded down: 66150 / 44100 gives 1.
        v = (live && s->current != nullptr && s->current->frequency > 0) ? s->offset / s->current->frequency : 0;
        break;
    case AL_SAMPLE_OFFSET: v = live ? s->offset : 0; break;
    case AL_BYTE_OFFSET: v = 0; break;
    default: lock.Error(AL_INVALID_ENUM); return;
    }
    if (s == nullptr) {
        lock.Error(AL_INVALID_NAME);
        return;
    }
    if (out == nullptr) {
        lock.Error(AL_INVALID_VALUE);
        return;
    }
    *out = v;
}

void alSourceMixMask(uint32_t id, uint32_t mask) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    ALsource* s = AL_FindSource(lock.ctx, id);
    if (s == nullptr) {
        lock.Error(AL_INVALID_NAME);
        return;
    }
    // Holds until the source is next played, when PlayLocked overwrites it.
    s->mixMask = mask;
}

void alSetPlayMask(uint32_t mask) {
    ContextLock lock;
    // Affects sources started from now on; those already playing keep their mask.
    if (lock.ctx != nullptr) lock.ctx->playMask = mask;
}

// ---- Listener ----

void alListenerf(int32_t param, float value) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    if (param != AL_GAIN) {
        lock.Error(AL_INVALID_ENUM);
        return;
    }
    if (!(std::isfinite(value) && value >= 0.0f)) {
        lock.Error(AL_INVALID_VALUE);
        return;
    }
    lock.ctx->listenerGain = value;
}

void alListener3f(int32_t param, float x, float y, float z) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    float* dst = param == AL_POSITION ? lock.ctx->listenerPosition
                 : param == AL_VELOCITY ? lock.ctx->listenerVelocity
                                        : nullptr;
    if (dst == nullptr) {
        lock.Error(AL_INVALID_ENUM);
        return;
    }
    if (!Finite3(x, y, z)) {
        lock.Error(AL_INVALID_VALUE);
        return;
    }
    Set3(dst, x, y, z);
}

void alListenerfv(int32_t param, const float* values) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    switch (param) {
    case AL_POSITION:
    // The called function locks again, which needs the recursive mutex, and does the value checks
    // itself.
    case AL_VELOCITY: alListener3f(param, values[0], values[1], values[2]); return;
    case AL_GAIN: alListenerf(param, values[0]); return;
    case AL_ORIENTATION:
        // Six floats, the forward vector and then the up vector. All are checked before either is
        // stored, so the two change together or not at all.
        for (int i = 0; i < 6; ++i) {
            if (!std::isfinite(values[i])) {
                lock.Error(AL_INVALID_VALUE);
                return;
            }
        }
        Set3(lock.ctx->listenerAt, values[0], values[1], values[2]);
        Set3(lock.ctx->listenerUp, values[3], values[4], values[5]);
        return;
    default: lock.Error(AL_INVALID_ENUM); return;
    }
}

void alDistanceModel(int32_t model) {
    ContextLock lock;
    if (lock.ctx == nullptr) return;
    // AL_NONE is tested on its own because it lies outside the run of model values.
    if (model != AL_NONE && (model < AL_INVERSE_DISTANCE || model > AL_EXPONENT_DISTANCE_CLAMPED)) {
        lock.Error(AL_INVALID_VALUE);
        return;
    }
    // Sets the context's model only; each source has its own, set through alSourcei.
    lock.ctx->distanceModel = model;
}

// Without the context lock: closing a device waits for its mixing thread,
// which takes that lock.
void alDeviceClose() {
    ALCcontext* c = s_current;
    if (c != nullptr && c->device != nullptr) c->device->Close();
}

// Takes no lock either, and does nothing when there is no current context or it has no device.
void alDeviceRestart() {
    ALCcontext* c = s_current;
    if (c != nullptr && c->device != nullptr) c->device->Restart();
}
