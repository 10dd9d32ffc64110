/*
 * Checks the table of builtins more than what the functions do with files. Two groups are read
 * back by index to confirm their order and argument counts, zip_unzip is followed through its
 * replaceable link, and CreateDirectoryForFile is called directly to see which folders it makes.
 * LinkedRoutine plays the linked function and leaves its trace in two globals that the zip test
 * reads.
 */
#include <string>

#include "file_test_support.h"

namespace {

class FileRegistration : public FileBuiltinTest {};

// Records the arguments of a linked routine.
int g_linkedCalls = 0;
// -1 is no possible argument count, so a routine that was not called cannot pass for one called
// without arguments.
int g_linkedArgc = -1;
// Has the signature of a builtin so that it can be stored in a link. The result 42 differs from
// the 0 given without a link, which shows whose result came back.
void LinkedRoutine(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    ++g_linkedCalls;
    g_linkedArgc = argc;
    result = MakeReal(42);
}

}  // namespace

TEST_F(FileRegistration, RegistersTheGroupInItsFixedOrder)
{
    // Row i is compared with the entry at first + i, so a function inserted, dropped or moved in
    // the registration shifts the ones after it and fails here. A new function needs a row at the
    // same place.
    const struct {
        const char* name;
        int argc;
    } order[] = {
        {"file_bin_open", 2}, {"file_bin_rewrite", 1}, {"file_bin_close", 1}, {"file_bin_position", 1},
        {"file_bin_size", 1}, {"file_bin_seek", 2}, {"file_bin_read_byte", 1}, {"file_bin_write_byte", 2},
        {"file_text_open_from_string", 1}, {"file_text_open_read", 1}, {"file_text_open_write", 1},
        {"file_text_open_append", 1}, {"file_text_close", 1}, {"file_text_read_string", 1},
        {"file_text_read_real", 1}, {"file_text_readln", 1}, {"file_text_eof", 1}, {"file_text_eoln", 1},
        {"file_text_write_string", 2}, {"file_text_write_real", 2}, {"file_text_writeln", 1},
        {"file_open_read", 1}, {"file_open_write", 1}, {"file_open_append", 1}, {"file_close", 0},
        {"file_read_string", 0}, {"file_read_real", 0}, {"file_readln", 0}, {"file_eof", 0},
        {"file_write_string", 1}, {"file_write_real", 1}, {"file_writeln", 0}, {"file_exists", 1},
        {"file_delete", 1}, {"file_rename", 2}, {"file_copy", 2}, {"directory_exists", 1},
        {"directory_create", 1}, {"directory_destroy", 1}, {"file_find_first", 2}, {"file_find_next", 0},
        {"file_find_close", 0}, {"file_attributes", 2}, {"filename_name", 1}, {"filename_path", 1},
        {"filename_dir", 1}, {"filename_drive", 1}, {"filename_ext", 1}, {"filename_change_ext", 2},
        {"execute_program", 3}, {"execute_shell", 2}, {"parameter_count", 0}, {"parameter_string", 1},
        {"environment_get_variable", 1}, {"ini_open_from_string", 1}, {"ini_open", 1}, {"ini_close", 0},
        {"ini_read_string", 3}, {"ini_read_real", 3}, {"ini_write_string", 3}, {"ini_write_real", 3},
        {"ini_key_exists", 2}, {"ini_section_exists", 1}, {"ini_key_delete", 2}, {"ini_section_delete", 1},
        {"http_post_string", 2}, {"http_get", 1}, {"http_get_file", 2}, {"http_request", 4},
        {"json_encode", 1}, {"json_decode", 1}, {"zip_unzip", 2}, {"load_csv", 1},
    };
    // Catches a row lost or added in the table above. The loop uses the same 73, so the two
    // numbers have to change together.
    ASSERT_EQ(sizeof order / sizeof order[0], 73u);
    int first = -1;
    // The position of the group is looked up by name, so other groups may be registered before it;
    // what is fixed is the order from file_bin_open onwards.
    ASSERT_TRUE(Function_Find("file_bin_open", &first));
    for (int i = 0; i < 73; ++i) {
        // The starting values are ones the query has to overwrite: null pointers, -2, which is no
        // count in the table, and a flag of 1 where 0 is expected.
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        int argc = -2;
        uint8_t flag = 1;
        Function_GetInfo(first + i, &name, &routine, &argc, &flag);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, order[i].name) << i;
        EXPECT_EQ(argc, order[i].argc) << order[i].name;
        EXPECT_NE(routine, nullptr) << order[i].name;
        EXPECT_EQ(flag, 0) << order[i].name;
    }

    const char* encoding[] = {"base64_encode", "base64_decode", "md5_string_utf8", "md5_string_unicode",
                              "md5_file", "sha1_string_utf8", "sha1_string_unicode", "sha1_file"};
    int base = -1;
    // This group has its own starting index, so the test does not require it to follow the file
    // group directly.
    ASSERT_TRUE(Function_Find("base64_encode", &base));
    for (int i = 0; i < 8; ++i) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        int argc = -2;
        uint8_t flag = 1;
        Function_GetInfo(base + i, &name, &routine, &argc, &flag);
        EXPECT_STREQ(name, encoding[i]);
        EXPECT_EQ(argc, 1) << encoding[i];
    }
}

TEST_F(FileRegistration, ZipReachesItsLinkedRoutine)
{
    // The links are global, so they are saved here and put back at the end. The checks in between
    // are EXPECTs, which do not leave the test, so the restoring line is reached.
    const FileGroupLinks saved = g_FileGroupLinks;
    g_FileGroupLinks = FileGroupLinks{};
    const struct {
        const char* name;
        // A pointer to member lets a row name the link it needs, so the loop can fill it without
        // knowing the field. A further function fits as a new row if it takes two texts, as the
        // loop passes.
        BuiltinRoutine FileGroupLinks::*link;
        double absent;
    } cases[] = {
        {"zip_unzip", &FileGroupLinks::zipUnzip, 0},
    };
    for (const auto& c : cases) {
        // With nothing linked, the call gives the row's absent value and one console line.
        EXPECT_EQ(Real(c.name, {S("a"), S("b")}), c.absent) << c.name;
        EXPECT_EQ(Count(TakeConsole(), std::string(c.name) + " is not available\n"), 1) << c.name;

        // The link is set after the function has already been called once, so it must be read at
        // the time of the call and not be remembered from before.
        g_FileGroupLinks.*c.link = LinkedRoutine;
        g_linkedCalls = 0;
        EXPECT_EQ(Real(c.name, {S("a"), S("b")}), 42) << c.name;
        EXPECT_EQ(g_linkedCalls, 1) << c.name;
        EXPECT_EQ(g_linkedArgc, 2) << c.name;
        EXPECT_EQ(TakeConsole(), "");
    }
    g_FileGroupLinks = saved;
}

TEST_F(FileRegistration, CreateDirectoryForFileCutsAtTheLastSeparator)
{
    // Missing parent folders are made too. What follows the last separator counts as the file name
    // and must not be created.
    CreateDirectoryForFile((save + "made/deeper/file.txt").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(save + "made/deeper"));
    EXPECT_FALSE(Exists(save + "made/deeper/file.txt"));
    // A backslash also marks where to cut, but the part before it is not converted: the result is
    // one folder whose name contains a backslash.
    CreateDirectoryForFile((save + "back\\slash\\file.txt").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(save + "back\\slash"));
    // Without a separator there is no folder part, so nothing may appear in the process directory.
    CreateDirectoryForFile("no_separator.txt");
    EXPECT_FALSE(Exists("no_separator.txt"));
    // There is nothing to compare for null; the call just has to return.
    CreateDirectoryForFile(nullptr);
}
