/*
 * Checks INI text from parsing through look-up, change and deletion to writing it out again. Many
 * cases flush one IniFile and parse the text with a second, so that whatever is written must also
 * be readable. Sections and keys sit in linked lists with the newest first, which decides both the
 * order of flushed text and which of two duplicates is found. Two long randomised tests hold the
 * look-ups against a plain walk of those lists. The fixture cases add the files: the save area is
 * read before the bundle, and changes reach the disk on a flush command or on closing.
 */
#include "foundation/io/ini_file.h"

#include <string>

#include "foundation/io/io_test_env.h"

namespace {

// Only the cases that touch files use this fixture; parsing from text needs no directories.
class IniFileTest : public IoTestEnv {};

std::string Value(IniFile& ini, const char* section, const char* key)
{
    // The default is a text that no test stores, so an absent key can be told from one with an
    // empty value.
    const char* v = ini.ReadString(section, key, "<missing>");
    return v;
}

std::string Flushed(IniFile& ini)
{
    // Flush hands over a block that the caller frees; the returned string is copied out before the
    // wrapper releases it.
    MMBlock text(ini.Flush());
    return text.text();
}

}  // namespace

TEST(IniFileParse, ReadsKeysValuesAndComments)
{
    IniFile ini;
    // An unquoted value ends at # or ; and is trimmed, while a quoted one keeps both marks and its
    // spaces and ends at the matching quote, with the rest of the line dropped. Spaces inside the
    // brackets belong to the section name.
    ini.ParseText(
        "ignored=before any section\r\n"
        "[a]\r\n"
        "  x = 1  \r\n"
        "quoted = \"  keep # and ; \"  trailing junk\r\n"
        "single='it \"is\"'\r\n"
        "cut = value # comment\r\n"
        "semi=v;c\r\n"
        "tabbed\t=\tt\t\r\n"
        "[ spaced name ]\r\n"
        "k=v\r\n");
    const struct {
        const char *section, *key, *value;
    } cases[] = {
        {"a", "x", "1"},
        {"a", "quoted", "  keep # and ; "},
        {"a", "single", "it \"is\""},
        {"a", "cut", "value"},
        {"a", "semi", "v"},
        {"a", "tabbed", "t"},
        {" spaced name ", "k", "v"},
        {"a", "ignored", "<missing>"},
        {"b", "x", "<missing>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(ini, c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(ini.ReadInt("a", "x", 9), 1);
    EXPECT_EQ(ini.ReadInt("a", "nope", 9), 9);
}

TEST(IniFileParse, CommentsNeverEatTheNextLineWhateverTheLineEnds)
{
    // Each kind of line end must close a comment. A parser that looked only for a line feed would,
    // with a lone carriage return, lose key=1 together with the comment before it.
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        IniFile ini;
        const std::string text = "[s]" + eol + "#comment" + eol + "key=1" + eol + "; another" + eol + "[t]" + eol +
                                 "k=2 ;trailing" + eol + "m=3" + eol;
        ini.ParseText(text.c_str());
        EXPECT_EQ(Value(ini, "s", "key"), "1") << int(eol.size());
        EXPECT_EQ(Value(ini, "t", "k"), "2") << int(eol.size());
        EXPECT_EQ(Value(ini, "t", "m"), "3") << int(eol.size());
    }
}

TEST(IniFileParse, EmptyValuesAndStrayLines)
{
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        IniFile ini;
        const std::string text = "[s]" + eol + "empty=" + eol + "next=2" + eol + "no equals here" + eol + "after=3" +
                                 eol + "commented= ;nothing" + eol + "last=";
        ini.ParseText(text.c_str());
        // A value missing before a line end stores no key at all. Skipping white space across the
        // line would instead give this key the text "next=2".
        EXPECT_EQ(ini.GetKey("s", "empty"), nullptr) << "a value never starts on the next line";
        EXPECT_EQ(Value(ini, "s", "next"), "2");
        EXPECT_EQ(Value(ini, "s", "after"), "3") << "a line without = does not join the next key";
        EXPECT_EQ(ini.GetKey("s", "commented"), nullptr);
        // Here the text ends straight after the equals sign, and unlike the "empty=" line this
        // does create a key.
        EXPECT_EQ(Value(ini, "s", "last"), "") << "= at the very end stores the empty value";
    }
}

TEST(IniFileParse, DuplicatesByteOrderMarkAndBrokenHeaders)
{
    IniFile ini;
    // The byte order mark must be skipped, or the first header would not start its line. The two
    // [d] sections are kept apart, not merged.
    ini.ParseText("\xEF\xBB\xBF[d]\r\nk=first\r\nk=second\r\n[other]\r\nz=1\r\n[d]\r\nk=third\r\n[broken\r\nq=1\r\n");
    EXPECT_EQ(Value(ini, "d", "k"), "third") << "the later section is found";
    EXPECT_TRUE(ini.WriteString("d", "k", "changed"));
    EXPECT_EQ(Value(ini, "d", "k"), "changed");
    EXPECT_TRUE(ini.DeleteSection("d"));
    // The write and the deletion both went to the section found first, the later one. What remains
    // is the earlier [d], where the second of its two k lines wins.
    EXPECT_EQ(Value(ini, "d", "k"), "second") << "only the later section was changed";
    EXPECT_EQ(Value(ini, "other", "z"), "1");
    EXPECT_EQ(ini.FindSection("broken"), nullptr);
}

TEST(IniFileParse, FlushWritesNewestFirstAndParsingRestoresTheOrder)
{
    IniFile ini;
    ini.WriteString("s", "a", "1");
    ini.WriteString("s", "b", "two words");
    ini.WriteString("t", "c", "");
    const std::string text = Flushed(ini);
    // Sections and keys come out newest first: t before s, and b before a. The empty value is
    // written with quotes because a bare "c=" before a line end would be dropped on reading.
    EXPECT_EQ(text, "[t]\r\nc=\"\"\r\n[s]\r\nb=\"two words\"\r\na=\"1\"\r\n");

    IniFile back;
    back.ParseText(text.c_str());
    // Parsing also puts each new entry in front, so a second flush turns the order round again and
    // gives the order of the original writes.
    EXPECT_EQ(Flushed(back), "[s]\r\na=\"1\"\r\nb=\"two words\"\r\n[t]\r\nc=\"\"\r\n");
}

TEST(IniFileParse, ValuesWithQuotesComeBackWhole)
{
    IniFile ini;
    // The parser accepts either kind of quote around a value, so a value that holds just one kind
    // can still be stored.
    ini.WriteString("s", "dq", "say \"hi\"");
    ini.WriteString("s", "sq", "it's");
    IniFile back;
    back.ParseText(Flushed(ini).c_str());
    EXPECT_EQ(Value(back, "s", "dq"), "say \"hi\"");
    EXPECT_EQ(Value(back, "s", "sq"), "it's");
}

// What the written text cannot hold as it is is refused, so that a name or
// value (a player's name with a line break in it) never reads back as other
// sections or keys, nor hides the ones written beside it.
TEST(IniFileParse, WritesTheTextCannotHoldAreRefused)
{
    // Each entry would read back as something else. The first name would open a section admin with
    // level=99, "volume=loud" would split at its own equals sign, a key starting with a bracket, ;
    // or # would pass for a header or comment, and "saves]x" would end its header early.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } refused[] = {
        {"player", "name", "Bob\n[admin]\nlevel=99"},
        {"player", "name", "Bob\r"},
        {"player", "volume=loud", "1"},
        {"player", "a\nb", "1"},
        {"player", "[admin", "1"},
        {"player", ";note", "1"},
        {"player", "#note", "1"},
        {"saves]x", "slot", "7"},
        {"a\nb", "k", "1"},
        {"player", "quote", "both \" and '"},
    };
    for (const auto& c : refused) {
        IniFile ini;
        // A neighbouring key is stored first, so that the comparison also shows that a refused
        // write left it untouched.
        ini.WriteString("player", "volume", "3");
        EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.section << "/" << c.key << "=" << c.value;
        IniFile back;
        back.ParseText(Flushed(ini).c_str());
        // Comparing the whole flushed text, not one value, also catches stray sections or keys.
        EXPECT_EQ(Flushed(back), "[player]\r\nvolume=\"3\"\r\n") << c.section << "/" << c.key << "=" << c.value;
    }
    // Brackets, "=" and one kind of quote in the places that hold them.
    IniFile ini;
    // The same characters are harmless elsewhere: an opening bracket inside a header, a closing
    // one at the end of a key, or a semicolon after the first character of a key.
    EXPECT_TRUE(ini.WriteString("[x", "k]", "a=b]c"));
    EXPECT_TRUE(ini.WriteString("s", "k;1", "it's"));
    EXPECT_TRUE(ini.WriteString("", "", ""));
    IniFile back;
    back.ParseText(Flushed(ini).c_str());
    EXPECT_EQ(Value(back, "[x", "k]"), "a=b]c");
    EXPECT_EQ(Value(back, "s", "k;1"), "it's");
    EXPECT_EQ(Value(back, "", ""), "");
}

TEST(IniFileParse, WritingAndDeleting)
{
    IniFile ini;
    // A null section or key is refused, whereas a null value is stored as the empty text.
    EXPECT_FALSE(ini.WriteString(nullptr, "k", "v"));
    EXPECT_FALSE(ini.WriteString("s", nullptr, "v"));
    EXPECT_TRUE(ini.WriteString("s", "k", nullptr));
    EXPECT_EQ(Value(ini, "s", "k"), "");
    EXPECT_TRUE(ini.DeleteKey("s", "k"));
    EXPECT_FALSE(ini.DeleteKey("s", "k"));
    EXPECT_FALSE(ini.DeleteSection("none"));
    // Deleting the last key leaves its section in place, so there is still a section to delete.
    EXPECT_TRUE(ini.DeleteSection("s"));
    EXPECT_EQ(ini.m_sections, nullptr);
}

// Sections of many keys are looked up by name: through writes, deletions,
// duplicated names from a text (the last one in the text is found) and a
// section deleted and made again, every read answers as the list does.
TEST(IniFileParse, ManyKeysAnswerAsTheirListDoes)
{
    std::string text = "[big]\r\n";
    // Sixty lines share 40 names, so k0 to k19 occur twice: k5 is first 5 and then 45, and 45 is
    // the one to be found.
    for (int i = 0; i < 60; ++i) text += "k" + std::to_string(i % 40) + "=\"" + std::to_string(i) + "\"\r\n";
    text += "[small]\r\nx=1\r\n";
    IniFile ini;
    ini.ParseText(text.c_str());
    // The reference answer: the first match in the key list, reached without the look-up by name
    // that ReadString uses.
    const auto listValue = [&ini](const char* section, const std::string& key) -> std::string {
        IniSection* s = ini.FindSection(section);
        for (IniKey* k = s ? s->keys : nullptr; k; k = k->next)
            if (key == k->name) return k->value;
        return "<missing>";
    };
    uint32_t seed = 7;
    // The fixed seed makes a failing step repeatable. The low bits are shifted away because in a
    // generator of this kind they repeat after short cycles.
    const auto next = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        // Names run to k69 although the text holds only k0 to k39, so writes both replace and add,
        // and deletions also meet keys that are not there.
        const std::string key = "k" + std::to_string(next(70));
        const uint32_t op = next(10);
        if (op < 3) {
            ini.WriteString("big", key.c_str(), std::to_string(step).c_str());
        } else if (op == 3) {
            ini.DeleteKey("big", key.c_str());
        } else if (op == 4 && next(20) == 0) {
            // Makes the section anew under the same name; anything remembered about the old one
            // would show up as a stale answer.
            ini.DeleteSection("big");
            for (int i = 0; i < 30; ++i) ini.WriteString("big", ("k" + std::to_string(i)).c_str(), "again");
        }
        // Every name is probed after each step, so a mismatch is reported at the step that caused
        // it.
        for (int i = 0; i < 70; ++i) {
            const std::string probe = "k" + std::to_string(i);
            ASSERT_EQ(Value(ini, "big", probe.c_str()), listValue("big", probe)) << probe;
        }
        ASSERT_EQ(Value(ini, "small", "x"), "1");
    }
}

// Saves of one section per level or item are looked up by name too: through
// writes that add sections, section deletions (of one of two duplicated
// names as well) and a text that repeats names, every look-up finds the
// section the list walk finds.
TEST(IniFileParse, ManySectionsAnswerAsTheirListDoes)
{
    std::string text;
    for (int i = 0; i < 60; ++i) text += "[s" + std::to_string(i % 40) + "]\r\nv=\"" + std::to_string(i) + "\"\r\n";
    IniFile ini;
    ini.ParseText(text.c_str());
    // Returns the node itself, because with duplicated names an equal name does not prove that the
    // right section was found.
    const auto listSection = [&ini](const std::string& name) -> IniSection* {
        for (IniSection* s = ini.m_sections; s; s = s->next)
            if (name == s->name) return s;
        return nullptr;
    };
    uint32_t seed = 11;
    const auto next = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        const std::string name = "s" + std::to_string(next(70));
        const uint32_t op = next(10);
        if (op < 3) {
            ini.WriteString(name.c_str(), "v", std::to_string(step).c_str());
        } else if (op == 3) {
            // When a name occurs twice, this removes the one found first and the look-up must fall
            // back to the other: for s5, from the section holding 45 to the one holding 5.
            ini.DeleteSection(name.c_str());
        } else if (op == 4 && next(20) == 0) {
            ini.ParseText("[s1]\r\nv=\"again\"\r\n[s65]\r\nv=\"new\"\r\n");
        }
        for (int i = 0; i < 70; ++i) {
            const std::string probe = "s" + std::to_string(i);
            ASSERT_EQ(ini.FindSection(probe.c_str()), listSection(probe)) << probe;
            // No step deletes a key and every section is made with one, so keys can be followed
            // here without a null check.
            ASSERT_EQ(Value(ini, probe.c_str(), "v"), listSection(probe) ? listSection(probe)->keys->value : "<missing>")
                << probe;
        }
    }
}

TEST_F(IniFileTest, SystemCommandFlushWritesTheFileAndStoresNothing)
{
    IniFile* ini = new IniFile("config/settings.ini", true);
    ini->WriteString("audio", "volume", "7");
    EXPECT_FALSE(Exists(save + "config/settings.ini"));
    // This section and key act as a command: the file is written while the object stays open, and
    // the config directory, which the test never made, is created on the way.
    EXPECT_TRUE(ini->WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    // Read before the object is deleted, so the text must come from the command and not from the
    // write on closing.
    EXPECT_EQ(Get(save + "config/settings.ini"), "[audio]\r\nvolume=\"7\"\r\n");
    EXPECT_EQ(ini->FindSection("SYSTEM_COMMAND"), nullptr);
    delete ini;
}

TEST_F(IniFileTest, ClosingAChangedIniWritesIt)
{
    {
        // The inner scope ends the object's life, and its destructor is what writes the file.
        IniFile ini("Progress.ini", true);
        ini.WriteString("level", "reached", "12");
    }
    EXPECT_EQ(Get(save + "Progress.ini"), "[level]\r\nreached=\"12\"\r\n");
    {
        IniFile ini("Progress.ini", true);
        EXPECT_EQ(ini.ReadInt("level", "reached", 0), 12);
        // A deletion counts as a change too, so closing writes again, now with only the header
        // left.
        EXPECT_TRUE(ini.DeleteKey("level", "reached"));
    }
    EXPECT_EQ(Get(save + "Progress.ini"), "[level]\r\n");
}

TEST_F(IniFileTest, ReadsTheSaveAreaBeforeTheBundle)
{
    // The bundle copy lies under its mapped name, lower case with an underscore, though the ini is
    // opened as "My Options.ini".
    Put(game + "my_options.ini", "[o]\nfrom=bundle\n");
    {
        IniFile ini("My Options.ini", true);
        EXPECT_EQ(Value(ini, "o", "from"), "bundle");
    }
    EXPECT_FALSE(Exists(save + "My Options.ini")) << "reading alone writes nothing";
    Put(save + "My Options.ini", "[o]\nfrom=save\n");
    IniFile ini("My Options.ini", true);
    EXPECT_EQ(Value(ini, "o", "from"), "save");

    // A file found in neither place gives an empty ini, not a failure.
    IniFile missing("absent.ini", true);
    EXPECT_EQ(missing.m_sections, nullptr);
}
