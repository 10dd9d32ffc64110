// A memory fence split between two sides, for a lock that one thread takes
// far more often than any other: the frequent side orders its own store
// before its own load with a fence of the compiler only, and the rare side
// makes every running thread of the process pass a full fence (the kernel's
// membarrier), which orders the frequent side's store and load as a fence of
// its own would have.
#pragma once
#include <atomic>

// Makes the rare side available to this process; false where the kernel
// lacks it or refuses it (the frequent side must then not be used).
bool AsymmetricFence_Enable();

// The frequent side: between a store and a later load of the same thread.
inline void AsymmetricFence_Light() { std::atomic_signal_fence(std::memory_order_seq_cst); }

// The rare side: returns once every thread of the process has passed a full
// fence after this call began.
void AsymmetricFence_Heavy();
