// The platform services in the runner program, on games written by the data
// writer: HTTP requests to a server the test starts on 127.0.0.1, answered
// through the asynchronous HTTP event; the real window's position, centring,
// caption and mouse as the X server sees them; sprites and backgrounds
// loaded from web addresses; a file panel and the
// in-window message box driven by xdotool.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/game_code.h"
#include "e2e/runner_process_fixture.h"
#include "graphics/image/image_decode.h"
#include "platform/window_message.h"
#include "support/http_test_server.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;
using game_code::Call;
using game_code::CallKeep;
using game_code::Int;
using game_code::Store;
using game_code::Text;
using game_code::Var;

bool Have(const char* program) { return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0; }
bool HaveXvfbRun() { return Have("xvfb-run") && std::system("test -x /usr/bin/Xvfb") == 0; }

int RunShell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
}

// show_debug_message(prefix + string(a) + " " + string(b) ...), each value
// pushed by its code.
std::string Print(const std::string& prefix, const std::vector<std::string>& values) {
    std::string code = Text(prefix);
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) code += Text(" ") + "add.v.v\n";
        code += values[i] + "call.i string(argc=1)\nadd.v.v\n";
    }
    return code + "call.i show_debug_message(argc=1)\npopz.v\n";
}

// ds_map_find_value(async_load, key)
std::string Field(const std::string& key) { return CallKeep("ds_map_find_value", {"pushbltn.v async_load\n", Text(key)}); }

// A loopback port that nothing listens on: bound once and let go.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t n = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

class PlatformServicesProcess : public RunnerProcessFixture {
protected:
    void SetUp() override {
        PrepareDir("/tmp/platform_e2eXXXXXX");
        w.declareBuiltinVariable("async_load");
        w.declareBuiltinVariable("mouse_x");
        w.declareBuiltinVariable("mouse_y");
    }
    // One object with its create, step and extra events, one instance.
    void AddGame(const std::string& create, const std::string& step,
                 std::vector<std::pair<int, std::string>> others = {}, int width = 320, int height = 240) {
        GameObject o;
        o.name = "obj_platform";
        o.events = {{0, 0, w.addCode("qnl_Object_obj_platform_Create_0", create + "exit.i\n")},
                    {3, 0, w.addCode("qnl_Object_obj_platform_Step_0", step + "exit.i\n")}};
        for (auto& [subtype, code] : others) {
            o.events.push_back(
                {7, subtype, w.addCode("qnl_Object_obj_platform_Other_" + std::to_string(subtype), code + "exit.i\n")});
        }
        const int object = w.addObject(o);
        GameRoom room;
        room.name = "room_platform";
        room.width = width;
        room.height = height;
        room.speed = 60;
        RoomInstance i;
        i.object = object;
        i.id = 100001;
        room.instances = {i};
        w.addRoom(room);
        w.header().windowWidth = width;
        w.header().windowHeight = height;
    }
    std::string Env() const {
        return "cd '" + dir + "' && HOME='" + dir + "' ASAN_OPTIONS=detect_leaks=0 ";
    }
    // Runs `script` (a shell script that starts the runner as "$RUNNER") under
    // a virtual display of 1024 x 768.
    int RunUnderXvfb(const std::string& script) {
        const std::string game = dir + "/game.ios";
        w.writeToFile(game);
        const std::string path = dir + "/probe.sh";
        {
            std::ofstream s(path);
            s << "RUNNER=\"'" << runner << "' -game '" << game << "' -debugoutput '" << dir << "/debug.txt'\"\n" << script;
        }
        return RunShell(Env() + "timeout 240 '" RUNNER_VIRTUAL_DISPLAY "' -s '-screen 0 1024x768x24' sh '" + path + "' >'" + dir +
                        "/stdout.txt' 2>'" + dir + "/stderr.txt' </dev/null");
    }
    void TearDown() override { if (!getenv("KEEP_E2E")) RunnerProcessFixture::TearDown(); }
    std::string Debug() const { return Slurp(dir + "/debug.txt"); }
    std::string Failure() const { return Slurp(dir + "/stderr.txt") + Slurp(dir + "/stdout.txt") + Debug(); }

    GameDataWriter w;
};

// Steps: n += 1; after `frames` steps the game gives up ("timeout").
std::string GiveUpAfter(int frames) {
    return "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\npush.v self.n\npush.i " + std::to_string(frames) +
           "\ncmp.i.v ge\nbf wait\n" + Print("timeout", {}) + Call("game_end", {}) + "wait:\n";
}

TEST_F(PlatformServicesProcess, HttpRequestsAnswerThroughTheHttpEvent) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    HttpTestServer server([](const HttpTestRequest& r) {
        const std::string reply = "X-Reply: " + r.method + " " + r.target + "\r\n";
        if (r.target == "/file") return HttpTestServer::Response(200, "file line\nsecond\n", reply);
        if (r.target == "/buffer") return HttpTestServer::Response(200, "buffer body", reply);
        if (r.target == "/missing") {
            // Half the body now, the rest once released: the request is in
            // progress for a while, and the game sees progress reports.
            std::string held = HttpTestServer::Response(404, "not here", reply);
            return held.insert(held.size() - 4, HttpTestServer::kHold);
        }
        return HttpTestServer::Response(200, "reply to " + r.method + " " + r.body, reply);
    });
    ASSERT_GT(server.port(), 0);
    const int closed = ClosedPort();
    const std::string create =
        "push.i 0\npop.v.i self.n\npush.i 0\npop.v.i self.got\npush.i 0\npop.v.i self.prog\n" +
        CallKeep("http_get", {Text(server.Url("/get"))}) + Store("g") +
        CallKeep("http_post_string", {Text(server.Url("/post")), Text("name=zarn&score=12")}) + Store("p") +
        CallKeep("ds_map_create", {}) + Store("m") +
        Call("ds_map_add", {Var("m"), Text("X-Game"), Text("e2e")}) +
        Call("ds_map_add", {Var("m"), Text("Content-Type"), Text("text/plain")}) +
        CallKeep("http_request", {Text(server.Url("/request")), Text("PUT"), Var("m"), Text("text body")}) + Store("r") +
        CallKeep("buffer_create", {Int(64), Int(1), Int(1)}) + Store("b") +
        CallKeep("http_request", {Text(server.Url("/buffer")), Text("GET"), Var("m"), Var("b")}) + Store("rb") +
        CallKeep("http_get_file", {Text(server.Url("/file")), Text("fetched.txt")}) + Store("f") +
        CallKeep("http_get", {Text(server.Url("/missing"))}) + Store("x") +
        CallKeep("http_get", {Text("http://127.0.0.1:" + std::to_string(closed) + "/")}) + Store("c") +
        Print("ids ", {Var("g"), Var("p"), Var("r"), Var("rb"), Var("f"), Var("x"), Var("c")});
    // Once all seven have answered: the fetched file is read back and the
    // buffer's text printed, then the game ends.
    const std::string step =
        "push.v self.got\npush.i 7\ncmp.i.v ge\nbf notyet\n" +
        CallKeep("file_text_open_read", {Text("fetched.txt")}) + Store("fh") +
        Print("file ", {CallKeep("file_text_read_string", {Var("fh")})}) + Call("file_text_close", {Var("fh")}) +
        Call("buffer_seek", {Var("b"), Int(0), Int(0)}) +
        Print("buffer ", {CallKeep("buffer_read", {Var("b"), Int(11)})}) + Print("progress ", {Var("prog")}) +
        Call("game_end", {}) +
        "notyet:\n" + GiveUpAfter(60 * 200);
    // The HTTP event: "http <id> <status> <http_status> <result> <X-Reply>".
    // A progress report (status 1, whenever a request is still running at a
    // step) is not an answer and carries no headers: it is passed over.
    const std::string http =
        Field("status") + Store("st") + "push.v self.st\npush.i 1\ncmp.i.v eq\nbt progress\n" +
        Print("http ", {Field("id"), Var("st"), Field("http_status"), Field("result"),
                        CallKeep("ds_map_find_value", {Field("response_headers"), Text("X-Reply")})}) +
        "push.v self.got\npush.i 1\nadd.i.v\npop.v.v self.got\nb counted\n"
        "progress:\npush.v self.prog\npush.i 1\nadd.i.v\npop.v.v self.prog\ncounted:\n";
    AddGame(create, step, {{62, http}});
    std::thread releaser([&server] {
        auto asked = [&server] {
            for (const HttpTestRequest& req : server.Requests()) {
                if (req.target == "/missing") return true;
            }
            return false;
        };
        for (int i = 0; i < 24000 && !asked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        server.Release();
    });
    const int exitCode = RunUnderXvfb("eval \"$RUNNER\"\n");
    releaser.join();
    ASSERT_EQ(exitCode, 0) << Failure();
    const std::string debug = Debug();
    ASSERT_EQ(LinesStartingWith(debug, "timeout").size(), 0u) << debug;
    const std::vector<std::string> ids = LinesStartingWith(debug, "ids ");
    ASSERT_EQ(ids.size(), 1u) << debug;
    int g, p, r, rb, f, x, c;
    ASSERT_EQ(sscanf(ids[0].c_str(), "ids %d %d %d %d %d %d %d", &g, &p, &r, &rb, &f, &x, &c), 7) << ids[0];
    for (int id : {g, p, r, rb, f, x, c}) EXPECT_GE(id, 0);
    auto answer = [&](int id) {
        std::string found;
        for (const std::string& line : LinesStartingWith(debug, "http " + std::to_string(id) + " ")) found = line;
        return found;
    };
    const std::string home = dir;
    EXPECT_EQ(answer(g), "http " + std::to_string(g) + " 0 200 reply to GET  GET /get") << debug;
    EXPECT_EQ(answer(p), "http " + std::to_string(p) + " 0 200 reply to POST name=zarn&score=12 POST /post") << debug;
    EXPECT_EQ(answer(r), "http " + std::to_string(r) + " 0 200 reply to PUT text body PUT /request") << debug;
    // An empty buffer receives the body: "result" is its new position.
    EXPECT_EQ(answer(rb), "http " + std::to_string(rb) + " 0 200 11 GET /buffer") << debug;
    // The file's answer names where it was written: in the save area.
    const std::string file = answer(f);
    EXPECT_EQ(file.rfind("http " + std::to_string(f) + " 0 200 ", 0), 0u) << debug;
    EXPECT_NE(file.find("fetched.txt GET /file"), std::string::npos) << file;
    EXPECT_EQ(file.find(".."), std::string::npos) << file;
    // A server's error status is an answer, with its text.
    EXPECT_EQ(answer(x), "http " + std::to_string(x) + " 0 404 not here GET /missing") << debug;
    // Nobody at the port: a failure, never a success.
    const std::string refused = answer(c);
    EXPECT_EQ(refused.rfind("http " + std::to_string(c) + " -1 0 ", 0), 0u) << debug;
    EXPECT_NE(debug.find("\nfile file line\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("\nbuffer buffer body\n"), std::string::npos) << debug;
    const std::vector<std::string> progress = LinesStartingWith(debug, "progress ");
    ASSERT_EQ(progress.size(), 1u) << debug;
    EXPECT_GT(atoi(progress[0].c_str() + 9), 0) << debug;

    // What the server saw: methods, the game's headers and the bodies.
    bool sawPost = false, sawPut = false, sawBuffer = false;
    for (const HttpTestRequest& req : server.Requests()) {
        if (req.target == "/post") {
            sawPost = true;
            EXPECT_EQ(req.method, "POST");
            EXPECT_EQ(req.body, "name=zarn&score=12");
        } else if (req.target == "/request") {
            sawPut = true;
            EXPECT_EQ(req.method, "PUT");
            EXPECT_EQ(req.body, "text body");
            EXPECT_EQ(req.Header("X-Game"), "e2e");
            EXPECT_EQ(req.Header("Content-Type"), "text/plain");
        } else if (req.target == "/buffer") {
            sawBuffer = true;
            EXPECT_EQ(req.method, "GET");
            EXPECT_EQ(req.body, "");
            EXPECT_EQ(req.Header("X-Game"), "e2e");
        }
    }
    EXPECT_TRUE(sawPost && sawPut && sawBuffer);
}

// The RGBA pixels of a PNG file (w x h words), or nothing.
std::vector<uint32_t> PngPixels(const std::string& path, int* w, int* h) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    *w = *h = 0;
    std::vector<uint32_t> out;
    if (data.empty()) return out;
    if (uint8_t* rgba = PngDecodeCached(data.data(), int32_t(data.size()), w, h, false)) {
        out.resize(size_t(*w) * size_t(*h));
        memcpy(out.data(), rgba, out.size() * 4);
    }
    PngFreeCached();
    return out;
}

// A server that never ends its body, plain or in chunks: each request fails
// once its body passes the 64 MB bound (the server has sent little more by
// then), and the game, told so in its HTTP event, ends itself. The body
// grew to 2 GB before the request failed.
TEST_F(PlatformServicesProcess, EndlessBodiesFailAtTheBoundAndTheGameRunsOn) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    const std::string piece(65536, 'e');
    char size[16];
    snprintf(size, sizeof size, "%zx", piece.size());
    HttpTestServer server([&](const HttpTestRequest& r) {
        if (r.target == "/chunked") {
            return std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + HttpTestServer::kRepeat +
                   size + "\r\n" + piece + "\r\n";
        }
        return std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + HttpTestServer::kRepeat + piece;
    });
    ASSERT_GT(server.port(), 0);
    const std::string create = "push.i 0\npop.v.i self.n\npush.i 0\npop.v.i self.got\n" +
                               Call("http_get", {Text(server.Url("/plain"))}) +
                               Call("http_get", {Text(server.Url("/chunked"))});
    const std::string step = "push.v self.got\npush.i 2\ncmp.i.v ge\nbf notyet\n" + Call("game_end", {}) +
                             "notyet:\n" + GiveUpAfter(60 * 200);
    const std::string http = Field("status") + Store("st") + "push.v self.st\npush.i 1\ncmp.i.v eq\nbt progress\n" +
                             Print("http ", {Var("st"), Field("http_status"), Field("result")}) +
                             "push.v self.got\npush.i 1\nadd.i.v\npop.v.v self.got\nprogress:\n";
    AddGame(create, step, {{62, http}});
    ASSERT_EQ(RunUnderXvfb("eval \"$RUNNER\"\n"), 0) << Failure();
    const std::string debug = Debug();
    EXPECT_EQ(LinesStartingWith(debug, "timeout").size(), 0u) << debug;
    EXPECT_EQ(LinesStartingWith(debug, "http "), (std::vector<std::string>{"http -1 0 unknown error",
                                                                           "http -1 0 unknown error"}))
        << debug;
    // Two bodies of 64 MB and what the sockets between the ends hold.
    EXPECT_LT(server.BytesSent(), int64_t(2 * (64 + 16)) << 20);
}

TEST_F(PlatformServicesProcess, ImagesFromWebAddressesArriveWithTheImageLoadedEvent) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    const std::string pngPath = std::string(RUNNER_TEST_DATA) + "/png/pngsuite/basn2c08.png";
    std::ifstream pngFile(pngPath, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(pngFile)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(png.empty()) << pngPath;
    HttpTestServer server([&png](const HttpTestRequest& r) {
        if (r.target == "/image.png" || r.target == "/back.png") return HttpTestServer::Response(200, png);
        return HttpTestServer::Response(404, "no such image");
    });
    ASSERT_GT(server.port(), 0);
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/late.png";
    const std::string create =
        "push.i 0\npop.v.i self.n\npush.i 0\npop.v.i self.got\n" +
        CallKeep("sprite_add", {Text(server.Url("/image.png")), Int(1), Int(0), Int(0), Int(2), Int(3)}) + Store("s") +
        CallKeep("sprite_add", {Text(server.Url("/missing.png")), Int(1), Int(0), Int(0), Int(0), Int(0)}) +
        Store("m") + CallKeep("background_add", {Text(server.Url("/back.png")), Int(0), Int(0)}) + Store("b") +
        CallKeep("background_add", {Text(closed), Int(0), Int(0)}) + Store("c") +
        Print("ids ", {Var("s"), Var("m"), Var("b"), Var("c"), CallKeep("sprite_get_number", {Var("s")})});
    // Once all four have answered: the sizes, and the sprite saved for its pixels.
    const std::string step =
        "push.v self.got\npush.i 4\ncmp.i.v ge\nbf notyet\n" +
        Print("sizes ", {CallKeep("sprite_get_width", {Var("s")}), CallKeep("sprite_get_height", {Var("s")}),
                         CallKeep("sprite_get_xoffset", {Var("s")}), CallKeep("sprite_get_yoffset", {Var("s")}),
                         CallKeep("sprite_get_number", {Var("m")}), CallKeep("background_get_width", {Var("b")}),
                         CallKeep("background_get_height", {Var("b")})}) +
        Call("sprite_save", {Var("s"), Int(0), Text("fetched.png")}) + Call("game_end", {}) + "notyet:\n" +
        GiveUpAfter(60 * 200);
    const std::string loaded = Print("loaded ", {Field("filename"), Field("id"), Field("http_status"), Field("status")}) +
                               "push.v self.got\npush.i 1\nadd.i.v\npop.v.v self.got\n";
    AddGame(create, step, {{60, loaded}});
    ASSERT_EQ(RunUnderXvfb("eval \"$RUNNER\"\n"), 0) << Failure();
    const std::string debug = Debug();
    ASSERT_EQ(LinesStartingWith(debug, "timeout").size(), 0u) << debug;
    const std::vector<std::string> ids = LinesStartingWith(debug, "ids ");
    ASSERT_EQ(ids.size(), 1u) << debug;
    int s, m, b, c, framesAtOnce;
    ASSERT_EQ(sscanf(ids[0].c_str(), "ids %d %d %d %d %d", &s, &m, &b, &c, &framesAtOnce), 5) << ids[0];
    EXPECT_EQ(m, s + 1);
    EXPECT_EQ(c, b + 1);
    EXPECT_EQ(framesAtOnce, 0);  // the index comes before the image
    auto loadedLine = [&](const std::string& url) {
        const std::vector<std::string> lines = LinesStartingWith(debug, "loaded " + url + " ");
        EXPECT_EQ(lines.size(), 1u) << debug;
        return lines.empty() ? std::string() : lines[0];
    };
    EXPECT_EQ(loadedLine(server.Url("/image.png")), "loaded " + server.Url("/image.png") + " " + std::to_string(s) + " 200 0");
    EXPECT_EQ(loadedLine(server.Url("/missing.png")), "loaded " + server.Url("/missing.png") + " " + std::to_string(m) + " 404 0");
    EXPECT_EQ(loadedLine(server.Url("/back.png")), "loaded " + server.Url("/back.png") + " " + std::to_string(b) + " 200 0");
    // Nobody at the port: no status and no data.
    EXPECT_EQ(loadedLine(closed), "loaded " + closed + " " + std::to_string(c) + " 0 -1");
    // The 32 x 32 image, its origin as asked; nothing in the 404's sprite.
    const std::vector<std::string> sizes = LinesStartingWith(debug, "sizes ");
    ASSERT_EQ(sizes.size(), 1u) << debug;
    EXPECT_EQ(sizes[0], "sizes 32 32 2 3 0 32 32");

    // The sprite's frame holds the served image's pixels.
    std::string saved;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.path().filename() == "fetched.png") saved = entry.path().string();
    }
    ASSERT_FALSE(saved.empty()) << "no fetched.png under " << dir;
    int w, h, ew, eh;
    const std::vector<uint32_t> got = PngPixels(saved, &w, &h);
    const std::vector<uint32_t> expected = PngPixels(pngPath, &ew, &eh);
    ASSERT_EQ(std::make_pair(w, h), std::make_pair(32, 32));
    ASSERT_EQ(std::make_pair(ew, eh), std::make_pair(32, 32));
    for (size_t i : {size_t(0), size_t(31), size_t(32 * 16 + 7), size_t(32 * 32 - 1)}) EXPECT_EQ(got[i], expected[i]) << i;
}

// Polls (every 50 ms, for as long as the runner runs) until the condition
// holds; the probe scripts' one way of waiting.
const char* kProbeHelpers =
    "until_true() { for i in $(seq 1 4000); do kill -0 $pid 2>/dev/null || return 1; eval \"$1\" && return 0; "
    "sleep 0.05; done; return 1; }\n";

TEST_F(PlatformServicesProcess, WindowPositionCentringCaptionAndMouseReachTheRealWindow) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    if (!Have("xwininfo") || !Have("xdotool")) GTEST_SKIP() << "no xwininfo (x11-utils) or xdotool on this machine";
    w.header().displayName = "Start Caption";
    const std::string create = "push.i 0\npop.v.i self.n\npush.i 0\npop.v.i self.phase\n" +
                               Call("window_set_caption", {Text("Platform Window Test")}) +
                               Call("window_set_position", {Int(40), Int(60)});
    // A click centres the window and puts the mouse at (25, 35) in it; the
    // next step reports where the game sees both; a second press ends it.
    auto phaseIs = [](int phase, const std::string& label) {
        return "push.v self.phase\npush.i " + std::to_string(phase) + "\ncmp.i.v eq\nbf " + label + "\n";
    };
    const std::string clicked = CallKeep("mouse_check_button_pressed", {Int(1)}) + "push.i 1\ncmp.i.v eq\n";
    const std::string step =
        phaseIs(0, "not0") + clicked + "bf not0\n" + Print("caption ", {CallKeep("window_get_caption", {})}) +
        Call("window_center", {}) + Call("window_mouse_set", {Int(25), Int(35)}) +
        "push.i 1\npop.v.i self.phase\nb done\nnot0:\n" + phaseIs(1, "not1") +
        Print("mouse ", {"pushbltn.v mouse_x\n", "pushbltn.v mouse_y\n"}) +
        Print("pos ", {CallKeep("window_get_x", {}), CallKeep("window_get_y", {}), CallKeep("window_get_width", {}),
                       CallKeep("window_get_height", {})}) +
        "push.i 2\npop.v.i self.phase\nb done\nnot1:\n" + phaseIs(2, "done") + clicked + "bf done\n" +
        Call("game_end", {}) + "done:\n" + GiveUpAfter(60 * 200);
    AddGame(create, step);
    const std::string script =
        "D='" + dir + "'\n" + kProbeHelpers + "eval \"$RUNNER\" &\npid=$!\n"
        "until_true 'id=$(xwininfo -root -tree 2>/dev/null | grep \"\\\"Platform Window Test\\\"\" | awk \"{print \\$1}\" | head -1); "
        "[ -n \"$id\" ] && xwininfo -id $id | grep -q \"Absolute upper-left X:  *40$\" && "
        "xwininfo -id $id | grep -q IsViewable' || { wait $pid; exit 3; }\n"
        "xwininfo -id $id > \"$D/first.txt\"\n"
        // One click: a second one, sent while a slow machine has not yet
        // said it saw the first, would move the pointer the game has just
        // put at (25, 35).
        "xdotool mousemove --window $id 5 5 click 1\n"
        "until_true 'grep -q \"^caption \" \"$D/debug.txt\"' || { wait $pid; exit 4; }\n"
        "until_true 'grep -q \"^pos \" \"$D/debug.txt\"' || { wait $pid; exit 5; }\n"
        "xwininfo -id $id > \"$D/second.txt\"\n"
        "xdotool getmouselocation > \"$D/mouse.txt\"\n"
        "xdotool mousemove --window $id 5 5 mousedown 1\n"
        "wait $pid\n"
        "xdotool mouseup 1\n";
    ASSERT_EQ(RunUnderXvfb(script), 0) << Failure();
    const std::string debug = Debug();
    ASSERT_EQ(LinesStartingWith(debug, "timeout").size(), 0u) << debug;
    auto field = [](const std::string& info, const std::string& key) {
        const size_t at = info.find(key);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + key.size());
    };
    const std::string first = Slurp(dir + "/first.txt");
    const std::string second = Slurp(dir + "/second.txt");
    // Where the game put it, then centred on the 1024 x 768 screen.
    EXPECT_EQ(field(first, "Absolute upper-left X:"), 40) << first;
    EXPECT_EQ(field(first, "Absolute upper-left Y:"), 60) << first;
    EXPECT_NE(first.find("\"Platform Window Test\""), std::string::npos) << first;
    EXPECT_EQ(field(second, "Absolute upper-left X:"), (1024 - 320) / 2) << second;
    EXPECT_EQ(field(second, "Absolute upper-left Y:"), (768 - 240) / 2) << second;
    EXPECT_EQ(field(second, "Width:"), 320) << second;
    EXPECT_EQ(field(second, "Height:"), 240) << second;
    EXPECT_NE(debug.find("\ncaption Platform Window Test\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("\npos 352 264 320 240\n"), std::string::npos) << debug;
    // window_mouse_set moved the pointer and mouse_x / mouse_y with it.
    EXPECT_NE(debug.find("\nmouse 25 35\n"), std::string::npos) << debug;
    const std::string mouse = Slurp(dir + "/mouse.txt");
    EXPECT_EQ(field(mouse, "x:"), 352 + 25) << mouse;
    EXPECT_EQ(field(mouse, "y:"), 264 + 35) << mouse;
}

// The desktop's file panel, driven by xdotool: the typed path comes back and
// opens for reading; Escape gives "".
TEST_F(PlatformServicesProcess, OpenPanelReturnsTheTypedPathAndEscapeGivesNothing) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    if (!Have("xdotool")) GTEST_SKIP() << "no xdotool on this machine";
    {
        std::ofstream pick(dir + "/pick.txt");
        pick << "picked line\n";
    }
    auto panel = [&] {
        return CallKeep("get_open_filename_ext", {Text("Text|*.txt"), Text(""), Text(dir), Text("Pick A Text")});
    };
    const std::string create =
        panel() + Store("s") + Print("open ", {Var("s")}) + CallKeep("file_text_open_read", {Var("s")}) + Store("f") +
        Print("line ", {CallKeep("file_text_read_string", {Var("f")})}) + Call("file_text_close", {Var("f")}) +
        panel() + Store("s2") + Print("second [", {Var("s2")}) + Call("game_end", {});
    AddGame(create, "");
    // Each panel: found once shown, given the keyboard, then answered. Keys
    // sent while a loaded machine has the panel not yet ready for them can
    // be lost: while that same panel is still up some seconds later and its
    // answer has not arrived, it is answered again (the location typed
    // replaces what is there).
    const std::string answer =
        "answer() {\n"
        "  until_true 'id=$(xdotool search --onlyvisible --name \"^Pick A Text$\" | head -1); [ -n \"$id\" ]' || return 1\n"
        "  for try in 1 2 3 4 5 6; do\n"
        "    xdotool windowfocus --sync $id\n"
        "    eval \"$1\"\n"
        "    for i in $(seq 1 300); do kill -0 $pid 2>/dev/null || return 0; eval \"$2\" && return 0; sleep 0.05; done\n"
        "    xdotool search --onlyvisible --name \"^Pick A Text$\" | grep -qx \"$id\" || return 0\n"
        "  done\n"
        "  return 1\n"
        "}\n";
    const std::string script =
        "D='" + dir + "'\n" + kProbeHelpers + answer + "eval \"$RUNNER\" &\npid=$!\n" +
        "answer 'xdotool key --delay 50 ctrl+l ctrl+a; xdotool type --delay 30 \"$D/pick.txt\"; "
        "xdotool key --delay 50 Return' 'grep -q \"^line \" \"$D/debug.txt\"' || { wait $pid; exit 4; }\n"
        "answer 'xdotool key --delay 50 Escape' 'grep -q \"^second \\[\" \"$D/debug.txt\"' || { wait $pid; exit 5; }\n"
        "wait $pid\n";
    ASSERT_EQ(RunUnderXvfb(script), 0) << Failure();
    const std::string debug = Debug();
    EXPECT_NE(debug.find("\nopen " + dir + "/pick.txt\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("\nline picked line\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("\nsecond [\n"), std::string::npos) << debug;
}

// The in-window message box: a press released over the third button gives
// its slot, 3.
TEST_F(PlatformServicesProcess, MessageBoxReturnsTheClickedSlot) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    if (!Have("xdotool")) GTEST_SKIP() << "no xdotool on this machine";
    w.header().displayName = "Message Box Test";
    // Where the box puts the third button in the 320 x 240 window.
    const std::string captions[3] = {"One", "Two", "Three"};
    MessageRect rects[3];
    int slots[3];
    ASSERT_EQ(Message_LayoutButtons(captions, Message_WindowRect(320, 240), 0, 0, rects, slots), 3);
    const int x = static_cast<int>(rects[2].x + rects[2].width / 2);
    const int y = static_cast<int>(rects[2].y + rects[2].height / 2);
    // The box goes up in the second step, once the window is shown.
    const std::string step = "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\npush.v self.n\npush.i 2\ncmp.i.v eq\nbf later\n" +
                             CallKeep("show_message_ext", {Text("Pick one"), Text("One"), Text("Two"), Text("Three")}) +
                             Store("r") + Print("clicked ", {Var("r")}) + Call("game_end", {}) + "later:\n";
    AddGame("push.i 0\npop.v.i self.n\n", step);
    // Press and release over the button until the game has seen a click (a
    // press and release the box takes in one pass is not one).
    const std::string script =
        "D='" + dir + "'\n" + kProbeHelpers + "eval \"$RUNNER\" &\npid=$!\n"
        "until_true 'id=$(xdotool search --onlyvisible --name \"^Message Box Test$\" | head -1); [ -n \"$id\" ]' || "
        "{ wait $pid; exit 3; }\n"
        "until_true 'xdotool mousemove --window $id " + std::to_string(x) + " " + std::to_string(y) +
        " mousedown 1 sleep 0.3 mouseup 1; grep -q \"^clicked \" \"$D/debug.txt\"'\n"
        "wait $pid\n";
    ASSERT_EQ(RunUnderXvfb(script), 0) << Failure();
    const std::string debug = Debug();
    EXPECT_NE(debug.find("\nclicked 3\n"), std::string::npos) << debug;
}

// A larger second room grows the real window and the application surface:
// what is drawn in the new part reads back.
TEST_F(PlatformServicesProcess, LargerSecondRoomGrowsTheWindowAndTheSurface) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    if (!Have("xwininfo") || !Have("xdotool")) GTEST_SKIP() << "no xwininfo (x11-utils) or xdotool on this machine";
    w.declareBuiltinVariable("room");
    w.declareBuiltinVariable("application_surface");
    w.header().displayName = "Grow Test";
    auto inRoom = [](int room, const std::string& label) {
        return "pushbltn.v room\npush.i " + std::to_string(room) + "\ncmp.i.v eq\nbf " + label + "\n";
    };
    auto stepIs = [](int n, const std::string& label) {
        return "push.v self.n\npush.i " + std::to_string(n) + "\ncmp.i.v eq\nbf " + label + "\n";
    };
    const std::string step =
        "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n" + inRoom(0, "second") + stepIs(3, "done") +
        Call("room_goto_next", {}) + "b done\nsecond:\n" + stepIs(5, "held") +
        Print("grown ", {CallKeep("window_get_width", {}), CallKeep("window_get_height", {}),
                         CallKeep("surface_get_width", {"pushbltn.v application_surface\n"}),
                         CallKeep("surface_get_height", {"pushbltn.v application_surface\n"}),
                         CallKeep("surface_getpixel", {"pushbltn.v application_surface\n", Int(450), Int(330)})}) +
        // The game ends once the probe has looked and pressed the mouse.
        "held:\n" + CallKeep("mouse_check_button", {Int(1)}) + "push.i 1\ncmp.i.v eq\nbf done\n" +
        Call("game_end", {}) + "done:\n";
    // In the second room, a red rectangle where the first room's surface ended.
    const std::string draw = inRoom(1, "skip") + Call("draw_set_colour", {Int(255)}) +
                             Call("draw_rectangle", {Int(400), Int(300), Int(470), Int(350), Int(0)}) + "skip:\n";
    GameObject o;
    o.name = "obj_grow";
    o.events = {{0, 0, w.addCode("qnl_Object_obj_grow_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n")},
                {3, 0, w.addCode("qnl_Object_obj_grow_Step_0", step + "exit.i\n")},
                {8, 0, w.addCode("qnl_Object_obj_grow_Draw_0", draw + "exit.i\n")}};
    const int object = w.addObject(o);
    for (int r = 0; r < 2; ++r) {
        GameRoom room;
        room.name = r == 0 ? "room_small" : "room_large";
        room.width = r == 0 ? 320 : 480;
        room.height = r == 0 ? 240 : 360;
        room.speed = 60;
        RoomInstance i;
        i.object = object;
        i.id = 100001 + r;
        room.instances = {i};
        w.addRoom(room);
    }
    w.header().windowWidth = 320;
    w.header().windowHeight = 240;
    const std::string script =
        "D='" + dir + "'\n" + kProbeHelpers + "eval \"$RUNNER\" &\npid=$!\n"
        "until_true 'id=$(xwininfo -root -tree 2>/dev/null | grep \"\\\"Grow Test\\\"\" | awk \"{print \\$1}\" | head -1); "
        "[ -n \"$id\" ] && xwininfo -id $id | grep -q \"Width: 480$\"' && xwininfo -id $id > \"$D/grown.txt\"\n"
        "until_true 'grep -q \"^grown \" \"$D/debug.txt\"'\n"
        "xdotool mousemove --window $id 10 10 mousedown 1\nwait $pid\nxdotool mouseup 1\n";
    ASSERT_EQ(RunUnderXvfb(script), 0) << Failure();
    const std::string debug = Debug();
    EXPECT_NE(debug.find("\ngrown 480 360 480 360 255\n"), std::string::npos) << debug;
    const std::string grown = Slurp(dir + "/grown.txt");
    EXPECT_NE(grown.find("Width: 480\n"), std::string::npos) << grown;
    EXPECT_NE(grown.find("Height: 360\n"), std::string::npos) << grown;
}

}  // namespace
