// Event performing: inherited lookup, the event context, the nesting limit,
// the gate of a pending room change, and the names in error reports.
#include "value/abi/error_report.h"
#include "runner/object_test_support.h"

using namespace object_test;
using datafile::ObjectEvent;

TEST_F(ObjectTest, EventDefinedOnlyOnTheParentRunsForTheChildWithTheParentAsEventObject) {
    const int p = writer.addObject(Obj("P", -1, {{EVENT_STEP, 0, 1}}));
    const int k = writer.addObject(Obj("K", p, {{EVENT_CREATE, 0, 2}}));
    ASSERT_TRUE(LoadGame()) << log.text;
    CInstance* child = Create(k);
    g_CurrentEventContext = {-7, -8, -9, 0};
    PerformInstanceEvent(child, child, EVENT_STEP, 0);
    PerformInstanceEvent(child, child, EVENT_CREATE, 0);
    PerformInstanceEvent(child, child, EVENT_STEP, 2);  // nobody has it
    ASSERT_EQ(Runs().size(), 2u);
    EXPECT_EQ(Runs()[0].unit, 1);
    EXPECT_EQ(Runs()[0].context.object, p);
    EXPECT_EQ(Runs()[0].context.type, EVENT_STEP);
    EXPECT_EQ(Runs()[0].self, child->i_id);
    EXPECT_EQ(Runs()[1].unit, 2);
    EXPECT_EQ(Runs()[1].context.object, k);
    // The context is back to what it was.
    EXPECT_EQ(g_CurrentEventContext.object, -7);
    EXPECT_EQ(g_CurrentEventContext.type, -8);
    EXPECT_EQ(g_CurrentEventContext.subtype, -9);
    EXPECT_EQ(g_EventDepth, 0);
}

// An object's record remembers which event types its chain has; a parent
// given, an event added or an object added or deleted while the game runs
// must be seen by the next perform.
TEST_F(ObjectTest, EventPerformSeesTheTablesChangeWhileTheGameRuns) {
    const int p = writer.addObject(Obj("P", -1, {{EVENT_STEP, 0, 1}}));
    const int k = writer.addObject(Obj("K"));
    ASSERT_TRUE(LoadGame()) << log.text;
    CInstance* child = Create(k);
    PerformInstanceEvent(child, child, EVENT_STEP, 0);
    PerformInstanceEvent(child, child, EVENT_CREATE, 0);
    EXPECT_TRUE(UnitsRun().empty());

    Object_Get(k)->SetParent(p, Object_Get(p));
    PerformInstanceEvent(child, child, EVENT_STEP, 0);
    EXPECT_EQ(UnitsRun(), std::vector<int>{1});

    ASSERT_NE(Object_Get(k)->GetOrAddEvent(EVENT_CREATE, 0), nullptr);
    Object_Get(k)->GetOrAddEvent(EVENT_CREATE, 0)->LoadCode(2);
    PerformInstanceEvent(child, child, EVENT_CREATE, 0);
    EXPECT_EQ(UnitsRun(), (std::vector<int>{1, 2}));

    // A parent deleted while its child's instance lives: the chain ends there.
    ASSERT_TRUE(Object_Delete(p));
    EXPECT_EQ(Object_Get(p), nullptr);
    PerformInstanceEvent(child, child, EVENT_STEP, 0);
    EXPECT_EQ(UnitsRun().size(), 2u);

    // Objects added at run time are found by index; indices no object has
    // find none.
    const int32_t added = Object_Add();
    ASSERT_GE(added, 0);
    ASSERT_NE(Object_Get(added), nullptr);
    EXPECT_EQ(Object_Get(added)->m_index, added);
    for (int32_t index : {-1, added + 1, OBJECT_INDEX_LIMIT, INT32_MAX, INT32_MIN})
        EXPECT_EQ(Object_Get(index), nullptr) << index;
    CInstance* fresh = Create(added);
    Object_Get(added)->GetOrAddEvent(EVENT_DESTROY, 0)->LoadCode(3);
    PerformInstanceEvent(fresh, fresh, EVENT_DESTROY, 0);
    EXPECT_EQ(UnitsRun(), (std::vector<int>{1, 2, 3}));
}

// The own chain for the other object itself wins; then its parent's, then
// its grandparent's.
TEST_F(ObjectTest, EventCollisionLookupPrefersTheNearestAncestorOfTheOtherObject) {
    const int gp = writer.addObject(Obj("GP"));
    const int p = writer.addObject(Obj("P", gp));
    const int c = writer.addObject(Obj("C", p));
    const int base = writer.addObject(Obj("Base", -1, {{EVENT_COLLISION, p, 3}}));
    const int a = writer.addObject(Obj("A", base, {{EVENT_COLLISION, gp, 4}}));
    ASSERT_TRUE(LoadGame()) << log.text;
    int32_t owner = -1;
    CEvent* e = Event_FindInherited(a, EVENT_COLLISION, c, &owner);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_pCode->m_index, 3);  // Base's event with P, before A's own with GP
    EXPECT_EQ(owner, base);
    e = Event_FindInherited(a, EVENT_COLLISION, gp, &owner);
    EXPECT_EQ(e->m_pCode->m_index, 4);
    EXPECT_EQ(owner, a);
    EXPECT_EQ(Event_FindInherited(a, EVENT_COLLISION, a, &owner), nullptr);
    EXPECT_EQ(owner, a);
    EXPECT_EQ(Event_FindInherited(55, EVENT_STEP, 0, &owner), nullptr);
    EXPECT_EQ(owner, 55);
}

// 32 nested performs run; the 33rd is the fatal recursion error and is not
// run; the depth unwinds to 0 and the game ends at the next tick.
TEST_F(ObjectTest, EventNestingLimitIsThirtyTwo) {
    writer.addObject(Obj("a", -1, {{EVENT_OTHER, 10, 1}}));
    ASSERT_TRUE(LoadGame());
    CInstance* i = Create(0);
    int deepest = 0;
    UnitBody(1) = [&](CInstance* self, CInstance* other) {
        deepest = std::max(deepest, g_EventDepth);
        PerformEvent(self, other, 0, EVENT_OTHER, 10);
    };
    PerformEvent(i, i, 0, EVENT_OTHER, 10);
    EXPECT_EQ(Runs().size(), 32u);
    EXPECT_EQ(deepest, 32);
    EXPECT_EQ(g_EventDepth, 0);
    EXPECT_TRUE(g_ErrorAborted);
    EXPECT_EQ(g_PendingRoomCode, ROOM_ABORTGAME);
    EXPECT_TRUE(log.has("FATAL ERROR in\naction number 1\nof Other Event: User Defined 0\nfor object a:\n\n\n"
                        "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting"))
        << log.text;
}

TEST_F(ObjectTest, EventGateOfAPendingRoomChange) {
    writer.addObject(Obj("a", -1,
                         {{EVENT_STEP, 0, 1}, {EVENT_DESTROY, 0, 2}, {EVENT_DRAW, 0, 3}, {EVENT_CLEANUP, 0, 4},
                          {EVENT_ALARM, 3, 5}, {EVENT_OTHER, 4, 6}, {EVENT_CREATE, 0, 7}, {EVENT_PRECREATE, 0, 8},
                          {EVENT_KEYPRESS, 65, 9}}));
    ASSERT_TRUE(LoadGame());
    CInstance* plain = Create(0);
    CInstance* kept = Create(0);
    kept->i_persistent = true;
    g_PendingRoomCode = 3;
    struct Case {
        CInstance* who;
        int32_t type, subtype;
        bool runs;
    };
    for (const Case& k : {Case{plain, EVENT_STEP, 0, false}, Case{plain, EVENT_DESTROY, 0, true},
                          Case{kept, EVENT_DRAW, 0, false}, Case{kept, EVENT_STEP, 0, false},
                          Case{plain, EVENT_ALARM, 3, true}, Case{plain, EVENT_OTHER, 4, true},
                          Case{plain, EVENT_CREATE, 0, true}, Case{plain, EVENT_PRECREATE, 0, true},
                          Case{kept, EVENT_KEYPRESS, 65, false}, Case{plain, EVENT_CLEANUP, 0, true}}) {
        SCOPED_TRACE(testing::Message() << k.type << "/" << k.subtype);
        Runs().clear();
        PerformInstanceEvent(k.who, k.who, k.type, k.subtype);
        EXPECT_EQ(Runs().size(), k.runs ? 1u : 0u);
    }
    // The asynchronous form has no gate.
    Runs().clear();
    PerformAsyncEvent(plain, plain, 0, EVENT_STEP, 0);
    EXPECT_EQ(Runs().size(), 1u);
    // A clean-up event does not run while the code error flag is set.
    g_PendingRoomCode = ROOM_NONE;
    Runs().clear();
    g_CodeErrorFlag = true;
    PerformInstanceEvent(plain, plain, EVENT_CLEANUP, 0);
    EXPECT_TRUE(Runs().empty());
    g_CodeErrorFlag = false;
    PerformInstanceEvent(plain, plain, EVENT_CLEANUP, 0);
    EXPECT_EQ(Runs().size(), 1u);
}

TEST_F(ObjectTest, EventPerformAllSkipsMarkedAndDeactivatedInstances) {
    writer.addObject(Obj("a", -1, {{EVENT_OTHER, 4, 1}}));
    writer.addObject(Obj("b"));
    writer.addObject(Obj("c", -1, {{EVENT_OTHER, 4, 2}}));
    ASSERT_TRUE(LoadGame());
    CInstance* a1 = Create(0);
    Create(1);
    CInstance* c1 = Create(2);
    CInstance* a2 = Create(0);
    CInstance* dead = Create(2);
    CInstance* asleep = Create(0);
    dead->i_marked = true;
    Deactivate(asleep);
    PerformEventAll(EVENT_OTHER, 4);
    EXPECT_EQ(SelvesRun(), (std::vector<int32_t>{a1->i_id, c1->i_id, a2->i_id}));
    Runs().clear();
    g_PendingRoomCode = ROOM_ENDGAME;
    PerformEventAll(EVENT_OTHER, 4);
    EXPECT_TRUE(Runs().empty());
    g_PendingRoomCode = ROOM_NONE;
    g_pCurrentRoomLists = nullptr;
    PerformEventAll(EVENT_OTHER, 4);
    EXPECT_TRUE(Runs().empty());
    g_pCurrentRoomLists = &room;
}

// Whether a walk of the room can run anything: an event some object has,
// inherits from a parent, or has with an ancestor of the other object.
TEST_F(ObjectTest, EventAnyObjectAnswersOnlyWhenSomeObjectHasTheEvent) {
    const int p = writer.addObject(Obj("P", -1, {{EVENT_OTHER, 4, 1}}));
    writer.addObject(Obj("K", p, {{EVENT_COLLISION, p, 2}}));
    writer.addObject(Obj("Plain"));
    ASSERT_TRUE(LoadGame());
    const struct {
        int32_t type, subtype;
        bool answers;
    } cases[] = {
        {EVENT_OTHER, 4, true},          // P's own, and K's by inheritance
        {EVENT_OTHER, 5, false},         // nobody's
        {EVENT_COLLISION, p, true},      // K's with P
        {EVENT_COLLISION, 1, true},      // K's with P, the parent of K
        {EVENT_COLLISION, 2, false},     // nobody's with Plain
        {EVENT_CLEANUP, 0, false},
        {OBJECT_EVENT_TYPE_COUNT, 0, true},  // no such event: each look-up reports it
        {EVENT_STEP, -1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Event_AnyObjectAnswers(c.type, c.subtype), c.answers) << c.type << " " << c.subtype;
    EXPECT_TRUE(Runs().empty());
}

// Every event starts with the actions' relative flag clear and gives it back.
TEST_F(ObjectTest, EventRunsWithTheRelativeFlagClear) {
    writer.addObject(Obj("a", -1, {{EVENT_CREATE, 0, 1}}));
    ASSERT_TRUE(LoadGame());
    CInstance* i = Create(0);
    g_ActionRelative = true;
    PerformInstanceEvent(i, i, EVENT_CREATE, 0);
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_FALSE(Runs()[0].relative);
    EXPECT_TRUE(g_ActionRelative);
    g_ActionRelative = false;
}

TEST_F(ObjectTest, EventWithAnInvalidTypeIsFatal) {
    writer.addObject(Obj("a", -1, {{EVENT_CREATE, 0, 1}}));
    ASSERT_TRUE(LoadGame());
    CInstance* i = Create(0);
    PerformInstanceEvent(i, i, 15, 0);
    EXPECT_TRUE(Runs().empty());
    EXPECT_TRUE(log.has("Invalid event argument"));
    EXPECT_EQ(g_EventDepth, 0);
}

// The error report names the running event and its object.
TEST_F(ObjectTest, EventErrorReportNamesEventAndObject) {
    const int p = writer.addObject(Obj("obj_parent", -1, {{EVENT_KEYPRESS, 113, 1}}));
    writer.addObject(Obj("obj_child", p));
    ASSERT_TRUE(LoadGame());
    CInstance* i = Create(1);
    UnitBody(1) = [](CInstance*, CInstance*) { Error_Show_Action("boom", false); };
    PerformInstanceEvent(i, i, EVENT_KEYPRESS, 113);
    EXPECT_TRUE(log.has("ERROR in\naction number 1\nof Key Press Event for F2 Key\nfor object obj_parent:\n\n\nboom"))
        << log.text;
    EXPECT_STREQ(g_ErrorPathLinks.objectName(42), nullptr);
}

TEST(EventNames, EventGetNameFormsEachType) {
    struct Case {
        int32_t type, subtype;
        const char* text;
    };
    for (const Case& k : {
             Case{0, 0, "Create Event"},
             Case{1, 0, "Destroy Event"},
             Case{2, 11, "Alarm Event for alarm 11"},
             Case{3, 1, " Step Event1"},
             Case{4, 9, " Step Event<undefined>"},
             Case{5, 37, "Keyboard Event for <Left> Key"},
             Case{6, 0, "Mouse Event for Left Button"},
             Case{6, 12, "Mouse Event for <unknown>"},
             Case{6, 28, "Mouse Event for Joystick 1 Button 8"},
             Case{6, 43, "Mouse Event for Joystick 2 Button 8"},
             Case{6, 58, "Mouse Event for Glob Middle Released"},
             Case{6, 61, "Mouse Event for Mouse Wheel Down"},
             Case{6, 62, "Mouse Event for <unknown>"},
             Case{7, 0, "Other Event: Outside Room"},
             Case{7, 25, "Other Event: User Defined 15"},
             Case{7, 26, "Other Event: <unknown>"},
             Case{7, 30, "Other Event: Close Button"},
             Case{7, 47, "Other Event: Outside View 7"},
             Case{7, 50, "Other Event: Boundary View 0"},
             Case{7, 58, "Other Event: Animation Update"},
             Case{7, 59, "Other Event: <unknown>"},
             Case{7, -1, "Other Event: <unknown>"},
             Case{7, 62, "Async Event: HTTP"},
             Case{7, 64, "Async Event: <unknown>"},
             Case{7, 67, "Async Event: Cloud"},
             Case{7, 75, "Async Event: System Event"},
             Case{7, 76, "Async Event: <unknown>"},
             Case{8, 64, "Draw Event"},
             Case{9, 65, "Key Press Event for A-key Key"},
             Case{10, 98, "Key Release Event for Keypad-2 Key"},
             Case{11, 0, "<Unknown Event>"},
             Case{12, 0, "<Unknown Event>"},
             Case{14, 0, "PreCreate Event"},
             Case{-1, 0, "<Unknown Event>"},
         }) {
        EXPECT_STREQ(Event_GetName(k.type, k.subtype), k.text) << k.type << "/" << k.subtype;
    }
}

TEST(EventNames, EventGetKeyNameFormsEachRange) {
    struct Case {
        int32_t key;
        const char* text;
    };
    for (const Case& k : {Case{0, "<no key>"}, Case{1, "<any key>"}, Case{13, "<Enter>"}, Case{46, "<Delete>"},
                          Case{48, "0-key"}, Case{57, "9-key"}, Case{90, "Z-key"}, Case{91, "<unknown>"},
                          Case{96, "Keypad-0"}, Case{105, "Keypad-9"}, Case{106, "Keypad *"}, Case{108, "<unknown>"},
                          Case{111, "Keypad /"}, Case{112, "F1"}, Case{113, "F2"}, Case{123, "F12"},
                          Case{124, "<unknown>"}, Case{-5, "<unknown>"}}) {
        EXPECT_STREQ(Event_GetKeyName(k.key), k.text) << k.key;
    }
}
