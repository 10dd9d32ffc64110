// The save file scripts and the game-flow scripts that write it: one Base64
// line of an ini text, read back key for key; only its first line counts.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "builtins/file/ini_builtins.h"
#include "foundation/base64.h"
#include "game/game_fixture.h"

using namespace game_test;

namespace {

// Runs the game's save scripts inside a sandbox folder and checks both sides of them: the bytes on
// disk and the values the ini functions hand back. A test calls StartGame first, then puts its
// writes and reads between Open and Close, since the entries are reached through the opened file.
// SaveBytes and SavedIni look at the disk without going through the scripts, so they also show
// what a close really stored. The later tests call the game-flow scripts instead and open the file
// only to see what those left in it.
class GameSaveFileTest : public GameTest {
protected:
    // The room is filled before Start, which each test calls later. The first two numbers are the
    // position the game-over test expects the player back at; the third is the object index it
    // finds the player by.
    void SetUp() override {
        GameTest::SetUp();
        room.instances = {{96, 152, 0, 100001}};  // the player
    }
    void StartGame() {
        Start();
        self = Make(8);
        ASSERT_NE(self, nullptr);
        // The language the HUD's game start would have read: its texts are
        // rebuilt when a round ends.
        SetReal(GlobalSlot(GV_is_spanish), 0);
    }
    std::string SavePath() const { return sandbox.save() + "Skorvania_Save"; }
    // Binary mode keeps line ends as they are, so that two saves can be compared byte for byte. A
    // missing file gives an empty string.
    std::string SaveBytes() const {
        std::ifstream in(SavePath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The ini text the file's single line decodes to.
    std::string SavedIni() const {
        const std::string b = SaveBytes();
        // Four Base64 characters give at most three bytes, so the encoded size is always room
        // enough; the extra byte keeps the buffer non-empty for an empty file.
        std::vector<uint8_t> out(b.size() + 1);
        const int32_t n = Base64Decode(b.c_str(), static_cast<int32_t>(out.size()), out.data());
        return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
    }
    void Open() { RunNum(qnl_Script_open_savefile, self, {RValue_String("Skorvania_Save")}); }
    // True stores the writes made since Open; false drops them and leaves the file as it was.
    void Close(bool save) { RunNum(qnl_Script_close_savefile, self, {RValue_Real(save ? 1 : 0)}); }
    void Write(const char* section, const char* key, double v) {
        RunNum(qnl_Script_ini_write_real2, self, {RValue_String(section), RValue_String(key), RValue_Real(v)});
    }
    // A line end is outside the set as well, so a true result also means one line without a
    // terminator. An empty string passes too, and the place of the padding is not checked.
    static bool IsBase64Line(const std::string& s) {
        return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
               std::string::npos;
    }

    CInstance* self = nullptr;
};

TEST_F(GameSaveFileTest, AFirstRunCreatesTheFileAndReadsDefaults) {
    StartGame();
    // Starting the game must not create the file, so that its existence below is due to Open
    // alone.
    EXPECT_FALSE(std::filesystem::exists(SavePath()));
    Open();
    EXPECT_TRUE(std::filesystem::exists(SavePath()));
    EXPECT_EQ(TextOf(GlobalSlot(GV_current_file)), "Skorvania_Save");
    EXPECT_EQ(IniReadRealDirect("Save", "Score", -1), -1);
    Write("Other", "Skorvania", 1);
    Close(true);
    EXPECT_EQ(TextOf(GlobalSlot(GV_current_file)), "");
    EXPECT_TRUE(IsBase64Line(SaveBytes())) << SaveBytes();
    EXPECT_NE(SavedIni().find("[Other]"), std::string::npos) << SavedIni();
    EXPECT_NE(SavedIni().find("Skorvania=\"1\""), std::string::npos) << SavedIni();
}

struct RoundTrip {
    const char* section;
    const char* key;
    double value;
};

TEST_F(GameSaveFileTest, WritesComeBackUnchangedAfterASavingClose) {
    StartGame();
    // Zero and negative values are included because they could be mistaken for a missing key; the
    // default of -99 used below equals none of the values.
    const RoundTrip writes[] = {{"Save", "Audio", 0},   {"Save", "Score", 120},       {"Save", "RecentScore", 7},
                                {"Save", "Plays", 3},   {"Save", "Lang", 1},          {"State", "MenuPointer", -1},
                                {"Trophies", "orb", 1}, {"Other", "Skorvania", 1}};
    Open();
    for (const RoundTrip& w : writes) Write(w.section, w.key, w.value);
    Close(true);
    Open();
    for (const RoundTrip& w : writes) EXPECT_EQ(IniReadRealDirect(w.section, w.key, -99), w.value) << w.key;
    // This close saves without a single write in between, so the entries must be carried over from
    // what Open loaded.
    Close(true);
    const std::string second = SaveBytes();
    EXPECT_TRUE(IsBase64Line(second));
    Open();
    for (const RoundTrip& w : writes) EXPECT_EQ(IniReadRealDirect(w.section, w.key, -99), w.value) << w.key;
    Close(false);
    // A dropping close leaves the file and the current name.
    Open();
    // Plays was stored as 3; if the dropped 9 reached the disk, the byte comparison below would
    // fail.
    Write("Save", "Plays", 9);
    Close(false);
    EXPECT_EQ(SaveBytes(), second);
    EXPECT_EQ(TextOf(GlobalSlot(GV_current_file)), "Skorvania_Save");
}

TEST_F(GameSaveFileTest, OnlyTheFirstLineCountsAndALongFileKeepsItsSave) {
    StartGame();
    Open();
    Write("Save", "Score", 42);
    Close(true);
    const std::string line = SaveBytes();
    {
        // A second Base64 line, then two million more lines.
        std::ofstream out(SavePath(), std::ios::binary | std::ios::app);
        // The text starts with a line end because the saved line has none of its own; without it
        // the two Base64 texts would run together.
        out << "\nW1NhdmVdClNjb3JlPSI5OSIK\n";
        for (int i = 0; i < 2000000; ++i) out << "x\n";
    }
    const auto t0 = std::chrono::steady_clock::now();
    Open();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(IniReadRealDirect("Save", "Score", -1), 42);
    EXPECT_LT(seconds, 30.0) << "the rest of the file is not read";
    Close(true);
    // A saving close replaces the whole file rather than its first line, so the appended lines are
    // gone.
    EXPECT_EQ(SaveBytes(), line) << "the save survives; the file is one line again";
}

// A save edited by hand: "nan" reads as the key's default.
TEST_F(GameSaveFileTest, ANanValueReadsAsTheDefault) {
    StartGame();
    // Score and Plays are read with different defaults, -1 and 1, to show that the caller's
    // default comes back and not a fixed number. Audio is a plain 0 read with default 1, which
    // proves that the section was loaded at all.
    const std::string ini = "[Save]\r\nScore=\"nan\"\r\nPlays=\"-nan\"\r\nAudio=\"0\"\r\n";
    // Base64 needs four characters for every three bytes begun: these 46 bytes become 64
    // characters, and the buffer holds 46 * 2 + 8 = 100. The rest stays zero and ends the text.
    std::vector<char> text(ini.size() * 2 + 8);
    Base64Encode(ini.data(), ini.size(), text.data());
    sandbox.Put("Skorvania_Save", text.data());
    Open();
    EXPECT_EQ(IniReadRealDirect("Save", "Score", -1), -1);
    EXPECT_EQ(IniReadRealDirect("Save", "Plays", 1), 1);
    EXPECT_EQ(IniReadRealDirect("Save", "Audio", 1), 0);
    Close(false);
}

TEST_F(GameSaveFileTest, TheLanguageIsStoredAtOnce) {
    StartGame();
    // The test does no saving close of its own, so the value read below can only have been stored
    // by the script.
    RunNum(qnl_Script_scr_set_lang, self, {RValue_Real(1)});
    EXPECT_EQ(Num(GlobalSlot(GV_is_spanish)), 1);
    Open();
    EXPECT_EQ(IniReadRealDirect("Save", "Lang", -1), 1);
    Close(false);
}

// One finished round: the player's score and the best score before it, then what the file and the
// globals must hold after it.
struct GameOver {
    double score, highscore;
    double savedBest;  // "Save"/"Score" afterwards, -1 when not written
    double newHighscore;
};

TEST_F(GameSaveFileTest, GameOverRecordsScoresAndPutsThePlayerBack) {
    StartGame();
    CInstance* player = InstancesOf(0).at(0);
    // Only a score above the best counts: 12 and 20 against 20 leave it alone and write no Score
    // entry, while 25 replaces it in both the global and the file.
    const GameOver cases[] = {{12, 20, -1, 20}, {20, 20, -1, 20}, {25, 20, 25, 25}};
    for (const GameOver& c : cases) {
        // Without this, a Score entry left by an earlier case could hide that nothing was written
        // in this one.
        std::filesystem::remove(SavePath());
        SetReal(GlobalSlot(GV_viewing_menu), 0);
        SetReal(GlobalSlot(GV_highscore), c.highscore);
        SetReal(GlobalSlot(GV_game_round), 4);
        SetBuiltinReal(player, BV_score, c.score);
        SetBuiltinReal(player, BV_x, 300);
        SetBuiltinReal(player, BV_y, 10);
        Make(3, 500, 100);  // a block of the level
        RunNum(qnl_Script_scr_goto_menu, player);
        Open();
        EXPECT_EQ(IniReadRealDirect("Save", "Score", -1), c.savedBest) << c.score;
        EXPECT_EQ(IniReadRealDirect("Save", "RecentScore", -1), c.score);
        EXPECT_EQ(IniReadRealDirect("Save", "Plays", -1), 4);
        Close(false);
        EXPECT_EQ(Num(GlobalSlot(GV_highscore)), c.newHighscore);
        EXPECT_EQ(Num(GlobalSlot(GV_lastscore)), c.score);
        EXPECT_TRUE(InstancesOf(3).empty()) << "the level is cleared";
        EXPECT_EQ(BuiltinOf(player, BV_score), 0);
        EXPECT_EQ(BuiltinOf(player, BV_visible), 0);
        // The start position given to the room in SetUp, not the 300, 10 set above.
        EXPECT_EQ(BuiltinOf(player, BV_x), 96);
        EXPECT_EQ(BuiltinOf(player, BV_y), 152);
    }
    // On the menu already: no save, nothing cleared, still back at the start.
    std::filesystem::remove(SavePath());
    SetReal(GlobalSlot(GV_viewing_menu), 1);
    Make(3, 500, 100);
    SetBuiltinReal(player, BV_x, 300);
    RunNum(qnl_Script_scr_goto_menu, player);
    EXPECT_FALSE(std::filesystem::exists(SavePath()));
    // The loop above ended with no blocks left, so the one counted here is the one just made.
    EXPECT_EQ(InstancesOf(3).size(), 1u);
    EXPECT_EQ(BuiltinOf(player, BV_x), 96);
}

TEST_F(GameSaveFileTest, TheMenuPointerIsStoredAsGivenOutsideTheLanguageRoom) {
    StartGame();
    // The file is kept between passes, so each item must overwrite the one before it; -1 has to be
    // stored like any other value.
    const double items[] = {-1, 0, 3, 7};
    for (double item : items) {
        RunNum(qnl_Script_scr_save_menu_pointer, self, {RValue_Real(item)});
        Open();
        EXPECT_EQ(IniReadRealDirect("State", "MenuPointer", -99), item);
        Close(false);
    }
}

}  // namespace
