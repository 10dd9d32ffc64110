/*
 * Checks how the names a game uses turn into absolute paths in the save area or the bundle, and
 * which names turn into an empty string instead. SavePath and BundlePath run a resolver on a local
 * buffer and return its text, so a refusal is simply a comparison with "". Expected paths are
 * built from the fixture's temporary directories. Whitelist entries widen what a resolver accepts,
 * and the matching rules of such a list are also tried on a list built by hand.
 */
#include "foundation/io/file_paths.h"

#include <unistd.h>

#include <string>

#include "foundation/io/io_test_env.h"

namespace {

std::string SavePath(const char* path)
{
    // The buffer starts uninitialised, so returning it as a string relies on the resolver ending
    // the text even when it refuses the path.
    char out[kPathAreaSize];
    ResolveSavePath(out, path, sizeof out);
    return out;
}

std::string BundlePath(const char* path)
{
    char out[kPathAreaSize];
    ResolveBundlePath(out, path, sizeof out);
    return out;
}

class FilePaths : public IoTestEnv {};

}  // namespace

TEST_F(FilePaths, SaveAreaIsUnderTheTemporaryHome)
{
    EXPECT_EQ(save, home + "/Library/Application Support/" + GetBundleIdentifier() + "/");
    EXPECT_TRUE(Exists(save));
}

TEST_F(FilePaths, MapsGameNamesIntoSaveAreaAndBundle)
{
    // An absolute path inside the game directory is taken as if it were relative: its tail
    // Levels/One.dat moves to the save area.
    const std::string underGame = game + "Levels/One.dat";
    const struct {
        std::string path, save, bundle;
    } cases[] = {
        {"Save Data/Slot1.ini", save + "Save Data/Slot1.ini", game + "save_data/slot1.ini"},
        {"sub\\File.TXT", save + "sub/File.TXT", game + "sub/file.txt"},
        {"./a//b/../C.txt", save + "a/C.txt", game + "a/c.txt"},
        {underGame, save + "Levels/One.dat", game + "levels/one.dat"},
        {save + "kept/As Is.dat", save + "kept/As Is.dat", ""},
    };
    // Both sides tidy separators and dots first, so "./a//b/../C.txt" becomes a/C.txt. The save
    // side then keeps case and spaces, while the bundle side lowers the case and turns spaces into
    // underscores.
    for (const auto& c : cases) {
        EXPECT_EQ(SavePath(c.path.c_str()), c.save) << c.path;
        EXPECT_EQ(BundlePath(c.path.c_str()), c.bundle) << c.path;
    }
}

TEST_F(FilePaths, RefusesPathsThatLeaveTheSaveAreaAndTheBundle)
{
    // Several of these begin with an admitted directory or a harmless name, so a comparison of
    // prefixes made before the ".." parts are worked out would let them through. Backslashes have
    // to count as separators for the same reason.
    const std::string cases[] = {
        "../../etc/passwd",
        "..\\..\\..\\..\\..\\..\\etc\\passwd",
        "a/../../../../../../../../etc/passwd",
        "/etc/passwd",
        save + "../../../../etc/passwd",
        save + "..\\..\\other\\file",
        game + "../Info.plist",
        root + "/outside.txt",
    };
    for (const auto& path : cases) {
        EXPECT_EQ(SavePath(path.c_str()), "") << path;
        EXPECT_EQ(BundlePath(path.c_str()), "") << path;
    }
    EXPECT_EQ(SavePath(nullptr), "");
    EXPECT_EQ(BundlePath(nullptr), "");
}

TEST_F(FilePaths, MappingDoesNotDependOnTheProcessDirectory)
{
    // With a null buffer getcwd allocates the string, hence the free at the end. The directory
    // belongs to the whole process, so it is put back for the tests that follow.
    char* before = getcwd(nullptr, 0);
    for (const std::string& dir : {std::string("/"), root + "/Games", game, home}) {
        ASSERT_EQ(chdir(dir.c_str()), 0);
        EXPECT_EQ(SavePath("Save Data/Slot1.ini"), save + "Save Data/Slot1.ini") << dir;
        EXPECT_EQ(BundlePath("Save Data/Slot1.ini"), game + "save_data/slot1.ini") << dir;
        EXPECT_EQ(BundlePath((game + "Music/Song.ogg").c_str()), game + "music/song.ogg") << dir;
    }
    ASSERT_EQ(chdir(before), 0);
    free(before);
}

TEST_F(FilePaths, WhitelistedPathsMapToThemselves)
{
    const std::string chosen = root + "/Documents/chosen.txt";
    // Refused before the entry exists, which shows that the later success comes from the entry
    // alone.
    EXPECT_EQ(SavePath(chosen.c_str()), "");
    FileWhitelist_Add(&g_SaveWhitelist, chosen.c_str(), false);
    EXPECT_EQ(SavePath(chosen.c_str()), chosen);
    EXPECT_EQ(BundlePath(chosen.c_str()), "") << "each side has its own list";
    FileWhitelist_Add(&g_BundleWhitelist, chosen.c_str(), false);
    EXPECT_EQ(BundlePath(chosen.c_str()), chosen);
    EXPECT_EQ(SavePath((root + "/Documents/other.txt").c_str()), "") << "an exact entry admits only itself";
}

TEST_F(FilePaths, DirectoryEntriesCoverOnlyWhatLiesUnderThem)
{
    // The list starts as a null pointer, and its address is passed so that adding can set the
    // head.
    FileWhitelistEntry* list = nullptr;
    FileWhitelist_Add(&list, "/opt/workshop/1234", true);
    FileWhitelist_Add(&list, "/opt/exact.txt", false);
    const struct {
        const char* path;
        bool contains, containsDirectory;
    } cases[] = {
        {"/opt/workshop/1234/item/a.png", true, true},
        {"/opt/workshop/1234", true, true},
        {"/opt/workshop/12345/a.png", false, false},
        {"/opt/workshop/123", false, false},
        {"/opt/workshop", false, false},
        {"/opt/exact.txt", true, false},
        {"/opt/exact.txt.bak", false, false},
    };
    // A directory entry matches at whole path components: 1234 covers itself and what is below it,
    // but not 12345. An exact entry counts for Contains and never for ContainsDirectory.
    for (const auto& c : cases) {
        EXPECT_EQ(FileWhitelist_Contains(list, c.path), c.contains) << c.path;
        EXPECT_EQ(FileWhitelist_ContainsDirectory(list, c.path), c.containsDirectory) << c.path;
    }
    while (list) {
        // The link has to be read before its node is freed; the node and its path are separate
        // blocks.
        FileWhitelistEntry* next = list->next;
        MM_FREE(list->path);
        MM_FREE(list);
        list = next;
    }
}

TEST_F(FilePaths, SavePathsAreNotMovedAgainWhenTheGameSitsAboveTheSaveArea)
{
    // With the game directory set to the home, an absolute save path also lies under the game
    // directory. Treating it as a game path would append Library/Application Support a second
    // time.
    Shell_SetGameFilePath((home + "/game.ios").c_str());
    SetWorkingDirectory((home + "/").c_str());
    const std::string saveDir = GetSaveAreaDirectory();
    // Without this nesting the expectations below would prove nothing.
    ASSERT_EQ(saveDir.compare(0, home.size(), home), 0);
    EXPECT_EQ(SavePath("slot.dat"), saveDir + "slot.dat");
    EXPECT_EQ(SavePath((saveDir + "slot.dat").c_str()), saveDir + "slot.dat");
}

TEST_F(FilePaths, PathsTooLongForTheAreaMapToNothing)
{
    const std::string longName(kPathAreaSize, 'x');
    EXPECT_EQ(SavePath(longName.c_str()), "");
    EXPECT_EQ(BundlePath(longName.c_str()), "");
    // The name alone has 19 characters, so it cannot fit in 16 bytes. The result must be empty,
    // since a shortened path would name a different file.
    char small[16];
    ResolveSavePath(small, "Save Data/Slot1.ini", sizeof small);
    EXPECT_STREQ(small, "");
}
