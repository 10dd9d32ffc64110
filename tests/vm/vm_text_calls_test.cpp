// string_char_at, and ord of what it gives, as the threaded loop makes them
// itself: the same value, kind and report as the handlers' calls, for every
// kind of text and position; no reference kept or lost on the shared
// one-character strings; a routine put in their place is what runs.
#include <string>
#include <vector>

#include "builtins/string/string_builtins.h"
#include "value/ref_string_chars.h"
#include "vm/interpreter/vm_text_calls.h"
#include "vm_both_loops.h"

namespace {

using namespace vm_fast_paths;
using TextCallTest = VMFastPathsTest;

std::string Str(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }

// string_char_at(text, at), and ord of it, of pushed arguments.
std::string CharAt(const std::string& text, const std::string& at) {
    return at + text + "call.i string_char_at(argc=2)\n";
}
std::string OrdCharAt(const std::string& text, const std::string& at) {
    return CharAt(text, at) + "call.i ord(argc=1)\n";
}

// A text made at run time (a string record of its own) into local s:
// "a", "é", "€" and "z" read at positions 1 .. 4.
const std::string kMade = ".local s\n.local r\n.local i\n.local c\n" + Str("a\xC3\xA9") + Str("\xE2\x82\xAC" "z") +
                          "add.v.v\npop.v.v local.s\n";
const std::string kS = "push.v local.s\n";
// A comparison's outcome as the real 1 or 0, as `if` branches on it.
const std::string kToReal = "bf no\n" + Num(1) + "ret.v\nno:\n" + Num(0);

TEST_F(TextCallTest, CharactersAndCodesAsTheCallsMakeThem) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::string code;  // leaves the value on the stack
        std::string text;  // the string expected, or
        double value;      // the real (NaN: only the agreement is checked)
    };
    const std::vector<Case> cases = {
        {"ASCII", CharAt(kS, Num(1)), "a", 0},
        {"two bytes", CharAt(kS, Num(2)), "\xC3\xA9", 0},
        {"three bytes", CharAt(kS, Num(3)), "\xE2\x82\xAC", 0},
        {"the last", CharAt(kS, Num(4)), "z", 0},
        {"past the end", CharAt(kS, Num(5)), "", 0},
        {"far past the end", CharAt(kS, Num(2147483647.0)), "", 0},
        {"position 0", CharAt(kS, Num(0)), "a", 0},
        {"a negative position", CharAt(kS, Num(-3)), "a", 0},
        {"a fraction truncates", CharAt(kS, Num(3.9)), "\xE2\x82\xAC", 0},
        {"past the 32-bit range", CharAt(kS, Num(1e10)), "", nan},
        {"NaN", CharAt(kS, Num(nan)), "", nan},
        {"a position of a string", CharAt(kS, Str("4")), "z", nan},
        {"an undefined position", CharAt(kS, "push.v self.never_set\n"), "", nan},
        {"an empty text", CharAt(Str(""), Num(1)), "", 0},
        {"a constant text", CharAt(Str("xyz"), Num(2)), "y", 0},
        {"a number's text", CharAt(Num(451), Num(2)), "5", 0},
        {"a cut-short sequence", CharAt(Str("ab\xE2\x82"), Num(3)), "\xE2\x82\x80", 0},
        {"a sequence of 0", CharAt(Str("\xC0\x80x"), Num(1)), "", 0},
        {"an overlong ASCII", CharAt(Str("\xC1\x81"), Num(1)), "A", 0},
        {"ord: ASCII", OrdCharAt(kS, Num(4)), "", 'z'},
        {"ord: two bytes", OrdCharAt(kS, Num(2)), "", 0xE9},
        {"ord: three bytes", OrdCharAt(kS, Num(3)), "", 0x20AC},
        {"ord: past the end", OrdCharAt(kS, Num(9)), "", 0},
        {"ord: before the start", OrdCharAt(kS, Num(-1)), "", 'a'},
        {"ord: a sequence of 0", OrdCharAt(Str("\xC0\x80x"), Num(1)), "", 0},
        {"ord: a four-byte lead", OrdCharAt(Str("\xF0\x9F\x98\x80"), Num(1)), "", 0x7D8},
        {"ord: a number's text", OrdCharAt(Num(-7), Num(1)), "", '-'},
        {"ord: an undefined position", OrdCharAt(kS, "push.v self.never_set\n"), "", nan},
        // (the code goes on as the left operand of what follows)
        {"ord: added to", Num(1000) + OrdCharAt(kS, Num(1)) + "add.v.v\n", "", 1000 + 'a'},
        {"ord: multiplied", OrdCharAt(kS, Num(1)) + Num(2) + "mul.v.v\n", "", 2 * 'a'},
        {"compared", CharAt(kS, Num(4)) + Str("z") + "cmp.v.v eq\n" + kToReal, "", 1},
        {"compared unequal", CharAt(kS, Num(1)) + Str("b") + "cmp.v.v eq\n" + kToReal, "", 0},
        {"an array's text", CharAt("push.v local.c\n", Num(1)), "", nan},
    };
    for (const Case& c : cases) {
        // (the array case: c made an array first)
        const std::string array = "pushi.e 0\nconv.i.v\npushi.e 1\nconv.i.v\ncall.i array_create(argc=2)\npop.v.v local.c\n";
        const Outcome o = Both({c.name, kMade + array + c.code + "ret.v", {}});
        if (!c.text.empty() || (c.value == 0 && o.kind == KIND_STRING)) {
            EXPECT_EQ(o.kind, uint32_t(KIND_STRING)) << c.name;
            EXPECT_EQ(o.text, c.text) << c.name;
        } else if (!std::isnan(c.value)) {
            EXPECT_EQ(o.kind, uint32_t(KIND_REAL)) << c.name;
            EXPECT_EQ(o.value, c.value) << c.name;
        }
    }
}

// Every character read, kept a while in a local and dropped: each shared
// one-character string is held as often as before the run, and its text is
// its own.
TEST_F(TextCallTest, SharedCharactersAreHeldAsBeforeAfterARun) {
    // for (i = 1; i <= 4; i++) { c = string_char_at(s, i); r = string_char_at(s, i) == c;
    //     r = ord(string_char_at(c, 1)); string_char_at(s, 1); string_char_at(c, 1); }
    const std::string loop = kMade + Num(1) + "pop.v.v local.i\ntop:\npush.v local.i\n" + Num(4) +
                             "cmp.v.v le\nbf done\n" + CharAt(kS, "push.v local.i\n") + "pop.v.v local.c\n" +
                             CharAt(kS, "push.v local.i\n") + "push.v local.c\ncmp.v.v eq\nconv.b.v\npop.v.v local.r\n" +
                             OrdCharAt("push.v local.c\n", Num(1)) + "pop.v.v local.r\n" + CharAt(kS, Num(1)) +
                             "popz.v\n" + CharAt("push.v local.c\n", Num(1)) + "popz.v\npush.v local.i\n" + Num(1) + "add.v.v\npop.v.v local.i\nb top\ndone:\n" +
                             CharAt(kS, Num(4)) + "ret.v";
    RefString* a = RefString_AsciiChar('a');
    RefString* z = RefString_AsciiChar('z');
    const int32_t heldA = a->refCount, heldZ = z->refCount;
    const Outcome o = Both({"characters read in a loop", loop, {}});
    EXPECT_EQ(o.text, "z");
    EXPECT_EQ(a->refCount, heldA);
    EXPECT_EQ(z->refCount, heldZ);
    EXPECT_STREQ(a->text, "a");
    EXPECT_STREQ(z->text, "z");
}

// The writers that change a text in place leave a shared character alone:
// `c = c + "q"` into the local that holds it (which grows a text of the
// local's own in place) and string_set_byte_at of it.
TEST_F(TextCallTest, AppendsAndByteWritesLeaveSharedCharactersAlone) {
    const std::string take = kMade + CharAt(kS, Num(4)) + "pop.v.v local.c\n";
    const std::string grow = "push.v local.c\n" + Str("q") + "add.v.v\npop.v.v local.c\n";
    const std::string readBack = CharAt(Str("za"), Num(1)) + "push.v local.c\nadd.v.v\n";
    struct Case {
        const char* name;
        std::string code;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"appended to", take + grow + grow + readBack + "ret.v", "zzqq"},
        {"a byte set", take + Num(65) + Num(1) + "push.v local.c\ncall.i string_set_byte_at(argc=3)\npop.v.v local.c\n" +
                           readBack + "ret.v",
         "zA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Both({c.name, c.code, {}}).text, c.expected) << c.name;
        EXPECT_STREQ(RefString_AsciiChar('z')->text, "z") << c.name;
        EXPECT_EQ(RefString_AsciiChar('z')->length, 1) << c.name;
    }
}

// The loop makes both forms itself.
TEST_F(TextCallTest, TheLoopRunsTheTextCalls) {
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", kMade + CharAt(kS, Num(1)) + "popz.v\n" + OrdCharAt(kS, Num(2)) + "ret.v");
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_EQ(r.val, 0xE9) << LastError();
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    std::vector<int> forms;
    for (int32_t i = 0; i < p->count; ++i) {
        if (p->insns[i].op == VFO_TEXT_CALL) forms.push_back(p->insns[i].arith);
    }
    EXPECT_EQ(forms, (std::vector<int>{VTC_CHAR_AT, VTC_ORD_CHAR_AT}));
}

int g_ReplacedCalls = 0;
void CountedCharAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ++g_ReplacedCalls;
    F_StringCharAt(result, self, other, argc, args);
}
void CountedOrd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ++g_ReplacedCalls;
    F_Ord(result, self, other, argc, args);
}

// A routine put in the place of either built-in is what runs, replaced
// before the code first runs or after.
TEST_F(TextCallTest, AReplacedRoutineIsCalled) {
    struct Replacement {
        const char* name;
        BuiltinRoutine counted;
        BuiltinRoutine own;
    };
    const Replacement replacements[] = {{"string_char_at", CountedCharAt, F_StringCharAt}, {"ord", CountedOrd, F_Ord}};
    const std::string code = kMade + OrdCharAt(kS, Num(4)) + "ret.v";
    for (const Replacement& r : replacements) {
        for (const bool before : {true, false}) {
            int entry = 0;
            LoadProgram({"replaced", code, {}}, &entry);
            g_ReplacedCalls = 0;
            CInstance* self = NewSelf();
            if (before) Function_Replace(r.name, r.counted);
            EXPECT_EQ(RunOnce(entry, self, false).value, 'z') << r.name;
            EXPECT_EQ(g_ReplacedCalls, before ? 1 : 0) << r.name;
            if (!before) {
                Function_Replace(r.name, r.counted);
                EXPECT_EQ(RunOnce(entry, self, false).value, 'z') << r.name;
                EXPECT_EQ(g_ReplacedCalls, 1) << r.name;
            }
            Function_Replace(r.name, r.own);
        }
    }
}

}  // namespace
