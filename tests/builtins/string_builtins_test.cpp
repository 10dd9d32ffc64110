// The string built-ins through the registry: character counting of UTF-8,
// positions from 1 and their out-of-range rules, search and replace, case
// mapping, filters, formatting and character codes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "builtin_call_support.h"
#include "helpers/fresh_process.h"
#include "builtins/string/string_builtins.h"
#include "foundation/text_utf8.h"
#include "value/abi/runtime_error.h"
#include "value/ref_string_chars.h"

namespace {

const char* kEuro = "\xE2\x82\xAC";  // one character of three bytes

TEST(StringBuiltins, LengthsCountCharactersAndBytes) {
    EXPECT_EQ(CallReal("string_length", {MakeString("")}), 0);
    // The text is 1 + 3 + 1 = 5 bytes but 3 characters. string_length counts by lead byte,
    // string_byte_length counts the stored bytes.
    EXPECT_EQ(CallReal("string_length", {MakeString((std::string("a") + kEuro + "b").c_str())}), 3);
    EXPECT_EQ(CallReal("string_byte_length", {MakeString(kEuro)}), 3);
    EXPECT_EQ(CallReal("string_byte_length", {MakeString("")}), 0);
    EXPECT_EQ(CallReal("string_byte_length", {MakeString("\xC3")}), 1);
    EXPECT_EQ(CallReal("string_byte_length", {MakeReal(12.5)}), 5);  // printed as 12.50
    EXPECT_EQ(CallReal("string_length", {MakeReal(12.5)}), 5);  // printed as 12.50
    EXPECT_EQ(CallReal("string_length", {MakeString("\xC3")}), 1);  // cut short: one character
}

// A character above ASCII comes back decoded and encoded again, whatever
// bytes stood for it (a sequence cut short, one that decodes to 0).
TEST(StringBuiltins, CharacterAtReencodesWhatItReads) {
    struct Case {
        const char* text;
        int position;
        std::string expected;
    };
    // Two of these can be worked out by hand. E2 82 cut short reads the terminator as its third
    // byte: 2, 2 and 0 give 0x2080, written again as E2 82 80. F0 9F 98 read as three bytes gives
    // 0, 0x1F and 0x18, which is 0x7D8, written as DF 98. A code of 0 gives the empty string.
    const Case cases[] = {
        {"a\xC3\xA9z", 2, "\xC3\xA9"},
        {kEuro, 1, kEuro},
        {"ab\xE2\x82", 3, "\xE2\x82\x80"},
        {"\xC0\x80x", 1, ""},
        // (the engine's UTF-8 reads 16-bit characters: a four-byte lead
        // stands for three bytes)
        {"\xF0\x9F\x98\x80", 1, "\xDF\x98"},
        {"\xF0\x9F\x98\x80", 2, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CallText("string_char_at", {MakeString(c.text), MakeReal(c.position)}), c.expected)
            << c.text << " " << c.position;
    }
}

TEST(StringBuiltins, PositionsAndCounts) {
    EXPECT_EQ(CallReal("string_pos", {MakeString("lo"), MakeString("hello lo")}), 4);
    EXPECT_EQ(CallReal("string_pos", {MakeString("b"), MakeString((std::string(kEuro) + "ab").c_str())}), 3);
    EXPECT_EQ(CallReal("string_pos", {MakeString(""), MakeString("abc")}), 0);
    EXPECT_EQ(CallReal("string_pos", {MakeString("x"), MakeString("")}), 0);
    EXPECT_EQ(CallReal("string_pos", {MakeString("z"), MakeString("abc")}), 0);
    // A search for the count moves on by one character after a match, so "aa" is found at 1, 2 and
    // 3. The empty text matches at each of the three character starts here, although string_pos
    // answers 0 for it.
    EXPECT_EQ(CallReal("string_count", {MakeString("aa"), MakeString("aaaa")}), 3);  // overlapping
    EXPECT_EQ(CallReal("string_count", {MakeString(""), MakeString("abc")}), 3);
    EXPECT_EQ(CallReal("string_count", {MakeString("a"), MakeString("")}), 0);
    EXPECT_EQ(CallReal("string_count", {MakeString("ab"), MakeString("xabyab")}), 2);
    // (two bytes that decode to an ASCII code match it: such text is searched
    // by character, not by byte)
    EXPECT_EQ(CallReal("string_pos", {MakeString("A"), MakeString("x\xC1\x81" "A")}), 2);
    EXPECT_EQ(CallReal("string_count", {MakeString("A"), MakeString("x\xC1\x81" "A")}), 2);
}

// Searches of non-ASCII text match by decoded characters at every character
// start, as comparing the whole searched text at each start does: sequences
// that decode to an ASCII code or to 0, four-byte and cut-short sequences,
// stray continuation bytes, on either side.
TEST(StringBuiltins, SearchesOfNonAsciiTextMatchByCharacters) {
    // Steps over one character by the width its lead byte announces, but stops at the terminator,
    // so a sequence cut short at the end of the text does not lead past it.
    const auto next = [](const char* p) {
        const int32_t width = Utf8SequenceLength(static_cast<uint8_t>(*p));
        for (int k = 0; k < width && *p != '\0'; ++k) ++p;
        return p;
    };
    const auto characters = [&next](const char* t) {
        int32_t n = 0;
        for (; *t != '\0'; t = next(t)) ++n;
        return n;
    };
    // (position from 1, 0 for none; count of starts matched)
    const auto expected = [&](const std::string& sub, const std::string& str) {
        const int32_t n = characters(sub.c_str());
        int32_t pos = 0, count = 0, k = 1;
        for (const char* p = str.c_str(); *p != '\0'; p = next(p), ++k) {
            // This is the plain reference the built-ins are held to: compare all n characters of
            // the searched text at every character start. Going on from the next start, not from
            // the end of the match, counts overlapping matches.
            if (Utf8CompareN(p, sub.c_str(), n) != 0) continue;
            if (pos == 0) pos = k;
            ++count;
        }
        return std::pair<int32_t, int32_t>{pos, count};
    };
    const std::string pieces[] = {"a", "A", "\xC1\x81", "\xC0\x80", kEuro, "\xC3\xA9", "\xF0\x9F\x98\x80",
                                  "\x80", "\xE2\x82", "\xC3", "e", " "};
    std::vector<std::string> texts;
    for (const std::string& a : pieces) {
        for (const std::string& b : pieces) texts.push_back(a + b);
    }
    std::vector<std::string> searched;
    // The 12 pieces give 144 ordered pairs, and every seventh one starts a text, which makes 21.
    // The other two pairs are picked by index: i = 7 uses pairs 7, 35 and 22. The fixed euro sign
    // and C3 A9 ensure that no text is pure ASCII.
    for (size_t i = 0; i < texts.size(); i += 7) {
        searched.push_back("x" + texts[i] + "A" + kEuro + texts[(i * 5) % texts.size()] + "\xC3\xA9" +
                           texts[(i * 3 + 1) % texts.size()]);
    }
    for (const std::string& str : searched) {
        for (const std::string& sub : texts) {
            const auto want = expected(sub, str);
            EXPECT_EQ(CallReal("string_pos", {MakeString(sub.c_str()), MakeString(str.c_str())}), want.first)
                << sub << " in " << str;
            EXPECT_EQ(CallReal("string_count", {MakeString(sub.c_str()), MakeString(str.c_str())}), want.second)
                << sub << " in " << str;
        }
        // Single pieces are also searched on their own, since every text in the list above is made
        // of two.
        for (const std::string& sub : pieces) {
            const auto want = expected(sub, str);
            EXPECT_EQ(CallReal("string_pos", {MakeString(sub.c_str()), MakeString(str.c_str())}), want.first)
                << sub << " in " << str;
        }
    }
}

TEST(StringBuiltins, CopyCharAndBytesByPosition) {
    // Five characters in seven bytes: a is 1, the euro sign 2, then c, d and e at 3, 4 and 5.
    // Character position 6 is thus past the end, while byte position 6 is still d.
    const std::string s = std::string("a") + kEuro + "cde";
    // A start below 1 is read as 1, with the count kept as it is, so 0 and 1 give the same two
    // characters. A count past the end is cut to what is left.
    EXPECT_EQ(CallText("string_copy", {MakeString(s.c_str()), MakeReal(0), MakeReal(2)}), std::string("a") + kEuro);
    EXPECT_EQ(CallText("string_copy", {MakeString(s.c_str()), MakeReal(1), MakeReal(2)}), std::string("a") + kEuro);
    EXPECT_EQ(CallText("string_copy", {MakeString(s.c_str()), MakeReal(2), MakeReal(99)}), std::string(kEuro) + "cde");
    EXPECT_EQ(CallText("string_copy", {MakeString(s.c_str()), MakeReal(10), MakeReal(2)}), "");
    EXPECT_EQ(CallText("string_copy", {MakeString(s.c_str()), MakeReal(2), MakeReal(0)}), "");
    EXPECT_EQ(CallText("string_copy", {MakeString(s.c_str()), MakeReal(2.9), MakeReal(1)}), kEuro);  // truncated

    EXPECT_EQ(CallText("string_char_at", {MakeString(s.c_str()), MakeReal(0)}), "a");
    EXPECT_EQ(CallText("string_char_at", {MakeString(s.c_str()), MakeReal(2)}), kEuro);
    EXPECT_EQ(CallText("string_char_at", {MakeString(s.c_str()), MakeReal(6)}), "");
    EXPECT_EQ(CallText("string_char_at", {MakeString(""), MakeReal(1)}), "");

    EXPECT_EQ(CallReal("string_ord_at", {MakeString(s.c_str()), MakeReal(2)}), 0x20AC);
    EXPECT_EQ(CallReal("string_ord_at", {MakeString(s.c_str()), MakeReal(-3)}), 'a');
    EXPECT_EQ(CallReal("string_ord_at", {MakeString(""), MakeReal(1)}), -1);
    EXPECT_EQ(CallReal("string_ord_at", {MakeString("ab"), MakeReal(3)}), -1);

    // Byte positions are held inside the text at both ends: 0 reads the first byte and 99 the
    // last. That differs from the character calls above, where a position past the end gives "" or
    // -1. Only an empty text gives 0 here.
    EXPECT_EQ(CallReal("string_byte_at", {MakeString(s.c_str()), MakeReal(2)}), 0xE2);
    EXPECT_EQ(CallReal("string_byte_at", {MakeString(s.c_str()), MakeReal(0)}), 'a');
    EXPECT_EQ(CallReal("string_byte_at", {MakeString(s.c_str()), MakeReal(99)}), 'e');
    EXPECT_EQ(CallReal("string_byte_at", {MakeString(""), MakeReal(1)}), 0);
}

TEST(StringBuiltins, SetByteAtReportsAnIndexOutsideTheString) {
    // Only the low byte of the value is stored: 0x158 becomes 0x58, an X.
    EXPECT_EQ(CallText("string_set_byte_at", {MakeString("abc"), MakeReal(2), MakeReal(0x158)}), "aXc");
    EXPECT_EQ(CallText("string_set_byte_at", {MakeString("abc"), MakeReal(2), MakeReal(0)}), "a");  // ends there
    // The headless switch and the two error flags belong to the whole process, so the switch is
    // saved here and restored at the end, and the flags are left cleared for the next test.
    const bool savedHeadless = g_SwitchHeadless;
    g_SwitchHeadless = true;
    g_ErrorAborted = false;
    g_ErrorOccurred = false;
    EXPECT_EQ(CallText("string_set_byte_at", {MakeString("abc"), MakeReal(4), MakeReal(65)}), "abc");
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_NE(std::string(Error_GetLastText()).find("string_set_byte_at : index beyond end of string"),
              std::string::npos);
    // The flag is cleared between the two bad positions, so the check for position 0 cannot pass
    // on the error that position 4 raised.
    g_ErrorOccurred = false;
    EXPECT_EQ(CallText("string_set_byte_at", {MakeString("abc"), MakeReal(0), MakeReal(65)}), "abc");
    EXPECT_TRUE(g_ErrorOccurred);
    g_ErrorOccurred = false;
    g_ErrorAborted = false;
    g_SwitchHeadless = savedHeadless;
}

TEST(StringBuiltins, DeleteAndInsert) {
    EXPECT_EQ(CallText("string_delete", {MakeString("abcdef"), MakeReal(2), MakeReal(2)}), "adef");
    // A start below 1 deletes nothing here, while string_copy reads it as 1. A count past the end
    // is cut instead: from 5, a count of 9 removes e and f.
    EXPECT_EQ(CallText("string_delete", {MakeString("abcdef"), MakeReal(0), MakeReal(2)}), "abcdef");
    EXPECT_EQ(CallText("string_delete", {MakeString("abcdef"), MakeReal(7), MakeReal(1)}), "abcdef");
    EXPECT_EQ(CallText("string_delete", {MakeString("abcdef"), MakeReal(2), MakeReal(0)}), "abcdef");
    EXPECT_EQ(CallText("string_delete", {MakeString("abcdef"), MakeReal(5), MakeReal(9)}), "abcd");
    EXPECT_EQ(CallText("string_delete", {MakeString((std::string("a") + kEuro + "b").c_str()), MakeReal(2),
                                         MakeReal(1)}),
              "ab");
    // The position names the character the new text goes in front of. 0 acts as 1, and a position
    // past the end appends.
    EXPECT_EQ(CallText("string_insert", {MakeString("XY"), MakeString("abc"), MakeReal(0)}), "XYabc");
    EXPECT_EQ(CallText("string_insert", {MakeString("XY"), MakeString("abc"), MakeReal(2)}), "aXYbc");
    EXPECT_EQ(CallText("string_insert", {MakeString("XY"), MakeString("abc"), MakeReal(9)}), "abcXY");
    EXPECT_EQ(CallText("string_insert", {MakeString("XY"), MakeString((std::string(kEuro) + "c").c_str()),
                                         MakeReal(2)}),
              std::string(kEuro) + "XYc");
}

// A string held across calls, as a game's variable is, answers every position
// as a new string of the same text does, read forwards and backwards (the
// held one keeps where it read last).
TEST(StringBuiltins, HeldStringsAnswerEveryPositionAsNewOnes) {
    const std::string texts[] = {
        "abcdefghij",
        std::string("a") + kEuro + "b\xC3\xA9" + kEuro + kEuro + "cd",
        "\x80x\xF0\x9F\x98\x80yz\xC3",  // lead bytes that cannot be found walking back
        "",
    };
    for (const std::string& text : texts) {
        RValue held = MakeString(text.c_str());
        // The arguments of a call each carry a reference that the call uses up. Adding one per use
        // keeps the held string alive through the loops, and the single Release at the end drops
        // the first reference.
        const auto share = [&held] {
            ++held.pRefString->refCount;
            return held;
        };
        const auto fresh = [&text] { return MakeString(text.c_str()); };
        const int n = static_cast<int>(text.size());
        std::vector<int> order;
        // Positions run from -1 to the byte count + 2 and back again. For the ten-letter text that
        // is -1 to 12 and then 12 to -1, so each look-up starts close to the last one, from either
        // side, and both ends are passed twice.
        for (int i = -1; i <= n + 2; ++i) order.push_back(i);
        for (int i = n + 2; i >= -1; --i) order.push_back(i);
        for (int i : order) {
            const RValue at = MakeReal(i);
            EXPECT_EQ(CallText("string_char_at", {share(), at}), CallText("string_char_at", {fresh(), at})) << i;
            EXPECT_EQ(CallReal("string_ord_at", {share(), at}), CallReal("string_ord_at", {fresh(), at})) << i;
            EXPECT_EQ(CallReal("string_byte_at", {share(), at}), CallReal("string_byte_at", {fresh(), at})) << i;
            EXPECT_EQ(CallReal("string_byte_length", {share()}), static_cast<double>(text.size())) << i;
            // The counts take in a negative one, none, a few characters and more than the text
            // holds. Copying and deleting at each position also move the held string's remembered
            // place between the single-character reads.
            for (int count : {-1, 0, 1, 3, 99}) {
                EXPECT_EQ(CallText("string_copy", {share(), at, MakeReal(count)}),
                          CallText("string_copy", {fresh(), at, MakeReal(count)}))
                    << i << " " << count;
                EXPECT_EQ(CallText("string_delete", {share(), at, MakeReal(count)}),
                          CallText("string_delete", {fresh(), at, MakeReal(count)}))
                    << i << " " << count;
            }
            EXPECT_EQ(CallText("string_insert", {MakeString("+"), share(), at}),
                      CallText("string_insert", {MakeString("+"), fresh(), at}))
                << i;
            EXPECT_EQ(CallReal("string_length", {share()}), CallReal("string_length", {fresh()}));
        }
        Release(held);
    }
}

TEST(StringBuiltins, ReplaceFirstAndAll) {
    EXPECT_EQ(CallText("string_replace", {MakeString("a-b-c"), MakeString("-"), MakeString("+")}), "a+b-c");
    EXPECT_EQ(CallText("string_replace_all", {MakeString("a-b-c"), MakeString("-"), MakeString("+")}), "a+b+c");
    // Matches do not overlap here, unlike in string_count: the first aa is replaced, the search
    // goes on behind it, and the one a left over stays. The result is b followed by a.
    EXPECT_EQ(CallText("string_replace_all", {MakeString("aaa"), MakeString("aa"), MakeString("b")}), "ba");
    // Text that the replacement brought in is not searched again.
    EXPECT_EQ(CallText("string_replace_all", {MakeString("ab"), MakeString("a"), MakeString("aa")}), "aab");
    // An empty search text replaces nothing; the text comes back as it was.
    EXPECT_EQ(CallText("string_replace_all", {MakeString("abc"), MakeString(""), MakeString("x")}), "abc");
    EXPECT_EQ(CallText("string_replace", {MakeString(""), MakeString("a"), MakeString("x")}), "");
    EXPECT_EQ(CallText("string_replace", {MakeString("abc"), MakeString("z"), MakeString("x")}), "abc");
    EXPECT_EQ(CallText("string_replace_all", {MakeString((std::string(kEuro) + "1" + kEuro).c_str()), MakeString(kEuro),
                                              MakeString("E")}),
              "E1E");
}

TEST(StringBuiltins, CaseMappingFiltersAndRepeat) {
    EXPECT_EQ(CallText("string_upper", {MakeString("abC1z")}), "ABC1Z");
    EXPECT_EQ(CallText("string_lower", {MakeString("ABc1Z")}), "abc1z");
    EXPECT_EQ(CallText("string_lower", {MakeString(kEuro)}), kEuro);
    // The filter keeps ASCII letters only, so both bytes of C3 A9 are dropped together with the
    // digits and the dash.
    EXPECT_EQ(CallText("string_letters", {MakeString("a1-B2\xC3\xA9z")}), "aBz");
    EXPECT_EQ(CallText("string_digits", {MakeString("a1-B2z")}), "12");
    EXPECT_EQ(CallText("string_lettersdigits", {MakeString("a1-B2 z")}), "a1B2z");
    EXPECT_EQ(CallText("string_repeat", {MakeString("ab"), MakeReal(3)}), "ababab");
    EXPECT_EQ(CallText("string_repeat", {MakeString("ab"), MakeReal(0)}), "");
    EXPECT_EQ(CallText("string_repeat", {MakeString("ab"), MakeReal(-2)}), "");
}

// A count whose text would not fit a string (INT32_MAX bytes or more) gives
// the empty string without building that text first: with the process held
// to 1 GiB more address space than it has, the call still returns.
TEST(StringBuiltins, RepeatPastTheLimitBuildsNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the cap leaves";
#else
    // The limit below is set as both the soft and the hard one, and an ordinary process cannot
    // raise its hard limit again. It therefore has to be set in a process that ends with this
    // test.
    RunInFreshProcess([] {
        // Registration allocates memory, so it is done before the address space is capped.
        EnsureMathAndMiscBuiltins();
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            // The first number in statm is the size of the whole address space in pages. If it
            // cannot be read, pages stays 0 and the ASSERT below stops the test before a wrong cap
            // is set.
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        ASSERT_GT(pages, 0);
        const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
        const rlimit limit{cap, cap};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
        struct Case {
            const char* text;
            double count;
        };
        // Each count is the smallest whose text reaches INT32_MAX bytes: 1 * 2147483647 is exactly
        // that, 2 * 1073741824 is 2147483648, and 7 * 306783379 is 2147483653, while one repeat
        // less gives 2147483646. The last two products do not fit a 32-bit int.
        const Case cases[] = {{"a", 2147483647.0}, {"ab", 1073741824.0}, {"abcdefg", 306783379.0}};
        for (const Case& c : cases)
            EXPECT_EQ(CallText("string_repeat", {MakeString(c.text), MakeReal(c.count)}), "") << c.text;
    });
#endif
}

// A result made of ASCII pieces that could not be stored (no memory for it,
// or longer than a string holds) is the empty string, and says so: it does
// not claim the characters of the text it was meant to hold, which would
// send later position look-ups past its end.
TEST(StringBuiltins, ResultsThatCouldNotBeStoredCountAsEmpty) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the cap leaves";
#else
    RunInFreshProcess([] {
        EnsureMathAndMiscBuiltins();
        // 32 MiB, or 33554432 bytes. The cap later leaves 16 MiB above what the process already
        // has, so a second text of this size cannot be stored but short strings still can.
        constexpr size_t kBytes = size_t(32) << 20;
        RValue held = MakeString(std::string(kBytes, 'a').c_str());
        const auto share = [&held] {
            ++held.pRefString->refCount;
            return held;
        };
        ASSERT_EQ(CallReal("string_length", {share()}), double(kBytes));  // known to be ASCII from here
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        ASSERT_GT(pages, 0);
        // Room for small values, none for another text of the held one's size.
        const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + kBytes / 2;
        const rlimit limit{cap, cap};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
        struct Case {
            const char* name;
            std::vector<RValue> args;
        };
        // The results would be as long as the held text, one byte shorter and one byte longer, so
        // all three need nearly the same memory. The arguments are made here once, each share()
        // adding its own reference.
        const Case cases[] = {
            {"string_copy", {share(), MakeReal(1), MakeReal(double(kBytes))}},
            {"string_delete", {share(), MakeReal(1), MakeReal(1)}},
            {"string_insert", {MakeString("b"), share(), MakeReal(1)}},
        };
        for (const Case& c : cases) {
            RValue result = MakeReal(0);
            // Copying the vector copies the values without adding references. The loop below
            // releases each argument through this copy, and the ones in the table must not be
            // released again.
            std::vector<RValue> args = c.args;
            CurrentBuiltinName = c.name;
            // The routine is called directly, not through CallText, so that the result itself
            // stays at hand for the look-ups that follow. The built-in's name is set by hand for
            // the same reason.
            RoutineOf(c.name)(result, nullptr, nullptr, int(args.size()), args.data());
            for (RValue& v : args) Release(v);
            EXPECT_EQ(TextOf(result), "") << c.name;
            RValue again = result;
            // One reference is added for each of the two calls below, which use up their argument.
            // The result keeps its own until Release.
            ++again.pRefString->refCount;
            EXPECT_EQ(CallReal("string_length", {again}), 0) << c.name;
            ++again.pRefString->refCount;
            // This is the look-up that would go wrong with a stale length: a string that still
            // claimed 33554432 characters would let position 2 be read behind an empty text.
            EXPECT_EQ(CallText("string_copy", {again, MakeReal(2), MakeReal(1000)}), "") << c.name;
            Release(result);
        }
        Release(held);
    });
#endif
}

TEST(StringBuiltins, HashToNewlineAndFormat) {
    EXPECT_EQ(CallText("string_hash_to_newline", {MakeString("A#B")}), "A\r\nB");
    EXPECT_EQ(CallText("string_hash_to_newline", {MakeString("A\\#B")}), "A\\#B");
    EXPECT_EQ(CallText("string_hash_to_newline", {MakeString("\\a#")}), "\\a\r\n");  // the mark lasts one character
    EXPECT_EQ(CallText("string_hash_to_newline", {MakeReal(3)}), "3");
    EXPECT_EQ(CallText("string_hash_to_newline", {MakeString("")}), "");

    // The width asked for is the total plus the decimals: 5 + 2 = 7, so the four characters of
    // 3.14 get three spaces. A negative total or number of decimals falls back to no padding or no
    // decimals, and a string argument is returned unformatted.
    EXPECT_EQ(CallText("string_format", {MakeReal(3.14159), MakeReal(5), MakeReal(2)}), "   3.14");
    EXPECT_EQ(CallText("string_format", {MakeReal(1.5), MakeReal(-1), MakeReal(3)}), "1.500");
    EXPECT_EQ(CallText("string_format", {MakeReal(2), MakeReal(0), MakeReal(-4)}), "2");
    EXPECT_EQ(CallText("string_format", {MakeString("keep"), MakeReal(9), MakeReal(9)}), "keep");
    // Texts on either side of the length made in one go and of the one made twice.
    for (int digits = 120; digits <= 132; ++digits) {
        // The total is digits - 2 and two decimals are added to it, so the text is exactly digits
        // long. -2.25 takes five characters and the rest are spaces: 115 of them for 120.
        const std::string text = CallText("string_format", {MakeReal(-2.25), MakeReal(digits - 2), MakeReal(2)});
        EXPECT_EQ(text, std::string(size_t(digits - 5), ' ') + "-2.25") << digits;
    }
}

// string_format writes printf's "%*.*f" text (the width counting the
// decimals) for every kind of real: signs of zero and of NaN, infinities,
// rounding ties, hundreds of digits before the point or after it.
TEST(StringBuiltins, FormatWritesPrintfsTextForEveryReal) {
    const double values[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.0078125, 0.0234375,
                             3.14159, -3.14159, 1e-7, 123456789.987654321, 9007199254740993.0, 1e21, 1e300,
                             -std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    // Each pair is a way to stress the width: smaller than the number, far wider than it, many
    // decimals, and negative values for either part.
    const struct {
        int total, dec;
    } shapes[] = {{0, 0}, {-1, 3}, {5, 2}, {0, 6}, {12, 0}, {3, 9}, {400, 2}, {0, 350}, {10, -4}, {-7, -1}};
    for (const double v : values) {
        for (const auto& shape : shapes) {
            const int dec = shape.dec < 0 ? 0 : shape.dec;
            // Repeats the built-in's rule for printf. Negative decimals count as 0, and with a
            // negative total the width is the decimals alone, which the number always fills: {-1,
            // 3} gives width 3, and 1.5 prints as 1.500.
            const int width = shape.total >= 0 ? shape.total + dec : dec;
            // The longest text is the negative largest double with 350 decimals: a sign, 309
            // digits, the point and 350 digits make 661 characters, so snprintf never cuts the
            // expected text short.
            std::vector<char> expected(2048);
            std::snprintf(expected.data(), expected.size(), "%*.*f", width, dec, v);
            EXPECT_EQ(CallText("string_format", {MakeReal(v), MakeReal(shape.total), MakeReal(shape.dec)}),
                      std::string(expected.data()))
                << v << " " << shape.total << " " << shape.dec;
        }
    }
}

// A width past the documented limit is refused with a message before any
// text is made; the limit itself is still printed.
TEST(StringBuiltins, FormatRefusesTextsPastItsLimit) {
    const bool savedHeadless = g_SwitchHeadless;
    g_SwitchHeadless = true;
    struct Case {
        double total, dec;
        bool refused;
    };
    // The limit is held against the width of total plus decimals. The refused cases reach it
    // through the decimals, through the total, through decimals under a negative total, and by a
    // single character. The last case sits exactly on it.
    const Case cases[] = {
        {1, 2000000000, true},        {2000000000, 2, true},  {-1, 2147483647, true},
        {kMaxFormattedLength + 1.0, 0, true}, {0, kMaxFormattedLength, false},
    };
    for (const Case& c : cases) {
        // Cleared in every round, because the last case expects no error and would otherwise see
        // the one raised before it.
        g_ErrorAborted = false;
        g_ErrorOccurred = false;
        const std::string text = CallText("string_format", {MakeReal(1.5), MakeReal(c.total), MakeReal(c.dec)});
        EXPECT_EQ(g_ErrorOccurred, c.refused) << c.total << " " << c.dec;
        if (c.refused) {
            EXPECT_EQ(text, "");
            EXPECT_NE(std::string(Error_GetLastText()).find("string_format : the text would be longer than 1048576 "
                                                            "characters"),
                      std::string::npos);
        } else {
            // The width equals the limit, but the text is two longer: the digit 1 and the point
            // stand before the 1048576 decimals.
            EXPECT_EQ(text.size(), size_t(kMaxFormattedLength) + 2);
            EXPECT_EQ(text.substr(0, 4), "1.50");
        }
    }
    g_ErrorOccurred = false;
    g_ErrorAborted = false;
    g_SwitchHeadless = savedHeadless;
}

TEST(StringBuiltins, CharacterCodes) {
    EXPECT_EQ(CallText("chr", {MakeReal(65)}), "A");
    EXPECT_EQ(CallText("chr", {MakeReal(0)}), "");
    // A negative code keeps only its low seven bits, and for -1 these are all set, which is 0x7F.
    EXPECT_EQ(CallText("chr", {MakeReal(-1)}), "\x7F");
    EXPECT_EQ(CallText("chr", {MakeReal(0xE9)}), "\xC3\xA9");
    EXPECT_EQ(CallText("chr", {MakeReal(0x20AC)}), kEuro);
    // 65601 is 0x10041, one bit more than a three-byte sequence holds. That bit is lost: the parts
    // left are 0, 1 and 1, written as E0 81 81, and they read back as 1 * 64 + 1 = 65.
    const std::string wide = CallText("chr", {MakeReal(65601)});
    EXPECT_EQ(wide, "\xE0\x81\x81");
    EXPECT_EQ(CallReal("ord", {MakeString(wide.c_str())}), 65);  // read back as code point 65
    EXPECT_EQ(CallReal("string_length", {MakeString(wide.c_str())}), 1);
    // ansi_char keeps the low byte and stores it raw, not as UTF-8: 256 leaves 0, the empty
    // string, and 0x1E9 leaves the single byte E9.
    EXPECT_EQ(CallText("ansi_char", {MakeReal(256)}), "");
    EXPECT_EQ(CallText("ansi_char", {MakeReal(0x1E9)}), "\xE9");
    EXPECT_EQ(CallReal("ord", {MakeString(kEuro)}), 0x20AC);
    EXPECT_EQ(CallReal("ord", {MakeString("")}), 0);
}

// The built-ins that answer one character: the text and kind of each result
// on ASCII, UTF-8 and empty texts and at positions outside them; a result of
// one ASCII character is the shared string of it, which the result's release
// hands back with its count and text as they were.
TEST(StringBuiltins, OneCharacterResultsShareTheirAsciiStrings) {
    struct Case {
        const char* name;
        // A function rather than ready values, so the argument strings are made when the case runs
        // and each is released once, in the loop below.
        std::vector<RValue> (*args)();
        std::string expected;
    };
    const Case cases[] = {
        {"string_char_at", [] { return std::vector<RValue>{MakeString("abc"), MakeReal(2)}; }, "b"},
        {"string_char_at", [] { return std::vector<RValue>{MakeString("abc"), MakeReal(0)}; }, "a"},
        {"string_char_at", [] { return std::vector<RValue>{MakeString("abc"), MakeReal(-5)}; }, "a"},
        {"string_char_at", [] { return std::vector<RValue>{MakeString("abc"), MakeReal(4)}; }, ""},
        {"string_char_at", [] { return std::vector<RValue>{MakeString(""), MakeReal(1)}; }, ""},
        {"string_char_at", [] { return std::vector<RValue>{MakeString("a\xC3\xA9z"), MakeReal(3)}; }, "z"},
        {"string_char_at", [] { return std::vector<RValue>{MakeString("a\xC3\xA9z"), MakeReal(2)}; }, "\xC3\xA9"},
        {"string_char_at", [] { return std::vector<RValue>{MakeString("\xC1\x81"), MakeReal(1)}; }, "A"},  // overlong
        {"string_char_at", [] { return std::vector<RValue>{MakeReal(42), MakeReal(2)}; }, "2"},  // printed
        {"string_copy", [] { return std::vector<RValue>{MakeString("abc"), MakeReal(3), MakeReal(1)}; }, "c"},
        {"string_copy", [] { return std::vector<RValue>{MakeString("abc"), MakeReal(9), MakeReal(1)}; }, ""},
        {"string_copy", [] { return std::vector<RValue>{MakeString("abc"), MakeReal(2), MakeReal(2)}; }, "bc"},
        {"string_copy", [] { return std::vector<RValue>{MakeString("\xE2\x82\xAC!"), MakeReal(1), MakeReal(1)}; },
         "\xE2\x82\xAC"},
        {"chr", [] { return std::vector<RValue>{MakeReal(126)}; }, "~"},
        {"chr", [] { return std::vector<RValue>{MakeReal(0)}; }, ""},
        {"chr", [] { return std::vector<RValue>{MakeReal(128 + 65)}; }, "\xC3\x81"},
        {"chr", [] { return std::vector<RValue>{MakeReal(-191)}; }, "A"},  // the low seven bits
        {"ansi_char", [] { return std::vector<RValue>{MakeReal(65)}; }, "A"},
        {"ansi_char", [] { return std::vector<RValue>{MakeReal(0xE9)}; }, "\xE9"},
        {"ansi_char", [] { return std::vector<RValue>{MakeReal(512)}; }, ""},
    };
    for (const Case& c : cases) {
        std::vector<RValue> argv = c.args();
        RValue result = MakeReal(0);
        BuiltinRoutine routine = RoutineOf(c.name);
        ASSERT_NE(routine, nullptr) << c.name;
        routine(result, nullptr, nullptr, static_cast<int>(argv.size()), argv.data());
        // The arguments are released before the result is looked at, so a result that leaned on an
        // argument's text without holding a reference would show up in the checks that follow.
        for (RValue& v : argv) Release(v);
        ASSERT_EQ(result.kind, uint32_t(KIND_STRING)) << c.name << " " << c.expected;
        EXPECT_EQ(TextOf(result), c.expected) << c.name;
        // Only a single byte below 0x80 counts as a shared string. The empty text, the lone byte
        // E9 and longer texts must be strings of their own, and the next check tests both
        // directions.
        const bool ascii = c.expected.size() == 1 && static_cast<unsigned char>(c.expected[0]) < 0x80;
        EXPECT_EQ(RefString_IsSharedChar(result.pRefString), ascii) << c.name << " " << c.expected;
        if (ascii) {
            RefString* shared = RefString_AsciiChar(static_cast<unsigned char>(c.expected[0]));
            EXPECT_EQ(result.pRefString, shared);
            // The count is read while the result still holds its reference, so the release must
            // lower it by exactly one. The text and length are read afterwards to show that the
            // shared string outlives the result.
            const int32_t held = shared->refCount;
            Release(result);
            EXPECT_EQ(shared->refCount, held - 1) << c.name;
            EXPECT_EQ(std::string(shared->text), c.expected);
            EXPECT_EQ(shared->length, 1);
        } else {
            Release(result);
        }
    }
}

// The codes read from one character, at every kind of position: ord of the
// character string_char_at gives is what ord and string_ord_at read there.
TEST(StringBuiltins, CodesOfOneCharacterAgreeWithItsString) {
    const char* texts[] = {"abc", "a\xC3\xA9\xE2\x82\xAC", "\xC0\x80x", "ab\xE2\x82", "\xF0\x9F\x98\x80", ""};
    for (const char* text : texts) {
        // The longest text has four bytes, so -1 to 6 covers positions before the start, every
        // character and several past the end.
        for (int at = -1; at <= 6; ++at) {
            const std::string ch = CallText("string_char_at", {MakeString(text), MakeReal(at)});
            const double code = CallReal("ord", {MakeString(ch.c_str())});
            const std::string copied = CallText("string_copy", {MakeString(text), MakeReal(at), MakeReal(1)});
            EXPECT_EQ(CallReal("ord", {MakeString(copied.c_str())}), code) << text << " " << at;
            // Past the end this gives -1 while ord of the empty string is 0, so the check below
            // maps that one pair to 0. C0 80 needs no mapping: its character is empty too, but
            // string_ord_at reads its code as 0.
            const double ordAt = CallReal("string_ord_at", {MakeString(text), MakeReal(at)});
            // (string_ord_at answers -1 past the end, where the character is "")
            EXPECT_EQ(ch.empty() && ordAt == -1 ? 0.0 : ordAt, code) << text << " " << at;
        }
    }
    EXPECT_EQ(CallReal("string_byte_at", {MakeString("a\xC3\xA9"), MakeReal(2)}), 0xC3);
    EXPECT_EQ(CallReal("string_byte_at", {MakeString("abc"), MakeReal(99)}), 'c');
    EXPECT_EQ(CallReal("string_byte_at", {MakeString(""), MakeReal(1)}), 0);
    // A real is printed first, so this is the code of the digit 7, which is 55.
    EXPECT_EQ(CallReal("ord", {MakeReal(7)}), '7');
}

}  // namespace

namespace {

// The short forms of the character built-ins answer as their routines do
// for a string and a real position (laid out as on the VM stack, off 8-byte
// alignment) and leave any other argument to the routine; the string's
// reference goes with the call only when they answer.
TEST(StringBuiltins, ShortFormsAnswerAsTheRoutinesDo) {
    EnsureMathAndMiscBuiltins();
    const std::string utf8 = std::string("a") + kEuro + "b\xC3\xA9";
    // Marks the cases of built-ins with a single argument; argc is worked out from it below.
    const RValue none = MakeKind(KIND_UNSET);
    struct Case {
        const char* name;
        std::string text;
        RValue second;  // the position (unset: the built-in takes one argument)
        bool answered;
    };
    // Positions below 1, past the end or with a fraction are still answered by the short form. It
    // declines a NaN, 3e9, which is beyond a 32-bit int, and a position given as a string, though
    // the routine could convert that one.
    const Case cases[] = {
        {"string_char_at", "abc", MakeReal(1), true},
        {"string_char_at", "abc", MakeReal(3), true},
        {"string_char_at", "abc", MakeReal(0), true},
        {"string_char_at", "abc", MakeReal(-5), true},
        {"string_char_at", "abc", MakeReal(4), true},
        {"string_char_at", "abc", MakeReal(2.7), true},
        {"string_char_at", utf8, MakeReal(2), true},
        {"string_char_at", utf8, MakeReal(4), true},
        {"string_char_at", utf8, MakeReal(9), true},
        {"string_char_at", "", MakeReal(1), true},
        {"string_char_at", "abc", MakeReal(std::nan("")), false},
        {"string_char_at", "abc", MakeReal(3e9), false},
        {"string_char_at", "abc", MakeString("2"), false},
        {"ord", "A", none, true},
        {"ord", kEuro, none, true},
        {"ord", "", none, true},
        {"string_length", utf8, none, true},
        {"string_length", "", none, true},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.name) + "(\"" + c.text + "\")";
        int id = -1;
        ASSERT_TRUE(Function_Find(c.name, &id)) << c.name;
        const BuiltinDirect direct = the_functions[id].direct;
        ASSERT_NE(direct, nullptr) << c.name;
        const int argc = c.second.kind == KIND_UNSET ? 1 : 2;
        RValue text = MakeString(c.text.c_str());
        RefString* const record = text.pRefString;
        // The count is now 2, one reference for the call and one for the test. It tells the
        // outcomes apart later: 1 when the short form answered and used up its argument, 2 when it
        // declined.
        ++record->refCount;  // (the test's own, to see the call's go)
        alignas(16) uint8_t block[16 * 2 + 4];
        // Slots are 16 bytes apart. The block is aligned to 16, so starting 4 bytes in puts both
        // slots on a 4-byte boundary that is never an 8-byte one. Values go in and out by memcpy,
        // since an RValue must not be accessed in place there.
        uint8_t* const at = block + 4;
        std::memcpy(at, &text, sizeof text);
        std::memcpy(at + 16, &c.second, sizeof c.second);
        const bool answered = direct(at, argc);
        EXPECT_EQ(answered, c.answered) << what;
        RValue got;
        // The answer replaces the last argument: at offset 0 for one argument, at offset 16 for
        // two. When the short form declined, this slot still holds the argument and is not used.
        std::memcpy(&got, at + 16 * (argc - 1), sizeof got);
        if (answered) {
            EXPECT_EQ(record->refCount, 1) << what << ": the string's reference was not released";
            RValue want = argc == 1 ? CallWith(c.name, {MakeString(c.text.c_str())})
                                    : CallWith(c.name, {MakeString(c.text.c_str()), c.second});
            ASSERT_EQ(got.kind, want.kind) << what;
            if (want.kind == KIND_STRING)
                EXPECT_EQ(TextOf(got), TextOf(want)) << what;
            else
                EXPECT_EQ(got.val, want.val) << what;
            Release(want);
            Release(got);
        } else {
            // A declined call must leave everything as the routine expects to find it: the
            // string's reference still held and the first slot unchanged byte for byte. The test
            // then releases both arguments itself, as the call did not.
            EXPECT_EQ(record->refCount, 2) << what;
            EXPECT_EQ(std::memcmp(at, &text, sizeof text), 0) << what << ": the arguments changed";
            Release(text);
            if (argc == 2) {
                RValue second;
                std::memcpy(&second, at + 16, sizeof second);
                Release(second);
            }
        }
        // The test's own reference has no value around it, so one is built from the record to
        // release it. This comes last because the checks above read the record's count.
        RValue mine = MakeKind(KIND_STRING);
        mine.pRefString = record;
        Release(mine);
    }
}

}  // namespace
