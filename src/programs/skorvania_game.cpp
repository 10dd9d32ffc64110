// Skorvania: the runner program with the game's compiled units. It plays the
// bundle's game data (Contents/Resources/game.ios) or the file of -game,
// whose events and scripts the loader checks against the units.
#include <cstdio>

#include "game/game_tables.h"
#include "programs/compiled_game.h"
#include "vm/compiled_code_record.h"

bool CompiledGame_Prepare() {
    int missing = 0;
    for (int i = 0; i < GAME_CODE_COUNT; ++i) {
        if (g_GameCodeTable[i].function != nullptr) continue;
        fprintf(stderr, "Skorvania: the unit %s (code index %d) is not in this program\n", g_GameCodeTable[i].name, i);
        ++missing;
    }
    if (missing > 0) return false;
    Game_Install();
    return true;
}
