// The drag-and-drop actions on a running room: the relative flag's scope,
// motion, tests, score, lives and health with their events, captions,
// messages and questions, the parent's event, the cursor, full screen,
// resources that cannot be replaced, and the group's registration order.
#include <cmath>
#include <limits>

#include "builtins/action/action_builtins.h"
#include "builtins/interaction/interaction_functions.h"
#include "foundation/console.h"
#include "graphics/window_module.h"
#include "platform/input_state.h"
#include "platform/message_box.h"
#include "value/abi/runtime_error.h"
#include "world/header_chunk.h"
#include "world/running_game.h"
#include "loop_test_support.h"
#include "value/abi/function_registry.h"
#include "value/code_main.h"
#include "vm/builtin_vars/builtin_var_links.h"

using namespace loop_test;
using namespace object_test;

namespace {

using Routine = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

// The braces zero the remaining fields, so the value carries nothing left over besides its number.
RValue Real(double d) {
    RValue v{};
    v.kind = KIND_REAL;
    v.val = d;
    return v;
}
// The value starts undefined and so owns nothing when the string is made. The string has to be
// freed later; Act does that for its arguments.
RValue Text(const char* t) {
    RValue v{};
    v.kind = KIND_UNDEFINED;
    RValue_MakeString(&v, t);
    return v;
}

// Calls the action on self; the result (real 0 when it writes none).
double Act(Routine routine, CInstance* self, std::vector<RValue> args) {
    // Act frees its arguments after the call, so tests can build strings right in the argument
    // list. The instance is passed as both self and other.
    RValue result = Real(0);
    routine(result, self, self, static_cast<int>(args.size()), args.data());
    for (RValue& a : args)
        if (RValue_NeedsFree(a)) RValue_Free(&a);
    // A result that is not a number becomes -999, which none of the tests expects, so a wrong kind
    // fails the comparison instead of passing as 0.
    const double r = result.kind == KIND_REAL ? result.val : -999;
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    return r;
}

// Redirects both consoles to one buffer for as long as the object lives. The old targets are saved
// in the initialiser list, before the body replaces them, and the destructor restores them before
// the buffer member is destroyed.
struct Capture {
    Capture() : m_debug(DebugConsole.obj), m_error(ErrorConsole.obj) {
        DebugConsole.obj = &m_capture;
        ErrorConsole.obj = &m_capture;
    }
    ~Capture() {
        DebugConsole.obj = m_debug;
        ErrorConsole.obj = m_error;
    }
    std::string Text() const { return m_capture.Text(); }
    tagIConsole* m_debug;
    tagIConsole* m_error;
    TErrStreamConsole m_capture;
};

// Adds a private score state and a clear relative flag to the running-room fixture. Both are
// reached through globals, so they are set up after the base and taken down before it.
class ActionTest : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        GameScoreState_Init(&score);
        g_BuiltinVariableLinks.scoreState = &score;
        g_ActionRelative = false;
    }
    void TearDown() override {
        // The link is cut before the state is freed, so that nothing can reach the freed captions
        // through it.
        g_BuiltinVariableLinks.scoreState = nullptr;
        GameScoreState_Free(&score);
        g_ActionRelative = false;
        LoopTest::TearDown();
    }
    // Builds a game of one parentless object with one instance, 100001, at (10, 20), and starts
    // it. It returns null when the start fails, so callers assert on the pointer before using it.
    CInstance* StartOne(std::vector<datafile::ObjectEvent> events = {}) {
        o = writer.addObject(Obj("O", -1, std::move(events)));
        writer.addRoom(Room("r0", {At(o, 100001, 10, 20)}));
        if (!Start()) return nullptr;
        Take();
        return Instance_Find(100001);
    }
    GameScoreState score{};
    // Index of the object made by StartOne, which tests pass on to actions that create instances.
    int o = -1;
};

TEST_F(ActionTest, TheRelativeFlagBelongsToOneEvent) {
    // Unit 1 (step) turns relative on and performs user event 0 (unit 2) on
    // itself; unit 2 sees the flag clear and turns it on for itself only.
    std::vector<bool> seen;
    UnitBody(1) = [&](CInstance* self, CInstance*) {
        Act(F_ActionSetRelative, self, {Real(0.6)});
        // This runs unit 2 before it returns, so the nested event's reading comes first in the
        // list and the caller's second.
        PerformInstanceEvent(self, self, EVENT_OTHER, 10);
        seen.push_back(g_ActionRelative);
    };
    UnitBody(2) = [&](CInstance* self, CInstance*) {
        seen.push_back(g_ActionRelative);
        // The nested event ends with its own flag on. The check after the step event shows that
        // nothing of this leaks out.
        Act(F_ActionSetRelative, self, {Real(0.5)});
        Act(F_ActionSetRelative, self, {Real(1)});
    };
    CInstance* i = StartOne({{EVENT_STEP, 0, 1}, {EVENT_OTHER, 10, 2}});
    ASSERT_NE(i, nullptr);
    PerformInstanceEvent(i, i, EVENT_STEP, 0);
    EXPECT_EQ(seen, (std::vector<bool>{false, true})) << "nested event starts clear; the caller stays relative";
    EXPECT_FALSE(g_ActionRelative) << "the step event's flag went with it";
}

// The argument is a switch (a number above 0.5); the flag's own setter
// keeps true for 1 alone, so nothing but the switch's answer reaches it.
TEST_F(ActionTest, SetRelativeReadsItsArgumentAsASwitch) {
    const std::pair<double, bool> cases[] = {{1, true}, {0.6, true}, {2, true}, {0.5, false}, {0, false}, {-1, false}};
    for (const auto& [value, relative] : cases) {
        // The flag starts as the opposite of what is expected, so an action that did nothing would
        // fail.
        g_ActionRelative = !relative;
        Act(F_ActionSetRelative, nullptr, {Real(value)});
        EXPECT_EQ(g_ActionRelative, relative) << value;
    }
    // The setter itself is stricter than the action: 2 gives false here, while through the action
    // it gives true, because the switch has already turned it into 1.
    for (const auto& [value, relative] : {std::pair{1, true}, std::pair{2, false}, std::pair{-1, false}}) {
        Action_SetRelative(value);
        EXPECT_EQ(g_ActionRelative, relative) << value;
    }
}

TEST_F(ActionTest, MotionHonoursTheRelativeFlagWhereItSaysSo) {
    CInstance* i = StartOne();
    ASSERT_NE(i, nullptr);
    i->SetVSpeed(-3);
    g_ActionRelative = true;
    // Relative motion adds vectors: 4 to the right joins the existing -3 vertically, which makes a
    // speed of 5 by the 3-4-5 triangle.
    Act(F_ActionSetMotion, i, {Real(0), Real(4)});
    EXPECT_FLOAT_EQ(i->i_hspeed, 4);
    EXPECT_FLOAT_EQ(i->i_vspeed, -3);
    EXPECT_FLOAT_EQ(i->i_speed, 5);
    i->i_gravitydir = 300;
    i->i_gravity = 1;
    // Both values are added, 300 + 90 and 1 + 0.5. The direction is stored past 360 as it is.
    Act(F_ActionSetGravity, i, {Real(90), Real(0.5)});
    EXPECT_FLOAT_EQ(i->i_gravitydir, 390) << "not wrapped";
    EXPECT_FLOAT_EQ(i->i_gravity, 1.5);
    // The move is counted from the starting point (10, 20), which gives (15, 25).
    Act(F_ActionMoveTo, i, {Real(5), Real(5)});
    EXPECT_FLOAT_EQ(i->i_x, 15);
    EXPECT_FLOAT_EQ(i->i_y, 25);
    // Only "right" allowed, speed 2 on an instance of speed 3 moving up.
    i->SetDirection(90);
    i->SetSpeed(3);
    // The nine characters are switches for the directions; the sixth is right and the fifth the
    // centre. The flag applies to the speed alone, 3 + 2 = 5, while the direction is replaced.
    Act(F_ActionMove, i, {Text("000001000"), Real(2)});
    EXPECT_FLOAT_EQ(i->i_direction, 0);
    EXPECT_FLOAT_EQ(i->i_speed, 5);
    g_ActionRelative = false;
    // The centre stops the instance whatever the speed.
    Act(F_ActionMove, i, {Text("000010000"), Real(7)});
    EXPECT_FLOAT_EQ(i->i_speed, 0);
    EXPECT_FLOAT_EQ(i->i_direction, 0);
    // No '1': nothing changes, not even the speed; a text of another length
    // is reported.
    i->SetSpeed(2);
    Act(F_ActionMove, i, {Text("000000000"), Real(9)});
    EXPECT_FLOAT_EQ(i->i_speed, 2);
    {
        Capture capture;
        // Eight characters instead of nine: the call is reported and the speed of 2 must survive.
        Act(F_ActionMove, i, {Text("00000000"), Real(9)});
        EXPECT_NE(capture.Text().find("Wrong argument to action_move()."), std::string::npos);
        EXPECT_FLOAT_EQ(i->i_speed, 2);
    }
    // Snapping: the nearest multiple, ties to the even one.
    i->SetPosition(23, 7);
    // 23 / 16 is about 1.44, so the nearest multiple is 16. A snap of 0 leaves that axis alone,
    // and y stays 7.
    Act(F_ActionSnap, i, {Real(16), Real(0)});
    EXPECT_FLOAT_EQ(i->i_x, 16);
    EXPECT_FLOAT_EQ(i->i_y, 7);
    i->SetPosition(24, 7);
    Act(F_ActionSnap, i, {Real(16), Real(0)});
    // 24 / 16 is exactly 1.5, and the even neighbour is 2, hence 32.
    EXPECT_FLOAT_EQ(i->i_x, 32);
    Act(F_ActionReverseXDir, i, {});
    i->SetHSpeed(3);
    Act(F_ActionReverseXDir, i, {});
    EXPECT_FLOAT_EQ(i->i_hspeed, -3);
}

TEST_F(ActionTest, MoveRandomWithARoomSizedRangeNeverDrawsFromZero) {
    CInstance* i = StartOne();
    ASSERT_NE(i, nullptr);
    // No sprite: the candidates cover the room; a room of width 0 leaves a
    // range of 0 on that axis.
    g_pCurrentRoom->m_width = 0;
    // The instance starts at x 10, so finding it at 0 shows that the action did place it. The
    // height is left as it was, and y must fall below it.
    Act(F_ActionMoveRandom, i, {Real(0), Real(0)});
    EXPECT_FLOAT_EQ(i->i_x, 0) << "the only candidate";
    EXPECT_GE(i->i_y, 0);
    EXPECT_LT(i->i_y, g_pCurrentRoom->m_height);
}

// The comparison codes are 0 for equal, 1 for less and 4 for greater or equal. The object is index
// 0, with one instance at (10, 20), so both coordinates fit a grid of 10 but x misses a grid of
// 16. A snap of 0 skips its axis.
TEST_F(ActionTest, TestsAnswerOneOrZero) {
    CInstance* i = StartOne();
    ASSERT_NE(i, nullptr);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Routine routine;
        std::vector<double> args;
        double expected;
        const char* what;
    } cases[] = {
        {F_ActionIfDice, {1}, 1, "one side"},
        {F_ActionIfDice, {0.5}, 1, "below one side"},
        {F_ActionIfDice, {nan}, 1, "not a number"},
        {F_ActionIfVariable, {3, 3.00000000001, 0}, 1, "equal within the epsilon"},
        {F_ActionIfVariable, {2, 3, 1}, 1, "less"},
        {F_ActionIfVariable, {2, 3, 4}, 0, "greater or equal"},
        {F_ActionIfNumber, {0, 1, 0}, 1, "one instance of the object"},
        {F_ActionIfNumber, {0, 2, 1}, 1, "fewer than two"},
        {F_ActionIfAligned, {0, 0}, 1, "no snap"},
        {F_ActionIfAligned, {10, 10}, 1, "on the grid at (10, 20)"},
        {F_ActionIfAligned, {16, 0}, 0, "off the grid"},
        {F_ActionIfEmpty, {50, 50, 1}, 1, "nothing there"},
        {F_ActionIfCollision, {50, 50, 1}, 0, "nothing to meet"},
        {F_ActionIfPreviousRoom, {}, 0, "the first room"},
        {F_ActionIfNextRoom, {}, 0, "also the last"},
        {F_ActionCdPresent, {}, 1, "a drive"},
        {F_ActionCdPlaying, {}, 0, "nothing playing"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(Real(d));
        EXPECT_EQ(Act(c.routine, i, args), c.expected) << c.what;
    }
    // Huge and infinite numbers of sides saturate instead of overflowing the
    // conversion: almost never true, never undefined.
    for (double sides : {1e300, inf}) {
        // The outcome is random, so only its form can be checked. A result that was not a number
        // would arrive as -999 and fail.
        const double r = Act(F_ActionIfDice, i, {Real(sides)});
        EXPECT_TRUE(r == 0 || r == 1);
    }
    // action_if hands back its argument, of whatever kind.
    RValue result = Real(0);
    RValue arg = Text("yes");
    // Called directly and not through Act, which would turn a string result into -999. The result
    // and the argument are then freed separately.
    F_ActionIf(result, i, i, 1, &arg);
    EXPECT_STREQ(RValue_StringText(result), "yes");
    RValue_Free(&result);
    RValue_Free(&arg);
    // Sleeping for a negative or NaN time returns at once.
    Act(F_ActionSleep, i, {Real(-5), Real(0)});
    Act(F_ActionSleep, i, {Real(nan), Real(0)});
}

// The events fire when a value passes from above zero to zero or below, not whenever it is low.
// The units that ran are collected after each step to show this.
TEST_F(ActionTest, ScoreLivesAndHealthWithTheirEvents) {
    // Unit 3: no more lives (other 6); unit 4: no more health (other 9).
    CInstance* i = StartOne({{EVENT_OTHER, 6, 3}, {EVENT_OTHER, 9, 4}});
    ASSERT_NE(i, nullptr);
    Act(F_ActionSetScore, i, {Real(10)});
    g_ActionRelative = true;
    // Relative adds to the score, 10 + 5 = 15. The two tests that follow compare with it, by
    // equality and by less than.
    Act(F_ActionSetScore, i, {Real(5)});
    EXPECT_EQ(score.score, 15);
    EXPECT_EQ(Act(F_ActionIfScore, i, {Real(15), Real(0)}), 1);
    EXPECT_EQ(Act(F_ActionIfScore, i, {Real(20), Real(1)}), 1);
    g_ActionRelative = false;
    Act(F_ActionSetLife, i, {Real(1)});
    EXPECT_TRUE(TakeUnits().empty()) << "from -1 to 1: no event";
    Act(F_ActionSetLife, i, {Real(0)});
    EXPECT_EQ(TakeUnits(), (std::vector<int>{3}));
    // Going from 0 to -1 does not cross zero again, so the event for no more lives stays silent.
    Act(F_ActionSetLife, i, {Real(-1)});
    EXPECT_TRUE(TakeUnits().empty()) << "already out of lives";
    // -1.7 is cut to -1 and so equals the lives; rounding would give -2 and answer 0.
    EXPECT_EQ(Act(F_ActionIfLife, i, {Real(-1.7), Real(0)}), 1) << "compared as an integer";
    g_ActionRelative = true;
    // The relative -100 brings the health to exactly 0, which is enough to run its event.
    Act(F_ActionSetHealth, i, {Real(-100)});
    EXPECT_EQ(score.health, 0.0);
    EXPECT_EQ(TakeUnits(), (std::vector<int>{4}));
    EXPECT_EQ(Act(F_ActionIfHealth, i, {Real(1), Real(1)}), 1);
    g_ActionRelative = false;
    // The arguments are pairs of a switch and a text for score, lives and health. A text is stored
    // even when its switch is off, as the score's "S:" shows.
    Act(F_ActionSetCaption, i, {Real(0), Text("S:"), Real(1), Text("L:"), Real(1), Text("H:")});
    EXPECT_TRUE(score.captionSet);
    EXPECT_FALSE(score.showScore);
    EXPECT_TRUE(score.showLives);
    EXPECT_STREQ(score.captionScore->text, "S:");
    EXPECT_STREQ(score.captionHealth->text, "H:");
}

TEST_F(ActionTest, InstancesAreMadeWithTheirEventsAndRoomsRequested) {
    CInstance* i = StartOne({{EVENT_CREATE, 0, 5}});
    ASSERT_NE(i, nullptr);
    // Discards the units that ran while the room started, so that the next reading holds only the
    // new instance's create event.
    TakeUnits();
    g_ActionRelative = true;
    // The position is relative to the caller, 10 + 1 and 20 + 2, while speed 3 is the new
    // instance's own.
    Act(F_ActionCreateObjectMotion, i, {Real(o), Real(1), Real(2), Real(3), Real(90)});
    EXPECT_EQ(TakeUnits(), (std::vector<int>{5}));
    EXPECT_TRUE(g_ActionRelative) << "the create event did not touch the caller's flag";
    CInstance* made = nullptr;
    // Walks the room's active list for the instance that is not the caller; just these two are in
    // it.
    for (CInstance* k = g_pCurrentRoom->m_lists.activeFirst; k != nullptr; k = k->m_pNext)
        if (k != i) made = k;
    ASSERT_NE(made, nullptr);
    EXPECT_FLOAT_EQ(made->i_x, 11);
    EXPECT_FLOAT_EQ(made->i_y, 22);
    EXPECT_FLOAT_EQ(made->i_speed, 3);
    EXPECT_TRUE(made->i_created);
    g_ActionRelative = false;
    {
        Capture capture;
        Act(F_ActionCreateObject, i, {Real(77), Real(0), Real(0)});
        EXPECT_NE(capture.Text().find("Creating instance for non-existing object: 77"), std::string::npos);
    }
    Act(F_ActionSetAlarm, i, {Real(5), Real(2)});
    g_ActionRelative = true;
    // The second call adds to a running alarm, 5 + 5 = 10. Alarm 3 was not running, so the same
    // relative call sets it to a plain 5.
    Act(F_ActionSetAlarm, i, {Real(5), Real(2)});
    EXPECT_EQ(i->i_timer[2], 10);
    Act(F_ActionSetAlarm, i, {Real(5), Real(3)});
    EXPECT_EQ(i->i_timer[3], 5) << "a stopped alarm adds nothing";
    g_ActionRelative = false;
    // A third argument of 0 leaves the timeline running, and a fourth of 1 makes it loop.
    Act(F_ActionTimelineSet, i, {Real(0), Real(4), Real(0), Real(1)});
    EXPECT_TRUE(i->i_timelinerunning);
    EXPECT_TRUE(i->i_timelineloop);
    Act(F_ActionTimelineStop, i, {});
    EXPECT_FALSE(i->i_timelinerunning);
    EXPECT_FLOAT_EQ(i->i_timelineposition, 0);
    // Ending the game only leaves a request for the loop, so the test can go on. The request is
    // withdrawn afterwards.
    Act(F_ActionEndGame, i, {});
    EXPECT_EQ(g_PendingRoomCode, ROOM_ENDGAME);
    g_PendingRoomCode = ROOM_NONE;
    // Killing marks the instance and does not delete it at once, so the pointer may still be read
    // here.
    Act(F_ActionKillObject, i, {});
    EXPECT_TRUE(i->i_marked);
}

// What the fake message box was asked, and what it answers.
struct AskedBox {
    std::string text;
    std::vector<std::string> buttons;
    int calls = 0;
    int answer = 0;
};
// Kept outside the test because the box is installed as a plain function, which cannot carry
// captured state.
AskedBox s_box;
int FakeBox(const char*, const char* text, const char* const* buttons, int count) {
    ++s_box.calls;
    s_box.text = text;
    // The captions are copied into strings, so the record does not depend on the caller's array
    // after the box returns.
    s_box.buttons.assign(buttons, buttons + count);
    return s_box.answer;
}

TEST_F(ActionTest, QuestionsAnswerThroughTheShellsBoxAndNoWithoutADisplay) {
    CInstance* i = StartOne();
    ASSERT_NE(i, nullptr);
    Shell_SetMessageBoxFunction(FakeBox);
    struct Case {
        const char* question;
        bool newRuntime;
        // In the headless case the box would answer Yes, yet the result is No and the box is never
        // called.
        bool headless;
        int answer;  // the box's button, -1 when closed
        double expected;
        // In the old runtime # is a line break, shown as a carriage return, and \# is a literal #.
        // The new runtime shows the text unchanged.
        const char* shown;
        int calls;
    } cases[] = {
        {"a#b", false, false, 0, 1, "a\rb", 1},
        {"a\\#b", false, false, 1, 0, "a#b", 1},
        {"a#b", true, false, 0, 1, "a#b", 1},
        {"closed", false, false, -1, 0, "closed", 1},
        {"headless", false, true, 0, 0, "", 0},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps the call count and the text from carrying over.
        s_box = AskedBox{};
        s_box.answer = c.answer;
        g_NewRuntime = c.newRuntime;
        g_SwitchHeadless = c.headless;
        // A key is held before each question, the headless one included, so finding 0 afterwards
        // proves that the input was cleared.
        IO_SetCurrentKey(65);
        EXPECT_EQ(Act(F_ActionIfQuestion, i, {Text(c.question)}), c.expected) << c.question;
        EXPECT_EQ(s_box.calls, c.calls) << c.question;
        EXPECT_EQ(s_box.text, c.shown) << c.question;
        if (c.calls > 0) {
            EXPECT_EQ(s_box.buttons, (std::vector<std::string>{"Yes", "No"}));
        }
        EXPECT_EQ(IO_GetCurrentKey(), 0) << "the key that answered is not seen by the game";
    }
    g_NewRuntime = false;
    g_SwitchHeadless = false;
    Shell_SetMessageBoxFunction(nullptr);
}

TEST_F(ActionTest, MessagesNeverWaitWithoutAWindowAndClearTheInput) {
    CInstance* i = StartOne();
    ASSERT_NE(i, nullptr);
    // No window: the message returns at once, and the input is cleared.
    IO_SetCurrentKey(65);
    Act(F_ActionMessage, i, {Text("a#b")});
    EXPECT_EQ(IO_GetCurrentKey(), 0);
    // While quitting the shell only logs the message: the text it was given.
    Capture capture;
    // Clearing the running flag puts the shell in its quitting state, where the text can be read
    // from the console. It is set back before the checks.
    g_EngineFlags.running = false;
    Act(F_ActionMessage, i, {Text("a#b")});
    // A number is accepted as a message and written with two decimals, so 3.5 appears as 3.50.
    Act(F_ActionMessage, i, {Real(3.5)});
    g_EngineFlags.running = true;
    EXPECT_NE(capture.Text().find("(a\rb)"), std::string::npos) << capture.Text();
    EXPECT_NE(capture.Text().find("(3.50)"), std::string::npos) << capture.Text();
    EXPECT_EQ(capture.Text().find("not available"), std::string::npos);
}

TEST_F(ActionTest, VideoSetsTheSplashSettingsAndPlaysNothing) {
    CInstance* i = StartOne();
    ASSERT_NE(i, nullptr);
    // The splash settings are global: they are reset first so that old values cannot pass the
    // checks, and again at the end for later tests.
    Interaction_ResetSplashSettings();
    Capture capture;
    Act(F_ActionShowVideo, i, {Text("intro.mp4"), Real(1), Real(0)});
    EXPECT_TRUE(g_SplashSettings.fullscreen);
    EXPECT_FALSE(g_SplashSettings.mainWindow);
    EXPECT_EQ(capture.Text(), "") << "no video on this platform, and no report";
    Interaction_ResetSplashSettings();
}

TEST_F(ActionTest, InheritedRunsTheParentsHandlerOnce) {
    // Parent p: user event 0 runs unit 2; child c: unit 3, which calls the
    // action. An object without a parent runs nothing more.
    const int p = writer.addObject(Obj("P", -1, {{EVENT_OTHER, 10, 2}}));
    // The parent has to be added first, since the child is given its index.
    const int c = writer.addObject(Obj("C", p, {{EVENT_OTHER, 10, 3}}));
    UnitBody(3) = [](CInstance* self, CInstance* other) {
        RValue result = Real(0);
        F_ActionInherited(result, self, other, 0, nullptr);
    };
    // The parent's handler calls the action too. The search must go on from the object whose event
    // is running, not from the instance's own object, or unit 2 would find itself again without
    // end.
    UnitBody(2) = UnitBody(3);
    writer.addRoom(Room("r0", {At(c, 100001, 10, 20), At(p, 100002)}));
    ASSERT_TRUE(Start());
    Take();
    PerformInstanceEvent(Instance_Find(100001), Instance_Find(100001), EVENT_OTHER, 10);
    // Each handler runs once, the child's first. The parent's own instance, tried next, runs unit
    // 2 alone.
    EXPECT_EQ(TakeUnits(), (std::vector<int>{3, 2}));
    PerformInstanceEvent(Instance_Find(100002), Instance_Find(100002), EVENT_OTHER, 10);
    EXPECT_EQ(TakeUnits(), (std::vector<int>{2}));
}

TEST_F(ActionTest, CursorAndFullScreen) {
    CInstance* i = StartOne();
    ASSERT_NE(i, nullptr);
    // A static variable can be used by the hook without a capture. It outlives the test body, so
    // it is cleared before use.
    static std::vector<bool> shown;
    shown.clear();
    Window_Hooks().showSystemCursor = [](bool show) { shown.push_back(show); };
    // The first argument is the sprite and the second shows or hides the system cursor. Hiding
    // sets the window cursor to -1 and clears the option flag, and showing reverses both.
    Act(F_ActionSetCursor, i, {Real(3), Real(0)});
    EXPECT_EQ(score.cursorSprite, 3);
    EXPECT_EQ(WindowGetCursor(), -1);
    EXPECT_EQ(g_RunningGame.options.flags & OPTION_SHOW_CURSOR, 0u);
    Act(F_ActionSetCursor, i, {Real(-1), Real(1)});
    EXPECT_EQ(score.cursorSprite, -1);
    EXPECT_EQ(WindowGetCursor(), 0);
    EXPECT_NE(g_RunningGame.options.flags & OPTION_SHOW_CURSOR, 0u);
    EXPECT_EQ(shown, (std::vector<bool>{false, true}));
    Window_ResetHooks();
    // Modes: 1 off, 2 on, anything else toggles.
    WindowNoteFullscreen(false);
    // Each row starts from the state the previous one left. From off, mode 0 toggles on and then
    // off, 2 turns it on and keeps it on, 7 toggles off, 1 keeps it off, and -3 toggles on again.
    struct Case {
        int mode;
        bool after;
    } cases[] = {{0, true}, {0, false}, {2, true}, {2, true}, {7, false}, {1, false}, {-3, true}, {1, false}};
    for (const Case& c : cases) {
        // Cleared for each row, so the request seen afterwards is this call's own. It is raised
        // even when the mode does not change, as with the second 2.
        Window_ClearDisplayResetRequest();
        Act(F_ActionFullscreen, i, {Real(c.mode)});
        EXPECT_EQ(WindowGetFullscreen(), c.after) << "mode " << c.mode;
        EXPECT_TRUE(Window_DisplayResetRequested()) << "the shell applies the wish";
    }
    Window_ClearDisplayResetRequest();
}

// Resource 40 does not exist and neither do the files, so the message shows which of the two is
// checked first.
TEST_F(ActionTest, ReplacingReportsTheMissingResourceBeforeTheMissingFile) {
    CInstance* i = StartOne();
    ASSERT_NE(i, nullptr);
    struct Case {
        Routine routine;
        std::vector<RValue> args;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({F_ActionReplaceSprite, {Real(40), Text("none.png"), Real(1)},
                     "Trying to replace non-existing resource."});
    cases.push_back({F_ActionReplaceBackground, {Real(40), Text("none.png")}, "Trying to replace non-existing resource."});
    cases.push_back({F_ActionReplaceSound, {Real(40), Text("none.wav")}, "Trying to replace non-existing resource."});
    cases.push_back({F_ActionSnapshot, {Text("")}, "Trying to save screen to empty image file name."});
    for (Case& c : cases) {
        // A new capture for each case, because three of the messages are identical and an earlier
        // one could hide a missing report.
        Capture capture;
        Act(c.routine, i, c.args);
        EXPECT_NE(capture.Text().find(c.message), std::string::npos) << c.message << ": " << capture.Text();
    }
}

TEST(ActionGroup, RegistersAllItsNamesInOrder) {
    // Counts from the current size of the table, as this test has no fixture that empties it. Only
    // the difference belongs to the action group.
    const int before = the_numb;
    InitActionFunctions();
    EXPECT_EQ(the_numb - before, 136);
    int first = -1, relative = -1, last = -1;
    ASSERT_TRUE(Function_Find("action_path_old", &first));
    ASSERT_TRUE(Function_Find("action_set_relative", &relative));
    ASSERT_TRUE(Function_Find("action_effect", &last));
    EXPECT_EQ(relative - first, 9);
    // A distance of 135 from first to last makes 136 names, the same as the count added, so the
    // group fills one block without gaps.
    EXPECT_EQ(last - first, 135);
    // Every action has its own routine: none is the stand-in.
    for (int id = first; id <= last; ++id) {
        EXPECT_NE(the_functions[id].routine, F_NotAvailable) << the_functions[id].name;
    }
}

}  // namespace
