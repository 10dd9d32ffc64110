/*
 * Drives the ini_* script functions through the fixture's helpers and checks three outcomes: the
 * value returned, the error text collected, and the files left in the save area. At most one ini
 * is open at a time, so the calls in a test share that document and their order matters. Writes
 * change the document in memory and reach disk on close, on opening another ini, on the flush
 * command or at release. A document opened from a string follows the same calls but has no file
 * behind it.
 */
#include <filesystem>
#include <string>

#include "builtins/file/ini_builtins.h"
#include "file_test_support.h"

namespace {

class IniBuiltins : public FileBuiltinTest {
protected:
    // The files in the save area, by name.
    std::vector<std::string> SaveAreaFiles()
    {
        std::vector<std::string> names;
        // The walk is recursive, so a file written into a subfolder counts too, though only its
        // last path component is kept. This iterator throws if the save folder does not exist.
        for (const auto& e : std::filesystem::recursive_directory_iterator(save))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        return names;
    }
};

// The split is not by reading and writing: both write functions report the read message when no
// ini is open, and only the two deletes report the change one.
constexpr const char* kReadUndefined = "Trying to read from undefined INI file";
constexpr const char* kChangeUndefined = "Trying to change undefined INI file";

}  // namespace

TEST_F(IniBuiltins, CloseWithNothingOpenGivesTheEmptyString)
{
    EXPECT_EQ(Str("ini_close"), "");
    EXPECT_EQ(TakeErrors(), "");
}

TEST_F(IniBuiltins, ATextDocumentIsReadAndHandedBackButNeverWritten)
{
    Do("ini_open_from_string", {S("[a]\nb=1\n")});
    EXPECT_EQ(Real("ini_read_real", {S("a"), S("b"), R(5)}), 1);
    // The section exists but the key does not, so the caller's default of 5 comes back.
    EXPECT_EQ(Real("ini_read_real", {S("a"), S("c"), R(5)}), 5);
    EXPECT_EQ(Str("ini_read_string", {S("a"), S("b"), S("x")}), "1");
    // The direct C++ entry reads the same open document as the script function; 9 would mean it
    // had missed it.
    EXPECT_EQ(IniReadRealDirect("a", "b", 9), 1);
    Do("ini_write_string", {S("a"), S("d"), S("two words")});
    // The text is rebuilt, not echoed: line ends become CRLF, the unquoted 1 gains quotes, and the
    // newly written d comes before the older b.
    EXPECT_EQ(Str("ini_close"), "[a]\r\nd=\"two words\"\r\nb=\"1\"\r\n");
    EXPECT_TRUE(SaveAreaFiles().empty());
    EXPECT_EQ(TakeErrors(), "");
}

TEST_F(IniBuiltins, DefaultsAndValuesInTheirPrintedForms)
{
    Do("ini_open_from_string", {S("[s]\r\nword=abc\r\n")});
    // A missing key returns the default as text whatever its kind. Whole reals print without
    // decimals and 2.5 with two, giving "2.50".
    const struct {
        RValue def;
        const char* expected;
    } cases[] = {
        {R(7), "7"},
        {R(2.5), "2.50"},
        {R(-3), "-3"},
        {S("text"), "text"},
        {MakeBool(true), "1"},
        {MakeKind(KIND_UNDEFINED), "undefined"},
    };
    for (const auto& c : cases) EXPECT_EQ(Str("ini_read_string", {S("s"), S("missing"), c.def}), c.expected);
    // The key is present, so its unreadable value gives 0 and not the default of 4.
    EXPECT_EQ(Real("ini_read_real", {S("s"), S("word"), R(4)}), 0);  // not a number

    Do("ini_write_real", {S("s"), S("one"), R(1)});
    EXPECT_EQ(Str("ini_read_string", {S("s"), S("one"), S("")}), "1.000000");
    // In fixed notation 1e300 has 301 digits before the point, so the whole number must survive
    // both storing and parsing.
    Do("ini_write_real", {S("s"), S("huge"), R(1e300)});
    EXPECT_EQ(Real("ini_read_real", {S("s"), S("huge"), R(0)}), 1e300);
    // The string writer stores a real in its short printed form, "12", where ini_write_real would
    // store six decimals.
    Do("ini_write_string", {S("s"), S("n"), R(12)});
    EXPECT_EQ(Str("ini_read_string", {S("s"), S("n"), S("")}), "12");
    EXPECT_EQ(TakeErrors(), "");
}

// A write the ini text cannot hold is reported and leaves the document as
// it was; the file written holds only what reads back.
TEST_F(IniBuiltins, WritesTheTextCannotHoldAreReportedAndLeaveTheFileAsItWas)
{
    Do("ini_open", {S("prefs.ini")});
    Do("ini_write_string", {S("player"), S("volume"), S("3")});
    // Stored raw, the line breaks would make the rest of this value read back as a section of its
    // own, [admin] with level=99.
    Do("ini_write_string", {S("player"), S("name"), S("Bob\n[admin]\nlevel=99")});
    EXPECT_EQ(Count(TakeErrors(), "ini_write_string : the section, key or value cannot be written to an ini file"), 1);
    // An equals sign inside a key would move the point where the line divides into key and value.
    Do("ini_write_real", {S("player"), S("volume=loud"), R(1)});
    EXPECT_EQ(Count(TakeErrors(), "ini_write_real : the section or key cannot be written to an ini file"), 1);
    EXPECT_EQ(Str("ini_close"), "[player]\r\nvolume=\"3\"\r\n");
    // Close both returns the text and writes it, so the two must match; volume, written before the
    // refused calls, is still there.
    EXPECT_EQ(Get(save + "prefs.ini"), "[player]\r\nvolume=\"3\"\r\n");
    EXPECT_EQ(TakeErrors(), "");
}

TEST_F(IniBuiltins, SectionsAndKeysComeAndGo)
{
    Do("ini_open_from_string", {S("")});
    EXPECT_EQ(Real("ini_section_exists", {S("game")}), 0);
    Do("ini_write_string", {S("game"), S("level"), S("3")});
    EXPECT_EQ(Real("ini_section_exists", {S("game")}), 1);
    EXPECT_EQ(Real("ini_key_exists", {S("game"), S("level")}), 1);
    EXPECT_EQ(Real("ini_key_exists", {S("game"), S("lives")}), 0);
    Do("ini_key_delete", {S("game"), S("level")});
    EXPECT_EQ(Real("ini_key_exists", {S("game"), S("level")}), 0);
    // Deleting the last key leaves its section in place, empty; only ini_section_delete removes
    // it.
    EXPECT_EQ(Real("ini_section_exists", {S("game")}), 1);
    // Deleting from a section that does not exist is silent, as the error check at the end
    // confirms.
    Do("ini_key_delete", {S("nothing"), S("here")});
    Do("ini_section_delete", {S("game")});
    EXPECT_EQ(Real("ini_section_exists", {S("game")}), 0);
    EXPECT_EQ(TakeErrors(), "");
}

TEST_F(IniBuiltins, WithNothingOpenEveryCallReportsOnce)
{
    const struct {
        const char* name;
        int args;
        const char* message;
    } cases[] = {
        {"ini_read_string", 3, kReadUndefined},   {"ini_write_string", 3, kReadUndefined},
        {"ini_write_real", 3, kReadUndefined},    {"ini_key_exists", 2, kReadUndefined},
        {"ini_section_exists", 1, kReadUndefined}, {"ini_key_delete", 2, kChangeUndefined},
        {"ini_section_delete", 1, kChangeUndefined},
    };
    for (const auto& c : cases) {
        if (c.args == 1) Do(c.name, {S("a")});
        if (c.args == 2) Do(c.name, {S("a"), S("b")});
        if (c.args == 3) Do(c.name, {S("a"), S("b"), R(1)});
        const std::string errors = TakeErrors();
        EXPECT_EQ(Count(errors, c.message), 1) << c.name;
        // Counting the general error heading as well catches a second report with different
        // wording, which the count of the expected message would miss.
        EXPECT_EQ(Count(errors, "ERROR!!! ::"), 1) << c.name;
    }
    // The real readers must also hand back their default after reporting, so they are checked
    // apart from the table.
    EXPECT_EQ(Real("ini_read_real", {S("a"), S("b"), R(6)}), 6);
    EXPECT_EQ(Count(TakeErrors(), kReadUndefined), 1);
    EXPECT_EQ(IniReadRealDirect("a", "b", 8), 8);
    EXPECT_EQ(Count(TakeErrors(), kReadUndefined), 1);
}

TEST_F(IniBuiltins, FilesAreReadFromTheSaveAreaOrBundleAndWrittenToTheSaveArea)
{
    // The bundled name differs in case from the one opened below, so the lookup must match
    // regardless of case. The saved copy takes the spelling passed to ini_open.
    Put(game + "config.ini", "[video]\r\nwidth=640\r\n");
    Do("ini_open", {S("Config.ini")});
    EXPECT_EQ(Real("ini_read_real", {S("video"), S("width"), R(0)}), 640);
    Do("ini_write_real", {S("video"), S("width"), R(800)});
    // Opening another file first writes the changed one.
    Do("ini_open", {S("other.ini")});
    EXPECT_EQ(Get(save + "Config.ini"), "[video]\r\nwidth=\"800.000000\"\r\n");
    EXPECT_EQ(Get(game + "config.ini"), "[video]\r\nwidth=640\r\n");
    Str("ini_close");
    EXPECT_FALSE(Exists(save + "other.ini"));  // unchanged, so not written

    // Both copies now exist, and the save area's wins: 800 is read, not the bundle's 640.
    Do("ini_open", {S("Config.ini")});
    EXPECT_EQ(Real("ini_read_real", {S("video"), S("width"), R(0)}), 800);
    Do("ini_open", {NoText()});  // nothing happens; the ini stays open
    EXPECT_EQ(Real("ini_read_real", {S("video"), S("width"), R(0)}), 800);
    EXPECT_EQ(TakeErrors(), "");
}

TEST_F(IniBuiltins, AFlushCommandWritesAtOnce)
{
    Do("ini_open", {S("now.ini")});
    Do("ini_write_string", {S("k"), S("v"), S("1")});
    EXPECT_FALSE(Exists(save + "now.ini"));
    // This exact section, key and value act as a command: the pending text is written while the
    // ini stays open, and the triple itself is not stored, so the file holds only [k].
    Do("ini_write_string", {S("SYSTEM_COMMAND"), S("INI_FILE_FLUSH"), S("NOW")});
    EXPECT_EQ(Get(save + "now.ini"), "[k]\r\nv=\"1\"\r\n");
}

TEST_F(IniBuiltins, GameEndWritesTheOpenIni)
{
    Do("ini_open", {S("saves/slot1.ini")});
    Do("ini_write_string", {S("player"), S("name"), S("Ada")});
    // Release writes the pending change without ini_close and creates the saves subfolder on the
    // way.
    Ini_Release();
    EXPECT_EQ(Get(save + "saves/slot1.ini"), "[player]\r\nname=\"Ada\"\r\n");
    EXPECT_EQ(Str("ini_close"), "");  // nothing is open any more

    Do("ini_open", {S("end.ini")});
    Do("ini_write_real", {S("a"), S("b"), R(2)});
    // Releasing all files has to include the open ini, otherwise this unsaved write would be lost.
    File_ReleaseAll();
    EXPECT_EQ(Get(save + "end.ini"), "[a]\r\nb=\"2.000000\"\r\n");
}

TEST_F(IniBuiltins, NamesOutsideTheRulesAreNeitherReadNorWritten)
{
    const std::string outside = root + "/outside.ini";
    Put(outside, "[s]\r\nk=secret\r\n");
    // One name climbs out with parent steps and the other is an absolute path. The read must give
    // its default and the later write must leave the outside file as it was.
    for (const char* name : {"../../../../outside.ini", outside.c_str()}) {
        Do("ini_open", {S(name)});
        EXPECT_EQ(Str("ini_read_string", {S("s"), S("k"), S("none")}), "none") << name;
        Do("ini_write_string", {S("s"), S("k"), S("changed")});
        Str("ini_close");
    }
    EXPECT_EQ(Get(outside), "[s]\r\nk=secret\r\n");
}
