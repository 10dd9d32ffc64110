#include "runner/function_groups.h"

#include "builtins/file/file_functions.h"
#include "foundation/buffer/buffer_table.h"
#include "foundation/console.h"
#include "graphics/shader_builtins.h"
#include "value/ds/builtins/ds_builtins.h"

// Every group's log word stays in the table so that the start-up log keeps its
// shape; only registration functions that exist are listed. Present so far:
// the file, data structure, buffer and shader functions. Not yet present: the
// highscore load, the game, math, graphics, action, resource, interaction, 3D,
// particle, misc, sound, physics, gamepad, vertex, networking, vertex format,
// Steam, push, Zarn, Win8 and layer groups.
const FunctionGroup kFunctionGroups[] = {
    {"HighScore..", nullptr},
    {"Game..", nullptr},
    {"Math..", nullptr},
    {"Graphic..", nullptr},
    {"Action..", nullptr},
    {"File..", InitFileFunctions},
    {"Resource..", nullptr},
    {"Interaction..", nullptr},
    {"3D..", nullptr},
    {"Particle..", nullptr},
    {"Misc..", nullptr},
    {"DS..", InitDataStructureFunctions},
    {"Sound..", nullptr},
    {"Physics..", nullptr},
    {"Gamepad..", nullptr},
    {"Buffers..", InitBufferFunctions},
    {"Networking..", nullptr},
    {"Shaders..", InitShaderFunctions},
    {"Zarn..", nullptr},
    {"Fini\n", nullptr},
};
const int kFunctionGroupCount = static_cast<int>(sizeof(kFunctionGroups) / sizeof(kFunctionGroups[0]));

void InitQNLFunctions() {
    for (int i = 0; i < kFunctionGroupCount; ++i) {
        const FunctionGroup& g = kFunctionGroups[i];
        if (g.logWord != nullptr) NullConsole->Output("%s", g.logWord);
        if (g.registerGroup != nullptr) g.registerGroup();
    }
}
