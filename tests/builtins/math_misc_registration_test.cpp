// The math and misc groups register every name in its fixed order (the
// order gives the ids), pairs of names share a routine, and names whose
// built-ins are not built yet keep their place.
#include <cstring>
#include <string>
#include <vector>

#include "builtin_call_support.h"
#include "foundation/console.h"
#include "world/command_line.h"
#include "sprite/builtins/graphics_functions.h"

namespace {

// Registration appends to the shared table, so a group is the rows from the count taken before its
// Init call up to the present end.
std::vector<std::string> NamesFrom(int first)
{
    std::vector<std::string> out;
    for (int i = first; i < the_numb; ++i) out.push_back(the_functions[i].name);
    return out;
}

// The position counts from the group's start; add the group's first row to reach the table entry.
int IndexOf(const std::vector<std::string>& names, const char* name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

}  // namespace

TEST(GroupRegistration, MathGroupOrder)
{
    // Other groups may be registered already, so the positions below are relative to this row.
    const int first = the_numb;
    InitMathFunctions();
    const std::vector<std::string> names = NamesFrom(first);
    ASSERT_EQ(names.size(), 117u);
    // Boundaries of the sections: random, numbers, arrays, strings, trig.
    EXPECT_EQ(names[0], "random");
    EXPECT_EQ(names[9], "randomise");
    EXPECT_EQ(names[10], "is_real");
    EXPECT_EQ(names[21], "typeof");
    EXPECT_EQ(names[50], "math_get_epsilon");
    EXPECT_EQ(names[51], "array_length_1d");
    EXPECT_EQ(names[65], "string_length");
    EXPECT_EQ(names[88], "ord");
    EXPECT_EQ(names[89], "sin");
    EXPECT_EQ(names[116], "angle_difference");
    const std::pair<const char*, const char*> pairs[] = {
        {"randomize", "randomise"},
        {"dot_product_normalised", "dot_product_normalized"},
        {"dot_product_3d_normalised", "dot_product_3d_normalized"},
    };
    for (const auto& [a, b] : pairs) {
        EXPECT_EQ(the_functions[first + IndexOf(names, a)].routine, the_functions[first + IndexOf(names, b)].routine)
            << a;
    }
    // An argc of -1 stands for no fixed number of arguments, which choose needs.
    EXPECT_EQ(the_functions[first + IndexOf(names, "choose")].argc, -1);
    EXPECT_EQ(the_functions[first + IndexOf(names, "clamp")].argc, 3);
    EXPECT_EQ(the_functions[first + IndexOf(names, "point_distance_3d")].argc, 6);
}

TEST(GroupRegistration, MiscGroupOrderWithAndWithoutSteam)
{
    // The flag is global and decides which rows InitMiscFunctions adds, so the caller's setting is
    // kept.
    const bool savedSteam = g_CommandLine.steam;
    g_CommandLine.steam = false;
    int first = the_numb;
    InitMiscFunctions();
    std::vector<std::string> names = NamesFrom(first);
    ASSERT_EQ(names.size(), 96u);
    EXPECT_EQ(names[0], "event_inherited");
    EXPECT_EQ(names[3], "event_perform_object");
    EXPECT_EQ(names[4], "external_define");
    EXPECT_EQ(names[7], "external_define0");
    EXPECT_EQ(names[24], "external_call8");
    EXPECT_EQ(names[25], "window_handle");
    EXPECT_EQ(names[33], "alarm_set");
    EXPECT_EQ(names[44], "clipboard_get_text");
    EXPECT_EQ(names[45], "date_current_datetime");
    EXPECT_EQ(names[93], "date_get_timezone");
    EXPECT_EQ(names[94], "game_set_speed");
    EXPECT_EQ(names[95], "game_get_speed");
    // From row 7 the define and call rows alternate: external_define n is at 7 + 2n and
    // external_call n at 8 + 2n, so call8 is at 24 and define7 at 21. The 9 leaves one argument
    // besides the eight passed on.
    EXPECT_EQ(the_functions[first + 24].argc, 9);
    EXPECT_EQ(the_functions[first + 21].argc, 3);  // external_define7

    g_CommandLine.steam = true;
    // The earlier rows stay in the table, so the second registration starts at a new first row.
    first = the_numb;
    InitMiscFunctions();
    names = NamesFrom(first);
    g_CommandLine.steam = savedSteam;
    // The 21 external rows, 4 to 24, are gone: 96 - 21 = 75, and window_handle moves from 25 to 4.
    ASSERT_EQ(names.size(), 75u);
    EXPECT_EQ(names[3], "event_perform_object");
    EXPECT_EQ(names[4], "window_handle");
    EXPECT_EQ(IndexOf(names, "external_call"), -1);
}

// Every name of the math and misc groups has its routine; a row without its
// routine (a tile row, before the rooms fill it in) says so
// on the debug console and leaves the result as prepared.
TEST(GroupRegistration, NamesNotBuiltYetKeepTheirPlaceAndSaySo)
{
    const bool savedSteam = g_CommandLine.steam;
    g_CommandLine.steam = false;
    int first = the_numb;
    InitMathFunctions();
    InitMiscFunctions();
    // Runs before the graphics group is added, whose tile rows would fail this check.
    for (int i = first; i < the_numb; ++i) EXPECT_NE(the_functions[i].routine, F_NotAvailable) << the_functions[i].name;
    g_CommandLine.steam = savedSteam;

    // Collects console output in a string. Each call is formatted into 256 bytes, so a longer line
    // is cut, and successive calls add up.
    struct Capture : tagIConsole {
        bool Init() override { return true; }
        void Output(const char* fmt, ...) override
        {
            char line[256];
            va_list args;
            va_start(args, fmt);
            vsnprintf(line, sizeof line, fmt, args);
            va_end(args);
            text += line;
        }
        std::string text;
    } capture;
    first = the_numb;
    InitGraphicsFunctions();
    int standIn = -1;
    for (int i = first; i < the_numb; ++i)
        if (strcmp(the_functions[i].name, "tile_get_x") == 0) standIn = i;
    ASSERT_GE(standIn, 0);
    tagIConsole* saved = DebugConsole.obj;
    // The console now points at a local object, so the saved one must be back before the test
    // returns.
    DebugConsole.obj = &capture;
    // Starts undefined, so an unchanged kind afterwards shows that the routine left the result
    // alone.
    RValue a = MakeKind(KIND_UNDEFINED);
    RValue arg = MakeReal(0);
    // One routine serves all unfilled rows and is not passed a name, so the name in its message
    // has to come from here.
    CurrentBuiltinName = the_functions[standIn].name;
    the_functions[standIn].routine(a, nullptr, nullptr, 1, &arg);
    CurrentBuiltinName = nullptr;
    DebugConsole.obj = saved;
    EXPECT_EQ(a.kind, uint32_t(KIND_UNDEFINED));
    EXPECT_NE(capture.text.find("tile_get_x is not available"), std::string::npos) << capture.text;
}
