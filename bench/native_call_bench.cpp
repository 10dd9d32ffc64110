// External calls against libffi: ExternalCall of a (real, real) -> real and
// a (text) -> text function of the tests' native library, and the same call
// made the way an engine built on libffi would make it: the same reading of
// the argument values, ffi_call through a cif prepared once, and the same
// storing of the result (a new string value for a text). Both sides run in
// the same process on the same symbols; the ratio is ours / libffi.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <ffi.h>

#include <cstdlib>
#include <string>

#include "value/rvalue.h"
#include "vm/extension/external_call.h"

namespace {

void* Symbol(const char* name) {
    static void* library = dlopen(TEST_NATIVE_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    return library != nullptr ? dlsym(library, name) : nullptr;
}

// The engine's reading of an argument as a real.
inline double RealOf(const RValue& v) {
    switch (v.kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: return v.val;
    case KIND_INT32: return v.v32;
    case KIND_INT64: return static_cast<double>(v.v64);
    case KIND_STRING: return v.pRefString != nullptr && v.pRefString->text != nullptr ? atof(v.pRefString->text) : 0.0;
    default: return 0.0;
    }
}

int32_t Define(const char* function, int32_t argCount, const int32_t* flags, int32_t textResult) {
    return ExternalDefine(TEST_NATIVE_LIBRARY, function, 0, argCount, flags, textResult);
}

void BM_ExternalCall_RealReal(benchmark::State& state) {
    const int32_t flags[16] = {};
    const int32_t id = Define("tn_add", 2, flags, 0);
    if (id < 0) {
        state.SkipWithError("the tests' native library did not load");
        return;
    }
    RValue args[2] = {RValue_Real(1.5), RValue_Real(2.25)};
    RValue result = RValue_Real(0);
    for (auto _ : state) {
        ExternalCall(id, 2, args, &result);
        benchmark::DoNotOptimize(result);
    }
    if (result.kind != KIND_REAL || result.val != 3.75) state.SkipWithError("wrong answer");
}
BENCHMARK(BM_ExternalCall_RealReal);

void BM_LibffiCall_RealReal(benchmark::State& state) {
    void* fn = Symbol("tn_add");
    if (fn == nullptr) {
        state.SkipWithError("the tests' native library did not load");
        return;
    }
    ffi_cif cif;
    ffi_type* types[2] = {&ffi_type_double, &ffi_type_double};
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, 2, &ffi_type_double, types) != FFI_OK) {
        state.SkipWithError("ffi_prep_cif failed");
        return;
    }
    RValue args[2] = {RValue_Real(1.5), RValue_Real(2.25)};
    RValue result = RValue_Real(0);
    for (auto _ : state) {
        double reals[2] = {RealOf(args[0]), RealOf(args[1])};
        void* values[2] = {&reals[0], &reals[1]};
        double answer;
        ffi_call(&cif, FFI_FN(fn), &answer, values);
        if (RValue_NeedsFree(result)) RValue_Free(&result);
        result.val = answer;
        result.flags = 0;
        result.kind = KIND_REAL;
        benchmark::DoNotOptimize(result);
    }
    if (result.val != 3.75) state.SkipWithError("wrong answer");
}
BENCHMARK(BM_LibffiCall_RealReal);

void BM_ExternalCall_Text(benchmark::State& state) {
    const int32_t flags[16] = {1};
    const int32_t id = Define("tn_echo", 1, flags, 1);
    if (id < 0) {
        state.SkipWithError("the tests' native library did not load");
        return;
    }
    RValue arg = RValue_String("a short text");
    RValue result = RValue_Real(0);
    for (auto _ : state) {
        ExternalCall(id, 1, &arg, &result);
        benchmark::DoNotOptimize(result);
    }
    const bool right = RValue_StringText(result) != nullptr && std::string(RValue_StringText(result)) == "a short text";
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    RValue_Free(&arg);
    if (!right) state.SkipWithError("wrong answer");
}
BENCHMARK(BM_ExternalCall_Text);

void BM_LibffiCall_Text(benchmark::State& state) {
    void* fn = Symbol("tn_echo");
    if (fn == nullptr) {
        state.SkipWithError("the tests' native library did not load");
        return;
    }
    ffi_cif cif;
    ffi_type* types[1] = {&ffi_type_pointer};
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, 1, &ffi_type_pointer, types) != FFI_OK) {
        state.SkipWithError("ffi_prep_cif failed");
        return;
    }
    RValue arg = RValue_String("a short text");
    RValue result = RValue_Real(0);
    for (auto _ : state) {
        const char* text = (arg.kind & KIND_MASK) == KIND_STRING ? RValue_StringText(arg) : nullptr;
        double real = RealOf(arg);
        benchmark::DoNotOptimize(real);
        void* values[1] = {&text};
        const char* answer = nullptr;
        ffi_call(&cif, FFI_FN(fn), &answer, values);
        RValue_SetString(&result, answer != nullptr ? answer : "");
        benchmark::DoNotOptimize(result);
    }
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    RValue_Free(&arg);
}
BENCHMARK(BM_LibffiCall_Text);

}  // namespace
