// The instance built-ins on instances of objects read from game data files:
// creation and its events, destruction, change, copy and the queries by
// target, called through the registry by name.
#include <algorithm>
#include <cstring>
#include <vector>

#include "builtins/instance/instance_commands.h"
#include "instance_test_support.h"
#include "world/instance/change_lists.h"
#include "room/layers/layer_manager.h"
#include "runner/loop/step.h"
#include "world/instance/instance_iterator.h"
#include "world/instance/room_instance_lists.h"

using namespace object_test;
using instance_test::GameBuiltinTest;
using instance_test::LiveIds;
using instance_test::LiveWalk;
using instance_test::TestRandom;

namespace {

class InstanceBuiltinTest : public GameBuiltinTest {
protected:
    // Parent P (create 1, destroy 3, clean-up 4) with child C (pre-create 2),
    // and Q (create 5, pre-create 6) unrelated.
    void Objects() {
        p = writer.addObject(Obj("P", -1, {{EVENT_CREATE, 0, 1}, {EVENT_DESTROY, 0, 3}, {EVENT_CLEANUP, 0, 4}}));
        c = writer.addObject(Obj("C", p, {{EVENT_PRECREATE, 0, 2}}));
        q = writer.addObject(Obj("Q", -1, {{EVENT_CREATE, 0, 5}, {EVENT_PRECREATE, 0, 6}}));
        Start();
    }
    int p = -1, c = -1, q = -1;
};

}  // namespace

TEST_F(InstanceBuiltinTest, CreateRunsPreCreateThenCreateAndGivesTheNewId) {
    Objects();
    EXPECT_EQ(Call("instance_exists", {MakeReal(q)}), 0.0);
    int32_t seenInCreate = 0;
    UnitBody(5) = [&](CInstance* s, CInstance*) { seenInCreate = s->i_id; };
    const double id = Call("instance_create", {MakeReal(10), MakeReal(20), MakeReal(q)});
    CInstance* made = Instance_Find(static_cast<int32_t>(id));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(UnitsRun(), (std::vector<int>{6, 5}));
    EXPECT_EQ(SelvesRun(), (std::vector<int32_t>{made->i_id, made->i_id}));
    EXPECT_EQ(seenInCreate, made->i_id);
    for (const UnitRun& r : Runs()) EXPECT_EQ(r.other, made->i_id);
    EXPECT_TRUE(made->i_created);
    EXPECT_EQ(made->i_x, 10.0f);
    EXPECT_EQ(made->i_y, 20.0f);
    EXPECT_EQ(Call("instance_exists", {MakeReal(q)}), 1.0);

    // A child takes its parent's create event; ids grow.
    Runs().clear();
    const double second = Call("instance_create", {MakeReal(0), MakeReal(0), MakeReal(c)});
    EXPECT_EQ(second, id + 1);
    EXPECT_EQ(UnitsRun(), (std::vector<int>{2, 1}));

    // The direct entry behaves the same and returns the id.
    Runs().clear();
    const int32_t direct = InstanceCreateDirect(q, 1.5f, 2.5f);
    EXPECT_EQ(direct, static_cast<int32_t>(id) + 2);
    EXPECT_EQ(UnitsRun(), (std::vector<int>{6, 5}));
}

TEST_F(InstanceBuiltinTest, CreatingAMissingObjectReportsAndCreatesNothing) {
    Objects();
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    const Case cases[] = {
        {"instance_create", {0, 0, 40}, -1},
        {"instance_create_depth", {0, 0, 5, 40}, -1},
        {"instance_create_layer", {0, 0, 1, 40}, -4},
        {"instance_create", {0, 0, -7}, -1},
    };
    for (const Case& k : cases) {
        Error_SetLastTextRef(nullptr);
        RValue r = MakeReal(0);
        std::vector<RValue> argv;
        for (double d : k.args) argv.push_back(MakeReal(d));
        CurrentBuiltinName = k.name;
        RoutineOf(k.name)(r, nullptr, nullptr, static_cast<int>(argv.size()), argv.data());
        CurrentBuiltinName = nullptr;
        EXPECT_EQ(Real(r), k.expected) << k.name;
        char tail[32];
        snprintf(tail, sizeof(tail), "non-existing object: %d", static_cast<int>(k.args.back()));
        EXPECT_NE(LastError().find(std::string("Creating instance for ") + tail), std::string::npos) << LastError();
    }
    EXPECT_EQ(InstanceCreateDirect(99, 0, 0), -1);
    EXPECT_EQ(live->m_lists.activeCount, 0);
    EXPECT_TRUE(Runs().empty());
    // Non-fatal: the game goes on.
    EXPECT_EQ(g_PendingRoomCode, ROOM_NONE);
}

TEST_F(InstanceBuiltinTest, CreateAtDepthAndOnAMissingLayer) {
    Objects();
    Make(q);  // depth 0
    const double deep = Call("instance_create_depth", {MakeReal(0), MakeReal(0), MakeReal(50), MakeReal(q)});
    const double shallow = Call("instance_create_depth", {MakeReal(0), MakeReal(0), MakeReal(-50), MakeReal(q)});
    ASSERT_NE(Instance_Find(static_cast<int32_t>(deep)), nullptr);
    EXPECT_EQ(Instance_Find(static_cast<int32_t>(deep))->i_depth, 50.0f);
    // The active list stays ordered by depth.
    EXPECT_EQ(live->m_lists.activeFirst->i_id, static_cast<int32_t>(shallow));
    EXPECT_EQ(live->m_lists.activeLast->i_id, static_cast<int32_t>(deep));
    // No layer has this id: noone, nothing made, no event.
    Runs().clear();
    EXPECT_EQ(Call("instance_create_layer", {MakeReal(0), MakeReal(0), MakeReal(12345), MakeReal(q)}), -4.0);
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(live->m_lists.activeCount, 3);
}

TEST_F(InstanceBuiltinTest, WithTheCollectorOnCreateAndFindGiveObjectValues) {
    Objects();
    g_GameHeader.windowFlags |= 1u << 15;
    RValue r = CallWith("instance_create", {MakeReal(0), MakeReal(0), MakeReal(q)});
    ASSERT_EQ(r.kind, uint32_t(KIND_OBJECT));
    auto* made = static_cast<CInstance*>(r.pObj);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->i_objindex, q);
    RValue found = CallWith("instance_find", {MakeReal(q), MakeReal(0)});
    EXPECT_EQ(found.kind, uint32_t(KIND_OBJECT));
    EXPECT_EQ(found.pObj, made);
    RValue none = CallWith("instance_find", {MakeReal(q), MakeReal(1)});
    EXPECT_EQ(none.kind, uint32_t(KIND_OBJECT));
    EXPECT_EQ(none.pObj, nullptr);
    RValue missing = CallWith("instance_create", {MakeReal(0), MakeReal(0), MakeReal(77)});
    EXPECT_EQ(missing.kind, uint32_t(KIND_OBJECT));
    EXPECT_EQ(missing.pObj, nullptr);
    // The direct entry still gives the id.
    const int32_t id = InstanceCreateDirect(q, 0, 0);
    EXPECT_GT(id, made->i_id);
}

TEST_F(InstanceBuiltinTest, DestroyRunsDestroyThenCleanUpOnceAndMarks) {
    Objects();
    CInstance* a = Make(p);
    UnitBody(1) = [&](CInstance* s, CInstance* o) {
        CallVoid("instance_destroy", {}, s, o);
        CallVoid("instance_destroy", {}, s, o);  // already marked: nothing more
    };
    PerformInstanceEvent(a, a, EVENT_CREATE, 0);
    EXPECT_EQ(UnitsRun(), (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(a->i_marked);
    EXPECT_TRUE(a->i_destroyed);
    EXPECT_EQ(g_MarkedInstanceCount, 1);
    // Still in the room's list, but no longer counted.
    EXPECT_EQ(live->m_lists.activeFirst, a);
    EXPECT_EQ(Call("instance_exists", {MakeReal(p)}), 0.0);
    EXPECT_EQ(Call("instance_number", {MakeReal(p)}), 0.0);
    EXPECT_EQ(Call("instance_find", {MakeReal(p), MakeReal(0)}), -4.0);
    // Destroying the marked instance again by id does nothing.
    Runs().clear();
    CallVoid("instance_destroy", {MakeReal(a->i_id)});
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(g_MarkedInstanceCount, 1);
}

TEST_F(InstanceBuiltinTest, DestroyArgumentFormsAndTargets) {
    Objects();
    struct Case {
        const char* label;
        std::vector<RValue> args;
        std::vector<int> units;  // per instance of C (two of them)
        bool destroyedFlag;
    };
    const Case cases[] = {
        // The parent names its children.
        {"object, with events", {MakeReal(p)}, {3, 4, 3, 4}, true},
        {"object and true", {MakeReal(p), MakeBool(true)}, {3, 4, 3, 4}, true},
        {"object and false", {MakeReal(p), MakeBool(false)}, {4, 4}, false},
        {"all", {MakeReal(TARGET_ALL), MakeBool(false)}, {4, 4}, false},
    };
    for (const Case& k : cases) {
        Runs().clear();
        CInstance* one = Make(c);
        CInstance* two = Make(c);
        CInstance* keep = Make(q);
        std::vector<RValue> argv = k.args;
        RValue r = MakeReal(0);
        RoutineOf("instance_destroy")(r, nullptr, nullptr, static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(UnitsRun(), k.units) << k.label;
        EXPECT_TRUE(one->i_marked && two->i_marked) << k.label;
        EXPECT_EQ(one->i_destroyed, k.destroyedFlag) << k.label;
        if (argv[0].val != TARGET_ALL) {
            EXPECT_FALSE(keep->i_marked) << k.label;
        } else {
            EXPECT_TRUE(keep->i_marked) << k.label;
        }
        const bool keepMarked = keep->i_marked;
        live->RemoveMarkedInstances();
        if (!keepMarked) {
            keep->i_marked = true;
            live->RemoveMarkedInstances();
        }
    }
    // noone and an unknown id destroy nothing.
    CInstance* i = Make(c);
    Runs().clear();
    CallVoid("instance_destroy", {MakeReal(TARGET_NOONE)});
    CallVoid("instance_destroy", {MakeReal(123456)});
    EXPECT_TRUE(Runs().empty());
    EXPECT_FALSE(i->i_marked);
    // The direct entry converts its values: a string spelling the id.
    char text[16];
    snprintf(text, sizeof(text), "%d", i->i_id);
    RValue id = MakeString(text);
    RValue no = MakeString("0");
    RValue* argv[] = {&id, &no};
    InstanceDestroyDirect(nullptr, nullptr, 2, argv);
    EXPECT_EQ(UnitsRun(), (std::vector<int>{4}));
    EXPECT_TRUE(i->i_marked);
    Release(id);
    Release(no);
}

TEST_F(InstanceBuiltinTest, NumberFindAndExistsSkipMarkedAndDeactivatedAndIncludeDescendants) {
    Objects();
    CInstance* parent = Make(p);
    CInstance* child1 = Make(c);
    CInstance* child2 = Make(c);
    CInstance* other = Make(q);
    EXPECT_EQ(Call("instance_number", {MakeReal(p)}), 3.0);
    EXPECT_EQ(Call("instance_number", {MakeReal(c)}), 2.0);
    EXPECT_EQ(Call("instance_number", {MakeReal(TARGET_ALL)}), 4.0);
    EXPECT_EQ(Call("instance_number", {MakeReal(55)}), 0.0);  // no such object

    InstanceDestroy(parent);
    child1->SetDeactivated(true);  // the flag alone: the flush has not moved it
    EXPECT_EQ(Call("instance_number", {MakeReal(p)}), 1.0);
    EXPECT_EQ(Call("instance_find", {MakeReal(p), MakeReal(0)}), child2->i_id);
    EXPECT_EQ(Call("instance_find", {MakeReal(p), MakeReal(1)}), -4.0);
    EXPECT_EQ(Call("instance_find", {MakeReal(p), MakeReal(-1)}), -4.0);
    EXPECT_EQ(Call("instance_exists", {MakeReal(child1->i_id)}), 0.0);
    EXPECT_EQ(Call("instance_exists", {MakeReal(child2->i_id)}), 1.0);
    EXPECT_EQ(Call("instance_exists", {MakeReal(999999)}), 0.0);
    EXPECT_EQ(Call("instance_exists", {MakeReal(TARGET_NOONE)}), 0.0);
    // self and other.
    EXPECT_EQ(Call("instance_number", {MakeReal(TARGET_SELF)}, child1), 0.0);
    EXPECT_EQ(Call("instance_number", {MakeReal(TARGET_SELF)}, child2), 1.0);
    EXPECT_EQ(Call("instance_number", {MakeReal(TARGET_OTHER)}, child2, other), 1.0);
    EXPECT_EQ(Call("instance_number", {MakeReal(TARGET_OTHER)}, child2, nullptr), 0.0);
    EXPECT_EQ(Call("instance_exists", {MakeReal(TARGET_SELF)}, parent), 0.0);
    EXPECT_EQ(Call("instance_find", {MakeReal(TARGET_ALL), MakeReal(1)}), other->i_id);
    // one instance at most: self, other or an id, at position 0 while live
    struct FindCase {
        int32_t target;
        int32_t position;
        CInstance* self;
        double want;
    };
    const FindCase cases[] = {
        {TARGET_SELF, 0, child2, double(child2->i_id)}, {TARGET_SELF, 1, child2, -4.0},
        {TARGET_SELF, -1, child2, -4.0},                {TARGET_SELF, 0, child1, -4.0},  // deactivated
        {TARGET_SELF, 0, parent, -4.0},                 // destroyed
        {TARGET_OTHER, 0, child2, double(other->i_id)}, {int32_t(other->i_id), 0, nullptr, double(other->i_id)},
        {int32_t(other->i_id), 1, nullptr, -4.0},       {TARGET_ALL, -1, nullptr, -4.0},
        {TARGET_NOONE, 0, nullptr, -4.0},
    };
    for (const FindCase& k : cases)
        EXPECT_EQ(Call("instance_find", {MakeReal(k.target), MakeReal(k.position)}, k.self, other), k.want)
            << "target " << k.target << " position " << k.position;
}

TEST_F(InstanceBuiltinTest, ChangeWithAndWithoutEvents) {
    Objects();
    CInstance* i = Make(p);
    CallVoid("instance_change", {MakeReal(q), MakeBool(false)}, i);
    EXPECT_EQ(i->i_objindex, q);
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(g_ObjectChangeList.count, 1);

    CInstance* j = Make(p);
    CallVoid("instance_change", {MakeReal(q), MakeBool(true)}, j);
    // P's destroy and clean-up, then Q's pre-create and create.
    EXPECT_EQ(UnitsRun(), (std::vector<int>{3, 4, 6, 5}));
    EXPECT_FALSE(j->i_destroyed);

    // Into its own object: nothing, even with events.
    Runs().clear();
    CallVoid("instance_change", {MakeReal(q), MakeBool(true)}, j);
    EXPECT_TRUE(Runs().empty());

    // An instance destroyed with events earlier: no second destroy event.
    CInstance* k = Make(p);
    InstanceDestroy(k);
    Runs().clear();
    CallVoid("instance_change", {MakeReal(q), MakeBool(true)}, k);
    EXPECT_EQ(UnitsRun(), (std::vector<int>{6, 5}));

    // A missing object: reported, unchanged.
    CInstance* m = Make(c);
    CallVoid("instance_change", {MakeReal(31), MakeBool(true)}, m);
    EXPECT_EQ(m->i_objindex, c);
    EXPECT_NE(LastError().find("Asking to change into non-existing object: 31"), std::string::npos);
}

// Before the step applies them, an instance whose object changed and changed
// back is both in its object's list and in the change list: instance_number
// counts it once, as `with` and instance_find give it.
TEST_F(InstanceBuiltinTest, NumberCountsAnInstanceChangedAndBackOnce) {
    Objects();
    const std::vector<CInstance*> made = {Make(p), Make(p), Make(c), Make(q)};
    const struct {
        int32_t via;
        int32_t changed;  // index in made
    } cases[] = {{q, 0}, {c, 1}, {p, 2}, {p, 3}};
    for (const auto& k : cases) {
        CInstance* i = made[size_t(k.changed)];
        const int32_t own = i->i_objindex;
        CallVoid("instance_change", {MakeReal(k.via), MakeBool(false)}, i);
        CallVoid("instance_change", {MakeReal(own), MakeBool(false)}, i);
        for (int32_t target : {p, c, q})
            EXPECT_EQ(Call("instance_number", {MakeReal(target)}), double(LiveWalk(target).size()))
                << "object " << target << " after " << i->i_id << " went to " << k.via << " and back";
        EXPECT_EQ(Call("instance_number", {MakeReal(p)}), 3.0);
        EXPECT_EQ(Call("instance_find", {MakeReal(p), MakeReal(3)}), -4.0);
        UpdateActiveLists();
        EXPECT_EQ(Call("instance_number", {MakeReal(p)}), 3.0);
        EXPECT_EQ(Call("instance_number", {MakeReal(q)}), 1.0);
    }
}

TEST_F(InstanceBuiltinTest, CopyKeepsStateTakesANewIdAndRunsEventsOnlyWhenAsked) {
    Objects();
    CInstance* src = Make(q, 7, 9);
    src->i_depth = 12;
    src->i_speed = 3;
    src->i_timer[2] = 40;
    const double id = Call("instance_copy", {MakeBool(false)}, src);
    CInstance* copy = Instance_Find(static_cast<int32_t>(id));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, src);
    EXPECT_EQ(copy->i_id, static_cast<int32_t>(id));
    EXPECT_EQ(Instance_Find(src->i_id), src);
    EXPECT_EQ(copy->i_x, 7.0f);
    EXPECT_EQ(copy->i_y, 9.0f);
    EXPECT_EQ(copy->i_depth, 12.0f);
    EXPECT_EQ(copy->i_speed, 3.0f);
    EXPECT_EQ(copy->i_timer[2], 40);
    EXPECT_TRUE(Runs().empty());
    ASSERT_EQ(g_DepthChangeList.count, 1);
    EXPECT_EQ(g_DepthChangeList.items[0], copy);
    EXPECT_EQ(Call("instance_number", {MakeReal(q)}), 2.0);

    const double withEvents = Call("instance_copy", {MakeBool(true)}, src);
    EXPECT_EQ(UnitsRun(), (std::vector<int>{6, 5}));
    EXPECT_EQ(SelvesRun(), (std::vector<int32_t>(2, static_cast<int32_t>(withEvents))));
    EXPECT_TRUE(Instance_Find(static_cast<int32_t>(withEvents))->i_created);
    // Without a calling instance there is nothing to copy.
    EXPECT_EQ(Call("instance_copy", {MakeBool(true)}, nullptr), -4.0);
}

TEST_F(InstanceBuiltinTest, IdGetReadsTheRoomListByPosition) {
    Objects();
    CInstance* a = Make(q);
    CInstance* b = Make(q);
    b->i_depth = -5;
    RoomList_Unlink(&live->m_lists, b);
    RoomList_InsertByDepth(&live->m_lists, b);
    EXPECT_EQ(Call("instance_id_get", {MakeReal(0)}), b->i_id);
    EXPECT_EQ(Call("instance_id_get", {MakeReal(1)}), a->i_id);
    EXPECT_EQ(Call("instance_id_get", {MakeReal(2)}), -4.0);
    EXPECT_EQ(Call("instance_id_get", {MakeReal(-1)}), -4.0);
}

TEST_F(InstanceBuiltinTest, SpriteOfAMissingSpriteIsReported) {
    Objects();
    CInstance* i = Make(q);
    const int32_t before = i->i_spriteindex;
    CallVoid("instance_sprite", {MakeReal(17)}, i);
    EXPECT_EQ(i->i_spriteindex, before);
    EXPECT_NE(LastError().find("Setting instance to non-existing sprite: 17"), std::string::npos);
}

TEST(GameGroupRegistration, OrderCountsAndTheNewRuntime) {
    const bool saved = g_NewRuntime;
    for (bool newRuntime : {false, true}) {
        g_NewRuntime = newRuntime;
        const int first = the_numb;
        InitGameFunctions();
        std::vector<std::string> names;
        for (int i = first; i < the_numb; ++i) names.push_back(the_functions[i].name);
        ASSERT_EQ(names.size(), newRuntime ? 101u : 102u);
        const int shift = newRuntime ? 1 : 0;
        EXPECT_EQ(names[0], "move_random");
        EXPECT_EQ(names[53], "instance_find");
        EXPECT_EQ(names[62], newRuntime ? "instance_create_depth" : "instance_create");
        EXPECT_EQ(names[67 - shift], "instance_destroy");
        EXPECT_EQ(the_functions[first + 67 - shift].argc, -1);
        EXPECT_EQ(names[73 - shift], "instance_id_get");
        EXPECT_EQ(names[80 - shift], "instance_deactivate_region_special");
        EXPECT_EQ(the_functions[first + 80 - shift].argc, 8);
        EXPECT_EQ(names[81 - shift], "room_goto");
        EXPECT_EQ(names[95 - shift], "sleep");
        EXPECT_EQ(names[101 - shift], "rectangle_in_circle");
        for (int i = first; i < the_numb; ++i) EXPECT_NE(the_functions[i].routine, nullptr) << names[i - first];
    }
    g_NewRuntime = saved;
}

TEST_F(InstanceBuiltinTest, CreateOnALayerByIdOrNameTakesItsDepth) {
    Objects();
    const bool savedMode = Layer_CameraLayerMode();
    Layer_SetCameraLayerMode(true);
    CLayer* front = LayerCreate(live, -100, "Front");
    CLayer* back = LayerCreate(live, 300, "Back");
    Make(q);  // depth 0
    const double byName = Call("instance_create_layer", {MakeReal(1), MakeReal(2), MakeString("front"), MakeReal(q)});
    const double byId = Call("instance_create_layer", {MakeReal(3), MakeReal(4), MakeReal(back->m_id), MakeReal(q)});
    CInstance* a = Instance_Find(static_cast<int32_t>(byName));
    CInstance* b = Instance_Find(static_cast<int32_t>(byId));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->i_layer, front->m_id);
    EXPECT_EQ(a->i_depth, -100.0f);
    EXPECT_EQ(b->i_layer, back->m_id);
    EXPECT_EQ(b->i_depth, 300.0f);
    EXPECT_EQ(live->m_lists.activeFirst, a);
    EXPECT_EQ(live->m_lists.activeLast, b);
    EXPECT_EQ(UnitsRun(), (std::vector<int>{6, 5, 6, 5}));
    EXPECT_TRUE(a->i_created && b->i_created);

    // A name that names no layer is a run-time error (caught here); nothing
    // is made.
    const bool caught = Error_SetCaughtMode(true);
    g_CodeErrorFlag = false;
    EXPECT_EQ(Call("instance_create_layer", {MakeReal(0), MakeReal(0), MakeString("Middle"), MakeReal(q)}), -4.0);
    EXPECT_TRUE(g_CodeErrorFlag);
    Error_SetCaughtMode(caught);
    g_CodeErrorFlag = false;
    EXPECT_EQ(live->m_lists.activeCount, 3);
    Layer_SetCameraLayerMode(savedMode);
}

// instance_find and instance_number keep what they found between calls (a
// loop over the positions walks the list once): between creations,
// destructions, removals, deactivations and depth changes, at positions
// rising, repeated, falling and random, they answer as a fresh walk of the
// object's (or the room's) live instances does.
TEST_F(InstanceBuiltinTest, FindAndNumberAnswerAsAFreshWalkBetweenChanges) {
    Objects();
    TestRandom random{2024};
    const auto next = [&random](uint32_t below) { return random.Below(below); };
    const auto walk = LiveIds;
    std::vector<CInstance*> made, moved;
    const int objects[] = {p, c, q};
    const int targets[] = {p, c, q, TARGET_ALL};
    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE(step);
        const uint32_t op = next(6);
        if (op < 2 || made.empty()) {
            made.push_back(Make(objects[next(3)]));
            made.back()->i_depth = float(next(5));
            RoomList_Resort(&live->m_lists, &made.back(), 1);
        } else if (op == 2) {
            // (as the built-ins: neither destroyed twice nor while deactivated,
            // nor deactivated once destroyed)
            CInstance* gone = made[next(uint32_t(made.size()))];
            if (!gone->i_marked && !gone->i_deactivated) InstanceDestroy(gone);
        } else if (op == 3) {
            CInstance* i = made[next(uint32_t(made.size()))];
            if (!i->i_marked) i->SetDeactivated(!i->i_deactivated);
        } else if (op == 4) {
            CInstance* i = made[next(uint32_t(made.size()))];
            i->i_depth = float(next(5));
            if (std::find(moved.begin(), moved.end(), i) == moved.end()) moved.push_back(i);  // (a change list holds each once)
        } else {
            // as the step ends: the destroyed leave the room (a kept walk must
            // not reach them), the deactivated move to their own list and the
            // depths changed are re-sorted
            const auto marked = [](CInstance* i) { return i->i_marked; };
            std::erase_if(made, marked);
            std::erase_if(moved, marked);
            live->RemoveMarkedInstances();
            live->UpdateActiveLists();
            RoomList_Resort(&live->m_lists, moved.data(), int32_t(moved.size()));
            moved.clear();
        }
        // (one target for a run of steps, so that what the built-ins kept for
        // it meets the changes)
        {
            const int32_t object = targets[(step / 10) % 4];
            const std::vector<double> want = walk(object);
            ASSERT_EQ(Call("instance_number", {MakeReal(object)}), double(want.size()));
            const int32_t n = int32_t(want.size());
            // (random first and last: the next step's first call may resume
            // from where this step's last one left the walk)
            std::vector<int32_t> positions{int32_t(next(uint32_t(n + 2)))};
            for (int32_t k = 0; k <= n; ++k) positions.push_back(k);                // a loop over them
            for (int32_t k : {n / 2, n / 2, n / 3, n + 2}) positions.push_back(k);  // repeated, falling, past
            for (int r = 0; r < 3; ++r) positions.push_back(int32_t(next(uint32_t(n + 1))));
            for (int32_t k : positions) {
                const double got = Call("instance_find", {MakeReal(object), MakeReal(k)});
                ASSERT_EQ(got, k < n ? want[size_t(k)] : -4.0) << "object " << object << " position " << k;
            }
            // instance_id_get reads the room's list as it stands (destroyed
            // and deactivated instances too), here also falling from the end
            std::vector<double> list;
            for (CInstance* i = live->m_lists.activeFirst; i != nullptr; i = i->m_pNext) list.push_back(i->i_id);
            const int32_t m = int32_t(list.size());
            for (int32_t k = m; k >= 0; --k) positions.push_back(k);
            positions.push_back(-1);
            positions.push_back(int32_t(next(uint32_t(m + 1))));  // (where the next step resumes)
            for (int32_t k : positions) {
                const double got = Call("instance_id_get", {MakeReal(k)});
                ASSERT_EQ(got, k >= 0 && k < m ? list[size_t(k)] : -4.0) << "position " << k;
            }
        }
    }
}

// A loop that destroys as it goes (the first instance while any exists, the
// last while there are many, every third from the end, one found at random,
// two at once) between calls of instance_find, instance_number and
// instance_exists: each call answers what a fresh walk of the live
// instances gives at that moment.
TEST_F(InstanceBuiltinTest, FindNumberAndExistsAnswerAsAFreshWalkWhileInstancesAreDestroyed) {
    Objects();
    TestRandom random{77};
    const auto next = [&random](uint32_t below) { return random.Below(below); };
    const auto walk = LiveWalk;
    const int objects[] = {p, c, q};
    const int targets[] = {p, c, q, TARGET_ALL};
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        for (int k = 0; k < 60; ++k) {
            CInstance* made = Make(objects[next(3)]);
            made->i_depth = float(next(4));
            RoomList_Resort(&live->m_lists, &made, 1);
        }
        const int32_t target = targets[round % 4];
        int32_t position = 0;
        int lastWhat = -1;
        for (int pass = 0; pass < 80; ++pass) {
            SCOPED_TRACE(pass);
            SCOPED_TRACE(lastWhat);
            const std::vector<CInstance*> want = walk(target);
            const int32_t n = int32_t(want.size());
            // (number and exists now and then, so that finds also follow
            // finds; exists looks at the first position)
            if (n == 0 || next(2) == 0) {
                ASSERT_EQ(Call("instance_number", {MakeReal(target)}), double(n));
            }
            if (n == 0 || next(3) == 0) {
                ASSERT_EQ(Call("instance_exists", {MakeReal(target)}), n > 0 ? 1.0 : 0.0);
            }
            if (n == 0) break;
            // where this pass looks: the round's pattern, now and then a
            // position at random
            switch (next(8) == 0 ? 4 : round % 4) {
                case 0: position = 0; break;
                case 1: position = n - 1; break;
                case 2: position = std::clamp(position - 1 - int32_t(next(3)), 0, n - 1); break;
                case 3: position = std::min(position + int32_t(next(3)), n - 1); break;
                default: position = int32_t(next(uint32_t(n))); break;
            }
            const double found = Call("instance_find", {MakeReal(target), MakeReal(position)});
            ASSERT_EQ(found, want[size_t(position)]->i_id) << "target " << target << " position " << position;
            const uint32_t what = next(10);
            lastWhat = int(what);
            if (what < 6) {
                InstanceDestroy(want[size_t(position)]);  // the instance found
            } else if (what == 6) {
                InstanceDestroy(want[next(uint32_t(n))]);  // another one
            } else if (what == 7 && n > 1) {
                InstanceDestroy(want[0]);
                InstanceDestroy(want[size_t(n - 1)]);
            } else if (what == 8) {
                // an instance of another object (not every target's)
                const std::vector<CInstance*> others = walk(objects[next(3)]);
                if (!others.empty()) InstanceDestroy(others[next(uint32_t(others.size()))]);
            } else if (n > 1) {
                // a deactivated instance marked (as a layer's removal may):
                // it was counted out already
                CInstance* set = want[size_t(n - 1)];
                set->SetDeactivated(true);
                live->UpdateActiveLists();  // (as the step moves it)
                ASSERT_EQ(Call("instance_number", {MakeReal(target)}), double(n - 1));
                ASSERT_EQ(Call("instance_find", {MakeReal(target), MakeReal(0)}), want[0]->i_id);
                Instance_MarkForRemoval(set);
            }
            // (else nothing: a call at the same or the next position resumes)
        }
        live->RemoveMarkedInstances();
    }
}

// A loop that creates as it goes (one, a few, through the built-in with its
// events or at a depth anywhere in the room's list; now and then one
// destroyed, or one deactivated, which the kept answers must not take for
// a creation) between calls of instance_number, instance_exists and
// instance_find at the last position or anywhere: each call answers what a
// fresh walk gives at that moment.
TEST_F(InstanceBuiltinTest, FindNumberAndExistsAnswerAsAFreshWalkWhileInstancesAreCreated) {
    Objects();
    TestRandom random{31};
    const auto next = [&random](uint32_t below) { return random.Below(below); };
    const int objects[] = {p, c, q};
    const int targets[] = {p, c, q, TARGET_ALL};
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const int32_t target = targets[round % 4];
        for (int pass = 0; pass < 120; ++pass) {
            SCOPED_TRACE(pass);
            const uint32_t what = next(12);
            const int object = objects[next(3)];
            if (what < 5) {
                live->CreateInstance(object, 0, 0);
            } else if (what < 7) {
                for (uint32_t k = 1 + next(3); k > 0; --k) live->CreateInstanceAtDepth(int32_t(next(5)), object, 0, 0);
            } else if (what == 7) {
                Call("instance_create", {MakeReal(0), MakeReal(0), MakeReal(object)});
            } else if (what == 8) {
                const std::vector<CInstance*> all = LiveWalk(TARGET_ALL);
                if (!all.empty()) InstanceDestroy(all[next(uint32_t(all.size()))]);
            } else if (what == 9) {
                live->CreateInstance(object, 0, 0);
                const std::vector<CInstance*> all = LiveWalk(TARGET_ALL);
                CInstance* set = all[next(uint32_t(all.size()))];
                set->SetDeactivated(true);
                live->UpdateActiveLists();  // (as the step moves it)
            }
            // (else nothing: the answers of the last pass hold)
            // (now and then no call: the next ones answer for two passes)
            if (next(4) == 0) continue;
            const std::vector<CInstance*> want = LiveWalk(target);
            const int32_t n = int32_t(want.size());
            ASSERT_EQ(Call("instance_number", {MakeReal(target)}), double(n));
            if (next(2) == 0) {
                ASSERT_EQ(Call("instance_exists", {MakeReal(target)}), n > 0 ? 1.0 : 0.0);
            }
            if (n == 0) continue;
            const int32_t position = next(3) == 0 ? int32_t(next(uint32_t(n))) : n - 1;
            const double found = Call("instance_find", {MakeReal(target), MakeReal(position)});
            ASSERT_EQ(found, want[size_t(position)]->i_id) << "target " << target << " position " << position;
        }
        live->RemoveMarkedInstances();
    }
    // More creations in a row than the kept run of them holds: the count
    // kept before them is made again.
    const double before = Call("instance_number", {MakeReal(q)});
    for (int k = 0; k < 5000; ++k) live->CreateInstance(q, 0, 0);
    EXPECT_EQ(Call("instance_number", {MakeReal(q)}), before + 5000);
    EXPECT_EQ(Call("instance_number", {MakeReal(TARGET_ALL)}), double(LiveWalk(TARGET_ALL).size()));
}

// instance_find(all, n) follows the room's list: a depth change re-sorted
// between two calls at one position moves what it finds, and a removed
// instance is never given again.
TEST_F(InstanceBuiltinTest, FindOfAllFollowsTheRoomListBetweenCalls) {
    Objects();
    CInstance* x = Make(q);
    CInstance* y = Make(q);
    CInstance* z = Make(p);
    const auto find = [this](int32_t n) { return Call("instance_find", {MakeReal(TARGET_ALL), MakeReal(n)}); };
    ASSERT_EQ(find(1), y->i_id);
    x->i_depth = 5;
    RoomList_Resort(&live->m_lists, &x, 1);  // y, z, x
    EXPECT_EQ(find(1), z->i_id);
    EXPECT_EQ(find(2), x->i_id);
    const double zId = z->i_id;
    InstanceDestroy(z);
    live->RemoveMarkedInstances();  // y, x
    EXPECT_EQ(find(1), x->i_id);
    EXPECT_EQ(Call("instance_number", {MakeReal(TARGET_ALL)}), 2.0);
    EXPECT_NE(find(0), zId);
}
