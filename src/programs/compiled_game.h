// The compiled game's side of the program's start: every unit linked, then
// the game's record installed for the loader.
#pragma once

// False, after naming each missing unit on standard error, when the program
// lacks units of the game.
bool CompiledGame_Prepare();
