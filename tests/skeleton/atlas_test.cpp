/*
 * Tests the atlas text reader and the region lookup. Small builders put together a page header and
 * its regions as text, ReadAtlas parses that and holds the result for one scope, and the tests
 * look at the page and region lists. The format goes by the order of its lines, so the builders
 * have to keep that order: name, optional size, format, filter and repeat for a page, then name,
 * rotate, xy, size, optional split and pad, orig, offset and index for a region. A text that
 * breaks the order gives a null atlas.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "skeleton/atlas/atlas.h"
#include "skeleton_test_support.h"

namespace {

// Owns the atlas for its scope and must not be copied, as each copy would dispose it. atlas is
// null after a format error, and the destructor then passes that null on. The text is often a
// temporary that is gone after the constructor, so the names checked later have to be the atlas's
// own.
struct ReadAtlas {
    explicit ReadAtlas(const std::string& text)
        : atlas(Atlas_Create(text.data(), static_cast<int32_t>(text.size()), "", nullptr)) {}
    ~ReadAtlas() { Atlas_Dispose(atlas); }
    Atlas* atlas;
};

std::string Page(const std::string& header, const std::string& regions) {
    return "page.png\n" + header + regions;
}

const char kSizedHeader[] = "size: 256,128\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";

// Writes the name and the rotate line; rest has to bring the other lines in their fixed order,
// each with its line feed.
std::string Region(const std::string& name, const std::string& rotate, const std::string& rest) {
    return name + "\n  rotate: " + rotate + "\n" + rest;
}

TEST(SkeletonAtlas, RegionCoordinatesFollowThePageSize) {
    ReadAtlas a(Page(kSizedHeader, Region("turned", "true",
                                          "  xy: 10, 20\n  size: 30, 40\n  orig: 30, 40\n  offset: 0, 0\n  index: -1\n") +
                                       Region("plain", "false",
                                              "  xy: 10, 20\n  size: 30, 40\n  orig: 50, 60\n  offset: 5, 6\n  index: 3\n")));
    ASSERT_NE(a.atlas, nullptr);
    const AtlasPage* page = a.atlas->pages;
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->name, "page.png");
    EXPECT_EQ(page->width, 256);
    EXPECT_EQ(page->height, 128);
    EXPECT_EQ(page->format, ATLAS_RGBA8888);
    EXPECT_EQ(page->minFilter, ATLAS_LINEAR);
    EXPECT_EQ(page->rendererObject, ATLAS_NO_TEXTURE);  // no image file: no texture

    const AtlasRegion* turned = Atlas_FindRegion(a.atlas, "turned");
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->rotate, 1);
    EXPECT_FLOAT_EQ(turned->u, 10.0f / 256);
    EXPECT_FLOAT_EQ(turned->v, 20.0f / 128);
    // A turned region lies on its side in the page, so width and height change places: u2 = (10 +
    // 40) / 256 and v2 = (20 + 30) / 128.
    EXPECT_FLOAT_EQ(turned->u2, 50.0f / 256);
    EXPECT_FLOAT_EQ(turned->v2, 50.0f / 128);

    const AtlasRegion* plain = Atlas_FindRegion(a.atlas, "plain");
    ASSERT_NE(plain, nullptr);
    // Not turned, the same numbers give u2 = (10 + 30) / 256 and v2 = (20 + 40) / 128.
    EXPECT_FLOAT_EQ(plain->u2, 40.0f / 256);
    EXPECT_FLOAT_EQ(plain->v2, 60.0f / 128);
    EXPECT_EQ(plain->originalWidth, 50);
    EXPECT_EQ(plain->originalHeight, 60);
    EXPECT_EQ(plain->offsetX, 5);
    EXPECT_EQ(plain->offsetY, 6);
    EXPECT_EQ(plain->index, 3);
    EXPECT_EQ(plain->page, page);
}

TEST(SkeletonAtlas, RepeatValues) {
    struct Case {
        const char* repeat;
        AtlasWrap u, v;
    };
    // Only the exact values x, y and xy switch repeating on. Others, even "yx", clamp both
    // directions and are no error.
    const Case cases[] = {
        {"x", ATLAS_REPEAT, ATLAS_CLAMP_TO_EDGE},        {"y", ATLAS_CLAMP_TO_EDGE, ATLAS_REPEAT},
        {"xy", ATLAS_REPEAT, ATLAS_REPEAT},              {"none", ATLAS_CLAMP_TO_EDGE, ATLAS_CLAMP_TO_EDGE},
        {"", ATLAS_CLAMP_TO_EDGE, ATLAS_CLAMP_TO_EDGE}, {"yx", ATLAS_CLAMP_TO_EDGE, ATLAS_CLAMP_TO_EDGE},
    };
    for (const Case& c : cases) {
        ReadAtlas a(Page(std::string("format: RGBA8888\nfilter: Nearest,Nearest\nrepeat: ") + c.repeat + "\n", ""));
        ASSERT_NE(a.atlas, nullptr) << c.repeat;
        EXPECT_EQ(a.atlas->pages->uWrap, c.u) << c.repeat;
        EXPECT_EQ(a.atlas->pages->vWrap, c.v) << c.repeat;
    }
}

TEST(SkeletonAtlas, NamesMatchAsPrefixesFromTheEndOfTheTable) {
    struct Case {
        const char* value;
        AtlasFormat format;
        AtlasFilter filter;
    };
    // A value is compared over its own length only, and the table is searched from its last entry,
    // so a short value takes the last name it begins: "MipMap" gives the linear-linear filter.
    // Each value is used as format and as filter at once; where it fits no name the result is the
    // unknown value, and the read still succeeds.
    const Case cases[] = {
        {"MipMap", ATLAS_FORMAT_UNKNOWN, ATLAS_MIPMAP_LINEAR_LINEAR},
        {"RGB", ATLAS_RGBA8888, ATLAS_FILTER_UNKNOWN},
        {"", ATLAS_RGBA8888, ATLAS_MIPMAP_LINEAR_LINEAR},
        {"Alpha", ATLAS_ALPHA, ATLAS_FILTER_UNKNOWN},
        {"Nearest", ATLAS_FORMAT_UNKNOWN, ATLAS_NEAREST},
    };
    for (const Case& c : cases) {
        ReadAtlas a(Page(std::string("format: ") + c.value + "\nfilter: " + c.value + "," + c.value + "\nrepeat: none\n", ""));
        ASSERT_NE(a.atlas, nullptr) << c.value;
        EXPECT_EQ(a.atlas->pages->format, c.format) << c.value;
        EXPECT_EQ(a.atlas->pages->minFilter, c.filter) << c.value;
        EXPECT_EQ(a.atlas->pages->magFilter, c.filter) << c.value;
    }
}

TEST(SkeletonAtlas, SplitsAndPadsComeBeforeTheUnpackedSize) {
    // The reader has to look at the key of the line after size to know whether a split follows,
    // and after that whether a pad does. The orig checks below show that the lines after them are
    // still read into the right fields.
    const std::string regions =
        Region("split", "t", "  xy: 0, 0\n  size: 8, 8\n  split: 1, 2, 3, 4\n  orig: 20, 21\n  offset: 1, 1\n  index: 0\n") +
        Region("padded", "false",
               "  xy: 0, 0\n  size: 8, 8\n  split: 1, 2, 3, 4\n  pad: 5, 6, 7, 8\n  orig: 30, 31\n  offset: 2, 2\n  index: 0\n");
    ReadAtlas a(Page(kSizedHeader, regions));
    ASSERT_NE(a.atlas, nullptr);
    const AtlasRegion* split = Atlas_FindRegion(a.atlas, "split");
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->rotate, 1);  // "t" is a prefix of "true"
    ASSERT_NE(split->splits, nullptr);
    EXPECT_EQ(split->splits[3], 4);
    // Without a pad line the pointer stays null, which tells "no pads" from pads of 0.
    EXPECT_EQ(split->pads, nullptr);
    EXPECT_EQ(split->originalWidth, 20);
    const AtlasRegion* padded = Atlas_FindRegion(a.atlas, "padded");
    ASSERT_NE(padded->pads, nullptr);
    EXPECT_EQ(padded->pads[0], 5);
    EXPECT_EQ(padded->originalHeight, 31);
}

TEST(SkeletonAtlas, PagesWithoutSizeLinesAndSeveralPages) {
    // Carriage returns must not end up in names or values. Blank lines before the first page are
    // skipped, and a blank line after a region closes the page, so the next text line is a page
    // name.
    const std::string text = "\r\n\r\none.png\r\nformat: RGBA8888\r\nfilter: Linear,Linear\r\nrepeat: none\r\n"
                             "a\r\n  rotate: false\r\n  xy: 1, 2\r\n  size: 3, 4\r\n  orig: 3, 4\r\n  offset: 0, 0\r\n"
                             "  index: -1\r\n\r\n\r\ntwo.png\r\nsize: 64,64\r\nformat: RGBA8888\r\nfilter: Linear,Linear\r\n"
                             "repeat: xy\r\nb\r\n  rotate: false\r\n  xy: 32, 32\r\n  size: 3, 4\r\n  orig: 3, 4\r\n"
                             "  offset: 0, 0\r\n  index: -1";
    ReadAtlas a(text);
    ASSERT_NE(a.atlas, nullptr);
    ASSERT_NE(a.atlas->pages->next, nullptr);
    EXPECT_STREQ(a.atlas->pages->name, "one.png");
    EXPECT_EQ(a.atlas->pages->width, 0);
    EXPECT_STREQ(a.atlas->pages->next->name, "two.png");
    const AtlasRegion* b = Atlas_FindRegion(a.atlas, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->page, a.atlas->pages->next);
    // Measured against the second page's own size: 32 / 64.
    EXPECT_FLOAT_EQ(b->u, 0.5f);
    EXPECT_EQ(b->index, -1);  // the last line without a line feed
    // A page without a known size gives coordinates of 0, not a division by zero.
    EXPECT_EQ(Atlas_FindRegion(a.atlas, "a")->u2, 0.0f);
}

TEST(SkeletonAtlas, LookupByFolderName) {
    const std::string rest = "  xy: 0, 0\n  size: 1, 1\n  orig: 1, 1\n  offset: 0, 0\n  index: -1\n";
    ReadAtlas a(Page(kSizedHeader, Region("b", "false", rest) + Region("a/b", "false", rest) +
                                       Region("c/d", "false", rest)));
    ASSERT_NE(a.atlas, nullptr);
    const AtlasRegion* first = a.atlas->regions;
    // The lookup takes a region that matches either the full name or the part after the slash, and
    // the first in list order wins. So "a/b" gives the region "b", although an exact match comes
    // later.
    EXPECT_EQ(Atlas_FindRegion(a.atlas, "a/b"), first);  // "b" comes first
    EXPECT_STREQ(Atlas_FindRegion(a.atlas, "c/d")->name, "c/d");
    // Only the name asked for is cut at the slash, not the region's: "d" does not find "c/d". Case
    // counts as well.
    EXPECT_EQ(Atlas_FindRegion(a.atlas, "d"), nullptr);
    EXPECT_EQ(Atlas_FindRegion(a.atlas, "B"), nullptr);
    EXPECT_EQ(Atlas_FindRegion(a.atlas, "x/"), nullptr);
}

TEST(SkeletonAtlas, FormatErrorsGiveNull) {
    const std::string rest = "  xy: 0, 0\n  size: 1, 1\n  orig: 1, 1\n  offset: 0, 0\n  index: -1\n";
    // Each text stops or goes wrong at another point: a missing line, a missing colon, or a pair
    // with one or three values.
    const std::string cases[] = {
        "page.png\n",
        "page.png\nsize: 1,1\n",
        "page.png\nformat: RGBA8888\n",
        "page.png\nformat: RGBA8888\nfilter: Linear,Linear\n",
        "page.png\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat none\n",
        Page(kSizedHeader, "r\n"),
        Page(kSizedHeader, "r\n  rotate: false\n  xy: 0\n"),
        Page(kSizedHeader, "r\n  rotate: false\n  xy: 0, 0\n  size: 1, 1, 1\n"),
        Page(kSizedHeader, "r\n  rotate: false\n  xy: 0, 0\n  size: 1, 1\n"),
        Page(kSizedHeader, "r\n  rotate: false\n  xy: 0, 0\n  size: 1, 1\n  orig: 1\n  offset: 0, 0\n  index: 0\n"),
        Page(kSizedHeader, "r\n  rotate: false\n  xy: 0, 0\n  size: 1, 1\n  orig: 1, 1\n  offset: 0, 0\n"),
    };
    for (const std::string& text : cases) {
        ReadAtlas a(text);
        EXPECT_EQ(a.atlas, nullptr) << text;
    }
    // The same header with a whole region does read, so the nulls above come from the faults and
    // not from the shared text.
    ReadAtlas fine(Page(kSizedHeader, Region("r", "false", rest)));
    EXPECT_NE(fine.atlas, nullptr);
}

TEST(SkeletonAtlas, HugeRegionNumbersStayDefined) {
    // The right and bottom edges of a region at the largest position.
    ReadAtlas a(Page(kSizedHeader, Region("far", "false", "  xy: 2147483647, 2147483647\n  size: 8, 8\n  orig: 8, 8\n"
                                                          "  offset: 0, 0\n  index: 0\n") +
                                       Region("turned", "true", "  xy: 2147483647, 1\n  size: 99999999999, 8\n"
                                                                "  orig: 8, 8\n  offset: 0, 0\n  index: 0\n")));
    ASSERT_NE(a.atlas, nullptr);
    // 2147483647 + 8 does not fit an int32_t, and a wrapped sum would put the right edge far left
    // of u. Equality is allowed because a float near that size cannot show a difference of 8.
    EXPECT_GE(Atlas_FindRegion(a.atlas, "far")->u2, Atlas_FindRegion(a.atlas, "far")->u);
    // The width is larger than an int32_t can hold, and as the region is turned it is added to y
    // for v2. A wrapped sum would come out negative.
    EXPECT_GT(Atlas_FindRegion(a.atlas, "turned")->v2, 0.0f);
}

TEST(SkeletonAtlas, EmptyTextHasNoPages) {
    ReadAtlas a("");
    ASSERT_NE(a.atlas, nullptr);
    EXPECT_EQ(a.atlas->pages, nullptr);
    EXPECT_EQ(a.atlas->regions, nullptr);
}

}  // namespace
