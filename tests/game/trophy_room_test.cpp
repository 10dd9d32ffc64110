// The trophy room's flags (best score and rounds derived, orb and snorl from
// the save file), its texts, and the credits text of the about room.
#include "objects_fixture.h"
#include <algorithm>

#include "runner/room_start.h"

using namespace game_objects_test;

namespace {

// Creates object 20, the controller shared by the menu's side rooms, and checks the fields its
// Create event fills in. The order is the same throughout: set the globals and, where needed, the
// save file, start the room, create the controller, then read its slots. Room and globals must
// come first because Create derives its titles, texts and flags from them. Room 2 shows the
// trophies, room 3 the credits and room 1 the language choice. The flag cases run as parameters,
// the texts as single tests.
struct TrophyCase {
    const char* name;
    double highscore, round;
    const char* ini;  // null: no save file
    // score10, orb, score20, snorl, score30, rounds20, score40, rounds40
    std::vector<double> flags;
};

class TrophyFlagTest : public ObjectUnitsTest, public ::testing::WithParamInterface<TrophyCase> {};

// The order must match the flags column of the cases, as the two are compared by position: in
// StoredTrophies the ones at positions 1 and 3 are orb and snorl.
const GameSlot kFlagSlots[] = {IV_score10, IV_orb, IV_score20, IV_snorl, IV_score30, IV_rounds20, IV_score40, IV_rounds40};

}  // namespace

TEST_P(TrophyFlagTest, CreateInTheTrophyRoomSetsEachFlag) {
    const TrophyCase& c = GetParam();
    // No file at all and a file without a trophy section are different inputs, and both must give
    // unearned orb and snorl flags.
    if (c.ini != nullptr) PutSave(c.ini);
    // Taken before the room starts, so that a write by either the room start or Create would show.
    // A missing file counts as empty text.
    const std::string before = SaveExists() ? SaveBytes() : "";
    SetReal(GlobalSlot(GV_highscore), c.highscore);
    // The last score is the same in every case, so no difference between the flags can come from
    // it.
    SetReal(GlobalSlot(GV_lastscore), 3);
    SetReal(GlobalSlot(GV_game_round), c.round);
    SetReal(GlobalSlot(GV_is_spanish), 0);
    ASSERT_TRUE(RoomStart(2, false)) << log.text;
    CInstance* room = Create(20);
    ASSERT_NE(room, nullptr);
    std::vector<double> flags;
    for (GameSlot slot : kFlagSlots) flags.push_back(Real(InstanceSlot(room, slot)));
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(Text(InstanceSlot(room, IV_str_title)), "Trophies & Stats");
    // Reading the trophies never writes the save file.
    EXPECT_EQ(SaveExists() ? SaveBytes() : "", before);
}

// The score flags need a best score strictly above 10, 20, 30 or 40: 10 sets none, 11 the first,
// 41 all four. The round flags go by the round number less one, so 21 means 20 rounds played and
// sets rounds20, while 20 does not. Stored values are clamped to 0 and 1: 5 reads as earned, -3 as
// not.
INSTANTIATE_TEST_SUITE_P(
    Trophies, TrophyFlagTest,
    ::testing::Values(
        TrophyCase{"NothingYet", -1, 1, nullptr, {0, 0, 0, 0, 0, 0, 0, 0}},
        TrophyCase{"TenIsNotMoreThanTen", 10, 1, nullptr, {0, 0, 0, 0, 0, 0, 0, 0}},
        TrophyCase{"ElevenIs", 11, 1, nullptr, {1, 0, 0, 0, 0, 0, 0, 0}},
        TrophyCase{"FortyOne", 41, 1, nullptr, {1, 0, 1, 0, 1, 0, 1, 0}},
        TrophyCase{"TwentyRoundsPlayed", -1, 21, nullptr, {0, 0, 0, 0, 0, 1, 0, 0}},
        TrophyCase{"NineteenRoundsPlayed", -1, 20, nullptr, {0, 0, 0, 0, 0, 0, 0, 0}},
        TrophyCase{"FortyRoundsPlayed", -1, 41, nullptr, {0, 0, 0, 0, 0, 1, 0, 1}},
        TrophyCase{"StoredTrophies", -1, 1, "[Trophies]\norb=1\nsnorl=1\n", {0, 1, 0, 1, 0, 0, 0, 0}},
        TrophyCase{"StoredTrophiesClamped", -1, 1, "[Trophies]\norb=5\nsnorl=-3\n", {0, 1, 0, 0, 0, 0, 0, 0}},
        TrophyCase{"NotANumberIsNotEarned", -1, 1, "[Trophies]\norb=nan\nsnorl=nan\n", {0, 0, 0, 0, 0, 0, 0, 0}},
        TrophyCase{"NoTrophySection", 25, 1, "[Save]\nScore=25\n", {1, 0, 1, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<TrophyCase>& info) { return std::string(info.param.name); });

using TrophyRoomTest = ObjectUnitsTest;

TEST_F(TrophyRoomTest, TrophyAndStatisticsTextsFollowTheLanguage) {
    SetReal(GlobalSlot(GV_highscore), 12);
    SetReal(GlobalSlot(GV_lastscore), 4);
    // The times-played text below shows one less than this, 7.
    SetReal(GlobalSlot(GV_game_round), 8);
    SetReal(GlobalSlot(GV_is_spanish), 1);
    ASSERT_TRUE(RoomStart(2, false)) << log.text;
    CInstance* room = Create(20);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(Text(InstanceSlot(room, IV_str_title)), "Trofeos y estadísticas");
    // The # separates lines. The eight lines stand in the same order as the flags, so that each
    // text lines up with its own trophy.
    EXPECT_EQ(Text(InstanceSlot(room, IV_str_trophies)),
              "Consigue más de 10 puntos.#Recoge un orbe.#Consigue más de 20 puntos.#Derrota a un snorl quazzit.#"
              "Consigue más de 30 puntos.#¡Juega más de 20 rondas!#Consigue más de 40 puntos.#¡Juega más de 40 rondas!");
    EXPECT_EQ(Text(InstanceSlot(room, IV_str_highscore)), "Puntuación más alta: 12");
    EXPECT_EQ(Text(InstanceSlot(room, IV_str_last_score)), "Última puntuación: 4");
    EXPECT_EQ(Text(InstanceSlot(room, IV_str_times_played)), "Veces jugados: 7");
}

TEST_F(TrophyRoomTest, CreditsTextEndsWithTheVersionBuildYearAndSaveLocation) {
    SetReal(GlobalSlot(GV_highscore), -1);
    SetReal(GlobalSlot(GV_is_spanish), 0);
    ASSERT_TRUE(RoomStart(3, false)) << log.text;
    CInstance* room = Create(20);
    ASSERT_NE(room, nullptr);
    const std::string text = Text(InstanceSlot(room, IV_display_text));
    EXPECT_EQ(Text(InstanceSlot(room, IV_str_title)), "Credits & About");
    // Thirteen lines of credits, the sixth and twelfth empty, the last the
    // version; this platform reports itself as the 64-bit desktop system.
    const size_t version = text.find("Version: 2.7.0 64-BIT (2014-2023)##Save Location: ");
    // The search text stops before the folder itself, which depends on where the test runs.
    ASSERT_NE(version, std::string::npos) << text;
    std::vector<std::string> lines;
    size_t start = 0;
    // Cut right after the version number, so that the platform, the years and the save location do
    // not count as credits.
    const std::string block = text.substr(0, version + std::string("Version: 2.7.0").size());
    // Each pass takes the piece up to the next #, so two in a row give an empty entry: "a##b"
    // becomes "a", "" and "b". The last piece has no # after it and is added below the loop.
    for (size_t hash; (hash = block.find('#', start)) != std::string::npos; start = hash + 1)
        lines.push_back(block.substr(start, hash - start));
    lines.push_back(block.substr(start));
    ASSERT_EQ(lines.size(), 13u) << text;
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[0], "Skorvania");
    // A best score of -1 stands for no score yet and is shown as words, not as a number.
    EXPECT_EQ(Text(InstanceSlot(room, IV_str_highscore)), "Highscore: none yet");
    // However wide the text is, it must not start left of the screen.
    EXPECT_GE(Real(InstanceSlot(room, IV_display_text_x)), 0);
}

TEST_F(TrophyRoomTest, SpanishCreditsUseTheSpanishVersionLine) {
    SetReal(GlobalSlot(GV_is_spanish), 1);
    ASSERT_TRUE(RoomStart(3, false)) << log.text;
    CInstance* room = Create(20);
    ASSERT_NE(room, nullptr);
    const std::string text = Text(InstanceSlot(room, IV_display_text));
    EXPECT_NE(text.find("##Versión: 2.7.0 64-BIT (2014-2023)##Ubicación del progreso: "), std::string::npos) << text;
    // Thirteen lines of credits need 12 separators; the other 2 stand before the save location.
    EXPECT_EQ(std::count(text.begin(), text.end(), '#'), 12 + 2) << text;
    EXPECT_EQ(Text(InstanceSlot(room, IV_str_title)), "Créditos y sobre");
}

TEST_F(TrophyRoomTest, LanguageRoomArmsTheMusicAndLeavesOnlyByBack) {
    ASSERT_TRUE(RoomStart(1, false)) << log.text;
    CInstance* room = Create(20);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(Text(InstanceSlot(room, IV_str_title)), "Language/Idioma");
    UValue alarm;
    GetBuiltin(room, BV_alarm, &alarm, 1);
    // Alarm 1 is the one for the music; the last argument of GetBuiltin picks the entry of the
    // alarm array.
    EXPECT_EQ(Real(&alarm), 2);
    // A global release in the language room hides the pointer but does not
    // leave the room.
    qnl_Object_obj_trophy_room_Mouse_56(room, room);
    // Alarm 0 is the one that would leave the room; a negative value means it is not running.
    GetBuiltin(room, BV_alarm, &alarm, 0);
    EXPECT_LT(Real(&alarm), 0);
}
