// The end of a game: the game end when it has not happened yet, the release
// of every module's state in a fixed order, and the command line of a chained
// game (the "-exit" game to return to).
#pragma once

// Called by the shell once the running flag is clear or the application quits.
void RunnerEndGame();
// Releases the state of every module that exists, in order.
void ResetGameSystems();
// Prepares the next game's runner command line when there is one; true then
// (the shell's start-pending flag is set).
bool PrepareChainedGame();
// The game that zrg_player_run asked for, at the end of the tick: the runner
// starts again with "-game" and that game, then "-exit" and this game, so
// that this one runs again when the launched one ends. True when a launch
// was pending (the caller ends the running game).
bool PrepareLaunchedGame();
