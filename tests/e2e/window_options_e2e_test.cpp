// The game's window options and window built-ins as the X server sees the
// runner's window: its size hints (sizeable or not, the game's limits), the
// pointer over it, full screen at the start and from the game (under a window
// manager, whose job full screen is on X), and the wait for the vertical
// blank, seen in the frame rate a game that asks for a million frames a
// second gets.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/window_probe.h"

namespace {

using namespace game_code;
using window_probe::Game;
using window_probe::LinesStartingWith;
using window_probe::Say;
using window_probe::SayValue;
using window_probe::Slurp;
using window_probe::WhenFile;

constexpr uint32_t kFullScreen = 1u << 0, kWaitVBlank = 1u << 1, kShowCursor = 1u << 5, kSizeable = 1u << 6,
                   kSwitchFullScreen = 1u << 7;

class WindowOptionsProcess : public window_probe::WindowProbeTest {};

// "ready" once the game runs, then it waits for "done".
std::string ReadyThenWait() {
    return "push.v self.n\npush.i 3\ncmp.i.v eq\nbf not_ready\n" + Say("ready") + "not_ready:\n" +
           window_probe::EndWhenDone();
}

int Field(const std::string& info, const std::string& key) {
    const size_t at = info.find(key);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + key.size());
}

// A fixed window without a pointer; a sizeable one with the game's limits
// and the pointer shown. The user's resize past the limits stops at them.
TEST_F(WindowOptionsProcess, SizeHintsAndThePointerFollowTheOptions) {
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no xvfb-run, xwininfo, xprop or xdotool on this machine";
    Game fixed;
    fixed.caption = "Fixed Window";
    fixed.cursorSwitchOff = true;
    fixed.step = ReadyThenWait();
    Game sizeable;
    sizeable.caption = "Sizeable Window";
    sizeable.windowFlags = kShowCursor | kSizeable;
    sizeable.create = Call("window_set_min_width", {Int(200)}) + Call("window_set_min_height", {Int(150)}) +
                      Call("window_set_max_width", {Int(400)}) + Call("window_set_max_height", {Int(300)});
    sizeable.step = ReadyThenWait();
    const std::string cursor = RUNNER_X_CURSOR_STATE;
    std::string script = Runner("fixed", fixed) + Runner("sizeable", sizeable);
    for (const char* name : {"fixed", "sizeable"}) {
        const std::string n = name;
        script += "eval \"exec $" + n + "\" &\npid=$!\nsaw " + n + " ready || exit 3\n" +
                  "id=$(xdotool search --onlyvisible --pid $pid | head -1)\n" +
                  "xprop -id $id WM_NORMAL_HINTS > \"$D/hints_" + n + ".txt\"\n" +
                  "xdotool mousemove --window $id 100 100\nsleep 0.5\n'" + cursor + "' > \"$D/cursor_" + n +
                  ".txt\"\n" +
                  "xdotool windowsize $id 600 500\nsleep 1\nxwininfo -id $id > \"$D/resized_" + n + ".txt\"\n" +
                  "touch_file done\nwait $pid\necho \"" + n + " $?\" >> \"$D/status.txt\"\nrm -f \"$SAVE/done\"\n";
    }
    ASSERT_EQ(Probe(script), 0) << Failure();
    EXPECT_EQ(Slurp(dir + "/status.txt"), "fixed 0\nsizeable 0\n") << Failure();

    const std::string fixedHints = Slurp(dir + "/hints_fixed.txt");
    EXPECT_NE(fixedHints.find("program specified minimum size: 320 by 240"), std::string::npos) << fixedHints;
    EXPECT_NE(fixedHints.find("program specified maximum size: 320 by 240"), std::string::npos) << fixedHints;
    const std::string sizeableHints = Slurp(dir + "/hints_sizeable.txt");
    EXPECT_NE(sizeableHints.find("program specified minimum size: 200 by 150"), std::string::npos) << sizeableHints;
    EXPECT_NE(sizeableHints.find("program specified maximum size: 400 by 300"), std::string::npos) << sizeableHints;

    EXPECT_EQ(Slurp(dir + "/cursor_fixed.txt").rfind("cursor hidden", 0), 0u) << Slurp(dir + "/cursor_fixed.txt");
    EXPECT_EQ(Slurp(dir + "/cursor_sizeable.txt").rfind("cursor shown", 0), 0u)
        << Slurp(dir + "/cursor_sizeable.txt");

    // Without a window manager nothing stops a resize but the program.
    const std::string fixedSize = Slurp(dir + "/resized_fixed.txt");
    EXPECT_EQ(Field(fixedSize, "Width:"), 320) << fixedSize;
    EXPECT_EQ(Field(fixedSize, "Height:"), 240) << fixedSize;
    const std::string sizeableSize = Slurp(dir + "/resized_sizeable.txt");
    EXPECT_EQ(Field(sizeableSize, "Width:"), 400) << sizeableSize;
    EXPECT_EQ(Field(sizeableSize, "Height:"), 300) << sizeableSize;
}

// A game asking for a million frames a second is held to the display's 60
// when it waits for the vertical blank, and gets what its work allows when it
// does not. Both are judged so that the machine's load cannot decide them:
// the synced game by its frames against the blanks that passed meanwhile (a
// busy machine can only cost it blanks, never give it more frames than
// blanks), the free game by its frames per second of processor its process
// had (what its work allows, whatever share of the machine it got).
TEST_F(WindowOptionsProcess, TheWaitForTheVerticalBlankHoldsTheFrameRate) {
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no xvfb-run, xwininfo, xprop or xdotool on this machine";
    Game game;
    game.width = game.height = 64;
    game.speed = 1000000;
    // From step 3 ("ready") the game counts its frames; once 2.5 s have
    // passed it tells how many and in how many microseconds, then waits for
    // "done".
    game.step = "push.v self.n\npush.i 3\ncmp.i.v eq\nbf not_ready\n" + CallKeep("get_timer", {}) + Store("start") +
                Say("ready") + "not_ready:\npush.v self.n\npush.i 3\ncmp.i.v lt\nbt wait\n" +
                "push.v self.reported\npush.i 1\ncmp.i.v eq\nbt wait\n" + CallKeep("get_timer", {}) +
                Var("start") + "sub.v.v\n" + Store("elapsed") + Var("elapsed") + "push.i 2500000\ncmp.i.v gt\nbf wait\n" +
                SayValue("micros ", Var("elapsed")) + SayValue("frames ", "push.v self.n\npush.i 3\nsub.i.v\n") +
                "push.i 1\npop.v.i self.reported\nwait:\n" + window_probe::EndWhenDone();
    game.create = "push.i 0\npop.v.i self.reported\n";
    Game synced = game;
    synced.windowFlags = kWaitVBlank;
    std::string script = Runner("free", game) + Runner("synced", synced);
    // The processor time of the process (all its threads, in clock ticks)
    // while it counted its frames.
    const std::string ticks = "awk '{print $14+$15}' /proc/$pid/stat";
    for (const char* name : {"free", "synced"}) {
        const std::string n = name;
        script += "eval \"exec $" + n + "\" &\npid=$!\nsaw " + n + " ready || exit 3\n" + "t0=$(" + ticks +
                  ")\nsaw " + n + " 'frames ' || exit 4\nt1=$(" + ticks + ")\n" + "echo $(( t1 - t0 )) > \"$D/ticks_" +
                  n + ".txt\"\ntouch_file done\nwait $pid\necho \"" + n + " $?\" >> \"$D/status.txt\"\n" +
                  "rm -f \"$SAVE/done\"\n";
    }
    ASSERT_EQ(Probe(script), 0) << Failure();
    EXPECT_EQ(Slurp(dir + "/status.txt"), "free 0\nsynced 0\n") << Failure();
    const auto reported = [&](const std::string& name, const std::string& what) {
        const auto lines = LinesStartingWith(Log(name), what + " ");
        return lines.empty() ? -1.0 : std::atof(lines.back().c_str() + what.size() + 1);
    };

    // The blank counter turns 60 times a second and every wait ends on a
    // later count than the wait before: the frames between two readings of
    // the clock are at most the blanks between them, one more for the count
    // turning in between, and one for the moment between the first frame's
    // wait and its reading.
    const double syncedFrames = reported("synced", "frames");
    const double blanks = reported("synced", "micros") * 60 / 1e6;
    ASSERT_GT(blanks, 0) << Log("synced");
    // A loaded machine wakes a sleeping process late and costs the synced
    // game a blank now and then, not most of them.
    EXPECT_GE(syncedFrames, blanks / 3) << "in " << blanks << " blanks\n" << Log("synced");
    EXPECT_LE(syncedFrames, blanks + 2) << "in " << blanks << " blanks\n" << Log("synced");

    // The free game never waits: its work allows it more than the display's
    // rate for every second of processor, so the synced game's hold comes
    // from the wait, not from its work.
    const double freeFrames = reported("free", "frames");
    const double seconds = std::atof(Slurp(dir + "/ticks_free.txt").c_str()) / static_cast<double>(sysconf(_SC_CLK_TCK));
    ASSERT_GT(seconds, 0) << Log("free");
    EXPECT_GT(freeFrames / seconds, 61) << freeFrames << " frames in " << seconds << " s of processor\n" << Log("free");
}

// Full screen from the start (option bit 0), then left and entered again by
// the game (window_set_fullscreen, action_fullscreen): the window covers
// the screen and comes back to its size; window_get_fullscreen follows.
TEST_F(WindowOptionsProcess, FullScreenAtTheStartAndFromTheGame) {
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no xvfb-run, xwininfo, xprop or xdotool on this machine";
    if (!window_probe::Have("openbox")) GTEST_SKIP() << "no window manager (openbox) on this machine";
    Game game;
    game.caption = "Full Screen Test";
    game.windowFlags = kFullScreen | kSwitchFullScreen;
    const std::string report = SayValue("fullscreen ", CallKeep("window_get_fullscreen", {}));
    game.step = "push.v self.n\npush.i 3\ncmp.i.v eq\nbf not_ready\n" + report + "not_ready:\n" +
                WhenFile("leave", Call("file_delete", {Text("leave")}) +
                                      Call("window_set_fullscreen", {Int(0)}) + report) +
                WhenFile("enter", Call("file_delete", {Text("enter")}) + Call("action_fullscreen", {Int(2)}) +
                                      report) +
                window_probe::EndWhenDone();
    const std::string size = "xwininfo -id $id | grep -q \"Width: ";
    const std::string script =
        Runner("game", game) + "eval \"exec $game\" &\npid=$!\nsaw game fullscreen || exit 3\n" +
        "id=$(xdotool search --onlyvisible --pid $pid | head -1)\n" +
        "until_true '" + size + "1024$\"'; xwininfo -id $id > \"$D/start.txt\"\n" +
        "touch_file leave\nuntil_true '" + size + "320$\"'; xwininfo -id $id > \"$D/left.txt\"\n" +
        "touch_file enter\nuntil_true '" + size + "1024$\"'; xwininfo -id $id > \"$D/entered.txt\"\n" +
        "touch_file done\nwait $pid\n";
    ASSERT_EQ(Probe(script, true), 0) << Failure();
    for (const char* stage : {"start", "entered"}) {
        const std::string info = Slurp(dir + "/" + stage + ".txt");
        EXPECT_EQ(Field(info, "Width:"), 1024) << stage << "\n" << info;
        EXPECT_EQ(Field(info, "Height:"), 768) << stage << "\n" << info;
    }
    const std::string left = Slurp(dir + "/left.txt");
    EXPECT_EQ(Field(left, "Width:"), 320) << left;
    EXPECT_EQ(Field(left, "Height:"), 240) << left;
    EXPECT_EQ(LinesStartingWith(Log("game"), "fullscreen "),
              (std::vector<std::string>{"fullscreen 1", "fullscreen 0", "fullscreen 1"}))
        << Log("game");
}

}  // namespace
