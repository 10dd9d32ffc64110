/*
 * Checks where the program finds its directories and how it handles paths: the save area under
 * HOME, the game file's directory, standardised paths, deletion and the lookup of an application
 * bundle. The ShellPaths fixture moves HOME into a fresh temporary directory. The save directories
 * are cached, so a test that changes HOME or the sandbox variable calls
 * Shell_InvalidatePathCaches() before asking again. One test starts a copy of this program from
 * inside a bundle. The last one covers the trimming of strings.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/memory_manager.h"
#include "platform/bundle.h"

namespace {

// HOME in a temporary directory; restores everything it changes.
class ShellPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the name it picks over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/runner-shell-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Copied before setenv, which may invalidate the pointer getenv returned. hadHome tells an
        // unset HOME from an empty one, so TearDown can unset it again.
        if (const char* h = getenv("HOME")) oldHome = h, hadHome = true;
        setenv("HOME", root.c_str(), 1);
        unsetenv("APP_SANDBOX_CONTAINER_ID");
    }
    void TearDown() override
    {
        unsetenv("APP_SANDBOX_CONTAINER_ID");
        SetWorkingDirectory(nullptr);
        Shell_SetGameFilePath(nullptr);
        if (hadHome) setenv("HOME", oldHome.c_str(), 1);
        else unsetenv("HOME");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string Standard(const char* path)
    {
        char out[kPathAreaSize];
        EXPECT_TRUE(StandardisePath(path, out, sizeof out)) << path;
        return out;
    }
    std::string root, oldHome;
    bool hadHome = false;
};

}  // namespace

TEST_F(ShellPaths, SaveAreaIsMadeUnderHome)
{
    const std::string id = GetBundleIdentifier();
    ASSERT_FALSE(id.empty());
    Shell_InvalidatePathCaches();
    const std::string expected = root + "/Library/Application Support/" + id;
    EXPECT_EQ(GetSaveDirectory(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected)) << "created when missing";
    EXPECT_EQ(GetSaveAreaDirectory(), expected + "/");

    setenv("APP_SANDBOX_CONTAINER_ID", "whatever-value", 1);
    Shell_InvalidatePathCaches();
    const std::string sandboxed =
        root + "/Library/Containers/" + id + "/Data/Library/Application Support/" + id;
    EXPECT_EQ(GetSaveDirectory(), sandboxed) << "the bundle identifier, not the variable's value";
    EXPECT_EQ(GetSaveAreaDirectory(), sandboxed + "/");
    EXPECT_TRUE(std::filesystem::is_directory(sandboxed));
}

// A save cut short by a kill leaves its temporary file beside the target:
// the next start's opening of the save area removes it (and only it).
TEST_F(ShellPaths, OpeningTheSaveAreaRemovesTemporaryFilesOfSavesCutShort)
{
    const std::string area = root + "/Library/Application Support/" + GetBundleIdentifier() + "/";
    std::filesystem::create_directories(area + "slots");
    // Gets a process id that no running process holds: the child exits at once and is waited for,
    // since until then its id would still count as in use. _exit keeps the child from running the
    // parent's exit handlers and flushing its copied buffers.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    int status = 0;
    waitpid(gone, &status, 0);
    // A temporary file is named with a dot, its target, the process id, a number and .tmp. The id
    // decides: that of an ended process marks a leftover, that of this process a save still being
    // made. The last name lacks the leading dot and the id and so is left alone.
    const std::string stale = area + ".save.dat." + std::to_string(gone) + "-0.tmp";
    const std::string staleInFolder = area + "slots/.slot1.ini." + std::to_string(gone) + "-7.tmp";
    const std::string own = area + ".save.dat." + std::to_string(getpid()) + "-1.tmp";
    const std::string notOurs = area + "save.dat.tmp";
    for (const std::string& p : {stale, staleInFolder, own, notOurs}) std::ofstream(p) << "x";
    Shell_InvalidatePathCaches();
    GetSaveAreaDirectory();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(staleInFolder));
    EXPECT_TRUE(std::filesystem::exists(own)) << "a save this process is making";
    EXPECT_TRUE(std::filesystem::exists(notOurs));
}

TEST_F(ShellPaths, DirectoriesAreKeptInStandardForm)
{
    // Paths are compared by their beginnings, so every directory they are
    // compared with must be standard too.
    setenv("HOME", (root + "//./").c_str(), 1);
    Shell_InvalidatePathCaches();
    EXPECT_EQ(std::string(GetSaveAreaDirectory()), root + "/Library/Application Support/" + GetBundleIdentifier() + "/");
    // The path is standardised and the file name goes: /games/x/game.ios leaves /games/x/.
    Shell_SetGameFilePath("/games//x/./sub/../game.ios");
    EXPECT_STREQ(GetGameFileDirectory(), "/games/x/");
    SetWorkingDirectory("/games/x/./y/..");
    EXPECT_STREQ(GetWorkingDirectory(), "/games/x/");
    // The root already ends in a slash and must not become //.
    SetWorkingDirectory("/");
    EXPECT_STREQ(GetWorkingDirectory(), "/");
}

TEST_F(ShellPaths, GameDirectoryComesFromTheGameFile)
{
    Shell_SetGameFilePath(nullptr);
    EXPECT_STREQ(GetGameFileDirectory(), "/");
    Shell_SetGameFilePath("/games/x/game.ios");
    EXPECT_STREQ(GetGameFileDirectory(), "/games/x/");
    EXPECT_STREQ(Shell_GetGameFilePath(), "/games/x/game.ios");

    // A relative game file is taken against the directory the program started in.
    char* cwd = getcwd(nullptr, 0);
    // The directory is changed to give the relative names a known base, and changed back before
    // TearDown deletes it.
    ASSERT_EQ(chdir(root.c_str()), 0);
    Shell_SetGameFilePath("sub/game.ios");
    EXPECT_EQ(std::string(GetGameFileDirectory()), root + "/sub/");
    Shell_SetGameFilePath("game.ios");
    EXPECT_EQ(std::string(GetGameFileDirectory()), root + "/");
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
}

TEST_F(ShellPaths, StandardisesAgainstTheWorkingDirectory)
{
    Shell_SetGameFilePath("/games/x/game.ios");
    EXPECT_EQ(Standard("a/b.txt"), "/games/x/a/b.txt") << "the game file directory while none is set";
    SetWorkingDirectory("/work/dir");
    EXPECT_STREQ(GetWorkingDirectory(), "/work/dir/");
    // Relative paths are put after /work/dir, then the parts are resolved as text: .. takes away
    // one part, so ../up.txt gives /work/up.txt, and at the root it has no effect. A final slash
    // is dropped, an empty path is the directory itself, and a backslash is an ordinary character.
    const struct {
        const char *path, *standard;
    } cases[] = {
        {"a/b.txt", "/work/dir/a/b.txt"},
        {"../up.txt", "/work/up.txt"},
        {"./a/./b//c/", "/work/dir/a/b/c"},
        {"/abs//x/../y", "/abs/y"},
        {"/../../z", "/z"},
        {"", "/work/dir"},
        {"a\\b", "/work/dir/a\\b"},
    };
    for (const auto& c : cases) EXPECT_EQ(Standard(c.path), c.standard) << c.path;

    // The path needs 17 characters and a terminator, so it cannot fit in 8 bytes.
    char small[8];
    EXPECT_FALSE(StandardisePath("/long/enough/path", small, sizeof small));
    EXPECT_STREQ(small, "") << "never cut to a different path";
    SetWorkingDirectory(nullptr);
    EXPECT_EQ(GetWorkingDirectory(), nullptr);
}

TEST_F(ShellPaths, CurrentTemporaryAndExecutable)
{
    // This block belongs to the caller and goes back through MM_FREE, while the one from getcwd
    // comes from malloc and needs free; the two must not be swapped.
    char* cwd = GetCurrentDirectory();
    ASSERT_NE(cwd, nullptr);
    char* real = getcwd(nullptr, 0);
    EXPECT_STREQ(cwd, real);
    free(real);
    MM_FREE(cwd);

    setenv("TMPDIR", root.c_str(), 1);
    EXPECT_EQ(std::string(GetTemporaryDirectory()), root + "/");
    unsetenv("TMPDIR");
    EXPECT_STREQ(GetTemporaryDirectory(), "/tmp/");

    EXPECT_EQ(GetExecutablePath()[0], '/');
    EXPECT_NE(strstr(GetExecutablePath(), "test_platform"), nullptr);
}

TEST_F(ShellPaths, DeletesFilesAndDirectoryTrees)
{
    std::filesystem::create_directories(root + "/tree/a/b");
    FILE* f = fopen((root + "/tree/a/b/file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ShellDeleteFile((root + "/tree").c_str());
    EXPECT_FALSE(std::filesystem::exists(root + "/tree"));
    // A null path and a path that does not exist must both simply return.
    ShellDeleteFile(nullptr);
    ShellDeleteFile((root + "/never-there").c_str());
}

TEST(Bundle, FindsContentsFromTheProgramPath)
{
    // The program must lie in Contents/MacOS of a folder whose name is more than just .app.
    // Otherwise the answer is false and the output is made empty, as in the last four rows.
    const struct {
        const char *exe, *contents;
    } cases[] = {
        {"/Applications/My Game.app/Contents/MacOS/My Game", "/Applications/My Game.app/Contents/"},
        {"/x/Game.app/Contents/MacOS/runner", "/x/Game.app/Contents/"},
        {"/x/build/runner", ""},
        {"/x/Contents/MacOS/runner", ""},
        {"/x/.app/Contents/MacOS/runner", ""},
        {"runner", ""},
    };
    for (const auto& c : cases) {
        char out[kPathAreaSize];
        EXPECT_EQ(Bundle_FindContentsDirectory(c.exe, out, sizeof out), c.contents[0] != 0) << c.exe;
        EXPECT_STREQ(out, c.contents) << c.exe;
    }
}

TEST(Bundle, ReadsStringsFromInfoPlist)
{
    const std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>CFBundleIdentifier</key>\n\t<string>com.zarngames.skorvania</string>\n"
        "\t<key>CFBundleShortVersionString</key><string>1.0 &amp; &lt;beta&gt;</string>\n"
        "\t<key>Empty</key>\n\t<string/>\n"
        "\t<key>NotAString</key>\n\t<true/>\n"
        "</dict>\n</plist>\n";
    // An empty string element gives an empty string, while a value of another type or a missing
    // key gives null. Entities are decoded, so an escaped ampersand in the version reads as a
    // plain one.
    const struct {
        const char *key, *value;
    } cases[] = {
        {"CFBundleIdentifier", "com.zarngames.skorvania"},
        {"CFBundleShortVersionString", "1.0 & <beta>"},
        {"Empty", ""},
        {"NotAString", nullptr},
        {"Missing", nullptr},
    };
    for (const auto& c : cases) {
        char* v = Bundle_ReadPlistString(plist.data(), plist.size(), c.key);
        if (c.value) {
            ASSERT_NE(v, nullptr) << c.key;
            EXPECT_STREQ(v, c.value);
        } else {
            EXPECT_EQ(v, nullptr) << c.key;
        }
        MM_FREE(v);
    }
    // A value cut off by the end of the data is not read past it.
    const std::string cut = "<key>CFBundleIdentifier</key><string>com.cut";
    EXPECT_EQ(Bundle_ReadPlistString(cut.data(), cut.size(), "CFBundleIdentifier"), nullptr);
}

TEST(Bundle, OutsideABundleTheProgramNameNamesTheSaveArea)
{
    EXPECT_STREQ(GetBundleContentsDirectory(), "");
    EXPECT_STREQ(GetBundleResourceDirectory(), "");
    EXPECT_STREQ(GetBundleIdentifier(), "test_platform");
}

// Runs a copy of this test program from inside a bundle; the copy checks what
// it finds (the part below that reads RUNNER_BUNDLE_CHECK).
TEST_F(ShellPaths, InsideABundleInfoPlistNamesTheSaveArea)
{
    // The same test runs in both processes. In the copy the variable is set, and the return below
    // keeps it from making and starting yet another copy.
    if (const char* expected = getenv("RUNNER_BUNDLE_CHECK")) {
        const std::string contents = std::string(expected) + "/Contents/";
        EXPECT_EQ(std::string(GetBundleContentsDirectory()), contents);
        EXPECT_EQ(std::string(GetBundleResourceDirectory()), contents + "Resources/");
        EXPECT_STREQ(GetBundleIdentifier(), "com.example.bundled");
        EXPECT_STREQ(GetBundleShortVersion(), "2.5");
        EXPECT_EQ(std::string(GetSaveAreaDirectory()), root + "/Library/Application Support/com.example.bundled/");
        return;
    }
    const std::string app = root + "/Bundled Game.app";
    std::filesystem::create_directories(app + "/Contents/MacOS");
    std::filesystem::create_directories(app + "/Contents/Resources");
    std::filesystem::copy_file(GetExecutablePath(), app + "/Contents/MacOS/Bundled Game");
    FILE* f = fopen((app + "/Contents/Info.plist").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("<plist><dict><key>CFBundleIdentifier</key><string>com.example.bundled</string>"
          "<key>CFBundleShortVersionString</key><string>2.5</string></dict></plist>",
          f);
    fclose(f);
    // The quotes are needed for the space in the bundle's name. The filter must match the name of
    // this test, or the copy would run no check at all.
    const std::string command = "RUNNER_BUNDLE_CHECK='" + app + "' HOME='" + root + "' '" + app +
                                "/Contents/MacOS/Bundled Game' --gtest_filter=ShellPaths.InsideABundle* > '" + root +
                                "/out.txt' 2>&1";
    // A failed check in the copy makes its exit status nonzero, and its output is then shown here.
    const int status = system(command.c_str());
    std::ifstream in(root + "/out.txt");
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << output;
}

TEST(StringTrim, TrimsBlanksAndControlsKeepsCharacters)
{
    // Bytes of non-ASCII UTF-8 characters are negative where char is signed, so a plain comparison
    // with the blank would take them for control characters and trim them.
    struct {
        const char* name;
        const char* text;
        const char* want;
    } cases[] = {
        {"blanks and tabs", " \t value \t\r\n", "value"},
        {"inner blanks kept", "  a b  ", "a b"},
        {"only spaces", " \t ", ""},
        {"empty", "", ""},
        {"non-ASCII at the ends kept", " caf\xc3\xa9 ", "caf\xc3\xa9"},
        {"non-ASCII first", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
    };
    // Every call takes the pointer the one before left, hence the null at the start; a null text
    // at the end leaves it null again.
    char* owned = nullptr;
    for (const auto& c : cases) {
        const std::string before = c.text;
        StringTrimCopy(&owned, c.text);
        ASSERT_NE(owned, nullptr) << c.name;
        EXPECT_STREQ(owned, c.want) << c.name;
        EXPECT_EQ(before, c.text) << c.name << ": the given text is left alone";
    }
    StringTrimCopy(&owned, nullptr);
    EXPECT_EQ(owned, nullptr);
}
