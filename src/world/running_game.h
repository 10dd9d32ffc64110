// The record of the running game: the loaded data file and the game code
// compiled into the program, what the data file's header says, how the runner
// was started (command line) and the game-wide options (options chunk and
// options.ini). Start-up and the loader write it; every floor from world up
// reads it, through the record or through the design's names for its members
// (g_pGameData, g_GameHeader, g_CommandLine, g_Options, ...), which are
// references into it.
//
// The global object and scope that game code sees (g_pGlobalObject,
// g_pGlobalScope) belong to the value floor below, whose object runtime reads
// them: value/script_object.h.
#pragma once
#include <cstdint>

#include "world/header_chunk.h"

struct CompiledCodeRecord;

// What the command line switched on; parsed in runner/command_line.cpp.
struct CommandLineSettings {
    bool debugMode;          // "-debug" (also options.ini [Mac] Debug)
    bool trace;              // "-trace": script call tracing
    bool vmTrace;            // "-vmtrace": object allocation tracing
    bool extensionsOff;      // "-ext": native library calls return 0 at once
    bool record;             // "-record"
    bool playback;           // "-playback"
    bool oldExec = true;     // on unless "-oldexec"
    bool noAudio;            // "-noaudio"
    bool inAWindow;          // "-inawindow": full screen is ignored
    bool steam;              // "-steam"
    bool networkDebug;       // "-networkdebug"
    bool intel;              // "-intel": quad-clear workaround of the graphics device
    // Accepted and stored; nothing reads them.
    bool software, vanillaGfx, multiVB, noVB, compressTextures, manualVSync, noDirectInput;
    int32_t debugOverlayFlags;  // 2 shows the overlay, 0x10 the audio debug display
    // Texts are copies (memory manager); null when not given.
    char* gameFileName;      // "-game"
    char* exitGameName;      // "-exit"
    char* directory;         // "-dir"
    char* recordFileName;    // "-record" and "-playback" share it
    char* profileDumpFile;   // "-profiledump" file and frame count
    int32_t profileDumpFrames;
    char* launchArgs;        // from a "qnplayer:" token
};

// Bits of the option flags that the engine reads.
constexpr uint64_t OPTION_FULL_SCREEN = 1ull << 0;
constexpr uint64_t OPTION_AUDIO_ENGINE = 1ull << 2;     // SOND/AUDO/AGRP go to the audio engine
constexpr uint64_t OPTION_SHOW_CURSOR = 1ull << 4;
constexpr uint64_t OPTION_SET_DISPLAY_MODE = 1ull << 7;
constexpr uint64_t OPTION_ERRORS_FATAL = 1ull << 21;    // every shown error ends the game
constexpr uint64_t OPTION_UNSET_IS_NUMBER = 1ull << 22; // unset variables read 12345678.9
constexpr uint64_t OPTION_COLLISION_TREE = 1ull << 26;
constexpr uint64_t OPTION_ROUND_BOXES = 1ull << 27;

// The options chunk OPTN of the game data file; read in runner/options.cpp.
struct RunnerOptions {
    uint64_t flags;
    bool fullScreen;           // flag bit 0 unless "-inawindow"
    int32_t valueA, valueB, valueC, valueD, valueE, valueF;  // kept
    uint32_t windowColour;     // with alpha 0xFF
    uint32_t dataBlockOffset;  // kept
    bool optionG;              // kept
    uint32_t drawColour;       // "@@DrawColour": current and start-of-game drawing colour
    uint32_t startDrawColour;
    // The game's constants (copies), "@@" settings taken out.
    int32_t constantCount;
    char** constantNames;
    char** constantValues;
};

struct RunningGame {
    // The whole game data file, kept until the game is released (chunk
    // readers point into it), and its size.
    uint8_t* gameData;
    uint32_t gameDataSize;
    // The compiled game's record; null in a program without compiled code.
    CompiledCodeRecord* compiledCode;
    // The header chunk's fields.
    GameHeaderInfo header;
    CommandLineSettings commandLine;
    RunnerOptions options;
};
extern RunningGame g_RunningGame;

// The design's names for the record's members.
extern uint8_t*& g_pGameData;
extern uint32_t& g_GameDataSize;
extern CompiledCodeRecord*& g_pCompiledCodeRecord;
extern CommandLineSettings& g_CommandLine;
extern RunnerOptions& g_Options;
// g_GameHeader is declared with its chunk reader (world/header_chunk.h).

// The game's constants of the options chunk.
int32_t Options_GetConstantCount();
const char* Options_GetConstantName(int32_t index);   // null outside the list
const char* Options_GetConstantValue(int32_t index);  // null outside the list
// The collision-tree model: the new runtime or option bit 26.
bool Options_UseCollisionTree();
