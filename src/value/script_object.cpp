/*
 * Keeps the life cycle of script objects: allocation, registration in one table, storage of
 * variables, release and reuse. A variable id leads either to an entry of the object's dense slot
 * array or, outside it, to a pooled cell held by the object's map. Freeing takes an object out of
 * the table, empties it and, for plain objects, puts it on a free list from which the next
 * allocation is served. The by-name functions turn a name into an id first, and the typed adders
 * build on the same path but refuse objects that are not extensible. Table, pool and free list are
 * shared by the whole process without any locking here.
 */
#include "value/script_object.h"

#include <cstdlib>
#include <cstring>

#include "value/abi/variable_names.h"
#include "foundation/bucket.h"
#include "foundation/memory_manager.h"
#include "value/chash.h"
#include "value/garbage_collector.h"
#include "value/variable_map.h"

ObjectDisposeRoutine g_pObjectDispose = nullptr;
ZRObjectBase* g_pGlobalObject = nullptr;
ZRObjectBase* g_pGlobalScope = nullptr;
void (*g_pRegExpFree)(void* p) = &std::free;
void (*g_pRegExpStudyFree)(void* p) = &std::free;
char* (*g_pObjectCreationCallStack)() = nullptr;
CHash<CInstanceBase>* g_instanceIdTable = nullptr;

namespace {

constexpr uint32_t CELL_BLOCK_SIZE = 1048576;
constexpr int32_t OBJECT_TABLE_INITIAL = 128;
constexpr int32_t INSTANCE_ID_BUCKETS = 512;

CBucket<sizeof(RValue), CELL_BLOCK_SIZE, false> s_cellPool;
bool s_cellPoolReady = false;

// Linked through m_pNextFree. Objects on it are unregistered and emptied, so their m_tableIndex is
// -1 and they have neither slots nor a map.
ZRObjectBase* s_freeList = nullptr;

ObjectTable s_table = {nullptr, 0, 0, 0};

// Process exit: instances still held by id are deleted (last bucket first),
// then the object table's storage is freed.
struct ObjectModuleShutdown {
    ~ObjectModuleShutdown()
    {
        if (g_instanceIdTable != nullptr) {
            // Deleting an object still runs ObjectTable_Unregister, so the instances go before the
            // table's entries do.
            g_instanceIdTable->Clear(CHASH_DELETE);
            delete g_instanceIdTable;
            g_instanceIdTable = nullptr;
        }
        MM_FREE(s_table.entries);
        s_table = {nullptr, 0, 0, 0};
    }
};

ObjectTable& Table()
{
    // Built on first use, because registration may be asked for during static initialisation,
    // before s_startup has run.
    if (s_table.entries == nullptr && s_table.capacity == 0) {
        s_table.entries = static_cast<ZRObjectBase**>(MM_ALLOC_CLEAR(sizeof(ZRObjectBase*) * OBJECT_TABLE_INITIAL));
        s_table.capacity = OBJECT_TABLE_INITIAL;
        s_table.count = 0;
        s_table.lowestFree = 0;
    }
    return s_table;
}

// Made during static initialisation, so that the shutdown object is destroyed
// after everything constructed later.
struct ObjectModuleStartup {
    ObjectModuleStartup()
    {
        Table();
        GetInstanceIdTable();
        static ObjectModuleShutdown shutdown;
    }
} s_startup;

// Writes the kind alone; value and flags of each slot stay as they were.
void SetSlotKinds(RValue* slots, uint32_t count, uint32_t kind)
{
    for (uint32_t i = 0; i < count; ++i) slots[i].kind = kind;
}

void ReleaseValue(RValue* v)
{
    if (RValue_NeedsFree(*v)) RValue_Free(v);
    RValue_SetUndefined(v);
}

// Detaches the map first, so that a release that reaches back into the
// object finds it already empty.
void ReleaseMap(ZRObjectBase* obj)
{
    CHashMap* map = obj->m_pVariableMap;
    if (map == nullptr) return;
    obj->m_pVariableMap = nullptr;
    for (int32_t i = 0; i < map->m_capacity; ++i) {
        CHashMapEntry& e = map->m_elements[i];
        // A hash of 0 marks an empty entry, which has no cell to release.
        if (e.m_hash == 0) continue;
        // The value is released before its cell goes back, since the pool takes back only the
        // cell's memory and knows nothing of a string or other reference in it.
        ReleaseValue(e.m_pValue);
        ValueCellPool_Free(e.m_pValue);
    }
    delete map;
}

void ReleaseSlots(ZRObjectBase* obj)
{
    RValue* slots = obj->m_slots;
    // The capacity describes the allocation; slots past the count are
    // zero-filled or hold values a shrinking owner left behind.
    uint32_t n = obj->m_slotCapacity;
    // The fields are cleared before any value is released, so code reached from a release gets
    // null from DenseSlot instead of a slot in an array about to be freed.
    obj->m_slots = nullptr;
    obj->m_slotCount = 0;
    obj->m_slotCapacity = 0;
    if (slots == nullptr) return;
    for (uint32_t i = 0; i < n; ++i) ReleaseValue(&slots[i]);
    MM_FREE(slots);
}

void ReleaseRegExp(ZRObjectBase* obj)
{
    if (obj->m_pRegExp != nullptr) g_pRegExpFree(obj->m_pRegExp);
    if (obj->m_pRegExpStudy != nullptr) g_pRegExpStudyFree(obj->m_pRegExpStudy);
    obj->m_pRegExp = nullptr;
    obj->m_pRegExpStudy = nullptr;
}

// The variable a name lookup lands on: the dense slot when the id lies inside
// the slot array, the map's cell otherwise.
RValue* VariableForId(ZRObjectBase* obj, int32_t id)
{
    // With 4 slots, id 3 gives a slot and id 4 goes to the map. The map path creates a missing
    // cell, so this returns a writable variable even for an id the object never held.
    if (RValue* cell = obj->DenseSlot(id)) return cell;
    return obj->FindOrCreateVar(id);
}

// The slot a typed adder writes; null when the object takes no new
// properties or the name gets no id.
RValue* AdderSlot(ZRObjectBase* obj, const char* name)
{
    if (obj == nullptr || !obj->IsExtensible()) return nullptr;
    int32_t id = Code_Variable_FindOrAddSlot(obj, name);
    if (id < 0) return nullptr;
    return VariableForId(obj, id);
}

// Overwrites a property with raw bits: the old value is released first, then payload, flags and
// kind are replaced. No reference is taken on the payload, so counted values such as strings need
// their own adder.
void StoreProperty(ZRObjectBase* obj, const char* name, uint32_t kind, uint64_t payload, uint32_t flags)
{
    RValue* slot = AdderSlot(obj, name);
    if (slot == nullptr) return;
    if (RValue_NeedsFree(*slot)) RValue_Free(slot);
    slot->v64 = static_cast<int64_t>(payload);
    slot->flags = flags;
    slot->kind = kind;
}

// Gives the bit pattern of a double, as the payload field holds it: 1.0 becomes
// 0x3FF0000000000000. memcpy avoids reading the double through a pointer of another type.
uint64_t DoubleBits(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

}  // namespace

// ---------------------------------------------------------------- value cells

RValue* ValueCellPool_Alloc() { return static_cast<RValue*>(s_cellPool.Alloc(false)); }

void ValueCellPool_Free(RValue* cell)
{
    if (cell != nullptr) s_cellPool.Free(cell);
}

int32_t ValueCellPool_UsedCount() { return s_cellPool.UsedCount(); }

int32_t ValueCellPool_FreeCount() { return s_cellPool.FreeCount(); }

// --------------------------------------------------------------- object table

ObjectTable& GetObjectTable() { return Table(); }

void ObjectTable_Register(ZRObjectBase* obj)
{
    ObjectTable& t = Table();
    if (t.count >= t.capacity) {
        // Grows by half: 128, 192, 288. For a capacity of 1 the division gives 1 again, hence the
        // step of at least one entry below.
        int32_t capacity = t.capacity * 3 / 2;
        if (capacity <= t.capacity) capacity = t.capacity + 1;
        auto* grown = static_cast<ZRObjectBase**>(MM_REALLOC(t.entries, sizeof(ZRObjectBase*) * static_cast<uint64_t>(capacity)));
        // If growing fails, the table stays as it is; the search below then goes round once
        // without finding room and the object keeps index -1, which ObjectTable_Unregister
        // ignores.
        if (grown != nullptr) {
            // A null entry means free, so the added part must be zeroed before the search reads
            // it.
            std::memset(grown + t.capacity, 0, sizeof(ZRObjectBase*) * static_cast<size_t>(capacity - t.capacity));
            t.entries = grown;
            t.capacity = capacity;
        }
    }
    obj->m_tableIndex = -1;
    int32_t pos = t.lowestFree < t.capacity && t.lowestFree >= 0 ? t.lowestFree : 0;
    for (int32_t tries = 0; tries < t.capacity; ++tries) {
        if (t.entries[pos] == nullptr) {
            t.entries[pos] = obj;
            // The hint stays on the entry just taken, not the one after it. In an empty table the
            // first object gets 0; the second tests 0, finds it taken and gets 1. Unregistering
            // lowers the hint, so searches start at or below the lowest gap.
            t.lowestFree = pos;
            obj->m_tableIndex = pos;
            ++t.count;
            break;
        }
        if (++pos == t.capacity) pos = 0;
    }
    // A recycled object does not pass through the constructor again, so its age is reset here for
    // its new life.
    obj->m_generation = 0;
    obj->m_creationStamp = g_GCCurrentStamp;
}

void ObjectTable_Unregister(ZRObjectBase* obj)
{
    int32_t index = obj->m_tableIndex;
    // Makes a second call harmless: a function object is unregistered by FreeObject and then again
    // by its destructor.
    if (index < 0) return;
    // Uses s_table directly, because Table() would allocate new storage if an object were
    // destroyed after the shutdown.
    ObjectTable& t = s_table;
    // The entry is cleared only if it still holds this object, so a stale index cannot drop
    // another one.
    if (index < t.capacity && t.entries[index] == obj) {
        t.entries[index] = nullptr;
        if (index < t.lowestFree) t.lowestFree = index;
        --t.count;
    }
    obj->m_tableIndex = -1;
}

CHash<CInstanceBase>* MakeInstanceIdTable()
{
    if (g_instanceIdTable == nullptr) g_instanceIdTable = new CHash<CInstanceBase>(INSTANCE_ID_BUCKETS);
    return g_instanceIdTable;
}

// ------------------------------------------------------------- objects

ZRObjectBase::ZRObjectBase(uint32_t slotCount, uint32_t defaultKind)
    : m_slotCount(slotCount),
      m_slotCapacity(slotCount),
      m_markStamp(g_GCCurrentStamp),
      m_creationStamp(g_GCCurrentStamp),
      m_defaultKind(defaultKind)
{
    // Cells are handed out only for an object's map, so preparing the pool with the first object
    // is early enough.
    if (!s_cellPoolReady) {
        s_cellPool.Init();
        s_cellPoolReady = true;
    }
    if (g_pObjectCreationCallStack != nullptr) {
        m_pTrace = MemoryManagerGetTrace();
        m_pCreationCallStack = g_pObjectCreationCallStack();
    }
}

ZRObjectBase::~ZRObjectBase()
{
    // An object deleted while still registered must not stay in the table.
    ObjectTable_Unregister(this);
    ReleaseMap(this);
    ReleaseSlots(this);
    ReleaseRegExp(this);
    m_pPrototype = nullptr;
    m_pScope = nullptr;
    MM_FREE(m_pTrace);
    MM_FREE(m_pCreationCallStack);
}

RValue* ZRObjectBase::GetVariableRef(int32_t id) { return FindOrCreateVar(id); }

RValue* ZRObjectBase::FindOrCreateVar(int32_t id)
{
    if (m_pVariableMap == nullptr) m_pVariableMap = new CHashMap();
    if (RValue* found = m_pVariableMap->Find(id)) return found;
    RValue* cell = ValueCellPool_Alloc();
    // All fields are set, so nothing depends on what the pool's memory held. The map stores a
    // pointer to the cell, so the returned address does not lie in the map's own entry array.
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = m_defaultKind;
    m_pVariableMap->Insert(id, cell);
    return cell;
}

CScriptRef::CScriptRef(uint32_t slotCount, uint32_t defaultKind) : ZRObjectBase(slotCount, defaultKind)
{
    // The base constructor leaves the kind plain; this one makes FreeObject delete the object
    // instead of recycling it.
    m_kind = OBJECT_KIND_FUNCTION;
    m_capturedScope.v64 = 0;
    m_capturedScope.flags = 0;
    m_capturedScope.kind = KIND_UNSET;
    m_boundSelf = m_capturedScope;
    ObjectTable_Register(this);
}

ZRObjectBase* AllocateObject(uint32_t slotCount, uint32_t defaultKind, bool allocateSlots)
{
    ZRObjectBase* obj = s_freeList;
    if (obj != nullptr) {
        s_freeList = obj->m_pNextFree;
        obj->m_pNextFree = nullptr;
        if (obj->m_slotCapacity < slotCount) {
            obj->m_slotCapacity = slotCount;
            if (allocateSlots) {
                obj->m_slots = static_cast<RValue*>(MM_REALLOC(obj->m_slots, sizeof(RValue) * static_cast<uint64_t>(slotCount)));
            }
        }
        obj->m_slotCount = slotCount;
        obj->m_defaultKind = defaultKind;
        // What follows undoes the previous life: setting the flags whole also drops the disposed
        // and captured bits, and the hooks return to null. Class name, prototype, scope and
        // contents were already cleared by FreeObject.
        obj->m_kind = OBJECT_KIND_PLAIN;
        obj->m_flags = OBJECT_FLAG_EXTENSIBLE;
        obj->m_printStamp = 0;
        obj->m_getOwnProperty = nullptr;
        obj->m_deleteProperty = nullptr;
        obj->m_defineOwnProperty = nullptr;
        if (obj->m_slots != nullptr) SetSlotKinds(obj->m_slots, slotCount, defaultKind);
    } else {
        obj = new ZRObjectBase(slotCount, defaultKind);
    }

    // A new object arrives here with a capacity but no array, since the constructor only records
    // the numbers.
    if (allocateSlots && obj->m_slots == nullptr) {
        obj->m_slots = static_cast<RValue*>(MM_ALLOC_CLEAR(sizeof(RValue) * static_cast<uint64_t>(slotCount)));
        obj->m_slotCapacity = slotCount;
        if (obj->m_slots != nullptr) SetSlotKinds(obj->m_slots, slotCount, defaultKind);
    }

    ObjectTable_Register(obj);
    return obj;
}

void FreeObject(ZRObjectBase* obj)
{
    if (obj == nullptr) return;
    ObjectTable_Unregister(obj);

    if (obj->m_kind == OBJECT_KIND_FUNCTION) {
        delete obj;
        return;
    }
    // Instances belong to their room and the instance-id table, which delete
    // them; recycling one as a plain object would leave those holding it.
    if (obj->m_kind == OBJECT_KIND_INSTANCE) return;

    obj->m_generation = 0;
    // Must run before the prototype and contents are cleared, because the routine finds "dispose"
    // along the prototype chain.
    if (obj->m_kind == OBJECT_KIND_PLAIN && obj->m_slots == nullptr && g_GCFinalisersEnabled && g_pObjectDispose != nullptr)
        g_pObjectDispose(obj);

    obj->m_pClassName = nullptr;
    obj->m_pPrototype = nullptr;
    obj->m_pScope = nullptr;
    // The object joins the free list only once it is empty, so an allocation made during the
    // release cannot be given a half-cleared object.
    ReleaseObjectContents(obj);
    obj->m_pNextFree = s_freeList;
    s_freeList = obj;
}

// Empties the object but neither frees nor unregisters it; class name and scope link stay too.
void ReleaseObjectContents(ZRObjectBase* obj)
{
    ReleaseSlots(obj);
    ReleaseMap(obj);
    ReleaseRegExp(obj);
    obj->m_pPrototype = nullptr;
}

void FreeObjectFreeList()
{
    while (s_freeList != nullptr) {
        ZRObjectBase* obj = s_freeList;
        // The next link is read before the delete, which destroys the field.
        s_freeList = obj->m_pNextFree;
        obj->m_pNextFree = nullptr;
        delete obj;
    }
}

void ReleaseGlobalObject()
{
    if (g_pGlobalObject != nullptr) {
        // No script code runs while the game is released.
        const bool finalisers = g_GCFinalisersEnabled;
        g_GCFinalisersEnabled = false;
        FreeObject(g_pGlobalObject);
        g_GCFinalisersEnabled = finalisers;
    }
    g_pGlobalObject = nullptr;
    g_pGlobalScope = nullptr;
    // Comes after FreeObject, which puts a plain global object on this very list; here it is
    // finally deleted.
    FreeObjectFreeList();
}

// ------------------------------------------------------------- by name

RValue* FindVariableByName(ZRObjectBase* obj, const char* name)
{
    int32_t id = Code_Variable_FindSlot(obj, name);
    if (id < 0) return nullptr;
    // Null means only that the name has no id. A known name that this object lacks gets a new cell
    // of the default kind.
    return VariableForId(obj, id);
}

// Unlike the typed adders, this does not ask whether the object is extensible.
RValue* FindOrAddVariableByName(ZRObjectBase* obj, const char* name)
{
    int32_t id = Code_Variable_FindOrAddSlot(obj, name);
    if (id < 0) return nullptr;
    return VariableForId(obj, id);
}

// Consults the map alone, with Find, so asking does not create a cell. A cell whose kind is still
// unset counts as absent.
bool HasOwnVariable(ZRObjectBase* obj, const char* name)
{
    if (obj->m_pVariableMap == nullptr) return false;
    int32_t id = Code_Variable_FindSlot(obj, name);
    if (id < 0) return false;
    RValue* v = obj->m_pVariableMap->Find(id);
    return v != nullptr && (v->kind & KIND_MASK) != KIND_UNSET;
}

bool IsExtensible(ZRObjectBase* obj) { return obj->IsExtensible(); }

// Variables of dest that src lacks are kept; those with the same id are overwritten. Values go to
// dest's map, even for ids inside its slot array.
void CopyVariableMap(ZRObjectBase* dest, ZRObjectBase* src)
{
    CHashMap* from = src->m_pVariableMap;
    if (from == nullptr || dest == src) return;
    for (int32_t i = 0; i < from->m_capacity; ++i) {
        const CHashMapEntry& e = from->m_elements[i];
        if (e.m_hash == 0) continue;
        RValue* cell = dest->FindOrCreateVar(e.m_key);
        ValueAssign(cell, e.m_pValue);
    }
}

// ------------------------------------------------------------- typed adders

void AddObjectProperty(ZRObjectBase* obj, const char* name, ZRObjectBase* value, uint32_t flags)
{
    StoreProperty(obj, name, KIND_OBJECT, reinterpret_cast<uintptr_t>(value), flags);
}

void AddBoolProperty(ZRObjectBase* obj, const char* name, bool value, uint32_t flags)
{
    // A bool is held as a double too: true is stored as 1.0 under KIND_BOOL.
    StoreProperty(obj, name, KIND_BOOL, DoubleBits(static_cast<double>(static_cast<uint8_t>(value))), flags);
}

void AddIntProperty(ZRObjectBase* obj, const char* name, int32_t value, uint32_t flags)
{
    StoreProperty(obj, name, KIND_REAL, DoubleBits(static_cast<double>(value)), flags);
}

void AddRealProperty(ZRObjectBase* obj, const char* name, double value, uint32_t flags)
{
    StoreProperty(obj, name, KIND_REAL, DoubleBits(value), flags);
}

void AddInt64Property(ZRObjectBase* obj, const char* name, int64_t value, uint32_t flags)
{
    StoreProperty(obj, name, KIND_INT64, static_cast<uint64_t>(value), flags);
}

void AddStringProperty(ZRObjectBase* obj, const char* name, const char* value, uint32_t flags)
{
    RValue* slot = AdderSlot(obj, name);
    if (slot == nullptr) return;
    // The text may belong to the string being replaced: copy it first.
    RValue made;
    made.flags = 0;
    RValue_MakeString(&made, value);
    if (RValue_NeedsFree(*slot)) RValue_Free(slot);
    // The new string's reference passes from made to the slot, so made must not be released
    // afterwards.
    slot->v64 = made.v64;
    slot->flags = flags;
    slot->kind = KIND_STRING;
}

void AddPointerProperty(ZRObjectBase* obj, const char* name, void* value, uint32_t flags)
{
    StoreProperty(obj, name, KIND_PTR, reinterpret_cast<uintptr_t>(value), flags);
}

void AddValueProperty(ZRObjectBase* obj, const char* name, const RValue* value, uint32_t flags)
{
    // Tested before the push, so that each push below has its pop on the single way out.
    if (obj == nullptr || !obj->IsExtensible()) return;
    GCRoots_Push(obj);
    if (RValue* slot = AdderSlot(obj, name)) {
        // Assignment keeps the source alive even when it lives inside what
        // the slot releases.
        ValueAssign(slot, value);
        // Written after the assignment, so the property ends with the caller's flags whatever the
        // assignment left there.
        slot->flags = flags;
    }
    GCRoots_Pop();
}

void AddNullProperty(ZRObjectBase* obj, const char* name, uint32_t flags)
{
    StoreProperty(obj, name, KIND_NULL, 0, flags);
}
