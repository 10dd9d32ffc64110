// The candidates of a query target in walk order: -3 the room's active list,
// an instance id that one instance, an object index its instances with its
// descendants (oldest first, ending at an entry without an instance);
// anything else none. The visit answers false to stop; the next link is read
// before it runs, so a visit that changes nothing never disturbs the walk.
// Destroyed instances of the room or of an object are not visited (every
// visit passes over them).
#pragma once
#include <cstdint>

#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"
#include "world/instance/room_instance_lists.h"
#include "world/instance/undestroyed_walk.h"
#include "world/object/object.h"
#include "world/object/object_walk.h"

template <typename Visit>
void Collision_WalkTarget(int32_t target, Visit visit) {
    if (target == TARGET_ALL) {
        RoomList_WalkUndestroyed(g_pCurrentRoomLists, visit);
    } else if (target >= INSTANCE_ID_BASE) {
        CInstance* i = Instance_Find(target);
        if (i != nullptr) visit(i);
    } else if (target >= 0) {
        CObject* object = Object_Get(target);
        if (object == nullptr) return;
        Object_WalkUndestroyed(object, visit);
    }
}
