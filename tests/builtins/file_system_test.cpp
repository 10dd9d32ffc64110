/*
 * Exercises the builtins that test, copy, rename, delete and list files and folders, take file
 * names apart, and read the command line and environment. The rule behind most of the tests is
 * that a lookup may find something in the bundle (game) or the save area (save), while changes
 * stay in the save area and cannot leave it through ".." or a symbolic link. File searches share
 * state between calls: file_find_first takes a snapshot, and file_find_next steps through it until
 * file_find_close or a new search. The tests prepare the disk directly, call builtins by name,
 * then compare the disk, the errors and the console.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "file_test_support.h"
#include "world/command_line.h"

namespace {

class FileSystem : public FileBuiltinTest {};

}  // namespace

TEST_F(FileSystem, ExistsDeleteAndRenameStayInTheSaveArea)
{
    Put(game + "bundled.txt", "b");
    Put(save + "saved.txt", "s");
    std::filesystem::create_directories(save + "folder");
    // The capital in the name does not prevent a match with bundled.txt in the bundle.
    EXPECT_EQ(Real("file_exists", {S("Bundled.txt")}), 1);
    EXPECT_EQ(Real("file_exists", {S("saved.txt")}), 1);
    EXPECT_EQ(Real("file_exists", {S("missing.txt")}), 0);
    // A folder does not count as a file, and a name without text gives 0 too, with no error
    // recorded.
    EXPECT_EQ(Real("file_exists", {S("folder")}), 0);
    EXPECT_EQ(Real("file_exists", {NoText()}), 0);

    Do("file_delete", {S("bundled.txt")});  // no result, nothing removed
    EXPECT_TRUE(Exists(game + "bundled.txt"));
    // file_delete leaves folders alone; those are removed with directory_destroy.
    Do("file_delete", {S("folder")});
    EXPECT_TRUE(Exists(save + "folder"));
    EXPECT_EQ(Real("file_delete", {S("saved.txt")}), 1);
    EXPECT_FALSE(Exists(save + "saved.txt"));

    Put(save + "old.txt", "o");
    EXPECT_EQ(Real("file_rename", {S("old.txt"), S("new.txt")}), 1);
    EXPECT_EQ(Get(save + "new.txt"), "o");
    EXPECT_FALSE(Exists(save + "old.txt"));
    // Renaming a bundled file would mean removing it from the bundle, so nothing happens: the
    // source stays and no copy appears under the new name.
    Do("file_rename", {S("bundled.txt"), S("moved.txt")});
    EXPECT_TRUE(Exists(game + "bundled.txt"));
    EXPECT_FALSE(Exists(save + "moved.txt"));
    // A refused target must leave the source in place, so that a failed rename loses nothing.
    EXPECT_EQ(Real("file_rename", {S("new.txt"), S("../../../../escaped.txt")}), 0);
    EXPECT_TRUE(Exists(save + "new.txt"));
    EXPECT_FALSE(Exists(root + "/escaped.txt"));
    EXPECT_EQ(TakeErrors(), "");
}

TEST_F(FileSystem, CopyTakesTheBundleOrSaveAreaAndWritesTheSaveArea)
{
    Put(game + "levels/one.txt", "level one");
    // Here 0 means success and -1 failure, unlike file_delete and file_rename, where 1 means done.
    // The folder "copies" does not exist yet and has to be made on the way.
    EXPECT_EQ(Real("file_copy", {S("Levels/One.txt"), S("copies/one.txt")}), 0);
    EXPECT_EQ(Get(save + "copies/one.txt"), "level one");

    std::string big;
    // Because 7 is odd, i * 7 runs through all 256 byte values, zero and line ends included, so a
    // copy that stops at a zero byte or changes line ends would show. The copy also has to replace
    // the shorter "level one" left in the target.
    for (int i = 0; i < 3000; ++i) big += static_cast<char>(i * 7);
    Put(save + "big.bin", big);
    EXPECT_EQ(Real("file_copy", {S("big.bin"), S("copies/one.txt")}), 0);
    EXPECT_EQ(Get(save + "copies/one.txt"), big);

    // A copy onto itself keeps the file.
    EXPECT_EQ(Real("file_copy", {S("big.bin"), S("big.bin")}), 0);
    // Emptying the destination before the source has been read would leave nothing here.
    EXPECT_EQ(Get(save + "big.bin"), big);

    EXPECT_EQ(Real("file_copy", {S("missing.txt"), S("x.txt")}), -1);
    EXPECT_EQ(Count(TakeConsole(), "Unable to open source file missing.txt\n"), 1);
    // A failed open of the source must not leave an empty destination behind.
    EXPECT_FALSE(Exists(save + "x.txt"));

    std::filesystem::create_directories(save + "folder");
    EXPECT_EQ(Real("file_copy", {S("folder"), S("x.txt")}), -1);
    EXPECT_EQ(Count(TakeConsole(), "Unable to open source file folder\n"), 1);
    // The source can be opened this time, so the message has to name the destination.
    EXPECT_EQ(Real("file_copy", {S("big.bin"), S("folder")}), -1);
    EXPECT_EQ(Count(TakeConsole(), "Unable to open destination file folder\n"), 1);
    EXPECT_EQ(Real("file_copy", {S("big.bin"), S("../../../../stolen.bin")}), -1);
    EXPECT_EQ(Count(TakeConsole(), "Unable to open destination file ../../../../stolen.bin\n"), 1);
    EXPECT_FALSE(Exists(root + "/stolen.bin"));
    EXPECT_EQ(TakeErrors(), "");
}

TEST_F(FileSystem, DirectoriesAreMadeTestedAndRemovedInTheSaveArea)
{
    // One call makes the missing parents a and a/b as well.
    EXPECT_EQ(Real("directory_create", {S("a/b/c")}), 1);
    EXPECT_TRUE(std::filesystem::is_directory(save + "a/b/c"));
    EXPECT_EQ(Real("directory_exists", {S("a/b")}), 1);
    std::filesystem::create_directories(game + "music");
    // Folders in the bundle are found too, again regardless of the capital letter.
    EXPECT_EQ(Real("directory_exists", {S("Music")}), 1);
    EXPECT_EQ(Real("directory_exists", {S("nothing")}), 0);
    Put(save + "file.txt", "f");
    EXPECT_EQ(Real("directory_exists", {S("file.txt")}), 0);

    Put(save + "a/b/c/inside.txt", "i");
    // The folder still holds b/c/inside.txt, so the whole tree has to go and not just an empty
    // folder.
    Do("directory_destroy", {S("a")});
    EXPECT_FALSE(Exists(save + "a"));
    // "music" exists in the bundle alone, where nothing may be removed.
    Do("directory_destroy", {S("music")});
    EXPECT_TRUE(Exists(game + "music"));
    // None of the next three calls may remove anything. file.txt is checked after them, so a name
    // taken to mean the save area as a whole would show as well.
    Do("directory_destroy", {NoText()});
    Do("directory_destroy", {S("")});
    Do("directory_destroy", {S("file.txt")});
    EXPECT_EQ(Get(save + "file.txt"), "f") << "a file is no directory";

    EXPECT_EQ(Real("directory_create", {S("../../../../made")}), 0);
    EXPECT_FALSE(Exists(root + "/made"));
    // The result is 0 both for a file that exists and for one that does not.
    EXPECT_EQ(Real("file_attributes", {S("file.txt"), R(0)}), 0);
    EXPECT_EQ(Real("file_attributes", {S("none"), R(0)}), 0);
}

TEST_F(FileSystem, FileNamesAreTakenApart)
{
    // Both slashes separate. filename_path adds a "/" where it cut, so "x\y\z.txt" gives "x\y/",
    // while filename_dir returns the same part without it. filename_ext starts at the last dot,
    // which makes "archive.tar.gz" give ".gz". A bare name that is found in neither area has an
    // empty path.
    const struct {
        const char* fn;
        const char* path;
        const char* expected;
    } cases[] = {
        {"filename_name", "dir/sub\\file.txt", "file.txt"},
        {"filename_name", "plain", "plain"},
        {"filename_ext", "archive.tar.gz", ".gz"},
        {"filename_ext", "noext", ""},
        {"filename_path", "a/b.txt", "a/"},
        {"filename_dir", "a/b.txt", "a"},
        {"filename_path", "x\\y\\z.txt", "x\\y/"},
        {"filename_dir", "x\\y\\z.txt", "x\\y"},
        {"filename_path", "unknown.txt", ""},
        {"filename_dir", "unknown.txt", ""},
        {"filename_drive", "c/d.txt", "c/d.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(Str(c.fn, {S(c.path)}), c.expected) << c.fn << " " << c.path;

    // The path is cut at its last dot and the new extension follows as given: "a.txt" with "dat"
    // gives "adat", and "x.old/a" is cut after "x". A missing dot is supplied just when the path
    // has none to cut at, as in "a" with "txt".
    const struct {
        const char *path, *ext, *expected;
    } changes[] = {
        {"a", "txt", "a.txt"},   {"a", ".txt", "a.txt"},      {"a", "", "a"},
        {"a.txt", ".dat", "a.dat"}, {"a.txt", "dat", "adat"}, {"x.old/a", ".txt", "x.txt"},
    };
    for (const auto& c : changes)
        EXPECT_EQ(Str("filename_change_ext", {S(c.path), S(c.ext)}), c.expected) << c.path << " " << c.ext;
    EXPECT_EQ(Str("filename_change_ext", {NoText(), S(".x")}), "");
    EXPECT_EQ(Str("filename_name", {NoText()}), "");
    EXPECT_EQ(Str("filename_ext", {NoText()}), "");

    // A bare name of a file in the save area gives the save area's directory.
    Put(save + "slot.sav", "s");
    // The path is brought to the form without a final slash, which filename_dir returns;
    // filename_path is then expected to add one.
    std::string saveDir = save;
    if (saveDir.back() == '/') saveDir.pop_back();
    EXPECT_EQ(Str("filename_path", {S("slot.sav")}), saveDir + "/");
    EXPECT_EQ(Str("filename_dir", {S("slot.sav")}), saveDir);
    EXPECT_EQ(TakeErrors(), "");

    // Unlike filename_name and filename_ext, these two record an error for a missing text, so the
    // message is checked and the result is not.
    for (const char* fn : {"filename_path", "filename_dir"}) {
        Call(fn, {NoText()});
        EXPECT_EQ(Count(TakeErrors(), std::string("null string passed to ") + fn), 1) << fn;
    }
}

TEST_F(FileSystem, SearchListsTheSaveAreaFirstAndEachNameOnce)
{
    Put(save + "b.sav", "");
    Put(game + "a.sav", "");
    Put(game + "b.sav", "");
    Put(game + "c.txt", "");
    // b.sav lies in both places but is listed once. It comes before a.sav because the save area
    // goes first, not the alphabet.
    EXPECT_EQ(Str("file_find_first", {S("*.sav"), R(0)}), "b.sav");
    EXPECT_EQ(Str("file_find_next"), "a.sav");
    EXPECT_EQ(Str("file_find_next"), "");
    // Asking again after the end keeps giving an empty text.
    EXPECT_EQ(Str("file_find_next"), "");

    // A new search replaces the old one; closing ends it.
    EXPECT_EQ(Str("file_find_first", {S("?.txt"), R(0)}), "c.txt");
    Do("file_find_close");
    EXPECT_EQ(Str("file_find_next"), "");
    EXPECT_EQ(Str("file_find_first", {S("*.none"), R(0)}), "");
    EXPECT_EQ(Str("file_find_next"), "");

    // The snapshot does not follow later changes.
    EXPECT_EQ(Str("file_find_first", {S("*.sav"), R(0)}), "b.sav");
    // z.sav matches the pattern and lies in the save area, but it was made after the search began.
    Put(save + "z.sav", "");
    EXPECT_EQ(Str("file_find_next"), "a.sav");
    EXPECT_EQ(Str("file_find_next"), "");

    // Nothing outside the two places is listed.
    Put(root + "/outside.sav", "");
    EXPECT_EQ(Str("file_find_first", {S("../../../../*.sav"), R(0)}), "");
}

// A directory of many files is listed whole, each name once, without a pause
// the player notices (every name was compared with every other one and
// looked up on disk twice: 60,000 names took six seconds). A link among them that
// leads out of the save area is still left out.
TEST_F(FileSystem, SearchOfAManyFileDirectoryIsQuickAndWhole)
{
    constexpr int kFiles = 60000;
    std::filesystem::create_directories(save + "many");
    for (int i = 0; i < kFiles; ++i) {
        // The longest text, "many/slot59999.txt", has 18 characters and a terminator, so it fits.
        char name[32];
        std::snprintf(name, sizeof name, "many/slot%05d.txt", i);
        std::ofstream(save + name);
    }
    Put(root + "/outside/secret.txt", "secret");
    std::filesystem::create_symlink(root + "/outside/secret.txt", save + "many/link.txt");

    const auto start = std::chrono::steady_clock::now();
    // The set and the counter work together: if both reach 60,000, no name is missing and none
    // came twice. Following link.txt, which matches the pattern too, would raise them by one.
    std::set<std::string> names;
    int count = 0;
    // An empty name ends the loop. The measured time covers both building the list and stepping
    // through it.
    for (std::string name = Str("file_find_first", {S("many/*.txt"), R(0)}); !name.empty();
         name = Str("file_find_next")) {
        names.insert(name);
        ++count;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    Do("file_find_close");
    EXPECT_EQ(count, kFiles);
    EXPECT_EQ(names.size(), static_cast<size_t>(kFiles));
    EXPECT_EQ(names.count("link.txt"), 0u);
    // (a bound far above the time of a search that lists each name once, on
    // a loaded machine and under the sanitizers; one that compares every name
    // with all before it takes several times longer than it)
    EXPECT_LT(elapsed, std::chrono::seconds(15)) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

TEST_F(FileSystem, SearchIsNotConfusedByWildcardsInTheGamesOwnPath)
{
    // Read as a pattern, "Games [x]/Star*.app" would match the decoy's "Games x/Stars.app" and
    // miss the real folder, whose brackets and star are plain characters. The search would then
    // give decoy.dat instead of level.dat.
    game = root + "/Games [x]/Star*.app/Contents/Resources/";
    std::filesystem::create_directories(game);
    // Assigning game changes where the test puts its files; these two calls tell the program about
    // the new place.
    Shell_SetGameFilePath((game + "game.ios").c_str());
    SetWorkingDirectory(game.c_str());
    std::filesystem::create_directories(root + "/Games x/Stars.app/Contents/Resources");
    Put(root + "/Games x/Stars.app/Contents/Resources/decoy.dat", "");

    Put(game + "level.dat", "");
    EXPECT_EQ(Str("file_find_first", {S("*.dat"), R(0)}), "level.dat");
    EXPECT_EQ(Str("file_find_next"), "");
}

TEST_F(FileSystem, ParametersAndEnvironment)
{
    // The quotes keep "my game.ios" together, giving four words: the program at 0, -game at 1, the
    // file at 2 and extra at 3. The count includes the program, so 3 is the last valid index, and
    // 4 and -1 give an empty text.
    ParseStartupOptions("/path/to/runner -game \"my game.ios\" extra");
    EXPECT_EQ(Real("parameter_count"), 4);
    EXPECT_EQ(Str("parameter_string", {R(0)}), "/path/to/runner");
    EXPECT_EQ(Str("parameter_string", {R(2)}), "my game.ios");
    EXPECT_EQ(Str("parameter_string", {R(4)}), "");
    EXPECT_EQ(Str("parameter_string", {R(-1)}), "");
    // The parsed command line outlives the calls that read it, so it is released before it can
    // reach another test.
    CommandLine_Free();

    setenv("RUNNER_FILE_TEST_VAR", "value 1", 1);
    EXPECT_EQ(Str("environment_get_variable", {S("RUNNER_FILE_TEST_VAR")}), "value 1");
    unsetenv("RUNNER_FILE_TEST_VAR");
    EXPECT_EQ(Str("environment_get_variable", {S("RUNNER_FILE_TEST_VAR")}), "");
    EXPECT_EQ(Str("environment_get_variable", {NoText()}), "");
}

TEST_F(FileSystem, ProgramsCannotBeStartedHere)
{
    EXPECT_EQ(Real("execute_program", {S("prog"), S("-x"), R(1)}), -1);
    EXPECT_EQ(Count(TakeConsole(), "Cannot execute prog\n"), 1);
    EXPECT_EQ(Real("execute_shell", {S("doc.txt"), S("")}), -1);
    EXPECT_EQ(Count(TakeConsole(), "Cannot execute doc.txt\n"), 1);
    // Without text there is nothing to name in a message, so the result is 0 instead of -1 and the
    // console stays empty.
    EXPECT_EQ(Real("execute_shell", {NoText(), S("")}), 0);
    EXPECT_EQ(TakeConsole(), "");
    EXPECT_EQ(TakeErrors(), "");
}

// Symbolic links planted in the save area (or the bundle) lead nowhere
// outside it: reads, listings, writes, existence tests, deletion, renaming
// and directory removal through a link to a folder or a file elsewhere all
// fail and leave what lies outside as it was. Links that stay inside keep
// working.
TEST_F(FileSystem, LinksDoNotLeadOutOfTheSaveArea)
{
    const std::string outside = root + "/outside/";
    // Rebuilds the scene before each case, so that damage done by one case is not blamed on the
    // next.
    auto plant = [&] {
        std::error_code ec;
        std::filesystem::remove_all(outside, ec);
        Put(outside + "secret.txt", "secret");
        Put(outside + "dir/inner.txt", "inner");
        // Removing a symbolic link takes away the link and not its target. The old ones must go
        // first because creating a link over an existing name throws.
        for (const char* name : {"out", "secret.txt", "dangling", "bundled"}) std::filesystem::remove(save + name, ec);
        std::filesystem::remove(game + "out", ec);
        std::filesystem::create_directory_symlink(outside, save + "out");
        std::filesystem::create_symlink(outside + "secret.txt", save + "secret.txt");
        // The target does not exist, so a write that follows this link would create missing.txt
        // outside.
        std::filesystem::create_symlink(outside + "missing.txt", save + "dangling");
        std::filesystem::create_directory_symlink(outside, game + "out");
        Put(save + "mine.txt", "mine");
    };
    // Besides the two planted texts, this looks for the names that the cases below would create
    // outside if a write, copy or rename got through.
    auto untouched = [&] {
        return Get(outside + "secret.txt") == "secret" && Get(outside + "dir/inner.txt") == "inner" &&
               !Exists(outside + "new.txt") && !Exists(outside + "missing.txt") && !Exists(outside + "dropped.txt");
    };
    // A call whose result, if any, does not matter: what lies outside does.
    auto call = [&](const char* name, std::initializer_list<RValue> args) {
        RValue r = Call(name, args);
        Release(r);
    };
    struct Case {
        const char* family;
        // The stored lambdas capture this test's locals by reference, so a case must run before
        // the test returns.
        std::function<void()> run;
    };
    const Case cases[] = {
        {"reads through a folder link",
         [&] {
             EXPECT_EQ(Real("file_text_open_read", {S("out/secret.txt")}), -1);
             EXPECT_EQ(Real("file_bin_open", {S("out/secret.txt"), R(0)}), -1);
         }},
        {"reads through a file link", [&] { EXPECT_EQ(Real("file_text_open_read", {S("secret.txt")}), -1); }},
        {"reads of the bundle through a folder link",
         [&] { EXPECT_EQ(Real("file_text_open_read", {S(std::string(game + "out/secret.txt").c_str())}), -1); }},
        {"existence tests",
         [&] {
             EXPECT_EQ(Real("file_exists", {S("out/secret.txt")}), 0);
             EXPECT_EQ(Real("directory_exists", {S("out/dir")}), 0);
         }},
        {"listings",
         [&] {
             // The first pattern goes through the link by name. The other two reach it by
             // wildcard, so folders matched by "*" must be checked for leading outside as well.
             EXPECT_EQ(Str("file_find_first", {S("out/*"), R(0)}), "");
             EXPECT_EQ(Str("file_find_first", {S("*/secret.txt"), R(0)}), "");
             EXPECT_EQ(Str("file_find_first", {S("*/inner.txt"), R(0)}), "");
             call("file_find_close", {});
         }},
        {"writes",
         [&] {
             // The open may be refused or may give an id; what counts is that nothing appears
             // outside. With an id, the file is written and closed so that a delayed write would
             // show too.
             const double a = Real("file_text_open_write", {S("out/new.txt")});
             if (a >= 0) {
                 call("file_text_write_string", {R(a), S("planted")});
                 call("file_text_close", {R(a)});
             }
             const double b = Real("file_text_open_write", {S("dangling")});
             if (b >= 0) {
                 call("file_text_write_string", {R(b), S("planted")});
                 call("file_text_close", {R(b)});
             }
             call("file_copy", {S("mine.txt"), S("out/new.txt")});
             // The target name is itself a link. The file it points to must keep its text,
             // whatever becomes of the link in the save area.
             call("file_copy", {S("mine.txt"), S("secret.txt")});
             call("directory_create", {S("out/made")});
             // untouched() does not look for this folder, so it is checked here.
             EXPECT_FALSE(Exists(outside + "made"));
         }},
        {"file_delete",
         [&] {
             call("file_delete", {S("out/secret.txt")});
             call("file_delete", {S("out/dir/inner.txt")});
         }},
        {"directory_destroy", [&] { call("directory_destroy", {S("out/dir")}); }},
        {"file_rename",
         [&] {
             // Tries both directions: first the source lies behind the link, then the target. In
             // the second, mine.txt must also survive the refusal.
             call("file_rename", {S("out/secret.txt"), S("stolen.txt")});
             EXPECT_FALSE(Exists(save + "stolen.txt"));
             call("file_rename", {S("mine.txt"), S("out/dropped.txt")});
             EXPECT_EQ(Get(save + "mine.txt"), "mine");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        plant();
        c.run();
        EXPECT_TRUE(untouched());
    }
    // Drops the messages left by the refused calls, whose wording does not matter here.
    TakeConsole();
    TakeErrors();

    // A link that stays in the save area is followed as before.
    std::filesystem::create_directories(save + "real");
    Put(save + "real/kept.txt", "kept");
    std::filesystem::create_directory_symlink(save + "real", save + "alias");
    EXPECT_EQ(Real("file_exists", {S("alias/kept.txt")}), 1);
    const double f = Real("file_text_open_read", {S("alias/kept.txt")});
    ASSERT_GE(f, 0);
    EXPECT_EQ(Str("file_text_read_string", {R(f)}), "kept");
    call("file_text_close", {R(f)});
}
