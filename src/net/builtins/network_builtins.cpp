/*
 * Implements the network_* built-ins as thin handlers that convert script arguments, look up a
 * slot in the shared socket table and call the socket or server object there. Most handlers store
 * a failure value in the result first and replace it only once the call has gone through, so an
 * early return already reports failure. A slot holds either a client socket or a server, and the
 * two look-up helpers differ in whether they accept a server. InitNetworkFunctions prepares the
 * network layer and then registers the table.
 */
#include "net/builtins/builtin_values.h"
#include "net/builtins/network_builtins.h"

#include <netinet/in.h>

#include <cstdio>

#include "foundation/memory_manager.h"
#include "net/sockets/network_table.h"
#include "net/sockets/reliable_udp.h"
#include "net/sockets/zr_server.h"
#include "net/sockets/zr_socket.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/rvalue_convert.h"

namespace {

void ReportError(const char* message) { Error_Show_Action(message, false); }

// The range test has to come first, as it guards the array access after it.
bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kNetworkSlotCount && g_NetworkSlots[slot].used; }

// The slot's own client socket, or null (free slot, server slot, bad index).
zrSocket* ClientSocket(int32_t slot) { return ValidSlot(slot) ? g_NetworkSlots[slot].socket : nullptr; }

// The bytes of a send: the first `size` bytes of the buffer, the size kept
// within the buffer.
bool SendBytes(int32_t bufferIndex, int32_t size, const uint8_t** bytes, int32_t* length) {
    // A size beyond the buffer is cut and a negative one becomes 0: asking for 500 bytes of a
    // 100-byte buffer gives 100. The pointer is borrowed from the buffer, so it must be used
    // before the buffer can change. False means only that the buffer does not exist.
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr) return false;
    if (size > buffer->m_Size) size = buffer->m_Size;
    if (size < 0) size = 0;
    *bytes = buffer->m_pData;
    *length = size;
    return true;
}

void F_NetworkCreateSocket(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Network_CreateSocket(ZRGetInt32(args, 0), false, 0));
}

void F_NetworkCreateSocketExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Network_CreateSocket(ZRGetInt32(args, 0), true, ZRGetInt32(args, 1)));
}

void CreateServer(RValue& result, RValue* args, bool raw) {
    // Stays the result on every failure below.
    SetReal(result, -1);
    const int32_t kind = ZRGetInt32(args, 0);
    const int32_t port = ZRGetInt32(args, 1);
    const int32_t maximum = ZRGetInt32(args, 2);
    if (maximum > kServerMaxClients) {
        char message[128];
        std::snprintf(message, sizeof(message),
                      "Maximum number of clients for server must be less than %d on this platform", kServerMaxClients);
        ReportError(message);
        return;
    }
    if (maximum < 1) {
        ReportError("Maximum number of clients for server cannot be less than 1");
        return;
    }
    if (kind == kSocketBluetooth) ReportError("Error: Bluetooth not yet implemented");
    // Checked before a slot is taken, so a refused port leaves nothing to undo.
    if (!NetworkPortInRange(port)) {
        char message[128];
        std::snprintf(message, sizeof(message), "Server port %d is not a port (0 to 65535)", port);
        ReportError(message);
        return;
    }
    const int32_t slot = NetworkSlot_Alloc();
    if (slot < 0) {
        ReportError("Cannot allocate anymore sockets");
        return;
    }
    auto* server = new zrServer(raw);
    // The slot refers to the server while Init runs, so the failure path has to take it out again.
    g_NetworkSlots[slot].server = server;
    if (server->Init(kind, port, maximum, false) < 0) {
        // The slot is emptied before the server is deleted, so the table never holds a dangling
        // pointer, and it becomes free for reuse.
        g_NetworkSlots[slot] = NetworkSlot{false, false, nullptr, nullptr};
        delete server;
        return;
    }
    // The server learns its slot number only after Init has succeeded; that same number is the
    // script's handle.
    server->SetId(slot);
    SetReal(result, slot);
}

void F_NetworkCreateServer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CreateServer(result, args, false);
}

void F_NetworkCreateServerRaw(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CreateServer(result, args, true);
}

void Connect(RValue& result, int argc, RValue* args, bool handshake) {
    SetReal(result, 0);
    // Only the handshake variant checks the count here; the raw one goes straight to its
    // arguments.
    if (handshake && argc != 3) {
        ReportError("Illegal argument count");
        return;
    }
    const int32_t slot = ZRGetInt32(args, 0);
    // Uses the client look-up, so a server's slot is refused like a free one.
    zrSocket* socket = ClientSocket(slot);
    if (socket == nullptr) {
        ReportError("Illegal socket index");
        return;
    }
    const char* host = ZRGetString(args, 1);
    const int32_t port = ZRGetInt32(args, 2);
    SetReal(result, handshake ? socket->ConnectHandshake(host, port) : socket->Connect(host, port));
}

void F_NetworkConnect(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Connect(result, argc, args, true);
}

void F_NetworkConnectRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Connect(result, argc, args, false);
}

// The socket a send goes through: the slot's socket, or its server's
// listening socket.
zrSocket* SendSocket(int32_t slot) { return ValidSlot(slot) ? Network_SlotSocket(slot) : nullptr; }

void F_NetworkSendPacket(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    zrSocket* socket = SendSocket(ZRGetInt32(args, 0));
    const uint8_t* bytes;
    int32_t length;
    // A missing socket or buffer gives -1 without an error message. The buffer arguments are
    // converted only if the socket exists.
    if (socket == nullptr || !SendBytes(ZRGetInt32(args, 1), ZRGetInt32(args, 2), &bytes, &length)) return;
    SetReal(result, socket->WritePacket(bytes, length));
}

void F_NetworkSendRaw(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    zrSocket* socket = SendSocket(ZRGetInt32(args, 0));
    const uint8_t* bytes;
    int32_t length;
    if (socket == nullptr || !SendBytes(ZRGetInt32(args, 1), ZRGetInt32(args, 2), &bytes, &length)) return;
    SetReal(result, socket->Send(bytes, length));
}

void SendUdp(RValue& result, RValue* args, bool raw) {
    SetReal(result, -1);
    const int32_t slot = ZRGetInt32(args, 0);
    zrSocket* socket = SendSocket(slot);
    const char* host = ZRGetString(args, 1);
    const int32_t port = ZRGetInt32(args, 2);
    const int32_t bufferIndex = ZRGetInt32(args, 3);
    const uint8_t* bytes;
    int32_t length;
    if (socket == nullptr || !SendBytes(bufferIndex, ZRGetInt32(args, 4), &bytes, &length)) return;
    // Reliable delivery needs a client socket with the option set through network_set_config. A
    // server's listening socket and the raw variant take SendTo instead. Reliable_Send gets the
    // buffer index but the already limited length.
    if (!raw && g_NetworkSlots[slot].socket != nullptr && socket->m_reliable) {
        SetReal(result, Reliable_Send(slot, host, port, bufferIndex, length));
        return;
    }
    SetReal(result, socket->SendTo(host, port, bytes, length, !raw));
}

void F_NetworkSendUdp(RValue& result, CInstance*, CInstance*, int, RValue* args) { SendUdp(result, args, false); }

void F_NetworkSendUdpRaw(RValue& result, CInstance*, CInstance*, int, RValue* args) { SendUdp(result, args, true); }

void F_NetworkSendBroadcast(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    const int32_t bufferIndex = ZRGetInt32(args, 2);
    // Unlike the other sends, an unknown buffer is reported as an error here, and before the
    // socket is looked at.
    if (Buffer_Get(bufferIndex) == nullptr) {
        ReportError("Illegal Buffer ID");
        return;
    }
    zrSocket* socket = SendSocket(ZRGetInt32(args, 0));
    const uint8_t* bytes;
    int32_t length;
    if (socket == nullptr || !SendBytes(bufferIndex, ZRGetInt32(args, 3), &bytes, &length)) return;
    const int r = socket->Broadcast(ZRGetInt32(args, 1), bytes, length);
    // Success returns the number of buffer bytes, whatever count Broadcast gave: a 20-byte send
    // gives 20. Negative results are passed on unchanged.
    SetReal(result, r >= 0 ? length : r);
}

void F_NetworkResolve(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The returned text belongs to this function and is freed once the result is set, so
    // RValue_SetString has to take its own copy. A failed look-up gives an empty string.
    char* text = ResolveHostText(ZRGetString(args, 0));
    RValue_SetString(&result, text != nullptr ? text : "");
    MM_FREE(text);
}

// Writes no result.
void F_NetworkDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) { Network_Destroy(ZRGetInt32(args, 0)); }

void F_NetworkSetTimeout(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    // Servers are accepted too; the timeouts then go to the listening socket.
    zrSocket* socket = SendSocket(ZRGetInt32(args, 0));
    if (socket == nullptr) return;
    SetReal(result, socket->SetTimeouts(ZRGetInt32(args, 1), ZRGetInt32(args, 2)));
}

void F_NetworkSetConfig(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    const int32_t option = ZRGetInt32(args, 0);
    switch (option) {
    // Options 0 and 1 set globals and take a value as second argument; for 2 to 4 that argument is
    // a socket slot.
    case 0:
        g_NetworkConnectTimeout = ZRGetInt32(args, 1);
        return;
    case 1:
        g_NetworkNonBlocking = ZRGetBool(args, 1);
        return;
    case 2:
    case 3:
    case 4: {
        // A server slot or a free one leaves the result at 0 without an error.
        zrSocket* socket = ClientSocket(ZRGetInt32(args, 1));
        if (socket == nullptr) return;
        if (option == 4) {
            SetReal(result, socket->DisableLinger());
        } else {
            // Option 2 turns reliable delivery on and option 3 turns it off; SendUdp reads the
            // flag at each send.
            socket->m_reliable = option == 2;
        }
        return;
    }
    default:
        ReportError("network_set_config : unknown parameter");
        SetReal(result, -1);
        return;
    }
}

}  // namespace

// The handlers read their arguments by fixed index, so the number in each row has to cover the
// highest index used: network_send_udp reads 0 to 4 and is listed with 5.
const BuiltinEntry kNetworkFunctions[] = {
    {"network_create_socket", F_NetworkCreateSocket, 1, 0},
    {"network_create_socket_ext", F_NetworkCreateSocketExt, 2, 0},
    {"network_create_server", F_NetworkCreateServer, 3, 0},
    {"network_create_server_raw", F_NetworkCreateServerRaw, 3, 0},
    {"network_connect", F_NetworkConnect, 3, 0},
    {"network_connect_raw", F_NetworkConnectRaw, 3, 0},
    {"network_send_packet", F_NetworkSendPacket, 3, 0},
    {"network_send_raw", F_NetworkSendRaw, 3, 0},
    {"network_send_udp", F_NetworkSendUdp, 5, 0},
    {"network_send_udp_raw", F_NetworkSendUdpRaw, 5, 0},
    {"network_send_broadcast", F_NetworkSendBroadcast, 4, 0},
    {"network_resolve", F_NetworkResolve, 1, 0},
    {"network_destroy", F_NetworkDestroy, 1, 0},
    {"network_set_timeout", F_NetworkSetTimeout, 3, 0},
    {"network_set_config", F_NetworkSetConfig, 2, 0},
};
const size_t kNetworkFunctionCount = sizeof(kNetworkFunctions) / sizeof(kNetworkFunctions[0]);

void InitNetworkFunctions() {
    // Runs before the table is added, so the network layer is set up by the time a script can call
    // a handler.
    Network_Init();
    Function_AddTable(kNetworkFunctions);
}
