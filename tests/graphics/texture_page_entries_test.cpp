// Texture handles that are addresses of page entries: which ones name an
// entry as registrations come and go.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/texture_table.h"

namespace {

int64_t Handle(const void* at) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(at)); }

class TexturePageEntriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TextureTableClear();
        TexturePageEntries_Clear();
    }
    void TearDown() override { TexturePageEntries_Clear(); }
};

TEST_F(TexturePageEntriesTest, AnEntryIsNamedUntilItsLastRegistrationGoes)
{
    ZRTPageEntry range[3]{};
    ZRTPageEntry single{};
    TexturePageEntries_Register(range, 3);
    TexturePageEntries_Register(&single, 1);
    TexturePageEntries_Register(&range[1], 1);  // also in the range

    for (const ZRTPageEntry* e : {&range[0], &range[1], &range[2], &single})
        EXPECT_EQ(TextureHandleToPageEntry(Handle(e)), e);
    // Only an entry's own address names it.
    EXPECT_EQ(TextureHandleToPageEntry(Handle(reinterpret_cast<const char*>(&range[0]) + 2)), nullptr);
    EXPECT_EQ(TextureHandleToPageEntry(Handle(&range[3])), nullptr);
    EXPECT_EQ(TextureHandleToPageEntry(-1), nullptr);

    TexturePageEntries_Unregister(range);
    EXPECT_EQ(TextureHandleToPageEntry(Handle(&range[0])), nullptr);
    EXPECT_EQ(TextureHandleToPageEntry(Handle(&range[1])), &range[1]);  // its own registration stays
    EXPECT_EQ(TextureHandleToPageEntry(Handle(&range[2])), nullptr);

    // Unregistering what is not registered (any more) changes nothing.
    TexturePageEntries_Unregister(range);
    TexturePageEntries_Unregister(&range[2]);
    EXPECT_EQ(TextureHandleToPageEntry(Handle(&range[1])), &range[1]);
    TexturePageEntries_Unregister(&range[1]);
    EXPECT_EQ(TextureHandleToPageEntry(Handle(&range[1])), nullptr);
    EXPECT_EQ(TextureHandleToPageEntry(Handle(&single)), &single);

    TexturePageEntries_Clear();
    EXPECT_EQ(TextureHandleToPageEntry(Handle(&single)), nullptr);
}

// A game's data registers its entries one at a time, and run-time sprites
// come and go among them.
TEST_F(TexturePageEntriesTest, ThousandsRegisteredOneByOneAreEachFound)
{
    std::vector<ZRTPageEntry> entries(20000);
    for (const ZRTPageEntry& e : entries) TexturePageEntries_Register(&e, 1);
    for (size_t i = 0; i < entries.size(); i += 2) TexturePageEntries_Unregister(&entries[i]);
    for (size_t i = 0; i < entries.size(); ++i)
        ASSERT_EQ(TextureHandleToPageEntry(Handle(&entries[i])), i % 2 != 0 ? &entries[i] : nullptr) << i;
}

}  // namespace
