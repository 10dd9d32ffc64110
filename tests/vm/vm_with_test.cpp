// With-blocks: the instances each target selects and their visiting order,
// skipped blocks, leaving early, the object form, and compiled code's
// iterator.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vm/interpreter/vm_with.h"
#include "code_object_test_support.h"
#include "world/instance/change_lists.h"
#include "vm_test_util.h"

using vm_test::Real;
using vm_test::VMTest;

namespace {

class VMWithTest : public VMTest {
public:
    void TearDown() override {
        world.reset();
        VMTest::TearDown();
    }

    // A game with objects obj_a (index 0) and obj_b (1, child of obj_a), the
    // instance variable "tag", and the given code; then the world.
    int Load(const std::string& code, const std::vector<std::pair<std::string, std::string>>& scripts = {}) {
        world.reset();
        datafile::GameDataWriter w;
        tagSlot = w.instanceVariable("tag");
        datafile::GameObject a;
        a.name = "obj_a";
        w.addObject(a);
        datafile::GameObject b;
        b.name = "obj_b";
        b.parent = 0;
        w.addObject(b);
        for (const auto& [name, body] : scripts) w.addScript(name, w.addCode("qnl_Script_" + name, body));
        const int index = w.addCode("vmtest", code);
        LoadGame(w);
        world = std::make_unique<code_test::RunnerWorld>();
        return index;
    }
    CInstance* Add(int32_t id, int32_t object, int tag) {
        CInstance* i = world->add(id, object, 8);
        *Variable_SlotRef(AsObject(i), tagSlot) = Real(tag);
        return i;
    }
    double Global(const char* name) {
        const int32_t id = Code_Variable_Find(name, 0);
        return id >= 100000 ? Variable_SlotRef(g_pGlobalObject, id - 100000)->val : -1;
    }

    std::unique_ptr<code_test::RunnerWorld> world;
    int tagSlot = 0;
};

// with (target) order = order * 10 + tag; then returns self's tag.
std::string VisitCode(const std::string& pushTarget) {
    return "push.i 0\npop.v.i global.order\n" + pushTarget +
           "\npushenv end\nbody:\npush.v global.order\npush.i 10\nmul.i.v\npush.v self.tag\nadd.v.v\n"
           "pop.v.v global.order\nend:\npopenv body\npush.v self.tag\nret.v";
}

TEST_F(VMWithTest, AllInstancesLastFirst) {
    const int code = Load(VisitCode("pushi.e -3"));
    CInstance* self = Add(100001, 0, 7);
    Add(100002, 0, 1);
    Add(100003, 1, 2);
    RValue r = Run(code, self, nullptr);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(Global("order"), 217);  // the room list (7, 1, 2) in reverse
    EXPECT_EQ(r.val, 7);              // self is back
}

TEST_F(VMWithTest, TwoInstancesInListOrder) {
    const int code = Load(VisitCode("pushi.e 0"));
    CInstance* a = Add(100001, 0, 1);
    Add(100002, 1, 2);  // a descendant of object 0
    RValue r = Run(code, a, nullptr);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(Global("order"), 12);
    EXPECT_EQ(r.val, 1);
}

TEST_F(VMWithTest, SkippedBlocksLeaveSelfAndOther) {
    for (const char* target : {"pushi.e -4", "pushi.e 1", "pushi.e 5", "push.i 100009", "pushi.e -9"}) {
        const int code = Load(VisitCode(target) + "");
        CInstance* self = Add(100001, 0, 3);
        RValue r = Run(code, self, nullptr);
        EXPECT_FALSE(g_ErrorOccurred) << target << LastError();
        EXPECT_EQ(Global("order"), 0) << target;
        EXPECT_EQ(r.val, 3) << target;
        world.reset();
    }
}

TEST_F(VMWithTest, SelfOtherAndInstanceIds) {
    const int code = Load(
        "push.i 0\npop.v.i global.order\npushi.e -2\npushenv end\nbody:\n"
        "push.v self.tag\npush.i 10\nmul.i.v\npush.v other.tag\nadd.v.v\npop.v.v global.order\n"
        "end:\npopenv body\npush.v other.tag\nret.v");
    CInstance* self = Add(100001, 0, 1);
    CInstance* other = Add(100002, 0, 2);
    RValue r = Run(code, self, other);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(Global("order"), 21);  // inside: self is the old other, other the old self
    EXPECT_EQ(r.val, 2);             // both restored

    const int byId = Load(VisitCode("push.i 100002"));
    self = Add(100001, 0, 1);
    CInstance* target = Add(100002, 0, 5);
    Run(byId, self, nullptr);
    EXPECT_EQ(Global("order"), 5);
    world->deactivate(target);
    Run(byId, self, nullptr);
    EXPECT_EQ(Global("order"), 0);  // a deactivated instance is skipped
}

TEST_F(VMWithTest, PendingInstancesCountOnce) {
    const int code = Load(VisitCode("pushi.e 0"));
    CInstance* a = Add(100001, 0, 1);
    CInstance* b = Add(100002, 0, 2);
    Add(100003, 0, 3);
    ChangeList_Add(&g_ObjectChangeList, a);  // also in the pending list: visited once, in its last place
    Run(code, b, nullptr);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(Global("order"), 132);  // set 2, 3, 1: visited 1, 3, 2
    ChangeList_Clear(&g_ObjectChangeList);
}

// Many instances named by the pending lists (object changes, then
// activation changes; some by both, some of the child object, which stay
// where their object list has them): each is visited once, those of exactly
// the target's object moved after the rest in the order the lists name
// them, and the visits go from the last selected back.
TEST_F(VMWithTest, ManyPendingInstancesMoveAfterTheRestInTheirListsOrder) {
    const int code = Load(
        "push.i 0\npop.v.i global.order\npushi.e 0\npushenv end\nbody:\n"
        "push.v global.order\npush.i 31\nmul.i.v\npush.v self.tag\nadd.v.v\npush.i 1000003\nmod.i.v\n"
        "pop.v.v global.order\nend:\npopenv body\npush.i 0\nret.v");
    std::vector<CInstance*> made;
    for (int k = 0; k < 60; ++k) made.push_back(Add(100001 + k, k % 7 == 3 ? 1 : 0, k + 1));
    std::vector<CInstance*> changed, activated;
    for (int k = 0; k < 60; k += 3) changed.push_back(made[size_t((k * 17) % 60)]);
    for (int k = 1; k < 60; k += 2) activated.push_back(made[size_t((k * 11) % 60)]);
    for (CInstance* i : changed) ChangeList_Add(&g_ObjectChangeList, i);
    for (CInstance* i : activated) ChangeList_Add(&g_ActivationChangeList, i);
    // the selection as the lists give it, moved one at a time
    std::vector<CInstance*> want = made;
    for (const auto* list : {&changed, &activated})
        for (CInstance* i : *list) {
            if (i->i_objindex != 0) continue;
            std::erase(want, i);
            want.push_back(i);
        }
    double order = 0;
    for (auto i = want.rbegin(); i != want.rend(); ++i)
        order = std::fmod(order * 31 + Variable_SlotRef(AsObject(*i), tagSlot)->val, 1000003);
    Run(code, made[0], nullptr);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(Global("order"), order);
    ChangeList_Clear(&g_ObjectChangeList);
    ChangeList_Clear(&g_ActivationChangeList);
}

TEST_F(VMWithTest, LeavingEarlyRestoresSelf) {
    const int code = Load(
        "pushi.e -3\npushenv end\nbody:\npush.v self.tag\npop.v.v global.first\npopenv exit\nb after\n"
        "end:\npopenv body\nafter:\npush.v self.tag\nret.v");
    CInstance* self = Add(100001, 0, 9);
    Add(100002, 0, 1);
    Add(100003, 0, 2);
    RValue r = Run(code, self, nullptr);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(Global("first"), 2);
    EXPECT_EQ(r.val, 9);
}

// A script called inside a with-block runs with the block's self and other,
// and a script returning from inside a block of its own gives its caller
// back the self and other it had; both loops alike.
TEST_F(VMWithTest, ScriptsCalledInsideWithBlocksAndReturningFromThem) {
    const int code =
        Load("call.i scr_in_with(argc=0)\npush.v self.tag\npush.i 1000000\nmul.i.v\nadd.v.v\n"
             "push.v other.tag\npush.i 100000000\nmul.i.v\nadd.v.v\nret.v",
             {{"scr_tag", "push.v self.tag\npush.v other.tag\npushi.e 100\nmul.i.v\nadd.v.v\nret.v"},
              {"scr_in_with", "pushi.e -2\npushenv end\nbody:\ncall.i scr_tag(argc=0)\npush.v self.tag\n"
                              "push.i 10000\nmul.i.v\nadd.v.v\nret.v\nend:\npopenv body\npushi.e 0\nconv.i.v\nret.v"}});
    CInstance* a = Add(100001, 0, 7);
    CInstance* b = Add(100002, 0, 2);
    // inside: self b, other a (2 + 7 * 100 + 2 * 10000); after: a and b again
    const double expected = 2 + 700 + 20000 + 7 * 1e6 + 2 * 1e8;
    RValue r = Run(code, a, b);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, expected);
    RValue handlers = Real(0);
    VM_ExecWith(Code(code), a, b, &handlers, nullptr, true);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(handlers.val, expected);
}

TEST_F(VMWithTest, ObjectFormAndBadTargets) {
    const int code = Load("push.v arg.0\npushenv end object\nbody:\npush.v self.tag\npop.v.v global.seen\n"
                          "end:\npopenv body\npush.i 1\nconv.i.v\nret.v");
    ZRObjectBase* object = AllocateObject(8, KIND_UNSET, true);
    objects.push_back(object);
    *Variable_SlotRef(object, tagSlot) = Real(42);
    RValue arg = vm_test::Undefined();
    arg.kind = KIND_OBJECT;
    arg.pObj = object;
    Run(code, nullptr, nullptr, 1, &arg);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(Global("seen"), 42);
    RValue number = Real(3);
    Run(code, nullptr, nullptr, 1, &number);
    EXPECT_TRUE(ErrorHas("FOo")) << LastError();

    const int global = Load(VisitCode("pushi.e -5"));
    Run(global);
    EXPECT_TRUE(ErrorHas("Cannot use global in with statement")) << LastError();
    const int local = Load(VisitCode("pushi.e -7"));
    Run(local);
    EXPECT_TRUE(ErrorHas("Cannot use local in with statement")) << LastError();
}

TEST_F(VMWithTest, CompiledIterator) {
    Load("exit.i");
    CInstance* a = Add(100001, 0, 1);
    CInstance* b = Add(100002, 0, 2);
    CInstance* self = a;
    CInstance* other = nullptr;
    WithIterator it;
    ASSERT_EQ(WithIterator_Begin(&it, &self, &other, 0), 2);
    EXPECT_EQ(self, b);  // compiled code visits the last selected first
    EXPECT_EQ(other, a);
    EXPECT_TRUE(WithIterator_Next(&it, &self));
    EXPECT_EQ(self, a);
    EXPECT_FALSE(WithIterator_Next(&it, &self));
    WithIterator_End(&it, &self, &other);
    EXPECT_EQ(self, a);
    EXPECT_EQ(other, nullptr);

    EXPECT_EQ(WithIterator_Begin(&it, &self, &other, -4), -1);
    WithIterator_End(&it, &self, &other);
    EXPECT_EQ(WithIterator_Begin(&it, &self, &other, -20), 0);
    WithIterator_End(&it, &self, &other);
    ASSERT_EQ(WithIterator_Begin(&it, &self, &other, 100002), 1);
    EXPECT_EQ(self, b);
    EXPECT_FALSE(WithIterator_Next(&it, &self));
    WithIterator_End(&it, &self, &other);
    EXPECT_EQ(self, a);
}

}  // namespace
