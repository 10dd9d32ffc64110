// Character positions kept with a string's record: every answer equals the
// walk from the start of the text (lead-byte widths, up to the first zero),
// whatever order the positions are asked in, for ASCII, well-formed UTF-8 and
// texts whose lead bytes cannot be found walking back.
#include "value/string_positions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "value/rvalue.h"

namespace {

// The walk the string built-ins made for every call.
const char* Next(const char* p) {
    if (*p == '\0') return p;
    const unsigned char c = static_cast<unsigned char>(*p);
    const int width = c < 0x80 ? 1 : (c & 0x20) != 0 ? 3 : 2;
    for (int k = 0; k < width && *p != '\0'; ++k) ++p;
    return p;
}

int32_t WalkedCount(const char* text) {
    int32_t n = 0;
    for (const char* p = text; *p != '\0'; p = Next(p)) ++n;
    return n;
}

int32_t WalkedOffset(const char* text, int64_t k) {
    const char* p = text;
    for (int64_t i = 0; i < k && *p != '\0'; ++i) p = Next(p);
    return static_cast<int32_t>(p - text);
}

// Deterministic bytes for the made-up texts.
struct Lcg {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Every kind of text the positions distinguish.
std::vector<std::pair<std::string, std::string>> Texts() {
    std::vector<std::pair<std::string, std::string>> texts = {
        {"empty", ""},
        {"ascii", "hello, world"},
        {"long ascii", Repeat("abcdefghij", 300)},
        {"two- and three-byte letters", "a\xC3\xA9" "b\xE2\x82\xAC" "c"},
        {"long UTF-8", Repeat("abcd\xC3\xA9" "fghi\xC4\xB5", 400)},
        {"UTF-8 first", "\xE2\x82\xAC" "abc"},
        {"four-byte sequence", "a\xF0\x9F\x98\x80" "b"},
        {"stray continuation byte", "\x80" "abc\xC3\xA9"},
        {"cut short at the end", "ab\xE2\x82"},
        {"lead without continuation", "a\xC3" "bc\xE2" "d"},
        {"zero inside the text", std::string("ab\xC3\xA9") + '\0' + "cd"},
        {"long four-byte texts", Repeat("x\xF0\x9F\x98\x80yz", 300)},
    };
    Lcg rng{12345};
    for (int t = 0; t < 8; ++t) {
        std::string bytes;
        const int n = 50 + static_cast<int>(rng.Next() % 400);
        for (int i = 0; i < n; ++i) {
            const uint32_t r = rng.Next();
            // Mostly ASCII, with lead, continuation and high bytes among them.
            bytes += static_cast<char>(r % 4 == 0 ? 0x80 + (r >> 4) % 0x80 : 0x20 + (r >> 4) % 0x5F);
        }
        texts.push_back({"random bytes " + std::to_string(t), bytes});
    }
    return texts;
}

class StringPositionsTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (RValue& v : held) RValue_Free(&v);
    }
    RefString* Hold(const std::string& text) {
        held.push_back(RValue_String(text.c_str()));
        return held.back().pRefString;
    }
    std::vector<RValue> held;
};

TEST_F(StringPositionsTest, EveryOrderOfQuestionsGetsTheWalkedAnswer) {
    for (const auto& [name, text] : Texts()) {
        const char* t = text.c_str();
        const int32_t count = WalkedCount(t);
        const int64_t last = count + 3;
        // Forwards, backwards, and jumping about: each on a fresh record, and
        // all one after the other on one record.
        std::vector<std::vector<int64_t>> orders(3);
        for (int64_t k = -2; k <= last; ++k) orders[0].push_back(k);
        for (int64_t k = last; k >= -2; --k) orders[1].push_back(k);
        Lcg rng{static_cast<uint32_t>(count) + 7};
        for (int i = 0; i < 3 * count + 20; ++i) orders[2].push_back(int64_t(rng.Next() % uint32_t(last + 3)) - 2);
        orders[2].push_back(INT64_MAX);
        orders[2].push_back(INT64_MIN);
        RefString* shared = Hold(text);
        for (size_t o = 0; o < orders.size(); ++o) {
            RefString* fresh = Hold(text);
            for (RefString* s : {fresh, shared}) {
                for (int64_t k : orders[o]) {
                    ASSERT_EQ(StringPositions_Offset(s, k), WalkedOffset(t, k))
                        << name << ", order " << o << ", character " << k;
                }
                EXPECT_EQ(StringPositions_Count(s), count) << name;
                EXPECT_EQ(StringPositions_Bytes(s), static_cast<int32_t>(strlen(t))) << name;
            }
        }
    }
}

TEST_F(StringPositionsTest, WhatIsKnownComesFromOneLookAtTheText) {
    struct Case {
        const char* text;
        bool ascii, backward;
    };
    const Case cases[] = {
        {"", true, false},
        {"plain", true, false},
        {"caf\xC3\xA9", false, true},
        {"\xE2\x82\xAC\xE2\x82\xAC", false, true},
        {"ab\xE2\x82", false, true},  // a sequence cut short still steps back
        {"\x80" "a", false, false},     // a continuation byte standing as a lead
        {"a\xC3" "b", false, false},    // a lead followed by a letter
        {"\xF0\x9F\x98\x80", false, false},  // four bytes read as three and one
    };
    for (const Case& c : cases) {
        RefString* s = Hold(c.text);
        EXPECT_FALSE(s->positions.known) << c.text;
        StringPositions_Count(s);
        EXPECT_TRUE(s->positions.known) << c.text;
        EXPECT_EQ(bool(s->positions.ascii), c.ascii) << c.text;
        if (!c.ascii) {
            EXPECT_EQ(bool(s->positions.backward), c.backward) << c.text;
        }
    }
}

// A text read byte by byte asks its byte length at every byte: after the
// first look it comes from the record, for every kind of text, until a
// position inside the text is asked for (a zero written into the text after
// the look shows which answers walked it again).
TEST_F(StringPositionsTest, ByteLengthComesFromTheFirstLook) {
    for (const auto& [name, text] : Texts()) {
        if (text.empty()) continue;
        const int32_t bytes = static_cast<int32_t>(strlen(text.c_str()));
        RefString* s = Hold(text);
        StringPositions_Count(s);
        s->text[0] = '\0';
        EXPECT_EQ(StringPositions_Bytes(s), bytes) << name;
        EXPECT_EQ(StringPositions_Bytes(s), bytes) << name;
    }
}

// Positions asked for between the byte reads (a game reading a text byte by
// byte and character by character at once) leave the byte length with the
// record: none of the answers walks the text again. A text made from bytes
// holding a zero ends at that zero.
TEST_F(StringPositionsTest, ByteLengthStaysKnownWhilePositionsAreAsked) {
    for (const auto& [name, text] : Texts()) {
        if (text.empty()) continue;
        const int32_t bytes = static_cast<int32_t>(strlen(text.c_str()));
        const int32_t count = WalkedCount(text.c_str());
        RefString* s = Hold(text);
        StringPositions_Offset(s, count / 2);
        StringPositions_Offset(s, 1);
        s->text[0] = '\0';
        EXPECT_EQ(StringPositions_Bytes(s), bytes) << name;
        StringPositions_Offset(s, count - 1);
        EXPECT_EQ(StringPositions_Bytes(s), bytes) << name;
    }
    RValue v = RValue_String("");
    const char made[] = "a\xC3\xA9" "b\0cd";
    RValue_SetStringBytes(&v, made, sizeof made - 1);
    held.push_back(v);
    EXPECT_EQ(StringPositions_Offset(v.pRefString, 1), 1);
    EXPECT_EQ(StringPositions_Bytes(v.pRefString), 4);
    EXPECT_EQ(StringPositions_Count(v.pRefString), 3);
}

}  // namespace
