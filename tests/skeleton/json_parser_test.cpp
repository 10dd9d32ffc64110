/*
 * Checks the JSON parser through the tree it returns: node types, values, names, child and sibling
 * links, and the typed getters. A parse that fails returns null and leaves its stopping position
 * in state kept outside the tree, which the next successful parse clears. Most tests hold the tree
 * in a Parsed, which disposes it when the test or the loop pass ends.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "skeleton/json/json.h"

namespace {

// The text is often a temporary that is gone once the constructor returns, so the tree has to hold
// its own copies of names and strings.
struct Parsed {
    explicit Parsed(const std::string& text) : root(Json_Create(text.data(), text.size())) {}
    ~Parsed() { Json_Dispose(root); }
    Json* root;
};

TEST(SkeletonJsonParser, KeysMatchIgnoringCaseAndTheFirstDuplicateWins) {
    Parsed p(R"({"Bones": 1, "bones": 2, "SCALEX": 3})");
    ASSERT_NE(p.root, nullptr);
    EXPECT_EQ(p.root->type, JSON_OBJECT);
    // The size counts duplicates as well, although a lookup by name reaches just the first of
    // them.
    EXPECT_EQ(p.root->size, 3);
    EXPECT_EQ(Json_GetInt(p.root, "bones", 0), 1);
    EXPECT_EQ(Json_GetInt(p.root, "scaleX", 0), 3);
    EXPECT_EQ(Json_GetItem(p.root, "absent"), nullptr);
    EXPECT_EQ(Json_GetInt(p.root, "absent", 42), 42);
}

TEST(SkeletonJsonParser, NumbersAreFloatsWithTheirValueTowardZero) {
    struct Case {
        const char* text;
        float value;
        int32_t integer;
    };
    // The integer is cut toward zero, so -7.99 gives -7 and not -8. -2147483649 has no exact float
    // and rounds to -2147483648, which still fits. 1e-50 is below the smallest float and becomes
    // 0.
    const Case cases[] = {
        {"1e3", 1000.0f, 1000}, {"-0.5", -0.5f, 0},  {"3.9", 3.9f, 3},           {"-7.99", -7.99f, -7},
        {"0", 0.0f, 0},         {"1e-50", 0.0f, 0}, {"-2147483649", -2147483648.0f, INT32_MIN},
    };
    for (const Case& c : cases) {
        Parsed p(c.text);
        ASSERT_NE(p.root, nullptr) << c.text;
        EXPECT_EQ(p.root->type, JSON_NUMBER) << c.text;
        EXPECT_FLOAT_EQ(p.root->valueFloat, c.value) << c.text;
        EXPECT_EQ(p.root->valueInt, c.integer) << c.text;
    }
}

TEST(SkeletonJsonParser, HugeNumbersBecomeInfinityAndClampTheirInteger) {
    // 400 nines exceed even a double, while -1e39 exceeds just a float. Converting infinity to an
    // integer is undefined in C++, so the integer has to be clamped instead.
    const std::string digits(400, '9');
    Parsed big(digits);
    ASSERT_NE(big.root, nullptr);
    EXPECT_TRUE(std::isinf(big.root->valueFloat));
    EXPECT_GT(big.root->valueFloat, 0.0f);
    EXPECT_EQ(big.root->valueInt, INT32_MAX);
    Parsed negative("-1e39");
    ASSERT_NE(negative.root, nullptr);
    EXPECT_TRUE(std::isinf(negative.root->valueFloat));
    EXPECT_EQ(negative.root->valueInt, INT32_MIN);
}

TEST(SkeletonJsonParser, NumbersIgnoreTheProcessLocale) {
    // A locale whose decimal separator is a comma (the build compiles one into
    // RUNNER_TEST_LOCALES) must not change the reading.
    const char* previous = setlocale(LC_NUMERIC, nullptr);
    // The string setlocale returns may be overwritten by the next call, so it is copied.
    const std::string saved = previous != nullptr ? previous : "C";
    setenv("LOCPATH", RUNNER_TEST_LOCALES, 1);
    const bool switched = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const std::string separator = localeconv()->decimal_point;
    Parsed p("[2.5, -0.125e1]");
    // The locale is restored before the first assertion, because a failing ASSERT returns at once
    // and would leave the comma in force for later tests.
    setlocale(LC_NUMERIC, saved.c_str());
    unsetenv("LOCPATH");
    ASSERT_TRUE(switched) << "the test locale was not found in " RUNNER_TEST_LOCALES;
    // Without a comma as separator the test would pass without proving anything.
    ASSERT_EQ(separator, ",");
    ASSERT_NE(p.root, nullptr);
    EXPECT_FLOAT_EQ(p.root->child->valueFloat, 2.5f);
    EXPECT_FLOAT_EQ(p.root->child->next->valueFloat, -1.25f);
}

TEST(SkeletonJsonParser, StringEscapes) {
    struct Case {
        const char* text;
        const char* decoded;
    };
    const Case cases[] = {
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20ac")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("x\u0000y")", "xy"},
        {R"("x\udc00y")", "xy"},
        {R"("x\ud83dy")", "xy"},
        {R"("\q")", "q"},
        {"\"unterminated", "unterminated"},
    };
    for (const Case& c : cases) {
        Parsed p(c.text);
        ASSERT_NE(p.root, nullptr) << c.text;
        ASSERT_EQ(p.root->type, JSON_STRING) << c.text;
        EXPECT_STREQ(p.root->valueString, c.decoded) << c.text;
    }
}

TEST(SkeletonJsonParser, ArraysAndObjectsKeepOrderAndSize) {
    Parsed p(R"(  { "a": [ ], "b": {}, "c": [1, "two", true, false, null] } trailing text)");
    ASSERT_NE(p.root, nullptr);
    Json* a = Json_GetItem(p.root, "a");
    EXPECT_EQ(a->type, JSON_ARRAY);
    EXPECT_EQ(a->size, 0);
    EXPECT_EQ(a->child, nullptr);
    EXPECT_EQ(Json_GetItem(p.root, "b")->size, 0);
    Json* c = Json_GetItem(p.root, "c");
    ASSERT_EQ(c->size, 5);
    const JsonType types[] = {JSON_NUMBER, JSON_STRING, JSON_TRUE, JSON_FALSE, JSON_NULL};
    int i = 0;
    for (Json* e = c->child; e != nullptr; e = e->next) {
        EXPECT_EQ(e->type, types[i]);
        EXPECT_EQ(e->name, nullptr);
        ++i;
    }
    EXPECT_EQ(c->child->next->next->valueInt, 1);
}

TEST(SkeletonJsonParser, GettersOfTheWrongKind) {
    Parsed p(R"({"n": 5, "s": "text", "t": true, "f": false})");
    ASSERT_NE(p.root, nullptr);
    // A default stands in for a missing key, not for a value of another kind: that reads as null
    // or 0.
    EXPECT_EQ(Json_GetString(p.root, "n", "default"), nullptr);
    EXPECT_STREQ(Json_GetString(p.root, "missing", "default"), "default");
    EXPECT_EQ(Json_GetFloat(p.root, "s", 9.0f), 0.0f);
    EXPECT_EQ(Json_GetInt(p.root, "t", 0), 1);
    EXPECT_EQ(Json_GetInt(p.root, "f", 7), 0);
}

TEST(SkeletonJsonParser, SyntaxErrorsGiveNullAndWhereTheyStopped) {
    struct Case {
        const char* text;
        const char* rest;  // the text from the error position
    };
    // The rest starts at the first character that does not fit, such as the "]" where a value was
    // due after the comma. If the text just ends, the rest is empty.
    const Case cases[] = {
        {"[1,]", "]"},           {"{\"a\" 1}", "1}"},  {"{\"a\":1,}", "}"}, {"[1 2]", "2]"},
        {"nul", "nul"},          {"-", "-"},           {"{1:2}", "1:2}"},   {"", ""},
        {"[\"open\", 1", ""},    {"@", "@"},
    };
    for (const Case& c : cases) {
        // The string is named so that it outlives the comparison below, as the error position may
        // point into it.
        const std::string text = c.text;
        Json* root = Json_Create(text.data(), text.size());
        EXPECT_EQ(root, nullptr) << c.text;
        ASSERT_NE(Json_GetError(), nullptr) << c.text;
        EXPECT_EQ(std::string(Json_GetError(), Json_GetErrorLength()), c.rest) << c.text;
    }
    Json* ok = Json_Create("1", 1);
    EXPECT_EQ(Json_GetError(), nullptr);
    Json_Dispose(ok);
}

TEST(SkeletonJsonParser, ReadsNoFurtherThanItsLength) {
    // The bytes after the length hold a continuation that must not be read.
    const char text[] = "[12345]";
    // The number is complete but the closing bracket lies past the length, so the parse fails.
    Json* root = Json_Create(text, 3);  // "[12"
    EXPECT_EQ(root, nullptr);
    const char number[] = "12345";
    root = Json_Create(number, 2);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->valueInt, 12);
    Json_Dispose(root);
}

TEST(SkeletonJsonParser, NestingIsBounded) {
    // The limit itself is still accepted; far deeper nesting gives null.
    const std::string within = std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']');
    Json* root = Json_Create(within.data(), within.size());
    EXPECT_NE(root, nullptr);
    Json_Dispose(root);
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(Json_Create(deep.data(), deep.size()), nullptr);
}

}  // namespace
