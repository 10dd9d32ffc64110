// Files replaced whole: what the folder holds before, during and after a
// replacement, appending, modes and links, failures that keep the old file,
// and names that cannot be replaced (devices).
#include "foundation/io/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "support/file_size_limit.h"

namespace {

// Gives each test a new folder of its own, so that Names can be compared with the exact set of
// files expected. The file at path does not exist until a test makes it.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and
        // not a string literal.
        char pattern[] = "/tmp/atomic_fileXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/save.dat";
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed removal without throwing out of the
        // teardown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // The temporary stream closes at the end of the statement, so the bytes are in the file when
    // this returns. An existing file is overwritten.
    static void Put(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    // Returns no value for a missing file, which keeps it distinct from an empty one.
    static std::optional<std::string> Get(const std::string& p) {
        if (!std::filesystem::exists(p)) return std::nullopt;
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Hidden names are included, so a temporary file left behind shows up in the comparison.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }
    // Stops at the first step that fails. Without a successful commit, the destructor of f clears
    // the temporary file away, as the tests below check.
    static bool WriteWhole(const char* p, const std::string& bytes, bool keep = false) {
        AtomicFile f;
        return f.Open(p, keep) && f.Write(bytes.data(), bytes.size()) && f.Commit();
    }

    std::string dir, path;
};

TEST_F(AtomicFileTest, ReplacesTheFileWholeAndLeavesNothingBesideIt) {
    struct Case {
        const char* what;
        std::optional<std::string> old;
        bool keep;
        std::string written;
        std::string result;
    };
    const Case cases[] = {
        {"a new file", std::nullopt, false, "abc", "abc"},
        {"replacing", std::string("old bytes, longer"), false, "new", "new"},
        {"replacing with nothing", std::string("old"), false, "", ""},
        {"appending", std::string("old"), true, "+more", "old+more"},
        {"appending to no file", std::nullopt, true, "x", "x"},
        {"binary bytes", std::nullopt, false, std::string("\0\xff\n\r", 4), std::string("\0\xff\n\r", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from its own old state; without this, the file from the case before
        // would still be there for "a new file" and "appending to no file".
        std::filesystem::remove(path);
        if (c.old) Put(path, *c.old);
        EXPECT_TRUE(WriteWhole(path.c_str(), c.written, c.keep));
        EXPECT_EQ(Get(path), c.result);
        EXPECT_EQ(Names(), std::set<std::string>{"save.dat"});
    }
}

TEST_F(AtomicFileTest, TheOldFileStaysUntilTheCommit) {
    Put(path, "old");
    {
        AtomicFile f;
        ASSERT_TRUE(f.Open(path.c_str()));
        ASSERT_TRUE(f.Write("new", 3));
        EXPECT_EQ(Get(path), "old");
        // The new bytes wait in a hidden file of the same folder.
        EXPECT_EQ(Names().size(), 2u);
        // A search from the end limited to position 0 matches only at the start, so this tests for
        // the prefix ".save.dat.".
        for (const std::string& n : Names())
            if (n != "save.dat") { EXPECT_EQ(n.rfind(".save.dat.", 0), 0u) << n; }
        f.Discard();
        EXPECT_EQ(Get(path), "old");
        EXPECT_EQ(Names(), std::set<std::string>{"save.dat"});
        // After Discard there is nothing left to commit, and the call must say so.
        EXPECT_FALSE(f.Commit());
    }
    {
        // Here the object simply goes out of scope, which has to drop the new bytes just as
        // Discard does.
        AtomicFile f;
        ASSERT_TRUE(f.Open(path.c_str()));
        ASSERT_TRUE(f.Write("dropped", 7));
    }  // never committed
    EXPECT_EQ(Get(path), "old");
    EXPECT_EQ(Names(), std::set<std::string>{"save.dat"});

    // A formatted stream reaches the file at the commit, not before.
    AtomicFile f;
    ASSERT_TRUE(f.Open(path.c_str()));
    ASSERT_NE(f.Stream(), nullptr);
    fprintf(f.Stream(), "%d-%s", 42, "text");
    EXPECT_EQ(Get(path), "old");
    // The text may still sit in the stream's buffer, so the commit has to write it out before the
    // file is replaced.
    EXPECT_TRUE(f.Commit());
    EXPECT_EQ(Get(path), "42-text");
}

TEST_F(AtomicFileTest, KeepsTheModeAndWritesThroughLinks) {
    Put(path, "old");
    // An unusual mode, so that it cannot be mistaken for the 0644 of a new file or the 0600 that
    // mkstemp gives.
    chmod(path.c_str(), 0604);
    ASSERT_TRUE(WriteWhole(path.c_str(), "new"));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);

    // A new file gets the usual mode for the process's mask.
    const mode_t mask = umask(022);
    ASSERT_TRUE(WriteWhole((dir + "/fresh.dat").c_str(), "x"));
    umask(mask);
    ASSERT_EQ(stat((dir + "/fresh.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // A link stays a link; the file it names is replaced.
    const std::string link = dir + "/link.dat";
    // The target is relative and so is resolved from the link's own folder.
    ASSERT_EQ(symlink("save.dat", link.c_str()), 0);
    ASSERT_TRUE(WriteWhole(link.c_str(), "through the link"));
    // is_symlink looks at the link itself; a replacement that renamed over the link's name would
    // leave a plain file here.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Get(path), "through the link");
}

TEST_F(AtomicFileTest, AFailedWriteKeepsTheOldFile) {
    Put(path, "old");
    // A disk that takes no more than 16 bytes.
    bool written;
    {
        // The 100 bytes cannot fit within the limit of 16. The inner block ends the life of the
        // limit before the checks run, which is why the result is kept outside it.
        FileSizeLimit full(16);
        written = WriteWhole(path.c_str(), std::string(100, 'n'));
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(Get(path), "old");
    EXPECT_EQ(Names(), std::set<std::string>{"save.dat"});

    AtomicFile f;
    EXPECT_FALSE(f.Open(dir.c_str()));
    // errno is read straight after the failed Open, before another call can change it.
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(f.Open((dir + "/no/such/folder/file").c_str()));
    EXPECT_FALSE(f.Open(""));
    // None of the opens succeeded, so the object has no file and must refuse the bytes.
    EXPECT_FALSE(f.Write("x", 1));
}

TEST_F(AtomicFileTest, DevicesAreWrittenInPlace) {
    struct stat st;
    if (stat("/dev/null", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/null";
    // Renaming a new file over the name would turn the device into a plain file, so the type is
    // checked again after the write.
    EXPECT_TRUE(WriteWhole("/dev/null", "gone"));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The temporary files of writers that are gone are removed; names of other
// patterns, those of live processes and whatever lies behind links stay.
TEST_F(AtomicFileTest, StaleTemporaryFilesOfGoneWritersAreRemoved) {
    // A child that exits at once supplies the process id of a writer that is gone.
    const pid_t gone = fork();
    // _exit skips the exit handlers and stream buffers that the child copied from the test
    // program.
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    int status = 0;
    // Until it is waited for, an ended child keeps its process id and would still look present.
    waitpid(gone, &status, 0);
    const std::string dead = std::to_string(gone), live = std::to_string(getpid());
    std::filesystem::create_directories(dir + "/deep/er");
    const std::string outside = dir + "-outside";
    std::filesystem::create_directories(outside);
    Put(outside + "/.far.dat." + dead + "-0.tmp", "x");
    // The folder behind the link holds a stale name that would match, so its survival shows that
    // the search does not go through links.
    std::filesystem::create_directory_symlink(outside, dir + "/link");
    struct Case {
        std::string name;
        bool removed;
    };
    // A name to be removed has the form dot, file name, dot, process id, hyphen, serial, ".tmp".
    // If the file name itself begins with a dot, as in ".hidden", the result starts with two. The
    // refused names each break one part of the form or belong to a process that exists.
    const Case cases[] = {
        {".save.dat." + dead + "-0.tmp", true},
        {"deep/er/.a." + dead + "-123.tmp", true},
        {"..hidden." + dead + "-4.tmp", true},
        {".save.dat." + live + "-0.tmp", false},  // this process is writing it
        {".save.dat.1-0.tmp", false},              // a process that is there
        {"save.dat." + dead + "-0.tmp", false},    // not hidden
        {".save.dat." + dead + ".tmp", false},     // no serial
        {".save.dat." + dead + "-0.tmp.bak", false},
        {".save.dat.x" + dead + "-0.tmp", false},
        {"." + dead + "-0.tmp", false},  // no name
        {".save.dat.tmp", false},
    };
    for (const Case& c : cases) Put(dir + "/" + c.name, "x");
    AtomicFile_RemoveStale(dir.c_str());
    for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(dir + "/" + c.name), !c.removed) << c.name;
    EXPECT_TRUE(std::filesystem::exists(outside + "/.far.dat." + dead + "-0.tmp")) << "links are not followed";
    std::error_code ec;
    // This folder lies beside the test's own folder, so TearDown does not remove it.
    std::filesystem::remove_all(outside, ec);
    EXPECT_EQ(AtomicFile_RemoveStale((dir + "/missing").c_str()), 0);
}

}  // namespace
