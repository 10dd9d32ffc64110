// The exact message of the interpreter's errors, as the report shows it:
// division by zero, unset variables, operands of the wrong type and
// arguments past the ones provided.
#include <string>
#include <vector>

#include "vm/builtin_variables.h"
#include "vm/builtin_vars/builtin_var_groups.h"
#include "vm_test_util.h"

using vm_test::Real;
using vm_test::Release;
using vm_test::Undefined;
using vm_test::VMTest;

namespace {

// Cuts the bare message out of the interpreter's report so that a test compares the whole text,
// not a part of it. This works only for code named "vmtest", because the location line with that
// name marks where the message ends.
class VMErrorTextTest : public VMTest {
public:
    // The message of the last report: the text between the head's blank
    // lines and the location line of the code (which has no line table).
    std::string Message() const {
        const std::string report = LastError();
        // Both searches take the first match. With "head", three line breaks, "DoDiv :: Divide by
        // zero" and the location line, start is 4 and end is 30, so 23 characters are taken from
        // position 7.
        const size_t start = report.find("\n\n\n");
        const size_t end = report.find("\nat vmtest\n");
        // The last test keeps the unsigned length below from wrapping round to a huge count; an
        // end of exactly start + 3 is an empty message. The fallback carries the whole report, so
        // a failed comparison shows what was there instead.
        if (start == std::string::npos || end == std::string::npos || end < start + 3) return "<no report> " + report;
        return report.substr(start + 3, end - start - 3);
    }
};

// Both pointers are borrowed: the strings behind them must outlive the RunCases call.
struct TextCase {
    const char* code;
    const char* message;
};

// Runs every case with two arguments (the real 1 and undefined), self and
// other instances.
void RunCases(VMErrorTextTest* t, const std::vector<TextCase>& cases) {
    datafile::GameDataWriter w;
    w.declareBuiltinVariable("argument");
    std::vector<int> codes;
    // All codes go into one game, loaded once, and are then run by the index addCode returned.
    // They share the name "vmtest" because Message() searches for it.
    for (const TextCase& c : cases) codes.push_back(w.addCode("vmtest", std::string(c.code) + "\nexit.i"));
    t->LoadGame(w);
    for (size_t i = 0; i < cases.size(); ++i) {
        // Codes read these as arg.0 and arg.1, so "push.v arg.1" is how a case gets an undefined
        // operand.
        RValue args[2] = {Real(1), Undefined()};
        RValue r = t->Run(codes[i], t->NewSelf(), t->NewSelf(), 2, args);
        // These are EXPECT checks, so a failing case is reported with its code and the remaining
        // cases still run.
        EXPECT_TRUE(g_ErrorOccurred) << cases[i].code;
        EXPECT_EQ(t->Message(), cases[i].message) << cases[i].code;
        Release(r);
    }
}

// The value pushed last is the divisor, and its type is the first letter after the operator:
// div.i.l divides an l by an i. The divisors 0.5 for rem and 1e-11 for mod are not zero, yet must
// give the same message.
TEST_F(VMErrorTextTest, DivisionByZero) {
    RunCases(this, {
                       {"push.i 1\npush.i 0\ndiv.i.i", "DoDiv :: Divide by zero"},
                       {"push.l 1\npush.i 0\ndiv.i.l", "DoDiv :: Divide by zero"},
                       {"push.i 1\npush.l 0\ndiv.l.i", "DoDiv :: Divide by zero"},
                       {"push.i 5\npush.i 0\nrem.i.i", "DoRem :: Divide by zero"},
                       {"push.d 5\npush.d 0.5\nrem.d.d", "DoRem :: Divide by zero"},
                       {"push.l 5\npush.l 0\nrem.l.l", "DoRem :: Divide by zero"},
                       {"push.i 5\npush.i 0\nmod.i.i", "DoMod :: Divide by zero"},
                       {"push.d 5\npush.d 1e-11\nmod.d.d", "DoMod :: Divide by zero"},
                       {"push.l 5\npush.i 0\nmod.i.l", "DoMod :: Divide by zero"},
                   });
}

// Each scope has its own wording: the self and local messages print two numbers after the name,
// the global one only an index.
TEST_F(VMErrorTextTest, UnsetVariablesRead) {
    RunCases(this, {
                       {"push.v self.nope\npopz.v", "Variable <unknown_object>.nope(100000, -2147483648) not set before reading it."},
                       {".local a\npushloc.v a\npopz.v", "local variable a(100000, -2147483648) not set before reading it."},
                       {"pushglb.v g\npopz.v", "global variable name 'g' index (100000) not set before reading it."},
                   });
}

// The string operand errors of every operator that rejects strings, for a
// raw string entry and a string variable on either side.
TEST_F(VMErrorTextTest, StringOperandsOfOperatorsWithoutStrings) {
    struct Row {
        // The four prefixes follow the operand that holds the string: right is the one pushed
        // last, Raw is the string as pushed, Var is the string after conv.s.v.
        const char* op;
        const char* rightRaw;
        const char* rightVar;
        const char* leftRaw;
        const char* leftVar;
    };
    const std::string e = "Execution Engine - Cannot operate on string type";
    const Row rows[] = {
        {"sub", "DoSub :: ", "DoSub :: ", "DoSub :: ", "DoSub :: "},
        {"div", "DoDiv :: ", "DoDiv :1: ", "DoDiv :: ", "DoDiv :: "},
        {"rem", "DoRem :: ", "DoRem :1: ", "DoRem :: ", "DoRem :: "},
        {"mod", "DoMod :: ", "DoMod :1: ", "DoMod :: ", "DoMod :: "},
        {"and", "DoAnd :: ", "DoAnd :1: ", "DoAnd :: ", "DoAnd :2: "},
        {"or", "DoOr :: ", "DoOr :1: ", "DoOr :2: ", "DoOr :2: "},
        {"xor", "DoXor :1: ", "DoXor :1: ", "DoXor :2: ", "DoXor :2: "},
        {"shl", "DoShl :: ", "DoShl :: ", "DoShl :2: ", "DoShl :2: "},
        {"shr", "DoShr :1: ", "DoShr :1: ", "DoShr :2: ", "DoShr :2: "},
    };
    std::vector<std::string> codes;
    std::vector<std::string> messages;
    for (const Row& r : rows) {
        // A std::string, since two C strings cannot be joined with +.
        const std::string op = r.op;
        codes.push_back("push.i 1\npush.s \"a\"\n" + op + ".s.i");
        messages.push_back(r.rightRaw + e);
        codes.push_back("push.i 1\npush.s \"a\"\nconv.s.v\n" + op + ".v.i");
        messages.push_back(r.rightVar + e);
        codes.push_back("push.s \"a\"\npush.i 1\n" + op + ".i.s");
        messages.push_back(r.leftRaw + e);
        // The conversion comes before the 1 is pushed, while the string is still on top of the
        // stack.
        codes.push_back("push.s \"a\"\nconv.s.v\npush.i 1\n" + op + ".i.v");
        messages.push_back(r.leftVar + e);
    }
    std::vector<TextCase> cases;
    // Pointers are taken only once both vectors are full: a later push_back could move the strings
    // and leave earlier pointers dangling.
    for (size_t i = 0; i < codes.size(); ++i) cases.push_back({codes[i].c_str(), messages[i].c_str()});
    RunCases(this, cases);
}

// Mostly a boolean meets a number here. Strings with mul and add are in this table because they
// give the general error, not the string one. The comparison is exact, so the sub text must keep
// its missing space before the colons.
TEST_F(VMErrorTextTest, OperandsWithoutAComputation) {
    RunCases(this, {
                       {"push.i 1\npush.b true\nadd.b.i", "DoAdd :: Execution Error"},
                       {"push.b true\npush.i 1\nsub.i.b", "DoSub:: Execution Error"},
                       {"push.s \"ab\"\nconv.s.v\npush.i 3\nconv.i.v\nmul.v.v", "DoMul :: Execution Error"},
                       {"push.b true\npush.d 1\ndiv.d.b", "DoDiv :: Execution Error"},
                       {"push.b true\npush.i 1\nrem.i.b", "DoRem :: Execution Error"},
                       {"push.b true\npush.i 1\nmod.i.b", "DoMod :: Execution Error"},
                       {"push.b true\npush.i 1\nand.i.b", "DoAnd :: Execution Error"},
                       {"push.i 1\npush.b true\nor.b.i", "DoOr :: Execution Error"},
                       {"push.d 1\npush.b true\nxor.b.d", "DoXor :: Execution Error"},
                       {"push.b true\npush.i 1\nshl.i.b", "DoShl :: Execution Error"},
                       {"push.b true\npush.i 1\nshr.i.b", "DoShr :: Execution Error"},
                       {"push.s \"ab\"\nconv.s.v\npush.i 1\nconv.i.v\nadd.v.v", "DoAdd :: Execution Error"},
                   });
}

// Undefined values on either side, by operator.
TEST_F(VMErrorTextTest, UndefinedOperands) {
    std::vector<std::string> codes;
    std::vector<std::string> messages;
    // Spelled as in the messages, then lowered for the instruction: "Add" gives "DoAdd" and
    // "add.v.v".
    for (const char* op : {"Add", "Sub", "Div", "Rem", "Mod", "And", "Or", "Xor", "Shr"}) {
        std::string lower = op;
        for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        // The undefined value pushed last is the right operand, reported as :1:; pushed first, it
        // is the left one, reported as :2:.
        codes.push_back("push.i 1\nconv.i.v\npush.v arg.1\n" + lower + ".v.v");
        messages.push_back(std::string("Do") + op + " :1: undefined value");
        codes.push_back("push.v arg.1\npush.i 1\nconv.i.v\n" + lower + ".v.v");
        messages.push_back(std::string("Do") + op + " :2: undefined value");
    }
    // Kept out of the loop because their texts differ: shl has no side number, mul has no prefix
    // at all, and neg has a single operand.
    codes.push_back("push.i 1\nconv.i.v\npush.v arg.1\nshl.v.v");
    messages.push_back("DoShl :: undefined value");
    codes.push_back("push.i 1\nconv.i.v\npush.v arg.1\nmul.v.v");
    messages.push_back("undefined value");
    codes.push_back("push.v arg.1\nneg.v");
    messages.push_back("DoNeg :1: undefined value");
    std::vector<TextCase> cases;
    for (size_t i = 0; i < codes.size(); ++i) cases.push_back({codes[i].c_str(), messages[i].c_str()});
    RunCases(this, cases);
}

TEST_F(VMErrorTextTest, ArgumentsPastTheProvidedOnes) {
    // The built-in variables are set up before RunCases loads its game, and taken down at the end
    // so that later tests do not inherit this global state.
    BuiltinVariables_Reset();
    BuiltinVariables_Install();
    Variable_BuiltIn_Init();
    RunCases(this, {
                       // argument[2] and argument[-1] of a run given two arguments
                       {"push.i 2\npush.v self.argument[]\npopz.v",
                        "illegal access of argument, argument is not provided to script"},
                       {"push.i -1\npush.v self.argument[]\npopz.v",
                        "illegal access of argument, argument is not provided to script"},
                       {"push.v self.argument\npopz.v", "illegal access of argument, argument is not provided to script"},
                   });
    // The argument target past the block names the argument it reads.
    datafile::GameDataWriter w;
    // Two arguments are passed, so indexes 0 and 1 exist and 2 is the first one past them. The
    // expected text shows that index twice, in the name argument2 and in the parentheses.
    const int past = w.addCode("vmtest", "push.v arg.2\npopz.v\nexit.i");
    LoadGame(w);
    RValue args[2] = {Real(1), Undefined()};
    Run(past, NewSelf(), NewSelf(), 2, args);
    EXPECT_EQ(Message(), "Push :: Execution Error - Variable Get -13.argument2(2, -2147483648)");
    Variable_BuiltIn_Free();
    Variable_BuiltIn_SetGroups(nullptr, nullptr);
    BuiltinVariables_Reset();
}

}  // namespace
