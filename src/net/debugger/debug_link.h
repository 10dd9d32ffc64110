// The remote debugger link: a server for one debugger client, the numbered
// requests it answers, the paused state it holds the game in, the output,
// tags and errors it forwards, and the ping datagram announcing the game.
// The runner never opens a debug server (its start-up step does nothing);
// DebugServer_Create opens one for whoever wants a link.
#pragma once
#include <cstdint>

class IBuffer;
class ZRObjectBase;
class zrServer;
class zrSocket;

constexpr int32_t kDebuggerDefaultPort = 6502;
constexpr int32_t kDebugOutputSize = 32768;
constexpr int32_t kDebugTagLimit = 4096;

// Requests the link answers.
enum DebugCommand : uint32_t {
    kDbgFrameStatus = 1,
    kDbgGameStructure = 2,
    kDbgPause = 3,
    kDbgRun = 4,
    kDbgStep = 6,
    kDbgInstances = 7,
    kDbgObjects = 8,
    kDbgBreakpoints = 9,
    kDbgWatches = 10,
    kDbgState = 11,
    kDbgArrays = 12,
    kDbgDsContents = 13,
    kDbgRestart = 14,
    kDbgPing = 15,
    kDbgBuffers = 16,
    kDbgDsValue = 17,
    kDbgPixels = 18,
    kDbgBatch = 19,
    kDbgQuit = 20,
    kDbgDebugInfo = 21,
};

struct DebugTag {
    int32_t kind;
    char* text;
};

// The link's state.
struct DebuggerState {
    bool connected = false;
    bool quitRequested = false;
    bool breakpointsReceived = false;
    bool waitingForDebugger = false;
    char* pendingError = nullptr;  // owned
    char* output = nullptr;        // kDebugOutputSize bytes, made on first use
    int32_t outputTotal = 0;
    DebugTag* tags = nullptr;
    int32_t tagCount = 0;
    int32_t tagCapacity = 0;
    bool tagOverflowReported = false;
    float fpsSamples[128] = {};
    int32_t fpsSampleCount = 0;
    double fpsTotal = 0;
    int32_t fpsCount = 0;
    int32_t pingSocket = -1;       // slot, -1 none
    char* ideAddress = nullptr;    // owned; nothing sets it on this platform
    int32_t idePort = 0;
    int64_t lastPingTime = 0;
    int64_t timeStamp = 0;
    int32_t port = 0;              // the debugger port; 0 until a server is made
};
extern DebuggerState g_Debugger;

// What the link asks of the runner (installed by it; unset entries do nothing).
struct DebugRunnerHooks {
    void (*startFirstRoom)();        // the first room again, as at game start
    void (*processMessages)();       // window events while the game is held
    void (*setFramePacing)(bool on); // the tick waits out the frame time
    float (*frameRate)();            // this frame's rate
    int32_t (*framesLastSecond)();   // frames counted in the last whole second
    bool (*scriptsOwnRoomStart)();   // header flags bit 15: the game starts its own first room
    ZRObjectBase* (*globalObject)(); // the game's global variables
    int32_t (*osType)();             // os_type as the game sees it
    void (*writeTimelines)(IBuffer* reply);  // the timelines section of the game structure
};
extern DebugRunnerHooks g_DebugRunnerHooks;

// The holder: the debug server, none until created.
bool DebugServer_Create(int32_t port);
void DebugServer_Destroy();
zrServer* DebugServer_Get();
bool DbgServer();
void DebugInitRemoteInterface();

// Notes the main thread and hooks the console's text; run once at start-up.
void Debug_Install();
// The interpreter waits while the game is paused, evaluates breakpoint
// conditions and pauses the profiler through these.
struct VMDebugLinks;
void Debug_LinkInterpreter(VMDebugLinks& links);
// The error path asks whether a debugger is connected, hands it the pending
// error and waits while it pauses.
struct ErrorPathLinks;
void Debug_LinkErrorPath(ErrorPathLinks& links);

void Debug_Update();
void Debug_PollServer();
bool Debug_IsConnected();
void Debug_SetConnected(bool connected);
// A debugger client left: breakpoints cleared, run state restored, disconnected.
void Debug_ClientDisconnected();
bool Debug_WaitWhilePaused();
bool Debug_IsPaused();
void Debug_SetPausedFlag(bool paused);
void Debug_Step(int32_t target);
void Debug_Restart();
void Debug_Quit();
void Debug_SetFramePacing(bool on);
void Debug_StartServiceThread();
void Debug_StopServiceThread();

void Debug_AddOutputText(const char* text);
void Debug_WriteOutputText(IBuffer* buffer);
void Debug_SetPendingError(const char* text);
void Debug_WritePendingError(IBuffer* buffer);
void Debug_WriteSurfaceIds(IBuffer* buffer, bool wanted);
void Debug_WriteInstanceIds(IBuffer* buffer, bool wanted);
[[gnu::format(printf, 2, 3)]] void Debug_AddTag(int32_t kind, const char* format, ...);
void Debug_FreeTags();
int64_t Debug_GetMemoryInUse();

void Debug_CreatePingSocket();
void Debug_DestroyPingSocket();
void Debug_PingIDE();

// The dispatcher of a request that arrived on a debugger socket.
void ProcessDebugPacket(zrSocket* socket, IBuffer* reply, const uint8_t* request, int32_t length);
// The 16-byte answer to a ping request.
void Debug_SendPingReply(zrSocket* socket, IBuffer* reply);

// Sends the reply buffer's bytes so far with the total length filled in at
// offset 4; every byte goes, waiting a bounded time when the socket is full.
void Debug_SendReply(zrSocket* socket, IBuffer* reply);

// Back to the start-up state (tests and game end): server gone, nothing
// pending, not connected.
void Debug_Reset();
