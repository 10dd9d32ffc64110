/*
 * Drives the file_bin_* builtins by name through a shared fixture and checks both their results
 * and what they leave on disk. A test puts files in the bundle (game) or the save area (save),
 * opens one to get a numeric id and passes that id to the calls that follow; a file is read back
 * after its close, because written bytes stay in memory until then. Errors and console lines are
 * collected separately and emptied when taken, so a Take call must follow the step it checks.
 * Expected ids assume that no entry is in use when a test starts.
 */
#include <unistd.h>

#include <filesystem>
#include <string>

#include "file_test_support.h"

namespace {

class FileBinary : public FileBuiltinTest {};

}  // namespace

TEST_F(FileBinary, HandsOutIdsOneToThirtyOneThenReportsTheFullTable)
{
    // Mode 1 creates the file, so none of the 31 names has to exist beforehand.
    for (int i = 1; i <= 31; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        EXPECT_EQ(Real("file_bin_open", {S(name.c_str()), R(1)}), i);
    }
    EXPECT_EQ(TakeErrors(), "");
    // With 31 ids in use the next open gives -1 and an error, whereas a file that cannot be opened
    // gives -1 and a console line.
    EXPECT_EQ(Real("file_bin_open", {S("extra.bin"), R(1)}), -1);
    EXPECT_EQ(Count(TakeErrors(), "Cannot open another file (maximum exceeded)."), 1);

    // Entry 7 is now the one free place in a full table, so the next open has to return 7 if
    // closed ids are reused.
    Do("file_bin_close", {R(7)});
    EXPECT_EQ(Real("file_bin_open", {S("extra.bin"), R(1)}), 7);
    EXPECT_EQ(TakeErrors(), "");
}

TEST_F(FileBinary, IdsThatAreNotOpenAreReportedAndChangeNothing)
{
    ASSERT_EQ(Real("file_bin_open", {S("one.bin"), R(1)}), 1);
    // extraArgs marks the calls that take a value after the id. The message is stored per call
    // because rewrite and close have wordings of their own.
    const struct {
        const char* name;
        int extraArgs;
        const char* message;
    } cases[] = {
        {"file_bin_rewrite", 0, "Trying to rewrite unopened file."},
        {"file_bin_close", 0, "Trying to close unopened file."},
        {"file_bin_position", 0, "File is not opened."},
        {"file_bin_size", 0, "File is not opened."},
        {"file_bin_seek", 1, "File is not opened."},
        {"file_bin_read_byte", 0, "File is not opened."},
        {"file_bin_write_byte", 1, "File is not opened."},
    };
    for (const auto& c : cases) {
        // Id 1 is open. 2 is within the range but unused, 0 and -1 lie below it, and 32 is one
        // past the last id, 31.
        for (double id : {0.0, 2.0, 32.0, -1.0}) {
            if (c.extraArgs)
                Do(c.name, {R(id), R(65)});
            else
                Do(c.name, {R(id)});
            EXPECT_EQ(Count(TakeErrors(), c.message), 1) << c.name << " " << id;
        }
    }
    // The open file was not touched by any of them.
    EXPECT_EQ(Real("file_bin_size", {R(1)}), 0);
}

TEST_F(FileBinary, WriteModesKeepOrReplaceTheContent)
{
    Put(save + "keep.bin", "abc");
    Put(save + "wipe.bin", "abc");

    // Opening with mode 1 empties the file even though nothing is written before the close.
    ASSERT_EQ(Real("file_bin_open", {S("wipe.bin"), R(1)}), 1);
    Do("file_bin_close", {R(1)});
    EXPECT_TRUE(Exists(save + "wipe.bin"));
    EXPECT_EQ(Get(save + "wipe.bin"), "");

    // Mode 2 keeps the content and allows both reading and writing. Position 3 is the length of
    // "abc", so the byte written there extends the file.
    ASSERT_EQ(Real("file_bin_open", {S("keep.bin"), R(2)}), 1);
    EXPECT_EQ(Real("file_bin_read_byte", {R(1)}), 'a');
    Do("file_bin_seek", {R(1), R(3)});
    Do("file_bin_write_byte", {R(1), R(0x164)});  // low 8 bits: 'd'
    // Nothing reaches the disk before the close.
    EXPECT_EQ(Get(save + "keep.bin"), "abc");
    Do("file_bin_close", {R(1)});
    EXPECT_EQ(Get(save + "keep.bin"), "abcd");
    EXPECT_EQ(TakeErrors(), "");
}

TEST_F(FileBinary, SizeLeavesThePositionWhereItWas)
{
    // The test does not create the folder "sub"; writing the file has to bring it about.
    ASSERT_EQ(Real("file_bin_open", {S("sub/new.bin"), R(1)}), 1);
    for (int b : {1, 2, 3}) Do("file_bin_write_byte", {R(1), R(b)});
    // Three writes leave the position at 3. Moving it to 1 first makes a size call that seeks to
    // the end without returning visible, as position would then read 3.
    Do("file_bin_seek", {R(1), R(1)});
    EXPECT_EQ(Real("file_bin_size", {R(1)}), 3);
    EXPECT_EQ(Real("file_bin_position", {R(1)}), 1);
    Do("file_bin_close", {R(1)});
    EXPECT_EQ(Get(save + "sub/new.bin"), std::string("\x01\x02\x03", 3));
}

TEST_F(FileBinary, ReadingAtTheEndOrFromAWriteOnlyFileReportsAndGivesZero)
{
    // The length is given because the second byte is zero: built from the literal alone, the
    // string would end after 0xff.
    Put(save + "two.bin", std::string("\xff\x00", 2));
    ASSERT_EQ(Real("file_bin_open", {S("two.bin"), R(0)}), 1);
    // The byte 0xff must come back as 255, not as -1, so bytes are read as unsigned.
    EXPECT_EQ(Real("file_bin_read_byte", {R(1)}), 255);
    // This 0 is the stored byte, and the read after it gives 0 because the end is reached. The
    // recorded error is what tells the two apart.
    EXPECT_EQ(Real("file_bin_read_byte", {R(1)}), 0);
    EXPECT_EQ(TakeErrors(), "");
    EXPECT_EQ(Real("file_bin_read_byte", {R(1)}), 0);
    EXPECT_EQ(Count(TakeErrors(), "Error reading byte."), 1);
    // Writing to a file opened for reading is ignored without a word.
    Do("file_bin_write_byte", {R(1), R(7)});
    EXPECT_EQ(TakeErrors(), "");
    Do("file_bin_close", {R(1)});
    EXPECT_EQ(Get(save + "two.bin"), std::string("\xff\x00", 2));

    ASSERT_EQ(Real("file_bin_open", {S("w.bin"), R(1)}), 1);
    Do("file_bin_write_byte", {R(1), R(9)});
    // Going back to position 0 puts a stored byte ahead, so the failed read comes from the
    // write-only mode and not from the end of the file.
    Do("file_bin_seek", {R(1), R(0)});
    EXPECT_EQ(Real("file_bin_read_byte", {R(1)}), 0);
    EXPECT_EQ(Count(TakeErrors(), "Error reading byte."), 1);
}

TEST_F(FileBinary, RewriteEmptiesAFileOpenedForReadingAndMakesItWritable)
{
    Put(save + "old.bin", "old content");
    ASSERT_EQ(Real("file_bin_open", {S("old.bin"), R(0)}), 1);
    // Reading one byte moves the position to 1, so the 0 expected after the rewrite shows that it
    // was reset.
    EXPECT_EQ(Real("file_bin_read_byte", {R(1)}), 'o');
    Do("file_bin_rewrite", {R(1)});
    EXPECT_EQ(Real("file_bin_position", {R(1)}), 0);
    EXPECT_EQ(Real("file_bin_size", {R(1)}), 0);
    Do("file_bin_write_byte", {R(1), R('n')});
    Do("file_bin_close", {R(1)});
    EXPECT_EQ(Get(save + "old.bin"), "n");
    EXPECT_EQ(TakeErrors(), "");
}

TEST_F(FileBinary, AMissingFileForReadingIsAConsoleLineNotAnError)
{
    EXPECT_EQ(Real("file_bin_open", {S("missing.bin"), R(0)}), -1);
    EXPECT_EQ(TakeErrors(), "");
    EXPECT_EQ(Count(TakeConsole(), "Error opening binary file missing.bin\n"), 1);
    // The entry stayed free.
    EXPECT_EQ(Real("file_bin_open", {S("there.bin"), R(1)}), 1);
}

TEST_F(FileBinary, ReadsTheBundleAndWritesChangesUnderTheGamesNameInTheSaveArea)
{
    Put(game + "data/level_1.bin", "LV");
    // The bundled file is lower case with an underscore. The lookup has to turn "Data/Level 1.bin"
    // into data/level_1.bin to find it.
    ASSERT_EQ(Real("file_bin_open", {S("Data/Level 1.bin"), R(0)}), 1);
    EXPECT_EQ(Real("file_bin_read_byte", {R(1)}), 'L');
    Do("file_bin_close", {R(1)});

    // The file starts with the bundle's two bytes, so writing '2' at position 2 gives "LV2". The
    // saved copy keeps the capitals and the space of the name as given.
    ASSERT_EQ(Real("file_bin_open", {S("Data/Level 1.bin"), R(2)}), 1);
    Do("file_bin_seek", {R(1), R(2)});
    Do("file_bin_write_byte", {R(1), R('2')});
    Do("file_bin_close", {R(1)});
    EXPECT_EQ(Get(game + "data/level_1.bin"), "LV");
    EXPECT_EQ(Get(save + "Data/Level 1.bin"), "LV2");

    // The changed copy is the one read from now on.
    ASSERT_EQ(Real("file_bin_open", {S("Data/Level 1.bin"), R(0)}), 1);
    // Size 3 can come from the saved "LV2" but not from the two bytes in the bundle. The file
    // stays open, which is why the next open gives id 2.
    EXPECT_EQ(Real("file_bin_size", {R(1)}), 3);

    // A rewrite of a bundle file read for reading goes to the save area too.
    Put(game + "only_bundle.bin", "bundle");
    ASSERT_EQ(Real("file_bin_open", {S("only_bundle.bin"), R(0)}), 2);
    Do("file_bin_rewrite", {R(2)});
    Do("file_bin_write_byte", {R(2), R('x')});
    Do("file_bin_close", {R(2)});
    EXPECT_EQ(Get(game + "only_bundle.bin"), "bundle");
    EXPECT_EQ(Get(save + "only_bundle.bin"), "x");
}

TEST_F(FileBinary, RefusesNamesOutsideTheRulesAndDirectories)
{
    const std::string outside = root + "/outside.bin";
    Put(outside, "secret");
    std::filesystem::create_directories(save + "folder");
    std::filesystem::create_directories(game + "gamedir");
    // Covers climbing with either kind of slash, an absolute path, and a directory in each of the
    // two areas.
    for (const char* name : {"../../../../outside.bin", "..\\..\\..\\..\\outside.bin", outside.c_str(), "folder",
                             "gamedir"}) {
        // Writes go to the save area, where "gamedir" is no directory.
        const bool bundleOnly = std::string(name) == "gamedir";
        for (double mode : {0.0, 1.0, 2.0}) {
            if (bundleOnly && mode != 0) continue;
            EXPECT_EQ(Real("file_bin_open", {S(name), R(mode)}), -1) << name << " mode " << mode;
            EXPECT_EQ(Count(TakeConsole(), std::string("Error opening binary file ") + name), 1) << name;
        }
    }
    EXPECT_EQ(Get(outside), "secret");
    EXPECT_TRUE(std::filesystem::is_directory(save + "folder"));
    EXPECT_TRUE(std::filesystem::is_directory(game + "gamedir"));
    EXPECT_EQ(TakeErrors(), "");
}

TEST_F(FileBinary, FindsTheGamesFilesWhateverTheProcessDirectory)
{
    Put(game + "data.bin", "D");
    // Given a null buffer, getcwd allocates the string itself, hence the free below.
    char* before = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(root.c_str()), 0);
    // Results are stored and compared after the old directory is restored, so a mismatch cannot
    // end the test early and leave later tests running in root.
    const double id = Real("file_bin_open", {S("data.bin"), R(0)});
    // No byte reads as -1, so a failed open shows as a mismatch with 'D' and no bad id is passed
    // on.
    const double byte = id > 0 ? Real("file_bin_read_byte", {R(id)}) : -1;
    const double wid = Real("file_bin_open", {S("made.bin"), R(1)});
    if (wid > 0) Do("file_bin_close", {R(wid)});
    EXPECT_EQ(chdir(before), 0);
    free(before);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(byte, 'D');
    EXPECT_TRUE(Exists(save + "made.bin"));
    EXPECT_FALSE(Exists(root + "/made.bin"));
}

TEST_F(FileBinary, GameEndWritesBackEveryOpenFile)
{
    ASSERT_EQ(Real("file_bin_open", {S("a.bin"), R(1)}), 1);
    // Mode 2 also works for a name that has no file yet: it starts out empty.
    ASSERT_EQ(Real("file_bin_open", {S("b.bin"), R(2)}), 2);
    Do("file_bin_write_byte", {R(1), R('A')});
    Do("file_bin_write_byte", {R(2), R('B')});
    // Takes the place of the two file_bin_close calls: both bytes are still unsaved here and must
    // reach the disk.
    CloseAllBinaryFiles();
    EXPECT_EQ(Get(save + "a.bin"), "A");
    EXPECT_EQ(Get(save + "b.bin"), "B");
    // The ids are free again.
    Do("file_bin_close", {R(1)});
    EXPECT_EQ(Count(TakeErrors(), "Trying to close unopened file."), 1);
    EXPECT_EQ(Real("file_bin_open", {S("c.bin"), R(1)}), 1);
}
