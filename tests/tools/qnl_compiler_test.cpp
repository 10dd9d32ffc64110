// The game-language compiler: programs compiled to a data file and run by
// the runner program (headless, the create event doing the work) give the
// results their source means; the emitted instructions have the forms
// compiled user code has; faulty source is refused with its file and line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "qnl/qnl_game.h"
#include "qnl/qnl_parser.h"

namespace {

// Checks the compiler from three sides. For the run-time cases, the suite setup joins helpers, one
// script per case and a create event that prints name=value lines, lets BuildGame fill a
// GameDataWriter, and starts the runner once on the written file; the test then compares the
// printed values with the expected texts. Instruction forms are looked up in the assembly listing,
// without a run. Faulty sources must end in a CompileError, and for those that go through the
// listing the whole message is compared.
struct Case {
    // Also the tail of the script name case_<name> and the key of the printed result, so it has to
    // be unique, fit in an identifier and hold no '='.
    const char* name;
    const char* body;      // a script body; its return value is printed with string()
    // Compared as text, so number formatting counts: 11.5 is expected as 11.50, while a whole
    // number such as 12 has no decimals.
    const char* expected;  // string() of the result
};

// Each case is a script of its own, called with no arguments by the create
// event; helpers are scripts the cases call.
const Case kCases[] = {
    {"precedence", "return 2 + 3 * 4 - 10 / 4;", "11.50"},
    // The clock and timeline variables are the engine's, not the instance's own.
    {"clock_variables",
     "return string(current_year >= 2024 && current_month >= 1 && current_month <= 12 && current_day >= 1 && "
     "current_weekday <= 6 && current_hour <= 23 && current_minute <= 59 && current_second <= 59) + "
     "string(timeline_loop);",
     "10"},
    {"div_mod", "var a = 17, b = -7; return string(a div 5) + \" \" + string(a mod 5) + \" \" + string(b % 3) + \" \" + string(b div 2);",
     "3 2 -1 -3"},
    {"bitwise", "var a = 12; return string(a & 10) + \" \" + string(a | 3) + \" \" + string(a ^ 5) + \" \" + string(a << 2) + \" \" + string(a >> 2);",
     "8 15 9 48 3"},
    {"strings", "var s = \"ab\" + 'cd'; s += \"\\\"e\"; return s + string(string_length(s)) + string(\"abc\" < \"abd\");",
     "abcd\"e61"},
    {"if_chain",
     "var r = \"\", i; for (i = 0; i < 4; i++) { if (i == 0) r += \"a\"; else if (i == 1) r += \"b\"; else { if (i = 2) r += \"c\" else r += \"d\" } } return r;",
     "abcd"},
    {"while_break_continue",
     "var i = 0, s = 0; while (true) { i += 1; if (i > 10) break; if (i mod 2 == 0) continue; s += i; } return s;", "25"},
    {"do_until", "var i = 0; do { i += 3; } until (i >= 10); return i;", "12"},
    {"for_nested_continue",
     "var s = 0, i, j; for (i = 0; i < 5; i += 1) { for (j = 0; j < 5; j++) { if (j > i) break; if (j == 1) continue; s += 10 * i + j; } } return s;",
     "316"},
    {"for_with_var", "var s = 0; for (var k = 0; k < 4; k++) s += k; return s;", "6"},
    {"repeat", "var n = 0, k = 4; repeat (k) { repeat (3) n += 1; } repeat (0) n += 100; return n;", "12"},
    {"repeat_break_continue",
     "var n = 0, i = 0; repeat (10) { i += 1; if (i == 2) continue; if (i == 5) break; n += i; } return n;", "8"},
    {"switch",
     "var r = \"\", i; for (i = 0; i < 5; i++) { switch (i) { case 0: r += \"z\"; case 1: r += \"o\"; break; case 3: continue; default: r += string(i); } r += \".\"; } return r;",
     "zo.o.2.4."},
    // continue leaves the switch's value behind it, or the count below it is lost
    {"switch_in_repeat", "var r = 0, i = 0; repeat (4) { i++; switch (i) { case 2: continue; default: r += i; } } return r;",
     "8"},
    {"switch_strings",
     "var r = 0, w = \"b\"; switch (w) { case \"a\": r = 1; break; case \"b\": r = 2; break; } return r;", "2"},
    {"local_arrays", "var a, k; a[0] = 1; for (k = 1; k < 12; k++) a[k] = a[k - 1] * 2; a[3] += 100; a[4]++; a[5]--; return string(a[11]) + \" \" + string(a[3]) + \" \" + string(a[4]) + \" \" + string(a[5]) + \" \" + string(array_length_1d(a));",
     "2048 108 17 31 12"},
    {"two_d_arrays",
     "var m, i, j, s = 0; for (i = 0; i < 3; i++) for (j = 0; j < 4; j++) m[i, j] = i * 10 + j; m[2, 3] += 5; for (i = 0; i < 3; i++) for (j = 0; j < 4; j++) s += m[i, j]; return string(s) + \" \" + string(m[2, 3]) + \" \" + string(array_height_2d(m));",
     "143 28 3"},
    {"instance_and_global_arrays",
     "inst[2] = 5; inst[2] *= 3; global.g[1] = 4; global.g[1] += inst[2]; return global.g[1];", "19"},
    {"copy_on_write_and_accessor",
     "var a, b; a[0] = 1; b = a; b[0] = 7; var c = a; c[@ 0] = 5; var m; m[1, 1] = 0; var n = m; n[@ 1, 1] = 9; return string(a[0]) + \" \" + string(b[0]) + \" \" + string(m[1, 1]);",
     "5 7 9"},
    {"records_in_arrays",
     "var list, i, node; for (i = 0; i < 3; i++) { node = array_create(2); node[@ 0] = i; list[i] = node; } node = list[1]; node[@ 1] = \"x\"; var again = list[1]; return string(again[0]) + again[1] + string(array_length_1d(list));",
     "1x3"},
    {"script_arguments", "return helper_sum(1, 2, 3, 4) * 100 + helper_args(7, 8);", "1001"},
    {"recursion", "return helper_fib(15);", "610"},
    {"short_circuit",
     "global.calls = 0; var r = 0; if (false && helper_count()) r += 1; if (true || helper_count()) r += 10; if (true && helper_count()) r += 100; if (false || !helper_count()) r += 1000; return string(r) + \" \" + string(global.calls);",
     "110 2"},
    // a comparison's truth counted into a variable, a field and an element
    {"truths_counted", "var n = 0, a; a[0] = 1; me = 0; n += 3 > 2; n += 1 > 2; me += n == 1; a[0] += 2 > 1; return string(n) + string(me) + string(a[0]);",
     "112"},
    // appends into another instance's variable and into elements, each then
    // copied or shared
    {"appends_to_fields_and_elements",
     "var o = instance_create(0, 0, obj_box); o.s = \"a\"; var a, b, i; a[0] = \"b\"; sa[1] = \"c\"; for (i = 0; i < 3; i++) { o.s += \"x\"; a[0] += \"y\"; sa[1] += \"z\"; } var t = o.s; o.s += \"!\"; b = a; b[0] += \"1\"; a[0] += \"2\"; return o.s + \" \" + t + \" \" + a[0] + \" \" + b[0] + \" \" + sa[1];",
     "axxx! axxx byyy2 byyy1 czzz"},
    // every compound assignment, into a local, a field and an element
    {"compound_assignments",
     "var n = 17, a; n %= 5; a[0] = 10; a[0] %= 3; me = 9; me %= 4; var r = string(n) + string(a[0]) + string(me); n = 6; n *= 7; n -= 2; n /= 4; r += \" \" + string(n); n = 12; n &= 10; n |= 1; n ^= 4; n <<= 2; n >>= 1; return r + \" \" + string(n);",
     "211 10 26"},
    {"ternary_xor_not", "var a = 3; return string(a > 2 ? \"big\" : \"small\") + string(true ^^ false) + string(!(a == 3)) + string(-a) + string(~a);",
     "big10-3-4"},
    {"globals_and_instance", "global.count = 2; global.count *= 21; val = 1; val += global.count; return val;", "43"},
    {"field_access", "var me = id; me.fld = 4; me.fld += 3; return fld + me.fld;", "14"},
    {"macros", "return MACRO_A * MACRO_B;", "42"},
    {"hex_and_reals", "return string($ff + 0x10) + \" \" + string(1.5e2) + \" \" + string(.25);", "271 150 0.25"},
    {"exit_and_return_nothing", "helper_exit(); var a; a[0] = 1; return a[0];", "1"},
    {"script_values", "return script_execute(helper_args, 2, 9) + script_execute(helper_sum, 1, 2, 3);", "13"},
    {"objects", "instance_create(0, 0, obj_item); instance_create(5, 5, obj_item); return string(instance_number(obj_item)) + string(obj_item) + string(instance_number(obj_main));",
     "211"},
    {"with_blocks",
     "x = 7; var k; for (k = 1; k <= 3; k++) { var o = instance_create(k, 0, obj_tagged); o.tag = k; } var s = 0, n = 0; with (obj_tagged) { n += 1; if (tag == 2) continue; s += tag * 10; } var first = -1; with (obj_tagged) { first = tag; break; } with (noone) n += 100; with (o) s += tag; return string(s) + \" \" + string(n) + \" \" + string(first) + \" \" + string(x);",
     "43 3 3 7"},
    {"builtin_variables", "x = 5; x += 2; return string(x) + \" \" + string(argument_count);", "7 0"},
};

// Placed ahead of the cases. The macro obj_main names object index 0, the game's own object, so
// the declared objects start at 1: the objects case expects 211, for two items, obj_item's index 1
// and one obj_main. helper_count counts its calls in global.calls, which shows whether && and ||
// skipped their right side.
const char* kHelpers =
    "#object obj_item\n"
    "#object obj_tagged\n"
    "#object obj_box\n"
    "#macro obj_main 0\n"
    "#macro MACRO_A 6\n"
    "#macro MACRO_B (3 + 4)\n"
    "#define helper_sum\nvar s = 0, i; for (i = 0; i < argument_count; i++) s += argument[i]; return s;\n"
    "#define helper_args\nreturn argument1 - argument0;\n"
    "#define helper_fib\nif (argument0 < 2) return argument0;\nreturn helper_fib(argument0 - 1) + helper_fib(argument0 - 2);\n"
    "#define helper_count\nglobal.calls += 1; return true;\n"
    "#define helper_exit\nexit;\n";

// A file that cannot be opened gives an empty string, so a run that wrote no output shows up as
// missing results.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The directory, exit status and results are static because the setup for the suite fills them
// before a test object exists, and the test reads them afterwards.
class CompiledGameTest : public ::testing::Test {
protected:
    // One game holds every case; the runner runs it once for the suite.
    static void SetUpTestSuite() {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // buffer and name holds the real path afterwards.
        std::string name = "/tmp/qnl_compilerXXXXXX";
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name;
        std::string source = kHelpers;
        // Collected apart from the scripts, so that the calls stay together under the one #create
        // heading that ends the source.
        std::string create = "#create\n";
        for (const Case& c : kCases) {
            source += std::string("#define case_") + c.name + "\n" + c.body + "\n";
            // For the case repeat this writes show_debug_message("repeat=" + string(case_repeat())
            // + "\n"); the doubled backslashes leave the newline as an escape for the game
            // compiler to read.
            create += std::string("show_debug_message(\"") + c.name + "=\" + string(case_" + c.name + "()) + \"\\n\");\n";
        }
        datafile::GameDataWriter w;
        qnl::BuildGame({{"cases.qnl", source + create}}, w);
        w.writeToFile(dir_ + "/game.ios");
        const std::string runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
        // Without DISPLAY the run cannot reach an X server, and with leak detection off a leak
        // report cannot turn a good run into a failing exit status. Standard error goes to a file,
        // to be shown if the run fails.
        const std::string command = "env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 '" + runner + "' -game '" + dir_ +
                                    "/game.ios' -headless -debugoutput '" + dir_ + "/debug.txt' 2>'" + dir_ +
                                    "/stderr.txt' </dev/null >/dev/null";
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not an exit code. A command that could not be started
        // or did not exit normally becomes -1, which the test tells apart from success.
        status_ = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
        std::istringstream lines(Slurp(dir_ + "/debug.txt"));
        for (std::string line; std::getline(lines, line);) {
            // Splits at the first '=', so a value may itself contain one. Lines without '=' are
            // other output and are passed over.
            const size_t eq = line.find('=');
            if (eq != std::string::npos) results_[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    static void TearDownTestSuite() {
        // The error_code form keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    static std::string dir_;
    static int status_;
    static std::map<std::string, std::string> results_;
};
std::string CompiledGameTest::dir_;
int CompiledGameTest::status_ = -1;
std::map<std::string, std::string> CompiledGameTest::results_;

TEST_F(CompiledGameTest, EveryProgramComputesWhatItsSourceMeans) {
    // Stops here if the run failed, because the cases after the point of failure would otherwise
    // be reported as missing and hide the cause in stderr.txt.
    ASSERT_EQ(status_, 0) << Slurp(dir_ + "/stderr.txt");
    for (const Case& c : kCases) {
        auto it = results_.find(c.name);
        // A missing result is a failure of its own, and the loop goes on so that one run reports
        // the other cases too.
        if (it == results_.end()) {
            ADD_FAILURE() << c.name << ": no result";
            continue;
        }
        EXPECT_EQ(it->second, c.expected) << c.name << ": " << c.body;
    }
}

// The fixed name t.qnl is what the expected error messages begin with. A CompileError passes
// through to the caller.
std::string Listing(const std::string& source) { return qnl::AssemblyListing({{"t.qnl", source}}); }

// Removes the .pos lines, which only carry text positions.
std::string WithoutPositions(const std::string& listing) {
    std::istringstream in(listing);
    std::string out;
    // rfind with start 0 tests for a prefix, so a line that merely contains .pos further on is
    // kept. A kept line gets its newline back, which lets a fragment ending in a newline match at
    // the very end of the listing.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(".pos", 0) != 0) out += line + "\n";
    return out;
}

TEST(QnlCompilerForms, InstructionsHaveTheFormsOfCompiledUserCode) {
    // In the array forms the instance number comes before the index: -7 for local arrays, -1 for
    // self. A two-part index is flattened, so m[1, 2] becomes 1 * 32000 + 2 = 32002, with break -1
    // after both parts.
    const struct {
        const char* source;
        // A run of consecutive listing lines, matched as plain text. One form stops at "bf " and
        // so leaves the branch label open.
        const char* fragment;
    } kForms[] = {
        // small whole numbers as short pushes, larger ones as ints, the rest as doubles
        {"var a = 7, b = 40000, c = 0.5;",
         "pushi.e 7\npop.v.i local.a\npush.i 40000\npop.v.i local.b\npush.d 0.5\npop.v.d local.c\n"},
        // arrays: the instance, then the index converted and checked
        {"var a, i = 0; a[i] = 1; return a[i];",
         "pushi.e 1\npushi.e -7\npushloc.v local.i\nconv.v.i\nbreak -1\npop.v.i local.a[] fromstack\n"
         "pushi.e -7\npushloc.v local.i\nconv.v.i\nbreak -1\npush.v local.a[] fromstack\nret.v\n"},
        {"m[1, 2] = 3;", "pushi.e 3\npushi.e -1\npushi.e 1\nbreak -1\npush.i 32000\nmul.i.i\npushi.e 2\nbreak -1\nadd.i.i\n"
                         "pop.v.i self.m[] fromstack\n"},
        // compound array stores keep instance and index for the store
        {"var a; a[0] += 2;", "pushi.e -7\npushi.e 0\nbreak -1\ndup.i 1\npush.v local.a[] fromstack\npushi.e 2\n"
                              "add.i.v\npop.i.v local.a[] fromstack\n"},
        // arguments converted to variables, pushed last first; unused results dropped
        {"f(1, \"s\", global.g);", "pushglb.v global.g\npush.s \"s\"\nconv.s.v\npushi.e 1\nconv.i.v\ncall.i f(argc=3)\npopz.v\n"},
        {"return argument0 + argument[1];",
         "pushbltn.v argument0\npushi.e -1\npushi.e 1\nbreak -1\npush.v self.argument[] fromstack\nadd.v.v\nret.v\n"},
        // increments, conditions converted to bools, instance variables through self
        {"n++; if (n) n = 0;", "push.v self.n\npush.e 1\nadd.i.v\npop.v.v self.n\npush.v self.n\nconv.v.b\nbf "},
        // repeat counts on the stack
        {"repeat (3) {}", "pushi.e 3\ndup.i 0\npushi.e 0\ncmp.i.i le\nbt endrepeat_2\nrepeat_0:\nrepeatstep_1:\npush.i 1\n"
                          "sub.i.i\ndup.i 0\nconv.i.b\nbt repeat_0\nendrepeat_2:\npopz.i\n"},
        // no folding: each operator is an instruction
        {"return 2 * 3;", "pushi.e 2\npushi.e 3\nmul.i.i\nconv.i.v\nret.v\n"},
    };
    // The sources are compiled one by one, so label numbers start again at 0. In the repeat form,
    // 3 is counted down to 2, 1 and 0 after the passes, and bt goes back while the count is not
    // zero. A count of 0 or less jumps to endrepeat at once; on both ways out the count is still
    // on the stack, and the closing popz.i drops it.
    for (const auto& f : kForms) {
        const std::string listing = WithoutPositions(Listing("#create\n" + std::string(f.source)));
        EXPECT_NE(listing.find(f.fragment), std::string::npos) << f.source << "\n--- got:\n" << listing;
    }
}

TEST(QnlCompilerErrors, FaultySourceIsRefusedWithFileAndLine) {
    const struct {
        const char* source;
        const char* message;
    } kErrors[] = {
        {"#create\nvar a = 1;\nbreak;\n", "t.qnl:3: break outside a loop or switch"},
        {"#create\nvar s = \"open;\n", "t.qnl:2: unterminated string"},
        {"#create\n\n\ntrue = 1;\n", "t.qnl:4: cannot assign to the constant true"},
        {"// comments may come first\n\nvar a = 1;\n#create\n", "t.qnl:3: code before the first #define or #create"},
        {"#define s\nreturn 1;\n#define s\nreturn 2;\n", "t.qnl:3: script s defined twice"},
        {"#create\nif (a { }\n", "t.qnl:2: expected ')', got '{'"},
        {"#create\nvar a = ;\n", "t.qnl:2: expected a value, got ';'"},
        {"#create\nvar a = 1 @ 2;\n", "t.qnl:2: unexpected character '@'"},
        {"#create\nf() = 2;\n", "t.qnl:2: cannot assign to this"},
        {"#create\nvar a; a[@ 0] += 1;\n", "t.qnl:2: an accessor takes only a plain assignment"},
        {"#create\nwhile (1) { continue; }\ncontinue;\n", "t.qnl:3: continue outside a loop"},
        {"#room_speed fast\n#create\n", "t.qnl:1: #room_speed needs a whole number"},
        {"#create\n#step\nx = 1;\n#step\n", "t.qnl:4: a second #step"},
        {"#create\n#draw\n#draw\n", "t.qnl:3: a second #draw"},
    };
    for (const auto& e : kErrors) {
        try {
            // Returning normally means that the faulty source was accepted, which is a failure. An
            // exception of another type is not caught here, so it fails the test as well.
            Listing(e.source);
            ADD_FAILURE() << "accepted: " << e.source;
        } catch (const qnl::CompileError& error) {
            EXPECT_EQ(std::string(error.what()), e.message) << e.source;
        }
    }
    // A game needs its create event.
    datafile::GameDataWriter w;
    // The script itself is well formed; the refusal is for the absent #create section.
    EXPECT_THROW(qnl::BuildGame({{"t.qnl", "#define s\nreturn 1;\n"}}, w), qnl::CompileError);
}

}  // namespace
