// Variable-map insertion and lookup at 100k variable ids, against
// std::unordered_map<int, RValue> over the same ids.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

#include "value/rvalue.h"
#include "value/script_object.h"
#include "value/variable_map.h"

namespace {

// Sizes the id list and scales every items-processed count, so the reported rates are per id: one
// pass of a timing loop counts as 100000 items.
constexpr int kIds = 100000;

// User variable ids (100000 + slot) in a shuffled order.
const std::vector<int32_t>& Ids()
{
    // Built on the first call and shared afterwards. Each benchmark fetches it before its timing
    // loop, so the shuffle is never timed, and the fixed seed gives them all the same order.
    static const std::vector<int32_t> ids = [] {
        std::vector<int32_t> v(kIds);
        // Gives 100000 to 199999 with no duplicates, so filling an empty map adds a new key on
        // every insertion.
        for (int i = 0; i < kIds; ++i) v[i] = 100000 + i;
        std::shuffle(v.begin(), v.end(), std::mt19937(12345));
        return v;
    }();
    return ids;
}

void BM_CHashMap_Insert(benchmark::State& state)
{
    const auto& ids = Ids();
    // The map is handed pointers into this vector, so it is sized once, never resized, and
    // declared ahead of the map to outlive it.
    std::vector<RValue> cells(ids.size());
    for (auto _ : state) {
        // A fresh map per iteration puts its construction, growth from the initial capacity and
        // destruction inside the timing.
        CHashMap map;
        for (size_t i = 0; i < ids.size(); ++i) map.Insert(ids[i], &cells[i]);
        benchmark::DoNotOptimize(map.m_elements);
    }
    state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_CHashMap_Insert)->Unit(benchmark::kMillisecond);

// Insertion alone: the map already has its final capacity, so no growth (and
// no zero-filling of fresh entry arrays) is timed.
void BM_CHashMap_InsertPresized(benchmark::State& state)
{
    const auto& ids = Ids();
    std::vector<RValue> cells(ids.size());
    for (auto _ : state) {
        state.PauseTiming();
        // On the heap so that the delete can sit in a paused section; a local map would be
        // destroyed at the end of the body, after timing has resumed.
        auto* map = new CHashMap();
        while (map->m_growThreshold < kIds) map->Grow();
        state.ResumeTiming();
        for (size_t i = 0; i < ids.size(); ++i) map->Insert(ids[i], &cells[i]);
        benchmark::DoNotOptimize(map->m_elements);
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_CHashMap_InsertPresized)->Unit(benchmark::kMillisecond);

void BM_CHashMap_Find(benchmark::State& state)
{
    const auto& ids = Ids();
    std::vector<RValue> cells(ids.size());
    CHashMap map;
    // Filled ahead of the loop with the same ids that are looked up, so only successful finds are
    // timed.
    for (size_t i = 0; i < ids.size(); ++i) map.Insert(ids[i], &cells[i]);
    for (auto _ : state) {
        for (int32_t id : ids) benchmark::DoNotOptimize(map.Find(id));
    }
    state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_CHashMap_Find)->Unit(benchmark::kMillisecond);

// The object path: map creation, cell allocation from the pool, and lookup.
void BM_Object_CreateVars(benchmark::State& state)
{
    const auto& ids = Ids();
    for (auto _ : state) {
        ZRObjectBase* obj = AllocateObject(0, KIND_UNSET, false);
        // The object is new in each iteration, so every id is absent when first asked for.
        for (int32_t id : ids) benchmark::DoNotOptimize(obj->GetVariableRef(id));
        FreeObject(obj);
    }
    FreeObjectFreeList();
    state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_Object_CreateVars)->Unit(benchmark::kMillisecond);

void BM_Object_GetVariableRef(benchmark::State& state)
{
    const auto& ids = Ids();
    ZRObjectBase* obj = AllocateObject(0, KIND_UNSET, false);
    // This untimed pass creates the variables; the timed calls below then find them already there.
    for (int32_t id : ids) obj->GetVariableRef(id);
    for (auto _ : state) {
        for (int32_t id : ids) benchmark::DoNotOptimize(obj->GetVariableRef(id));
    }
    FreeObject(obj);
    FreeObjectFreeList();
    state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_Object_GetVariableRef)->Unit(benchmark::kMillisecond);

void BM_UnorderedMap_Insert(benchmark::State& state)
{
    const auto& ids = Ids();
    RValue v = {};
    for (auto _ : state) {
        // Unlike the CHashMap runs, which store pointers to ready-made cells, this map holds the
        // values themselves, so node allocation and copying are timed along with rehashing and
        // destruction.
        std::unordered_map<int, RValue> map;
        for (int32_t id : ids) map.emplace(id, v);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_UnorderedMap_Insert)->Unit(benchmark::kMillisecond);

void BM_UnorderedMap_Find(benchmark::State& state)
{
    const auto& ids = Ids();
    std::unordered_map<int, RValue> map;
    RValue v = {};
    for (int32_t id : ids) map.emplace(id, v);
    for (auto _ : state) {
        for (int32_t id : ids) benchmark::DoNotOptimize(map.find(id));
    }
    state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_UnorderedMap_Find)->Unit(benchmark::kMillisecond);

}  // namespace
