/*
 * Builds the game's name tables by expanding the .def lists and passes them to the loader through
 * one filler function. User variables carry their slot numbers from the start, while built-in
 * variables and functions stay at -1 until a load binds them. Game_Install must therefore come
 * before the load, and the two lookup functions give useful ids for built-in records only after
 * it.
 */
#include "game/game_tables.h"

#include "value/abi/call_stack.h"
#include "vm/compiled_code_record.h"

CompiledNameEntry g_GameVariableTable[GAME_VARIABLE_COUNT] = {
#define GAME_GLOBAL(name) {#name, GV_##name},
#define GAME_INSTANCE(name) {#name, IV_##name},
#define GAME_BUILTIN(name) {#name, -1},
#include "game/game_variables.def"
#undef GAME_GLOBAL
#undef GAME_INSTANCE
#undef GAME_BUILTIN
};

CompiledNameEntry g_GameFunctionTable[GAME_FUNCTION_COUNT] = {
#define GAME_FUNCTION(name) {#name, -1},
#include "game/game_functions.def"
#undef GAME_FUNCTION
};

CompiledNameEntry* g_GameVariableList[GAME_VARIABLE_COUNT + 1];
CompiledNameEntry* g_GameFunctionList[GAME_FUNCTION_COUNT + 1];

int32_t GameVariableId(int32_t record) { return g_GameVariableTable[record].id; }
int32_t GameFunctionIndex(GameFunction fn) { return g_GameFunctionTable[fn].id; }

// The game's own chain head; the loader points the engine's anchor at it.
static CallStackFrame* s_gameCallStack = nullptr;

void Game_FillCompiledCodeRecord(CompiledCodeRecord* record) {
    for (int32_t i = 0; i < GAME_VARIABLE_COUNT; ++i) {
        // Relies on the .def list naming the user variables before the first built-in one; a
        // built-in listed earlier would keep a stale id here.
        if (i >= GAME_SLOT_COUNT) g_GameVariableTable[i].id = -1;
        g_GameVariableList[i] = &g_GameVariableTable[i];
    }
    g_GameVariableList[GAME_VARIABLE_COUNT] = nullptr;
    for (int32_t i = 0; i < GAME_FUNCTION_COUNT; ++i) {
        g_GameFunctionTable[i].id = -1;
        g_GameFunctionList[i] = &g_GameFunctionTable[i];
    }
    g_GameFunctionList[GAME_FUNCTION_COUNT] = nullptr;
    record->gameData = nullptr;
    record->gameDataLength = 0;
    record->globalCount = GAME_SLOT_COUNT;  // every user name is registered both ways
    record->instanceCount = GAME_SLOT_COUNT;
    record->codeCount = GAME_CODE_COUNT;
    record->variables = g_GameVariableList;
    record->functions = g_GameFunctionList;
    record->codeTable = g_GameCodeTable;
    record->unitsNamedByEvent = true;
    // Keep a chain that the engine already started (units running while the
    // game loads).
    if (g_ppCallStackAnchor != nullptr) s_gameCallStack = *g_ppCallStackAnchor;
    // The record receives the address of the static head, so later changes to the chain show
    // through it.
    record->callStackAnchor = &s_gameCallStack;
}

void Game_Install() { CompiledCode_SetFiller(Game_FillCompiledCodeRecord); }
