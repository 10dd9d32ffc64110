// What the rest of the engine reaches of audio through hooks: the lookup of
// sound names as constants (the debug overlay's two audio views are wired
// with the other link tables).
#pragma once

void Audio_InstallLinks();
// Empties both sound systems' tables before a game's chunks are read.
void Audio_ResetForGameData();
