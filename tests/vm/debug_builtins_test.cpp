// Debug output and the variable built-ins: show_debug_message's printed forms
// and long texts (on the console and in the -debugoutput file), the debug
// switches, registration order, and variables read and written by name.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vm/debug_builtins.h"
#include "code_object_test_support.h"
#include "datafile/game_data_writer.h"
#include "value/abi/call_stack.h"
#include "value/garbage_collector.h"
#include "value/rvalue_array.h"
#include "value/script_object.h"
#include "vm/interpreter/vm_variables.h"

using namespace code_test;

namespace {

// Hands `self` to the routine as both self and other. The result starts undefined, so a routine
// that leaves it untouched reads back as undefined. The arguments are released here after the
// routine returns, which lets callers build them inline. The result is not released here, so a
// caller that receives a string or an array has to release it.
RValue Call(BuiltinRoutine routine, std::vector<RValue> args, CInstance* self = nullptr) {
    RValue result = Undefined();
    routine(result, self, self, static_cast<int>(args.size()), args.data());
    for (RValue& a : args) Release(a);
    return result;
}

class DebugBuiltinsTest : public CodeTest {};

TEST_F(DebugBuiltinsTest, RegisteredInOrder) {
    // Positions are counted from the number of entries already registered, so the check holds
    // whatever was added before.
    const int base = the_numb;
    InitDebugFunctions();
    InitVariableFunctions();
    const struct {
        const char* name;
        int argc;
    } expected[] = {{"show_debug_message", 1},     {"show_debug_overlay", 1},      {"debug_event", 1},
                    {"debug_get_callstack", 0},    {"variable_global_exists", 1},  {"variable_global_get", 1},
                    {"variable_global_set", 2},    {"variable_instance_exists", 2}, {"variable_instance_get", 2},
                    {"variable_instance_set", 3},  {"variable_instance_get_names", 1}};
    // Asserted, not just expected, because the loop below indexes the table from base to base +
    // 10.
    ASSERT_EQ(the_numb, base + 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_STREQ(the_functions[base + i].name, expected[i].name);
        EXPECT_EQ(the_functions[base + i].argc, expected[i].argc);
        EXPECT_NE(the_functions[base + i].routine, nullptr);
    }
}

TEST_F(DebugBuiltinsTest, PrintedForms) {
    RValue array = Undefined();
    RValue one = Real(1);
    RValue_SetIndexed(&array, &one, 1);
    const struct {
        RValue value;
        const char* line;
    } cases[] = {
        {Real(3), "3\n"},
        {Real(2.5), "2.50\n"},
        {Real(-1.25), "-1.25\n"},
        {Str("hello"), "hello\n"},
        {Undefined(), "undefined\n"},
    };
    for (const auto& c : cases) {
        log.text.clear();
        RValue v = c.value;
        Call(F_ShowDebugMessage, {v});
        EXPECT_EQ(log.text, c.line);
    }
    // A string without text prints as an empty line.
    RValue empty = Undefined();
    RValue_SetString(&empty, nullptr);
    log.text.clear();
    Call(F_ShowDebugMessage, {empty});
    EXPECT_EQ(log.text, "\n");
    Release(array);
}

// The log counts writes as well as collecting text, so both the joined result and the number of
// pieces are checked. The closing newline adds no write of its own.
TEST_F(DebugBuiltinsTest, LongTextsGoOutInPieces) {
    std::string text(3000, 'a');
    // Every seventh character becomes a digit that varies with its position (0, 7, 4, 1 and so
    // on), so a piece that was dropped, repeated or swapped would change the text.
    for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('0' + i % 10);
    log.text.clear();
    log.calls = 0;
    Call(F_ShowDebugMessage, {Str(text.c_str())});
    EXPECT_EQ(log.text, text + "\n");
    EXPECT_EQ(log.calls, 3);  // 1023 + 1023 + 954 bytes

    // Lengths on either side of the limits: 1024 still goes out in one write, 1025 takes two, 2046
    // is exactly two pieces of 1023, and one more character needs a third write.
    const struct {
        size_t length;
        int calls;
    } cases[] = {{1024, 1}, {1025, 2}, {2046, 2}, {2047, 3}};
    for (const auto& c : cases) {
        log.text.clear();
        log.calls = 0;
        Call(F_ShowDebugMessage, {Str(std::string(c.length, 'b').c_str())});
        EXPECT_EQ(log.text, std::string(c.length, 'b') + "\n");
        EXPECT_EQ(log.calls, c.calls) << c.length;
    }
}

TEST_F(DebugBuiltinsTest, LinesReachTheDebugOutputFile) {
    // A writable array, since mkstemp replaces the X characters in place with the name it chose.
    char path[] = "/tmp/debug_outputXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is needed from here on; the console is given the path, not this descriptor.
    close(fd);
    // The real console this time, writing to the file given by -debugoutput.
    TConsole console(true);
    ErrorConsole.obj = &console;
    // The file must receive both messages even with the console set to quiet.
    Console_SetQuiet(true);
    Console_SetDebugOutputFile(path);
    Call(F_ShowDebugMessage, {Real(42)});
    std::string text(3000, 'z');
    Call(F_ShowDebugMessage, {Str(text.c_str())});
    // The global must stop pointing at `console` before that local object is destroyed. The file
    // is then read while the console still exists, so the lines have to be written out by now and
    // not at its destruction.
    ErrorConsole.obj = &log;
    std::ifstream in(path);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "42\n" + text + "\n");
    unlink(path);
}

struct Switches {
    std::vector<std::string> calls;
    bool recording = false;
};
// At namespace scope because the lambdas that use it capture nothing.
Switches s_switches;

// The interpreter's switches as debug_event leaves them.
struct SwitchState {
    bool trace, badRefsIgnore, gcMultithreaded;
    // Lets a test compare all three switches at once, so a command that changes the wrong one
    // fails too.
    bool operator==(const SwitchState&) const = default;
};
// The values are matched to the fields by position, so this order must follow the declaration in
// SwitchState.
SwitchState CurrentSwitches() { return {VM_TraceOn(), g_VMBadRefsIgnore, g_GCMultithreadedMode}; }

TEST_F(DebugBuiltinsTest, DebugEventAndOverlaySwitches) {
    s_switches = Switches{};
    // The overlay and the tags live above this floor: stand-ins record what
    // reaches them.
    g_DebugBuiltinLinks = {
        [](bool on) { s_switches.calls.push_back(on ? "overlay on" : "overlay off"); },
        [] { return s_switches.recording; },
        [](int kind, const char* text) { s_switches.calls.push_back("tag " + std::to_string(kind) + " " + text); },
    };
    const SwitchState start{false, false, false};
    // The switches are globals, so they are set explicitly to match `start` before the first case.
    VM_SetTrace(false);
    g_VMBadRefsIgnore = false;
    g_GCMultithreadedMode = false;
    // Each case starts from the state the case before left.
    const struct {
        const char* text;
        SwitchState after;
    } cases[] = {
        {"VMTraceOnce", {true, false, false}},       {"VMTraceOff", start},
        {"VMBadRefsIgnore", {false, true, false}},   {"VMBadRefsCrash!", start},
        {"MultithreadGCOn", {false, false, true}},   {"vmtraceon", {false, false, true}},
        {"DumpMe", {false, false, true}},            {"MultithreadGCOff", start},
        {"", start},
    };
    // The table pins down the matching: trailing characters are accepted ("VMTraceOnce" turns
    // tracing on), case matters ("vmtraceon" changes nothing), and a shortened or empty command
    // leaves the switches alone.
    for (const auto& c : cases) {
        Call(F_DebugEvent, {Str(c.text)});
        EXPECT_EQ(CurrentSwitches(), c.after) << c.text;
    }
    EXPECT_TRUE(s_switches.calls.empty()) << "no tags while they are not recorded";
    log.text.clear();
    Call(F_DebugEvent, {Str("DumpMemory")});
    // Only the fixed part of the report is compared, since the amount varies from run to run.
    EXPECT_TRUE(log.has("Total memory used = ")) << log.text;

    // While tracing, a new object keeps the call stack it was made under.
    Call(F_DebugEvent, {Str("VMTraceOn")});
    // One hand-made frame serves as the whole call stack, so the text kept by the object is a
    // single line.
    CallStackFrame frame{nullptr, "qnl_Script_maker", 12};
    CallStackFrame* anchor = &frame;
    g_ppCallStackAnchor = &anchor;
    auto* traced = new ZRObjectBase(0, 0);
    ASSERT_NE(traced->m_pCreationCallStack, nullptr);
    EXPECT_STREQ(traced->m_pCreationCallStack, "qnl_Script_maker (line 12)\n");
    delete traced;
    Call(F_DebugEvent, {Str("VMTraceOff")});
    // The anchor is still set here, so the missing text shows that the trace switch decides, not
    // the presence of a stack.
    auto* plain = new ZRObjectBase(0, 0);
    EXPECT_EQ(plain->m_pCreationCallStack, nullptr);
    delete plain;
    // The anchor points at a local variable and must not outlive this test.
    g_ppCallStackAnchor = nullptr;

    s_switches.calls.clear();
    Call(F_ShowDebugOverlay, {Real(1)});
    Call(F_ShowDebugOverlay, {Real(0)});
    // From here both the event and the message are tagged with kind 1. The tag carries the bare
    // text: "7", without the newline that the console gets.
    s_switches.recording = true;
    Call(F_DebugEvent, {Str("VMTraceOn")});
    Call(F_ShowDebugMessage, {Real(7)});
    EXPECT_EQ(s_switches.calls,
              (std::vector<std::string>{"overlay on", "overlay off", "tag 1 VMTraceOn", "tag 1 7"}));
    // The last event left tracing on, and the links write to this test's recorder, so both are put
    // back for later tests.
    VM_SetTrace(false);
    g_DebugBuiltinLinks = {};
}

// Variables by name, on the global object and on instances.
bool GetX(CInstance* i, int, RValue* r) {
    *r = Real(i->i_x);
    return true;
}
// The value is narrowed from double to float, which is exact for the small whole numbers used
// here.
bool SetX(CInstance* i, int, RValue* v) {
    i->i_x = static_cast<float>(v->val);
    return true;
}
// Backing store of the built-in "room". Its getter and setter ignore the instance, as the variable
// belongs to no particular one.
double s_room = 0;
bool GetRoom(CInstance*, int, RValue* r) {
    *r = Real(s_room);
    return true;
}
bool SetRoom(CInstance*, int, RValue* v) {
    s_room = v->val;
    return true;
}
void InstanceGroup() { Variable_BuiltIn_Add("x", GetX, SetX); }
void GlobalGroup() { Variable_BuiltIn_Add("room", GetRoom, SetRoom); }

class VariableBuiltinsTest : public CodeTest {
protected:
    void SetUp() override {
        CodeTest::SetUp();
        // The group functions are not called directly here; they are handed over as callbacks
        // before initialisation, and the tests then find "x" and "room" by name.
        Variable_BuiltIn_SetGroups(InstanceGroup, GlobalGroup);
        Variable_BuiltIn_Init();
        datafile::GameDataWriter w;
        datafile::GameObject o;
        o.name = "obj_a";
        w.addObject(o);
        // The script is loaded but never run. It makes `known` and `hp` names that the game
        // mentions without anything having assigned them, unlike "fresh" and "mana", which appear
        // in no script.
        w.addCode("qnl_Script_names", "push.i 1\npop.v.i global.known\npush.i 2\npop.v.i self.hp\nexit.i");
        // Kept in a member so the file image lasts beyond SetUp.
        bytes = w.build();
        ASSERT_TRUE(Load(bytes)) << log.text;
        log.text.clear();
        world = std::make_unique<RunnerWorld>();
        s_room = 0;
    }
    void TearDown() override {
        // The world was made after the base set-up, so it goes before the base tear-down.
        world.reset();
        CodeTest::TearDown();
    }
    // Checks the kind as well as the value, so a plain real 1 does not pass for true.
    static bool IsBool(const RValue& v, bool b) { return RValue_Kind(v) == KIND_BOOL && v.val == (b ? 1.0 : 0.0); }
    std::vector<uint8_t> bytes;
    std::unique_ptr<RunnerWorld> world;
};

TEST_F(VariableBuiltinsTest, GlobalVariablesByName) {
    EXPECT_TRUE(IsBool(Call(F_VariableGlobalExists, {Str("fresh")}), false));
    EXPECT_TRUE(IsBool(Call(F_VariableGlobalExists, {Str("known")}), false));  // never assigned
    EXPECT_EQ(RValue_Kind(Call(F_VariableGlobalGet, {Str("fresh")})), KIND_UNDEFINED);
    Call(F_VariableGlobalSet, {Str("fresh"), Real(12)});
    EXPECT_TRUE(IsBool(Call(F_VariableGlobalExists, {Str("fresh")}), true));
    EXPECT_EQ(Call(F_VariableGlobalGet, {Str("fresh")}).val, 12.0);
    RValue text = Call(F_VariableGlobalGet, {Str("fresh")});
    Call(F_VariableGlobalSet, {Str("known"), Str("words")});
    text = Call(F_VariableGlobalGet, {Str("known")});
    EXPECT_EQ(Text(text), "words");
    Release(text);

    // Built-ins: the global group is reached, the instance group is not.
    Call(F_VariableGlobalSet, {Str("room"), Real(3)});
    // Shows that the setter ran, and not that an ordinary global called "room" was created.
    EXPECT_EQ(s_room, 3.0);
    EXPECT_EQ(Call(F_VariableGlobalGet, {Str("room")}).val, 3.0);
    EXPECT_TRUE(IsBool(Call(F_VariableGlobalExists, {Str("room")}), true));
    EXPECT_EQ(RValue_Kind(Call(F_VariableGlobalGet, {Str("x")})), KIND_UNDEFINED);
    // Setting an instance built-in through the global routine is dropped: no global named "x"
    // appears either.
    Call(F_VariableGlobalSet, {Str("x"), Real(3)});
    EXPECT_TRUE(IsBool(Call(F_VariableGlobalExists, {Str("x")}), false));
}

TEST_F(VariableBuiltinsTest, InstanceVariablesByName) {
    CInstance* a = world->add(100001, 0);
    a->i_x = 5;
    // Target -1 is not handled alike by the routines: reading gives undefined even with `a` as
    // self, while the existence check on the next line finds the variable.
    EXPECT_EQ(RValue_Kind(Call(F_VariableInstanceGet, {Real(-1), Str("x")}, a)), KIND_UNDEFINED);
    EXPECT_TRUE(IsBool(Call(F_VariableInstanceExists, {Real(-1), Str("x")}, a), true));
    EXPECT_EQ(Call(F_VariableInstanceGet, {Real(100001), Str("x")}).val, 5.0);
    // An id that no instance has gives undefined.
    EXPECT_EQ(RValue_Kind(Call(F_VariableInstanceGet, {Real(100009), Str("x")})), KIND_UNDEFINED);
    // Target 0 is the object index `a` was added with, so the instance is found through its
    // object.
    EXPECT_TRUE(IsBool(Call(F_VariableInstanceExists, {Real(0), Str("x")}), true));
    EXPECT_TRUE(IsBool(Call(F_VariableInstanceExists, {Real(0), Str("mana")}), false));
    EXPECT_TRUE(IsBool(Call(F_VariableInstanceExists, {Real(100001), Str("hp")}), false));

    Call(F_VariableInstanceSet, {Real(100001), Str("x"), Real(9)});
    EXPECT_EQ(a->i_x, 9.0f);
    Call(F_VariableInstanceSet, {Real(100001), Str("mana"), Real(30)});
    Call(F_VariableInstanceSet, {Real(100001), Str("hp"), Real(2)});
    // This write must have no effect; the list of names below would otherwise contain "ignored".
    Call(F_VariableInstanceSet, {Real(-1), Str("ignored"), Real(2)}, a);
    EXPECT_EQ(Call(F_VariableInstanceGet, {Real(100001), Str("mana")}).val, 30.0);
    EXPECT_TRUE(IsBool(Call(F_VariableInstanceExists, {Real(TARGET_ALL), Str("mana")}), true));

    RValue names = Call(F_VariableInstanceGetNames, {Real(100001)});
    ASSERT_EQ(RValue_Kind(names), KIND_ARRAY);
    std::vector<std::string> got;
    // An array without rows has no first row to read.
    if (names.pArray->rowCount > 0)
        for (int32_t i = 0; i < names.pArray->rows[0].length; ++i) got.push_back(Text(names.pArray->rows[0].values[i]));
    // Sorted because the order of the names is not part of what is tested. The built-in "x" is not
    // listed, only the variables that were assigned by name.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"hp", "mana"}));
    Release(names);

    names = Call(F_VariableInstanceGetNames, {Real(-1)});
    ASSERT_EQ(RValue_Kind(names), KIND_ARRAY);
    // Target -1 still yields an array, with no rows, so a caller can go through the result without
    // checking its kind first.
    EXPECT_EQ(names.pArray->rowCount, 0);
    Release(names);

    // Instances that are not live do not count.
    a->i_deactivated = true;
    EXPECT_TRUE(IsBool(Call(F_VariableInstanceExists, {Real(100001), Str("x")}), false));
}

}  // namespace
