// Event dispatch lists per (type, subtype), the dispatch rule, and the
// collision pairs and flags.
#include <chrono>

#include "runner/object_test_support.h"

using namespace object_test;

namespace {

std::vector<int32_t> ListOf(int32_t type, int32_t subtype) {
    const EventDispatchList& l = g_EventLists[type][subtype];
    return std::vector<int32_t>(l.objects, l.objects + l.count);
}

}  // namespace

TEST_F(ObjectTest, EventListsHoldObjectsWithOwnAndInheritedEventsInIndexOrder) {
    const int k = writer.addObject(Obj("K", 2));
    writer.addObject(Obj("X", -1, {{EVENT_STEP, 1, 1}}));
    const int p = writer.addObject(Obj("P", -1, {{EVENT_STEP, 0, 2}, {EVENT_ALARM, 12, 3}, {EVENT_STEP, 16, 4}}));
    writer.addEmptySlot(datafile::Table::Object);
    writer.addObject(Obj("Y", -1, {{EVENT_STEP, 17, 5}, {EVENT_DRAW, 77, 6}, {EVENT_DRAW, 78, 6}, {EVENT_OTHER, 128, 7},
                                   {EVENT_OTHER, 129, 7}, {EVENT_PRECREATE, 0, 8}, {EVENT_GESTURE, 5, 9}}));
    ASSERT_TRUE(LoadGame()) << log.text;
    Object_BuildEventLists();
    EXPECT_EQ(ListOf(EVENT_STEP, 0), (std::vector<int32_t>{k, p}));
    EXPECT_EQ(ListOf(EVENT_STEP, 1), (std::vector<int32_t>{1}));
    EXPECT_EQ(ListOf(EVENT_ALARM, 12), (std::vector<int32_t>{k, p}));
    EXPECT_EQ(ListOf(EVENT_STEP, 16), (std::vector<int32_t>{k, p}));
    // Past the built ranges nothing is listed.
    EXPECT_TRUE(ListOf(EVENT_STEP, 17).empty());
    EXPECT_EQ(ListOf(EVENT_DRAW, 77), (std::vector<int32_t>{4}));
    EXPECT_TRUE(ListOf(EVENT_DRAW, 78).empty());
    EXPECT_EQ(ListOf(EVENT_OTHER, 128), (std::vector<int32_t>{4}));
    EXPECT_TRUE(ListOf(EVENT_OTHER, 129).empty());
    EXPECT_EQ(ListOf(EVENT_PRECREATE, 0), (std::vector<int32_t>{4}));
    EXPECT_EQ(ListOf(EVENT_GESTURE, 5), (std::vector<int32_t>{4}));

    // A rebuild after a change keeps the storage and refills the counts.
    int32_t* storage = g_EventLists[EVENT_STEP][0].objects;
    Object_Get(k)->m_parentIndex = -1;
    Object_Get(k)->m_pParent = nullptr;
    Object_BuildEventLists();
    EXPECT_EQ(ListOf(EVENT_STEP, 0), (std::vector<int32_t>{p}));
    EXPECT_EQ(g_EventLists[EVENT_STEP][0].objects, storage);
    EXPECT_EQ(g_EventLists[EVENT_STEP][0].capacity, 5);
}

// Objects in list order, each object's own instances oldest first; an
// instance of a child runs the inherited event once.
TEST_F(ObjectTest, EventDispatchVisitsObjectsThenInstancesInCreationOrder) {
    const int k = writer.addObject(Obj("K", 1));
    const int p = writer.addObject(Obj("P", -1, {{EVENT_STEP, 0, 1}}));
    writer.addObject(Obj("Q", -1, {{EVENT_STEP, 0, 2}}));
    ASSERT_TRUE(LoadGame());
    Object_BuildEventLists();
    CInstance* q1 = Create(2);
    CInstance* p1 = Create(p);
    CInstance* k1 = Create(k);
    CInstance* p2 = Create(p);
    CInstance* k2 = Create(k);
    CInstance* gone = Create(p);
    CInstance* asleep = Create(k);
    gone->i_marked = true;
    Deactivate(asleep);
    Object_DispatchEvent(EVENT_STEP, 0);
    EXPECT_EQ(SelvesRun(), (std::vector<int32_t>{k1->i_id, k2->i_id, p1->i_id, p2->i_id, q1->i_id}));
    EXPECT_EQ(UnitsRun(), (std::vector<int>{1, 1, 1, 1, 2}));
}

// An instance made during a dispatch is skipped by it and met by the next.
TEST_F(ObjectTest, EventDispatchSkipsInstancesCreatedDuringIt) {
    writer.addObject(Obj("a", -1, {{EVENT_STEP, 0, 1}}));
    ASSERT_TRUE(LoadGame());
    Object_BuildEventLists();
    Create(0);
    std::vector<CInstance*> made;
    UnitBody(1) = [&](CInstance*, CInstance*) {
        if (made.size() < 3) made.push_back(Create(0));
    };
    Object_DispatchEvent(EVENT_STEP, 0);
    EXPECT_EQ(Runs().size(), 1u);
    Runs().clear();
    Object_DispatchEvent(EVENT_STEP, 0);
    EXPECT_EQ(Runs().size(), 2u);
    EXPECT_EQ(made.size(), 3u);
}

TEST_F(ObjectTest, EventCollisionPairsAreListedOncePerUnorderedPair) {
    for (int i = 0; i < 6; ++i) {
        std::vector<datafile::ObjectEvent> events;
        if (i == 3) events = {{EVENT_COLLISION, 5, 1}};
        if (i == 5) events = {{EVENT_COLLISION, 3, 2}, {EVENT_COLLISION, 5, 3}};
        if (i == 1) events = {{EVENT_COLLISION, 0, 4}};
        writer.addObject(Obj("o" + std::to_string(i), i == 2 ? 1 : -1, events));
    }
    ASSERT_TRUE(LoadGame()) << log.text;
    Object_BuildEventLists();
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t n = 0; n < g_CollisionPairCount; ++n) {
        pairs.emplace_back(g_pCollisionPairs[n].first, g_pCollisionPairs[n].second);
        EXPECT_TRUE(g_pCollisionPairs[n].active);
        EXPECT_EQ(g_pCollisionPairs[n].pFirst, Object_Get(g_pCollisionPairs[n].first));
    }
    // Object 2 inherits object 1's event with object 0.
    EXPECT_EQ(pairs, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {2, 0}, {3, 5}, {5, 5}}));
    for (int i : {0, 1, 2, 3, 5}) EXPECT_NE(Object_Get(i)->m_flags & OBJECT_COLLISION_PAIR, 0u) << i;
    EXPECT_EQ(Object_Get(4)->m_flags & OBJECT_COLLISION_PAIR, 0u);
    for (int t = 0; t < EVENT_LIST_SUBTYPES; ++t) EXPECT_EQ(g_EventLists[EVENT_COLLISION][t].count, 0);

    // A deleted object leaves no pointer behind in the pairs.
    Object_Delete(5);
    EXPECT_EQ(g_pCollisionPairs[0].pFirst, Object_Get(1));
    EXPECT_TRUE(g_pCollisionPairs[0].active);
    for (int n : {2, 3}) {
        EXPECT_FALSE(g_pCollisionPairs[n].active);
        EXPECT_EQ(g_pCollisionPairs[n].pSecond, nullptr);
    }
    EXPECT_EQ(g_pCollisionPairs[3].pFirst, nullptr);
    EXPECT_EQ(g_pCollisionPairs[2].pFirst, Object_Get(3));
}

// With the collision tree and no physics object only the flags are set;
// feature bit 57 of the header suppresses them.
TEST_F(ObjectTest, EventCollisionFlagsWithTheCollisionTree) {
    struct Case {
        uint64_t features;
        bool physics;
        int pairs;
        bool flagged;
    };
    for (const Case& k : {Case{0, false, 0, true}, Case{1ull << 57, false, 0, false}, Case{1ull << 57, true, 1, true}}) {
        SCOPED_TRACE(testing::Message() << k.features << " " << k.physics);
        datafile::GameDataWriter w;
        w.header().featureBits = k.features;
        w.addCode("unit0", "exit.i");
        datafile::GameOptions options;
        options.flags = 1ull << 26;
        w.setOptions(options);
        datafile::GameObject a = Obj("a", -1, {{EVENT_COLLISION, 1, 0}});
        a.physics.enabled = k.physics;
        w.addObject(a);
        w.addObject(Obj("b"));
        bytes = w.build();
        ResetState();
        ASSERT_TRUE(LoadBytes()) << log.text;
        ASSERT_TRUE(Options_UseCollisionTree());
        Object_BuildEventLists();
        EXPECT_EQ(g_CollisionPairCount, k.pairs);
        EXPECT_EQ((Object_Get(0)->m_flags & OBJECT_COLLISION_PAIR) != 0, k.flagged);
        EXPECT_EQ((Object_Get(1)->m_flags & OBJECT_COLLISION_PAIR) != 0, k.flagged);
        Object_FreeEventLists();
        Object_Free();
    }
}

// Objects added at run time and hung one under the other, the lists rebuilt
// at each new parent as object_set_parent does: a few hundred levels took
// minutes (every object's chain walked for every subtype, and for every
// other object's chain in the collision pairs). The lists stay the same.
TEST_F(ObjectTest, EventListsOfALongLineOfParentsBuildQuickly) {
    const int p = writer.addObject(Obj("P", -1, {{EVENT_STEP, 0, 1}, {EVENT_COLLISION, 1, 2}}));
    const int q = writer.addObject(Obj("Q"));
    ASSERT_TRUE(LoadGame()) << log.text;
    constexpr int kDepth = 400;
    std::vector<int32_t> line{p};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kDepth; ++i) {
        const int32_t child = Object_Add();
        ASSERT_GE(child, 0);
        Object_Get(child)->SetParent(line.back(), Object_Get(line.back()));
        line.push_back(child);
        Object_BuildEventLists();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // (a sanitized build takes about 8 s alone and 13 s on a loaded machine;
    // the walks this guards against took minutes)
    EXPECT_LT(seconds, 40.0);
    EXPECT_EQ(ListOf(EVENT_STEP, 0), line);
    std::vector<std::pair<int32_t, int32_t>> pairs, expected;
    for (int32_t n = 0; n < g_CollisionPairCount; ++n) {
        pairs.emplace_back(g_pCollisionPairs[n].first, g_pCollisionPairs[n].second);
    }
    for (int32_t o : line) expected.emplace_back(o, q);
    EXPECT_EQ(pairs, expected);
    for (int32_t o : line) EXPECT_TRUE(Object_Get(o)->m_mayCollide) << o;
    EXPECT_TRUE(Object_Get(q)->m_mayCollide);
}

// Parents that loop (damaged data): each object of the loop inherits every
// event on it, and the build ends.
TEST_F(ObjectTest, EventListsOfParentsThatLoop) {
    const int a = writer.addObject(Obj("A", -1, {{EVENT_STEP, 0, 1}}));
    const int b = writer.addObject(Obj("B", -1, {{EVENT_DRAW, 0, 2}}));
    const int c = writer.addObject(Obj("C"));
    ASSERT_TRUE(LoadGame()) << log.text;
    Object_Get(a)->SetParent(b, Object_Get(b));
    Object_Get(b)->SetParent(a, Object_Get(a));
    Object_Get(c)->SetParent(b, Object_Get(b));
    Object_BuildEventLists();
    EXPECT_EQ(ListOf(EVENT_STEP, 0), (std::vector<int32_t>{a, b, c}));
    EXPECT_EQ(ListOf(EVENT_DRAW, 0), (std::vector<int32_t>{a, b, c}));
}
