// The debug side file: per code index its line table and its source text.
#include <gtest/gtest.h>

#include "tools/writer_test_util.h"

using namespace datafile;
using datafile_test::DataFileReader;

namespace {

// Builds a debug side file from three code entries and reads it back through DataFileReader. One
// entry carries text positions, one has none, and the child starts at a label inside the first.
// DBGI gives the line tables and SCPT the sources by code index; the child is expected to show its
// parent's table and text.
TEST(GameDataWriterDebugFile, HoldsLineTablesAndSourcesByCodeIndex) {
    GameDataWriter w;
    int a = w.addCode("a", R"(
        .pos 0
        push.i 1
        .pos 12
mid:    popz.i
        .pos 20
        exit.i
    )");
    int b = w.addCode("b", "exit.i");
    int child = w.addCodeAt("a_mid", a, "mid");
    w.setCodeSource(a, "x = 1;\ny = 2;\nexit;");
    EXPECT_THROW(w.setCodeSource(99, "z"), std::runtime_error);
    DataFileReader r(w.buildDebugFile());
    EXPECT_EQ(r.chunkIds(), (std::vector<std::string>{"DBGI", "SCPT", "INST"}));

    std::vector<uint32_t> info = r.list(r.chunk("DBGI").payload);
    ASSERT_EQ(info.size(), 3u);
    auto lineTable = [&](int code) {
        std::vector<uint32_t> words;
        uint32_t at = info[code];
        for (uint32_t k = 0; k < r.u32(at); ++k) words.push_back(r.u32(at + 4 + 4 * k));
        return words;
    };
    // Six words, as pairs of instruction offset and text position: push.i with its operand takes 8
    // bytes and popz.i 4, so positions 0, 12 and 20 lie at offsets 0, 8 and 12.
    EXPECT_EQ(lineTable(a), (std::vector<uint32_t>{0, 0, 8, 12, 12, 20}));
    EXPECT_EQ(lineTable(b), std::vector<uint32_t>{});
    EXPECT_EQ(lineTable(child), lineTable(a));

    std::vector<uint32_t> sources = r.list(r.chunk("SCPT").payload);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(r.text(r.u32(sources[a])), "x = 1;\ny = 2;\nexit;");
    EXPECT_EQ(r.u32(r.u32(sources[b])), 0u);  // an empty text
    EXPECT_EQ(r.text(r.u32(sources[child])), "x = 1;\ny = 2;\nexit;");

    auto inst = r.chunk("INST");
    EXPECT_EQ(inst.size, 4u);
    EXPECT_EQ(r.u32(inst.payload), 0u);
}

}  // namespace
