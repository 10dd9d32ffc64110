/*
 * Checks how a function name becomes a numeric id and what that id then yields: name, routine,
 * argument count and flag. Built-ins use their position in the registry as id, scripts start at
 * 100000 and extension functions at 500000, with 499999 set apart for script_execute. Scripts and
 * extensions come from lookup callbacks, which the tests back with global vectors. The registry,
 * the callbacks and the compiled-code switch are process-wide, so the fixture resets them before
 * and after each test, and the tests rely on the order in which it registers its five entries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "value/abi/function_registry.h"
#include "foundation/memory_manager.h"

namespace {

// The bodies are empty because the tests only compare addresses to see which routine an entry
// holds.
void RoutineA(RValue&, CInstance*, CInstance*, int, RValue*) {}
void RoutineB(RValue&, CInstance*, CInstance*, int, RValue*) {}
void RoutineC(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Scripts and extension functions as their subsystems would answer.
std::vector<std::string> g_scripts;
std::vector<std::string> g_extensions;
std::vector<int> g_extensionArgs;

// Scans from the end so that the last of several equal names wins: with draw_self at 1 and 3 it
// returns 3, which the registry turns into id 100003.
int FindScript(const char* name) {
    for (int i = static_cast<int>(g_scripts.size()) - 1; i >= 0; --i) {
        if (g_scripts[i] == name) return i;
    }
    return -1;
}

// Returns the first match. The index also selects the entry in g_extensionArgs, so both vectors
// must list the extensions in the same order.
int FindExtension(const char* name) {
    for (size_t i = 0; i < g_extensions.size(); ++i) {
        if (g_extensions[i] == name) return static_cast<int>(i);
    }
    return -1;
}

// A wrong index throws from at(), a negative one too since the cast makes it huge, instead of
// reading past the vector.
int ExtensionArgCount(int index) { return g_extensionArgs.at(static_cast<size_t>(index)); }

class FunctionRegistry : public ::testing::Test {
protected:
    // The registry is emptied first, so the five entries get ids 0 to 4. The tests use these
    // numbers directly, so a new entry belongs at the end, and even there it shifts the tests that
    // expect id 5 to be free.
    void SetUp() override {
        Function_Free();
        Function_SetScriptLookup(nullptr);
        Function_SetExtensionLookups(nullptr, nullptr);
        g_CompiledCodePresent = false;
        g_scripts.clear();
        g_extensions.clear();
        g_extensionArgs.clear();
        Function_Add("draw_self", RoutineA, 0, 0);         // 0
        Function_Add("shared_name", RoutineA, 2, 1);       // 1
        Function_Add("shared_name", RoutineB, 3, 0);       // 2
        Function_Add("script_execute", RoutineC, -1, 0);   // 3
        Function_Add("ext_shadowed", RoutineA, 1, 0);      // 4
    }
    // Clearing the callbacks keeps later tests in the same process from resolving names through
    // this test's vectors.
    void TearDown() override {
        Function_Free();
        Function_SetScriptLookup(nullptr);
        Function_SetExtensionLookups(nullptr, nullptr);
        g_CompiledCodePresent = false;
    }
    static int Find(const char* name, bool expectFound) {
        // A start value that no lookup returns shows that a failed search really writes -1 to the
        // id.
        int id = 12345;
        EXPECT_EQ(Function_Find(name, &id), expectFound) << (name ? name : "(null)");
        return id;
    }
};

TEST_F(FunctionRegistry, ResolutionOrderScriptsThenExtensionsThenBuiltins) {
    // ext_shadowed exists as script 2, extension 1 and built-in 4, so removing one lookup after
    // another exposes the next layer: 100002, then 500001, then 4.
    g_scripts = {"scr_a", "draw_self", "ext_shadowed", "draw_self"};
    g_extensions = {"ext_only", "ext_shadowed"};
    g_extensionArgs = {2, 4};
    Function_SetScriptLookup(FindScript);
    Function_SetExtensionLookups(FindExtension, ExtensionArgCount);

    // A script shadows a built-in and an extension; the later script wins.
    EXPECT_EQ(Find("draw_self", true), 100000 + 3);
    EXPECT_EQ(Find("ext_shadowed", true), 100000 + 2);
    EXPECT_EQ(Find("scr_a", true), 100000 + 0);
    // An extension function shadows a built-in.
    EXPECT_EQ(Find("ext_only", true), 500000 + 0);
    Function_SetScriptLookup(nullptr);
    EXPECT_EQ(Find("ext_shadowed", true), 500001);
    Function_SetExtensionLookups(nullptr, nullptr);
    EXPECT_EQ(Find("ext_shadowed", true), 4);
}

TEST_F(FunctionRegistry, FindOfBuiltins) {
    EXPECT_EQ(Find("", false), -1);
    EXPECT_EQ(Find(nullptr, false), -1);
    EXPECT_EQ(Find("no_such_function", false), -1);
    // Comparison is exact and case-sensitive; the first registration wins.
    EXPECT_EQ(Find("Draw_Self", false), -1);
    EXPECT_EQ(Find("draw_sel", false), -1);
    EXPECT_EQ(Find("shared_name", true), 1);
}

// Without compiled code the name resolves to the last id below the extension range. With it, the
// ordinary registry entry 3 is found.
TEST_F(FunctionRegistry, ScriptExecuteIsSpecialOnlyWithoutCompiledCode) {
    EXPECT_EQ(Find("script_execute", true), 499999);
    g_CompiledCodePresent = true;
    EXPECT_EQ(Find("script_execute", true), 3);
}

TEST_F(FunctionRegistry, GetInfoWritesOnlyForRegisteredIds) {
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    int argc = 99;
    uint8_t flag = 99;
    Function_GetInfo(2, &name, &routine, &argc, &flag);
    EXPECT_STREQ(name, "shared_name");
    EXPECT_EQ(routine, &RoutineB);
    EXPECT_EQ(argc, 3);
    EXPECT_EQ(flag, 0);
    Function_GetInfo(1, &name, &routine, &argc, &flag);
    EXPECT_EQ(flag, 1);

    // -1 and 5 lie just outside the five entries. The other ids belong to the script and extension
    // ranges, which have no registry entry to report.
    for (int id : {-1, 5, 100000, 499999, 500000}) {
        // The preset values must all survive, since the call leaves its outputs alone for such
        // ids.
        const char* n2 = "untouched";
        BuiltinRoutine r2 = RoutineC;
        int a2 = 77;
        uint8_t f2 = 7;
        Function_GetInfo(id, &n2, &r2, &a2, &f2);
        EXPECT_STREQ(n2, "untouched") << id;
        EXPECT_EQ(r2, &RoutineC) << id;
        EXPECT_EQ(a2, 77) << id;
        EXPECT_EQ(f2, 7) << id;
    }
}

TEST_F(FunctionRegistry, ArgCountRanges) {
    // Only the counts are filled in: argument counts are asked for by index, so no extension name
    // is needed.
    g_extensionArgs = {2, 4};
    Function_SetExtensionLookups(FindExtension, ExtensionArgCount);
    struct Case {
        int id;
        int expected;
    } cases[] = {
        {0, 0},         {1, 2},         {2, 3},       {3, -1},       // registry entries
        {5, -100},      {-5, -100},     {-1, -100},   {99999, -100},  // outside the registry
        {100000, -1},   {123456, -1},   {499999, -1},                 // scripts and script_execute
        {500000, 2},    {500001, 4},                                  // extension functions
    };
    for (const Case& c : cases) EXPECT_EQ(Function_GetArgCount(c.id), c.expected) << c.id;
}

// Only the routine changes: entry 1 keeps its argument count 2 and flag 1, and the second
// shared_name at id 2 keeps RoutineB.
TEST_F(FunctionRegistry, ReplaceChangesOnlyTheFirstEqualName) {
    Function_Replace("shared_name", RoutineC);
    EXPECT_EQ(the_functions[1].routine, &RoutineC);
    EXPECT_EQ(the_functions[1].argc, 2);
    EXPECT_EQ(the_functions[1].flag, 1);
    EXPECT_EQ(the_functions[2].routine, &RoutineB);

    Function_Replace("Shared_Name", RoutineA);  // no match: nothing changes
    Function_Replace("missing", RoutineA);
    Function_Replace(nullptr, RoutineA);
    EXPECT_EQ(the_functions[1].routine, &RoutineC);
    EXPECT_EQ(the_functions[0].routine, &RoutineA);
    EXPECT_EQ(the_functions[3].routine, &RoutineC);
    EXPECT_EQ(the_numb, 5);
}

namespace {
bool DirectA(uint8_t*, int) { return false; }
}  // namespace

TEST_F(FunctionRegistry, AReplacedRoutineLosesItsShortForm) {
    // A short form does what its routine does: a new routine must not keep
    // the old one's, and only the named entry gets one.
    EXPECT_EQ(the_functions[1].direct, nullptr);
    Function_SetDirect("shared_name", DirectA);
    // Unknown and null names must be ignored, leaving every other entry without a short form.
    Function_SetDirect("missing", DirectA);
    Function_SetDirect(nullptr, DirectA);
    EXPECT_EQ(the_functions[1].direct, &DirectA);
    for (int i : {0, 2, 3, 4}) EXPECT_EQ(the_functions[i].direct, nullptr) << i;
    Function_Replace("shared_name", RoutineC);
    EXPECT_EQ(the_functions[1].direct, nullptr);
}

TEST_F(FunctionRegistry, GrowsBy500AndKeepsEntries) {
    // Drops the fixture's entries so that the baseline holds no registry memory and f0 gets id 0,
    // which makes each number in a name equal its id.
    Function_Free();
    const uint64_t before = MemoryManagerTrackedTotal();
    char name[64];
    Function_Add("f0", RoutineA, 0, 0);
    const uint64_t afterFirst = MemoryManagerTrackedTotal();
    EXPECT_GE(afterFirst - before, 500 * sizeof(SFunctionEntry));
    for (int i = 1; i < 500; ++i) {
        snprintf(name, sizeof(name), "f%d", i);
        Function_Add(name, (i % 2) ? RoutineB : RoutineA, i % 7, static_cast<uint8_t>(i));
    }
    // Entries 2 to 500 fit in the first block.
    EXPECT_EQ(MemoryManagerTrackedTotal(), afterFirst);
    // This is the 501st entry and forces the first growth. The upper bound below shows that the
    // old block was released: 500 old plus 1000 new entries would reach 1500.
    Function_Add("f500", RoutineC, 5, 0);
    const uint64_t afterGrowth = MemoryManagerTrackedTotal();
    EXPECT_GE(afterGrowth - before, 1000 * sizeof(SFunctionEntry));
    EXPECT_LT(afterGrowth - before, 1500 * sizeof(SFunctionEntry));
    // Goes up to 1001 entries, one more than 1000, so the table has to grow a second time.
    for (int i = 501; i < 1001; ++i) {
        snprintf(name, sizeof(name), "f%d", i);
        Function_Add(name, RoutineA, i % 7, static_cast<uint8_t>(i));
    }
    ASSERT_EQ(the_numb, 1001);
    for (int i = 0; i < 1001; ++i) {
        snprintf(name, sizeof(name), "f%d", i);
        int id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        EXPECT_EQ(id, i);
        // f0 and the entries from 500 on were added with other arguments, so this formula does not
        // fit them. The flag wraps at 256: entry 300 holds 44.
        if (i > 0 && i < 500) {
            EXPECT_EQ(the_functions[i].routine, (i % 2) ? &RoutineB : &RoutineA) << i;
            EXPECT_EQ(the_functions[i].argc, i % 7) << i;
            EXPECT_EQ(the_functions[i].flag, static_cast<uint8_t>(i)) << i;
        }
    }
    EXPECT_EQ(the_functions[500].routine, &RoutineC);
    Function_Free();
    EXPECT_EQ(the_numb, 0);
    EXPECT_EQ(the_functions, nullptr);
    // Returning to the baseline shows that the table's memory was given back after both growths.
    EXPECT_EQ(MemoryManagerTrackedTotal(), before);
}

TEST_F(FunctionRegistry, OverlongNameKeepsSixtyThreeCharacters) {
    std::string longName(100, 'n');
    Function_Add(longName.c_str(), RoutineA, 1, 0);
    EXPECT_EQ(strlen(the_functions[5].name), 63u);
    int id = -1;
    // The shortened name is what gets stored, so a search for its 63 characters finds the entry.
    EXPECT_TRUE(Function_Find(std::string(63, 'n').c_str(), &id));
    EXPECT_EQ(id, 5);
    EXPECT_EQ(the_functions[4].argc, 1);  // the neighbour is untouched
    EXPECT_STREQ(the_functions[4].name, "ext_shadowed");
}

}  // namespace
