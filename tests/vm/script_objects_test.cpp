// Object-mode bytecode: object literals, property reads and writes,
// accessors, prototypes, new, typeof, instanceof, delete and for-in.
#include "script_vm_test_util.h"

using namespace script_test;

namespace {

// Builds small bytecode programs as strings, runs them through the interpreter and checks the
// value returned, the error text or the log. Helpers such as Num, Local and Store append
// instructions, so the order in which the strings are joined is the order of the operand stack,
// and moving one piece changes the operands of what follows. Programs that need only one piece of
// code go through RunScript. Those that also need script functions add them to a writer first and
// then go through RunGame, where ScriptRef names a function by its position.
class ScriptObjectsTest : public ScriptVMTest {};

TEST_F(ScriptObjectsTest, LiteralPropertiesReadBack)
{
    // Adding the number 1 to the string "x" joins them as text, so the single result "1x" checks
    // both properties and the order of the operands.
    RValue r = RunScript(Call("@@NewObject@@", {Str("a"), Num(1), Str("b"), Str("x")}) + Store("o") +
                         Prop(Local("o"), "a") + Prop(Local("o"), "b") + "add.v.v form 1\nret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(TextOf(r), "1x");
}

}  // namespace

namespace {

class ScriptHooksTest : public ScriptVMTest {
protected:
    // The caller has to put w in object mode and add its functions beforehand, since the game is
    // loaded here right after the main code is added. The global object serves as both self and
    // other.
    RValue RunGame(datafile::GameDataWriter& w, const std::string& main)
    {
        const int code = w.addCode("main", main);
        LoadGame(w);
        return Run(code, AsInstance(g_pGlobalObject), AsInstance(g_pGlobalObject));
    }
};

TEST_F(ScriptHooksTest, TypeOf)
{
    // Each first entry is code that leaves exactly one value on the stack, ready to be the
    // argument of @@typeof@@. Null answers "object", as in JavaScript.
    const std::pair<std::string, const char*> cases[] = {
        {Num(1), "number"},
        {Str("s"), "string"},
        {"call.i @@Null@@(argc=0)\n", "object"},
        {Call("@@NewObject@@", {}), "object"},
        {Global("Object"), "function"},
        {"push.v unset.x\n", "undefined"},
        {"push.b true\nconv.b.v\n", "boolean"},
        {Call("@@NewQNLArray@@", {Num(1)}), "[[unknown]]"},
    };
    for (const auto& c : cases) {
        RValue r = RunScript(Call("@@typeof@@", {c.first}) + "ret.v\n");
        EXPECT_EQ(TextOf(r), c.second) << c.first;
    }
}

// F returns an empty object without a v, so reading 9 back shows that the object made by new is
// kept and the returned one dropped. JavaScript itself would hand back the returned object.
TEST_F(ScriptHooksTest, NewOfAScriptKeepsTheNewObject)
{
    datafile::GameDataWriter w;
    ObjectMode(w);
    // function F(v) { this.v = v; return {}; }
    AddFunction(w, "F", "push.v arg.0\ncall.i @@This@@(argc=0)\npop.v.v obj.v\n" + Call("@@NewObject@@", {}) + "ret.v\n", 1);
    RValue r = RunGame(w, New(ScriptRef(0), {Num(9)}) + Store("o") + Prop(Local("o"), "v") +
                              Call("@@instanceof@@", {ScriptRef(0), Local("o")}) + "add.v.v form 1\nret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    // o.v is 9; o instanceof F is false: the second reference is a new function
    // object with its own prototype.
    EXPECT_EQ(r.val, 9);
}

// @@instanceof@@ takes the constructor first and the tested value second, the reverse of the
// source order, which is why an unset second argument is reported as the lhs.
TEST_F(ScriptHooksTest, InstanceOfAndNewErrors)
{
    RunScript(Call("@@instanceof@@", {Num(1), Call("@@NewObject@@", {})}) + "exit.i\n");
    EXPECT_TRUE(ErrorHas("TypeError: Trying to look for instances of something which isn't an object")) << LastError();
    RunScript(Call("@@instanceof@@", {Call("@@NewObject@@", {}), Call("@@NewObject@@", {})}) + "exit.i\n");
    EXPECT_TRUE(ErrorHas("isn't a function (2)")) << LastError();
    RunScript(Call("@@instanceof@@", {Global("Object"), "push.v unset.x\n"}) + "exit.i\n");
    EXPECT_TRUE(ErrorHas("ReferenceError: lhs of instanceof does not exist")) << LastError();
    // An array counts as an instance of Object. The error flag has to be clear again here,
    // although the three runs before this one failed.
    RValue r = RunScript(Call("@@instanceof@@", {Global("Object"), Call("@@NewArray@@", {})}) + "ret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 1);
    RunScript(New(Call("@@NewObject@@", {}), {}) + "exit.i\n");
    EXPECT_TRUE(ErrorHas("Trying to construct something that isn't a function")) << LastError();
    RunScript(New("push.v unset.x\n", {}) + "exit.i\n");
    EXPECT_TRUE(ErrorHas("ReferenceError: Trying to find a constructor which does not exist")) << LastError();
}

TEST_F(ScriptHooksTest, AccessorPropertyCallsItsGetterWithThis)
{
    datafile::GameDataWriter w;
    ObjectMode(w);
    // get: function () { return this.base * 2; }   set: function (v) { this.base = v; }
    AddFunction(w, "get", Prop("call.i @@This@@(argc=0)\n", "base") + Num(2) + "mul.v.v form 1\nret.v\n");
    AddFunction(w, "set", "push.v arg.0\ncall.i @@This@@(argc=0)\npop.v.v obj.base\nexit.i\n", 1);
    // The setter's reference goes first and the getter's second.
    const std::string property = Call("@@NewProperty@@", {ScriptRef(1), ScriptRef(0)});
    // base starts at 3, the write of 10 to twice runs the setter and makes base 10, and the read
    // doubles it to 20. A write that was ignored would give 6, and one that replaced the accessor
    // would give 10.
    RValue r = RunGame(w, Call("@@NewObject@@", {Str("base"), Num(3), Str("twice"), property}) + Store("o") +
                              Num(10) + Local("o") + "pop.v.v obj.twice\n" + Prop(Local("o"), "twice") + "ret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 20);
}

// A member write takes the object from the top of the stack, the key below it and the value below
// that; a read takes just object and key.
TEST_F(ScriptHooksTest, MembersOfArraysAndObjects)
{
    // a = [1, 2]; a[5] = 7; a["length"] + a[5] + a[9]?  o["k"] = 3
    RValue r = RunScript(Call("@@NewArray@@", {Num(1), Num(2)}) + Store("a") + Num(7) + Num(5) + Local("a") +
                         "pop.v.v member.x\n" + Str("length") + Local("a") + "push.v member.x\n" + Num(5) +
                         Local("a") + "push.v member.x\nadd.v.v form 1\nret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    // Writing index 5 of a two-element array makes its length 6, and 6 + 7 is 13.
    EXPECT_EQ(r.val, 13);
    // The dup is needed because Store takes one reference to the new object and the member write
    // takes the other.
    r = RunScript(Str("key") + Str("k") + Call("@@NewObject@@", {}) + "dup.v 0\n" + Store("o") +
                  "pop.v.v member.x\n" + Str("k") + Local("o") + "push.v member.x\nret.v\n");
    EXPECT_EQ(TextOf(r), "key");
    RunScript(Num(1) + "push.v unset.x\npush.v member.x\nexit.i\n");
    EXPECT_TRUE(ErrorHas("ReferenceError: Variable")) << LastError();
}

TEST_F(ScriptHooksTest, PropertyWritesHonourTheirAttributes)
{
    // Object.freeze(o); o.a = 2 leaves 1.
    RValue r = RunScript(Call("@@NewObject@@", {Str("a"), Num(1)}) + Store("o") +
                         Method(Global("Object"), "freeze", {Local("o")}) + "popz.v\n" + Num(2) + Local("o") +
                         "pop.v.v obj.a\n" + Prop(Local("o"), "a") + "ret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    // The write to the frozen property is dropped without an error.
    EXPECT_EQ(r.val, 1);
    // Here 1 is the value and the number 2 is the target, and a write to something that isn't an
    // object is reported.
    RunScript(Num(1) + Num(2) + "pop.v.v obj.a\nexit.i\n");
    EXPECT_TRUE(ErrorHas("TypeError: Variable")) << LastError();
}

// The loop text expects the iterator on top of the stack and the locals o and sum already set. It
// ends when the next name is undefined, then deletes the iterator before returning the sum.
TEST_F(ScriptHooksTest, ForIn)
{
    // Sums the values an object's names lead to: own, then the prototype's.
    const std::string loop = Store("it") +
                             "next:\n" + Call("@@ForInIteratorGetNext@@", {Local("it")}) + "dup.v 0\n" + Store("k") +
                             Call("@@typeof@@", {Local("k")}) + Str("undefined") + "cmp.v.v seq\nbt done\n" +
                             Local("k") + Local("o") + "push.v member.x\n" + Local("sum") +
                             "add.v.v form 1\n" + Store("sum") + "b next\ndone:\npopz.v\n" +
                             Call("@@ForInIteratorDelete@@", {Local("it")}) + "popz.v\n" + Local("sum") + "ret.v\n";
    // The prototype's a is hidden by the own a. Adding its value too would give 1111, and visiting
    // the name twice would give 1012, since the lookup through o finds the own 1 both times.
    const std::string proto = Call("@@NewObject@@", {Str("a"), Num(100), Str("c"), Num(1000)});
    RValue r = RunScript(Num(0) + Store("sum") + Method(Global("Object"), "create", {proto}) + Store("o") + Num(1) +
                         Local("o") + "pop.v.v obj.a\n" + Num(10) + Local("o") + "pop.v.v obj.b\n" +
                         Call("@@ForInIterator@@", {Local("o")}) + loop);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 1011);  // a (own, not the prototype's), b, c
    // Only the elements are visited: 1 + 2 + 4 is 7, while a visit to length would add 3.
    r = RunScript(Num(0) + Store("sum") + Call("@@NewArray@@", {Num(1), Num(2), Num(4)}) + Store("o") +
                  Call("@@ForInIterator@@", {Local("o")}) + loop);
    EXPECT_EQ(r.val, 7);
    r = RunScript(Call("@@ForInIterator@@", {"call.i @@Null@@(argc=0)\n"}) + "ret.v\n");
    EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED);
}

TEST_F(ScriptHooksTest, DeleteAndIn)
{
    // The delete leaves its answer on the stack for the final add. Each "in" yields a boolean,
    // which conv.b.v turns into a value that add.v.v can take. toString is not in the literal, so
    // finding it means the prototype is searched as well.
    RValue r = RunScript(Call("@@NewObject@@", {Str("a"), Num(1)}) + Store("o") + Local("o") +
                         "pop.v.del obj.a\n" + Str("a") + Local("o") + "cmp.v.v in\nconv.b.v\n" + Str("toString") +
                         Local("o") + "cmp.v.v in\nconv.b.v\nadd.v.v form 1\n"
                         "add.v.v form 1\nret.v\n");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    // delete answered true (1), "a" in o false (0), "toString" in o true (1).
    EXPECT_EQ(r.val, 2);
}

TEST_F(ScriptHooksTest, PrintWritesTheDebugConsole)
{
    // The percent signs must come out unchanged, which shows that the text is not used as a format
    // string.
    RunScript(Call("$PRINT", {Str("%s 100%")}) + "exit.i\n");
    EXPECT_NE(log.text.find("%s 100%"), std::string::npos);
    RunScript(Call("$FAIL", {Str("broken")}) + "exit.i\n");
    EXPECT_TRUE(ErrorHas("broken")) << LastError();
}

}  // namespace
