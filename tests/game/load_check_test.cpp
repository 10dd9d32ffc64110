// Loading the compiled game: every name of its tables bound, its units linked,
// and a data file whose events or scripts point at units other than their
// own refused by name.
#include "game/game_fixture.h"
#include "platform/engine_state.h"

using namespace game_test;

namespace {

class GameLoadCheckTest : public GameTest {};

TEST_F(GameLoadCheckTest, TheGameLoadsWithEveryNameBound) {
    Start();
    EXPECT_TRUE(g_EngineFlags.running) << log.text;
    for (int i = GAME_SLOT_COUNT; i < GAME_VARIABLE_COUNT; ++i) {
        EXPECT_GE(g_GameVariableTable[i].id, 0) << g_GameVariableTable[i].name;
    }
    for (int i = 0; i < GAME_FUNCTION_COUNT; ++i) {
        EXPECT_GE(g_GameFunctionTable[i].id, 0) << g_GameFunctionTable[i].name;
    }
    // The user variables keep their slots as the units use them.
    EXPECT_STREQ(g_GameVariableTable[GV_viewing_menu].name, "viewing_menu");
    EXPECT_EQ(GV_viewing_menu, 39);
    EXPECT_EQ(IV_str_trophies, 83);
}

// Every unit this program links has the name the list gives its index.
TEST(GameCodeTable, IndicesAndNamesFollowTheList) {
    EXPECT_EQ(CI_qnl_Script_scr_input_jetpack, 0);
    EXPECT_EQ(CI_qnl_Script_show_message_async_2, 66);
    EXPECT_EQ(CI_qnl_Object_obj_fizzgun_Create_0, 67);
    EXPECT_EQ(CI_qnl_Object_obj_snorl_Alarm_1, 87);
    EXPECT_EQ(CI_qnl_Object_obj_language_Other_4, 178);
    int scripts = 0;
    for (int i = 0; i < GAME_CODE_COUNT; ++i) {
        if (std::strncmp(g_GameCodeTable[i].name, "qnl_Script_", 11) == 0) {
            ++scripts;
            EXPECT_LT(i, 67) << g_GameCodeTable[i].name;
        }
        if (i < 88) { EXPECT_NE(g_GameCodeTable[i].function, nullptr) << g_GameCodeTable[i].name; }
    }
    EXPECT_EQ(scripts, 67);
}

TEST_F(GameLoadCheckTest, EventsAndScriptsNamingOtherUnitsAreRefused) {
    // An object event pointing at another object's unit: a data file of
    // another game given with -game.
    objects[2].events.push_back({1, 0, CI_qnl_Object_obj_fizzgun_Create_0});
    objects[3].events.push_back({2, 5, CI_qnl_Script_scr_game_end});
    writer.addScript("not_this_one", CI_qnl_Object_obj_block_Step_0);
    writer.addScript("far_away", 500);
    Start();
    EXPECT_FALSE(g_EngineFlags.running);
    EXPECT_TRUE(log.has("refuses the Destroy event 0 of object obj_wall: its code index 67 names "
                        "qnl_Object_obj_fizzgun_Create_0, not qnl_Object_obj_wall_Destroy_0\n"))
        << log.text;
    EXPECT_TRUE(log.has("refuses the Alarm event 5 of object obj_block: its code index 14 names "
                        "qnl_Script_scr_game_end, not qnl_Object_obj_block_Alarm_5\n"));
    EXPECT_TRUE(log.has("refuses script not_this_one: its code index " + std::to_string(CI_qnl_Object_obj_block_Step_0) +
                        " names qnl_Object_obj_block_Step_0, not qnl_Script_not_this_one\n"));
    EXPECT_TRUE(log.has("refuses script far_away: its code index 500 lies outside the code table"));
    EXPECT_TRUE(log.has("Failed to load the game\n"));
}

}  // namespace
