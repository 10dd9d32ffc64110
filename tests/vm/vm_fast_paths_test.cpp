// The threaded loop's own forms (bitwise operations, array elements, locals
// in slot arrays, scripts in compact frames, globals through their cells,
// built-in calls) against the handlers: every program runs once through the
// threaded loop and once through the debug loop, which dispatches every
// instruction to its handler, and both must give the same value or the same
// error report, call stack included.
#include "vm_both_loops.h"

namespace {

using namespace vm_fast_paths;

TEST_F(VMFastPathsTest, BitwiseOperationsGiveTheHandlersResults) {
    struct Case {
        const char* name;
        std::string code;
        double expected;  // NaN: only the agreement is checked
    };
    const double any = std::nan("");
    const std::vector<Case> cases = {
        {"and", Num(12) + Num(10) + "and.v.v\nret.v", 8},
        {"or of negatives", Num(-12) + Num(3) + "or.v.v\nret.v", -9},
        {"xor of fractions", Num(7.9) + Num(-2.5) + "xor.v.v\nret.v", double(7 ^ -2)},
        {"and with an int right", Num(255) + "pushi.e 15\nand.i.v\nret.v", 15},
        {"or with an int left", "pushi.e 16\n" + Num(1) + "or.v.i\nret.v", 17},
        {"shl of a real", Num(3) + Num(40) + "shl.v.v\nret.v", 3.0 * 1099511627776.0},
        {"shl by 64 wraps", Num(5) + Num(65) + "shl.v.v\nret.v", 10},
        {"shr keeps the sign", Num(-16) + "pushi.e 2\nshr.i.v\nret.v", -4},
        {"unsigned shr", Num(-1) + "pushi.e 60\nshr.i.v unsigned\nret.v", any},
        {"int shl by a real: 32 bits", "pushi.e 1\n" + Num(33) + "shl.v.i\nret.v", 2},
        {"int shl into the sign bit", "pushi.e 1\n" + Num(31) + "shl.v.i\nret.v", -2147483648.0},
        {"int shr by a real", "pushi.e -64\n" + Num(3) + "shr.v.i\nret.v", -8},
        {"neg", Num(5) + "neg.v\nret.v", -5},
        {"neg of zero", Num(0) + "neg.v\nret.v", -0.0},
        {"not", Num(5.7) + "not.v\nret.v", -6},
        {"not of a negative", Num(-1) + "not.v\nret.v", 0},
        {"beyond 2^63 is the handler's", Num(1e19) + Num(1) + "and.v.v\nret.v", any},
        {"NaN is the handler's", Num(std::nan("")) + Num(1) + "or.v.v\nret.v", any},
        {"not of NaN", Num(std::nan("")) + "not.v\nret.v", any},
        {"a string", "push.s \"a\"\nconv.s.v\n" + Num(1) + "and.v.v\nret.v", any},
        {"undefined", "push.v self.nothing_set\n" + Num(1) + "and.v.v\nret.v", any},
        {"a string negated", "push.s \"a\"\nconv.s.v\nneg.v\nret.v", any},
    };
    for (const Case& c : cases) {
        const Outcome o = Both({c.name, c.code, {}});
        if (!std::isnan(c.expected)) {
            EXPECT_EQ(o.error, "") << c.name;
            EXPECT_EQ(o.value, c.expected) << c.name;
            EXPECT_EQ(std::signbit(o.value), std::signbit(c.expected)) << c.name;
        }
    }
}

// `a[i] = v` of local a (target and index on the stack, as user code
// compiles an element).
std::string StoreLocal(const std::string& array, const std::string& index) {
    return "pushi.e -7\npush.v local." + index + "\nconv.v.i\npop.v.v stack.local:" + array + "[]\n";
}
std::string LoadLocal(const std::string& array, const std::string& index) {
    return "pushi.e -7\npush.v local." + index + "\nconv.v.i\npush.v stack.local:" + array + "[]\n";
}
std::string Index2(const std::string& target, const std::string& row, const std::string& column) {
    return "pushi.e " + target + "\npush.v local." + row + "\nconv.v.i\nbreak -1\npush.i 32000\nmul.i.i\npush.v local." +
           column + "\nconv.v.i\nbreak -1\nadd.i.i\n";
}

TEST_F(VMFastPathsTest, ArrayElementsAsTheHandlersReadAndWriteThem) {
    const std::string locals = ".local a\n.local b\n.local i\n.local j\n.local s\n";
    const std::string fill =  // a[0..4] = 10, 11, .. 14
        SetLocal("i", 0) + "fill:\n" + "push.v local.i\npushi.e 10\nadd.i.v\n" + StoreLocal("a", "i") +
        "push.v local.i\npushi.e 1\nadd.i.v\npop.v.v local.i\npush.v local.i\npushi.e 5\ncmp.i.v lt\nbt fill\n";
    const std::vector<Program> cases = {
        {"read and write", locals + fill + SetLocal("i", 3) + LoadLocal("a", "i") + "ret.v", {}},
        {"the sum of a loop", locals + fill + SetLocal("s", 0) + SetLocal("i", 0) + "sum:\npush.v local.s\n" +
                                  LoadLocal("a", "i") + "add.v.v\npop.v.v local.s\n" +
                                  "push.v local.i\npushi.e 1\nadd.i.v\npop.v.v local.i\npush.v local.i\npushi.e 5\n"
                                  "cmp.i.v lt\nbt sum\npush.v local.s\nret.v",
         {}},
        {"a fractional index truncates", locals + fill + SetLocal("i", 2.9) + LoadLocal("a", "i") + "ret.v", {}},
        {"past the end", locals + fill + SetLocal("i", 5) + LoadLocal("a", "i") + "ret.v", {}},
        {"a negative index", locals + fill + SetLocal("i", -1) + LoadLocal("a", "i") + "ret.v", {}},
        {"a written element past the end grows the row",
         locals + fill + SetLocal("i", 9) + Num(7) + StoreLocal("a", "i") + SetLocal("i", 7) + LoadLocal("a", "i") +
             "ret.v",
         {}},
        {"an index of a string", locals + fill + "push.s \"x\"\nconv.s.v\npop.v.v local.i\n" + LoadLocal("a", "i") +
                                     "ret.v",
         {}},
        {"not an array", locals + SetLocal("a", 4) + SetLocal("i", 0) + LoadLocal("a", "i") + "ret.v", {}},
        {"an unset array", locals + SetLocal("i", 0) + LoadLocal("a", "i") + "ret.v", {}},
        // b = a shares the array; writing b copies it, a keeps its value
        {"copy on write", locals + fill + "push.v local.a\npop.v.v local.b\n" + SetLocal("i", 1) + Num(99) +
                              StoreLocal("b", "i") + LoadLocal("a", "i") + LoadLocal("b", "i") + "add.v.v\nret.v",
         {}},
        // the owner writes in place: a's write is seen through b
        {"the owner writes in place", locals + fill + "push.v local.a\npop.v.v local.b\n" + SetLocal("i", 1) +
                                          Num(99) + StoreLocal("a", "i") + LoadLocal("b", "i") + "ret.v",
         {}},
        {"a string element", locals + fill + SetLocal("i", 2) + "push.s \"t\"\nconv.s.v\n" + StoreLocal("a", "i") +
                                 LoadLocal("a", "i") + "ret.v",
         {}},
        // rows of arrays: b[0] = a; var r = b[0]; r[1] = 5 (a copy); a[1] + r[1]
        {"rows of arrays", locals + ".local r\n" + fill + SetLocal("i", 0) + "push.v local.a\n" + StoreLocal("b", "i") +
                               LoadLocal("b", "i") + "pop.v.v local.r\n" + SetLocal("j", 1) + Num(5) +
                               StoreLocal("r", "j") + LoadLocal("a", "j") + LoadLocal("r", "j") + "add.v.v\nret.v",
         {}},
        // 2D: a[i, j] = i * 100 + j over 3 x 4, then a[2, 3] + a[1, 0]
        {"two dimensions",
         locals + SetLocal("i", 0) + "rows:\n" + SetLocal("j", 0) + "cols:\n" +
             "push.v local.i\npushi.e 100\nmul.i.v\npush.v local.j\nadd.v.v\n" + Index2("-7", "i", "j") +
             "pop.v.v stack.local:a[]\n" + "push.v local.j\npushi.e 1\nadd.i.v\npop.v.v local.j\n" +
             "push.v local.j\npushi.e 4\ncmp.i.v lt\nbt cols\n" +
             "push.v local.i\npushi.e 1\nadd.i.v\npop.v.v local.i\npush.v local.i\npushi.e 3\ncmp.i.v lt\nbt rows\n" +
             SetLocal("i", 2) + SetLocal("j", 3) + Index2("-7", "i", "j") + "push.v stack.local:a[]\n" +
             SetLocal("i", 1) + SetLocal("j", 0) + Index2("-7", "i", "j") + "push.v stack.local:a[]\nadd.v.v\nret.v",
         {}},
        {"2D column out of the check", locals + fill + SetLocal("i", 0) + SetLocal("j", 32000) +
                                           Index2("-7", "i", "j") + "push.v stack.local:a[]\nret.v",
         {}},
        {"2D negative row", locals + fill + SetLocal("i", -1) + SetLocal("j", 0) + Index2("-7", "i", "j") +
                                "push.v stack.local:a[]\nret.v",
         {}},
        {"2D row past the rows", locals + fill + SetLocal("i", 4) + SetLocal("j", 0) + Index2("-7", "i", "j") +
                                     "push.v stack.local:a[]\nret.v",
         {}},
        // self's and the global's arrays
        {"self's array", locals + SetLocal("i", 2) + Num(8) + "pushi.e -1\npush.v local.i\nconv.v.i\n"
                                                                "pop.v.v stack.arr[]\n" +
                             "pushi.e -1\npush.v local.i\nconv.v.i\npush.v stack.arr[]\nret.v",
         {}},
        {"the global's array", locals + SetLocal("i", 1) + Num(6) + "pushi.e -5\npush.v local.i\nconv.v.i\n"
                                                                    "pop.v.v stack.glob:garr[]\n" +
                                   "pushi.e -5\npush.v local.i\nconv.v.i\npush.v stack.glob:garr[]\n" + Num(1) +
                                   "pushi.e -5\npush.v local.i\nconv.v.i\npop.v.v stack.glob:garr[]\n"
                                   "pushi.e -5\npush.v local.i\nconv.v.i\npush.v stack.glob:garr[]\nadd.v.v\nret.v",
         {},
         {"garr"}},
        {"the target in the word", locals + fill + SetLocal("i", 4) + "push.v local.i\nconv.v.i\npush.v local.a[]\nret.v",
         {}},
    };
    for (const Program& p : cases) Both(p);
    // A few values, not only agreement.
    EXPECT_EQ(Both(cases[0]).value, 13);
    EXPECT_EQ(Both(cases[1]).value, 60);
    EXPECT_EQ(Both(cases[9]).value, 11 + 99);
    EXPECT_EQ(Both(cases[10]).value, 99);
    EXPECT_EQ(Both(cases[12]).value, 11 + 5);
    EXPECT_EQ(Both(cases[13]).value, 203 + 100);
    EXPECT_NE(Both(cases[3]).error.find("out of range"), std::string::npos);
    EXPECT_NE(Both(cases[14]).error.find("Array index must be < 32000"), std::string::npos);
}

// `x[i] += v`, `x[i]++` and `o.f -= v` as user code compiles an update: the
// place pushed once and copied (dup.i), read, and the new value stored over
// it with the value on top (pop.i.v).
std::string Update(const std::string& target, const std::string& array, const std::string& index,
                   const std::string& right, const char* op, const char* store = "pop.i.v") {
    return "pushi.e " + target + "\npush.v local." + index + "\nconv.v.i\nbreak -1\ndup.i 1\npush.v stack." + array +
           "[]\n" + right + op + "\n" + store + " stack." + array + "[]\n";
}
std::string UpdateField(const std::string& instance, const std::string& right, const char* op,
                        const std::string& field = "f") {
    return "pushi.e " + instance + "\ndup.i 0\npush.v stack." + field + "\n" + right + op + "\npop.i.v stack." + field +
           "\n";
}

TEST_F(VMFastPathsTest, UpdatesAsTheHandlersRunThem) {
    const std::string locals = ".local a\n.local b\n.local i\n";
    const std::string fill =  // a[0..4] = 10, 11, .. 14
        SetLocal("i", 0) + "fill:\n" + "push.v local.i\npushi.e 10\nadd.i.v\n" + StoreLocal("a", "i") +
        "push.v local.i\npushi.e 1\nadd.i.v\npop.v.v local.i\npush.v local.i\npushi.e 5\ncmp.i.v lt\nbt fill\n";
    const std::string readA3 = SetLocal("i", 3) + LoadLocal("a", "i") + "ret.v";
    const std::string one = "push.e 1\n";
    const std::vector<Program> cases = {
        {"a[i] += 2.5", locals + fill + SetLocal("i", 3) + Update("-7", "local:a", "i", Num(2.5), "add.v.v") + readA3},
        {"a[i]++", locals + fill + SetLocal("i", 3) + Update("-7", "local:a", "i", one, "add.i.v") + readA3},
        {"a[i] -= 1, the constant an int", locals + fill + SetLocal("i", 3) +
                                                Update("-7", "local:a", "i", "pushi.e 1\n", "sub.i.v") + readA3},
        {"a[i] *= a[i]", locals + fill + SetLocal("i", 3) +
                             Update("-7", "local:a", "i", LoadLocal("a", "i"), "mul.v.v") + readA3},
        {"an int stored over the element", locals + fill + SetLocal("i", 3) + "pushi.e -7\npush.v local.i\nconv.v.i\n"
                                                                          "break -1\npushi.e 7\npop.i.i stack.local:a[]\n" +
                                               readA3},
        {"a fractional index truncates", locals + fill + SetLocal("i", 3.9) +
                                             Update("-7", "local:a", "i", Num(2.5), "add.v.v") + readA3},
        {"past the end", locals + fill + SetLocal("i", 5) + Update("-7", "local:a", "i", one, "add.i.v") + readA3},
        {"a negative index", locals + fill + SetLocal("i", -1) + Update("-7", "local:a", "i", one, "add.i.v") + readA3},
        {"an index past the check", locals + fill + SetLocal("i", 32000) +
                                        Update("-7", "local:a", "i", one, "add.i.v") + readA3},
        {"an index of a string", locals + fill + "push.s \"x\"\nconv.s.v\npop.v.v local.i\n" +
                                     Update("-7", "local:a", "i", one, "add.i.v") + readA3},
        {"not an array", locals + SetLocal("a", 4) + SetLocal("i", 0) + Update("-7", "local:a", "i", one, "add.i.v") +
                             "push.v local.a\nret.v"},
        {"an unset array", locals + SetLocal("i", 0) + Update("-7", "local:a", "i", one, "add.i.v") +
                               "push.v local.a\nret.v"},
        // b = a shares the array; b's update copies it, a keeps its value
        {"copy on write", locals + fill + "push.v local.a\npop.v.v local.b\n" + SetLocal("i", 1) +
                              Update("-7", "local:b", "i", Num(100), "add.v.v") + LoadLocal("a", "i") +
                              LoadLocal("b", "i") + "add.v.v\nret.v"},
        {"a string element joined", locals + fill + SetLocal("i", 2) + "push.s \"t\"\nconv.s.v\n" +
                                        StoreLocal("a", "i") + Update("-7", "local:a", "i", "push.s \"u\"\nconv.s.v\n",
                                                                      "add.v.v") +
                                        LoadLocal("a", "i") + "ret.v"},
        {"a string element and a real", locals + fill + SetLocal("i", 2) + "push.s \"t\"\nconv.s.v\n" +
                                            StoreLocal("a", "i") + Update("-7", "local:a", "i", one, "add.i.v") +
                                            LoadLocal("a", "i") + "ret.v"},
        {"self's array", locals + SetLocal("i", 2) + Num(8) +
                             "pushi.e -1\npush.v local.i\nconv.v.i\npop.v.v stack.arr[]\n" +
                             Update("-1", "arr", "i", Num(0.5), "add.v.v") +
                             "pushi.e -1\npush.v local.i\nconv.v.i\npush.v stack.arr[]\nret.v"},
        {"the global's array", locals + SetLocal("i", 1) + Num(6) +
                                   "pushi.e -5\npush.v local.i\nconv.v.i\npop.v.v stack.glob:garr[]\n" +
                                   Update("-5", "glob:garr", "i", one, "sub.i.v") +
                                   "pushi.e -5\npush.v local.i\nconv.v.i\npush.v stack.glob:garr[]\nret.v",
         {},
         {"garr"}},
        {"self's variable", Num(40) + "pushi.e -1\npop.v.v stack.f\n" + UpdateField("-1", Num(2), "sub.v.v") +
                                "pushi.e -1\npush.v stack.f\nret.v"},
        {"self's variable holding a string", "push.s \"s\"\nconv.s.v\npushi.e -1\npop.v.v stack.f\n" +
                                                 UpdateField("-1", "push.s \"t\"\nconv.s.v\n", "add.v.v") +
                                                 "pushi.e -1\npush.v stack.f\nret.v"},
        {"no instance", UpdateField("-4", Num(2), "add.v.v") + "pushi.e 0\nconv.i.v\nret.v"},
    };
    for (const Program& p : cases) Both(p);
    // A few values, not only agreement.
    EXPECT_EQ(Both(cases[0]).value, 15.5);
    EXPECT_EQ(Both(cases[1]).value, 14);
    EXPECT_EQ(Both(cases[2]).value, 12);
    EXPECT_EQ(Both(cases[3]).value, 169);
    EXPECT_EQ(Both(cases[4]).value, 7);
    EXPECT_EQ(Both(cases[5]).value, 15.5);
    EXPECT_EQ(Both(cases[12]).value, 11 + 111);
    EXPECT_EQ(Both(cases[13]).text, "tu");
    EXPECT_EQ(Both(cases[15]).value, 8.5);
    EXPECT_EQ(Both(cases[16]).value, 5);
    EXPECT_EQ(Both(cases[17]).value, 38);
    EXPECT_EQ(Both(cases[18]).text, "st");
    EXPECT_NE(Both(cases[6]).error, "");
    EXPECT_NE(Both(cases[8]).error.find("Array index must be < 32000"), std::string::npos);
    EXPECT_NE(Both(cases[14]).error, "");
    EXPECT_NE(Both(cases[19]).error, "");
}

// cmp.v.v of two variable entries holding strings (`state == "idle"` with
// both sides variables) for every kind, against the handlers; a string
// against a number or undefined stays the handler's.
TEST_F(VMFastPathsTest, StringVariablesCompareAsTheHandlerCompares) {
    const std::string locals = ".local a\n.local b\n";
    const auto set = [](const char* name, const std::string& value) { return value + "pop.v.v local." + name + "\n"; };
    const auto str = [](const char* text) { return std::string("push.s \"") + text + "\"\nconv.s.v\n"; };
    struct Pair {
        const char* name;
        std::string a, b;
    };
    const std::vector<Pair> pairs = {
        {"apple, banana", str("apple"), str("banana")},
        {"banana, apple", str("banana"), str("apple")},
        {"equal texts", str("idle"), str("idle")},
        {"a prefix", str("ab"), str("abc")},
        {"empty", str(""), str("x")},
        {"a string and a number", str("3"), Num(3)},
        {"a number and a string", Num(3), str("3")},
        {"a string and undefined", str("x"), Num(0) + Num(0) + "call.i array_get(argc=2)\n"},
    };
    for (const Pair& pair : pairs) {
        for (const char* kind : {"lt", "le", "eq", "ne", "ge", "gt"}) {
            const std::string name = std::string(pair.name) + " " + kind;
            // (the left a call's result, as `string_copy(s, i, 8) == wanted` leaves it)
            const std::string code = locals + set("a", pair.a) + set("b", pair.b) +
                                     "pushloc.v local.a\npushloc.v local.b\ncmp.v.v " + kind + "\nconv.i.v\nret.v";
            const Outcome o = Both({name.c_str(), code});
            EXPECT_EQ(o.error, "") << name;
        }
    }
    const auto eq = [&](const Pair& p) {
        return Both({p.name, locals + set("a", p.a) + set("b", p.b) +
                                 "pushloc.v local.a\npushloc.v local.b\ncmp.v.v eq\nconv.i.v\nret.v"})
            .value;
    };
    EXPECT_EQ(eq(pairs[0]), 0);
    EXPECT_EQ(eq(pairs[2]), 1);
}

// Built-in variables of the instance the stack names (`o.x += v`, `o.x = v`):
// number fields written as their setters write them, the rest (a string, a
// field only a setter knows, no instance) as the handlers run them.
TEST_F(VMFastPathsTest, BuiltInsOfTheInstanceTheStackNames) {
    const std::vector<std::string> builtins = {"x", "y", "image_xscale", "sprite_index", "id"};
    const auto read = [](const char* target, const char* field) {
        return std::string("pushi.e ") + target + "\npush.v stack." + field + "\n";
    };
    const auto store = [](const char* target, const char* field) {
        return std::string("pushi.e ") + target + "\npop.v.v stack." + field + "\n";
    };
    const std::vector<Program> cases = {
        {"self.x += 2.5", Num(4) + store("-1", "x") + UpdateField("-1", Num(2.5), "add.v.v", "x") + read("-1", "x") +
                              "ret.v", {}, {}, builtins},
        {"other.y -= 1", Num(4) + store("-2", "y") + UpdateField("-2", "push.e 1\n", "sub.i.v", "y") +
                             read("-2", "y") + "ret.v", {}, {}, builtins},
        {"self.x = 7 through the stack", Num(7) + store("-1", "x") + read("-1", "x") + "ret.v", {}, {}, builtins},
        {"image_xscale *= 3", Num(2) + store("-1", "image_xscale") +
                                  UpdateField("-1", Num(3), "mul.v.v", "image_xscale") + read("-1", "image_xscale") +
                                  "ret.v", {}, {}, builtins},
        {"a string into x", "push.s \"s\"\nconv.s.v\n" + store("-1", "x") + read("-1", "x") + "ret.v", {}, {}, builtins},
        {"sprite_index set", Num(-1) + store("-1", "sprite_index") + read("-1", "sprite_index") + "ret.v", {}, {},
         builtins},
        {"id is read-only", Num(5) + store("-1", "id") + "pushi.e 0\nconv.i.v\nret.v", {}, {}, builtins},
        {"no instance", UpdateField("-4", Num(2), "add.v.v", "x") + "pushi.e 0\nconv.i.v\nret.v", {}, {}, builtins},
    };
    for (const Program& p : cases) Both(p);
    EXPECT_EQ(Both(cases[0]).value, 6.5);
    EXPECT_EQ(Both(cases[1]).value, 3);
    EXPECT_EQ(Both(cases[2]).value, 7);
    EXPECT_EQ(Both(cases[3]).value, 6);
    EXPECT_NE(Both(cases[6]).error, "");
    EXPECT_NE(Both(cases[7]).error, "");
}

// scr_depth(n, acc): locals made and read at every level, the sum of the
// levels returned; at level 0 the check of argument_count and argument[].
const char* kDepth =
    ".local here\n.local t\n"
    "pushbltn.v argument0\npushi.e 10\nmul.i.v\npop.v.v local.here\n"
    "pushbltn.v argument0\npushi.e 0\ncmp.i.v eq\nbf deeper\n"
    "pushbltn.v argument_count\npushi.e 100\nmul.i.v\npushi.e -1\npushi.e 1\npush.v stack.argument[]\nadd.v.v\n"
    "push.v local.here\nadd.v.v\nret.v\n"
    "deeper:\n"
    "pushbltn.v argument1\npush.v local.here\nadd.v.v\n"
    "pushbltn.v argument0\npushi.e 1\nsub.i.v\n"
    "call.i scr_depth(argc=2)\npop.v.v local.t\n"
    "push.v local.t\npush.v local.here\nadd.v.v\nret.v";

// scr_fail(n): reads an unset local at depth 0, through frames with locals.
const char* kFail =
    ".local x\n.local y\n"
    "pushbltn.v argument0\npushi.e 0\ncmp.i.v eq\nbf deeper\n"
    "push.v local.y\nret.v\n"
    "deeper:\npushi.e 1\npop.v.i local.x\n"
    "pushbltn.v argument0\npushi.e 1\nsub.i.v\ncall.i scr_fail(argc=1)\nret.v";

TEST_F(VMFastPathsTest, ScriptsWithLocalsGiveTheHandlersResultsAndReports) {
    const Program depth{"depth", "pushi.e 7\nconv.i.v\npushi.e 4\nconv.i.v\ncall.i scr_depth(argc=2)\nret.v",
                        {{"scr_depth", kDepth}}};
    EXPECT_EQ(Both(depth).value, 407);
    const Outcome failed = Both({"fail", "pushi.e 3\nconv.i.v\ncall.i scr_fail(argc=1)\nret.v", {{"scr_fail", kFail}}});
    EXPECT_NE(failed.error.find("not set before reading"), std::string::npos) << failed.error;
    EXPECT_NE(failed.error.find("scr_fail"), std::string::npos) << failed.error;
    // The interpreter's calls leave their Locals in its pool, and the game's
    // end empties it.
    EXPECT_GT(VM_LocalsPoolCount(), 0);
    VM_ReleaseLocalsPool();
    EXPECT_EQ(VM_LocalsPoolCount(), 0);
}

// A local, an instance's and a global variable compared with a constant
// string and the branch taken on it, each comparison kind and both branch
// senses, twice through a loop (the constant's record is made by the first
// pass): a variable holding a string before, after and equal to the
// constant, a longer one, and a real (which the instructions compare one by
// one), against the handlers.
TEST_F(VMFastPathsTest, VariablesAgainstConstantStringsGiveTheHandlersResults) {
    const char* const kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
    struct Value {
        std::string set;  // pushes the value
        int order;        // its text against "m" (2: no text)
    };
    const Value values[] = {
        {"push.s \"a\"\nconv.s.v\n", -1}, {"push.s \"m\"\nconv.s.v\n", 0}, {"push.s \"z\"\nconv.s.v\n", 1},
        {"push.s \"mm\"\nconv.s.v\n", 1},  {Num(5), 2},
    };
    for (const char* place : {"local.v", "self.v", "global.v"}) {
        for (int kind = 0; kind < 6; ++kind) {
            for (const char* branch : {"bt", "bf"}) {
                for (const Value& v : values) {
                    const std::string name = std::string(place) + " " + kinds[kind] + " " + branch + " " + v.set;
                    const std::string entry =
                        v.set + "pop.v.v " + place + "\n" + SetLocal("s", 0) + SetLocal("i", 0) +
                        "top:\npush.v local.i\npushi.e 2\ncmp.i.v lt\nbf done\n"
                        "push.v local.s\npushi.e 2\nmul.i.v\npop.v.v local.s\n"
                        "push.v " + place + "\npush.s \"m\"\ncmp.s.v " + kinds[kind] + "\n" + branch + " yes\nb next\n"
                        "yes:\npush.v local.s\npushi.e 1\nadd.i.v\npop.v.v local.s\n"
                        "next:\npush.v local.i\npushi.e 1\nadd.i.v\npop.v.v local.i\nb top\n"
                        "done:\npush.v local.s\nret.v";
                    const Outcome o = Both({name.c_str(), entry, {}, {"v"}});
                    if (v.order == 2) continue;
                    const int c = v.order;
                    const bool truth = kind == 0 ? c < 0 : kind == 1 ? c <= 0 : kind == 2 ? c == 0
                                     : kind == 3 ? c != 0 : kind == 4 ? c >= 0 : c > 0;
                    const bool taken = std::string(branch) == "bt" ? truth : !truth;
                    EXPECT_EQ(o.value, taken ? 3 : 0) << name;
                }
            }
        }
    }
}

// script_execute at one site through a loop: the script of each index (the
// site keeps the last one's callee), one without arguments after the index,
// an index that is no whole real or no script, and an error deep down,
// against the handlers: the same results and the same reports, call stack
// included. (Scripts 0, 1 and 2 are scr_one, scr_ten and scr_seven.)
TEST_F(VMFastPathsTest, ScriptExecuteGivesTheHandlersResultsAndReports) {
    const std::vector<std::pair<std::string, std::string>> scripts = {
        {"scr_one", "pushbltn.v argument0\npushi.e 1\nadd.i.v\nret.v"},
        {"scr_ten", "pushbltn.v argument0\npushi.e 10\nadd.i.v\nret.v"},
        {"scr_seven", "pushbltn.v argument_count\npushi.e 7\nadd.i.v\nret.v"},
        {"scr_fail", kFail},
    };
    // s = script_execute(index, s) four times, then + script_execute(2)
    auto loop = [](const std::string& index) {
        return SetLocal("s", 0) + SetLocal("i", 0) +
               "top:\npush.v local.i\npushi.e 4\ncmp.i.v lt\nbf done\n"
               "push.v local.s\n" + index + "call.i #499999(argc=2)\npop.v.v local.s\n"
               "push.v local.i\npushi.e 1\nadd.i.v\npop.v.v local.i\nb top\n"
               "done:\npush.v local.s\n" + Num(2) + "call.i #499999(argc=1)\nadd.v.v\nret.v";
    };
    EXPECT_EQ(Both({"alternating", loop("push.v local.i\npushi.e 2\nmod.i.v\n"), scripts}).value, 22 + 7);
    EXPECT_EQ(Both({"one script", loop(Num(1)), scripts}).value, 40 + 7);
    Both({"not whole", loop(Num(0.5)), scripts});
    Both({"a string", loop("push.s \"1\"\nconv.s.v\n"), scripts});
    const Outcome none = Both({"no script", loop(Num(9)), scripts});
    EXPECT_NE(none.error.find("non-existent script"), std::string::npos) << none.error;
    const Outcome failed = Both({"fail", Num(3) + Num(3) + "call.i #499999(argc=2)\nret.v", scripts});
    EXPECT_NE(failed.error.find("scr_fail"), std::string::npos) << failed.error;
}

// A call's Locals comes from the pool as the last call left it: each of its
// variables must read as never set, also where the last call held strings
// and where the pooled array had to grow for more variables.
// scr_fill: three locals holding a string, a real and a string.
const char* kFill =
    ".local a\n.local b\n.local c\n"
    "push.s \"left\"\nconv.s.v\npop.v.v local.a\npushi.e 5\npop.v.i local.b\n"
    "push.s \"over\"\nconv.s.v\npop.v.v local.c\npush.v local.b\nret.v";

TEST_F(VMFastPathsTest, PooledLocalsReadAsNeverSet) {
    const std::string peek = ".local p\n.local q\n.local r\n.local s\n.local t\n";
    struct Case {
        const char* name;
        std::string body;
        double value;  // when no error is expected
        bool unsetError;
    };
    const Case cases[] = {
        {"a reused slot that held a string", peek + "push.v local.p\nret.v", 0, true},
        {"a reused slot that held a real", peek + "push.v local.q\nret.v", 0, true},
        {"a slot past the last call's array", peek + "push.v local.t\nret.v", 0, true},
        {"slots written again", peek + "pushi.e 2\npop.v.i local.r\npushi.e 3\npop.v.i local.t\n"
                                       "push.v local.r\npush.v local.t\nmul.v.v\nret.v",
         6, false},
    };
    for (const Case& c : cases) {
        const Program program{c.name,
                              "call.i scr_fill(argc=0)\npopz.v\ncall.i scr_fill(argc=0)\n"
                              "call.i scr_peek(argc=0)\nadd.v.v\nret.v",
                              {{"scr_fill", kFill}, {"scr_peek", c.body}}};
        const Outcome o = Both(program);
        if (c.unsetError) {
            EXPECT_NE(o.error.find("not set before reading"), std::string::npos) << c.name << ": " << o.error;
        } else {
            EXPECT_EQ(o.error, "") << c.name;
            EXPECT_EQ(o.value, 5 + c.value) << c.name;
        }
    }
}

// Scripts called inside `repeat`, whose count is a 4-byte entry under the
// arguments: the callee's arguments and locals read as pushed, its value
// lands where the round expects it (the count below it intact), and an
// error deep inside reports as it does anywhere.
TEST_F(VMFastPathsTest, ScriptsCalledInsideRepeatRunAsAnywhere) {
    auto rounds = [](const std::string& call) {
        return ".local s\n" + SetLocal("s", 0) + "pushi.e 3\ndup.i 0\npushi.e 0\ncmp.i.i le\nbt end\ntop:\n"
               "push.v local.s\n" + call + "add.v.v\npop.v.v local.s\n"
               "push.i 1\nsub.i.i\ndup.i 0\nconv.i.b\nbt top\nend:\npopz.i\npushloc.v local.s\nret.v\n";
    };
    struct Case {
        const char* name;
        std::string call;
        std::pair<std::string, std::string> script;
        double expected;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"two arguments, two locals, four frames deep",
         "pushi.e 7\nconv.i.v\npushi.e 4\nconv.i.v\ncall.i scr_depth(argc=2)\n", {"scr_depth", kDepth}, 3 * 407,
         ""},
        {"no arguments, three locals", "call.i scr_fill(argc=0)\n", {"scr_fill", kFill}, 3 * 5, ""},
        {"an error three frames down", "pushi.e 3\nconv.i.v\ncall.i scr_fail(argc=1)\n", {"scr_fail", kFail}, 0,
         "not set before reading"},
    };
    for (const Case& c : cases) {
        const Outcome o = Both({c.name, rounds(c.call), {c.script}});
        if (*c.error == '\0') {
            EXPECT_EQ(o.error, "") << c.name;
            EXPECT_EQ(o.value, c.expected) << c.name;
        } else {
            EXPECT_NE(o.error.find(c.error), std::string::npos) << c.name << ": " << o.error;
            EXPECT_NE(o.error.find(c.script.first), std::string::npos) << c.name << ": " << o.error;
        }
    }
}

// scr_rec(n): a real and a string local at every level, both read after the
// deeper call returns; level 0 returns 100, or (scr_rec_general) reads the
// call stack (which completes every level's frame) and adds scr_leaf(5)
// twice from inside a repeat.
std::string RecursionWithLocals(const std::string& self, bool generalCallAtZero) {
    const std::string atZero =
        generalCallAtZero
            ? "call.i debug_get_callstack(argc=0)\npopz.v\n"
              "pushi.e 2\ndup.i 0\npushi.e 0\ncmp.i.i le\nbt end\ntop:\n"
              "push.v local.a\npushi.e 5\nconv.i.v\ncall.i scr_leaf(argc=1)\nadd.v.v\npop.v.v local.a\n"
              "push.i 1\nsub.i.i\ndup.i 0\nconv.i.b\nbt top\nend:\npopz.i\n"
              "push.v local.a\npushi.e 100\nconv.i.v\nadd.v.v\npushi.e 100\nconv.i.v\nsub.v.v\nret.v\n"
            : "pushi.e 100\nconv.i.v\nret.v\n";
    return ".local a\n.local s\n"
           "pushbltn.v argument0\npushi.e 3\nmul.i.v\npop.v.v local.a\n"
           "push.s \"x\"\nconv.s.v\npop.v.v local.s\n"
           "pushbltn.v argument0\npushi.e 0\ncmp.i.v eq\nbf deeper\n" +
           atZero +
           "deeper:\n"
           "pushbltn.v argument0\npushi.e 1\nsub.i.v\ncall.i " + self + "(argc=1)\n"
           "push.v local.a\nadd.v.v\n"
           "push.v local.s\npush.s \"x\"\nconv.s.v\ncmp.v.v eq\nconv.b.v\nadd.v.v\nret.v";
}
const char* kLeaf = ".local y\npushbltn.v argument0\npushi.e 10\nmul.i.v\npop.v.v local.y\npush.v local.y\nret.v";

// Deep recursion grows the VM stack under frames that keep their variables,
// and a general call at the bottom has every level's variables taken into
// objects: each level still reads what it stored.
TEST_F(VMFastPathsTest, RecursionKeepsEachLevelsLocals) {
    struct Case {
        const char* name;
        int depth;
        bool generalCallAtZero;
    };
    const std::vector<Case> cases = {
        {"five levels", 5, false},
        {"five levels, a general call at the bottom", 5, true},
        {"three hundred levels (the stack grows)", 300, false},
        {"three hundred levels, a general call at the bottom", 300, true},
    };
    for (const Case& c : cases) {
        const std::string self = c.generalCallAtZero ? "scr_rec_general" : "scr_rec";
        const Program program{c.name,
                              "pushi.e " + std::to_string(c.depth) + "\nconv.i.v\ncall.i " + self + "(argc=1)\nret.v",
                              {{self, RecursionWithLocals(self, c.generalCallAtZero)}, {"scr_leaf", kLeaf}}};
        const Outcome o = Both(program);
        // Each level adds 3 times its depth and 1 for its string; the bottom
        // 100, or the two leaf calls' 50 each.
        const double levels = 3.0 * c.depth * (c.depth + 1) / 2 + c.depth;
        EXPECT_EQ(o.error, "") << c.name;
        EXPECT_EQ(o.value, levels + 100) << c.name;
    }
}

// scr_wide(n, ...69 more): pushes 70 arguments for its next level, storing 9
// into its local halfway through them; deep enough, those pushes grow the
// VM stack under the running frame's variables. Each level adds what its
// local holds after the deeper call: 9, the store made among the pushes.
TEST_F(VMFastPathsTest, StoresBetweenPushesThatGrowTheStackStay) {
    auto zeros = [](int n) {
        std::string pushes;
        for (int i = 0; i < n; ++i) pushes += "pushi.e 0\nconv.i.v\n";
        return pushes;
    };
    const std::string wide = ".local a\n"
                             "pushbltn.v argument0\npushi.e 3\nmul.i.v\npop.v.v local.a\n"
                             "pushbltn.v argument0\npushi.e 0\ncmp.i.v eq\nbf deeper\n"
                             "pushi.e 100\nconv.i.v\nret.v\n"
                             "deeper:\n" + zeros(35) + "pushi.e 9\nconv.i.v\npop.v.v local.a\n" + zeros(34) +
                             "pushbltn.v argument0\npushi.e 1\nsub.i.v\ncall.i scr_wide(argc=70)\n"
                             "push.v local.a\nadd.v.v\nret.v";
    for (const int depth : {1, 12, 40}) {
        std::string entry = zeros(69);
        entry += "pushi.e " + std::to_string(depth) + "\nconv.i.v\ncall.i scr_wide(argc=70)\nret.v";
        const Outcome o = Both({"wide", entry, {{"scr_wide", wide}}});
        EXPECT_EQ(o.error, "") << depth;
        EXPECT_EQ(o.value, 100 + 9 * depth) << depth;
    }
}

// Values computed one after the other and left on the stack (a computed
// real pushed for the next operation, a computed int pushed as an index
// is), many more than the stack holds at first, then a constant pushed (a
// push that grows the stack where it finds it short, moving what lies in
// it), and all of them summed.
TEST_F(VMFastPathsTest, ComputedValuesPushedPastTheStacksRoomGrowIt) {
    struct Case {
        const char* name;
        int count;
        const char* each;  // computes a + k (k the constant below)
        const char* sum;   // adds the two on top
        const char* last;  // pushes a 0
        const char* finish;
    };
    const Case cases[] = {
        {"reals", 2500, "add.i.v\n", "add.v.v\n", "push.d 0\nconv.d.v\n", "ret.v"},
        {"ints", 6000, "add.i.v\nconv.v.i\n", "add.i.i\n", "pushi.e 0\n", "conv.i.v\nret.v"},
    };
    for (const Case& c : cases) {
        std::string code = ".local a\n" + SetLocal("a", 1);
        double expected = 0;
        for (int k = 0; k < c.count; ++k) {
            code += "pushloc.v local.a\npushi.e " + std::to_string(k % 7) + "\n" + c.each;
            expected += 1 + k % 7;
        }
        code += c.last;
        for (int k = 0; k < c.count; ++k) code += c.sum;
        code += c.finish;
        const Outcome o = Both({c.name, code});
        EXPECT_EQ(o.error, "") << c.name;
        EXPECT_EQ(o.value, expected) << c.name;
    }
}

// What a call's locals hold is released when the call ends: a string or an
// array a local held is left with one reference, the result's, once the
// call has returned it (a local not released would keep a second one).
// Each script sets a real, a string, a real and an array in that order, so
// held values lie behind plain ones; the string is made by a join, so that
// nothing else holds it.
const char* kHold =
    ".local r\n.local s\n.local t\n.local u\n"
    "pushi.e 1\npop.v.i local.r\n"
    "push.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
    "pushi.e 2\npop.v.i local.t\n"
    "pushi.e 5\nconv.i.v\npushi.e 3\nconv.i.v\ncall.i array_create(argc=2)\npop.v.v local.u\n";

TEST_F(VMFastPathsTest, WhatLocalsHoldIsReleasedWhenTheCallEnds) {
    const std::string joined = "push.s \"c\"\nconv.s.v\npush.s \"d\"\nconv.s.v\nadd.v.v\n";
    struct Case {
        const char* name;
        std::string entry;
        std::string script;
        uint32_t kind;
    };
    const Case cases[] = {
        {"a string in a local", "call.i scr_hold(argc=0)\nret.v", kHold + std::string("push.v local.s\nret.v"),
         KIND_STRING},
        {"an array in a local", "call.i scr_hold(argc=0)\nret.v", kHold + std::string("push.v local.u\nret.v"),
         KIND_ARRAY},
        {"a string argument taken into a local", joined + "call.i scr_hold(argc=1)\nret.v",
         kHold + std::string("pushbltn.v argument0\npop.v.v local.t\npush.v local.t\nret.v"), KIND_STRING},
        // (a call of its own below the one that returns: the deeper Locals
        // comes back to the pool first)
        {"a string through two calls", "call.i scr_hold(argc=0)\nret.v",
         kHold + std::string("call.i scr_inner(argc=0)\npop.v.v local.s\npush.v local.s\nret.v"), KIND_STRING},
    };
    const std::string inner = kHold + std::string("push.v local.s\nret.v");
    for (const Case& c : cases) {
        for (const bool handlers : {false, true}) {
            int entry = 0;
            LoadProgram({c.name, c.entry, {{"scr_hold", c.script}, {"scr_inner", inner}}}, &entry);
            g_ErrorOccurred = false;
            RValue result = vm_test::Real(0);
            CInstance* const self = NewSelf();
            VM_ExecWith(Code(entry), self, self, &result, nullptr, handlers);
            ASSERT_EQ(LastError(), "") << c.name;
            ASSERT_EQ(RValue_Kind(result), c.kind) << c.name;
            const int32_t references =
                c.kind == KIND_STRING ? result.pRefString->refCount : result.pArray->refCount;
            EXPECT_EQ(references, 1) << c.name << (handlers ? " (handlers)" : " (threaded loop)");
            Release(result);
        }
    }
}

// Script frames entered compactly complete their call-stack records only
// when something reads them: a built-in called deep inside them (which links
// its own record first), a handler of the general path, a script's end
// without a value, and a stack grown under them must all leave the call
// stack, the reports and the values the handlers give.
// scr_where(n): abs(n) at every level, at 0 the call stack joined by "|".
const char* kWhere =
    ".local here\npushbltn.v argument0\npop.v.v local.here\n"
    "push.v local.here\ncall.i abs(argc=1)\npopz.v\n"
    "push.v local.here\npushi.e 0\ncmp.i.v eq\nbf deeper\n"
    "call.i debug_get_callstack(argc=0)\npop.v.v local.here\n"
    "pushi.e -7\npushi.e 0\npush.v stack.local:here[]\n"
    "push.s \"|\"\nconv.s.v\nadd.v.v\npushi.e -7\npushi.e 1\npush.v stack.local:here[]\nadd.v.v\n"
    "push.s \"|\"\nconv.s.v\nadd.v.v\npushi.e -7\npushi.e 2\npush.v stack.local:here[]\nadd.v.v\n"
    "push.s \"|\"\nconv.s.v\nadd.v.v\npushi.e -7\npushi.e 3\npush.v stack.local:here[]\nadd.v.v\n"
    "push.s \"|\"\nconv.s.v\nadd.v.v\npushi.e -7\npushi.e 4\npush.v stack.local:here[]\nadd.v.v\nret.v\n"
    "deeper:\npushbltn.v argument0\npushi.e 1\nsub.i.v\ncall.i scr_where(argc=1)\nret.v";

// scr_bad(n): abs(n) at every level (no Locals), at 0 a built-in's error.
const char* kBad =
    "pushbltn.v argument0\ncall.i abs(argc=1)\npopz.v\n"
    "pushbltn.v argument0\npushi.e 0\ncmp.i.v eq\nbf deeper\n"
    "pushi.e -3\nconv.i.v\ncall.i ds_list_size(argc=1)\nret.v\n"
    "deeper:\npushbltn.v argument0\npushi.e 1\nsub.i.v\ncall.i scr_bad(argc=1)\nret.v";

// scr_text(n): a string joined at every level (the general path's add), at
// 0 an unset local read.
const char* kText =
    ".local s\n.local never\npush.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
    "pushbltn.v argument0\npushi.e 0\ncmp.i.v eq\nbf deeper\npush.v local.never\nret.v\n"
    "deeper:\npushbltn.v argument0\npushi.e 1\nsub.i.v\ncall.i scr_text(argc=1)\nret.v";

// scr_noret(n): recurses and ends without a value (exit), which gives 0.
const char* kNoReturn =
    ".local t\npushbltn.v argument0\npop.v.v local.t\npush.v local.t\npushi.e 0\ncmp.i.v gt\nbf done\n"
    "push.v local.t\npushi.e 1\nsub.i.v\ncall.i scr_noret(argc=1)\npop.v.v local.t\n"
    "done:\nexit.i";

// scr_args(): argument[] past the arguments a call was given.
const char* kArgs = "pushi.e -1\npushi.e 3\npush.v stack.argument[]\nret.v";

TEST_F(VMFastPathsTest, CallStacksOfScriptFramesAreTheHandlersOnes) {
    auto call = [](const std::string& script, int n) {
        return "pushi.e " + std::to_string(n) + "\nconv.i.v\ncall.i " + script + "(argc=1)\nret.v";
    };
    const std::vector<Program> cases = {
        {"a built-in reads the stack three frames deep", call("scr_where", 3), {{"scr_where", kWhere}}},
        {"a built-in's error three frames deep", call("scr_bad", 3), {{"scr_bad", kBad}}},
        {"the general path's add, then an unset local", call("scr_text", 3), {{"scr_text", kText}}},
        {"a script's end gives 0", "pushi.e 4\nconv.i.v\ncall.i scr_noret(argc=1)\npushi.e 5\nadd.i.v\nret.v",
         {{"scr_noret", kNoReturn}}},
        {"argument[] past the count", "pushi.e 1\nconv.i.v\npushi.e 2\nconv.i.v\ncall.i scr_args(argc=2)\nret.v",
         {{"scr_args", kArgs}}},
        // 3000 frames outgrow the first stack block: the frames move under
        // the records a built-in linked at every level
        {"a built-in's error 3000 frames deep", call("scr_bad", 3000), {{"scr_bad", kBad}}},
    };
    std::vector<Outcome> outcomes;
    for (const Program& p : cases) outcomes.push_back(Both(p));
    const std::string where = "debug_get_callstack|qnl_Script_scr_where|qnl_Script_scr_where|"
                              "qnl_Script_scr_where|qnl_Script_scr_where";
    EXPECT_EQ(outcomes[0].text, where) << outcomes[0].error;
    EXPECT_NE(outcomes[1].error.find("called from - ds_list_size\ncalled from - qnl_Script_scr_bad\n"
                                     "called from - qnl_Script_scr_bad\ncalled from - qnl_Script_scr_bad\n"
                                     "called from - qnl_Script_scr_bad\ncalled from - entry"),
              std::string::npos)
        << outcomes[1].error;
    EXPECT_NE(outcomes[2].error.find("not set before reading"), std::string::npos) << outcomes[2].error;
    EXPECT_NE(outcomes[2].error.find("qnl_Script_scr_text\ncalled from - qnl_Script_scr_text"), std::string::npos)
        << outcomes[2].error;
    EXPECT_EQ(outcomes[3].value, 5);
    EXPECT_NE(outcomes[4].error.find("scr_args"), std::string::npos) << outcomes[4].error;
    // (the report keeps as much of the long stack as its text holds)
    EXPECT_NE(outcomes[5].error.find("called from - ds_list_size\ncalled from - qnl_Script_scr_bad\n"
                                     "called from - qnl_Script_scr_bad\n"),
              std::string::npos)
        << outcomes[5].error;
}

TEST_F(VMFastPathsTest, GlobalsAndBuiltInCallsGiveTheHandlersResultsAndReports) {
    const std::vector<Program> cases = {
        {"a loop on globals",
         "pushi.e 0\npop.v.i global.s\npushi.e 0\npop.v.i global.i\n"
         "loop:\npushglb.v global.i\npushi.e 100\ncmp.i.v lt\nbf done\n"
         "pushglb.v global.s\npush.v global.i\nadd.v.v\npop.v.v global.s\n"
         "pushglb.v global.i\npushi.e 1\nadd.i.v\npop.v.v global.i\nb loop\n"
         "done:\npushglb.v global.s\nret.v",
         {},
         {"s", "i"}},
        {"an unset global", "pushglb.v global.never\nret.v", {}, {"never"}},
        // a global made by name at run time beside the compiled ones
        {"a global made at run time",
         "pushi.e 5\npop.v.i global.s\npushi.e 9\nconv.i.v\npush.s \"made_now\"\nconv.s.v\n"
         "call.i variable_global_set(argc=2)\npopz.v\n"
         "pushglb.v global.s\npush.s \"made_now\"\nconv.s.v\ncall.i variable_global_get(argc=1)\nadd.v.v\n"
         "pushi.e 1\npop.v.i global.s\npushglb.v global.s\nadd.v.v\nret.v",
         {},
         {"s"}},
        {"built-in results", "push.s \"abc\"\nconv.s.v\ncall.i string_length(argc=1)\npushi.e 2\nconv.i.v\n"
                             "call.i abs(argc=1)\nadd.v.v\nret.v",
         {}},
        {"a built-in's error", "pushi.e -3\nconv.i.v\ncall.i ds_list_size(argc=1)\nret.v", {}},
        {"a string popped", "push.s \"x\"\nconv.s.v\ncall.i string_upper(argc=1)\npopz.v\npushi.e 1\nconv.i.v\nret.v",
         {}},
        {"an unset popped", "push.v self.never_set\npopz.v\npushi.e 1\nconv.i.v\nret.v", {}},
    };
    for (const Program& p : cases) Both(p);
    EXPECT_EQ(Both(cases[0]).value, 4950);
    EXPECT_EQ(Both(cases[2]).value, 5 + 9 + 1);
    EXPECT_EQ(Both(cases[3]).value, 5);
    EXPECT_NE(Both(cases[1]).error.find("not set before reading"), std::string::npos);
}

// scr_take(a, b, c, d): a script's arguments taken into its locals, pair
// after pair, whatever each argument holds and whatever each local held; the
// prologue and the result differ by case.
std::string TakeScript(const std::string& prologue, const std::string& result) {
    return ".local a\n.local b\n.local c\n.local d\n" + prologue +
           "pushbltn.v argument0\npop.v.v local.a\npushbltn.v argument1\npop.v.v local.b\n"
           "pushbltn.v argument2\npop.v.v local.c\npushbltn.v argument3\npop.v.v local.d\n" +
           result + "ret.v";
}
// scr_take with its arguments taken the other way round: d = argument0 ..
// a = argument3.
const std::string kTakeReversed =
    ".local a\n.local b\n.local c\n.local d\n"
    "pushbltn.v argument3\npop.v.v local.a\npushbltn.v argument2\npop.v.v local.b\n"
    "pushbltn.v argument1\npop.v.v local.c\npushbltn.v argument0\npop.v.v local.d\n";
// a * 1000 + b * 100 + c * 10 + d
const char* kTakeSum =
    "push.v local.a\npushi.e 1000\nmul.i.v\npush.v local.b\npushi.e 100\nmul.i.v\nadd.v.v\n"
    "push.v local.c\npushi.e 10\nmul.i.v\nadd.v.v\npush.v local.d\nadd.v.v\n";

TEST_F(VMFastPathsTest, ArgumentsTakenIntoLocalsAsTheHandlersTakeThem) {
    auto call = [](const std::vector<std::string>& args) {
        std::string s;
        for (auto it = args.rbegin(); it != args.rend(); ++it) s += *it;
        return s + "call.i scr_take(argc=" + std::to_string(args.size()) + ")\nret.v";
    };
    const std::string one = "pushi.e 1\nconv.i.v\n", two = "pushi.e 2\nconv.i.v\n", four = "pushi.e 4\nconv.i.v\n";
    const std::string text = "push.s \"t\"\nconv.s.v\n";
    const std::string array = "pushi.e 5\nconv.i.v\npushi.e 3\nconv.i.v\ncall.i array_create(argc=2)\n";
    struct Case {
        Program program;
        double value;  // NaN: agreement only
    };
    const std::vector<Case> cases = {
        {{"all reals", call({one, two, Num(3.5), four}), {{"scr_take", TakeScript("", kTakeSum)}}}, 1239},
        // (the pairs after a string still land in their locals)
        {{"a string in the middle", call({one, text, Num(3), four}),
          {{"scr_take", TakeScript("", "push.v local.d\npush.v local.c\npushi.e 10\nmul.i.v\nadd.v.v\n")}}},
         34},
        {{"the string itself", call({one, text, Num(3), four}), {{"scr_take", TakeScript("", "push.v local.b\n")}}},
         NAN},
        {{"an array first", call({array, two, Num(3), four}),
          {{"scr_take", TakeScript("", "pushi.e -7\npushi.e 2\npush.v stack.local:a[]\npush.v local.d\nadd.v.v\n")}}},
         9},
        // a local that holds a string when the real comes in
        {{"over a string", call({one, two, Num(3), four}),
          {{"scr_take", TakeScript(text + "pop.v.v local.a\n" + text + "pop.v.v local.c\n", kTakeSum)}}},
         1234},
        // an array the caller's local owns, over a string, then written in
        // the script: the caller's array keeps its element (copy on write)
        {{"an owned array written",
          ".local r\n.local k\n" + array + "pop.v.v local.r\n" + SetLocal("k", 2) + four + Num(3) + two +
              "push.v local.r\ncall.i scr_take(argc=4)\n" + LoadLocal("r", "k") + "pushi.e 1000\nmul.i.v\nadd.v.v\nret.v",
          {{"scr_take", TakeScript(text + "pop.v.v local.a\n",
                                   Num(99) + StoreLocal("a", "b") + "pushi.e -7\npushi.e 2\npush.v stack.local:a[]\n")}}},
         5099},
        {{"fewer arguments than read", call({one, two}), {{"scr_take", TakeScript("", "push.v local.d\n")}}}, NAN},
        {{"fewer arguments, summed", call({one, two}), {{"scr_take", TakeScript("", kTakeSum)}}}, NAN},
        // the highest argument and the highest local first, the lowest last
        {{"arguments taken in another order", call({one, two, Num(3), four}),
          {{"scr_take", kTakeReversed + std::string(kTakeSum) + "ret.v"}}},
         4321},
        // (a real lies on the stack just past the arguments given)
        {{"another order, fewer arguments than the first read", Num(99) + call({one, two, Num(3)}),
          {{"scr_take", kTakeReversed + std::string(kTakeSum) + "ret.v"}}},
         NAN},
        {{"another order, a string taken last", call({text, two, Num(3), four}),
          {{"scr_take", kTakeReversed + std::string("push.v local.d\n") + "ret.v"}}},
         NAN},
    };
    for (const Case& c : cases) {
        const Outcome o = Both(c.program);
        if (!std::isnan(c.value)) {
            EXPECT_EQ(o.value, c.value) << c.program.name << ": " << o.error;
        }
    }
    EXPECT_EQ(Both(cases[2].program).text, "t");
    // (argument3 past the three given reads as undefined, which the sum refuses)
    const Outcome short3 = Both(cases[9].program);
    EXPECT_NE(short3.error.find("undefined value\nat qnl_Script_scr_take"), std::string::npos) << short3.error;
    EXPECT_EQ(Both(cases[10].program).text, "t");

    // and the loop runs the pairs as one operation
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", TakeScript("", kTakeSum));
    LoadGame(w);
    RValue r = Run(code);
    Release(r);
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    int spans = 0;
    for (int32_t i = 0; i < p->count; ++i)
        if (p->insns[i].op == VFO_ARGUMENTS_TO_LOCALS && p->insns[i].span == 8) ++spans;
    EXPECT_EQ(spans, 1);
}

// `x[@ index] = value` as user code compiles it (array_set with the value,
// the index and the variable pushed, its result dropped); `x[@ row, column]`.
std::string Accessor(const std::string& push, const std::string& index, const std::string& value) {
    return value + index + push + "call.i array_set(argc=3)\npopz.v\n";
}
std::string Accessor2D(const std::string& push, const std::string& row, const std::string& column,
                       const std::string& value) {
    return value + column + row + push + "call.i array_set_2D(argc=4)\npopz.v\n";
}
std::string ConstIndex(int k) { return "pushi.e " + std::to_string(k) + "\nconv.i.v\n"; }
const std::string kPushA = "pushloc.v local.a\n";
std::string Read(const std::string& array, int k) { return SetLocal("i", k) + LoadLocal(array, "i"); }
std::string Read2(int row, int column) {
    return SetLocal("i", row) + SetLocal("j", column) + Index2("-7", "i", "j") + "push.v stack.local:a[]\n";
}

TEST_F(VMFastPathsTest, AccessorStoresGiveTheBuiltInsResultsAndReports) {
    const std::string locals = ".local a\n.local b\n.local c\n.local r\n.local x\n.local i\n.local j\n";
    const std::string fill =  // a[0..4] = 10, 11, .. 14
        SetLocal("i", 0) + "fill:\n" + "push.v local.i\npushi.e 10\nadd.i.v\n" + StoreLocal("a", "i") +
        "push.v local.i\npushi.e 1\nadd.i.v\npop.v.v local.i\npush.v local.i\npushi.e 5\ncmp.i.v lt\nbt fill\n";
    const std::string a = locals + fill;
    const std::string str = "push.s \"t\"\nconv.s.v\n";
    const double nan = std::nan("");
    struct Case {
        Program program;
        double expected;  // NaN: only the agreement is checked
    };
    const std::vector<Case> cases = {
        {{"a real at a constant index", a + Accessor(kPushA, ConstIndex(2), Num(7.5)) + Read("a", 2) + "ret.v", {}},
         7.5},
        {{"a variable index", a + SetLocal("x", 3) + Accessor(kPushA, "push.v local.x\n", Num(8)) + Read("a", 3) +
                                  "ret.v",
          {}},
         8},
        {{"a computed index", a + SetLocal("x", 3) + Accessor(kPushA, "push.v local.x\npushi.e 1\nsub.i.v\n", Num(9)) +
                                  Read("a", 2) + "ret.v",
          {}},
         9},
        // b shares a's array: the accessor writes it in place
        {{"written in place for every holder", a + "push.v local.a\npop.v.v local.b\n" +
                                                    Accessor("pushloc.v local.b\n", ConstIndex(1), Num(99)) +
                                                    Read("a", 1) + "ret.v",
          {}},
         99},
        {{"past the end grows the row", a + Accessor(kPushA, ConstIndex(9), Num(3)) + Read("a", 9) + Read("a", 7) +
                                            "add.v.v\nret.v",
          {}},
         3},
        {{"an index past a row is the next row's", a + Accessor(kPushA, Num(32005), Num(4)) + Read2(1, 5) + "ret.v", {}},
         4},
        {{"a negative index writes nothing", a + Accessor(kPushA, Num(-1), Num(5)) + Read("a", 0) + "ret.v", {}}, 10},
        {{"a fractional index truncates", a + Accessor(kPushA, Num(2.7), Num(6)) + Read("a", 2) + "ret.v", {}}, 6},
        {{"-0.5 names element 0", a + Accessor(kPushA, Num(-0.5), Num(6)) + Read("a", 0) + "ret.v", {}}, 6},
        {{"-0 names element 0", a + Accessor(kPushA, Num(-0.0), Num(6)) + Read("a", 0) + "ret.v", {}}, 6},
        {{"NaN names element 0", a + Accessor(kPushA, Num(nan), Num(6)) + Read("a", 0) + "ret.v", {}}, 6},
        {{"2^32 + 3 wraps to 3", a + Accessor(kPushA, Num(4294967299.0), Num(6)) + Read("a", 3) + "ret.v", {}}, 6},
        {{"an index of a string", a + Accessor(kPushA, "push.s \"3\"\nconv.s.v\n", Num(6)) + Read("a", 3) + "ret.v",
          {}},
         nan},
        {{"an undefined index", a + Accessor(kPushA, "push.v self.nothing_set\n", Num(6)) + Read("a", 0) + "ret.v",
          {}},
         nan},
        {{"a string value", a + Accessor(kPushA, ConstIndex(2), str) + Read("a", 2) + "ret.v", {}}, nan},
        {{"a real over a string", a + Accessor(kPushA, ConstIndex(2), str) + Accessor(kPushA, ConstIndex(2), Num(-0.0)) +
                                      Read("a", 2) + "ret.v",
          {}},
         -0.0},
        {{"an undefined value", a + Accessor(kPushA, ConstIndex(2), "push.v self.nothing_set\n") + Read("a", 2) +
                                    "ret.v",
          {}},
         nan},
        // a record stored in a record and written through: b[1] becomes 5
        {{"a record in a record", a + Num(14) + SetLocal("i", 4) + StoreLocal("b", "i") +
                                      Accessor(kPushA, ConstIndex(0), "pushloc.v local.b\n") + Read("a", 0) +
                                      "pop.v.v local.r\n" + Accessor("pushloc.v local.r\n", ConstIndex(4), Num(5)) +
                                      Read("b", 4) + "ret.v",
          {}},
         5},
        // the only reference to an array written over
        {{"the last holder of an array written over", a + Num(14) + SetLocal("i", 4) + StoreLocal("b", "i") +
                                                          Accessor(kPushA, ConstIndex(0), "pushloc.v local.b\n") +
                                                          SetLocal("b", 0) + Accessor(kPushA, ConstIndex(0), Num(1)) +
                                                          Read("a", 0) + "ret.v",
          {}},
         1},
        {{"a shared array written over", a + Num(14) + SetLocal("i", 4) + StoreLocal("b", "i") +
                                             Accessor(kPushA, ConstIndex(0), "pushloc.v local.b\n") +
                                             Accessor(kPushA, ConstIndex(0), Num(1)) + Read("b", 4) + "ret.v",
          {}},
         14},
        // an array whose owner let it go: the accessor's copy on the stack
        // takes no variable for its owner, so c keeps what it copied
        {{"an array without an owner", a + "push.v local.a\npop.v.v local.b\n" + SetLocal("a", 0) +
                                           Accessor("pushloc.v local.b\n", ConstIndex(0), Num(5)) + Read("b", 0) +
                                           "pop.v.v local.x\npush.v local.b\npop.v.v local.c\n" + Num(9) +
                                           SetLocal("i", 0) + StoreLocal("b", "i") + Read("c", 0) + "ret.v",
          {}},
         5},
        {{"not an array", locals + SetLocal("a", 4) + Accessor(kPushA, ConstIndex(0), Num(1)) + "push.v local.a\nret.v",
          {}},
         nan},
        {{"an unset variable", locals + Accessor(kPushA, ConstIndex(0), Num(1)) + Num(0) + "ret.v", {}}, nan},
        {{"the result kept", a + Num(1) + ConstIndex(0) + kPushA + "call.i array_set(argc=3)\nret.v", {}}, 0},
        {{"self's array", a + SetLocal("i", 2) + Num(8) + "pushi.e -1\npush.v local.i\nconv.v.i\npop.v.v stack.arr[]\n" +
                              Accessor("push.v self.arr\n", ConstIndex(2), Num(3)) +
                              "pushi.e -1\npush.v local.i\nconv.v.i\npush.v stack.arr[]\nret.v",
          {}},
         3},
        // self.b = self.arr; self.arr = 0 leaves the array without an owner;
        // push.v makes self.b its owner, which then writes in place
        {{"self's array without an owner",
          a + SetLocal("i", 0) + Num(1) + "pushi.e -1\npush.v local.i\nconv.v.i\npop.v.v stack.arr[]\n" +
              "push.v self.arr\npop.v.v self.b\n" + Num(0) + "pop.v.v self.arr\n" +
              Accessor("push.v self.b\n", ConstIndex(0), Num(5)) + "push.v self.b\npop.v.v local.c\n" + Num(9) +
              "pushi.e -1\npush.v local.i\nconv.v.i\npop.v.v stack.b[]\n" + LoadLocal("c", "i") + "ret.v",
          {}},
         9},
        {{"the global's array", a + SetLocal("i", 1) + Num(6) +
                                    "pushi.e -5\npush.v local.i\nconv.v.i\npop.v.v stack.glob:garr[]\n" +
                                    Accessor("pushglb.v global.garr\n", ConstIndex(1), Num(2)) +
                                    "pushi.e -5\npush.v local.i\nconv.v.i\npush.v stack.glob:garr[]\nret.v",
          {},
          {"garr"}},
         2},
        {{"an argument's array", a + "push.v local.a\n" + ConstIndex(1) + Num(4) + "call.i scr_set(argc=3)\npopz.v\n" +
                                     Read("a", 1) + "ret.v",
          {{"scr_set", "pushbltn.v argument0\npushbltn.v argument1\npushbltn.v argument2\n"
                       "call.i array_set(argc=3)\npopz.v\nexit.i"}}},
         4},
        {{"2D", a + Accessor2D(kPushA, Num(1), Num(2), Num(6)) + Read2(1, 2) + "ret.v", {}}, 6},
        {{"2D column past the row", a + Accessor2D(kPushA, Num(0), Num(32001), Num(6)) + Read2(1, 1) + "ret.v", {}}, 6},
        {{"2D negative row", a + Accessor2D(kPushA, Num(-1), Num(2), Num(6)) + Read("a", 2) + "ret.v", {}}, 12},
        {{"2D past the 32-bit index", a + Accessor2D(kPushA, Num(70000), Num(0), Num(6)) + Read("a", 0) + "ret.v", {}},
         10},
        {{"2D not an array", locals + SetLocal("a", 4) + Accessor2D(kPushA, Num(0), Num(0), Num(1)) + Num(0) + "ret.v",
          {}},
         nan},
    };
    for (const Case& c : cases) {
        const Outcome o = Both(c.program);
        if (!std::isnan(c.expected)) {
            EXPECT_EQ(o.error, "") << c.program.name;
            EXPECT_EQ(o.value, c.expected) << c.program.name;
            EXPECT_EQ(std::signbit(o.value), std::signbit(c.expected)) << c.program.name;
        }
    }
    // An index computed just before the store (x + 0), over the edge values.
    const std::vector<std::pair<double, double>> computed = {
        {2, 6}, {2.7, 6}, {-0.0, 6}, {-0.5, 6}, {-1, nan}, {nan, nan}, {4294967299.0, nan}, {32005, nan},
        {9007199254740992.0, nan}, {-std::numeric_limits<double>::infinity(), nan}};
    for (const auto& [index, expected] : computed) {
        const std::string name = "computed index " + std::to_string(index);
        const Outcome o = Both({name.c_str(), a + SetLocal("x", index) +
                                                  Accessor(kPushA, "push.v local.x\npushi.e 0\nadd.i.v\n", Num(6)) +
                                                  "push.v local.x\npushi.e 0\nadd.i.v\npop.v.v local.i\n" +
                                                  LoadLocal("a", "i") + "ret.v"});
        if (!std::isnan(expected)) {
            EXPECT_EQ(o.error, "") << name;
            EXPECT_EQ(o.value, expected) << name;
        }
    }
    EXPECT_NE(Both(cases[21].program).error.find("array_set :: argument 0 is not an array"), std::string::npos);
    EXPECT_NE(Both(cases[22].program).error.find("not set before reading"), std::string::npos);
    EXPECT_NE(Both(cases[32].program).error.find("array_set_2d :: argument 0 is not an array"), std::string::npos);
}

// `if (x <kind> c)` of a variable holding no real, as user code compiles it
// (push, pushi, cmp.i.v, a branch): 1 when the branch is taken.
std::string TestOf(const std::string& push, int c, const std::string& kind, const std::string& branch) {
    return push + "pushi.e " + std::to_string(c) + "\ncmp.i.v " + kind + "\n" + branch +
           " taken\npushi.e 0\nconv.i.v\nret.v\ntaken:\npushi.e 1\nconv.i.v\nret.v\n";
}

TEST_F(VMFastPathsTest, VariablesHoldingNoNumberComparedWithAnInt) {
    const std::string locals = ".local a\n.local b\n.local c\n.local i\n.local x\n";
    const std::string fill = Num(10) + SetLocal("i", 0) + StoreLocal("a", "i");
    const std::vector<std::pair<std::string, std::string>> values = {
        {"an array", fill + "push.v local.a\npop.v.v local.x\n"},
        {"a string", "push.s \"x\"\nconv.s.v\npop.v.v local.x\n"},
        {"an empty string", "push.s \"\"\nconv.s.v\npop.v.v local.x\n"},
        {"undefined", Num(0) + Num(0) + "call.i array_get(argc=2)\npop.v.v local.x\n"},
        {"an int64 of -4", "push.l -4\nconv.l.v\npop.v.v local.x\n"},
        {"an int64 of 9", "push.l 9\nconv.l.v\npop.v.v local.x\n"},
        {"a bool", "pushi.e 1\npushi.e 1\ncmp.i.i eq\nconv.b.v\npop.v.v local.x\n"},
        {"a real", SetLocal("x", -4)},
    };
    for (const auto& [what, set] : values) {
        for (const char* kind : {"eq", "ne", "lt"}) {
            for (const char* branch : {"bt", "bf"}) {
                for (const char* push : {"push.v local.x\n", "pushloc.v local.x\n"}) {
                    for (const int c : {-4, 9, 0}) {
                        const std::string name = what + " " + kind + " " + std::to_string(c) + " " + branch + " " + push;
                        Both({name.c_str(), locals + set + TestOf(push, c, kind, branch), {}});
                    }
                }
            }
        }
    }
    // An array is no number: `!= noone` holds and `== noone` does not.
    const std::string array = locals + values[0].second;
    EXPECT_EQ(Both({"array ne", array + TestOf("pushloc.v local.x\n", -4, "ne", "bt"), {}}).value, 1);
    EXPECT_EQ(Both({"array eq", array + TestOf("pushloc.v local.x\n", -4, "eq", "bt"), {}}).value, 0);
    // b = a; a = 0 leaves the array without an owner; push.v of b in the
    // test makes b its owner, which then writes in place (c sees 9), and
    // pushloc.v makes none (the write copies: c keeps 10)
    for (const char* push : {"push.v local.b\n", "pushloc.v local.b\n"}) {
        const std::string code = locals + fill + "push.v local.a\npop.v.v local.b\n" + SetLocal("a", 0) + push +
                                 "pushi.e -4\ncmp.i.v eq\nbt never\n" + "push.v local.b\npop.v.v local.c\n" + Num(9) +
                                 SetLocal("i", 0) + StoreLocal("b", "i") + LoadLocal("c", "i") + "ret.v\nnever:\n" +
                                 Num(-1) + "ret.v";
        EXPECT_EQ(Both({push, code, {}}).value, std::string(push).rfind("push.v", 0) == 0 ? 9 : 10) << push;
    }
}

// An element holding a record (an array) or a 64-bit int compared with an
// int constant on either side (`a[i] != noone`, `noone == a[i]`), as the
// handlers compare them: the bits as a whole number.
TEST_F(VMFastPathsTest, ElementsHoldingNoNumberComparedWithAnIntConstant) {
    const std::string locals = ".local a\n.local r\n.local i\n";
    const std::string fill = Num(1) + SetLocal("i", 0) + StoreLocal("r", "i") +  // r = [1]
                             "push.v local.r\n" + StoreLocal("a", "i") +          // a[0] = r
                             SetLocal("i", 1) + "push.l -4\nconv.l.v\n" + StoreLocal("a", "i") +
                             SetLocal("i", 2) + "push.l 9\nconv.l.v\n" + StoreLocal("a", "i");
    const char* kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
    for (int element = 0; element < 3; ++element) {
        const int64_t held = element == 1 ? -4 : 9;
        for (int k = 0; k < 6; ++k) {
            for (const int c : {-4, 9, 0}) {
                for (const bool constantLeft : {false, true}) {
                    const std::string read = SetLocal("i", element) + LoadLocal("a", "i");
                    const std::string constant = "pushi.e " + std::to_string(c) + "\n";
                    const std::string code = locals + fill +
                                             (constantLeft ? constant + read + "cmp.v.i " : read + constant + "cmp.i.v ") +
                                             kinds[k] + "\nbt taken\n" + Num(0) + "ret.v\ntaken:\n" + Num(1) + "ret.v\n";
                    const std::string name = std::to_string(element) + " " + kinds[k] + " " + std::to_string(c) +
                                             (constantLeft ? " left" : " right");
                    const Outcome o = Both({name.c_str(), code, {}});
                    EXPECT_EQ(o.error, "") << name;
                    if (element == 0 && (k == 2 || k == 3)) {
                        EXPECT_EQ(o.value, k == 3 ? 1 : 0) << name;
                    } else if (element != 0) {
                        const int64_t l = constantLeft ? c : held, r = constantLeft ? held : c;
                        const bool expected[] = {l < r, l <= r, l == r, l != r, l >= r, l > r};
                        EXPECT_EQ(o.value, expected[k] ? 1 : 0) << name;
                    }
                }
            }
        }
    }
}

// Elements with the index check user code compiles after each index
// (`break -1`): a constant index, an index variable, an index computed into
// the register or left on the stack by a call; reads, and stores of a
// variable entry or an int entry (pop.v.i).
std::string CheckedConst(int k, const std::string& target, const std::string& access) {
    return "pushi.e " + target + "\npushi.e " + std::to_string(k) + "\nbreak -1\n" + access;
}
std::string CheckedVar(const std::string& target, const std::string& access) {
    return "pushi.e " + target + "\npush.v local.i\nconv.v.i\nbreak -1\n" + access;
}
std::string CheckedSum(const std::string& target, const std::string& access) {  // i + 0 in the register
    return "pushi.e " + target + "\npush.v local.i\npushi.e 0\nadd.i.v\nconv.v.i\nbreak -1\n" + access;
}
std::string CheckedVars(const std::string& target, const std::string& access) {  // i + z, z = 0
    return "pushi.e " + target + "\npush.v local.i\npush.v local.z\nadd.v.v\nconv.v.i\nbreak -1\n" + access;
}
std::string CheckedCall(const std::string& target, const std::string& access) {  // real(i) on the stack
    return "pushi.e " + target + "\npush.v local.i\ncall.i real(argc=1)\nconv.v.i\nbreak -1\n" + access;
}

TEST_F(VMFastPathsTest, CheckedElementsAsTheHandlersReadAndWriteThem) {
    const std::string locals = ".local a\n.local b\n.local i\n.local z\n";
    const std::string fill =  // a[0..4] = 10, 11, .. 14
        SetLocal("z", 0) + SetLocal("i", 0) + "fill:\n" + "push.v local.i\npushi.e 10\nadd.i.v\n" +
        StoreLocal("a", "i") +
        "push.v local.i\npushi.e 1\nadd.i.v\npop.v.v local.i\npush.v local.i\npushi.e 5\ncmp.i.v lt\nbt fill\n";
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    using Form = std::string (*)(const std::string&, const std::string&);
    const std::vector<std::pair<const char*, Form>> forms = {
        {"variable", CheckedVar}, {"register", CheckedSum}, {"two variables", CheckedVars}, {"call", CheckedCall}};
    // What i holds, and the element a[i] reads when the index is good
    // (NaN: an error or only the agreement).
    struct Index {
        const char* name;
        std::string set;
        double read;
    };
    const std::vector<Index> indexes = {
        {"0", SetLocal("i", 0), 10},
        {"4", SetLocal("i", 4), 14},
        {"2.9 truncates", SetLocal("i", 2.9), 12},
        {"-0", SetLocal("i", -0.0), 10},
        {"-0.5", SetLocal("i", -0.5), 10},
        {"-1", SetLocal("i", -1), nan},
        {"past the end", SetLocal("i", 5), nan},
        {"31999", SetLocal("i", 31999), nan},
        {"32000", SetLocal("i", 32000), nan},
        {"NaN", SetLocal("i", nan), nan},
        {"inf", SetLocal("i", inf), nan},
        {"-inf", SetLocal("i", -inf), nan},
        {"2^53", SetLocal("i", 9007199254740992.0), nan},
        {"2^32 + 3", SetLocal("i", 4294967299.0), nan},
        {"a string", "push.s \"3\"\nconv.s.v\npop.v.v local.i\n", nan},
        {"undefined", Num(0) + Num(0) + "call.i array_get(argc=2)\npop.v.v local.i\n", nan},
        {"an int64", "push.l 3\nconv.l.v\npop.v.v local.i\n", nan},
        {"a bool", "pushi.e 1\npushi.e 1\ncmp.i.i eq\nconv.b.v\npop.v.v local.i\n", 11},
        {"an array", "push.v local.a\npop.v.v local.i\n", nan},
    };
    int checked = 0;
    for (const auto& [form, make] : forms) {
        for (const Index& index : indexes) {
            const std::string name = std::string(form) + " " + index.name;
            const std::string base = locals + fill + index.set;
            const Outcome read = Both({(name + " read").c_str(), base + make("-7", "push.v stack.local:a[]\n") + "ret.v"});
            if (!std::isnan(index.read)) {
                EXPECT_EQ(read.error, "") << name;
                EXPECT_EQ(read.value, index.read) << name;
                ++checked;
            }
            // a real, then an int entry, stored and read back through the plain form
            Both({(name + " store").c_str(),
                  base + Num(7.5) + make("-7", "pop.v.v stack.local:a[]\n") + "push.v local.a\nret.v"});
            const Outcome stored =
                Both({(name + " int store").c_str(), base + "pushi.e 8\n" + make("-7", "pop.v.i stack.local:a[]\n") +
                                                          "pushi.e -7\npush.v local.i\nconv.v.i\npush.v stack.local:a[]\n"
                                                          "ret.v"});
            if (!std::isnan(index.read)) {
                EXPECT_EQ(stored.value, 8) << name;
            }
        }
    }
    EXPECT_EQ(checked, 4 * 6);

    // The constant index, and the element kinds, holders and places.
    const std::string a = locals + fill;
    struct Case {
        Program program;
        double expected;  // NaN: only the agreement is checked
    };
    const std::vector<Case> cases = {
        {{"a constant index", a + CheckedConst(3, "-7", "push.v stack.local:a[]\n") + "ret.v"}, 13},
        {{"the last constant index", a + CheckedConst(31999, "-7", "push.v stack.local:a[]\n") + "ret.v"}, nan},
        {{"a constant index past the end", a + CheckedConst(5, "-7", "push.v stack.local:a[]\n") + "ret.v"}, nan},
        {{"a constant store grows the row", a + Num(-0.0) + CheckedConst(8, "-7", "pop.v.v stack.local:a[]\n") +
                                                CheckedConst(8, "-7", "push.v stack.local:a[]\n") + "ret.v"},
         -0.0},
        {{"a constant int store", a + "pushi.e -3\n" + CheckedConst(1, "-7", "pop.v.i stack.local:a[]\n") +
                                      CheckedConst(1, "-7", "push.v stack.local:a[]\n") + "ret.v"},
         -3},
        {{"NaN stored", a + Num(nan) + CheckedConst(1, "-7", "pop.v.v stack.local:a[]\n") +
                            CheckedConst(1, "-7", "push.v stack.local:a[]\n") + "ret.v"},
         nan},
        {{"inf stored", a + Num(-inf) + CheckedConst(1, "-7", "pop.v.v stack.local:a[]\n") +
                            CheckedConst(1, "-7", "push.v stack.local:a[]\n") + "ret.v"},
         -inf},
        {{"a string element", a + "push.s \"t\"\nconv.s.v\n" + CheckedConst(2, "-7", "pop.v.v stack.local:a[]\n") +
                                  CheckedConst(2, "-7", "push.v stack.local:a[]\n") + "ret.v"},
         nan},
        {{"a real over a string", a + "push.s \"t\"\nconv.s.v\n" + CheckedConst(2, "-7", "pop.v.v stack.local:a[]\n") +
                                      Num(4) + SetLocal("i", 2) + CheckedVar("-7", "pop.v.v stack.local:a[]\n") +
                                      CheckedConst(2, "-7", "push.v stack.local:a[]\n") + "ret.v"},
         4},
        {{"an int64 element", a + "push.l 5\nconv.l.v\n" + CheckedConst(2, "-7", "pop.v.v stack.local:a[]\n") +
                                  CheckedConst(2, "-7", "push.v stack.local:a[]\n") + "ret.v"},
         nan},
        {{"an undefined element", a + Num(0) + Num(0) + "call.i array_get(argc=2)\n" +
                                      CheckedConst(2, "-7", "pop.v.v stack.local:a[]\n") +
                                      CheckedConst(2, "-7", "push.v stack.local:a[]\n") + "ret.v"},
         nan},
        // b = a shares the array: writing b copies it, a keeps its value
        {{"copy on write", a + "push.v local.a\npop.v.v local.b\n" + Num(99) +
                               CheckedConst(1, "-7", "pop.v.v stack.local:b[]\n") + SetLocal("i", 1) + "pushi.e 98\n" +
                               CheckedSum("-7", "pop.v.i stack.local:b[]\n") +
                               CheckedConst(1, "-7", "push.v stack.local:a[]\n") + "ret.v"},
         11},
        {{"the copy written", a + "push.v local.a\npop.v.v local.b\n" + Num(99) +
                                  CheckedConst(1, "-7", "pop.v.v stack.local:b[]\n") + SetLocal("i", 1) +
                                  CheckedVar("-7", "push.v stack.local:b[]\n") + "ret.v"},
         99},
        // rows of arrays: b[0] = a; b[0] read into i, then written: a keeps 10
        {{"an array in an element", a + "push.v local.a\n" + CheckedConst(0, "-7", "pop.v.v stack.local:b[]\n") +
                                        CheckedConst(0, "-7", "push.v stack.local:b[]\n") + "pop.v.v local.i\n" +
                                        Num(5) + CheckedConst(0, "-7", "pop.v.v stack.local:i[]\n") +
                                        CheckedConst(0, "-7", "push.v stack.local:i[]\n") +
                                        CheckedConst(0, "-7", "push.v stack.local:a[]\n") + "add.v.v\nret.v"},
         15},
        // self.arr[1] = a, then self.arr[1] = b over it (a keeps its record),
        // then b written through the element: b[0] becomes 3, a[0] stays 10
        {{"records moved through self's array",
          a + Num(0) + CheckedConst(1, "-1", "pop.v.v stack.arr[]\n") + "push.v local.a\n" +
              CheckedConst(1, "-1", "pop.v.v stack.arr[]\n") + "push.v local.a\npop.v.v local.b\n" + Num(1) +
              CheckedConst(0, "-7", "pop.v.v stack.local:b[]\n") + "push.v local.b\n" +
              CheckedConst(1, "-1", "pop.v.v stack.arr[]\n") + CheckedConst(1, "-1", "push.v stack.arr[]\n") +
              "pop.v.v local.i\n" + Accessor("pushloc.v local.i\n", ConstIndex(0), Num(3)) + Num(0) + CheckedConst(1, "-1", "pop.v.v stack.arr[]\n") +
              CheckedConst(0, "-7", "push.v stack.local:b[]\n") + Num(100) + "mul.v.v\n" +
              CheckedConst(0, "-7", "push.v stack.local:a[]\n") + "add.v.v\nret.v"},
         310},
        // b = a shares the record: an array stored into b[2] copies it first
        {{"copy on write of an array stored", a + "push.v local.a\npop.v.v local.b\n" + "push.v local.a\n" +
                                                  CheckedConst(2, "-7", "pop.v.v stack.local:b[]\n") +
                                                  CheckedConst(2, "-7", "push.v stack.local:a[]\n") + "ret.v"},
         12},
        // a string over a string element, read back
        {{"a string over a string", a + "push.s \"t\"\nconv.s.v\n" + CheckedConst(2, "-7", "pop.v.v stack.local:a[]\n") +
                                        "push.s \"u\"\nconv.s.v\n" + CheckedConst(2, "-7", "pop.v.v stack.local:a[]\n") +
                                        CheckedConst(2, "-7", "push.v stack.local:a[]\n") + "ret.v"},
         nan},
        {{"not an array", locals + SetLocal("a", 4) + CheckedConst(0, "-7", "push.v stack.local:a[]\n") + "ret.v"},
         nan},
        {{"a store into a real", locals + SetLocal("a", 4) + Num(1) + CheckedConst(0, "-7", "pop.v.v stack.local:a[]\n") +
                                     "push.v local.a\nret.v"},
         nan},
        {{"an unset array", locals + CheckedConst(0, "-7", "push.v stack.local:a[]\n") + "ret.v"}, nan},
        {{"self's array", a + Num(8) + CheckedConst(2, "-1", "pop.v.v stack.arr[]\n") + SetLocal("i", 2) +
                              CheckedVar("-1", "push.v stack.arr[]\n") + "ret.v"},
         8},
        {{"the global's array", a + "pushi.e 6\n" + CheckedConst(1, "-5", "pop.v.i stack.glob:garr[]\n") +
                                    SetLocal("i", 1) + CheckedSum("-5", "push.v stack.glob:garr[]\n") + "ret.v",
          {},
          {"garr"}},
         6},
    };
    for (const Case& c : cases) {
        const Outcome o = Both(c.program);
        if (!std::isnan(c.expected)) {
            EXPECT_EQ(o.error, "") << c.program.name;
            EXPECT_EQ(o.value, c.expected) << c.program.name;
            EXPECT_EQ(std::signbit(o.value), std::signbit(c.expected)) << c.program.name;
        }
    }
    EXPECT_NE(Both(cases[2].program).error.find("out of range"), std::string::npos);
    const Outcome negative = Both({"negative", a + SetLocal("i", -1) + CheckedVar("-7", "push.v stack.local:a[]\n") +
                                                   "ret.v"});
    EXPECT_NE(negative.error, "");
}

// conv.v.b, alone and before a branch, of a value in a variable, computed
// into the register (x + 0) or left on the stack by a call (real(x)).
TEST_F(VMFastPathsTest, TruthOfAValueAsTheHandlersTestIt) {
    const std::string locals = ".local a\n.local x\n";
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Value {
        const char* name;
        std::string set;
        double truth;  // NaN: only the agreement is checked
    };
    const std::vector<Value> values = {
        {"0.5", SetLocal("x", 0.5), 0},
        {"just above 0.5", SetLocal("x", 0.5000000001), 1},
        {"1", SetLocal("x", 1), 1},
        {"0", SetLocal("x", 0), 0},
        {"-0", SetLocal("x", -0.0), 0},
        {"-1", SetLocal("x", -1), 0},
        {"NaN", SetLocal("x", nan), 1},
        {"inf", SetLocal("x", inf), 1},
        {"-inf", SetLocal("x", -inf), 0},
        {"2^53", SetLocal("x", 9007199254740992.0), 1},
        {"a bool", "pushi.e 1\npushi.e 1\ncmp.i.i eq\nconv.b.v\npop.v.v local.x\n", 1},
        {"an int64 of 1", "push.l 1\nconv.l.v\npop.v.v local.x\n", nan},
        {"an int64 of -1", "push.l -1\nconv.l.v\npop.v.v local.x\n", nan},
        {"the string true", "push.s \"true\"\nconv.s.v\npop.v.v local.x\n", nan},
        {"the string 1", "push.s \"1\"\nconv.s.v\npop.v.v local.x\n", nan},
        {"undefined", Num(0) + Num(0) + "call.i array_get(argc=2)\npop.v.v local.x\n", nan},
        {"an array", Num(1) + "pushi.e -7\npushi.e 0\npop.v.v stack.local:a[]\npush.v local.a\npop.v.v local.x\n",
         nan},
    };
    const std::vector<std::pair<const char*, std::string>> sources = {
        {"variable", "push.v local.x\n"},
        {"local", "pushloc.v local.x\n"},
        {"register", "push.v local.x\npushi.e 0\nadd.i.v\n"},
        {"call", "push.v local.x\ncall.i real(argc=1)\n"},
    };
    for (const Value& v : values) {
        for (const auto& [from, push] : sources) {
            const std::string name = std::string(v.name) + " " + from;
            const std::string base = locals + v.set + push + "conv.v.b\n";
            const Outcome alone = Both({(name + " alone").c_str(), base + "conv.b.i\nconv.i.v\nret.v"});
            for (const char* branch : {"bt", "bf"}) {
                const Outcome o = Both({(name + " " + branch).c_str(),
                                        base + branch + " taken\npushi.e 0\nconv.i.v\nret.v\ntaken:\npushi.e 1\n"
                                                        "conv.i.v\nret.v\n"});
                // (a real plus 0 or through real() keeps its truth; -0 + 0 is 0)
                if (!std::isnan(v.truth)) {
                    EXPECT_EQ(o.error, "") << name;
                    EXPECT_EQ(o.value, std::string(branch) == "bt" ? v.truth : 1 - v.truth) << name << " " << branch;
                    EXPECT_EQ(alone.value, v.truth) << name;
                }
            }
        }
    }
    // A bool entry made a variable: a bool of 1 or 0, whatever its int.
    for (const char* kind : {"eq", "ne"}) {
        for (const char* make : {"pushi.e 3\npushi.e 3\ncmp.i.i ", "pushi.e 7\nconv.i.b\npushi.e -2\nconv.i.b\ncmp.b.b "}) {
            const std::string code = std::string(make) + kind + "\nconv.b.v\n";
            const Outcome asIs = Both({code.c_str(), code + "ret.v"});
            EXPECT_EQ(asIs.kind, uint32_t(KIND_BOOL)) << code;
            const Outcome added = Both({code.c_str(), code + "pushi.e 0\nadd.i.v\nret.v"});
            EXPECT_EQ(added.error, "") << code;
            EXPECT_EQ(added.value, (std::string(kind) == "eq") == (std::string(make).find("3") != std::string::npos) ? 1 : 0)
                << code;
        }
    }
    // An array has no truth: the conversion's own error.
    const Outcome array = Both({"array", locals + values.back().set + "push.v local.x\nconv.v.b\nbt x\nx:\nret.v"});
    EXPECT_NE(array.error.find("illegal array use"), std::string::npos) << array.error;
}

// `x = 0.5` and `x = a < b` as compiled: a raw double or a bool entry
// stored into a plain variable, whatever the variable held before.
TEST_F(VMFastPathsTest, DoublesAndBoolsStoredAsTheHandlersStoreThem) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Entry {
        std::string push;
        const char* type;
        uint32_t kind;
        double value;  // NaN: only the agreement is checked
    };
    auto raw = [](double d) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "push.d %.17g\n", d);
        return std::string(buffer);
    };
    const std::vector<Entry> entries = {
        {raw(0.5), "d", KIND_REAL, 0.5},
        {raw(-0.0), "d", KIND_REAL, -0.0},
        {raw(nan), "d", KIND_REAL, nan},
        {raw(inf), "d", KIND_REAL, inf},
        {raw(-inf), "d", KIND_REAL, -inf},
        {raw(9007199254740993.0), "d", KIND_REAL, 9007199254740993.0},
        {"pushi.e 3\npushi.e 3\ncmp.i.i eq\n", "b", KIND_BOOL, 1},
        {"pushi.e 3\npushi.e 4\ncmp.i.i eq\n", "b", KIND_BOOL, 0},
        {"pushi.e 7\nconv.i.b\n", "b", KIND_BOOL, 1},
    };
    struct Place {
        const char* name;
        std::string store;  // the variable's name in a pop
        std::string read;
    };
    const std::vector<Place> places = {
        {"local", "local.x", "pushloc.v local.x\n"},
        {"self", "self.x", "push.v self.x\n"},
        {"global", "global.x", "pushglb.v global.x\n"},
    };
    // What the variable held before (pushed as a variable, stored by pop.v.v).
    const std::vector<std::pair<const char*, std::string>> before = {
        {"nothing", ""},
        {"a real", Num(2)},
        {"a string", "push.s \"held\"\nconv.s.v\n"},
        {"an array", Num(0) + Num(1) + "call.i array_create(argc=2)\n"},
    };
    for (const Entry& e : entries) {
        for (const Place& at : places) {
            for (const auto& [held, make] : before) {
                const std::string name = e.push + " pop.v." + e.type + " " + at.name + " over " + held;
                const std::string first = make.empty() ? "" : make + "pop.v.v " + at.store + "\n";
                const std::string store =
                    ".local x\n" + first + e.push + "pop.v." + e.type + " " + at.store + "\n" + at.read;
                const Outcome o = Both({name.c_str(), store + "ret.v", {}, {"x"}});
                EXPECT_EQ(o.error, "") << name;
                EXPECT_EQ(o.kind, e.kind) << name;
                // (a bool's number read through an addition of 0)
                const Outcome n =
                    e.kind == KIND_BOOL ? Both({name.c_str(), store + "pushi.e 0\nadd.i.v\nret.v", {}, {"x"}}) : o;
                if (!std::isnan(e.value)) {
                    EXPECT_EQ(std::memcmp(&n.value, &e.value, sizeof(double)), 0) << name;
                }
            }
        }
    }
    // The stores run in the loop, not through the handler.
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", ".local x\n.local y\n" + raw(0.25) + "pop.v.d local.x\n"
                                         "pushi.e 1\npushi.e 2\ncmp.i.i lt\npop.v.b local.y\n"
                                         "pushloc.v local.y\npushloc.v local.x\nadd.v.v\nret.v");
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_EQ(r.val, 1.25) << LastError();
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    int stores = 0;
    for (int32_t i = 0; i < p->count; ++i) stores += p->insns[i].op == VFO_POP_VAR ? 1 : 0;
    EXPECT_EQ(stores, 2);
}

// `(a - b) + c` and `x * y` with x already on the stack: a variable pushed
// and taken at once as the right operand, the left a value on the stack or
// the real the operation before computed.
TEST_F(VMFastPathsTest, AVariableRightOfTheValueBelow) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const std::string locals = ".local l\n.local r\n.local z\n";
    const std::vector<std::pair<const char*, std::string>> lefts = {
        {"2.5 pushed", SetLocal("l", 2.5) + "push.v local.l\n"},
        {"-0 pushed", SetLocal("l", -0.0) + "push.v local.l\n"},
        {"-7 computed", SetLocal("l", -7) + SetLocal("z", 0) + "push.v local.l\npush.v local.z\nadd.v.v\n"},
        {"NaN computed", SetLocal("l", nan) + SetLocal("z", 1) + "push.v local.l\npush.v local.z\nmul.v.v\n"},
        {"inf from a call", SetLocal("l", inf) + "push.v local.l\ncall.i real(argc=1)\n"},
        {"a string", "push.s \"ab\"\nconv.s.v\n"},
        {"undefined", "push.v self.nothing_set\n"},
    };
    const std::vector<std::pair<const char*, std::string>> rights = {
        {"4", SetLocal("r", 4)},
        {"0", SetLocal("r", 0)},
        {"-0", SetLocal("r", -0.0)},
        {"NaN", SetLocal("r", nan)},
        {"-inf", SetLocal("r", -inf)},
        {"2^53", SetLocal("r", 9007199254740992.0)},
        {"a string", "push.s \"cd\"\nconv.s.v\npop.v.v local.r\n"},
        {"an int64", "push.l 3\nconv.l.v\npop.v.v local.r\n"},
        {"a bool", "pushi.e 1\npushi.e 1\ncmp.i.i eq\nconv.b.v\npop.v.v local.r\n"},
        {"never set", ""},
    };
    for (const auto& [leftName, left] : lefts) {
        for (const auto& [rightName, right] : rights) {
            for (const char* op : {"add", "sub", "mul", "div", "mod"}) {
                const std::string name = std::string(leftName) + " " + op + " " + rightName;
                const std::string code = locals + right + left + "push.v local.r\n" + op + ".v.v\n";
                Both({name.c_str(), code + "ret.v"});
                // and the result stored straight away
                Both({(name + " stored").c_str(), code + "pop.v.v local.z\npushloc.v local.z\nret.v"});
            }
        }
    }
    // The chain as compiled runs in the loop and gives the value.
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", locals + SetLocal("l", 5) + SetLocal("r", 2) + SetLocal("z", 3) +
                                             "push.v local.l\npush.v local.r\nsub.v.v\npush.v local.z\nmul.v.v\n"
                                             "pop.v.v local.l\npushloc.v local.l\npush.v local.r\ndiv.v.v\nret.v");
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_EQ(r.val, 4.5) << LastError();
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    int fused = 0;
    for (int32_t i = 0; i < p->count; ++i) fused += p->insns[i].op == VFO_PUSH_VAR_ARITH ? 1 : 0;
    // (the second push of each two-variable operation has it too, for a jump there)
    EXPECT_EQ(fused, 3);
}

// `2.0 * x` as compiled: the constant pushed raw (a double, or an int),
// the variable after it, the operation typed variable-right, raw-left.
TEST_F(VMFastPathsTest, ARawLeftOperandWithAVariableRight) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<const char*, std::string>> lefts = {
        {"2.5", "push.d 2.5\n"}, {"-0", "push.d -0\n"}, {"NaN", "push.d nan\n"}, {"-inf", "push.d -inf\n"},
        {"2^53", "push.d 9007199254740992\n"}, {"int 3", "pushi.e 3\n"}, {"int -7", "push.i -7\n"}};
    const std::vector<std::pair<const char*, std::string>> rights = {
        {"4", Num(4)},
        {"-0", Num(-0.0)},
        {"0", Num(0)},
        {"NaN", Num(nan)},
        {"inf", Num(inf)},
        {"1", Num(1)},
        {"an int64", "push.l 5\nconv.l.v\n"},
        {"a bool", "pushi.e 1\npushi.e 1\ncmp.i.i eq\nconv.b.v\n"},
        {"a string", "push.s \"2\"\nconv.s.v\n"},
        {"undefined", Num(0) + Num(0) + "call.i array_get(argc=2)\n"},
        {"an array", Num(0) + Num(1) + "call.i array_create(argc=2)\n"},
    };
    const std::vector<std::pair<const char*, std::string>> ops = {
        {"add", "add"}, {"sub", "sub"}, {"mul", "mul"}, {"div", "div"}, {"mod", "mod"}};
    int agreed = 0;
    for (const auto& [l, left] : lefts) {
        const std::string type = left.rfind("push.d", 0) == 0 ? "d" : "i";
        for (const auto& [r, right] : rights) {
            for (const auto& [o, op] : ops) {
                const std::string name = std::string(l) + " " + o + " " + r;
                // (the right operand through a local, as compiled code reads it)
                Both({name.c_str(), ".local x\n" + right + "pop.v.v local.x\n" + left + "pushloc.v local.x\n" + op +
                                        ".v." + type + "\nret.v"});
                ++agreed;
            }
        }
    }
    EXPECT_EQ(agreed, 7 * 11 * 5);
    // The compares of the same operands, and near-equal ones within epsilon.
    const std::string branch = "bt yes\npushi.e 0\nconv.i.v\nret.v\nyes:\npushi.e 1\nconv.i.v\nret.v\n";
    std::vector<std::pair<const char*, std::string>> compared = rights;
    compared.push_back({"2.5 + 1e-15", Num(2.5 + 1e-15)});
    compared.push_back({"3 - 1e-14", Num(3 - 1e-14)});
    for (const auto& [l, left] : lefts) {
        const std::string type = left.rfind("push.d", 0) == 0 ? "d" : "i";
        for (const auto& [r, right] : compared) {
            for (const char* kind : {"lt", "le", "eq", "ne", "ge", "gt"}) {
                const std::string name = std::string(l) + " " + kind + " " + r;
                Both({name.c_str(), ".local x\n" + right + "pop.v.v local.x\n" + left + "pushloc.v local.x\ncmp.v." +
                                        type + " " + kind + "\n" + branch});
            }
        }
    }
    struct Case {
        std::string code;
        double expected;
    };
    const std::vector<Case> values = {
        {"push.d 2.5\n" + Num(4) + "mul.v.d\nret.v", 10},
        {"push.d 1\n" + Num(4) + "sub.v.d\nret.v", -3},
        {"push.d -0\n" + Num(0) + "sub.v.d\nret.v", -0.0},
        {"push.d 1\n" + Num(-0.0) + "div.v.d\nret.v", -inf},
        {"pushi.e 7\n" + Num(2) + "div.v.i\nret.v", 3.5},
        {"push.i -7\n" + Num(0.5) + "add.v.i\nret.v", -6.5},
        {"push.d 2.5\n" + Num(2.5 + 1e-15) + "cmp.v.d eq\nconv.b.i\nconv.i.v\nret.v", 1},
        {"push.d 0\n" + Num(nan) + "cmp.v.d le\nconv.b.i\nconv.i.v\nret.v", 0},
        {"pushi.e 3\n" + Num(2.5) + "cmp.v.i gt\nconv.b.i\nconv.i.v\nret.v", 1},
        {"pushi.e 3\n" + Num(3 - 1e-14) + "cmp.v.i le\nconv.b.i\nconv.i.v\nret.v", 1},
    };
    for (const Case& c : values) {
        const Outcome o = Both({c.code.c_str(), c.code});
        EXPECT_EQ(o.error, "") << c.code;
        EXPECT_EQ(o.value, c.expected) << c.code;
        EXPECT_EQ(std::signbit(o.value), std::signbit(c.expected)) << c.code;
    }
}

int g_ReplacedCalls = 0;
void CountedArraySet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ++g_ReplacedCalls;
    F_ArraySet(result, self, other, argc, args);
}

// A routine put in array_set's place is what the accessor calls, replaced
// before the code first runs or after.
TEST_F(VMFastPathsTest, AReplacedArraySetIsCalled) {
    const std::string code = ".local a\n.local i\n" + SetLocal("i", 0) + Num(1) + StoreLocal("a", "i") +
                             Accessor(kPushA, ConstIndex(0), Num(7)) + LoadLocal("a", "i") + "ret.v";
    for (const bool before : {true, false}) {
        int entry = 0;
        LoadProgram({"replaced", code, {}}, &entry);
        g_ReplacedCalls = 0;
        CInstance* self = NewSelf();
        if (before) Function_Replace("array_set", CountedArraySet);
        EXPECT_EQ(RunOnce(entry, self, false).value, 7);
        EXPECT_EQ(g_ReplacedCalls, before ? 1 : 0);
        if (!before) {
            Function_Replace("array_set", CountedArraySet);
            EXPECT_EQ(RunOnce(entry, self, false).value, 7);
            EXPECT_EQ(g_ReplacedCalls, 1);
        }
        Function_Replace("array_set", F_ArraySet);
    }
}

// The fused forms and compact frames are what the loop actually runs.
TEST_F(VMFastPathsTest, TheLoopRunsTheFusedForms) {
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", ".local a\n.local i\n.local j\n" + SetLocal("i", 0) + SetLocal("j", 0) +
                                             Num(1) + StoreLocal("a", "i") + LoadLocal("a", "i") +
                                             Index2("-7", "i", "j") + "push.v stack.local:a[]\nadd.v.v\n"
                                             "push.v local.i\npush.v local.j\ncmp.v.v lt\nbt out\nout:\nret.v");
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_EQ(r.val, 2) << LastError();
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    std::vector<int> ops;
    for (int32_t i = 0; i < p->count;) {
        ops.push_back(p->insns[i].op);
        ops.back() = VMFastOp_TestsTwoVariables(p->insns[i].op) ? int(VFO_VARS_CMP_BR) : p->insns[i].op;
        i += (p->insns[i].op >= VFO_ELEMENT_AT && p->insns[i].op <= VFO_VARS_CMP_BR) ||
                     VMFastOp_TestsTwoVariables(p->insns[i].op)
                 ? p->insns[i].span
                 : 1;
    }
    auto has = [&](int op) { return std::find(ops.begin(), ops.end(), op) != ops.end(); };
    EXPECT_TRUE(has(VFO_STORE_ELEMENT_AT));
    EXPECT_TRUE(has(VFO_ELEMENT_AT));
    EXPECT_TRUE(has(VFO_ELEMENT_AT2));
    EXPECT_TRUE(has(VFO_VARS_CMP_BR));
}

TEST_F(VMFastPathsTest, TheLoopRunsTheAccessorStores) {
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", ".local a\n.local i\n" + SetLocal("i", 0) + Num(1) + StoreLocal("a", "i") +
                                             Accessor(kPushA, ConstIndex(0), Num(2)) +
                                             Accessor(kPushA, "push.v local.i\n", Num(3)) +
                                             Accessor2D(kPushA, Num(0), Num(1), Num(4)) + LoadLocal("a", "i") + "ret.v");
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_EQ(r.val, 3) << LastError();
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    std::vector<int> ops;
    for (int32_t i = 0; i < p->count; ++i) ops.push_back(p->insns[i].op);
    for (const int op : {VFO_ARRAY_SET_AT, VFO_ARRAY_SET, VFO_ARRAY_SET_2D})
        EXPECT_NE(std::find(ops.begin(), ops.end(), op), ops.end()) << op;
}

TEST_F(VMFastPathsTest, TheLoopRunsTheCheckedElementsAndTests) {
    datafile::GameDataWriter w;
    const int code = w.addCode(
        "vmtest", ".local a\n.local i\n.local z\n" + SetLocal("i", 0) + SetLocal("z", 0) + Num(1) +
                      CheckedConst(0, "-7", "pop.v.v stack.local:a[]\n") + "pushi.e 2\n" +
                      CheckedVar("-7", "pop.v.i stack.local:a[]\n") + Num(3) +
                      CheckedSum("-7", "pop.v.v stack.local:a[]\n") + CheckedConst(0, "-7", "push.v stack.local:a[]\n") +
                      CheckedVar("-7", "push.v stack.local:a[]\n") + "add.v.v\n" +
                      CheckedVars("-7", "push.v stack.local:a[]\n") + "add.v.v\n" +
                      "push.d 1\npush.v local.i\nmul.v.d\nconv.v.b\nbt out\nout:\n"
                      "pushi.e 0\npush.v local.i\ncmp.v.i le\nconv.b.v\npopz.v\n" +
                      Accessor(kPushA, "push.v local.z\npushi.e 1\nadd.i.v\n", "pushi.e 5\nconv.i.v\n") + "ret.v");
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_EQ(r.val, 9) << LastError();
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    std::vector<int> ops;
    for (int32_t i = 0; i < p->count; ++i) ops.push_back(p->insns[i].op);
    for (const int op : {VFO_ELEMENT_K, VFO_STORE_ELEMENT_K, VFO_ELEMENT_AT_CHECKED, VFO_STORE_ELEMENT_AT_CHECKED,
                         VFO_INDEX_ELEMENT, VFO_INDEX_STORE_ELEMENT, VFO_TEST_BR, VFO_ARITH_LEFT, VFO_CMP_LEFT, VFO_PUSH_REAL, VFO_CONV_B_V})
        EXPECT_NE(std::find(ops.begin(), ops.end(), op), ops.end()) << op;
}

}  // namespace

namespace {

// The text of its four arguments, each through string(): what every kind of
// value pushed reaches a script as.
const char* const kJoin =
    "pushbltn.v argument0\ncall.i string(argc=1)\n"
    "pushbltn.v argument1\ncall.i string(argc=1)\nadd.v.v\n"
    "pushbltn.v argument2\ncall.i string(argc=1)\nadd.v.v\n"
    "pushbltn.v argument3\ncall.i string(argc=1)\nadd.v.v\nret.v";

}  // namespace

// Locals pushed in a row for a call go at once while they hold reals; any
// other value among them (a string, an array, undefined, a local never
// set) is pushed as its own push pushes it, and so is everything after it.
TEST_F(VMFastPathsTest, LocalsPushedInARowReachTheCallAsPushedOneByOne) {
    const std::string locals = ".local a\n.local b\n.local c\n.local d\n.local e\n";
    const auto set = [](const char* name, const std::string& value) { return value + "pop.v.v local." + name + "\n"; };
    const std::string str = "push.s \"s\"\nconv.s.v\n";
    const std::string array = Num(2) + "call.i array_create(argc=1)\n";
    const std::string undefined = Num(0) + Num(0) + "call.i array_get(argc=2)\n";
    const std::string pushes = "pushloc.v local.d\npushloc.v local.c\npushloc.v local.b\npushloc.v local.a\n";
    const std::string call = "call.i scr_join(argc=4)\nret.v";
    struct Case {
        const char* name;
        std::string a, b, c, d;
    };
    const std::vector<Case> cases = {
        {"four reals", Num(1), Num(2.5), Num(-3), Num(4)},
        {"a string among them", Num(1), str, Num(3), Num(4)},
        {"a string first", str, Num(2), Num(3), Num(4)},
        {"a string last", Num(1), Num(2), Num(3), str},
        {"an array", Num(1), Num(2), array, Num(4)},
        {"undefined", undefined, Num(2), Num(3), Num(4)},
    };
    for (const Case& c : cases) {
        const std::string code = locals + set("a", c.a) + set("b", c.b) + set("c", c.c) + set("d", c.d) + pushes + call;
        const Outcome o = Both({c.name, code, {{"scr_join", kJoin}}});
        EXPECT_EQ(o.error, "") << c.name;
        EXPECT_FALSE(o.text.empty()) << c.name;
    }
    // A local never set in the row: the push's own report.
    const Outcome unset = Both({"unset", locals + set("a", Num(1)) + set("b", Num(2)) + set("c", Num(3)) +
                                             "pushloc.v local.e\npushloc.v local.c\npushloc.v local.b\n"
                                             "pushloc.v local.a\n" + call,
                                {{"scr_join", kJoin}}});
    EXPECT_NE(unset.error, "");
    // The last of a row taken by the operation after it (a + (b - 1)).
    const Outcome step = Both({"then an operation", locals + set("a", Num(10)) + set("b", Num(3)) +
                                                       "pushloc.v local.a\npushloc.v local.b\npushi.e 1\nsub.i.v\n"
                                                       "add.v.v\nret.v"});
    EXPECT_EQ(step.value, 12);
    const Outcome four = Both({"four", locals + set("a", Num(1)) + set("b", Num(2)) + set("c", Num(3)) +
                                           set("d", Num(4)) + pushes + call,
                               {{"scr_join", kJoin}}});
    EXPECT_EQ(four.text, "1234");
}
