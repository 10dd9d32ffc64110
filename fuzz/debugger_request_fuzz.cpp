// libFuzzer target for debugger requests: ProcessDebugPacket over a small
// game (objects with bytecode events, a script, globals, an instance, data
// structures and a buffer), its replies sent to a socket that is drained.
//   debugger_request_fuzz CORPUS_DIR
// The input is the request after its first two header words; the total
// length word is made right, so the command and payload decide.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "datafile/game_data_writer.h"
#include "net/debugger/debug_link.h"
#include "net/debugger/debug_read_commands.h"
#include "net/sockets/zr_socket.h"
#include "platform/engine_state.h"
#include "runner/game_data_loader.h"
#include "runner/network_wiring.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/ds/ds_entry.h"
#include "vm/interpreter/vm_context.h"
#include "vm/interpreter/vm_debug.h"
#include "vm/script.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/object/object.h"
#include "value/abi/error_report.h"
#include "silent_consoles.h"

namespace {

std::vector<uint8_t>* g_game = nullptr;
int g_peer = -1;
zrSocket* g_socket = nullptr;
IBuffer* g_reply = nullptr;

void MakeGame() {
    datafile::GameDataWriter w;
    w.globalVariable("score");
    const int create = w.addCode("qnl_Object_obj_a_Create_0",
                                 ".pos 0\npush.i 5\npop.v.i self.hp\npush.i 1\npop.v.i global.score\nexit.i");
    w.setCodeSource(create, "hp = 5\nglobal.score = 1\n");
    const int step = w.addCode("qnl_Object_obj_a_Step_0", "push.v self.hp\npush.i 1\nsub.i.v\npop.v.v self.hp\nexit.i");
    w.addScript("scr_add", w.addCode("qnl_Script_scr_add", "push.v arg.0\npush.v arg.1\nadd.v.v\nret.v"));
    datafile::GameObject a;
    a.name = "obj_a";
    a.events = {{0, 0, create}, {3, 0, step}};
    const int object = w.addObject(a);
    datafile::GameRoom room;
    room.name = "room_a";
    datafile::RoomInstance i;
    i.object = object;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    g_game = new std::vector<uint8_t>(w.build());
    HeaderScan(g_game->data(), g_game->size());
    LoadGameDataChunks(g_game->data(), g_game->size());
    Script_Prepare();
    Object_Prepare();
    auto* instance = new CInstance(100001, object, true, 10, 20);
    InstanceIdTable_Insert(instance);
    DsQueueEnqueueRealOrString(DsQueueCreate(), 2, 1.0, nullptr, 0.0, "text");
    Buffer_Create(2500, eBuffer_Fixed, 1);
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    g_peer = fds[0];
    const int flags = fcntl(fds[1], F_GETFL);
    fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    // Replies larger than the socket holds are read as they come, as a
    // debugger would; otherwise every such reply waits out its send time.
    std::thread([] {
        char sink[65536];
        while (recv(g_peer, sink, sizeof(sink), 0) > 0) {
        }
    }).detach();
    g_socket = new zrSocket(fds[1], kSocketTcp, false);
    g_socket->m_debugger = true;
    g_reply = new IBuffer(131072, eBuffer_Grow, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceConsoles();
    g_SwitchHeadless = true;
    Error_SetCaughtMode(true);
    if (g_game == nullptr) {
        NetworkWiring_Install();
        Debug_LinkInterpreter(g_VMDebugLinks);
        Debug_LinkErrorPath(g_ErrorPathLinks);
        MakeGame();
    }
    std::vector<uint8_t> request(8);
    const uint32_t words[2] = {kDebugMagic, kDebugHeaderWord};
    std::memcpy(request.data(), words, 8);
    request.insert(request.end(), data, data + size);
    if (request.size() >= 12) {
        const uint32_t total = static_cast<uint32_t>(request.size());
        std::memcpy(request.data() + 8, &total, 4);
    }
    g_reply->Seek(0, 0);
    ProcessDebugPacket(g_socket, g_reply, request.data(), static_cast<int32_t>(request.size()));
    // What a request may leave behind goes, so every input starts alike.
    VM_ClearBreakpoints();
    Debug_ForgetHandedOut();
    Debug_FreeTags();
    g_EngineFlags.paused = false;
    g_DebugStepState = DebugStepStateRecord{-1, nullptr, -1, 0, false};
    g_Debugger.quitRequested = false;
    return 0;
}
