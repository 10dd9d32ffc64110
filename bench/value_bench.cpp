// Costs of the tagged value's hot operations: copy, assignment and release by
// kind, and the argument getters on matching and converting kinds.
#include <benchmark/benchmark.h>

#include "value/rvalue.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"

namespace {

RValue Int32(int32_t n)
{
    RValue v;
    v.v64 = 0;
    v.v32 = n;
    v.flags = 0;
    v.kind = KIND_INT32;
    return v;
}

RValue Array(int n)
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = KIND_UNDEFINED;
    for (int i = 0; i < n; ++i) {
        RValue e = RValue_Real(i);
        RValue_SetIndexed(&v, &e, i);
    }
    return v;
}

void Drop(RValue& v)
{
    if (RValue_NeedsFree(v)) RValue_Free(&v);
    RValue_SetUndefined(&v);
}

// Copy into empty storage, then release it: the pair every argument pass and
// data-structure store makes.
void CopyThenFree(benchmark::State& state, RValue src)
{
    RValue dst;
    for (auto _ : state) {
        ValueCopy(&dst, &src);
        benchmark::DoNotOptimize(dst);
        if (RValue_NeedsFree(dst)) RValue_Free(&dst);
        benchmark::ClobberMemory();
    }
    Drop(src);
}

// Assignment over a destination holding the same kind (its old payload is
// released each time).
void AssignOver(benchmark::State& state, RValue a, RValue b)
{
    RValue dst;
    ValueCopy(&dst, &a);
    for (auto _ : state) {
        ValueAssign(&dst, &b);
        benchmark::DoNotOptimize(dst);
        ValueAssign(&dst, &a);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2);
    Drop(dst);
    Drop(a);
    Drop(b);
}

void BM_CopyFree_Real(benchmark::State& state) { CopyThenFree(state, RValue_Real(1.5)); }
void BM_CopyFree_String(benchmark::State& state) { CopyThenFree(state, RValue_String("shared text")); }
void BM_CopyFree_Array(benchmark::State& state) { CopyThenFree(state, Array(16)); }
BENCHMARK(BM_CopyFree_Real);
BENCHMARK(BM_CopyFree_String);
BENCHMARK(BM_CopyFree_Array);

void BM_Assign_Real(benchmark::State& state) { AssignOver(state, RValue_Real(1), RValue_Real(2)); }
void BM_Assign_String(benchmark::State& state) { AssignOver(state, RValue_String("one"), RValue_String("two")); }
void BM_Assign_Array(benchmark::State& state) { AssignOver(state, Array(16), Array(16)); }
BENCHMARK(BM_Assign_Real);
BENCHMARK(BM_Assign_String);
BENCHMARK(BM_Assign_Array);

// Release of the last reference: a string record and its text, an array of
// 16 reals (creation included, it is what makes the last reference).
void BM_MakeFree_String(benchmark::State& state)
{
    RValue v;
    for (auto _ : state) {
        v.kind = KIND_UNDEFINED;
        RValue_MakeString(&v, "a fresh string");
        benchmark::DoNotOptimize(v);
        RValue_Free(&v);
    }
}
void BM_MakeFree_Array16(benchmark::State& state)
{
    for (auto _ : state) {
        RValue v = Array(16);
        benchmark::DoNotOptimize(v);
        RValue_Free(&v);
    }
}
BENCHMARK(BM_MakeFree_String);
BENCHMARK(BM_MakeFree_Array16);

// Getters: each iteration reads 8 arguments.
template <typename Get>
void ReadArgs(benchmark::State& state, RValue arg, Get get)
{
    RValue args[8];
    for (RValue& a : args) ValueCopy(&a, &arg);
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i) benchmark::DoNotOptimize(get(args, i));
    }
    state.SetItemsProcessed(state.iterations() * 8);
    for (RValue& a : args) Drop(a);
    Drop(arg);
}

void BM_GetInt32_FromInt32(benchmark::State& s) { ReadArgs(s, Int32(42), ZRGetInt32); }
void BM_GetInt32_FromReal(benchmark::State& s) { ReadArgs(s, RValue_Real(42.7), ZRGetInt32); }
void BM_GetReal_FromReal(benchmark::State& s) { ReadArgs(s, RValue_Real(42.7), ZRGetReal); }
void BM_GetReal_FromInt32(benchmark::State& s) { ReadArgs(s, Int32(42), ZRGetReal); }
void BM_GetString_FromString(benchmark::State& s) { ReadArgs(s, RValue_String("text"), ZRGetString); }
void BM_GetString_FromReal(benchmark::State& s) { ReadArgs(s, RValue_Real(3.25), ZRGetString); }
void BM_GetString_FromInt32(benchmark::State& s) { ReadArgs(s, Int32(12345), ZRGetString); }
BENCHMARK(BM_GetInt32_FromInt32);
BENCHMARK(BM_GetInt32_FromReal);
BENCHMARK(BM_GetReal_FromReal);
BENCHMARK(BM_GetReal_FromInt32);
BENCHMARK(BM_GetString_FromString);
BENCHMARK(BM_GetString_FromReal);
BENCHMARK(BM_GetString_FromInt32);

}  // namespace
