/*
 * Tests the language table by building byte images in memory and handing them to Language_Load. A
 * test appends its strings first, then the payload words that hold their offsets, loads the result
 * and reads it back through the getters. The getters take no handle but read one shared table, so
 * each test loads before it looks. Malformed input has to return false and leave that table empty,
 * not half filled.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/language.h"

namespace {

// A small game data image: a few header bytes, the strings, then the LANG
// payload, whose string offsets count from the start of the image.
struct Image {
    // The eight header bytes put the first string at offset 8, which leaves offset 0 free to mean
    // "no string".
    std::vector<uint8_t> bytes{'F', 'O', 'R', 'M', 0, 0, 0, 0};
    size_t payloadStart = 0;

    // Returns the offset of the string, taken before its bytes go in, and copies the closing zero
    // too. Strings belong before BeginPayload, since Load counts everything from payloadStart on
    // as payload.
    uint32_t AddString(const char* s)
    {
        uint32_t offset = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
        return offset;
    }
    // No padding is added, so the payload may start at an odd offset: after the single string
    // "name" it starts at 8 + 5 = 13.
    void BeginPayload() { payloadStart = bytes.size(); }
    // Lowest byte first, whatever the host's own order: 0x00000102 becomes 02 01 00 00.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    bool Load() const
    {
        return Language_Load(bytes.data() + payloadStart,
                             static_cast<uint32_t>(bytes.size() - payloadStart), bytes.data(),
                             bytes.size());
    }
};

// An empty table has -1 as its current language, while a filled one starts at 0.
void ExpectEmpty()
{
    EXPECT_EQ(Language_GetLanguageCount(), 0);
    EXPECT_EQ(Language_GetEntryCount(), 0);
    EXPECT_EQ(Language_GetCurrent(), -1);
    EXPECT_EQ(Language_Get(0), nullptr);
    EXPECT_EQ(Language_GetEntryName(0), nullptr);
}

TEST(Language, LoadsLanguagesAndEntriesInFileOrder)
{
    Image img;
    const uint32_t names[3] = {img.AddString("greeting"), img.AddString("farewell"),
                               img.AddString("title")};
    const uint32_t en = img.AddString("English"), gb = img.AddString("GB");
    // The literal is split because a hex escape takes in every hex digit that follows, so the
    // first letter of "ais" would be read as part of \xA7.
    const uint32_t fr = img.AddString("Fran\xC3\xA7" "ais");
    const uint32_t enTexts[3] = {img.AddString("Hello"), img.AddString("Goodbye"),
                                 img.AddString("Game")};
    // Offset 0 gives a null text but keeps its slot, so "Jeu" stays at index 2.
    const uint32_t frTexts[3] = {img.AddString("Bonjour"), 0, img.AddString("Jeu")};
    img.BeginPayload();
    img.U32(0xDEADBEEF);  // not read
    img.U32(2);
    img.U32(3);
    for (uint32_t n : names) img.U32(n);
    img.U32(en);
    img.U32(gb);
    for (uint32_t t : enTexts) img.U32(t);
    img.U32(fr);
    img.U32(0);  // no region
    for (uint32_t t : frTexts) img.U32(t);

    ASSERT_TRUE(img.Load());
    EXPECT_EQ(Language_GetLanguageCount(), 2);
    EXPECT_EQ(Language_GetEntryCount(), 3);
    EXPECT_EQ(Language_GetCurrent(), 0);
    EXPECT_STREQ(Language_GetEntryName(0), "greeting");
    EXPECT_STREQ(Language_GetEntryName(1), "farewell");
    EXPECT_STREQ(Language_GetEntryName(2), "title");
    EXPECT_EQ(Language_GetEntryName(3), nullptr);
    EXPECT_EQ(Language_GetEntryName(-1), nullptr);

    const LanguageRecord* l0 = Language_Get(0);
    ASSERT_NE(l0, nullptr);
    EXPECT_STREQ(l0->name, "English");
    EXPECT_STREQ(l0->region, "GB");
    EXPECT_STREQ(l0->texts[0], "Hello");
    EXPECT_STREQ(l0->texts[1], "Goodbye");
    EXPECT_STREQ(l0->texts[2], "Game");

    const LanguageRecord* l1 = Language_Get(1);
    ASSERT_NE(l1, nullptr);
    EXPECT_STREQ(l1->name, "Fran\xC3\xA7" "ais");
    EXPECT_EQ(l1->region, nullptr);
    EXPECT_STREQ(l1->texts[0], "Bonjour");
    EXPECT_EQ(l1->texts[1], nullptr);
    EXPECT_STREQ(l1->texts[2], "Jeu");
    EXPECT_EQ(Language_Get(2), nullptr);

    // The strings are used in place in the image.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(l0->name), img.bytes.data() + en);
}

TEST(Language, NoLanguagesOrNoEntriesLeaveAnEmptyTable)
{
    // These load as empty although no names or records follow, so the counts must be judged before
    // the payload's size. 0x80000000 has its top bit set and counts as no languages, unlike
    // 0x40000000 among the malformed cases.
    for (auto counts : {std::pair<uint32_t, uint32_t>{2, 0}, {0, 3}, {0, 0}, {0x80000000u, 1}}) {
        Image img;
        img.BeginPayload();
        img.U32(0);
        img.U32(counts.first);
        img.U32(counts.second);
        EXPECT_TRUE(img.Load());
        ExpectEmpty();
    }
}

TEST(Language, ReloadReplacesTheTable)
{
    Image a;
    const uint32_t name = a.AddString("one");
    a.BeginPayload();
    a.U32(0);
    a.U32(1);
    a.U32(1);
    a.U32(name);
    a.U32(0);
    a.U32(0);
    a.U32(name);
    ASSERT_TRUE(a.Load());
    EXPECT_EQ(Language_GetEntryCount(), 1);

    // One language without entries is a valid load, and it still drops the table that came from a.
    Image b;
    b.BeginPayload();
    b.U32(0);
    b.U32(1);
    b.U32(0);
    ASSERT_TRUE(b.Load());
    ExpectEmpty();
}

TEST(Language, MalformedChunksAreRejectedWhole)
{
    // With L languages and E entries a payload needs 3 + E + L * (2 + E) words: for 2 and 1 that
    // is 10, and the third case supplies 7. 0x40000000 offsets of 4 bytes make 2^32 bytes, which
    // wraps to 0 in 32 bits, so a size kept that narrow would seem to fit.
    struct Case {
        const char* what;
        std::vector<uint32_t> words;  // the payload
        bool unterminatedTail;        // image ends in a string without its zero
    } const cases[] = {
        {"payload shorter than its counts", {0, 1}, false},
        {"entry names past the payload", {0, 1, 3, 8, 8}, false},
        {"language records past the payload", {0, 2, 1, 8, 8, 8, 8}, false},
        {"entry count near the 32-bit limit", {0, 1, 0x7FFFFFFF, 8}, false},
        {"counts whose product overflows", {0, 0x40000000, 0x40000000, 8}, false},
        {"string offset past the file", {0, 1, 1, 8, 8, 0, 0xFFFFFF00}, false},
        {"string without a terminator in the file", {0, 1, 1, 8, 8, 0, 0}, true},
    };
    for (const auto& c : cases) {
        // Load a good table first, so that a rejection is seen to clear it.
        Image good;
        const uint32_t s = good.AddString("x");
        good.BeginPayload();
        for (uint32_t w : {0u, 1u, 1u, s, s, s, s}) good.U32(w);
        ASSERT_TRUE(good.Load());

        Image img;
        img.AddString("name");  // at offset 8
        img.BeginPayload();
        for (uint32_t w : c.words) img.U32(w);
        // Taken before the three letters are appended, so it is the offset at which they will
        // start.
        uint32_t tailOffset = static_cast<uint32_t>(img.bytes.size());
        if (c.unterminatedTail) {
            // The last text points at bytes that run to the end of the image.
            uint8_t* last = img.bytes.data() + img.bytes.size() - 4;
            // Replaces the seventh word, the only text. This has to come before the insert, which
            // may move the vector's storage and leave last dangling.
            std::memcpy(last, &tailOffset, 4);
            img.bytes.insert(img.bytes.end(), {'a', 'b', 'c'});
        }
        EXPECT_FALSE(Language_Load(img.bytes.data() + img.payloadStart,
                                   static_cast<uint32_t>(img.bytes.size() - img.payloadStart),
                                   img.bytes.data(), img.bytes.size()))
            << c.what;
        ExpectEmpty();
    }
}

TEST(Language, PayloadSizeBoundsTheRead)
{
    // The counts fit the bytes that follow in memory, but not the size given.
    Image img;
    const uint32_t s = img.AddString("x");
    img.BeginPayload();
    for (uint32_t w : {0u, 1u, 1u, s, s, s, s}) img.U32(w);
    // The seven words take 28 bytes: 24 cuts off the one text, and the 8 given below ends before
    // the entry count.
    EXPECT_FALSE(Language_Load(img.bytes.data() + img.payloadStart, 24, img.bytes.data(),
                               img.bytes.size()));
    ExpectEmpty();
    EXPECT_FALSE(Language_Load(img.bytes.data() + img.payloadStart, 8, img.bytes.data(),
                               img.bytes.size()));
    ExpectEmpty();
}

}  // namespace
