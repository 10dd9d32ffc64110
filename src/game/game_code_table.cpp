// The code table of every unit in code-index order. Units are referenced
// weakly, so a program or test that links only some of them still builds;
// an absent unit leaves a null function, which the game program refuses at
// start-up by name.
#include "game/game_tables.h"
#include "game/units.h"
#include "vm/compiled_code_record.h"

#define GAME_UNIT(index, name) __attribute__((weak)) decltype(name) name;
#include "game/code_units.def"
#undef GAME_UNIT

CompiledCodeEntry g_GameCodeTable[GAME_CODE_COUNT] = {
#define GAME_UNIT(index, name) {#name, reinterpret_cast<void (*)()>(&name)},
#include "game/code_units.def"
#undef GAME_UNIT
};
