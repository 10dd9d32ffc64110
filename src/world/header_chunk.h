// The header chunk (GEN8; the older GEN7 and GENL share its layout) and the
// header scan: the first walk over a freshly read game data file, which takes
// the header fields, the code, string and variable chunks' lists, and
// registers every built-in function group.
#pragma once
#include <cstdint>

#include "foundation/timing.h"

struct GameHeaderInfo {
    const uint8_t* header;   // payload of the header chunk, inside the game data
    uint32_t headerSize;
    int32_t bytecodeVersion;
    bool debugOff;           // no debugger messages, no profiler
    char* configName;        // copies (memory manager), null when the offset is 0
    char* projectName;
    char* displayName;
    int32_t gameId;
    uint8_t identifier[16];
    int32_t lastInstanceId;  // seeds of the room module's id counters
    int32_t lastTileId;
    int64_t value64;
    uint64_t featureBits;    // all bits set below version 12
    uint32_t steamAppId;
    int32_t debuggerPort;    // 6502 unless the header gives one
    int32_t windowWidth;     // also the application surface's size
    int32_t windowHeight;
    uint32_t windowFlags;    // bit 0 full screen, bit 12 Steam, bit 15 script objects
    // Header word 11 greater than 1 (version 8 and above), set by the header
    // scan before any chunk is read: the newer data format with layers,
    // cameras, the collision tree and the other newer behaviours, read by
    // every floor as g_NewRuntime.
    bool newRuntime;
    bool loaded;             // the header store has run
    // The room order, checked to lie inside the header: count and the first
    // u32 room index (little-endian words, not aligned).
    uint32_t roomOrderCount;
    const uint8_t* roomOrder;
    // The game speed word (v >= 14 with the new runtime), else null.
    const uint8_t* gameSpeedWord;
    double gameSpeed;
};
// A member of the record of the running game (world/running_game.h).
extern GameHeaderInfo& g_GameHeader;

// Start and end of the game data block that the header scan walked; every
// file offset inside a chunk is resolved against the start.
extern uint8_t* g_pGameFileStart;
extern const uint8_t* g_pGameFileEnd;
inline uint64_t GameFileSize() { return static_cast<uint64_t>(g_pGameFileEnd - g_pGameFileStart); }

// The header's newer-format flag (GameHeaderInfo::newRuntime), the one every
// floor reads.
extern bool& g_NewRuntime;
// Steam is in use: "-steam", header flag bit 12, or a game launched by another.
extern bool g_UseSteam;
// Below 800 the resource built-ins take their older argument counts.
extern int32_t g_ResourceFunctionLevel;
// The game's frame timer; the header store sets its target rate from the
// game speed.
extern TimingSource g_GameTimer;

// Walks the block and takes what the start-up needs. False, after a message
// on the error console, when the container or a chunk it reads is damaged;
// nothing is registered when the container itself is damaged.
bool HeaderScan(uint8_t* data, uint64_t size);
// The chunk loop's reader of GEN8, GEN7 and GENL: the fields the running game
// uses. The payload lies inside the block the header scan walked.
bool Header_Store(const uint8_t* payload, uint32_t size, const char* chunkId = "GEN8");
// The room index at position i of the room order (i < roomOrderCount).
int32_t Header_RoomOrderAt(uint32_t i);
// Frees the kept names and clears every header value (a new game file).
void Header_Reset();
