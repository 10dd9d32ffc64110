/*
 * Turns the arguments of game code into the plain values that ExternalDefine, ExternalCall and
 * ExternalFree take. A definition yields an id, which the game hands back as the first argument of
 * each later call; -1 stands for a definition that failed. The general pair takes a variable
 * argument list and checks its length, while the numbered variants get their argument count from a
 * template parameter and share two templates.
 */
#include "builtins/misc/external_builtins.h"

#include "value/abi/builtin_result.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "vm/extension/external_call.h"
#include "vm/extension/native_shapes.h"

namespace {

constexpr int kTypeString = 1;

void ReportDefineFailure() { Error_Show_Action("Error defining an external function.", false); }

// The fixed-arity definitions: K argument types after the two names (K up to
// 4), or none for 5 to 8 reals; the result type last. A type of exactly 1
// is a text, anything else a real.
template <int K>
void DefineFixed(RValue& result, RValue* args)
{
    // The third value given to ExternalDefine below is fixed at 0; only external_define lets the
    // game choose it.
    const char* library = ZRGetString(args, 0);
    const char* function = ZRGetString(args, 1);
    int32_t flags[EXTERNAL_MAX_ARGUMENTS] = {};
    int resultAt = 2;
    // With K = 2 the types are args[2] and args[3] and the result type is args[4]. With K = 6 no
    // types are read, the flags stay 0 for reals, and the result type is args[2].
    if constexpr (K <= NATIVE_MAX_MIXED_ARGUMENTS) {
        for (int i = 0; i < K; ++i) flags[i] = ZRGetInt32(args, 2 + i) == kTypeString ? 1 : 0;
        resultAt = 2 + K;
    }
    const int32_t resultIsString = ZRGetInt32(args, resultAt) == kTypeString ? 1 : 0;
    const int32_t id = ExternalDefine(library, function, 0, K, flags, resultIsString);
    if (id == -1) ReportDefineFailure();
    // Written after a failure too, so the game sees -1 as the id.
    Result_SetNumber(result, id);
}

// args[0] holds the id from the definition, so the K values for the function start at args + 1.
template <int K>
void CallFixed(RValue& result, RValue* args)
{
    ExternalCall(ZRGetInt32(args, 0), K, args + 1, &result);
}

}  // namespace

void F_ExternalDefine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set first, so that each early return below leaves -1 as the id.
    Result_SetNumber(result, -1.0);
    if (argc < 5) {
        Error_Show_Action("Wrong number of arguments to external_define()", false);
        return;
    }
    const int32_t n = ZRGetInt32(args, 4);
    // Five leading arguments plus n types. Since argc is at least 5 here, this also turns away a
    // negative n, and the 64-bit sum cannot overflow for a huge one.
    if (int64_t(argc) != 5 + int64_t(n)) {
        Error_Show_Action("Wrong number of arguments to external_define()", false);
        return;
    }
    // Has to come before the loop, which writes n elements into an array of
    // EXTERNAL_MAX_ARGUMENTS.
    if (n > EXTERNAL_MAX_ARGUMENTS) {
        Error_Show_Action("DLL functions can have at most 16 arguments", false);
        return;
    }
    int32_t flags[EXTERNAL_MAX_ARGUMENTS] = {};
    for (int32_t i = 0; i < n; ++i) {
        const int32_t type = ZRGetInt32(args, 5 + i);
        // Above the mixed limit any type but 0 is refused; up to the limit a type such as 2 simply
        // counts as a real.
        if (n > NATIVE_MAX_MIXED_ARGUMENTS && type != 0) {
            Error_Show_Action("DLL functions with more than 4 arguments cannot have string arguments", false);
            return;
        }
        flags[i] = type == kTypeString ? 1 : 0;
    }
    const int32_t id = ExternalDefine(ZRGetString(args, 0), ZRGetString(args, 1), ZRGetInt32(args, 2), n, flags,
                                      ZRGetInt32(args, 3) == kTypeString ? 1 : 0);
    if (id == -1) ReportDefineFailure();
    Result_SetNumber(result, id);
}

void F_ExternalCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Without arguments the id becomes -1, so the function returns before argc - 1 could turn
    // negative.
    const int32_t id = argc > 0 ? ZRGetInt32(args, 0) : -1;
    if (id < 0) {
        Result_SetNumber(result, -1.0);
        return;
    }
    // A call with more arguments than any definition takes matches none.
    ExternalCall(id, argc - 1, args + 1, &result);
}

// Works on the library's name, not on an id from a definition, and writes no result.
void F_ExternalFree(RValue&, CInstance*, CInstance*, int, RValue* args) { ExternalFree(ZRGetString(args, 0)); }

void F_ExternalDefine0(RValue& r, CInstance*, CInstance*, int, RValue* a) { DefineFixed<0>(r, a); }
void F_ExternalDefine1(RValue& r, CInstance*, CInstance*, int, RValue* a) { DefineFixed<1>(r, a); }
void F_ExternalDefine2(RValue& r, CInstance*, CInstance*, int, RValue* a) { DefineFixed<2>(r, a); }
void F_ExternalDefine3(RValue& r, CInstance*, CInstance*, int, RValue* a) { DefineFixed<3>(r, a); }
void F_ExternalDefine4(RValue& r, CInstance*, CInstance*, int, RValue* a) { DefineFixed<4>(r, a); }
void F_ExternalDefine5(RValue& r, CInstance*, CInstance*, int, RValue* a) { DefineFixed<5>(r, a); }
void F_ExternalDefine6(RValue& r, CInstance*, CInstance*, int, RValue* a) { DefineFixed<6>(r, a); }
void F_ExternalDefine7(RValue& r, CInstance*, CInstance*, int, RValue* a) { DefineFixed<7>(r, a); }
void F_ExternalDefine8(RValue& r, CInstance*, CInstance*, int, RValue* a) { DefineFixed<8>(r, a); }
void F_ExternalCall0(RValue& r, CInstance*, CInstance*, int, RValue* a) { CallFixed<0>(r, a); }
void F_ExternalCall1(RValue& r, CInstance*, CInstance*, int, RValue* a) { CallFixed<1>(r, a); }
void F_ExternalCall2(RValue& r, CInstance*, CInstance*, int, RValue* a) { CallFixed<2>(r, a); }
void F_ExternalCall3(RValue& r, CInstance*, CInstance*, int, RValue* a) { CallFixed<3>(r, a); }
void F_ExternalCall4(RValue& r, CInstance*, CInstance*, int, RValue* a) { CallFixed<4>(r, a); }
void F_ExternalCall5(RValue& r, CInstance*, CInstance*, int, RValue* a) { CallFixed<5>(r, a); }
void F_ExternalCall6(RValue& r, CInstance*, CInstance*, int, RValue* a) { CallFixed<6>(r, a); }
void F_ExternalCall7(RValue& r, CInstance*, CInstance*, int, RValue* a) { CallFixed<7>(r, a); }
void F_ExternalCall8(RValue& r, CInstance*, CInstance*, int, RValue* a) { CallFixed<8>(r, a); }
