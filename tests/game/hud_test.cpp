// The HUD's game start (saved settings read within their bounds, the save
// file rewritten with its mark) and its menu texts.
#include "objects_fixture.h"

using namespace game_objects_test;

namespace {

// One save file and the globals the game start must leave after reading it. The expected values
// are doubles because the globals are read back as reals.
struct ClampCase {
    const char* name;
    const char* ini;  // null: no save file
    double audio, highscore, lastscore, round, lang;
};

class HudTest : public ObjectUnitsTest, public ::testing::WithParamInterface<ClampCase> {};

}  // namespace

// The save has to be in place before the game start event runs, since the event both reads it and
// writes it again. The later checks therefore look at the rewritten file, even in the case that
// began with none.
TEST_P(HudTest, GameStartReadsSavedSettingsWithinTheirBounds) {
    const ClampCase& c = GetParam();
    if (c.ini != nullptr) PutSave(c.ini);
    CInstance* hud = Create(8);
    ASSERT_NE(hud, nullptr);
    qnl_Object_obj_hud_Other_2(hud, hud);
    EXPECT_EQ(Real(GlobalSlot(GV_audio)), c.audio);
    EXPECT_EQ(Real(GlobalSlot(GV_highscore)), c.highscore);
    EXPECT_EQ(Real(GlobalSlot(GV_lastscore)), c.lastscore);
    EXPECT_EQ(Real(GlobalSlot(GV_game_round)), c.round);
    EXPECT_EQ(Real(GlobalSlot(GV_is_spanish)), c.lang);
    EXPECT_EQ(Real(GlobalSlot(GV_viewing_menu)), 1);
    EXPECT_EQ(Real(GlobalSlot(GV_old_selection)), -1);
    // Every game start marks the save file as this game's, and writes it as
    // one Base64 line.
    EXPECT_NE(SaveIni().find("[Other]"), std::string::npos) << SaveIni();
    // The value is looked for with its quotes, because the rewritten file holds quoted values
    // although the cases' own input has none.
    EXPECT_NE(SaveIni().find("Skorvania=\"1\""), std::string::npos) << SaveIni();
    std::string line = SaveBytes();
    // A single newline at the end is allowed. Taking it off first means that a newline found
    // afterwards lies inside the Base64 text.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

// The cases pin these ranges: audio 0 to 1, both scores -1 to 1000000, plays 1 to 100000, language
// -1 to 1. Fractions are rounded, so Plays=3.5 gives 4 and Lang=0.6 gives 1. A nan takes the
// default, while an infinity goes to the nearer bound. Text counts as 0 and is then clamped, which
// is why Plays=many gives 1; in that same case RecentScore is absent and keeps its default of -1.
INSTANTIATE_TEST_SUITE_P(
    Saves, HudTest,
    ::testing::Values(
        ClampCase{"NoSaveFile", nullptr, 1, -1, -1, 1, -1},
        ClampCase{"InRange", "[Save]\nAudio=0\nScore=25\nRecentScore=12\nPlays=4\nLang=1\n", 0, 25, 12, 4, 1},
        ClampCase{"AboveTheBounds", "[Save]\nAudio=7\nScore=2500000\nRecentScore=1000001\nPlays=100001\nLang=0.6\n",
                  1, 1000000, 1000000, 100000, 1},
        ClampCase{"BelowTheBounds", "[Save]\nAudio=-3\nScore=-50\nRecentScore=-2\nPlays=0\nLang=-9\n", 0, -1, -1, 1,
                  -1},
        ClampCase{"Rounded", "[Save]\nAudio=0.4\nScore=10.6\nRecentScore=2.2\nPlays=3.5\nLang=0.2\n", 0, 11, 2, 4, 0},
        ClampCase{"NotANumberLoadsAsDefault", "[Save]\nAudio=nan\nScore=nan\nRecentScore=nan\nPlays=nan\nLang=nan\n",
                  1, -1, -1, 1, -1},
        ClampCase{"InfinitiesClamp", "[Save]\nAudio=inf\nScore=inf\nRecentScore=-inf\nPlays=inf\nLang=-inf\n", 1,
                  1000000, -1, 100000, -1},
        ClampCase{"TextLoadsAsZero", "[Save]\nAudio=loud\nScore=lots\nPlays=many\nLang=es\n", 0, 0, -1, 1, 0}),
    [](const ::testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

namespace {

// The four globals the texts are built from, followed by the exact strings expected for them.
struct TextCase {
    const char* name;
    double spanish, highscore, lastscore, round;
    const char* high;
    const char* last;
    const char* played;
    const char* gameover;
};

class HudTextTest : public ObjectUnitsTest, public ::testing::WithParamInterface<TextCase> {};

}  // namespace

// Other_10 is user event 0. It builds the strings from the globals as they are at that moment, so
// they are set before the call.
TEST_P(HudTextTest, UserEventZeroBuildsTheMenuTexts) {
    const TextCase& c = GetParam();
    SetReal(GlobalSlot(GV_is_spanish), c.spanish);
    SetReal(GlobalSlot(GV_highscore), c.highscore);
    SetReal(GlobalSlot(GV_lastscore), c.lastscore);
    SetReal(GlobalSlot(GV_game_round), c.round);
    CInstance* hud = Create(8);
    ASSERT_NE(hud, nullptr);
    qnl_Object_obj_hud_Other_10(hud, hud);
    EXPECT_EQ(Text(InstanceSlot(hud, IV_str_highscore)), c.high);
    EXPECT_EQ(Text(InstanceSlot(hud, IV_str_last_score)), c.last);
    EXPECT_EQ(Text(InstanceSlot(hud, IV_str_times_played)), c.played);
    EXPECT_EQ(Text(InstanceSlot(hud, IV_str_gameover)), c.gameover);
}

// A score of -1 stands for none, while 0 is a real score and is printed. The times played are one
// less than the round: round 1 gives 0, round 6 gives 5 and round 100000 gives 99999.
INSTANTIATE_TEST_SUITE_P(
    Languages, HudTextTest,
    ::testing::Values(
        TextCase{"EnglishNoScores", 0, -1, -1, 1, "Highscore: none yet", "Last Score: none yet", "Times Played: 0",
                 "GAME OVER!"},
        TextCase{"EnglishScores", 0, 42, 7, 6, "Highscore: 42", "Last Score: 7", "Times Played: 5", "GAME OVER!"},
        TextCase{"EnglishZeroIsAScore", 0, 0, 0, 2, "Highscore: 0", "Last Score: 0", "Times Played: 1",
                 "GAME OVER!"},
        TextCase{"SpanishNoScores", 1, -1, -1, 1, "Puntuación más alta: ninguno todavía",
                 "Última puntuación: ninguno todavía", "Veces jugados: 0", "¡JUEGO TERMINADO!"},
        TextCase{"SpanishScores", 1, 1000000, 3, 100000, "Puntuación más alta: 1000000", "Última puntuación: 3",
                 "Veces jugados: 99999", "¡JUEGO TERMINADO!"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

using HudRoomTest = ObjectUnitsTest;

// Each pass creates its own music button and HUD, and the loop destroys neither, so the second
// pass runs with the first pass's instances created before it.
TEST_F(HudRoomTest, RoomStartResetsTheViewAndShowsTheMusicSetting) {
    for (double audio : {0.0, 1.0}) {
        SetReal(GlobalSlot(GV_audio), audio);
        SetReal(GlobalSlot(GV_is_spanish), 0);
        SetReal(GlobalSlot(GV_highscore), 5);
        SetReal(GlobalSlot(GV_lastscore), 5);
        SetReal(GlobalSlot(GV_game_round), 3);
        CInstance* music = Create(11);
        CInstance* hud = Create(8);
        // The score and control_menu start with values other than the expected ones, so the checks
        // below pass only if the event writes them.
        SetBuiltinReal(hud, BV_score, 17);
        SetReal(InstanceSlot(hud, IV_control_menu), 0);
        qnl_Object_obj_hud_Other_4(hud, hud);
        UValue v;
        GetBuiltin(hud, BV_score, &v);
        EXPECT_EQ(Real(&v), 0);
        EXPECT_EQ(Real(InstanceSlot(hud, IV_control_menu)), 1);
        EXPECT_EQ(Real(InstanceSlot(hud, IV_old_width)), -1);
        EXPECT_EQ(Var(hud, BV_alarm, 0), 900);
        // Frame 0 shows music on and frame 1 music off.
        EXPECT_EQ(Var(music, BV_image_index), audio > 0.5 ? 0 : 1);
        EXPECT_EQ(Text(InstanceSlot(hud, IV_str_times_played)), "Times Played: 2") << "user event 0 ran";
        // The game-over view ends when alarm 3 fires.
        SetReal(InstanceSlot(hud, IV_control_menu), 0);
        // control_menu was put back to 0 just before, so the 1 checked next can only come from the
        // alarm.
        qnl_Object_obj_hud_Alarm_3(hud, hud);
        EXPECT_EQ(Real(InstanceSlot(hud, IV_control_menu)), 1);
    }
}
