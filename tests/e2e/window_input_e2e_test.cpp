// The runner's window as a desktop player meets it, driven from outside with
// xdotool: quick clicks are not lost, losing the keyboard focus raises the
// game's pause event, a question on the desktop does not hold the game, a
// long prompt keeps its panel on the screen, and the shown virtual keys are
// drawn over the GUI size the game set.
#include <string>

#include "e2e/window_capture.h"
#include "e2e/window_probe.h"

namespace {

using namespace game_code;
using window_probe::Game;
using window_probe::LinesStartingWith;
using window_probe::Say;
using window_probe::SayValue;
using window_probe::Slurp;
using window_probe::WhenFile;

class WindowInputProcess : public window_probe::WindowProbeTest {};

// "ready" once the game runs.
std::string SayReady() { return "push.v self.n\npush.i 3\ncmp.i.v eq\nbf not_ready\n" + Say("ready") + "not_ready:\n"; }

// Counts `count += (call(args) == 1)`.
std::string CountWhen(const std::string& count, const std::string& call, int argument) {
    return CallKeep(call, {Int(argument)}) + "push.i 1\ncmp.i.v eq\nbf skip_" + count + "\n" + Var(count) +
           "push.i 1\nadd.i.v\n" + Store(count) + "skip_" + count + ":\n";
}

// xdotool's clicks go down and up within a millisecond, inside one frame: each
// is seen as a press and then a release.
TEST_F(WindowInputProcess, QuickClicksAreEachAPressThenARelease) {
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no xvfb-run, xwininfo, xprop or xdotool on this machine";
    Game game;
    game.create = "push.i 0\npop.v.i self.presses\npush.i 0\npop.v.i self.releases\n";
    game.step = SayReady() + CountWhen("presses", "mouse_check_button_pressed", 1) +
                CountWhen("releases", "mouse_check_button_released", 1) +
                WhenFile("done", SayValue("presses ", Var("presses")) + SayValue("releases ", Var("releases")) +
                                     Call("game_end", {}));
    const std::string script = Runner("game", game) +
                               "eval \"exec $game\" &\npid=$!\nsaw game ready || exit 3\n"
                               "id=$(xdotool search --onlyvisible --pid $pid | head -1)\n"
                               "xdotool mousemove --window $id 50 50\n"
                               "for i in 1 2 3; do xdotool click 1; sleep 0.3; done\n"
                               "touch_file done\nwait $pid\n";
    ASSERT_EQ(Probe(script), 0) << Failure();
    const std::string log = Log("game");
    EXPECT_EQ(LinesStartingWith(log, "presses "), std::vector<std::string>{"presses 3"}) << log;
    EXPECT_EQ(LinesStartingWith(log, "releases "), std::vector<std::string>{"releases 3"}) << log;
}

// The keyboard focus going to another window raises the pause event, seen by
// os_is_paused for one step; it is not raised while the window keeps it.
TEST_F(WindowInputProcess, LosingTheKeyboardFocusRaisesThePauseEvent) {
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no xvfb-run, xwininfo, xprop or xdotool on this machine";
    Game game;
    game.step = SayReady() + CallKeep("os_is_paused", {}) + "push.i 1\ncmp.i.v eq\nbf running\n" +
                SayValue("paused at ", Var("n")) + "running:\n" + window_probe::EndWhenDone();
    const std::string script =
        Runner("game", game) +
        "eval \"exec $game\" &\npid=$!\nsaw game ready || exit 3\n"
        "id=$(xdotool search --onlyvisible --pid $pid | head -1)\n"
        "xdotool windowfocus --sync $id\nsleep 0.5\n"
        // The root window takes the focus away.
        "root=$(xwininfo -root | awk '/Window id:/ {print $4}')\n"
        "xdotool windowfocus $root\nsaw game 'paused at' || exit 4\n"
        "xdotool windowfocus --sync $id\nsleep 0.5\n"
        "touch_file done\nwait $pid\n";
    ASSERT_EQ(Probe(script), 0) << Failure();
    EXPECT_EQ(LinesStartingWith(Log("game"), "paused at ").size(), 1u) << Log("game");
}

// show_question_async puts a question on the desktop and returns: the game
// goes on stepping while it is up, and gets the answer (Yes, the default,
// with Return) as its dialog event.
TEST_F(WindowInputProcess, AQuestionOnTheDesktopDoesNotHoldTheGame) {
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no xvfb-run, xwininfo, xprop or xdotool on this machine";
    Game game;
    game.caption = "Question Test";
    game.builtins = {"async_load"};
    game.step = "push.v self.n\npush.i 3\ncmp.i.v eq\nbf asked\n" +
                Call("show_question_async", {Text("Go on?")}) + Say("asked") + "asked:\n" +
                "push.v self.n\npush.i 100\ncmp.i.v eq\nbf counted\n" + Say("step 100") + "counted:\n";
    const std::string result =
        CallKeep("ds_map_find_value", {"pushbltn.v async_load\n", Text("result")});
    game.others = {{63, SayValue("answer ", result) + Call("game_end", {})}};
    const std::string script =
        Runner("game", game) +
        "eval \"exec $game\" &\npid=$!\nsaw game asked || exit 3\n"
        // The question is the dialog of the game's caption.
        "until_true 'q=$(xdotool search --onlyvisible --name \"^Question Test$\" | while read w; do "
        "xprop -id $w _NET_WM_WINDOW_TYPE | grep -q DIALOG && echo $w; done | head -1); [ -n \"$q\" ]' || exit 4\n"
        "saw game 'step 100' || exit 5\n"
        "xdotool windowfocus --sync $q\nxdotool key Return\nwait $pid\n";
    ASSERT_EQ(Probe(script), 0) << Failure();
    const std::string log = Log("game");
    EXPECT_NE(log.find("step 100\n"), std::string::npos) << log;
    EXPECT_EQ(LinesStartingWith(log, "answer "), std::vector<std::string>{"answer 1"}) << log;
}

// A long prompt wraps: the text panel stays within the 1024 x 768 screen, its
// buttons in reach, and its field keeps the focus, so what the player types
// is the answer.
TEST_F(WindowInputProcess, ALongPromptKeepsThePanelOnTheScreen) {
    if (!window_probe::HaveDisplayTools()) GTEST_SKIP() << "no xvfb-run, xwininfo, xprop or xdotool on this machine";
    std::string prompt = "Your name";
    for (int i = 0; i < 60; ++i) prompt += " and a few more words";
    Game game;
    game.caption = "Prompt Test";
    game.builtins = {"async_load"};
    game.step = "push.v self.n\npush.i 3\ncmp.i.v eq\nbf asked\n" +
                Call("get_string_async", {Text(prompt), Text("someone")}) + Say("asked") + "asked:\n";
    const std::string result =
        CallKeep("ds_map_find_value", {"pushbltn.v async_load\n", Text("result")});
    game.others = {{63, SayValue("answer ", result) + Call("game_end", {})}};
    const std::string script =
        Runner("game", game) +
        "eval \"exec $game\" &\npid=$!\nsaw game asked || exit 3\n"
        "until_true 'q=$(xdotool search --onlyvisible --name \"^Prompt Test$\" | while read w; do "
        "xprop -id $w _NET_WM_WINDOW_TYPE | grep -q DIALOG && echo $w; done | head -1); [ -n \"$q\" ]' || exit 4\n"
        "sleep 0.5\neval $(xdotool getwindowgeometry --shell $q)\n"
        "echo \"panel $WIDTH x $HEIGHT\" >&2\n"
        "[ \"$WIDTH\" -le 1024 ] && [ \"$HEIGHT\" -le 768 ] || exit 5\n"
        "xdotool windowfocus --sync $q\nxdotool type --delay 20 Ann\nxdotool key Return\nwait $pid\n";
    ASSERT_EQ(Probe(script), 0) << Failure();
    EXPECT_EQ(LinesStartingWith(Log("game"), "answer "), std::vector<std::string>{"answer Ann"}) << Log("game");
}

// A shown virtual key is placed in GUI coordinates: with the GUI half the
// window's size, a key over the GUI's top-left quarter covers the window's.
TEST_F(WindowInputProcess, ShownVirtualKeysFollowTheGuiSize) {
    if (!window_capture::HaveVirtualDisplay()) GTEST_SKIP() << "no xvfb-run on this machine";
    Game game;
    game.create = Call("display_set_gui_size", {Int(160), Int(120)}) +
                  CallKeep("virtual_key_add", {Int(0), Int(0), Int(80), Int(60), Int(65)}) + Store("key") +
                  Call("virtual_key_show", {Var("key")});
    game.step = "push.v self.n\npush.i 5\ncmp.i.v eq\nbf later\n" + Say("shoot") + "later:\n" +
                window_capture::EndWhenDone();
    const std::string path = dir + "/keys.ios";
    window_probe::Write(game, path);
    const std::string shot = dir + "/keys.png";
    const window_capture::Run run = window_capture::RunWithShots(dir, path, {{"shoot", shot}});
    ASSERT_EQ(run.status, 0) << run.err;
    window_capture::Image image;
    ASSERT_TRUE(window_capture::ReadPng(shot, &image)) << run.err;
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 240);
    EXPECT_EQ(image.rgb(10, 10), 0xFFFFFFu);
    EXPECT_EQ(image.rgb(150, 110), 0xFFFFFFu) << "the key covers the window's top-left quarter";
    EXPECT_NE(image.rgb(170, 130), 0xFFFFFFu);
    EXPECT_NE(image.rgb(300, 200), 0xFFFFFFu);
}

}  // namespace
