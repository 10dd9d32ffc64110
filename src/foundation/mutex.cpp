#include "foundation/mutex.h"

#include <ctime>

Mutex::Mutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

Mutex::Mutex(const char* /*name*/) : Mutex() {}

Mutex::~Mutex() { pthread_mutex_destroy(&m_mutex); }

bool Mutex::Lock() { return pthread_mutex_lock(&m_mutex) == 0; }

void Mutex::Unlock() { pthread_mutex_unlock(&m_mutex); }

static void* ThreadTrampoline(void* arg)
{
    CThread* thread = static_cast<CThread*>(arg);
    int result = thread->function(thread);
    thread->running = false;
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

bool CThread::Start(CThreadFunction fn, void* data, int /*unused*/)
{
    function = fn;
    userData = data;
    running = true;
    error = pthread_create(&handle, nullptr, ThreadTrampoline, this);
    if (error != 0) {
        running = false;
        return false;
    }
    return true;
}

void CThread::Join()
{
    // A record that never got a system thread has nothing to wait for (and its
    // handle is not one the system knows).
    if (function == nullptr || error != 0) return;
    pthread_join(handle, nullptr);
}

void Sleep_ms(int32_t ms)
{
    if (ms <= 0) return;
    // Split whole seconds out so that long sleeps stay a valid interval.
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}
