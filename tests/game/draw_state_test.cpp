// The draw events leave the text alignment as the next drawer expects it
// (left, and top where they changed it), in every view and room, on a
// headless run without fonts or sprites, where nothing reaches a screen.
#include "objects_fixture.h"
#include "runner/room_start.h"
#include "sprite/text.h"
#include "value/abi/runtime_error.h"

using namespace game_objects_test;

using DrawStateTest = ObjectUnitsTest;

TEST_F(DrawStateTest, TheHudEndsLeftAlignedInEveryView) {
    CInstance* hud = Create(8);
    qnl_Object_obj_hud_Other_10(hud, hud);
    const struct {
        double viewing, control;
    } views[] = {{1, 1}, {1, 0}, {0, 1}};
    for (const auto& v : views) {
        SetReal(GlobalSlot(GV_viewing_menu), v.viewing);
        SetReal(InstanceSlot(hud, IV_control_menu), v.control);
        qnl_Object_obj_hud_Draw_0(hud, hud);
        EXPECT_EQ(Text_GetHalign(), 0);
        EXPECT_EQ(Text_GetValign(), 0);
    }
    EXPECT_FALSE(g_ErrorAborted);
}

TEST_F(DrawStateTest, TheStartAndQuitLabelsEndLeftAndTop) {
    CInstance* hud = Place(8);
    SetReal(InstanceSlot(hud, IV_control_menu), 1);
    CInstance* start = Create(12, 200, 200);
    CInstance* quit = Create(13, 300, 200);
    qnl_Object_obj_start_Other_4(start, start);
    qnl_Object_obj_quit_game_Other_4(quit, quit);
    qnl_Object_obj_start_Draw_0(start, start);
    qnl_Object_obj_quit_game_Draw_0(quit, quit);
    EXPECT_EQ(Text_GetHalign(), 0);
    EXPECT_EQ(Text_GetValign(), 0);
    EXPECT_FALSE(g_ErrorAborted);
}

TEST_F(DrawStateTest, TheTrophyRoomsEndLeftAligned) {
    for (int room : {1, 2, 3}) {
        ASSERT_TRUE(RoomStart(room, false)) << log.text;
        CInstance* controller = Create(20);
        qnl_Object_obj_trophy_room_Draw_0(controller, controller);
        EXPECT_EQ(Text_GetHalign(), 0) << room;
    }
    EXPECT_FALSE(g_ErrorAborted);
}
