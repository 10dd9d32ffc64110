// Game-wide built-in variables through the registry: registration order of
// the global group, score, lives and health with their events, captions and
// the error text sharing written strings, input state, the room's instances,
// the running event, the game's identity and directories, clocks, and the
// rows that only read.
#include <cctype>
#include <chrono>
#include <ctime>
#include <set>
#include <thread>

#include "bvar_test_support.h"
#include "value/abi/event_context.h"
#include "value/abi/runtime_error.h"
#include "foundation/timing.h"
#include "platform/input_state.h"
#include "platform/paths.h"

using namespace bvar_test;
using object_test::Runs;

namespace {

// Resets the global state these variables read: input, last error text, error flags, pending room
// and running event. Those globals outlive a test, so both ends of a test put them back. The score
// state is optional and belongs to the fixture.
class GameVarTest : public BuiltinVarFixture {
protected:
    void SetUp() override {
        BuiltinVarFixture::SetUp();
        IO_Clear();
        g_ErrorOccurred = false;
    }
    void TearDown() override {
        // Freed only if InstallScore ran, since otherwise the state was never initialised.
        if (scoreInstalled) GameScoreState_Free(&score);
        IO_Clear();
        // Lets go of the last error text, which may be a string written by the test.
        Error_SetLastTextRef(nullptr);
        g_ErrorOccurred = false;
        g_ErrorAborted = false;
        g_PendingRoomCode = ROOM_NONE;
        g_CurrentEventContext = {};
        BuiltinVarFixture::TearDown();
    }
    // Connects score, lives, health, the captions, the show flags and the cursor to a real state.
    // Tests that skip this see fixed start values and writes that change nothing.
    void InstallScore() {
        GameScoreState_Init(&score);
        g_BuiltinVariableLinks.scoreState = &score;
        scoreInstalled = true;
    }
    // Adds one object, which gets index 0 and so is what Create(0) makes, and then loads the game.
    // In an event entry the last number is the logging unit to run, as the unit lists in the score
    // test show.
    bool LoadWith(std::vector<datafile::ObjectEvent> events = {}) {
        writer.addObject(Obj("thing", -1, std::move(events)));
        return LoadGame();
    }

    GameScoreState score{};
    bool scoreInstalled = false;
};

TEST_F(GameVarTest, GlobalRowsRegisterInOrderAroundTheRoomRows) {
    // The hooks must be set before the registry is built again below. Their marker rows show where
    // the rows of other owners fall: one between undefined and score, the other between
    // instance_id and mouse_x.
    g_BuiltinVariableInserts.roomIdentity = [] { Variable_BuiltIn_Add("room_marker", nullptr, nullptr); };
    g_BuiltinVariableInserts.roomViewsBackgrounds = [] { Variable_BuiltIn_Add("view_marker", nullptr, nullptr); };
    Variable_BuiltIn_Init();
    const char* order[] = {
        "argument_relative", "argument", "argument0", "argument1", "argument2", "argument3", "argument4",
        "argument5", "argument6", "argument7", "argument8", "argument9", "argument10", "argument11", "argument12",
        "argument13", "argument14", "argument15", "argument_count", "debug_mode", "pointer_invalid", "pointer_null",
        "undefined", "room_marker", "score", "lives", "health", "game_id", "game_guid", "game_display_name",
        "game_project_name", "game_save_id", "working_directory", "temp_directory", "program_directory",
        "instance_count", "instance_id", "view_marker", "mouse_x", "mouse_y", "mouse_button", "mouse_lastbutton",
        "keyboard_key", "keyboard_lastkey", "keyboard_lastchar", "keyboard_string", "cursor_sprite", "show_score",
        "show_lives", "show_health", "caption_score", "caption_lives", "caption_health", "fps", "fps_real",
        "current_time", "current_year", "current_month", "current_day", "current_weekday", "current_hour",
        "current_minute", "current_second", "event_type", "event_number", "event_object", "event_action",
        "secure_mode", "error_occurred", "error_last", "application_surface", "font_texture_page_size"};
    const int n = static_cast<int>(sizeof(order) / sizeof(order[0]));
    // Stops here on a wrong count, so the loops below do not run past the registered rows.
    ASSERT_EQ(g_BuiltinVariableCount - g_FirstGlobalBuiltinVariable, n);
    for (int i = 0; i < n; ++i) {
        EXPECT_STREQ(Variable_BuiltIn_GetName(g_FirstGlobalBuiltinVariable + i), order[i]) << i;
    }
    // The numbered arguments are not listed, because the loop below recognises them by their form.
    const std::set<std::string> writable = {
        "argument", "score", "lives", "health", "mouse_button", "mouse_lastbutton", "keyboard_key",
        "keyboard_lastkey", "keyboard_lastchar", "keyboard_string", "cursor_sprite", "show_score", "show_lives",
        "show_health", "caption_score", "caption_lives", "caption_health", "error_occurred", "error_last",
        "font_texture_page_size"};
    for (int i = 0; i < n; ++i) {
        const std::string name = order[i];
        // The ninth character decides: argument0 has a digit there and is writable, while
        // argument_count and argument_relative have an underscore. Plain argument is only eight
        // long and comes from the set.
        const bool expected = writable.count(name) != 0 ||
                              (name.rfind("argument", 0) == 0 && name.size() > 8 && isdigit(name[8]));
        // The markers were added with null accessors just to show their position, so whether they
        // are writable is not checked.
        if (name.find("marker") != std::string::npos) continue;
        EXPECT_EQ(g_BuiltinVariables[g_FirstGlobalBuiltinVariable + i].writable, expected) << name;
    }
}

TEST_F(GameVarTest, ReadOnlyGlobalRowsRefuseWritesQuietly) {
    const char* names[] = {"argument_count", "debug_mode", "pointer_invalid", "pointer_null", "undefined",
                           "game_id", "game_guid", "game_display_name", "game_project_name", "working_directory",
                           "temp_directory", "program_directory", "instance_count", "instance_id", "mouse_x",
                           "mouse_y", "fps", "fps_real", "current_time", "current_year", "current_second",
                           "event_type", "event_number", "event_object", "event_action", "secure_mode",
                           "application_surface"};
    // A refused write gives false and nothing else: no log text and no error flag.
    for (const char* name : names) EXPECT_FALSE(Set(nullptr, name, Real(3))) << name;
    EXPECT_EQ(log.text, "");
    EXPECT_FALSE(g_ErrorOccurred);
}

TEST_F(GameVarTest, ScoreLivesAndHealthWithTheirEvents) {
    // Subtype 6 runs unit 1 when the lives run out, and subtype 9 runs unit 2 when the health
    // does. The different units tell the two events apart in the table below.
    ASSERT_TRUE(LoadWith({{EVENT_OTHER, 6, 1}, {EVENT_OTHER, 9, 2}}));
    InstallScore();
    // Two instances, so that an event run once per instance shows up as two entries.
    CInstance* a = Create(0);
    CInstance* b = Create(0);
    EXPECT_EQ(GetNum(nullptr, "score"), 0);
    EXPECT_EQ(GetNum(nullptr, "lives"), -1);
    EXPECT_EQ(GetNum(nullptr, "health"), 100);

    // The rows build on each other, because an event runs only when the value goes from above zero
    // to zero or below. Lives go 3, 1, 0 with the event, then -1 without it since 0 was already
    // none left. They must rise to 2 before -5 runs it again. Health follows the same rule from
    // its start of 100.
    const struct {
        const char* name;
        double written;
        double read;
        std::vector<int> units;  // events run by this write
    } cases[] = {
        {"score", 12.5, 12, {}},  // rounded, ties to even
        {"score", -3.5, -4, {}},
        {"lives", 3, 3, {}},
        {"lives", 1.4, 1, {}},
        {"lives", 0, 0, {1, 1}},  // no more lives, once for each instance
        {"lives", -1, -1, {}},    // already none
        {"lives", 2, 2, {}},
        {"lives", -5, -5, {1, 1}},
        {"health", 0.5, 0.5, {}},  // not rounded
        {"health", 0, 0, {2, 2}},
        {"health", -5, -5, {}},
        {"health", 10, 10, {}},
        {"health", -0.25, -0.25, {2, 2}},
    };
    for (const auto& c : cases) {
        // Cleared before each write, so the units compared are those of this row only.
        Runs().clear();
        EXPECT_TRUE(Set(a, c.name, Real(c.written))) << c.name;
        // Written through one instance and read through the other, because the value belongs to
        // the game and not to an instance.
        EXPECT_EQ(GetNum(b, c.name), c.read) << c.name << " := " << c.written;
        EXPECT_EQ(UnitsRun(), c.units) << c.name << " := " << c.written;
    }
    Runs().clear();
    // The table left lives at -5, so they are first raised above zero; otherwise the next write
    // would run no event.
    ASSERT_TRUE(Set(a, "lives", Real(1)));
    ASSERT_TRUE(Set(a, "lives", Real(0)));
    // The event runs with each instance as self, in the order they were created.
    EXPECT_EQ(SelvesRun(), (std::vector<int32_t>{a->i_id, b->i_id}));
    EXPECT_EQ(Runs()[0].context.type, EVENT_OTHER);
    EXPECT_EQ(Runs()[0].context.subtype, 6);
}

// Without a score state the writes still return true but are dropped, and reads give the same
// start values an installed state begins with. The captions are the exception: they read empty
// here instead of with their default texts.
TEST_F(GameVarTest, WithoutTheRunTimeCommandsTheScoreKeepsItsStartValues) {
    EXPECT_TRUE(Set(nullptr, "score", Real(5)));
    EXPECT_TRUE(Set(nullptr, "lives", Real(0)));
    EXPECT_TRUE(Set(nullptr, "caption_score", Str("x")));
    EXPECT_EQ(GetNum(nullptr, "score"), 0);
    EXPECT_EQ(GetNum(nullptr, "lives"), -1);
    EXPECT_EQ(GetNum(nullptr, "health"), 100);
    EXPECT_EQ(GetNum(nullptr, "show_score"), 1);
    EXPECT_EQ(GetNum(nullptr, "cursor_sprite"), -1);
    EXPECT_EQ(GetText(nullptr, "caption_score"), "");
}

TEST_F(GameVarTest, DisplayFlagsAndCursor) {
    InstallScore();
    EXPECT_EQ(GetNum(nullptr, "show_score"), 1);
    EXPECT_EQ(GetNum(nullptr, "show_lives"), 0);
    EXPECT_EQ(GetNum(nullptr, "show_health"), 0);
    // False at the start, so the check after the loop shows that a write raised it.
    EXPECT_FALSE(score.captionSet);
    const struct {
        const char* name;
        double written;
        double read;
    } cases[] = {{"show_score", 0, 0},      {"show_lives", 1, 1},      {"show_lives", -1, 0},
                 {"show_health", 0.5, 0},   {"show_health", 0.6, 1},   {"cursor_sprite", 3.5, 4},
                 {"cursor_sprite", -1, -1}, {"cursor_sprite", 2.5, 2}};
    // The show flags are rounded first and then count only when above zero: 0.5 rounds to the even
    // 0 and stays off, 0.6 gives 1, and -1 is off. cursor_sprite keeps the rounded number itself,
    // so 3.5 gives 4, 2.5 gives 2 and -1 stays -1.
    for (const auto& c : cases) {
        EXPECT_TRUE(Set(nullptr, c.name, Real(c.written))) << c.name;
        EXPECT_EQ(GetNum(nullptr, c.name), c.read) << c.name << " := " << c.written;
    }
    EXPECT_TRUE(score.captionSet);  // raised by show_score
}

TEST_F(GameVarTest, CaptionsShareWrittenStringsAndReleaseTheOldOnes) {
    InstallScore();
    EXPECT_EQ(GetText(nullptr, "caption_score"), "Score: ");
    EXPECT_EQ(GetText(nullptr, "caption_lives"), "Lives: ");
    EXPECT_EQ(GetText(nullptr, "caption_health"), "Health: ");
    for (const char* name : {"caption_score", "caption_lives", "caption_health"}) {
        // A pointer to member picks the caption field, so one loop body can check the reference
        // counts of the three captions.
        RefString* GameScoreState::*field = std::string(name) == "caption_score"   ? &GameScoreState::captionScore
                                            : std::string(name) == "caption_lives" ? &GameScoreState::captionLives
                                                                                   : &GameScoreState::captionHealth;
        RefString* old = score.*field;
        ++old->refCount;  // kept alive here to watch the caption let go
        // Includes the extra reference taken above, so the caption letting go must bring the count
        // to exactly one less.
        const int32_t held = old->refCount;

        RValue written = Str("Points ");
        RefString* text = written.pRefString;
        EXPECT_TRUE(Variable_SetValue_Direct(nullptr, Id(name), VARIABLE_NO_INDEX, &written));
        EXPECT_EQ(score.*field, text);  // shared, not copied
        // One reference is held by the written value and one by the caption.
        EXPECT_EQ(text->refCount, 2);
        EXPECT_EQ(old->refCount, held - 1);
        // From here the caption is the only holder, which the check with the same string further
        // down depends on.
        Drop(written);
        EXPECT_EQ(GetText(nullptr, name), "Points ");

        // Values that are not strings leave the caption as it is.
        for (RValue other : {Real(5), RValue{{0}, 0, KIND_UNDEFINED}}) {
            // The write returns true even though it changes nothing.
            EXPECT_TRUE(Set(nullptr, name, other)) << name;
            EXPECT_EQ(score.*field, text) << name;
        }
        // The same string again keeps it alive.
        RValue again;
        // Built by hand without adding a reference, so the string's count is still 1. The setter
        // has to take its new reference before releasing the old one. The other way round the
        // count would reach 0 and the string would be freed while it is being stored.
        again.pRefString = text;
        again.flags = 0;
        again.kind = KIND_STRING;
        EXPECT_TRUE(Variable_SetValue_Direct(nullptr, Id(name), VARIABLE_NO_INDEX, &again));
        EXPECT_EQ(text->refCount, 1);
        EXPECT_EQ(GetText(nullptr, name), "Points ");
        // Returns the reference taken at the top of the loop, the last one the test holds on the
        // old caption.
        RefStringRelease(old);
    }
}

TEST_F(GameVarTest, ErrorStateReadAndWritten) {
    // With this switch on, Error_Show still records the text and raises the flag, which is what
    // the two reads below rely on.
    g_SwitchNoErrors = true;
    Error_Show("first failure", false);
    EXPECT_EQ(GetNum(nullptr, "error_occurred"), 1);
    EXPECT_EQ(GetText(nullptr, "error_last"), "first failure");

    RefString* old = Error_GetLastTextRef();
    // The extra reference keeps the old text alive, so its count can be read after the error state
    // has replaced it.
    ++old->refCount;
    RValue written = Str("mine");
    RefString* text = written.pRefString;
    EXPECT_TRUE(Variable_SetValue_Direct(nullptr, Id("error_last"), VARIABLE_NO_INDEX, &written));
    EXPECT_EQ(Error_GetLastTextRef(), text);
    EXPECT_EQ(old->refCount, 1);  // released by the error state
    RefStringRelease(old);
    Drop(written);
    EXPECT_STREQ(Error_GetLastText(), "mine");
    // Only strings replace the text. The write of a number returns true and leaves it as it was.
    EXPECT_TRUE(Set(nullptr, "error_last", Real(12)));
    EXPECT_STREQ(Error_GetLastText(), "mine");

    // Any kind counts by its number.
    RValue wide{};
    wide.v64 = 1;
    wide.kind = KIND_INT64;
    // The limit is 0.5 inclusive, so 0.5 reads as 1 here, while the show flags round the same
    // value to 0. Strings count by the number they spell: 0.75 gives 1 and 0.2 gives 0.
    const struct {
        RValue value;
        double read;
    } cases[] = {{Real(0.4), 0}, {Real(0.5), 1}, {Real(0), 0}, {wide, 1}, {Str("0.75"), 1}, {Str("0.2"), 0}};
    for (const auto& c : cases) {
        EXPECT_TRUE(Set(nullptr, "error_occurred", c.value));
        EXPECT_EQ(GetNum(nullptr, "error_occurred"), c.read);
    }
    g_SwitchNoErrors = false;
}

TEST_F(GameVarTest, KeyboardAndMouseState) {
    // The rows run in order, and an ignored write shows as the value of an earlier row: 65
    // survives both 300 and -1, and button 2 survives 4 and 0.
    const struct {
        const char* name;
        double written;
        double read;
    } cases[] = {
        {"keyboard_key", 65, 65},      {"keyboard_key", 300, 65},  // outside 0..255: ignored
        {"keyboard_key", -1, 65},      {"keyboard_key", 32.4, 32}, {"keyboard_lastkey", 40, 40},
        {"mouse_button", 2, 2},        {"mouse_button", 4, 2},     // not a button: ignored
        {"mouse_button", 0, 2},        {"mouse_lastbutton", 3, 3}, {"mouse_lastbutton", 7, 3},
    };
    for (const auto& c : cases) {
        // An ignored value is not a refused write, so the result is true in either case.
        EXPECT_TRUE(Set(nullptr, c.name, Real(c.written))) << c.name;
        EXPECT_EQ(GetNum(nullptr, c.name), c.read) << c.name << " := " << c.written;
    }
    // The variables and the input functions share one state, so the last accepted writes are
    // visible here too.
    EXPECT_EQ(IO_GetCurrentKey(), 32);
    EXPECT_EQ(IO_GetMouseButton(0), 2);

    EXPECT_EQ(GetText(nullptr, "keyboard_lastchar"), "");
    EXPECT_TRUE(Set(nullptr, "keyboard_lastchar", Str("\xC3\xA9tude")));
    // Only the first character of the text is kept. It is two bytes in UTF-8, C3 A9, and their
    // payload bits 3 and 0x29 combine to 3 * 64 + 41 = 233. That is the 0xE9 that IO_GetLastChar
    // returns.
    EXPECT_EQ(GetText(nullptr, "keyboard_lastchar"), "\xC3\xA9");
    EXPECT_EQ(IO_GetLastChar(), 0xE9);
    EXPECT_TRUE(Set(nullptr, "keyboard_lastchar", Real(66)));  // not a string: unchanged
    EXPECT_EQ(GetText(nullptr, "keyboard_lastchar"), "\xC3\xA9");

    EXPECT_TRUE(Set(nullptr, "keyboard_string", Str("h\xC3\xA9llo")));
    EXPECT_EQ(GetText(nullptr, "keyboard_string"), "h\xC3\xA9llo");
    // Longer than the 1024 characters that are kept. The rest is cut off and the write still
    // succeeds.
    std::string longText(1500, 'k');
    EXPECT_TRUE(Set(nullptr, "keyboard_string", Str(longText.c_str())));
    EXPECT_EQ(GetText(nullptr, "keyboard_string"), std::string(1024, 'k'));
    // Differs from keyboard_lastchar, where a value that is not a string leaves the old content in
    // place.
    EXPECT_TRUE(Set(nullptr, "keyboard_string", Real(1)));  // anything else empties it
    EXPECT_EQ(GetText(nullptr, "keyboard_string"), "");
}

TEST_F(GameVarTest, InstancesOfTheCurrentRoom) {
    ASSERT_TRUE(LoadWith());
    EXPECT_EQ(GetNum(nullptr, "instance_count"), 0);
    // An index with no instance behind it reads -4 and raises no error.
    EXPECT_EQ(GetNum(nullptr, "instance_id", 0), -4);
    CInstance* a = Create(0);
    CInstance* b = Create(0);
    CInstance* c = Create(0);
    c->i_marked = true;  // marked instances still count until they are removed
    EXPECT_EQ(GetNum(nullptr, "instance_count"), 3);
    // The index counts instances in creation order. With three of them, 3 is the first index past
    // the end. Negative and huge indices, and no index at all, give -4 as well.
    const struct {
        int32_t index;
        double id;
    } cases[] = {{0, double(a->i_id)}, {1, double(b->i_id)}, {2, double(c->i_id)}, {3, -4}, {-1, -4},
                 {VARIABLE_NO_INDEX, -4}, {INT32_MAX, -4}};
    for (const auto& k : cases) EXPECT_EQ(GetNum(nullptr, "instance_id", k.index), k.id) << k.index;
    // With no current room there is no list to walk, so the count is 0 and each index would find
    // nothing.
    g_pCurrentRoomLists = nullptr;
    EXPECT_EQ(GetNum(nullptr, "instance_count"), 0);
    EXPECT_EQ(GetNum(nullptr, "instance_id", 0), -4);
    g_pCurrentRoomLists = &room;
}

TEST_F(GameVarTest, TheRunningEvent) {
    // Four different numbers, so two swapped fields would show: object 12, type 7, number 10,
    // action 3.
    g_CurrentEventContext = {12, 7, 10, 3};
    EXPECT_EQ(GetNum(nullptr, "event_object"), 12);
    EXPECT_EQ(GetNum(nullptr, "event_type"), 7);
    EXPECT_EQ(GetNum(nullptr, "event_number"), 10);
    EXPECT_EQ(GetNum(nullptr, "event_action"), 3);
}

TEST_F(GameVarTest, ValuesOfTheirOwnKinds) {
    RValue r = Get(nullptr, "pointer_invalid");
    // The two pointer constants have the pointer kind and not a number kind. The first holds -1
    // and the second a null pointer.
    EXPECT_EQ(RValue_Kind(r), KIND_PTR);
    EXPECT_EQ(r.v64, -1);
    r = Get(nullptr, "pointer_null");
    EXPECT_EQ(RValue_Kind(r), KIND_PTR);
    EXPECT_EQ(r.ptr, nullptr);
    r = Get(nullptr, "undefined");
    EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED);
    EXPECT_EQ(GetText(nullptr, "game_guid"), "");
    EXPECT_EQ(GetNum(nullptr, "secure_mode"), 0);
    EXPECT_EQ(GetNum(nullptr, "application_surface"), -17899859);  // no surface yet
    EXPECT_EQ(GetNum(nullptr, "font_texture_page_size"), 1024);
    EXPECT_EQ(GetNum(nullptr, "fps"), 0);

    // A string result replaces whatever the result held before.
    RValue held = Str("previous");
    EXPECT_TRUE(Variable_GetValue_Direct(nullptr, Id("score"), VARIABLE_NO_INDEX, &held));
    EXPECT_EQ(RValue_Kind(held), KIND_REAL);
}

TEST_F(GameVarTest, FrameRatesAndSurfaceFromTheirOwners) {
    // These values come from links to other owners. With the links unset, fps reads 0 and
    // application_surface a fixed negative number, as the previous test shows.
    g_BuiltinVariableLinks.framesLastSecond = [] { return int32_t{58}; };
    g_BuiltinVariableLinks.measuredFrameRate = [] { return 143.5f; };
    g_BuiltinVariableLinks.applicationSurfaceId = [] { return int32_t{2}; };
    EXPECT_EQ(GetNum(nullptr, "fps"), 58);
    // Half a unit is exact in single precision, so the float can be compared with the double
    // without a tolerance.
    EXPECT_EQ(GetNum(nullptr, "fps_real"), 143.5);
    EXPECT_EQ(GetNum(nullptr, "application_surface"), 2);
}

TEST_F(GameVarTest, FontTexturePageSizeIsTakenAsAnInteger) {
    // This row cuts the fraction off, while score and cursor_sprite round.
    EXPECT_TRUE(Set(nullptr, "font_texture_page_size", Real(2048.7)));
    EXPECT_EQ(GetNum(nullptr, "font_texture_page_size"), 2048);  // truncated
    EXPECT_EQ(BuiltinVariables_GetFontTexturePageSize(), 2048);
    EXPECT_EQ(log.text, "");
    g_LaunchedByGame = true;  // a fatal run-time error ends the game, not the test
    Set(nullptr, "font_texture_page_size", Str("big"));
    // This class's TearDown does not reset the flag, so it is cleared straight after the write
    // that needs it.
    g_LaunchedByGame = false;
    EXPECT_TRUE(log.has("argument 1 incorrect type (string) expecting a Number (ZRGI32)")) << log.text;
}

TEST_F(GameVarTest, GameIdentityFromTheHeader) {
    // The header has to be filled in before LoadWith, which builds and loads the game from it.
    writer.header().gameId = 4321;
    writer.header().displayName = "Shown Name";
    writer.header().projectName = "proj";
    ASSERT_TRUE(LoadWith());
    EXPECT_EQ(GetNum(nullptr, "game_id"), 4321);
    EXPECT_EQ(GetText(nullptr, "game_display_name"), "Shown Name");
    EXPECT_EQ(GetText(nullptr, "game_project_name"), "proj");
    EXPECT_EQ(GetNum(nullptr, "debug_mode"), 1);  // the header's debug-off bit is clear
}

TEST_F(GameVarTest, DebugModeOffAndNoDisplayName) {
    // The flag is stored the other way round from the variable: debugOff set makes debug_mode read
    // 0.
    writer.header().debugOff = true;
    ASSERT_TRUE(LoadWith());
    EXPECT_EQ(GetNum(nullptr, "debug_mode"), 0);
    EXPECT_EQ(GetText(nullptr, "game_display_name"), "");
}

TEST_F(GameVarTest, DirectoriesEndInASeparator) {
    EXPECT_EQ(GetText(nullptr, "working_directory"), "");  // no game loaded
    SetWorkingDirectory("/tmp/some game");
    // The separator is added only when the path has none at its end, so the second path below does
    // not get two.
    EXPECT_EQ(GetText(nullptr, "working_directory"), "/tmp/some game/");
    SetWorkingDirectory("/tmp/other/");
    EXPECT_EQ(GetText(nullptr, "working_directory"), "/tmp/other/");
    // The directory is global and would otherwise stay set for later tests.
    SetWorkingDirectory(nullptr);

    const std::string temp = GetText(nullptr, "temp_directory");
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');

    const std::string program = GetText(nullptr, "program_directory");
    const std::string executable = GetExecutablePath();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.back(), '/');
    // The directory must be the start of the executable's path.
    EXPECT_EQ(executable.rfind(program, 0), 0u) << program << " / " << executable;
    // No separator may follow that prefix, which rules out a parent directory. For an executable
    // /a/b/run the only answer is /a/b/.
    EXPECT_EQ(executable.find('/', program.size()), std::string::npos);
}

TEST_F(GameVarTest, ClocksAndCalendar) {
    // The clock is read before and after, divided down to the unit of current_time, so both
    // readings must fall between the two. No fixed time is assumed.
    const int64_t before = Timing_Time() / 1000;
    const double first = GetNum(nullptr, "current_time");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double second = GetNum(nullptr, "current_time");
    const int64_t after = Timing_Time() / 1000;
    EXPECT_GE(first, static_cast<double>(before));
    // The sleep lasts at least 20 ms; one millisecond of slack is allowed.
    EXPECT_GE(second - first, 19);
    EXPECT_LE(second, static_cast<double>(after));

    for (bool utc : {false, true}) {
        // Without the link the calendar is in local time. The plus turns the lambda into a plain
        // function pointer, which shares a type with nullptr in the conditional.
        g_BuiltinVariableLinks.dateTimeZoneUtc = utc ? +[] { return true; } : nullptr;
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        if (utc) {
            gmtime_r(&now, &t);
        } else {
            localtime_r(&now, &t);
        }
        // Fields that do not change within the second of the test.
        EXPECT_EQ(GetNum(nullptr, "current_year"), t.tm_year + 1900) << utc;
        // The C library counts months from 0, so the variable is one higher.
        EXPECT_EQ(GetNum(nullptr, "current_month"), t.tm_mon + 1) << utc;
        EXPECT_EQ(GetNum(nullptr, "current_day"), t.tm_mday) << utc;
        // Taken over unshifted: Sunday is 0.
        EXPECT_EQ(GetNum(nullptr, "current_weekday"), t.tm_wday) << utc;
        EXPECT_EQ(GetNum(nullptr, "current_hour"), t.tm_hour) << utc;
        // Checked only for its range, since the second may change between the two clock readings.
        // The upper limit is 60 because the C library's seconds allow a leap second.
        const double second = GetNum(nullptr, "current_second");
        EXPECT_GE(second, 0);
        EXPECT_LE(second, 60);
    }
}

}  // namespace
