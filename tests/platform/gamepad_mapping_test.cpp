// The mapping database: line parsing, the file walk, the print-back, the
// lookup, the start-up sources and the hand-over of linux lines.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "platform/gamepad/gamepad_mapping.h"
#include "support/save_area_sandbox.h"

namespace {

// Feeds mapping text to the parser and checks the linked list it fills, either entry by entry or
// through the text that Gamepad_PrintMappings makes of it. The list is static and outlives a test,
// so it is cleared before and after each one. A new entry goes to the head of the list; that lets
// a test read what it has just parsed from the head, and makes printed text run newest first. The
// last tests bring in the other sources, the environment variable and files, and the callback that
// receives some of the lines unchanged.
class GamepadMapping : public ::testing::Test {
protected:
    void SetUp() override { SGamepadMapping::ClearAll(); }
    void TearDown() override {
        // The callback is global too; left set, it would go on receiving the lines that later
        // tests parse.
        Gamepad_SetMappingForward(nullptr);
        SGamepadMapping::ClearAll();
    }
    // Passes pointer and length, so the text may hold zero bytes. The result is the number of
    // entries made, not of lines read.
    static int Parse(const std::string& text) {
        return SGamepadMapping::CreateFromFileAsString(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    static int Count() {
        int n = 0;
        for (SGamepadMapping* e = SGamepadMapping::s_pGPDatabaseEntries; e != nullptr; e = e->next) ++n;
        return n;
    }
    // The position of a name in GamepadControlNames is also its index in controls. Reads the
    // list's head, so an entry must have been parsed first. An unknown name fails the test and
    // yields an unmapped entry, since a reference has to be returned.
    static const SGamepadEntry& Control(const char* name) {
        for (int i = 0; i < kGamepadControlCount; ++i) {
            if (strcmp(GamepadControlNames[i], name) == 0) return SGamepadMapping::s_pGPDatabaseEntries->controls[i];
        }
        static SGamepadEntry none;
        ADD_FAILURE() << name;
        return none;
    }
};

TEST_F(GamepadMapping, ControlValues) {
    // As the rows show, kind 0 is unmapped, 1 an axis, 2 a button and 3 a hat, and -1 marks an
    // index or mask that was not set. A hat takes one digit, skips one character whatever it is,
    // and reads the rest as its mask: "h3x-2" gives index 3, mask -2. Other numbers may have a
    // leading blank ("b 7" is 7), stop at the int limits when too long, and are 0 without digits.
    struct Case {
        const char* field;
        const char* control;
        int kind, index, mask;
    } cases[] = {
        {"dpdown:h0.4", "dpdown", 3, 0, 4},
        {"dpleft:-a0", "dpleft", 0, -1, -1},   // refused: stays unmapped
        {"dpup:+a1", "dpup", 0, -1, -1},
        {"dpup:h0", "dpup", 0, -1, -1},        // a hat without its mask
        {"dpup:h0.", "dpup", 0, -1, -1},
        {"dpup:h12.4", "dpup", 0, -1, -1},     // one hat digit only
        {"dpup:h 1.4", "dpup", 0, -1, -1},
        {"dpup:h3x-2", "dpup", 3, 3, -2},
        {"a:b3", "a", 2, 3, -1},
        {"A:B3", "a", 0, -1, -1},              // keys in any case; the value's letter must be lower case
        {"LeftX:a3~", "leftx", 1, 3, -1},
        {"b: b 7", "b", 0, -1, -1},
        {"b:b 7", "b", 2, 7, -1},
        {"x:b-12", "x", 2, -12, -1},
        {"y:b99999999999999999999", "y", 2, INT_MAX, -1},
        {"y:b-99999999999999999999", "y", 2, INT_MIN, -1},
        {"back:a", "back", 1, 0, -1},
        {"guide:", "guide", 0, -1, -1},        // an empty value is skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const std::string line = std::string("0300,Pad,") + c.field + ",";
        ASSERT_NE(SGamepadMapping::CreateFromString(line.c_str()), nullptr);
        // The list is not cleared between rows; the newest entry is at the head, so this is still
        // the row's own.
        const SGamepadEntry& e = Control(c.control);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.index, c.index);
        EXPECT_EQ(e.hatMask, c.mask);
    }
}

// Every refused value is its own line on the error console.
TEST_F(GamepadMapping, RefusedValuesLogOneLineEach) {
    TErrStreamConsole stream;
    const ConsoleRef saved = ErrorConsole;
    ErrorConsole.obj = &stream;
    SGamepadMapping::CreateFromString("03000000a0050000,Pad,dpdown:+a1,dpleft:-a0,a:b0,");
    // Put back before the test ends, because stream is a local and the global would be left
    // pointing at it.
    ErrorConsole = saved;
    EXPECT_STREQ(stream.Text(),
                 "Unable to parse gamepad mapping value - +a1\n"
                 "Unable to parse gamepad mapping value - -a0\n");
}

TEST_F(GamepadMapping, LinesAndPrintBack) {
    // Printing puts the platform first in its known spelling and the controls in table order, so
    // "b:b2" before "a:b1" comes out as a, then b. An unknown platform such as beos becomes
    // Windows, and an unknown control is dropped. Two commas are needed for an entry, but the
    // fields before them may be empty.
    struct Case {
        const char* line;
        const char* printed;  // null: no entry
    } cases[] = {
        {"onlyone,comma", nullptr},
        {"nocomma", nullptr},
        {"g,n,", "g,n,platform:Windows,\n"},
        {"g,n", nullptr},
        {"g,n,platform:Linux,b:b2", "g,n,platform:linux,b:b2,\n"},
        {"g,n,b:b2,platform:MAC OS X,a:b1,", "g,n,platform:Mac OS X,a:b1,b:b2,\n"},
        {"g,n,platform:beos,dpup:h1.8", "g,n,platform:Windows,dpup:h1.8,\n"},
        // A field without ':' ends the parse; the entry stays.
        {"g,n,a:b1,junk,b:b2", "g,n,platform:Windows,a:b1,\n"},
        {"g,n,unknown:b1,a:b0", "g,n,platform:Windows,a:b0,\n"},
        {",,a:b0", ",,platform:Windows,a:b0,\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SGamepadMapping::ClearAll();
        SGamepadMapping* e = SGamepadMapping::CreateFromString(c.line);
        EXPECT_EQ(e != nullptr, c.printed != nullptr);
        EXPECT_EQ(Gamepad_PrintMappings(), c.printed != nullptr ? c.printed : "");
    }
}

TEST_F(GamepadMapping, TextWalkCountsEntriesNewestFirst) {
    const std::string lf = "# comment\nG1,One,a:b0\n\n\nG2,Two,a:b1\nbroken\nG1,Again,a:b2\n";
    std::string crlf;
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    for (const std::string& text : {lf, crlf}) {
        SGamepadMapping::ClearAll();
        // Of the seven lines only three make an entry: the comment, the two blank lines and
        // "broken" do not count. The repeated G1 replaces nothing; both entries stay.
        EXPECT_EQ(Parse(text), 3);
        EXPECT_EQ(Gamepad_PrintMappings(),
                  "G1,Again,platform:Windows,a:b2,\n"
                  "G2,Two,platform:Windows,a:b1,\n"
                  "G1,One,platform:Windows,a:b0,\n");
    }
    SGamepadMapping::ClearAll();
    EXPECT_EQ(SGamepadMapping::CreateFromFileAsString(nullptr, 10), 0);
    EXPECT_EQ(Parse(""), 0);
    // The length is given because the constructor would otherwise stop at the inner zero. Cut
    // there, the first line is "G,N" with one comma and makes no entry, so only H counts.
    EXPECT_EQ(Parse(std::string("G,N\0,a:b1\nH,M,a:b2", 19)), 1);  // a zero byte ends its line
}

TEST_F(GamepadMapping, FindFromGUIDMatchesThisPlatformIgnoringCase) {
    const uint8_t guid[16] = {0x03, 0, 0, 0, 0x22, 0x20, 0, 0, 0, 0x90, 0, 0, 0x01, 0, 0, 0};
    EXPECT_EQ(SGamepadMapping::FindFromGUID(guid), nullptr);
    SGamepadMapping::CreateFromString("03000000222000000090000001000000,Old,platform:Mac OS X,a:b0");
    SGamepadMapping::CreateFromString("03000000222000000090000001000000,Linux,platform:linux,a:b0");
    SGamepadMapping* newer = SGamepadMapping::CreateFromString("03000000222000000090000001000000,New,platform:mac os x,");
    // The three lines share one GUID, the bytes above as hex digits in order. Where several
    // entries fit, the one parsed last is returned.
    EXPECT_EQ(SGamepadMapping::FindFromGUID(guid), newer);
}

TEST_F(GamepadMapping, StartUpSourcesAndTheEnvironmentLineByLine) {
    SaveAreaSandbox sandbox;
    // The last argument overwrites a value the process may have inherited.
    setenv("SDL_GAMECONTROLLERCONFIG", "E1,Env One,a:b0,platform:Linux\nE2,Env Two,a:b1,platform:Linux", 1);
    TErrStreamConsole errors;
    const ConsoleRef saved = ErrorConsole;
    ErrorConsole.obj = &errors;
    Gamepad_LoadMappings();
    ErrorConsole = saved;
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    // The two held in the program and both lines of the variable; the
    // program's own table holds no value the parser refuses, so a start-up
    // says nothing about it.
    EXPECT_EQ(Count(), 4);
    EXPECT_STREQ(errors.Text(), "");
    const std::string printed = Gamepad_PrintMappings();
    // Position 0 means the variable's lines were parsed after the built-in ones, and E2 after E1.
    EXPECT_EQ(printed.find("E2,Env Two,platform:linux,a:b1,\nE1,Env One,platform:linux,a:b0,\n"), 0u) << printed;
    EXPECT_NE(printed.find("03000000a00500003232000008010000,8Bitdo Zero GamePad,platform:Mac OS X,a:b0,b:b1,x:b3,y:b4,"
                           "leftshoulder:b6,rightshoulder:b7,start:b11,back:b10,\n"),
              std::string::npos);

    // The file: the save area's copy wins over the bundle's.
    SGamepadMapping::ClearAll();
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(sandbox.game() + "gamecontrollerdb.txt") << "B1,Bundle,a:b0\nB2,Bundle,a:b0\n";
    EXPECT_EQ(SGamepadMapping::CreateFromFile("gamecontrollerdb.txt"), 2);
    sandbox.Put("gamecontrollerdb.txt", "S1,Saved,a:b0\n");
    // The count tells the files apart: 1 is the saved copy, 2 would be the bundle's.
    EXPECT_EQ(SGamepadMapping::CreateFromFile("gamecontrollerdb.txt"), 1);
    EXPECT_EQ(SGamepadMapping::CreateFromFile("missing.txt"), 0);
}

// Global because the callback is a plain function pointer, and a lambda with captures does not
// convert to one.
std::vector<std::string> g_forwarded;

TEST_F(GamepadMapping, LinuxAndUnplatformedLinesWaitForTheBackEnd) {
    SGamepadMapping::CreateFromString("G1,A,a:b0");
    SGamepadMapping::CreateFromString("G2,B,a:b0,platform:Mac OS X");
    SGamepadMapping::CreateFromString("G3,C,dpup:+a1,platform:linux");
    g_forwarded.clear();
    // Setting the callback hands over the lines parsed so far, oldest first and as written: G3
    // keeps the value the parser refused.
    Gamepad_SetMappingForward([](const char* line) { g_forwarded.emplace_back(line); });
    EXPECT_EQ(g_forwarded, (std::vector<std::string>{"G1,A,a:b0", "G3,C,dpup:+a1,platform:linux"}));
    SGamepadMapping::CreateFromString("G4,D,platform:windows");
    SGamepadMapping::CreateFromString("G5,E,");
    EXPECT_EQ(g_forwarded.back(), "G5,E,");
    // G1, G3 and G5; with the callback set, G5 arrived as it was parsed, and the windows line G4
    // was left out.
    EXPECT_EQ(g_forwarded.size(), 3u);
}

}  // namespace
