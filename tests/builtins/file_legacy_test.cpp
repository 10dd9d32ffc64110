/*
 * Exercises the older file_open_*, file_read_* and file_write_* builtins, which pass no id around:
 * an open call sets one current file, and later calls work on it until file_close. That file is
 * open either for reading or for writing, and a call of the wrong kind records an error. Reads
 * find files in the bundle or the save area, while written text replaces the file in the save area
 * at the close. Several tests change the process directory to show that names do not depend on it.
 */
#include <unistd.h>

#include <string>

#include "file_test_support.h"

namespace {

class FileLegacy : public FileBuiltinTest {};

}  // namespace

TEST_F(FileLegacy, WritesAtOnceWithBareLineFeedsIntoTheSaveArea)
{
    // In root, a name resolved against the process directory would create root/legacy, which is
    // looked for below.
    char* before = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(root.c_str()), 0);
    Do("file_open_write", {S("legacy/out.txt")});
    Do("file_write_string", {S("a\nb")});
    Do("file_writeln");
    // The number fills ten columns with four decimals: 2.5 becomes four spaces followed by
    // "2.5000".
    Do("file_write_real", {R(2.5)});
    // A value without text adds nothing to the file and records no error.
    Do("file_write_string", {NoText()});
    Do("file_close");
    EXPECT_EQ(chdir(before), 0);
    free(before);
    EXPECT_EQ(Get(save + "legacy/out.txt"), "a\nb\n    2.5000");
    EXPECT_FALSE(Exists(root + "/legacy"));

    Do("file_open_append", {S("legacy/out.txt")});
    Do("file_write_string", {S("!")});
    Do("file_close");
    EXPECT_EQ(Get(save + "legacy/out.txt"), "a\nb\n    2.5000!");
    EXPECT_EQ(TakeErrors(), "");
}

// The file on disk is the old one until the close replaces it whole: a game
// stopped while the file is open leaves what was there.
TEST_F(FileLegacy, AnOpenFileReplacesTheOldOneOnlyWhenClosed)
{
    Put(save + "slot.txt", "old");
    // Append has to carry "old" over into the new content, while write starts empty; both leave
    // the file on disk alone until the close.
    for (const char* open : {"file_open_write", "file_open_append"}) {
        SCOPED_TRACE(open);
        Do(open, {S("slot.txt")});
        Do("file_write_string", {S("+new")});
        EXPECT_EQ(Get(save + "slot.txt"), "old");
        Do("file_close");
        EXPECT_EQ(Get(save + "slot.txt"), std::string(open) == "file_open_write" ? "+new" : "old+new");
        // Puts "old" back so that the append round does not start from the "+new" of the write
        // round.
        Put(save + "slot.txt", "old");
    }
    // Nothing but the file is left in its folder.
    size_t entries = 0;
    // Counts whatever is not slot.txt, so a leftover working file is caught under any name.
    for (const auto& e : std::filesystem::directory_iterator(save)) entries += e.path().filename() == "slot.txt" ? 0 : 1;
    EXPECT_EQ(entries, 0u);
}

TEST_F(FileLegacy, ReadsStringsRealsAndLines)
{
    Put(game + "data.txt", "first line\r\n 42.5 rest\nlast");
    char* before = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(root.c_str()), 0);
    Do("file_open_read", {S("Data.txt")});
    const std::string first = Str("file_read_string");
    // The read above stopped in front of "\r\n" without consuming it. This call takes both bytes
    // and returns just "\n".
    const std::string afterCr = Str("file_readln");
    // Skips the leading space and stops after 42.5, which leaves " rest" and its line feed for the
    // next call.
    const double number = Real("file_read_real");
    const std::string rest = Str("file_readln");
    // One line is still unread here. "last" has no line feed, and reading it is enough to make
    // file_eof give 1.
    const double eofBefore = Real("file_eof");
    const std::string last = Str("file_readln");
    const double eofAfter = Real("file_eof");
    EXPECT_EQ(chdir(before), 0);
    free(before);
    EXPECT_EQ(first, "first line");
    EXPECT_EQ(afterCr, "\n");
    EXPECT_EQ(number, 42.5);
    EXPECT_EQ(rest, " rest\n");
    EXPECT_EQ(eofBefore, 0);
    EXPECT_EQ(last, "last");
    EXPECT_EQ(eofAfter, 1);
    EXPECT_EQ(TakeErrors(), "");
}

TEST_F(FileLegacy, ReadsStopAfter1024Bytes)
{
    // The file holds 1501 bytes. The first read stops at 1024, and the second returns the other
    // 477, which include the line feed.
    Put(save + "long.txt", std::string(1500, 'x') + "\n");
    Do("file_open_read", {S("long.txt")});
    EXPECT_EQ(Str("file_read_string").size(), 1024u);
    EXPECT_EQ(Str("file_readln").size(), 477u);
}

TEST_F(FileLegacy, MisuseIsReportedInItsOwnWords)
{
    // The message is stored per call because the wording of file_eof differs from the other
    // readers by one word.
    const struct {
        const char* name;
        bool takesArg;
        bool writer;
        const char* message;
    } closed[] = {
        {"file_eof", false, false, "File is not opened for reading."},
        {"file_read_string", false, false, "File not opened for reading."},
        {"file_read_real", false, false, "File not opened for reading."},
        {"file_readln", false, false, "File not opened for reading."},
        {"file_write_string", true, true, "File not opened for writing."},
        {"file_write_real", true, true, "File not opened for writing."},
        {"file_writeln", false, true, "File not opened for writing."},
    };
    Put(save + "r.txt", "r");
    // State 0 has nothing open, state 1 a reader and state 2 a writer. r.txt is still open when
    // w.txt is opened, so that open also has to end the reading: the readers must fail in state 2.
    for (int state = 0; state < 3; ++state) {
        if (state == 1) Do("file_open_read", {S("r.txt")});
        if (state == 2) Do("file_open_write", {S("w.txt")});
        for (const auto& c : closed) {
            const bool fits = (state == 1 && !c.writer) || (state == 2 && c.writer);
            // Calls that fit the state are skipped, which leaves seven misuses in state 0, three
            // writers in state 1 and four readers in state 2.
            if (fits) continue;
            if (c.takesArg)
                Do(c.name, {S("1")});
            else
                Do(c.name);
            EXPECT_EQ(Count(TakeErrors(), c.message), 1) << c.name << " state " << state;
        }
    }
    Do("file_close");
    Do("file_close");  // closing twice says nothing
    EXPECT_EQ(TakeErrors(), "");

    // A name without text is reported by the open call itself, in words that depend on the mode.
    Do("file_open_write", {NoText()});
    EXPECT_EQ(Count(TakeErrors(), "Error opening file for writing."), 1);
    Do("file_open_append", {NoText()});
    EXPECT_EQ(Count(TakeErrors(), "Error opening file for appending."), 1);
}

TEST_F(FileLegacy, FollowsThePathRules)
{
    const std::string outside = root + "/outside.txt";
    Put(outside, "secret");
    for (const char* name : {"../../../../outside.txt", outside.c_str()}) {
        // The open call's own outcome is not examined. The refusal shows when the next read or
        // write finds no file open.
        Do("file_open_read", {S(name)});
        Do("file_read_string");
        EXPECT_EQ(Count(TakeErrors(), "File not opened for reading."), 1) << name;
        Do("file_open_write", {S(name)});
        Do("file_write_string", {S("x")});
        EXPECT_EQ(Count(TakeErrors(), "File not opened for writing."), 1) << name;
    }
    EXPECT_EQ(Get(outside), "secret");

    // A directory is never opened as a file.
    Put(save + "folder/inner.txt", "i");
    Do("file_open_read", {S("folder")});
    Do("file_readln");
    EXPECT_EQ(Count(TakeErrors(), "File not opened for reading."), 1);
    Do("file_open_write", {S("folder")});
    Do("file_writeln");
    EXPECT_EQ(Count(TakeErrors(), "File not opened for writing."), 1);
    EXPECT_EQ(Get(save + "folder/inner.txt"), "i");
}

TEST_F(FileLegacy, GameEndFlushesTheOpenFile)
{
    Do("file_open_write", {S("end.txt")});
    Do("file_write_string", {S("kept")});
    // Has the effect of a file_close: the text is on disk, and the write that follows finds
    // nothing open.
    File_ReleaseAll();
    EXPECT_EQ(Get(save + "end.txt"), "kept");
    Do("file_writeln");
    EXPECT_EQ(Count(TakeErrors(), "File not opened for writing."), 1);
}
