/*
 * Runs a recursive mutex, a thread record and a millisecond sleep against real threads and the
 * steady clock. A Contender starts a second thread that takes a lock and raises an atomic flag;
 * the test polls the flag to tell a blocked thread from one that got through. Each thread test
 * makes its own record, whose stop flag is guarded by its termMutex, and frees it only after Join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/mutex.h"

namespace {

// A helper thread that tries the lock and records when it got it.
struct Contender {
    Mutex* mutex;
    std::atomic<bool> acquired{false};
    std::thread thread;
    explicit Contender(Mutex* m) : mutex(m)
    {
        // Started in the constructor body, when acquired is already initialised, so the new thread
        // cannot have its flag reset under it.
        thread = std::thread([this] {
            mutex->Lock();
            acquired = true;
            mutex->Unlock();
        });
    }
    // Waits until the helper has had the lock, so the mutex must outlive the Contender and be
    // released before it goes out of scope.
    ~Contender() { thread.join(); }
};

bool WaitFor(const std::atomic<bool>& flag, int ms)
{
    for (int i = 0; i < ms && !flag; ++i) Sleep_ms(1);
    return flag;
}

}  // namespace

TEST(Mutex, IsRecursiveAndExcludesOtherThreadsUntilFullyUnlocked)
{
    Mutex m("TestMutex");
    ASSERT_TRUE(m.Lock());
    ASSERT_TRUE(m.Lock());  // same thread: no block
    Contender other(&m);
    // Gives the helper time to reach Lock. A slow start cannot fail the check, since the flag is
    // then still false.
    Sleep_ms(50);
    EXPECT_FALSE(other.acquired);
    // Two locks, one unlock: the owner still holds the mutex once.
    m.Unlock();
    Sleep_ms(50);
    EXPECT_FALSE(other.acquired);
    m.Unlock();
    EXPECT_TRUE(WaitFor(other.acquired, 5000));
}

TEST(Mutex, SameNameMeansIndependentLocks)
{
    Mutex a("Shared");
    Mutex b("Shared");
    a.Lock();
    // If the name chose the lock, this thread would block until a is released and the wait below
    // would run out.
    Contender other(&b);
    EXPECT_TRUE(WaitFor(other.acquired, 5000));
    a.Unlock();
}

namespace {

int ReturnAtOnce(CThread* t)
{
    *static_cast<int*>(t->userData) += 1;
    return 7;
}

// The owner's loop form: check stop under the term mutex on every iteration.
int LoopUntilStopped(CThread* t)
{
    auto* iterations = static_cast<std::atomic<int>*>(t->userData);
    for (;;) {
        t->termMutex->Lock();
        // Copied while the lock is held, so the lock can be released before the return.
        const bool stop = t->stop;
        t->termMutex->Unlock();
        if (stop) return 0;
        ++*iterations;
        Sleep_ms(1);
    }
}

CThread* NewThreadRecord()
{
    auto* t = new CThread();
    t->termMutex = new Mutex("TermMutex");
    return t;
}

// Teardown after the owner has joined.
void DeleteThreadRecord(CThread* t)
{
    delete t->termMutex;
    delete t;
}

}  // namespace

TEST(CThread, FunctionThatReturnsAtOnceLeavesRunningClear)
{
    CThread* t = NewThreadRecord();
    int calls = 0;
    ASSERT_TRUE(t->Start(ReturnAtOnce, &calls, 1));
    EXPECT_EQ(t->error, 0);
    // calls is a plain int, so it may be read only once Join has ordered the thread's write before
    // the read.
    t->Join();
    EXPECT_FALSE(t->running);
    EXPECT_EQ(calls, 1);
    DeleteThreadRecord(t);
}

TEST(CThread, StopSetBeforeTheFirstIterationEndsAtTheFirstCheck)
{
    CThread* t = NewThreadRecord();
    std::atomic<int> iterations{0};
    // Start must keep a stop request made earlier. The loop checks before it counts, so iterations
    // stays 0.
    t->termMutex->Lock();
    t->stop = true;
    t->termMutex->Unlock();
    ASSERT_TRUE(t->Start(LoopUntilStopped, &iterations, 1));
    t->Join();
    EXPECT_EQ(iterations, 0);
    EXPECT_FALSE(t->running);
    DeleteThreadRecord(t);
}

TEST(CThread, StopRequestEndsARunningLoop)
{
    CThread* t = NewThreadRecord();
    std::atomic<int> iterations{0};
    ASSERT_TRUE(t->Start(LoopUntilStopped, &iterations, 1));
    for (int i = 0; i < 5000 && iterations < 3; ++i) Sleep_ms(1);
    EXPECT_GE(iterations, 3);
    t->termMutex->Lock();
    t->stop = true;
    t->termMutex->Unlock();
    t->Join();  // returns only because the loop saw the request
    EXPECT_FALSE(t->running);
    DeleteThreadRecord(t);
}

TEST(CThread, JoinOfANeverStartedRecordReturns)
{
    CThread* t = NewThreadRecord();
    EXPECT_FALSE(t->running);
    t->Join();
    DeleteThreadRecord(t);
}

TEST(SleepMs, SleepsAtLeastTheTimeIncludingWholeSeconds)
{
    for (int ms : {0, -5, 16, 1100}) {
        const auto start = std::chrono::steady_clock::now();
        Sleep_ms(ms);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        // The time is truncated to whole milliseconds, so waking even slightly early fails. For
        // 1100, dropping the whole second or the remaining 100 ms would show.
        EXPECT_GE(took, ms > 0 ? ms : 0) << ms;
        EXPECT_LT(took, (ms > 0 ? ms : 0) + 500) << ms;
    }
}
