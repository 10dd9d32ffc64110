// The title menu: the pointer's keyboard navigation, position, visibility,
// confirm and stored selection; the start, quit, music, trophy and language
// buttons.
#include <cmath>
#include <cstdlib>

#include "objects_fixture.h"
#include "runner/room_start.h"
#include "world/pending_room.h"

using namespace game_objects_test;

namespace {

// Key codes of the right and left arrow keys, as the scripts pass them to the keyboard built-ins.
constexpr double kRight = 39, kLeft = 37;

// A title menu with the HUD, its buttons and the pointer, driven by calling event functions
// directly. No frame loop runs, so an alarm that an event sets keeps its value and can be checked.
class MenuTest : public ObjectUnitsTest {
protected:
    // The base class starts the game, which must come first because the slots and instances used
    // below belong to it.
    void SetUp() override {
        ObjectUnitsTest::SetUp();
        SetReal(GlobalSlot(GV_is_spanish), 0);
        SetReal(GlobalSlot(GV_viewing_menu), 1);
        SetReal(GlobalSlot(GV_audio), 1);
        SetReal(GlobalSlot(GV_highscore), -1);
        SetReal(GlobalSlot(GV_old_selection), -1);
        SetReal(GlobalSlot(GV_gamepad_devices), 0);
        SetReal(GlobalSlot(GV_can_nav_left), 1);
        SetReal(GlobalSlot(GV_can_nav_right), 1);
        // The keyboard: the key held down this step is pressed and nothing
        // is released.
        BuiltinDouble& pressed = Replace("keyboard_check_pressed");
        // The double records a call before it asks for the reply, so calls.back() holds the
        // arguments of the current query. They are kept as text: key 39 arrives as "39" and atof
        // turns it back into a number to compare with the member key. Capturing the reference is
        // sound while the entry stays in the doubles' map, since a std::map does not move its
        // elements when others are added.
        pressed.reply = [this, &pressed](RValue& result) {
            result = RValue_Real(!pressed.calls.empty() && std::atof(pressed.calls.back()[0].c_str()) == key ? 1 : 0);
        };
        // With no reply set, these two doubles answer 0, so no key is ever released or held.
        Replace("keyboard_check_released");
        Replace("keyboard_check");
        hud = Place(8);
        // The menu is in control; tests set this to 0 to stand for the game-over view.
        SetReal(InstanceSlot(hud, IV_control_menu), 1);
        music = Create(11, 40, 40);
        language = Create(19, 80, 40);
        start = Create(12, 200, 200);
        quit = Create(13, 300, 200);
        about = Create(16, 400, 40);
        trophy = Create(15, 440, 40);
        pointer = Create(21, 0, 0);
    }
    // One pointer step with this key pressed (0: none).
    void Step(double pressedKey = 0) {
        // The key lasts for this one step. Clearing it afterwards keeps events called directly by
        // a test from seeing a stale press.
        key = pressedKey;
        qnl_Object_obj_pointer_Step_0(pointer, pointer);
        key = 0;
    }
    double Selection() const { return Real(InstanceSlot(pointer, IV_selection)); }
    // Writes the selection without a step, so nothing is stored and the pointer does not move
    // until the next step.
    void Select(double index) const { SetReal(InstanceSlot(pointer, IV_selection), index); }
    std::string StoredPointer() const {
        const std::string ini = SaveIni();
        const size_t at = ini.find("MenuPointer=");
        if (at == std::string::npos) return "<none>";
        // The text "MenuPointer=" is 12 characters long, so the value starts at at + 12 and runs
        // to the line's end. Its quotes are kept, which is why tests compare with "\"2\"". On a
        // last line without a newline the length becomes huge and substr stops at the end of the
        // string.
        std::string value = ini.substr(at + 12, ini.find('\n', at) - at - 12);
        if (!value.empty() && value.back() == '\r') value.pop_back();
        return value;
    }

    double key = 0;
    CInstance *hud, *music, *language, *start, *quit, *about, *trophy, *pointer;
};

}  // namespace

// With six entries the indices run from 0 to 5. The tests below rely on 2 being start, 3 quit, 4
// about and 5 trophy.
TEST_F(MenuTest, TheMainRoomLayoutEndsAtTheTrophyButton) {
    // Quitting is allowed and there is no export or import here.
    EXPECT_EQ(Real(InstanceSlot(pointer, IV_max_selection)), 5);
    EXPECT_EQ(Selection(), -1);
    EXPECT_EQ(Real(InstanceSlot(pointer, IV_can_goto_credits)), 0);
}

// From -1 the first move goes to 2, not to 0. Five more moves forward give 3, 4, 5, then wrap to 0
// and reach 1, from where two moves back give 0 and 5.
TEST_F(MenuTest, ForwardAndBackCycleAndEveryMoveIsStored) {
    Step(kRight);
    EXPECT_EQ(Selection(), 2) << "a fresh selection lands on start";
    EXPECT_EQ(StoredPointer(), "\"2\"");
    const double forward[] = {3, 4, 5, 0, 1};
    for (double expected : forward) {
        Step(kRight);
        EXPECT_EQ(Selection(), expected);
    }
    Step(kLeft);
    EXPECT_EQ(Selection(), 0);
    Step(kLeft);
    EXPECT_EQ(Selection(), 5) << "back from 0 wraps to the last index";
    EXPECT_EQ(StoredPointer(), "\"5\"");
    // A step without a key leaves the selection alone.
    Step();
    EXPECT_EQ(Selection(), 5);
}

// The pointer takes the button's x and sits 24 below its y: start is at (200, 200), so the pointer
// lands on (200, 224).
TEST_F(MenuTest, ThePointerSitsUnderTheSelectedButtonAndHidesWithTheMenu) {
    Step(kRight);
    EXPECT_EQ(Var(pointer, BV_x), 200);
    EXPECT_EQ(Var(pointer, BV_y), 224);
    EXPECT_EQ(Var(pointer, BV_visible), 1);
    Step(kRight);  // quit
    EXPECT_EQ(Var(pointer, BV_x), 300);
    // The game-over view: no navigation, hidden.
    SetReal(InstanceSlot(hud, IV_control_menu), 0);
    // The right key is pressed here, yet the selection stays on quit, because navigation depends
    // on control_menu.
    Step(kRight);
    EXPECT_EQ(Selection(), 3);
    EXPECT_EQ(Var(pointer, BV_visible), 0);
}

// Storing -1 matters beyond this room: the room start event reads it as a menu last used by mouse
// and restores no selection.
TEST_F(MenuTest, AGlobalClickHidesTheSelectionAndStoresNone) {
    Step(kRight);
    qnl_Object_obj_pointer_Mouse_53(pointer, pointer);
    EXPECT_EQ(Selection(), -1);
    EXPECT_EQ(StoredPointer(), "\"-1\"");
    Step();
    EXPECT_EQ(Var(pointer, BV_visible), 0);
}

// Confirm acts on the stored selection, so the step that selects start has to come first.
TEST_F(MenuTest, ConfirmOnStartBeginsARoundAndPutsAwayStartAndQuit) {
    Step(kRight);
    qnl_Object_obj_pointer_Other_10(pointer, pointer);
    EXPECT_EQ(Live(1).size(), 1u) << "one spawner";
    EXPECT_TRUE(start->i_deactivated);
    EXPECT_TRUE(quit->i_deactivated);
}

TEST_F(MenuTest, TrophyAndAboutActOnlyAfterAConfirmPressInThisRoom) {
    Step(kRight);
    Select(5);  // trophy
    qnl_Object_obj_pointer_Other_10(pointer, pointer);
    // A negative alarm is one that is not set: without can_goto_credits the confirm has not
    // reached the trophy button.
    EXPECT_LT(Var(trophy, BV_alarm, 0), 0);
    SetReal(InstanceSlot(pointer, IV_can_goto_credits), 1);
    qnl_Object_obj_pointer_Other_10(pointer, pointer);
    EXPECT_EQ(Var(trophy, BV_alarm, 0), 2);
    Select(4);  // about, in the layout with quit: through its alarm
    qnl_Object_obj_pointer_Other_10(pointer, pointer);
    EXPECT_EQ(Var(about, BV_alarm, 0), 2);
}

// 6 is the first index past the last button, the two huge values do not fit an integer, and nan
// fails ordinary comparisons. Each is tried in both the step and the confirm event, and the
// pointer must stay where start put it.
TEST_F(MenuTest, SelectionsBeyondAnyButtonSelectNothing) {
    Step(kRight);
    const double x = Var(pointer, BV_x);
    for (double huge : {1e300, -1e300, 6.0, std::nan("")}) {
        Select(huge);
        Step();
        qnl_Object_obj_pointer_Other_10(pointer, pointer);
        EXPECT_EQ(Var(pointer, BV_x), x) << huge;
    }
    EXPECT_TRUE(Live(1).empty());
    EXPECT_FALSE(start->i_deactivated);
}

namespace {

// What the save holds and what the previous room handed over, with the selection that must come
// out of the two.
struct RestoreCase {
    const char* name;
    const char* stored;  // "State"/"MenuPointer", null: none
    double oldSelection;
    double expected;
};

class PointerRoomStartTest : public MenuTest, public ::testing::WithParamInterface<RestoreCase> {};

}  // namespace

// SetUp has already created the pointer, so the save and the global written here are seen first by
// the room start event. The event also uses up the handed-over value, leaving -1 so that it is not
// applied a second time.
TEST_P(PointerRoomStartTest, RoomStartRestoresTheSelection) {
    const RestoreCase& c = GetParam();
    if (c.stored != nullptr) PutSave(std::string("[State]\nMenuPointer=") + c.stored + "\n");
    SetReal(GlobalSlot(GV_old_selection), c.oldSelection);
    qnl_Object_obj_pointer_Other_4(pointer, pointer);
    EXPECT_EQ(Selection(), c.expected);
    EXPECT_EQ(Real(GlobalSlot(GV_old_selection)), -1);
}

// The stored value only decides whether a selection is restored at all. When it is missing, -1 or
// nan the result is none, even with 3 handed over. Otherwise the handed-over index wins, so a
// stored 1 with 3 gives 3, and without one the default 2 is used, so a stored 4 or 99 gives 2.
INSTANTIATE_TEST_SUITE_P(Stored, PointerRoomStartTest,
                         ::testing::Values(RestoreCase{"NothingStored", nullptr, -1, -1},
                                           RestoreCase{"MouseLast", "-1", 3, -1},
                                           RestoreCase{"HandedOver", "1", 3, 3},
                                           RestoreCase{"DefaultWithoutHandOver", "4", -1, 2},
                                           RestoreCase{"ClampedThenDefault", "99", -1, 2},
                                           RestoreCase{"NotANumberIsNone", "nan", 3, -1}),
                         [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

// The other half of the hand-over: room end writes the global that room start reads and resets.
TEST_F(MenuTest, RoomEndHandsTheSelectionOn) {
    Select(4);
    qnl_Object_obj_pointer_Other_5(pointer, pointer);
    EXPECT_EQ(Real(GlobalSlot(GV_old_selection)), 4);
}

// Two separate conditions are checked. With control_menu at 0 the button does nothing at all; with
// viewing_menu at 0 it still deactivates start and quit but creates no spawner.
TEST_F(MenuTest, StartDoesNothingDuringGameOverAndOnlyPutsAwayDuringARound) {
    SetReal(InstanceSlot(hud, IV_control_menu), 0);
    qnl_Object_obj_start_Other_10(start, start);
    EXPECT_TRUE(Live(1).empty());
    EXPECT_FALSE(start->i_deactivated);
    SetReal(InstanceSlot(hud, IV_control_menu), 1);
    SetReal(GlobalSlot(GV_viewing_menu), 0);
    qnl_Object_obj_start_Other_10(start, start);
    EXPECT_TRUE(Live(1).empty());
    EXPECT_TRUE(start->i_deactivated);
    EXPECT_TRUE(quit->i_deactivated);
}

TEST_F(MenuTest, LabelsFollowTheRoomAndLanguage) {
    qnl_Object_obj_start_Other_4(start, start);
    qnl_Object_obj_quit_game_Other_4(quit, quit);
    EXPECT_EQ(Text(InstanceSlot(start, IV_str_start)), "Start");
    EXPECT_EQ(Text(InstanceSlot(quit, IV_str_quit)), "Quit");
    SetReal(GlobalSlot(GV_is_spanish), 1);
    // The labels are written by the room start events, so a language change shows only once these
    // have run again.
    qnl_Object_obj_start_Other_4(start, start);
    qnl_Object_obj_quit_game_Other_4(quit, quit);
    EXPECT_EQ(Text(InstanceSlot(start, IV_str_start)), "Jugar");
    EXPECT_EQ(Text(InstanceSlot(quit, IV_str_quit)), "Salir");
}

// The selection left by the pointer's step decides which button animates, so that step runs before
// the buttons' own.
TEST_F(MenuTest, TheSelectedStartButtonAnimatesAndOtherwiseRestsOnFrameOne) {
    Step(kRight);
    qnl_Object_obj_start_Step_0(start, start);
    qnl_Object_obj_quit_game_Step_0(quit, quit);
    EXPECT_FLOAT_EQ(Var(start, BV_image_speed), 0.1667f);
    EXPECT_EQ(Var(quit, BV_image_speed), 0);
    EXPECT_EQ(Var(quit, BV_image_index), 1);
}

TEST_F(MenuTest, TheMusicToggleStoresTheSettingOnlyWhileShown) {
    BuiltinDouble& paused = Replace("audio_is_paused");
    // The button's step sets its visibility, and the toggle below works only on a visible button.
    qnl_Object_obj_music_Step_0(music, music);
    ASSERT_EQ(Var(music, BV_visible), 1);
    qnl_Object_obj_music_Other_10(music, music);
    EXPECT_EQ(Real(GlobalSlot(GV_audio)), 0);
    EXPECT_EQ(Var(music, BV_image_index), 1);
    EXPECT_NE(SaveIni().find("Audio=\"0\""), std::string::npos) << SaveIni();
    // The music now counts as paused, the state in which the second toggle has to turn it on
    // again.
    paused.reply = [](RValue& result) { result = RValue_Real(1); };
    qnl_Object_obj_music_Other_10(music, music);
    EXPECT_EQ(Real(GlobalSlot(GV_audio)), 1);
    EXPECT_EQ(Var(music, BV_image_index), 0);
    EXPECT_NE(SaveIni().find("Audio=\"1\""), std::string::npos) << SaveIni();

    // Hidden during the game-over view: the toggle does nothing.
    SetReal(InstanceSlot(hud, IV_control_menu), 0);
    qnl_Object_obj_music_Step_0(music, music);
    EXPECT_EQ(Var(music, BV_visible), 0);
    // Comparing the raw file shows that the refused toggle left the save unchanged as well as the
    // global.
    const std::string before = SaveBytes();
    qnl_Object_obj_music_Other_10(music, music);
    EXPECT_EQ(Real(GlobalSlot(GV_audio)), 1);
    EXPECT_EQ(SaveBytes(), before);
}

TEST_F(MenuTest, TheLanguageButtonStoresTheOtherLanguageAndRestartsTheRoom) {
    qnl_Object_obj_language_Step_0(language, language);
    qnl_Object_obj_language_Other_10(language, language);
    EXPECT_EQ(Real(GlobalSlot(GV_is_spanish)), 1);
    EXPECT_NE(SaveIni().find("Lang=\"1\""), std::string::npos) << SaveIni();
    // The menu already runs in room 0, so a pending room of 0 is the restart.
    EXPECT_EQ(g_PendingRoomCode, 0);
    qnl_Object_obj_language_Other_4(language, language);
    EXPECT_EQ(Var(language, BV_image_index), 1);
}

// Room 1 reuses the start and quit objects as the two language choices. New instances are created
// after the room change, and the ones SetUp made are not used again.
TEST_F(MenuTest, InTheLanguageRoomStartAndQuitChooseTheLanguage) {
    ASSERT_TRUE(RoomStart(1, false)) << log.text;
    CInstance* english = Create(12, 200, 200);
    CInstance* spanish = Create(13, 300, 200);
    CInstance* chooser = Create(21);
    EXPECT_EQ(Real(InstanceSlot(chooser, IV_max_selection)), 1);
    qnl_Object_obj_start_Other_4(english, english);
    qnl_Object_obj_quit_game_Other_4(spanish, spanish);
    EXPECT_EQ(Text(InstanceSlot(english, IV_str_start)), "English");
    EXPECT_EQ(Text(InstanceSlot(spanish, IV_str_quit)), "Español");
    // Forward from none lands on 0, stored as the main room's default.
    key = kRight;
    // Step() drives the pointer made by SetUp, so the key is set and cleared by hand for this one.
    qnl_Object_obj_pointer_Step_0(chooser, chooser);
    key = 0;
    EXPECT_EQ(Real(InstanceSlot(chooser, IV_selection)), 0);
    EXPECT_EQ(StoredPointer(), "\"2\"");
    // Index 1 is the Spanish button. Confirming it sets the language, asks for room 0 and leaves
    // the selection at 2, the start button of the main menu.
    SetReal(InstanceSlot(chooser, IV_selection), 1);
    qnl_Object_obj_pointer_Step_0(chooser, chooser);
    qnl_Object_obj_pointer_Other_10(chooser, chooser);
    EXPECT_EQ(Real(GlobalSlot(GV_is_spanish)), 1);
    EXPECT_EQ(g_PendingRoomCode, 0);
    EXPECT_EQ(Real(InstanceSlot(chooser, IV_selection)), 2);
}
