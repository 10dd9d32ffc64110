// RegExp objects and the pattern methods of strings over PCRE: flags,
// exec/test and lastIndex, replacement patterns, global replace of every
// match, split with groups and limits, and many groups.
#include <string>

#include "script_runtime_fixture.h"

using namespace script_runtime_test;

namespace {

// RegExp objects built by Re and results of Call go into the fixture's kept list, so a test
// releases only the values it reads out itself.
class ScriptRegExpTest : public ScriptRuntimeTest {
protected:
    // Null flags make a one-argument construction, so the constructor sees no flags argument at
    // all. A refused pattern or flag shows only in the report that Threw reads, and the next
    // Construct or Call clears it.
    RValue Re(const char* pattern, const char* flags = nullptr)
    {
        if (flags == nullptr) return Construct("RegExp", {Str(pattern)});
        return Construct("RegExp", {Str(pattern), Str(flags)});
    }
    // The texts of an Array's elements joined by "|".
    std::string Elements(const RValue& array)
    {
        // A null result from exec or match comes out as "<null>", which fails a comparison
        // readably instead of reading pObj of a value that holds no object.
        if (!JSV_IsObject(array)) return "<" + ToText(array) + ">";
        std::string out;
        const uint32_t n = JS_ArrayLength(array.pObj);
        for (uint32_t i = 0; i < n; ++i) {
            RValue e = JSV_Unset();
            ArrayElementRead(array, JSV_Real(i), &e);
            if (i > 0) out += "|";
            out += RValue_Kind(e) == KIND_UNDEFINED ? "undefined" : ToText(e);
            JSV_Release(&e);
        }
        return out;
    }
};

TEST_F(ScriptRegExpTest, Flags)
{
    // The returned value is ignored; each Threw must follow its construction directly, because the
    // next one resets the error state.
    Re("a", "gg");
    EXPECT_TRUE(Threw("SyntaxError: malformed flags in RegExp")) << Uncaught();
    Re("a", "x");
    EXPECT_TRUE(Threw("malformed flags")) << Uncaught();
    Re("(a");
    EXPECT_TRUE(Threw("SyntaxError: missing )")) << Uncaught();
    RValue g = Re("a", "gim");
    EXPECT_EQ(ToText(Call(g, "toString", {})), "/a/gim");
    RValue copy = Construct("RegExp", {g});
    EXPECT_EQ(ToText(Call(copy, "toString", {})), "/a/gim");
    Construct("RegExp", {g, Str("i")});
    EXPECT_TRUE(Threw("TypeError: flags is not undefined at RegExp construction")) << Uncaught();
}

TEST_F(ScriptRegExpTest, ExecAndLastIndex)
{
    RValue re = Re("(a)(x)?");
    RValue m = Call(re, "exec", {Str("bab")});
    // In "bab" the match is the "a" at index 1: the whole match, then group 1, then group 2, which
    // took no part and reads as undefined.
    EXPECT_EQ(Elements(m), "a|a|undefined");
    RValue index = JSV_Unset();
    JS_Get(m.pObj, &index, "index");
    EXPECT_EQ(index.val, 1);
    RValue last = JSV_Unset();
    JS_Get(re.pObj, &last, "lastIndex");
    // The match starts at 1 and is one unit long, so lastIndex is 2 even though the pattern is not
    // global.
    EXPECT_EQ(last.val, 2);
    // A non-global pattern always starts at 0.
    EXPECT_EQ(Elements(Call(re, "exec", {Str("ab")})), "a|a|undefined");

    RValue g = Re("a", "g");
    JS_Put(g.pObj, JSV_Real(10), "lastIndex", true);
    // Starting at 10 lies past the end of the three-unit text, so a global exec gives null and
    // puts lastIndex back to 0.
    EXPECT_EQ(RValue_Kind(Call(g, "exec", {Str("aaa")})), KIND_NULL);
    JS_Get(g.pObj, &last, "lastIndex");
    EXPECT_EQ(last.val, 0);
    EXPECT_EQ(RValue_Kind(Call(g, "test", {Str("bab")})), KIND_BOOL);
}

TEST_F(ScriptRegExpTest, ReplaceByTable)
{
    // In the third row "$$" gives "$", "$&" the match "b", "$`" the text before it, "$'" the text
    // after it, and "$1" stays as written because a string search has no groups. With one group,
    // "$2" gives nothing and "$0" the whole match. The empty pattern matches "xy" at 0, 1 and 2,
    // hence "-x-y-".
    struct Case {
        const char* text;
        RValue search;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"aXbXc", Str("X"), "-", "a-bXc"},                 // a string replaces the first only
        {"abc", Str("z"), "-", "abc"},
        {"abc", Str("b"), "[$$|$&|$`|$'|$1]", "a[$|b|a|c|$1]c"},
        {"aXbXc", Re("X", "g"), "-", "a-b-c"},
        {"abc", Re("z", "g"), "-", "abc"},
        {"abc", Re("(b)"), "[$2|$0|$1]", "a[|b|b]c"},
        {"xy", Re("", "g"), "-", "-x-y-"},
    };
    for (Case& c : cases) {
        // Call releases its arguments but not its receiver, so the receiver needs Keep.
        EXPECT_EQ(ToText(Call(Keep(Str(c.text)), "replace", {c.search, Str(c.replacement)})), c.expected)
            << c.text << " " << c.replacement;
    }
}

TEST_F(ScriptRegExpTest, GlobalReplaceChangesEveryMatch)
{
    const std::string text(150, 'a');
    const std::string result = ToText(Call(Keep(Str(text.c_str())), "replace", {Re("a", "g"), Str("b")}));
    EXPECT_EQ(result, std::string(150, 'b'));
}

TEST_F(ScriptRegExpTest, MoreThanThirtyTwoGroups)
{
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "(.)";
    std::string text;
    // The letters start again after Z: the last one has i = 39, and 39 % 26 = 13 gives "N", which
    // group 40 must hold.
    for (int i = 0; i < 40; ++i) text += static_cast<char>('A' + i % 26);
    RValue m = Call(Re(pattern.c_str()), "exec", {Str(text.c_str())});
    ASSERT_TRUE(JSV_IsObject(m)) << Uncaught();
    // Element 0 is the whole match, followed by the 40 groups.
    EXPECT_EQ(JS_ArrayLength(m.pObj), 41u);
    RValue last = JSV_Unset();
    ArrayElementRead(m, JSV_Real(40), &last);
    EXPECT_EQ(Text(last), "N");
    JSV_Release(&last);
}

TEST_F(ScriptRegExpTest, SearchAndMatch)
{
    EXPECT_EQ(ToText(Call(Keep(Str("abcb")), "search", {Str("c")})), "2");
    EXPECT_EQ(ToText(Call(Keep(Str("abc")), "search", {Re("z")})), "-1");
    EXPECT_EQ(Elements(Call(Keep(Str("a1b22")), "match", {Re("\\d+", "g")})), "1|22");
    EXPECT_EQ(RValue_Kind(Call(Keep(Str("abc")), "match", {Re("\\d", "g")})), KIND_NULL);
    // An empty match moves on by one and the loop ends.
    EXPECT_EQ(Elements(Call(Keep(Str("ab")), "match", {Re("x*", "g")})), "||");
}

TEST_F(ScriptRegExpTest, SplitByTable)
{
    struct Case {
        const char* text;
        std::vector<RValue> args;
        const char* expected;
    } cases[] = {
        {"a,b,", {Str(",")}, "a|b|"},
        {"a,b,c", {Str(","), Num(1)}, "a"},
        {"abc", {}, "abc"},
        {"abc", {Str("")}, "a|b|c"},
        {"", {Str(",")}, ""},
        {"a1b2c", {Re("(\\d)")}, "a|1|b|2|c"},
        {"abc", {JSV_Undefined(), Num(0)}, "abc"},
        {"a,b", {Str(","), Num(0)}, ""},
        {"a,b", {Str(","), Num(-1)}, "a|b"},
    };
    for (Case& c : cases) {
        RValue receiver = Keep(Str(c.text));
        // Call takes a braced list whose length is fixed in the source, so the number of arguments
        // is chosen here; an omitted limit stays omitted instead of becoming undefined.
        RValue result = c.args.empty()       ? Call(receiver, "split", {})
                        : c.args.size() == 1 ? Call(receiver, "split", {c.args[0]})
                                             : Call(receiver, "split", {c.args[0], c.args[1]});
        EXPECT_EQ(Elements(result), c.expected) << c.text;
    }
    RValue empty = Call(Keep(Str("")), "split", {Re("x*")});
    // Elements gives "" both for an empty array and for an array of one empty text, so only the
    // length tells them apart.
    EXPECT_EQ(JS_ArrayLength(empty.pObj), 0u);
}

TEST_F(ScriptRegExpTest, CatastrophicPatternEndsAsNoMatch)
{
    // The "!" keeps "$" from matching after the run of a's, so the nested repeats can divide 40
    // letters in a huge number of ways before failing.
    const std::string text = std::string(40, 'a') + "!";
    RValue r = Call(Re("(a+)+$"), "test", {Str(text.c_str())});
    // Call starts its result as undefined, so the kind check proves that test really returned
    // false.
    EXPECT_EQ(RValue_Kind(r), KIND_BOOL);
    EXPECT_EQ(r.val, 0);
}

}  // namespace
