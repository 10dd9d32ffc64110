// Deactivating and activating instances: all, by target, and by region, with
// the self exception and the activation-change list.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "builtins/instance/instance_commands.h"
#include "instance_test_support.h"
#include "room/collision/collision_queries.h"
#include "world/object/instance_link_list.h"
#include "world/object/object.h"
#include "runner/loop/step.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance_iterator.h"
#include "value/rvalue_array.h"

using namespace object_test;
using instance_test::GameBuiltinTest;
using instance_test::LiveIds;
using instance_test::TestRandom;

namespace {

class ActivationBuiltinTest : public GameBuiltinTest {
protected:
    void Objects() {
        p = writer.addObject(Obj("P"));
        c = writer.addObject(Obj("C", p));
        q = writer.addObject(Obj("Q"));
        Start();
    }
    // An instance with an up-to-date box.
    CInstance* Boxed(int32_t object, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        CInstance* i = Make(object, static_cast<float>(left), static_cast<float>(top));
        i->i_bbox = {left, top, right, bottom};
        i->i_bboxdirty = false;
        return i;
    }
    static bool InChangeList(CInstance* i) {
        for (int32_t k = 0; k < g_ActivationChangeList.count; ++k)
            if (g_ActivationChangeList.items[k] == i) return true;
        return false;
    }
    static RValue List(std::initializer_list<double> values) {
        RValue v = MakeKind(KIND_UNDEFINED);
        int32_t k = 0;
        for (double d : values) *Array_ElementForWrite(&v, k++) = MakeReal(d);
        return v;
    }
    int p = -1, c = -1, q = -1;
};

}  // namespace

TEST_F(ActivationBuiltinTest, DeactivateAllWithAndWithoutTheCaller) {
    Objects();
    CInstance* me = Make(q);
    CInstance* a = Make(p);
    CInstance* b = Make(c);
    CallVoid("instance_deactivate_all", {MakeBool(true)}, me);
    EXPECT_FALSE(me->i_deactivated);
    EXPECT_TRUE(a->i_deactivated && b->i_deactivated);
    EXPECT_TRUE(InChangeList(a) && InChangeList(b) && InChangeList(me));
    EXPECT_EQ(Call("instance_number", {MakeReal(TARGET_ALL)}), 1.0);

    CallVoid("instance_activate_all", {});
    EXPECT_FALSE(a->i_deactivated || b->i_deactivated);
    CallVoid("instance_deactivate_all", {MakeBool(false)}, me);
    EXPECT_TRUE(me->i_deactivated && a->i_deactivated);
    // The caller's own event sees itself as gone.
    EXPECT_EQ(Call("instance_number", {MakeReal(TARGET_SELF)}, me), 0.0);
    // instance_activate_object(self) in the deactivated instance's event.
    CallVoid("instance_activate_object", {MakeReal(TARGET_SELF)}, me);
    EXPECT_FALSE(me->i_deactivated);
}

// Instances set aside together come back in the order they had: in the
// room's list, in their objects' lists (instance_find, instance_number) and
// for `with`, whether the lists are flushed between the two calls or not.
TEST_F(ActivationBuiltinTest, DeactivatedAndActivatedAgainKeepTheirOrder) {
    Objects();
    // Equal depths, so that only the order of placing decides.
    std::vector<CInstance*> made = {Make(p), Make(c), Make(p), Make(q), Make(p), Make(c)};
    auto roomOrder = [&] {
        std::vector<int32_t> ids;
        for (CInstance* i = g_pCurrentRoomLists->activeFirst; i != nullptr; i = i->m_pNext) ids.push_back(i->i_id);
        return ids;
    };
    auto deactivatedOrder = [&] {
        std::vector<int32_t> ids;
        for (CInstance* i = g_pCurrentRoomLists->deactivatedFirst; i != nullptr; i = i->m_pNext)
            ids.push_back(i->i_id);
        return ids;
    };
    auto found = [&](int32_t object) {
        std::vector<double> ids;
        const double n = Call("instance_number", {MakeReal(object)});
        for (int k = 0; k < n; ++k) ids.push_back(Call("instance_find", {MakeReal(object), MakeReal(k)}));
        return ids;
    };
    auto withOrder = [&](int32_t object) {
        std::vector<int32_t> ids;
        CInstanceIterator it;
        it.Init(object, nullptr, nullptr, false);
        for (CInstance* i = it.Current(); i != nullptr; it.Next(), i = it.Current()) ids.push_back(i->i_id);
        return ids;
    };
    const std::vector<int32_t> room = roomOrder();
    std::vector<int32_t> all;
    for (CInstance* i : made) all.push_back(i->i_id);
    ASSERT_EQ(room, all);
    const std::vector<double> ofP = found(p), ofC = found(c);
    const std::vector<int32_t> withP = withOrder(p);
    ASSERT_EQ(ofP.size(), 5u);

    for (bool flushBetween : {true, false}) {
        CallVoid("instance_deactivate_all", {MakeBool(false)});
        if (flushBetween) {
            UpdateActiveLists();
            EXPECT_EQ(deactivatedOrder(), all) << "the deactivated list keeps the room's order";
            EXPECT_EQ(g_pCurrentRoomLists->deactivatedLast, made.back());
        }
        CallVoid("instance_activate_all", {});
        UpdateActiveLists();
        EXPECT_EQ(g_pCurrentRoomLists->deactivatedFirst, nullptr);
        EXPECT_EQ(g_pCurrentRoomLists->deactivatedLast, nullptr);
        EXPECT_EQ(roomOrder(), room) << "flushed between: " << flushBetween;
        EXPECT_EQ(found(p), ofP) << "flushed between: " << flushBetween;
        EXPECT_EQ(found(c), ofC) << "flushed between: " << flushBetween;
        EXPECT_EQ(withOrder(p), withP) << "flushed between: " << flushBetween;
    }

    // One set aside, then the rest: each comes back after those of its
    // depth that stayed, the deactivated list in the order they left.
    CallVoid("instance_deactivate_object", {MakeReal(made[2]->i_id)});
    UpdateActiveLists();
    CallVoid("instance_deactivate_object", {MakeReal(p)});
    UpdateActiveLists();
    EXPECT_EQ(deactivatedOrder(), (std::vector<int32_t>{made[2]->i_id, made[0]->i_id, made[1]->i_id,
                                                         made[4]->i_id, made[5]->i_id}));
    CallVoid("instance_activate_all", {});
    UpdateActiveLists();
    EXPECT_EQ(roomOrder(), (std::vector<int32_t>{made[3]->i_id, made[2]->i_id, made[0]->i_id, made[1]->i_id,
                                                  made[4]->i_id, made[5]->i_id}));
}

TEST_F(ActivationBuiltinTest, ObjectTargetsIncludeDescendantsAndIdsOnlyTheirInstance) {
    Objects();
    CInstance* a = Make(p);
    CInstance* b = Make(c);
    CInstance* d = Make(c);
    CInstance* other = Make(q);
    CallVoid("instance_deactivate_object", {MakeReal(p)});
    EXPECT_TRUE(a->i_deactivated && b->i_deactivated && d->i_deactivated);
    EXPECT_FALSE(other->i_deactivated);
    EXPECT_EQ(g_ActivationChangeList.count, 3);
    EXPECT_EQ(Call("instance_number", {MakeReal(p)}), 0.0);

    CallVoid("instance_activate_object", {MakeReal(b->i_id)});
    EXPECT_FALSE(b->i_deactivated);
    EXPECT_TRUE(a->i_deactivated && d->i_deactivated);
    CallVoid("instance_activate_object", {MakeReal(c)});
    EXPECT_FALSE(d->i_deactivated);
    EXPECT_TRUE(a->i_deactivated);  // the parent's own instance is not a C
    CallVoid("instance_activate_object", {MakeReal(p)});
    EXPECT_FALSE(a->i_deactivated);
    // Re-activated in the same step, before the flush: each is counted and
    // found once although the change list names them again.
    EXPECT_EQ(Call("instance_number", {MakeReal(p)}), 3.0);
    EXPECT_EQ(Call("instance_find", {MakeReal(p), MakeReal(2)}), d->i_id);
    EXPECT_EQ(Call("instance_find", {MakeReal(p), MakeReal(3)}), -4.0);

    // Marked instances are left alone both ways.
    InstanceDestroyCore(nullptr, nullptr, a->i_id, false);
    CallVoid("instance_deactivate_object", {MakeReal(TARGET_ALL)});
    EXPECT_FALSE(a->i_deactivated);
    EXPECT_TRUE(other->i_deactivated);
    CallVoid("instance_activate_object", {MakeReal(TARGET_ALL)});
    EXPECT_FALSE(other->i_deactivated);
    // An id that names no instance or an unknown object: nothing.
    CallVoid("instance_activate_object", {MakeReal(777777)});
    CallVoid("instance_activate_object", {MakeReal(90)});
}

TEST_F(ActivationBuiltinTest, RegionsByBoxWithEdgesAndTheCallerKept) {
    Objects();
    CInstance* me = Boxed(q, 10, 10, 20, 20);
    CInstance* touching = Boxed(p, 100, 100, 120, 120);  // touches at the corner
    CInstance* inside = Boxed(p, 40, 40, 50, 50);
    CInstance* outside = Boxed(p, 101, 0, 150, 20);
    CallVoid("instance_deactivate_region",
             {MakeReal(0), MakeReal(0), MakeReal(100), MakeReal(100), MakeBool(true), MakeBool(true)}, me);
    EXPECT_TRUE(touching->i_deactivated);
    EXPECT_TRUE(inside->i_deactivated);
    EXPECT_FALSE(outside->i_deactivated);
    EXPECT_FALSE(me->i_deactivated);

    CallVoid("instance_activate_all", {});
    CallVoid("instance_deactivate_region",
             {MakeReal(0), MakeReal(0), MakeReal(100), MakeReal(100), MakeBool(false), MakeBool(false)}, me);
    EXPECT_TRUE(outside->i_deactivated);
    EXPECT_FALSE(touching->i_deactivated || inside->i_deactivated || me->i_deactivated);

    // Activation by region: inside (touching) or entirely outside.
    CallVoid("instance_deactivate_all", {MakeBool(false)});
    CallVoid("instance_activate_region", {MakeReal(0), MakeReal(0), MakeReal(100), MakeReal(100), MakeBool(false)});
    EXPECT_FALSE(outside->i_deactivated);
    EXPECT_TRUE(inside->i_deactivated && touching->i_deactivated);
    CallVoid("instance_activate_region", {MakeReal(0), MakeReal(0), MakeReal(100), MakeReal(100), MakeBool(true)});
    EXPECT_FALSE(inside->i_deactivated || touching->i_deactivated || me->i_deactivated);
}

// Instances brought back in a later step than the one that set them aside
// (the flush between moved them out of their objects' lists) are counted by
// instance_number at once, as `with`, instance_find and instance_exists give
// them, and each once when the same step set others aside and back again.
TEST_F(ActivationBuiltinTest, NumberCountsInstancesBroughtBackAfterAFlush) {
    Objects();
    const std::vector<CInstance*> ofQ = {Make(q), Make(q), Make(q)};
    Make(p);
    auto findCount = [&](int32_t object) {
        int32_t n = 0;
        while (Call("instance_find", {MakeReal(object), MakeReal(n)}) != TARGET_NOONE) ++n;
        return n;
    };
    const struct {
        const char* how;
        std::function<void()> bringBack;
    } ways[] = {
        {"all", [&] { CallVoid("instance_activate_all", {}); }},
        {"object", [&] { CallVoid("instance_activate_object", {MakeReal(q)}); }},
        {"id", [&] { CallVoid("instance_activate_object", {MakeReal(ofQ[1]->i_id)}); }},
        {"region", [&] {
             CallVoid("instance_activate_region",
                      {MakeReal(-1000), MakeReal(-1000), MakeReal(2000), MakeReal(2000), MakeBool(true)});
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.how);
        CallVoid("instance_deactivate_object", {MakeReal(q)});
        UpdateActiveLists();
        EXPECT_EQ(Call("instance_number", {MakeReal(q)}), 0.0);
        w.bringBack();
        const double expected = std::string(w.how) == "id" ? 1.0 : 3.0;
        EXPECT_EQ(Call("instance_number", {MakeReal(q)}), expected);
        EXPECT_EQ(double(instance_test::LiveWalk(q).size()), expected);
        EXPECT_EQ(findCount(q), expected);
        EXPECT_EQ(Call("instance_exists", {MakeReal(q)}), 1.0);
        // Set aside and back again in this step too: still each once.
        CallVoid("instance_deactivate_object", {MakeReal(ofQ[0]->i_id)});
        CallVoid("instance_activate_object", {MakeReal(ofQ[0]->i_id)});
        EXPECT_EQ(Call("instance_number", {MakeReal(q)}), std::min(expected + 1.0, 3.0));
        EXPECT_EQ(Call("instance_number", {MakeReal(p)}), 1.0);
        UpdateActiveLists();
        CallVoid("instance_activate_all", {});
        UpdateActiveLists();
        EXPECT_EQ(Call("instance_number", {MakeReal(q)}), 3.0);
    }
}

// A region with an edge that is not a number holds nothing, by box and by
// position alike (everything lies outside it); an infinite extent reaches its
// infinity even from the opposite one, so that the whole plane holds all.
TEST_F(ActivationBuiltinTest, RegionsOfNoNumberHoldNothingAndInfiniteOnesAll) {
    Objects();
    CInstance* me = Boxed(q, 10, 10, 20, 20);
    CInstance* boxed = Boxed(p, 40, 40, 50, 50);
    CInstance* bare = Make(p, 60, 60);  // no sprite: activation tests its position
    const double nan = std::nan(""), inf = INFINITY;
    const struct {
        double x, y, w, h;
        bool holdsAll;
    } cases[] = {
        {nan, nan, nan, nan, false}, {nan, 0, 100, 100, false}, {0, 0, nan, 100, false},
        {0, 0, 100, nan, false},     {-inf, -inf, inf, inf, true}, {0, 0, inf, inf, true},
        {inf, inf, -inf, -inf, false}, {-inf, -inf, 1e30, 1e30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.w << " " << c.h);
        CallVoid("instance_activate_all", {});
        CallVoid("instance_deactivate_region",
                 {MakeReal(c.x), MakeReal(c.y), MakeReal(c.w), MakeReal(c.h), MakeBool(true), MakeBool(true)}, me);
        EXPECT_EQ(boxed->i_deactivated, c.holdsAll);
        EXPECT_FALSE(me->i_deactivated);

        CallVoid("instance_activate_all", {});
        CallVoid("instance_deactivate_region",
                 {MakeReal(c.x), MakeReal(c.y), MakeReal(c.w), MakeReal(c.h), MakeBool(false), MakeBool(true)}, me);
        EXPECT_EQ(boxed->i_deactivated, !c.holdsAll);

        CallVoid("instance_deactivate_all", {MakeBool(false)});
        CallVoid("instance_activate_region",
                 {MakeReal(c.x), MakeReal(c.y), MakeReal(c.w), MakeReal(c.h), MakeBool(true)});
        EXPECT_EQ(boxed->i_deactivated, !c.holdsAll);
        EXPECT_EQ(bare->i_deactivated, !c.holdsAll);
    }
}

// Without a sprite or mask the activation test uses the position, not a box.
TEST_F(ActivationBuiltinTest, ActivateRegionUsesThePositionOfInstancesWithoutShape) {
    Objects();
    CInstance* i = Boxed(p, 500, 500, 600, 600);
    i->SetPosition(50, 50);
    i->i_bbox = {500, 500, 600, 600};
    i->i_bboxdirty = false;
    i->SetDeactivated(true);
    CallVoid("instance_activate_region", {MakeReal(0), MakeReal(0), MakeReal(100), MakeReal(100), MakeBool(true)});
    EXPECT_FALSE(i->i_deactivated);
}

TEST_F(ActivationBuiltinTest, SpecialRegionAlwaysAndKeepLists) {
    Objects();
    CInstance* keptObject = Boxed(q, 10, 10, 20, 20);
    CInstance* farChild = Boxed(c, 900, 900, 910, 910);  // a P by ancestry, far away
    CInstance* near = Boxed(p, 30, 30, 40, 40);
    CInstance* keptById = Boxed(p, 50, 50, 60, 60);
    CInstance* me = Boxed(q, 70, 70, 80, 80);
    CallVoid("instance_deactivate_region_special",
             {MakeReal(0), MakeReal(0), MakeReal(100), MakeReal(100), MakeBool(true), MakeBool(true),
              List({static_cast<double>(q), static_cast<double>(keptById->i_id)}), List({static_cast<double>(c)})},
             me);
    EXPECT_FALSE(keptObject->i_deactivated);
    EXPECT_TRUE(farChild->i_deactivated);
    EXPECT_TRUE(near->i_deactivated);
    EXPECT_FALSE(keptById->i_deactivated);
    EXPECT_FALSE(me->i_deactivated);

    // Values that are not arrays are empty lists.
    CallVoid("instance_activate_all", {});
    CallVoid("instance_deactivate_region_special",
             {MakeReal(0), MakeReal(0), MakeReal(100), MakeReal(100), MakeBool(true), MakeBool(false),
              MakeReal(q), MakeString("x")},
             me);
    EXPECT_TRUE(keptObject->i_deactivated && me->i_deactivated && near->i_deactivated);
    EXPECT_FALSE(farChild->i_deactivated);
}

// With activation and object changes pending (an object's walk gives such
// instances from its list and again from the change lists), instance_find
// loops forward, back and at random, with destructions between calls, answer
// what a fresh walk gives, each instance once at its first sighting; and
// instance_exists and instance_number what they would answer afresh.
TEST_F(ActivationBuiltinTest, FindAnswersAsAFreshWalkWhileChangesArePending) {
    Objects();
    TestRandom random{5};
    const auto next = [&random](uint32_t below) { return random.Below(below); };
    const auto walk = LiveIds;
    // An instance whose object changed this step is still its old
    // object's: destroying it moves the positions after it there.
    {
        CInstance* a = Make(q);
        CInstance* b = Make(q);
        CInstance* d = Make(q);
        InstanceChange(b, p, false);
        ASSERT_EQ(Call("instance_find", {MakeReal(q), MakeReal(2)}), d->i_id);
        InstanceDestroy(b);
        EXPECT_EQ(Call("instance_find", {MakeReal(q), MakeReal(2)}), -4.0);
        EXPECT_EQ(Call("instance_find", {MakeReal(q), MakeReal(1)}), d->i_id);
        EXPECT_EQ(Call("instance_find", {MakeReal(q), MakeReal(0)}), a->i_id);
        UpdateActiveLists();
        live->RemoveMarkedInstances();
    }
    const int objects[] = {p, c, q};
    const int targets[] = {p, c, q, TARGET_ALL};
    std::vector<CInstance*> made;
    for (int step = 0; step < 150; ++step) {
        SCOPED_TRACE(step);
        const uint32_t op = next(8);
        if (op < 2 || made.size() < 4) {
            for (int k = 0; k < 3; ++k) made.push_back(Make(objects[next(3)]));
        } else if (op == 2) {
            CallVoid("instance_deactivate_object", {MakeReal(made[next(uint32_t(made.size()))]->i_id)});
        } else if (op == 3) {
            CallVoid("instance_activate_object", {MakeReal(objects[next(3)])});
        } else if (op == 4) {
            CInstance* i = made[next(uint32_t(made.size()))];
            if (!i->i_marked) InstanceChange(i, objects[next(3)], false);
        } else if (op == 5) {
            // as the step ends: changes applied, the destroyed gone
            UpdateActiveLists();
            live->RemoveMarkedInstances();
            std::erase_if(made, [this](CInstance* i) {
                for (CInstance* k = live->m_lists.activeFirst; k != nullptr; k = k->m_pNext)
                    if (k == i) return false;
                for (CInstance* k = live->m_lists.deactivatedFirst; k != nullptr; k = k->m_pNext)
                    if (k == i) return false;
                return true;
            });
        }
        const int32_t target = targets[(step / 5) % 4];
        std::vector<double> want = walk(target);
        ASSERT_EQ(Call("instance_number", {MakeReal(target)}), double(InstanceNumber(target)));
        ASSERT_EQ(Call("instance_exists", {MakeReal(target)}), want.empty() ? 0.0 : 1.0);
        const int32_t n = int32_t(want.size());
        std::vector<int32_t> positions;
        for (int32_t k = 0; k <= n; ++k) positions.push_back(k);
        for (int32_t k : {n - 1, n - 2, n - 1})  // back a little, then on
            if (k >= 0) positions.push_back(k);
        for (int32_t k = n; k >= 0; --k) positions.push_back(k);
        for (int32_t k = n / 2; k <= n; ++k) positions.push_back(k);
        for (int r = 0; r < 4; ++r) positions.push_back(int32_t(next(uint32_t(n + 1))));
        for (int32_t k : positions) {
            ASSERT_EQ(Call("instance_find", {MakeReal(target), MakeReal(k)}), k < n ? want[size_t(k)] : -4.0)
                << "target " << target << " position " << k;
            // now and then the instance found is destroyed, and the walk
            // looked at again
            if (k < n && next(6) == 0) {
                CInstance* gone = Instance_Find(int32_t(want[size_t(k)]));
                ASSERT_NE(gone, nullptr);
                InstanceDestroy(gone);
                want = walk(target);
                ASSERT_EQ(Call("instance_number", {MakeReal(target)}), double(InstanceNumber(target)));
                break;
            }
        }
    }
}

// A loop that sets aside (or destroys) the instance it finds, one a pass,
// in one step: the deactivated stay in their lists and in the activation
// list until the step moves them, now and then another instance is set
// aside or an object activated again between calls. Each call answers what
// a fresh walk gives.
TEST_F(ActivationBuiltinTest, SettingAsideOneAtATimeAnswersAsAFreshWalk) {
    Objects();
    TestRandom random{23};
    const auto next = [&random](uint32_t below) { return random.Below(below); };
    const int objects[] = {p, c, q};
    const int targets[] = {p, c, q, TARGET_ALL};
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        for (int k = 0; k < 40; ++k) Make(objects[next(3)]);
        const int32_t target = targets[round % 4];
        for (int pass = 0; pass < 120; ++pass) {
            SCOPED_TRACE(pass);
            const std::vector<double> want = LiveIds(target);
            const int32_t n = int32_t(want.size());
            ASSERT_EQ(Call("instance_number", {MakeReal(target)}), double(InstanceNumber(target)));
            ASSERT_EQ(Call("instance_exists", {MakeReal(target)}), n > 0 ? 1.0 : 0.0);
            if (n == 0) break;
            const int32_t position = round % 2 == 0 ? 0 : next(4) == 0 ? int32_t(next(uint32_t(n))) : n - 1;
            const double found = Call("instance_find", {MakeReal(target), MakeReal(position)});
            ASSERT_EQ(found, want[size_t(position)]) << "target " << target << " position " << position;
            const uint32_t what = next(12);
            if (what < 7) {
                CallVoid("instance_deactivate_object", {MakeReal(found)});
            } else if (what < 9) {
                InstanceDestroy(Instance_Find(int32_t(found)));
            } else if (what < 11) {
                // another one, of any object
                const std::vector<double> all = LiveIds(TARGET_ALL);
                CallVoid("instance_deactivate_object", {MakeReal(all[next(uint32_t(all.size()))])});
            } else {
                CallVoid("instance_activate_object", {MakeReal(objects[next(3)])});
            }
        }
        UpdateActiveLists();
        live->RemoveMarkedInstances();
        CallVoid("instance_activate_all", {});
        UpdateActiveLists();
    }
}

// An object change in the step an instance is deactivated, or activated,
// leaves it in its new object's lists once when it is active and in none
// while it is set aside, so that counts and walks give it once and its
// deletion leaves no entry behind.
TEST_F(ActivationBuiltinTest, AnObjectChangeBesideAnActivationLeavesTheInstanceListedOnce) {
    Objects();
    const auto entries = [](int32_t object, const CInstance* i) {
        int n = 0;
        for (SLinkedListNode* e = Object_Get(object)->m_instancesRecursive.m_pFirst; e != nullptr; e = e->m_pNext)
            n += e->m_pItem == i ? 1 : 0;
        for (SLinkedListNode* e = Object_Get(object)->m_instances.m_pFirst; e != nullptr; e = e->m_pNext)
            n += e->m_pItem == i ? 1 : 0;
        return n;
    };
    CInstance* a = Make(q);
    // changed, then deactivated, in one step
    InstanceChange(a, c, false);
    CallVoid("instance_deactivate_object", {MakeReal(a->i_id)});
    UpdateActiveLists();
    EXPECT_EQ(entries(p, a) + entries(c, a) + entries(q, a), 0);
    CallVoid("instance_activate_object", {MakeReal(a->i_id)});
    UpdateActiveLists();
    EXPECT_EQ(entries(c, a), 2);  // its own list and its recursive one
    EXPECT_EQ(entries(p, a), 1);  // the parent's recursive list
    EXPECT_EQ(entries(q, a), 0);
    EXPECT_EQ(Call("instance_number", {MakeReal(c)}), 1.0);
    // deactivated, then activated and changed in one step
    CallVoid("instance_deactivate_object", {MakeReal(a->i_id)});
    UpdateActiveLists();
    CallVoid("instance_activate_object", {MakeReal(a->i_id)});
    InstanceChange(a, q, false);
    UpdateActiveLists();
    EXPECT_EQ(entries(q, a), 2);
    EXPECT_EQ(entries(p, a) + entries(c, a), 0);
    EXPECT_EQ(Call("instance_number", {MakeReal(q)}), 1.0);
    InstanceDestroy(a);
    live->RemoveMarkedInstances();
    EXPECT_EQ(entries(p, a) + entries(c, a) + entries(q, a), 0);
    EXPECT_EQ(Call("instance_number", {MakeReal(q)}), 0.0);
}
