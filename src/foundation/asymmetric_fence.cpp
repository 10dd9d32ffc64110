#include "foundation/asymmetric_fence.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The process the expedited form was registered for: a forked child is a
// process of its own and registers again.
std::atomic<pid_t> g_registeredFor{0};

long Membarrier(int command) { return syscall(__NR_membarrier, command, 0, 0); }

bool Register()
{
    if (Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) != 0) return false;
    g_registeredFor.store(getpid(), std::memory_order_relaxed);
    return true;
}

}  // namespace

bool AsymmetricFence_Enable()
{
    const long commands = Membarrier(MEMBARRIER_CMD_QUERY);
    if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
    return Register();
}

void AsymmetricFence_Heavy()
{
    if (g_registeredFor.load(std::memory_order_relaxed) != getpid()) Register();
    if (Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return;
    // (the slower form needs no registration)
    if (Membarrier(MEMBARRIER_CMD_GLOBAL) == 0) return;
    // Going on would let two threads into what the fence guards.
    std::fputs("membarrier failed where it had worked: cannot order the threads\n", stderr);
    std::abort();
}
