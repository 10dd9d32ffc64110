/*
 * Checks a file layer that works on a copy in memory. Opening loads the bytes when the mode asks
 * for them, reads, writes and seeks move a position in that copy, and closing writes it back when
 * the mode allows writing. That is why the tests look at the disk only after LoadSave_fclose,
 * whose result is also where a failed write shows. Open takes paths that are already resolved, so
 * names go through Mapped or ResolveBundlePath first.
 */
#include "foundation/io/load_save_file.h"

#include <cstring>
#include <string>

#include "foundation/io/file_paths.h"
#include "foundation/io/io_test_env.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"

namespace {

class LoadSaveFileTest : public IoTestEnv {
protected:
    std::string Mapped(const char* name)
    {
        char out[kPathAreaSize];
        ResolveSavePath(out, name, sizeof out);
        return out;
    }
    static std::string Contents(const LoadSaveFile* f)
    {
        // Built with an explicit size, so zero bytes in the file do not cut the text short.
        return std::string(reinterpret_cast<const char*>(LoadSave_GetData(f)), LoadSave_GetSize(f));
    }
};

}  // namespace

TEST_F(LoadSaveFileTest, TextModeSkipsAByteOrderMark)
{
    Put(save + "bom.txt", "\xEF\xBB\xBF");
    // The mark is stepped over, not removed: the position starts at 3 and, as the file holds
    // nothing else, that is already the end. Without t in the mode the same three bytes are
    // ordinary data.
    LoadSaveFile* t = LoadSave_fopen(Mapped("bom.txt").c_str(), "rt");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(LoadSave_ftell(t), 3);
    EXPECT_TRUE(LoadSave_feof(t));
    LoadSave_fclose(t);

    LoadSaveFile* b = LoadSave_fopen(Mapped("bom.txt").c_str(), "r");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(LoadSave_ftell(b), 0);
    EXPECT_FALSE(LoadSave_feof(b));
    LoadSave_fclose(b);
}

TEST_F(LoadSaveFileTest, PutsWritesLineFeedsAsCarriageReturnLineFeed)
{
    const struct {
        const char *text, *written;
    } cases[] = {
        {"a\nb\r\nc\n", "a\r\nb\r\nc\r\n"},
        {"\nx", "\r\nx"},
        {"\r\n", "\r\n"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        LoadSaveFile* f = LoadSave_fopen(Mapped("puts.txt").c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The result counts the bytes written, not those passed in. The first text has 7
        // characters and gains two carriage returns, giving 9; its existing carriage return and
        // line feed pair is not doubled.
        EXPECT_EQ(LoadSave_fputs(f, c.text), static_cast<int32_t>(strlen(c.written)));
        EXPECT_TRUE(LoadSave_fclose(f));
        EXPECT_EQ(Get(save + "puts.txt"), c.written);
    }
    LoadSaveFile* f = LoadSave_fopen(Mapped("puts.txt").c_str(), "w");
    EXPECT_EQ(LoadSave_fputs(f, ""), 0);
    EXPECT_TRUE(LoadSave_fclose(f));
    EXPECT_TRUE(Exists(save + "puts.txt"));
    EXPECT_EQ(Get(save + "puts.txt"), "") << "a file never written is saved empty";
}

TEST_F(LoadSaveFileTest, ModesDecideWhatIsReadAndWrittenBack)
{
    const std::string path = Mapped("slot.txt");
    EXPECT_EQ(LoadSave_fopen(path.c_str(), "r"), nullptr) << "reading a missing file";

    Put(save + "slot.txt", "abc");
    // Appending loads the old bytes and starts behind them, so the next write lands at offset 3.
    LoadSaveFile* a = LoadSave_fopen(path.c_str(), "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(LoadSave_ftell(a), 3);
    LoadSave_fwrite("de", 1, 2, a);
    LoadSave_fclose(a);
    EXPECT_EQ(Get(save + "slot.txt"), "abcde");

    LoadSaveFile* w = LoadSave_fopen(path.c_str(), "w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(LoadSave_GetSize(w), 0) << "w starts empty";
    LoadSave_fwrite("z", 1, 1, w);
    LoadSave_fclose(w);
    EXPECT_EQ(Get(save + "slot.txt"), "z");

    LoadSaveFile* r = LoadSave_fopen(path.c_str(), "rb");
    ASSERT_NE(r, nullptr);
    // Changes at most the copy in memory; the file is compared after closing.
    LoadSave_fwrite("Q", 1, 1, r);
    LoadSave_fclose(r);
    EXPECT_EQ(Get(save + "slot.txt"), "z") << "r alone never writes back";

    LoadSaveFile* rp = LoadSave_fopen(Mapped("fresh.txt").c_str(), "r+");
    ASSERT_NE(rp, nullptr) << "r+ of a missing file starts empty";
    LoadSave_fputs(rp, "new");
    LoadSave_fclose(rp);
    EXPECT_EQ(Get(save + "fresh.txt"), "new");
}

TEST_F(LoadSaveFileTest, ReadsBundleFilesThroughTheirMapping)
{
    // The file is stored in lower case because that is the form ResolveBundlePath produces from
    // Levels/Start.txt.
    Put(game + "levels/start.txt", "bundle");
    char mapped[kPathAreaSize];
    ResolveBundlePath(mapped, "Levels/Start.txt", sizeof mapped);
    LoadSaveFile* f = LoadSave_fopen(mapped, "rt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Contents(f), "bundle");
    LoadSave_fclose(f);
}

TEST_F(LoadSaveFileTest, DirectoriesDoNotOpen)
{
    std::filesystem::create_directories(save + "adir");
    EXPECT_EQ(LoadSave_fopen(Mapped("adir").c_str(), "r"), nullptr);
    // Mode w needs nothing from the disk, so opening succeeds even on a directory. The error can
    // only surface at closing, which makes the result of LoadSave_fclose worth checking.
    LoadSaveFile* w = LoadSave_fopen(Mapped("adir").c_str(), "w");
    ASSERT_NE(w, nullptr);
    LoadSave_fputs(w, "x");
    EXPECT_FALSE(LoadSave_fclose(w)) << "the write-back fails and says so";
    EXPECT_TRUE(std::filesystem::is_directory(save + "adir"));
}

TEST_F(LoadSaveFileTest, ByteAccessAndSeeking)
{
    // The length 9 is given because a zero byte sits in the middle and would otherwise end the
    // string.
    Put(save + "bytes.bin", std::string("\x41\xC8\r\n\x00xyz!", 9));
    LoadSaveFile* f = LoadSave_fopen(Mapped("bytes.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LoadSave_fgetc(f), 0x41);
    // 0xC8 is 200 unsigned, and 200 - 256 = -56.
    EXPECT_EQ(LoadSave_fgetc(f), -56) << "bytes are signed";
    // Either half of a line end counts: the position is at the carriage return here and at the
    // line feed two checks later.
    EXPECT_TRUE(LoadSave_feoln(f));
    EXPECT_EQ(LoadSave_fgetc(f), '\r');
    EXPECT_TRUE(LoadSave_feoln(f));
    EXPECT_EQ(LoadSave_ftell(f), 3);

    const struct {
        int32_t offset, origin, expected;
    } seeks[] = {{4, 0, 4}, {-5, 0, 0}, {6, 1, 6}, {-100, 1, 0}, {3, 2, 6}, {-1, 2, 9}, {100, 2, 0}, {5, 7, 0}};
    // The order matters, as origin 1 starts from the previous result. Origin 2 counts backwards
    // from the end: 3 gives 9 - 3 = 6, -1 would give 10 and is held at 9, and 100 would fall below
    // zero and is held at 0.
    for (const auto& s : seeks) EXPECT_EQ(LoadSave_fseek(f, s.offset, s.origin), s.expected) << s.offset << "/" << s.origin;

    char buf[16] = {};
    LoadSave_fseek(f, 5, 0);
    // From offset 5 only four of the nine bytes are left. The buffer was zeroed, so the text
    // compared next is terminated.
    EXPECT_EQ(LoadSave_fread(buf, 1, 16, f), 4) << "cut at the end";
    EXPECT_STREQ(buf, "xyz!");
    EXPECT_EQ(LoadSave_fread(buf, 1, 1, f), 0);
    EXPECT_EQ(LoadSave_fgetc(f), -1);
    EXPECT_EQ(LoadSave_ftell(f), 10) << "reading at the end still moves one on";
    EXPECT_TRUE(LoadSave_feof(f));
    LoadSave_fclose(f);

    LoadSaveFile* w = LoadSave_fopen(Mapped("gap.bin").c_str(), "wb");
    // A seek from the start may go beyond the end. The write then makes the size 3 + 2 = 5, with
    // bytes 0 to 2 filled by zeros.
    LoadSave_fseek(w, 3, 0);
    EXPECT_EQ(LoadSave_fwrite("ab", 1, 2, w), 2);
    EXPECT_EQ(Contents(w), std::string("\0\0\0ab", 5)) << "a gap reads as zero";
    LoadSave_fclose(w);
    EXPECT_EQ(Get(save + "gap.bin"), std::string("\0\0\0ab", 5));
}

TEST_F(LoadSaveFileTest, ReadsNumbers)
{
    Put(save + "numbers.txt", "  12.5 -3e2x\n7");
    LoadSaveFile* f = LoadSave_fopen(Mapped("numbers.txt").c_str(), "rt");
    ASSERT_NE(f, nullptr);
    RValue v{};
    // The count includes the white space skipped: two spaces and the four characters of 12.5 make
    // 6. The next number takes one space and "-3e2", which makes 5 and brings the position to 11.
    EXPECT_EQ(LoadSave_freadreal(f, &v), 6);
    EXPECT_EQ(v.kind, KIND_REAL);
    EXPECT_DOUBLE_EQ(v.val, 12.5);
    EXPECT_EQ(LoadSave_freadreal(f, &v), 5);
    EXPECT_DOUBLE_EQ(v.val, -300.0);
    // A failed read sets the value to zero and does not move, so a caller has to step over the x
    // itself, as the seek below does.
    EXPECT_EQ(LoadSave_freadreal(f, &v), 0) << "no number at x";
    EXPECT_DOUBLE_EQ(v.val, 0.0);
    EXPECT_EQ(LoadSave_ftell(f), 11);
    LoadSave_fseek(f, 1, 1);
    EXPECT_EQ(LoadSave_freadreal(f, &v), 2) << "the line feed is white space";
    EXPECT_DOUBLE_EQ(v.val, 7.0);
    EXPECT_TRUE(LoadSave_feof(f));
    LoadSave_fclose(f);
}

// A text there is no room for is not written in part: the file and its
// position stay as they were, and the next text goes where it would have.
TEST_F(LoadSaveFileTest, ATextWithoutRoomIsNotWrittenInPart)
{
    LoadSaveFile* f = LoadSave_fopen(Mapped("room.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LoadSave_fputs(f, "head\n"), 6);
    std::string lines;
    for (int i = 0; i < 30000; ++i) lines += "line\n";
    // The converted text needs 30000 * 6 = 180000 bytes, more than one block may now hold, so
    // growing the buffer must fail.
    MemoryManagerSetBlockLimit(100000);
    EXPECT_EQ(LoadSave_fputs(f, lines.c_str()), 0);
    // The limit is global, so it is lifted before anything else allocates.
    MemoryManagerSetBlockLimit(0);
    EXPECT_EQ(LoadSave_GetSize(f), 6);
    EXPECT_EQ(LoadSave_ftell(f), 6);
    // The same text succeeds once there is room, and the file compared below shows that it follows
    // "head" directly.
    EXPECT_EQ(LoadSave_fputs(f, lines.c_str()), 30000 * 6);
    EXPECT_TRUE(LoadSave_fclose(f));
    std::string expected = "head\r\n";
    for (int i = 0; i < 30000; ++i) expected += "line\r\n";
    EXPECT_EQ(Get(save + "room.txt"), expected);
}

TEST_F(LoadSaveFileTest, ManySmallWritesStayCheap)
{
    LoadSaveFile* f = LoadSave_fopen(Mapped("big.txt").c_str(), "w");
    // With a buffer that grew only by what each write needs, these 200000 short writes would copy
    // the growing content again and again.
    for (int i = 0; i < 200000; ++i) LoadSave_fputs(f, "line\n");
    EXPECT_EQ(LoadSave_GetSize(f), 200000 * 6);
    EXPECT_TRUE(LoadSave_fclose(f));
    EXPECT_EQ(std::filesystem::file_size(save + "big.txt"), 200000u * 6);
}
