// Games in object mode run by the runner program: the first room's creation
// code works with object literals, prototypes, accessors, constructors,
// closures, bound functions, exceptions and the standard objects, printing
// each result; an uncaught exception ends the process with its report. A game
// without the flag still reads numbers out of strings in numeric arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/runner_process_fixture.h"
#include "datafile/script_assembly.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameRoom;
using namespace script_test;

// Prints "<label> <value as text>".
std::string Print(const std::string& label, const std::string& value)
{
    // Label goes on the stack first, so after string() turns the value into text, the add puts the
    // label on the left. The value argument is code, not text: it must leave exactly one value on
    // the stack. The final popz.v drops the result of show_debug_message, so each Print leaves the
    // stack as it found it.
    return Str(label + " ") + value + "call.i string(argc=1)\nadd.v.v form 1\ncall.i show_debug_message(argc=1)\npopz.v\n";
}

std::string This() { return "call.i @@This@@(argc=0)\n"; }

// Emits a call through a value on the stack rather than by name. The order is arguments from last
// to first, then the this value, then the callee on top, so CallValue(f, t, {a, b}) yields b, a,
// t, f and call.v with argc=2. The count covers the arguments only, not this or the callee.
std::string CallValue(const std::string& callee, const std::string& thisValue, std::initializer_list<std::string> args)
{
    std::string code;
    // The iterator starts one past the last argument, so it steps back before it is read. With an
    // empty list the loop never runs and argc is 0.
    for (auto it = args.end(); it != args.begin();) code += *--it;
    return code + thisValue + callee + "call.v (argc=" + std::to_string(args.size()) + ")\n";
}

// A test builds its game with AddRoom, passes it to Run, and only then calls Lines, which reads
// the debug log from the same directory that Run wrote the game into.
class ScriptGameProcessTest : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/script_game_e2eXXXXXX"); }
    int Run(const GameDataWriter& w)
    {
        const std::string game = dir + "/game.ios";
        w.writeToFile(game);
        return RunHeadless(game);
    }
    // The room whose creation code is the program.
    void AddRoom(GameDataWriter& w, const std::string& program)
    {
        GameRoom room;
        room.name = "room0";
        // The appended exit.i ends the creation code, so program fragments need no ending of their
        // own. The index addCode returns is what ties the code to the room.
        room.creationCode = w.addCode("qnl_Room_room0_Create", program + "exit.i\n");
        w.addRoom(room);
    }
    // Returns everything from the first occurrence of the given text to the end of the log, not
    // just the lines that contain it.
    std::vector<std::string> Lines(const std::string& from)
    {
        const std::string debug = Slurp(dir + "/debug.txt");
        std::vector<std::string> lines;
        const size_t first = debug.find(from);
        // Without this return, substr would throw on npos. An empty result lets the caller's
        // assertion fail with the log attached.
        if (first == std::string::npos) return lines;
        std::istringstream in(debug.substr(first));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(ScriptGameProcessTest, FirstRoomCreationCodeUsesTheObjectWorld)
{
    // Functions are referred to by number, so the AddFunction calls below must stay in order:
    // counter already names ScriptRef(3) before the closure is added.
    GameDataWriter w;
    ObjectMode(w);
    // 0: function Point(x) { this.x = x; }
    AddFunction(w, "Point", "push.v arg.0\n" + This() + "pop.v.v obj.x\nexit.i\n", 1);
    // 1: function () { return this.x * 10; } (a getter)
    AddFunction(w, "tenfold", Prop(This(), "x") + Num(10) + "mul.v.v form 1\nret.v\n");
    // 2: function counter(start) { var n = start; return function () { n = n + 1; return n; } }
    AddFunction(w, "counter", ".local arguments\n.local n\npush.v arg.0\n" + Store("n") + ScriptRef(3) + "ret.v\n", 1, 3);
    // 3: the closure
    AddFunction(w, "next", ".local arguments\n.local n\npush.v lscope.n\n" + Num(1) +
                               "add.v.v form 1\ndup.v 0\npop.v.v lscope.n\nret.v\n");
    // 4: function (a, b) { return b - a; } (a comparator)
    AddFunction(w, "descending", "push.v arg.1\npush.v arg.0\nsub.v.v form 1\nret.v\n", 2);
    // 5: function (greeting) { return greeting + " " + this.name; }
    AddFunction(w, "greet", "push.v arg.0\n" + Str(" ") + "add.v.v form 1\n" + Prop(This(), "name") +
                                "add.v.v form 1\nret.v\n",
                1);

    // All sections form one straight program sharing its variables, and each fragment must leave
    // the stack balanced for the next. The labels (caught, after, outer, fin, next_key and so on)
    // share one piece of code too, so a new section needs names of its own. Normal flow jumps over
    // each catch block with a branch.
    const std::string program =
        // literals and properties
        Call("@@NewObject@@", {Str("a"), Num(1), Str("b"), Str("two")}) + Store("o") +
        Print("literal", Prop(Local("o"), "a") + Prop(Local("o"), "b") + "add.v.v form 1\n") +
        // a constructor and its prototype
        New(ScriptRef(0), {Num(3)}) + Store("p") + Print("point", Prop(Local("p"), "x")) +
        Print("instanceof", Call("@@instanceof@@", {Prop(Local("p"), "constructor"), Local("p")})) +
        Print("typeof", Call("@@typeof@@", {ScriptRef(0)})) +
        // an accessor
        Call("@@NewObject@@", {Str("x"), Num(4), Str("big"), Call("@@NewProperty@@", {"push.v unset.s\n", ScriptRef(1)})}) +
        Store("q") + Print("getter", Prop(Local("q"), "big")) +
        // prototypes: Object.create
        Method(Global("Object"), "create", {Local("q")}) + Store("child") + Num(6) + Local("child") +
        "pop.v.v obj.x\n" + Print("inherited getter", Prop(Local("child"), "big")) +
        // a closure keeps its count
        CallValue(ScriptRef(2), This(), {Num(10)}) + Store("next") + CallValue(Local("next"), This(), {}) + "popz.v\n" +
        Print("closure", CallValue(Local("next"), This(), {})) +
        // a bound function
        Method(ScriptRef(5), "bind", {Call("@@NewObject@@", {Str("name"), Str("world")})}) + Store("hello") +
        Print("bound", CallValue(Local("hello"), This(), {Str("hello")})) +
        // exceptions
        TryHook("caught", "") + Method(Call("@@NewObject@@", {}), "missing", {}) + "popz.v\n" + TryUnhook() +
        "b after\ncaught:\n" + Store("e") + FinishCatch() + TryUnhook() + Print("caught", Prop(Local("e"), "name")) +
        "after:\n" +
        // try { try { throw "late" } finally { print } } catch (e2) { print e2 }
        TryHook("outer", "") + TryHook("", "fin") + Throw(Str("late")) + TryUnhook() + "fin:\npopz.v\n" +
        TryUnhook() + Print("finally", Str("ran")) + FinishFinally() + TryUnhook() + "b after_outer\nouter:\n" +
        Store("e2") + FinishCatch() + TryUnhook() + Print("rethrown", Local("e2")) + "after_outer:\n" +
        // for (k in a) over an Array filled by push, then delete and in
        Call("@@NewArray@@", {}) + Store("a") + Method(Local("a"), "push", {Str("x")}) + "popz.v\n" +
        Method(Local("a"), "push", {Str("y")}) + "popz.v\n" + Str("") + Store("keys") +
        Call("@@ForInIterator@@", {Local("a")}) + Store("it") + "next_key:\n" +
        Call("@@ForInIteratorGetNext@@", {Local("it")}) + Store("k") + Call("@@typeof@@", {Local("k")}) +
        Str("undefined") + "cmp.v.v seq\nbt keys_done\n" + Local("keys") + Local("k") + "add.v.v form 1\n" +
        Local("k") + Local("a") + "push.v member.x\nadd.v.v form 1\n" + Store("keys") + "b next_key\nkeys_done:\n" +
        Call("@@ForInIteratorDelete@@", {Local("it")}) + "popz.v\n" + Print("for-in", Local("keys")) +
        // standard objects
        Print("sorted", Method(Method(Call("@@NewArray@@", {Num(3), Num(10), Num(1)}), "sort", {ScriptRef(4)}),
                               "join", {Str(",")})) +
        Print("split", Method(Method(Str("a-b-c"), "split", {Str("-")}), "join", {Str("+")})) +
        Print("replace", Method(Str("a1b22"), "replace", {New(Global("RegExp"), {Str("\\\\d+"), Str("g")}), Str("#")})) +
        Print("upper", Method(Str("stra\xC3\x9F" "e"), "toUpperCase", {})) +
        Print("radix", Method(New(Global("Number"), {Num(255)}), "toString", {Num(16)})) +
        Print("json", Prop(Method(Global("JSON"), "parse", {Method(Global("JSON"), "stringify",
                                                                       {Call("@@NewObject@@", {Str("k"), Num(2)})})}),
                           "k")) +
        Print("iso", Method(New(Global("Date"), {Num(2000), Num(0), Num(1)}), "toISOString", {})) +
        Print("max", Method(Global("Math"), "max", {Num(2), Str("7"), Num(5)}));
    AddRoom(w, program);

    const int status = Run(w);
    EXPECT_EQ(status, 0) << Slurp(dir + "/stderr.txt") << Slurp(dir + "/debug.txt");
    // Results in program order. The getter gives 4 * 10 = 40, and 60 through child because this is
    // then child, whose own x is 6. The counter starts at 10; its first call gives 11, which is
    // dropped, and the second prints 12. For-in appends key then element: 0, x, 1, y. The
    // comparator returns b - a, hence 10,3,1. The g flag replaces both digit runs, 22 counting as
    // one.
    const std::vector<std::string> expected = {
        "literal 1two",       "point 3",         "instanceof 1",  "typeof function",
        "getter 40",          "inherited getter 60", "closure 12", "bound hello world",
        "caught TypeError",   "finally ran",     "rethrown late", "for-in 0x1y",
        "sorted 10,3,1",   "split a+b+c",   "replace a#b#",
        "upper STRA\xC3\x9F" "E",      "radix ff",        "json 2",        "iso 2000-01-01T00:00:00.000Z",
        "max 7",
    };
    // Starting at the first printed label skips whatever the runner logged before the room's code
    // ran.
    const std::vector<std::string> lines = Lines("literal ");
    // More lines may follow the program's own, so only a minimum is required. It has to be an
    // assertion that stops the test, because the loop below indexes lines up to the expected size.
    ASSERT_GE(lines.size(), expected.size()) << Slurp(dir + "/debug.txt");
    // Compared by position: an extra log line between two results would shift all later ones and
    // fail them.
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(lines[k], expected[k]) << "line " << k;
}

TEST_F(ScriptGameProcessTest, UncaughtExceptionEndsTheProcess)
{
    GameDataWriter w;
    ObjectMode(w);
    // No TryHook surrounds the throw, so nothing can catch it. The Print after it is there to show
    // that execution does not continue.
    AddRoom(w, Throw(Str("boom")) + Print("not reached", Num(0)));
    EXPECT_EQ(Run(w), 1) << Slurp(dir + "/stderr.txt");
    const std::string debug = Slurp(dir + "/debug.txt");
    // The report carries the thrown value's text, here the plain string boom.
    EXPECT_NE(debug.find("Unable to find a handler for exception boom"), std::string::npos) << debug;
    EXPECT_NE(debug.find("NO CALLSTACK"), std::string::npos) << debug;
    EXPECT_EQ(debug.find("not reached"), std::string::npos) << debug;
}

TEST_F(ScriptGameProcessTest, NumericArgumentsReadStringsWithoutObjectMode)
{
    GameDataWriter w;
    // ObjectMode is left out on purpose. The string has spaces on both sides and a hexadecimal
    // prefix; 0x1F is 1 * 16 + 15 = 31, and abs leaves a positive number as it is, so the output
    // shows the conversion alone.
    AddRoom(w, Print("abs", Str(" 0x1F ") + "call.i abs(argc=1)\n"));
    EXPECT_EQ(Run(w), 0) << Slurp(dir + "/stderr.txt");
    const std::vector<std::string> lines = Lines("abs ");
    // Stops the test before lines[0] is read from an empty vector.
    ASSERT_FALSE(lines.empty()) << Slurp(dir + "/debug.txt");
    EXPECT_EQ(lines[0], "abs 31");
}

}  // namespace
