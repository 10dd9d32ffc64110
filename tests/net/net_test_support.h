// Shared set-up of the networking tests: a game whose object has the
// networking event (its unit records every event's async_load), started
// in-process; the network built-ins called by name as game code calls them;
// plain loopback peers built on POSIX sockets; and bounded polling.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "foundation/timing.h"
#include "net/sockets/network_table.h"
#include "net/sockets/reliable_udp.h"
#include "net/sockets/zr_server.h"
#include "net/sockets/zr_socket.h"
#include "runner/loop_test_support.h"
#include "value/abi/function_registry.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/ds/ds_entry.h"
#include "value/ds/ds_map.h"
#include "value/rvalue.h"

namespace net_test {

// One networking event as the game saw it.
struct NetEvent {
    int type = 0;
    // From here on -1 stands for a key that was missing or not a real, the same value MapReal
    // falls back to.
    int id = -1;
    int socket = -1;
    int port = -1;
    int otherPort = -1;
    int succeeded = -1;
    std::string ip;
    std::string data;  // the buffer's bytes (data events)
    // Taken from the event's own size key and not from data, so a test can compare the two.
    int size = -1;
    // Tells an empty buffer from one that was not there, since data is empty in both cases. It is
    // set for data events only.
    bool bufferExisted = false;
};

// A static inside an inline function gives one list for the whole program, whichever source file
// asks for it. NetTest clears it before and after each test.
inline std::vector<NetEvent>& Events() {
    static std::vector<NetEvent> events;
    return events;
}

// The fallback covers three cases: no such map, no such key, and a value that is not a real.
inline double MapReal(int32_t map, const char* key, double fallback = -1) {
    CDS_Map* m = DsMapFromIndex(map);
    if (m == nullptr) return fallback;
    RValue k = RValue_String(key);
    MapEntry* e = m->Find(&k);
    // The key was made only for the lookup and is released on every path past it; the entry found
    // belongs to the map and is not freed.
    if (RValue_NeedsFree(k)) RValue_Free(&k);
    return e != nullptr && RValue_Kind(e->value) == KIND_REAL ? e->value.val : fallback;
}

// A missing map, a missing key and a non-string value all give an empty string, so a test cannot
// tell them from empty text.
inline std::string MapText(int32_t map, const char* key) {
    CDS_Map* m = DsMapFromIndex(map);
    if (m == nullptr) return "";
    RValue k = RValue_String(key);
    MapEntry* e = m->Find(&k);
    if (RValue_NeedsFree(k)) RValue_Free(&k);
    if (e == nullptr || RValue_Kind(e->value) != KIND_STRING) return "";
    const char* t = RValue_StringText(e->value);
    return t != nullptr ? t : "";
}

// Records the event in async_load.
inline void RecordEvent() {
    // Everything is copied out now, so tests can inspect the list later without relying on the
    // event's map or buffer still being there.
    const int32_t map = g_AsyncLoadMapIndex;
    NetEvent e;
    e.type = static_cast<int>(MapReal(map, "type"));
    e.id = static_cast<int>(MapReal(map, "id"));
    e.socket = static_cast<int>(MapReal(map, "socket"));
    e.port = static_cast<int>(MapReal(map, "port"));
    e.otherPort = static_cast<int>(MapReal(map, "other_port"));
    e.succeeded = static_cast<int>(MapReal(map, "succeeded"));
    e.ip = MapText(map, "ip");
    e.size = static_cast<int>(MapReal(map, "size"));
    // Type 3 is the data event. Its bytes are taken by the buffer's own m_Size, not by the size
    // key.
    if (e.type == 3) {
        IBuffer* b = Buffer_Get(static_cast<int32_t>(MapReal(map, "buffer")));
        e.bufferExisted = b != nullptr;
        if (b != nullptr) e.data.assign(reinterpret_cast<const char*>(b->m_pData), static_cast<size_t>(b->m_Size));
    }
    Events().push_back(e);
}

inline RValue Str(const std::string& s) { return RValue_String(s.c_str()); }
inline RValue Num(double d) { return RValue_Real(d); }

// Calls a registered built-in with the arguments (released afterwards); the
// result's real (or -12345 for a non-real).
inline double CallReal(const char* name, std::initializer_list<RValue> args) {
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    // A failed EXPECT_TRUE does not end the function, so this check keeps an unknown name from
    // being used as an index.
    if (id < 0 || id >= the_numb) return -12345;
    // Elements of an initializer list are const, while the routine takes a plain array, hence the
    // copy.
    std::vector<RValue> argv(args);
    RValue result = RValue_Real(0);
    the_functions[id].routine(result, nullptr, nullptr, static_cast<int>(argv.size()), argv.data());
    for (RValue& a : argv)
        if (RValue_NeedsFree(a)) RValue_Free(&a);
    const double r = RValue_Kind(result) == KIND_REAL ? result.val : -12345;
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    return r;
}

inline std::string CallText(const char* name, std::initializer_list<RValue> args) {
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    std::vector<RValue> argv(args);
    RValue result = RValue_Real(0);
    the_functions[id].routine(result, nullptr, nullptr, static_cast<int>(argv.size()), argv.data());
    for (RValue& a : argv)
        if (RValue_NeedsFree(a)) RValue_Free(&a);
    // Text is copied before the result is released. The marker keeps a non-string result distinct
    // from a built-in that returned an empty string.
    std::string text = RValue_Kind(result) == KIND_STRING && RValue_StringText(result) ? RValue_StringText(result) : "<not text>";
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    return text;
}

// A fixed buffer holding the bytes; its index.
inline int32_t BufferOf(const std::string& bytes) {
    // Empty input still makes a one-byte buffer, so its size is then 1 and not 0. Nothing here
    // deletes the buffer.
    const int32_t index = Buffer_Create(bytes.empty() ? 1 : static_cast<int32_t>(bytes.size()), eBuffer_Fixed, 1);
    std::memcpy(Buffer_Get(index)->m_pData, bytes.data(), bytes.size());
    return index;
}

// Puts a 12-byte header of three 32-bit words in host byte order before the payload: magic, header
// size, payload length. The payload "abc" gives 15 bytes with 3 in the last word.
inline std::string Framed(const std::string& payload) {
    std::string out(12, '\0');
    const uint32_t words[3] = {kPacketMagic, kPacketHeaderSize, static_cast<uint32_t>(payload.size())};
    std::memcpy(&out[0], words, 12);
    return out + payload;
}

// Appends each word's four bytes in host byte order, so two words give 8 bytes.
inline std::string Words(std::initializer_list<uint32_t> words) {
    std::string out;
    for (uint32_t w : words) out.append(reinterpret_cast<const char*>(&w), 4);
    return out;
}

// A plain loopback peer.
struct Peer {
    // Owned by this Peer and closed by its destructor, so hand a Peer on by reference; a copy
    // would close the same descriptor.
    int fd = -1;
    ~Peer() { Close(); }
    void Close() {
        if (fd >= 0) close(fd);
        // Makes a second Close do nothing. Without it the destructor could close a descriptor
        // number the system has since given to another socket.
        fd = -1;
    }
    bool ConnectTcp(int port) {
        // Each opening method overwrites fd, so a Peer that is already open needs a Close first.
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    // A loopback TCP listener on a port of the system's choosing.
    bool ListenTcp(int backlog = 1) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && listen(fd, backlog) == 0;
    }
    // Port 0 lets the system choose a free one, which Port then tells.
    bool BindUdp(int port = 0) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    int Port() const {
        sockaddr_in a{};
        socklen_t n = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    void Send(const std::string& bytes) const {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // A stream send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // write to a closed connection into an error return, where SIGPIPE would end the test
            // process.
            const ssize_t r = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (r <= 0) break;
            sent += static_cast<size_t>(r);
        }
    }
    void SendTo(int port, const std::string& bytes) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // One call makes one datagram, so there is no loop as in Send.
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    // Everything that arrives within the wait (at most `want` bytes when set).
    std::string Receive(int waitMs, size_t want = 0) const {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < end && (want == 0 || out.size() < want)) {
            pollfd p{fd, POLLIN, 0};
            // Waits in steps of 10 ms so that the deadline is checked again even when nothing
            // arrives.
            if (poll(&p, 1, 10) <= 0) continue;
            char buf[65536];
            // Reads no more than is still wanted: with want 12 and 8 bytes in hand, at most 4.
            // What follows stays in the socket for the next Receive.
            const ssize_t r = recv(fd, buf, want != 0 ? std::min(sizeof(buf), want - out.size()) : sizeof(buf), 0);
            // Zero means the other side closed; this ends the wait early and returns what has been
            // gathered.
            if (r <= 0) break;
            out.append(buf, static_cast<size_t>(r));
        }
        return out;
    }
    // One datagram, or empty after the wait (a generous one by default: a
    // datagram that is expected comes long before it ends).
    std::string ReceiveDatagram(int waitMs = 10000, int* fromPort = nullptr) const {
        pollfd p{fd, POLLIN, 0};
        // On a time-out fromPort is left as it was. An arriving datagram without bytes also
        // returns an empty string.
        if (poll(&p, 1, waitMs) <= 0) return "";
        char buf[65536];
        sockaddr_in a{};
        socklen_t n = sizeof(a);
        const ssize_t r = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&a), &n);
        if (fromPort != nullptr) *fromPort = ntohs(a.sin_port);
        return r > 0 ? std::string(buf, static_cast<size_t>(r)) : "";
    }
};

// The port a slot's socket (or server) is bound to.
inline int BoundPort(int32_t slot) {
    zrSocket* s = Network_SlotSocket(slot);
    // Gives -1 for an empty slot as well as for a socket that is not open.
    if (s == nullptr || s->m_fd < 0) return -1;
    sockaddr_in a{};
    socklen_t n = sizeof(a);
    getsockname(s->m_fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// A test calls StartGame, acts through built-ins and Peers, then polls. The game's networking
// event runs unit 1, whose body is set to RecordEvent, and the test reads the outcome from Events.
class NetTest : public loop_test::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        Events().clear();
        Reliable_Reset();
        object_test::UnitBody(1) = [](CInstance*, CInstance*) { RecordEvent(); };
    }
    void TearDown() override {
        // Shut down before the list is cleared and the game is torn down, so an event recorded on
        // the way out would not reach the next test.
        Network_Shutdown();
        Reliable_Reset();
        // A global switch, turned off here so that a test that enables it does not affect later
        // ones.
        g_NetworkDebug = false;
        Events().clear();
        LoopTest::TearDown();
    }
    // The game: object 0 with the networking event (unit 1), one instance.
    void StartGame(int instances = 1) {
        const int o = writer.addObject(Obj("net", -1, {{EVENT_OTHER, 68, 1}}));
        std::vector<datafile::RoomInstance> list;
        // Instances get consecutive ids: 100001, 100002 and so on.
        for (int i = 0; i < instances; ++i) list.push_back(loop_test::At(o, 100001 + i));
        writer.addRoom(Room("r0", list));
        // A failed ASSERT_TRUE leaves only this function, which must therefore return void; the
        // calling test carries on.
        ASSERT_TRUE(Start());
    }
    // Polls the network until the condition holds; the time-out is only a
    // bound for a test that fails, so it is generous for a loaded machine.
    bool PollUntil(const std::function<bool()>& done, int ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            // Polled before the check, so an event handled in this round can end the wait at once.
            Network_Poll();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One last look after the deadline, without another poll; it also decides the result when
        // ms is 0.
        return done();
    }
    // Polls for a while with nothing expected.
    void PollFor(int ms) {
        // The condition is never met, so this keeps polling for the full time, which lets a test
        // show that no event came.
        PollUntil([] { return false; }, ms);
    }
    size_t EventsOf(int type) const {
        size_t n = 0;
        for (const NetEvent& e : Events()) n += e.type == type ? 1 : 0;
        return n;
    }
    // Payloads in the order they were recorded. A data event whose buffer was missing adds an
    // empty string, so the count still matches EventsOf(3).
    std::vector<std::string> DataSeen() const {
        std::vector<std::string> out;
        for (const NetEvent& e : Events())
            if (e.type == 3) out.push_back(e.data);
        return out;
    }
};

}  // namespace net_test
