// One collection over 100,000 script objects of which 10% stay reachable from
// the global object, the rest becoming garbage each round.
#include <benchmark/benchmark.h>

#include <vector>

#include "value/garbage_collector.h"
#include "value/rvalue.h"
#include "value/script_object.h"

namespace {

ZRObjectBase* g_root = nullptr;

// Marking the root is enough to keep the live objects, which hang on its variables.
void MarkRoot(uint32_t* bitmap, int32_t capacity) { MarkObject(g_root, bitmap, capacity); }

void BM_CollectTenPercentLive(benchmark::State& state)
{
    const int total = static_cast<int>(state.range(0));
    // The registered argument of 100,000 gives 10,000 live objects and 90,000 garbage ones a
    // round.
    const int live = total / 10;
    g_GCEnabled = true;
    g_root = AllocateObject(0, KIND_UNSET, false);
    GC_SetRootEnumerator(GC_ROOT_GLOBAL_OBJECT, &MarkRoot);
    for (int i = 0; i < live; ++i) {
        RValue v;
        v.pObj = AllocateObject(0, KIND_UNSET, false);
        v.flags = 0;
        v.kind = KIND_OBJECT;
        // A slot number of its own for each object, so none replaces another.
        ValueAssign(g_root->FindOrCreateVar(100000 + i), &v);
    }
    for (auto _ : state) {
        state.PauseTiming();
        // The returned pointers are dropped, which makes these objects garbage at once.
        for (int i = live; i < total; ++i) AllocateObject(0, KIND_UNSET, false);
        state.ResumeTiming();
        GC_Collect();
    }
    state.SetItemsProcessed(state.iterations() * total);
    // Unhooked before the objects go, so no later collection marks a freed root.
    GC_SetRootEnumerator(GC_ROOT_GLOBAL_OBJECT, nullptr);
    GC_FreeAllObjects();
    g_GCEnabled = false;
}
BENCHMARK(BM_CollectTenPercentLive)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
