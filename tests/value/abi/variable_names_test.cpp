/*
 * Checks how variable names map to numbers and back: built-ins keep their small index, while the
 * others get 100000 plus a slot. Names enter by registration with a scope, by find-or-add, or from
 * a locals section in a file image, and are read back through look-ups by name, slot or debugger
 * scope. The tables and the queries they call are global, so the fixture frees them, installs its
 * stubs and calls Code_Variable_Init before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "value/name_map.h"
#include "value/abi/variable_names.h"

namespace {

// Built-in variables as their registry would answer.
const char* const kBuiltins[] = {"x", "y", "direction", "speed", "image_index", "sprite_index", "depth",
                                 "alarm", "visible", "solid", "persistent", "mask_index", "room_speed"};
constexpr int kBuiltinCount = sizeof(kBuiltins) / sizeof(kBuiltins[0]);

int FindBuiltin(const char* name) {
    for (int i = 0; i < kBuiltinCount; ++i) {
        if (strcmp(kBuiltins[i], name) == 0) return i;
    }
    return -1;
}

// An index out of range gives a text instead of null, so callers may build a string from the
// result directly.
const char* BuiltinName(int index) {
    return index >= 0 && index < kBuiltinCount ? kBuiltins[index] : "<unknown built-in variable>";
}

// Null stands for no interpreted code running, in which case a look-up has no locals to search.
const char* g_runningCode = nullptr;
const char* RunningCode() { return g_runningCode; }

// The answer is the bare script name, while the locals are stored under "qnl_Script_original", so
// the look-up has to add the prefix itself.
const char* ScriptSharing(const char* codeName) {
    return strcmp(codeName, "qnl_Script_alias") == 0 ? "original" : nullptr;
}

// Objects are only compared here, never touched.
int g_globalStorage, g_instanceStorage;
ZRObjectBase* const g_global = reinterpret_cast<ZRObjectBase*>(&g_globalStorage);
ZRObjectBase* const g_instance = reinterpret_cast<ZRObjectBase*>(&g_instanceStorage);

// Gives each test empty tables of capacity 4 with the newer data format on and the script object
// runtime off. Tests that flip either switch rely on SetUp and TearDown to put it back.
class VariableNames : public ::testing::Test {
protected:
    void SetUp() override {
        // Frees first, so that names left by an earlier test can't be found in this one.
        Code_Variable_Free();
        Code_Variable_SetBuiltinLookups(FindBuiltin, BuiltinName);
        Code_Variable_SetGlobalObjectRef(&g_global);
        Code_Variable_SetRunningCodeQuery(RunningCode);
        Code_Variable_SetScriptSharingCodeQuery(ScriptSharing);
        g_runningCode = nullptr;
        g_CodeFormatNew = true;
        g_ScriptObjectRuntime = false;
        Code_Variable_Init(4, 4, 0);
    }
    void TearDown() override {
        Code_Variable_Free();
        // The stubs are unhooked again so that no code running later calls into this fixture's
        // functions or compares with its objects.
        Code_Variable_SetBuiltinLookups(nullptr, nullptr);
        Code_Variable_SetGlobalObjectRef(nullptr);
        Code_Variable_SetRunningCodeQuery(nullptr);
        Code_Variable_SetScriptSharingCodeQuery(nullptr);
        g_CodeFormatNew = false;
        g_ScriptObjectRuntime = false;
    }
};

TEST_F(VariableNames, RegisterByScope) {
    // The result is 100000 plus the slot, so instance slot 2 gives 100002.
    EXPECT_EQ(Code_Variable_Register("hp", -1, 2), 100002);
    EXPECT_EQ(Code_Variable_Register("score_total", -5, 1), 100001);
    // Locals and other scopes store nothing.
    EXPECT_EQ(Code_Variable_Register("tmp", -7, 3), 100003);
    EXPECT_EQ(Code_Variable_Register("other_thing", -2, 0), 100000);

    // FindInstance returns the bare slot without the 100000, and -1 when the name isn't there.
    EXPECT_EQ(Code_Variable_FindInstance("hp"), 2);
    EXPECT_EQ(Code_Variable_FindInstance("tmp"), -1);
    EXPECT_EQ(Code_Variable_GetName(nullptr, -1, 100002), std::string("hp"));
    EXPECT_EQ(Code_Variable_GetName(nullptr, -5, 100001), std::string("score_total"));
    // An empty position below the used count gives no name.
    EXPECT_EQ(Code_Variable_GetName(nullptr, -5, 100000), std::string("<unknown variable>"));
    EXPECT_EQ(Code_Variable_GetName(nullptr, -5, 100002), std::string("<unknown variable>"));

    // Scope -6 looks the name up: globals, then instance names, then built-ins.
    Code_Variable_Register("both", -1, 0);
    Code_Variable_Register("both", -5, 3);
    struct Case {
        const char* name;
        int expected;
    } cases[] = {{"both", 100003}, {"score_total", 100001}, {"hp", 100002},
                 {"speed", 3},     {"nothing_here", -1}};
    // The 77 passed as slot must be ignored for scope -6, since the number comes from the look-up.
    // A built-in gives its plain index, and an unknown name gives -1.
    for (const Case& c : cases) EXPECT_EQ(Code_Variable_Register(c.name, -6, 77), c.expected) << c.name;
}

TEST_F(VariableNames, InstanceSlotBeyondCapacityLivesOnlyInTheMap) {
    // A slot this large must not make the instance array grow to ten million entries; the name is
    // kept in the map alone, yet it is found in both directions.
    EXPECT_EQ(Code_Variable_Register("arguments", -1, 10000000), 100000 + 10000000);
    Code_Variable_Register("a0", -1, 0);
    EXPECT_EQ(Code_Variable_FindInstance("arguments"), 10000000);
    EXPECT_EQ(Code_Variable_Register("arguments", -6, 0), 100000 + 10000000);
    // All of these scopes read instance names, including 100001, a positive number.
    for (int scope : {-1, -9, -11, 100001}) {
        EXPECT_EQ(Code_Variable_GetName(nullptr, scope, 100000 + 10000000), std::string("arguments")) << scope;
        EXPECT_EQ(Code_Variable_GetName(nullptr, scope, 100000), std::string("a0")) << scope;
    }
    EXPECT_EQ(Code_Variable_GetName(nullptr, -1, 100000 + 5), std::string("<unknown variable>"));
    // Finding or adding the slot of a new instance name takes the next array
    // position, not the map-only slot.
    EXPECT_EQ(Code_Variable_FindOrAddSlot(g_instance, "b1"), 1);
}

// Unlike instance names, a global name beyond the initial size is reachable by its slot and by its
// name, with the size here being only 2.
TEST_F(VariableNames, GlobalSlotBeyondInitialSizeIsKept) {
    Code_Variable_Init(2, 2, 0);
    EXPECT_EQ(Code_Variable_Register("far_global", -5, 40), 100040);
    EXPECT_EQ(Code_Variable_GetName(nullptr, -5, 100040), std::string("far_global"));
    EXPECT_EQ(Code_Variable_FindSlot(g_global, "far_global"), 40);
}

// In the older scheme names are numbered in order of first use, starting at 100000, and asking
// again returns the same number. FindOrAdd tries the built-ins, so "depth" gives 6 and uses up no
// number, and "third" still gets 100002. FindCode looks only at the added names and gives -1 for a
// built-in.
TEST_F(VariableNames, FindOrAddOfOlderData) {
    int a = Code_Variable_FindOrAdd("counter");
    int b = Code_Variable_FindOrAdd("name_text");
    EXPECT_EQ(a, 100000);
    EXPECT_EQ(b, 100001);
    EXPECT_EQ(Code_Variable_FindOrAdd("counter"), a);
    EXPECT_EQ(Code_Variable_FindOrAdd("name_text"), b);
    EXPECT_EQ(Code_Variable_FindOrAdd("depth"), 6);  // built-in
    EXPECT_EQ(Code_Variable_FindCode("name_text"), 100001);
    EXPECT_EQ(Code_Variable_FindCode("depth"), -1);
    EXPECT_EQ(Code_Variable_FindCode("never"), -1);
    EXPECT_EQ(Code_Variable_FindOrAdd("third"), 100002);

    // With the older format the scope no longer matters: -7 and -2 both read the one shared list.
    g_CodeFormatNew = false;
    EXPECT_EQ(Code_Variable_GetName(nullptr, -7, 100001), std::string("name_text"));
    EXPECT_EQ(Code_Variable_GetName(nullptr, -2, 100002), std::string("third"));
    EXPECT_EQ(Code_Variable_GetName(nullptr, -1, 100003), std::string("<unknown variable>"));
}

TEST_F(VariableNames, FindOrAddSlotKeepsGlobalAndInstanceApart) {
    EXPECT_EQ(Code_Variable_FindSlot(g_global, "lives"), -1);
    EXPECT_EQ(Code_Variable_FindSlot(g_instance, "lives"), -1);
    int g = Code_Variable_FindOrAddSlot(g_global, "lives");
    // Adding a global name must not make it visible as an instance name.
    EXPECT_EQ(Code_Variable_FindInstance("lives"), -1);
    // Takes instance slot 0 so that "lives" gets different slots in the two tables, 0 and 1; with
    // equal slots a mix-up would go unnoticed.
    Code_Variable_Register("i0", -1, 0);
    int i = Code_Variable_FindOrAddSlot(g_instance, "lives");
    EXPECT_EQ(g, 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(Code_Variable_FindSlot(g_global, "lives"), g);
    EXPECT_EQ(Code_Variable_FindSlot(g_instance, "lives"), i);
    EXPECT_EQ(Code_Variable_FindInstance("lives"), i);
    EXPECT_EQ(Code_Variable_FindOrAddSlot(g_global, "lives"), g);
    EXPECT_EQ(Code_Variable_FindOrAddSlot(g_instance, "lives"), i);
    EXPECT_EQ(Code_Variable_GetName(nullptr, -5, 100000 + g), std::string("lives"));
    EXPECT_EQ(Code_Variable_GetName(nullptr, -1, 100000 + i), std::string("lives"));
    // An empty or null name is refused with -1 and takes no slot.
    EXPECT_EQ(Code_Variable_FindOrAddSlot(g_instance, ""), -1);
    EXPECT_EQ(Code_Variable_FindOrAddSlot(g_instance, nullptr), -1);
}

TEST_F(VariableNames, AddFillsTheFirstEmptyPositionThenGrows) {
    // Registering slot 3 first leaves 0, 1 and 2 as holes below the used count, and the additions
    // must use those before appending.
    Code_Variable_Register("g3", -5, 3);
    EXPECT_EQ(Code_Variable_FindOrAddSlot(g_global, "n0"), 0);
    EXPECT_EQ(Code_Variable_FindOrAddSlot(g_global, "n1"), 1);
    EXPECT_EQ(Code_Variable_FindOrAddSlot(g_global, "n2"), 2);
    // Capacity 4 is full: the array grows by 8 and appends.
    for (int k = 4; k < 30; ++k) {
        std::string name = "n" + std::to_string(k);
        EXPECT_EQ(Code_Variable_FindOrAddSlot(g_global, name.c_str()), k);
    }
    // The names are read again after the last addition, so an entry lost or moved while the array
    // grew would show up here.
    for (int k = 4; k < 30; ++k) {
        std::string name = "n" + std::to_string(k);
        EXPECT_EQ(Code_Variable_GetName(nullptr, -5, 100000 + k), name);
    }
    EXPECT_EQ(Code_Variable_GetName(nullptr, -5, 100003), std::string("g3"));
}

// With the script object runtime on, the global object is treated like an instance: "gv" is no
// longer found, "iv" is, and a new name takes the next instance slot.
TEST_F(VariableNames, ScriptObjectRuntimeSendsTheGlobalObjectToTheMap) {
    Code_Variable_Register("gv", -5, 0);
    Code_Variable_Register("iv", -1, 0);
    g_ScriptObjectRuntime = true;
    EXPECT_EQ(Code_Variable_FindSlot(g_global, "gv"), -1);
    EXPECT_EQ(Code_Variable_FindSlot(g_global, "iv"), 0);
    EXPECT_EQ(Code_Variable_FindOrAddSlot(g_global, "newone"), 1);
    EXPECT_EQ(Code_Variable_FindInstance("newone"), 1);
}

TEST_F(VariableNames, GetNameOfBuiltinsAndOtherScopes) {
    Code_Variable_Register("iv", -1, 0);
    // A number below 100000 is a built-in whatever the scope or code name, so each of these gives
    // "room_speed".
    for (int scope : {-1, -2, -5, -7, 0, 5}) {
        EXPECT_EQ(Code_Variable_GetName("code", scope, 12), std::string("room_speed")) << scope;
    }
    EXPECT_EQ(Code_Variable_GetName(nullptr, -1, 500), std::string("<unknown built-in variable>"));
    // Scopes -2 and -3 have no names of their own, so slot 0 stays unknown there although an
    // instance name sits in it.
    EXPECT_EQ(Code_Variable_GetName(nullptr, -2, 100000), std::string("<unknown variable>"));
    EXPECT_EQ(Code_Variable_GetName(nullptr, -3, 100000), std::string("<unknown variable>"));
    // Without look-ups installed, the name still comes back as a text and not as null.
    Code_Variable_SetBuiltinLookups(nullptr, nullptr);
    EXPECT_EQ(Code_Variable_GetName(nullptr, -1, 3), std::string("<unknown built-in variable>"));
}

// A locals section placed in a small file image.
struct LocalsImage {
    std::vector<uint8_t> bytes;
    uint32_t Text(const char* s) {
        uint32_t at = static_cast<uint32_t>(bytes.size());
        // The loop runs up to and including strlen, so the terminating zero is stored too; the
        // loader needs it to find the name's end.
        for (size_t k = 0; k <= strlen(s); ++k) bytes.push_back(static_cast<uint8_t>(s[k]));
        return at;
    }
    void U32(uint32_t v) {
        // Writes the lowest byte first whatever the machine's own order, since the section is
        // little-endian.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

// The section starts with the number of code entries. Each entry holds its number of locals and
// the offset of its code name, then an index and a name offset for each local. The five names take
// 56 bytes, so the section starts at 56, is 44 bytes long and ends with the file at 100.
LocalsImage MakeLocals(uint64_t* sectionOffset) {
    LocalsImage img;
    uint32_t codeA = img.Text("qnl_Object_obj_a_Step_0");
    uint32_t codeB = img.Text("qnl_Script_original");
    uint32_t i = img.Text("i");
    uint32_t total = img.Text("total");
    uint32_t arg = img.Text("arg");
    *sectionOffset = img.bytes.size();
    img.U32(2);
    img.U32(2);
    img.U32(codeA);
    img.U32(0);
    img.U32(i);
    img.U32(1);
    img.U32(total);
    img.U32(1);
    img.U32(codeB);
    img.U32(0);
    img.U32(arg);
    return img;
}

TEST_F(VariableNames, LocalsByCodeName) {
    uint64_t section = 0;
    LocalsImage img = MakeLocals(&section);
    ASSERT_TRUE(Code_Variable_LoadLocals(img.bytes.data(), img.bytes.size(), section, img.bytes.size() - section));
    EXPECT_EQ(Code_Variable_GetName("qnl_Object_obj_a_Step_0", -7, 100001), std::string("total"));
    // Scope -12 reads the same locals as -7.
    EXPECT_EQ(Code_Variable_GetName("qnl_Object_obj_a_Step_0", -12, 100000), std::string("i"));
    // This code has two locals, 0 and 1, so index 2 is the first without a name.
    EXPECT_EQ(Code_Variable_GetName("qnl_Object_obj_a_Step_0", -7, 100002), std::string("<unknown variable>"));
    EXPECT_EQ(Code_Variable_GetName("qnl_Object_other", -7, 100000), std::string("<unknown variable>"));

    // A script sharing another's code finds its locals only with the script
    // object runtime on.
    EXPECT_EQ(Code_Variable_GetName("qnl_Script_alias", -7, 100000), std::string("<unknown variable>"));
    g_ScriptObjectRuntime = true;
    EXPECT_EQ(Code_Variable_GetName("qnl_Script_alias", -7, 100000), std::string("arg"));
}

TEST_F(VariableNames, FindByDebuggerScope) {
    uint64_t section = 0;
    LocalsImage img = MakeLocals(&section);
    ASSERT_TRUE(Code_Variable_LoadLocals(img.bytes.data(), img.bytes.size(), section, img.bytes.size() - section));
    // "total" is now a local with index 1, an instance name in slot 2 and a global in slot 1, so
    // the results show which table each debugger scope reads: 0 is global, 1 instance, 2 built-ins
    // and locals, 3 falls back to the instance.
    Code_Variable_Register("total", -1, 2);
    Code_Variable_Register("total", -5, 1);

    EXPECT_EQ(Code_Variable_Find("speed", 2), 3);
    EXPECT_EQ(Code_Variable_Find("total", 1), 100002);
    EXPECT_EQ(Code_Variable_Find("total", 0), 100001);
    EXPECT_EQ(Code_Variable_Find("total", 3), 100002);
    // Outside interpreted code, scope 2 knows only built-ins.
    EXPECT_EQ(Code_Variable_Find("total", 2), -1);
    EXPECT_EQ(Code_Variable_Find("i", 3), -1);
    g_runningCode = "qnl_Object_obj_a_Step_0";
    // The global "total" has the number 100001 too, but this look-up gave -1 before any code was
    // running, so the result comes from the locals.
    EXPECT_EQ(Code_Variable_Find("total", 2), 100001);
    EXPECT_EQ(Code_Variable_Find("i", 3), 100000);
    // "arg" belongs to the other code entry and must not be found from this one.
    EXPECT_EQ(Code_Variable_Find("arg", 2), -1);
}

// Each case spoils one thing in an otherwise valid image, so a refusal can only come from that
// change. The loader must check every offset and count against the file's size before using it.
TEST_F(VariableNames, MalformedLocalsSectionsAreRefused) {
    uint64_t section = 0;
    LocalsImage good = MakeLocals(&section);
    const uint64_t size = good.bytes.size();
    const uint64_t len = size - section;

    // The section runs past the file.
    EXPECT_FALSE(Code_Variable_LoadLocals(good.bytes.data(), size, section, len + 1));
    // The length is zero, but the start at 104 already lies behind the 100 bytes of the file.
    EXPECT_FALSE(Code_Variable_LoadLocals(good.bytes.data(), size, size + 4, 0));
    // Truncated: the last local's name offset is cut off.
    EXPECT_FALSE(Code_Variable_LoadLocals(good.bytes.data(), size, section, len - 4));
    // A huge count.
    LocalsImage big = good;
    // This is the top byte of the little-endian entry count, turning 2 into 0x7f000002, far more
    // entries than the section could hold.
    big.bytes[section + 3] = 0x7f;
    EXPECT_FALSE(Code_Variable_LoadLocals(big.bytes.data(), size, section, len));
    // A name offset beyond the file.
    LocalsImage off = good;
    // The last four bytes are the name offset of "arg"; a changed top byte turns 52 into
    // 0x40000034.
    off.bytes[size - 1] = 0x40;
    EXPECT_FALSE(Code_Variable_LoadLocals(off.bytes.data(), size, section, len));
    // A name that does not end inside the file.
    LocalsImage open = good;
    uint32_t tail = static_cast<uint32_t>(size);
    open.bytes.insert(open.bytes.end(), {'a', 'b', 'c'});
    // Points the last name at the three added bytes, which start inside the file but reach its end
    // without a zero.
    for (int k = 0; k < 4; ++k) open.bytes[size - 4 + k] = static_cast<uint8_t>(tail >> (8 * k));
    EXPECT_FALSE(Code_Variable_LoadLocals(open.bytes.data(), open.bytes.size(), section, len));
    // Nothing of a refused section stays.
    EXPECT_EQ(Code_Variable_GetName("qnl_Object_obj_a_Step_0", -7, 100000), std::string("<unknown variable>"));

    // The intact image still loads after the refusals, so a failed load leaves the tables usable.
    ASSERT_TRUE(Code_Variable_LoadLocals(good.bytes.data(), size, section, len));
    EXPECT_EQ(Code_Variable_GetName("qnl_Object_obj_a_Step_0", -7, 100000), std::string("i"));
}

TEST_F(VariableNames, ManyInstanceNamesStayFindable) {
    // Far more names than the map's first 128 entries, all beyond the array.
    for (int k = 0; k < 1000; ++k) {
        std::string name = "var_" + std::to_string(k);
        Code_Variable_Register(name.c_str(), -1, 5000 + k);
    }
    for (int k = 0; k < 1000; ++k) {
        std::string name = "var_" + std::to_string(k);
        ASSERT_EQ(Code_Variable_FindInstance(name.c_str()), 5000 + k) << name;
    }
    EXPECT_EQ(Code_Variable_FindInstance("var_1000"), -1);
    EXPECT_EQ(Code_Variable_GetName(nullptr, -1, 100000 + 5999), std::string("var_999"));
    // A new Init starts from an empty map.
    Code_Variable_Init(4, 4, 0);
    EXPECT_EQ(Code_Variable_FindInstance("var_3"), -1);
}

// Global names looked up by name past the first few (the look-up is then
// indexed): each name's first slot, through additions that fill holes,
// slots named again by the data (the old name gone, or the same name at two
// slots), and a new Init.
TEST_F(VariableNames, ManyGlobalNamesFindTheirFirstSlot) {
    // A plain copy of the global table, searched from the front. The holes hold "", which no name
    // asked for can match.
    std::vector<std::string> model(64);  // slot -> name ("" for a hole)
    const auto first = [&model](const std::string& name) {
        for (size_t k = 0; k < model.size(); ++k)
            if (model[k] == name) return int(k);
        return -1;
    };
    const auto check = [&](int round) {
        // Asks for g0 to g89, so names that were never added or have been replaced are checked for
        // -1 too.
        for (int k = 0; k < 90; ++k) {
            const std::string name = "g" + std::to_string(k);
            // A failed ASSERT leaves only this lambda, not the test; the round in the message
            // tells which stage went wrong.
            ASSERT_EQ(Code_Variable_FindSlot(g_global, name.c_str()), first(name)) << name << " round " << round;
        }
    };
    for (int k = 0; k < 64; k += 2) {
        model[size_t(k)] = "g" + std::to_string(k);
        Code_Variable_Register(model[size_t(k)].c_str(), -5, k);
    }
    check(0);
    // additions fill the holes first, then grow
    for (int k = 1; k < 80; k += 2) {
        const std::string name = "g" + std::to_string(k);
        const int slot = Code_Variable_FindOrAddSlot(g_global, name.c_str());
        if (size_t(slot) >= model.size()) model.resize(size_t(slot) + 1);
        model[size_t(slot)] = name;
        ASSERT_EQ(Code_Variable_FindOrAddSlot(g_global, name.c_str()), slot);
    }
    check(1);
    // slot 10 renamed (g10 no longer anywhere) and slot 40 given g3's name
    // (g3 stays at its first slot)
    Code_Variable_Register("g85", -5, 10);
    model[10] = "g85";
    Code_Variable_Register("g3", -5, 40);
    model[40] = "g3";
    check(2);
    // No holes are left, so the new name is appended at slot 72.
    EXPECT_EQ(Code_Variable_FindOrAddSlot(g_global, "g86"), int(model.size()));
    Code_Variable_Init(4, 4, 0);
    EXPECT_EQ(Code_Variable_FindSlot(g_global, "g3"), -1);
}

// Known results of the 32-bit MurmurHash3 with seed 0. The texts of 5 and 43 bytes leave 1 and 3
// bytes after the last full block of four, so the handling of the remainder is covered along with
// the blocks.
TEST(NameMapHash, MurmurHash3Vectors) {
    EXPECT_EQ(NameMap_HashText(""), 0u);
    EXPECT_EQ(NameMap_HashText("hello"), 0x248bfa47u);
    EXPECT_EQ(NameMap_HashText("The quick brown fox jumps over the lazy dog"), 0x2e4ff723u);
}

}  // namespace
