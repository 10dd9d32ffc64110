#include "runner/function_groups.h"

#include "audio/builtins/sound_builtins.h"
#include "builtins/action/action_builtins.h"
#include "builtins/file/encoding_builtins.h"
#include "builtins/file/file_functions.h"
#include "builtins/game/game_functions.h"
#include "builtins/interaction/interaction_functions.h"
#include "builtins/math/math_functions.h"
#include "builtins/misc/highscore.h"
#include "builtins/misc/highscore_builtins.h"
#include "builtins/misc/misc_functions.h"
#include "builtins/platform/achievement_cache.h"
#include "builtins/platform/achievement_functions.h"
#include "builtins/platform/platform_state.h"
#include "builtins/platform/platform_stubs.h"
#include "builtins/platform/zarn_sections.h"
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
#include "room/camera/camera_builtins.h"
#include "room/layers/builtins/layer_builtins.h"
#include "world/header_chunk.h"
#include "sprite/builtins/d3d_functions.h"
#include "sprite/builtins/graphics_functions.h"
#include "room/particles/particle_functions.h"
#include "value/ds/builtins/ds_builtins.h"
#include "value/script/runtime_hooks.h"

namespace {

// The interaction group ends with the gesture built-ins in the newer runtime.
void RegisterInteractionGroup() {
    InitInteractionFunctions(g_NewRuntime);
    if (g_NewRuntime) InitGestureFunctions();
}

// The Zarn group's sections in the group's order (the order fixes the ids).
void RegisterZarnGroup() {
    PlatformFunctions_Start();
    // The achievement cache is loaded before any built-in can run.
    AchievementCache_Start();
    InitVirtualKeyFunctions();
    InitAchievementFunctions();
    InitCloudFunctions();
    InitAddressFunctions();
    InitAdvertisingFunctions();
    InitDeviceQueryFunctions();
    InitOsInfoFunctions();
    InitDisplayGuiFunctions();
    InitOpenFeintFunctions();
    InitDeviceInputFunctions();
    InitSocialFunctions();
    InitPauseFunctions();
    InitEncodingFunctions();
    InitSystemRequestFunctions();
    InitAnalyticsFunctions();
    InitPhoneTileFunctions();
    InitReleaseModeFunctions();
    InitApplicationSurfaceFunctions();
    InitPlayerLaunchFunctions();
    InitExtensionPlaceholderFunctions();
    InitOtherPlatformFunctions();
    RegisterRuntimeHooks();
}

// The shader group carries Steam's: the header scan has stored the game's
// Steam application id (bytecode version 13 and above) by now.
void RegisterShaderGroup() {
    InitShaderFunctions();
    InitVertexFormatFunctions();
    InitSteamFunctions(g_GameHeader.bytecodeVersion > 12 ? static_cast<int32_t>(g_GameHeader.steamAppId) : 0);
    InitPushFunctions();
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

// Every group, each with the word the start-up log writes before it: the
// highscore table's load, the game, math, graphics, action, file, resource,
// interaction, 3D, particle, misc, data structure, sound, physics, gamepad,
// buffer, networking, shader and vertex format, push, Zarn and Win8
// functions (Steam registers with the shaders).
const FunctionGroup kFunctionGroups[] = {
    {"HighScore..", Highscore_Startup},  // the table and hiscore.dat, no built-ins
    {"Game..", InitGameFunctions},
    {"Math..", InitMathFunctions},
    {"Graphic..", InitGraphicsFunctions},
    {"Action..", InitActionFunctions},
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
    // The tablet services follow the Zarn group, with no log word of their own.
    {nullptr, InitWin8Functions},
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
