// Values that hold a reference (records kept in instance variables, list
// nodes walked to their end, arrays written element by element) and
// `switch` tests, as the threaded loop runs them against the handlers.
#include <cmath>
#include <string>
#include <vector>

#include "vm_both_loops.h"

namespace {

using namespace vm_fast_paths;

// local `name` = array_create(n)
std::string NewArray(const std::string& name, int n) {
    return "pushi.e " + std::to_string(n) + "\nconv.i.v\ncall.i array_create(argc=1)\npop.v.v local." + name + "\n";
}
// name[k] = the value `value` pushes, as compiled: the local store form.
std::string StoreAt(const std::string& name, int k, const std::string& value) {
    return value + "pushi.e -7\npushi.e " + std::to_string(k) +
           "\nbreak -1\npop.v.v local." + name + "[] fromstack\n";
}
// Pushes name[k] (an element read as compiled).
std::string ReadAt(const std::string& name, int k) {
    return "pushi.e -7\npushi.e " + std::to_string(k) + "\nbreak -1\npush.v local." + name + "[] fromstack\n";
}
const std::string kMadeText = "push.s \"te\"\nconv.s.v\npush.s \"xt\"\nconv.s.v\nadd.v.v\n";

struct Case {
    const char* name;
    std::string entry;
    double value;      // NaN: agreement only
    const char* text;  // the string returned, when one is
};

class VMHeldValuesTest : public VMFastPathsTest {
protected:
    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const Outcome o = Both({c.name, c.entry});
            if (!std::isnan(c.value)) {
                EXPECT_EQ(o.value, c.value) << c.name << ": " << o.error;
            }
            if (c.text != nullptr) {
                EXPECT_EQ(o.text, c.text) << c.name << ": " << o.error;
            }
        }
    }
};

// Records kept in self's variables: pushed and stored as references, the
// copy a local takes written apart from the one self keeps.
TEST_F(VMHeldValuesTest, InstanceVariablesHoldingRecordsAndStrings) {
    const std::string record = ".local a\n.local b\n" + NewArray("a", 2) + StoreAt("a", 0, Num(7)) +
                               StoreAt("a", 1, Num(8)) + "push.v local.a\npop.v.v self.rec\n";
    const std::vector<Case> cases = {
        {"a record read back through self", record + "push.v self.rec\npop.v.v local.b\n" + ReadAt("b", 1) + "ret.v",
         8, nullptr},
        // b shares self's record: its write makes a copy of its own
        {"a write through a local copy", record + "push.v self.rec\npop.v.v local.b\n" + StoreAt("b", 0, Num(70)) +
             "push.v self.rec\npop.v.v local.a\n" + ReadAt("a", 0) + ReadAt("b", 0) +
             "pushi.e 1000\nmul.i.v\nadd.v.v\nret.v",
         70007, nullptr},
        // (a reference too few would let b write in place once a lets go)
        {"a write after the first holder let go", record + "push.v self.rec\npop.v.v local.b\n" + SetLocal("a", 0) +
             StoreAt("b", 0, Num(70)) + "push.v self.rec\npop.v.v local.a\n" + ReadAt("a", 0) + "ret.v",
         7, nullptr},
        {"one record stored over another", record + NewArray("b", 1) + StoreAt("b", 0, Num(5)) +
             "push.v local.b\npop.v.v self.rec\npush.v self.rec\npop.v.v local.a\n" + ReadAt("a", 0) + "ret.v",
         5, nullptr},
        {"a string kept in self", ".local t\n" + kMadeText + "pop.v.v self.s\npush.v self.s\npop.v.v local.t\n" +
             kMadeText + "pop.v.v self.s\npush.v local.t\nret.v",
         NAN, "text"},
        {"a real over a record", record + "pushi.e 3\nconv.i.v\npop.v.v self.rec\npush.v self.rec\nret.v", 3,
         nullptr},
    };
    RunCases(cases);
}

// node = node[1] until the end of a list (noone, a real, over the node).
TEST_F(VMHeldValuesTest, WalkingAListToItsEndStoresARealOverANode) {
    std::string code = ".local head\n.local n\n.local node\n.local count\n";
    code += "pushi.e -4\nconv.i.v\npop.v.v local.head\n";
    for (int k = 0; k < 4; ++k)
        code += NewArray("n", 2) + StoreAt("n", 0, Num(k)) + StoreAt("n", 1, "push.v local.head\n") +
                "push.v local.n\npop.v.v local.head\n";
    code += "push.v local.head\npop.v.v local.node\n" + SetLocal("count", 0) +
            "top:\npush.v local.node\npushi.e -4\ncmp.i.v ne\nbf done\n" + ReadAt("node", 1) +
            "pop.v.v local.node\npush.v local.count\npushi.e 1\nadd.i.v\npop.v.v local.count\nb top\n"
            "done:\npush.v local.count\npushi.e 10\nmul.i.v\npush.v local.node\nadd.v.v\nret.v";
    const std::vector<Case> cases = {
        {"a list of four", code, 4 * 10 - 4, nullptr},
        // (the last reference to an array overwritten: the handler's store)
        {"a real over the last reference", ".local a\n" + NewArray("a", 3) + SetLocal("a", 2) + "push.v local.a\nret.v",
         2, nullptr},
        {"a real over a string", ".local t\n" + kMadeText + "pop.v.v local.t\n" + SetLocal("t", 6) +
                                     "push.v local.t\nret.v",
         6, nullptr},
    };
    RunCases(cases);
}

// Element stores of the local store form: in place, into a shared array (a
// copy of its own), past the end (the array grows).
TEST_F(VMHeldValuesTest, LocalArraysWrittenElementByElement) {
    std::string loop = ".local a\n.local i\n.local s\n" + NewArray("a", 4) + SetLocal("i", 0) +
                       "top:\npush.v local.i\npushi.e 2\nmul.i.v\npushi.e -7\npush.v local.i\nconv.v.i\nbreak -1\n"
                       "pop.v.v local.a[] fromstack\n"
                       "push.v local.i\npushi.e 1\nadd.i.v\npop.v.v local.i\n"
                       "push.v local.i\npushi.e 4\ncmp.i.v lt\nbt top\n" +
                       ReadAt("a", 3) + ReadAt("a", 1) + "pushi.e 10\nmul.i.v\nadd.v.v\nret.v";
    const std::string shared = ".local a\n.local b\n" + NewArray("a", 2) + StoreAt("a", 0, Num(1)) +
                               "push.v local.a\npop.v.v local.b\n" + StoreAt("b", 0, Num(9)) + ReadAt("a", 0) +
                               ReadAt("b", 0) + "pushi.e 10\nmul.i.v\nadd.v.v\nret.v";
    const std::vector<Case> cases = {
        {"a loop filling an array", loop, 6 + 2 * 10, nullptr},
        {"a shared array", shared, 1 + 90, nullptr},
        {"past the end", ".local a\n" + NewArray("a", 2) + StoreAt("a", 5, Num(4)) + ReadAt("a", 5) + "ret.v", 4,
         nullptr},
        {"a string element", ".local a\n" + NewArray("a", 2) + StoreAt("a", 1, kMadeText) + ReadAt("a", 1) + "ret.v",
         NAN, "text"},
    };
    RunCases(cases);
}

// switch (v) { case 1: ... case 2: ... } as compiled: the value copied for
// each case's test and popped at the end; a value of another kind, and a
// value just computed.
TEST_F(VMHeldValuesTest, SwitchTestsOfEveryKindOfValue) {
    auto switchOn = [](const std::string& value) {
        return value +
               "dup.v 0\npushi.e 1\ncmp.i.v eq\nbt one\n"
               "dup.v 0\npush.d 2.5\ncmp.d.v eq\nbt two\n"
               "dup.v 0\npushi.e 3\ncmp.i.v eq\nbt three\nb none\n"
               "one:\npopz.v\npushi.e 10\nconv.i.v\nret.v\n"
               "two:\npopz.v\npushi.e 20\nconv.i.v\nret.v\n"
               "three:\npopz.v\npushi.e 30\nconv.i.v\nret.v\n"
               "none:\npopz.v\npushi.e 40\nconv.i.v\nret.v";
    };
    const std::vector<Case> cases = {
        {"the first case", switchOn(Num(1)), 10, nullptr},
        {"a real constant", switchOn(Num(2.5)), 20, nullptr},
        {"the last case", switchOn(Num(3)), 30, nullptr},
        {"no case", switchOn(Num(4)), 40, nullptr},
        {"a string", switchOn(kMadeText), 40, nullptr},
        {"a value just computed", ".local x\n" + SetLocal("x", 2) + switchOn("push.v local.x\npushi.e 1\nadd.i.v\n"), 30,
         nullptr},
        {"a near value", switchOn(Num(3 + 1e-12)), 30, nullptr},
    };
    RunCases(cases);
}

// Strings of the code's table pushed and compared with variables and with
// each other, every kind of compare, and operands that are no strings.
TEST_F(VMHeldValuesTest, StringConstantsComparedAsTheHandlerComparesThem) {
    // local t = "text" (made at run time); then `"<constant>" <cmp> t` as a 0 or 1
    auto compare = [](const std::string& constant, const char* cmp, const std::string& left = kMadeText) {
        return ".local t\n" + left + "pop.v.v local.t\npush.s \"" + constant + "\"\npush.v local.t\ncmp.v.s " + cmp +
               "\nbf no\npushi.e 1\nconv.i.v\nret.v\nno:\npushi.e 0\nconv.i.v\nret.v";
    };
    const std::vector<Case> cases = {
        {"equal", compare("text", "eq"), 1, nullptr},
        {"not equal", compare("texts", "eq"), 0, nullptr},
        {"ne", compare("other", "ne"), 1, nullptr},
        {"before", compare("tfxt", "lt"), 0, nullptr},
        {"after", compare("tfxt", "gt"), 1, nullptr},
        {"at most", compare("text", "le"), 1, nullptr},
        {"a real against a string", compare("1", "eq", Num(1)), NAN, nullptr},
        {"two constants", "push.s \"ab\"\npush.s \"ab\"\ncmp.s.s eq\nconv.b.v\nret.v", NAN, nullptr},
        {"a constant pushed and kept", ".local t\npush.s \"kept\"\nconv.s.v\npop.v.v local.t\npush.v local.t\nret.v",
         NAN, "kept"},
        {"a switch on strings",
         ".local t\n" + kMadeText + "pop.v.v local.t\npush.v local.t\n"
         "dup.v 0\npush.s \"no\"\ncmp.s.v eq\nbt one\ndup.v 0\npush.s \"text\"\ncmp.s.v eq\nbt two\nb none\n"
         "one:\npopz.v\npushi.e 1\nconv.i.v\nret.v\ntwo:\npopz.v\npushi.e 2\nconv.i.v\nret.v\n"
         "none:\npopz.v\npushi.e 3\nconv.i.v\nret.v",
         2, nullptr},
    };
    RunCases(cases);
}

// scr_deep(m, m + 2, m + 2, ...): twenty arguments, each computed from
// argument0 (a real the loop carries to the push), for the level below:
// four hundred levels outgrow the stack many times over, mostly while a
// computed argument is on its way to the stack.
TEST_F(VMHeldValuesTest, ComputedArgumentsPushedWhileTheStackGrows) {
    std::string deep = "pushbltn.v argument0\npushi.e 0\ncmp.i.v eq\nbf deeper\npushi.e 0\nconv.i.v\nret.v\ndeeper:\n";
    for (int k = 19; k >= 1; --k) deep += "pushbltn.v argument0\npushi.e 1\nadd.i.v\n";
    deep += "pushbltn.v argument0\npushi.e 1\nsub.i.v\ncall.i scr_deep(argc=20)\npushbltn.v argument1\nadd.v.v\nret.v";
    constexpr int kLevels = 400;
    std::string entry;
    for (int k = 19; k >= 1; --k) entry += Num(kLevels + 2);
    entry += Num(kLevels) + "call.i scr_deep(argc=20)\nret.v";
    // (level m returns what the levels below return plus m + 2)
    const Outcome o = Both({"four hundred levels", entry, {{"scr_deep", deep}}});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.value, kLevels * (kLevels + 1) / 2 + 2 * kLevels);
}

}  // namespace
