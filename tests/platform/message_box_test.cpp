/*
 * Checks what the error window and the yes-or-no question ask the message box to show, and how its
 * answer is read. FakeBox takes the place of the box: it records each call in s_shown and returns
 * s_answer, so a test sets the answer, makes the call and then looks at the record. The fixture
 * installs the fake and resets these globals before each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "value/abi/error_report.h"
#include "value/abi/runtime_error.h"
#include "input_fixture.h"
#include "platform/message_box.h"
#include "platform/shell_window.h"
#include "runner/engine_wire.h"

namespace {

struct Shown {
    std::string title, text;
    std::vector<std::string> buttons;
};
std::vector<Shown> s_shown;
int s_answer = 0;

int FakeBox(const char* title, const char* text, const char* const* buttons, int count) {
    Shown s{title, text, {}};
    for (int i = 0; i < count; ++i) s.buttons.emplace_back(buttons[i]);
    s_shown.push_back(s);
    return s_answer;
}

class MessageBoxTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        s_shown.clear();
        s_answer = 0;
        Shell_SetMessageBoxFunction(FakeBox);
        Shell_SetWindowCaption("My Game");
    }
    void TearDown() override {
        // All of this is global and would leak into later tests; a null function brings back the
        // window system's own box.
        Shell_SetMessageBoxFunction(nullptr);
        g_SwitchHeadless = false;
        g_ErrorPathLinks = ErrorPathLinks{};
        InputTest::TearDown();
    }
};

}  // namespace

TEST_F(MessageBoxTest, HeadlessShowsNothingAndReturnsAtOnce) {
    g_SwitchHeadless = true;
    // The window system's own box: must not block with no one to answer it.
    Shell_SetMessageBoxFunction(nullptr);
    auto start = std::chrono::steady_clock::now();
    ShowErrorWindow("something failed");
    EXPECT_FALSE(InputQuery_ShowQuestionModal("Game", "Continue?"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // With the fake in place an empty record proves that no box is even asked for, and the
    // question counts as answered no.
    Shell_SetMessageBoxFunction(FakeBox);
    ShowErrorWindow("again");
    EXPECT_FALSE(InputQuery_ShowQuestionModal("Game", "Continue?"));
    EXPECT_TRUE(s_shown.empty());
}

TEST_F(MessageBoxTest, ErrorWindowAndQuestion) {
    ShowErrorWindow("disk full");
    ASSERT_EQ(s_shown.size(), 1u);
    EXPECT_EQ(s_shown[0].title, "My Game");
    EXPECT_EQ(s_shown[0].text, "disk full");
    EXPECT_EQ(s_shown[0].buttons, std::vector<std::string>{"OK"});

    // The answer is a button index: 0 is Yes, while 1 and -1 both count as No.
    s_answer = 0;
    EXPECT_TRUE(InputQuery_ShowQuestionModal("Q", "Really?"));
    s_answer = 1;
    EXPECT_FALSE(InputQuery_ShowQuestionModal("Q", "Really?"));
    s_answer = -1;  // could not be shown
    EXPECT_FALSE(InputQuery_ShowQuestionModal("Q", "Really?"));
    ASSERT_EQ(s_shown.size(), 4u);
    EXPECT_EQ(s_shown[1].title, "Q");
    EXPECT_EQ(s_shown[1].text, "Really?");
    EXPECT_EQ(s_shown[1].buttons, (std::vector<std::string>{"Yes", "No"}));
}

TEST_F(MessageBoxTest, ErrorReportsReachTheWindowAndClearInput) {
    Engine_Wire();
    View_KeyDown(65);
    Frame();
    // Without this the last check would pass even if the key had never been down.
    ASSERT_TRUE(IO_KeyDown(65));
    Error_Show("bad thing", false);
    ASSERT_EQ(s_shown.size(), 1u);
    EXPECT_NE(s_shown[0].text.find("bad thing"), std::string::npos);
    EXPECT_FALSE(IO_KeyDown(65)) << "input is cleared after an error";
}

TEST(MessageBoxChoice, CloseButtonDismissesLikeEscape) {
    // A choice outside the buttons becomes the last one, count - 1: -1 of 2 gives 1, which is No,
    // and 7 of 3 gives 2. With no buttons that formula gives -1.
    struct {
        const char* name;
        int chosen, count, want;
    } cases[] = {
        {"error window OK", 0, 1, 0},
        {"error window closed", -1, 1, 0},
        {"question yes", 0, 2, 0},
        {"question no", 1, 2, 1},
        {"question closed is no", -1, 2, 1},
        {"unknown button id", 7, 3, 2},
        {"no buttons", -1, 0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(Shell_MessageBoxChoice(c.chosen, c.count), c.want) << c.name;
}
