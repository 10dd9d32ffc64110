// What the ds_* built-ins share: turning an index argument into a structure
// (reporting a bad one) and writing results.
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"
#include "value/ds/ds_common.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

// Argument i as a 32-bit integer, as ZRGetInt32 gives it; the real that
// indexes and positions nearly always are converts here, without the call.
inline int32_t DsIntArg(RValue* args, int i)
{
    const RValue& a = args[i];
    if ((a.kind & KIND_MASK) == KIND_REAL && a.val > -2147483649.0 && a.val < 2147483648.0)
        return static_cast<int32_t>(a.val);  // truncated, as the getter does
    return ZRGetInt32(args, i);
}

// The structure named by argument i of its kind, or null after "Data
// structure with index does not exist.".
template <typename T>
inline T* DsArgFrom(T* (*get)(int32_t), RValue* args, int i)
{
    T* structure = get(DsIntArg(args, i));
    if (structure == nullptr) DsReportMissing();
    return structure;
}

template <typename T>
inline T* DsIndexFrom(T* (*get)(int32_t), int32_t index)
{
    T* structure = get(index);
    if (structure == nullptr) DsReportMissing();
    return structure;
}

// The result becomes the real d (its old payload released).
inline void DsResultReal(RValue& result, double d) { DsSetReal(&result, d); }

// The result becomes undefined (its old payload released).
inline void DsResultUndefined(RValue& result) { DsReleaseSlot(&result); }

// The result becomes a copy of the value with its whole kind word.
inline void DsResultCopy(RValue& result, const RValue* value) { ValueAssign(&result, value); }

// A copy of the value without the list and map marks, or undefined for null.
inline void DsResultUnmarked(RValue& result, const RValue* value)
{
    if (value == nullptr) {
        DsResultUndefined(result);
        return;
    }
    ValueAssign(&result, value);
    result.kind &= KIND_MASK;
}

// The result becomes a new string holding the text, which is then freed.
void DsResultTakeText(RValue& result, char* text);

// The legacy flag of the read built-ins: exactly three arguments and the
// third above 0 as an integer.
inline bool DsLegacyFlagInt(int argc, RValue* args) { return argc == 3 && DsIntArg(args, 2) > 0; }

// Routines of each family, for the registration table.
#define DS_BUILTIN(name)                                                                                \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,                      \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)
