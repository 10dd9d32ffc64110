/*
 * Calls the text-file built-ins by their registered names and compares three things: the value
 * returned, the messages reported, and the bytes left in the save area. A typical test puts files
 * into the save or game directory, opens one to get an id, and hands that id back as a real to the
 * readers, writers and close. Written text is held until the close, so a test closes before it
 * looks at the file. Taking the errors or the console text also clears it, so each check sees just
 * what came since the one before.
 */
#include <unistd.h>

#include <filesystem>
#include <string>

#include "file_test_support.h"

namespace {

class FileText : public FileBuiltinTest {};

}  // namespace

// A line feed gets a carriage return in front only when it has none: "a\nb" is stored as "a\r\nb",
// while "a\r\nb" stays as it is.
TEST_F(FileText, WritesLineEndsAsCarriageReturnLineFeedOnClose)
{
    const struct {
        const char* text;
        const char* stored;
    } cases[] = {
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"\n\n", "\r\n\r\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "dir/out" + std::to_string(++n) + ".txt";
        const double id = Real("file_text_open_write", {S(name.c_str())});
        // The id is 1 in every round because the round before closed its entry; the counter in the
        // name gives each case a file of its own.
        ASSERT_EQ(id, 1);
        Do("file_text_write_string", {R(id), S(c.text)});
        // A string without text adds nothing, so the stored bytes come from the first write alone.
        Do("file_text_write_string", {R(id), NoText()});
        EXPECT_FALSE(Exists(save + name));  // nothing reaches the disk before the close
        Do("file_text_close", {R(id)});
        EXPECT_EQ(Get(save + name), c.stored) << c.text;
    }

    const double id = Real("file_text_open_write", {S("reals.txt")});
    Do("file_text_write_real", {R(id), R(1.5)});
    Do("file_text_writeln", {R(id)});
    Do("file_text_write_real", {R(id), R(100000000)});
    Do("file_text_close", {R(id)});
    // Each real is followed by one space, which stays in front of a line end: 1.5 gives "1.5 ".
    // 100000000 comes out in exponent form, so a large number is not stored digit by digit.
    EXPECT_EQ(Get(save + "reals.txt"), "1.5 \r\n1e+08 ");
    EXPECT_EQ(TakeErrors(), "");
}

// The reads share one position in the text. After 12 and 34 it stands on the "\r", so the line end
// is reported but not the end of the text.
TEST_F(FileText, ReadsRealsLinesStringsAndTheEnds)
{
    Put(save + "mixed.txt", "12 34\r\nxyz");
    const double id = Real("file_text_open_read", {S("mixed.txt")});
    ASSERT_EQ(id, 1);
    EXPECT_EQ(Real("file_text_read_real", {R(id)}), 12);
    EXPECT_EQ(Real("file_text_read_real", {R(id)}), 34);
    EXPECT_EQ(Real("file_text_eoln", {R(id)}), 1);
    EXPECT_EQ(Real("file_text_eof", {R(id)}), 0);
    // readln returns what is left of the line with its line end, here the two end bytes alone, and
    // moves on to the "x".
    EXPECT_EQ(Str("file_text_readln", {R(id)}), "\r\n");
    EXPECT_EQ(Real("file_text_eoln", {R(id)}), 0);
    EXPECT_EQ(Str("file_text_read_string", {R(id)}), "xyz");
    EXPECT_EQ(Real("file_text_eof", {R(id)}), 1);
    // The end of the text counts as a line end too, so a loop that waits for eoln stops on a last
    // line without one.
    EXPECT_EQ(Real("file_text_eoln", {R(id)}), 1);
    // At the end every reader gives its empty result.
    EXPECT_EQ(Str("file_text_readln", {R(id)}), "");
    EXPECT_EQ(Str("file_text_read_string", {R(id)}), "");
    EXPECT_EQ(Real("file_text_read_real", {R(id)}), 0);
    EXPECT_EQ(TakeErrors(), "");
}

TEST_F(FileText, ReadStringLeavesTheLineEndAndReadlnKeepsIt)
{
    Put(save + "lines.txt", "abc\r\ndef\nlast");
    const double id = Real("file_text_open_read", {S("lines.txt")});
    EXPECT_EQ(Str("file_text_read_string", {R(id)}), "abc");
    // The second read stands on the same "\r" and gives an empty string without moving. A loop of
    // read_string alone would never leave the first line; readln is what steps over the end.
    EXPECT_EQ(Str("file_text_read_string", {R(id)}), "");
    EXPECT_EQ(Str("file_text_readln", {R(id)}), "\r\n");
    // A lone line feed ends a line as well, and is returned as it was stored.
    EXPECT_EQ(Str("file_text_readln", {R(id)}), "def\n");
    EXPECT_EQ(Str("file_text_readln", {R(id)}), "last");
    EXPECT_EQ(Real("file_text_eof", {R(id)}), 1);

    // A word that is no number reads as 0 and stays to be read.
    Put(save + "word.txt", "  word");
    const double w = Real("file_text_open_read", {S("word.txt")});
    EXPECT_EQ(Real("file_text_read_real", {R(w)}), 0);
    // The failed number read has still consumed the two leading spaces, so the string starts at
    // the "w".
    EXPECT_EQ(Str("file_text_read_string", {R(w)}), "word");
}

TEST_F(FileText, ByteOrderMarkIsSkippedOnlyForFiles)
{
    Put(save + "bom.txt", "\xEF\xBB\xBFhello");
    const double id = Real("file_text_open_read", {S("bom.txt")});
    EXPECT_EQ(Str("file_text_read_string", {R(id)}), "hello");
    const double s = Real("file_text_open_from_string", {S("\xEF\xBB\xBFhi\r\nthere")});
    // The id is 2 because the file opened before is still open; files and strings share one table.
    EXPECT_EQ(s, 2);
    // The three mark bytes are part of the string the game passed, so they come back with the
    // first line.
    EXPECT_EQ(Str("file_text_readln", {R(s)}), "\xEF\xBB\xBFhi\r\n");
    EXPECT_EQ(Str("file_text_read_string", {R(s)}), "there");
    // Nothing is ever written for a text opened from a string.
    Do("file_text_write_string", {R(s), S("x")});
    EXPECT_EQ(Count(TakeErrors(), "File not opened for writing."), 1);
    Do("file_text_close", {R(s)});
    // The name belongs to no real file, and closing the entry must not create one.
    EXPECT_FALSE(Exists(save + "FileFromString"));
}

TEST_F(FileText, OpenFromStringWantsAStringAfterAFreeEntry)
{
    // A wrong argument type is a console line and a result of -1, not an error that would end the
    // game.
    EXPECT_EQ(Real("file_text_open_from_string", {R(5)}), -1);
    EXPECT_EQ(Count(TakeConsole(), "ERROR!!! :: wrong type for filename\n"), 1);
    EXPECT_EQ(TakeErrors(), "");
    const double empty = Real("file_text_open_from_string", {NoText()});
    // Getting id 1 shows that the refused call before it took no entry.
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(Real("file_text_eof", {R(empty)}), 1);

    // Ids 2 to 31 fill the table together with the empty text at 1.
    for (int i = 2; i <= 31; ++i) ASSERT_EQ(Real("file_text_open_from_string", {S("x")}), i);
    // The same wrong argument now gives the full-table error and no console line, so the free
    // entry is looked for before the type is checked.
    EXPECT_EQ(Real("file_text_open_from_string", {R(5)}), -1);
    EXPECT_EQ(Count(TakeErrors(), "Cannot open another file (maximum exceeded)."), 1);
    EXPECT_EQ(TakeConsole(), "");
}

TEST_F(FileText, TheTableHandsOutTheLowestFreeIdAndClosesQuietlyInRange)
{
    for (int i = 1; i <= 31; ++i) {
        const std::string name = "t" + std::to_string(i) + ".txt";
        ASSERT_EQ(Real("file_text_open_write", {S(name.c_str())}), i);
    }
    EXPECT_EQ(Real("file_text_open_write", {S("t32.txt")}), -1);
    EXPECT_EQ(Count(TakeErrors(), "Cannot open another file (maximum exceeded)."), 1);
    Do("file_text_close", {R(4)});
    // Closing an id twice is silent: close complains about the range of the id, not about an entry
    // that is already free.
    Do("file_text_close", {R(4)});
    EXPECT_EQ(TakeErrors(), "");
    EXPECT_EQ(Real("file_text_open_write", {S("again.txt")}), 4);
    // Valid ids run from 1 to 31, so these lie just below, just above and on the negative side.
    for (double id : {0.0, 32.0, -3.0}) {
        Do("file_text_close", {R(id)});
        EXPECT_EQ(Count(TakeErrors(), "Trying to close text file that has not been opened."), 1) << id;
    }
}

TEST_F(FileText, ReadersAndWritersCheckTheDirection)
{
    Put(save + "r.txt", "1");
    const double r = Real("file_text_open_read", {S("r.txt")});
    const double w = Real("file_text_open_write", {S("w.txt")});
    const struct {
        const char* name;
        bool writer;
    } cases[] = {
        {"file_text_read_string", false}, {"file_text_read_real", false}, {"file_text_readln", false},
        {"file_text_eof", false},         {"file_text_eoln", false},      {"file_text_write_string", true},
        {"file_text_write_real", true},   {"file_text_writeln", true},
    };
    for (const auto& c : cases) {
        const double wrong = c.writer ? r : w;
        // Four ids per built-in: one open in the other direction, 0 and 40 outside the table, and
        // 9 inside it but not open.
        for (double id : {wrong, 0.0, 9.0, 40.0}) {
            if (c.writer)
                Do(c.name, {R(id), S("5")});
            else
                Do(c.name, {R(id)});
            // A refused reader sets no result, which is why the readers also go through Do here.
            const char* message = c.writer ? "File not opened for writing." : "File is not opened for reading.";
            EXPECT_EQ(Count(TakeErrors(), message), 1) << c.name << " " << id;
        }
    }
    Do("file_text_close", {R(w)});
    EXPECT_EQ(Get(save + "w.txt"), "");
}

TEST_F(FileText, AMissingFileIsAConsoleLine)
{
    EXPECT_EQ(Real("file_text_open_read", {S("nope.txt")}), -1);
    EXPECT_EQ(Count(TakeConsole(), "ERROR!!! :: Failed to open file: nope.txt\n"), 1);
    EXPECT_EQ(TakeErrors(), "");
    // The failed open left entry 1 free.
    EXPECT_EQ(Real("file_text_open_write", {S("yes.txt")}), 1);
}

TEST_F(FileText, ReadsTheSaveAreaFirstThenTheBundle)
{
    Put(game + "levels/first_level.txt", "bundle");
    // The bundle copy is found under a lower-case name with an underscore for the space, while the
    // save area uses the name as given.
    const double b = Real("file_text_open_read", {S("Levels/First Level.txt")});
    EXPECT_EQ(Str("file_text_read_string", {R(b)}), "bundle");
    Put(save + "Levels/First Level.txt", "save");
    const double s = Real("file_text_open_read", {S("Levels/First Level.txt")});
    EXPECT_EQ(Str("file_text_read_string", {R(s)}), "save");
}

TEST_F(FileText, AppendingToABundleFileAddsToItsCopyInTheSaveArea)
{
    Put(game + "log.txt", "first\r\n");
    const double id = Real("file_text_open_append", {S("log.txt")});
    ASSERT_EQ(id, 1);
    Do("file_text_write_string", {R(id), S("second\n")});
    Do("file_text_close", {R(id)});
    EXPECT_EQ(Get(save + "log.txt"), "first\r\nsecond\r\n");
    EXPECT_EQ(Get(game + "log.txt"), "first\r\n");

    const double again = Real("file_text_open_append", {S("log.txt")});
    Do("file_text_write_string", {R(again), S("third")});
    Do("file_text_close", {R(again)});
    // The save copy now exists and is the one extended. Starting from the bundle again would have
    // lost "second".
    EXPECT_EQ(Get(save + "log.txt"), "first\r\nsecond\r\nthird");

    // Appending to a name found nowhere starts an empty file, and the missing directory is made as
    // well.
    const double fresh = Real("file_text_open_append", {S("new/fresh.txt")});
    Do("file_text_writeln", {R(fresh)});
    Do("file_text_close", {R(fresh)});
    EXPECT_EQ(Get(save + "new/fresh.txt"), "\r\n");
}

TEST_F(FileText, RefusesNamesOutsideTheRulesAndDirectories)
{
    const std::string outside = root + "/outside.txt";
    Put(outside, "secret");
    std::filesystem::create_directories(save + "folder");
    // One name climbs out of the save area, one is absolute and one is a directory. Each is tried
    // with all three ways to open.
    for (const char* name : {"../../../../outside.txt", outside.c_str(), "folder"}) {
        for (const char* open : {"file_text_open_read", "file_text_open_write", "file_text_open_append"}) {
            EXPECT_EQ(Real(open, {S(name)}), -1) << open << " " << name;
            EXPECT_EQ(Count(TakeConsole(), "ERROR!!! :: Failed to open file: "), 1) << open << " " << name;
        }
    }
    // Neither the write nor the append reached the file outside.
    EXPECT_EQ(Get(outside), "secret");
    EXPECT_TRUE(std::filesystem::is_directory(save + "folder"));
    EXPECT_EQ(TakeErrors(), "");
}

TEST_F(FileText, GameEndWritesTextFilesStillOpen)
{
    const double w = Real("file_text_open_write", {S("save/slot.txt")});
    Do("file_text_write_string", {R(w), S("level=3\n")});
    Put(save + "in.txt", "x");
    const double r = Real("file_text_open_read", {S("in.txt")});
    ASSERT_EQ(r, 2);
    // Pending text is written out with the same line-end rule as a normal close; the file open for
    // reading keeps its bytes.
    CloseAllTextFiles();
    EXPECT_EQ(Get(save + "save/slot.txt"), "level=3\r\n");
    EXPECT_EQ(Get(save + "in.txt"), "x");
    // Every entry is free again.
    Do("file_text_read_string", {R(r)});
    EXPECT_EQ(Count(TakeErrors(), "File is not opened for reading."), 1);
    EXPECT_EQ(Real("file_text_open_write", {S("next.txt")}), 1);

    // File_ReleaseAll does the same for the whole group.
    Do("file_text_write_string", {R(1), S("n")});
    File_ReleaseAll();
    EXPECT_EQ(Get(save + "next.txt"), "n");
}
