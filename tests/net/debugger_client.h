// A test debugger client: it opens the link's server in-process, goes
// through the handshake, sends numbered requests and reads their replies,
// polling the server between reads as the game's tick would.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/debugger/debug_link.h"
#include "net/sockets/zr_server.h"
#include "net_test_support.h"

namespace net_test {

// Little-endian request and reply bytes.
struct Bytes {
    std::string s;
    Bytes& U32(uint32_t v) {
        s.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    Bytes& S32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    Bytes& U64(uint64_t v) {
        s.append(reinterpret_cast<const char*>(&v), 8);
        return *this;
    }
    Bytes& F64(double v) {
        s.append(reinterpret_cast<const char*>(&v), 8);
        return *this;
    }
    Bytes& Counted(const std::string& text) {
        U32(static_cast<uint32_t>(text.size()));
        s += text;
        return *this;
    }
    Bytes& Raw(const std::string& bytes) {
        s += bytes;
        return *this;
    }
};

struct Reader {
    std::string s;
    size_t at = 0;
    uint32_t U32() {
        uint32_t v = 0;
        if (at + 4 <= s.size()) std::memcpy(&v, s.data() + at, 4);
        at += 4;
        return v;
    }
    int32_t S32() { return static_cast<int32_t>(U32()); }
    uint16_t U16() {
        uint16_t v = 0;
        if (at + 2 <= s.size()) std::memcpy(&v, s.data() + at, 2);
        at += 2;
        return v;
    }
    uint64_t U64() {
        uint64_t v = 0;
        if (at + 8 <= s.size()) std::memcpy(&v, s.data() + at, 8);
        at += 8;
        return v;
    }
    double F64() {
        double v = 0;
        if (at + 8 <= s.size()) std::memcpy(&v, s.data() + at, 8);
        at += 8;
        return v;
    }
    float F32() {
        float v = 0;
        if (at + 4 <= s.size()) std::memcpy(&v, s.data() + at, 4);
        at += 4;
        return v;
    }
    std::string Counted() {
        const uint32_t n = U32();
        std::string t = at + n <= s.size() ? s.substr(at, n) : "";
        at += n;
        if (!t.empty() && t.back() == '\0') t.pop_back();
        return t;
    }
    std::string Take(size_t n) {
        std::string t = at + n <= s.size() ? s.substr(at, n) : "";
        at += n;
        return t;
    }
    size_t Left() const { return at <= s.size() ? s.size() - at : 0; }
};

inline std::string Request(uint32_t command, const std::string& payload = "") {
    return Bytes()
        .U32(kDebugMagic)
        .U32(kDebugHeaderWord)
        .U32(static_cast<uint32_t>(16 + payload.size()))
        .U32(command)
        .Raw(payload)
        .s;
}

struct DebugClient {
    Peer peer;

    // Opens the server on a free port and connects through the handshake.
    bool Open() {
        if (!DebugServer_Create(0)) return false;
        if (!peer.ConnectTcp(DebugServer_Get()->m_port)) return false;
        std::string greeting = Read(18);
        if (greeting != std::string(kGreeting, kGreetingSize)) return false;
        peer.Send(Words({0xCAFEBABEu, 0xDEADB00Bu, 16u, 0u}));
        return Read(12).size() == 12 && PollUntilConnected();
    }
    bool PollUntilConnected() {
        for (int i = 0; i < 2000 && !g_Debugger.connected; ++i) {
            Debug_PollServer();
            usleep(500);
        }
        return g_Debugger.connected;
    }
    // Exactly n bytes, polling the server meanwhile (empty after 2 s).
    std::string Read(size_t n) {
        std::string out;
        for (int i = 0; i < 4000 && out.size() < n; ++i) {
            Debug_PollServer();
            out += peer.Receive(1, n - out.size());
            if (out.size() < n) usleep(500);
        }
        return out;
    }
    // Sends a request and reads one reply: {magic, total, ...} whole.
    Reader Ask(uint32_t command, const std::string& payload = "") {
        peer.Send(Request(command, payload));
        Reader r;
        r.s = Read(8);
        if (r.s.size() < 8) return r;
        uint32_t total;
        std::memcpy(&total, r.s.data() + 4, 4);
        r.s += Read(total - 8);
        return r;
    }
    // Sends a request that is not answered; a ping behind it shows when the
    // server has taken it.
    void Tell(uint32_t command, const std::string& payload = "") {
        peer.Send(Request(command, payload) + Request(kDbgPing));
        Read(16);
    }
    void Close() {
        peer.Close();
        for (int i = 0; i < 2000 && g_Debugger.connected; ++i) {
            Debug_PollServer();
            usleep(500);
        }
    }
};

}  // namespace net_test
