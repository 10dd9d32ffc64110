// The vector data fuzz target's corpus, replayed; and its seeds, written by
// the data file writer, read whole: every bitmap format decodes to a
// texture (JPEG with shared tables and with zlib alpha, PNG, GIF, palette,
// 32-bit pixels).
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "helpers/fuzz_corpus.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "sprite/sprite_test_fixture.h"
#include "sprite/vector/vector_data.h"

extern "C" int VectorDataFuzzEntry(const uint8_t* data, size_t size);

namespace {

TEST(VectorFuzzCorpus, Corpus) { fuzz_corpus::Replay("vector_data", VectorDataFuzzEntry); }

std::vector<uint8_t> Seed(const std::string& name) {
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/fuzz/vector_data/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first byte is the fuzz target's mode: bit 0 data file, bit 1 precise, bits 2-7 page entries.
bool Load(CSprite& s, const std::vector<uint8_t>& seed) {
    s.m_vectorFromDataFile = (seed[0] & 1) != 0;
    s.m_precise = (seed[0] & 2) != 0;
    if (s.m_vectorFromDataFile) s.m_vectorPageEntryCount = seed[0] >> 2;
    std::vector<uint8_t> data(seed.begin() + 1, seed.end());
    return s.LoadVectorData(data.data(), data.size(), 0, 0);
}

TEST(VectorFuzzCorpus, SeedsReadWhole) {
    ConsoleCapture quiet;
    for (const char* name : {"v4_masks", "v5_data_file", "v6_bitmaps", "v8_page_entries"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> seed = Seed(name);
        ASSERT_FALSE(seed.empty());
        CSprite s;
        ASSERT_TRUE(Load(s, seed)) << quiet.Text();
        EXPECT_EQ(s.m_numb, 2);
    }
    CSprite s;
    ASSERT_TRUE(Load(s, Seed("v6_bitmaps")));
    struct Expect {
        int id, width, height;
    } bitmaps[] = {{10, 227, 149}, {11, 227, 149}, {12, 227, 149}, {13, 32, 32}, {14, 5, 3}, {15, 3, 2}, {16, 2, 2}};
    for (const Expect& e : bitmaps) {
        SCOPED_TRACE(e.id);
        const SWF_BitmapItem* b = nullptr;
        for (int i = 0; i < s.m_vectorItemCount; ++i)
            if (s.m_vectorItems[i]->id == e.id) b = SWF_AsBitmap(s.m_vectorItems[i]);
        ASSERT_NE(b, nullptr);
        ASSERT_GE(b->textureId, 0);
        EXPECT_EQ(b->width, e.width);
        EXPECT_EQ(b->height, e.height);
        EXPECT_NE(b->texture, nullptr);
    }
    // Format 2: the inflated alpha replaced the JPEG's (byte i of the alpha is i mod 256).
    for (int i = 0; i < s.m_vectorItemCount; ++i)
        if (s.m_vectorItems[i]->id == 12) {
            const uint8_t* px = TextureGetGL(SWF_AsBitmap(s.m_vectorItems[i])->textureId)->pixels;
            EXPECT_EQ(px[3], 0);
            EXPECT_EQ(px[7 * 4 + 3], 7);
            EXPECT_EQ(px[300 * 4 + 3], 300 % 256);
        }
    // A bitmap fill finds its bitmap, which lies before the shape.
    const SWF_ShapeItem* shape = SWF_AsShape(s.m_vectorItems[s.m_vectorItemCount - 1]);
    ASSERT_NE(shape, nullptr);
    const auto* fill = static_cast<const SWF_FillStyleBitmap*>(shape->subshapes[1].fillStyles[1]);
    ASSERT_EQ(fill->type, SWF_FILL_BITMAP);
    ASSERT_GE(fill->itemIndex, 0);
    EXPECT_EQ(s.m_vectorItems[fill->itemIndex]->id, 13);
    EXPECT_EQ(static_cast<const SWF_FillStyleBitmap*>(shape->subshapes[1].fillStyles[2])->itemIndex, -1);
}

}  // namespace
