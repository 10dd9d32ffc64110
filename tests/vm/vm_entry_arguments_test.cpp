// A script that starts by copying its arguments into locals (`var a =
// argument0, ...`): a call from the threaded loop makes those copies as it
// enters, and must leave the callee, the caller and every value's
// references as the instructions themselves leave them.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "vm/interpreter/vm_debug.h"
#include "vm/interpreter/vm_frames.h"
#include "vm/interpreter/vm_prepared.h"
#include "vm_both_loops.h"

namespace {

using namespace vm_fast_paths;

// `count` locals a0.. copied from argument0.. (local `into` takes them all
// when not empty).
std::string Copies(int count, const std::string& into = "") {
    std::string code;
    for (int k = 0; k < count; ++k) code += ".local a" + std::to_string(k) + "\n";
    for (int k = 0; k < count; ++k)
        code += "pushbltn.v argument" + std::to_string(k) + "\npop.v.v local." +
                (into.empty() ? "a" + std::to_string(k) : into) + "\n";
    return code;
}

// The copies, then the sum of local k times k + 1, or local `pick`.
std::string Copier(int count, const std::string& into, int pick) {
    std::string code = Copies(count, into);
    if (pick >= 0) return code + "push.v local.a" + std::to_string(pick) + "\nret.v";
    code += Num(0);
    for (int k = 0; k < count; ++k)
        code += "pushloc.v local.a" + std::to_string(k) + "\npushi.e " + std::to_string(k + 1) + "\nmul.i.v\nadd.v.v\n";
    return code + "ret.v";
}

// Pushes `count` arguments (the last first); argument k is `values[k]`'s
// code when given, else k + 1.
std::string Call(const char* script, int count, const std::vector<std::pair<int, std::string>>& values = {},
                 int argc = -1) {
    std::string code;
    for (int k = count - 1; k >= 0; --k) {
        std::string value = Num(k + 1);
        for (const auto& [at, v] : values)
            if (at == k) value = v;
        code += value;
    }
    return code + "call.i " + script + "(argc=" + std::to_string(argc < 0 ? count : argc) + ")\n";
}

double WeightedSum(int count) {
    double sum = 0;
    for (int k = 0; k < count; ++k) sum += (k + 1) * (k + 1);
    return sum;
}

// (a string made by the run, not a constant of the code: its count matters)
const std::string kText = "push.s \"te\"\nconv.s.v\npush.s \"xt\"\nconv.s.v\nadd.v.v\n";
const std::string kUndefined = Num(0) + Num(0) + "call.i array_get(argc=2)\n";

TEST_F(VMFastPathsTest, ArgumentCopiesAScriptStartsWithAreMadeAsItsInstructionsMakeThem) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> scripts;
        std::string entry;
        double value;      // NaN: agreement only
        const char* text;  // the string returned, when one is
    };
    // An array in local `arr` (element 0 is 1) passed as argument 2; the
    // callee writes 77 into its copy and returns it.
    const std::string arrayCaller = ".local arr\n.local r\n" + Num(1) + "pushi.e -7\npushi.e 0\npop.v.v stack.local:arr[]\n";
    const std::string writer = Copies(6) + Num(77) +
                               "pushi.e -7\npushi.e 0\npop.v.v stack.local:a2[]\npush.v local.a2\nret.v";
    const std::vector<Case> cases = {
        {"six reals", {{"scr_c", Copier(6, "", -1)}}, Call("scr_c", 6) + "ret.v", WeightedSum(6), nullptr},
        {"sixteen reals (more than one operation takes)", {{"scr_c", Copier(16, "", -1)}},
         Call("scr_c", 16) + "ret.v", WeightedSum(16), nullptr},
        {"more arguments than the copies read", {{"scr_c", Copier(3, "", -1)}}, Call("scr_c", 5) + "ret.v",
         WeightedSum(3), nullptr},
        {"fewer arguments than the copies read", {{"scr_c", Copier(4, "", -1)}}, Call("scr_c", 2) + "ret.v", NAN,
         nullptr},
        {"a string kept", {{"scr_c", Copier(6, "", 3)}}, Call("scr_c", 6, {{3, kText}}) + "ret.v", NAN, "text"},
        // (the string copied before the undefined value stops the copies:
        // the instructions copy it again over the first copy)
        {"a string, then undefined", {{"scr_c", Copier(6, "", 1)}},
         Call("scr_c", 6, {{1, kText}, {4, kUndefined}}) + "ret.v", NAN, "text"},
        {"undefined first", {{"scr_c", Copier(3, "", 0)}}, Call("scr_c", 3, {{0, kUndefined}}) + "ret.v", NAN,
         nullptr},
        {"one local copied twice", {{"scr_c", Copier(3, "a1", 1)}}, Call("scr_c", 3) + "ret.v", 3, nullptr},
        {"a string twice into one local", {{"scr_c", Copier(3, "a1", 1)}},
         Call("scr_c", 3, {{0, kText}, {2, kText}}) + "ret.v", NAN, "text"},
        {"an array written by the callee", {{"scr_w", writer}},
         arrayCaller + Call("scr_w", 6, {{2, "push.v local.arr\n"}}) + "pop.v.v local.r\n" +
             "pushi.e -7\npushi.e 0\npush.v stack.local:arr[]\npushi.e -7\npushi.e 0\npush.v stack.local:r[]\n"
             "pushi.e 100\nmul.i.v\nadd.v.v\nret.v",
         7701, nullptr},
    };
    for (const Case& c : cases) {
        const Outcome o = Both({c.name, c.entry, c.scripts});
        if (!std::isnan(c.value)) {
            EXPECT_EQ(o.value, c.value) << c.name << ": " << o.error;
        }
        if (c.text != nullptr) {
            EXPECT_EQ(o.text, c.text) << c.name << ": " << o.error;
        }
    }
}

// tak(x, y, z) through a script of six arguments, three carried along.
TEST_F(VMFastPathsTest, RecursiveCallsWithArgumentCopiesReturnTheirValues) {
    const std::string tak =
        ".local x\n.local y\n.local z\n.local a\n.local b\n.local c\n"
        "pushbltn.v argument0\npop.v.v local.x\npushbltn.v argument1\npop.v.v local.y\n"
        "pushbltn.v argument2\npop.v.v local.z\npushbltn.v argument3\npop.v.v local.a\n"
        "pushbltn.v argument4\npop.v.v local.b\npushbltn.v argument5\npop.v.v local.c\n"
        "pushloc.v local.y\npushloc.v local.x\ncmp.v.v lt\nbt deeper\npushloc.v local.z\nret.v\n"
        // (tak(tak(x-1, y, z, a, b, c), tak(y-1, z, x, b, c, a), tak(z-1, x, y, c, a, b), a, b, c),
        // its arguments pushed the last first)
        "deeper:\npushloc.v local.c\npushloc.v local.b\npushloc.v local.a\n"
        "pushloc.v local.b\npushloc.v local.a\npushloc.v local.c\npushloc.v local.y\npushloc.v local.x\n"
        "pushloc.v local.z\npushi.e 1\nsub.i.v\ncall.i scr_tak(argc=6)\n"
        "pushloc.v local.a\npushloc.v local.c\npushloc.v local.b\npushloc.v local.x\npushloc.v local.z\n"
        "pushloc.v local.y\npushi.e 1\nsub.i.v\ncall.i scr_tak(argc=6)\n"
        "pushloc.v local.c\npushloc.v local.b\npushloc.v local.a\npushloc.v local.z\npushloc.v local.y\n"
        "pushloc.v local.x\npushi.e 1\nsub.i.v\ncall.i scr_tak(argc=6)\n"
        "call.i scr_tak(argc=6)\nret.v";
    const std::string entry = Num(3) + Num(2) + Num(1) + Num(6) + Num(12) + Num(18) + "call.i scr_tak(argc=6)\nret.v";
    const Outcome o = Both({"tak(18, 12, 6)", entry, {{"scr_tak", tak}}});
    EXPECT_EQ(o.value, 7) << o.error;
}

// The entry's copies of a string hold a reference of their own, also when
// a later argument leaves the copies to the instructions (which copy over
// them and release theirs).
TEST_F(VMFastPathsTest, EntryCopiesOfAStringHoldTheirOwnReference) {
    int index = 0;
    LoadProgram({"prepare", Call("scr_c", 3) + "ret.v", {{"scr_c", Copier(3, "", -1)}}}, &index);
    const CScript* script = Script_Data(Script_Find("scr_c"));
    ASSERT_NE(script, nullptr);
    VMBuffer* const buffer = script->GetCode()->m_pVM;
    VMBuffer_Prepare(buffer);
    const VMPreparedCode* prepared = VMPrepared_Of(buffer);
    ASSERT_NE(prepared, nullptr);
    ASSERT_EQ(prepared->entryBindEnd, 6);
    for (const bool undefinedLast : {false, true}) {
        RValue args[3];
        RValue_MakeString(&args[0], "made");
        args[1] = vm_test::Real(2);
        args[2] = undefinedLast ? RValue{} : vm_test::Real(3);
        if (undefinedLast) RValue_SetUndefined(&args[2]);
        RValue slots[3];
        for (RValue& v : slots) RValue_SetUndefined(&v);
        const int32_t start = VM_EnterSlots(prepared, args, 3, slots, 3);
        EXPECT_EQ(start, undefinedLast ? 0 : 6);
        EXPECT_EQ(RValue_Kind(slots[0]), KIND_STRING);
        EXPECT_EQ(slots[0].pRefString, args[0].pRefString);
        EXPECT_EQ(args[0].pRefString->refCount, 2) << undefinedLast;
        Release(slots[0]);
        Release(args[0]);
    }
    // (too few arguments: nothing copied)
    RValue one = vm_test::Real(1);
    RValue slot;
    RValue_SetUndefined(&slot);
    EXPECT_EQ(VM_EnterSlots(prepared, &one, 1, &slot, 1), 0);
}

int g_conditionCalls = 0;
double CountCondition(const uint8_t*, int32_t) {
    ++g_conditionCalls;
    return 0;
}

// A breakpoint on any instruction of the copies is met on every call: the
// call leaves the copies from that one on to the instructions.
TEST_F(VMFastPathsTest, BreakpointAmongTheArgumentCopiesIsMetOnEveryCall) {
    const std::string entry = ".local s\n.local i\n" + SetLocal("s", 0) + SetLocal("i", 0) +
                              "top:\n" + Call("scr_c", 6) +
                              "push.v local.s\nadd.v.v\npop.v.v local.s\n"
                              "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\n"
                              "push.v local.i\npush.i 3\ncmp.i.v lt\nbt top\npush.v local.s\nret.v";
    const bool savedNewRuntime = g_NewRuntime;
    const VMDebugLinks savedLinks = g_VMDebugLinks;
    g_VMDebugLinks = VMDebugLinks{nullptr, CountCondition, nullptr};
    // (records 0 .. 11 are the six copies; the breakpoint goes on a push, on
    // a store, and on the last copy's store)
    for (const int record : {0, 3, 6, 11}) {
        int index = 0;
        LoadProgram({"breakpoint", entry, {{"scr_c", Copier(6, "", -1)}}}, &index);
        const CScript* script = Script_Data(Script_Find("scr_c"));
        ASSERT_NE(script, nullptr);
        CCode* callee = script->GetCode();
        EXPECT_EQ(RunOnce(index, NewSelf(), false).value, 3 * WeightedSum(6)) << "prepared before the breakpoint";
        const VMPreparedCode* prepared = VMPrepared_Of(callee->m_pVM);
        ASSERT_NE(prepared, nullptr);
        EXPECT_EQ(prepared->entryBindEnd, 12);
        g_conditionCalls = 0;
        // (conditions are the new runtime's; loading the game set the flag)
        g_NewRuntime = true;
        const uint8_t condition[1] = {0};
        VM_AddBreakpoint(callee->m_pVM->m_pBuffer + prepared->insns[record].offset, 1, condition);
        VM_ArmBreakpoints();
        EXPECT_EQ(RunOnce(index, NewSelf(), false).value, 3 * WeightedSum(6)) << record;
        EXPECT_EQ(g_conditionCalls, 3) << record;
        VM_ClearBreakpoints();
        EXPECT_EQ(RunOnce(index, NewSelf(), false).value, 3 * WeightedSum(6)) << record;
        EXPECT_EQ(g_conditionCalls, 3) << record;
        EXPECT_EQ(VMPrepared_Of(callee->m_pVM)->entryBindEnd, 12) << "the copies made on entry again";
    }
    g_NewRuntime = savedNewRuntime;
    g_VMDebugLinks = savedLinks;
}

// A frame's slots are released four at a time where there are many: a
// string anywhere among reals, unset and undefined slots loses exactly the
// reference its slot held, whatever the count and position.
TEST(VMFrameSlots, ReleaseDropsTheReferenceOfEverySlotThatHoldsOne) {
    RValue text;
    RValue_MakeString(&text, "held");
    for (const int count : {1, 3, 4, 5, 8, 9, 12, 13}) {
        for (int at = 0; at < count; ++at) {
            std::vector<RValue> slots(static_cast<size_t>(count));
            for (int k = 0; k < count; ++k) {
                slots[k] = vm_test::Real(k);
                if (k % 3 == 1) slots[k].kind = KIND_UNSET;
                if (k % 3 == 2) RValue_SetUndefined(&slots[k]);
            }
            ASSERT_TRUE(VM_CopyReference(&text, &slots[at]));
            // (a second string in the last group of four, where there is one)
            const int second = count > 4 ? count - 1 - (at == count - 1 ? 1 : 0) : -1;
            if (second >= 0) {
                ASSERT_TRUE(VM_CopyReference(&text, &slots[second]));
            }
            EXPECT_EQ(text.pRefString->refCount, second >= 0 ? 3 : 2);
            auto* const first = reinterpret_cast<uint8_t*>(slots.data());
            VM_ReleaseSlots(first, first + 16 * count);
            EXPECT_EQ(text.pRefString->refCount, 1) << count << " slots, the string at " << at;
        }
    }
    Release(text);
}

// A script whose last locals are copies of its arguments and that never
// stores into them or into an argument takes its arguments as those locals:
// every shape of such a script, and every one that is not such a script,
// gives what the instructions give, also where the frames are completed
// (the call stack read) inside the callee or inside a call it makes.
TEST_F(VMFastPathsTest, ArgumentsThatAreTheLocalsTheyAreCopiedInto) {
    struct Case {
        const char* name;
        std::string callee;
        std::string entry;
        bool aliasable;
        double value;  // NaN: agreement only
    };
    const std::string stack = "call.i debug_get_callstack(argc=0)\npopz.v\n";
    // (the sum of a_k times k + 1, with the call stack read first)
    std::string readsStack = Copies(6) + stack + Num(0);
    for (int k = 0; k < 6; ++k)
        readsStack += "pushloc.v local.a" + std::to_string(k) + "\npushi.e " + std::to_string(k + 1) + "\nmul.i.v\nadd.v.v\n";
    readsStack += "ret.v";
    // (the local and the argument it was copied from read after the store)
    const std::string local0Stored = Copies(3) + Num(7) + "pop.v.v local.a0\npushloc.v local.a0\n"
                                     "pushbltn.v argument0\npushi.e 100\nmul.i.v\nadd.v.v\nret.v";
    const std::string argumentStored = Copies(3) + Num(7) + "pop.v.v self.argument0\npushloc.v local.a0\nret.v";
    const std::string argumentRead = Copies(3) + "pushbltn.v argument1\npushloc.v local.a2\nadd.v.v\nret.v";
    const std::string argumentReadAfterStack = Copies(3) + stack + "pushbltn.v argument1\npushloc.v local.a2\nadd.v.v\n"
                                               "pushbltn.v argument0\nadd.v.v\nret.v";
    // (a local of its own before the copies', stored into)
    const std::string before = ".local t\n" + Copies(2) + Num(5) + "pop.v.v local.t\npushloc.v local.t\n"
                               "pushloc.v local.a1\nmul.v.v\nret.v";
    // (a local of its own after the copies')
    const std::string after = Copies(2) + ".local t\n" + Num(5) + "pop.v.v local.t\npushloc.v local.t\n"
                              "pushloc.v local.a1\nmul.v.v\nret.v";
    // (an element of an array local written: the local is stored into)
    const std::string element = Copies(1) + Num(9) + "pushi.e -7\npushi.e 0\npop.v.v stack.local:a0[]\n"
                                "pushloc.v local.a0\nret.v";
    const std::vector<Case> cases = {
        {"six reals", Copier(6, "", -1), Call("scr_c", 6) + "ret.v", true, WeightedSum(6)},
        {"more arguments than locals", Copier(3, "", -1), Call("scr_c", 5, {{4, kText}}) + "ret.v", true,
         WeightedSum(3)},
        {"fewer arguments than locals", Copier(4, "", -1), Call("scr_c", 2) + "ret.v", true, NAN},
        {"a string among them", Copier(3, "", 1), Call("scr_c", 3, {{1, kText}}) + "ret.v", true, NAN},
        {"the call stack read in the callee", readsStack, Call("scr_c", 6) + "ret.v", true, WeightedSum(6)},
        {"a local stored into", local0Stored, Call("scr_c", 3) + "ret.v", false, 107},
        {"an argument stored into", argumentStored, Call("scr_c", 3) + "ret.v", false, NAN},
        {"an argument read", argumentRead, Call("scr_c", 3) + "ret.v", true, 5},
        {"an argument read after the call stack", argumentReadAfterStack, Call("scr_c", 3) + "ret.v", true, 6},
        {"a local before them", before, Call("scr_c", 2) + "ret.v", false, 10},
        {"a local after them", after, Call("scr_c", 2) + "ret.v", false, 10},
        {"an element of one written", element, Call("scr_c", 1) + "ret.v", false, NAN},
    };
    for (const Case& c : cases) {
        // (twice: the first call prepares the callee, the second enters it
        // from the loop)
        const std::string call = c.entry.substr(0, c.entry.size() - std::string("ret.v").size());
        const Outcome o = Both({c.name, call + call + "add.v.v\nret.v", {{"scr_c", c.callee}}});
        if (!std::isnan(c.value)) {
            EXPECT_EQ(o.value, 2 * c.value) << c.name << ": " << o.error;
        }
        const CScript* script = Script_Data(Script_Find("scr_c"));
        ASSERT_NE(script, nullptr);
        const VMPreparedCode* prepared = VMPrepared_Of(script->GetCode()->m_pVM);
        ASSERT_NE(prepared, nullptr) << c.name;
        EXPECT_EQ(prepared->entryAliasable, c.aliasable) << c.name;
    }
    // A call whose arguments cannot be the variables (a string) leaves the
    // code to its copies from then on; the calls after it give the same.
    const std::string call = Call("scr_c", 3, {{1, kText}});
    int index = 0;
    LoadProgram({"a string, then reals", ".local r\n" + call + call + "add.v.v\n" + Call("scr_c", 3) + "pop.v.v local.r\nret.v",
                 {{"scr_c", Copier(3, "", 1)}}},
                &index);
    const Outcome o = RunOnce(index, NewSelf(), false);
    EXPECT_EQ(o.text, "texttext");
    EXPECT_EQ(o.error, "");
    const VMPreparedCode* prepared = VMPrepared_Of(Script_Data(Script_Find("scr_c"))->GetCode()->m_pVM);
    ASSERT_NE(prepared, nullptr);
    EXPECT_FALSE(prepared->entryAliasable);
}

// tak through arguments that are its locals, the call stack read at the
// deepest calls: every frame between is completed with its variables.
TEST_F(VMFastPathsTest, RecursionThroughArgumentsThatAreLocalsWithTheCallStackRead) {
    const std::string tak =
        ".local x\n.local y\n.local z\n"
        "pushbltn.v argument0\npop.v.v local.x\npushbltn.v argument1\npop.v.v local.y\n"
        "pushbltn.v argument2\npop.v.v local.z\n"
        "pushloc.v local.y\npushloc.v local.x\ncmp.v.v lt\nbt deeper\n"
        "call.i debug_get_callstack(argc=0)\npopz.v\npushloc.v local.z\nret.v\n"
        "deeper:\npushloc.v local.x\npushloc.v local.y\npushloc.v local.z\npushi.e 1\nsub.i.v\n"
        "call.i scr_tak(argc=3)\npushloc.v local.z\npushloc.v local.x\npushloc.v local.y\npushi.e 1\nsub.i.v\n"
        "call.i scr_tak(argc=3)\npushloc.v local.y\npushloc.v local.z\npushloc.v local.x\npushi.e 1\nsub.i.v\n"
        "call.i scr_tak(argc=3)\ncall.i scr_tak(argc=3)\nret.v";
    const std::string entry = Num(3) + Num(6) + Num(9) + "call.i scr_tak(argc=3)\nret.v";
    const Outcome o = Both({"tak(9, 6, 3)", entry, {{"scr_tak", tak}}});
    EXPECT_EQ(o.value, 6) << o.error;
}

}  // namespace
