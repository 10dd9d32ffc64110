// A bytecode game run by the runner program: its game start event computes
// with arithmetic, comparisons, strings and string built-ins, with-blocks and nested script calls,
// prints each result with show_debug_message, and ends in a fatal error whose
// report, call stack included, the debug output file must hold word for word.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/runner_process_fixture.h"

namespace {

using datafile::GameDataWriter;
using datafile::GameObject;
using datafile::GameRoom;
using datafile::RoomInstance;

// Prints the variable on top of the stack.
std::string Show() { return "call.i show_debug_message(argc=1)\npopz.v\n"; }

// Prints prefix + string(value pushed by `push`).
std::string ShowLabelled(const std::string& prefix, const std::string& push) {
    return "push.s \"" + prefix + "\"\nconv.s.v\n" + push + "call.i string(argc=1)\nadd.v.v\n" + Show();
}

// with (target) print "<label> <tag>" for every instance it visits.
std::string WithEach(const std::string& pushTarget, const std::string& label, const std::string& id) {
    return pushTarget + "\npushenv end_" + id + "\nbody_" + id + ":\n" + ShowLabelled(label + " ", "push.v self.tag\n") +
           "end_" + id + ":\npopenv body_" + id + "\n";
}

class VMGameProcessTest : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/vm_game_e2eXXXXXX"); }
    // Runs the game headless; the exit status, or -1 when it did not exit.
    int Run(const GameDataWriter& w) {
        const std::string game = dir + "/game.ios";
        w.writeToFile(game);
        w.writeDebugFile(dir + "/game.zrdebug");
        return RunHeadless(game, "-output '" + dir + "/output.txt'");
    }
};

TEST_F(VMGameProcessTest, ComputedResultsAndTheFatalReportReachTheDebugOutput) {
    GameDataWriter w;
    w.declareBuiltinVariable("id");
    w.declareBuiltinVariable("argument");
    w.declareBuiltinVariable("argument_count");

    // Every instance keeps its id - 100000 as its tag.
    const int tagCreate = w.addCode("qnl_Object_obj_a_Create_0",
                                    "push.v self.id\npush.i 100000\nsub.i.v\npop.v.v self.tag\nexit.i");

    // scr_sum: "count <argument_count>", then returns the sum of argument[0..count-1].
    const int sum = w.addScript(
        "scr_sum", w.addCode("qnl_Script_scr_sum",
                             ShowLabelled("count ", "pushbltn.v argument_count\n") +
                                 "push.i 0\npop.v.i self.total\npush.i 0\npop.v.i self.k\n"
                                 "loop:\npush.v self.k\npushbltn.v argument_count\ncmp.v.v lt\nbf done\n"
                                 "push.v self.total\npush.v self.k\nconv.v.i\npush.v self.argument[]\nadd.v.v\n"
                                 "pop.v.v self.total\npush.v self.k\npush.i 1\nadd.i.v\npop.v.v self.k\nb loop\n"
                                 "done:\npush.v self.total\nret.v"));
    (void)sum;
    // scr_outer(a, b): scr_sum(a, b, a * b) + argument1.
    w.addScript("scr_outer", w.addCode("qnl_Script_scr_outer",
                                       "push.v arg.0\npush.v arg.1\nmul.v.v\npush.v arg.1\npush.v arg.0\n"
                                       "call.i scr_sum(argc=3)\npush.i 1\npush.v self.argument[]\nadd.v.v\nret.v"));

    // scr_fail divides by an integer zero on its second source line;
    // scr_mid calls it on its third.
    const int fail = w.addCode("qnl_Script_scr_fail", ".pos 0\npush.i 1\nconv.i.v\npopz.v\n.pos 10\n"
                                                      "push.i 1\npush.i 0\ndiv.i.i\nconv.i.v\nret.v");
    w.setCodeSource(fail, "var n = 1\nreturn 1 div 0\n");
    w.addScript("scr_fail", fail);
    const int mid = w.addCode("qnl_Script_scr_mid", ".pos 0\npush.i 0\nconv.i.v\npopz.v\n.pos 16\n"
                                                    "call.i scr_fail(argc=0)\nret.v");
    w.setCodeSource(mid, "var a = 0\n// go\nreturn scr_fail()\n");
    w.addScript("scr_mid", mid);

    GameObject a;
    a.name = "obj_a";
    a.events = {{0, 0, tagCreate}};
    const int objA = w.addObject(a);
    GameObject b;
    b.name = "obj_b";
    b.events = {{0, 0, tagCreate}};
    w.addObject(b);

    const std::string program =
        // arithmetic
        ShowLabelled("mul ", "push.i 7\npush.i 6\nmul.i.i\nconv.i.v\n") +
        ShowLabelled("div ", "push.d 7.5\npush.d 2\ndiv.d.d\nconv.d.v\n") +
        ShowLabelled("int div ", "push.i -7\npush.i 2\ndiv.i.i\nconv.i.v\n") +
        ShowLabelled("rem ", "push.i -7\npush.i 3\nrem.i.i\nconv.i.v\n") +  // the truncated quotient
        ShowLabelled("mod ", "push.i -7\npush.i 3\nmod.i.i\nconv.i.v\n") +
        ShowLabelled("fmod ", "push.d 7.5\nconv.d.v\npush.i 2\nconv.i.v\nmod.v.v\n") +
        ShowLabelled("sub ", "push.d 0.5\nconv.d.v\npush.i 2\nconv.i.v\nsub.v.v\n") +
        // comparisons: 0.1 + 0.2 equals 0.3 within the epsilon; 1e-9 apart is
        // unequal at the default epsilon and equal once it is 0.01
        ShowLabelled("eq ", "push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\ncmp.d.d eq\nconv.b.v\n") +
        ShowLabelled("ne ", "push.d 1\npush.d 1.000000001\ncmp.d.d eq\nconv.b.v\n") +
        ShowLabelled("lt ", "push.d 1\npush.d 1.000000001\ncmp.d.d lt\nconv.b.v\n") +
        "push.d 0.01\nconv.d.v\ncall.i math_set_epsilon(argc=1)\npopz.v\n" +
        ShowLabelled("eq wide ", "push.d 1\npush.d 1.005\ncmp.d.d eq\nconv.b.v\n") +
        ShowLabelled("lt wide ", "push.d 1\npush.d 1.005\ncmp.d.d lt\nconv.b.v\n") +
        // strings
        "push.s \"abc\"\nconv.s.v\npush.s \"def\"\nconv.s.v\nadd.v.v\n" + Show() +
        ShowLabelled("real ", "push.d 12.5\nconv.d.v\n") + ShowLabelled("whole ", "push.d 3\nconv.d.v\n") +
        ShowLabelled("text ", "push.s \"x\"\nconv.s.v\npush.s \"y\"\nconv.s.v\nadd.v.v\n") +
        ShowLabelled("length ", "push.s \"hello world\"\nconv.s.v\ncall.i string_length(argc=1)\n") +
        ShowLabelled("upper ", "push.s \"abc\"\nconv.s.v\ncall.i string_upper(argc=1)\n") +
        // string_copy("abcdef", 2, 3): the first argument lies on top
        ShowLabelled("copy ", "push.i 3\nconv.i.v\npush.i 2\nconv.i.v\npush.s \"abcdef\"\nconv.s.v\n"
                              "call.i string_copy(argc=3)\n") +
        ShowLabelled("pos ", "push.s \"hello\"\nconv.s.v\npush.s \"lo\"\nconv.s.v\ncall.i string_pos(argc=2)\n") +
        ShowLabelled("replaced ", "push.s \"+\"\nconv.s.v\npush.s \"-\"\nconv.s.v\npush.s \"a-b-c\"\nconv.s.v\n"
                                  "call.i string_replace_all(argc=3)\n") +
        // with over all instances, one object, one instance
        WithEach("pushi.e -3", "all", "all") + WithEach("pushi.e " + std::to_string(objA), "obj_a", "obj") +
        WithEach("push.i 100003", "inst", "inst") + ShowLabelled("self after ", "push.v self.tag\n") +
        // nested scripts
        ShowLabelled("outer ", "push.i 4\nconv.i.v\npush.i 3\nconv.i.v\ncall.i scr_outer(argc=2)\n") +
        // the fatal error
        "call.i scr_mid(argc=0)\npopz.v\n" + ShowLabelled("not reached ", "push.i 0\nconv.i.v\n") + "exit.i";
    const int start = w.addCode("qnl_Object_obj_game_Other_2", program);
    GameObject game;
    game.name = "obj_game";
    game.events = {{0, 0, tagCreate}, {7, 2, start}};
    const int objGame = w.addObject(game);

    GameRoom room;
    room.name = "room0";
    RoomInstance i1, i2, i3, i4;
    i1.object = objGame, i1.id = 100001;
    i2.object = objA, i2.id = 100002;
    i3.object = objA, i3.id = 100003;
    i4.object = objA + 1, i4.id = 100004;
    room.instances = {i1, i2, i3, i4};
    w.addRoom(room);

    const int status = Run(w);
    const std::string debug = Slurp(dir + "/debug.txt");
    // The interpreter's fatal error ends the process with status -1.
    EXPECT_EQ(status, 255) << Slurp(dir + "/stderr.txt") << debug;

    const std::string hashes(92, '#');
    const std::string dashes(92, '-');
    const std::vector<std::string> expected = {
        "mul 42",
        "div 3.75",
        "int div -3",
        "rem -2",
        "mod -1",
        "fmod 1.50",
        "sub -1.50",
        "eq 1",
        "ne 0",
        "lt 1",
        "eq wide 1",
        "lt wide 0",
        "abcdef",
        "real 12.50",
        "whole 3",
        "text xy",
        "length 11",
        "upper ABC",
        "copy bcd",
        "pos 4",
        "replaced a+b+c",
        "all 4",
        "all 3",
        "all 2",
        "all 1",
        "obj_a 2",
        "obj_a 3",
        "inst 3",
        "self after 1",
        "count 3",
        "outer 23",
        "ERROR!!! :: " + hashes,
        "FATAL ERROR in",
        "action number 1",
        "of Other Event: Game Start",
        "for object obj_game:",
        "",
        "",
        "DoDiv :: Divide by zero",
        " at qnl_Script_scr_fail (line 2) - return 1 div 0",
        hashes,
        dashes,
        "called from - qnl_Script_scr_fail (line 1)",
        "called from - qnl_Script_scr_mid (line 2)",
        "called from - qnl_Object_obj_game_Other_2",
        "",
    };
    // The game's lines start with its first result; the start-up log before
    // them is not the game's.
    const size_t first = debug.find("mul 42\n");
    ASSERT_NE(first, std::string::npos) << debug;
    std::vector<std::string> lines;
    std::istringstream in(debug.substr(first));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), expected.size()) << debug.substr(first);
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(lines[k], expected[k]) << "line " << k;
}

}  // namespace
