// Networking, the profiler dump and Steam in the runner program, on games
// written by the data writer: a game that connects to its own server while
// it starts; a running game whose servers and sockets a test client talks
// to over loopback (handshake, refusal, framed, raw, UDP and reliable data);
// "-networkdebug" and "-profiledump"; Steam with and without the library.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "datafile/game_data_writer.h"
#include "e2e/program_link.h"
#include "e2e/runner_process_fixture.h"
#include "net/sockets/reliable_udp.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;

bool HaveXvfbRun() { return std::system("command -v xvfb-run >/dev/null 2>&1 && test -x /usr/bin/Xvfb") == 0; }

std::string Say(const std::string& text) {
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message(argc=1)\npopz.v\n";
}

// show_debug_message(prefix + string(value)), the value pushed by `push`.
std::string Show(const std::string& prefix, const std::string& push) {
    // The push code must leave exactly one value on the stack, which string() turns into text
    // before it is added to the prefix. With 15 in self.sent, Show("sent ", "push.v self.sent\n")
    // prints "sent 15".
    return "push.s \"" + prefix + "\"\nconv.s.v\n" + push + "call.i string(argc=1)\nadd.v.v\n" +
           "call.i show_debug_message(argc=1)\npopz.v\n";
}

// Call arguments are pushed last to first, so Int(1) + Int(port) + Int(0) before a call with
// argc=3 passes 0, port, 1. The conversion is there because calls take variant values.
std::string Int(int v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }
std::string Text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }

// self.<var> = ds_map_find_value(async_load, key)
std::string Lookup(const std::string& key, const std::string& var) {
    // The key is the second argument and is therefore pushed first, with the map on top of it.
    // async_load has to be declared as a built-in variable for this, which SetUp does.
    return Text(key) + "pushbltn.v async_load\ncall.i ds_map_find_value(argc=2)\npop.v.v self." + var + "\n";
}

// The networking event: "net <type> <id> <socket>", and for data the payload
// (a zero-ended text, kept in self.p) as "payload <id> <text>".
std::string NetworkingEvent(const std::string& extra = "") {
    // Only type 3, data, goes past the compare; the other types jump to "done" after the "net"
    // line. The extra code stands before that label, so it runs for data alone, can read self.i,
    // self.b, self.z and self.p, and can itself leave by jumping to "done".
    return Lookup("type", "t") + Lookup("id", "i") + Lookup("socket", "s") +
           "push.s \"net \"\nconv.s.v\npush.v self.t\ncall.i string(argc=1)\nadd.v.v\n"
           "push.s \" \"\nconv.s.v\nadd.v.v\npush.v self.i\ncall.i string(argc=1)\nadd.v.v\n"
           "push.s \" \"\nconv.s.v\nadd.v.v\npush.v self.s\ncall.i string(argc=1)\nadd.v.v\n"
           "call.i show_debug_message(argc=1)\npopz.v\n"
           "push.v self.t\npush.i 3\ncmp.i.v eq\nbf done\n" +
           Lookup("buffer", "b") + Lookup("size", "z") + Int(11) +
           "push.v self.b\ncall.i buffer_read(argc=2)\npop.v.v self.p\n"
           "push.s \"payload \"\nconv.s.v\npush.v self.i\ncall.i string(argc=1)\nadd.v.v\n"
           "push.s \" \"\nconv.s.v\nadd.v.v\npush.v self.p\nadd.v.v\ncall.i show_debug_message(argc=1)\npopz.v\n" +
           extra +
           "done:\nexit.i\n";
}

// A free loopback port: bound once and let go.
int FreePort(int type) {
    // sin_port stays 0, so the system picks the port and getsockname reads back which one it was.
    // The type has to match the later use, because TCP and UDP ports are separate.
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t n = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// Tries 200 times with 25 ms between, about five seconds, because the server may not be listening
// yet. The caller closes the returned descriptor; -1 means that no try succeeded.
int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 200; ++i) {
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    close(fd);
    return -1;
}

// Gives back fewer bytes than wanted when time runs out, the other side closes or an error occurs,
// so callers compare the whole result. It asks recv for no more than is missing, which leaves
// later bytes in the socket for the next call. The short poll lets the deadline be checked about
// every 20 ms.
std::string Receive(int fd, size_t want, int waitMs = 30000) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (out.size() < want && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        const ssize_t r = recv(fd, buf, std::min(sizeof(buf), want - out.size()), 0);
        if (r <= 0) break;
        out.append(buf, static_cast<size_t>(r));
    }
    return out;
}

// Copies each word in the machine's own byte order: on a little-endian machine 12 becomes the
// bytes 0C 00 00 00.
std::string Words(std::initializer_list<uint32_t> words) {
    std::string out;
    for (uint32_t w : words) out.append(reinterpret_cast<const char*>(&w), 4);
    return out;
}

// Three words, 12 bytes, stand before the payload, and the third is the payload's length. The 12
// bytes of "framed data" with its zero make a packet of 24.
std::string Framed(const std::string& payload) {
    return Words({0xDEADC0DEu, 12u, static_cast<uint32_t>(payload.size())}) + payload;
}

// The 12-byte header has the checksum at 0, the type at 4 and the number at 8, with the body
// behind it. The checksum covers everything after its own four bytes, so it is filled in last. A
// 9-byte body makes 21 bytes, of which 17 are summed.
std::string Reliable(uint8_t type, uint32_t number, const std::string& body) {
    std::string p(12, '\0');
    p[4] = static_cast<char>(type);
    std::memcpy(&p[8], &number, 4);
    p += body;
    const uint32_t crc = Reliable_Crc(reinterpret_cast<const uint8_t*>(p.data()) + 4, static_cast<int32_t>(p.size()) - 4);
    std::memcpy(&p[0], &crc, 4);
    return p;
}

// A test fills w through AddGame. Then either RunHeadless writes and runs the game, or the test
// writes it and starts it under the virtual display itself. Each test has a fixture of its own, so
// no game data carries over between tests.
class NetProcessTest : public RunnerProcessFixture {
protected:
    void SetUp() override {
        PrepareDir("/tmp/net_e2eXXXXXX");
        w.declareBuiltinVariable("async_load");
    }
    // Runs the game headless with extra options; the exit status.
    int RunHeadless(const std::string& options, const std::string& program = "") {
        // The game file is written anew on every call, so a test can run the same game twice with
        // something changed around it.
        const std::string game = dir + "/game.ios";
        w.writeToFile(game);
        // Both display variables are removed from the environment, so the run can't fall back on a
        // desktop that happens to be there. The games run this way have no step code and never
        // call game_end; status 0 also shows that a headless run ends by itself.
        const std::string command = "cd '" + dir + "' && HOME='" + dir +
                                    "' env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 '" +
                                    (program.empty() ? runner : program) + "' -game '" + game + "' -headless " +
                                    options + " -debugoutput '" + dir + "/debug.txt' 2>'" + dir +
                                    "/stderr.txt' </dev/null >/dev/null";
        const int raw = std::system(command.c_str());
        // A shell that could not be started or was killed by a signal counts as -1, which no check
        // for 0 accepts.
        return (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    }
    // One object with the create, step and networking events, one instance.
    void AddGame(const std::string& create, const std::string& step, const std::string& networking,
                 const std::string& steam = "") {
        // Networking is event 7/68 and Steam is 7/69. The step and Steam events are left out when
        // their code is empty. Step code from EndAfter counts in self.n, so the create code has to
        // set that to 0 first.
        GameObject o;
        o.name = "obj_net";
        o.events = {{0, 0, w.addCode("qnl_Object_obj_net_Create_0", create)},
                    {7, 68, w.addCode("qnl_Object_obj_net_Other_68", networking)}};
        if (!step.empty()) o.events.push_back({3, 0, w.addCode("qnl_Object_obj_net_Step_0", step)});
        if (!steam.empty()) o.events.push_back({7, 69, w.addCode("qnl_Object_obj_net_Other_69", steam)});
        const int object = w.addObject(o);
        GameRoom room;
        room.name = "room_net";
        room.speed = 60;
        RoomInstance i;
        i.object = object;
        i.id = 100001;
        room.instances = {i};
        w.addRoom(room);
    }
    // Reads the file again at each call, which lets a test poll it while the game is still
    // running.
    std::string Debug() const { return Slurp(dir + "/debug.txt"); }

    GameDataWriter w;
};

// Steps: n += 1; at `frames` the game ends.
std::string EndAfter(int frames) {
    // The compare is "greater or equal", so EndAfter(10) calls game_end in the tenth step. In a
    // room of 60 steps a second, 3600 is about a minute.
    return "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\npush.v self.n\npush.i " + std::to_string(frames) +
           "\ncmp.i.v ge\nbf go\ncall.i game_end(argc=0)\npopz.v\ngo:\nexit.i\n";
}

TEST_F(NetProcessTest, ConnectingToItsOwnServerWhileStartingRaisesTheConnectEvent) {
    const int port = FreePort(SOCK_STREAM);
    // The server is made before the client connects, both in the same Create event, so the connect
    // has to be served while this code is still running. The arguments ask for type 0, the port
    // and one client.
    const std::string create =
        "push.i 0\npop.v.i self.n\n" + Int(1) + Int(port) + Int(0) +
        "call.i network_create_server(argc=3)\npop.v.v self.server\n" + Int(0) +
        "call.i network_create_socket(argc=1)\npop.v.v self.client\n" + Int(port) + Text("127.0.0.1") +
        "push.v self.client\ncall.i network_connect(argc=3)\npop.v.v self.r\n" +
        Show("connect ", "push.v self.r\n") +
        // A framed packet: its bytes are dumped with -networkdebug.
        Int(1) + Int(1) + Int(16) + "call.i buffer_create(argc=3)\npop.v.v self.buf\n" + Text("hi") + Int(11) +
        "push.v self.buf\ncall.i buffer_write(argc=3)\npopz.v\n" + Int(3) +
        "push.v self.buf\npush.v self.client\ncall.i network_send_packet(argc=3)\npop.v.v self.sent\n" +
        Show("sent ", "push.v self.sent\n") + "exit.i\n";
    AddGame(create, "", NetworkingEvent());
    ASSERT_EQ(RunHeadless("-networkdebug"), 0) << Slurp(dir + "/stderr.txt") << Debug();
    const std::string debug = Debug();
    // Type 1 is the connect event and 0 is the server's number. The trailing space leaves the new
    // socket's number open.
    const size_t event = debug.find("net 1 0 ");
    const size_t connected = debug.find("connect 0\n");
    ASSERT_NE(event, std::string::npos) << debug;
    ASSERT_NE(connected, std::string::npos) << debug;
    EXPECT_LT(event, connected) << "the event ran inside the connect";
    // "hi" with its ending zero is 3 bytes, and the 12-byte frame header before it makes 15.
    EXPECT_NE(debug.find("sent 15\n"), std::string::npos) << debug;
    // 68 69 are the letters h and i, and the ending zero is shown as a dot.
    EXPECT_NE(debug.find("WRI : 00000000 ::  68 69 00\t h i .\n"), std::string::npos) << debug;
}

// The game runs; a test client talks to its servers and sockets.
TEST_F(NetProcessTest, ARunningGameTalksToATestClient) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    // Each port is asked for with the socket type that will use it: two stream servers and two
    // datagram sockets.
    const int tcp = FreePort(SOCK_STREAM), raw = FreePort(SOCK_STREAM), udp = FreePort(SOCK_DGRAM),
              rel = FreePort(SOCK_DGRAM);
    // The framed server takes one client, which the refusal check below relies on, and the raw one
    // takes four. Then come two UDP sockets, the second switched to reliable delivery. "ready" is
    // said last, so once it is in the debug output all four exist.
    const std::string create =
        "push.i 0\npop.v.i self.n\n" + Int(1) + Int(tcp) + Int(0) + "call.i network_create_server(argc=3)\npopz.v\n" +
        Int(4) + Int(raw) + Int(0) + "call.i network_create_server_raw(argc=3)\npopz.v\n" + Int(udp) + Int(1) +
        "call.i network_create_socket_ext(argc=2)\npopz.v\n" + Int(rel) + Int(1) +
        "call.i network_create_socket_ext(argc=2)\npop.v.v self.rel\npush.v self.rel\n" + Int(2) +
        "call.i network_set_config(argc=2)\npopz.v\n" + Show("reliable ", "push.v self.rel\n") + Say("ready") +
        "exit.i\n";
    // "quit" from any client ends the game; data on the reliable socket goes
    // back to its sender, reliably.
    const std::string echo = "push.v self.p\npush.s \"quit\"\nconv.s.v\ncmp.v.v eq\nbf stay\n"
                             "call.i game_end(argc=0)\npopz.v\nstay:\n"
                             "push.v self.i\npush.v self.rel\ncmp.v.v eq\nbf done\n" + Lookup("ip", "ip") +
                             Lookup("port", "port") +
                             "push.v self.z\npush.v self.b\npush.v self.port\npush.v self.ip\npush.v self.rel\n"
                             "call.i network_send_udp(argc=5)\npopz.v\n";
    // The client ends the game when it is done; a minute of frames is only
    // a bound for a client that never says so.
    AddGame(create, EndAfter(3600), NetworkingEvent(echo));
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);
    const std::string command = "cd '" + dir + "' && HOME='" + dir + "' ASAN_OPTIONS=detect_leaks=0 timeout 120 '" RUNNER_VIRTUAL_DISPLAY "' '" +
                                runner + "' -game '" + game + "' -profiledump '" + dir + "/profile.txt' 1 -debugoutput '" +
                                dir + "/debug.txt' >'" + dir + "/stdout.txt' 2>'" + dir + "/stderr.txt' </dev/null";
    // std::system blocks until the game has ended, so it gets a thread of its own while this one
    // plays the client. The thread uses command by reference, so it has to be joined before
    // command goes out of scope.
    std::thread process([&] { (void)!std::system(command.c_str()); });
    {
        // However the checks below end, the game is told to quit and waited for.
        struct Quit {
            // A failed ASSERT returns from the test, and destroying a thread that is still
            // joinable would end the whole test program; the destructor joins on every way out. If
            // no connection can be made, the join still ends, at the latest through the command's
            // timeout.
            int port;
            std::thread& process;
            ~Quit() {
                const int fd = Connect(port);
                if (fd >= 0) {
                    // The raw server needs no handshake or framing, so five bytes are enough. The
                    // zero ends the text that the game compares with "quit". MSG_NOSIGNAL turns a
                    // closed connection into an error return instead of a signal that would end
                    // the tests.
                    send(fd, "quit\0", 5, MSG_NOSIGNAL);
                    Receive(fd, 1, 60000);  // until the game has gone and closed it
                    close(fd);
                }
                process.join();
            }
        } quit{raw, process};
        // 2400 waits of 50 ms are 120 seconds, the same bound as the command's timeout.
        for (int i = 0; i < 2400 && Debug().find("ready\n") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_NE(Debug().find("ready\n"), std::string::npos) << Slurp(dir + "/stderr.txt");

        // The handshake's exact bytes, then framed data.
        const int client = Connect(tcp);
        ASSERT_GE(client, 0);
        // The length is given because the ending zero belongs to the message: 17 characters and
        // the zero are 18 bytes. A string made from the literal alone would stop before the zero.
        EXPECT_EQ(Receive(client, 18), std::string("QN:Vorkel-Connect\0", 18));
        // Four words, 16 bytes, answer the greeting, and the server confirms with three words, 12
        // bytes. Framed data is sent only after that confirmation has been read.
        const std::string reply = Words({0xCAFEBABEu, 0xDEADB00Bu, 16u, 0u});
        send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        EXPECT_EQ(Receive(client, 12), Words({0xDEAFBEADu, 0xF00DBEEBu, 12u}));
        const std::string framed = Framed(std::string("framed data\0", 12));
        send(client, framed.data(), framed.size(), MSG_NOSIGNAL);
        // The server holds one client: the next hears "QN:BYE".
        const int second = Connect(tcp);
        EXPECT_EQ(Receive(second, 6), "QN:BYE");
        close(second);
        // Raw data to the raw server, a datagram to the UDP socket.
        const int rawClient = Connect(raw);
        send(rawClient, "raw data\0", 9, MSG_NOSIGNAL);
        // The first sendto gives this socket its port, and the game echoes to the address it finds
        // in the event. The same socket therefore has to send the packets and wait for the
        // replies.
        const int peer = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(udp));
        sendto(peer, "udp data\0", 9, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        // Reliable: the same packet twice is delivered once and acknowledged;
        // the echo comes back reliably and again when we do not acknowledge it.
        to.sin_port = htons(static_cast<uint16_t>(rel));
        // Type 1 is data and 5 is its number. Both sends use the same bytes, so the second is a
        // true duplicate.
        const std::string packet = Reliable(1, 5, std::string("reliable\0", 9));
        sendto(peer, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        sendto(peer, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        std::string echoData, echoAgain;
        bool acknowledged = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Ends as soon as both the acknowledgement and a repeated echo have been seen, in
        // whichever order they come, or after 60 seconds.
        while (std::chrono::steady_clock::now() < end && !(acknowledged && !echoAgain.empty())) {
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[2048];
            const ssize_t r = recv(peer, buf, sizeof(buf), 0);
            // Anything shorter than the 12-byte header can't be a reliable packet, and the bytes
            // read below would not all be there.
            if (r < 12) continue;
            const std::string got(buf, static_cast<size_t>(r));
            // Type 2 is an acknowledgement. The number it confirms is the first word of the body,
            // at offset 12, not the packet's own number at 8; 05 00 00 00 is 5 in little-endian
            // order.
            if (got[4] == 2 && got.size() >= 16 && std::memcmp(got.data() + 12, "\x05\0\0\0", 4) == 0) acknowledged = true;
            if (got[4] == 1) {
                // The first data packet is kept, and only one equal to it byte for byte counts as
                // the resend. No acknowledgement is ever sent for it, which is what makes the game
                // send it again.
                if (echoData.empty()) {
                    echoData = got;
                } else if (got == echoData) {
                    echoAgain = got;
                }
            }
        }
        EXPECT_TRUE(acknowledged) << "number 5 acknowledged";
        EXPECT_EQ(echoAgain, echoData) << "resent byte for byte";
        close(peer);
        close(rawClient);
        close(client);
        // With no echo at all, both strings above are empty and compare equal, so this check is
        // the one that fails then. It also has to come before substr(12), which throws on a
        // shorter string.
        ASSERT_GE(echoData.size(), 12u);
        EXPECT_EQ(echoData.substr(12), std::string("reliable\0", 9)) << "the exact bytes came back";
    }

    // The block above has joined the process, so the debug output and the profile are complete
    // when they are read.
    const std::string debug = Debug();
    EXPECT_NE(debug.find("net 1 0 "), std::string::npos) << debug;
    for (const char* payload : {"framed data", "raw data", "udp data", "reliable"}) {
        EXPECT_NE(debug.find(payload), std::string::npos) << payload << "\n" << debug;
    }
    // The leading space and the line end match "payload <id> reliable" but not the "reliable
    // <socket>" line from the Create event. The packet was sent twice, so a count of 1 shows that
    // the duplicate was dropped.
    size_t reliableLines = 0;
    for (size_t at = debug.find(" reliable\n"); at != std::string::npos; at = debug.find(" reliable\n", at + 1))
        ++reliableLines;
    EXPECT_EQ(reliableLines, 1u) << "one delivery\n" << debug;
    const std::string profile = Slurp(dir + "/profile.txt");
    EXPECT_NE(profile.find("game.ios (MacOSX)\n"), std::string::npos) << profile;
    EXPECT_NE(profile.find("Frame Count:"), std::string::npos) << profile;
    EXPECT_NE(profile.find("[DoAStep]"), std::string::npos) << profile;
}

// Steam in a program copied with the test double of the library beside it.
TEST_F(NetProcessTest, SteamStartsBesideTheProgramAndAnswersWithoutIt) {
    // The program gets a folder of its own inside the test's folder, so the library can be missing
    // from beside it in the first run and present in the second.
    const std::string exeDir = dir + "/bin";
    std::filesystem::create_directories(exeDir);
    const std::string program = exeDir + "/runner";
    ASSERT_TRUE(e2e::PlaceProgram(runner, program));
    const std::string create = Show("initialised ", "call.i steam_initialised(argc=0)\n") +
                               Show("app ", "call.i steam_get_app_id(argc=0)\n") +
                               Show("user ", "call.i steam_get_user_steam_id(argc=0)\n") +
                               Show("name ", "call.i steam_get_persona_name(argc=0)\n") + "exit.i\n";
    w.header().steamAppId = 480;
    AddGame(create, "", "exit.i\n");
    // Without the library: the answers of Steam that is off.
    ASSERT_EQ(RunHeadless("", program), 0) << Slurp(dir + "/stderr.txt");
    std::string debug = Debug();
    EXPECT_NE(debug.find("initialised 0\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("app -1\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("user -1\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("SteamInit failed: Error loading libsteam_api.so"), std::string::npos) << debug;
    EXPECT_EQ(Slurp(exeDir + "/steam_appid.txt"), "480") << "written before the library was looked for";
    // With it.
    std::filesystem::remove(dir + "/debug.txt");
    std::filesystem::copy_file(FAKE_STEAM_LIBRARY, exeDir + "/libsteam_api.so");
    ASSERT_EQ(RunHeadless("", program), 0) << Slurp(dir + "/stderr.txt");
    debug = Debug();
    EXPECT_NE(debug.find("initialised 1\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("app 480\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("name Player One\n"), std::string::npos) << debug;
}

// A Steam result reaches the running game as its Steam event.
TEST_F(NetProcessTest, SteamResultsArriveAsEvents) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    const std::string exeDir = dir + "/bin";
    std::filesystem::create_directories(exeDir);
    const std::string program = exeDir + "/runner";
    ASSERT_TRUE(e2e::PlaceProgram(runner, program));
    std::filesystem::copy_file(FAKE_STEAM_LIBRARY, exeDir + "/libsteam_api.so");
    w.header().steamAppId = 480;
    // The friend the double knows no name for still has the empty name.
    const std::string create = "push.i 0\npop.v.i self.n\npush.l 77\nconv.l.v\ncall.i steam_get_user_persona_name(argc=1)\n"
                               "pop.v.v self.req\n" + Show("request ", "push.v self.req\n") + "exit.i\n";
    const std::string steam = Lookup("event_type", "et") + Lookup("id", "eid") +
                              Show("steam event ", "push.v self.et\n") + Show("steam id ", "push.v self.eid\n") +
                              "exit.i\n";
    // The result arrives while frames are running, so the game goes on for ten steps before it
    // ends. The networking event has nothing to do here.
    AddGame(create, EndAfter(10), "exit.i\n", steam);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);
    const std::string command = "cd '" + dir + "' && HOME='" + dir + "' ASAN_OPTIONS=detect_leaks=0 timeout 120 '" RUNNER_VIRTUAL_DISPLAY "' '" +
                                program + "' -game '" + game + "' -debugoutput '" + dir + "/debug.txt' >'" + dir +
                                "/stdout.txt' 2>'" + dir + "/stderr.txt' </dev/null";
    const int status = std::system(command.c_str());
    const std::string debug = Debug();
    ASSERT_EQ(WEXITSTATUS(status), 0) << Slurp(dir + "/stderr.txt") << debug;
    EXPECT_NE(debug.find("steam event user_persona_name\n"), std::string::npos) << debug;
    // "request " is 8 characters long, so the number runs from there to the line end: "request 3"
    // gives "3". The Steam event has to carry the same number, which ties the answer to this
    // request.
    const size_t request = debug.find("request ");
    ASSERT_NE(request, std::string::npos);
    const std::string id = debug.substr(request + 8, debug.find('\n', request) - request - 8);
    EXPECT_NE(debug.find("steam id " + id + "\n"), std::string::npos) << debug;
}

}  // namespace
