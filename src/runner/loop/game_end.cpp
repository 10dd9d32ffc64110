#include "runner/loop/game_end.h"

#include "builtins/misc/highscore.h"
#include "builtins/game/run_command_state.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_formats.h"
#include "room/live_rooms.h"
#include "sprite/text.h"
#include "value/garbage_collector.h"
#include "value/script_object.h"

#include <cstdio>

#include "audio/audio_links.h"
#include "audio/legacy/sound.h"
#include "builtins/platform/platform_state.h"
#include "builtins/file/file_functions.h"
#include "vm/builtin_variables.h"
#include "vm/code_object.h"
#include "vm/constants.h"
#include "vm/extension/extension_package.h"
#include "vm/extension/external_call.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "vm/interpreter/vm_locals.h"
#include "value/abi/variable_names.h"
#include "value/async/buffer_async.h"
#include "value/buffer/buffer_table.h"
#include "foundation/memory_manager.h"
#include "platform/gesture/gesture.h"
#include "platform/engine_state.h"
#include "platform/input_state.h"
#include "platform/paths.h"
#include "platform/shell_window.h"
#include "room/collision/collision_events.h"
#include "room/collision/collision_tree.h"
#include "room/motion/mp_grid.h"
#include "room/room_table.h"
#include "world/command_line.h"
#include "runner/game_data_loader.h"
#include "world/code_chunks.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance.h"
#include "runner/loop/room_switch.h"
#include "runner/loop/step.h"
#include "runner/loop/timeline.h"
#include "runner/network_wiring.h"
#include "net/profiler/profiler.h"
#include "world/event/event.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"
#include "runner/room_start.h"
#include "runner/startup.h"
#include "world/path/path_table.h"
#include "room/particles/particle_system.h"
#include "sprite/background.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "value/ds/ds_entry.h"

void ResetGameSystems() {
    // Platform state, Steam and the error window join this order with
    // their subsystems.
    Gesture_Reset();
    // Script objects first (finalisers off): nothing of the game runs any
    // more, and the next game's global object starts empty.
    GC_Release();
    DsFreeAll();
    NetworkWiring_GameEnd();
    Code_Constant_Free();
    Function_Free();
    CodeMain_Shutdown();
    Code_Variable_Free();
    MpGridDestroyAll();
    // Live rooms go with the table (without events): a game quit while it
    // ran has not been through the game end, its rooms still hold instances
    // that the id table would otherwise delete under them, and no code of
    // the game can run any more.
    RoomArray_FreeQuietly();
    Room_Shutdown();
    g_StepCounter = 0;
    InstanceIdTable_Clear();
    CarriedInstances_Free();
    ChangeLists_Free();
    CollisionTree_Free();
    CollisionEvents_Free();
    Object_FreeEventLists();
    Object_Free();
    Particle_End();
    Sprite_Shutdown();
    // The graphics device: vertex formats, the device's own programs and
    // textures, the backgrounds, every texture of the table (surfaces' too),
    // the fonts and the text state, then the device itself. A next game opens
    // it again on the same window.
    VertexFormat_FreeAll();
    const bool device = GR_D3D_IsOpen();
    if (device) GR_OpenGL_Shutdown();
    Background_Reset();
    TextureTableFreeAll();
    Font_Reset();
    Text_Release();
    if (device) GR_D3D_End();
    GPUStateDefaults(&g_GPUState);
    Script_Free();
    VM_ReleaseLocalsPool();
    Variable_BuiltIn_Free();
    // The platform group's release (the achievement cache written back),
    // then open files and pending asynchronous saves are written before the
    // game's data (and so its working directory) goes.
    PlatformFunctions_Release();
    File_ReleaseAll();
    Buffer_AsyncFinishSaves();
    Path_Free();
    TimeLine_Free();
    // The sound tables of the game's data: the audio device's shutdown
    // empties them only when a device was opened (not so under "-headless"
    // or without a device), and the last game has no next load to do it.
    Audio_ResetForGameData();
    // The extension packages and the native functions defined from them or
    // by the game's code: a chained game defines its own from index 0. The
    // libraries stay loaded (a library may run threads of its own).
    Extension_Free();
    External_Reset();
    Event_FreeRetired();
    GameDataLoader_Reset();
    // The code, string and global-initialisation tables point into the
    // released data.
    CodeChunks_Reset();
    ProfilerFree();
    Buffer_DeleteAll();
}

bool PrepareChainedGame() {
    // Games launched by this one join with the player built-ins.
    CommandLineSettings& settings = g_CommandLine;
    if (settings.exitGameName == nullptr || settings.exitGameName[0] == '\0') return false;
    g_ErrorAborted = false;
    // Quoted so that any path reads back whole.
    SetRunnerCommandLine(("-game " + CommandLine_QuoteWord(settings.exitGameName, true)).c_str());
    g_LaunchedByGame = false;
    g_EngineFlags.startPending = true;
    MM_FREE(settings.exitGameName);
    settings.exitGameName = nullptr;
    return true;
}

bool PrepareLaunchedGame() {
    if (g_PlayerLaunch.game == nullptr) return false;
    CommandLineSettings& settings = g_CommandLine;
    const char* current = g_Engine.gameFile[0] != '\0' ? g_Engine.gameFile
                          : settings.gameFileName != nullptr ? settings.gameFileName
                                                             : "";
    const std::string line = "-game " + CommandLine_QuoteWord(g_PlayerLaunch.game, true) + " -exit " +
                             CommandLine_QuoteWord(current, true);
    SetRunnerCommandLine(line.c_str());
    // Whoever started the runner sees which game runs next.
    printf("%s\n", line.c_str());
    fflush(stdout);
    // The launched game's command line says where to return; this game's own
    // return (when it was launched itself) would replace it.
    MM_FREE(settings.exitGameName);
    settings.exitGameName = nullptr;
    g_LaunchedByGame = true;
    g_EngineFlags.startPending = true;
    PlayerLaunch_Clear();
    return true;
}

void RunnerEndGame() {
    if (!g_EngineFlags.running) GameEnd();
    HighscoreSave();
    IO_End();
    Sound_Release();
    SoundHardwareShutdown();
    ResetGameSystems();
    PrepareChainedGame();
    RunCommand_Release();
    ReleaseGlobalObject();
    // A next game starts again from the first phase of start-up.
    g_RunnerFirstPhase = true;
    Shell_InvalidatePathCaches();
    // The view's render target is the ended game's size.
    Shell_ForgetRenderSize();
}
