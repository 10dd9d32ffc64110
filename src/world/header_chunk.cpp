/*
 * Turns the header chunk of a game data file into the global header record, in two passes that
 * share one parser. HeaderScan comes first: it remembers the block's bounds, passes the header,
 * code, string and variable chunks to their readers, keeps the names, sets the runtime flags and
 * registers the built-ins. Header_Store relies on those bounds and adds the identifier, id seeds,
 * room order and game speed. The record owns its name copies but points into the block for the
 * payload and room order, so the block must outlive their use.
 */
#include "world/header_chunk.h"

#include "value/script/runtime_state.h"

#include <cstring>
#include <initializer_list>

#include "value/abi/runtime_error.h"
#include "value/abi/variable_names.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "world/code_chunks.h"
#include "world/running_game.h"
#include "foundation/data_bytes.h"
#include "runner/function_groups.h"
#include "value/garbage_collector.h"

// Borrowed pointers: nothing here frees the block, and Header_Reset only forgets it.
uint8_t* g_pGameFileStart = nullptr;
const uint8_t* g_pGameFileEnd = nullptr;
bool g_UseSteam = false;
int32_t g_ResourceFunctionLevel = 800;
TimingSource g_GameTimer{};

namespace {

constexpr int32_t kDefaultDebuggerPort = 6502;
constexpr uint32_t kSteamFlag = 1u << 12;
constexpr uint32_t kScriptObjectsFlag = 1u << 15;

// The header fields of one chunk, read and checked before any is kept.
struct ParsedHeader {
    int32_t version;
    bool debugOff;
    uint32_t configName, projectName, displayName;  // file offsets, 0 for none
    int32_t lastInstanceId, lastTileId, gameId;
    uint8_t identifier[16];
    bool hasWindow;  // v >= 8
    int32_t width, height;
    uint32_t flags;
    bool newRuntime;
    int64_t value64;
    uint64_t featureBits;
    uint32_t steamAppId;
    int32_t debuggerPort;
    // A word index, not a byte offset; multiply by 4 before adding it to the payload.
    uint32_t roomOrderWord;
    uint32_t roomOrderCount;
    bool hasGameSpeed;
    uint32_t gameSpeedWord;
};

// The word where the room order's count stands, by bytecode version; every
// other field of that version lies before it.
uint32_t RoomOrderWord(int32_t v) {
    // The count moves back as versions add fields before it: version 10 puts the display name in
    // word 25, so its count stands in word 26. ParseHeader bounds its reads by this number, so a
    // new field needs a matching change here.
    if (v <= 7) return 11;
    if (v <= 9) return 25;
    if (v == 10) return 26;
    if (v == 11) return 28;
    if (v == 12) return 30;
    if (v == 13) return 31;
    return 32;
}

int64_t Assemble64(uint32_t low, uint32_t high) {
    return static_cast<int64_t>(static_cast<int32_t>(low)) | static_cast<int64_t>(static_cast<uint64_t>(high) << 32);
}

// Writes only to h, so a caller can drop a damaged header without having touched the global
// record. After a false result h may be partly filled.
bool ParseHeader(const char* id, const uint8_t* p, uint32_t size, const uint8_t* file, uint64_t fileSize,
                 ParsedHeader& h) {
    if (size < 4) return ReportBadChunk(id, "%u bytes hold no header", size);
    h = ParsedHeader{};
    h.debugOff = p[0] != 0;
    h.version = p[1];
    // Only whole words count. Version 14 needs words 0 to 32, so 132 bytes pass and 131 are
    // refused; after this test the fixed word reads below stay in bounds.
    if (size / 4 < RoomOrderWord(h.version) + 1) {
        return ReportBadChunk(id, "%u bytes are too few for a header of bytecode version %d", size, h.version);
    }
    auto word = [&](uint32_t i) { return LoadU32(p + 4 * i); };
    h.configName = word(2);
    h.lastInstanceId = static_cast<int32_t>(word(3));
    h.lastTileId = static_cast<int32_t>(word(4));
    h.gameId = static_cast<int32_t>(word(5));
    // Bytes 24 to 39 are words 6 to 9, which is why the next field is word 10.
    memcpy(h.identifier, p + 24, 16);
    h.projectName = word(10);
    // Values for versions that lack the fields. Flags of 2 leave bits 12 and 15 clear, so a header
    // below version 8 asks for neither Steam nor script objects.
    h.width = 800;
    h.height = 480;
    h.flags = 2;
    h.featureBits = ~0ull;
    h.debuggerPort = kDefaultDebuggerPort;
    if (h.version >= 8) {
        // Below version 8 word 11 is the room count, not the runtime marker.
        h.newRuntime = static_cast<int32_t>(word(11)) > 1;
        h.hasWindow = true;
        h.width = static_cast<int32_t>(word(15));
        h.height = static_cast<int32_t>(word(16));
        h.flags = word(17);
    }
    if (h.version >= 10) h.displayName = word(25);
    if (h.version >= 11) h.value64 = Assemble64(word(26), word(27));
    if (h.version >= 12) h.featureBits = static_cast<uint64_t>(Assemble64(word(28), word(29)));
    if (h.version >= 13) h.steamAppId = word(30);
    if (h.version >= 14) h.debuggerPort = static_cast<int32_t>(word(31));
    // Offset 0 means no name and is passed over. CopyFileText runs strlen without a limit of its
    // own, so it depends on this check.
    for (uint32_t name : {h.configName, h.projectName, h.displayName}) {
        if (name != 0 && !NameFits(file, fileSize, name)) {
            return ReportBadChunk(id, "a name offset (%u) points outside the file", name);
        }
    }
    h.roomOrderWord = RoomOrderWord(h.version);
    h.roomOrderCount = word(h.roomOrderWord);
    // Cannot wrap, as the size test above guarantees the count word. A version 14 header of 160
    // bytes has 40 words, which leaves room for 7 room indices.
    const uint32_t wordsLeft = size / 4 - (h.roomOrderWord + 1);
    if (h.roomOrderCount > wordsLeft) {
        return ReportBadChunk(id, "the room order of %u rooms runs past the header's end", h.roomOrderCount);
    }
    if (h.version >= 14 && h.newRuntime) {
        // Ten reserved words follow the room order, then the game speed.
        const uint64_t speedWord = 43ull + h.roomOrderCount;
        if (speedWord >= size / 4) return ReportBadChunk(id, "the game speed lies past the header's end");
        h.hasGameSpeed = true;
        h.gameSpeedWord = static_cast<uint32_t>(speedWord);
    }
    return true;
}

char* CopyFileText(const uint8_t* file, uint32_t offset) {
    if (offset == 0) return nullptr;
    const char* text = reinterpret_cast<const char*>(file + offset);
    size_t len = strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, text, len + 1);
    return copy;
}

// Frees the old text first, so the new one must not be the pointer the field already holds.
void ReplaceText(char** field, char* text) {
    MM_FREE(*field);
    *field = text;
}

// Parses into a local first, so a damaged chunk leaves the record as it was.
bool ScanHeaderChunk(const char* id, const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    NullConsole->Output("Get Header Information\n");
    ParsedHeader h;
    if (!ParseHeader(id, payload, size, file, fileSize, h)) return false;
    GameHeaderInfo& g = g_GameHeader;
    g.header = payload;
    g.headerSize = size;
    g.bytecodeVersion = h.version;
    g.debugOff = h.debugOff;
    ReplaceText(&g.configName, CopyFileText(file, h.configName));
    ReplaceText(&g.projectName, CopyFileText(file, h.projectName));
    g.gameId = h.gameId;
    // Only ever switches Steam on; a true value set earlier survives a header without the flag.
    if ((h.flags & kSteamFlag) != 0 || g_LaunchedByGame) g_UseSteam = true;
    if (h.version >= 10) ReplaceText(&g.displayName, CopyFileText(file, h.displayName));
    g.value64 = h.value64;
    g.featureBits = h.featureBits;
    g.steamAppId = h.steamAppId;
    g.debuggerPort = h.debuggerPort;
    if (h.hasWindow) {
        g.windowWidth = h.width;
        g.windowHeight = h.height;
        g.windowFlags = h.flags;
        // Clears just the full screen bit: 0x1001 becomes 0x1000.
        if (g_CommandLine.inAWindow) g.windowFlags &= ~1u;
        g_ScriptObjectRuntime = (h.flags & kScriptObjectsFlag) != 0;
        g_GCEnabled = g_ScriptObjectRuntime;
    }
    g_CodeFormatNew = h.version > 14;
    g_ResourceFunctionLevel = 800;
    NullConsole->Output("InitQNLFunctions\n");
    g_NewRuntime = h.newRuntime;
    // Runs after the runtime flags and the resource level are set, so a group that reads them
    // while registering sees this game's values.
    InitQNLFunctions();
    return true;
}

// The names are freed before the record is overwritten, since the assignment would lose their
// pointers. The values set afterwards are the defaults that are not zero.
void ResetHeaderValues() {
    GameHeaderInfo& g = g_GameHeader;
    MM_FREE(g.configName);
    MM_FREE(g.projectName);
    MM_FREE(g.displayName);
    g = GameHeaderInfo{};
    g.windowWidth = 800;
    g.windowHeight = 480;
    g.windowFlags = 2;
    g.featureBits = ~0ull;
    g.debuggerPort = kDefaultDebuggerPort;
}

// The static object's constructor fills in the defaults during static initialisation, with no call
// needed.
struct HeaderDefaults {
    HeaderDefaults() { ResetHeaderValues(); }
} s_headerDefaults;

}  // namespace

bool HeaderScan(uint8_t* data, uint64_t size) {
    g_pGameFileStart = data;
    // Null data gets a null end too, so GameFileSize gives 0.
    g_pGameFileEnd = data != nullptr ? data + size : nullptr;
    if (!Container_Check(data, size, "The game data file")) return false;
    // The first chunk follows the container's own 8 bytes; Container_NextChunk advances the offset
    // from there.
    uint64_t offset = 8;
    ChunkView chunk;
    ChunkStep step;
    while ((step = Container_NextChunk(data, size, &offset, &chunk)) == ChunkStep::Chunk) {
        // An empty chunk is passed over, not treated as damage, even when it is a header.
        if (chunk.size == 0) continue;
        const uint8_t* payload = data + chunk.payload;
        bool ok = true;
        switch (chunk.id) {
            case ChunkId("GEN8"):
            case ChunkId("GEN7"):
            case ChunkId("GENL"):
                ok = ScanHeaderChunk(ChunkIdText(chunk.id).text, payload, chunk.size, data, size);
                break;
            case ChunkId("CODE"):
                NullConsole->Output("Code_Load()\n");
                ok = Code_Scan(payload, chunk.size, data, size);
                break;
            case ChunkId("STRG"):
                NullConsole->Output("ID_STRG\n");
                ok = Strings_Scan(payload, chunk.size, data, size);
                break;
            case ChunkId("VARI"):
                NullConsole->Output("VARI_Load()\n");
                ok = VARI_Load(payload, chunk.size, data, size);
                break;
            default:
                break;
        }
        // Stops at the first bad chunk; what earlier chunks have set stays in place.
        if (!ok) return false;
    }
    // The loop also ends when a step is neither a chunk nor the end, and that counts as failure.
    return step == ChunkStep::End;
}

// Needs an earlier HeaderScan, whose block bounds it uses to check the name offsets again. The
// name copies themselves are left alone.
bool Header_Store(const uint8_t* payload, uint32_t size, const char* chunkId) {
    const uint8_t* file = g_pGameFileStart;
    const uint64_t fileSize = GameFileSize();
    ParsedHeader h;
    if (!ParseHeader(chunkId, payload, size, file, fileSize, h)) return false;
    GameHeaderInfo& g = g_GameHeader;
    g.header = payload;
    g.headerSize = size;
    g.bytecodeVersion = h.version;
    g.gameId = h.gameId;
    memcpy(g.identifier, h.identifier, sizeof(g.identifier));
    g.lastInstanceId = h.lastInstanceId;
    g.lastTileId = h.lastTileId;
    if (h.hasWindow) {
        g.windowWidth = h.width;
        g.windowHeight = h.height;
        g.windowFlags = h.flags;
        if (g_CommandLine.inAWindow) g.windowFlags &= ~1u;
    }
    g.roomOrderCount = h.roomOrderCount;
    // Skips the count word: in version 14 the first room index is at byte 4 * 33 = 132.
    g.roomOrder = payload + 4 * (h.roomOrderWord + 1);
    g.loaded = true;
    // Object mode: the script runtime is built with the header.
    if (h.hasWindow && (h.flags & kScriptObjectsFlag) != 0) JS_Init();
    if (h.hasGameSpeed) {
        g.gameSpeedWord = payload + 4 * h.gameSpeedWord;
        uint32_t bits = LoadU32(g.gameSpeedWord);
        float speed;
        // The word holds the bits of a float, so they are copied, not converted: 0x42700000
        // becomes 60.0. Without a speed word the timer keeps its rate.
        memcpy(&speed, &bits, sizeof(speed));
        g.gameSpeed = speed;
        Timing_SetTargetFPS(&g_GameTimer, g.gameSpeed);
    }
    return true;
}

// Gives -1 past the end of the order, and also before a header is stored or after Header_Reset.
int32_t Header_RoomOrderAt(uint32_t i) {
    if (g_GameHeader.roomOrder == nullptr || i >= g_GameHeader.roomOrderCount) return -1;
    return static_cast<int32_t>(LoadU32(g_GameHeader.roomOrder + 4 * i));
}

void Header_Reset() {
    ResetHeaderValues();
    g_pGameFileStart = nullptr;
    g_pGameFileEnd = nullptr;
    g_NewRuntime = false;
    g_ResourceFunctionLevel = 800;
}
