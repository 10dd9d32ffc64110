// The game-wide values of the run-time commands: score, lives and health with
// their display settings and captions, the cursor sprite and the transition
// kind. They start at module initialisation, start again with every game
// start (a restart too) and are released when the game is released.
#pragma once

// Module defaults (start-up of every game's modules).
void RunCommand_Init();
// Score, lives, health, captions and cursor sprite back to their start values
// (game start).
void RunCommand_Reset();
// Frees the captions and puts every value back to its start (release at the
// game's end; the record itself lives as long as the program); drops a saved
// game the ended game queued for loading and forgets its working directory,
// so that a chained game reads neither.
void RunCommand_Release();
