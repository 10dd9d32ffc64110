// The room side of instances: the current room's active list (ascending
// depth, linked through CInstance::m_pNext/m_pPrev) and its deactivated list.
// Beside the active list, the same entries in the same order but for the
// destroyed ones that a walk of it has met (linked through
// CInstance::m_pUndestroyedNext/Prev): walks that pass over destroyed
// instances (`with (all)`, counts and queries on all) take it and leave out
// what they meet destroyed, so that a step destroying many instances does not
// make each later walk of it longer. (Leaving them out when they are
// destroyed would make destroying many at once slower for every game.)
// The room module keeps one RoomInstanceLists per room and points
// g_pCurrentRoomLists at the current room's (null while there is none).
#pragma once
#include <cstdint>

#include "foundation/ordered_index.h"

class CInstance;

struct RoomInstanceLists {
    CInstance* activeFirst = nullptr;
    CInstance* activeLast = nullptr;
    int32_t activeCount = 0;
    CInstance* deactivatedFirst = nullptr;
    CInstance* deactivatedLast = nullptr;
    bool persistent = false;  // the room's persistent flag
    // Beside the active list: each sort depth present maps to the first
    // instance at that depth, so an insertion finds its place without walking
    // the list. Used only while `depthsOrdered` holds: a NaN sort depth
    // (which compares with nothing) can leave the list out of order, and then
    // insertions walk as the list alone would until it is in order again.
    OrderedIndex<float, CInstance*> firstAtDepth;
    bool depthsOrdered = true;
    int32_t nanDepthCount = 0;  // active instances sorted under a NaN depth
    // The undestroyed entries (every entry of the active list not destroyed,
    // and some destroyed ones that no walk has met yet), and their index of the
    // first at each depth (used while `depthsOrdered` holds, as the one above).
    CInstance* undestroyedFirst = nullptr;
    CInstance* undestroyedLast = nullptr;
    OrderedIndex<float, CInstance*> undestroyedFirstAtDepth;
};

extern RoomInstanceLists* g_pCurrentRoomLists;

// Inserts into the active list by i_depth: after the last instance whose sort
// depth is not greater, so equal depths keep their insertion order; then
// i_sortdepth := i_depth.
void RoomList_InsertByDepth(RoomInstanceLists* lists, CInstance* instance);
// What the step's flush does with the instances whose depth changed: every
// one out of the active list, then each back in by RoomList_InsertByDepth in
// the order given. Null and deactivated entries are passed over. Many at
// once are sorted among themselves and merged with the list in one pass,
// which gives the same order.
void RoomList_Resort(RoomInstanceLists* lists, CInstance* const* instances, int32_t count);
// Unlinks from the active list; nothing when it is not in it.
void RoomList_Unlink(RoomInstanceLists* lists, CInstance* instance);
// A destroyed instance that a walk met leaves the undestroyed entries (it
// stays in the active list until it is removed); its own links stay as they
// were. See undestroyed_walk.h.
void RoomList_LeaveUndestroyed(RoomInstanceLists* lists, CInstance* instance);
// The instance at position n (from 0) of the active list, marked and
// deactivated ones counted, or null past its end. The walk goes on from the
// position asked last while the list stays as it was (see
// instance_set_stamp.h), so a loop over the positions, either way, walks the
// list once.
CInstance* RoomList_ActiveAt(const RoomInstanceLists* lists, int32_t n);
// The deactivated list: new entries go to the end, so that instances set
// aside together come back in the order they had. CInstance::
// i_deactivatedlisted says which of the two lists holds an instance (removing
// one the deactivated list does not hold does nothing).
void RoomList_AddDeactivated(RoomInstanceLists* lists, CInstance* instance);
void RoomList_RemoveDeactivated(RoomInstanceLists* lists, CInstance* instance);
