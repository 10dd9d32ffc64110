/*
 * Drives the error path from a raised message to its report, its console line, its window or
 * debugger notice, and the end of the game or process. The fixture swaps in a console that
 * collects text and links that count or record calls, so a test sets the global switches, raises
 * an error and then reads those globals. That state is shared by the whole program, so Reset must
 * run before each independent case, and a test that skips it has to clear the abort flag and
 * console text itself.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "value/abi/call_stack.h"
#include "value/abi/error_report.h"
#include "value/abi/event_context.h"
#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"

namespace {

// Collects what the error path writes to the error console.
struct CaptureConsole : tagIConsole {
    // Output appends, so the text of successive errors runs together unless a test clears it
    // between them.
    std::string text;
    bool Init() override { return true; }
    void Output(const char* fmt, ...) override {
        va_list args;
        va_start(args, fmt);
        // vsnprintf stops at the buffer's size, so one call adds at most 65535 characters; a
        // longer report would be compared in cut form.
        char buf[65536];
        vsnprintf(buf, sizeof(buf), fmt, args);
        va_end(args);
        text += buf;
    }
};

struct WindowCall {
    std::string text;
};
// Filled by the ShowWindow stub; an empty vector is how the tests prove that a window was
// suppressed.
std::vector<WindowCall> g_windows;
int g_prepareCount = 0;
int g_clearInputCount = 0;
bool g_debuggerConnected = false;
std::vector<std::string> g_pendingErrorLog;  // "<none>" for a clear
int g_waitCount = 0;
// Handed out by InterpreterLocation only while g_interpreterRunning is set, so setting the
// location alone changes no report.
ErrorCodeLocation g_location{};
bool g_interpreterRunning = false;

// Only records the text and returns at once, without touching the form, so it stands for a window
// closed with no choice made to continue.
void ShowWindow(const char* text) { g_windows.push_back({text}); }
void PrepareDisplay() { ++g_prepareCount; }
void ClearInput() { ++g_clearInputCount; }
bool DebuggerConnected() { return g_debuggerConnected; }
// A null text means the pending error is cleared. It is stored as a marker because a std::string
// can't be built from a null pointer, and because the tests check that the clear comes after the
// text.
void SetPendingError(const char* text) { g_pendingErrorLog.push_back(text != nullptr ? text : "<none>"); }
void WaitWhilePaused() { ++g_waitCount; }
// Only type 3 with subtype 0 gets a name of its own; the other pairs share one, which is enough to
// see that both numbers reach the report.
const char* EventName(int32_t type, int32_t subtype) {
    return type == 3 && subtype == 0 ? "Step Event" : "Other Event";
}
// One index is known and the rest give null, which the report has to turn into "<undefined>"
// instead of printing a null string.
const char* ObjectName(int32_t index) { return index == 7 ? "obj_player" : nullptr; }
const char* TimelineName(int32_t index) { return index == 2 ? "tl_intro" : nullptr; }
// Returning false means no interpreted code is running; the output is then left untouched and the
// report has no source line.
bool InterpreterLocation(ErrorCodeLocation* out) {
    if (!g_interpreterRunning) return false;
    *out = g_location;
    return true;
}

// Expected reports are built from these two rules, 92 characters and a newline each, so a change
// of width in the report fails nearly every text comparison here.
const std::string kHashLine = std::string(92, '#') + "\n";
const std::string kDashLine = std::string(92, '-') + "\n";

// Installs the capturing console and the stub links around each test. The error path works on
// globals, so whatever a test changes has to be covered by Reset or TearDown, or it leaks into the
// next one.
class ErrorPath : public ::testing::Test {
protected:
    void SetUp() override {
        // The earlier console is kept because console_ dies with the fixture; TearDown must put it
        // back or the global would point at a destroyed object.
        saved_ = ErrorConsole.obj;
        ErrorConsole.obj = &console_;
        Reset();
    }
    // Every link and flag as at the start of a test; also used between cases.
    void Reset() {
        console_.text.clear();
        // Starting from an empty set of links also drops those not assigned below, such as
        // stopInterpretedRun, which one test installs.
        g_ErrorPathLinks = ErrorPathLinks{};
        g_ErrorPathLinks.prepareDisplay = PrepareDisplay;
        g_ErrorPathLinks.showErrorWindow = ShowWindow;
        g_ErrorPathLinks.clearInput = ClearInput;
        g_ErrorPathLinks.debuggerConnected = DebuggerConnected;
        g_ErrorPathLinks.debuggerSetPendingError = SetPendingError;
        g_ErrorPathLinks.debuggerWaitWhilePaused = WaitWhilePaused;
        g_ErrorPathLinks.eventName = EventName;
        g_ErrorPathLinks.objectName = ObjectName;
        g_ErrorPathLinks.timelineName = TimelineName;
        g_ErrorPathLinks.interpreterLocation = InterpreterLocation;
        g_windows.clear();
        g_prepareCount = 0;
        g_clearInputCount = 0;
        g_debuggerConnected = false;
        g_pendingErrorLog.clear();
        g_waitCount = 0;
        g_interpreterRunning = false;
        g_location = ErrorCodeLocation{};
        // Object 7, event type 3, subtype 0, action index 1. The index counts from zero, so the
        // report says "action number 2 of Step Event for object obj_player".
        g_CurrentEventContext = EventContext{7, 3, 0, 1};
        g_ppCallStackAnchor = nullptr;
        g_PendingRoomCode = ROOM_NONE;
        g_CodeErrorFlag = false;
        // While this flag is set, Error_Show and Error_Show_Action ignore what they are given, so
        // a case that follows a fatal one would see nothing without this line.
        g_ErrorAborted = false;
        g_ErrorOccurred = false;
        g_LaunchedByGame = false;
        g_ErrorsAllAbort = false;
        g_SwitchHeadless = false;
        g_SwitchNoErrors = false;
        Error_SetCaughtMode(false);
    }
    void TearDown() override {
        ErrorConsole.obj = saved_;
        g_ErrorPathLinks = ErrorPathLinks{};
        // Tests aim the anchor at a local variable, which is gone once the test body returns.
        g_ppCallStackAnchor = nullptr;
        g_ErrorAborted = false;
        g_LaunchedByGame = false;
        Error_SetCaughtMode(false);
    }
    CaptureConsole console_;
    tagIConsole* saved_ = nullptr;
};

TEST_F(ErrorPath, ReportOfAnObjectEventWithTheCallStack) {
    // Each frame links to its caller, so the chain runs from the script through the built-in to
    // the event. Line -1 marks a frame without a line number, and its report line leaves out the
    // "(line ...)" part.
    CallStackFrame event{nullptr, "qnl_Object_obj_player_Step_0", 4};
    CallStackFrame builtin{&event, "instance_create", -1};
    CallStackFrame script{&builtin, "qnl_Script_scr_move", 12};
    CallStackFrame* innermost = &script;
    // The anchor holds the address of the pointer to the innermost frame, not the frame itself, so
    // innermost must outlive the call below.
    g_ppCallStackAnchor = &innermost;
    g_SwitchNoErrors = true;

    Error_Show_Action("Variable not set", true);

    // The message stands between the event's description and the closing rule, and the calls
    // follow innermost first. The console gets the same report with a prefix and one more newline.
    const std::string report = kHashLine +
                               "FATAL ERROR in\naction number 2\nof Step Event\nfor object obj_player:\n\n\n"
                               "Variable not set\n" +
                               kHashLine + kDashLine +
                               "called from - qnl_Script_scr_move (line 12)\n"
                               "called from - instance_create\n"
                               "called from - qnl_Object_obj_player_Step_0 (line 4)\n";
    EXPECT_EQ(console_.text, "ERROR!!! :: " + report + "\n");
    EXPECT_EQ(Error_GetLastText(), report);
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_TRUE(g_ErrorAborted);
    EXPECT_EQ(g_PendingRoomCode, ROOM_ABORTGAME);
    EXPECT_TRUE(g_windows.empty());
    EXPECT_EQ(g_prepareCount, 1);  // display prepared, window suppressed
    EXPECT_EQ(g_clearInputCount, 1);
}

// A runaway recursion's report keeps the innermost and the outermost frames
// and counts the calls between them in one line; a stack within the bound is
// listed whole.
TEST_F(ErrorPath, DeepCallStacksKeepTheirEndsAndCountTheRest) {
    g_SwitchNoErrors = true;
    const int64_t bound = kReportInnerFrames + kReportOuterFrames;
    // The depths are the largest stack listed whole, the smallest one shortened, where the middle
    // line reads "... 1 more calls ...", and a runaway one.
    for (const int64_t depth : {bound, bound + 1, int64_t(100000)}) {
        // frames[0] is the outermost (the event), frames[depth - 1] the innermost
        std::vector<CallStackFrame> frames(static_cast<size_t>(depth));
        // Both vectors get their full size before the loop, because the frames keep pointers to
        // their callers and to the names' characters, which a reallocation would leave dangling.
        std::vector<std::string> names(frames.size());
        for (size_t k = 0; k < frames.size(); ++k) {
            names[k] = "qnl_Script_f" + std::to_string(k);
            frames[k] = {k == 0 ? nullptr : &frames[k - 1], names[k].c_str(), static_cast<int32_t>(k)};
        }
        CallStackFrame* innermost = &frames.back();
        g_ppCallStackAnchor = &innermost;
        // The previous depth raised a fatal error and left this set; without clearing it the next
        // error would be ignored and the old report compared again.
        g_ErrorAborted = false;
        console_.text.clear();

        Error_Show_Action("Execution Engine - VM stack overflow", true);

        std::string expected = kDashLine;
        auto line = [&](int64_t k) {
            expected += "called from - " + names[k] + " (line " + std::to_string(k) + ")\n";
        };
        if (depth <= bound) {
            for (int64_t k = depth - 1; k >= 0; --k) line(k);
        } else {
            // The inner part ends at frame depth - kReportInnerFrames and the outer part starts at
            // kReportOuterFrames - 1, so exactly depth - bound frames fall between them.
            for (int64_t k = depth - 1; k >= depth - kReportInnerFrames; --k) line(k);
            expected += "... " + std::to_string(depth - bound) + " more calls ...\n";
            for (int64_t k = kReportOuterFrames - 1; k >= 0; --k) line(k);
        }
        const std::string report = Error_GetLastText();
        // The first dash rule opens the call list, so the comparison leaves out the head, which
        // other tests cover.
        const size_t at = report.find(kDashLine);
        ASSERT_NE(at, std::string::npos) << depth;
        EXPECT_EQ(report.substr(at), expected) << depth;
    }
}

// Checks where the head takes its action number from. Normally it is the context's index plus one,
// but for an object's code with a source name it is the number ending that name: "..._Step_3"
// gives 3 although the context says 0, and a name without digits gives 0. For a timeline event the
// subtype is printed as the time step. A location without a line table gives only "at" and the
// code's name.
TEST_F(ErrorPath, ReportHeadsAndSourceLines) {
    struct Case {
        const char* label;
        EventContext context;
        bool running;
        ErrorCodeLocation where;
        bool fatal;
        std::string expectedHead;
    } cases[] = {
        {"timeline moment", {2, EVENT_TYPE_TIMELINE, 30, 0}, false, {}, false,
         "ERROR in\naction number 1\nat time step30\nof time line tl_intro:\n\n\nmsg\n"},
        {"unknown timeline", {9, EVENT_TYPE_TIMELINE, 5, 2}, false, {}, true,
         "FATAL ERROR in\naction number 3\nat time step5\nof time line <undefined>:\n\n\nmsg\n"},
        {"unknown object", {-1, 7, 4, 0}, false, {}, false,
         "ERROR in\naction number 1\nof Other Event\nfor object <undefined>:\n\n\nmsg\n"},
        {"line of an object's code", {7, 3, 0, 0}, true,
         {"qnl_Object_obj_player_Step_0", true, true, 17, "qnl_Object_obj_player_Step_3", "x = y / 0;"}, true,
         "FATAL ERROR in\naction number 3\nof Step Event\nfor object obj_player:\n\n\nmsg\n"
         " at qnl_Object_obj_player_Step_3 (line 17) - x = y / 0;\n"},
        {"object code without digits", {7, 3, 0, 4}, true,
         {"c", true, true, 2, "qnl_Object_obj_player_Step", "a"}, true,
         "FATAL ERROR in\naction number 0\nof Step Event\nfor object obj_player:\n\n\nmsg\n"
         " at qnl_Object_obj_player_Step (line 2) - a\n"},
        {"no #line name", {7, 3, 0, 0}, true, {"qnl_Script_s", true, false, 9, nullptr, "ignored"}, true,
         "FATAL ERROR in\naction number 1\nof Step Event\nfor object obj_player:\n\n\nmsg\n"
         " at qnl_Script_s (line 9) - <unknown source line>\n"},
        {"no line table", {7, 3, 0, 0}, true, {"qnl_Script_s", false, false, 0, nullptr, nullptr}, true,
         "FATAL ERROR in\naction number 1\nof Step Event\nfor object obj_player:\n\n\nmsg\nat qnl_Script_s\n"},
    };
    g_SwitchNoErrors = true;
    for (const Case& c : cases) {
        console_.text.clear();
        g_ErrorAborted = false;
        g_CurrentEventContext = c.context;
        g_interpreterRunning = c.running;
        g_location = c.where;
        Error_Show_Action("msg", c.fatal);
        // No call stack is anchored here, so the dash rule is still written but nothing follows
        // it.
        EXPECT_EQ(console_.text, "ERROR!!! :: " + kHashLine + c.expectedHead + kHashLine + kDashLine + "\n")
            << c.label;
    }
}

TEST_F(ErrorPath, ASecondErrorAfterTheGameEndedIsIgnored) {
    g_SwitchNoErrors = true;
    Error_Show_Action("first", true);
    const std::string last = Error_GetLastText();
    console_.text.clear();
    // A different code from the one the first error left, so that a second error writing
    // ROOM_ABORTGAME again would be noticed.
    g_PendingRoomCode = ROOM_ENDGAME;

    Error_Show_Action("second", true);
    Error_Show("third", false);
    EXPECT_EQ(console_.text, "");
    EXPECT_EQ(Error_GetLastText(), last);
    EXPECT_EQ(g_PendingRoomCode, ROOM_ENDGAME);
    EXPECT_TRUE(g_windows.empty());
}

// An error ends the game when it is fatal, when g_ErrorsAllAbort is set, or when its window was
// shown and closed without continuing. A connected debugger replaces the window and lets a
// non-fatal error go on. The display is prepared twice when the window or the debugger takes the
// error, once under -noerrors and not at all when headless.
TEST_F(ErrorPath, WhichErrorsEndTheGame) {
    struct Case {
        const char* label;
        bool fatal, noErrors, headless, allAbort, debugger;
        bool ends;
        size_t windows;
        int prepares;
    } cases[] = {
        {"fatal, window", true, false, false, false, false, true, 1, 2},
        {"non-fatal, window", false, false, false, false, false, true, 1, 2},
        {"non-fatal, -noerrors", false, true, false, false, false, false, 0, 1},
        {"fatal, -noerrors", true, true, false, false, false, true, 0, 1},
        {"non-fatal, -headless", false, false, true, false, false, false, 0, 0},
        {"fatal, -headless", true, false, true, false, false, true, 0, 0},
        {"non-fatal, all errors abort", false, true, false, true, false, true, 0, 1},
        {"non-fatal, all errors abort, headless", false, false, true, true, false, true, 0, 0},
        {"non-fatal, debugger", false, false, false, false, true, false, 0, 2},
        {"fatal, debugger", true, false, false, false, true, true, 0, 2},
    };
    for (const Case& c : cases) {
        // A full reset for every row, since the counters, the abort flag and the room code all
        // carry over otherwise.
        Reset();
        g_SwitchNoErrors = c.noErrors;
        g_SwitchHeadless = c.headless;
        g_ErrorsAllAbort = c.allAbort;
        g_debuggerConnected = c.debugger;
        Error_Show("some error", c.fatal);
        EXPECT_EQ(g_ErrorAborted, c.ends) << c.label;
        EXPECT_EQ(g_PendingRoomCode, c.ends ? ROOM_ABORTGAME : ROOM_NONE) << c.label;
        EXPECT_EQ(g_windows.size(), c.windows) << c.label;
        EXPECT_EQ(g_prepareCount, c.prepares) << c.label;
        // Always logged, recorded and the input cleared.
        EXPECT_EQ(console_.text, "ERROR!!! :: some error\n") << c.label;
        EXPECT_TRUE(g_ErrorOccurred) << c.label;
        EXPECT_STREQ(Error_GetLastText(), "some error") << c.label;
        EXPECT_EQ(g_clearInputCount, 1) << c.label;
        if (c.windows == 1) {
            EXPECT_EQ(g_windows[0].text, "\r\n" + std::string(43, '_') + "\r\nsome error") << c.label;
            // A fatal error's window must not offer to continue.
            EXPECT_EQ(g_ErrorForm.allowContinue, c.fatal ? 0 : 1) << c.label;
        }
        if (c.debugger) {
            // Two entries are needed before indexing: the text handed to the debugger, then the
            // clear.
            ASSERT_EQ(g_pendingErrorLog.size(), 2u) << c.label;
            EXPECT_EQ(g_pendingErrorLog[0], "\r\n" + std::string(43, '_') + "\r\nsome error") << c.label;
            EXPECT_EQ(g_pendingErrorLog[1], "<none>") << c.label;
            EXPECT_EQ(g_waitCount, 1) << c.label;
        }
    }
}

// Caught mode lets a caller test for failure itself: RuntimeError returns, raises the flag and
// leaves the console, window and room alone. Error_SetCaughtMode returns the previous mode, hence
// false first and true when switched back.
TEST_F(ErrorPath, CaughtModeOnlySetsTheCodeErrorFlag) {
    EXPECT_FALSE(Error_SetCaughtMode(true));
    RuntimeError("Unable to find %s", "thing");
    EXPECT_TRUE(g_CodeErrorFlag);
    EXPECT_EQ(console_.text, "");
    EXPECT_FALSE(g_ErrorOccurred);
    EXPECT_FALSE(g_ErrorAborted);
    EXPECT_EQ(g_PendingRoomCode, ROOM_NONE);
    EXPECT_TRUE(g_windows.empty());
    EXPECT_TRUE(Error_SetCaughtMode(false));
    EXPECT_FALSE(Error_InCaughtMode());
}

// Calling Error_Show_Action directly skips RuntimeError's early way out, so the error is still
// recorded as the last text; caught mode only silences the console.
TEST_F(ErrorPath, ShownErrorInCaughtModeWritesNoConsoleLine) {
    Error_SetCaughtMode(true);
    g_SwitchNoErrors = true;
    Error_Show_Action("watched", false);
    EXPECT_EQ(console_.text, "");
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_NE(std::string(Error_GetLastText()).find("watched"), std::string::npos);
}

VMExecContext* g_stopped = nullptr;
void StopRun(VMExecContext* context) { g_stopped = context; }

TEST_F(ErrorPath, InterpreterErrorInCaughtModeStopsTheRunQuietly) {
    g_ErrorPathLinks.stopInterpretedRun = StopRun;
    g_stopped = nullptr;
    Error_SetCaughtMode(true);
    // Any distinct address would do here, since StopRun stores the pointer and never reads through
    // it.
    auto* context = reinterpret_cast<VMExecContext*>(&g_waitCount);  // only passed on
    VMError(context, "DoAdd :: Execution Error");
    EXPECT_TRUE(g_CodeErrorFlag);
    EXPECT_EQ(g_stopped, context);
    EXPECT_EQ(console_.text, "");
}

// With g_LaunchedByGame set, fatal errors from RuntimeError and VMError return to the caller and
// leave ROOM_ENDGAME, where Error_Show alone leaves ROOM_ABORTGAME. If they exited instead, the
// whole test program would stop here.
TEST_F(ErrorPath, LaunchedGameEndsInsteadOfTheProcess) {
    g_LaunchedByGame = true;
    g_SwitchNoErrors = true;
    RuntimeError("bad %d", 42);
    EXPECT_EQ(g_PendingRoomCode, ROOM_ENDGAME);
    EXPECT_TRUE(g_ErrorAborted);
    EXPECT_NE(console_.text.find("FATAL ERROR in"), std::string::npos);
    EXPECT_NE(console_.text.find("\n\n\nbad 42\n"), std::string::npos);

    Reset();
    g_LaunchedByGame = true;
    g_SwitchHeadless = true;
    VMError(nullptr, "vm %s", "failure");
    EXPECT_TRUE(g_CodeErrorFlag);
    EXPECT_EQ(g_PendingRoomCode, ROOM_ENDGAME);
    EXPECT_NE(console_.text.find("\n\n\nvm failure\n"), std::string::npos);
}

TEST_F(ErrorPath, MessagesAreCutAt1023Characters) {
    g_LaunchedByGame = true;
    g_SwitchNoErrors = true;
    std::string longText(3000, 'm');
    RuntimeError("%s", longText.c_str());
    const std::string last = Error_GetLastText();
    // The newline right after the 1023rd character shows that the cut message is still closed
    // properly and the report goes on behind it.
    EXPECT_NE(last.find(std::string(1023, 'm') + "\n"), std::string::npos);
    EXPECT_EQ(last.find(std::string(1024, 'm')), std::string::npos);
}

// Two line-end characters in a row, whichever they are, become one "\r\n", and a single one
// becomes one as well. So "x\n\n\ny" gives two line ends, a pair and a single, and "b\n\nc" just
// one. A tab becomes seven blanks whatever its column.
TEST_F(ErrorPath, WindowTextLineEndsAndTabs) {
    const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"a\r\nb\n\nc\td", rule + "a\r\nb\r\nc       d"},
        {"one\n\rtwo\r\rthree", rule + "one\r\ntwo\r\nthree"},
        {"x\n\n\ny", rule + "x\r\n\r\ny"},
        {"end\n", rule + "end\r\n"},
        {"", rule},
        {"\t\t", rule + std::string(14, ' ')},
    };
    for (const Case& c : cases) {
        g_windows.clear();
        EXPECT_TRUE(ErrorWindow_Show(c.text, true)) << c.text;
        EXPECT_EQ(std::string(g_ErrorForm.text), c.expected) << c.text;
        EXPECT_EQ(g_ErrorForm.allowContinue, 1);
        ASSERT_EQ(g_windows.size(), 1u);
        EXPECT_EQ(g_windows[0].text, c.expected);
    }
}

// 500 tabs become 3500 blanks, while a buffer of twice the text's length would hold only about
// 1000.
TEST_F(ErrorPath, WindowTextOfManyTabsFitsItsBuffer) {
    // Seven blanks a tab outgrow twice the text's length.
    std::string tabs(500, '\t');
    ErrorWindow_Show(tabs.c_str(), false);
    EXPECT_EQ(std::string(g_ErrorForm.text), "\r\n" + std::string(43, '_') + "\r\n" + std::string(3500, ' '));
    EXPECT_EQ(g_ErrorForm.allowContinue, 0);
}

// With no window linked, showing the form must still return 1 instead of calling through a null
// link.
TEST_F(ErrorPath, FormShowWithoutAShellWindow) {
    g_ErrorPathLinks.showErrorWindow = nullptr;
    ErrorForm form{nullptr, 0};
    ErrorForm_Init(&form);
    EXPECT_EQ(ErrorForm_Show(&form), 1);
    EXPECT_TRUE(ErrorWindow_Show("text", true));
}

using ErrorPathDeathTest = ErrorPath;

TEST_F(ErrorPathDeathTest, FatalRuntimeErrorExitsWithStatusOne) {
    // This style runs the test program again for each child, which goes through the fixture and
    // the lines above the statement anew. The exit happens in the child, so the switches set here
    // stay as they are in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_SwitchNoErrors = true;
    EXPECT_EXIT(RuntimeError("Division by zero in %s", "step"), ::testing::ExitedWithCode(1), "");
    g_SwitchNoErrors = false;
    g_SwitchHeadless = true;
    EXPECT_EXIT(RuntimeError("headless"), ::testing::ExitedWithCode(1), "");
    // After an error that already ended the game, a fatal one still ends the process.
    g_ErrorAborted = true;
    EXPECT_EXIT(RuntimeError("again"), ::testing::ExitedWithCode(1), "");
}

// VMError ends the process with 255 where RuntimeError uses 1, so the status tells the two apart.
TEST_F(ErrorPathDeathTest, FatalInterpreterErrorExitsWithStatus255) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_SwitchHeadless = true;
    EXPECT_EXIT(VMError(nullptr, "stack underflow"), ::testing::ExitedWithCode(255), "");
}

}  // namespace
