/*
 * Runs scripts by index or by function value, answers questions about them, and creates, edits and
 * measures timelines. Script execution copies its arguments into a local block, sets the global
 * argument count for the length of the call, and then restores the count and releases the copies.
 * Timeline edits go through FindTimeline and do nothing for a missing index, while the size
 * queries answer -1.
 */
#include <algorithm>

#include "builtins/resource/resource_builtins.h"
#include "builtins/resource/resource_support.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "runner/loop/timeline.h"
#include "value/abi/runtime_error.h"
#include "value/script/properties.h"
#include "value/script_object.h"
#include "vm/script.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"

using namespace resource_support;

namespace {

constexpr uint32_t kScriptObjectsFlag = 0x8000;
constexpr int kMaxScriptArguments = 16;

CTimeLine* FindTimeline(RValue* args) {
    const int32_t index = Int(args, 0);
    return TimeLine_Exists(index) ? TimeLine_Get(index) : nullptr;
}

// True only when the game's header has the flag set and the first argument is an object that holds
// a function. The kind is tested first, so JS_FunctionOf is asked about objects only.
bool CallsFunctionValue(int argc, RValue* args) {
    if ((g_GameHeader.windowFlags & kScriptObjectsFlag) == 0 || argc < 1) return false;
    return RValue_Kind(args[0]) == KIND_OBJECT && JS_FunctionOf(args[0]) != nullptr;
}

}  // namespace

// ----------------------------------------------------------------- scripts

RESOURCE_BUILTIN(F_ScriptExists) { SetReal(result, Script_Exists(Int(args, 0)) ? 1.0 : 0.0); }

RESOURCE_BUILTIN(F_ScriptGetName) {
    const int32_t index = Int(args, 0);
    SetText(result, Script_Exists(index) ? Script_IdToName(index) : "<undefined>");
}

RESOURCE_BUILTIN(F_ScriptGetText) {
    const CScript* script = Script_Data(Int(args, 0));
    if (script == nullptr) {
        SetText(result, "");
        return;
    }
    char* text = script->GetText();
    SetText(result, text);
    // GetText hands out the script's own text, or a block of its own.
    if (text != script->m_pSourceText) MM_FREE(text);
}

RESOURCE_BUILTIN(F_ScriptExecute) {
    if (CallsFunctionValue(argc, args)) {
        // The function value itself is args[0], so the callee's arguments start one further on and
        // number one fewer. The result is written directly, without the copying below.
        JS_CallMethod(self, &result, args[0], argc - 1, args + 1);
        return;
    }
    const int32_t index = argc > 0 ? Int(args, 0) : -1;
    if (!Script_Exists(index)) {
        Error_Show_Action("Trying to execute non-existing script.", false);
        return;
    }
    // Arguments past the fifteenth after the index are dropped.
    const int n = std::min(argc, kMaxScriptArguments);
    RValue block[kMaxScriptArguments];
    // Every slot is set, not just those that get an argument, because the release loop at the end
    // looks at all sixteen.
    for (RValue& v : block) RValue_SetUndefined(&v);
    // With argc 3, n is 3: args[1] and args[2] land in block[0] and block[1], and the script sees
    // a count of 2.
    for (int i = 1; i < n; ++i) ValueCopy(&block[i - 1], &args[i]);
    RValue local;
    RValue_SetUndefined(&local);
    // Scripts can call this built-in themselves, so the caller's count is kept and put back after
    // the call.
    const int32_t savedCount = g_ArgumentCount;
    g_ArgumentCount = n - 1;
    ScriptArguments arguments{n - 1, block};
    Script_Perform(index, self, other, n - 1, &local, &arguments);
    g_ArgumentCount = savedCount;
    if (g_CodeErrorFlag) Error_Show_Action(Error_GetLastText(), false);
    // The result is assigned before local is released, since the release may take away what local
    // holds. This also runs after a reported script error, so the clean-up is not skipped.
    ValueAssign(&result, &local);
    if (RValue_NeedsFree(local)) RValue_Free(&local);
    for (RValue& v : block) {
        if (RValue_NeedsFree(v)) RValue_Free(&v);
    }
}

// --------------------------------------------------------------- timelines

RESOURCE_BUILTIN(F_TimelineExists) { SetReal(result, TimeLine_Exists(Int(args, 0)) ? 1.0 : 0.0); }
RESOURCE_BUILTIN(F_TimelineGetName) { SetText(result, TimeLine_GetName(Int(args, 0))); }
RESOURCE_BUILTIN(F_TimelineAdd) { SetReal(result, TimeLine_Add()); }

RESOURCE_BUILTIN(F_TimelineDelete) {
    const int32_t index = Int(args, 0);
    if (!TimeLine_Exists(index)) {
        Error_Show_Action("Trying to delete non-existing timeline.", false);
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, TimeLine_Delete(index) ? 1.0 : 0.0);
}

RESOURCE_BUILTIN(F_TimelineMomentClear) {
    if (CTimeLine* t = FindTimeline(args)) t->ClearMoment(Int(args, 1));
}

RESOURCE_BUILTIN(F_TimelineClear) {
    if (CTimeLine* t = FindTimeline(args)) t->Clear();
}

RESOURCE_BUILTIN(F_TimelineMomentAdd) { DebugConsole->Output("timeline_moment_add :: deprecated function\n"); }

RESOURCE_BUILTIN(F_TimelineMomentAddScript) {
    if (CTimeLine* t = FindTimeline(args)) t->AddMomentScript(Int(args, 1), Int(args, 2));
}

RESOURCE_BUILTIN(F_TimelineSize) {
    const CTimeLine* t = FindTimeline(args);
    // A missing timeline gives -1, which keeps it apart from an empty one with 0 moments.
    SetReal(result, t != nullptr ? t->GetMomentCount() : -1.0);
}

RESOURCE_BUILTIN(F_TimelineMaxMoment) {
    const CTimeLine* t = FindTimeline(args);
    if (t == nullptr) {
        SetReal(result, -1.0);
        return;
    }
    const int32_t count = t->GetMomentCount();
    // The last entry stands for the largest time, which relies on the moments being in ascending
    // order. An empty timeline gives 0.
    SetReal(result, count > 0 ? t->GetMomentTime(count - 1) : 0.0);
}
