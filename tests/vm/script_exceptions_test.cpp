// Script exceptions through the interpreter: handlers in the same frame, in
// callers, in outer runs behind native methods; finally blocks; throws
// inside catch and finally; a try inside a with-block; uncaught exceptions.
#include "script_vm_test_util.h"
#include "vm/interpreter/vm_context.h"

using namespace script_test;

namespace {

class ScriptExceptionsTest : public ScriptVMTest {
protected:
    // Builds a game of the given scripts (name, assembly) and a main code,
    // and runs the main code.
    RValue RunWith(std::initializer_list<std::pair<std::string, std::string>> scripts, const std::string& main,
                   CInstance* self = nullptr)
    {
        datafile::GameDataWriter w;
        ObjectMode(w);
        for (const auto& s : scripts) AddFunction(w, s.first, s.second);
        const int code = w.addCode("main", main);
        LoadGame(w);
        CInstance* me = self != nullptr ? self : AsInstance(g_pGlobalObject);
        return Run(code, me, me);
    }
};

TEST_F(ScriptExceptionsTest, CaughtInTheSameFrameAtTheTrysDepth)
{
    RValue r = RunScript(Num(42) + TryHook("caught", "") + Num(1) + Num(2) + Throw(Str("boom")) + TryUnhook() +
                         "push.s \"not reached\"\nconv.s.v\nret.v\n"
                         "caught:\n" +
                         Store("e") + FinishCatch() + TryUnhook() + Local("e") + "add.v.v form 1\nret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    // The marker below the try is still there; the values pushed inside are gone.
    EXPECT_EQ(TextOf(r), "42boom");
    EXPECT_FALSE(g_JSUnwinding);
    EXPECT_FALSE(g_JSExceptionPending);
}

TEST_F(ScriptExceptionsTest, ThrowInACalledScriptReachesTheCallersHandler)
{
    RValue r = RunWith({{"thrower", Throw(Str("inner")) + "exit.i\n"},
                        {"middle", "call.i thrower(argc=0)\npopz.v\nexit.i\n"}},
                       TryHook("caught", "") + "call.i middle(argc=0)\npopz.v\n" + TryUnhook() + Str("missed") +
                           "ret.v\ncaught:\n" + FinishCatch() + TryUnhook() + "ret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(TextOf(r), "inner");
}

// Through several script calls (which enter their frames compactly): the
// handler two frames out takes it, and the frames unwound leave the run able
// to call them again.
TEST_F(ScriptExceptionsTest, ThrowSeveralCallsDeepReachesTheHandlerAndUnwindsEveryFrame)
{
    const std::string tryMid1 = TryHook("caught", "") + "call.i mid1(argc=0)\npopz.v\n" + TryUnhook();
    RValue r = RunWith({{"thrower", Throw(Str("deep")) + "exit.i\n"},
                        {"mid2", "call.i thrower(argc=0)\npopz.v\nexit.i\n"},
                        {"mid1", "call.i mid2(argc=0)\npopz.v\nexit.i\n"}},
                       tryMid1 + Str("missed") + "ret.v\ncaught:\n" + FinishCatch() + TryUnhook() + Store("first") +
                           TryHook("again", "") + "call.i mid1(argc=0)\npopz.v\n" + TryUnhook() + Str("missed") +
                           "ret.v\nagain:\n" + FinishCatch() + TryUnhook() + Local("first") +
                           "add.v.v form 1\nret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(TextOf(r), "deepdeep");
    EXPECT_FALSE(g_JSUnwinding);
    EXPECT_EQ(g_pCurrentExecContext, nullptr);
}

// A throw's arguments lying off 8-byte alignment (a 4-byte entry below the
// try) or not, through the threaded loop and through the handlers: the value
// thrown, a string made at run time, is caught whole (released once by the
// call that threw it, not again by the unwinding).
TEST_F(ScriptExceptionsTest, AThrowingBuiltInsArgumentsWhereverTheyLie)
{
    const std::string body = TryHook("caught", "") + Throw(Str("bo") + Str("om") + "add.v.v form 1\n") + TryUnhook() +
                             Str("missed") + Store("e") + "b done\ncaught:\n" + Store("e") + FinishCatch() +
                             TryUnhook() + "done:\n";
    const std::string tail = Local("e") + Str("!") + "add.v.v form 1\nret.v\n";
    const std::string programs[] = {body + tail, "pushi.e 7\n" + body + "popz.i\n" + tail};
    for (const std::string& program : programs) {
        for (bool handlers : {false, true}) {
            datafile::GameDataWriter w;
            ObjectMode(w);
            const int code = w.addCode("main", program);
            LoadGame(w);
            g_ErrorOccurred = false;
            RValue r = vm_test::Real(0);
            VM_ExecWith(Code(code), AsInstance(g_pGlobalObject), AsInstance(g_pGlobalObject), &r, nullptr, handlers);
            EXPECT_FALSE(g_ErrorOccurred) << LastError();
            EXPECT_EQ(TextOf(r), "boom!") << (handlers ? "handlers" : "threaded loop");
            EXPECT_FALSE(g_JSUnwinding);
        }
    }
}

TEST_F(ScriptExceptionsTest, FinallyPassesTheExceptionOutward)
{
    RValue r = RunScript(TryHook("outer", "") + TryHook("", "fin") + Throw(Str("x")) + TryUnhook() +
                         "fin:\npopz.v\n" + TryUnhook() + FinishFinally() + TryUnhook() + Str("missed") +
                         "ret.v\nouter:\n" + FinishCatch() + TryUnhook() + Str("!") + "add.v.v form 1\nret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(TextOf(r), "x!");
}

TEST_F(ScriptExceptionsTest, FinishFinallyWithoutAnExceptionDoesNothing)
{
    RValue r = RunScript(TryHook("caught", "") + Throw(Str("x")) + "caught:\n" + "popz.v\n" + FinishCatch() +
                         TryUnhook() + FinishFinally() + Str("done") + "ret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(TextOf(r), "done");
}

// A throw inside a catch block goes to the same try's finally, then outward;
// it never comes back to the catch it left.
TEST_F(ScriptExceptionsTest, ThrowInsideCatchDoesNotLoop)
{
    RValue r = RunScript(TryHook("outer", "") + TryHook("caught", "fin") + Throw(Str("first")) + "caught:\n" +
                         "popz.v\n" + Throw(Str("second")) + "fin:\n" + Store("pending") + TryUnhook() +
                         FinishFinally() + Str("missed") + "ret.v\nouter:\n" + FinishCatch() + TryUnhook() +
                         "ret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(TextOf(r), "second");

    RunScript(TryHook("caught", "") + Throw(Str("a")) + "caught:\npopz.v\n" + Throw(Str("b")) + "exit.i\n");
    EXPECT_TRUE(ErrorHas("Unable to find a handler for exception b")) << LastError();
}

// Scripts whose code starts at their first instruction enter compact frames;
// a try inside one completes its frame first (a compact frame keeps no try
// records), whether the try catches, or the script returns from inside it.
TEST_F(ScriptExceptionsTest, TriesInsideScriptsEnteredCompactly)
{
    // (not in object mode, which runs such scripts once as the game loads)
    datafile::GameDataWriter w;
    w.addScript("thrower", w.addCode("qnl_Script_thrower", Throw(Str("boom")) + "exit.i\n"));
    w.addScript("guard", w.addCode("qnl_Script_guard", TryHook("caught", "") + "call.i thrower(argc=0)\npopz.v\n" +
                                                           TryUnhook() + Str("missed") + "ret.v\ncaught:\n" +
                                                           FinishCatch() + TryUnhook() + "ret.v\n"));
    w.addScript("early", w.addCode("qnl_Script_early", TryHook("caught", "") + Str("early") + "ret.v\ncaught:\n" +
                                                           FinishCatch() + TryUnhook() + "ret.v\n"));
    const int code = w.addCode("main", "call.i guard(argc=0)\ncall.i early(argc=0)\nadd.v.v form 1\n"
                                       "call.i guard(argc=0)\nadd.v.v form 1\nret.v\n");
    LoadGame(w);
    RValue r = Run(code, AsInstance(g_pGlobalObject), AsInstance(g_pGlobalObject));
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(TextOf(r), "boomearlyboom");
    EXPECT_FALSE(g_JSUnwinding);
}

TEST_F(ScriptExceptionsTest, HandlerResumesWithTheTrysSelfAndOther)
{
    CInstance* a = NewSelf();
    CInstance* b = NewSelf();
    // Run with self a, other b: with (other) { try { with (other) { throw } }
    // catch { self.mark = 7 } }, where the inner with visits a again.
    const std::string withOther = "call.i @@Other@@(argc=0)\npushenv ";
    datafile::GameDataWriter w;
    ObjectMode(w);
    const int code = w.addCode(
        "main", withOther + "endB object\n" + TryHook("caught", "") + withOther + "endA object\n" +
                    Throw(Str("x")) + "endA:\npopenv endA\n" + TryUnhook() + "caught:\npopz.v\n" + FinishCatch() +
                    TryUnhook() + "push.i 7\nconv.i.v\npop.v.v self.mark\nendB:\npopenv endB\npush.v self.mark\nret.v\n");
    LoadGame(w);
    RValue r = Run(code, a, b);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    // The catch ran with the try's self (b); the outer with-block then
    // restored a.
    RValue mark = vm_test::Undefined();
    EXPECT_TRUE(Variable_GetValue_Direct(b, Code_Variable_Find("mark", 1), ARRAY_NO_INDEX, &mark));
    EXPECT_EQ(mark.val, 7);
    EXPECT_EQ(RValue_Kind(r), KIND_UNSET);  // a has no mark
}

// forEach (a native method) calls a script callback that throws; the handler
// is in the bytecode that called forEach.
TEST_F(ScriptExceptionsTest, ExceptionsCrossNativeCalls)
{
    RValue r = RunWith({{"callback", Throw(Str("cb")) + "exit.i\n"}},
                       TryHook("caught", "") +
                           Method(Call("@@NewArray@@", {Num(1), Num(2)}), "forEach", {ScriptRef(0)}) + "popz.v\n" +
                           TryUnhook() + Str("missed") + "ret.v\ncaught:\n" + FinishCatch() + TryUnhook() +
                           "ret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(TextOf(r), "cb");
    EXPECT_EQ(g_pCurrentExecContext, nullptr);
}

TEST_F(ScriptExceptionsTest, UncaughtExceptions)
{
    RunScript(Throw(Str("boom")) + Str("after") + "pop.v.v global.after\nexit.i\n");
    EXPECT_TRUE(ErrorHas("Unable to find a handler for exception boom\nNO CALLSTACK")) << LastError();
    // Nothing after the throw ran, and no exception is left travelling.
    EXPECT_FALSE(g_JSUnwinding);

    RunScript(New(Num(5), {}) + "exit.i\n");
    EXPECT_TRUE(ErrorHas("Unable to find a handler for exception TypeError: Trying to construct something which "
                         "isn't an object"))
        << LastError();
}

// The report of an uncaught object whose toString itself throws still comes.
TEST_F(ScriptExceptionsTest, UncaughtExceptionWhoseTextThrows)
{
    RunWith({{"badText", Throw(Str("again")) + "exit.i\n"}},
            Call("@@NewObject@@", {Str("toString"), ScriptRef(0)}) + Store("o") + Throw(Local("o")) + "exit.i\n");
    EXPECT_TRUE(ErrorHas("Unable to find a handler for exception [object Object]")) << LastError();
    EXPECT_FALSE(g_JSUnwinding);
}

}  // namespace
