// Collision queries and placement tests on live rooms: the same random
// scenes answered with the collision tree and by walking the lists, the
// targets, flags and orders of the queries, and the tree's upkeep as
// instances are made, moved, deactivated and destroyed.
#include <algorithm>
#include <cmath>
#include <random>

#include "room/collision/collision_queries.h"
#include "room/collision/placement.h"
#include "room/collision_test_support.h"
#include "world/instance/instance_iterator.h"

namespace {

using collision_test::AddSprite;
using collision_test::CollisionTest;
using collision_test::Kind;
using collision_test::Square;

class QueryTest : public CollisionTest {
protected:
    // obj_a, obj_b (a child of obj_a) and obj_wall (solid).
    void Objects(bool tree) {
        a = writer.addObject(Obj("obj_a"));
        b = writer.addObject(Obj("obj_b", 0));
        datafile::GameObject wall = Obj("obj_wall");
        wall.solid = true;
        w = writer.addObject(wall);
        Start(tree);
        box = AddSprite(Square(16));
        rotated = AddSprite(Square(16, Kind::Rotated));
        collision_test::SpriteSpec disc = Square(16, Kind::Precise);
        disc.mask = collision_test::Disc(16);
        round = AddSprite(disc);
    }
    static void SetTree(bool on) {
        if (on) {
            g_Options.flags |= OPTION_COLLISION_TREE;
        } else {
            g_Options.flags &= ~OPTION_COLLISION_TREE;
        }
    }
    int a = -1, b = -1, w = -1;
    int box = -1, rotated = -1, round = -1;
};

std::vector<int32_t> Sorted(const CollisionHitList& hits) {
    std::vector<int32_t> ids;
    for (CInstance* i : hits) ids.push_back(i->i_id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

int32_t IdOf(const CInstance* i) { return i != nullptr ? i->i_id : -4; }

// Every query kind over a grid of shapes; single results as a found flag
// (which instance comes first differs between the paths), lists as sorted ids.
std::vector<std::vector<int32_t>> AskEverything(CInstance* self, int32_t objectTarget, std::mt19937& rng) {
    std::vector<std::vector<int32_t>> answers;
    std::uniform_real_distribution<float> pos(-40.0f, 340.0f), size(-60.0f, 60.0f);
    for (int k = 0; k < 60; ++k) {
        const float x1 = pos(rng), y1 = pos(rng), x2 = x1 + size(rng), y2 = y1 + size(rng);
        for (int32_t target : {TARGET_ALL, objectTarget}) {
            for (bool precise : {false, true}) {
                CollisionHitList hits;
                CollisionRectangle(self, target, precise, true, &hits, x1, y1, x2, y2);
                answers.push_back(Sorted(hits));
                answers.push_back({CollisionRectangle(self, target, precise, true, nullptr, x1, y1, x2, y2) != nullptr});
                hits.clear();
                CollisionLine(self, target, precise, false, &hits, x1, y1, x2, y2);
                answers.push_back(Sorted(hits));
                answers.push_back({CollisionLine(self, target, precise, false, nullptr, x1, y1, x2, y2) != nullptr});
                hits.clear();
                CollisionEllipse(self, target, precise, false, &hits, x1, y1, x2, y2);
                answers.push_back(Sorted(hits));
                hits.clear();
                CollisionPoint(self, target, precise, false, &hits, x1, y1);
                answers.push_back(Sorted(hits));
            }
            CollisionHitList placed;
            InstancePlace(self, target, &placed, x1, y1);
            answers.push_back(Sorted(placed));
            answers.push_back({PlaceMeeting(self, target, x1, y1)});
        }
        answers.push_back({PlaceFree(self, x1, y1), PlaceEmpty(self, x1, y1)});
        answers.push_back({PositionMeetingTree(TARGET_ALL, static_cast<int32_t>(x1), static_cast<int32_t>(y1)),
                           PositionMeeting(TARGET_ALL, static_cast<float>(static_cast<int32_t>(x1)),
                                           static_cast<float>(static_cast<int32_t>(y1)))});
    }
    return answers;
}

TEST_F(QueryTest, TheTreeAndTheListsGiveTheSameHitsOnRandomScenes) {
    Objects(true);
    const int64_t retries = g_CollisionTreeRootRetries;  // a count for the process
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> pos(0.0f, 300.0f), scale(-2.0f, 2.5f), angle(0.0f, 360.0f);
    const int sprites[] = {box, rotated, round};
    std::vector<CInstance*> all;
    for (int k = 0; k < 300; ++k) {
        CInstance* i = Make(k % 3 == 0 ? b : (k % 3 == 1 ? a : w), pos(rng), pos(rng), sprites[k % 3]);
        if (k % 4 == 0) i->SetImageXScale(scale(rng));
        if (k % 5 == 0) i->SetImageAngle(angle(rng));
        all.push_back(i);
    }
    CInstance* self = all[0];
    for (int round = 0; round < 3; ++round) {
        // Some move with the tree on, so that stale entries are queued; in
        // the last round all of them (the tree is then made anew).
        const int moves = round == 2 ? 600 : 40;
        for (int k = 0; k < moves; ++k) all[static_cast<size_t>(rng() % all.size())]->SetPosition(pos(rng), pos(rng));
        const std::mt19937 start = rng;
        std::mt19937 first = start, second = start;
        SetTree(true);
        ASSERT_NE(g_pCollisionTree, nullptr);
        const auto withTree = AskEverything(self, a, first);
        SetTree(false);
        const auto withLists = AskEverything(self, a, second);
        ASSERT_EQ(withTree.size(), withLists.size());
        for (size_t q = 0; q < withTree.size(); ++q) ASSERT_EQ(withTree[q], withLists[q]) << "round " << round << " query " << q;
        SetTree(true);
        CollisionTreeUpdate();
        rng = first;
    }
    EXPECT_EQ(g_CollisionTreeRootRetries, retries);
}

// Run with the tree model on and off.
class BothPaths : public QueryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BothPaths, TargetsFlagsAndEdgesOfTheQueries) {
    {
        Objects(GetParam());
        CInstance* p = Make(a, 100, 100, box);  // box {92, 92, 107, 107}
        CInstance* q = Make(b, 10, 10, box);    // {2, 2, 17, 17}
        CInstance* edge = Make(w, -8, 40, box); // {-16, 32, -1, 47}
        // Corners in any order.
        EXPECT_EQ(IdOf(CollisionRectangle(nullptr, TARGET_ALL, false, false, nullptr, 110, 110, 95, 95)), p->i_id);
        // A rectangle from x = -0.5 meets the box whose right edge is -1.
        EXPECT_EQ(IdOf(CollisionRectangle(nullptr, w, false, false, nullptr, -0.5f, 40, 5, 41)), edge->i_id);
        EXPECT_EQ(IdOf(CollisionRectangle(nullptr, w, false, false, nullptr, 0, 40, 5, 41)), -4);
        // Touching the box's last column.
        EXPECT_EQ(IdOf(CollisionRectangle(nullptr, a, false, false, nullptr, 107, 0, 200, 92)), p->i_id);
        // Not me: never the caller; by id the caller gives none without a test.
        EXPECT_EQ(IdOf(CollisionPoint(p, TARGET_ALL, false, true, nullptr, 100, 100)), -4);
        EXPECT_EQ(IdOf(CollisionPoint(p, TARGET_ALL, false, false, nullptr, 100, 100)), p->i_id);
        EXPECT_EQ(IdOf(CollisionRectangle(p, p->i_id, false, true, nullptr, 0, 0, 300, 300)), -4);
        EXPECT_EQ(IdOf(CollisionRectangle(p, p->i_id, false, false, nullptr, 0, 0, 300, 300)), p->i_id);
        // Object targets take descendants; self and other codes find nothing.
        CollisionHitList hits;
        CollisionRectangle(nullptr, a, false, false, &hits, 0, 0, 300, 300);
        EXPECT_EQ(Sorted(hits), (std::vector<int32_t>{p->i_id, q->i_id}));
        EXPECT_EQ(IdOf(CollisionRectangle(nullptr, TARGET_SELF, false, false, nullptr, 0, 0, 300, 300)), -4);
        EXPECT_EQ(IdOf(CollisionLine(nullptr, 999, false, false, nullptr, 0, 0, 300, 300)), -4);
        // The line through both boxes, in both directions.
        hits.clear();
        CollisionLine(nullptr, TARGET_ALL, false, false, &hits, 300, 300, 0, 0);
        EXPECT_EQ(Sorted(hits), (std::vector<int32_t>{p->i_id, q->i_id}));
        // Destroyed and deactivated instances never count (a destroyed one
        // on q's point, still in the room's and its object's lists).
        CInstance* doomed = Make(b, 10, 10, box);
        Instance_MarkForRemoval(doomed);
        for (int32_t target : {TARGET_ALL, b}) {
            hits.clear();
            CollisionPoint(nullptr, target, false, false, &hits, 10, 10);
            EXPECT_EQ(Sorted(hits), std::vector<int32_t>{q->i_id});
        }
        q->SetDeactivated(true);
        EXPECT_EQ(IdOf(InstancePosition(TARGET_ALL, nullptr, 10, 10)), -4);
        EXPECT_EQ(InstanceNumber(a), 1);
        q->SetDeactivated(false);
        EXPECT_EQ(InstanceNumber(a), 2);
        EXPECT_EQ(InstanceNumber(TARGET_ALL), 3);
        EXPECT_EQ(InstanceNumber(p->i_id), 1);
        EXPECT_EQ(InstanceNumber(12345), 0);
        // Nearest and furthest: the first met wins ties; an id finds nothing.
        CInstance* twin = Make(a, 120, 100, box);
        EXPECT_EQ(IdOf(InstanceNearest(a, 110, 100)), p->i_id);
        EXPECT_EQ(IdOf(InstanceFurthest(a, 110, 100)), q->i_id);
        EXPECT_EQ(IdOf(InstanceNearest(p->i_id, 0, 0)), -4);
        EXPECT_EQ(IdOf(InstanceNearest(TARGET_ALL, 121, 100)), twin->i_id);
    }
}

TEST_F(QueryTest, InstanceNumberCountsInstancesChangedIntoTheObjectThisPass) {
    Objects(false);
    Make(a, 0, 0);
    CInstance* child = Make(b, 0, 0);
    CInstance* wall = Make(w, 0, 0);
    EXPECT_EQ(InstanceNumber(a), 2);  // with its child
    wall->ChangeObject(a);
    EXPECT_EQ(InstanceNumber(a), 3);
    EXPECT_EQ(InstanceNumber(w), 1);  // still in its old object's list until the flush
    child->ChangeObject(b);  // the same object: not counted twice
    EXPECT_EQ(InstanceNumber(a), 3);
}

// Points so far off that the squared distances leave single precision (1e19
// and beyond) still find the nearest and the furthest instance, not noone and
// the first met.
TEST_F(QueryTest, NearestAndFurthestFromFarPoints) {
    Objects(false);
    CInstance* low = Make(a, 0, 0);
    CInstance* mid = Make(a, 5e19f, 0);
    CInstance* far = Make(a, -1e20f, 0);
    const struct {
        float x, y;
        CInstance* nearest;
        CInstance* furthest;
    } cases[] = {
        {1e20f, 0, mid, far},
        {1e30f, 0, mid, far},
        {-3e20f, 0, far, mid},
        {50, 40, low, far},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstanceNearest(a, c.x, c.y), c.nearest) << c.x << "," << c.y;
        EXPECT_EQ(InstanceFurthest(a, c.x, c.y), c.furthest) << c.x << "," << c.y;
    }
    // Infinitely far and not-a-number points still find none.
    EXPECT_EQ(InstanceNearest(a, INFINITY, 0), nullptr);
    EXPECT_EQ(InstanceNearest(a, std::nanf(""), 0), nullptr);
}

TEST_P(BothPaths, PlacementLeavesThePositionAndCountsSolidOnlyForPlaceFree) {
    {
        Objects(GetParam());
        CInstance* self = Make(a, 50, 50, box);
        CInstance* other = Make(a, 80, 50, box);
        Make(w, 50, 80, box);
        self->ComputeBBox(true);
        const InstanceBBox before = self->i_bbox;
        EXPECT_EQ(IdOf(InstancePlace(self, TARGET_ALL, nullptr, 70, 50)), other->i_id);
        EXPECT_EQ(self->i_x, 50.0f);
        EXPECT_EQ(self->i_y, 50.0f);
        self->ComputeBBox(true);
        EXPECT_EQ(self->i_bbox.left, before.left);
        EXPECT_EQ(self->i_bbox.top, before.top);
        EXPECT_FALSE(PlaceMeeting(self, TARGET_ALL, 50, 50));  // never itself
        EXPECT_FALSE(PlaceMeeting(self, TARGET_NOONE, 80, 50));
        EXPECT_TRUE(PlaceMeeting(self, other->i_id, 70, 50));
        EXPECT_TRUE(PlaceFree(self, 70, 50));    // other is not solid
        EXPECT_FALSE(PlaceEmpty(self, 70, 50));
        EXPECT_FALSE(PlaceFree(self, 50, 70));   // the wall is
        CollisionHitList hits;
        InstancePlace(self, TARGET_ALL, &hits, 65, 65);
        EXPECT_EQ(hits.size(), 2u);
        // A deactivated instance still in the active list (before the flush)
        // is skipped by both paths.
        other->SetDeactivated(true);
        EXPECT_TRUE(PlaceEmpty(self, 70, 50));
        EXPECT_FALSE(PlaceMeeting(self, TARGET_ALL, 70, 50));
    }
}

INSTANTIATE_TEST_SUITE_P(TreeAndLists, BothPaths, ::testing::Bool());

TEST_F(QueryTest, ObjectsWithCollisionsOffAreNeverFoundInTheTree) {
    Objects(true);
    CInstance* i = Make(w, 100, 100, box);
    ASSERT_NE(CollisionRectangle(nullptr, TARGET_ALL, false, false, nullptr, 90, 90, 110, 110), nullptr);
    // Turned off after its entry was made: the old entry finds nothing.
    Object_Get(w)->m_flags &= ~OBJECT_COLLISION_TREE;
    EXPECT_EQ(CollisionRectangle(nullptr, TARGET_ALL, false, false, nullptr, 90, 90, 110, 110), nullptr);
    EXPECT_EQ(CollisionLine(nullptr, TARGET_ALL, false, false, nullptr, 90, 100, 110, 100), nullptr);
    EXPECT_FALSE(PositionMeetingTree(TARGET_ALL, 100, 100));
    CInstance* self = Make(a, 300, 300, box);
    EXPECT_TRUE(PlaceEmpty(self, 100, 100));
    // Once it moves, the entry goes.
    i->SetPosition(101, 100);
    CollisionTreeUpdate();
    EXPECT_FALSE(i->i_treeentry);
    Object_Get(w)->m_flags |= OBJECT_COLLISION_TREE;
    i->SetPosition(100, 100);
    EXPECT_NE(CollisionRectangle(nullptr, TARGET_ALL, false, false, nullptr, 90, 90, 110, 110), nullptr);
}

TEST_F(QueryTest, QueriesBeforeAnyTreeExistsWalkTheLists) {
    Objects(true);
    CInstance* i = Make(a, 100, 100, box);
    CInstance* self = Make(w, 0, 0, box);
    CollisionTree_Free();  // as before the first room starts
    ASSERT_EQ(g_pCollisionTree, nullptr);
    EXPECT_EQ(CollisionRectangle(nullptr, TARGET_ALL, false, false, nullptr, 90, 90, 110, 110), i);
    EXPECT_EQ(CollisionLine(nullptr, a, false, false, nullptr, 0, 100, 200, 100), i);
    EXPECT_EQ(InstancePlace(self, TARGET_ALL, nullptr, 100, 100), i);
    EXPECT_FALSE(PlaceEmpty(self, 100, 100));
    EXPECT_EQ(CollisionChooseSearch(TARGET_ALL, nullptr), 2);
}

TEST_F(QueryTest, TheTreeFollowsCreationMovesDeactivationAndPurges) {
    Objects(true);
    const int64_t retries = g_CollisionTreeRootRetries;
    std::vector<CInstance*> made;
    for (int k = 0; k < 600; ++k) made.push_back(Make(a, static_cast<float>(k % 30) * 20, static_cast<float>(k / 30) * 20, box));
    for (CInstance* i : made) i->SetPosition(i->i_x + 3, i->i_y + 5);
    CollisionTreeUpdate();
    EXPECT_EQ(g_CollisionTreeRootRetries, retries);  // creation and moves never fall back
    // Boxes now span x 20c - 5 .. 20c + 10: the columns between are empty.
    EXPECT_EQ(CollisionRectangle(nullptr, TARGET_ALL, false, false, nullptr, 12, 5, 13, 5), nullptr);
    EXPECT_EQ(CollisionRectangle(nullptr, TARGET_ALL, false, false, nullptr, 3, 5, 3, 5), made[0]);
    // Deactivated instances are skipped; activated again they are found.
    made[0]->SetDeactivated(true);
    EXPECT_EQ(CollisionRectangle(nullptr, TARGET_ALL, false, false, nullptr, 3, 5, 3, 5), nullptr);
    made[0]->SetDeactivated(false);
    EXPECT_EQ(CollisionRectangle(nullptr, TARGET_ALL, false, false, nullptr, 3, 5, 3, 5), made[0]);
    // A purge of 251 or more builds a new tree of what is left: the survivors
    // join it under a new generation (the new tree may reuse the old one's
    // address, so that proves nothing).
    const uint32_t generation = made[300]->i_treegeneration;
    for (int k = 0; k < 300; ++k) {
        made[static_cast<size_t>(k)]->i_marked = true;
        ++g_MarkedInstanceCount;
    }
    live->RemoveMarkedInstances();
    EXPECT_NE(made[300]->i_treegeneration, generation);
    EXPECT_TRUE(CollisionTree_IsMember(made[300]));
    const uint32_t rebuilt = made[300]->i_treegeneration;
    EXPECT_EQ(CollisionRectangle(nullptr, TARGET_ALL, false, false, nullptr, 3, 5, 3, 5), nullptr);
    CollisionHitList hits;
    CollisionRectangle(nullptr, TARGET_ALL, false, false, &hits, -100, -100, 1000, 1000);
    EXPECT_EQ(hits.size(), 300u);
    // A small purge removes entries one by one.
    made[599]->i_marked = true;
    ++g_MarkedInstanceCount;
    live->RemoveMarkedInstances();
    hits.clear();
    CollisionRectangle(nullptr, TARGET_ALL, false, false, &hits, -100, -100, 1000, 1000);
    EXPECT_EQ(hits.size(), 299u);
    EXPECT_EQ(made[300]->i_treegeneration, rebuilt);
    EXPECT_EQ(g_CollisionTreeRootRetries, retries);
}

// The instance's collision list places go with it even where nothing took
// them out for it (no instance links wired, as in a partial engine): the
// next walk of a list must not reach a deleted record.
TEST(CollisionLists, AnInstanceGoingLeavesThemWhateverIsWired) {
    const InstanceLinks savedLinks = g_InstanceLinks;
    const bool savedRuntime = g_NewRuntime;
    g_InstanceLinks = {};
    g_NewRuntime = true;  // the tree model on
    auto* room = new CRoom();
    Room_SetCurrent(room, 0);
    auto* kept = new CInstance(100001, -1, false, 0.0f, 0.0f);
    auto* gone = new CInstance(100002, -1, false, 0.0f, 0.0f);
    room->AddInstance(kept);
    room->AddInstance(gone);  // both wait for the next collision phase
    CollisionList_Link(&g_CollisionStale, gone);
    room->DeleteInstance(gone);
    EXPECT_EQ(CollisionList_First(&g_CollisionToTest), kept);
    EXPECT_EQ(CollisionList_First(&g_CollisionStale), nullptr);
    delete room;  // with its instances
    EXPECT_EQ(CollisionList_First(&g_CollisionToTest), nullptr);
    CollisionTree_Free();
    g_NewRuntime = savedRuntime;
    g_InstanceLinks = savedLinks;
}

}  // namespace
