/*
 * Checks a mark and sweep collector by building small object graphs, collecting, and asking which
 * objects the object table still holds. The fixture notes what was in the table beforehand, makes
 * a fresh global object and registers four mark callbacks, which read their roots from the
 * variables in this namespace. A test therefore makes an object reachable by linking it under
 * g_testGlobal or by putting it in one of those variables, then calls GC_Collect and IsLive.
 * Callbacks for disposal and for the free-all reset record what they saw in more namespace
 * variables, and TearDown has to clear all this shared state before the next test.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "value/ds/ds_grid.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "value/ds/ds_priority.h"
#include "value/ds/ds_queue.h"
#include "value/ds/ds_stack.h"
#include "value/garbage_collector.h"
#include "value/rvalue_array.h"
#include "value/script_object.h"
#include "value/value_test_support.h"
#include "value/variable_map.h"

namespace {

// Roots the fixture hands to the collector through the registration seam, as
// the runner, room, layer and camera code will.
ZRObjectBase* g_testGlobal = nullptr;
std::vector<ZRObjectBase*> g_activeInstances;
std::vector<ZRObjectBase*> g_deactivatedInstances;
ZRObjectBase* g_layerInstance = nullptr;
ZRObjectBase* g_cameraObject = nullptr;
// Objects registered before the test started (other tests' objects when all
// tests share one process); kept alive so the test only sweeps its own.
std::vector<ZRObjectBase*> g_preexisting;

// The objects of other tests are marked along with the global root, so a test that replaced this
// enumerator would let its own collection sweep them.
void MarkGlobal(uint32_t* bitmap, int32_t capacity)
{
    if (g_testGlobal) MarkObject(g_testGlobal, bitmap, capacity);
    for (ZRObjectBase* o : g_preexisting) MarkObject(o, bitmap, capacity);
}

// Both lists are marked under one root source, so a deactivated instance is as strong a root as an
// active one.
void MarkRoom(uint32_t* bitmap, int32_t capacity)
{
    for (ZRObjectBase* o : g_activeInstances) MarkObject(o, bitmap, capacity);
    for (ZRObjectBase* o : g_deactivatedInstances) MarkObject(o, bitmap, capacity);
}

void MarkLayer(uint32_t* bitmap, int32_t capacity)
{
    if (g_layerInstance) MarkObject(g_layerInstance, bitmap, capacity);
}

void MarkCamera(uint32_t* bitmap, int32_t capacity)
{
    if (g_cameraObject) MarkObject(g_cameraObject, bitmap, capacity);
}

// An object counts as live when the table entry at its own index points back at it. The range
// checks come first, so an index of -1 or one past the capacity is never used to read the entries.
bool IsLive(const ZRObjectBase* obj)
{
    const ObjectTable& t = GetObjectTable();
    return obj->m_tableIndex >= 0 && obj->m_tableIndex < t.capacity && t.entries[obj->m_tableIndex] == obj;
}

// Builds a plain reference by setting the fields directly. The kind can be chosen so that a test
// can store the same pointer as KIND_ACCESSOR and see that the collector follows that kind too.
RValue ObjectValue(ZRObjectBase* obj, uint32_t kind = KIND_OBJECT)
{
    RValue v;
    v.pObj = obj;
    v.flags = 0;
    v.kind = kind;
    return v;
}

ZRObjectBase* NewPlain() { return AllocateObject(0, KIND_UNSET, false); }

// Stores an object reference in variable `id` of `holder`.
void Link(ZRObjectBase* holder, int32_t id, ZRObjectBase* target, uint32_t kind = KIND_OBJECT)
{
    RValue v = ObjectValue(target, kind);
    // FindOrCreateVar returns the place of the variable itself, so linking a second target under
    // the same id replaces the first reference instead of adding one.
    ValueAssign(holder->FindOrCreateVar(id), &v);
}

std::vector<ZRObjectBase*> g_disposed;
// Number of objects each RecordDispose call allocates; at 0 the callback only records.
int g_disposeCreates = 0;
std::vector<ZRObjectBase*> g_createdInDispose;

// Stands in for an object's "dispose" code. Because it may allocate while a sweep is running, it
// can make the object table grow under the loop that called it.
void RecordDispose(ZRObjectBase* obj)
{
    g_disposed.push_back(obj);
    for (int i = 0; i < g_disposeCreates; ++i) g_createdInDispose.push_back(NewPlain());
}

int g_resetHookCalls = 0;
// Starts as true, so a value of false can only mean that the hook ran and found the finalisers
// switched off.
bool g_finalisersDuringReset = true;
void CountReset()
{
    ++g_resetHookCalls;
    g_finalisersDuringReset = g_GCFinalisersEnabled;
}

class GcCollector : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_preexisting.clear();
        const ObjectTable& t = GetObjectTable();
        // The snapshot is taken before the fixture allocates anything, so whatever is missing from
        // it belongs to this test and may be freed in TearDown.
        for (int32_t i = 0; i < t.capacity; ++i)
            if (t.entries[i] != nullptr) g_preexisting.push_back(t.entries[i]);
        // Saved because a test may switch the collector off; TearDown puts the old value back for
        // whichever test runs next.
        m_wasEnabled = g_GCEnabled;
        g_GCEnabled = true;
        g_testGlobal = NewPlain();
        GC_SetRootEnumerator(GC_ROOT_GLOBAL_OBJECT, &MarkGlobal);
        GC_SetRootEnumerator(GC_ROOT_ROOM_INSTANCES, &MarkRoom);
        GC_SetRootEnumerator(GC_ROOT_LAYER_SCRIPT, &MarkLayer);
        GC_SetRootEnumerator(GC_ROOT_CAMERA_SCRIPT, &MarkCamera);
    }

    void TearDown() override
    {
        for (int32_t i = 0; i < GC_ROOT_SOURCE_COUNT; ++i)
            GC_SetRootEnumerator(static_cast<GCRootSource>(i), nullptr);
        // The hooks are removed before any object is freed, so the cleanup below cannot call back
        // into the recorders of this file.
        GC_SetFreeAllResetHook(nullptr);
        g_pObjectDispose = nullptr;
        while (GCRoots_Count() > 0) GCRoots_Pop();
        // Undoes the packing done in Track: the type is in the bits above the low byte and the
        // index in the low byte. The result is ignored, since a test may have destroyed the
        // structure itself already.
        for (int32_t index : m_structures) DsPoolDestroy(index >> 8, index & 0xFF);
        // The test's own objects go; the others' stay registered.
        std::set<ZRObjectBase*> keep(g_preexisting.begin(), g_preexisting.end());
        ObjectTable& t = GetObjectTable();
        for (int32_t i = 0; i < t.capacity; ++i)
            if (t.entries[i] != nullptr && keep.count(t.entries[i]) == 0) FreeObject(t.entries[i]);
        g_testGlobal = nullptr;
        g_activeInstances.clear();
        g_deactivatedInstances.clear();
        g_layerInstance = nullptr;
        g_cameraObject = nullptr;
        g_preexisting.clear();
        g_disposed.clear();
        g_createdInDispose.clear();
        g_disposeCreates = 0;
        g_GCEnabled = m_wasEnabled;
    }

    // Remembers a structure for destruction at the end of the test.
    void Track(int32_t type, int32_t index)
    {
        // The index has to fit in the low byte, or it would run into the type. For example, type 2
        // with index 5 is stored as 517, and 517 >> 8 gives 2 while 517 & 0xFF gives 5.
        ASSERT_LT(index, 256);
        m_structures.push_back(type << 8 | index);
    }

    bool m_wasEnabled = false;
    std::vector<int32_t> m_structures;
};

// Builds a chain of three objects under the global object, one object nobody refers to, and two
// that refer only to each other. The pair shows that being referenced is not enough: a path from a
// root is needed.
TEST_F(GcCollector, UnreachableObjectsGoReachableOnesStay)
{
    ZRObjectBase* kept = NewPlain();
    ZRObjectBase* nested = NewPlain();
    ZRObjectBase* deep = NewPlain();
    ZRObjectBase* lonely = NewPlain();
    ZRObjectBase* cycleA = NewPlain();
    ZRObjectBase* cycleB = NewPlain();
    Link(g_testGlobal, 100001, kept);
    Link(kept, 100002, nested);
    Link(nested, 100003, deep, KIND_ACCESSOR);
    Link(cycleA, 100001, cycleB);
    Link(cycleB, 100001, cycleA);
    // Taken before the collection to show that one run advances the stamp by exactly one.
    const uint32_t before = g_GCCurrentStamp;

    GC_Collect();

    EXPECT_EQ(g_GCCurrentStamp, before + 1);
    EXPECT_TRUE(IsLive(g_testGlobal));
    EXPECT_TRUE(IsLive(kept));
    EXPECT_TRUE(IsLive(nested));
    EXPECT_TRUE(IsLive(deep));
    EXPECT_FALSE(IsLive(lonely));
    EXPECT_FALSE(IsLive(cycleA));
    EXPECT_FALSE(IsLive(cycleB));

    // Dropping the reference frees the chain at the next collection.
    RValue undef = MakeKind(KIND_UNDEFINED);
    // Only this variable leads to the chain, so overwriting it cuts off kept and, through it,
    // nested and deep.
    ValueAssign(g_testGlobal->FindOrCreateVar(100001), &undef);
    GC_Collect();
    EXPECT_FALSE(IsLive(kept));
    EXPECT_FALSE(IsLive(nested));
    EXPECT_FALSE(IsLive(deep));
    EXPECT_TRUE(IsLive(g_testGlobal));
}

// Runs the same scenario for each way of rooting an object: install it, collect, remove it,
// collect again. The linked child shows that marking goes on from the root to what it refers to,
// and the second collection shows that nothing else was keeping the pair alive.
TEST_F(GcCollector, EveryRootSourceKeepsItsObjectsAndWhatTheyReach)
{
    struct Case {
        const char* name;
        void (*install)(ZRObjectBase* root);
        void (*remove)();
    };
    // The lambdas capture nothing, which is what lets them convert to the plain function pointers
    // in Case; they reach the roots through the namespace variables.
    const Case cases[] = {
        {"active instance", [](ZRObjectBase* r) { g_activeInstances.push_back(r); }, [] { g_activeInstances.clear(); }},
        {"deactivated instance", [](ZRObjectBase* r) { g_deactivatedInstances.push_back(r); },
         [] { g_deactivatedInstances.clear(); }},
        {"layer script instance", [](ZRObjectBase* r) { g_layerInstance = r; }, [] { g_layerInstance = nullptr; }},
        {"camera script object", [](ZRObjectBase* r) { g_cameraObject = r; }, [] { g_cameraObject = nullptr; }},
        {"temporary root", [](ZRObjectBase* r) { GCRoots_Push(r); }, [] { GCRoots_Pop(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZRObjectBase* root = NewPlain();
        ZRObjectBase* child = NewPlain();
        Link(root, 100004, child);
        c.install(root);
        GC_Collect();
        EXPECT_TRUE(IsLive(root));
        EXPECT_TRUE(IsLive(child));
        c.remove();
        GC_Collect();
        EXPECT_FALSE(IsLive(root));
        EXPECT_FALSE(IsLive(child));
    }
}

TEST_F(GcCollector, DeactivatedInstanceKeepsItsVariablesAndSlots)
{
    ZRObjectBase* inst = AllocateObject(3, KIND_UNSET, true);
    ZRObjectBase* inSlot = NewPlain();
    ZRObjectBase* pastCount = NewPlain();
    ZRObjectBase* inMap = NewPlain();
    RValue v = ObjectValue(inSlot);
    ValueAssign(&inst->m_slots[1], &v);
    // Storage past the slot count is not a variable of the object.
    RValue w = ObjectValue(pastCount);
    ValueAssign(&inst->m_slots[2], &w);
    // With the count at 2 only slots 0 and 1 belong to the object. Slot 2 still holds its
    // reference in storage, yet pastCount must not be kept by it.
    inst->m_slotCount = 2;
    Link(inst, 100005, inMap);
    g_deactivatedInstances.push_back(inst);

    GC_Collect();
    EXPECT_TRUE(IsLive(inst));
    EXPECT_TRUE(IsLive(inSlot));
    EXPECT_TRUE(IsLive(inMap));
    EXPECT_FALSE(IsLive(pastCount));
}

TEST_F(GcCollector, PrototypesAndFunctionScopesAreFollowed)
{
    ZRObjectBase* proto = NewPlain();
    ZRObjectBase* protoChild = NewPlain();
    ZRObjectBase* holder = NewPlain();
    // No variable refers to proto, so the prototype pointer is the only way to reach it, and
    // protoChild in turn is reached only through proto.
    holder->m_pPrototype = proto;
    Link(proto, 100006, protoChild);
    Link(g_testGlobal, 100006, holder);

    auto* fn = new CScriptRef(0, KIND_UNSET);
    ZRObjectBase* scope = NewPlain();
    ZRObjectBase* self = NewPlain();
    // The captured scope and the bound self are fields of the function object, not variables, so
    // the collector has to visit them specially for this kind of object.
    fn->m_capturedScope = ObjectValue(scope);
    fn->m_boundSelf = ObjectValue(self);
    Link(g_testGlobal, 100007, fn);

    auto* lostFn = new CScriptRef(0, KIND_UNSET);
    // Read while the function object still exists, because after the collection the pointer can no
    // longer be used to find its table entry.
    const int32_t lostIndex = lostFn->m_tableIndex;
    ZRObjectBase* lostScope = NewPlain();
    lostFn->m_capturedScope = ObjectValue(lostScope);

    GC_Collect();
    EXPECT_TRUE(IsLive(proto));
    EXPECT_TRUE(IsLive(protoChild));
    EXPECT_TRUE(IsLive(fn));
    EXPECT_TRUE(IsLive(scope));
    EXPECT_TRUE(IsLive(self));
    EXPECT_FALSE(IsLive(lostScope));
    // Unreachable function objects are deleted, leaving their entry empty.
    EXPECT_EQ(GetObjectTable().entries[lostIndex], nullptr);
}

TEST_F(GcCollector, ObjectsHeldInArrayElementsStay)
{
    ZRObjectBase* inRow0 = NewPlain();
    ZRObjectBase* inRow2 = NewPlain();
    ZRObjectBase* inNested = NewPlain();
    ZRObjectBase* onlyInDroppedArray = NewPlain();

    RValue* var = g_testGlobal->FindOrCreateVar(100008);
    RValue a = ObjectValue(inRow0);
    ValueAssign(Array_ElementForWrite(var, 3), &a);
    RValue b = ObjectValue(inRow2);
    // This is row 2, column 1, so row 1 lies empty between the two rows that hold objects, and
    // marking has to step over it.
    ValueAssign(Array_ElementForWrite(var, 2 * ARRAY_ROW_STRIDE + 1), &b);

    // An array in an element of another array, held by a second variable.
    RValue inner = MakeKind(KIND_UNDEFINED);
    RValue c = ObjectValue(inNested);
    ValueAssign(Array_ElementForWrite(&inner, 0), &c);
    RValue* var2 = g_testGlobal->FindOrCreateVar(100009);
    ValueAssign(Array_ElementForWrite(var2, 5), &inner);
    // The element took its own reference, so after this release only var2 leads to the inner
    // array.
    Release(inner);

    // An array held by no root.
    RValue loose = MakeKind(KIND_UNDEFINED);
    // The local variable keeps the array itself in memory, but the collector knows nothing of C++
    // locals, so the object inside is unreachable.
    RValue d = ObjectValue(onlyInDroppedArray);
    ValueAssign(Array_ElementForWrite(&loose, 0), &d);

    GC_Collect();
    EXPECT_TRUE(IsLive(inRow0));
    EXPECT_TRUE(IsLive(inRow2));
    EXPECT_TRUE(IsLive(inNested));
    EXPECT_FALSE(IsLive(onlyInDroppedArray));
    Release(loose);
}

TEST_F(GcCollector, SelfContainingArraysAreMarkedOnce)
{
    ZRObjectBase* direct = NewPlain();
    ZRObjectBase* viaOther = NewPlain();

    // Array A holds itself and an object.
    RValue* varA = g_testGlobal->FindOrCreateVar(100010);
    RValue o1 = ObjectValue(direct);
    // The object goes in element 1 and the array itself in element 0, so a walk in index order
    // meets the self reference first and must still go on to find the object.
    ValueAssign(Array_ElementForWrite(varA, 1), &o1);
    RValue selfCopy = *varA;  // the element takes its own reference below
    ValueAssign(Array_ElementForWrite(varA, 0), &selfCopy);
    ASSERT_EQ(varA->pArray->rows[0].values[0].pArray, varA->pArray);

    // Arrays B and C hold each other; C holds the object.
    RValue* varB = g_testGlobal->FindOrCreateVar(100011);
    RValue c = MakeKind(KIND_UNDEFINED);
    RValue o2 = ObjectValue(viaOther);
    ValueAssign(Array_ElementForWrite(&c, ARRAY_ROW_STRIDE), &o2);
    ValueAssign(Array_ElementForWrite(varB, 0), &c);
    // c made the array and owns it, so this write goes into the very record that B already holds
    // and closes the loop. Written through a value that is not the owner, it would land in a
    // private copy and there would be no cycle.
    ValueAssign(Array_ElementForWrite(&c, 0), varB);
    Release(c);

    GC_Collect();
    EXPECT_TRUE(IsLive(direct));
    EXPECT_TRUE(IsLive(viaOther));
    // A second run must walk into the arrays again: a mark left on them by the first run must not
    // make them look already visited.
    GC_Collect();
    EXPECT_TRUE(IsLive(direct));
    EXPECT_TRUE(IsLive(viaOther));

    // Unreachable cycles of arrays keep nothing alive.
    RValue undef = MakeKind(KIND_UNDEFINED);
    ValueAssign(varA, &undef);
    ValueAssign(varB, &undef);
    // Each cycle still holds references to its own arrays, so reference counting alone does not
    // free them. The collector must not take their continued existence as a reason to keep what
    // they contain.
    GC_Collect();
    EXPECT_FALSE(IsLive(direct));
    EXPECT_FALSE(IsLive(viaOther));
}

// Fills one structure of each kind, plus a list holding an array, with objects that nothing else
// refers to. No root enumerator mentions them, so they survive only if the collector walks the
// structure pools by itself.
TEST_F(GcCollector, EveryDataStructureKindIsARoot)
{
    struct Held {
        const char* name;
        int32_t type;
        int32_t index;
        std::vector<ZRObjectBase*> objects;
    };
    std::vector<Held> held;

    auto obj = [](ZRObjectBase* o) { return ObjectValue(o); };

    {
        // Maps and lists are set up in two steps, first a slot and then the structure stored in
        // it; the other kinds below are made by a single call that returns the index.
        Held h{"map key and value", DS_TYPE_MAP, DsMapAllocSlot(), {NewPlain(), NewPlain()}};
        auto* map = new CDS_Map();
        RValue k = obj(h.objects[0]), v = obj(h.objects[1]);
        map->Add(&k, &v);
        DsMapStoreSlot(h.index, map);
        held.push_back(h);
    }
    {
        Held h{"list item", DS_TYPE_LIST, DsListAllocSlot(), {NewPlain()}};
        auto* list = new CDS_List();
        RValue v = obj(h.objects[0]);
        list->Add(&v);
        DsListStoreSlot(h.index, list);
        held.push_back(h);
    }
    {
        Held h{"stack item", DS_TYPE_STACK, DsStackCreate(), {NewPlain()}};
        RValue v = obj(h.objects[0]);
        DsStackGet(h.index)->Push(&v);
        held.push_back(h);
    }
    {
        Held h{"queue item", DS_TYPE_QUEUE, DsQueuePoolCreate(), {NewPlain()}};
        RValue v = obj(h.objects[0]);
        DsQueueGet(h.index)->Enqueue(&v);
        held.push_back(h);
    }
    {
        Held h{"grid cell", DS_TYPE_GRID, DsGridCreate(3, 2), {NewPlain()}};
        RValue v = obj(h.objects[0]);
        // Cell 2, 1 is the last one of a 3 by 2 grid, so a walk that stopped a column or a row
        // short would lose the object.
        DsGrid_SetCell(DsGridGet(h.index), 2, 1, &v);
        held.push_back(h);
    }
    {
        Held h{"priority value and priority", DS_TYPE_PRIORITY, DsPriorityPoolCreate(), {NewPlain(), NewPlain()}};
        // The priority is a value like any other here and may hold an object, so both halves of
        // the entry have to be marked.
        RValue v = obj(h.objects[0]), p = obj(h.objects[1]);
        DsPriorityGet(h.index)->Add(&v, &p);
        held.push_back(h);
    }
    {
        // An object reached only through an array stored in a list.
        Held h{"array in a list", DS_TYPE_LIST, DsListAllocSlot(), {NewPlain()}};
        auto* list = new CDS_List();
        RValue arr = MakeKind(KIND_UNDEFINED);
        RValue v = obj(h.objects[0]);
        ValueAssign(Array_ElementForWrite(&arr, 4), &v);
        list->Add(&arr);
        // The list holds its own reference to the array by now, so the list alone keeps it in
        // existence.
        Release(arr);
        DsListStoreSlot(h.index, list);
        held.push_back(h);
    }
    // Done before the first check, so TearDown destroys the structures even when the test stops
    // early.
    for (const Held& h : held) Track(h.type, h.index);

    GC_Collect();
    for (const Held& h : held) {
        SCOPED_TRACE(h.name);
        for (ZRObjectBase* o : h.objects) EXPECT_TRUE(IsLive(o));
    }

    // Once a structure is destroyed its objects go at the next collection.
    for (const Held& h : held) EXPECT_EQ(DsPoolDestroy(h.type, h.index), DS_DESTROYED);
    GC_Collect();
    for (const Held& h : held) {
        SCOPED_TRACE(h.name);
        for (ZRObjectBase* o : h.objects) EXPECT_FALSE(IsLive(o));
    }
}

TEST_F(GcCollector, MarkingClearsTheDisposedFlag)
{
    ZRObjectBase* o = NewPlain();
    // Set by hand on an object that stays linked to the global object, so that marking has a bit
    // to take off.
    o->m_flags |= OBJECT_FLAG_DISPOSED;
    Link(g_testGlobal, 100012, o);
    GC_Collect();
    EXPECT_TRUE(IsLive(o));
    EXPECT_EQ(o->m_flags & OBJECT_FLAG_DISPOSED, 0);
    EXPECT_EQ(o->m_markStamp, g_GCCurrentStamp);
}

TEST_F(GcCollector, DisposeRunsOnceAndObjectsItMakesSurviveThatSweep)
{
    g_pObjectDispose = &RecordDispose;
    // Enough objects made inside "dispose" to grow the object table while
    // the sweep walks it.
    const int32_t capacityBefore = GetObjectTable().capacity;
    // As many new objects as the table has entries cannot fit, because the global object already
    // occupies one: a table of 64 entries has at most 63 free for 64 new objects. The growth is
    // therefore certain whatever the starting capacity.
    g_disposeCreates = capacityBefore;
    ZRObjectBase* doomed = NewPlain();

    GC_Collect();
    EXPECT_GT(GetObjectTable().capacity, capacityBefore);
    ASSERT_EQ(g_disposed.size(), 1u);
    EXPECT_EQ(g_disposed[0], doomed);
    EXPECT_FALSE(IsLive(doomed));
    ASSERT_FALSE(g_createdInDispose.empty());
    // They were made after marking had finished and carry no link from a root, so the sweep has to
    // spare them for being new.
    for (ZRObjectBase* o : g_createdInDispose) EXPECT_TRUE(IsLive(o));

    // Nothing refers to them: the next collection frees them (their own
    // "dispose" calls make nothing more).
    g_disposeCreates = 0;
    std::vector<ZRObjectBase*> made = g_createdInDispose;
    GC_Collect();
    for (ZRObjectBase* o : made) EXPECT_FALSE(IsLive(o));
    // One call for doomed and one for each object it made; a second call for any of them would
    // make the total too large.
    EXPECT_EQ(g_disposed.size(), 1u + made.size());
}

TEST_F(GcCollector, LongChainsDoNotExhaustTheStack)
{
    constexpr int kLength = 100000;
    ZRObjectBase* prev = g_testGlobal;
    ZRObjectBase* last = nullptr;
    for (int i = 0; i < kLength; ++i) {
        ZRObjectBase* o = NewPlain();
        // Links alternate between prototype and variable, so neither path may be followed by one
        // nested call per object. With 100000 objects, recursion on either would go tens of
        // thousands of calls deep.
        if (i % 2 == 0) {
            prev->m_pPrototype = o;
        } else {
            Link(prev, 100013, o);
        }
        prev = o;
        last = o;
    }
    GC_Collect();
    EXPECT_TRUE(IsLive(last));
    // The first link, made at i = 0, is the global object's prototype, so clearing this one
    // pointer cuts off the whole chain.
    g_testGlobal->m_pPrototype = nullptr;
    GC_Collect();
    EXPECT_FALSE(IsLive(last));
}

TEST_F(GcCollector, DisabledCollectorDoesNothing)
{
    ZRObjectBase* lonely = NewPlain();
    g_GCEnabled = false;
    const uint32_t stamp = g_GCCurrentStamp;
    GC_Collect();
    // An unchanged stamp shows that the call did not even begin a collection.
    EXPECT_EQ(g_GCCurrentStamp, stamp);
    EXPECT_TRUE(IsLive(lonely));
    GC_SetFreeAllResetHook(&CountReset);
    g_resetHookCalls = 0;
    // Freeing everything obeys the same switch, and it must leave the reset hook uncalled as well
    // as the objects untouched.
    GC_FreeAllObjects();
    EXPECT_TRUE(IsLive(lonely));
    EXPECT_EQ(g_resetHookCalls, 0);
}

TEST_F(GcCollector, FreeAllReleasesEveryObjectWithoutFinalisers)
{
    g_pObjectDispose = &RecordDispose;
    GC_SetFreeAllResetHook(&CountReset);
    g_resetHookCalls = 0;
    ZRObjectBase* a = NewPlain();
    Link(g_testGlobal, 100014, a);
    // Puts an object made with new in the table next to those from AllocateObject, so that both
    // sorts go through the release.
    auto* fn = new CScriptRef(0, KIND_UNSET);
    (void)fn;

    GC_FreeAllObjects();
    EXPECT_EQ(GetObjectTable().count, 0);
    EXPECT_FALSE(IsLive(a));
    EXPECT_FALSE(IsLive(g_testGlobal));
    EXPECT_TRUE(g_disposed.empty());
    EXPECT_EQ(g_resetHookCalls, 1);
    // The hook copied the switch while it ran: finalisers are off during the release and, as the
    // next check shows, on again afterwards.
    EXPECT_FALSE(g_finalisersDuringReset);
    EXPECT_TRUE(g_GCFinalisersEnabled);
    // Everything went, including other tests' objects.
    g_preexisting.clear();
}

// The release at the game's end: every object goes, the global object and
// scope are forgotten (they went with the table), and the temporary root
// stack is empty.
TEST_F(GcCollector, ReleaseForgetsTheGlobalObjectAndTheRootStack)
{
    g_pGlobalObject = g_pGlobalScope = g_testGlobal;
    // These two are rooted on purpose: the release takes objects still on the temporary root stack
    // as well.
    GCRoots_Push(NewPlain());
    GCRoots_Push(NewPlain());
    GC_Release();
    EXPECT_FALSE(IsLive(g_testGlobal));
    EXPECT_EQ(g_pGlobalObject, nullptr);
    EXPECT_EQ(g_pGlobalScope, nullptr);
    EXPECT_EQ(GCRoots_Count(), 0);
    EXPECT_EQ(GCRoots_Top(), nullptr);
    GCRoots_Push(NewPlain());
    EXPECT_EQ(GCRoots_Count(), 1) << "the stack grows again after the release";
    // The older objects went with the release, so their pointers must not reach the set of objects
    // TearDown keeps.
    g_preexisting.clear();
}

}  // namespace
