// Calls of function values from bytecode: scripts and native routines,
// bound this and bound arguments, missing arguments, the arguments object,
// closures over their Locals, arguments of enclosing calls, and the errors
// of callv.
#include "script_vm_test_util.h"

using namespace script_test;

namespace {

class ScriptCallsTest : public ScriptVMTest {
protected:
    RValue RunGame(datafile::GameDataWriter& w, const std::string& main)
    {
        const int code = w.addCode("main", main);
        LoadGame(w);
        return Run(code, AsInstance(g_pGlobalObject), AsInstance(g_pGlobalObject));
    }
    // Calls a function value: the callee, this and arguments as callv takes them.
    static std::string CallValue(const std::string& callee, const std::string& thisValue,
                                 std::initializer_list<std::string> args)
    {
        std::string code;
        for (auto it = args.end(); it != args.begin();) code += *--it;
        return code + thisValue + callee + "call.v (argc=" + std::to_string(args.size()) + ")\n";
    }
};

TEST_F(ScriptCallsTest, MissingArgumentsAreUndefined)
{
    datafile::GameDataWriter w;
    ObjectMode(w);
    // typeof of the third argument.
    AddFunction(w, "third", Call("@@typeof@@", {"push.v arg.2\n"}) + "ret.v\n", 3);
    RValue r = RunGame(w, CallValue(ScriptRef(0), "call.i @@This@@(argc=0)\n", {Num(1)}) + "ret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(TextOf(r), "undefined");
}

TEST_F(ScriptCallsTest, BoundThisAndArgumentsComeFirst)
{
    datafile::GameDataWriter w;
    ObjectMode(w);
    // this.tag + a + b
    AddFunction(w, "join3", Prop("call.i @@This@@(argc=0)\n", "tag") + "push.v arg.0\nadd.v.v form 1\n"
                                "push.v arg.1\nadd.v.v form 1\nret.v\n",
                2);
    const std::string target = Call("@@NewObject@@", {Str("tag"), Str("T")});
    const std::string bound = Method(ScriptRef(0), "bind", {target, Str("a")});
    RValue r = RunGame(w, CallValue(bound, "call.i @@This@@(argc=0)\n", {Str("b")}) + "ret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(TextOf(r), "Tab");
}

void NativeThis(RValue& result, CInstance* self, CInstance*, int argc, RValue*)
{
    result = JSV_Real(argc);
    result.val += JS_HasClass(JS_Self(self), "String") ? 100 : 0;
}

TEST_F(ScriptCallsTest, PrimitiveThisIsWrapped)
{
    Function_Add("test_native_this", NativeThis, -1, 0);
    // A native routine called on a string gets its String object as this.
    RValue r = RunScript(CallValue(Prop(Global("qn"), "test_native_this"), Str("s"), {Num(1), Num(2)}) + "ret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 102);
}

TEST_F(ScriptCallsTest, ClosuresKeepTheirScope)
{
    datafile::GameDataWriter w;
    ObjectMode(w);
    // function outer(n) { var x = n * 2; return function inner() { return x + n; } }
    // Locals slot 0 holds the call's arguments object.
    const int inner = 1;
    AddFunction(w, "outer",
                ".local arguments\n.local x\npush.v arg.0\npush.d 2\nconv.d.v\nmul.v.v form 1\n" + Store("x") +
                    ScriptRef(inner) + "ret.v\n",
                1, 3);
    AddFunction(w, "inner", ".local arguments\n.local x\npush.v lscope.x\npush.v arg.0:1\nadd.v.v form 1\nret.v\n");
    const std::string made = CallValue(ScriptRef(0), "call.i @@This@@(argc=0)\n", {Num(5)});
    // The function and an array go into globals; a second run uses them
    // after a collection.
    const int keep = w.addCode("keep", made + "pop.v.v global.f\n" + Call("@@NewArray@@", {Str("a"), Str("b")}) +
                                           "pop.v.v global.list\nexit.i\n");
    const int use = w.addCode("use", CallValue("push.v global.f\n", "call.i @@This@@(argc=0)\n", {}) + Num(1) +
                                         "push.v global.list\npush.v member.x\nadd.v.v form 1\nret.v\n");
    LoadGame(w);
    CInstance* global = AsInstance(g_pGlobalObject);
    Run(keep, global, global);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    // The collector keeps the captured Locals and the element store.
    GC_Collect();
    RValue r = Run(use, global, global);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(TextOf(r), "15b");
}

// A script entered by a plain call runs with Locals from the interpreter's
// pool, which stay out of the object table; the closure made there keeps
// them, so they join the table (the collector frees them once nothing holds
// the closure) and keep their values.
TEST_F(ScriptCallsTest, LocalsAClosureKeepsJoinTheObjectTable)
{
    datafile::GameDataWriter w;
    ObjectMode(w);
    const int inner = 1;
    AddFunction(w, "outer",
                ".local arguments\n.local x\npush.v arg.0\npush.d 2\nconv.d.v\nmul.v.v form 1\n" + Store("x") +
                    ScriptRef(inner) + "ret.v\n",
                1, 3);
    AddFunction(w, "inner", ".local arguments\n.local x\npush.v lscope.x\nret.v\n");
    const int keep = w.addCode("keep", Num(5) + "call.i outer(argc=1)\npop.v.v global.f\npush.v global.f\nret.v\n");
    const int use = w.addCode("use", CallValue("push.v global.f\n", "call.i @@This@@(argc=0)\n", {}) + "ret.v\n");
    const int drop = w.addCode("drop", Num(0) + "pop.v.v global.f\nexit.i\n");
    LoadGame(w);
    CInstance* global = AsInstance(g_pGlobalObject);
    GC_Collect();
    const int32_t before = GetObjectTable().count;
    RValue f = Run(keep, global, global);
    ASSERT_FALSE(g_ErrorOccurred) << LastError();
    ASSERT_EQ(RValue_Kind(f), KIND_OBJECT);
    const auto* fn = static_cast<const CScriptRef*>(f.pObj);
    ASSERT_TRUE(JSV_IsObject(fn->m_capturedScope));
    EXPECT_GE(fn->m_capturedScope.pObj->m_tableIndex, 0);
    vm_test::Release(f);
    GC_Collect();
    RValue r = Run(use, global, global);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 10);
    Run(drop, global, global);
    GC_Collect();
    EXPECT_EQ(GetObjectTable().count, before);
}

TEST_F(ScriptCallsTest, ArgumentsObject)
{
    datafile::GameDataWriter w;
    ObjectMode(w);
    // arguments.length + arguments[1]
    AddFunction(w, "count", ".local arguments\n" + Prop(Local("arguments"), "length") + Num(1) + Local("arguments") +
                                "push.v member.x\nadd.v.v form 1\nret.v\n",
                0, 1);
    RValue r = RunGame(w, CallValue(ScriptRef(0), "call.i @@This@@(argc=0)\n", {Num(10), Num(20), Num(30)}) + "ret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 23);
}

TEST_F(ScriptCallsTest, CallvErrors)
{
    RunScript(CallValue(Num(5), Num(0), {}) + "exit.i\n");
    EXPECT_TRUE(ErrorHas("TypeError: Invalid callv target #2")) << LastError();
    RunScript(CallValue("push.v unset.x\n", Num(0), {}) + "exit.i\n");
    EXPECT_TRUE(ErrorHas("ReferenceError: Invalid callv target")) << LastError();
    g_VMBadRefsIgnore = true;
    RunScript(CallValue(Num(5), Num(0), {}) + "popz.v\n" + Str("fine") + "ret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
}

TEST_F(ScriptCallsTest, GlobalScopeChain)
{
    // A global, a built-in function found in the built-ins object, and a
    // write that lands on the global object.
    RValue r = RunScript(Num(4) + "pop.v.v scope.g\n" + Global("g") + Prop(Global("Math"), "PI") + "add.v.v form 1\n" +
                         "ret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_DOUBLE_EQ(r.val, 4 + 3.141592653589793);
    RunScript("push.v scope.nowhere\nret.v\n");
    EXPECT_TRUE(ErrorHas("Push :: Execution Error - Variable Get")) << LastError();
}

}  // namespace
