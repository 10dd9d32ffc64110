// The platform group's own state and hooks: the pause report, the release
// mode switch, launching another game, the queued script calls of
// extensions, and the group's per-step and game-end hooks.
#include "builtins/platform/platform_state.h"

#include <cstring>
#include <vector>

#include "value/abi/builtin_result.h"
#include "builtins/file/file_internal.h"
#include "builtins/platform/achievement_cache.h"
#include "builtins/platform/zarn_sections.h"
#include "foundation/console.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "foundation/mutex.h"
#include "platform/engine_state.h"
#include "platform/paths.h"
#include "world/command_line.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "graphics/vertex_buffers.h"
#include "value/ds/builtins/ds_builtins.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_pool.h"
#include "value/ds/ds_queue.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "vm/script.h"

// Holds the pieces of platform state that outlive a single script call and the hooks through which
// the runner advances them. Script handlers mostly record a wish, such as a game to launch or an
// access mode, and the runner acts on it or reads it later. Pauses pass through two flags, so that
// a request arriving at any moment shows up for whole steps. Queued script calls are drained one
// at a time, with the data structure lock held only while a call is taken off the queue.
PlayerLaunchRequest g_PlayerLaunch{};

namespace {

// A request waiting for the next step. Scripts do not see this flag, only s_paused, which
// PlatformFunctions_Step derives from it.
bool s_pauseRequested = false;
bool s_paused = false;
// Only a record for ReleaseModeOn; the accessors themselves are switched by SetAccessCheckingMode.
bool s_releaseMode = false;
Mutex* s_callbackMutex = nullptr;
// Index of the ds_queue that holds the calls; a negative number means no queue has been set.
int32_t s_scriptQueue = -1;

// A null text is copied as an empty one, so a slot filled through here does not look like an empty
// slot.
char* Copy(const char* text) { return FileCopyText(text != nullptr ? text : ""); }

// Takes ownership of the new text and frees the old one first. The new text must therefore not be
// the slot's own pointer, and must come from the memory manager that MM_FREE belongs to.
void Replace(char** slot, char* text) {
    MM_FREE(*slot);
    *slot = text;
}

void F_OsIsPaused(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, s_paused ? 1 : 0); }
void F_WindowHasFocus(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, 1); }

// The script's sense is the reverse of the parameter's: 1 asks for release mode, which means
// validate is false, and 0 brings the checks back.
void F_ReleaseMode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // A NaN is no request for the fast forms.
    SetReleaseMode(!(ZRGetReal(args, 0) >= 0.5));
    RValue_Free(&result);
    RValue_SetUndefined(&result);
}

// Only records the launch; the current game keeps running when this returns. If the file is not
// found, an earlier request is left in place, because the slots are not touched until the file has
// been located.
void F_PlayerRun(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* game = ZRGetString(args, 0);
    const char* directory = ZRGetString(args, 1);
    RValue_Free(&result);
    RValue_SetUndefined(&result);
    char resolved[kPathAreaSize];
    // The save area is searched before the bundle, so a downloaded or written file wins over a
    // shipped one of the same name.
    if (SaveAreaHasFile(game)) {
        ResolveSavePath(resolved, game, sizeof resolved);
    } else if (BundleHasFile(game)) {
        ResolveBundlePath(resolved, game, sizeof resolved);
    } else {
        // Launching a file that is nowhere would end this game for nothing.
        DebugConsole->Output("zrg_player_run: the game file \"%s\" does not exist; nothing launched\n",
                             game != nullptr ? game : "");
        return;
    }
    char argument[kPathAreaSize];
    // The second argument does not choose the save directory. It is resolved and kept as the
    // argument, while the save directory below is the one currently in use.
    ResolveSavePath(argument, directory, sizeof argument);
    Replace(&g_PlayerLaunch.argument, Copy(argument));
    Replace(&g_PlayerLaunch.saveDirectory, Copy(GetSaveAreaDirectory()));
    // Set last, because a non-null game is what marks a request: by then the other two slots
    // belong to the same launch.
    Replace(&g_PlayerLaunch.game, Copy(resolved));
    DebugConsole->Output("Launching game from zrg_player_run..\n");
}

void F_PlayerRestarted(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Result_SetNumber(result, g_EngineFlags.playerRestarted ? 1 : 0);
}

void F_PlayerLaunchArgs(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetString(&result, g_CommandLine.launchArgs != nullptr ? g_CommandLine.launchArgs : "");
}

const BuiltinEntry kPauseFunctions[] = {
    {"os_is_paused", F_OsIsPaused, 0, 0},
    {"Zarn_OSPauseEvent", F_OsIsPaused, 0, 0},
    {"window_has_focus", F_WindowHasFocus, 0, 0},
};

const BuiltinEntry kReleaseModeFunctions[] = {
    {"qnl_release_mode", F_ReleaseMode, 1, 0},
};

const BuiltinEntry kPlayerLaunchFunctions[] = {
    {"zrg_player_run", F_PlayerRun, 4, 0},
    {"zrg_player_restarted", F_PlayerRestarted, 0, 0},
    {"zrg_player_launch_args", F_PlayerLaunchArgs, 0, 0},
};

// Takes the head of the queue with a reference of its own.
bool TakeHead(CDS_Queue* queue, RValue* out) {
    // The pointer refers to the queue's own storage, so the value is copied out at once, before
    // the queue can change. Callers hold the data structure lock for this reason.
    RValue* head = queue->Dequeue();
    if (head == nullptr) return false;
    // Gives the target a defined state before ValueCopy writes over it.
    RValue_SetUndefined(out);
    ValueCopy(out, head);
    return true;
}

}  // namespace

// Harmless to repeat: the mutex is created once and then kept, which lets
// PlatformFunctions_RunQueuedScripts call this as a safeguard.
void PlatformFunctions_Start() {
    if (s_callbackMutex == nullptr) s_callbackMutex = new Mutex("comsqnlcallbacks");
}

// A pause lasts one step: requested before step 1, it reads as paused after step 1 and is
// withdrawn by step 2. The request is tested first, so a new one arriving while paused extends the
// pause by another step.
void PlatformFunctions_Step() {
    AchievementCache_Step();
    if (s_pauseRequested) {
        DebugConsole->Output("Pause event has been registered for this frame\n");
        s_paused = true;
        s_pauseRequested = false;
    } else if (s_paused) {
        DebugConsole->Output("Pause event has been unregistered\n");
        s_paused = false;
    }
}

void PlatformFunctions_RequestPause() { s_pauseRequested = true; }
// Cancels only a request that no step has seen. Once s_paused is set, the next step ends the pause
// instead.
void PlatformFunctions_WithdrawPause() { s_pauseRequested = false; }

void PlatformFunctions_SetScriptQueue(int32_t queue) { s_scriptQueue = queue; }

// Each queued call is a script index, an argument count, then the arguments. The values 12, 2,
// "a", 5 run script 12 with "a" and 5. The loop goes on until the queue is empty, so calls queued
// by a running script are run in the same phase.
void PlatformFunctions_RunQueuedScripts() {
    if (s_scriptQueue < 0) return;
    PlatformFunctions_Start();
    s_callbackMutex->Lock();
    for (;;) {
        RValue script;
        std::vector<RValue> values;
        {
            // The block around this ends the lock before the script runs, so the script is not
            // executed with the data structures locked.
            DsMutexLockScoped lock;
            // Looked up again for each call, because a script that just ran may have destroyed the
            // queue.
            CDS_Queue* queue = DsQueueGet(s_scriptQueue);
            if (queue == nullptr || queue->Empty() || !TakeHead(queue, &script)) break;
            // A head that is not a real, or is negative, cannot be a script index. Only that one
            // value is dropped, and the next value is then tried as an index.
            if (RValue_Kind(script) != KIND_REAL || script.val < 0) {
                RValue_Free(&script);
                continue;
            }
            RValue count;
            // A queue that ends after the index gives a count of 0, so the script runs without
            // arguments.
            const int32_t n = TakeHead(queue, &count) ? RValue_ToInt32(&count) : 0;
            RValue_Free(&count);
            for (int32_t i = 0; i < n; ++i) {
                RValue v;
                // The queue may hold fewer values than the count promises. With a count of 3 and
                // two values left, the script gets two, since the block below uses the number
                // actually taken.
                if (!TakeHead(queue, &v)) break;
                values.push_back(v);
            }
        }
        // Points into the vector's storage, so values must not grow or shrink until the script has
        // returned.
        ScriptArguments block{static_cast<int32_t>(values.size()), values.data()};
        RValue result;
        RValue_SetUndefined(&result);
        // A run-time error in the script takes the engine's error path.
        Script_Perform(static_cast<int32_t>(script.val), nullptr, nullptr, block.count, &result, &block);
        // Gives up the references TakeHead took. This has to wait until the script is done with
        // its arguments.
        for (RValue& v : values) RValue_Free(&v);
        RValue_Free(&result);
    }
    s_callbackMutex->Unlock();
}

// Only the achievement cache is written. The mutex, the queue index and the pause flags keep their
// values.
void PlatformFunctions_Release() {
    AchievementCache_Save();
}

// The flag and both sets of routines have to change together; switching one alone would leave
// grids and vertex buffers under different rules.
void SetAccessCheckingMode(bool checked) {
    g_DsCheckingFlag = checked;
    SetDsGridAccessMode(checked);
    SetVertexAccessMode(checked);
}

// The one place that changes the record and the accessors together. Calling SetAccessCheckingMode
// directly leaves ReleaseModeOn with its old answer.
void SetReleaseMode(bool validate) {
    s_releaseMode = !validate;
    SetAccessCheckingMode(validate);
}

bool ReleaseModeOn() { return s_releaseMode; }

// Frees the texts and returns the slots to null, which again means that no launch is pending.
void PlayerLaunch_Clear() {
    Replace(&g_PlayerLaunch.game, nullptr);
    Replace(&g_PlayerLaunch.saveDirectory, nullptr);
    Replace(&g_PlayerLaunch.argument, nullptr);
}

void InitPauseFunctions() { Function_AddTable(kPauseFunctions); }
void InitReleaseModeFunctions() {
    // Registration installs the checked forms: a chained game starts checked
    // whatever the game before it chose.
    s_releaseMode = false;
    g_DsCheckingFlag = true;
    Function_AddTable(kReleaseModeFunctions);
}
void InitPlayerLaunchFunctions() { Function_AddTable(kPlayerLaunchFunctions); }
