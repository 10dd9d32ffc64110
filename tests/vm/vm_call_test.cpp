// Calls from bytecode: built-ins, scripts as frames on the same stack,
// script_execute, returns, nested runs, and compiled code's built-in calls.
#include <memory>
#include <string>

#include "value/abi/builtin.h"
#include "value/abi/call_stack.h"
#include "value/abi/function_registry.h"
#include "vm/code_object.h"
#include "vm/interpreter/vm_buffer.h"
#include "vm/interpreter/vm_call.h"
#include "vm/script.h"
#include "vm_test_util.h"

using vm_test::Real;
using vm_test::Release;
using vm_test::Undefined;
using vm_test::VMTest;

namespace {

std::string g_seenName;
const char* g_seenFrame = nullptr;
int g_seenArgc = -1;

// arg0 - arg1, noting what the call saw.
void Difference(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    g_seenName = CurrentBuiltinName != nullptr ? CurrentBuiltinName : "";
    g_seenFrame = g_ppCallStackAnchor != nullptr && *g_ppCallStackAnchor != nullptr ? (*g_ppCallStackAnchor)->name : nullptr;
    g_seenArgc = argc;
    result = Real(argc >= 2 ? args[0].val - args[1].val : -1);
}

void WritesNothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

// The kind of its second argument, read whatever the count (as built-ins
// that take a fixed number of arguments do).
void SecondKind(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    result = Real(RValue_Kind(args[1]));
}

class VMCallTest : public VMTest {
public:
    void SetUp() override {
        VMTest::SetUp();
        Function_Add("vm_difference", Difference, -1, 0);
        Function_Add("vm_nothing", WritesNothing, -1, 0);
        Function_Add("vm_second_kind", SecondKind, 2, 0);
        g_ppCallStackAnchor = &anchor;
    }
    void TearDown() override {
        g_ppCallStackAnchor = nullptr;
        VMTest::TearDown();
    }
    CallStackFrame* anchor = nullptr;
};

TEST_F(VMCallTest, BuiltinCallTakesItsArgumentsAndPushesOneValue) {
    RValue r = RunAsm(
        "push.i 9\nconv.i.v\n"  // a marker below the call
        "push.i 1\nconv.i.v\npush.i 2\nconv.i.v\npush.i 10\nconv.i.v\n"
        "call.i vm_difference(argc=3)\npop.v.v self.d\nret.v",
        NewSelf());
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 9);  // 48 bytes popped, 16 pushed
    EXPECT_EQ(g_seenArgc, 3);
    EXPECT_EQ(g_seenName, "vm_difference");
    EXPECT_STREQ(g_seenFrame, "vm_difference");
    EXPECT_EQ(anchor, nullptr);  // unlinked after the call
    r = RunAsm("push.i 2\nconv.i.v\npush.i 10\nconv.i.v\ncall.i vm_difference(argc=2)\nret.v");
    EXPECT_EQ(r.val, 8);  // argument 0 is on top
    r = RunAsm("call.i vm_nothing(argc=0)\nret.v");
    EXPECT_EQ(RValue_Kind(r), KIND_REAL);  // prepared as the real 0
    EXPECT_EQ(r.val, 0);
}

TEST_F(VMCallTest, BadCallsAreErrors) {
    RunAsm("call.i #5000(argc=0)\nret.v");
    EXPECT_TRUE(ErrorHas("no built-in function has the id 5000")) << LastError();
    RunAsm("call.i #100050(argc=0)\nret.v");
    EXPECT_TRUE(ErrorHas("call to non-existent script")) << LastError();
    RunAsm("call.i #600000(argc=0)\nret.v");
    EXPECT_TRUE(ErrorHas("no extension function has the id 600000")) << LastError();
    RunAsm("push.i 1\nconv.i.v\ncall.i vm_difference(argc=2000)\nret.v");
    EXPECT_TRUE(ErrorHas("more arguments than the stack holds")) << LastError();
}

TEST_F(VMCallTest, ScriptsRunAsFramesOnTheSameStack) {
    datafile::GameDataWriter w;
    w.addScript("scr_sub", w.addCode("qnl_Script_scr_sub", "push.v arg.1\npush.v arg.0\nsub.v.v\nret.v"));
    w.addScript("scr_off_end", w.addCode("qnl_Script_scr_off_end", "push.i 4\nconv.i.v\npopz.v"));
    w.addScript("scr_exit", w.addCode("qnl_Script_scr_exit", "push.i 4\nconv.i.v\nexit.i"));
    w.addScript("scr_undef", w.addCode("qnl_Script_scr_undef", "ret.e"));
    w.addScript("scr_int", w.addCode("qnl_Script_scr_int", "push.i 6\nret.i"));
    w.addScript("scr_short", w.addCode("qnl_Script_scr_short", "push.i 6\nret.v"));
    const int sub = w.addCode("sub",
                              "push.i 9\nconv.i.v\npush.i 2\nconv.i.v\npush.i 5\nconv.i.v\npush.i 1\nconv.i.v\n"
                              "call.i scr_sub(argc=3)\npush.v arg.0\npopz.v\nadd.v.v\nret.v");
    const int offEnd = w.addCode("offend", "call.i scr_off_end(argc=0)\nret.v");
    const int exitCall = w.addCode("exitcall", "call.i scr_exit(argc=0)\nret.v");
    const int undef = w.addCode("undef", "call.i scr_undef(argc=0)\nret.v");
    const int intRet = w.addCode("intret", "call.i scr_int(argc=0)\nret.v");
    const int shortRet = w.addCode("shortret", "call.i scr_short(argc=0)\nret.v");
    LoadGame(w);

    // scr_sub(1, 5, 2) gives arg1 - arg0 = 4; the caller's marker 9 lies
    // below it, and the caller's own argument block is back after the return.
    RValue marker = Real(100);
    RValue r = Run(sub, nullptr, nullptr, 1, &marker);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 13);
    r = Run(offEnd);
    EXPECT_EQ(RValue_Kind(r), KIND_REAL);  // a script running off its end returns 0
    EXPECT_EQ(r.val, 0);
    r = Run(exitCall);
    EXPECT_EQ(RValue_Kind(r), KIND_REAL);
    EXPECT_EQ(r.val, 0);
    r = Run(undef);
    EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED);
    r = Run(intRet);  // a raw return reaches the caller as a value
    EXPECT_EQ(RValue_Kind(r), KIND_REAL);
    EXPECT_EQ(r.val, 6);
    r = Run(shortRet);  // 4 bytes returned as a variable are no value
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED);
}

TEST_F(VMCallTest, ScriptExecuteCallsByIndex) {
    datafile::GameDataWriter w;
    const int script = w.addScript("scr_sub", w.addCode("qnl_Script_scr_sub", "push.v arg.1\npush.v arg.0\nsub.v.v\nret.v"));
    const int code = w.addCode("vmtest",
                               "push.i 2\nconv.i.v\npush.i 7\nconv.i.v\npush.i " + std::to_string(script) +
                                   "\nconv.i.v\ncall.i #499999(argc=3)\nret.v");
    const int none = w.addCode("none", "call.i #499999(argc=0)\nret.v");
    LoadGame(w);
    EXPECT_EQ(Run(code).val, -5);  // scr_sub(7, 2) = 2 - 7
    Run(none);
    EXPECT_TRUE(ErrorHas("call to non-existent script")) << LastError();
}

TEST_F(VMCallTest, DeepRecursionGrowsTheStackAndKeepsLocalsApart) {
    // scr_rec(n): k = n; if (n <= 0) return 0; return k + scr_rec(n - 1)
    datafile::GameDataWriter w;
    w.addScript("scr_rec", w.addCode("qnl_Script_scr_rec",
                                     ".local k\n"
                                     "push.v arg.0\npop.v.v local.k\n"
                                     "push.v arg.0\npush.i 0\ncmp.i.v le\nbf more\npush.i 0\nconv.i.v\nret.v\n"
                                     "more:\npush.v arg.0\npush.i 1\nsub.i.v\ncall.i scr_rec(argc=1)\n"
                                     "push.v local.k\nadd.v.v\nret.v"));
    const int code = w.addCode("vmtest", "push.i 400\nconv.i.v\ncall.i scr_rec(argc=1)\nret.v");
    LoadGame(w);
    const int32_t objectsBefore = GetObjectTable().count;
    RValue r = Run(code);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 400 * 401 / 2);
    EXPECT_EQ(GetObjectTable().count, objectsBefore);  // every call's Locals freed
}

// Scripts without Locals call each other in compact frames; recursion deep
// enough to grow the stack many times mixes them with full frames (a call
// that finds too little room takes the general path, which grows the stack),
// and every return still finds its caller, its arguments and its value.
TEST_F(VMCallTest, DeepRecursionWithoutLocalsGrowsTheStackUnderCompactFrames) {
    // scr_sum(n): n <= 0 ? 0 : n + scr_sum(n - 1), the addition after the call
    datafile::GameDataWriter w;
    w.addScript("scr_sum", w.addCode("qnl_Script_scr_sum",
                                     "push.v arg.0\npush.i 0\ncmp.i.v le\nbf more\npush.i 0\nconv.i.v\nret.v\n"
                                     "more:\npush.v arg.0\npush.v arg.0\npush.i 1\nsub.i.v\ncall.i scr_sum(argc=1)\n"
                                     "add.v.v\nret.v"));
    const int code = w.addCode("vmtest", "push.v arg.0\ncall.i scr_sum(argc=1)\nret.v");
    LoadGame(w);
    for (const int depth : {1, 2000, 100000}) {
        RValue n = Real(depth);
        RValue r = Run(code, nullptr, nullptr, 1, &n);
        EXPECT_FALSE(g_ErrorOccurred) << LastError();
        EXPECT_EQ(r.val, double(depth) * (depth + 1) / 2) << depth;
        EXPECT_EQ(g_pCurrentExecContext, nullptr);
    }
}

// A compact frame's return releases its arguments once: a string argument
// returned as it is, or joined to another, outlives the frame.
TEST_F(VMCallTest, CompactFramesReleaseTheirArgumentsOnce) {
    datafile::GameDataWriter w;
    w.addScript("scr_id", w.addCode("qnl_Script_scr_id", "push.v arg.0\nret.v"));
    w.addScript("scr_cat", w.addCode("qnl_Script_scr_cat", "push.v arg.0\npush.v arg.1\nadd.v.v\nret.v"));
    const int code = w.addCode("vmtest",
                               "push.s \"b\"\nconv.s.v\npush.s \"a\"\nconv.s.v\ncall.i scr_cat(argc=2)\n"
                               "call.i scr_id(argc=1)\npush.s \"!\"\nconv.s.v\ncall.i scr_cat(argc=2)\n"
                               "call.i scr_id(argc=1)\nret.v");
    LoadGame(w);
    for (int round = 0; round < 2; ++round) {
        RValue r = Run(code);
        EXPECT_FALSE(g_ErrorOccurred) << LastError();
        EXPECT_EQ(vm_test::Text(r), "!ab") << round;
        Release(r);
    }
}

// A call site keeps the callee it found, but never past the callee's code
// being replaced: a script bound to other code (the old code object and its
// prepared form freed) is called with its new code, whether either code
// needs Locals (a full frame) or not (a compact frame). The same through a
// script_execute site that goes from one script to another (which finds
// each script's callee in the script).
TEST_F(VMCallTest, ACallSiteFollowsItsScriptToNewCode) {
    struct Case {
        const char* name;
        int first, second;  // indices into bodies
    };
    // 1 + the argument, without Locals; 10 + it through a local; 100 + it
    const char* const bodies[] = {
        "push.v arg.0\npush.i 1\nadd.i.v\nret.v",
        "push.v arg.0\npush.i 10\nadd.i.v\npop.v.v local.t\npush.v local.t\nret.v",
        "push.v arg.0\npush.i 100\nadd.i.v\nret.v",
    };
    const double adds[] = {1, 10, 100};
    const Case cases[] = {
        {"compact to compact", 0, 2},
        {"compact to full", 0, 1},
        {"full to compact", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        datafile::GameDataWriter w;
        const int firstCode = w.addCode("qnl_Script_scr_f", bodies[c.first]);
        const int script = w.addScript("scr_f", firstCode);
        const int other = w.addScript("scr_h", w.addCode("qnl_Script_scr_h", "push.v arg.0\npush.i 1000\nadd.i.v\nret.v"));
        const int replacement = w.addCode("qnl_Script_scr_g", bodies[c.second]);
        // scr_f(arg0) twice through one site, in a loop
        const int caller = w.addCode("vmtest",
                                     "push.i 0\nconv.i.v\npop.v.v local.s\npush.i 0\nconv.i.v\npop.v.v local.i\n"
                                     "top:\npush.v local.i\npush.i 2\ncmp.i.v lt\nbf done\n"
                                     "push.v local.s\npush.v arg.0\ncall.i scr_f(argc=1)\nadd.v.v\npop.v.v local.s\n"
                                     "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb top\n"
                                     "done:\npush.v local.s\nret.v");
        // script_execute(i == 0 ? scr_f : scr_h, arg0) for i = 0, 1, summed
        const int alternating = w.addCode(
            "vmtest_alternating",
            "push.i 0\nconv.i.v\npop.v.v local.s\npush.i 0\nconv.i.v\npop.v.v local.i\n"
            "top:\npush.v local.i\npush.i 2\ncmp.i.v lt\nbf done\n"
            "push.v local.s\npush.v arg.0\npush.v local.i\ncall.i #499999(argc=2)\nadd.v.v\npop.v.v local.s\n"
            "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb top\n"
            "done:\npush.v local.s\nret.v");
        LoadGame(w);
        ASSERT_EQ(script, 0);
        ASSERT_EQ(other, 1);
        auto run = [&](int unit, double n) {
            g_ErrorOccurred = false;
            RValue arg = Real(n);
            RValue result = Real(-1);
            VM_Exec(Code(unit), nullptr, nullptr, &result, nullptr, 1, &arg, nullptr);
            EXPECT_FALSE(g_ErrorOccurred) << LastError();
            return result.val;
        };
        EXPECT_EQ(run(caller, 5), 2 * (5 + adds[c.first]));
        EXPECT_EQ(run(caller, 6), 2 * (6 + adds[c.first]));
        EXPECT_EQ(run(alternating, 5), 5 + adds[c.first] + 5 + 1000);
        EXPECT_EQ(run(alternating, 6), 6 + adds[c.first] + 6 + 1000);
        CScript* s = Script_Data(script);
        ASSERT_NE(s, nullptr);
        s->m_codeIndex = replacement;
        ASSERT_TRUE(s->BindCode());
        EXPECT_EQ(run(caller, 5), 2 * (5 + adds[c.second]));
        EXPECT_EQ(run(caller, 7), 2 * (7 + adds[c.second]));
        EXPECT_EQ(run(alternating, 5), 5 + adds[c.second] + 5 + 1000);
        EXPECT_EQ(run(alternating, 7), 7 + adds[c.second] + 7 + 1000);
        // (and back, the replaced code object kept alive meanwhile: a callee
        // kept past its replacement would run it)
        std::unique_ptr<CCode> replaced(s->m_pCode);
        s->m_pCode = new CCode(firstCode, 0);
        VMCode_Changed();
        EXPECT_EQ(run(caller, 5), 2 * (5 + adds[c.first]));
        EXPECT_EQ(run(alternating, 5), 5 + adds[c.first] + 5 + 1000);
        EXPECT_EQ(run(alternating, 6), 6 + adds[c.first] + 6 + 1000);
    }
}

// A built-in that runs bytecode itself, as the script runtime does.
CCode* g_innerCode = nullptr;
VMExecContext* g_outerSeen = nullptr;
VMExecContext* g_innerLinkSeen = nullptr;
void RunsInner(RValue& result, CInstance* self, CInstance* other, int, RValue*) {
    g_outerSeen = g_pCurrentExecContext;
    VM_Exec(g_innerCode, self, other, &result, nullptr, 0, nullptr, nullptr);
}
void SeesInner(RValue& result, CInstance*, CInstance*, int, RValue*) {
    g_innerLinkSeen = g_pCurrentExecContext->outer != nullptr ? g_pCurrentExecContext->outer->inner : nullptr;
    result = Real(g_pCurrentExecContext->outer == g_outerSeen ? 1 : 0);
}

TEST_F(VMCallTest, NestedRunsLinkTheirContexts) {
    Function_Add("vm_runs_inner", RunsInner, 0, 0);
    Function_Add("vm_sees_inner", SeesInner, 0, 0);
    datafile::GameDataWriter w;
    const int inner = w.addCode("inner", "call.i vm_sees_inner(argc=0)\nret.v");
    const int outer = w.addCode("outer", "call.i vm_runs_inner(argc=0)\nret.v");
    LoadGame(w);
    g_innerCode = Code(inner);
    RValue r = Run(outer);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 1);
    EXPECT_NE(g_innerLinkSeen, nullptr);
    EXPECT_EQ(g_pCurrentExecContext, nullptr);
}

TEST_F(VMCallTest, CompiledCodeCallsBuiltinsByIndex) {
    int nothing = -1, difference = -1;
    ASSERT_TRUE(Function_Find("vm_nothing", &nothing));
    ASSERT_TRUE(Function_Find("vm_difference", &difference));
    RValue result = Real(5);
    CallBuiltinByIndex(nullptr, nullptr, &result, 0, nothing, nullptr);
    EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED);
    RValue a = Real(10), b = Real(4);
    RValue* args[2] = {&a, &b};
    CallBuiltinByIndex(nullptr, nullptr, &result, 2, difference, args);
    EXPECT_EQ(result.val, 6);
    EXPECT_EQ(a.val, 10);  // the arguments stay the caller's
    CallBuiltinByIndex(nullptr, nullptr, &result, 0, the_numb, nullptr);
    EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED);
    // given fewer than it declares, the built-in reads the rest as undefined
    int second = -1;
    ASSERT_TRUE(Function_Find("vm_second_kind", &second));
    RValue text = RValue_String("x");
    RValue* one[1] = {&text};
    CallBuiltinByIndex(nullptr, nullptr, &result, 1, second, one);
    EXPECT_EQ(result.val, KIND_UNDEFINED);
    CallBuiltinByIndex(nullptr, nullptr, &result, 2, second, args);
    EXPECT_EQ(result.val, KIND_REAL);
    Release(text);
}

}  // namespace

namespace {

class VMCallValueTest : public VMCallTest {};

TEST_F(VMCallValueTest, FunctionValuesWithScriptsAndRoutines) {
    datafile::GameDataWriter w;
    const int script = w.addScript("scr_third", w.addCode("qnl_Script_scr_third", "push.v arg.2\nret.v"));
    const int tagOfSelf = w.addScript("scr_tag", w.addCode("qnl_Script_scr_tag", "push.v self.tag\nret.v"));
    w.instanceVariable("tag");
    // Stack from the top: the callee, this, then the arguments.
    const int call1 = w.addCode("call1", "push.i 5\nconv.i.v\npush.v arg.1\npush.v arg.0\ncall.v (argc=1)\nret.v");
    const int call2 = w.addCode("call2",
                                "push.i 3\nconv.i.v\npush.i 10\nconv.i.v\npush.v arg.1\npush.v arg.0\ncall.v (argc=2)\nret.v");
    LoadGame(w);

    auto* fn = new CScriptRef(0, KIND_UNSET);
    fn->m_pScript = Script_Data(script);
    AddRealProperty(fn, "length", 3, 0);
    ZRObjectBase* thisObject = AllocateObject(8, KIND_UNSET, true);
    objects.push_back(thisObject);
    RValue args[2] = {Undefined(), Undefined()};
    args[0].kind = KIND_OBJECT;
    args[0].pObj = fn;
    args[1].kind = KIND_OBJECT;
    args[1].pObj = thisObject;

    // Declared with three parameters, called with one: the rest are undefined.
    RValue r = Run(call1, nullptr, nullptr, 2, args);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED);

    // Inside the call self is the this object.
    fn->m_pScript = Script_Data(tagOfSelf);
    const int32_t tag = Code_Variable_Find("tag", 1);
    *Variable_SlotRef(thisObject, tag - 100000) = Real(31);
    r = Run(call1, nullptr, nullptr, 2, args);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 31);

    // A routine: arguments in order, callee, this and arguments popped.
    fn->m_pScript = nullptr;
    fn->m_pNative = Difference;
    r = Run(call2, nullptr, nullptr, 2, args);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 7);  // arg0 10 - arg1 3

    // Not a function, and a function with nothing to run.
    RValue number[2] = {Real(1), args[1]};
    Run(call1, nullptr, nullptr, 2, number);
    EXPECT_TRUE(ErrorHas("Invalid callv target #2")) << LastError();
    g_VMBadRefsIgnore = true;
    Run(call1, nullptr, nullptr, 2, number);
    EXPECT_FALSE(g_ErrorOccurred);
    g_VMBadRefsIgnore = false;
    fn->m_pNative = nullptr;
    Run(call1, nullptr, nullptr, 2, args);
    EXPECT_TRUE(ErrorHas("Invalid callv target #1")) << LastError();
    FreeObject(fn);
}

}  // namespace

// Global initialisation runs with the global object as self, and a struct
// may be self too: built-ins that act on the calling instance find none.
TEST_F(VMCallTest, BuiltinsActingOnTheCallerFindNoInstanceInAScriptObject) {
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest",
                               "push.i 5\nconv.i.v\npush.i 0\nconv.i.v\ncall.i alarm_set(argc=2)\npopz.v\n"
                               "call.i path_end(argc=0)\npopz.v\n"
                               "call.i instance_destroy(argc=0)\npopz.v\n"
                               "push.i 0\nconv.i.v\ncall.i alarm_get(argc=1)\nret.v");
    LoadGame(w);
    ZRObjectBase* structure = AllocateObject(4, KIND_UNSET, false);
    objects.push_back(structure);
    for (ZRObjectBase* self : {g_pGlobalObject, structure}) {
        RValue r = Run(code, AsInstance(self), AsInstance(self));
        EXPECT_FALSE(g_ErrorOccurred) << LastError();
        EXPECT_EQ(r.val, -1);
        Release(r);
    }
}
