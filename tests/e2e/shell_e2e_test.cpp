// The runner program as a user starts it: from its application bundle or with
// "-game", under a virtual display, with keyboard input replayed from a
// "-playback" recording; the window has the game's size and caption.
#include <gtest/gtest.h>
#include <zip.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/program_link.h"
#include "platform/input_recording.h"
#include "platform/input_state.h"

namespace {

namespace fs = std::filesystem;
using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;

constexpr int kKeyA = 65;
constexpr int kKeySpace = 32;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HaveXvfbRun() { return std::system("command -v xvfb-run >/dev/null 2>&1 && test -x /usr/bin/Xvfb") == 0; }

int RunShell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

// "+ string(<call>(key))" onto the text on the stack.
std::string AppendKeyCheck(const char* routine, int key) {
    return "push.i " + std::to_string(key) + "\nconv.i.v\ncall.i " + routine +
           "(argc=1)\ncall.i string(argc=1)\nadd.v.v\n";
}

// A game of one room whose instance counts its steps; each step prints
// "k <n> <held><pressed><released>" of A and of space, and at step `frames`
// it ends the game itself.
void WriteKeyGame(const std::string& path, int frames, int speed, int width, int height, const std::string& caption) {
    GameDataWriter w;
    w.header().displayName = caption;
    w.header().windowWidth = width;
    w.header().windowHeight = height;
    const int create = w.addCode("qnl_Object_obj_keys_Create_0", "push.i 0\npop.v.i self.n\nexit.i\n");
    std::string step =
        "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n"
        "push.s \"k \"\nconv.s.v\npush.v self.n\ncall.i string(argc=1)\nadd.v.v\n"
        "push.s \" \"\nconv.s.v\nadd.v.v\n";
    for (int key : {kKeyA, kKeySpace}) {
        step += AppendKeyCheck("keyboard_check", key);
        step += AppendKeyCheck("keyboard_check_pressed", key);
        step += AppendKeyCheck("keyboard_check_released", key);
        if (key == kKeyA) step += "push.s \" \"\nconv.s.v\nadd.v.v\n";
    }
    step += "call.i show_debug_message(argc=1)\npopz.v\n"
            "push.v self.n\npush.i " +
            std::to_string(frames) +
            "\ncmp.i.v ge\nbf done\n"
            "call.i game_end(argc=0)\npopz.v\n"
            "done:\nexit.i\n";
    const int stepCode = w.addCode("qnl_Object_obj_keys_Step_0", step);
    GameObject keys;
    keys.name = "obj_keys";
    keys.events = {{0, 0, create}, {3, 0, stepCode}};
    const int k = w.addObject(keys);
    GameRoom room;
    room.name = "room_keys";
    room.width = width;
    room.height = height;
    room.speed = speed;
    RoomInstance i;
    i.object = k;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    w.writeToFile(path);
}

// One recorded frame per entry: the keys held, and those pressed and released
// in that frame.
struct RecordedFrame {
    std::vector<int> held, pressed, released;
};

void WriteRecording(const std::string& path, const std::vector<RecordedFrame>& frames) {
    std::ofstream out(path, std::ios::binary);
    auto frame = std::make_unique<IOFrameInput>();
    auto pending = std::make_unique<IOPendingInput>();
    std::vector<uint8_t> record(kIORecordSize);
    for (const RecordedFrame& f : frames) {
        memset(frame.get(), 0, sizeof(IOFrameInput));
        memset(pending.get(), 0, sizeof(IOPendingInput));
        for (int k : f.held) frame->keysHeld[k] = 1;
        for (int k : f.pressed) frame->keysPressed[k] = 1;
        for (int k : f.released) frame->keysReleased[k] = 1;
        if (!f.pressed.empty()) frame->lastKey = frame->currentKey = f.pressed.back();
        IO_EncodeFrameRecord(*frame, *pending, record.data());
        out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    }
}

class ShellProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/shell_e2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        runner_ = std::string(RUNNER_BINARY_DIR) + "/src/runner";
        bundle_ = std::string(RUNNER_BINARY_DIR) + "/Runner.app";
        ASSERT_TRUE(fs::exists(runner_)) << runner_;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The environment of every run: its own HOME (the save area goes there).
    std::string Env() const { return "cd '" + dir_ + "' && HOME='" + dir_ + "' ASAN_OPTIONS=detect_leaks=0 "; }

    std::string dir_, runner_, bundle_;
};

TEST_F(ShellProcessTest, PlaybackFeedsKeysPressedHeldAndReleasedInTheirFrames) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    const std::string game = dir_ + "/game.ios";
    WriteKeyGame(game, 8, 60, 320, 240, "Keys");
    // A: down in frame 2, held through 4, up in frame 5. Space: tapped in
    // frame 6 (pressed and released in the same frame, never held).
    WriteRecording(dir_ + "/keys.rec", {{},
                                        {{kKeyA}, {kKeyA}, {}},
                                        {{kKeyA}, {}, {}},
                                        {{kKeyA}, {}, {}},
                                        {{}, {}, {kKeyA}},
                                        {{}, {kKeySpace}, {kKeySpace}},
                                        {},
                                        {}});
    const int status = RunShell(Env() + "timeout 120 '" RUNNER_VIRTUAL_DISPLAY "' '" + runner_ + "' -game '" + game + "' -playback '" + dir_ +
                           "/keys.rec' -debugoutput '" + dir_ + "/debug.txt' >'" + dir_ + "/stdout.txt' 2>'" + dir_ +
                           "/stderr.txt' </dev/null");
    const std::string debug = Slurp(dir_ + "/debug.txt");
    ASSERT_EQ(status, 0) << Slurp(dir_ + "/stderr.txt") << debug;
    // Per step: A's held/pressed/released, then space's.
    const std::vector<std::string> expected = {"k 1 000 000", "k 2 110 000", "k 3 100 000", "k 4 100 000",
                                               "k 5 001 000", "k 6 000 011", "k 7 000 000", "k 8 000 000"};
    EXPECT_EQ(LinesStartingWith(debug, "k "), expected) << debug;
}

TEST_F(ShellProcessTest, WindowHasTheGamesSizeAndCaption) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    if (RunShell("command -v xwininfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xwininfo (x11-utils) on this machine";
    const std::string game = dir_ + "/game.ios";
    // 150 frames at 30 per second: the window lives at least five seconds,
    // and the probe keeps looking for as long as the runner runs (a loaded
    // machine may take seconds to start it).
    WriteKeyGame(game, 150, 30, 320, 200, "Shell Window Test");
    const std::string script = dir_ + "/probe.sh";
    {
        std::ofstream s(script);
        s << "'" << runner_ << "' -game '" << game << "' -debugoutput '" << dir_ << "/debug.txt' &\n"
          << "pid=$!\n"
          << "for i in $(seq 1 2400); do\n"
          << "  kill -0 $pid 2>/dev/null || break\n"
          << "  line=$(xwininfo -root -tree 2>/dev/null | grep '\"Shell Window Test\"' | head -1)\n"
          << "  if [ -n \"$line\" ]; then\n"
          << "    id=$(echo \"$line\" | awk '{print $1}')\n"
          << "    xwininfo -id \"$id\" > '" << dir_ << "/window.txt'\n"
          << "    break\n"
          << "  fi\n"
          << "  sleep 0.05\n"
          << "done\n"
          << "wait $pid\n";
    }
    const int status = RunShell(Env() + "timeout 120 '" RUNNER_VIRTUAL_DISPLAY "' sh '" + script + "' >'" + dir_ + "/stdout.txt' 2>'" + dir_ +
                           "/stderr.txt' </dev/null");
    ASSERT_EQ(status, 0) << Slurp(dir_ + "/stderr.txt") << Slurp(dir_ + "/debug.txt");
    const std::string window = Slurp(dir_ + "/window.txt");
    ASSERT_FALSE(window.empty()) << "no window titled \"Shell Window Test\" appeared";
    EXPECT_NE(window.find("\"Shell Window Test\""), std::string::npos) << window;
    EXPECT_NE(window.find("Width: 320\n"), std::string::npos) << window;
    EXPECT_NE(window.find("Height: 200\n"), std::string::npos) << window;
    EXPECT_EQ(LinesStartingWith(Slurp(dir_ + "/debug.txt"), "k ").size(), 150u);
}

// A copy of the built bundle with the game inside runs without "-game" and
// keeps its save area under $HOME, named by the bundle identifier.
TEST_F(ShellProcessTest, BundleRunsItsOwnGameAndNamesTheSaveArea) {
    ASSERT_TRUE(fs::exists(bundle_ + "/Contents/MacOS/runner")) << bundle_;
    ASSERT_TRUE(fs::exists(bundle_ + "/Contents/Info.plist"));
    const std::string app = dir_ + "/Test.app";
    fs::create_directories(app + "/Contents/MacOS");
    fs::create_directories(app + "/Contents/Resources");
    ASSERT_TRUE(e2e::PlaceProgram(bundle_ + "/Contents/MacOS/runner", app + "/Contents/MacOS/runner"));
    {
        std::ofstream plist(app + "/Contents/Info.plist");
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                 "\t<key>CFBundleIdentifier</key>\n\t<string>com.example.shelltest</string>\n"
                 "\t<key>CFBundleShortVersionString</key>\n\t<string>2.5.1</string>\n"
                 "\t<key>CFBundleName</key>\n\t<string>Shell Test</string>\n</dict>\n</plist>\n";
    }
    // -headless needs no display server at all.
    const std::string run = Env() + "env -u DISPLAY -u WAYLAND_DISPLAY '" + app + "/Contents/MacOS/runner' -headless -debugoutput '" + dir_ +
                            "/debug.txt' >'" + dir_ + "/stdout.txt' 2>'" + dir_ + "/stderr.txt' </dev/null";

    // No game.ios yet: a clear message and the usage, not a crash.
    EXPECT_EQ(RunShell(run), 1);
    const std::string missing = Slurp(dir_ + "/stderr.txt");
    EXPECT_NE(missing.find("Resources/game.ios"), std::string::npos) << missing;
    EXPECT_NE(missing.find("usage: runner"), std::string::npos) << missing;

    WriteKeyGame(app + "/Contents/Resources/game.ios", 3, 60, 320, 240, "Bundled");
    ASSERT_EQ(RunShell(run), 0) << Slurp(dir_ + "/stderr.txt") << Slurp(dir_ + "/debug.txt");
    const std::string debug = Slurp(dir_ + "/debug.txt");
    const std::string saveArea = dir_ + "/Library/Application Support/com.example.shelltest";
    EXPECT_NE(debug.find("Data path = <" + saveArea + ">"), std::string::npos) << debug;
    // The launch's look at the network, whichever its answer.
    EXPECT_TRUE(debug.find("\nReachable = have internet\n") != std::string::npos ||
                debug.find("\nReachable = no internet\n") != std::string::npos)
        << debug;
    // Logged before "-debugoutput" takes effect: it goes to the console.
    const std::string console = Slurp(dir_ + "/stdout.txt");
    EXPECT_NE(console.find("Command Line = \"" + app + "/Contents/MacOS/runner\"  \"-headless\" "), std::string::npos)
        << console;
    EXPECT_TRUE(fs::is_directory(saveArea));
}

// A quit that arrives while the splash shows (SDL turns SIGTERM into the
// application's quit) ends the process; the game is never started.
TEST_F(ShellProcessTest, QuittingDuringTheSplashQuits) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    const std::string game = dir_ + "/game.ios";
    WriteKeyGame(game, 600, 60, 320, 240, "Splash Quit");
    const std::string script = dir_ + "/quit.sh";
    {
        std::ofstream s(script);
        s << "'" << runner_ << "' -game '" << game << "' -debugoutput '" << dir_ << "/debug.txt' &\n"
          << "pid=$!\n"
          // Loading takes a moment; the splash holds for over three seconds after it.
          << "for i in $(seq 1 100); do grep -q 'rendersize=' '" << dir_
          << "/debug.txt' 2>/dev/null && break; sleep 0.05; done\n"
          << "sleep 0.5\n"
          << "kill -TERM $pid\n"
          << "wait $pid\n"
          << "echo \"status $?\" > '" << dir_ << "/status.txt'\n";
    }
    const int status = RunShell(Env() + "timeout 120 '" RUNNER_VIRTUAL_DISPLAY "' sh '" + script + "' >'" + dir_ + "/stdout.txt' 2>'" +
                                dir_ + "/stderr.txt' </dev/null");
    const std::string debug = Slurp(dir_ + "/debug.txt");
    ASSERT_EQ(status, 0) << Slurp(dir_ + "/stderr.txt") << debug;
    EXPECT_EQ(Slurp(dir_ + "/status.txt"), "status 0\n") << Slurp(dir_ + "/stderr.txt");
    EXPECT_TRUE(LinesStartingWith(debug, "k ").empty()) << "the game started after the quit:\n" << debug;
}

// A terminate request at any stage of start-up, before the window exists as
// well as after, quits the runner as closing the window does: exit 0, and a
// game not yet started never starts.
TEST_F(ShellProcessTest, TerminateRequestsDuringStartUpQuit) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    const std::string game = dir_ + "/game.ios";
    WriteKeyGame(game, 600, 60, 320, 240, "Terminated");
    // Lines of the start-up log (on standard output), in order: the request
    // is sent as soon as each has been written: before the window exists,
    // while it is made, and in the main loop.
    const std::vector<std::string> stages = {"Processing command line", "Create Window", "Entering main loop"};
    const std::string script = dir_ + "/term.sh";
    {
        std::ofstream s(script);
        int n = 0;
        for (const std::string& stage : stages) {
            const std::string out = dir_ + "/out" + std::to_string(n) + ".txt";
            const std::string log = dir_ + "/debug" + std::to_string(n++) + ".txt";
            s << "'" << runner_ << "' -game '" << game << "' -debugoutput '" << log << "' >'" << out << "' &\n"
              << "pid=$!\n"
              << "for i in $(seq 1 3000); do grep -q '" << stage << "' '" << out
              << "' 2>/dev/null && break; sleep 0.02; done\n"
              << "kill -TERM $pid\n"
              << "wait $pid\n"
              << "echo \"" << stage << " $?\" >> '" << dir_ << "/status.txt'\n";
        }
    }
    const int status = RunShell(Env() + "timeout 110 '" RUNNER_VIRTUAL_DISPLAY "' sh '" + script + "' >'" + dir_ + "/stdout.txt' 2>'" +
                                dir_ + "/stderr.txt' </dev/null");
    ASSERT_EQ(status, 0) << Slurp(dir_ + "/stderr.txt");
    std::string expected;
    for (const std::string& stage : stages) expected += stage + " 0\n";
    EXPECT_EQ(Slurp(dir_ + "/status.txt"), expected) << Slurp(dir_ + "/stderr.txt");
    // Before the main loop the game never starts.
    for (size_t n = 0; n + 1 < stages.size(); ++n) {
        const std::string debug = Slurp(dir_ + "/debug" + std::to_string(n) + ".txt");
        EXPECT_TRUE(LinesStartingWith(debug, "k ").empty()) << stages[n] << ": the game started\n" << debug;
    }
}

// Nobody reads the runner's standard output any more (a pipe whose reader
// has gone): writing to it fails, and the runner carries on.
TEST_F(ShellProcessTest, AStandardOutputWithoutReaderIsNoReasonToDie) {
    const std::string game = dir_ + "/game.ios";
    WriteKeyGame(game, 3, 60, 320, 240, "Piped");
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    const std::string debug = dir_ + "/debug.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[1]);
        if (chdir(dir_.c_str()) != 0) _exit(126);
        setenv("HOME", dir_.c_str(), 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        // Whatever the test process ignores, the runner starts with the default.
        signal(SIGPIPE, SIG_DFL);
        execl(runner_.c_str(), runner_.c_str(), "-headless", "-game", game.c_str(), "-debugoutput", debug.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    EXPECT_FALSE(WIFSIGNALED(raw)) << "died of signal " << WTERMSIG(raw);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << Slurp(debug);
    // Written after the first line that went to the pipe.
    EXPECT_NE(Slurp(debug).find("MemoryManager allocated"), std::string::npos) << Slurp(debug);
}

// "-game" naming a zip: the archive is unpacked into the save area's "game"
// folder and its assets/game.ios runs.
TEST_F(ShellProcessTest, ZippedGameIsUnpackedIntoTheSaveAreaAndRuns) {
    if (!HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run on this machine";
    const std::string inner = dir_ + "/inner.ios";
    WriteKeyGame(inner, 3, 60, 320, 240, "Zipped");
    const std::string game = Slurp(inner);
    const std::string archive = dir_ + "/Zipped.zip";
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    zip_source_t* src = zip_source_buffer(z, game.data(), game.size(), 0);
    ASSERT_GE(zip_file_add(z, "assets/game.ios", src, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(z), 0);

    const int status = RunShell(Env() + "timeout 120 '" RUNNER_VIRTUAL_DISPLAY "' '" + runner_ + "' -game '" + archive +
                                "' -debugoutput '" + dir_ + "/debug.txt' >'" + dir_ + "/stdout.txt' 2>'" + dir_ +
                                "/stderr.txt' </dev/null");
    const std::string debug = Slurp(dir_ + "/debug.txt");
    ASSERT_EQ(status, 0) << Slurp(dir_ + "/stderr.txt") << debug;
    const std::string unpacked = dir_ + "/Library/Application Support/runner/game/assets/game.ios";
    EXPECT_EQ(Slurp(unpacked), game);
    EXPECT_EQ(LinesStartingWith(debug, "k ").size(), 3u) << debug;
}

TEST_F(ShellProcessTest, MissingGameFilesPrintTheUsage) {
    struct Case {
        const char* name;
        std::string args;
        const char* message;
    } cases[] = {
        {"no -game outside a bundle", "-headless", "no -game FILE given"},
        {"-game names no file", "-headless -game '" + dir_ + "/nothing.ios'", "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunShell(Env() + "'" + runner_ + "' " + c.args + " >/dev/null 2>'" + dir_ + "/stderr.txt' </dev/null"), 1);
        const std::string errors = Slurp(dir_ + "/stderr.txt");
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_NE(errors.find("usage: runner"), std::string::npos) << errors;
    }
}

}  // namespace
