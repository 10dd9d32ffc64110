/*
 * Defines the one record of the running game and binds global references to its members, so a
 * write through either is seen through both.
 */
#include "world/running_game.h"

// Pointers and counts start at zero, while oldExec starts true from its own default.
RunningGame g_RunningGame{};

uint8_t*& g_pGameData = g_RunningGame.gameData;
uint32_t& g_GameDataSize = g_RunningGame.gameDataSize;
CompiledCodeRecord*& g_pCompiledCodeRecord = g_RunningGame.compiledCode;
GameHeaderInfo& g_GameHeader = g_RunningGame.header;
bool& g_NewRuntime = g_RunningGame.header.newRuntime;
CommandLineSettings& g_CommandLine = g_RunningGame.commandLine;
RunnerOptions& g_Options = g_RunningGame.options;

int32_t Options_GetConstantCount() { return g_Options.constantCount; }

const char* Options_GetConstantName(int32_t index) {
    // Before options are loaded the count is 0, so any index gives null.
    if (index < 0 || index >= g_Options.constantCount) return nullptr;
    return g_Options.constantNames[index];
}

const char* Options_GetConstantValue(int32_t index) {
    if (index < 0 || index >= g_Options.constantCount) return nullptr;
    return g_Options.constantValues[index];
}

bool Options_UseCollisionTree() { return g_NewRuntime || (g_Options.flags & OPTION_COLLISION_TREE) != 0; }
