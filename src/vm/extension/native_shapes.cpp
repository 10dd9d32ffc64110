/*
 * Turns a signature known only at run time into a call with fixed C types. Templates generate a
 * function for each supported mix of argument count, text mask and result kind, and compile-time
 * tables hold their addresses. Native_FindShape computes the slot, and its caller runs the shape
 * with the symbol and two parallel argument arrays. The tables and the lookup share the same slot
 * formulas, so they must change together.
 */
#include "vm/extension/native_shapes.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace {

// Mask 2 with two arguments gives the parameters (double, const char*).
template <uint32_t Mask, size_t I>
using ArgType = std::conditional_t<((Mask >> I) & 1u) != 0, const char*, double>;

template <uint32_t Mask, size_t I>
ArgType<Mask, I> ArgAt(const double* reals, const char* const* texts) {
    // The branch must be chosen at compile time, since only one of the two returns fits the return
    // type.
    if constexpr (((Mask >> I) & 1u) != 0) {
        return texts[I];
    } else {
        return reals[I];
    }
}

// The cast must match the library function's true signature, as calling through another type is
// undefined. Only the result field selected by Text is written.
template <bool Text, uint32_t Mask, size_t... I>
void Invoke(void* symbol, const double* reals, const char* const* texts, NativeResult* out,
            std::index_sequence<I...>) {
    if constexpr (Text) {
        using Fn = const char* (*)(ArgType<Mask, I>...);
        out->text = reinterpret_cast<Fn>(symbol)(ArgAt<Mask, I>(reals, texts)...);
    } else {
        using Fn = double (*)(ArgType<Mask, I>...);
        out->real = reinterpret_cast<Fn>(symbol)(ArgAt<Mask, I>(reals, texts)...);
    }
}

template <bool Text, size_t N, uint32_t Mask>
void Shape(void* symbol, const double* reals, const char* const* texts, NativeResult* out) {
    Invoke<Text, Mask>(symbol, reals, texts, out, std::make_index_sequence<N>{});
}

// Mixed shapes of n arguments sit at (2^n - 1) + mask: 31 per result kind.
constexpr size_t kMixedSlots = (1u << (NATIVE_MAX_MIXED_ARGUMENTS + 1)) - 1;
// All-real shapes of 5 to 16 arguments at n - 5.
constexpr size_t kRealSlots = NATIVE_MAX_ARGUMENTS - NATIVE_MAX_MIXED_ARGUMENTS;

// For N = 2 the masks 0 to 3 fill slots 3 to 6.
template <bool Text, size_t N, uint32_t... M>
constexpr void FillMixed(std::array<NativeShape, kMixedSlots>& table, std::integer_sequence<uint32_t, M...>) {
    ((table[((size_t(1) << N) - 1) + M] = &Shape<Text, N, M>), ...);
}

// Counts 0 to 4 take 1 + 2 + 4 + 8 + 16 = 31 slots, leaving none null.
template <bool Text, size_t... N>
constexpr std::array<NativeShape, kMixedSlots> MixedTable(std::index_sequence<N...>) {
    std::array<NativeShape, kMixedSlots> table{};
    (FillMixed<Text, N>(table, std::make_integer_sequence<uint32_t, (1u << N)>{}), ...);
    return table;
}

template <bool Text, size_t... K>
constexpr std::array<NativeShape, kRealSlots> RealTable(std::index_sequence<K...>) {
    return {&Shape<Text, NATIVE_MAX_MIXED_ARGUMENTS + 1 + K, 0>...};
}

constexpr auto kMixedReal = MixedTable<false>(std::make_index_sequence<NATIVE_MAX_MIXED_ARGUMENTS + 1>{});
constexpr auto kMixedText = MixedTable<true>(std::make_index_sequence<NATIVE_MAX_MIXED_ARGUMENTS + 1>{});
constexpr auto kAllReal = RealTable<false>(std::make_index_sequence<kRealSlots>{});
constexpr auto kAllRealText = RealTable<true>(std::make_index_sequence<kRealSlots>{});

}  // namespace

NativeShape Native_FindShape(int32_t argCount, uint32_t stringMask, bool stringResult) {
    if (argCount < 0 || argCount > NATIVE_MAX_ARGUMENTS) return nullptr;
    const uint32_t used = argCount >= 32 ? ~0u : ((1u << argCount) - 1u);
    // Stray bits would land in another count's slots: one argument with mask 2 would give slot 3,
    // the shape for two reals.
    stringMask &= used;
    if (argCount <= NATIVE_MAX_MIXED_ARGUMENTS) {
        const size_t slot = ((size_t(1) << argCount) - 1) + stringMask;
        return stringResult ? kMixedText[slot] : kMixedReal[slot];
    }
    if (stringMask != 0) return nullptr;
    // Five arguments give slot 0, sixteen give slot 11.
    const size_t slot = static_cast<size_t>(argCount - NATIVE_MAX_MIXED_ARGUMENTS - 1);
    return stringResult ? kAllRealText[slot] : kAllReal[slot];
}

// The lowest digit is the result and the next ones the arguments in order, 1 for real and 2 for
// text. A real result with a real then a text gives 1 + 10 + 200 = 211. No valid code is 0, so 0
// means no code.
int32_t Native_SignatureCode(int32_t argCount, uint32_t stringMask, bool stringResult) {
    if (argCount < 0 || argCount > NATIVE_MAX_MIXED_ARGUMENTS) return 0;
    int32_t code = stringResult ? 2 : 1;
    int32_t digit = 10;
    for (int32_t i = 0; i < argCount; ++i, digit *= 10) code += digit * (((stringMask >> i) & 1u) != 0 ? 2 : 1);
    return code;
}

// 2 * (31 + 12) = 86.
int32_t Native_ShapeCount() { return static_cast<int32_t>(2 * (kMixedSlots + kRealSlots)); }
