// The engine's general lock (always recursive) and its only way to start a
// thread. (The data structures' lock, taken at nearly every call of game code,
// is a lighter one of their own.)
#pragma once
#include <cstdint>
#include <pthread.h>

class Mutex {
public:
    Mutex();
    explicit Mutex(const char* name);  // the name only labels the lock
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    bool Lock();
    void Unlock();

private:
    pthread_mutex_t m_mutex;
};

struct CThread;
using CThreadFunction = int (*)(CThread* thread);

struct CThread {
    pthread_t handle{};
    int32_t error = 0;
    bool stop = false;
    bool running = false;
    void* userData = nullptr;
    CThreadFunction function = nullptr;
    Mutex* termMutex = nullptr;

    bool Start(CThreadFunction fn, void* data, int unused);
    void Join();
};

void Sleep_ms(int32_t ms);
