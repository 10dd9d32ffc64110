// The game data file: finding and reading it with its companions
// ("options.ini" and the ".zrdebug" side file), and the chunk loop that empties
// the resource tables, prepares the variable tables, creates the global
// object, hands every chunk to its reader and binds the compiled game's names.
#pragma once
#include <cstdint>

#include "value/script_object.h"
#include "world/running_game.h"

class IniFile;
class ZRObjectBase;
struct CompiledCodeRecord;

// The resolved path of the game file (null before one is chosen) and the first
// one this process loaded.
extern char* g_pGameFileName;
extern char* g_pFirstGameFileName;
// The whole file (g_pGameData, g_GameDataSize) is kept in the record of the
// running game. This size is the block size + 128.
extern uint32_t g_GameDataSizePlus;
// The "options.ini" looked for next to the game file, and the ini when found.
extern char* g_pOptionsIniPath;
extern IniFile* g_pOptionsIni;
// The TPAG payload, kept in place for the texture readers.
extern const uint8_t* g_pTPAG;
extern uint32_t g_TPAGSize;
// The global object and scope (g_pGlobalObject, g_pGlobalScope) live with
// the script objects: value/script_object.h.

// Locates and reads the game file. Without data it shows "Unable to find
// game!!: %s" and ends the process with status 1 (the game, when launched by
// another game).
void RunnerLoadGame();
// "LoadGameData()" on the start-up log, then the chunk loop over the loaded
// file; on failure "Failed to load the game" on the debug console.
bool LoadGameData();
// The chunk loop over a block that the header scan has walked. False when the
// block is missing or damaged, a chunk is damaged (the error console names
// it, and the walk stops), or an unknown chunk was met (the walk goes on).
bool LoadGameDataChunks(uint8_t* data, uint64_t size);

// One row of the chunk dispatch. A known id without a reader is accepted and
// passed over: the header scan reads it, or it holds nothing the runner uses.
struct ChunkContext {
    uint32_t id;
    const uint8_t* payload;
    uint32_t size;
    uint8_t* file;
    uint64_t fileSize;
};
struct ChunkReader {
    const char* id;
    bool (*read)(const ChunkContext& chunk);  // false: the chunk is damaged
};
extern const ChunkReader kChunkReaders[];
extern const int kChunkReaderCount;
const ChunkReader* FindChunkReader(uint32_t id);

// Forgets the loaded game: frees the game data block read from a file, the
// names, the record, the ini and its path. The global object stays.
void GameDataLoader_Reset();
