// zip_unzip called as game code calls it: where the archive is looked for,
// where its entries land, and the answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_test_support.h"
#include "foundation/io/zip_test_util.h"

namespace {

class ZipUnzip : public FileBuiltinTest {
protected:
    // Three files and one directory entry.
    bool WriteArchive(const std::string& path)
    {
        return WriteTestZip(path, {{"one.txt", "1"}, {"dir/", "", true}, {"dir/two.txt", "22"}, {"dir/Three.TXT", "333"}});
    }
};

}  // namespace

TEST_F(ZipUnzip, ExtractsIntoTheSaveAreaFromEitherPlace)
{
    const struct {
        const char* what;
        std::string archivePath;  // where the archive is put
    } cases[] = {
        {"save area", save + "pack.zip"},
        {"bundle", game + "pack.zip"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteArchive(c.archivePath)) << c.what;
        EXPECT_EQ(Real("zip_unzip", {S("pack.zip"), S("Unpacked Here")}), 4) << c.what;
        EXPECT_EQ(Get(save + "Unpacked Here/one.txt"), "1") << c.what;
        EXPECT_EQ(Get(save + "Unpacked Here/dir/two.txt"), "22") << c.what;
        EXPECT_EQ(Get(save + "Unpacked Here/dir/Three.TXT"), "333") << c.what;
        EXPECT_FALSE(Exists(game + "Unpacked Here")) << c.what;
        EXPECT_EQ(TakeConsole(), "") << c.what;
        std::filesystem::remove(c.archivePath);
        std::filesystem::remove_all(save + "Unpacked Here");
    }
}

TEST_F(ZipUnzip, SaveAreaArchiveWinsOverTheBundle)
{
    ASSERT_TRUE(WriteTestZip(game + "pack.zip", {{"from.txt", "bundle"}}));
    ASSERT_TRUE(WriteTestZip(save + "pack.zip", {{"from.txt", "save"}, {"extra.txt", "x"}}));
    EXPECT_EQ(Real("zip_unzip", {S("pack.zip"), S("out")}), 2);
    EXPECT_EQ(Get(save + "out/from.txt"), "save");
}

TEST_F(ZipUnzip, MissingArchiveGivesZeroAndTheConsoleLine)
{
    EXPECT_EQ(Real("zip_unzip", {S("nothing.zip"), S("out")}), 0);
    EXPECT_EQ(TakeConsole(), "Unable to open " + save + "nothing.zip for decompression\n");
    EXPECT_EQ(TakeErrors(), "");
    EXPECT_FALSE(Exists(save + "out"));
}

// A destination the save area does not hold takes nothing, and the answer
// says so rather than counting the entries that could not go there.
TEST_F(ZipUnzip, ADestinationOutsideTheSaveAreaGivesZero)
{
    ASSERT_TRUE(WriteArchive(save + "pack.zip"));
    for (const std::string& destination : {std::string("../../../../outside"), root + "/outside"}) {
        EXPECT_EQ(Real("zip_unzip", {S("pack.zip"), S(destination.c_str())}), 0) << destination;
        EXPECT_EQ(TakeConsole(), "Unable to decompress into " + destination + "\n") << destination;
        EXPECT_FALSE(Exists(root + "/outside")) << destination;
    }
    EXPECT_EQ(TakeErrors(), "");
}
