// What the runner says and the status it exits with when it cannot play what
// it was given, as a user starting it meets them: the usage on request, a
// game file that is missing, a folder or unreadable, a file that is no game
// or a damaged one, a game whose scripts do not compile, and no display
// server to show the window on.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/runner_process_fixture.h"
#include "e2e/window_probe.h"

namespace {

using window_probe::Slurp;

class RunnerExitProcess : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/runner_exitXXXXXX"); }
    // The runner with these arguments, without a display server unless the
    // command runs under one; the exit status, standard output and error.
    int Run(const std::string& args, const std::string& prefix = "env -u DISPLAY -u WAYLAND_DISPLAY ") {
        const std::string command = "cd '" + dir + "' && HOME='" + dir + "' ASAN_OPTIONS=detect_leaks=0 " + prefix +
                                    "'" + runner + "' " + args + " >'" + dir + "/out.txt' 2>'" + dir +
                                    "/err.txt' </dev/null";
        const int raw = std::system(command.c_str());
        return (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    }
    std::string Out() const { return Slurp(dir + "/out.txt"); }
    std::string Err() const { return Slurp(dir + "/err.txt"); }
    // A game that ends in its first step.
    std::string WriteGame(const std::string& name) {
        const std::string path = dir + "/" + name;
        window_probe::Game g;
        g.step = game_code::Call("game_end", {});
        window_probe::Write(g, path);
        return path;
    }
};

TEST_F(RunnerExitProcess, HelpPrintsTheUsageAndSucceeds) {
    for (const char* option : {"-help", "--help"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(Run(option), 0) << Err();
        EXPECT_EQ(Out().rfind("usage: runner -game FILE", 0), 0u) << Out();
        EXPECT_EQ(Err(), "");
    }
}

// Each problem with the file gets its own line after "Unable to find game!!",
// then the usage; the status is 1.
TEST_F(RunnerExitProcess, AGameFileThatCannotBeReadIsNamedWithItsProblem) {
    struct Case {
        const char* name;
        std::string path;
        const char* problem;
    };
    const std::string unreadable = WriteGame("unreadable.ios");
    chmod(unreadable.c_str(), 0);
    Case cases[] = {
        {"missing", dir + "/nothing.ios", "does not exist"},
        {"a folder", dir, "is a folder, not a game data file"},
        {"unreadable", unreadable, "cannot be read: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whoever may read every file (the super-user) can read this one.
        if (std::string(c.name) == "unreadable" && access(unreadable.c_str(), R_OK) == 0) continue;
        EXPECT_EQ(Run("-headless -game '" + c.path + "'"), 1);
        const std::string errors = Err();
        EXPECT_EQ(errors.rfind("Unable to find game!!\nrunner: the game file \"" + c.path + "\" " + c.problem + "\n", 0),
                  0u)
            << errors;
        EXPECT_NE(errors.find("usage: runner"), std::string::npos) << errors;
    }
    // Windowed, a mistyped path starts no development download: the same
    // message and status at once, and no download settings stored.
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no xvfb-run on this machine";
    const std::string missing = dir + "/mistyped.ios";
    EXPECT_EQ(Run("-game '" + missing + "'", "timeout -k 5 60 '" RUNNER_VIRTUAL_DISPLAY "' "), 1);
    EXPECT_EQ(Err().rfind("Unable to find game!!\nrunner: the game file \"" + missing + "\" does not exist\n", 0), 0u)
        << Err();
    EXPECT_EQ(Out().find("Downloading"), std::string::npos) << Out();
    EXPECT_FALSE(std::filesystem::exists(dir + "/Library/Application Support/runner/UserDefaults.ini"));
}

// A file that is no game, and one damaged inside, stop with the reason on
// standard error; under a display server the first stops before any window
// opens.
TEST_F(RunnerExitProcess, AGameThatFailsToLoadExitsWithOneAndSaysWhy) {
    const std::string picture = dir + "/picture.ios";
    std::ofstream(picture, std::ios::binary) << "\x89PNG\r\n\x1a\n and the rest of an image";
    const std::string damaged = WriteGame("damaged.ios");
    {
        // The container's length word no longer matches the file.
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4);
        f.write("\x01\x00\x00\x00", 4);
    }
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"no game", picture, "The game data file does not begin with \"FORM\" (it begins with \"?PNG\"): it is no game data\n"},
        {"damaged", damaged, "The game data file is damaged: its length word says 9 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run("-headless -game '" + c.path + "'"), 1);
        EXPECT_NE(Err().find(c.reason), std::string::npos) << Err();
        EXPECT_NE(Err().find("Failed to load the game\n"), std::string::npos) << Err();
    }
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no xvfb-run on this machine";
    EXPECT_EQ(Run("-game '" + picture + "' -debugoutput '" + dir + "/debug.txt'",
                  "timeout 120 '" RUNNER_VIRTUAL_DISPLAY "' -s '-screen 0 1024x768x24' "),
              1);
    EXPECT_NE(Err().find("Failed to load the game\n"), std::string::npos) << Err();
    EXPECT_EQ(Slurp(dir + "/debug.txt").find("rendersize="), std::string::npos) << "a window was opened";
}

// The compiled game's data file carries no bytecode: its scripts and events
// are the game's own program. The runner says so at once and names that
// program: status 1, the reason on standard error, no window and no box,
// with and without a display.
TEST_F(RunnerExitProcess, ACompiledGamesDataFileNamesItsProgramAtOnce) {
    const std::string game = std::string(RUNNER_BINARY_DIR) + "/game/skorvania.ios";
    if (!std::filesystem::exists(game)) GTEST_SKIP() << "the game's data file is not built";
    const std::string reason = "runner: " + game +
                               " is the data file of Skorvania, whose code is compiled into its own program: play it "
                               "with that program (Skorvania.app), not with the runner";
    EXPECT_EQ(Run("-headless -game '" + game + "'"), 1);
    EXPECT_NE(Err().find(reason), std::string::npos) << Err();
    EXPECT_EQ(Err().find("COMPILATION ERROR"), std::string::npos) << Err();

    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no xvfb-run, xwininfo or xdotool on this machine";
    // Windowed: a minute is plenty; a box would wait for ever.
    EXPECT_EQ(Run("-game '" + game + "' -debugoutput '" + dir + "/debug.txt'",
                  "timeout -k 5 60 '" RUNNER_VIRTUAL_DISPLAY "' -s '-screen 0 1024x768x24' "),
              1);
    EXPECT_NE(Err().find(reason), std::string::npos) << Err();
    const std::string debug = Slurp(dir + "/debug.txt");
    EXPECT_NE(debug.find(reason), std::string::npos) << debug;
    EXPECT_EQ(debug.find("rendersize="), std::string::npos) << "a window was opened:\n" << debug;
    EXPECT_EQ(debug.find("Quenlow:"), std::string::npos) << "a box was shown:\n" << debug;
}

// A display server that answers only after the runner started (a loaded
// machine, a server still starting) is waited for: the game then runs in
// its window and ends itself with 0.
TEST_F(RunnerExitProcess, ADisplayServerThatAnswersLateIsWaitedFor) {
    if (!window_probe::Have("Xvfb") || !window_probe::Have("xdpyinfo")) GTEST_SKIP() << "no Xvfb on this machine";
    // A display number no server has: well above those servers pick for
    // themselves.
    int number = 0;
    for (int n = 700 + getpid() % 200; n < 1000 && number == 0; ++n) {
        if (!std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
            !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
            number = n;
        }
    }
    ASSERT_GT(number, 0);
    const std::string display = ":" + std::to_string(number);
    const std::string script = dir + "/late.sh";
    {
        std::ofstream s(script);
        s << "DISPLAY=" << display << " SDL_AUDIODRIVER=dummy '" << runner << "' -game '" << WriteGame("game.ios")
          << "' -debugoutput '" << dir << "/debug.txt' >'" << dir << "/out.txt' 2>'" << dir << "/err.txt' &\n"
          << "pid=$!\nsleep 2\n"
          << "Xvfb " << display << " -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &\nserver=$!\n"
          << "wait $pid\necho \"status $?\" >'" << dir << "/status.txt'\n"
          << "kill $server; wait $server; true\n";
    }
    const std::string command = "cd '" + dir + "' && HOME='" + dir + "' ASAN_OPTIONS=detect_leaks=0 timeout 120 sh '" +
                                script + "' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Slurp(dir + "/status.txt"), "status 0\n") << Err();
    EXPECT_NE(Err().find("Waiting for the display server at \"" + display + "\""), std::string::npos) << Err();
    EXPECT_NE(Slurp(dir + "/debug.txt").find("rendersize="), std::string::npos) << "no window was made";
}

// Without a display server, and without -headless, the runner says so and
// stops instead of running unseen.
TEST_F(RunnerExitProcess, NoDisplayServerWithoutHeadlessStops) {
    EXPECT_EQ(Run("-game '" + WriteGame("game.ios") + "'"), 1);
    EXPECT_NE(Err().find("runner: no display to show the game's window on (DISPLAY is not set); -headless runs "
                         "without one\n"),
              std::string::npos)
        << Err();
}

// A game an error ended exits with 1, headless and windowed: here its create
// event performs itself until the nesting limit's fatal report. A game that
// only met an error that did not end it still succeeds.
TEST_F(RunnerExitProcess, AGameAnErrorEndedExitsWithOne) {
    window_probe::Game fatal;
    fatal.create = game_code::Call("event_perform", {game_code::Int(0), game_code::Int(0)});
    fatal.step = game_code::Call("game_end", {});
    window_probe::Write(fatal, dir + "/fatal.ios");
    window_probe::Game survives;
    survives.create = game_code::Call("ds_map_find_value", {game_code::Int(99), game_code::Text("k")});
    survives.step = game_code::Call("game_end", {});
    window_probe::Write(survives, dir + "/survives.ios");
    const char* const recursion = "PerformEvent recursion depth failure";

    EXPECT_EQ(Run("-headless -game '" + dir + "/fatal.ios'"), 1);
    EXPECT_NE(Err().find(recursion), std::string::npos) << Err();
    EXPECT_EQ(Run("-headless -game '" + dir + "/survives.ios'"), 0);
    EXPECT_NE(Err().find("Data structure with index does not exist."), std::string::npos) << Err();

    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no xvfb-run on this machine";
    // (-noerrors: no box waits for an answer)
    const std::string display = "timeout -k 5 60 '" RUNNER_VIRTUAL_DISPLAY "' -s '-screen 0 1024x768x24' ";
    EXPECT_EQ(Run("-noerrors -game '" + dir + "/fatal.ios' -debugoutput '" + dir + "/debug.txt'", display), 1);
    EXPECT_NE(Slurp(dir + "/debug.txt").find(recursion), std::string::npos) << Slurp(dir + "/debug.txt");
    EXPECT_EQ(Run("-noerrors -game '" + dir + "/survives.ios'", display), 0) << Err();
}

}  // namespace
