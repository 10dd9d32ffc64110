// The OBJT reader and the object table: real files from the writer, every
// layout version, and damaged object chunks.
#include <cstring>

#include "runner/object_test_support.h"

using namespace object_test;
using datafile::GameObject;
using datafile::ObjectEvent;

namespace {

// File offset of a chunk's payload, or 0.
size_t ChunkPayload(const std::vector<uint8_t>& b, const char* id) {
    // The first chunk header sits at byte 8, after the file's own eight-byte header. A real
    // payload therefore starts at 16 or later, which leaves 0 free to mean that the chunk was not
    // found.
    size_t at = 8;
    // The bound keeps the id and the size word readable. A chunk of size 12 at offset 8 puts the
    // next header at 8 + 8 + 12 = 28.
    while (at + 8 <= b.size()) {
        const uint32_t size = loader_test::GetU32(b, at + 4);
        if (memcmp(&b[at], id, 4) == 0) return at + 8;
        at += 8 + size;
    }
    return 0;
}

}  // namespace

// Most values differ from what a plain object loads with, so a field that was skipped or read from
// the wrong word shows up. The empty slot in the middle checks that indices stay in place.
TEST_F(ObjectTest, ObjectLoadReadsEveryFieldOfARealFile) {
    GameObject a = Obj("obj_a");
    a.sprite = 7;
    a.visible = false;
    a.solid = true;
    a.persistent = true;
    a.depth = -20;
    a.mask = 3;
    a.physics.enabled = true;
    a.physics.sensor = true;
    a.physics.shape = 2;
    a.physics.density = 0.5f;
    a.physics.restitution = 0.25f;
    a.physics.group = -4;
    a.physics.linearDamping = 0.125f;
    a.physics.angularDamping = 0.0625f;
    a.physics.friction = 0.75f;
    a.physics.awake = false;
    a.physics.kinematic = true;
    a.physics.points = {{1, 2}, {3, 4}, {5, 6}};
    writer.addObject(a);
    writer.addEmptySlot(datafile::Table::Object);
    writer.addObject(Obj("obj_c", 0));
    ASSERT_TRUE(LoadGame()) << log.text;

    // The count is of slots, not of objects: the empty slot 1 is included, and Object_Exists tells
    // it apart.
    EXPECT_EQ(g_ObjectSlotCount, 3);
    EXPECT_TRUE(Object_Exists(0));
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_TRUE(Object_Exists(2));
    CObject* o = Object_Get(0);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->m_pName, "obj_a");
    EXPECT_EQ(o->m_spriteIndex, 7);
    // OBJECT_VISIBLE must be missing because visible was written as false. OBJECT_COLLISION_TREE
    // is expected although nothing here asks for it, and obj_c below carries it as well.
    EXPECT_EQ(o->m_flags, OBJECT_SOLID | OBJECT_PERSISTENT | OBJECT_COLLISION_TREE);
    EXPECT_EQ(o->m_depth, -20);
    EXPECT_EQ(o->m_maskIndex, 3);
    EXPECT_EQ(o->m_parentIndex, -1);
    EXPECT_TRUE(o->m_usesPhysics);
    EXPECT_TRUE(o->m_sensor);
    EXPECT_EQ(o->m_shapeKind, 2);
    EXPECT_FLOAT_EQ(o->m_density, 0.5f);
    EXPECT_FLOAT_EQ(o->m_restitution, 0.25f);
    EXPECT_EQ(o->m_collisionGroup, -4);
    EXPECT_FLOAT_EQ(o->m_linearDamping, 0.125f);
    EXPECT_FLOAT_EQ(o->m_angularDamping, 0.0625f);
    EXPECT_FLOAT_EQ(o->m_friction, 0.75f);
    EXPECT_FALSE(o->m_awake);
    EXPECT_TRUE(o->m_kinematic);
    ASSERT_EQ(o->m_pointCount, 3);
    // The last of the three points is checked because it is right only if the points before it
    // were stepped over at the right size.
    EXPECT_FLOAT_EQ(o->m_pPoints[2].x, 5);
    EXPECT_FLOAT_EQ(o->m_pPoints[2].y, 6);

    CObject* c = Object_Get(2);
    // The file stores the parent as index 0; the loader also resolves it to the record itself.
    EXPECT_EQ(c->m_pParent, o);
    EXPECT_EQ(c->m_flags, OBJECT_VISIBLE | OBJECT_COLLISION_TREE);

    EXPECT_STREQ(Object_GetName(2), "obj_c");
    // An empty slot and an index outside the table both give a printable placeholder instead of
    // null.
    EXPECT_STREQ(Object_GetName(1), "<undefined>");
    EXPECT_STREQ(Object_GetName(-1), "<undefined>");
    EXPECT_EQ(Object_Find("obj_c"), 2);
    // The whole name has to match: "obj" is a prefix of both names and still finds nothing.
    EXPECT_EQ(Object_Find("obj"), -1);
    EXPECT_EQ(Object_Find(""), -1);

    // A new object goes to the end of the table, index 3, and does not reuse the empty slot 1. Its
    // default name is built from that index.
    EXPECT_EQ(Object_Add(), 3);
    EXPECT_STREQ(Object_GetName(3), "__newobject3");
    EXPECT_EQ(g_ObjectSlotCount, 4);
    EXPECT_TRUE(Object_Delete(3));
    EXPECT_FALSE(Object_Exists(3));
    // Deleting a slot that is already empty still reports success.
    EXPECT_TRUE(Object_Delete(3));
}

// The physics block by bytecode version: none before 6, no friction, awake
// and kinematic words before 9 (their defaults then).
TEST_F(ObjectTest, ObjectLoadFollowsTheLayoutOfEachVersion) {
    // These are the values expected after loading, not the ones written. Each pass writes friction
    // 0.5 and awake false, so 0.2 and true can come only from the defaults.
    struct Case {
        uint8_t version;
        bool physics;
        float friction;
        bool awake;
    };
    // Versions 5 and 6 lie on either side of the point where the physics block appears, 8 and 9 on
    // either side of the point where its three later words appear.
    for (const Case& k : {Case{5, false, 0.2f, true}, Case{6, true, 0.2f, true}, Case{8, true, 0.2f, true},
                          Case{9, true, 0.5f, false}, Case{16, true, 0.5f, false}}) {
        SCOPED_TRACE(k.version);
        // Each pass needs its own writer: the fixture's would keep the objects of earlier passes,
        // and object 0 would stay the first version's.
        datafile::GameDataWriter w;
        w.header().version = k.version;
        const int code = w.addCode("unit0", "exit.i");
        GameObject a = Obj("obj_a", -1, {{EVENT_STEP, 0, code}});
        a.depth = 9;
        a.physics.enabled = true;
        a.physics.friction = 0.5f;
        a.physics.awake = false;
        a.physics.points = {{1.5f, 2.5f}};
        w.addObject(a);
        bytes = w.build();
        ResetState();
        ASSERT_TRUE(LoadBytes()) << log.text;
        CObject* o = Object_Get(0);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->m_depth, 9);
        EXPECT_EQ(o->m_usesPhysics, k.physics);
        EXPECT_FLOAT_EQ(o->m_friction, k.friction);
        EXPECT_EQ(o->m_awake, k.awake);
        // The writer is given one point for each version; without a physics block the loaded
        // object must have none.
        EXPECT_EQ(o->m_pointCount, k.physics ? 1 : 0);
        if (k.physics) {
            EXPECT_FLOAT_EQ(o->m_pPoints[0].y, 2.5f);
        }
        // The event data lies behind the physics block, so finding the step event shows that the
        // reader stepped over the right number of words for this version.
        EXPECT_NE(o->GetEvent(EVENT_STEP, 0), nullptr);
    }
}

// Bit 31 of a sprite word is a marker when bits 28-30 are clear.
TEST_F(ObjectTest, ObjectLoadTakesTheMarkerBitOutOfTheSpriteIndex) {
    GameObject a = Obj("a");
    // 0x80000005 has bit 31 set and bits 28-30 clear, so it loads as index 5 with the marker taken
    // out. The -1 of the other object is 0xFFFFFFFF, where bits 28-30 are set too, so it must stay
    // -1.
    a.sprite = static_cast<int32_t>(0x80000005u);
    GameObject b = Obj("b");
    b.sprite = -1;
    writer.addObject(b);
    writer.addObject(a);
    // Cleared first so that the marker found at the end must come from this load.
    g_ObjectMarkerWord = 0;
    ASSERT_TRUE(LoadGame()) << log.text;
    EXPECT_EQ(Object_Get(0)->m_spriteIndex, -1);
    EXPECT_EQ(Object_Get(1)->m_spriteIndex, 5);
    EXPECT_EQ(g_ObjectMarkerWord, 0x80000000u);
}

TEST_F(ObjectTest, ObjectEventsGrowToTheirSubtypeAndLoadTheirCode) {
    writer.addObject(Obj("a", -1, {{EVENT_ALARM, 5, 3}, {EVENT_OTHER, 10, 4}, {EVENT_OTHER, 10, 6}}));
    ASSERT_TRUE(LoadGame()) << log.text;
    CObject* o = Object_Get(0);
    // The table for an event type is as long as its highest subtype plus one: subtype 5 gives 6
    // entries, and 0 to 4 stay null.
    EXPECT_EQ(o->m_events[EVENT_ALARM].count, 6);
    for (int s = 0; s < 5; ++s) EXPECT_EQ(o->m_events[EVENT_ALARM].events[s], nullptr);
    CEvent* alarm = o->GetEvent(EVENT_ALARM, 5);
    ASSERT_NE(alarm, nullptr);
    ASSERT_NE(alarm->m_pCode, nullptr);
    EXPECT_EQ(alarm->m_pCode->m_index, 3);
    // Subtype 6 equals the count and so lies just past the table. That is an ordinary miss which
    // gives null, unlike a bad event type, which is fatal.
    EXPECT_EQ(o->GetEvent(EVENT_ALARM, 6), nullptr);
    EXPECT_EQ(o->GetEvent(EVENT_STEP, 0), nullptr);
    // A second record of the same subtype loads into the same event again.
    EXPECT_EQ(o->GetEvent(EVENT_OTHER, 10)->m_pCode->m_index, 6);
    EXPECT_EQ(o->m_events[EVENT_OTHER].count, 11);
}

// Without compiled code and without a code chunk events are not loaded.
TEST_F(ObjectTest, ObjectEventsNeedCodeToCountAsPresent) {
    datafile::GameDataWriter w;
    w.addObject(Obj("a", -1, {{EVENT_CREATE, 0, 0}}));
    bytes = w.build();
    ASSERT_TRUE(Load(bytes)) << log.text;
    CObject* o = Object_Get(0);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->m_events[EVENT_CREATE].count, 1);
    // The record still makes an event object in its slot, but one that is not loaded. GetEvent
    // hides it, so code that reads the events array directly has to test IsLoaded itself.
    EXPECT_FALSE(o->m_events[EVENT_CREATE].events[0]->IsLoaded());
    EXPECT_EQ(o->GetEvent(EVENT_CREATE, 0), nullptr);
}

TEST_F(ObjectTest, ObjectFindEventWalksParentsAndTheOtherObjectsAncestors) {
    // The indices follow the order of adding: P 0, K 1, A 2, Q 3, B 4, G 5, Orphan 6. P's
    // collision subtype 3 thus names Q before Q has been added; reordering these lines changes
    // what it means.
    const int p = writer.addObject(Obj("P", -1, {{EVENT_STEP, 0, 1}, {EVENT_COLLISION, 3, 2}}));
    const int k = writer.addObject(Obj("K", p));
    const int a = writer.addObject(Obj("A", -1, {{EVENT_COLLISION, p, 5}}));
    const int q = writer.addObject(Obj("Q"));
    const int b = writer.addObject(Obj("B", p));
    const int g = writer.addObject(Obj("G", b));
    writer.addObject(Obj("Orphan", 99));
    ASSERT_TRUE(LoadGame()) << log.text;
    CObject* K = Object_Get(k);
    // FindEvent climbs the parent chain and returns the parent's own event, not a copy. GetEvent
    // looks at the object's own table and finds nothing for K.
    EXPECT_EQ(CObject::FindEvent(K, EVENT_STEP, 0), Object_Get(p)->GetEvent(EVENT_STEP, 0));
    EXPECT_EQ(K->GetEvent(EVENT_STEP, 0), nullptr);
    EXPECT_TRUE(K->HasEvent(EVENT_STEP, 0));
    EXPECT_FALSE(K->HasEvent(EVENT_STEP, 1));
    EXPECT_TRUE(Object_Get(g)->HasAncestor(p));
    EXPECT_TRUE(Object_Get(g)->HasAncestor(b));
    // An object does not count as its own ancestor, so callers that want "this object or a
    // descendant" must compare the index as well.
    EXPECT_FALSE(Object_Get(g)->HasAncestor(g));
    EXPECT_FALSE(Object_Get(p)->HasAncestor(k));
    // A parent index that names no object ends the chain quietly.
    EXPECT_FALSE(Object_Get(6)->HasAncestor(5));
    EXPECT_EQ(CObject::FindEvent(Object_Get(6), EVENT_STEP, 0), nullptr);

    CObject* A = Object_Get(a);
    CEvent* withP = A->GetEvent(EVENT_COLLISION, p);
    ASSERT_NE(withP, nullptr);
    EXPECT_EQ(CObject::FindEvent(A, EVENT_COLLISION, b), withP);   // B's parent is P
    EXPECT_EQ(CObject::FindEvent(A, EVENT_COLLISION, g), withP);   // and G's grandparent
    EXPECT_EQ(CObject::FindEvent(A, EVENT_COLLISION, q), nullptr);
    // An index that names no object is a plain miss here; the check of g_ErrorAborted at the end
    // confirms that none of these lookups raised a fatal error.
    EXPECT_EQ(CObject::FindEvent(A, EVENT_COLLISION, 77), nullptr);
    // K inherits P's collision event with Q (index 3).
    EXPECT_EQ(CObject::FindEvent(K, EVENT_COLLISION, q), Object_Get(p)->GetEvent(EVENT_COLLISION, q));
    EXPECT_FALSE(g_ErrorAborted);
}

TEST_F(ObjectTest, ObjectGetEventWithAnInvalidArgumentIsFatal) {
    writer.addObject(Obj("a"));
    ASSERT_TRUE(LoadGame());
    // The fatal path returns to its caller: GetEvent gives null, while the abort flag and the
    // pending room code carry the request to end the game.
    EXPECT_EQ(Object_Get(0)->GetEvent(15, 0), nullptr);
    EXPECT_TRUE(g_ErrorAborted);
    EXPECT_EQ(g_PendingRoomCode, ROOM_ABORTGAME);
    EXPECT_TRUE(log.has("FATAL ERROR in")) << log.text;
    EXPECT_TRUE(log.has("Invalid event argument"));
}

TEST_F(ObjectTest, ObjectInstanceListsHoldDescendants) {
    const int p = writer.addObject(Obj("P"));
    const int k = writer.addObject(Obj("K", p));
    const int g = writer.addObject(Obj("G", k));
    ASSERT_TRUE(LoadGame());
    CInstance* ik = Create(k);
    CInstance* ig = Create(g);
    CInstance* ip = Create(p);
    CObject* P = Object_Get(p);
    CObject* K = Object_Get(k);
    // m_instances holds an object's own instances, m_instancesRecursive adds those of its
    // descendants. P has one of its own and three in the second list; K has one and two.
    EXPECT_EQ(P->m_instances.m_count, 1);
    EXPECT_EQ(P->m_instancesRecursive.m_count, 3);
    EXPECT_EQ(K->m_instances.m_count, 1);
    EXPECT_EQ(K->m_instancesRecursive.m_count, 2);
    EXPECT_EQ(P->m_instancesRecursive.m_pFirst->m_pItem, ik);  // oldest first
    EXPECT_EQ(P->m_instancesRecursive.m_pLast->m_pItem, ip);
    // Removing one instance of G has to shorten the recursive list of G and of each ancestor: G
    // from 1 to 0, K from 2 to 1, P from 3 to 2.
    Remove(ig);
    EXPECT_EQ(P->m_instancesRecursive.m_count, 2);
    EXPECT_EQ(K->m_instancesRecursive.m_count, 1);
    EXPECT_EQ(Object_Get(g)->m_instancesRecursive.m_count, 0);
}

// Deleting an object whose instances live leaves them without an object and
// takes every list entry of its and its descendants' instances out of its
// ancestors' lists.
TEST_F(ObjectTest, ObjectDeleteDetachesLiveInstances) {
    const int p = writer.addObject(Obj("P"));
    const int k = writer.addObject(Obj("K", p));
    const int g = writer.addObject(Obj("G", k));
    ASSERT_TRUE(LoadGame());
    CInstance* ik = Create(k);
    CInstance* ig = Create(g);
    // Made without joining the lists, as a saved game's reader does.
    auto* unlinked = new CInstance(100100, k, false, 0, 0);
    // The constructor resolves the object pointer without entering any list, so Object_Delete
    // cannot rely on the instance lists alone to find who points at the record.
    EXPECT_EQ(unlinked->m_pObject, Object_Get(k));
    EXPECT_TRUE(Object_Delete(k));
    EXPECT_EQ(ik->m_pObject, nullptr);
    EXPECT_EQ(unlinked->m_pObject, nullptr);
    delete unlinked;
    // Both ik and ig had entries here through K. With K gone P is no longer an ancestor of G, so
    // ig's entry must go too, although G and ig live on.
    EXPECT_EQ(Object_Get(p)->m_instancesRecursive.m_count, 0);
    EXPECT_EQ(Object_Get(g)->m_pParent, nullptr);
    EXPECT_EQ(Object_Get(g)->m_instancesRecursive.m_count, 1);
    // ik has no object any more, so removing it must work with a null m_pObject.
    Remove(ik);
    Remove(ig);
    EXPECT_EQ(Object_Get(g)->m_instancesRecursive.m_count, 0);
    // Freeing the table leaves no instance pointing at a record.
    CInstance* late = new CInstance(100101, g, false, 0, 0);
    // The instance belongs to the test and outlives the table, so its pointer has to be cleared
    // before the delete below.
    Object_Free();
    EXPECT_EQ(late->m_pObject, nullptr);
    delete late;
}

TEST_F(ObjectTest, ObjectPrepareLogsEveryObject) {
    writer.addObject(Obj("first", -1, {{EVENT_CREATE, 0, 0}}));
    writer.addEmptySlot(datafile::Table::Object);
    writer.addObject(Obj("third"));
    ASSERT_TRUE(LoadGame());
    log.text.clear();
    EXPECT_TRUE(Object_Prepare());
    // The heading counts slots, 3 with the empty one, while the empty slot 1 gets no line of its
    // own.
    EXPECT_TRUE(log.has("Preparing 3 objects:\n\tObjects 0: first\n\tObjects 2: third\n")) << log.text;
}

// ------------------------------------------------------------ damaged chunks

namespace {

// Offsets of the one object's parts in the writer's file (version 17).
struct ObjectLayout {
    size_t payload;      // OBJT payload
    size_t entry;        // the object entry
    size_t points;       // word 16, the point count
    size_t eventTable;   // u32 T
    size_t stepList;     // list of type 3
    size_t stepRecord;   // its first event record
    size_t action;       // the record's first action record
};

// Follows the offsets stored in the file, which count from the file's start. It must run before
// any damage is done, since it reads the very words that the cases overwrite.
ObjectLayout Locate(const std::vector<uint8_t>& b) {
    ObjectLayout l{};
    l.payload = ChunkPayload(b, "OBJT");
    l.entry = loader_test::GetU32(b, l.payload + 4);
    l.points = l.entry + 16 * 4;
    const uint32_t points = loader_test::GetU32(b, l.points);
    // Twenty words come before the points, and each point takes 8 bytes. With one point the table
    // starts at entry + 80 + 8 = entry + 88.
    l.eventTable = l.entry + 20 * 4 + 8 * points;
    // The table is a count followed by one list offset per event type, so type 3 is found at
    // eventTable + 4 + 12. Lists and records are built alike: a list is a count and then record
    // offsets, a record is a subtype, an action count and then action offsets.
    l.stepList = loader_test::GetU32(b, l.eventTable + 4 + 4 * EVENT_STEP);
    l.stepRecord = loader_test::GetU32(b, l.stepList + 4);
    l.action = loader_test::GetU32(b, l.stepRecord + 8);
    return l;
}

}  // namespace

TEST_F(ObjectTest, ObjectLoadRejectsDamagedChunks) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&, const ObjectLayout&)> damage;
    };
    using loader_test::PutU32;
    // Each case overwrites one word, going from the chunk inwards to the code word. Some values
    // are picked to wrap in 32 bits: 0x20000000 points of 8 bytes, or 0x40000000 table entries of
    // 4, both come to 2^32, which is 0. In the last case the action starts 20 bytes before the
    // end, so its code word at +32 lies outside.
    const std::vector<Case> cases = {
        {"count past the chunk", [](auto& b, auto& l) { PutU32(b, l.payload, 1000); }},
        {"count of every index", [](auto& b, auto& l) { PutU32(b, l.payload, 0xFFFFFFFF); }},
        {"entry outside the file", [](auto& b, auto& l) { PutU32(b, l.payload + 4, 0xFFFFFFF0u); }},
        {"entry at the file's end", [](auto& b, auto& l) { PutU32(b, l.payload + 4, static_cast<uint32_t>(b.size() - 8)); }},
        {"name outside the file", [](auto& b, auto& l) { PutU32(b, l.entry, static_cast<uint32_t>(b.size() + 5)); }},
        {"negative point count", [](auto& b, auto& l) { PutU32(b, l.points, 0xFFFFFFFF); }},
        {"point count past the file", [](auto& b, auto& l) { PutU32(b, l.points, 0x20000000); }},
        {"event table past the file", [](auto& b, auto& l) { PutU32(b, l.eventTable, 0x40000000); }},
        {"event list outside the file", [](auto& b, auto& l) { PutU32(b, l.eventTable + 4 + 4 * EVENT_STEP, 0xFFFFFFFF); }},
        {"event count past the file", [](auto& b, auto& l) { PutU32(b, l.stepList, 0x7FFFFFFF); }},
        {"event record outside the file", [](auto& b, auto& l) { PutU32(b, l.stepList + 4, 0xFFFFFFFC); }},
        {"negative subtype", [](auto& b, auto& l) { PutU32(b, l.stepRecord, 0xFFFFFFFF); }},
        {"subtype past every event", [](auto& b, auto& l) { PutU32(b, l.stepRecord, 256); }},
        {"huge subtype", [](auto& b, auto& l) { PutU32(b, l.stepRecord, 0x7FFFFFFF); }},
        {"action count past the file", [](auto& b, auto& l) { PutU32(b, l.stepRecord + 4, 0xFFFFFFFF); }},
        {"action record outside the file", [](auto& b, auto& l) { PutU32(b, l.stepRecord + 8, 0xFFFFFFF0u); }},
        {"code word past the file", [](auto& b, auto& l) { PutU32(b, l.stepRecord + 8, static_cast<uint32_t>(b.size() - 20)); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        datafile::GameDataWriter w;
        w.addCode("unit0", "exit.i");
        // The step event and the point must be there, because Locate follows the first step record
        // and the cases aim at its words.
        GameObject a = Obj("a", -1, {{EVENT_CREATE, 0, 0}, {EVENT_STEP, 0, 0}});
        a.physics.points = {{1, 1}};
        w.addObject(a);
        bytes = w.build();
        const ObjectLayout l = Locate(bytes);
        // Confirms that Locate landed on the subtype and the code word, both written as 0. If the
        // writer's layout changed, the cases would otherwise damage unrelated words.
        ASSERT_EQ(loader_test::GetU32(bytes, l.stepRecord), 0u);
        ASSERT_EQ(loader_test::GetU32(bytes, l.action + 32), 0u);
        ResetState();
        log.text.clear();
        k.damage(bytes, l);
        EXPECT_FALSE(LoadBytes());
        EXPECT_TRUE(log.has("Bad OBJT chunk")) << log.text;
        // Drops whatever the refused load left in the table before the next case builds its own.
        Object_Free();
    }
}

// A collision event's subtype names an object: an index past the object
// count is damage.
TEST_F(ObjectTest, ObjectLoadRejectsACollisionWithNoObjectIndex) {
    // With two objects the valid indices are 0 and 1. Object 0 may name object 1, which comes
    // later in the table; object 1's subtype 2 equals the count and is refused, so the message
    // must name object 1.
    writer.addObject(Obj("a", -1, {{EVENT_COLLISION, 1, 0}}));
    writer.addObject(Obj("b", -1, {{EVENT_COLLISION, 2, 0}}));
    EXPECT_FALSE(LoadGame());
    EXPECT_TRUE(log.has("Bad OBJT chunk in the game data: object 1 has an event of type 4 with subtype 2")) << log.text;
}

TEST_F(ObjectTest, ObjectLoadRejectsParentsThatLoop) {
    struct Case {
        const char* what;
        std::vector<int> parents;
    };
    // In the last case the chain runs 0, 1, 2, 3, 1 and so on. Object 0 leads into the loop
    // without being part of it, so a check that merely waits to come back to its starting object
    // would never end.
    for (const Case& k : {Case{"itself", {0}}, Case{"two", {1, 0}}, Case{"three behind a tail", {1, 2, 3, 1}}}) {
        SCOPED_TRACE(k.what);
        datafile::GameDataWriter w;
        for (size_t i = 0; i < k.parents.size(); ++i) w.addObject(Obj("o" + std::to_string(i), k.parents[i]));
        bytes = w.build();
        ResetState();
        log.text.clear();
        EXPECT_FALSE(LoadBytes());
        EXPECT_TRUE(log.has("form a loop")) << log.text;
        Object_Free();
    }
}

// Walks stay finite even when a loop is made after loading.
TEST_F(ObjectTest, ObjectWalksEndOnALoopMadeAtRunTime) {
    writer.addObject(Obj("a"));
    writer.addObject(Obj("b", 0));
    ASSERT_TRUE(LoadGame());
    // The loader refuses such a table, so the loop is made by hand. Index and pointer are changed
    // together because both describe the parent.
    Object_Get(0)->m_parentIndex = 1;
    Object_Get(0)->m_pParent = Object_Get(1);
    EXPECT_TRUE(Object_Get(0)->HasAncestor(1));
    // Object 5 is not on the loop, so this walk has no match to stop it and must end by its own
    // limit.
    EXPECT_FALSE(Object_Get(0)->HasAncestor(5));
    EXPECT_EQ(CObject::FindEvent(Object_Get(0), EVENT_STEP, 0), nullptr);
    EXPECT_EQ(CObject::FindEvent(Object_Get(0), EVENT_COLLISION, 1), nullptr);
    CInstance* i = Create(0);
    // Just a lower bound: the test leaves open how many entries joining makes when the walk passes
    // object 0 again. Removing the instance must still clear both lists completely.
    EXPECT_GE(Object_Get(0)->m_instancesRecursive.m_count, 1);
    Remove(i);
    EXPECT_EQ(Object_Get(0)->m_instancesRecursive.m_count, 0);
    EXPECT_EQ(Object_Get(1)->m_instancesRecursive.m_count, 0);
    // The loop is opened again so that the teardown works on a proper chain.
    Object_Get(0)->m_parentIndex = -1;
    Object_Get(0)->m_pParent = nullptr;
}

// Indices from 100000 on are instance ids: no object is added there.
TEST_F(ObjectTest, ObjectAddStopsBelowInstanceIds) {
    writer.addObject(Obj("a"));
    ASSERT_TRUE(LoadGame());
    // Sets the count directly instead of adding that many objects. The first Object_Add then takes
    // the last allowed index and brings the count to the limit; the second is refused with -1 and
    // leaves the count alone.
    g_ObjectSlotCount = OBJECT_INDEX_LIMIT - 1;
    EXPECT_EQ(Object_Add(), OBJECT_INDEX_LIMIT - 1);
    EXPECT_EQ(Object_Add(), -1);
    EXPECT_EQ(g_ObjectSlotCount, OBJECT_INDEX_LIMIT);
    EXPECT_FALSE(Object_Exists(OBJECT_INDEX_LIMIT));
}
