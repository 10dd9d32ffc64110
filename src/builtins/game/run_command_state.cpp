#include "builtins/game/run_command_state.h"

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
}
