// Script objects: the global object, instances and every object of the script
// runtime. Variables live in a dense slot array indexed by variable id or in a
// per-object variable map whose values are 16-byte cells of a shared pool.
// Objects are not reference-counted: they sit in one process-wide object table
// that the collector sweeps, and freed plain objects are recycled.
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"
#include "value/rvalue.h"

class CHashMap;
class CScript;
class CScriptRef;
class ZRObjectBase;

// Object kinds (the kind field of ZRObjectBase).
enum ZRObjectKind : int32_t {
    OBJECT_KIND_PLAIN = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR = 2,
    OBJECT_KIND_FUNCTION = 3,
};

// Bits of ZRObjectBase::m_flags.
constexpr uint8_t OBJECT_FLAG_EXTENSIBLE = 1;
constexpr uint8_t OBJECT_FLAG_DISPOSED = 2;  // "dispose" already called by the finaliser queue
constexpr uint8_t OBJECT_FLAG_CAPTURED = 4;  // a Locals object some function value keeps as its scope

// Per-object property hooks of the script runtime; null in a new object.
using GetOwnPropertyHook = void (*)(ZRObjectBase* obj, RValue* out, const char* name);
using DeletePropertyHook = int (*)(ZRObjectBase* obj, RValue* outBool, const char* name, bool strict);
using DefineOwnPropertyHook = int (*)(ZRObjectBase* obj, const char* name, RValue* descriptor, bool throwFlag);
// instanceof test of a function object: 0 false, 1 true, 2 prototype is not an object.
using HasInstanceRoutine = int (*)(CScriptRef* function, RValue* value);

class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    virtual RValue* GetVariableRef(int32_t id) = 0;
};

class ZRObjectBase : public CInstanceBase {
public:
    // A new, unregistered object (no slot array, no map). AllocateObject and
    // CScriptRef register it in the object table.
    ZRObjectBase(uint32_t slotCount, uint32_t defaultKind);
    ~ZRObjectBase() override;
    ZRObjectBase(const ZRObjectBase&) = delete;
    ZRObjectBase& operator=(const ZRObjectBase&) = delete;

    // Both use the variable map only; objects with a dense slot array are
    // indexed through m_slots by their callers.
    RValue* GetVariableRef(int32_t id) override;
    RValue* FindOrCreateVar(int32_t id);
    // The cell of slot `slot` among the dense slots, or null past them.
    RValue* DenseSlot(int32_t slot) const
    {
        return m_slots != nullptr && static_cast<uint32_t>(slot) < m_slotCount ? &m_slots[slot] : nullptr;
    }

    bool IsExtensible() const { return (m_flags & OBJECT_FLAG_EXTENSIBLE) != 0; }

    RValue* m_slots = nullptr;
    ZRObjectBase* m_pNextFree = nullptr;
    void* m_pTrace = nullptr;
    char* m_pCreationCallStack = nullptr;
    ZRObjectBase* m_pPrototype = nullptr;
    // The enclosing scope of a scope object (Locals, the global scope): where
    // a name lookup that misses this object continues. Distinct from the
    // prototype link.
    ZRObjectBase* m_pScope = nullptr;
    void* m_pRegExp = nullptr;
    void* m_pRegExpStudy = nullptr;
    uint32_t m_slotCount = 0;
    uint8_t m_flags = OBJECT_FLAG_EXTENSIBLE;
    uint32_t m_slotCapacity = 0;
    uint32_t m_printStamp = 0;
    uint32_t m_markStamp = 0;
    int32_t m_generation = 0;
    uint32_t m_creationStamp = 0;
    const char* m_pClassName = nullptr;
    int32_t m_tableIndex = -1;
    int32_t m_kind = OBJECT_KIND_PLAIN;
    GetOwnPropertyHook m_getOwnProperty = nullptr;
    DeletePropertyHook m_deleteProperty = nullptr;
    DefineOwnPropertyHook m_defineOwnProperty = nullptr;
    uint32_t m_defaultKind = KIND_UNSET;
    CHashMap* m_pVariableMap = nullptr;
};

// A function object: runs a script in the bytecode interpreter or a native
// routine. Never recycled through the free list.
class CScriptRef : public ZRObjectBase {
public:
    // Constructs and registers in the object table.
    CScriptRef(uint32_t slotCount, uint32_t defaultKind);

    CScript* m_pScript = nullptr;
    BuiltinRoutine m_pNative = nullptr;
    RValue m_capturedScope;   // object, or unset
    RValue m_boundSelf;       // object, or unset
    HasInstanceRoutine m_pHasInstance = nullptr;
    BuiltinRoutine m_pConstruct = nullptr;
};

// The object holding the game's global variables and the outermost scope
// (the same object); the chunk loop creates them before any chunk is read.
extern ZRObjectBase* g_pGlobalObject;
extern ZRObjectBase* g_pGlobalScope;

// Allocation and freeing.
ZRObjectBase* AllocateObject(uint32_t slotCount, uint32_t defaultKind, bool allocateSlots);
void FreeObject(ZRObjectBase* obj);
void ReleaseObjectContents(ZRObjectBase* obj);
void FreeObjectFreeList();
// The release at the game's end: the global object (when the collector has
// not freed it already) and every recycled object go; a next game makes a new
// global object with its own variables.
void ReleaseGlobalObject();

// The object runtime installs the routine that looks up an object's "dispose"
// property along its prototype chain and calls it when callable. FreeObject
// runs it for plain objects without a slot array while finalisers are enabled.
using ObjectDisposeRoutine = void (*)(ZRObjectBase* obj);
extern ObjectDisposeRoutine g_pObjectDispose;

// Free a compiled pattern and its study data; the regular expression module
// sets them to its library's routines (the default is the C library's).
extern void (*g_pRegExpFree)(void* p);
extern void (*g_pRegExpStudyFree)(void* p);

// Set by the interpreter while VM tracing is on: the text of the current code
// call stack (a new block), kept by each new object with its trace record.
extern char* (*g_pObjectCreationCallStack)();

// The object table.
struct ObjectTable {
    ZRObjectBase** entries;
    int32_t capacity;
    int32_t count;
    int32_t lowestFree;
};
ObjectTable& GetObjectTable();
// Registration for classes that construct objects themselves (instances).
void ObjectTable_Register(ZRObjectBase* obj);
void ObjectTable_Unregister(ZRObjectBase* obj);

// Variables by name (through the variable-name registry).
RValue* FindVariableByName(ZRObjectBase* obj, const char* name);
RValue* FindOrAddVariableByName(ZRObjectBase* obj, const char* name);
bool HasOwnVariable(ZRObjectBase* obj, const char* name);
bool IsExtensible(ZRObjectBase* obj);
void CopyVariableMap(ZRObjectBase* dest, ZRObjectBase* src);

// Typed property adders; they do nothing on an object that is not extensible.
void AddObjectProperty(ZRObjectBase* obj, const char* name, ZRObjectBase* value, uint32_t flags);
void AddBoolProperty(ZRObjectBase* obj, const char* name, bool value, uint32_t flags);
void AddIntProperty(ZRObjectBase* obj, const char* name, int32_t value, uint32_t flags);
void AddRealProperty(ZRObjectBase* obj, const char* name, double value, uint32_t flags);
void AddInt64Property(ZRObjectBase* obj, const char* name, int64_t value, uint32_t flags);
void AddStringProperty(ZRObjectBase* obj, const char* name, const char* value, uint32_t flags);
void AddPointerProperty(ZRObjectBase* obj, const char* name, void* value, uint32_t flags);
void AddValueProperty(ZRObjectBase* obj, const char* name, const RValue* value, uint32_t flags);
void AddNullProperty(ZRObjectBase* obj, const char* name, uint32_t flags);

// The pool of 16-byte value cells behind every variable map.
RValue* ValueCellPool_Alloc();
void ValueCellPool_Free(RValue* cell);
int32_t ValueCellPool_UsedCount();
int32_t ValueCellPool_FreeCount();

// Instances by id, for the runner (512 buckets, made at start-up). Instances
// still held at process exit are deleted.
template <typename T>
class CHash;
extern CHash<CInstanceBase>* g_instanceIdTable;
CHash<CInstanceBase>* MakeInstanceIdTable();
// (inline: every `o.f` of a game looks an instance up here)
inline CHash<CInstanceBase>* GetInstanceIdTable()
{
    return g_instanceIdTable != nullptr ? g_instanceIdTable : MakeInstanceIdTable();
}
