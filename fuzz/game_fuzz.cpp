// libFuzzer target for a whole game: the data file is loaded, the game is
// prepared (constants, scripts, global initialisation, timelines, objects,
// rooms), its first room is started and a few frames run as the windowed
// runner runs them, drawing included, on an offscreen OpenGL device when one
// can be made; then the game ends and every table is released as for a
// chained game. Built-ins that reach outside the process (programs, shared
// libraries, the network, files, the clipboard, waits) do nothing here.
// The mutations change every chunk but the bytecode and the reference chains
// that patch it, and keep the header fields that decide how bytecode is
// read: the interpreter takes the stack types of the bytecode as the
// compiler wrote them, and this target exercises what the code does rather
// than bytecode no compiler makes.
//   game_fuzz CORPUS_DIR   (seeds: tests/data/fuzz/loader, tests/data/fuzz/game)
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/engine/audio_engine.h"
#include "graphics/frame.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/texture_table.h"
#include "platform/engine_state.h"
#include "platform/message_box.h"
#include "platform/offscreen_gl.h"
#include "room/draw/application_surface.h"
#include "world/command_line.h"
#include "runner/game_data_loader.h"
#include "runner/loop/game_end.h"
#include "runner/loop/main_loop.h"
#include "runner/startup.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "vm/interpreter/vm_context.h"
#include "world/header_chunk.h"
#include "world/pending_room.h"
#include "silent_consoles.h"

namespace {

constexpr int kFrames = 4;
constexpr int kDeviceWidth = 160;
constexpr int kDeviceHeight = 120;
// Game code may loop for ever, as a game may: a run is stopped after this long.
constexpr int kRunMilliseconds = 300;

// Built-ins that would act on the machine rather than on the game.
const char* const kInertPrefixes[] = {
    "execute_",  "external_",   "dll_",        "http_",      "network_",    "steam_",      "url_",
    "clipboard_", "file_",      "directory_",  "buffer_load", "buffer_save", "game_load",  "game_save",
    "screen_save", "surface_save", "sprite_save", "background_save", "ini_open", "zip_unzip", "load_csv",
    "md5_file",  "sha1_file",   "audio_start_recording", "sleep", "keyboard_wait", "mouse_wait",
    "sprite_add", "sprite_replace", "background_add", "background_replace", "font_add", "sound_add",
    "sound_replace", "audio_create_stream", "audio_group_load", "sound_set_search_directory",
    "environment_get_variable", "show_message", "show_question", "get_string", "get_integer",
    "get_open_filename", "get_save_filename", "get_login",
};

void Inert(RValue&, CInstance*, CInstance*, int, RValue*) {}

void MakeOutsideCallsInert()
{
    for (int32_t id = 0; id < the_numb; ++id) {
        const char* name = the_functions[id].name;
        for (const char* prefix : kInertPrefixes) {
            if (std::strncmp(name, prefix, std::strlen(prefix)) == 0 &&
                std::strcmp(name, "ini_open_from_string") != 0) {
                the_functions[id].routine = Inert;
                break;
            }
        }
    }
}

int NoBox(const char*, const char*, const char* const*, int count) { return count - 1; }
void NoWait(int64_t) {}

// The run's deadline, checked by a timer: past it, the interpreted run in
// progress is stopped (as a caught error stops it), again at each tick. The
// timer signals this thread with a real-time signal of the target's own:
// SIGALRM and the real-time interval timer belong to libFuzzer, whose
// -timeout reports an input that hangs anywhere else (in the engine's own
// loops, which no deadline of game code stops).
volatile sig_atomic_t s_running = 0;
int64_t s_deadline = 0;

int64_t NowMicros()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void OnTimer(int)
{
    if (s_running == 0 || NowMicros() < s_deadline) return;
    if (VMExecContext* ctx = g_pCurrentExecContext) VM_StopRun(ctx);
}

OffscreenGL* s_device = nullptr;
int s_deviceTextures = 0;  // textures of the device itself, made before any game

void Start()
{
    SilenceConsoles();
    // Saved files go to a folder of this process, removed when it exits
    // (also by a quick exit, as a test's fresh process ends).
    static char home[] = "/tmp/game_fuzzXXXXXX";
    if (mkdtemp(home) != nullptr) {
        setenv("HOME", home, 1);
        static constexpr void (*kRemoveHome)() = [] {
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        };
        std::atexit(kRemoveHome);
        std::at_quick_exit(kRemoveHome);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Audio_SetNoAudio(true);
    g_CommandLine.noAudio = true;
    InitRunnerModules();
    Shell_SetMessageBoxFunction(NoBox);
    s_device = OffscreenGL_Create(kDeviceWidth, kDeviceHeight);
    if (s_device != nullptr && !GR_D3D_Init(nullptr, kDeviceWidth, kDeviceHeight, 0)) {
        OffscreenGL_Destroy(s_device);
        s_device = nullptr;
    }
    s_deviceTextures = TextureTableCount();
    const int signal = SIGRTMIN;
    struct sigaction action = {};
    action.sa_handler = OnTimer;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
    sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal;
    event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));  // glibc has no name for it
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) == 0) {
        const itimerspec every{{0, 20000000}, {0, 20000000}};
        timer_settime(timer, 0, &every, nullptr);
    }
}

void RunGame(uint8_t* data, size_t size)
{
    // No window and no dialog while the file is read; errors end the game,
    // not the process, and reach no window.
    g_SwitchHeadless = true;
    g_LaunchedByGame = true;
    g_SwitchNoErrors = true;
    Error_SetCaughtMode(true);
    if (!HeaderScan(data, size)) return;
    MakeOutsideCallsInert();
    if (!LoadGameDataChunks(data, size)) return;
    // As the windowed runner: room start events run, frames are drawn.
    g_SwitchHeadless = false;
    VM_Init();
    if (!PrepareGameSteps()) return;
    EnterMainLoop();
    g_MainLoop.frameWait = false;
    g_MainLoopLinks.wait = NoWait;
    for (int frame = 0; frame < kFrames && g_EngineFlags.running; ++frame) MainLoopTick();
}

void Forget()
{
    g_SwitchHeadless = true;
    RunnerEndGame();
    Runner_Shutdown();
    MainLoop_Reset();
    AppSurface_Free();
    // The game's textures go with it; the device keeps its own.
    for (int id = s_deviceTextures; id < TextureTableCount(); ++id) TextureFree(id);
    GPUStateDefaults(&g_GPUState);
    g_PendingRoomCode = ROOM_NONE;
    g_ErrorAborted = false;
    g_ErrorOccurred = false;
    g_CodeErrorFlag = false;
}

bool Mutable(const uint8_t* id)
{
    for (const char* code : {"CODE", "VARI", "FUNC"})
        if (std::memcmp(id, code, 4) == 0) return false;
    return true;
}

bool IsHeader(const uint8_t* id)
{
    return std::memcmp(id, "GEN8", 4) == 0 || std::memcmp(id, "GEN7", 4) == 0 || std::memcmp(id, "GENL", 4) == 0;
}

uint32_t Word(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" __attribute__((weak)) size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// Mutates the payload of one chunk in place (sizes and offsets stay where
// they are), leaving the code, its reference chains and the header's
// version, runtime and flags words alone.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    struct Part {
        size_t at, size;
        bool header;
    };
    std::vector<Part> parts;
    if (size >= 8 && std::memcmp(data, "FORM", 4) == 0) {
        for (size_t at = 8; at + 8 <= size;) {
            const uint32_t n = Word(data + at + 4);
            if (n > size - at - 8) break;
            if (n > 0 && Mutable(data + at)) parts.push_back({at + 8, n, IsHeader(data + at)});
            at += 8 + n;
        }
    }
    if (parts.empty()) return LLVMFuzzerMutate(data, size, maxSize);
    const Part& part = parts[seed % parts.size()];
    std::vector<uint8_t> payload(data + part.at, data + part.at + part.size);
    const size_t mutated = LLVMFuzzerMutate(payload.data(), payload.size(), payload.size());
    if (part.header) {
        // Bytes 0-7 (debug flag, bytecode version), word 11 (runtime) and word 17 (flags).
        for (size_t i = 0; i < payload.size(); ++i)
            if (i < 8 || (i >= 44 && i < 48) || (i >= 68 && i < 72)) payload[i] = data[part.at + i];
    }
    std::memcpy(data + part.at, payload.data(), std::min(mutated, payload.size()));
    return size;
}

namespace {

void StartOnce()
{
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
}

}  // namespace

// Making the device and installing the modules takes a while on a loaded
// machine: done before the first input, so that it counts against none.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartOnce();
    if (size > (4u << 20)) return 0;
    // The game keeps pointers into its data while it lives.
    std::vector<uint8_t> block(data, data + size);
    s_deadline = NowMicros() + kRunMilliseconds * 1000;
    s_running = 1;
    RunGame(block.data(), block.size());
    Forget();
    s_running = 0;
    return 0;
}
