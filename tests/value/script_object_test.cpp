/*
 * Tests the life of script objects: allocation and registration in the object table, variables
 * kept in slot arrays or in maps of pooled cells, the typed property adders, and freeing, which
 * recycles, deletes or merely unregisters an object depending on its kind. The fixture empties the
 * free list around each test and frees what Make returned, so a test that frees such an object
 * itself must call Forget. The object table, the cell pool and the collector's switches are shared
 * by the whole process; tests therefore compare counts with values taken beforehand and put
 * changed globals back. Reference counts on strings show whether values were copied and released
 * exactly once.
 */
#include "value/script_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "value/chash.h"
#include "value/garbage_collector.h"
#include "value/rvalue.h"
#include "value/variable_map.h"
#include "helpers/fresh_process.h"

namespace {

// The string starts with one reference, owned by the caller, who drops it with Release. The
// reference counts expected in the tests include this one.
RValue MakeString(const char* text)
{
    return RValue_String(text);
}

// The value is set to undefined afterwards, so it keeps no pointer to a string that may be gone.
void Release(RValue& v)
{
    if (RValue_NeedsFree(v)) RValue_Free(&v);
    RValue_SetUndefined(&v);
}

// Starts each test with an empty free list, so that allocations are fresh
// objects unless the test freed one itself.
class ScriptObjectTest : public ::testing::Test {
protected:
    // The dispose hook and the finaliser switch are globals that some tests change, so they are
    // set here as well as in TearDown.
    void SetUp() override
    {
        FreeObjectFreeList();
        g_pObjectDispose = nullptr;
        g_GCFinalisersEnabled = true;
    }
    void TearDown() override
    {
        // Freed plain objects land on the free list, so this loop must run before the list is
        // emptied.
        for (ZRObjectBase* obj : m_made) FreeObject(obj);
        FreeObjectFreeList();
        g_pObjectDispose = nullptr;
        g_GCFinalisersEnabled = true;
    }
    // Here kind is the default kind of the object's variables, not the kind of object; allocate
    // decides whether the slot array is created at once.
    ZRObjectBase* Make(uint32_t slots, uint32_t kind, bool allocate)
    {
        ZRObjectBase* obj = AllocateObject(slots, kind, allocate);
        m_made.push_back(obj);
        return obj;
    }
    // Call this before freeing an object by hand. Otherwise TearDown frees it again, and if it was
    // recycled in between, the list holds the same pointer twice.
    void Forget(ZRObjectBase* obj) { m_made.erase(std::remove(m_made.begin(), m_made.end(), obj), m_made.end()); }

    std::vector<ZRObjectBase*> m_made;
};

// Shared by the tests that install RecordDispose, so each clears it before counting calls.
std::vector<ZRObjectBase*> s_disposed;
void RecordDispose(ZRObjectBase* obj) { s_disposed.push_back(obj); }

}  // namespace

TEST_F(ScriptObjectTest, NewObjectFields)
{
    // A stamp other than zero shows that both stamps are copied from the collector and not just
    // zero-filled.
    g_GCCurrentStamp = 41;
    ZRObjectBase* obj = Make(12, KIND_UNSET, false);
    // Without allocation the count and capacity are still recorded as 12 while the array stays
    // null, so a count alone does not prove that slots exist.
    EXPECT_EQ(obj->m_slots, nullptr);
    EXPECT_EQ(obj->m_pVariableMap, nullptr);
    EXPECT_EQ(obj->m_slotCount, 12u);
    EXPECT_EQ(obj->m_slotCapacity, 12u);
    EXPECT_EQ(obj->m_kind, OBJECT_KIND_PLAIN);
    EXPECT_EQ(obj->m_flags, OBJECT_FLAG_EXTENSIBLE);
    EXPECT_TRUE(IsExtensible(obj));
    EXPECT_EQ(obj->m_defaultKind, KIND_UNSET);
    EXPECT_EQ(obj->m_markStamp, 41u);
    EXPECT_EQ(obj->m_creationStamp, 41u);
    EXPECT_EQ(obj->m_generation, 0);
    EXPECT_EQ(obj->m_printStamp, 0u);
    EXPECT_EQ(obj->m_pPrototype, nullptr);
    EXPECT_EQ(obj->m_pClassName, nullptr);
    EXPECT_EQ(obj->m_getOwnProperty, nullptr);
    ObjectTable& t = GetObjectTable();
    // The index is used to read the table on the next line, so a negative one must stop the test
    // here.
    ASSERT_GE(obj->m_tableIndex, 0);
    EXPECT_EQ(t.entries[obj->m_tableIndex], obj);
    g_GCCurrentStamp = 0;
}

TEST_F(ScriptObjectTest, SlotArraysTakeTheDefaultKind)
{
    struct Case {
        uint32_t defaultKind;
        uint32_t slotKind;
    };
    const Case cases[] = {
        {KIND_UNSET, KIND_UNSET},
        {KIND_REAL, KIND_REAL},
        {KIND_NULL, KIND_NULL},
        // Slots of an object whose variables default to undefined read as
        // undefined, not as the real 0 of a zero-filled slot.
        {KIND_UNDEFINED, KIND_UNDEFINED},
    };
    for (const Case& c : cases) {
        ZRObjectBase* obj = Make(5, c.defaultKind, true);
        ASSERT_NE(obj->m_slots, nullptr);
        EXPECT_EQ(obj->m_slotCapacity, 5u);
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(obj->m_slots[i].kind, c.slotKind) << c.defaultKind;
            EXPECT_EQ(obj->m_slots[i].v64, 0);
            EXPECT_EQ(obj->m_slots[i].flags, 0u);
        }
        // A slot array alone does not bring a map into being; the map is made only when a variable
        // needs it.
        EXPECT_EQ(obj->m_pVariableMap, nullptr);
    }
}

TEST_F(ScriptObjectTest, VariablesCreatedOnDemandTakeTheDefaultKind)
{
    for (uint32_t kind : {KIND_UNSET, KIND_UNDEFINED, KIND_REAL}) {
        ZRObjectBase* obj = Make(0, kind, false);
        // The object has no slots, so this id must go to the map, which the first access creates
        // with a capacity of 8.
        RValue* v = obj->GetVariableRef(100003);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->kind, kind);
        EXPECT_EQ(v->v64, 0);
        ASSERT_NE(obj->m_pVariableMap, nullptr);
        EXPECT_EQ(obj->m_pVariableMap->m_capacity, 8);
        EXPECT_EQ(obj->m_pVariableMap->m_count, 1);
        // The same id finds the same cell, through either entry point.
        EXPECT_EQ(obj->FindOrCreateVar(100003), v);
        EXPECT_EQ(obj->m_pVariableMap->m_count, 1);
    }
}

TEST_F(ScriptObjectTest, VariablePointersSurviveMapGrowth)
{
    // Callers may hold the pointers that GetVariableRef returns. Growing the map may move its
    // entries but never the value cells themselves, so each pointer taken early must still be the
    // one found after all 200 insertions.
    ZRObjectBase* obj = Make(0, KIND_UNSET, false);
    std::vector<RValue*> refs;
    for (int32_t id = 0; id < 200; ++id) {
        RValue* v = obj->GetVariableRef(id);
        v->kind = KIND_REAL;
        v->val = id * 0.5;
        refs.push_back(v);
    }
    // 200 entries would fit in 256, so 512 means that the map grows before it is full.
    EXPECT_EQ(obj->m_pVariableMap->m_capacity, 512);
    for (int32_t id = 0; id < 200; ++id) {
        EXPECT_EQ(obj->GetVariableRef(id), refs[id]);
        EXPECT_EQ(refs[id]->val, id * 0.5);
    }
}

TEST_F(ScriptObjectTest, CellsComeFromThePoolAndGoBackWithTheObject)
{
    ZRObjectBase* obj = Make(0, KIND_UNSET, false);
    obj->GetVariableRef(0);  // the pool has a block from here on
    int32_t used = ValueCellPool_UsedCount();
    int32_t free = ValueCellPool_FreeCount();
    for (int32_t id = 1; id <= 10; ++id) obj->GetVariableRef(id);
    // Ids 1 to 10 take one cell each; the cell of id 0 is already part of the starting count.
    EXPECT_EQ(ValueCellPool_UsedCount(), used + 10);
    EXPECT_EQ(ValueCellPool_FreeCount(), free - 10);
    Forget(obj);
    FreeObject(obj);
    // Freeing returns all eleven cells, ids 0 to 10, which leaves one fewer in use than the
    // starting count that included id 0.
    EXPECT_EQ(ValueCellPool_UsedCount(), used - 1);
    EXPECT_EQ(ValueCellPool_FreeCount(), free + 1);
    // A cell that no block holds is ignored.
    RValue stray = {};
    ValueCellPool_Free(&stray);
    EXPECT_EQ(ValueCellPool_UsedCount(), used - 1);
}

TEST_F(ScriptObjectTest, FreedPlainObjectsAreReleasedAndRecycled)
{
    ObjectTable& t = GetObjectTable();
    ZRObjectBase* obj = Make(3, KIND_UNSET, true);
    int32_t index = obj->m_tableIndex;
    int32_t count = t.count;

    RValue text = MakeString("held elsewhere too");
    ValueCopy(&obj->m_slots[1], &text);
    ValueCopy(obj->GetVariableRef(100000), &text);
    // One reference each for text itself, slot 1 and the variable in the map.
    EXPECT_EQ(text.pRefString->refCount, 3);
    // A bare constructor does not register the object, so this local leaves the table count alone.
    // It serves only as a prototype pointer that freeing must clear.
    ZRObjectBase proto(0, KIND_UNSET);
    obj->m_pPrototype = &proto;
    obj->m_pClassName = "Object";

    Forget(obj);
    FreeObject(obj);
    EXPECT_EQ(text.pRefString->refCount, 1);
    EXPECT_EQ(t.entries[index], nullptr);
    EXPECT_EQ(t.count, count - 1);
    // An entry below this one may already have been free, so the lowest free index need not be
    // equal to it.
    EXPECT_LE(t.lowestFree, index);
    // Reading the object after FreeObject is valid only because a plain object goes to the free
    // list with its memory intact.
    EXPECT_EQ(obj->m_tableIndex, -1);
    EXPECT_EQ(obj->m_slots, nullptr);
    EXPECT_EQ(obj->m_slotCount, 0u);
    EXPECT_EQ(obj->m_slotCapacity, 0u);
    EXPECT_EQ(obj->m_pVariableMap, nullptr);
    EXPECT_EQ(obj->m_pPrototype, nullptr);
    EXPECT_EQ(obj->m_pClassName, nullptr);

    // The next allocation takes it back, as a fresh plain object.
    obj->m_flags = 0;
    // Flags and kind are spoiled on purpose, so that the checks below prove that allocation sets
    // them again instead of finding old values.
    obj->m_kind = OBJECT_KIND_ACCESSOR;
    ZRObjectBase* again = Make(4, KIND_UNDEFINED, true);
    // SetUp emptied the free list and only this object was freed since, so the next allocation
    // must return it.
    EXPECT_EQ(again, obj);
    EXPECT_EQ(again->m_kind, OBJECT_KIND_PLAIN);
    EXPECT_EQ(again->m_flags, OBJECT_FLAG_EXTENSIBLE);
    EXPECT_EQ(again->m_slotCount, 4u);
    EXPECT_EQ(again->m_slotCapacity, 4u);
    EXPECT_EQ(again->m_defaultKind, KIND_UNDEFINED);
    ASSERT_NE(again->m_slots, nullptr);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(again->m_slots[i].kind, KIND_UNDEFINED);
    EXPECT_GE(again->m_tableIndex, 0);
    EXPECT_EQ(t.entries[again->m_tableIndex], again);
    Release(text);
}

TEST_F(ScriptObjectTest, ReleaseCoversSlotsPastTheCount)
{
    // An element store whose count was lowered still holds values up to its
    // capacity; releasing the object must drop them too.
    ZRObjectBase* obj = Make(4, KIND_UNDEFINED, true);
    RValue text = MakeString("beyond the count");
    ValueCopy(&obj->m_slots[3], &text);
    // Slot 3 now lies past the count of 1 but inside the capacity of 4, so a release loop that
    // stopped at the count would leak the string.
    obj->m_slotCount = 1;
    ReleaseObjectContents(obj);
    EXPECT_EQ(text.pRefString->refCount, 1);
    EXPECT_EQ(obj->m_slots, nullptr);
    Release(text);
}

TEST_F(ScriptObjectTest, RegistrationReusesTheLowestFreedEntry)
{
    ObjectTable& t = GetObjectTable();
    ZRObjectBase* a = Make(0, KIND_UNSET, false);
    ZRObjectBase* b = Make(0, KIND_UNSET, false);
    ZRObjectBase* c = Make(0, KIND_UNSET, false);
    // Freeing sets an object's table index to -1, so the indexes are saved first.
    int32_t ia = a->m_tableIndex, ic = c->m_tableIndex;
    Forget(a);
    Forget(c);
    FreeObject(c);
    FreeObject(a);
    // The order in which the two were freed must not matter; the smaller index wins.
    EXPECT_EQ(t.lowestFree, std::min(ia, ic));
    // With the free list empty, d is a new object, and its index can come only from the table's
    // search for a free entry.
    FreeObjectFreeList();
    ZRObjectBase* d = Make(0, KIND_UNSET, false);
    EXPECT_EQ(d->m_tableIndex, std::min(ia, ic));
    EXPECT_EQ(t.entries[b->m_tableIndex], b);
}

TEST_F(ScriptObjectTest, ObjectTableGrowsByHalfWhenFull)
{
    // The table's first size shows only before anything used it (it never
    // shrinks): a fresh process.
    RunInFreshProcess([&] {
        ObjectTable& t = GetObjectTable();
        EXPECT_EQ(t.count, 0);
        EXPECT_EQ(t.capacity, 128);
        while (t.count < t.capacity) Make(0, KIND_UNSET, false);
        int32_t capacity = t.capacity;
        ZRObjectBase* extra = Make(0, KIND_UNSET, false);
        // The 129th object makes the full table of 128 entries grow to 192.
        EXPECT_EQ(t.capacity, capacity * 3 / 2);
        EXPECT_EQ(t.entries[extra->m_tableIndex], extra);
        // Nothing was freed, so the entries fill from 0 and those from 129 to 191 must be null.
        // Growing has to clear the added part, because the table is scanned up to its capacity.
        for (int32_t i = t.count; i < t.capacity; ++i) EXPECT_EQ(t.entries[i], nullptr);
        int32_t registered = 0;
        for (int32_t i = 0; i < t.capacity; ++i) registered += t.entries[i] != nullptr;
        EXPECT_EQ(registered, t.count);
    });
}

TEST_F(ScriptObjectTest, FunctionObjectsAreDeletedNotRecycled)
{
    ObjectTable& t = GetObjectTable();
    int32_t count = t.count;
    // Unlike a plain object's constructor, this one registers the object itself, as the table
    // count below shows.
    auto* fn = new CScriptRef(4, KIND_UNSET);
    EXPECT_EQ(fn->m_kind, OBJECT_KIND_FUNCTION);
    EXPECT_EQ(fn->m_capturedScope.kind, KIND_UNSET);
    EXPECT_EQ(fn->m_boundSelf.kind, KIND_UNSET);
    EXPECT_EQ(fn->m_pScript, nullptr);
    EXPECT_EQ(fn->m_pNative, nullptr);
    EXPECT_EQ(fn->m_pConstruct, nullptr);
    EXPECT_EQ(fn->m_pHasInstance, nullptr);
    EXPECT_EQ(fn->m_slots, nullptr);
    ASSERT_GE(fn->m_tableIndex, 0);
    EXPECT_EQ(t.entries[fn->m_tableIndex], fn);
    EXPECT_EQ(t.count, count + 1);
    // Saved now, because the function object is gone after FreeObject and its fields cannot be
    // read.
    int32_t index = fn->m_tableIndex;
    RValue text = MakeString("captured");
    ValueCopy(fn->GetVariableRef(3), &text);

    FreeObject(fn);  // deleted; ASan reports any later use
    EXPECT_EQ(t.entries[index], nullptr);
    EXPECT_EQ(t.count, count);
    EXPECT_EQ(text.pRefString->refCount, 1);
    ZRObjectBase* next = Make(0, KIND_UNSET, false);
    EXPECT_NE(next, static_cast<ZRObjectBase*>(fn));
    Release(text);
}

// Four rows change one condition at a time: the hook runs for a plain object without slots while
// finalisers are on, and a slot array, the switch turned off or another kind each prevents it.
TEST_F(ScriptObjectTest, DisposeRunsOnlyForPlainObjectsWithoutSlotsWhileEnabled)
{
    struct Case {
        const char* what;
        int32_t kind;
        bool slots;
        bool finalisers;
        bool called;
    };
    const Case cases[] = {
        {"plain", OBJECT_KIND_PLAIN, false, true, true},
        {"plain with slot array", OBJECT_KIND_PLAIN, true, true, false},
        {"finalisers disabled", OBJECT_KIND_PLAIN, false, false, false},
        {"accessor pair", OBJECT_KIND_ACCESSOR, false, true, false},
    };
    g_pObjectDispose = &RecordDispose;
    for (const Case& c : cases) {
        s_disposed.clear();
        // Allocated without Make, since the loop frees the object itself and TearDown must not do
        // so again.
        ZRObjectBase* obj = AllocateObject(2, KIND_UNSET, c.slots);
        // AllocateObject makes plain objects, so another kind has to be set afterwards.
        obj->m_kind = c.kind;
        g_GCFinalisersEnabled = c.finalisers;
        FreeObject(obj);
        // Turned back on at once, so that a row with finalisers off does not affect the next one.
        g_GCFinalisersEnabled = true;
        if (c.called) {
            // Comparing whole vectors also proves that the hook ran exactly once.
            EXPECT_EQ(s_disposed, std::vector<ZRObjectBase*>{obj}) << c.what;
        } else {
            EXPECT_TRUE(s_disposed.empty()) << c.what;
        }
    }
}

// The release at the game's end takes the global object out of the table
// without its "dispose" method and forgets it, and the recycled objects go;
// the next game's global object is a new one.
TEST_F(ScriptObjectTest, ReleasingTheGlobalObjectForgetsIt)
{
    // Both globals are put back at the end, because ReleaseGlobalObject leaves them null.
    ZRObjectBase* const savedGlobal = g_pGlobalObject;
    ZRObjectBase* const savedScope = g_pGlobalScope;
    ZRObjectBase* global = AllocateObject(0, KIND_UNSET, false);
    const int32_t index = global->m_tableIndex;
    ASSERT_GE(index, 0);
    g_pGlobalObject = g_pGlobalScope = global;
    g_pObjectDispose = &RecordDispose;
    s_disposed.clear();
    ReleaseGlobalObject();
    EXPECT_EQ(g_pGlobalObject, nullptr);
    EXPECT_EQ(g_pGlobalScope, nullptr);
    EXPECT_EQ(GetObjectTable().entries[index], nullptr);
    // This is a plain object without slots and the hook is installed, so an ordinary free would
    // have called it. The release must hold finalisers off for its duration and then turn them on
    // again, which the next check covers.
    EXPECT_TRUE(s_disposed.empty());
    EXPECT_TRUE(g_GCFinalisersEnabled);
    ReleaseGlobalObject();  // nothing left to release
    EXPECT_EQ(g_pGlobalObject, nullptr);
    g_pGlobalObject = savedGlobal;
    g_pGlobalScope = savedScope;
}

TEST_F(ScriptObjectTest, FreeingAnInstanceOnlyTakesItOutOfTheTable)
{
    // Instances belong to their room: the collector's free must neither
    // recycle nor release one.
    struct FakeInstance : ZRObjectBase {
        FakeInstance() : ZRObjectBase(0, KIND_UNSET)
        {
            m_kind = OBJECT_KIND_INSTANCE;
            // The base constructor does not register, so the fake instance enters the table here,
            // once its kind is set.
            ObjectTable_Register(this);
        }
    };
    ObjectTable& t = GetObjectTable();
    int32_t count = t.count;
    auto* inst = new FakeInstance();
    inst->GetVariableRef(100001)->kind = KIND_REAL;
    EXPECT_EQ(t.count, count + 1);
    FreeObject(inst);
    EXPECT_EQ(t.count, count);
    EXPECT_EQ(inst->m_tableIndex, -1);
    // Only the table entry is gone: the map and the value stored in it must still be usable, since
    // the owner deletes the instance later.
    ASSERT_NE(inst->m_pVariableMap, nullptr);
    EXPECT_EQ(inst->GetVariableRef(100001)->kind, KIND_REAL);
    ZRObjectBase* next = Make(0, KIND_UNSET, false);
    EXPECT_NE(next, static_cast<ZRObjectBase*>(inst));
    delete inst;
}

TEST_F(ScriptObjectTest, DeletingARegisteredObjectClearsItsTableEntry)
{
    ObjectTable& t = GetObjectTable();
    int32_t count = t.count;
    // Not made through Make, because the test deletes the object directly and TearDown would then
    // free a dangling pointer.
    ZRObjectBase* obj = AllocateObject(0, KIND_UNSET, false);
    int32_t index = obj->m_tableIndex;
    // Plain delete bypasses FreeObject, so the destructor itself has to clear the entry; otherwise
    // the collector would find a pointer to freed memory.
    delete obj;
    EXPECT_EQ(t.entries[index], nullptr);
    EXPECT_EQ(t.count, count);
}

TEST_F(ScriptObjectTest, TypedAddersStoreKindPayloadAndFlags)
{
    ZRObjectBase* obj = Make(0, KIND_UNSET, false);
    ZRObjectBase* target = Make(0, KIND_UNSET, false);
    int marker = 0;
    // The flags vary from call to call, so an adder that dropped them or used a fixed value would
    // fail its row in the table below.
    AddObjectProperty(obj, "o_prop", target, 7);
    AddBoolProperty(obj, "b_true", true, 6);
    AddBoolProperty(obj, "b_false", false, 0);
    AddIntProperty(obj, "i_prop", -12, 1);
    AddRealProperty(obj, "r_prop", 2.5, 2);
    // The value needs more than 32 bits, so any narrowing on the way would show.
    AddInt64Property(obj, "l_prop", INT64_C(0x123456789), 4);
    AddStringProperty(obj, "s_prop", "text", 5);
    AddPointerProperty(obj, "p_prop", &marker, 3);
    AddNullProperty(obj, "n_prop", 7);

    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t flags;
    };
    // An integer property is stored as a real, so i_prop is expected as KIND_REAL; only the 64-bit
    // adder keeps an integer kind.
    const Case cases[] = {
        {"o_prop", KIND_OBJECT, 7}, {"b_true", KIND_BOOL, 6},  {"b_false", KIND_BOOL, 0},
        {"i_prop", KIND_REAL, 1},   {"r_prop", KIND_REAL, 2},  {"l_prop", KIND_INT64, 4},
        {"s_prop", KIND_STRING, 5}, {"p_prop", KIND_PTR, 3},   {"n_prop", KIND_NULL, 7},
    };
    for (const Case& c : cases) {
        RValue* v = FindVariableByName(obj, c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->kind, c.kind) << c.name;
        EXPECT_EQ(v->flags, c.flags) << c.name;
        EXPECT_TRUE(HasOwnVariable(obj, c.name)) << c.name;
    }
    EXPECT_EQ(FindVariableByName(obj, "o_prop")->pObj, target);
    EXPECT_EQ(FindVariableByName(obj, "b_true")->val, 1.0);
    EXPECT_EQ(FindVariableByName(obj, "b_false")->val, 0.0);
    EXPECT_EQ(FindVariableByName(obj, "i_prop")->val, -12.0);
    EXPECT_EQ(FindVariableByName(obj, "r_prop")->val, 2.5);
    EXPECT_EQ(FindVariableByName(obj, "l_prop")->v64, INT64_C(0x123456789));
    EXPECT_STREQ(RValue_StringText(*FindVariableByName(obj, "s_prop")), "text");
    EXPECT_EQ(FindVariableByName(obj, "p_prop")->ptr, &marker);
    EXPECT_EQ(FindVariableByName(obj, "n_prop")->v64, 0);

    // Replacing a string releases the old one.
    RValue keep;
    ValueCopy(&keep, FindVariableByName(obj, "s_prop"));
    // One reference belongs to the property and one to keep, which lets the test watch the string
    // after the property lets go of it.
    EXPECT_EQ(keep.pRefString->refCount, 2);
    AddRealProperty(obj, "s_prop", 1.0, 7);
    EXPECT_EQ(keep.pRefString->refCount, 1);
    Release(keep);

    // A string added from the text of the string it replaces.
    AddStringProperty(obj, "s2_prop", "same text again", 7);
    // The source text belongs to the string being replaced, so the new string must be built before
    // the old one is released.
    AddStringProperty(obj, "s2_prop", RValue_StringText(*FindVariableByName(obj, "s2_prop")), 1);
    EXPECT_STREQ(RValue_StringText(*FindVariableByName(obj, "s2_prop")), "same text again");
    EXPECT_EQ(FindVariableByName(obj, "s2_prop")->flags, 1u);
}

TEST_F(ScriptObjectTest, AddValuePropertyCopiesByTheCopyRule)
{
    ZRObjectBase* obj = Make(0, KIND_UNSET, false);
    RValue text = MakeString("shared");
    // The source carries flags 1 and the property is added with 6, so the check below shows that
    // the argument decides and the value's own flags are not carried over.
    text.flags = 1;
    AddValueProperty(obj, "v_prop", &text, 6);
    RValue* v = FindVariableByName(obj, "v_prop");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, KIND_STRING);
    EXPECT_EQ(v->pRefString, text.pRefString);
    EXPECT_EQ(v->flags, 6u);
    EXPECT_EQ(text.pRefString->refCount, 2);
    // Adding a property from its own value keeps it intact.
    AddValueProperty(obj, "v_prop", v, 5);
    EXPECT_EQ(v->pRefString, text.pRefString);
    EXPECT_EQ(v->flags, 5u);
    EXPECT_EQ(text.pRefString->refCount, 2);

    // The object is held on the temporary root stack only for the call.
    bool wasEnabled = g_GCEnabled;
    // The root stack ignores pushes while the collector is off, so it is turned on to make the
    // balance check mean something.
    g_GCEnabled = true;
    int32_t roots = GCRoots_Count();
    AddValueProperty(obj, "v2_prop", &text, 0);
    EXPECT_EQ(GCRoots_Count(), roots);
    g_GCEnabled = wasEnabled;
    Release(text);
}

TEST_F(ScriptObjectTest, AddersLeaveANonExtensibleObjectUnchanged)
{
    ZRObjectBase* obj = Make(0, KIND_UNSET, false);
    obj->m_flags &= static_cast<uint8_t>(~OBJECT_FLAG_EXTENSIBLE);
    EXPECT_FALSE(IsExtensible(obj));
    RValue text = MakeString("x");
    AddObjectProperty(obj, "ne_o", obj, 7);
    AddBoolProperty(obj, "ne_b", true, 7);
    AddIntProperty(obj, "ne_i", 1, 7);
    AddRealProperty(obj, "ne_r", 1.0, 7);
    AddInt64Property(obj, "ne_l", 1, 7);
    AddStringProperty(obj, "ne_s", "x", 7);
    AddPointerProperty(obj, "ne_p", obj, 7);
    AddValueProperty(obj, "ne_v", &text, 7);
    AddNullProperty(obj, "ne_n", 7);
    // With no map created, the extensible check must come before any variable is looked up or
    // added.
    EXPECT_EQ(obj->m_pVariableMap, nullptr);
    // A refused value must not gain a reference, or the string would never be freed.
    EXPECT_EQ(text.pRefString->refCount, 1);
    Release(text);
}

TEST_F(ScriptObjectTest, LookupsByName)
{
    ZRObjectBase* obj = Make(0, KIND_UNSET, false);
    // Looking up an unknown name finds nothing and leaves the object as it was, without a map.
    EXPECT_EQ(FindVariableByName(obj, "never_registered_name"), nullptr);
    EXPECT_FALSE(HasOwnVariable(obj, "never_registered_name"));
    EXPECT_EQ(obj->m_pVariableMap, nullptr);

    RValue* v = FindOrAddVariableByName(obj, "lookup_name");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, KIND_UNSET);
    EXPECT_FALSE(HasOwnVariable(obj, "lookup_name"));  // present in the map but unset
    v->kind = KIND_REAL;
    v->val = 3.0;
    EXPECT_TRUE(HasOwnVariable(obj, "lookup_name"));
    EXPECT_EQ(FindVariableByName(obj, "lookup_name"), v);

    // An object with a slot array reads ids inside it from the slots and any
    // other id from its map.
    ZRObjectBase* dense = Make(400, KIND_UNDEFINED, true);
    // The id of this name must be below 400 for the variable to fall inside the slot array, which
    // the two pointer comparisons check.
    RValue* inSlots = FindOrAddVariableByName(dense, "lookup_name");
    EXPECT_GE(inSlots, dense->m_slots);
    EXPECT_LT(inSlots, dense->m_slots + 400);
    // One slot covers only id 0, so the variable for lookup_b has to be placed in the map.
    ZRObjectBase* small = Make(1, KIND_UNDEFINED, true);
    FindOrAddVariableByName(small, "lookup_a");
    RValue* beyond = FindOrAddVariableByName(small, "lookup_b");
    ASSERT_NE(beyond, nullptr);
    EXPECT_TRUE(beyond < small->m_slots || beyond >= small->m_slots + 1);
    EXPECT_NE(small->m_pVariableMap, nullptr);
}

TEST_F(ScriptObjectTest, CopyVariableMapCopiesEveryEntry)
{
    ZRObjectBase* src = Make(0, KIND_UNSET, false);
    ZRObjectBase* dst = Make(0, KIND_UNDEFINED, false);
    // A source without a map leaves the destination without one too, rather than giving it an
    // empty map.
    CopyVariableMap(dst, src);
    EXPECT_EQ(dst->m_pVariableMap, nullptr);

    RValue text = MakeString("copied");
    text.flags = 3;
    for (int32_t id = 0; id < 20; ++id) {
        RValue* v = src->GetVariableRef(id);
        v->kind = KIND_REAL;
        v->flags = 0;
        v->val = id;
    }
    // Replaces the real stored under id 7, so the copy also meets a value that is counted by
    // reference.
    ValueCopy(src->GetVariableRef(7), &text);
    src->GetVariableRef(50);  // present but unset

    CopyVariableMap(dst, src);
    ASSERT_NE(dst->m_pVariableMap, nullptr);
    // Ids 0 to 19 and the unset id 50 make 21 entries.
    EXPECT_EQ(dst->m_pVariableMap->m_count, 21);
    for (int32_t id = 0; id < 20; ++id) {
        RValue* from = src->GetVariableRef(id);
        RValue* to = dst->GetVariableRef(id);
        // The destination needs cells of its own; sharing them would let a write to one object
        // change the other and return the cells to the pool twice.
        EXPECT_NE(from, to);
        EXPECT_EQ(to->kind, from->kind);
        EXPECT_EQ(to->flags, from->flags);
        EXPECT_EQ(to->v64, from->v64);
    }
    // The destination's default kind is undefined, so unset here proves that the entry was copied
    // and not created by this very access.
    EXPECT_EQ(dst->GetVariableRef(50)->kind, KIND_UNSET);
    // One reference each for text, the source's entry and the copied entry.
    EXPECT_EQ(text.pRefString->refCount, 3);
    Release(text);
}

TEST(InstanceIdTable, HasFiveHundredAndTwelveBuckets)
{
    CHash<CInstanceBase>* t = GetInstanceIdTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->BucketCount(), 512);
    // Later calls must return the same table, because ids entered through one call are looked up
    // through another.
    EXPECT_EQ(GetInstanceIdTable(), t);
}

TEST(GCRoots, StackDoesNothingWhileTheCollectorIsDisabled)
{
    ZRObjectBase a(0, KIND_UNSET), b(0, KIND_UNSET);
    g_GCEnabled = false;
    GCRoots_Push(&a);
    EXPECT_EQ(GCRoots_Count(), 0);
    EXPECT_EQ(GCRoots_Top(), nullptr);
    // A pop while the collector is off must be as harmless as the ignored push, so that pairs of
    // calls stay balanced.
    GCRoots_Pop();
    EXPECT_EQ(GCRoots_Count(), 0);

    g_GCEnabled = true;
    GCRoots_Push(&a);
    GCRoots_Push(&b);
    GCRoots_Push(&a);
    // The count is 3: the push made while disabled was not stored, and a is held twice because
    // repeated objects are not merged.
    EXPECT_EQ(GCRoots_Count(), 3);
    EXPECT_EQ(GCRoots_Top(), &a);
    GCRoots_Pop();
    EXPECT_EQ(GCRoots_Top(), &b);
    GCRoots_Pop();
    GCRoots_Pop();
    // The fourth pop finds an empty stack and must leave the count at 0 instead of taking it
    // below.
    GCRoots_Pop();
    EXPECT_EQ(GCRoots_Count(), 0);
    EXPECT_EQ(GCRoots_Top(), nullptr);
    g_GCEnabled = false;
}
