// Instances: construction from the object, ids, motion and shape setters
// with their coupled updates, object changes, activation and copies.
#include <cmath>
#include <limits>

#include "runner/object_test_support.h"
#include "value/chash.h"
#include "value/garbage_collector.h"
#include "value/variable_map.h"
#include "vm/variable_access.h"
#include "world/instance/id_table_leave.h"

using namespace object_test;

namespace {

// Sprites 0..9 exist with sprite index + 1 frames; sprite 7 is a skeleton
// sprite whose skeleton reports 40 frames.
std::vector<CInstance*> g_dirtied;
int g_skeletons = 0;

struct FakeSkeletonLinks {
    static int32_t Frames(int32_t s) { return s >= 0 && s < 10 ? s + 1 : -1; }
    static bool IsSkeleton(int32_t s) { return s == 7; }
    static CSkeletonInstance* Create(int32_t) {
        ++g_skeletons;
        return reinterpret_cast<CSkeletonInstance*>(new int(0));
    }
    static void Delete(CSkeletonInstance* s) {
        --g_skeletons;
        delete reinterpret_cast<int*>(s);
    }
    static CSkeletonInstance* CopyOf(const CSkeletonInstance*) { return Create(7); }
    static int32_t SkeletonFrames(CSkeletonInstance*) { return 40; }
    static void Dirty(CInstance* i) { g_dirtied.push_back(i); }
};

void InstallLinks() {
    g_InstanceLinks.spriteFrameCount = &FakeSkeletonLinks::Frames;
    g_InstanceLinks.spriteIsSkeleton = &FakeSkeletonLinks::IsSkeleton;
    g_InstanceLinks.createSkeleton = &FakeSkeletonLinks::Create;
    g_InstanceLinks.deleteSkeleton = &FakeSkeletonLinks::Delete;
    g_InstanceLinks.copySkeleton = &FakeSkeletonLinks::CopyOf;
    g_InstanceLinks.skeletonFrameCount = &FakeSkeletonLinks::SkeletonFrames;
    g_InstanceLinks.collisionMarkDirty = &FakeSkeletonLinks::Dirty;
    g_SkeletonSpriteMade = true;  // the fake sprites include skeletons
}

}  // namespace

class InstanceTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        g_dirtied.clear();
        g_skeletons = 0;
        datafile::GameObject a = Obj("a");
        a.sprite = 4;
        a.mask = 2;
        a.depth = 10;
        a.solid = true;
        a.persistent = true;
        writer.addObject(a);
        datafile::GameObject b = Obj("b");
        b.visible = false;
        b.depth = -5;
        writer.addObject(b);
        datafile::GameOptions options;
        options.flags = 1ull << 26;  // collision tree: the dirty link is told
        writer.setOptions(options);
        ASSERT_TRUE(LoadGame()) << log.text;
        InstallLinks();
    }
    void TearDown() override {
        ObjectTest::TearDown();
        EXPECT_EQ(g_skeletons, 0);
    }
};

TEST_F(InstanceTest, InstanceTakesItsDefaultsFromTheObject) {
    const int64_t pass = g_DispatchPass = 41;
    CInstance* i = Create(0, 12.5f, -3);
    EXPECT_EQ(i->i_id, 100001);
    EXPECT_EQ(i->i_objindex, 0);
    EXPECT_EQ(i->m_pObject, Object_Get(0));
    EXPECT_EQ(i->i_spriteindex, 4);
    EXPECT_EQ(i->i_maskindex, 2);
    EXPECT_FLOAT_EQ(i->i_depth, 10);
    EXPECT_TRUE(i->i_solid);
    EXPECT_TRUE(i->i_visible);
    EXPECT_TRUE(i->i_persistent);
    EXPECT_TRUE(i->i_bboxdirty);
    EXPECT_EQ(i->i_creationpass, pass);
    EXPECT_FLOAT_EQ(i->i_xstart, 12.5f);
    EXPECT_FLOAT_EQ(i->i_yprevious, -3);
    EXPECT_FLOAT_EQ(i->i_gravitydir, 270);
    EXPECT_EQ(i->i_imageblend, 0xFFFFFFu);
    EXPECT_EQ(i->i_mouseover, 2);
    EXPECT_EQ(i->i_layer, -1);
    EXPECT_EQ(i->GetAlarm(0), -1);
    EXPECT_EQ(i->GetAlarm(11), -1);
    EXPECT_EQ(i->m_kind, OBJECT_KIND_INSTANCE);
    EXPECT_GE(i->m_tableIndex, 0);
    EXPECT_EQ(GetObjectTable().entries[i->m_tableIndex], i);
    EXPECT_EQ(i->m_collisionLinks[1].next, &i->m_collisionLinks[1]);
    EXPECT_EQ(Instance_Find(100001), i);
    EXPECT_EQ(Instance_Find(100002), nullptr);
    const int32_t index = i->m_tableIndex;
    Remove(i);
    EXPECT_EQ(GetObjectTable().entries[index], nullptr);
}

TEST_F(InstanceTest, InstanceWithoutAnObject) {
    CInstance* none = Create(-1);
    EXPECT_EQ(none->i_objindex, 0);  // -1 is stored as 0
    EXPECT_EQ(none->m_pObject, nullptr);
    EXPECT_EQ(Object_Get(0)->m_instances.m_count, 0);
    CInstance* missing = Create(9);
    EXPECT_EQ(missing->i_objindex, 9);
    EXPECT_EQ(missing->m_pObject, nullptr);
    EXPECT_EQ(missing->i_spriteindex, -1);
}

TEST_F(InstanceTest, InstanceSetIdMovesTheTableEntry) {
    CInstance* i = Create(0);
    i->SetId(200000, true);
    EXPECT_EQ(Instance_Find(100001), nullptr);
    EXPECT_EQ(Instance_Find(200000), i);
    i->SetId(300000, false);
    EXPECT_EQ(i->i_id, 300000);
    EXPECT_EQ(Instance_Find(200000), i);
    i->SetId(200000, false);
}

// Look-ups asked twice in a row (the second answered from the last one)
// see every change of the table between them.
TEST_F(InstanceTest, RepeatedLookUpsSeeEveryChangeOfTheTable) {
    CInstance* i = Create(0);
    const int32_t id = i->i_id;
    auto twice = [](int32_t id) {
        CInstance* first = Instance_Find(id);
        EXPECT_EQ(Instance_Find(id), first) << id;
        return first;
    };
    EXPECT_EQ(twice(id), i);
    InstanceIdTable_Remove(i);
    EXPECT_EQ(twice(id), nullptr);
    InstanceIdTable_Insert(i);
    EXPECT_EQ(twice(id), i);
    EXPECT_EQ(twice(555555), nullptr);
    i->SetId(555555, true);
    EXPECT_EQ(twice(555555), i);
    EXPECT_EQ(twice(id), nullptr);
    {
        InstanceIdTableLeave leave(GetInstanceIdTable()->m_count);
        EXPECT_EQ(twice(555555), nullptr);
        leave.Leave(i);
    }
    EXPECT_EQ(twice(555555), nullptr);
    InstanceIdTable_Insert(i);
    EXPECT_EQ(twice(555555), i);
    i->SetId(id, true);

    // An insert leaves the memory naming what the table gives: the new
    // instance, or the oldest of an id held twice.
    CInstance* other = Create(1);
    EXPECT_EQ(Instance_Find(other->i_id), other);
    const int32_t otherId = other->i_id;
    InstanceIdTable_Remove(other);
    other->i_id = id;
    InstanceIdTable_Insert(other);
    EXPECT_EQ(twice(id), i);
    InstanceIdTable_Remove(i);
    EXPECT_EQ(twice(id), other);
    InstanceIdTable_Insert(i);
    EXPECT_EQ(twice(id), other);
    InstanceIdTable_Remove(other);
    other->i_id = otherId;
    InstanceIdTable_Insert(other);
    EXPECT_EQ(twice(otherId), other);
    EXPECT_EQ(twice(id), i);
}

TEST_F(InstanceTest, InstanceSpeedAndDirectionStayConsistent) {
    CInstance* i = Create(1);
    struct HV {
        float h, v, speed, direction;
    };
    for (const HV& k : {HV{3, 4, 5, 306.869897f}, HV{0, 5, 5, 270}, HV{0, -5, 5, 90}, HV{-2, 0, 2, 180},
                        HV{2, 0, 2, 0}}) {
        i->i_hspeed = i->i_vspeed = 0;
        i->SetHSpeed(k.h);
        i->SetVSpeed(k.v);
        EXPECT_NEAR(i->i_speed, k.speed, 1e-4) << k.h << "," << k.v;
        EXPECT_NEAR(i->i_direction, k.direction, 1e-3) << k.h << "," << k.v;
    }
    i->i_hspeed = 0;
    i->i_vspeed = 1;
    i->SetVSpeed(0);
    EXPECT_EQ(i->i_direction, 0);
    EXPECT_EQ(i->i_speed, 0);

    struct Dir {
        float in, out;
    };
    for (const Dir& k : {Dir{-90, 270}, Dir{360, 0}, Dir{725, 5}, Dir{-725, 355}, Dir{1e30f, std::fmod(1e30f, 360.0f)},
                         Dir{-1e-7f, 0}}) {
        i->SetDirection(k.in);
        EXPECT_NEAR(i->i_direction, k.out, 1e-3) << k.in;
        EXPECT_GE(i->i_direction, 0);
        EXPECT_LT(i->i_direction, 360);
    }
    i->SetDirection(45);
    i->SetDirection(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(i->i_direction, 45);

    i->SetDirection(90);
    i->SetSpeed(2);
    EXPECT_EQ(i->i_hspeed, 0.0f);  // cos snapped from about -8.7e-8
    EXPECT_EQ(i->i_vspeed, -2.0f);
    // Setting the speed to its value recomputes nothing; the direction always
    // recomputes.
    i->i_hspeed = 7;
    i->SetSpeed(2);
    EXPECT_EQ(i->i_hspeed, 7.0f);
    i->SetDirection(90);
    EXPECT_EQ(i->i_hspeed, 0.0f);
    // A value that is not a number is never stored by the speed setters.
    i->SetHSpeed(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(std::isnan(i->i_direction));
}

TEST_F(InstanceTest, InstanceShapeSettersMarkTheBoxOnlyOnChange) {
    CInstance* i = Create(1, 5, 6);
    struct Case {
        const char* what;
        std::function<void(CInstance*)> set;
        bool dirty;
    };
    const std::vector<Case> cases = {
        {"same position", [](CInstance* c) { c->SetPosition(5, 6); }, false},
        {"same x, new y", [](CInstance* c) { c->SetPosition(5, 7); }, true},
        {"same x scale", [](CInstance* c) { c->SetImageXScale(1); }, false},
        {"new x scale", [](CInstance* c) { c->SetImageXScale(2); }, true},
        {"same y scale", [](CInstance* c) { c->SetImageYScale(1); }, false},
        {"new y scale", [](CInstance* c) { c->SetImageYScale(-1); }, true},
        {"same angle", [](CInstance* c) { c->SetImageAngle(0); }, false},
        {"new angle", [](CInstance* c) { c->SetImageAngle(30); }, true},
        {"same mask", [](CInstance* c) { c->SetMaskIndex(c->i_maskindex); }, false},
        {"new mask", [](CInstance* c) { c->SetMaskIndex(3); }, true},
        {"sprite", [](CInstance* c) { c->SetSpriteIndex(c->i_spriteindex); }, true},
        {"speed", [](CInstance* c) { c->SetSpeed(3); }, true},
    };
    for (const Case& k : cases) {
        i->i_bboxdirty = false;
        g_dirtied.clear();
        k.set(i);
        EXPECT_EQ(i->i_bboxdirty, k.dirty) << k.what;
        EXPECT_EQ(g_dirtied.size(), k.dirty ? 1u : 0u) << k.what;
    }
}

// Without the collision-tree model nobody is told, but the flag is set.
TEST_F(ObjectTest, InstanceMarksWithoutTheCollisionTree) {
    writer.addObject(Obj("a"));
    ASSERT_TRUE(LoadGame());
    InstallLinks();
    g_dirtied.clear();
    CInstance* i = Create(0);
    i->i_bboxdirty = false;
    i->SetPosition(1, 1);
    EXPECT_TRUE(i->i_bboxdirty);
    EXPECT_TRUE(g_dirtied.empty());
}

TEST_F(InstanceTest, InstanceSpriteChangeKeepsOrResetsTheFrame) {
    CInstance* i = Create(1);
    struct Case {
        int32_t sprite;
        float image, expected;
    };
    // Sprite 4 has 5 frames, sprite 3 four; sprite 20 does not exist (no
    // frames: every index that truncates to 0 or more starts over).
    for (const Case& k : {Case{4, 4.7f, 4.7f}, Case{3, 4.7f, 0}, Case{3, 3.9f, 3.9f}, Case{20, 0.5f, 0},
                          Case{20, -0.5f, 0}, Case{20, -1.5f, -1.5f}, Case{4, -3, -3}}) {
        i->i_imageindex = k.image;
        i->SetSpriteIndex(k.sprite);
        EXPECT_FLOAT_EQ(i->i_imageindex, k.expected) << k.sprite << " " << k.image;
        EXPECT_EQ(i->i_spriteindex, k.sprite);
    }
    EXPECT_EQ(i->GetImageNumber(), 5);
    i->SetSpriteIndex(20);
    EXPECT_EQ(i->GetImageNumber(), 0);
}

// A skeleton sprite gives the instance a skeleton; the position setter marks
// it even when the position is unchanged.
TEST_F(InstanceTest, InstanceWithASkeletonSprite) {
    CInstance* i = Create(1, 2, 2);
    i->SetSpriteIndex(7);
    EXPECT_EQ(g_skeletons, 1);
    EXPECT_NE(i->GetSkeleton(), nullptr);
    EXPECT_EQ(i->GetImageNumber(), 40);
    i->i_bboxdirty = false;
    i->SetPosition(2, 2);
    EXPECT_TRUE(i->i_bboxdirty);
    CInstance* copy = Create(1);
    copy->Copy(i, false);
    EXPECT_EQ(g_skeletons, 2);
    copy->i_id = 100002;
    i->SetSpriteIndex(3);
    EXPECT_EQ(g_skeletons, 1);
    EXPECT_EQ(i->GetSkeleton(), nullptr);
}

TEST_F(InstanceTest, InstanceAlarmsAndPathPositions) {
    CInstance* i = Create(0);
    i->SetAlarm(11, 30);
    i->SetAlarm(12, 5);
    i->SetAlarm(-1, 5);
    EXPECT_EQ(i->GetAlarm(11), 30);
    EXPECT_EQ(i->GetAlarm(12), -1);
    EXPECT_EQ(i->GetAlarm(-1), -1);
    for (int a = 0; a < 11; ++a) EXPECT_EQ(i->GetAlarm(a), -1);
    struct Case {
        float in, out;
    };
    for (const Case& k : {Case{0.25f, 0.25f}, Case{-1, 0}, Case{3, 1}, Case{std::numeric_limits<float>::quiet_NaN(), 1}}) {
        i->SetPathPosition(k.in);
        i->SetPathPositionPrevious(k.in);
        EXPECT_EQ(i->i_pathposition, k.out) << k.in;
        EXPECT_EQ(i->i_pathpositionprevious, k.out) << k.in;
    }
}

// An object change keeps the instance in the old object's lists until the
// change is applied; then the instance is re-sorted by depth after the
// instances of equal depth.
TEST_F(InstanceTest, InstanceObjectChangeIsAppliedAtTheFlush) {
    CInstance* a1 = Create(0);  // depth 10
    CInstance* b1 = Create(1);  // depth -5
    CInstance* b2 = Create(1);
    CInstance* a2 = Create(0);
    EXPECT_EQ(room.activeFirst, b1);
    EXPECT_EQ(b1->m_pNext, b2);
    EXPECT_EQ(b2->m_pNext, a1);
    EXPECT_EQ(a1->m_pNext, a2);
    EXPECT_EQ(room.activeLast, a2);

    a1->ChangeObject(1);
    EXPECT_EQ(a1->i_objindex, 1);
    EXPECT_EQ(a1->m_pObject, Object_Get(1));
    EXPECT_EQ(a1->m_pOldObject, Object_Get(0));
    EXPECT_FLOAT_EQ(a1->i_depth, -5);
    EXPECT_FALSE(a1->i_visible);
    EXPECT_EQ(Object_Get(0)->m_instances.m_count, 2);
    ASSERT_EQ(g_ObjectChangeList.count, 1);
    ASSERT_EQ(g_DepthChangeList.count, 1);
    a1->ChangeObject(1);
    EXPECT_EQ(g_ObjectChangeList.count, 1);  // no duplicates

    a1->ApplyObjectChange();
    EXPECT_EQ(a1->m_pOldObject, nullptr);
    EXPECT_EQ(Object_Get(0)->m_instances.m_count, 1);
    EXPECT_EQ(Object_Get(1)->m_instances.m_count, 3);
    EXPECT_EQ(room.activeFirst, b1);
    EXPECT_EQ(b2->m_pNext, a1);
    EXPECT_EQ(a1->m_pNext, a2);
    EXPECT_EQ(room.activeCount, 4);
    EXPECT_FLOAT_EQ(a1->i_sortdepth, -5);

    // A change that is destroyed before the flush leaves no list entry behind.
    a2->ChangeObject(1);
    Remove(a2);
    EXPECT_EQ(Object_Get(0)->m_instances.m_count, 0);
    EXPECT_EQ(Object_Get(0)->m_instancesRecursive.m_count, 0);
    EXPECT_EQ(Object_Get(1)->m_instances.m_count, 3);
    EXPECT_EQ(g_ObjectChangeList.count, 1);
    ChangeList_Clear(&g_ObjectChangeList);
    ChangeList_Clear(&g_DepthChangeList);

    // A change to an index without an object leaves the instance in no list.
    b1->ChangeObject(9);
    b1->ApplyObjectChange();
    EXPECT_EQ(b1->m_pObject, nullptr);
    EXPECT_EQ(Object_Get(1)->m_instances.m_count, 2);
}

// A walk of an object's instances (with its descendants') that meets a
// destroyed instance takes its entry out of that list, so that the step's
// later walks do not pass it; the instance is still found by id until the
// room removes it, which then finds it in no list it was taken from.
TEST_F(InstanceTest, WalksTakeDestroyedInstancesOutOfTheLists) {
    Object_Get(1)->SetParent(0, Object_Get(0));
    CInstance* a1 = Create(0);
    CInstance* b1 = Create(1);
    CInstance* b2 = Create(1);
    CInstance* a2 = Create(0);
    const auto items = [](const SLinkedList& list) {
        std::vector<CInstance*> out;
        for (const SLinkedListNode* n = list.m_pFirst; n != nullptr; n = n->m_pNext) out.push_back(n->m_pItem);
        return out;
    };
    const auto walk = [](int32_t object) {
        std::vector<CInstance*> seen;
        g_VariableInstanceLinks.forEachObjectInstance(
            object,
            [](CInstance* i, void* data) {
                static_cast<std::vector<CInstance*>*>(data)->push_back(i);
                return true;
            },
            &seen);
        return seen;
    };
    const auto walkRoom = [] {
        std::vector<CInstance*> seen;
        g_VariableInstanceLinks.forEachRoomInstance(
            [](CInstance* i, void* data) {
                static_cast<std::vector<CInstance*>*>(data)->push_back(i);
                return true;
            },
            &seen);
        return seen;
    };
    Instance_MarkForRemoval(b1);
    Instance_MarkForRemoval(a1);
    // The room's walk passes over them from now on; they stay in its list
    // (counted and found by position) until the room removes them, and the
    // instances made meanwhile go to their depths' places.
    EXPECT_EQ(walkRoom(), (std::vector<CInstance*>{b2, a2}));
    CInstance* a3 = Create(0);
    CInstance* b3 = Create(1);
    EXPECT_EQ(walkRoom(), (std::vector<CInstance*>{b2, b3, a2, a3}));
    EXPECT_EQ(room.activeCount, 6);
    EXPECT_EQ(RoomList_ActiveAt(&room, 0), b1);
    EXPECT_EQ(items(Object_Get(0)->m_instancesRecursive), (std::vector<CInstance*>{a1, b1, b2, a2, a3, b3}));
    Remove(a3);
    Remove(b3);
    EXPECT_EQ(items(Object_Get(0)->m_instancesRecursive), (std::vector<CInstance*>{a1, b1, b2, a2}));
    EXPECT_EQ(walk(0), (std::vector<CInstance*>{b2, a2}));
    EXPECT_EQ(items(Object_Get(0)->m_instancesRecursive), (std::vector<CInstance*>{b2, a2}));
    // (each list its own: the child's and the own-instance lists keep theirs)
    EXPECT_EQ(items(Object_Get(1)->m_instancesRecursive), (std::vector<CInstance*>{b1, b2}));
    EXPECT_EQ(walk(1), std::vector<CInstance*>{b2});
    EXPECT_EQ(items(Object_Get(1)->m_instancesRecursive), std::vector<CInstance*>{b2});
    EXPECT_EQ(items(Object_Get(1)->m_instances), (std::vector<CInstance*>{b1, b2}));
    EXPECT_EQ(Instance_Find(b1->i_id), b1);

    Remove(b1);
    Remove(a1);
    EXPECT_EQ(items(Object_Get(1)->m_instances), std::vector<CInstance*>{b2});
    EXPECT_EQ(items(Object_Get(0)->m_instances), std::vector<CInstance*>{a2});
    EXPECT_EQ(items(Object_Get(0)->m_instancesRecursive), (std::vector<CInstance*>{b2, a2}));
    EXPECT_EQ(walkRoom(), (std::vector<CInstance*>{b2, a2}));
    g_MarkedInstanceCount = 0;
}

TEST_F(InstanceTest, InstanceDeactivationTellsTheCollisionTreeOnReactivation) {
    CInstance* i = Create(0);
    g_dirtied.clear();
    i->SetDeactivated(true);
    EXPECT_TRUE(g_dirtied.empty());
    i->i_bboxdirty = false;
    i->SetDeactivated(false);
    EXPECT_EQ(g_dirtied.size(), 1u);
    EXPECT_FALSE(i->i_bboxdirty);
    i->SetDeactivated(false);
    EXPECT_EQ(g_dirtied.size(), 1u);
}

TEST_F(InstanceTest, InstanceCopyTakesStateAndVariables) {
    CInstance* src = Create(0, 3, 4);
    src->SetAlarm(2, 9);
    src->i_imageblend = 0x123456;
    src->i_pathindex = 4;
    src->i_marked = true;
    src->i_layer = 77;
    RValue* v = src->FindOrCreateVar(100003);
    RValue_SetString(v, "shared");
    CInstance* dst = Create(1);
    dst->i_carried = true;
    RValue_SetString(dst->FindOrCreateVar(100009), "dropped");
    const int32_t ownId = dst->i_id;
    dst->Copy(src, true);
    EXPECT_EQ(dst->i_id, src->i_id);
    dst->i_id = ownId;  // as instance_copy restores it
    EXPECT_FALSE(dst->i_carried);
    EXPECT_EQ(dst->i_objindex, 0);
    EXPECT_EQ(dst->m_pObject, Object_Get(0));
    EXPECT_EQ(Object_Get(0)->m_instances.m_count, 2);
    EXPECT_EQ(Object_Get(1)->m_instances.m_count, 0);
    EXPECT_EQ(dst->GetAlarm(2), 9);
    EXPECT_EQ(dst->i_imageblend, 0x123456u);
    EXPECT_FLOAT_EQ(dst->i_xstart, 3);
    EXPECT_EQ(dst->i_pathindex, 4);
    EXPECT_TRUE(dst->i_marked);
    EXPECT_EQ(dst->i_layer, 77);
    RValue* copied = dst->m_pVariableMap->Find(100003);
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(RValue_Kind(*copied), KIND_STRING);
    EXPECT_EQ(copied->pRefString, v->pRefString);
    EXPECT_EQ(v->pRefString->refCount, 2);
    EXPECT_EQ(dst->m_pVariableMap->Find(100009), nullptr);
    dst->i_marked = false;
}

TEST_F(InstanceTest, InstanceCopyTakesTheSlotVariables) {
    const int32_t savedCount = g_VariInstanceCount;
    g_VariInstanceCount = 4;  // instances made now carry four slots
    CInstance* src = Create(0);
    CInstance* dst = Create(0);
    g_VariInstanceCount = savedCount;
    ASSERT_NE(src->m_slots, nullptr);
    ASSERT_NE(dst->m_slots, nullptr);
    RValue_SetString(&src->m_slots[1], "slot");
    src->m_slots[3] = RValue_Real(7);
    const int32_t ownId = dst->i_id;
    dst->Copy(src, true);
    dst->i_id = ownId;
    ASSERT_EQ(RValue_Kind(dst->m_slots[1]), KIND_STRING);
    EXPECT_EQ(dst->m_slots[1].pRefString, src->m_slots[1].pRefString);
    EXPECT_EQ(src->m_slots[1].pRefString->refCount, 2);
    EXPECT_EQ(dst->m_slots[3].val, 7.0);
    EXPECT_EQ(dst->m_slots[0].kind, uint32_t(KIND_UNSET));
}

// A room's instances leave the id table: emptied at once before any goes
// when the table holds as many instances as the room, each once under its
// own id (instances it held that were not the room's come back after);
// otherwise each leaves by its own entry. No instance keeps the slot the
// bulk path gives it.
TEST_F(InstanceTest, RoomInstancesLeaveTheIdTableInBulkOnlyWhenItHoldsThemExactly) {
    enum Twist { kNone, kOneMoreInTable, kOneNotInTable, kUnderAnotherId, kOneTwice, kAnOutsiderInstead };
    const struct {
        const char* name;
        Twist twist;
        bool bulk;
        int32_t left;  // entries the table keeps
    } cases[] = {
        {"exactly the table", kNone, true, 0},
        {"the table holds one more", kOneMoreInTable, false, 1},
        {"one is not in the table", kOneNotInTable, false, 0},
        {"one is under another id", kUnderAnotherId, false, 1},
        {"one is in twice, another not at all", kOneTwice, false, 1},
        {"another instance in place of one", kAnOutsiderInstead, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CInstance*> set = {Create(0), Create(1), Create(0)};
        CInstance* extra = c.twist == kOneMoreInTable || c.twist == kAnOutsiderInstead ? Create(1) : nullptr;
        if (c.twist == kOneNotInTable || c.twist == kOneTwice || c.twist == kAnOutsiderInstead)
            InstanceIdTable_Remove(set[2]);
        if (c.twist == kOneTwice) InstanceIdTable_Insert(set[0]);
        const int32_t id = set[1]->i_id;
        if (c.twist == kUnderAnotherId) set[1]->SetId(id + 50, true);
        if (c.twist == kUnderAnotherId) set[1]->i_id = id;
        {
            InstanceIdTableLeave leave(static_cast<int64_t>(set.size()));
            EXPECT_EQ(leave.InBulk(), c.bulk);
            if (c.bulk) { EXPECT_EQ(GetInstanceIdTable()->m_count, 0); }
            for (CInstance* i : set) leave.Leave(i);
        }
        EXPECT_EQ(GetInstanceIdTable()->m_count, c.left);
        for (CInstance* i : set) {
            EXPECT_EQ(i->i_idtableslot, 0);
            // (the one in twice keeps its second entry)
            if (c.twist != kOneTwice || i != set[0]) { EXPECT_NE(Instance_Find(i->i_id), i); }
        }
        if (extra != nullptr) {
            EXPECT_EQ(Instance_Find(extra->i_id), extra);
            EXPECT_EQ(extra->i_idtableslot, 0);
        }

        if (c.twist == kUnderAnotherId) GetInstanceIdTable()->Forget(id + 50, set[1]);
        if (c.twist == kOneTwice) InstanceIdTable_Remove(set[0]);
        DestroyAll();
        EXPECT_EQ(GetInstanceIdTable()->m_count, 0);
    }
}
