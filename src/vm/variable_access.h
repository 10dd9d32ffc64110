// Reading and writing variables by id: built-in variables (ids below 10000)
// through their getters and setters, user variables (100000 + slot) in the
// object's slots. On one known instance, on every instance a target names
// (all, an object with its descendants, one instance by id), and on the
// global object.
#pragma once
#include <cstdint>

#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"

struct RValue;

// Targets of variable access besides self, other, all and noone.
constexpr int32_t TARGET_GLOBAL = -5;
constexpr int32_t TARGET_INSTANCE_BASE = INSTANCE_ID_BASE;

// Both views of one pointer (ZRObjectBase is CInstance's only base). The
// engine also hands the global object to code as its self, so these must not
// check the dynamic type: only the script-object part of such a self is read.
inline ZRObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<ZRObjectBase*>(instance); }
inline CInstance* AsInstance(ZRObjectBase* object) { return reinterpret_cast<CInstance*>(object); }
// The cell of user slot `slot` among an object's dense slots, or null.
inline RValue* Variable_DenseSlot(ZRObjectBase* o, int32_t slot) {
    return o != nullptr ? o->DenseSlot(slot) : nullptr;
}

// The runner's instance and object tables, as variable access sees them: by
// default the room's active list, the objects' lists with descendants, the
// step's change lists and the instance-id table. A walk calls visit for each
// instance of its list in order (the next one taken before the visit) and
// stops when visit returns false.
using InstanceVisit = bool (*)(CInstance* instance, void* data);
struct VariableInstanceLinks {
    void (*forEachRoomInstance)(InstanceVisit visit, void* data);  // current room's active list
    void (*forEachObjectInstance)(int32_t object, InstanceVisit visit, void* data);  // with descendants
    void (*forEachObjectChanged)(InstanceVisit visit, void* data);     // object changed this step
    void (*forEachActivationChanged)(InstanceVisit visit, void* data);  // activation changed this step
    CInstance* (*findInstance)(int32_t id);
    bool (*isMarked)(CInstance* instance);       // marked for destruction
    bool (*isDeactivated)(CInstance* instance);
    int32_t (*objectIndexOf)(CInstance* instance);
    // object is ancestor, or has it on its parent chain
    bool (*objectIsA)(int32_t object, int32_t ancestor);
    const char* (*objectName)(int32_t object);  // null when no object has the index
};
extern VariableInstanceLinks g_VariableInstanceLinks;

// Set when a target read finds no live instance.
extern bool g_VariableNotFound;

// Array index meaning "no index" (element 0 for built-in arrays).
constexpr int32_t VARIABLE_NO_INDEX = INT32_MIN;

bool Variable_GetValue_Direct(CInstance* instance, int32_t id, int32_t arrayIndex, RValue* result);
bool Variable_SetValue_Direct(CInstance* instance, int32_t id, int32_t arrayIndex, RValue* value);

// The instance a target of that instance id addresses: an existing one not
// marked for destruction (deactivated ones count), or null.
CInstance* Variable_InstanceById(int32_t id);
// The world's own marked test, the isMarked link the program wires.
bool Variable_MarkedFlag(CInstance* instance);

// The instance a read of that target addresses: for an object index the
// first live instance of it or of a child object (its own list, then the
// change lists), for all the room's first, for an instance id that instance;
// null when there is none.
CInstance* Variable_FirstAddressed(int32_t target);

bool Variable_GetValue_Target(int32_t target, int32_t id, int32_t arrayIndex, RValue* result);
bool Variable_GetValue_Object(int32_t object, int32_t id, int32_t arrayIndex, RValue* result);
bool Variable_GetSlot_Target(int32_t target, int32_t slot, int32_t arrayIndex, RValue* result);
bool Variable_GetSlot_Object(int32_t object, int32_t slot, int32_t arrayIndex, RValue* result);
bool Variable_SetValue_Target(int32_t target, int32_t id, int32_t arrayIndex, RValue* value);
bool Variable_SetSlot_Target(int32_t target, int32_t slot, int32_t arrayIndex, RValue* value);
const char* Variable_GetTargetObjectName(int32_t target);

// User variables of the global object by id. A global that holds no value
// but names a built-in function or script reads as a reference to it.
bool Variable_Global_GetValue(int32_t id, int32_t arrayIndex, RValue* result);
// When the name is a built-in function or a script: result becomes a new
// function object calling it (true); otherwise false and result untouched.
bool Variable_FunctionReference(const char* name, RValue* result);
void Variable_Global_SetValue(int32_t id, int32_t arrayIndex, RValue* value);

// The value cell of a user slot of an object (dense slot or variable map,
// created on first use).
RValue* Variable_SlotRef(ZRObjectBase* object, int32_t slot);
