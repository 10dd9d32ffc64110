#include "builtins/game/run_command_state.h"

#include "builtins/game/saved_game.h"
#include "platform/paths.h"
#include "room/camera/room_view_variables.h"
#include "vm/builtin_vars/builtin_var_links.h"

void RunCommand_Reset() {
    GameScoreState* score = g_BuiltinVariableLinks.scoreState;
    if (score == nullptr) return;
    GameScoreState_Free(score);
    GameScoreState_Init(score);
}

void RunCommand_Init() {
    g_TransitionKind = 0;
    RunCommand_Reset();
}

void RunCommand_Release() {
    // The record lives as long as the program: it is left at its start
    // values, never half-cleared, for whatever reads it before the next game.
    RunCommand_Init();
    // A load queued in the last step names a buffer of the ended game; the
    // next game's buffer of that index must not be read as a save.
    SavedGame_Reset();
    // The next game's relative names resolve in its own folder, which its
    // load sets.
    SetWorkingDirectory(nullptr);
}
