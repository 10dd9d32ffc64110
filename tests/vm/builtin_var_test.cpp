// The built-in variable registry (ids, names, capacity, lookups) and variable
// access by id: built-ins through their getters and setters with array
// indices, user slots, targets over the runner's rooms, objects, change lists
// and instance ids, and global variables.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "code_object_test_support.h"
#include "datafile/game_data_writer.h"
#include "value/garbage_collector.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"
#include "vm/global_saved_game.h"

using namespace code_test;

namespace {

std::vector<int32_t> s_xWrites;  // ids of instances whose x was set, in order
// One cell stands behind all four records of the global group, so a write through one of them
// shows in the reads of the others.
double s_score = 0;

// The result of a getter or setter says whether the access was handled. Variable_SetValue_Direct
// passes a setter's false on to its caller, as the "locked" record shows.
bool GetX(CInstance* i, int, RValue* r) {
    *r = Real(i->i_x);
    return true;
}
// The value narrows to float, so a test that compares i_x exactly needs a number a float holds
// exactly, such as 12.5. The id is logged as well, so that a write to several instances shows whom
// it reached and in which order.
bool SetX(CInstance* i, int, RValue* v) {
    i->i_x = static_cast<float>(RValue_ToReal(v));
    s_xWrites.push_back(i->i_id);
    return true;
}
// Built-in arrays test the index unsigned: no index and negative ones
// address element 0.
int32_t AlarmSlot(int index) { return static_cast<uint32_t>(index) < INSTANCE_ALARM_COUNT ? index : 0; }
// The cast in AlarmSlot turns -1 into 4294967295, which fails the one comparison just as an index
// past the end does. By the cases in DirectBuiltinsWithArrayIndices index 11 is the last to name
// its own element, and 12 falls back to element 0.
bool GetAlarm(CInstance* i, int index, RValue* r) {
    *r = Real(i->i_timer[AlarmSlot(index)]);
    return true;
}
bool SetAlarm(CInstance* i, int index, RValue* v) {
    i->i_timer[AlarmSlot(index)] = static_cast<int32_t>(RValue_ToReal(v));
    return true;
}
bool GetId(CInstance* i, int, RValue* r) {
    *r = Real(i->i_id);
    return true;
}
bool GetScore(CInstance*, int, RValue* r) {
    *r = Real(s_score);
    return true;
}
bool SetScore(CInstance*, int, RValue* v) {
    s_score = RValue_ToReal(v);
    return true;
}
// A setter that is present but refuses differs from a null one: the names file marks "id" with a
// star for its null setter and leaves "locked" unmarked, yet writes to both return false.
bool SetRefused(CInstance*, int, RValue*) { return false; }

// A record's id is its place in the order of registration, and the tests use the ids as bare
// numbers: x is 0, alarm 1, id 2. A row added here would shift the ids of the global group too.
const BuiltinVariableDef kInstanceGroup[] = {
    {"x", GetX, SetX},
    {"alarm", GetAlarm, SetAlarm},
    {"id", GetId, nullptr},
};
// These follow the three instance records, so score is 3, the two spellings of the colour are 4
// and 5 with a record each, and locked is 6.
const BuiltinVariableDef kGlobalGroup[] = {
    {"score", GetScore, SetScore},
    {"background_color", GetScore, SetScore},
    {"background_colour", GetScore, SetScore},
    {"locked", GetScore, SetRefused},
};

// The counts here and in GlobalGroup are written by hand and must match the tables. Too small a
// count leaves the last records unregistered, too large a one reads past the array.
void InstanceGroup() { Variable_BuiltIn_AddTable(kInstanceGroup, 3); }
void GlobalGroup() { Variable_BuiltIn_AddTable(kGlobalGroup, 4); }

std::vector<std::string> s_windows;
// Copies the text, so the check made later does not depend on the buffer the message was built in.
void CaptureWindow(const char* text) { s_windows.push_back(text); }

// Gives each test a registry of seven known records, ids 0 to 6, so that a record added by a test
// gets the id 7.
class BuiltinVarTest : public CodeTest {
protected:
    void SetUp() override {
        CodeTest::SetUp();
        s_xWrites.clear();
        s_windows.clear();
        s_score = 0;
        // The groups go in before Variable_BuiltIn_Init, which takes no arguments and registers
        // the records through them.
        Variable_BuiltIn_SetGroups(InstanceGroup, GlobalGroup);
        Variable_BuiltIn_Init();
    }
    void TearDown() override {
        // The link is global and would outlive the test, so CaptureWindow is taken out again
        // whether or not the test installed it.
        g_ErrorPathLinks.showErrorWindow = nullptr;
        CodeTest::TearDown();
    }
};

TEST_F(BuiltinVarTest, InstanceGroupFirstThenGlobalGroup) {
    EXPECT_EQ(g_BuiltinVariableCount, 7);
    EXPECT_EQ(g_FirstGlobalBuiltinVariable, 3);
    const struct {
        const char* name;
        int id;
    } cases[] = {{"x", 0}, {"alarm", 1}, {"id", 2}, {"score", 3}, {"background_color", 4},
                 {"background_colour", 5}, {"X", -1}, {"", -1}, {"scor", -1}};
    // The last three names must all miss: the lookup minds case, takes no empty name and does not
    // accept "scor" as the start of "score".
    for (const auto& c : cases) EXPECT_EQ(Variable_BuiltIn_Find(c.name), c.id) << c.name;
    EXPECT_EQ(Variable_BuiltIn_Find(nullptr), -1);
    EXPECT_STREQ(Variable_BuiltIn_GetName(3), "score");
    EXPECT_STREQ(Variable_BuiltIn_GetName(-1), "<unknown built-in variable>");
    // With seven records the count itself is the first id without a name, so the bound is
    // exclusive.
    EXPECT_STREQ(Variable_BuiltIn_GetName(g_BuiltinVariableCount), "<unknown built-in variable>");
    EXPECT_TRUE(g_BuiltinVariables[0].writable);
    EXPECT_FALSE(g_BuiltinVariables[2].writable);
    // The registry keeps its own copy of each name.
    EXPECT_NE(g_BuiltinVariables[0].name, kInstanceGroup[0].name);

    // The variable name tables bind built-in names through the registry.
    EXPECT_EQ(Code_Variable_Find("score", 3), 3);
    EXPECT_STREQ(Code_Variable_GetName(nullptr, -1, 1), "alarm");
}

TEST_F(BuiltinVarTest, NamesAreComparedNotOnlyTheirHashes) {
    // These two names share their 31-bit hash.
    Variable_BuiltIn_Add("var_120", GetScore, nullptr);
    // Only var_120 is registered at this point, so a lookup that trusted the equal hash would
    // return 7 here instead of -1.
    EXPECT_EQ(Variable_BuiltIn_Find("var_22307"), -1);
    Variable_BuiltIn_Add("var_22307", GetScore, nullptr);
    EXPECT_EQ(Variable_BuiltIn_Find("var_120"), 7);
    EXPECT_EQ(Variable_BuiltIn_Find("var_22307"), 8);
}

TEST_F(BuiltinVarTest, ANameRegisteredAgainFindsTheLaterRecord) {
    // An array of its own gives the name a different address, so the match must come from the
    // characters and not from the pointer.
    char again[] = "score";  // another text object with the same name
    Variable_BuiltIn_Add(again, GetScore, nullptr);
    // The count goes from 7 to 8: the earlier record keeps its place at id 3 and only the name now
    // leads to the new one. The null setter tells the two apart.
    EXPECT_EQ(g_BuiltinVariableCount, 8);
    EXPECT_EQ(Variable_BuiltIn_Find("score"), 7);
    EXPECT_FALSE(g_BuiltinVariables[7].writable);
}

TEST_F(BuiltinVarTest, NamesFileMarksTheReadOnlyVariables) {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/vnames_testXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const std::filesystem::path back = std::filesystem::current_path();
    // Variable_BuiltIn_WriteNames takes no path and writes vnames.txt into the working directory,
    // so the test moves into a fresh one. Between here and the way back there are only EXPECT
    // checks, which do not leave the function early.
    std::filesystem::current_path(dir);
    Variable_BuiltIn_WriteNames();
    std::ifstream in("vnames.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "x\nalarm\nid*\nscore\nbackground_color\nbackground_colour\nlocked\n");
    // A file that cannot be opened writes nothing.
    std::filesystem::remove("vnames.txt");
    // A directory of the same name makes the open fail whatever rights the user running the tests
    // has, which removing write permission would not do for root.
    std::filesystem::create_directory("vnames.txt");
    Variable_BuiltIn_WriteNames();
    EXPECT_TRUE(std::filesystem::is_directory("vnames.txt"));
    // The process returns before the directory is removed, or the tests after this one would run
    // in a working directory that no longer exists.
    std::filesystem::current_path(back);
    std::filesystem::remove_all(dir);
}

TEST_F(BuiltinVarTest, FreeingTheRegistryFreesTheGlobalSetFlags) {
    Variable_Global_PrepareSetFlags();
    Variable_Global_SetFlag(100003, true);
    // Checked with ASSERT because the zero expected after the freeing proves nothing unless flags
    // were there before it.
    ASSERT_EQ(Variable_Global_SetFlagCount(), 10000);
    Variable_BuiltIn_Free();
    EXPECT_EQ(Variable_Global_SetFlagCount(), 0);
    EXPECT_FALSE(Variable_Global_IsSet(100003));
}

TEST_F(BuiltinVarTest, FiveHundredRecordsAtMost) {
    g_ErrorPathLinks.showErrorWindow = CaptureWindow;
    std::vector<std::string> names;
    // Numbering starts at the current count, 7, so each number equals the id the record will get:
    // v7 to v499, 493 names that fill the table exactly.
    for (int i = g_BuiltinVariableCount; i < BUILTIN_VARIABLE_MAX; ++i) names.push_back("v" + std::to_string(i));
    for (const std::string& n : names) Variable_BuiltIn_Add(n.c_str(), GetScore, nullptr);
    EXPECT_EQ(g_BuiltinVariableCount, 500);
    EXPECT_TRUE(s_windows.empty());
    EXPECT_EQ(Variable_BuiltIn_Find("v499"), 499);
    EXPECT_EQ(Variable_BuiltIn_Find("x"), 0);  // found after the map grew

    // Two records beyond the limit show that the message comes for each refused record and not
    // just for the first, and that the count stays at 500.
    Variable_BuiltIn_Add("one_too_many", GetScore, nullptr);
    Variable_BuiltIn_Add("two_too_many", GetScore, nullptr);
    EXPECT_EQ(g_BuiltinVariableCount, 500);
    EXPECT_EQ(s_windows, (std::vector<std::string>{"INTERNAL ERROR: Adding too many variables",
                                                   "INTERNAL ERROR: Adding too many variables"}));
    EXPECT_EQ(Variable_BuiltIn_Find("one_too_many"), -1);
}

TEST_F(BuiltinVarTest, FreeForgetsEveryName) {
    Variable_BuiltIn_Free();
    EXPECT_EQ(g_BuiltinVariableCount, 0);
    EXPECT_EQ(Variable_BuiltIn_Find("x"), -1);  // no stale id of a freed record
    EXPECT_STREQ(Variable_BuiltIn_GetName(0), "<unknown built-in variable>");
    Variable_BuiltIn_Init();
    EXPECT_EQ(Variable_BuiltIn_Find("score"), 3);
    Variable_BuiltIn_Init();  // a second start-up registers the same ids again
    // Seven and not fourteen: Variable_BuiltIn_Init starts the registry over even when no
    // Variable_BuiltIn_Free came before it.
    EXPECT_EQ(g_BuiltinVariableCount, 7);
    EXPECT_EQ(Variable_BuiltIn_Find("score"), 3);
}

// Variable access over the runner's objects and instances.
class VariableAccessTest : public BuiltinVarTest {
protected:
    void SetUp() override {
        BuiltinVarTest::SetUp();
        datafile::GameDataWriter w;
        // An object's index is its place in the order of adding, and the tests use it as a target.
        // The parent is given by index too, with -1 for none, so 1 and 7 descend from 0, and 5
        // from 4.
        auto obj = [](const char* name, int parent) {
            datafile::GameObject o;
            o.name = name;
            o.parent = parent;
            return o;
        };
        w.addObject(obj("obj_base", -1));   // 0
        w.addObject(obj("obj_child", 0));   // 1
        w.addObject(obj("obj_lonely", -1)); // 2
        w.addObject(obj("obj_empty", -1));  // 3
        w.addObject(obj("obj_four", -1));   // 4
        w.addObject(obj("obj_five", 4));    // 5
        w.addObject(obj("obj_six", -1));    // 6
        w.addObject(obj("obj_seven", 0));   // 7
        // Variables are written with the code that names them.
        const int names = w.addCode("qnl_Script_names",
                                    "push.i 1\npop.v.i global.g_first\npush.i 2\npop.v.i global.g_second\n"
                                    "push.i 3\npop.v.i global.g_script\nexit.i");
        w.addScript("g_script", names);
        bytes = w.build();
        ASSERT_TRUE(Load(bytes)) << log.text;
        ASSERT_TRUE(LoadScripts(bytes)) << log.text;
        // Many tests expect an empty log as proof that nothing was reported, so the messages of
        // loading must go first.
        log.text.clear();
        world = std::make_unique<RunnerWorld>();
        g_LaunchedByGame = true;  // a fatal run-time error ends the game, not the test
    }
    void TearDown() override {
        // Members are destroyed only after TearDown, so without this the world and its instances
        // would still exist while the base fixture takes down what they were built on.
        world.reset();
        BuiltinVarTest::TearDown();
    }
    std::vector<uint8_t> bytes;
    std::unique_ptr<RunnerWorld> world;
};

TEST_F(VariableAccessTest, DirectBuiltinsWithArrayIndices) {
    CInstance* a = world->add(100001, 0);
    RValue v = Real(25);
    EXPECT_TRUE(Variable_SetValue_Direct(a, 1, 3, &v));
    EXPECT_EQ(a->i_timer[3], 25);
    const struct {
        int32_t index;
        int32_t element;
    } cases[] = {{3, 3}, {VARIABLE_NO_INDEX, 0}, {-1, 0}, {12, 0}, {11, 11}};
    // Elements 0, 3 and 11 hold 7, 25 and 9, so reading the wrong one of them gives a wrong
    // number. Index 12, for example, must give the 7 of element 0.
    a->i_timer[0] = 7;
    a->i_timer[11] = 9;
    for (const auto& c : cases) {
        RValue r = Undefined();
        EXPECT_TRUE(Variable_GetValue_Direct(a, 1, c.index, &r));
        EXPECT_EQ(r.val, a->i_timer[c.element]) << c.index;
    }
    v = Real(12.5);
    EXPECT_TRUE(Variable_SetValue_Direct(a, 0, VARIABLE_NO_INDEX, &v));
    EXPECT_EQ(a->i_x, 12.5f);
    EXPECT_FALSE(Variable_SetValue_Direct(a, 2, VARIABLE_NO_INDEX, &v));  // read-only
    EXPECT_FALSE(Variable_SetValue_Direct(a, 6, VARIABLE_NO_INDEX, &v));  // the setter refuses
    EXPECT_EQ(a->i_id, 100001);
    // An id inside the built-in range that names no record.
    RValue r = Real(-1);
    // r was set to -1 beforehand to show that a failed read leaves the result as it was.
    EXPECT_FALSE(Variable_GetValue_Direct(a, 400, VARIABLE_NO_INDEX, &r));
    EXPECT_FALSE(Variable_SetValue_Direct(a, 9999, VARIABLE_NO_INDEX, &v));
    EXPECT_EQ(r.val, -1.0);
    EXPECT_TRUE(log.text.empty()) << log.text;
}

TEST_F(VariableAccessTest, DirectUserSlots) {
    CInstance* a = world->add(100001, 0, 2);
    // The index 32002 used below packs row and column into one number: 1 * 32000 + 2.
    RValue v = Real(5);
    // Element [1][2] of a slot that held nothing: it becomes an array.
    EXPECT_TRUE(Variable_SetValue_Direct(a, VARIABLE_ID_USER_BASE + 1, 32002, &v));
    ASSERT_EQ(RValue_Kind(a->m_slots[1]), KIND_ARRAY);
    RValue r = Undefined();
    EXPECT_TRUE(Variable_GetValue_Direct(a, VARIABLE_ID_USER_BASE + 1, 32002, &r));
    EXPECT_EQ(r.val, 5.0);
    // Index 5 is row 0, column 5. The write to [1][2] did not create it, so the read fails
    // although the slot holds an array.
    EXPECT_FALSE(Variable_GetValue_Direct(a, VARIABLE_ID_USER_BASE + 1, 5, &r));  // no such element
    RValue whole = Undefined();
    EXPECT_TRUE(Variable_GetValue_Direct(a, VARIABLE_ID_USER_BASE + 1, VARIABLE_NO_INDEX, &whole));
    EXPECT_EQ(RValue_Kind(whole), KIND_ARRAY);
    Release(whole);
    // A slot beyond the dense ones lives in the variable map.
    RValue t = Str("far");
    EXPECT_TRUE(Variable_SetValue_Direct(a, VARIABLE_ID_USER_BASE + 40, VARIABLE_NO_INDEX, &t));
    // The caller's string is released before the read back, so finding "far" shows that the slot
    // holds the text in its own right.
    Release(t);
    EXPECT_TRUE(Variable_GetValue_Direct(a, VARIABLE_ID_USER_BASE + 40, VARIABLE_NO_INDEX, &r));
    EXPECT_EQ(Text(r), "far");
    Release(r);

    // An object made without user variables holds none.
    CInstance* bare = world->add(100002, 0, 0);
    r = Real(-1);
    // The write reports success although the value is dropped. Only the failed read after it and
    // the absent map tell that nothing was stored.
    EXPECT_TRUE(Variable_SetValue_Direct(bare, VARIABLE_ID_USER_BASE, VARIABLE_NO_INDEX, &v));
    EXPECT_FALSE(Variable_GetValue_Direct(bare, VARIABLE_ID_USER_BASE, VARIABLE_NO_INDEX, &r));
    EXPECT_EQ(r.val, -1.0);
    EXPECT_EQ(AsObject(bare)->m_pVariableMap, nullptr);
}

TEST_F(VariableAccessTest, ReadsFindTheFirstLiveInstance) {
    CInstance* lonely = world->add(100001, 2);
    // The sole instance of object 2 is now inactive: a read that goes by the object passes over
    // it, while one that goes by its id still finds it.
    world->deactivate(lonely);
    RValue r = Undefined();
    lonely->i_x = 3;
    EXPECT_FALSE(Variable_GetValue_Target(2, 0, VARIABLE_NO_INDEX, &r));
    EXPECT_TRUE(g_VariableNotFound);
    EXPECT_TRUE(Variable_GetValue_Target(100001, 0, VARIABLE_NO_INDEX, &r));  // by id it is found
    EXPECT_FALSE(g_VariableNotFound);
    EXPECT_EQ(r.val, 3.0);

    CInstance* child = world->add(100002, 1);
    child->i_x = 8;
    EXPECT_TRUE(Variable_GetValue_Target(0, 0, VARIABLE_NO_INDEX, &r));  // a descendant of 0
    EXPECT_EQ(r.val, 8.0);
    EXPECT_TRUE(Variable_GetValue_Target(TARGET_ALL, 0, VARIABLE_NO_INDEX, &r));
    EXPECT_EQ(r.val, 8.0);
    for (int32_t target : {TARGET_SELF, TARGET_OTHER, TARGET_NOONE, TARGET_GLOBAL, -7, 3, 100099}) {
        // Cleared before each read, so a true afterwards comes from this target and not from the
        // one before.
        g_VariableNotFound = false;
        EXPECT_FALSE(Variable_GetValue_Target(target, 0, VARIABLE_NO_INDEX, &r)) << target;
        EXPECT_TRUE(g_VariableNotFound) << target;
    }
    // Marking hides an instance more fully than deactivating does: even its own id no longer finds
    // it.
    child->i_marked = true;
    EXPECT_FALSE(Variable_GetValue_Target(100002, 0, VARIABLE_NO_INDEX, &r));
    EXPECT_FALSE(Variable_GetValue_Target(0, 0, VARIABLE_NO_INDEX, &r));
    EXPECT_TRUE(log.text.empty()) << log.text;
}

TEST_F(VariableAccessTest, ChangeListsDuringTheStep) {
    CInstance* changed = world->add(100001, 2);
    RValue v = Real(4);
    RValue r = Undefined();
    changed->ChangeObject(5);  // pending until the step's flush
    EXPECT_TRUE(Variable_GetValue_Target(5, 0, VARIABLE_NO_INDEX, &r));
    EXPECT_TRUE(Variable_GetValue_Target(4, 0, VARIABLE_NO_INDEX, &r));  // through the parent chain
    EXPECT_TRUE(Variable_GetSlot_Target(5, 0, VARIABLE_NO_INDEX, &r));
    // Value reads follow the parent chain from 5 to 4, slot reads compare the object index alone,
    // so the same pending instance is found for 5 and missed for 4.
    EXPECT_FALSE(Variable_GetSlot_Target(4, 0, VARIABLE_NO_INDEX, &r));  // own index only
    EXPECT_TRUE(Variable_GetSlot_Object(5, 0, VARIABLE_NO_INDEX, &r));
    EXPECT_TRUE(Variable_SetSlot_Target(5, 0, VARIABLE_NO_INDEX, &v));
    EXPECT_EQ(changed->m_slots[0].val, 4.0);

    // An instance of 6 activated this step: the value write reaches it, the
    // slot write does not.
    CInstance* woken = world->add(100002, 6);
    world->deactivate(woken);
    // Clearing the flag and adding the instance to the change list by hand makes the state in the
    // middle of a step, before the flush.
    woken->SetDeactivated(false);
    ChangeList_Add(&g_ActivationChangeList, woken);
    v = Real(9);
    EXPECT_TRUE(Variable_SetValue_Target(6, VARIABLE_ID_USER_BASE + 1, VARIABLE_NO_INDEX, &v));
    EXPECT_EQ(woken->m_slots[1].val, 9.0);
    v = Real(10);
    // Slot calls count from 0 where value calls count from VARIABLE_ID_USER_BASE, so this
    // addresses the cell that was just given 9. The call returns true without writing, hence the
    // check that the 9 is still there.
    EXPECT_TRUE(Variable_SetSlot_Target(6, 1, VARIABLE_NO_INDEX, &v));
    EXPECT_EQ(woken->m_slots[1].val, 9.0);
    EXPECT_TRUE(log.text.empty()) << log.text;
}

TEST_F(VariableAccessTest, WritesReachEveryAddressedInstance) {
    CInstance* a = world->add(100001, 0);
    CInstance* b = world->add(100002, 1);
    CInstance* c = world->add(100003, 2);
    CInstance* gone = world->add(100004, 0);
    gone->i_marked = true;
    RValue v = Real(2);
    EXPECT_TRUE(Variable_SetValue_Target(TARGET_ALL, 0, VARIABLE_NO_INDEX, &v));
    EXPECT_EQ(s_xWrites, (std::vector<int32_t>{100001, 100002, 100003}));  // room order, live only
    s_xWrites.clear();
    v = Real(6);
    // Object 0 takes in a, and b through its parent. c belongs to object 2 and keeps the 2 from
    // the write to all.
    EXPECT_TRUE(Variable_SetValue_Target(0, 0, VARIABLE_NO_INDEX, &v));
    EXPECT_EQ(s_xWrites, (std::vector<int32_t>{100001, 100002}));
    EXPECT_EQ(c->i_x, 2.0f);
    EXPECT_FALSE(Variable_SetValue_Target(0, 2, VARIABLE_NO_INDEX, &v));  // read-only
    EXPECT_TRUE(Variable_SetValue_Target(100002, VARIABLE_ID_USER_BASE + 3, VARIABLE_NO_INDEX, &v));
    EXPECT_EQ(b->m_slots[3].val, 6.0);
    EXPECT_EQ(RValue_Kind(a->m_slots[3]), KIND_UNSET);
    EXPECT_TRUE(Variable_SetSlot_Target(TARGET_ALL, 2, VARIABLE_NO_INDEX, &v));
    EXPECT_EQ(a->m_slots[2].val, 6.0);
    EXPECT_EQ(c->m_slots[2].val, 6.0);
    EXPECT_EQ(RValue_Kind(gone->m_slots[2]), KIND_UNSET);
    for (int32_t target : {TARGET_SELF, TARGET_OTHER, TARGET_NOONE, TARGET_GLOBAL}) {
        EXPECT_FALSE(Variable_SetValue_Target(target, 0, VARIABLE_NO_INDEX, &v));
        EXPECT_FALSE(Variable_SetSlot_Target(target, 0, VARIABLE_NO_INDEX, &v));
    }
    EXPECT_TRUE(log.text.empty()) << log.text;
    // An instance id that does not exist counts as success for a slot write, whereas
    // Variable_SetValue_Target reports an error and returns false for such an id.
    EXPECT_TRUE(Variable_SetSlot_Target(100099, 0, VARIABLE_NO_INDEX, &v));  // quietly nothing
    EXPECT_TRUE(log.text.empty()) << log.text;
}

TEST_F(VariableAccessTest, WritesWithoutInstancesReportTheTarget) {
    world->add(100001, 2);
    RValue v = Real(1);
    // The room holds an instance of object 2, so it is not empty and just the target fails to
    // match. Object 7 exists and is named, 9 lies past the eight objects and gives "(null)", and
    // 100050 is an instance id, which has no name part.
    const struct {
        int32_t target;
        const char* message;
    } cases[] = {
        {7, "Unable to find any instance for object index '7' name 'obj_seven'"},
        {9, "Unable to find any instance for object index '9' name '(null)'"},
        {100050, "Unable to find any instance for object index '100050'"},
    };
    for (const auto& c : cases) {
        log.text.clear();
        g_ErrorAborted = false;
        EXPECT_FALSE(Variable_SetValue_Target(c.target, VARIABLE_ID_USER_BASE, VARIABLE_NO_INDEX, &v));
        EXPECT_TRUE(log.has(c.message)) << log.text;
    }
    // The old world is destroyed first. Assigning the new one directly would construct it while
    // the old one still existed.
    world.reset();  // an empty room
    world = std::make_unique<RunnerWorld>();
    log.text.clear();
    g_ErrorAborted = false;
    EXPECT_FALSE(Variable_SetValue_Target(TARGET_ALL, 0, VARIABLE_NO_INDEX, &v));
    // The newline right after '-3' is part of the check: it shows that no object name follows.
    EXPECT_TRUE(log.has("Unable to find any instance for object index '-3'\n")) << log.text;
}

TEST_F(VariableAccessTest, TargetObjectNames) {
    EXPECT_STREQ(Variable_GetTargetObjectName(TARGET_ALL), "<unknown_object>");
    EXPECT_TRUE(g_VariableNotFound);
    CInstance* a = world->add(100001, 1);
    EXPECT_STREQ(Variable_GetTargetObjectName(TARGET_ALL), "obj_child");
    // An object index is named from the object itself, so 6 needs no instance. TARGET_ALL and
    // instance ids do need one, and take the name of its object.
    EXPECT_STREQ(Variable_GetTargetObjectName(6), "obj_six");
    EXPECT_STREQ(Variable_GetTargetObjectName(100001), "obj_child");
    EXPECT_STREQ(Variable_GetTargetObjectName(100002), "<unknown_object>");
    EXPECT_STREQ(Variable_GetTargetObjectName(TARGET_SELF), "<unknown_object>");
    a->i_marked = true;
    EXPECT_STREQ(Variable_GetTargetObjectName(100001), "<unknown_object>");
}

// Does nothing, since the test compares just its address.
void AnyRoutine(RValue&, CInstance*, CInstance*, int, RValue*) {}

TEST_F(VariableAccessTest, GlobalsByIdKeepTheirFlags) {
    ZRObjectBase* global = g_pGlobalObject;
    ASSERT_NE(global, nullptr);
    const int32_t first = Code_Variable_Find("g_first", 0);
    const int32_t second = Code_Variable_Find("g_second", 0);
    // The slot number below is this id less VARIABLE_ID_USER_BASE, so a lookup that failed with -1
    // must stop the test here.
    ASSERT_GE(first, VARIABLE_ID_USER_BASE);
    RValue v = Real(3);
    v.flags = 2;
    Variable_Global_SetValue(first, VARIABLE_NO_INDEX, &v);
    RValue* slot = Variable_SlotRef(global, first - VARIABLE_ID_USER_BASE);
    EXPECT_EQ(slot->val, 3.0);
    EXPECT_EQ(slot->flags, 7u);  // first written
    // A value other than the 7 of the first write, so that a later write which set the flags
    // afresh would show.
    slot->flags = 1;
    v = Real(4);
    Variable_Global_SetValue(first, VARIABLE_NO_INDEX, &v);
    EXPECT_EQ(slot->val, 4.0);
    EXPECT_EQ(slot->flags, 1u);
    v = Real(8);
    Variable_Global_SetValue(first, 2, &v);  // an element
    RValue r = Undefined();
    EXPECT_TRUE(Variable_Global_GetValue(first, 2, &r));
    EXPECT_EQ(r.val, 8.0);
    EXPECT_EQ(GCRoots_Count(), 0);

    // A global that holds nothing reads as unset, unless it names a function.
    r = Undefined();
    Variable_Global_GetValue(second, VARIABLE_NO_INDEX, &r);
    EXPECT_EQ(RValue_Kind(r), KIND_UNSET);
    // The id and the empty slot stay the same. Registering a function under the global's name is
    // enough to turn the next read from unset into a reference to that function.
    Function_Add("g_second", AnyRoutine, 0, 0);
    r = Undefined();
    EXPECT_TRUE(Variable_Global_GetValue(second, VARIABLE_NO_INDEX, &r));
    ASSERT_EQ(RValue_Kind(r), KIND_OBJECT);
    EXPECT_EQ(static_cast<CScriptRef*>(r.pObj)->m_pNative, AnyRoutine);
    // A script is held by its record: it has no routine.
    r = Undefined();
    EXPECT_TRUE(Variable_Global_GetValue(Code_Variable_Find("g_script", 0), VARIABLE_NO_INDEX, &r));
    ASSERT_EQ(RValue_Kind(r), KIND_OBJECT);
    EXPECT_EQ(static_cast<CScriptRef*>(r.pObj)->m_pScript, Script_Data(0));
    EXPECT_EQ(static_cast<CScriptRef*>(r.pObj)->m_pNative, nullptr);
}

}  // namespace
