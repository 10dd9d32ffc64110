// Loops of whole-number arithmetic run by the runner program: a remainder of
// a sum kept in a local, one with a negative step whose remainders keep the
// dividend's sign, and a script summing its arguments read by a computed
// index; each prints its result, which must be what the same steps in reals
// give.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "datafile/game_data_writer.h"
#include "datafile/script_assembly.h"
#include "e2e/runner_process_fixture.h"

namespace {

using datafile::GameDataWriter;
using namespace script_test;

// for (i = 0; i < n; i++) s = (s + i * c) % d, with s from `start`; then
// prints "<label> <s + 100>" (so a -0 prints as a plain 100).
std::string RemainderLoop(const std::string& label, int start, int n, int c, int d) {
    const std::string top = label + "_top", done = label + "_done";
    return "push.i " + std::to_string(start) + "\nconv.i.v\npop.v.v local.s\n"
           "push.i 0\nconv.i.v\npop.v.v local.i\n" + top + ":\npush.v local.i\npush.i " + std::to_string(n) +
           "\ncmp.i.v lt\nbf " + done + "\npush.v local.s\npush.v local.i\npush.i " + std::to_string(c) +
           "\nmul.i.v\nadd.v.v\npush.i " + std::to_string(d) + "\nmod.i.v\npop.v.v local.s\n"
           "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb " + top + "\n" + done + ":\n" +
           Str(label + " ") + "push.v local.s\npush.i 100\nadd.i.v\ncall.i string(argc=1)\nadd.v.v\n"
           "call.i show_debug_message(argc=1)\npopz.v\n";
}

double ExpectedRemainderLoop(int start, int n, int c, int d) {
    double s = start;
    for (int i = 0; i < n; ++i) s = std::fmod(s + double(i) * c, double(d));
    return s + 100;
}

class WholeNumberLoopsTest : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/whole_loops_e2eXXXXXX"); }
};

TEST_F(WholeNumberLoopsTest, LoopsPrintWhatTheRealsGive) {
    GameDataWriter w;
    w.declareBuiltinVariable("argument");
    // s = 0; for (i = 0; i < 3000; i++) s = s + argument[i mod 4]; return s
    w.addScript("scr_argsum",
                w.addCode("qnl_Script_scr_argsum",
                          ".local s\n.local i\npush.i 0\nconv.i.v\npop.v.v local.s\npush.i 0\nconv.i.v\npop.v.v local.i\n"
                          "top:\npush.v local.i\npush.i 3000\ncmp.i.v lt\nbf done\n"
                          "push.v local.s\npush.v local.i\npush.i 4\nmod.i.v\nconv.v.i\npush.v self.argument[]\n"
                          "add.v.v\npop.v.v local.s\npush.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb top\n"
                          "done:\npush.v local.s\nret.v"));
    const std::string program =
        ".local s\n.local i\n" + RemainderLoop("up", 0, 100000, 3, 1000003) + RemainderLoop("down", -7, 1000, -5, 13) +
        Str("args ") + "push.i 4\nconv.i.v\npush.i 3\nconv.i.v\npush.d 2.5\nconv.d.v\npush.i 1\nconv.i.v\n"
        "call.i scr_argsum(argc=4)\ncall.i string(argc=1)\nadd.v.v\ncall.i show_debug_message(argc=1)\npopz.v\n"
        "exit.i\n";
    const std::string debug = RunRoomProgram(w, program);
    const auto whole = [](double v) { return std::to_string(static_cast<long long>(v)); };
    EXPECT_NE(debug.find("up " + whole(ExpectedRemainderLoop(0, 100000, 3, 1000003)) + "\n"), std::string::npos)
        << debug;
    EXPECT_NE(debug.find("down " + whole(ExpectedRemainderLoop(-7, 1000, -5, 13)) + "\n"), std::string::npos) << debug;
    // 750 rounds of 1 + 2.5 + 3 + 4
    EXPECT_NE(debug.find("args 7875\n"), std::string::npos) << debug;
}

}  // namespace
