/*
 * Checks reading, writing and deleting files by name in two places, the save area and the game's
 * bundle, and which names are refused. Names given to the area functions are relative, and the
 * tests compare the results with the real files underneath. Files outside both places stay closed
 * until their path is added to the bundle whitelist. The remaining tests cover the helpers that
 * split names, create folder trees and remove them.
 */
#include "foundation/io/file_io.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "foundation/io/file_paths.h"
#include "foundation/io/io_test_env.h"

namespace {

// The paths from IoTestEnv are joined in two ways: save and game already end in a separator, while
// root needs one added.
class FileIo : public IoTestEnv {};

// Takes the length from the caller, so zero bytes inside the block are kept.
std::string Bytes(const uint8_t* block, int32_t len) { return std::string(reinterpret_cast<const char*>(block), len); }

}  // namespace

TEST_F(FileIo, SavesCreatesDirectoriesLoadsAndDeletes)
{
    // The explicit length keeps the zero byte in the middle, where a plain literal would end after
    // "a".
    const std::string data("a\0b\xff", 4);
    ASSERT_TRUE(SaveFileToSaveArea("Slots/Deep Dir/one.bin", data.data(), 4));
    EXPECT_EQ(Get(save + "Slots/Deep Dir/one.bin"), data);
    EXPECT_TRUE(FileExistsInSaveArea("Slots/Deep Dir/one.bin"));
    EXPECT_TRUE(FileExists("Slots/Deep Dir/one.bin"));
    EXPECT_FALSE(FileExistsInBundle("Slots/Deep Dir/one.bin"));

    int32_t len = -1;
    MMBlock block(LoadFileFromSaveArea("Slots/Deep Dir/one.bin", &len));
    ASSERT_NE(block.ptr, nullptr);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(block.ptr), len), data);

    EXPECT_TRUE(DeleteFileInSaveArea("Slots/Deep Dir/one.bin"));
    EXPECT_FALSE(FileExists("Slots/Deep Dir/one.bin"));
    // Deleting a file that is already gone reports failure.
    EXPECT_FALSE(DeleteFileInSaveArea("Slots/Deep Dir/one.bin"));
}

TEST_F(FileIo, ReadsBundleFilesByTheirStoredLowerCaseNames)
{
    Put(game + "data/level_1.txt", "level one");
    // The name asked for is mapped before the lookup: capitals become lower case and the space
    // becomes an underscore, giving "data/level_1.txt".
    EXPECT_TRUE(FileExistsInBundle("Data/Level 1.txt"));
    EXPECT_FALSE(FileExistsInSaveArea("Data/Level 1.txt"));
    int32_t len = 0;
    MMBlock block(LoadFileFromBundle("Data/Level 1.txt", &len));
    ASSERT_NE(block.ptr, nullptr);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(block.ptr), len), "level one");

    // A name that already is a file of the game or of the save area is read
    // as it stands.
    Put(save + "mapped.txt", "from save");
    MMBlock mapped(LoadFileFromBundle((save + "mapped.txt").c_str(), &len));
    ASSERT_NE(mapped.ptr, nullptr);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(mapped.ptr), len), "from save");
}

TEST_F(FileIo, ReadsNothingOutsideTheRules)
{
    const std::string outside = root + "/outside.txt";
    Put(outside, "secret");
    int32_t len = 0;
    // The same file is named in three ways: by its full path, and by climbing out of the folder
    // with forward slashes and with backslashes.
    for (const std::string& name : {outside, std::string("../../../../outside.txt"), std::string("..\\..\\..\\..\\outside.txt")}) {
        EXPECT_EQ(LoadFileFromBundle(name.c_str(), &len), nullptr) << name;
        EXPECT_EQ(LoadFileFromSaveArea(name.c_str(), &len), nullptr) << name;
        EXPECT_FALSE(FileExists(name.c_str())) << name;
    }
    EXPECT_FALSE(SaveFileToSaveArea("../../../../outside.txt", "x", 1));
    EXPECT_EQ(Get(outside), "secret");

    // Once its full path is on the whitelist, the file refused above can be read through the
    // bundle loader. The refusals must be checked before this.
    FileWhitelist_Add(&g_BundleWhitelist, outside.c_str(), false);
    MMBlock chosen(LoadFileFromBundle(outside.c_str(), &len));
    ASSERT_NE(chosen.ptr, nullptr);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(chosen.ptr), len), "secret");
}

TEST_F(FileIo, NeverReadsADirectoryAsAFile)
{
    std::filesystem::create_directories(save + "folder");
    std::filesystem::create_directories(game + "folder");
    // Starts from a value that is not zero, to show that a failed load sets the length to 0.
    int32_t len = 7;
    EXPECT_EQ(LoadFileFromSaveArea("folder", &len), nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(LoadFileFromBundle("folder", &len), nullptr);
    EXPECT_EQ(_ReadFile((save + "folder").c_str(), &len), nullptr);
    EXPECT_TRUE(FileExistsInSaveArea("folder")) << "existence counts directories";
    EXPECT_FALSE(SaveFileToSaveArea("folder", "x", 1));
}

TEST_F(FileIo, EmptyFilesReadAsAZeroLengthBlock)
{
    Put(save + "empty.dat", "");
    int32_t len = -1;
    MMBlock block(LoadFileFromSaveArea("empty.dat", &len));
    ASSERT_NE(block.ptr, nullptr);
    EXPECT_EQ(len, 0);
    // The block of an empty file is not null, which sets it apart from a failed load, and it has a
    // readable zero byte even though its length is 0.
    EXPECT_EQ(static_cast<uint8_t*>(block.ptr)[0], 0);
}

TEST_F(FileIo, WriteFailuresAreReported)
{
    struct stat st;
    // On Linux, /dev/full can be opened, but writes to it fail as if the disk were full.
    if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    const std::string data(100000, 'x');
    EXPECT_FALSE(_WriteFile("/dev/full", data.data(), static_cast<int32_t>(data.size())));
    // Unlike SaveFileToSaveArea, this call does not create the missing folders.
    EXPECT_FALSE(_WriteFile((root + "/no/such/dir/file").c_str(), "x", 1));
    EXPECT_TRUE(_WriteFile((root + "/ok.bin").c_str(), "x", 1));
}

TEST(FileNames, SplitsNames)
{
    // Either slash separates folders, and a single leading slash leaves an empty directory. The
    // dot is looked for in the whole name, so "dir.v2/file" gives ".v2/file" as its extension. The
    // drive is the name unchanged.
    const struct {
        const char *name, *directory, *file, *extension;
    } cases[] = {
        {"a/b/c.txt", "a/b", "c.txt", ".txt"},
        {"c.txt", "", "c.txt", ".txt"},
        {"/c.txt", "", "c.txt", ".txt"},
        {"a\\b\\c", "a\\b", "c", ""},
        {"dir.v2/file", "dir.v2", "file", ".v2/file"},
        {"a/b/", "a/b", "", ""},
    };
    for (const auto& c : cases) {
        MMBlock dir(GetFileDirectory(c.name)), file(GetFileName(c.name)), ext(GetFileExtension(c.name)),
            drive(GetFileDrive(c.name));
        EXPECT_STREQ(dir.text(), c.directory) << c.name;
        EXPECT_STREQ(file.text(), c.file) << c.name;
        EXPECT_STREQ(ext.text(), c.extension) << c.name;
        EXPECT_STREQ(drive.text(), c.name);
    }
    MMBlock tmp(GetTempDirectory());
    ASSERT_NE(tmp.ptr, nullptr);
    EXPECT_EQ(tmp.text()[strlen(tmp.text()) - 1], '/');
}

TEST_F(FileIo, CreatesDirectoryTreesParentFirst)
{
    std::string target = root + "/made/one/two/";
    // A writable buffer is needed, because CreateDirectoryTree changes the path it is given.
    char path[kPathAreaSize];
    strcpy(path, target.c_str());
    EXPECT_TRUE(CreateDirectoryTree(path));
    EXPECT_EQ(std::string(path), root + "/made/one/two") << "the trailing separator is cut";
    EXPECT_TRUE(std::filesystem::is_directory(root + "/made/one/two"));
    // The first call cut the separator from the buffer, so the full target is copied in again.
    strcpy(path, target.c_str());
    EXPECT_TRUE(CreateDirectoryTree(path)) << "an existing directory";

    char shortPath[] = "ab";
    EXPECT_TRUE(CreateDirectoryTree(shortPath));
    char empty[] = "";
    EXPECT_FALSE(CreateDirectoryTree(empty));
    EXPECT_FALSE(CreateDirectoryTree(nullptr));

    // A plain file stands where the parent folder would have to be, so the tree cannot be made.
    Put(root + "/blocker", "file");
    strcpy(path, (root + "/blocker/sub").c_str());
    EXPECT_FALSE(CreateDirectoryTree(path));
}

TEST_F(FileIo, RemoveDirectoryTakesItsContents)
{
    // The folder holds a subfolder with a file, so removing it takes more than rmdir, which
    // refuses a folder that is not empty.
    Put(root + "/gone/a/b.txt", "x");
    RemoveDirectory((root + "/gone").c_str());
    EXPECT_FALSE(Exists(root + "/gone"));
}
