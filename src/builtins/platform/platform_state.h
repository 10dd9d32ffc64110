// The platform group's state that the runner core reads and its hooks: the
// launch of another game (zrg_player_run), the release mode, and the hooks
// of every step and of the game's end.
#pragma once
#include <cstdint>

// A game to launch (null: none), set by zrg_player_run; the runner core
// ends the current game at the end of the tick and starts this one, with
// the current game to return to.
struct PlayerLaunchRequest {
    char* game;
    char* saveDirectory;
    char* argument;  // zrg_player_run's resolved second argument, kept only
};
extern PlayerLaunchRequest g_PlayerLaunch;
void PlayerLaunch_Clear();

// Creates the queued-script lock (the group's registration).
void PlatformFunctions_Start();
// Every step, right after input: the achievement cache's step, then the
// pause report (a requested pause is seen by os_is_paused for one step).
void PlatformFunctions_Step();
// A pause reported by the system (the window lost the keyboard focus), and
// its withdrawal (the window has it again) before a step has seen it.
void PlatformFunctions_RequestPause();
void PlatformFunctions_WithdrawPause();
// Every asynchronous-event phase: runs the script calls queued by extensions
// (a ds_queue of script index, argument count and arguments), if any.
void PlatformFunctions_RunQueuedScripts();
void PlatformFunctions_SetScriptQueue(int32_t queue);
// Every game end: the achievement cache is saved.
void PlatformFunctions_Release();

// qnl_release_mode: validate false selects the fast forms of the grid and
// vertex accessors, true the validating ones.
void SetReleaseMode(bool validate);
bool ReleaseModeOn();
// The mode switch behind it: stores the grid's checking flag and puts the
// checked (or fast) routines of ds_grid_set, ds_grid_get and the 14 vertex
// accessors under their names.
void SetAccessCheckingMode(bool checked);
