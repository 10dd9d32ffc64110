// Saved games: the whole game state (game-wide values, globals, cameras,
// kept rooms with their tiles and instances, the virtual keys, the globals
// made at run time) as typed values in a buffer, written at once and loaded
// at the start of the next step.
#pragma once
#include <cstdint>

class CInstance;
class IBuffer;
struct RValue;

// The step's counters, owned by the main loop, and the size of the timeline
// table, which the runner keeps (a save's timeline indexes are checked
// against it).
struct SavedGameLinks {
    int64_t* stepCounter;
    bool* drawEventsEnabled;
    int32_t (*timelineCount)();
};
extern SavedGameLinks g_SavedGameLinks;

// Writes the saved game into the buffer of the index at its position; false
// when there is no such buffer.
bool GameSaveToBuffer(int32_t index);
// Writes the saved game to a file in the save area through a temporary file,
// so that a failed write leaves the previous file as it was.
bool GameSave(const char* name);
// Queues the file (save area, else bundle) for the next step.
void GameLoad(const char* name);
// Queues the game's buffer of the index (kept by the game).
bool GameLoadFromBuffer(int32_t index);
// Applies the queued load. The whole buffer is read and checked before the
// running game is touched: a damaged one leaves the game as it was, with a
// warning. True when a load was applied.
bool GameApplyQueuedLoad();
// Drops a queued load (game end, tests).
void SavedGame_Reset();

// The reader of the instance records inside room records.
CInstance* SavedGame_ReadInstance(IBuffer* buffer);

#define SAVED_GAME_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
SAVED_GAME_BUILTIN(F_GameSave);
SAVED_GAME_BUILTIN(F_GameLoad);
SAVED_GAME_BUILTIN(F_GameSaveBuffer);
SAVED_GAME_BUILTIN(F_GameLoadBuffer);
#undef SAVED_GAME_BUILTIN
