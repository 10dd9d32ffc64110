// The event built-ins on instances of objects read from game data files:
// which handler runs, for which self and other, in which order, with which
// event context, and where nesting stops.
#include "builtin_call_support.h"
#include "builtins/misc/event_builtins.h"
#include "runner/object_test_support.h"

using namespace object_test;

namespace {

class EventBuiltinTest : public ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        saved_ = g_CurrentEventContext;
    }
    void TearDown() override
    {
        g_CurrentEventContext = saved_;
        ObjectTest::TearDown();
    }
    // A unit body that calls a built-in with real arguments.
    static std::function<void(CInstance*, CInstance*)> Calls(const char* name, std::vector<double> args)
    {
        return [name, args](CInstance* self, CInstance* other) {
            std::vector<RValue> argv;
            for (double d : args) argv.push_back(MakeReal(d));
            RValue result = MakeReal(0);
            CurrentBuiltinName = name;
            RoutineOf(name)(result, self, other, static_cast<int>(argv.size()), argv.data());
            CurrentBuiltinName = nullptr;
        };
    }
    static std::vector<int32_t> ObjectsRun()
    {
        std::vector<int32_t> out;
        for (const UnitRun& r : Runs()) out.push_back(r.context.object);
        return out;
    }

private:
    EventContext saved_{};
};

}  // namespace

// One handler performing other events: each runs to its end before the
// next call, on the caller as self, with the caller's other passed on.
TEST_F(EventBuiltinTest, PerformedEventsRunInCallOrderOnTheCaller)
{
    const int b = writer.addObject(Obj("B", -1, {{EVENT_OTHER, 10, 4}}));
    const int a = writer.addObject(
        Obj("A", -1, {{EVENT_CREATE, 0, 1}, {EVENT_STEP, 0, 2}, {EVENT_OTHER, 12, 3}}));
    ASSERT_TRUE(LoadGame()) << log.text;
    CInstance* self = Create(a);
    CInstance* other = Create(b);
    UnitBody(1) = [&](CInstance* s, CInstance* o) {
        Calls("event_perform", {EVENT_STEP, 0})(s, o);
        Calls("event_user", {2})(s, o);
        Calls("event_perform_object", {static_cast<double>(b), EVENT_OTHER, 10})(s, o);
        Calls("event_perform", {EVENT_STEP, 1})(s, o);  // no handler: nothing
    };
    PerformEvent(self, other, a, EVENT_CREATE, 0);
    EXPECT_EQ(UnitsRun(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(SelvesRun(), (std::vector<int32_t>(4, self->i_id)));
    for (const UnitRun& r : Runs()) EXPECT_EQ(r.other, other->i_id);
    // event_perform_object runs B's handler with B as the event object.
    EXPECT_EQ(ObjectsRun(), (std::vector<int32_t>{a, a, a, b}));
    EXPECT_EQ(Runs()[2].context.type, EVENT_OTHER);
    EXPECT_EQ(Runs()[2].context.subtype, 12);
    EXPECT_EQ(g_EventDepth, 0);
}

TEST_F(EventBuiltinTest, UserEventsAreOtherEventsFromTenAndFoundOnAncestors)
{
    const int p = writer.addObject(Obj("P", -1, {{EVENT_OTHER, 15, 2}}));
    const int c = writer.addObject(Obj("C", p, {{EVENT_OTHER, 10, 1}}));
    ASSERT_TRUE(LoadGame()) << log.text;
    CInstance* i = Create(c);
    CallVoid("event_user", {MakeReal(0)}, i, i);
    CallVoid("event_user", {MakeReal(5)}, i, i);
    EventUserDirect(i, i, 5);
    CallVoid("event_user", {MakeReal(3)}, i, i);  // nobody has 13
    EXPECT_EQ(UnitsRun(), (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(ObjectsRun(), (std::vector<int32_t>{c, p, p}));
    // Without a calling instance nothing runs.
    CallVoid("event_user", {MakeReal(0)}, nullptr, nullptr);
    CallVoid("event_perform", {MakeReal(EVENT_OTHER), MakeReal(10)}, nullptr, nullptr);
    EXPECT_EQ(Runs().size(), 3u);
}

// C inherits its step handler from GP; GP's handler calls event_inherited,
// which runs GGP's (GP's parent's), not GP's again; GGP has no parent, so
// its own call runs nothing. Code after the call sees its own event again.
TEST_F(EventBuiltinTest, InheritedClimbsFromTheHolderOfTheRunningHandler)
{
    const int ggp = writer.addObject(Obj("GGP", -1, {{EVENT_STEP, 0, 1}}));
    const int gp = writer.addObject(Obj("GP", ggp, {{EVENT_STEP, 0, 2}}));
    const int p = writer.addObject(Obj("P", gp));
    const int c = writer.addObject(Obj("C", p));
    ASSERT_TRUE(LoadGame()) << log.text;
    CInstance* i = Create(c);
    EventContext afterCall{};
    UnitBody(2) = [&](CInstance* s, CInstance* o) {
        Calls("event_inherited", {})(s, o);
        afterCall = g_CurrentEventContext;
    };
    UnitBody(1) = Calls("event_inherited", {});
    PerformInstanceEvent(i, i, EVENT_STEP, 0);
    EXPECT_EQ(UnitsRun(), (std::vector<int>{2, 1}));
    EXPECT_EQ(ObjectsRun(), (std::vector<int32_t>{gp, ggp}));
    EXPECT_EQ(SelvesRun(), (std::vector<int32_t>{i->i_id, i->i_id}));
    EXPECT_EQ(afterCall.object, gp);
    EXPECT_EQ(afterCall.type, EVENT_STEP);
}

TEST_F(EventBuiltinTest, InheritedWithoutAParentOrOutsideAnObjectEventDoesNothing)
{
    const int lone = writer.addObject(Obj("Lone", -1, {{EVENT_STEP, 0, 1}}));
    const int p = writer.addObject(Obj("P", -1, {{EVENT_STEP, 0, 2}}));
    const int c = writer.addObject(Obj("C", p, {{EVENT_STEP, 0, 3}}));
    ASSERT_TRUE(LoadGame()) << log.text;
    CInstance* i = Create(lone);
    CInstance* k = Create(c);
    UnitBody(1) = Calls("event_inherited", {});
    PerformInstanceEvent(i, i, EVENT_STEP, 0);
    EXPECT_EQ(UnitsRun(), (std::vector<int>{1}));

    // A parent index that names no object.
    Object_Get(c)->m_parentIndex = 40;
    g_CurrentEventContext = {c, EVENT_STEP, 0, 0};
    CallVoid("event_inherited", {}, k, k);
    // No object event is running.
    g_CurrentEventContext = {-1, EVENT_STEP, 0, 0};
    CallVoid("event_inherited", {}, k, k);
    // A timeline moment: its index may name an object with a parent, but a
    // moment's "type" is no event type of an object.
    Object_Get(c)->m_parentIndex = p;
    g_CurrentEventContext = {c, EVENT_TYPE_TIMELINE, 0, 0};
    CallVoid("event_inherited", {}, k, k);
    EXPECT_EQ(UnitsRun(), (std::vector<int>{1}));
    EXPECT_FALSE(g_ErrorOccurred);
    EXPECT_FALSE(g_ErrorAborted);
}

TEST_F(EventBuiltinTest, PerformObjectFindsTheHandlerUpTheGivenObjectsChain)
{
    const int base = writer.addObject(Obj("Base", -1, {{EVENT_OTHER, 11, 1}}));
    const int derived = writer.addObject(Obj("Derived", base));
    const int stranger = writer.addObject(Obj("Stranger"));
    ASSERT_TRUE(LoadGame()) << log.text;
    CInstance* s = Create(stranger);
    CallVoid("event_perform_object", {MakeReal(derived), MakeReal(EVENT_OTHER), MakeReal(11)}, s, s);
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].self, s->i_id);
    EXPECT_EQ(Runs()[0].context.object, base);
    // An object index that names nothing runs nothing.
    CallVoid("event_perform_object", {MakeReal(99), MakeReal(EVENT_OTHER), MakeReal(11)}, s, s);
    EXPECT_EQ(Runs().size(), 1u);
}

TEST_F(EventBuiltinTest, PerformingItselfStopsAtTheNestingLimit)
{
    const int a = writer.addObject(Obj("a", -1, {{EVENT_OTHER, 10, 1}}));
    ASSERT_TRUE(LoadGame());
    CInstance* i = Create(a);
    UnitBody(1) = Calls("event_perform", {EVENT_OTHER, 10});
    CallVoid("event_user", {MakeReal(0)}, i, i);
    EXPECT_EQ(Runs().size(), 32u);
    EXPECT_EQ(g_EventDepth, 0);
    EXPECT_TRUE(g_ErrorAborted);
    EXPECT_TRUE(log.has("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting"))
        << log.text;
}
