// Extraction of zip archives into the save area: what is written where, the
// entries that must not be written (names leaving the folder, damaged data),
// unreadable archives and the optional name buffer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/io_test_env.h"
#include "foundation/io/unzip.h"
#include "foundation/io/zip_test_util.h"
#include "foundation/memory_manager.h"

namespace {

class Unzipping : public IoTestEnv {
protected:
    void SetUp() override
    {
        IoTestEnv::SetUp();
        m_saved = DebugConsole.obj;
        DebugConsole.obj = &m_log;
        archive = save + "pack.zip";
        out = save + "out";
    }
    void TearDown() override
    {
        DebugConsole.obj = m_saved;
        IoTestEnv::TearDown();
    }
    std::string Log() const { return m_log.Text(); }

    // Every regular file under the test's root, relative to it.
    std::vector<std::string> FilesUnderRoot() const
    {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), root).string());
        std::sort(files.begin(), files.end());
        return files;
    }

    std::string archive, out;

private:
    tagIConsole* m_saved = nullptr;
    TErrStreamConsole m_log;
};

}  // namespace

TEST_F(Unzipping, WritesEveryFileKeepingPathsAndPermissions)
{
    const std::string big(3 * 1024 * 1024 + 17, 'q');  // more than the first read block
    ASSERT_TRUE(WriteTestZip(archive, {
                                          {"readme.txt", "hello"},
                                          {"data/", "", true},
                                          {"data/levels/one.bin", std::string("\0\1\2", 3), false, 0640},
                                          {"data/big.bin", big},
                                          {"empty.txt", ""},
                                      }));
    EXPECT_EQ(Unzip(archive.c_str(), out.c_str(), 0, 0, nullptr), 5);
    EXPECT_EQ(Get(out + "/readme.txt"), "hello");
    EXPECT_EQ(Get(out + "/data/levels/one.bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(Get(out + "/data/big.bin"), big);
    // Entries of size 0 write nothing; their directories come from the files in them.
    EXPECT_FALSE(Exists(out + "/empty.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(out + "/data"));
    struct stat st;
    ASSERT_EQ(stat((out + "/data/levels/one.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Log(), "");

    // The file layer's entry takes the folder first.
    std::filesystem::remove_all(out);
    EXPECT_EQ(UnzipToFolder(out.c_str(), archive.c_str(), 0, 0, nullptr), 5);
    EXPECT_EQ(Get(out + "/readme.txt"), "hello");
}

TEST_F(Unzipping, ArchivesThatCannotBeOpenedGiveZero)
{
    ASSERT_TRUE(WriteTestZip(archive, {{"a.txt", std::string(4000, 'a')}, {"b.txt", "bbb"}}));
    const std::string whole = Get(archive);
    struct Case {
        const char* what;
        std::string bytes;  // written over the archive; "-" for no file at all
    } cases[] = {
        {"missing", "-"},
        {"empty", ""},
        {"not a zip", "this is plain text, not an archive"},
        {"cut in its directory", whole.substr(0, whole.size() - 10)},
        {"cut in the data", whole.substr(0, whole.size() / 3)},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(archive);
        if (c.bytes != "-") Put(archive, c.bytes);
        EXPECT_EQ(Unzip(archive.c_str(), out.c_str(), 0, 0, nullptr), 0) << c.what;
        EXPECT_NE(Log().find("Unable to open " + archive + " for decompression\n"), std::string::npos) << c.what;
        EXPECT_FALSE(Exists(out)) << c.what;
    }
    EXPECT_EQ(Unzip(save.c_str(), out.c_str(), 0, 0, nullptr), 0);  // a directory
    EXPECT_EQ(Unzip(nullptr, out.c_str(), 0, 0, nullptr), 0);
}

TEST_F(Unzipping, RefusesNamesThatLeaveTheDestination)
{
    ASSERT_TRUE(WriteTestZip(archive, {
                                          {"../escaped1.txt", "x"},
                                          {"sub/../../escaped2.txt", "x"},
                                          {"/tmp-escaped3.txt", "x"},
                                          {"..\\escaped4.txt", "x"},
                                          {"sub\\..\\..\\escaped5.txt", "x"},
                                          {"..", "x"},
                                          {"kept.txt", "kept"},
                                          {"sub/./also..kept", "also"},
                                      }));
    const std::vector<std::string> before = FilesUnderRoot();
    EXPECT_EQ(Unzip(archive.c_str(), out.c_str(), 0, 0, nullptr), 8);
    EXPECT_EQ(Get(out + "/kept.txt"), "kept");
    EXPECT_EQ(Get(out + "/sub/also..kept"), "also");
    std::vector<std::string> after = FilesUnderRoot();
    // Exactly the two safe files were added, both inside the destination.
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    ASSERT_EQ(added.size(), 2u);
    for (const std::string& f : added) EXPECT_NE(("/" + f).find("/out/"), std::string::npos) << f;
    EXPECT_FALSE(Exists("/tmp-escaped3.txt"));
    size_t refusals = 0;
    for (size_t at = Log().find("UNZIP: Refused entry"); at != std::string::npos;
         at = Log().find("UNZIP: Refused entry", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 6u);
}

TEST(UnzipNames, OnlyNamesInsideTheFolderAreSafe)
{
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"a.txt", true},         {"a/b/c", true},         {"./a", true},          {"a..b", true},
        {"..a/b", true},         {"a/b..", true},         {"dir/", true},         {"", false},
        {"..", false},           {"../a", false},         {"a/..", false},        {"a/../b", false},
        {"/etc/passwd", false},  {"\\a", false},          {"a\\..\\b", false},    {"a/..\\b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Unzip_EntryNameIsSafe(c.name), c.safe) << c.name;
    EXPECT_FALSE(Unzip_EntryNameIsSafe(nullptr));
}

TEST_F(Unzipping, DamagedEntryIsNotWrittenAndTheWalkGoesOn)
{
    const std::string payload = "PAYLOAD-" + std::string(200, 'p') + "-END";
    ASSERT_TRUE(WriteTestZip(archive, {{"bad.bin", payload, false, 0, true}, {"good.txt", "fine"}}));
    std::string bytes = Get(archive);
    const size_t at = bytes.find("PAYLOAD-");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 20] ^= 0x55;  // the stored data no longer matches its checksum
    Put(archive, bytes);

    EXPECT_EQ(Unzip(archive.c_str(), out.c_str(), 0, 0, nullptr), 2);
    EXPECT_FALSE(Exists(out + "/bad.bin"));
    EXPECT_EQ(Get(out + "/good.txt"), "fine");
    EXPECT_NE(Log().find("UNZIP: Damaged compressed file entry bad.bin\n"), std::string::npos);
}

// The report names the entry, where it was to go and why it could not be
// written, one line each.
TEST_F(Unzipping, UnwritableEntryIsReportedAndTheWalkGoesOn)
{
    // A file stands where the entry needs a directory.
    Put(out + "/blocked", "file");
    ASSERT_TRUE(WriteTestZip(archive, {{"blocked/inner.txt", "x"}, {"free.txt", "y"}}));
    EXPECT_EQ(Unzip(archive.c_str(), out.c_str(), 0, 0, nullptr), 2);
    EXPECT_EQ(Get(out + "/free.txt"), "y");
    EXPECT_EQ(Get(out + "/blocked"), "file");
    EXPECT_NE(Log().find("UNZIP: Failed to write compressed file entry blocked/inner.txt to " + out +
                         "/blocked/inner.txt: Not a directory\n"),
              std::string::npos)
        << Log();

    // A destination the save area does not hold.
    const std::string elsewhere = root + "/elsewhere";
    EXPECT_EQ(Unzip(archive.c_str(), elsewhere.c_str(), 0, 0, nullptr), 2);
    EXPECT_FALSE(Exists(elsewhere + "/free.txt"));
    EXPECT_NE(Log().find("UNZIP: Failed to write compressed file entry free.txt to " + elsewhere +
                         "/free.txt: not a place in the save area\n"),
              std::string::npos)
        << Log();
}

TEST_F(Unzipping, NameBufferHoldsCutNamesUpToItsCapacity)
{
    ASSERT_TRUE(WriteTestZip(archive, {{"a.txt", "1"}, {"../x", "2"}, {"long-name.txt", "3"}, {"c", "4"}}));
    constexpr int32_t kStride = 24;
    std::vector<char> names(4 * kStride, '#');
    const std::string dest = "/d";  // short, so the cut is easy to state; nothing lands there
    EXPECT_EQ(Unzip(archive.c_str(), dest.c_str(), 3, kStride, names.data()), 4);
    EXPECT_STREQ(&names[0], "/d/a.txt");
    EXPECT_STREQ(&names[kStride], "");  // refused
    EXPECT_STREQ(&names[2 * kStride], "/d/long-name.txt");
    EXPECT_EQ(names[3 * kStride], '#');  // beyond the capacity
    std::vector<char> small(2 * 6, '#');
    EXPECT_EQ(Unzip(archive.c_str(), dest.c_str(), 2, 6, small.data()), 4);
    EXPECT_STREQ(&small[0], "/d/a.");  // at most stride - 1 characters
    EXPECT_STREQ(&small[6], "");
}

// Entries that all read the same deflated block: a hundred kilobytes that
// would unpack to gigabytes. The archive is refused before anything is
// written.
TEST_F(Unzipping, EntriesSharingTheirDataAreRefusedWhole)
{
    ASSERT_TRUE(WriteTestZip(archive, {{"kernel.bin", std::string(1 << 20, '\0')}}));
    const std::string whole = Get(archive);
    // The central directory's one entry, repeated under new names, all
    // pointing at the first local header.
    const size_t central = whole.find("PK\x01\x02");
    const size_t end = whole.find("PK\x05\x06");
    ASSERT_NE(central, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    auto put16 = [](std::string& s, size_t at, uint32_t v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [&](std::string& s, size_t at, uint32_t v) {
        put16(s, at, v & 0xFFFF);
        put16(s, at + 2, v >> 16);
    };
    const int kEntries = 40;
    std::string directory;
    for (int i = 0; i < kEntries; ++i) {
        std::string entry = whole.substr(central, 46);
        const std::string name = "k" + std::to_string(i) + ".bin";
        put16(entry, 28, static_cast<uint32_t>(name.size()));
        put16(entry, 30, 0);  // no extra field
        put16(entry, 32, 0);  // no comment
        directory += entry + name;
    }
    std::string tail = whole.substr(end, 22);
    put16(tail, 8, kEntries);
    put16(tail, 10, kEntries);
    put32(tail, 12, static_cast<uint32_t>(directory.size()));
    put32(tail, 16, static_cast<uint32_t>(central));
    put16(tail, 20, 0);
    Put(archive, whole.substr(0, central) + directory + tail);

    EXPECT_EQ(Unzip(archive.c_str(), out.c_str(), 0, 0, nullptr), 0);
    EXPECT_FALSE(Exists(out));
    EXPECT_NE(Log().find("UNZIP: Entries of " + archive + " overlap; nothing is unpacked\n"), std::string::npos);
    EXPECT_NE(Log().find("Unable to open " + archive + " for decompression\n"), std::string::npos);

    // The one entry as it was written unpacks as before.
    Put(archive, whole);
    EXPECT_EQ(Unzip(archive.c_str(), out.c_str(), 0, 0, nullptr), 1);
    EXPECT_EQ(Get(out + "/kernel.bin"), std::string(1 << 20, '\0'));
}

// An entry goes to its file piece by piece: one that inflates to far more
// than the memory at hand (a small archive of gigabytes of zeros) is not
// held whole. Blocks above 2 MB are refused here; the entry is 24 MB.
TEST_F(Unzipping, AnEntryLargerThanTheMemoryAtHandIsWrittenWhole)
{
    const std::string zeros(24u << 20, '\0');
    ASSERT_TRUE(WriteTestZip(archive, {{"bomb.bin", zeros}, {"after.txt", "next"}}));
    MemoryManagerSetBlockLimit(2u << 20);
    const int32_t entries = Unzip(archive.c_str(), out.c_str(), 0, 0, nullptr);
    MemoryManagerSetBlockLimit(0);
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(Get(out + "/bomb.bin"), zeros);
    EXPECT_EQ(Get(out + "/after.txt"), "next");
    EXPECT_EQ(Log(), "");
}

// Entries are put in place together, not one sync at a time; what lands is
// what one entry after another gives: an entry below a file an earlier entry
// wrote is refused as before, a file over a folder an earlier entry made
// too, permissions are kept, across more entries than one batch holds, and
// no temporary file is left.
TEST_F(Unzipping, ManyEntriesLandAsOneAfterAnotherWould)
{
    std::vector<ZipTestEntry> entries;
    entries.push_back({"blocker", "a file"});
    entries.push_back({"blocker/inner.txt", "refused"});
    entries.push_back({"dir/inside.txt", "in a folder"});
    entries.push_back({"dir", "a file over a folder"});
    for (int i = 0; i < 5000; ++i)
        entries.push_back({"many/d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".txt", std::to_string(i)});
    entries.push_back({"last.txt", "last", false, 0640});
    ASSERT_TRUE(WriteTestZip(archive, entries));

    EXPECT_EQ(Unzip(archive.c_str(), out.c_str(), 0, 0, nullptr), int32_t(entries.size()));
    EXPECT_EQ(Get(out + "/last.txt"), "last");
    struct stat st;
    ASSERT_EQ(stat((out + "/last.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Get(out + "/blocker"), "a file");
    EXPECT_EQ(Get(out + "/dir/inside.txt"), "in a folder");
    for (int i = 0; i < 5000; i += 499)
        EXPECT_EQ(Get(out + "/many/d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".txt"), std::to_string(i));
    EXPECT_EQ(Get(out + "/many/d39/f4999.txt"), "4999");
    int files = 0, temporaries = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
        if (!e.is_regular_file()) continue;
        ++files;
        if (e.path().extension() == ".tmp") ++temporaries;
    }
    EXPECT_EQ(files, 5000 + 3);
    EXPECT_EQ(temporaries, 0);
    EXPECT_NE(Log().find("UNZIP: Failed to write compressed file entry blocker/inner.txt to " + out +
                         "/blocker/inner.txt: Not a directory\n"),
              std::string::npos)
        << Log();
    EXPECT_NE(Log().find("UNZIP: Failed to write compressed file entry dir to " + out + "/dir: Is a directory\n"),
              std::string::npos)
        << Log();
}
