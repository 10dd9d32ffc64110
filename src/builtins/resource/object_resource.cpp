/*
 * Implements the object built-ins: queries and settings on an object's default properties, parent
 * changes, adding and deleting objects, and clearing events. Nearly all go through Find, which
 * gives null for an index without an object; queries then answer a default and setters do nothing.
 * The event lists are derived from the objects, so the routines here that change a parent or clear
 * an event rebuild them with Object_BuildEventLists as their last step.
 */
#include "builtins/resource/resource_builtins.h"
#include "builtins/resource/resource_support.h"
#include "foundation/console.h"
#include "value/abi/runtime_error.h"
#include "world/event/event.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"

using namespace resource_support;

namespace {

CObject* Find(RValue* args) { return Object_Get(Int(args, 0)); }

// The caller picks the answer for a missing object: -1 for indexes and depth, 0 for yes-or-no
// properties.
template <typename Read>
void Query(RValue& result, RValue* args, double missing, Read read) {
    const CObject* o = Find(args);
    SetReal(result, o != nullptr ? double(read(*o)) : missing);
}

// Changes the one bit and keeps the others: flags 5 with bit 4 cleared become 1, and setting it
// again gives 5.
void SetFlag(RValue* args, uint32_t bit) {
    CObject* o = Find(args);
    if (o == nullptr) return;
    if (ZRGetBool(args, 1)) {
        o->m_flags |= bit;
    } else {
        o->m_flags &= ~bit;
    }
}

}  // namespace

RESOURCE_BUILTIN(F_ObjectExists) { SetReal(result, Object_Exists(Int(args, 0)) ? 1.0 : 0.0); }
RESOURCE_BUILTIN(F_ObjectGetName) { SetText(result, Object_GetName(Int(args, 0))); }
RESOURCE_BUILTIN(F_ObjectGetSprite) { Query(result, args, -1.0, [](const CObject& o) { return o.m_spriteIndex; }); }
RESOURCE_BUILTIN(F_ObjectGetSolid) { Query(result, args, 0.0, [](const CObject& o) { return (o.m_flags & OBJECT_SOLID) ? 1 : 0; }); }
RESOURCE_BUILTIN(F_ObjectGetVisible) { Query(result, args, 0.0, [](const CObject& o) { return (o.m_flags & OBJECT_VISIBLE) ? 1 : 0; }); }
RESOURCE_BUILTIN(F_ObjectGetPersistent) { Query(result, args, 0.0, [](const CObject& o) { return (o.m_flags & OBJECT_PERSISTENT) ? 1 : 0; }); }
RESOURCE_BUILTIN(F_ObjectGetDepth) { Query(result, args, -1.0, [](const CObject& o) { return o.m_depth; }); }
RESOURCE_BUILTIN(F_ObjectGetMask) { Query(result, args, -1.0, [](const CObject& o) { return o.m_maskIndex; }); }
RESOURCE_BUILTIN(F_ObjectGetParent) { Query(result, args, -1.0, [](const CObject& o) { return o.m_parentIndex; }); }
RESOURCE_BUILTIN(F_ObjectGetPhysics) { Query(result, args, 0.0, [](const CObject& o) { return o.m_usesPhysics ? 1 : 0; }); }

// The walk is bounded by the table's size, so parents that loop in damaged
// data cannot hold it.
RESOURCE_BUILTIN(F_ObjectIsAncestor) {
    CObject* o = Find(args);
    SetReal(result, o != nullptr && o->HasAncestor(Int(args, 1)) ? 1.0 : 0.0);
}

RESOURCE_BUILTIN(F_ObjectSetSprite) {
    if (CObject* o = Find(args)) o->m_spriteIndex = Int(args, 1);
}
RESOURCE_BUILTIN(F_ObjectSetSolid) { SetFlag(args, OBJECT_SOLID); }
RESOURCE_BUILTIN(F_ObjectSetVisible) { SetFlag(args, OBJECT_VISIBLE); }
RESOURCE_BUILTIN(F_ObjectSetPersistent) { SetFlag(args, OBJECT_PERSISTENT); }
RESOURCE_BUILTIN(F_ObjectSetCollisions) { SetFlag(args, OBJECT_COLLISION_TREE); }
RESOURCE_BUILTIN(F_ObjectSetDepth) {
    if (CObject* o = Find(args)) o->m_depth = Int(args, 1);
}
RESOURCE_BUILTIN(F_ObjectSetMask) {
    if (CObject* o = Find(args)) o->m_maskIndex = Int(args, 1);
}

RESOURCE_BUILTIN(F_ObjectSetParent) {
    const int32_t index = Int(args, 0), parent = Int(args, 1);
    // An object named as its own parent is ignored without a message.
    if (index == parent) return;
    CObject* o = Object_Get(index);
    if (o == nullptr) return;
    // Any negative parent means none and is stored as -1, so -7 and -1 have the same effect.
    if (parent < 0) {
        o->SetParent(-1, nullptr);
        Object_BuildEventLists();
        return;
    }
    CObject* p = Object_Get(parent);
    if (p == nullptr) {
        Error_Show_Action("Setting a non-existing parent.", false);
        return;
    }
    // If object 5 descends from object 3, making 5 the parent of 3 would close a loop. Here p is
    // object 5 and index is 3, so the change is refused before anything is altered.
    if (p->HasAncestor(index)) {
        Error_Show_Action("Creating a cycle in the parent relation.", false);
        return;
    }
    o->SetParent(parent, p);
    // Must follow SetParent, so that the lists are built from the new parent.
    Object_BuildEventLists();
}

RESOURCE_BUILTIN(F_ObjectAdd) { SetReal(result, Object_Add()); }

RESOURCE_BUILTIN(F_ObjectDelete) {
    const int32_t index = Int(args, 0);
    if (!Object_Exists(index)) {
        Error_Show_Action("Trying to delete non-existing object.", false);
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, Object_Delete(index) ? 1.0 : 0.0);
}

RESOURCE_BUILTIN(F_ObjectEventClear) {
    CObject* o = Find(args);
    if (o == nullptr) return;
    // An event type outside 0..14 or a negative number is fatal here.
    CEvent* event = o->GetEvent(Int(args, 1), Int(args, 2));
    // An event without code leaves nothing to clear, so the rebuild is skipped too.
    if (event == nullptr || event->m_pCode == nullptr) return;
    event->Clear();
    Object_BuildEventLists();
}

// Ignores its arguments and leaves the result unset; the name stays registered.
RESOURCE_BUILTIN(F_ObjectEventAdd) { DebugConsole->Output("object_event_add :: deprecated function\n"); }
