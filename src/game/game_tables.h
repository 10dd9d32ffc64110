// The compiled game's name tables and code table: the variable table (the
// game's 84 user variables by slot, then the built-in variables the loader
// binds by name), the built-in function table (bound by name at load) and
// the code table of the 179 units in code-index order.
#pragma once
#include <cstdint>

struct CompiledNameEntry;
struct CompiledCodeEntry;
struct CompiledCodeRecord;

// Slots of the game's user variables: globals 0-39, instance variables 40-83.
enum GameSlot : int32_t {
#define GAME_GLOBAL(name) GV_##name,
#define GAME_INSTANCE(name) IV_##name,
#define GAME_BUILTIN(name)
#include "game/game_variables.def"
#undef GAME_GLOBAL
#undef GAME_INSTANCE
#undef GAME_BUILTIN
    GAME_SLOT_COUNT
};
constexpr int32_t GAME_GLOBAL_COUNT = IV_can_goto_credits;
constexpr int32_t GAME_INSTANCE_COUNT = GAME_SLOT_COUNT - GAME_GLOBAL_COUNT;

// Records of the variable table that name built-in variables.
enum GameVariable : int32_t {
    BV_FIRST_ = GAME_SLOT_COUNT - 1,
#define GAME_GLOBAL(name)
#define GAME_INSTANCE(name)
#define GAME_BUILTIN(name) BV_##name,
#include "game/game_variables.def"
#undef GAME_GLOBAL
#undef GAME_INSTANCE
#undef GAME_BUILTIN
    GAME_VARIABLE_COUNT
};

// Records of the function table.
enum GameFunction : int32_t {
#define GAME_FUNCTION(name) FN_##name,
#include "game/game_functions.def"
#undef GAME_FUNCTION
    GAME_FUNCTION_COUNT
};

enum GameCodeIndex : int32_t {
#define GAME_UNIT(index, name) CI_##name = index,
#include "game/code_units.def"
#undef GAME_UNIT
};
constexpr int32_t GAME_CODE_COUNT = 179;

// The tables themselves (ids filled by the loader; -1 until then).
extern CompiledNameEntry g_GameVariableTable[GAME_VARIABLE_COUNT];
extern CompiledNameEntry g_GameFunctionTable[GAME_FUNCTION_COUNT];
// Null-terminated pointer lists as the compiled-game record hands them over.
extern CompiledNameEntry* g_GameVariableList[GAME_VARIABLE_COUNT + 1];
extern CompiledNameEntry* g_GameFunctionList[GAME_FUNCTION_COUNT + 1];
// The code table: every unit linked into the program by name; a unit not
// linked has a null function (the game program refuses to start then).
extern CompiledCodeEntry g_GameCodeTable[GAME_CODE_COUNT];

// The id or registry index a record holds (-1 before binding).
int32_t GameVariableId(int32_t record);
int32_t GameFunctionIndex(GameFunction fn);

// Fills the compiled-game record: no embedded data, the variable counts, the
// two name tables, the code table and the chain anchor. The ids of the
// built-in records are reset to -1, so a second load binds anew.
void Game_FillCompiledCodeRecord(CompiledCodeRecord* record);
// Installs the filler for the next load.
void Game_Install();
