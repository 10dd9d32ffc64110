// Networking over loopback, side by side with plain sockets in the same run:
// framed packets from a game socket to the game's own server (delivered as
// data events, one packet in flight) against plain send and recv of the same
// bytes; and a 64-byte round trip through the server's data event echoing
// the packet back, against a plain echo.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "game_bench_support.h"
#include "net/sockets/network_table.h"
#include "net/sockets/zr_server.h"
#include "net/sockets/zr_socket.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/ds/ds_entry.h"
#include "value/ds/ds_map.h"
#include "vm/compiled_code_record.h"
#include "runner/room_start.h"
#include "value/abi/function_registry.h"
#include "world/instance/instance.h"

namespace {

// What the networking event saw: data events per socket, and whether the
// server echoes what it receives.
int32_t s_client = -1;
int64_t s_serverData = 0;
int64_t s_clientData = 0;
bool s_echo = false;

double MapReal(int32_t map, const char* key) {
    CDS_Map* m = DsMapFromIndex(map);
    if (m == nullptr) return -1;
    RValue k = RValue_String(key);
    MapEntry* e = m->Find(&k);
    RValue_Free(&k);
    return e != nullptr ? e->value.val : -1;
}

// The game's networking event: without the echo only the server receives,
// and counting is all it does.
void NetworkingUnit(CInstance*, CInstance*) {
    if (!s_echo) {
        ++s_serverData;
        return;
    }
    const int32_t map = g_AsyncLoadMapIndex;
    const int32_t id = static_cast<int32_t>(MapReal(map, "id"));
    if (id == s_client) {
        ++s_clientData;
        return;
    }
    ++s_serverData;
    IBuffer* buffer = Buffer_Get(static_cast<int32_t>(MapReal(map, "buffer")));
    zrSocket* socket = Network_SlotSocket(id);
    if (buffer != nullptr && socket != nullptr) socket->WritePacket(buffer->m_pData, buffer->m_Size);
}

// A game whose one instance has the networking event, its server, and a
// client socket connected to it; false when any of it failed.
bool StartNetworkGame() {
    Silence();
    datafile::GameDataWriter w;
    const int code = w.addCode("qnl_Object_obj_net_Other_68", "exit.i");
    datafile::GameObject o;
    o.name = "obj_net";
    o.events = {{7, 68, code}};
    const int object = w.addObject(o);
    datafile::GameRoom room;
    room.name = "room_net";
    datafile::RoomInstance i;
    i.object = object;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    static std::vector<uint8_t> block;
    block = w.build();
    static CompiledCodeEntry table[] = {{"net", reinterpret_cast<void (*)()>(&NetworkingUnit)}};
    if (!StartBenchGame(block, false, table, 1)) return false;
    Network_Init();
    const int32_t server = NetworkSlot_Alloc();
    auto* s = new zrServer(false);
    g_NetworkSlots[server].server = s;
    if (s->Init(kSocketTcp, 0, 4, false) != 0) return false;
    s->SetId(server);
    s_client = Network_CreateSocket(kSocketTcp, false, 0);
    return s_client >= 0 && g_NetworkSlots[s_client].socket->ConnectHandshake("127.0.0.1", s->m_port) == 0;
}

void StopNetworkGame() {
    Network_Shutdown();
    ForgetGame();
    RoomStart_SetHeadlessExit(nullptr);
    g_CompiledCodePresent = false;
    s_client = -1;
}

// A plain connected pair over loopback: {client, accepted}.
std::pair<int, int> PlainPair() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(listener, 1);
    socklen_t n = sizeof(a);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    const int accepted = accept(listener, nullptr, nullptr);
    close(listener);
    int on = 1;
    setsockopt(client, IPPROTO_TCP, 1 /* TCP_NODELAY */, &on, sizeof(on));
    setsockopt(accepted, IPPROTO_TCP, 1, &on, sizeof(on));
    return {client, accepted};
}

void SendAll(int fd, const uint8_t* bytes, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        const ssize_t r = send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (r <= 0) return;
        sent += static_cast<size_t>(r);
    }
}

void ReceiveAll(int fd, uint8_t* into, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t r = recv(fd, into + got, size - got, 0);
        if (r <= 0) return;
        got += static_cast<size_t>(r);
    }
}

// Packets go out one after another while the receiving side takes what has
// arrived after each; an iteration ends when all its packets were delivered.
constexpr int kBatch = 16;

void BM_FramedPackets(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    if (!StartNetworkGame()) {
        state.SkipWithError("the network game did not start");
        StopNetworkGame();
        return;
    }
    s_echo = false;
    zrSocket* client = g_NetworkSlots[s_client].socket;
    std::vector<uint8_t> payload(size, 0x5A);
    for (auto _ : state) {
        const int64_t goal = s_serverData + kBatch;
        for (int k = 0; k < kBatch; ++k) {
            client->WritePacket(payload.data(), static_cast<int32_t>(size));
            Network_Poll();
        }
        while (s_serverData < goal) Network_Poll();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBatch * static_cast<int64_t>(size));
    StopNetworkGame();
}
BENCHMARK(BM_FramedPackets)->Arg(64)->Arg(1024)->Arg(16384)->Arg(65536);

// The same bytes through plain sockets: sent the same way, received as they come.
void BM_PlainPackets(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const auto [client, accepted] = PlainPair();
    std::vector<uint8_t> payload(size, 0x5A), into(65536 + 64);
    for (auto _ : state) {
        size_t received = 0;
        for (int k = 0; k < kBatch; ++k) {
            SendAll(client, payload.data(), size);
            const ssize_t r = recv(accepted, into.data(), into.size(), MSG_DONTWAIT);
            if (r > 0) received += static_cast<size_t>(r);
        }
        while (received < size * kBatch) {
            const ssize_t r = recv(accepted, into.data(), into.size(), 0);
            if (r <= 0) break;
            received += static_cast<size_t>(r);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBatch * static_cast<int64_t>(size));
    close(client);
    close(accepted);
}
BENCHMARK(BM_PlainPackets)->Arg(64)->Arg(1024)->Arg(16384)->Arg(65536);

void BM_FramedRoundTrip(benchmark::State& state) {
    if (!StartNetworkGame()) {
        state.SkipWithError("the network game did not start");
        StopNetworkGame();
        return;
    }
    s_echo = true;
    zrSocket* client = g_NetworkSlots[s_client].socket;
    uint8_t payload[64] = {};
    for (auto _ : state) {
        const int64_t before = s_clientData;
        client->WritePacket(payload, sizeof(payload));
        while (s_clientData == before) Network_Poll();
    }
    s_echo = false;
    StopNetworkGame();
}
BENCHMARK(BM_FramedRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_PlainEchoRoundTrip(benchmark::State& state) {
    const auto [client, accepted] = PlainPair();
    uint8_t payload[64] = {}, into[64];
    for (auto _ : state) {
        SendAll(client, payload, sizeof(payload));
        ReceiveAll(accepted, into, sizeof(into));
        SendAll(accepted, into, sizeof(into));
        ReceiveAll(client, payload, sizeof(payload));
    }
    close(client);
    close(accepted);
}
BENCHMARK(BM_PlainEchoRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
