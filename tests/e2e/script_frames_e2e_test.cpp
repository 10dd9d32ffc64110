// A headless bytecode game whose create event calls scripts with locals and
// several arguments (entered in compact frames), reads argument_count and
// argument[], writes through a copy of an array and into 2D arrays, reads
// the call stack through a built-in three script frames deep, ends scripts
// without a value, uses bitwise operations and a global made at run time,
// prints each result, and ends in the fatal error of an unset local three
// script frames deep (built-ins called on the way), whose report and call
// stack the debug output must hold word for word.
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "e2e/runner_process_fixture.h"

namespace {

using datafile::GameDataWriter;

std::string Show(const std::string& label, const std::string& push) {
    return "push.s \"" + label + " \"\nconv.s.v\n" + push +
           "call.i string(argc=1)\nadd.v.v\ncall.i show_debug_message(argc=1)\npopz.v\n";
}

std::string Element(const std::string& array, const std::string& index) {
    return "pushi.e -7\npush.v local." + index + "\nconv.v.i\npush.v stack.local:" + array + "[]\n";
}
std::string StoreElement(const std::string& array, const std::string& index) {
    return "pushi.e -7\npush.v local." + index + "\nconv.v.i\npop.v.v stack.local:" + array + "[]\n";
}
std::string Element2(const std::string& array, const std::string& row, const std::string& column, bool store) {
    return "pushi.e -7\npush.v local." + row + "\nconv.v.i\nbreak -1\npush.i 32000\nmul.i.i\npush.v local." + column +
           "\nconv.v.i\nbreak -1\nadd.i.i\n" + (store ? "pop.v.v" : "push.v") + " stack.local:" + array + "[]\n";
}

class ScriptFramesProcessTest : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/script_frames_e2eXXXXXX"); }
};

TEST_F(ScriptFramesProcessTest, ResultsAndTheReportOfScriptsWithLocals) {
    GameDataWriter w;
    w.declareBuiltinVariable("argument");
    w.globalVariable("s");
    // scr_mix(a, b, c, d, e): var t = a + b; return t * c + d - e + argument_count * 1000
    w.addScript("scr_mix", w.addCode("qnl_Script_scr_mix",
                                     ".local t\npushbltn.v argument0\npushbltn.v argument1\nadd.v.v\npop.v.v local.t\n"
                                     "push.v local.t\npushbltn.v argument2\nmul.v.v\npushbltn.v argument3\nadd.v.v\n"
                                     "pushbltn.v argument4\nsub.v.v\npushbltn.v argument_count\npush.i 1000\nmul.i.v\n"
                                     "add.v.v\nret.v"));
    // scr_last(...): argument_count * 100 + argument[argument_count - 1]
    w.addScript("scr_last", w.addCode("qnl_Script_scr_last",
                                      ".local n\npushbltn.v argument_count\npop.v.v local.n\n"
                                      "push.v local.n\npushi.e 100\nmul.i.v\n"
                                      "pushi.e -1\npush.v local.n\npushi.e 1\nsub.i.v\nconv.v.i\n"
                                      "push.v stack.argument[]\nadd.v.v\nret.v"));
    // scr_copy(n): a[i] = i * i; var b = a; b[0] = 99; a[0] + b[0] + a[n - 1]
    const std::string copy =
        ".local a\n.local b\n.local i\n.local last\n"
        "pushi.e 0\npop.v.i local.i\n"
        "fill:\npush.v local.i\npush.v local.i\nmul.v.v\n" +
        StoreElement("a", "i") +
        "push.v local.i\npushi.e 1\nadd.i.v\npop.v.v local.i\n"
        "push.v local.i\npushbltn.v argument0\ncmp.v.v lt\nbt fill\n"
        "push.v local.a\npop.v.v local.b\npushi.e 0\npop.v.i local.i\n"
        "pushi.e 99\nconv.i.v\n" +
        StoreElement("b", "i") + Element("a", "i") + Element("b", "i") +
        "add.v.v\npushbltn.v argument0\npushi.e 1\nsub.i.v\npop.v.v local.last\n" + Element("a", "last") +
        "add.v.v\nret.v";
    w.addScript("scr_copy", w.addCode("qnl_Script_scr_copy", copy));
    // scr_grid(): g[2, 3] = 7; g[1, 1] = 5; g[2, 3] * 10 + g[1, 1]
    w.addScript("scr_grid", w.addCode("qnl_Script_scr_grid",
                                      ".local g\n.local r\n.local c\n"
                                      "pushi.e 2\npop.v.i local.r\npushi.e 3\npop.v.i local.c\npushi.e 7\nconv.i.v\n" +
                                          Element2("g", "r", "c", true) +
                                          "pushi.e 1\npop.v.i local.r\npushi.e 1\npop.v.i local.c\npushi.e 5\nconv.i.v\n" +
                                          Element2("g", "r", "c", true) +
                                          "pushi.e 2\npop.v.i local.r\npushi.e 3\npop.v.i local.c\n" +
                                          Element2("g", "r", "c", false) +
                                          "pushi.e 10\nmul.i.v\npushi.e 1\npop.v.i local.r\npushi.e 1\n"
                                          "pop.v.i local.c\n" +
                                          Element2("g", "r", "c", false) + "add.v.v\nret.v"));
    // scr_where(n): abs(n) at every level; at 0 the call stack joined by "|"
    std::string where = ".local here\npushbltn.v argument0\npop.v.v local.here\n"
                        "push.v local.here\ncall.i abs(argc=1)\npopz.v\n"
                        "push.v local.here\npushi.e 0\ncmp.i.v eq\nbf deeper\n"
                        "call.i debug_get_callstack(argc=0)\npop.v.v local.here\n"
                        "pushi.e -7\npushi.e 0\npush.v stack.local:here[]\n";
    for (int k = 1; k < 5; ++k)
        where += "push.s \"|\"\nconv.s.v\nadd.v.v\npushi.e -7\npushi.e " + std::to_string(k) +
                 "\npush.v stack.local:here[]\nadd.v.v\n";
    where += "ret.v\ndeeper:\npushbltn.v argument0\npushi.e 1\nsub.i.v\ncall.i scr_where(argc=1)\nret.v";
    w.addScript("scr_where", w.addCode("qnl_Script_scr_where", where));
    // scr_quiet(n): recurses and ends without a value (0 for its caller)
    w.addScript("scr_quiet", w.addCode("qnl_Script_scr_quiet",
                                       ".local t\npushbltn.v argument0\npop.v.v local.t\npush.v local.t\npushi.e 0\n"
                                       "cmp.i.v gt\nbf done\npush.v local.t\npushi.e 1\nsub.i.v\n"
                                       "call.i scr_quiet(argc=1)\npop.v.v local.t\ndone:\nexit.i"));
    // scr_deep(n): var here = n; abs(here) on the way down; at 0 an unset local is read
    const int deep = w.addCode("qnl_Script_scr_deep",
                               ".pos 0\n.local here\n.local never\npushbltn.v argument0\npop.v.v local.here\n"
                               ".pos 15\npush.v local.here\npushi.e 0\ncmp.i.v eq\nbf down\n"
                               ".pos 35\npush.v local.never\nret.v\n"
                               ".pos 52\ndown:\npush.v local.here\ncall.i abs(argc=1)\npopz.v\n"
                               "push.v local.here\npushi.e 1\nsub.i.v\ncall.i scr_deep(argc=1)\nret.v");
    w.setCodeSource(deep, "var here = n;\nif (here == 0)\n  return never;\nreturn scr_deep(here - 1);\n");
    w.addScript("scr_deep", deep);

    const std::string program =
        Show("mix", "push.i 5\nconv.i.v\npush.i 4\nconv.i.v\npush.i 3\nconv.i.v\npush.i 2\nconv.i.v\npush.i 1\n"
                    "conv.i.v\ncall.i scr_mix(argc=5)\n") +
        Show("last", "push.i 9\nconv.i.v\npush.i 8\nconv.i.v\npush.i 7\nconv.i.v\ncall.i scr_last(argc=3)\n") +
        Show("copy", "push.i 6\nconv.i.v\ncall.i scr_copy(argc=1)\n") + Show("grid", "call.i scr_grid(argc=0)\n") +
        Show("where", "push.i 2\nconv.i.v\ncall.i scr_where(argc=1)\n") +
        Show("quiet", "push.i 3\nconv.i.v\ncall.i scr_quiet(argc=1)\n") +
        Show("bits", "push.i 12\nconv.i.v\npush.i 10\nconv.i.v\nand.v.v\npushi.e 1\npush.i 4\nconv.i.v\nshl.v.i\n"
                     "or.v.v\n") +
        "pushi.e 3\npop.v.i global.s\npush.i 4\nconv.i.v\npush.s \"made\"\nconv.s.v\n"
        "call.i variable_global_set(argc=2)\npopz.v\n" +
        Show("globals", "pushglb.v global.s\npush.s \"made\"\nconv.s.v\ncall.i variable_global_get(argc=1)\nadd.v.v\n") +
        "push.i 2\nconv.i.v\ncall.i scr_deep(argc=1)\npopz.v\n" + Show("not reached", "push.i 0\nconv.i.v\n") +
        "exit.i";
    datafile::GameObject o;
    o.name = "obj_game";
    o.events = {{0, 0, w.addCode("qnl_Object_obj_game_Create_0", program)}};
    const int object = w.addObject(o);
    datafile::GameRoom room;
    room.name = "room0";
    datafile::RoomInstance instance;
    instance.object = object;
    instance.id = 100001;
    room.instances = {instance};
    w.addRoom(room);
    const std::string game = dir + "/game.ios";
    w.writeToFile(game);
    w.writeDebugFile(dir + "/game.zrdebug");

    const int status = RunHeadless(game);
    const std::string debug = Slurp(dir + "/debug.txt");
    EXPECT_EQ(status, 255) << Slurp(dir + "/stderr.txt") << debug;
    const std::string hashes(92, '#');
    const std::string dashes(92, '-');
    const std::vector<std::string> expected = {
        // (1 + 2) * 3 + 4 - 5 + 5000
        "mix 5008",
        "last 309",
        // 0 + 99 + 25: the copy's write leaves a as it was
        "copy 124",
        "grid 75",
        // the built-in's own record, the three script frames, the event
        "where debug_get_callstack|qnl_Script_scr_where|qnl_Script_scr_where|qnl_Script_scr_where|"
        "qnl_Object_obj_game_Create_0",
        "quiet 0",
        // (12 & 10) | (1 << 4)
        "bits 24",
        "globals 7",
        "ERROR!!! :: " + hashes,
        "FATAL ERROR in",
        "action number 1",
        "of Create Event",
        "for object obj_game:",
        "",
        "",
        "Variable <unknown_object>.never(100001, -2147483648) not set before reading it.",
        " at qnl_Script_scr_deep (line 3) -   return never;",
        hashes,
        dashes,
        // (the chain's lines count from 0, as every report prints them)
        "called from - qnl_Script_scr_deep (line 2)",
        "called from - qnl_Script_scr_deep (line 3)",
        "called from - qnl_Script_scr_deep (line 3)",
        "called from - qnl_Object_obj_game_Create_0",
        "",
    };
    const size_t first = debug.find("mix ");
    ASSERT_NE(first, std::string::npos) << debug;
    std::vector<std::string> lines;
    std::istringstream in(debug.substr(first));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), expected.size()) << debug.substr(first);
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(lines[k], expected[k]) << "line " << k;
}

}  // namespace
