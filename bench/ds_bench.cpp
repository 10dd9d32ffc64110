// Costs of the data structures at game-sized loads: map add and find by key
// count, list sort, and grid region operations over a 1000x1000 grid.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/rvalue.h"

namespace {

// Times map, list and grid calls in Google Benchmark's state loop, where whatever sits in the loop
// body is measured. Maps to be searched, and grids, are therefore built before the loop, while the
// sorts build a new list per iteration with the clock paused. Each function then reports
// iterations times elements, so the rates are per key, item or cell and compare across sizes.
void BM_MapAddRealKeys(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Made inside the loop so that each iteration adds to an empty map; its construction and
        // destruction are timed too.
        CDS_Map map;
        for (int i = 0; i < n; ++i) {
            RValue key = RValue_Real(i);
            RValue value = RValue_Real(i * 2);
            map.Add(&key, &value);
        }
        benchmark::DoNotOptimize(map.Size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MapAddRealKeys)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_MapFindRealKeys(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // Filled once, untimed, with exactly the keys searched for below, so the lookups measure hits
    // in insertion order.
    CDS_Map map;
    for (int i = 0; i < n; ++i) {
        RValue key = RValue_Real(i);
        RValue value = RValue_Real(i);
        map.Add(&key, &value);
    }
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            RValue key = RValue_Real(i);
            benchmark::DoNotOptimize(map.Find(&key));
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MapFindRealKeys)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_MapFindStringKeys(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CDS_Map map;
    // Built ahead so that formatting and creating the strings stay out of the timing, unlike the
    // real keys above, which are made in the timed loop.
    std::vector<RValue> keys(n);
    char name[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "key_%d", i);
        keys[i] = RValue_String(name);
        RValue value = RValue_Real(i);
        map.Add(&keys[i], &value);
    }
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(map.Find(&keys[i]));
    }
    state.SetItemsProcessed(state.iterations() * n);
    // Released only here because every timed pass reads the keys.
    for (RValue& k : keys) RValue_Free(&k);
}
BENCHMARK(BM_MapFindStringKeys)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ListSort(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // Seeded once, before the loop: runs repeat the same sequence, while successive iterations
    // draw new values from it.
    Random_SetSeed(1234);
    for (auto _ : state) {
        // The refill is untimed but needed each time: sorting the previous list again would
        // measure already ordered input.
        state.PauseTiming();
        CDS_List list;
        for (int i = 0; i < n; ++i) {
            RValue v = RValue_Real(Random_NextReal(1000000.0));
            list.Add(&v);
        }
        state.ResumeTiming();
        list.Sort(true);
        benchmark::DoNotOptimize(list.GetItem(0));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ListSort)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The list sort by the shape of the list, at 100k and 1M items, ascending
// and descending: distinct reals, int32s (what a game's integer arithmetic
// makes), reals in [0, 1) (neighbours within the default precision, so no
// total order: the insertion sort's order is simulated), and strings.
void BM_ListSortShape(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int shape = static_cast<int>(state.range(1));
    const bool ascending = state.range(2) != 0;
    // Indexed by the second argument, so the order must match the switch cases below and the
    // values 0 to 3 in the registration.
    static const char* const kShapes[] = {"distinct reals", "int32s", "reals in [0, 1)", "strings"};
    state.SetLabel(std::string(kShapes[shape]) + (ascending ? " ascending" : " descending"));
    std::vector<RValue> items(static_cast<size_t>(n));
    Random_SetSeed(99);
    for (int i = 0; i < n; ++i) {
        RValue& v = items[static_cast<size_t>(i)];
        switch (shape) {
        case 0: v = RValue_Real(Random_NextReal(1000000.0)); break;
        case 1:
            v = RValue_Real(0);
            v.kind = KIND_INT32;
            // 64-bit because 999999 * 7919 is 7918992081, beyond int32. The remainder scatters the
            // values: i = 126 gives 997794, i = 127 wraps to 5710. 1000003 is prime, so no value
            // repeats within a million items.
            v.v32 = int32_t(int64_t(i) * 7919 % 1000003);
            break;
        case 2: v = RValue_Real(Random_NextReal(1.0)); break;
        // Unpadded digits, so text order differs from numeric order: "10" comes before "9".
        default: v = RValue_String(std::to_string(Random_NextInt(100000000)).c_str()); break;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        CDS_List list;
        // Each iteration starts from the same unsorted items.
        for (const RValue& v : items) list.Add(&v);
        state.ResumeTiming();
        list.Sort(ascending);
        benchmark::DoNotOptimize(list.GetItem(0));
    }
    for (RValue& v : items) RValue_Free(&v);
    state.SetItemsProcessed(state.iterations() * n);
}
// Two sizes, four shapes and two directions make 16 runs.
BENCHMARK(BM_ListSortShape)
    ->ArgsProduct({{100000, 1000000}, {0, 1, 2, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

void BM_GridRegionAdd(benchmark::State& state)
{
    CDS_Grid grid(1000, 1000);
    RValue one = RValue_Real(1.0);
    // The bounds are inclusive: 0 to 999 both ways is 1000000 cells. The grid is not reset, so the
    // values grow with each iteration.
    for (auto _ : state) grid.OperateRegion(DSGRID_ADD, 0, 0, 999, 999, &one);
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_GridRegionAdd)->Unit(benchmark::kMillisecond);

void BM_GridRegionSum(benchmark::State& state)
{
    CDS_Grid grid(1000, 1000);
    RValue one = RValue_Real(1.0);
    grid.SetAll(&one);
    RValue result = RValue_Real(0);
    for (auto _ : state) {
        grid.GetSum(&result, 0, 0, 999, 999);
        benchmark::DoNotOptimize(result.val);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_GridRegionSum)->Unit(benchmark::kMillisecond);

void BM_GridRegionCopyOntoItself(benchmark::State& state)
{
    CDS_Grid grid(1000, 1000);
    RValue one = RValue_Real(1.0);
    grid.SetAll(&one);
    // Copies the 500x500 quarter at the origin to the one starting at (500, 500), 250000 cells.
    // Source and destination share a grid but no cells.
    for (auto _ : state) grid.OperateGridRegion(DSGRID_SET, &grid, 0, 0, 499, 499, 500, 500);
    state.SetItemsProcessed(state.iterations() * 250000);
}
BENCHMARK(BM_GridRegionCopyOntoItself)->Unit(benchmark::kMillisecond);

}  // namespace
