/*
 * Runs the game's end of the debugger link: a TCP server, the pause and step state its requests
 * change, and the text, errors and tags kept for replies. Debug_Update polls the server during
 * normal running, Debug_WaitWhilePaused polls it in a loop while the game is stopped, and a
 * service thread can poll it while the main thread is held. ProcessDebugPacket sends an answer or
 * changes the run state, which the waiting loop then notices. g_Debugger holds the state shared
 * between these parts, and Debug_Reset stops the pollers before clearing it.
 */
#include "net/debugger/debug_link.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/mutex.h"
#include "foundation/timing.h"
#include "net/debugger/debug_io.h"
#include "net/debugger/debug_read_commands.h"
#include "net/profiler/profiler.h"
#include "net/sockets/network_table.h"
#include "net/sockets/zr_server.h"
#include "net/sockets/zr_socket.h"
#include "platform/engine_state.h"
#include "value/abi/error_report.h"
#include "value/buffer/buffer.h"
#include "vm/interpreter/vm_context.h"
#include "vm/interpreter/vm_debug.h"
#include "world/header_chunk.h"
#include "world/pending_room.h"

DebuggerState g_Debugger{};
DebugRunnerHooks g_DebugRunnerHooks{};

namespace {

// Null means there is no server. Polling then does nothing, and a paused wait ends because no
// request could resume it.
zrServer* s_server = nullptr;

// The service thread that keeps the link alive while a modal box holds the
// main thread.
CThread* s_serviceThread = nullptr;
// Guards the service thread's stop flag and lives exactly as long as that thread object.
Mutex* s_termMutex = nullptr;

// A reply waits at most this long for room in the socket.
constexpr int kReplySendWaitMs = 2000;
constexpr int64_t kPingIntervalUs = 500000;

// A mode of -1 means no step is pending; Debug_WaitWhilePaused takes 0 or more as a step request.
void ResetRunState() {
    ProfilerSetPaused(false);
    Debug_SetPausedFlag(false);
    g_DebugStepState = DebugStepStateRecord{-1, nullptr, -1, 0, false};
}

// The origin of a step: where the stopped frame stands now.
void RecordStepOrigin(int32_t target) {
    const VMExecContext* ctx = g_pCurrentExecContext;
    DebugStepStateRecord& s = g_DebugStepState;
    if (ctx != nullptr && ctx->stackBlock != nullptr) {
        s.source = ctx->source;
        s.line = DebugInfo_LineNumber(DebugInfo_FindLine(ctx->lineTable, ctx->pc), ctx->source, nullptr);
        // Depth adds up the frames of the nested contexts, with callDepth + 1 for each. An inner
        // context with callDepth 2 inside an outer one with callDepth 1 gives 3 + 2 = 5, so depths
        // can be compared across contexts.
        int32_t depth = 0;
        for (const VMExecContext* c = ctx; c != nullptr; c = c->outer) depth += c->callDepth + 1;
        s.depth = depth;
    } else {
        // With nothing executing there is no origin, but the mode is still recorded, so the
        // request counts as a step.
        s.source = nullptr;
        s.line = -1;
        s.depth = 0;
    }
    s.mode = target;
    s.stopRequest = false;
}

void SetBreakpoints(const uint8_t* request, int32_t length) {
    // Arguments start at byte 16, just after the command word at byte 12.
    DebugRequestReader r(request, length, 16);
    const uint32_t count = r.U32();
    // Each entry has at least its address and set flag.
    if (!r.CanHold(count, 12)) return;
    for (uint32_t i = 0; i < count && !r.Failed(); ++i) {
        const uint64_t id = r.U64();
        const bool set = r.U32() != 0;
        int32_t conditionLength = 0;
        const uint8_t* condition = nullptr;
        if (g_NewRuntime) {
            const uint32_t n = r.U32();
            // Checked while still unsigned: a length above the int32 range would turn negative in
            // the cast below.
            if (n > static_cast<uint32_t>(r.Left())) break;
            conditionLength = static_cast<int32_t>(n);
            condition = r.Take(conditionLength);
        }
        if (r.Failed()) break;
        // The id must name an instruction of live code; nothing else is touched.
        auto* address = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(id));
        if (!VM_IsInstructionAddress(address)) continue;
        if (set) {
            VM_AddBreakpoint(address, conditionLength, conditionLength > 0 ? condition : nullptr);
        } else {
            VM_RemoveBreakpoint(address);
        }
    }
    // Also reached when a cut-off entry ends the loop early; the entries before it stay applied.
    g_Debugger.breakpointsReceived = true;
}

int ServiceThread(CThread* thread) {
    for (;;) {
        // Polls before looking at the stop flag, so one more poll can follow a stop request.
        // Debug_StopServiceThread therefore joins the thread before it deletes anything.
        Debug_PollServer();
        bool stop;
        thread->termMutex->Lock();
        stop = thread->stop;
        thread->termMutex->Unlock();
        if (stop) return 0;
        Sleep_ms(16);
    }
}

bool ConnectedLink() { return Debug_IsConnected(); }
void PendingErrorLink(const char* text) { Debug_SetPendingError(text); }
// Drops the result of the wait, so the error path cannot tell a step from a resume.
void WaitLink() { Debug_WaitWhilePaused(); }

void ConsoleLink(const char* text) {
    // Console text is collected only while a debugger is connected; otherwise the output buffer
    // would fill with nobody to read it.
    if (g_Debugger.connected) Debug_AddOutputText(text);
}

}  // namespace

// ------------------------------------------------------------- the server

bool DebugServer_Create(int32_t port) {
    // An existing server is kept and reported as success, whatever port is asked for.
    if (s_server != nullptr) return true;
    auto* server = new zrServer(false);
    if (server->Init(kSocketTcp, port, 1, true) < 0) {
        delete server;
        return false;
    }
    s_server = server;
    g_Debugger.port = server->m_port;
    return true;
}

void DebugServer_Destroy() {
    if (s_server == nullptr) return;
    // Its accepted debugger client goes with it.
    for (zrSocket* entry : s_server->m_watch) {
        // The listening socket is in the watch list too, but it is skipped here and left to the
        // retirement of the server itself.
        if (entry != nullptr && entry != s_server->m_pListen) Network_RetireSocket(entry);
    }
    Network_RetireServer(s_server);
    s_server = nullptr;
    // The client sockets were retired directly, so the connected state has to be cleared by hand.
    if (g_Debugger.connected) Debug_SetConnected(false);
}

zrServer* DebugServer_Get() { return s_server; }

bool DbgServer() {
    int32_t port = g_Debugger.port > 0 ? g_Debugger.port : kDebuggerDefaultPort;
    // Tries five ports in a row: a start of 6000 goes up to 6004. g_Debugger.port follows each
    // attempt, so after a complete failure it holds the last one tried.
    for (int attempt = 0; attempt < 5; ++attempt, ++port) {
        g_Debugger.port = port;
        DebugConsole->Output("Creating Debugger server port:%d\n", port);
        if (DebugServer_Create(port)) {
            ErrorConsole->Output("[DbgServer]%d\n", g_Debugger.port);
            return true;
        }
    }
    return false;
}

void DebugInitRemoteInterface() {}

void Debug_Install() {
    Debug_NoteMainThread();
    g_ConsoleTextHook = ConsoleLink;
}

void Debug_LinkInterpreter(VMDebugLinks& links) {
    // The links are filled by position, so the order here must match the members of VMDebugLinks.
    links = VMDebugLinks{Debug_WaitWhilePaused, Debug_EvaluateCondition, ProfilerSetPaused};
}

void Debug_LinkErrorPath(ErrorPathLinks& links) {
    links.debuggerConnected = ConnectedLink;
    links.debuggerSetPendingError = PendingErrorLink;
    links.debuggerWaitWhilePaused = WaitLink;
}

void Debug_PollServer() {
    if (s_server != nullptr) s_server->Process();
}

void Debug_Update() {
    // Tags belong to their frame: without a debugger to send them to they
    // go with it, so a game's thousands of frames never fill the list.
    if (!g_Debugger.connected) Debug_FreeTags();
    if (s_server == nullptr) return;
    g_Debugger.timeStamp = Timing_Time();
    // Requests see the bytecode as it was loaded.
    VM_DisarmBreakpoints();
    // Breakpoints stay disarmed just for this call. Arming afterwards also takes in those a
    // request has just added.
    s_server->Process();
    VM_ArmBreakpoints();
    // The first room is held back until a debugger has let the game run. The flag is cleared
    // before the hooks are called, so the start happens once, and scripts that start the room
    // themselves take precedence.
    if (g_Debugger.waitingForDebugger && !Debug_IsPaused()) {
        g_Debugger.waitingForDebugger = false;
        const bool ownStart =
            g_DebugRunnerHooks.scriptsOwnRoomStart != nullptr && g_DebugRunnerHooks.scriptsOwnRoomStart();
        if (!ownStart && g_DebugRunnerHooks.startFirstRoom != nullptr) g_DebugRunnerHooks.startFirstRoom();
        Debug_SetPausedFlag(false);
    }
    if (g_Debugger.pingSocket >= 0) Debug_PingIDE();
    // Frames spent paused are not sampled, so a stop does not distort the frame rate. The new
    // runtime keeps single samples and drops further ones once 128 are stored; the other branch
    // keeps a sum and a count.
    if (!Debug_IsPaused()) {
        const float fps = g_DebugRunnerHooks.frameRate != nullptr ? g_DebugRunnerHooks.frameRate() : 0.0f;
        if (g_NewRuntime) {
            if (g_Debugger.fpsSampleCount < 128) g_Debugger.fpsSamples[g_Debugger.fpsSampleCount++] = fps;
        } else {
            g_Debugger.fpsTotal += fps;
            ++g_Debugger.fpsCount;
        }
    }
    // A quit request only sets a flag, because it arrives while the server is processing. The
    // server is destroyed here, after Process has returned and the client has gone.
    if (!g_Debugger.connected && g_Debugger.quitRequested) {
        ErrorConsole->Output("Killing debug server\n");
        g_Debugger.quitRequested = false;
        DebugServer_Destroy();
    }
}

// ------------------------------------------------------------- run state

bool Debug_IsConnected() { return g_Debugger.connected; }

void Debug_SetConnected(bool connected) {
    g_Debugger.connected = connected;
    g_DebuggerAttached = connected;
    if (connected) {
        ErrorConsole->Output("Debugger connected\n");
        return;
    }
    ErrorConsole->Output("Debugger disconnected\n");
    // Losing the debugger turns frame pacing back on and the profiler off, so settings it changed
    // do not outlive the connection. Connecting leaves both as they are.
    Debug_SetFramePacing(true);
    ProfilerSetEnabled(false);
}

void Debug_ClientDisconnected() {
    // Breakpoints and the pause are cleared along with the connection, since a game stopped at one
    // would have no debugger to resume it.
    VM_ClearBreakpoints();
    ResetRunState();
    Debug_SetConnected(false);
}

bool Debug_IsPaused() { return g_EngineFlags.paused; }

void Debug_SetPausedFlag(bool paused) { g_EngineFlags.paused = paused; }

void Debug_SetFramePacing(bool on) {
    if (g_DebugRunnerHooks.setFramePacing != nullptr) g_DebugRunnerHooks.setFramePacing(on);
}

// Blocks the caller until the debugger steps, resumes or goes away. Returns true for a step and
// false otherwise, with the paused flag cleared in both cases by the time a request has been
// handled.
bool Debug_WaitWhilePaused() {
    Debug_SetPausedFlag(true);
    for (;;) {
        g_Debugger.timeStamp = Timing_Time();
        if (g_DebugRunnerHooks.processMessages != nullptr) g_DebugRunnerHooks.processMessages();
        Debug_PollServer();
        // Must come before the pause test: Debug_Step also clears the paused flag, so in the other
        // order a step would look like a plain resume.
        if (g_DebugStepState.mode >= 0) return true;
        // Resumed, disconnected, or no link left to resume it.
        if (!Debug_IsPaused() || s_server == nullptr || !g_Debugger.connected) {
            Debug_SetPausedFlag(false);
            return false;
        }
        if (s_server->m_pListen != nullptr) {
            // Sleep until the link has something, at most a frame.
            std::vector<pollfd> fds;
            // The list is rebuilt on each round because the poll above may have accepted or
            // dropped a client.
            for (zrSocket* entry : s_server->m_watch) {
                if (entry != nullptr && entry->m_fd >= 0) fds.push_back(pollfd{entry->m_fd, POLLIN, 0});
            }
            if (!fds.empty()) poll(fds.data(), fds.size(), 16);
        }
    }
}

void Debug_Step(int32_t target) {
    // The origin is taken from the stopped frame, so it has to be recorded before the game is
    // released.
    RecordStepOrigin(target);
    ProfilerSetPaused(false);
    Debug_SetPausedFlag(false);
}

void Debug_Restart() {
    // Sets a pending room code and returns; the restart is not carried out inside the request.
    g_PendingRoomCode = ROOM_RESTARTGAME;
    if (g_NewRuntime && !g_GameHeader.debugOff) Debug_AddTag(2, "Game restarted");
}

void Debug_Quit() {
    g_Debugger.quitRequested = true;
    ErrorConsole->Output("Got Debugger quit command\n");
}

void Debug_StartServiceThread() {
    // The profiler is paused even when the thread already runs, so time spent in a modal box is
    // not measured.
    ProfilerSetPaused(true);
    if (s_serviceThread != nullptr) return;
    s_termMutex = new Mutex("TermMutex");
    s_serviceThread = new CThread();
    // The thread locks this mutex in its first round, so it must be in place before Start.
    s_serviceThread->termMutex = s_termMutex;
    if (!s_serviceThread->Start(ServiceThread, nullptr, 0)) {
        // After a failed start both pointers go back to null, and the matching stop call then just
        // resumes the profiler.
        delete s_serviceThread;
        delete s_termMutex;
        s_serviceThread = nullptr;
        s_termMutex = nullptr;
    }
}

void Debug_StopServiceThread() {
    ProfilerSetPaused(false);
    if (s_serviceThread == nullptr) return;
    s_termMutex->Lock();
    s_serviceThread->stop = true;
    s_termMutex->Unlock();
    // The lock is released before the join: the thread needs it to read the flag, and holding it
    // here would leave both waiting forever.
    s_serviceThread->Join();
    delete s_serviceThread;
    delete s_termMutex;
    s_serviceThread = nullptr;
    s_termMutex = nullptr;
}

// ------------------------------------------------------------- output, errors, tags

void Debug_AddOutputText(const char* text) {
    if (text == nullptr) return;
    // The buffer is allocated on the first text and then reused. Debug_WriteOutputText empties it,
    // but Debug_Reset is what frees it.
    if (g_Debugger.output == nullptr) {
        g_Debugger.output = static_cast<char*>(MM_ALLOC_CLEAR(kDebugOutputSize));
        g_Debugger.outputTotal = 0;
    }
    const size_t n = std::strlen(text);
    // Whole texts only, and the total stays within the buffer.
    if (g_Debugger.outputTotal + n > static_cast<size_t>(kDebugOutputSize - 2)) return;
    // The zero byte is copied but not counted, so the next text overwrites it. With 10 bytes
    // stored, "abc" goes to 10 to 12, its zero to 13, and the total becomes 13.
    std::memcpy(g_Debugger.output + g_Debugger.outputTotal, text, n + 1);
    g_Debugger.outputTotal += static_cast<int32_t>(n);
}

void Debug_WriteOutputText(IBuffer* buffer) {
    if (g_Debugger.output == nullptr) {
        DebugWriteCountedString(buffer, "");
        return;
    }
    // Written by hand in the form of DebugWriteCountedString, with the zero byte counted. Emptying
    // the buffer afterwards means that each text is sent once.
    DebugWriteU32(buffer, static_cast<uint32_t>(g_Debugger.outputTotal + 1));
    g_Debugger.output[g_Debugger.outputTotal] = '\0';
    DebugWriteBytes(buffer, g_Debugger.output, g_Debugger.outputTotal + 1);
    g_Debugger.outputTotal = 0;
    g_Debugger.output[0] = '\0';
}

void Debug_SetPendingError(const char* text) {
    // The old text is freed before the new one is copied, so the argument must not be the stored
    // error itself. Null just clears it.
    MM_FREE(g_Debugger.pendingError);
    g_Debugger.pendingError = nullptr;
    if (text == nullptr) return;
    const size_t n = std::strlen(text);
    g_Debugger.pendingError = static_cast<char*>(MM_ALLOC(n + 1));
    std::memcpy(g_Debugger.pendingError, text, n + 1);
}

void Debug_WritePendingError(IBuffer* buffer) {
    DebugWriteCountedString(buffer, g_Debugger.pendingError != nullptr ? g_Debugger.pendingError : "");
    // Clearing after the write makes an error appear in one reply only.
    Debug_SetPendingError(nullptr);
}

void Debug_AddTag(int32_t kind, const char* format, ...) {
    DebuggerState& d = g_Debugger;
    if (d.tagCount >= kDebugTagLimit) {
        // The overflow is reported once; further tags are dropped silently until Debug_FreeTags
        // resets the flag with the list.
        if (!d.tagOverflowReported) {
            ErrorConsole->Output(
                "Tag name array exceeds max length of %i per frame (reduce calls to debug_event)\n", kDebugTagLimit);
            d.tagOverflowReported = true;
        }
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters plus the zero byte.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (d.tagCount >= d.tagCapacity) {
        // Capacity goes 64, 128, 256 and so on, so a frame with many tags reallocates only a few
        // times.
        const int32_t capacity = d.tagCapacity > 0 ? d.tagCapacity * 2 : 64;
        d.tags = static_cast<DebugTag*>(MM_REALLOC(d.tags, sizeof(DebugTag) * static_cast<uint64_t>(capacity)));
        d.tagCapacity = capacity;
    }
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(n + 1));
    std::memcpy(copy, text, n + 1);
    // The list owns this copy; Debug_FreeTags releases it.
    d.tags[d.tagCount++] = DebugTag{kind, copy};
}

void Debug_FreeTags() {
    for (int32_t i = 0; i < g_Debugger.tagCount; ++i) MM_FREE(g_Debugger.tags[i].text);
    // The array itself is kept for the next tags, so its capacity is not built up again each
    // frame.
    g_Debugger.tagCount = 0;
    g_Debugger.tagOverflowReported = false;
}

// ------------------------------------------------------------- ping

void Debug_CreatePingSocket() {
    if (g_Debugger.ideAddress == nullptr) return;
    ErrorConsole->Output("DebuggerCreateIPSocket\n");
    g_Debugger.pingSocket = Network_CreateSocket(kSocketUdp, false, 0);
}

void Debug_DestroyPingSocket() {
    if (g_Debugger.pingSocket < 0) return;
    ErrorConsole->Output("DebuggerDestroyIPSocket %d\n", g_Debugger.pingSocket);
    Network_Destroy(g_Debugger.pingSocket);
    g_Debugger.pingSocket = -1;
}

void Debug_PingIDE() {
    const int64_t now = Timing_Time();
    if (now - g_Debugger.lastPingTime <= kPingIntervalUs) return;
    // The time is noted before the send, so a failed ping also waits out the half second before
    // the next try.
    g_Debugger.lastPingTime = now;
    const char* address = g_Debugger.ideAddress != nullptr ? g_Debugger.ideAddress : "";
    ErrorConsole->Output("PingIP %s Port:%d\n", address, g_Debugger.idePort);
    zrSocket* socket = Network_SlotSocket(g_Debugger.pingSocket);
    if (socket == nullptr) return;
    // The length 8 covers the letters of the message without its zero byte.
    const int sent = socket->SendTo(address, g_Debugger.idePort, "QNV:Ping", 8, true);
    DebugConsole->Output("---sent= %d\n", sent);
}

// ------------------------------------------------------------- requests

void Debug_SendReply(zrSocket* socket, IBuffer* reply) {
    const int32_t total = DebugPosition(reply);
    // The total size goes over the second word, so a reply must already start with two words. It
    // is patched last because the length is known only now.
    DebugPatchU32(reply, 4, static_cast<uint32_t>(total));
    const uint8_t* bytes = reply->m_pData;
    int32_t sent = 0;
    const int64_t start = Timing_Time();
    // A large reply may meet a full socket: it waits for room, for a while.
    while (sent < total && socket->m_fd >= 0) {
        const int r = socket->Send(bytes + sent, total - sent);
        if (r > 0) {
            sent += r;
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        // The limit of 2000 ms, 2,000,000 in the timer's microseconds, runs from the start of the
        // reply, not from the last progress. It is tested when a send moves nothing, and the rest
        // of the reply is then given up.
        if (Timing_Time() - start > int64_t(kReplySendWaitMs) * 1000) break;
        pollfd p{socket->m_fd, POLLOUT, 0};
        // Waits in short slices of 10 ms so that the time limit is looked at again.
        poll(&p, 1, 10);
    }
}

void Debug_SendPingReply(zrSocket* socket, IBuffer* reply) {
    reply->Seek(0, 0);
    DebugWriteU32(reply, kDebugMagic);
    // Four words make 16 bytes, the same value Debug_SendReply patches in.
    DebugWriteU32(reply, 16);
    DebugWriteU32(reply, kDbgPing);
    DebugWriteU32(reply, 0xFFFFFFFFu);
    Debug_SendReply(socket, reply);
}

void ProcessDebugPacket(zrSocket* socket, IBuffer* reply, const uint8_t* request, int32_t length) {
    if (request == nullptr || length < kDebugRequestMinimum) return;
    uint32_t command;
    std::memcpy(&command, request + 12, 4);
    switch (command) {
    case kDbgFrameStatus:
    case kDbgInstances:
    case kDbgObjects:
    case kDbgWatches:
    case kDbgState:
    case kDbgArrays:
    case kDbgDsContents:
    case kDbgBuffers:
    case kDbgDsValue:
    case kDbgPixels:
    case kDbgBatch:
        Debug_ReplyReadCommand(command, socket, reply, request, length);
        break;
    case kDbgGameStructure:
        Debug_SendGameStructure(socket, reply);
        break;
    case kDbgPause:
        ProfilerSetPaused(true);
        Debug_SetPausedFlag(true);
        // A pause asks for a stop through stopRequest and sets the mode to -1, which also cancels
        // a step still pending.
        g_DebugStepState = DebugStepStateRecord{-1, nullptr, -1, 0, true};
        break;
    case kDbgRun:
        ResetRunState();
        break;
    case kDbgStep: {
        DebugRequestReader r(request, length, 16);
        const uint32_t target = r.U32();
        // A step request without its target falls back to mode 0, which still counts as a step and
        // releases a paused game.
        Debug_Step(r.Failed() ? 0 : static_cast<int32_t>(target));
        break;
    }
    case kDbgBreakpoints:
        SetBreakpoints(request, length);
        break;
    case kDbgRestart:
        Debug_Restart();
        break;
    case kDbgPing:
        Debug_SendPingReply(socket, reply);
        break;
    case kDbgQuit:
        Debug_Quit();
        break;
    case kDbgDebugInfo:
        Debug_SendZRDebug(socket, reply);
        break;
    default:
        ErrorConsole->Output("ProcessDebugPacket called with unknown command %d\n", static_cast<int>(command));
        break;
    }
}

int64_t Debug_GetMemoryInUse() { return static_cast<int64_t>(MemoryManagerTrackedTotal()); }

void Debug_Reset() {
    // The order matters: the service thread polls the server, so it must have ended before the
    // server is destroyed.
    Debug_StopServiceThread();
    DebugServer_Destroy();
    Debug_SetPendingError(nullptr);
    // The texts are reached through the tag array, so they are freed before it. The frees must
    // also precede the assignment below, which overwrites the pointers.
    Debug_FreeTags();
    MM_FREE(g_Debugger.tags);
    MM_FREE(g_Debugger.output);
    MM_FREE(g_Debugger.ideAddress);
    g_Debugger = DebuggerState{};
    g_DebuggerAttached = false;
    g_DebugStepState = DebugStepStateRecord{-1, nullptr, -1, 0, false};
    Debug_ForgetHandedOut();
    Debug_ResetSentTable();
}
