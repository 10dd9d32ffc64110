#include "runner/startup.h"

#include "runner/script_runtime_links.h"
#include "vm/extension/extension_package.h"
#include "vm/extension/external_call.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "audio/audio_links.h"
#include "audio/engine/audio_engine.h"
#include "audio/legacy/sound.h"
#include "builtins/game/run_command_state.h"
#include "builtins/misc/date_builtins.h"
#include "builtins/resource/resource_builtins.h"
#include "builtins/misc/os_info.h"
#include "graphics/surfaces.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_formats.h"
#include "vm/builtin_variables.h"
#include "vm/builtin_vars/builtin_var_groups.h"
#include "vm/constants.h"
#include "value/abi/runtime_error.h"
#include "value/ds/ds_pool.h"
#include "vm/script.h"
#include "vm/interpreter/vm_context.h"
#include "vm/interpreter/vm_variables.h"
#include "foundation/console.h"
#include "foundation/embedded_resources.h"
#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "graphics/debug_overlay.h"
#include "graphics/gl/gl_device.h"
#include "graphics/frame.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/window_module.h"
#include "physics/physics_assert.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "platform/engine_state.h"
#include "platform/input_state.h"
#include "platform/message_box.h"
#include "platform/shell_window.h"
#include "room/particles/particle_system.h"
#include "room/camera/room_view_variables.h"
#include "room/draw/application_surface.h"
#include "room/live_rooms.h"
#include "room/room_table.h"
#include "world/command_line.h"
#include "runner/compiled_unit_check.h"
#include "value/abi/function_registry.h"
#include "runner/engine_wire.h"
#include "runner/game_data_loader.h"
#include "world/header_chunk.h"
#include "world/running_game.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"
#include "runner/loop/room_switch.h"
#include "runner/loop/step.h"
#include "runner/loop/timeline.h"
#include "runner/network_wiring.h"
#include "net/debugger/debug_link.h"
#include "net/profiler/profiler.h"
#include "runner/room_start.h"
#include "world/path/path_table.h"
#include "sprite/background.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "vm/global_saved_game.h"

bool g_RunnerFirstPhase = true;
bool g_ErrorFormCreated = false;
double g_GameStartTime = 0.0;
FrameClock g_FrameClock{};

namespace {

int s_argc = 0;

// The motion phase's physics; the world's update is a profiler section of
// its own.
bool StepPhysicsWorld(bool anyPath) {
    if (!g_ProfilingActive || Physics_CurrentWorld() == nullptr) return Physics_StepCurrentRoom(anyPath);
    ProfilerPush(kProfileSection, kSectionPhysicsWorldUpdate);
    const bool stepped = Physics_StepCurrentRoom(anyPath);
    ProfilerPop();
    return stepped;
}
const char* const* s_argv = nullptr;

const PrepareStep* s_steps = nullptr;
int s_stepCount = 0;

// While a game loads and is prepared, what the error console writes also
// goes to standard error: a game that fails to start then tells a user who
// reads no log why.
struct StandardErrorTee final : tagIConsole {
    tagIConsole* next = nullptr;
    bool Init() override { return true; }
    void Output(const char* fmt, ...) override __attribute__((format(printf, 2, 3))) {
        if (fmt == nullptr) return;
        char line[4096];
        va_list args;
        va_start(args, fmt);
        vsnprintf(line, sizeof line, fmt, args);
        va_end(args);
        fputs(line, stderr);
        fflush(stderr);
        if (next != nullptr) next->Output("%s", line);
    }
};
StandardErrorTee s_errorTee;

void TeeErrorsToStandardError(bool on) {
    if (on && ErrorConsole.obj != &s_errorTee) {
        s_errorTee.next = ErrorConsole.obj;
        ErrorConsole.obj = &s_errorTee;
    } else if (!on && ErrorConsole.obj == &s_errorTee) {
        ErrorConsole.obj = s_errorTee.next;
    }
}

// The game cannot be loaded or prepared: its reason has gone to the error
// console; the shell ends the process with 1.
void StartFailed() {
    g_EngineFlags.startFailed = true;
    g_EngineFlags.running = false;
}

// The window's caption until the game sets one: the game's display name.
const char* WindowCaption() {
    if (g_GameHeader.displayName != nullptr) return g_GameHeader.displayName;
    if (g_GameHeader.projectName != nullptr) return g_GameHeader.projectName;
    return "";
}

void ReportCompiledGameData() {
    const char* file = g_pGameFileName != nullptr ? g_pGameFileName : "";
    const char* name = WindowCaption();
    if (name[0] != '\0') {
        ErrorConsole->Output(
            "runner: %s is the data file of %s, whose code is compiled into its own program: play it with that "
            "program (%s.app), not with the runner, which plays games that carry their code as bytecode\n",
            file, name, name);
    } else {
        ErrorConsole->Output(
            "runner: %s is the data file of a game whose code is compiled into its own program: play it with that "
            "program, not with the runner, which plays games that carry their code as bytecode\n",
            file);
    }
}

void RunnerInitFirstPhase() {
    NullConsole->Output("Create Error Form\n");
    g_ErrorFormCreated = true;
    NullConsole->Output(
        "\n***************************************\n*     Zarn Games Runner v%d.%d(%d)[r%d]    "
        "*\n***************************************\t \n",
        1, 0, 9999, 45024);
    RunnerLoadGame();
    g_GameStartTime = static_cast<double>(time(nullptr));
    NullConsole->Output("Get Resolution\n");
    // A file whose header cannot be read is no game: it stops here, before a
    // window opens. A file damaged further in stops when its chunks are read.
    if (!HeaderScan(g_pGameData, g_GameDataSize)) {
        ErrorConsole->Output("Failed to load the game\n");
        StartFailed();
        return;
    }
    // The data file of a compiled game names code only its own program
    // carries: it would get as far as its first script, or run without its
    // events. Said before a window opens.
    if (!g_CompiledCodePresent && GameData_NamesCompiledCode(g_pGameData, g_GameDataSize)) {
        ReportCompiledGameData();
        StartFailed();
        return;
    }
    NullConsole->Output("Create Window\n");
    // Without a window (headless) the window module keeps its stand-ins.
    if (Shell_CreateMainWindow(WindowCaption(), g_GameHeader.windowWidth, g_GameHeader.windowHeight))
        Shell_InstallWindowHooks();
    // The window module keeps its 640 x 480 default for a game without a window size.
    if (g_GameHeader.windowWidth > 0 && g_GameHeader.windowHeight > 0)
        GR_CreateWindow(g_GameHeader.windowWidth, g_GameHeader.windowHeight);
    g_RunnerFirstPhase = false;
}

void RunnerInitSecondPhase() {
    // Debug mode ("-debug", or Debug in options.ini) reports what the
    // physics library would have refused.
    if (g_CommandLine.debugMode) PhysicsInstallAssertHandler();
    NullConsole->Output("Init Graphics\n");
    if (!InitGraphics()) {
        ErrorConsole->Output("Unable to start the graphics device\n");
        StartFailed();
        return;
    }
    NullConsole->Output("IO Init\n");
    IO_Init();
    NullConsole->Output("Process Messages\n");
    NullConsole->Output("Splash!\n");
    NullConsole->Output("Start Frame\n");
    if (GR_D3D_IsOpen()) Start_Frame();
    NullConsole->Output("Part Create Textures\n");
    NullConsole->Output("Debug Init Remote Interface\n");
    DebugInitRemoteInterface();
    NullConsole->Output("VM Init\n");
    VM_Init();
    NullConsole->Output("Create Score Form\n");
    NullConsole->Output("Create Load Form\n");
    NullConsole->Output("Do The Work\n");
    PrepareGame();
}

}  // namespace

const PrepareStep kPrepareSteps[] = {
    {"Extension_Prepare() \n", Extension_Prepare, "Failed to prepare extension packages."},
    {"Code_Constant_Prepare() \n", Code_Constant_Prepare, "Failed to define the constants."},
    {"Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts."},
    {"TimeLine_Prepare() \n", TimeLine_Prepare, "Failed to compile the actions in the time lines."},
    {"Object_Prepare() \n", Object_Prepare, "Failed to compile the actions in the objects."},
    {"Room_Prepare() \n", Room_Prepare, "Failed to compile the actions in the objects."},
    {"Sound_Prepare() \n", Sound_Prepare, "Failed to prepare the sounds."},
};
const int kPrepareStepCount = static_cast<int>(sizeof(kPrepareSteps) / sizeof(kPrepareSteps[0]));

void Runner_SetProcessArguments(int argc, const char* const* argv) {
    s_argc = argc;
    s_argv = argv;
}

void Runner_Start() {
    TeeErrorsToStandardError(true);
    DebugConsole->Output(
        "\n***************************************\n*     Zarn Games Mac Runner V0.1      "
        "*\n***************************************\t \n");
    const char* line = BuildRunnerCommandLine(s_argc, s_argv, false, nullptr);
    MemoryManagerInit();
    DebugConsole->Output("MemoryManager allocated: %d\n", static_cast<int>(MemoryManagerTrackedTotal()));
    NullConsole->Output("Processing command line %s\n", line != nullptr ? line : "");
    // Its words as they were kept: an argument with a space stays one.
    ParseRunnerCommandLine();
    if (InitRunnerModules()) {
        NetworkWiring_StartSteamFromBundle();
        Runner_Init();
    }
}

void Runner_Init() {
    if (g_RunnerFirstPhase) {
        RunnerInitFirstPhase();
    } else {
        RunnerInitSecondPhase();
    }
}

bool InitRunnerModules() {
    EmbeddedResources_Init(EmbeddedResources_ProgramTable());
    Timing_Init();
    Platform_StartupHook();
    // Every floor's calls into the floors above it, before any of them runs.
    Engine_Wire();
    // The graphics device's defaults: its seams reach the textures and the window.
    TextureModule_Install();
    TextureTable_Install();
    Surfaces_Install();
    VertexFormats_Install();
    VertexBuffers_Install();
    WindowModule_Install();
    WindowModuleInit();
    // The overlay joins the device seams before the device starts.
    DebugOverlay_Install();
    // Rooms and cameras answer the window module's questions and register
    // their built-in variables.
    RoomDraw_InstallWindowHooks();
    RoomViewVariables_Install();
    // The phy_* rows; the motion phase steps the world.
    Physics_Install();
    g_StepRoomPhysicsWorld = StepPhysicsWorld;
    // No particle types or systems are left from an earlier game.
    Particle_Init();
    Code_Constant_Init();
    // Captions "Score: ", "Lives: ", "Health: ", score 0, health 100.
    RunCommand_Init();
    // asset_get_index and the constants find assets by name in their tables.
    AssetLookup_Install();
    // "-noaudio" switches both sound systems off before anything of them starts.
    Audio_SetNoAudio(g_CommandLine.noAudio);
    Audio_InstallLinks();
    ScriptRuntime_Install();
    // Extension functions resolve by name and answer calls from bytecode;
    // "-ext" makes every native call answer 0.
    Extension_Install();
    External_SetCallsDisabled(g_CommandLine.extensionsOff);
    BuiltinVariables_Install();
    Variable_BuiltIn_SetPlatformGroup(AddPlatformVariables);
    Variable_BuiltIn_Init();
    ChangeList_Clear(&g_ObjectChangeList);
    ChangeList_Clear(&g_DepthChangeList);
    ChangeList_Clear(&g_ActivationChangeList);
    NetworkWiring_Install();
    // "-vmtrace": new script objects keep the call stack they were made under.
    VM_SetTrace(g_CommandLine.vmTrace);
    return true;
}

bool InitGraphics() {
    // "-debug", "-audiodebug" and the options file have set the flags by now.
    DebugOverlaySetFlags(g_CommandLine.debugOverlayFlags);
    // "-headless" has no window and prepares no display: drawing starts
    // nowhere and the game runs without it.
    if (g_SwitchHeadless) return true;
    if (g_Options.flags & OPTION_SET_DISPLAY_MODE) DisplaySetMode();
    NullConsole->Output("GR_D3D_Init()\n");
    if (!GR_D3D_Init(ShellGetWindow(), g_GameHeader.windowWidth, g_GameHeader.windowHeight,
                     static_cast<int>(g_GameHeader.windowFlags))) {
        return false;
    }
    NullConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
    NullConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    NullConsole->Output("Font_InitTextures()\n");
    Font_InitTextures();
    return true;
}

bool PrepareGameSteps() {
    const PrepareStep* steps = s_steps != nullptr ? s_steps : kPrepareSteps;
    const int count = s_steps != nullptr ? s_stepCount : kPrepareStepCount;
    for (int i = 0; i < count; ++i) {
        NullConsole->Output("%s", steps[i].logLine);
        const bool errorBefore = g_ErrorOccurred;
        if (!steps[i].run()) {
            ErrorConsole->Output("%s\n", steps[i].failMessage);
            // A step that reported its error in the error window (a script
            // that does not compile) is not followed by a second window;
            // "-noerrors" shows none.
            if (!g_SwitchNoErrors && (errorBefore || !g_ErrorOccurred)) ShowErrorWindow(steps[i].failMessage);
            return false;
        }
    }
    NullConsole->Output("InitGraphics() \n");
    NullConsole->Output("Finished PrepareGame() \n");
    return true;
}

void PrepareGame_SetSteps(const PrepareStep* steps, int count) {
    s_steps = steps;
    s_stepCount = steps != nullptr ? count : 0;
}

bool PrepareGame() {
    srand(static_cast<unsigned>(time(nullptr)));
    // Game code takes the data structures' lock at nearly every map call:
    // this thread, which runs it, takes it cheapest.
    DsMutex_Favour();
    if (!LoadGameData()) {  // it has logged the failure
        StartFailed();
        return false;
    }
    NullConsole->Output("PrepareGame()\n");
    Variable_Global_PrepareSetFlags();
    if (!PrepareGameSteps()) {
        StartFailed();
        return false;
    }
    NullConsole->Output("Run_Start\n");
    // The game is read and prepared: what its first room says goes where
    // the game's output always goes, not to standard error as well. A
    // headless run is only the start and shows no error box: its error
    // reports go on reaching standard error, or a user who reads no log
    // would see the game stop without a reason.
    TeeErrorsToStandardError(false);
    g_ErrorReportsToStandardError = g_SwitchHeadless;
    EnterMainLoop();
    if (!g_EngineFlags.running) {
        TeeErrorsToStandardError(true);
        ErrorConsole->Output("Failed to start the game\n");
        TeeErrorsToStandardError(false);
        StartFailed();
        return false;
    }
    return true;
}

void EnterMainLoop() {
    if (!g_EngineFlags.running) {
        g_EngineFlags.running = true;
        if (!GameStart()) {
            // A game that could not start is not running: the shell ends it.
            g_EngineFlags.running = false;
            return;
        }
    }
    g_EngineFlags.running = true;
    g_EngineFlags.paused = false;
    const int64_t now = Timing_Time();
    g_FrameClock.lastFrameEnd = now;
    g_FrameClock.frameCount = 0;
    g_FrameClock.framesLastSecond = 0;
    g_FrameClock.secondStart = now;
    NullConsole->Output("**********************************.\n");
    NullConsole->Output("Entering main loop.\n");
    NullConsole->Output("**********************************.\n");
    g_FrameClock.lastStep = Timing_Time();
    if (!g_GameHeader.debugOff) {
        const char* dump = g_CommandLine.profileDumpFile;
        ProfilerInit(dump, dump != nullptr ? g_CommandLine.profileDumpFrames : 0);
    }
}

void Runner_Shutdown() {
    TeeErrorsToStandardError(false);
    DsMutex_Unfavour();
    g_ErrorReportsToStandardError = false;
    // The sound systems go first, as at the game's end: the streamed player's
    // threads decode from the game data and the assets, and are joined here
    // before the caller releases that data.
    Sound_Release();
    SoundHardwareShutdown();
    RoomArray_FreeQuietly();
    CarriedInstances_Free();
    Path_Free();
    TimeLine_Free();
    Room_Free();
    Physics_Shutdown();
    Object_FreeEventLists();
    Object_Free();
    InstanceIdTable_Clear();
    ChangeLists_Free();
    g_EngineFlags.running = false;
    g_EngineFlags.paused = false;
    g_EngineFlags.startFailed = false;
    g_RunnerFirstPhase = true;
    g_ErrorFormCreated = false;
    PrepareGame_SetSteps(nullptr, 0);
}
