#include "runner/function_groups.h"

#include "audio/builtins/sound_builtins.h"
#include "builtins/file/encoding_builtins.h"
#include "builtins/file/file_functions.h"
#include "builtins/game/game_functions.h"
#include "builtins/math/math_functions.h"
#include "builtins/misc/misc_functions.h"
#include "builtins/platform/achievement_cache.h"
#include "builtins/platform/achievement_functions.h"
#include "builtins/resource/resource_functions.h"
#include "value/buffer/buffer_table.h"
#include "foundation/console.h"
#include "graphics/shader_builtins.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_formats.h"
#include "net/builtins/network_builtins.h"
#include "net/builtins/steam_builtins.h"
#include "physics/builtins/physics_builtin_support.h"
#include "platform/device_builtins.h"
#include "platform/gamepad/gamepad_builtins.h"
#include "platform/gesture/gesture.h"
#include "platform/input_builtins.h"
#include "room/camera/camera_builtins.h"
#include "room/layers/builtins/layer_builtins.h"
#include "world/header_chunk.h"
#include "sprite/builtins/d3d_functions.h"
#include "sprite/builtins/graphics_functions.h"
#include "sprite/builtins/particle_functions.h"
#include "value/ds/builtins/ds_builtins.h"
#include "value/script/runtime_hooks.h"

namespace {

// The parts of groups whose other members are not built yet: the keyboard and
// mouse built-ins of the interaction group, and the encoding and digest
// built-ins and the script runtime's hooks of the Zarn group, each at its
// place in its group's order.
void RegisterInteractionGroup() {
    InitInputFunctions(g_NewRuntime);
    if (g_NewRuntime) InitGestureFunctions();
}

// The Zarn group's sections in its order; the ones not built yet (addresses,
// advertising, timers and device names, display, tilt and keypad, social,
// pause, network and orientation, tiles, release mode, the player launch,
// the extension placeholders and the other platforms' names) join at their
// places.
void RegisterZarnGroup() {
    InitVirtualKeyFunctions();
    // The achievement cache is loaded before any built-in can run.
    AchievementCache_Start();
    InitAchievementFunctions();
    InitCloudFunctions();
    InitOpenFeintFunctions();
    // The device mouse names; the tilt and keypad ones join each half.
    InitDeviceMouseZarnFunctions();
    InitDeviceMouseFunctions();
    InitEncodingFunctions();
    RegisterRuntimeHooks();
}

// The shader group carries Steam's: the header scan has stored the game's
// Steam application id (bytecode version 13 and above) by now.
void RegisterShaderGroup() {
    InitShaderFunctions();
    InitVertexFormatFunctions();
    InitSteamFunctions(g_GameHeader.bytecodeVersion > 12 ? static_cast<int32_t>(g_GameHeader.steamAppId) : 0);
}

// The 3D group's names depend on the newer-format flag.
void Register3DGroup() { InitD3DFunctions(g_NewRuntime); }

void RegisterBufferGroup() {
    InitBufferFunctions();
    InitVertexFunctions();
}

// The particle group knows the newer-format flag by the time it registers.
void RegisterParticleGroup() { InitParticleFunctions(g_NewRuntime); }

}  // namespace

// Every group's log word stays in the table so that the start-up log keeps its
// shape; only registration functions that exist are listed. Present so far:
// the game, math, graphics, file, resource, 3D, particle, misc, data
// structure, buffer and vertex buffer, shader and vertex format, sound,
// physics, gamepad and networking functions, and parts of the interaction and Zarn
// groups (the graphics and particle groups hold stand-ins for their
// families not built yet). Not yet present: the highscore load, the action,
// push and Win8 groups (Steam registers with the shaders).
const FunctionGroup kFunctionGroups[] = {
    {"HighScore..", nullptr},
    {"Game..", InitGameFunctions},
    {"Math..", InitMathFunctions},
    {"Graphic..", InitGraphicsFunctions},
    {"Action..", nullptr},
    {"File..", InitFileFunctions},
    {"Resource..", InitResourceFunctions},
    {"Interaction..", RegisterInteractionGroup},
    {"3D..", Register3DGroup},
    {"Particle..", RegisterParticleGroup},
    {"Misc..", InitMiscFunctions},
    {"DS..", InitDataStructureFunctions},
    {"Sound..", InitSoundFunctions},
    {"Physics..", InitPhysicsFunctions},
    {"Gamepad..", InitGamepadFunctions},
    {"Buffers..", RegisterBufferGroup},
    {"Networking..", InitNetworkFunctions},
    {"Shaders..", RegisterShaderGroup},
    {"Zarn..", RegisterZarnGroup},
    // The layer built-ins come last, with no log word of their own.
    {nullptr, InitLayerFunctions},
    // The camera and view built-ins follow the layer built-ins.
    {nullptr, InitCameraFunctions},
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
