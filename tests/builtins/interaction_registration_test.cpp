// The interaction group registers its names in its fixed order, with the
// joystick names for older games and the virtual keyboard's for newer ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/interaction/interaction_functions.h"
#include "value/abi/function_registry.h"

namespace {

std::vector<std::string> Register(bool newRuntime)
{
    Function_Free();
    InitInteractionFunctions(newRuntime);
    std::vector<std::string> names;
    for (int i = 0; i < the_numb; ++i) names.push_back(the_functions[i].name);
    Function_Free();
    return names;
}

int Count(const std::vector<std::string>& names, const std::string& prefix)
{
    int n = 0;
    for (const std::string& name : names) n += name.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

}  // namespace

TEST(InteractionGroup, NamesAndOrderForEitherRuntime)
{
    const struct {
        bool newRuntime;
        size_t names;
        int joystick, virtualKeyboard;
    } cases[] = {
        {true, 98, 0, 4},
        {false, 108, 14, 0},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> names = Register(c.newRuntime);
        EXPECT_EQ(names.size(), c.names) << "new runtime " << c.newRuntime;
        EXPECT_EQ(Count(names, "joystick_"), c.joystick);
        EXPECT_EQ(Count(names, "keyboard_virtual_"), c.virtualKeyboard);
        ASSERT_FALSE(names.empty());
        // The splash built-ins open the group; the message box, the dialogs
        // and the input checks follow in that order.
        EXPECT_EQ(names.front(), "splash_show_video");
        auto at = [&](const char* name) {
            for (size_t i = 0; i < names.size(); ++i)
                if (names[i] == name) return static_cast<int>(i);
            ADD_FAILURE() << name << " is not registered";
            return -1;
        };
        EXPECT_LT(at("show_text"), at("show_message"));
        EXPECT_LT(at("draw_highscore"), at("show_message_ext"));
        EXPECT_LT(at("message_size"), at("show_menu"));
        EXPECT_LT(at("get_directory_alt"), at("keyboard_check"));
        EXPECT_LT(at("keyboard_check"), at("keyboard_clear"));
    }
}
