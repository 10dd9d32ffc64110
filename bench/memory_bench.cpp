/*
 * Compares MM_ALLOC and MM_FREE with malloc and free at the same block sizes. One group frees each
 * block at once; the batch group holds 1000 blocks before freeing them. The memory manager is
 * initialised before the timed loop, so its set-up isn't measured.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "foundation/memory_manager.h"

namespace {

void PoolAllocFree(benchmark::State& state)
{
    MemoryManagerInit();
    const uint64_t size = uint64_t(state.range(0));
    for (auto _ : state) {
        void* p = MM_ALLOC(size);
        // Makes the pointer count as used, so the compiler can't drop the allocation and free as a
        // pair without effect.
        benchmark::DoNotOptimize(p);
        MM_FREE(p);
    }
}
BENCHMARK(PoolAllocFree)->Arg(16)->Arg(64)->Arg(256);

void MallocFree(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(MallocFree)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

// The same loop as PoolAllocFree; only the 1024-byte size differs, and MallocFree has a matching
// run.
void TrackedAllocFree(benchmark::State& state)
{
    MemoryManagerInit();
    const uint64_t size = uint64_t(state.range(0));
    for (auto _ : state) {
        void* p = MM_ALLOC(size);
        benchmark::DoNotOptimize(p);
        MM_FREE(p);
    }
}
BENCHMARK(TrackedAllocFree)->Arg(1024);

// 1000 live blocks at a time: the free path searches the range table (pools)
// or the tracked set with many entries present.
constexpr int kBatch = 1000;

void PoolAllocFreeBatch(benchmark::State& state)
{
    MemoryManagerInit();
    const uint64_t size = uint64_t(state.range(0));
    std::vector<void*> live(kBatch);
    for (auto _ : state) {
        // The whole batch is allocated before the first free, and blocks are freed in the order
        // they were allocated.
        for (auto& p : live) p = MM_ALLOC(size);
        benchmark::DoNotOptimize(live.data());
        for (void* p : live) MM_FREE(p);
    }
    // Counts one item per allocate and free pair: 10 iterations make 10000 items.
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(PoolAllocFreeBatch)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

void MallocFreeBatch(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    // The vector is allocated once outside the loop, so only the blocks' own allocations are
    // timed.
    std::vector<void*> live(kBatch);
    for (auto _ : state) {
        for (auto& p : live) p = std::malloc(size);
        benchmark::DoNotOptimize(live.data());
        for (void* p : live) std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(MallocFreeBatch)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(1056);

}  // namespace
