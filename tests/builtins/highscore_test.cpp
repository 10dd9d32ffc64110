// The highscore table: insertion order, hiscore.dat written byte for byte and
// read back with every read bounded by the file, the built-ins' rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "builtins/misc/highscore.h"
#include "builtins/misc/highscore_builtins.h"
#include "foundation/console.h"
#include "support/file_size_limit.h"
#include "support/save_area_sandbox.h"
#include "value/abi/function_registry.h"
#include "value/rvalue.h"

namespace {

// The four bytes as they lie in memory, so 7 gives 07 00 00 00 on a little-endian machine.
std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

class HighscoreTest : public ::testing::Test {
protected:
    // The table outlives a single test, so each one starts by resetting it. The load comes last
    // because it takes down the changed flag, without which a save could not be told from a
    // needless one.
    void SetUp() override {
        Highscore_InitTexts();
        HighscoreReset();
        HighscoreLoad();  // no file: clears the changed flag
    }
    // A missing file reads as an empty string.
    std::string File() const {
        std::ifstream in(sandbox.save() + "/hiscore.dat", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Being a member, it is set up before SetUp runs, so the load there looks into an empty save
    // area.
    SaveAreaSandbox sandbox;
};

TEST_F(HighscoreTest, EntriesGoBelowEqualValuesAndOnlyAboveTheLast) {
    HighscoreAdd("a", 100);
    HighscoreAdd("b", 200);
    HighscoreAdd("c", 150);
    EXPECT_EQ(HighscoreValue(1), 200);
    EXPECT_EQ(HighscoreValue(2), 150);
    EXPECT_EQ(HighscoreValue(3), 100);
    EXPECT_STREQ(HighscoreName(4), "<nobody>");
    EXPECT_EQ(HighscoreValue(4), 0);
    // The second 150 takes place 3 and pushes 100 down to place 4.
    HighscoreAdd("d", 150);
    EXPECT_STREQ(HighscoreName(2), "c");
    EXPECT_STREQ(HighscoreName(3), "d") << "an equal value goes below";
    // Counted from 0, unlike the places passed to HighscoreValue and HighscoreName: place 3 is 2
    // here.
    EXPECT_EQ(HighscoreLastPlace(), 2);
    HighscoreClear();
    HighscoreLoad();
    HighscoreAdd("zero", 0);
    EXPECT_FALSE(HighscoreChanged()) << "0 is not above 0";
    // Places run from 1 to 10; outside them a value is 0 and a name is null.
    EXPECT_EQ(HighscoreValue(0), 0);
    EXPECT_EQ(HighscoreName(11), nullptr);
}

TEST_F(HighscoreTest, TheFileIsWrittenByteForByteAndReadBack) {
    HighscoreAdd("abc", 7);
    HighscoreAdd("four", 5);
    HighscoreSave();
    // The zero holds the place of the total size, which is known only once all rows are added.
    std::string expected = "HISC" + U32(0);
    // A row is the name's length, the name, 0xF0 bytes up to a multiple of four, and the value:
    // "abc" needs one such byte, "four" none.
    expected += U32(3) + "abc" + "\xF0" + U32(7);
    expected += U32(4) + "four" + U32(5);
    for (int i = 0; i < 8; ++i) expected += U32(8) + "<nobody>" + U32(0);
    const uint32_t total = static_cast<uint32_t>(expected.size());
    // The total counts the header too: 8 + 12 + 12 + 8 * 16 = 160 bytes.
    expected.replace(4, 4, U32(total));
    EXPECT_EQ(File(), expected);
    for (const auto& e : std::filesystem::directory_iterator(sandbox.save()))
        EXPECT_NE(e.path().extension(), ".tmp") << "left beside it: " << e.path();

    // The reset empties the table, so the names checked next can only come from the file.
    HighscoreReset();
    HighscoreLoad();
    EXPECT_STREQ(HighscoreName(1), "abc");
    EXPECT_EQ(HighscoreValue(2), 5);
    // Cleared after the load with nothing added: the file is not rewritten.
    HighscoreClear();
    HighscoreSave();
    EXPECT_EQ(File(), expected);
}

TEST_F(HighscoreTest, DamagedFilesKeepWhatCannotBeRead) {
    // Builds one row as the save writes it; padding the whole string works because the length
    // field is itself four bytes.
    auto entry = [](const std::string& name, int32_t value) {
        std::string e = U32(static_cast<uint32_t>(name.size())) + name;
        while (e.size() % 4 != 0) e += '\xF0';
        return e + U32(static_cast<uint32_t>(value));
    };
    auto file = [](std::string body) { return "HISC" + U32(static_cast<uint32_t>(8 + body.size())) + body; };
    // The third entry's length of 300: entries 1 and 2 come from the file.
    sandbox.Put("hiscore.dat", file(entry("one", 9) + entry("two", 8) + U32(300) + std::string(300, 'x')));
    // The 300 bytes are really there, so it is the length itself that is refused, not a read past
    // the end.
    HighscoreLoad();
    EXPECT_STREQ(HighscoreName(1), "one");
    EXPECT_EQ(HighscoreValue(2), 8);
    EXPECT_STREQ(HighscoreName(3), "<nobody>");
    // A length that runs past the end of the file is not read.
    HighscoreReset();
    // The length says 200 but only 5 bytes follow.
    sandbox.Put("hiscore.dat", file(entry("one", 9) + U32(200) + "short"));
    HighscoreLoad();
    EXPECT_STREQ(HighscoreName(1), "one");
    EXPECT_STREQ(HighscoreName(2), "<nobody>");
    // A stored total beyond the file, or another tag: nothing is read.
    HighscoreReset();
    std::string longer = file(entry("one", 9));
    // The file has 20 bytes and claims 1000.
    longer.replace(4, 4, U32(1000));
    sandbox.Put("hiscore.dat", longer);
    HighscoreLoad();
    EXPECT_STREQ(HighscoreName(1), "<nobody>");
    sandbox.Put("hiscore.dat", "HISX" + U32(8));
    HighscoreLoad();
    EXPECT_STREQ(HighscoreName(1), "<nobody>");
}

TEST_F(HighscoreTest, AFailedWriteKeepsThePreviousFileAndIsLogged) {
    sandbox.Put("hiscore.dat", "previous");
    TErrStreamConsole capture;
    tagIConsole* debug = DebugConsole.obj;
    DebugConsole.obj = &capture;
    HighscoreAdd("x", 3);
    {
        // The limit equals the size of the old file, while the table needs far more, so the write
        // fails partway. The scope lifts the limit before the file is read back.
        FileSizeLimit full(8);  // the table is longer
        HighscoreSave();
    }
    DebugConsole.obj = debug;
    EXPECT_EQ(File(), "previous");
    EXPECT_NE(std::string(capture.Text()).find("WARNING: The highscore table could not be written"),
              std::string::npos);
}

TEST(HighscoreBuiltins, RowsInTheirOrder) {
    InitHighscoreFunctions();
    const char* names[] = {"highscore_show",        "highscore_set_background", "highscore_set_border",
                           "highscore_set_font",    "highscore_set_strings",    "highscore_set_colors",
                           "highscore_show_ext",    "highscore_clear",          "highscore_add",
                           "highscore_add_current", "highscore_value",          "highscore_name",
                           "draw_highscore"};
    int previous = -1;
    for (const char* name : names) {
        int id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        // The first name may have any id, as other groups can be registered before it; after that
        // each id must be one more than the last. If the first is 40, the second must be 41.
        EXPECT_EQ(id, previous + 1 == 0 ? id : previous + 1) << name;
        previous = id;
    }
}

}  // namespace
