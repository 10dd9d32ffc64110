// Costs of the data structures at game-sized loads: map add and find by key
// count, list sort, and grid region operations over a 1000x1000 grid.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "foundation/random.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/rvalue.h"

namespace {

void BM_MapAddRealKeys(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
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
    for (RValue& k : keys) RValue_Free(&k);
}
BENCHMARK(BM_MapFindStringKeys)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ListSort(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Random_SetSeed(1234);
    for (auto _ : state) {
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

void BM_GridRegionAdd(benchmark::State& state)
{
    CDS_Grid grid(1000, 1000);
    RValue one = RValue_Real(1.0);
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
    for (auto _ : state) grid.OperateGridRegion(DSGRID_SET, &grid, 0, 0, 499, 499, 500, 500);
    state.SetItemsProcessed(state.iterations() * 250000);
}
BENCHMARK(BM_GridRegionCopyOntoItself)->Unit(benchmark::kMillisecond);

}  // namespace
