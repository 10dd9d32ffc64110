#include "platform/game_name.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/shell_window.h"

// A leading quote removes the last character too, whatever it is. Names are cut to 519 characters.
TEST(GameName, QuotesAndLength) {
    struct {
        std::string given, want;
    } cases[] = {
        {"My Game", "My Game"},
        {"\"My Game\"", "My Game"},
        {"\"Unclosed", "Unclose"},  // the last character goes with a leading quote
        {"Quoted \"inside\"", "Quoted \"inside\""},
        {"\"", ""},
        {"", ""},
        {std::string(600, 'n'), std::string(519, 'n')},
    };
    for (const auto& c : cases) {
        PropagateGameName(c.given.c_str());
        EXPECT_EQ(std::string(Shell_GetGameName()), c.want) << c.given;
        EXPECT_EQ(std::string(Shell_GetWindowCaption()), c.want) << "the window title follows";
    }
}

TEST(GameName, Copyright) {
    EXPECT_EQ(Shell_GetCopyright(), nullptr);
    PropagateCopyright("\"(c) Somebody\"");
    ASSERT_NE(Shell_GetCopyright(), nullptr);
    EXPECT_STREQ(Shell_GetCopyright(), "(c) Somebody");
    PropagateCopyright(nullptr);
    EXPECT_EQ(Shell_GetCopyright(), nullptr);
}
