/*
 * Turns a target plus a variable id or slot into reads and writes of value cells. A read takes the
 * first live instance the target addresses, while a write visits all addressed instances, with a
 * record passed through the walk's data pointer to carry the value in and the outcome back.
 * Built-in ids go to a getter or setter of the built-in table, and other ids have
 * VARIABLE_ID_USER_BASE subtracted and land in the object's slots. Instance tables are reached
 * through g_VariableInstanceLinks, where a null entry acts as an empty list or a negative answer.
 * Globals have their own pair of functions at the end.
 */
#include "vm/variable_access.h"

#include "vm/builtin_variables.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "value/abi/variable_names.h"
#include "value/script_object.h"
#include "world/instance/change_lists.h"
#include "world/instance/undestroyed_walk.h"
#include "world/object/instance_link_list.h"
#include "world/object/object.h"
#include "world/object/object_walk.h"
#include "value/garbage_collector.h"
#include "value/rvalue_array.h"

namespace {

// ------------------------------------------------ the runner's tables

// (every visit passes over destroyed instances: the walk leaves them out)
void RoomWalk(InstanceVisit visit, void* data) {
    RoomList_WalkUndestroyed(g_pCurrentRoomLists, [&](CInstance* instance) { return visit(instance, data); });
}

// (every visit passes over destroyed instances: the walk leaves them out)
void ObjectWalk(int32_t object, InstanceVisit visit, void* data) {
    // An index without an object record is an empty walk, not an error; callers notice it by
    // finding nothing.
    CObject* record = Object_Get(object);
    if (record == nullptr) return;
    Object_WalkUndestroyed(record, [&](CInstance* instance) { return visit(instance, data); });
}

// Destroyed instances are not left out here, so visitors must test for the mark themselves, as
// TakeFirstLive and WriteOne do through IsLive. The count is read again on each turn, so an entry
// appended by a visit is still reached in the same walk.
void ListWalk(const InstanceChangeList& list, InstanceVisit visit, void* data) {
    for (int32_t i = 0; i < list.count; ++i) {
        if (!visit(list.items[i], data)) return;
    }
}

void ObjectChangedWalk(InstanceVisit visit, void* data) { ListWalk(g_ObjectChangeList, visit, data); }
void ActivationChangedWalk(InstanceVisit visit, void* data) { ListWalk(g_ActivationChangeList, visit, data); }
bool DeactivatedFlag(CInstance* instance) { return instance->i_deactivated; }
int32_t ObjectIndexField(CInstance* instance) { return instance->i_objindex; }

// Equality is tested before the record is looked up, so an index counts as its own ancestor even
// when no object has it.
bool ObjectHasAncestor(int32_t object, int32_t ancestor) {
    if (object == ancestor) return true;
    CObject* record = Object_Get(object);
    return record != nullptr && record->HasAncestor(ancestor);
}

// Null means there is no such object; an object that merely lacks a name gives a non-null text, so
// the two cases stay apart.
const char* ObjectNameOrNull(int32_t object) {
    CObject* record = Object_Get(object);
    if (record == nullptr) return nullptr;
    return record->m_pName != nullptr ? record->m_pName : "";
}

}  // namespace

// The entries are matched to the struct's fields by position. Both change-list walks share one
// type, as do the marked and deactivated tests, so swapping either pair would still compile.
VariableInstanceLinks g_VariableInstanceLinks{RoomWalk,        ObjectWalk,         ObjectChangedWalk,
                                              ActivationChangedWalk, Instance_Find, Variable_MarkedFlag,
                                              DeactivatedFlag, ObjectIndexField,   ObjectHasAncestor,
                                              ObjectNameOrNull};
// Variable_GetValue_Target and Variable_GetValue_Object clear this before they search. Slot reads
// leave it alone, and Variable_GetTargetObjectName may set it but does not clear it.
bool g_VariableNotFound = false;

namespace {

const char kUnknownObject[] = "<unknown_object>";
const VariableInstanceLinks& Links() { return g_VariableInstanceLinks; }

// The unsigned comparison covers both ends at once: -1 becomes 4294967295 and so is not a built-in
// id.
bool IsBuiltinId(int32_t id) { return static_cast<uint32_t>(id) <= static_cast<uint32_t>(BUILTIN_VARIABLE_ID_LIMIT); }

// A built-in id that names no record would index past the table.
const SBuiltinVariable* BuiltinRecord(int32_t id) {
    if (id < 0 || id >= g_BuiltinVariableCount) return nullptr;
    return &g_BuiltinVariables[id];
}

bool IsMarked(CInstance* i) {
    // (the world's own flag read in place when it is the link)
    if (Links().isMarked == &Variable_MarkedFlag) [[likely]] return i->i_marked;
    // Without a link nothing counts as marked.
    return Links().isMarked != nullptr && Links().isMarked(i);
}
// Stricter than InstanceById: the walks pass over deactivated instances, which stay reachable by
// their id.
bool IsLive(CInstance* i) {
    return !IsMarked(i) && !(Links().isDeactivated != nullptr && Links().isDeactivated(i));
}
int32_t ObjectIndexOf(CInstance* i) { return Links().objectIndexOf != nullptr ? Links().objectIndexOf(i) : -1; }
bool ObjectIsA(int32_t object, int32_t ancestor) {
    if (object == ancestor) return true;
    return Links().objectIsA != nullptr && Links().objectIsA(object, ancestor);
}

// An existing, unmarked instance of that id (deactivated ones count).
CInstance* InstanceById(int32_t id) {
    // (the world's own look-up made in place when it is the link)
    CInstance* instance;
    if (Links().findInstance == &Instance_Find) [[likely]]
        instance = Instance_Find(id);
    else if (Links().findInstance == nullptr)
        return nullptr;
    else
        instance = Links().findInstance(id);
    return instance != nullptr && !IsMarked(instance) ? instance : nullptr;
}

// How a change-list instance is matched to an object target.
enum class Match { Inherits, Exactly };

// Search state handed to TakeFirstLive as its data. A walk that meets no match leaves found as
// null.
struct FirstLive {
    // Negative turns the filter off, and match is then not read.
    int32_t object;
    Match match;
    CInstance* found;
};

// True asks the walk for the next instance and false ends it, so found holds the first hit rather
// than the last.
bool TakeFirstLive(CInstance* instance, void* data) {
    auto* search = static_cast<FirstLive*>(data);
    if (!IsLive(instance)) return true;
    if (search->object >= 0) {
        int32_t own = ObjectIndexOf(instance);
        // With search object 3 and an instance of object 5 whose parent is 3, Inherits takes the
        // instance and Exactly passes it over.
        bool matches = search->match == Match::Exactly ? own == search->object : ObjectIsA(own, search->object);
        if (!matches) return true;
    }
    search->found = instance;
    return false;
}

CInstance* FirstRoomInstance() {
    FirstLive search{-1, Match::Exactly, nullptr};
    if (Links().forEachRoomInstance != nullptr) Links().forEachRoomInstance(TakeFirstLive, &search);
    return search.found;
}

// The object's own walk selects by object already, so it runs without a filter, while the change
// lists mix objects and need one. Match therefore governs only the change lists: the own walk
// includes descendants in either mode.
CInstance* FirstObjectInstance(int32_t object, Match match, bool withActivationList) {
    FirstLive own{-1, match, nullptr};
    if (Links().forEachObjectInstance != nullptr) Links().forEachObjectInstance(object, TakeFirstLive, &own);
    if (own.found != nullptr) return own.found;
    FirstLive changed{object, match, nullptr};
    if (Links().forEachObjectChanged != nullptr) Links().forEachObjectChanged(TakeFirstLive, &changed);
    if (changed.found != nullptr || !withActivationList) return changed.found;
    // The same record can be used again, because found is still null when this line is reached.
    if (Links().forEachActivationChanged != nullptr) Links().forEachActivationChanged(TakeFirstLive, &changed);
    return changed.found;
}

// The first instance a read addresses.
CInstance* FirstAddressed(int32_t target, Match match, bool withActivationList) {
    // The all target is tested before the sign; any other negative target, such as TARGET_GLOBAL
    // (-5), addresses nothing here. From TARGET_INSTANCE_BASE up a target is an instance id, below
    // it an object index.
    if (target == TARGET_ALL) return FirstRoomInstance();
    if (target < 0) return nullptr;
    if (target < TARGET_INSTANCE_BASE) return FirstObjectInstance(target, match, withActivationList);
    return InstanceById(target);
}

// A write to every addressed instance.
struct WriteAll {
    int32_t object;  // -1: no filter
    Match match;
    bool bySlot;     // slot write without tests, else by id
    int32_t id;      // id, or slot when bySlot
    int32_t arrayIndex;
    RValue* value;
    // Lets the caller tell "nobody was there" from "the write was refused".
    int32_t addressed;
    // Each write by id overwrites this, so it ends as the answer for the last instance visited.
    // Slot writes leave it as the caller set it.
    bool result;
};

// With testCount an object whose m_slotCount is 0 is passed over, and the write still reports
// success. Slot writes turn the test off and go straight to the cell.
bool WriteUserSlot(CInstance* instance, int32_t slot, int32_t arrayIndex, RValue* value, bool testCount) {
    ZRObjectBase* object = AsObject(instance);
    if (testCount && object->m_slotCount == 0) return true;
    RValue_SetIndexed(Variable_SlotRef(object, slot), value, arrayIndex);
    return true;
}

// A built-in write: the setter's answer, false for a read-only variable.
bool WriteBuiltin(CInstance* instance, int32_t id, int32_t arrayIndex, RValue* value) {
    const SBuiltinVariable* record = BuiltinRecord(id);
    if (record == nullptr || !record->writable || record->setter == nullptr) return false;
    return record->setter(instance, arrayIndex, value);
}

// Returns true on every path, so a refused write on one instance does not keep the others from
// being visited.
bool WriteOne(CInstance* instance, void* data) {
    auto* w = static_cast<WriteAll*>(data);
    if (!IsLive(instance)) return true;
    if (w->object >= 0) {
        int32_t own = ObjectIndexOf(instance);
        if (!(w->match == Match::Exactly ? own == w->object : ObjectIsA(own, w->object))) return true;
    }
    // Counted before the write is tried: a read-only built-in gives false but still counts as
    // addressed, so no missing-instance error follows.
    ++w->addressed;
    if (w->bySlot) {
        // In this mode id already is the slot and nothing is subtracted: slot 4 here is the
        // variable that has id 100004 in the other mode.
        WriteUserSlot(instance, w->id, w->arrayIndex, w->value, false);
    } else if (IsBuiltinId(w->id)) {
        w->result = WriteBuiltin(instance, w->id, w->arrayIndex, w->value);
    } else {
        w->result = WriteUserSlot(instance, w->id - VARIABLE_ID_USER_BASE, w->arrayIndex, w->value, true);
    }
    return true;
}

// Writes on every live instance of the object's list and of the change
// lists; returns how many were addressed.
void WriteObjectInstances(int32_t object, Match match, bool withActivationList, WriteAll* w) {
    // Switched off for the object's own walk and on again for the change lists, which hold
    // instances of other objects too. The count is left in w->addressed; an instance met in two of
    // the lists is written and counted twice.
    w->object = -1;
    if (Links().forEachObjectInstance != nullptr) Links().forEachObjectInstance(object, WriteOne, w);
    w->object = object;
    w->match = match;
    if (Links().forEachObjectChanged != nullptr) Links().forEachObjectChanged(WriteOne, w);
    if (withActivationList && Links().forEachActivationChanged != nullptr) {
        Links().forEachActivationChanged(WriteOne, w);
    }
}

}  // namespace

CInstance* Variable_InstanceById(int32_t id) { return InstanceById(id); }

// IsMarked compares the link with this function's address and on a match reads the flag in place,
// so a change to the test here must be made there as well.
bool Variable_MarkedFlag(CInstance* instance) { return instance->i_marked; }

// Falls back to FindOrCreateVar, so even a read of a slot that was never written can add a cell to
// the object.
RValue* Variable_SlotRef(ZRObjectBase* object, int32_t slot) {
    if (RValue* cell = object->DenseSlot(slot)) return cell;
    return object->FindOrCreateVar(slot);
}

// When there is no getter, no instance or no slot, the answer is false and result stays as the
// caller left it.
bool Variable_GetValue_Direct(CInstance* instance, int32_t id, int32_t arrayIndex, RValue* result) {
    if (IsBuiltinId(id)) {
        // This branch comes before the null test, so a getter can be called with a null instance.
        const SBuiltinVariable* record = BuiltinRecord(id);
        if (record == nullptr || record->getter == nullptr) return false;
        return record->getter(instance, arrayIndex, result);
    }
    ZRObjectBase* object = AsObject(instance);
    if (object == nullptr || object->m_slotCount == 0) return false;
    // User ids are offset slots: id 100007 reads slot 7.
    return RValue_GetIndexed(result, Variable_SlotRef(object, id - VARIABLE_ID_USER_BASE), arrayIndex);
}

bool Variable_SetValue_Direct(CInstance* instance, int32_t id, int32_t arrayIndex, RValue* value) {
    if (IsBuiltinId(id)) return WriteBuiltin(instance, id, arrayIndex, value);
    // A user write to no instance drops the value and reports success, whereas a built-in setter
    // above is still called with the null.
    if (instance == nullptr) return true;
    return WriteUserSlot(instance, id - VARIABLE_ID_USER_BASE, arrayIndex, value, true);
}

CInstance* Variable_FirstAddressed(int32_t target) { return FirstAddressed(target, Match::Inherits, true); }

// False can mean a failed read or a missing instance; g_VariableNotFound tells which.
bool Variable_GetValue_Target(int32_t target, int32_t id, int32_t arrayIndex, RValue* result) {
    g_VariableNotFound = false;
    CInstance* instance = FirstAddressed(target, Match::Inherits, true);
    if (instance == nullptr) {
        g_VariableNotFound = true;
        return false;
    }
    return Variable_GetValue_Direct(instance, id, arrayIndex, result);
}

// The index goes straight to the object search, so special targets and instance ids are not
// understood here.
bool Variable_GetValue_Object(int32_t object, int32_t id, int32_t arrayIndex, RValue* result) {
    g_VariableNotFound = false;
    CInstance* instance = FirstObjectInstance(object, Match::Inherits, true);
    if (instance == nullptr) {
        g_VariableNotFound = true;
        return false;
    }
    return Variable_GetValue_Direct(instance, id, arrayIndex, result);
}

// True says only that an instance was found; the answer of the indexed read itself is dropped.
bool Variable_GetSlot_Target(int32_t target, int32_t slot, int32_t arrayIndex, RValue* result) {
    CInstance* instance = FirstAddressed(target, Match::Exactly, true);
    if (instance == nullptr) return false;
    RValue_GetIndexed(result, Variable_SlotRef(AsObject(instance), slot), arrayIndex);
    return true;
}

bool Variable_GetSlot_Object(int32_t object, int32_t slot, int32_t arrayIndex, RValue* result) {
    CInstance* instance = FirstObjectInstance(object, Match::Exactly, true);
    if (instance == nullptr) return false;
    RValue_GetIndexed(result, Variable_SlotRef(AsObject(instance), slot), arrayIndex);
    return true;
}

bool Variable_SetValue_Target(int32_t target, int32_t id, int32_t arrayIndex, RValue* value) {
    WriteAll w{-1, Match::Inherits, false, id, arrayIndex, value, 0, false};
    if (target == TARGET_ALL) {
        if (Links().forEachRoomInstance != nullptr) Links().forEachRoomInstance(WriteOne, &w);
        if (w.addressed == 0) {
            RuntimeError("Unable to find any instance for object index '%d'", target);
            return false;
        }
        return w.result;
    }
    // Other negative targets fail without an error report.
    if (target < 0) return false;
    if (target >= TARGET_INSTANCE_BASE) {
        // Only the mark is tested on this path, so a deactivated instance is written here although
        // the all and object targets skip it.
        CInstance* instance = InstanceById(target);
        if (instance == nullptr) {
            RuntimeError("Unable to find any instance for object index '%d'", target);
            return false;
        }
        if (IsBuiltinId(id)) return WriteBuiltin(instance, id, arrayIndex, value);
        return WriteUserSlot(instance, id - VARIABLE_ID_USER_BASE, arrayIndex, value, true);
    }
    WriteObjectInstances(target, Match::Inherits, true, &w);
    if (w.addressed == 0) {
        // Stays null when the link is missing or no object has the index, and %s must not be given
        // a null.
        const char* name = Links().objectName != nullptr ? Links().objectName(target) : nullptr;
        RuntimeError("Unable to find any instance for object index '%d' name '%s'", target,
                     name != nullptr ? name : "(null)");
        return false;
    }
    return w.result;
}

// Only an unsupported negative target gives false. Finding nobody to write to counts as success
// and reports no error, unlike Variable_SetValue_Target.
bool Variable_SetSlot_Target(int32_t target, int32_t slot, int32_t arrayIndex, RValue* value) {
    WriteAll w{-1, Match::Exactly, true, slot, arrayIndex, value, 0, true};
    if (target == TARGET_ALL) {
        if (Links().forEachRoomInstance != nullptr) Links().forEachRoomInstance(WriteOne, &w);
        return true;
    }
    if (target < 0) return false;
    if (target >= TARGET_INSTANCE_BASE) {
        if (CInstance* instance = InstanceById(target)) WriteUserSlot(instance, slot, arrayIndex, value, false);
        return true;
    }
    // The activation list is left out here, although slot reads of the same target do search it.
    WriteObjectInstances(target, Match::Exactly, false, &w);
    return true;
}

const char* Variable_GetTargetObjectName(int32_t target) {
    CInstance* instance = nullptr;
    if (target == TARGET_ALL) {
        instance = FirstRoomInstance();
        if (instance == nullptr) {
            g_VariableNotFound = true;
            return kUnknownObject;
        }
    } else if (target < 0) {
        return kUnknownObject;
    } else if (target >= TARGET_INSTANCE_BASE) {
        instance = InstanceById(target);
        if (instance == nullptr) return kUnknownObject;
    }
    // For an object target no instance was looked up, so the target itself is the index. Otherwise
    // the name is that of the instance's own object, which may be a descendant.
    const int32_t object = instance != nullptr ? ObjectIndexOf(instance) : target;
    const char* name = Links().objectName != nullptr ? Links().objectName(object) : nullptr;
    return name != nullptr ? name : kUnknownObject;
}

bool Variable_Global_GetValue(int32_t id, int32_t arrayIndex, RValue* result) {
    ZRObjectBase* global = g_pGlobalObject;
    if (global == nullptr || global->m_slotCount == 0) return false;
    const bool read = RValue_GetIndexed(result, Variable_SlotRef(global, id - VARIABLE_ID_USER_BASE), arrayIndex);
    // The stored value is looked at first, so a global that has been assigned wins over a function
    // of the same name.
    if (RValue_Kind(*result) != KIND_UNSET) return read;
    // The look-up must stand left of the ||: with read first, a successful read of an unset cell
    // would skip building the reference.
    return Variable_FunctionReference(Code_Variable_GetName(nullptr, TARGET_GLOBAL, id), result) || read;
}

bool Variable_FunctionReference(const char* name, RValue* result) {
    int function;
    // Nothing has touched result yet, which keeps it unchanged for an unknown name.
    if (!Function_Find(name, &function)) return false;
    RValue_NewScriptRef(result);
    auto* ref = static_cast<CScriptRef*>(result->pObj);
    // The script ids form one range: FUNCTION_ID_SCRIPT_BASE + 3 is script index 3.
    if (function >= FUNCTION_ID_SCRIPT_BASE && function < FUNCTION_ID_SCRIPT_EXECUTE) {
        // A script is reached through its script record, not a routine.
        ref->m_pScript = Script_Data(function - FUNCTION_ID_SCRIPT_BASE);
    } else {
        const char* registered;
        BuiltinRoutine routine = nullptr;
        int argc;
        uint8_t flag;
        // The look-up fills all four outputs, but only the routine is used.
        Function_GetInfo(function, &registered, &routine, &argc, &flag);
        ref->m_pNative = routine;
    }
    return true;
}

void Variable_Global_SetValue(int32_t id, int32_t arrayIndex, RValue* value) {
    ZRObjectBase* global = g_pGlobalObject;
    if (global == nullptr) return;
    // Holds the global object as a collector root during the write. No return may come between
    // this and the pop at the end, or the root stack would be left unbalanced.
    GCRoots_Push(global);
    if (global->m_slotCount != 0) {
        RValue* slot = Variable_SlotRef(global, id - VARIABLE_ID_USER_BASE);
        // Kind and flags are both taken before the write, because the write replaces the kind and
        // may change the flags.
        const bool wasUnset = RValue_Kind(*slot) == KIND_UNSET;
        const uint32_t flags = slot->flags;
        RValue_SetIndexed(slot, value, arrayIndex);
        // The first write to an unset cell gives it the flags 7; later writes keep the flags the
        // cell already had.
        slot->flags = wasUnset ? 7u : flags;
    }
    GCRoots_Pop();
}
