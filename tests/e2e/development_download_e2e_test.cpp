// A bundle without a game of its own, run as a user runs it on a virtual
// display: it fetches "GameAssetsMac.zip" from the development machine named
// in its save area's settings store. With no server there, the panel in its
// window shows the error and the attempts are spaced 1 s, then 2 s apart;
// once the store names a port where a server of the test's own serves a
// zipped game, the game is downloaded, unpacked and run in the same window,
// and ends itself with status 0. An empty store gets the defaults and opens
// the settings panel, whose answer is stored and used; Exit in the panel
// ends the program. -headless shows no panel: there is no game.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/program_link.h"
#include "e2e/window_capture.h"
#include "e2e/window_probe.h"
#include "platform/download_panel.h"
#include "support/http_test_server.h"

namespace {

namespace fs = std::filesystem;
using window_probe::Slurp;

constexpr const char* kBundleId = "com.example.downloadtest";

// A loopback port nothing listens on: taken from the system, then let go.
int UnusedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(s);
    return port;
}

std::string SettingsText(const std::string& host, int port) {
    return "[Defaults]\nhost_ip_address_preference=\"" + host + "\"\nhost_port_preference=\"" + std::to_string(port) +
           "\"\n";
}

// The lines of the timestamped log ("<seconds> <line>") holding `text`, as
// their times.
std::vector<double> TimesOf(const std::string& log, const std::string& text) {
    std::vector<double> times;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(text) != std::string::npos) times.push_back(std::stod(line.substr(0, line.find(' '))));
    }
    return times;
}

class DevelopmentDownloadProcess : public window_probe::WindowProbeTest {
protected:
    void SetUp() override {
        WindowProbeTest::SetUp();
        app = dir + "/Download Test.app";
        const std::string built = std::string(RUNNER_BINARY_DIR) + "/Runner.app/Contents/MacOS/runner";
        ASSERT_TRUE(fs::exists(built)) << built;
        fs::create_directories(app + "/Contents/MacOS");
        fs::create_directories(app + "/Contents/Resources");
        ASSERT_TRUE(e2e::PlaceProgram(built, app + "/Contents/MacOS/runner"));
        std::ofstream(app + "/Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "\t<key>CFBundleIdentifier</key>\n\t<string>"
            << kBundleId
            << "</string>\n"
               "\t<key>CFBundleName</key>\n\t<string>Download Test</string>\n</dict>\n</plist>\n";
        saveArea = dir + "/Library/Application Support/" + kBundleId;
        fs::create_directories(saveArea);
    }
    // A zipped game (assets/game.ios) that says it runs, then ends once the
    // capture helper has created "done".
    std::string ZippedGame() {
        window_probe::Game g;
        g.caption = "Downloaded Game";
        g.step = window_capture::SayAtFrame(3, "downloaded game runs") + window_probe::EndWhenDone();
        const std::string path = dir + "/inner.ios";
        window_probe::Write(g, path);
        return Zipped(Slurp(path));
    }

    // A zipped game that runs three rooms of 30 steps at 30 steps a second:
    // its walker draws a green square over each room's own colour, says when
    // a room's 30 steps are done, goes on to the next room and ends the game
    // from the last one. Its window keeps the download panel's size, so that
    // the window stays where it was.
    std::string SteppingGame() {
        using namespace datafile;
        using namespace game_code;
        GameDataWriter w;
        w.declareBuiltinVariable("room");
        w.header().displayName = "Stepping Game";
        w.header().windowWidth = 640;
        w.header().windowHeight = 480;
        const std::string inRoom1 = "pushbltn.v room\npush.i 1\ncmp.i.v eq\nbf not_shown\n";
        const std::string step =
            "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n" +
            // Half-way through the second room the screen is photographed.
            inRoom1 + window_capture::SayAtFrame(15, "second room drawn") + "not_shown:\n" +
            "push.v self.n\npush.i 30\ncmp.i.v eq\nbf going\n" +
            ShowValue("stepped 30 in room ", "pushbltn.v room\n") +
            "pushbltn.v room\npush.i 2\ncmp.i.v eq\nbf next\n" + Call("game_end", {}) + "b going\nnext:\n" +
            Call("room_goto_next", {}) + "going:\n";
        const std::string draw = Call("draw_set_colour", {Int(0x00FF00)}) +
                                 Call("draw_rectangle", {Int(260), Int(180), Int(380), Int(300), Int(0)});
        GameObject o;
        o.name = "obj_walker";
        o.events = {{0, 0, w.addCode("qnl_Object_obj_walker_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n")},
                    {3, 0, w.addCode("qnl_Object_obj_walker_Step_0", step + "exit.i\n")},
                    {8, 0, w.addCode("qnl_Object_obj_walker_Draw_0", draw + "exit.i\n")}};
        const int object = w.addObject(o);
        const uint32_t colours[] = {0x0000FF, 0xFF0000, 0x00FFFF};  // red, blue, yellow (BGR)
        for (int r = 0; r < 3; ++r) {
            GameRoom room;
            room.name = "room_" + std::to_string(r);
            room.width = 640;
            room.height = 480;
            room.speed = 30;
            room.colour = colours[r];
            RoomInstance i;
            i.object = object;
            i.id = 100001 + r;
            room.instances = {i};
            w.addRoom(room);
        }
        const std::string path = dir + "/stepping.ios";
        w.writeToFile(path);
        return Zipped(Slurp(path));
    }
    // The game as the development machine serves it: assets/game.ios.
    std::string Zipped(const std::string& game) {
        const std::string archive = dir + "/GameAssetsMac.zip";
        int error = 0;
        zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (z == nullptr) return "";
        zip_source_t* src = zip_source_buffer(z, game.data(), game.size(), 0);
        if (zip_file_add(z, "assets/game.ios", src, ZIP_FL_OVERWRITE) < 0 || zip_close(z) != 0) return "";
        return Slurp(archive);
    }

    std::string app;
};

TEST_F(DevelopmentDownloadProcess, WithoutAServerItRetriesSpacedThenRunsTheServedGame) {
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no virtual display tools on this machine";
    const std::string package = ZippedGame();
    ASSERT_FALSE(package.empty());
    HttpTestServer server([&package](const HttpTestRequest& r) {
        return r.target == "/GameAssetsMac.zip" ? HttpTestServer::Response(200, package)
                                                : HttpTestServer::Response(404, "no such file");
    });
    ASSERT_GT(server.port(), 0);
    const int missing = UnusedPort();
    ASSERT_GT(missing, 0);
    std::ofstream(saveArea + "/UserDefaults.ini") << SettingsText("127.0.0.1", missing);
    std::ofstream(dir + "/served.ini") << SettingsText("127.0.0.1", server.port());

    // Every line the runner writes goes through the capture helper, then gets
    // the time it arrived. After two failed attempts the store is changed
    // (replaced whole, as the program itself writes it) to the server's port.
    const std::string script =
        "( '" RUNNER_X_WINDOW_CAPTURE "' --shot 'Download panel: Failed to connect=" + dir +
        "/no_server.png' --shot 'downloaded game runs=" + dir + "/game.png' --done \"$SAVE/done\" -- '" + app +
        "/Contents/MacOS/runner' 2>\"$D/err.txt\" </dev/null; echo \"exit status $?\" ) |\n"
        "  while IFS= read -r l; do echo \"$(date +%s.%N) $l\"; done >\"$D/dl.txt\" &\n"
        "pid=$!\n"
        "saw dl 'tried again in 2 s' || { echo 'no second failure' >&2; exit 3; }\n"
        "until_true \"test -s '$D/no_server.png'\" || { echo 'no photograph of the panel' >&2; exit 4; }\n"
        "cp \"$D/served.ini\" \"$SAVE/UserDefaults.ini.new\" && mv \"$SAVE/UserDefaults.ini.new\" "
        "\"$SAVE/UserDefaults.ini\"\n"
        "wait $pid\n";
    ASSERT_EQ(Probe(script), 0) << Failure();
    const std::string log = Slurp(dir + "/dl.txt");
    ASSERT_NE(log.find("exit status 0\n"), std::string::npos) << log << Slurp(dir + "/err.txt");

    // Two attempts at the missing machine, then the server's: spaced at
    // least 1 s, then 2 s apart.
    const std::string missingUrl = "Downloading http://127.0.0.1:" + std::to_string(missing) + "/GameAssetsMac.zip";
    const std::string servedUrl = "Downloading http://127.0.0.1:" + std::to_string(server.port()) + "/GameAssetsMac.zip";
    const std::vector<double> attempts = TimesOf(log, "Downloading http://");
    ASSERT_EQ(TimesOf(log, missingUrl).size(), 2u) << log;
    ASSERT_EQ(TimesOf(log, servedUrl).size(), 1u) << log;
    ASSERT_EQ(attempts.size(), 3u) << log;
    EXPECT_GE(attempts[1] - attempts[0], 0.9) << log;
    EXPECT_GE(attempts[2] - attempts[1], 1.9) << log;

    // The panel as the screen showed it: the machine and the error over the
    // panel's grey, an empty bar, the two buttons.
    window_capture::Image shot;
    ASSERT_TRUE(window_capture::ReadPng(dir + "/no_server.png", &shot));
    const DownloadPanelLayout l = DownloadPanel_Layout(shot.width, shot.height);
    const auto darkIn = [&shot](const DownloadPanelRect& r) {
        int dark = 0;
        for (int y = int(r.y); y < int(r.y + r.height); ++y) {
            for (int x = int(r.x); x < int(r.x + r.width); ++x) dark += (shot.rgb(x, y) & 0xFF) < 0x60;
        }
        return dark;
    };
    EXPECT_EQ(shot.rgb(int(l.box.x) + 4, int(l.box.y) + 4), 0xE6E6E6u);
    EXPECT_GT(darkIn(l.label), 20) << "no label";
    EXPECT_GT(darkIn(l.message), 20) << "no message";
    EXPECT_EQ(shot.rgb(int(l.bar.x + l.bar.width / 2), int(l.bar.y + l.bar.height / 2)), 0xFFFFFFu)
        << "the bar is empty";
    EXPECT_GT(darkIn(l.exitButton), 10);
    EXPECT_GT(darkIn(l.settingsButton), 10);
    EXPECT_NE(log.find("Download panel: Failed to connect to 127.0.0.1 port " + std::to_string(missing)),
              std::string::npos)
        << log;

    // Then the server's package: fetched once, unpacked into the save area
    // and run; its frame replaced the panel in the window.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/GameAssetsMac.zip");
    EXPECT_EQ(Slurp(saveArea + "/game/GameAssetsMac.zip"), package);
    EXPECT_TRUE(fs::exists(saveArea + "/game/assets/game.ios"));
    window_capture::Image game;
    ASSERT_TRUE(window_capture::ReadPng(dir + "/game.png", &game));
    EXPECT_EQ(game.width, 320);
    EXPECT_EQ(game.height, 240);
    EXPECT_NE(game.rgb(game.width / 2, game.height / 2), 0xE6E6E6u) << "the panel is still shown";
}

// The downloaded game runs as a game given on the command line does: frame
// by frame at its room speed through its three rooms, drawn in the window,
// until it ends itself with status 0. Both with the development machine
// serving from the start and with it coming up (on the port the store names)
// only after two attempts have failed.
TEST_F(DevelopmentDownloadProcess, TheDownloadedGameRunsItsRoomsAndEndsItself) {
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no virtual display tools on this machine";
    const std::string package = SteppingGame();
    ASSERT_FALSE(package.empty());
    const auto serve = [&package](const HttpTestRequest& r) {
        return r.target == "/GameAssetsMac.zip" ? HttpTestServer::Response(200, package)
                                                : HttpTestServer::Response(404, "no such file");
    };
    for (const bool upAtLaunch : {true, false}) {
        SCOPED_TRACE(upAtLaunch ? "served from the start" : "served after two failures");
        fs::remove_all(saveArea);
        fs::create_directories(saveArea);
        std::unique_ptr<HttpTestServer> server;
        const int port = upAtLaunch ? 0 : UnusedPort();
        if (upAtLaunch) server = std::make_unique<HttpTestServer>(serve);
        const int served = upAtLaunch ? server->port() : port;
        ASSERT_GT(served, 0);
        std::ofstream(saveArea + "/UserDefaults.ini") << SettingsText("127.0.0.1", served);
        // Each line the runner writes gets the time it arrived. The runner
        // gets a minute (each of its frames waited 100 s when it went wrong),
        // then it is stopped.
        const std::string script =
            "( '" RUNNER_X_WINDOW_CAPTURE "' --shot 'second room drawn=" + dir + "/room1.png' -- '" + app +
            "/Contents/MacOS/runner' 2>\"$D/err.txt\" </dev/null &\n"
            "  h=$!\n"
            "  ( sleep 60; pkill -TERM -P $h; sleep 5; pkill -KILL -P $h ) >/dev/null 2>&1 &\n"
            "  w=$!\n"
            "  wait $h; s=$?; kill $w 2>/dev/null; echo \"exit status $s\" ) |\n"
            "  while IFS= read -r l; do echo \"$(date +%s.%N) $l\"; done >\"$D/dl.txt\"\n";
        int status = -1;
        std::thread probe([&] { status = Probe(script); });
        if (!upAtLaunch) {
            // The machine comes up once two attempts have failed.
            for (int i = 0; i < 1200 && Slurp(dir + "/dl.txt").find("tried again in 2 s") == std::string::npos; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            server = std::make_unique<HttpTestServer>(serve, port);
            EXPECT_EQ(server->port(), port);
        }
        probe.join();
        ASSERT_EQ(status, 0) << Failure();
        const std::string log = Slurp(dir + "/dl.txt");
        ASSERT_NE(log.find("exit status 0\n"), std::string::npos) << log << Slurp(dir + "/err.txt");
        EXPECT_EQ(TimesOf(log, "Downloading http://").size(), upAtLaunch ? 1u : 3u) << log;
        EXPECT_EQ(server->Requests().size(), 1u);

        // Each room's 30 steps, in order.
        double last = 0.0;
        for (int r = 0; r < 3; ++r) {
            const std::vector<double> at = TimesOf(log, "stepped 30 in room " + std::to_string(r));
            ASSERT_EQ(at.size(), 1u) << log;
            EXPECT_GT(at[0], last) << log;
            last = at[0];
        }

        // The second room as the screen showed it: its square over its colour.
        window_capture::Image shot;
        ASSERT_TRUE(window_capture::ReadPng(dir + "/room1.png", &shot)) << log;
        ASSERT_EQ(shot.width, 640);
        ASSERT_EQ(shot.height, 480);
        EXPECT_EQ(shot.rgb(320, 240), 0x00FF00u);
        EXPECT_EQ(shot.rgb(20, 20), 0x0000FFu) << "the second room's colour";
    }
}

// With nothing in the store, the defaults are stored, the first attempt goes
// to the local machine's 51268, and the settings panel opens; the port typed
// into it is stored and the next attempt fetches the game from there.
TEST_F(DevelopmentDownloadProcess, UnsetSettingsGetTheDefaultsAndThePanelChangesThem) {
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no virtual display tools on this machine";
    const std::string package = ZippedGame();
    ASSERT_FALSE(package.empty());
    HttpTestServer server([&package](const HttpTestRequest&) { return HttpTestServer::Response(200, package); });
    ASSERT_GT(server.port(), 0);
    const std::string script =
        "'" + app + "/Contents/MacOS/runner' >\"$D/dl.txt\" 2>\"$D/err.txt\" </dev/null &\n"
        "pid=$!\n"
        "saw dl 'Downloading http://127.0.0.1:51268/GameAssetsMac.zip' || { echo 'no attempt' >&2; exit 3; }\n"
        "until_true \"xdotool search --name 'Download Settings' >/dev/null\" || { echo 'no settings' >&2; exit 4; }\n"
        "w=$(xdotool search --name 'Download Settings' | head -1)\n"
        "xdotool windowfocus --sync \"$w\"\n"
        // The host field has the focus; Tab selects the port's text.
        "xdotool key Tab && xdotool type '" + std::to_string(server.port()) + "' && xdotool key Return\n"
        "saw dl 'downloaded game runs' || { echo 'the game did not run' >&2; exit 5; }\n"
        "touch_file done\n"
        "wait $pid\n"
        "echo \"exit status $?\" >>\"$D/dl.txt\"\n";
    ASSERT_EQ(Probe(script), 0) << Failure() << Slurp(dir + "/dl.txt");
    const std::string log = Slurp(dir + "/dl.txt");
    EXPECT_NE(log.find("exit status 0\n"), std::string::npos) << log << Slurp(dir + "/err.txt");
    EXPECT_NE(log.find("Download settings: 127.0.0.1 port " + std::to_string(server.port())), std::string::npos)
        << log;
    const std::string stored = Slurp(saveArea + "/UserDefaults.ini");
    EXPECT_NE(stored.find("host_ip_address_preference=\"127.0.0.1\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("host_port_preference=\"" + std::to_string(server.port()) + "\""), std::string::npos)
        << stored;
    EXPECT_EQ(server.Requests().size(), 1u);
}

// The panel's buttons, clicked on the screen: Change Settings opens the
// settings panel; Exit ends the program, which has nothing to fail.
TEST_F(DevelopmentDownloadProcess, ThePanelsButtonsOpenTheSettingsAndExit) {
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no virtual display tools on this machine";
    std::ofstream(saveArea + "/UserDefaults.ini") << SettingsText("127.0.0.1", UnusedPort());
    // The window opens at its default size.
    const DownloadPanelLayout l = DownloadPanel_Layout(640, 480);
    const auto centre = [](const DownloadPanelRect& r) {
        return std::to_string(int(r.x + r.width / 2)) + " " + std::to_string(int(r.y + r.height / 2));
    };
    const std::string script =
        "'" + app + "/Contents/MacOS/runner' >\"$D/dl.txt\" 2>\"$D/err.txt\" </dev/null &\n"
        "pid=$!\n"
        "saw dl 'Download panel: Failed to connect' || { echo 'no error shown' >&2; exit 3; }\n"
        "w=$(xdotool search --onlyvisible --pid $pid | head -1)\n"
        "xdotool getwindowgeometry \"$w\" | grep -q 'Geometry: 640x480' || { echo 'not 640x480' >&2; exit 4; }\n"
        "xdotool mousemove --window \"$w\" " + centre(l.settingsButton) + " click 1\n"
        "until_true \"xdotool search --onlyvisible --name 'Download Settings' >/dev/null\" || "
        "{ echo 'no settings' >&2; exit 5; }\n"
        "xdotool mousemove --window \"$w\" " + centre(l.exitButton) + " click 1\n"
        "wait $pid\n"
        "echo \"exit status $?\" >>\"$D/dl.txt\"\n";
    ASSERT_EQ(Probe(script), 0) << Failure() << Slurp(dir + "/dl.txt");
    const std::string log = Slurp(dir + "/dl.txt");
    EXPECT_EQ(log.find("No development machine was set"), std::string::npos) << "the settings were there";
    EXPECT_NE(log.find("Exit pressed in the download panel\n"), std::string::npos) << log;
    EXPECT_NE(log.find("exit status 0\n"), std::string::npos) << log << Slurp(dir + "/err.txt");
}

TEST_F(DevelopmentDownloadProcess, HeadlessReportsThatThereIsNoGame) {
    const std::string command = "cd '" + dir + "' && HOME='" + dir +
                                "' ASAN_OPTIONS=detect_leaks=0 env -u DISPLAY -u WAYLAND_DISPLAY '" + app +
                                "/Contents/MacOS/runner' -headless >'" + dir + "/out.txt' 2>'" + dir +
                                "/err.txt' </dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(raw != -1 && WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    const std::string err = Slurp(dir + "/err.txt");
    EXPECT_EQ(err.rfind("Unable to find game!!\nrunner: there is no game", 0), 0u) << err;
    EXPECT_FALSE(fs::exists(saveArea + "/UserDefaults.ini")) << "no download was prepared";
    EXPECT_EQ(Slurp(dir + "/out.txt").find("Downloading"), std::string::npos) << Slurp(dir + "/out.txt");
}

}  // namespace
