/*
 * Ranks two values by testing their pair of kinds from top to bottom; the first branch that fits
 * decides. Numbers come first, each mix of kinds with its own arithmetic, then strings, arrays,
 * pointers and undefined, and the last line settles what remains. Epsilon counts only between
 * reals or bools and between an int32 and a real; the other branches compare exactly.
 */
#include "value/ds/value_compare.h"

#include <cmath>
#include <cstring>

#include "value/rvalue_convert.h"

double g_DsPrecision = 1e-8;

namespace {

int32_t Sign64(int64_t a, int64_t b)
{
    if (a == b) return 0;
    // Subtracting as unsigned wraps where signed overflow would be undefined; the sign of the
    // wrapped difference decides.
    const int64_t d = static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
    return d < 0 ? -1 : 1;
}

int64_t AsInt64(const RValue* v, uint32_t kind)
{
    switch (kind) {
    case KIND_INT64: return v->v64;
    case KIND_INT32: return v->v32;
    default: return RealToInt64(v->val);  // real or bool, truncated
    }
}

}  // namespace

int32_t RValue_Compare(const RValue* a, const RValue* b, double epsilon)
{
    const uint32_t ka = a->kind & KIND_MASK;
    const uint32_t kb = b->kind & KIND_MASK;

    if (RValue_IsRealOrBool(ka) && RValue_IsRealOrBool(kb)) {
        if (RValue_RealsEqual(a->val, b->val, epsilon)) return 0;
        return a->val - b->val < 0 ? -1 : 1;
    }
    // Both sides are narrowed to float first, so int32 16777217 becomes 16777216 and equals the
    // real 16777216.
    if ((ka == KIND_INT32 && kb == KIND_REAL) || (ka == KIND_REAL && kb == KIND_INT32)) {
        const float fa = ka == KIND_INT32 ? static_cast<float>(a->v32) : RealToFloat(a->val);
        const float fb = kb == KIND_INT32 ? static_cast<float>(b->v32) : RealToFloat(b->val);
        const float d = fa - fb;
        if (!(std::fabs(static_cast<double>(d)) > epsilon)) return 0;
        return d < 0 ? -1 : 1;
    }
    // Two bools were settled above, so at least one side is an int32 here.
    if ((ka == KIND_INT32 || ka == KIND_BOOL) && (kb == KIND_INT32 || kb == KIND_BOOL)) {
        const int32_t ia = ka == KIND_INT32 ? a->v32 : RealToInt32(a->val);
        const int32_t ib = kb == KIND_INT32 ? b->v32 : RealToInt32(b->val);
        if (ia == ib) return 0;
        const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(ia) - static_cast<uint32_t>(ib));
        return d < 0 ? -1 : 1;
    }
    const auto isNumber = [](uint32_t k) {
        return k == KIND_INT64 || k == KIND_INT32 || k == KIND_REAL || k == KIND_BOOL;
    };
    // A real loses its fraction here: int64 2 against real 2.9 gives 0.
    if ((ka == KIND_INT64 && isNumber(kb)) || (kb == KIND_INT64 && isNumber(ka)))
        return Sign64(AsInt64(a, ka), AsInt64(b, kb));

    if (ka == KIND_STRING && kb == KIND_STRING) {
        if (!a->pRefString || !b->pRefString) return 1;
        const char* ta = a->pRefString->text;
        const char* tb = b->pRefString->text;
        if (!ta && !tb) return 0;
        // A null text equals an empty one; against other text the answer is 1 whichever side is
        // null.
        if (!ta) return tb[0] == 0 ? 0 : 1;
        if (!tb) return ta[0] == 0 ? 0 : 1;
        const int c = std::strcmp(ta, tb);  // compares the bytes as unsigned
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Arrays match by identity, not contents, and two null arrays give 1.
    if (ka == KIND_ARRAY && kb == KIND_ARRAY) return (a->pArray && a->pArray == b->pArray) ? 0 : 1;
    if (ka == KIND_PTR && kb == KIND_PTR) {
        const uintptr_t pa = reinterpret_cast<uintptr_t>(a->ptr);
        const uintptr_t pb = reinterpret_cast<uintptr_t>(b->ptr);
        if (pa == pb) return 0;
        return pa < pb ? 1 : -1;  // pointers order by descending address
    }
    if (ka == KIND_UNDEFINED && kb == KIND_UNDEFINED) return 0;
    return ka == KIND_REAL ? -1 : 1;
}

void DsSetPrecision(double x) { g_DsPrecision = std::fabs(x); }
