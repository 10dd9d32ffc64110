// The data file tool's reading of the unit list: scripts and object events
// from the unit names, and every malformed list refused with its line.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "skorvania/skorvania_units.h"

using skorvania::GameUnits;
using skorvania::ParseGameUnits;

namespace {

// Names are split from the end, because object names contain underscores themselves:
// qnl_Object_obj_quit_game_Other_10 must give object 13, type 7 and subtype 10. The comment, the
// blank line and the spaces around an entry take no index.
TEST(SkorvaniaUnitList, ScriptsAndEventsComeFromTheNames) {
    const GameUnits u = ParseGameUnits(
        "// a comment\n"
        "GAME_UNIT(0, qnl_Script_scr_a)\n"
        "\n"
        "  GAME_UNIT(1, qnl_Script_scr_b_c)  \n"
        "GAME_UNIT(2, qnl_Object_obj_quit_game_Other_10)\n"
        "GAME_UNIT(3, qnl_Object_obj_fizzgun_Collision_14)\n"
        "GAME_UNIT(4, qnl_Object_obj_trophy_room_Draw_0)\n"
        "GAME_UNIT(5, qnl_Object_obj_fizzgun_Create_0)\n");
    // Scripts are stored in list order, and each keeps its unit index as its code. Events draw on
    // the same numbering, so the first event here has code 2.
    ASSERT_EQ(u.scripts.size(), 2u);
    EXPECT_EQ(u.scripts[1].name, "scr_b_c");
    EXPECT_EQ(u.scripts[1].code, 1);
    ASSERT_EQ(u.events[13].size(), 1u);  // obj_quit_game
    EXPECT_EQ(u.events[13][0].type, 7);
    EXPECT_EQ(u.events[13][0].subtype, 10);
    EXPECT_EQ(u.events[13][0].code, 2);
    // Events are not sorted by type: Collision, unit 3, stays ahead of Create, unit 5, although
    // its type number is higher.
    ASSERT_EQ(u.events[0].size(), 2u);  // obj_fizzgun, in list order
    EXPECT_EQ(u.events[0][0].type, 4);
    EXPECT_EQ(u.events[0][0].subtype, 14);
    EXPECT_EQ(u.events[0][1].type, 0);
    ASSERT_EQ(u.events[20].size(), 1u);  // obj_trophy_room
    EXPECT_EQ(u.events[20][0].type, 8);
}

// Each message is a fragment of the expected error text, and only the first four fragments include
// the line number.
TEST(SkorvaniaUnitList, MalformedListsAreRefusedNamingTheLine) {
    const struct {
        const char* list;
        const char* message;
    } cases[] = {
        {"GAME_UNIT(1, qnl_Script_a)\n", "line 1: index out of order"},
        {"GAME_UNIT(0, qnl_Script_a)\nGAME_UNIT(0, qnl_Script_b)\n", "line 2: index out of order"},
        {"GAME_UNIT(0 qnl_Script_a)\n", "line 1: no comma"},
        {"UNIT(0, qnl_Script_a)\n", "line 1: not a GAME_UNIT line"},
        {"GAME_UNIT(0, scr_a)\n", "neither script nor object event"},
        {"GAME_UNIT(0, qnl_Object_obj_nobody_Step_0)\n", "unknown object 'obj_nobody'"},
        {"GAME_UNIT(0, qnl_Object_obj_hud_Tick_0)\n", "unknown event kind 'Tick'"},
        {"GAME_UNIT(0, qnl_Object_obj_hud_Step_x)\n", "bad event number"},
        {"GAME_UNIT(0, qnl_Object_obj_hud_Step_-1)\n", "bad event number"},
        {"GAME_UNIT(0, qnl_Object_obj_hud_Step_99999999999)\n", "bad event number"},
        {"GAME_UNIT(0, qnl_Object_obj_hud_Step_)\n", "bad event number"},
        {"GAME_UNIT(0, qnl_Object_obj_hud)\n", "no event kind"},
    };
    // ADD_FAILURE does not stop the loop, so one accepted list does not hide the results of the
    // others. Only std::runtime_error counts as a refusal: the std::out_of_range that std::stoi
    // throws for 99999999999 is a logic_error, would pass this handler and would fail the test.
    for (const auto& c : cases) {
        try {
            ParseGameUnits(c.list);
            ADD_FAILURE() << "accepted: " << c.list;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
