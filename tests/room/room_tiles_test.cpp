// Runtime legacy tiles of a room (growth, lookup by id with its cache,
// sorting, the depth operations, containment) and the stored tiles and
// instances that the room's next start builds from.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "room/room.h"
#include "room/room_table.h"
#include "runner/room_start.h"

namespace {

SRoomTile Tile(float x, float y, int32_t w, int32_t h, float depth, float xscale = 1, float yscale = 1) {
    SRoomTile t{};
    t.x = x;
    t.y = y;
    t.width = w;
    t.height = h;
    t.depth = depth;
    t.xscale = xscale;
    t.yscale = yscale;
    t.alpha = 1;
    t.visible = true;
    return t;
}

std::vector<float> Depths(const CRoom& r) {
    std::vector<float> out;
    for (int32_t i = 0; i < r.m_tileCount; ++i) out.push_back(r.m_pTiles[i].depth);
    return out;
}

class RoomTilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Room_SetMaxTileId(40);
        Room_SetMaxInstanceId(100010);
    }
    void TearDown() override {
        Room_SetMaxTileId(10000000);
        Room_SetMaxInstanceId(100000);
    }
};

}  // namespace

TEST_F(RoomTilesTest, RuntimeTilesGrowByTenAndAreFreedWhenEmpty) {
    CRoom room;
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(room.AddRuntimeTile(Tile(0, 0, 8, 8, 0)), i);
        EXPECT_EQ(room.m_tileCapacity, i < 10 ? 10 : 20);
    }
    EXPECT_EQ(room.m_pTiles[0].id, 41);
    EXPECT_EQ(room.m_pTiles[10].id, 51);
    room.DeleteTileDepth(0);
    EXPECT_EQ(room.m_tileCount, 0);
    EXPECT_EQ(room.m_pTiles, nullptr);
    EXPECT_EQ(room.m_tileCapacity, 0);
    room.AddRuntimeTile(Tile(0, 0, 8, 8, 0));
    EXPECT_NE(room.m_pTiles, nullptr);
    room.RemoveTileAt(5);   // outside: nothing
    room.RemoveTileAt(-1);
    EXPECT_EQ(room.m_tileCount, 1);
    room.RemoveTileAt(0);
    EXPECT_EQ(room.m_pTiles, nullptr);
}

TEST_F(RoomTilesTest, FindingByIdSurvivesAShiftOfTheCachedTile) {
    CRoom room;
    for (int i = 0; i < 4; ++i) room.AddRuntimeTile(Tile(0, 0, 8, 8, static_cast<float>(i)));
    const int32_t id = room.m_pTiles[2].id;
    EXPECT_EQ(room.FindTile(id), 2);
    room.RemoveTileAt(1);  // the cached index now holds another tile
    EXPECT_EQ(room.FindTile(id), 1);
    EXPECT_EQ(room.m_tileCache, 1);
    EXPECT_EQ(room.FindTile(999), -1);
    EXPECT_EQ(room.m_tileCache, 1) << "a miss keeps the cache";
}

TEST_F(RoomTilesTest, WalkingTheTilesByIdEitherWayFindsEachAtOnce) {
    // A game looping over its tiles by id (tile_get_x over tile_get_ids, or
    // deleting them from the last) searched from the first tile for each:
    // a third of a second for one loop over 30,000 tiles.
    constexpr int kTiles = 40000;
    CRoom room;
    for (int i = 0; i < kTiles; ++i) room.AddRuntimeTile(Tile(static_cast<float>(i), 0, 8, 8, 0));
    const int32_t firstId = room.m_pTiles[0].id;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTiles; ++i) ASSERT_EQ(room.FindTile(firstId + i), i);
    for (int i = kTiles - 1; i >= 0; --i) ASSERT_EQ(room.FindTile(firstId + i), i);
    for (int i = kTiles - 1; i >= kTiles / 2; --i) {
        const int32_t index = room.FindTile(firstId + i);
        ASSERT_EQ(index, i);
        room.RemoveTileAt(index);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 150);
    EXPECT_EQ(room.m_tileCount, kTiles / 2);
    EXPECT_EQ(room.FindTile(firstId + kTiles - 1), -1) << "a deleted tile is not found";
    EXPECT_EQ(room.FindTile(firstId + 7), 7);
}

TEST_F(RoomTilesTest, SortingIsByDescendingDepthAndStable) {
    CRoom room;
    for (float d : {10.0f, 5.0f, 5.0f, 20.0f}) room.AddRuntimeTile(Tile(0, 0, 8, 8, d));
    const int32_t firstFive = room.m_pTiles[1].id, secondFive = room.m_pTiles[2].id;
    room.SortTiles();
    EXPECT_EQ(Depths(room), (std::vector<float>{20, 10, 5, 5}));
    EXPECT_EQ(room.m_pTiles[2].id, firstFive);
    EXPECT_EQ(room.m_pTiles[3].id, secondFive);
}

TEST_F(RoomTilesTest, ATileNeverPassesOneOfNaNDepth) {
    const float nan = std::nanf("");
    CRoom room;
    for (float d : {1.0f, 9.0f, nan, 5.0f, 3.0f, 7.0f, 5.0f}) room.AddRuntimeTile(Tile(0, 0, 8, 8, d));
    const int32_t firstFive = room.m_pTiles[3].id;
    room.SortTiles();
    const std::vector<float> d = Depths(room);
    EXPECT_EQ(d[0], 9.0f);
    EXPECT_EQ(d[1], 1.0f);
    EXPECT_TRUE(std::isnan(d[2]));
    EXPECT_EQ(std::vector<float>(d.begin() + 3, d.end()), (std::vector<float>{7, 5, 5, 3}));
    EXPECT_EQ(room.m_pTiles[4].id, firstFive);
}

TEST_F(RoomTilesTest, TwoBigTileLayersSwappingDepthsSortAtOnce) {
    // Sorting one tile at a time took seconds (a frozen frame) when a game
    // swapped the depths of two layers of tens of thousands of tiles.
    constexpr int kPerLayer = 40000;
    CRoom room;
    for (int layer = 0; layer < 2; ++layer)
        for (int i = 0; i < kPerLayer; ++i) room.AddRuntimeTile(Tile(static_cast<float>(i), 0, 8, 8, layer == 0 ? 100 : 0));
    room.ChangeTileDepth(100, -100);
    const auto start = std::chrono::steady_clock::now();
    room.SortTiles();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 500);
    for (int i = 0; i < 2 * kPerLayer; ++i) {
        ASSERT_EQ(room.m_pTiles[i].depth, i < kPerLayer ? 0.0f : -100.0f) << i;
        ASSERT_EQ(room.m_pTiles[i].x, static_cast<float>(i % kPerLayer)) << "tiles of one depth keep their order";
    }
}

TEST_F(RoomTilesTest, DepthOperationsMatchTheDepthExactly) {
    CRoom room;
    room.AddRuntimeTile(Tile(0, 0, 8, 8, 10));
    room.AddRuntimeTile(Tile(0, 0, 8, 8, 11));
    room.HideTileDepth(10.5f);
    EXPECT_TRUE(room.m_pTiles[0].visible);
    room.HideTileDepth(10);
    EXPECT_FALSE(room.m_pTiles[0].visible);
    EXPECT_TRUE(room.m_pTiles[1].visible);
    room.ShowTileDepth(10);
    EXPECT_TRUE(room.m_pTiles[0].visible);
    room.ShiftTileDepth(11, 3, -2);
    EXPECT_EQ(room.m_pTiles[1].x, 3.0f);
    EXPECT_EQ(room.m_pTiles[1].y, -2.0f);
    EXPECT_EQ(room.m_pTiles[0].x, 0.0f);
    room.ChangeTileDepth(11, 4);
    EXPECT_EQ(Depths(room), (std::vector<float>{10, 4}));
}

TEST_F(RoomTilesTest, ContainmentIncludesTheLeftAndTopEdgesOnly) {
    CRoom room;
    room.AddRuntimeTile(Tile(100, 0, 32, 16, 0, -1, 1));  // mirrored: 68 .. 100
    struct Case {
        float x, y;
        int32_t found;
    };
    const Case cases[] = {{68, 0, 0}, {99.5f, 15.9f, 0}, {100, 5, -1}, {67.9f, 5, -1}, {80, 16, -1}, {80, -0.1f, -1}};
    for (const Case& c : cases) EXPECT_EQ(room.FindTileAt(0, c.x, c.y), c.found) << c.x << "," << c.y;
    EXPECT_EQ(room.FindTileAt(1, 80, 5), -1) << "another depth";
    // The nearest centre wins; the first of equals.
    room.AddRuntimeTile(Tile(70, 0, 10, 10, 0));
    room.AddRuntimeTile(Tile(70, 0, 10, 10, 0));
    EXPECT_EQ(room.FindTileAt(0, 75, 5), 1);
    room.DeleteTileAt(0, 75, 5);
    EXPECT_EQ(room.m_tileCount, 0);
    EXPECT_EQ(room.m_pTiles, nullptr);
}

TEST_F(RoomTilesTest, StoredTilesAndInstancesBuildTheNextStart) {
    CRoom table;
    EXPECT_EQ(table.AddTile(3, 1, 2, 16, 16, 1, 1, 10.9, -3.7, 5, 0x80FF0000u), 41);
    EXPECT_EQ(table.AddTile(3, 0, 0, 8, 8, 2, 2, 0, 0, 1e30, 0xFFFFFFFFu), 42);
    ASSERT_EQ(table.m_storedTileCount, 2);
    EXPECT_EQ(table.m_pStoredTiles[0].x, 10);
    EXPECT_EQ(table.m_pStoredTiles[0].y, -3);
    EXPECT_EQ(table.m_pStoredTiles[1].depth, 0) << "a depth no entry can hold";
    EXPECT_EQ(table.AddStoredInstance(-1, 10.9, -3.7), 100011) << "an index without an object makes nothing";
    ASSERT_EQ(table.m_storedInstanceCount, 1);
    EXPECT_EQ(table.m_pStoredInstances[0].x, 10);
    EXPECT_EQ(table.m_pStoredInstances[0].y, -3);
    EXPECT_EQ(table.m_pStoredInstances[0].creationCode, nullptr);
    EXPECT_EQ(table.m_pStoredInstances[0].colour, 0xFFFFFFFFu);
    table.ClearStoredInstances();
    EXPECT_EQ(table.m_storedInstanceCount, 1) << "room_instance_clear keeps them";

    CRoom live;
    live.BuildFrom(&table, false, true);
    ASSERT_EQ(live.m_tileCount, 2);
    EXPECT_EQ(live.m_pTiles[0].x, 10.0f);
    EXPECT_EQ(live.m_pTiles[0].blend, 0xFF0000);
    EXPECT_NEAR(live.m_pTiles[0].alpha, 128.0f / 255.0f, 1e-6);
    EXPECT_EQ(live.m_pTiles[1].xscale, 2.0f);
    EXPECT_EQ(live.m_newInstanceCount, 0);

    // A tile added through the live room goes to the definition both share.
    live.AddTile(1, 0, 0, 4, 4, 1, 1, 0, 0, 0, 0xFFFFFFFFu);
    EXPECT_EQ(table.m_storedTileCount, 3);
    EXPECT_EQ(live.m_pStoredTiles, table.m_pStoredTiles);
    table.ClearStoredTiles();
    EXPECT_EQ(table.m_storedTileCount, 0);
    EXPECT_EQ(live.m_tileCount, 2) << "the live room's runtime tiles stay";
}

TEST_F(RoomTilesTest, StoredListsGivenEntriesOneByOneMoveOnlyWhenTheyDouble) {
    // A level built by many room_instance_add / room_tile_add calls: each
    // call copying the whole list made a big level take seconds to build.
    CRoom table;
    table.OwnDefinition();
    CRoom live;
    live.BuildFrom(&table, false, false);
    constexpr int kEntries = 5000;
    int instanceMoves = 0, tileMoves = 0;
    for (int i = 0; i < kEntries; ++i) {
        const SStoredInstance* instances = table.m_pStoredInstances;
        const SStoredTile* tiles = table.m_pStoredTiles;
        // Every other entry through the live room, which shares the lists.
        CRoom& through = i % 2 == 0 ? table : live;
        through.AddStoredInstance(i % 7, i, -i);
        through.AddTile(1, 0, 0, 8, 8, 1, 1, i, 0, -i, 0xFFFFFFFFu);
        instanceMoves += table.m_pStoredInstances != instances;
        tileMoves += table.m_pStoredTiles != tiles;
    }
    EXPECT_LE(instanceMoves, 12);
    EXPECT_LE(tileMoves, 12);
    ASSERT_EQ(table.m_storedInstanceCount, kEntries);
    ASSERT_EQ(table.m_storedTileCount, kEntries);
    EXPECT_EQ(live.m_pStoredInstances, table.m_pStoredInstances);
    EXPECT_EQ(live.m_storedTileCount, kEntries);
    for (int i = 0; i < kEntries; ++i) {
        ASSERT_EQ(table.m_pStoredInstances[i].x, i);
        ASSERT_EQ(table.m_pStoredInstances[i].objectIndex, i % 7);
        ASSERT_EQ(table.m_pStoredInstances[i].id, 100011 + i);
        ASSERT_EQ(table.m_pStoredTiles[i].depth, -i);
        ASSERT_EQ(table.m_pStoredTiles[i].id, 41 + i);
    }

    // A copy owns lists of just its entries; it grows on its own.
    CRoom copy;
    copy.BuildFrom(&table, false, false);
    copy.OwnDefinition();
    copy.AddStoredInstance(3, 1, 1);
    copy.AddTile(1, 0, 0, 8, 8, 1, 1, 0, 0, 0, 0xFFFFFFFFu);
    EXPECT_EQ(copy.m_storedInstanceCount, kEntries + 1);
    EXPECT_EQ(table.m_storedInstanceCount, kEntries);
    EXPECT_EQ(copy.m_pStoredInstances[kEntries - 1].x, kEntries - 1);
    EXPECT_EQ(copy.m_pStoredTiles[kEntries].id, 41 + kEntries);

    // Cleared tiles start again from nothing.
    table.ClearStoredTiles();
    table.AddTile(1, 0, 0, 8, 8, 1, 1, 5, 0, 0, 0xFFFFFFFFu);
    EXPECT_EQ(table.m_storedTileCount, 1);
    EXPECT_EQ(table.m_pStoredTiles[0].x, 5);
}

// Tiles found by id in any order while tiles are added, deleted one by one
// anywhere in the list (tile_delete's holes and shifts both), by depth or by
// place, re-sorted, freed and rebuilt: each look-up gives the place of the
// first live tile of the id, and the list read in order holds the live tiles
// in the order they had.
TEST_F(RoomTilesTest, FindingByIdMatchesTheWalkThroughEveryChange) {
    const auto walk = [](const CRoom& r, int32_t id) {
        for (int32_t i = 0; i < r.m_tileCount; ++i)
            if (r.m_pTiles[i].id == id && !r.m_pTiles[i].gone) return i;
        return -1;
    };
    const auto live = [](const CRoom& r) {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < r.m_tileCount; ++i)
            if (!r.m_pTiles[i].gone) ids.push_back(r.m_pTiles[i].id);
        return ids;
    };
    CRoom room;
    uint32_t seed = 7;
    const auto next = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    const int32_t firstId = Room_GetMaxTileId() + 1;
    for (int step = 0; step < 30000; ++step) {
        SCOPED_TRACE(step);
        const uint32_t op = room.LiveTileCount() < 50 ? next(2) : next(100);
        if (op < 30) {
            room.AddRuntimeTile(Tile(static_cast<float>(next(64)), 0, 8, 8, static_cast<float>(next(5))));
        } else if (op < 60 && room.LiveTileCount() > 0) {
            const std::vector<int32_t> before = live(room);
            // often the first live tile, as a loop deleting tile_get_id(0) does
            const int32_t id = before[next(3) == 0 ? 0 : next(static_cast<uint32_t>(before.size()))];
            const int32_t at = room.FindTile(id);
            ASSERT_EQ(at, walk(room, id));
            if (op < 50) room.DeleteTile(at);
            else room.RemoveTileAt(at);
            std::vector<int32_t> after = before;
            after.erase(std::find(after.begin(), after.end(), id));
            ASSERT_EQ(live(room), after);
            ASSERT_EQ(room.LiveTileCount(), static_cast<int32_t>(after.size()));
            ASSERT_EQ(room.FindTile(id), -1);
        } else if (op < 70) {
            // tile_get_id: the index-th live tile, holes closed or not
            const std::vector<int32_t> before = live(room);
            const int32_t k = static_cast<int32_t>(next(static_cast<uint32_t>(before.size()) + 2)) - 1;
            const int32_t at = room.LiveTileAt(k);
            if (k < 0 || k >= static_cast<int32_t>(before.size())) {
                ASSERT_EQ(at, -1) << k;
            } else {
                ASSERT_GE(at, 0) << k;
                ASSERT_EQ(room.m_pTiles[at].id, before[static_cast<size_t>(k)]) << k;
            }
            ASSERT_EQ(live(room), before);
        } else if (op < 88) {
            // ids that are there, that went, and that never were
            const int32_t id =
                firstId - 3 + static_cast<int32_t>(next(static_cast<uint32_t>(Room_GetMaxTileId() - firstId + 6)));
            ASSERT_EQ(room.FindTile(id), walk(room, id)) << id;
        } else if (op < 91) {
            const std::vector<int32_t> before = live(room);
            room.CompactTiles();
            ASSERT_EQ(room.m_tileHoles, 0);
            ASSERT_EQ(room.m_tileCount, static_cast<int32_t>(before.size()));
            ASSERT_EQ(live(room), before);
        } else if (op < 93) {
            room.ChangeTileDepth(static_cast<float>(next(5)), static_cast<float>(next(5)));
            room.SortTiles();
            ASSERT_EQ(room.m_tileHoles, 0);
        } else if (op < 95) {
            room.DeleteTileDepth(static_cast<float>(next(5)));
        } else if (op < 97) {
            room.DeleteTileAt(static_cast<float>(next(5)), static_cast<float>(next(70)), 4);
        } else if (op < 98) {
            // a saved list read back with an id twice: the first is found
            room.CompactTiles();
            if (room.m_tileCount >= 2) {
                room.m_tileIds.Forget();
                room.m_tileCache = -1;
                room.m_pTiles[room.m_tileCount - 1].id = room.m_pTiles[0].id;
                ASSERT_EQ(room.FindTile(room.m_pTiles[0].id), 0);
                room.RemoveTileAt(room.m_tileCount - 1);
                room.m_tileIds.Forget();
            }
        } else if (op < 99) {
            room.FreeRuntimeTiles();
        }
    }
}
