// The collision tree's R-tree: splits, slot choice, removal with
// re-insertion and root collapse, the fallback removal under the root's
// cover, and searches against a brute-force model.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "../../fuzz/collision_tree_model.h"
#include "room/collision/collision_tree.h"
#include "room/collision/rtree.h"

namespace {

using collision_tree_model::Check;
using collision_tree_model::Collect;
using collision_tree_model::Data;

// Right and bottom are the last pixels inside the box, not one past it: Box(10, 0) is {10, 0, 11,
// 1}.
RTreeRect Box(int x, int y, int w = 2, int h = 2) { return {x, y, x + w - 1, y + h - 1}; }

// Collect receives the set through the search's user pointer. Being a set, it would hide an entry
// reported twice.
std::set<CInstance*> Hits(RTree& tree, const RTreeRect& q) {
    std::set<CInstance*> hits;
    RTree::Search(tree.m_root, q, nullptr, Collect, &hits);
    return hits;
}

TEST(RTreeTest, SevenEntriesSplitTheRootIntoTwoLeaves) {
    RTree tree(1024);
    std::map<CInstance*, RTreeRect> model;
    for (int k = 0; k < 6; ++k) {
        tree.Insert(Box(k * 10, 0), Data(k));
        model[Data(k)] = Box(k * 10, 0);
    }
    EXPECT_EQ(tree.m_root->level, 0);
    EXPECT_EQ(tree.m_root->count, 6);
    tree.Insert(Box(60, 0), Data(6));
    model[Data(6)] = Box(60, 0);
    // These two are assertions because the lines below read branches 0 and 1 and their children.
    ASSERT_EQ(tree.m_root->level, 1);
    ASSERT_EQ(tree.m_root->count, 2);
    for (int b = 0; b < 2; ++b) EXPECT_GE(tree.m_root->branch[b].child->count, RTREE_MIN_NODES);
    EXPECT_EQ(Check(tree, model), "");
    // Far apart entries: the split puts the two ends in different leaves.
    const RTreeRect left = tree.m_root->branch[0].rect, right = tree.m_root->branch[1].rect;
    // All seven boxes lie on one row, so the covers stay apart only if one leaf takes a run from
    // one end. Grouping 0 and 20 against 10 would make them overlap.
    EXPECT_FALSE(RTreeRect_Overlap(left, right));
}

TEST(RTreeTest, BoxesSharingAnEdgeOverlapAndOnePixelHasNoArea) {
    EXPECT_TRUE(RTreeRect_Overlap({0, 0, 10, 10}, {10, 0, 20, 10}));
    EXPECT_TRUE(RTreeRect_Overlap({0, 0, 10, 10}, {10, 10, 20, 20}));
    EXPECT_FALSE(RTreeRect_Overlap({0, 0, 10, 10}, {11, 0, 20, 10}));
    // Area is the product of the coordinate differences, not a pixel count: {0, 0, 2, 3} gives 2 *
    // 3 = 6, although it spans 3 by 4 pixels.
    EXPECT_EQ(RTreeRect_Area({5, 5, 5, 5}), 0.0f);
    EXPECT_EQ(RTreeRect_Area({0, 0, 2, 3}), 6.0f);

    RTree tree(1024);
    tree.Insert({5, 5, 5, 5}, Data(0));
    // An entry of zero area must still be found, also by a query that only touches it with its
    // corner.
    EXPECT_EQ(Hits(tree, {5, 5, 5, 5}), (std::set<CInstance*>{Data(0)}));
    EXPECT_EQ(Hits(tree, {0, 0, 5, 5}), (std::set<CInstance*>{Data(0)}));
    EXPECT_TRUE(Hits(tree, {6, 6, 9, 9}).empty());
}

TEST(RTreeTest, RemovalReinsertsUnderfullNodesAndCollapsesTheRoot) {
    RTree tree(2);  // blocks of two nodes: released nodes must be reused
    std::map<CInstance*, RTreeRect> model;
    for (int k = 0; k < 40; ++k) {
        // Eight columns by five rows with gaps between the boxes; k = 13 is column 5, row 1, so
        // {35, 7, 37, 9}.
        const RTreeRect r = Box((k % 8) * 7, (k / 8) * 7, 3, 3);
        tree.Insert(r, Data(k));
        model[Data(k)] = r;
        ASSERT_EQ(Check(tree, model), "") << "after insert " << k;
    }
    EXPECT_GE(tree.m_root->level, 1);
    for (int k = 0; k < 40; ++k) {
        // Remove returns false when it has taken the entry out and true when it found none.
        EXPECT_FALSE(tree.Remove(model[Data(k)], Data(k)));
        model.erase(Data(k));
        ASSERT_EQ(Check(tree, model), "") << "after removal " << k;
    }
    // The emptied tree keeps a leaf as its root, so it can still be asked to remove something.
    EXPECT_EQ(tree.m_root->level, 0);
    EXPECT_EQ(tree.m_root->count, 0);
    // Removing what is not there reports it.
    EXPECT_TRUE(tree.Remove(Box(0, 0), Data(1)));
}

TEST(RTreeTest, AnEntryStoredUnderAnotherBoxIsFoundThroughTheRootsCover) {
    RTree tree(1024);
    for (int k = 0; k < 30; ++k) tree.Insert(Box(k * 5, k * 3), Data(k));
    // The counter is global and may already have been raised, so only the difference is tested.
    const int64_t before = g_CollisionTreeRootRetries;
    // The box it is looked for under overlaps nothing of it.
    EXPECT_FALSE(CollisionTreeRemoveRect(&tree, 1000, 1000, 900, 900, Data(7), true));
    EXPECT_EQ(g_CollisionTreeRootRetries, before + 1);
    // Entry 7 was stored at (7 * 5, 7 * 3) and no neighbour reaches that box, so an empty result
    // proves that this entry is gone.
    EXPECT_TRUE(Hits(tree, Box(35, 21)).empty());
    // Without the retry nothing is found; an absent entry is harmless.
    EXPECT_TRUE(CollisionTreeRemoveRect(&tree, 1000, 1000, 900, 900, Data(8), false));
    EXPECT_TRUE(CollisionTreeRemoveRect(&tree, 0, 0, 10, 10, Data(99), true));
}

TEST(RTreeTest, RandomScenesSearchLikeTheirModel) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pos(-500, 500), size(1, 60), id(0, 199);
    RTree tree(16);
    std::map<CInstance*, RTreeRect> model;
    for (int step = 0; step < 3000; ++step) {
        CInstance* d = Data(id(rng));
        auto it = model.find(d);
        if (it != model.end()) {
            // An id drawn again is taken out first, because the model holds one box for each id.
            ASSERT_FALSE(tree.Remove(it->second, d));
            model.erase(it);
        }
        // Every third step inserts nothing, so the tree also shrinks during the run.
        if (step % 3 != 0) {
            const RTreeRect r = Box(pos(rng), pos(rng), size(rng), size(rng));
            tree.Insert(r, d);
            model[d] = r;
        }
        if (step % 50 == 0) { ASSERT_EQ(Check(tree, model), "") << "step " << step; }
        const RTreeRect q = Box(pos(rng), pos(rng), size(rng) * 3, size(rng) * 3);
        std::set<CInstance*> want;
        for (const auto& e : model)
            if (RTreeRect_Overlap(q, e.second)) want.insert(e.first);
        ASSERT_EQ(Hits(tree, q), want) << "step " << step;
        const double x1 = pos(rng), y1 = pos(rng), x2 = pos(rng), y2 = pos(rng);
        // The segment is stored from its left end, with a width that is never negative and a
        // signed height: (10, 0) to (4, 6) becomes {4, 6, 6, -6}.
        const RTreeSegment s{std::min(x1, x2), x1 < x2 ? y1 : y2, std::abs(x2 - x1), x1 < x2 ? y2 - y1 : y1 - y2};
        std::set<CInstance*> segmentHits, segmentWant;
        RTree::SearchSegment(tree.m_root, s, nullptr, Collect, &segmentHits);
        // The model uses the same box test as the expected answer, so this checks which nodes the
        // tree descends into, not the geometry of the test itself.
        for (const auto& e : model)
            if (RTree::SegmentOverlapsRect(e.second, s)) segmentWant.insert(e.first);
        ASSERT_EQ(segmentHits, segmentWant) << "step " << step;
    }
}

TEST(RTreeTest, AStoppedSearchReportsIt) {
    RTree tree(1024);
    for (int k = 0; k < 20; ++k) tree.Insert(Box(k, 0), Data(k));
    int32_t visits = 0;
    int calls = 0;
    // The callback returns false on its third call, while all twenty boxes overlap the query. They
    // need more than one leaf, so the stop has to end the search above the leaf as well.
    const bool finished = RTree::Search(tree.m_root, {0, 0, 100, 100}, &visits,
                                        [](CInstance*, void* user) { return ++*static_cast<int*>(user) < 3; },
                                        &calls);
    EXPECT_FALSE(finished);
    EXPECT_EQ(calls, 3);
    // The entry whose callback stopped the search is counted too.
    EXPECT_EQ(visits, 3);
}

}  // namespace
