#include "builtins/instance/instance_builtins.h"

#include <unordered_set>

#include "value/abi/builtin_result.h"
#include "builtins/instance/instance_commands.h"
#include "room/collision/collision_queries.h"
#include "room/room.h"
#include "world/event/event.h"
#include "world/header_chunk.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"
#include "world/instance/instance_set_stamp.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

constexpr uint32_t kHeaderCollectorBit = 1u << 15;

bool CollectorOn() { return (g_GameHeader.windowFlags & kHeaderCollectorBit) != 0; }

bool Live(const CInstance* i) { return i != nullptr && i->IsLive(); }

// The instance as the id-returning built-ins give it: an object value while
// the collector is on (none: an object value without object), else its id
// or the failure value as a real.
void SetInstanceResult(RValue& result, CInstance* instance, int32_t failure) {
    if (CollectorOn()) {
        if (RValue_NeedsFree(result)) RValue_Free(&result);
        result.flags = 0;
        result.kind = KIND_OBJECT;
        result.pObj = instance;
        return;
    }
    Result_SetNumber(result, instance != nullptr ? instance->i_id : failure);
}

// Without pending changes an object's list gives each instance once.
bool NoPendingChanges() { return g_ObjectChangeList.count == 0 && g_ActivationChangeList.count == 0; }

// An object's target (not all, self, other or an instance id).
bool ObjectTarget(int32_t target) { return target >= 0 && target < INSTANCE_ID_BASE; }

// The targets whose walks instance_find keeps: an object's and all.
bool KeptWalk(int32_t target) { return target == TARGET_ALL || ObjectTarget(target); }

// The walk of the last instance_find of an object or of all, kept for the
// next call while no instance comes, goes or changes, so that a loop over
// the positions (either way) walks the list once instead of once a position.
// The walk stands on an instance with `before` live instances ahead of it:
// it is at that position while it is live; once destroyed, the positions
// from there on are those of the live ones after it. While changes are
// pending an object's walk gives some instances twice (an instance whose
// activation or object changed this step is still in its object's list and
// also named by the change lists), and the instances it has given are kept
// to pass over the second sighting.
struct FindCursor {
    uint64_t stamp = ~uint64_t{0};
    uint64_t marks = 0;  // the mark serial the walk accounts for
    int32_t target = 0;
    int32_t before = 0;
    CInstanceIterator it;
    bool twice = false;
    std::unordered_set<CInstance*> seen;
};
FindCursor g_FindCursor;

// instance_number of an object or of all, kept while no instance comes, goes
// or changes.
struct NumberCache {
    uint64_t stamp = ~uint64_t{0};
    uint64_t marks = 0;
    int32_t target = 0;
    int32_t count = 0;
    // No change was pending when it was counted: while the stamp holds, the
    // lists have gained only instances no walk gives (set aside since).
    bool pendingFree = false;
};
NumberCache g_NumberCache;

// Whether an instance is the target's (an object's own or a descendant's,
// or any for all).
bool OfTarget(const CInstance* instance, int32_t target) {
    if (target == TARGET_ALL) return true;
    CObject* const object = instance->m_pObject;
    return object != nullptr && (instance->i_objindex == target || object->HasAncestor(target));
}

// Whether the instance marked last was one of the target's live instances
// (an object's or all), which its walk passes over from now on. Only while
// the stamp is that of an answer kept after the mark before.
bool LastMarkWasOfTarget(int32_t target) {
    const InstanceMark& m = g_InstanceMark;
    return m.wasLive && OfTarget(m.instance, target);
}

// Brings an answer kept at `stamp` up to the instances created since, when
// nothing else changed the lists and none is pending (the new ones are then
// live, at the ends of their objects' lists and once in each); `each` sees
// each new one. False when the answer must be made again.
template <typename Each>
bool AccountsForAdditions(uint64_t& stamp, Each each) {
    if (stamp == g_InstanceSetStamp) return true;
    CInstance* const* added = nullptr;
    size_t count = 0;
    if (!NoPendingChanges() || !InstanceSet_AddedSince(stamp, &added, &count)) return false;
    for (size_t k = 0; k < count; ++k) each(added[k]);
    stamp = g_InstanceSetStamp;
    return true;
}

// Moves a walk to the live instance before its current one; false when
// there is none.
bool StepBack(CInstanceIterator& it) {
    while (it.Previous())
        if (Live(it.Current())) return true;
    return false;
}

// Brings a kept walk up to the marks made since, where one mark tells where
// the walk stands: an instance not in it, the instance it stands on (whose
// liveness is read where it matters), or any other at all when none is
// ahead of it. False when the walk must start again.
bool CursorAccountsForMarks(FindCursor& c) {
    if (c.marks == g_InstanceMark.serial) return true;
    // (with changes pending, whether the instance was in the walk is the
    // change lists' business)
    if (c.marks + 1 != g_InstanceMark.serial || c.twice) return false;
    c.marks = g_InstanceMark.serial;
    if (!LastMarkWasOfTarget(c.target) || g_InstanceMark.instance == c.it.Current()) return true;
    return c.before == 0;
}

void KeepWalk(FindCursor& c, int32_t target, const CInstanceIterator& it, int32_t position) {
    c.stamp = g_InstanceSetStamp;
    c.marks = g_InstanceMark.serial;
    c.target = target;
    c.before = position;
    c.it = it;
}

CInstance* FindByPosition(int32_t target, int32_t n, CInstance* self, CInstance* other) {
    FindCursor& c = g_FindCursor;
    bool kept = c.target == target && c.stamp == g_InstanceSetStamp;
    // An object's new instances join the ends of its lists, after the walk
    // (all's go by depth, anywhere in the room's list).
    if (!kept && c.target == target && target != TARGET_ALL && !c.twice) {
        kept = AccountsForAdditions(c.stamp, [](CInstance*) {});
    }
    kept = kept && CursorAccountsForMarks(c);
    // A position ahead of the walk, nearer to it than to the first, is found
    // stepping back (a loop over the positions from the last). Not through
    // a walk that passes over second sightings: those ahead were seen.
    if (kept && !c.twice && n < c.before && c.before - n <= n) {
        CInstanceIterator back = c.it;
        int32_t at = c.before;
        while (at > n && StepBack(back)) --at;
        if (at == n) {
            KeepWalk(c, target, back, n);
            return back.Current();
        }
    }
    CInstanceIterator it;
    int32_t at = -1;
    if (kept && n >= c.before) {
        // from the instance the walk stands on (given already), itself
        // counted while it is live
        it = c.it;
        at = c.before - 1;
        if (Live(it.Current()) && ++at == n) return it.Current();
        it.Next();
    } else {
        it.Init(target, self, other, false);
        c.twice = it.m_phase >= CInstanceIterator::PHASE_OBJECT_LIST && !NoPendingChanges();
        c.seen.clear();
    }
    for (CInstance* i; (i = it.Current()) != nullptr; it.Next()) {
        if (!Live(i) || (c.twice && !c.seen.insert(i).second) || ++at != n) continue;
        KeepWalk(c, target, it, n);
        return i;
    }
    c.stamp = ~uint64_t{0};
    return nullptr;
}

}  // namespace

void F_InstanceCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t object = ZRGetInt32(args, 2);
    const float x = ZRGetFloat(args, 0);
    const float y = ZRGetFloat(args, 1);
    SetInstanceResult(result, InstanceCreate(object, x, y), -1);
}

void F_InstanceCreateDepth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t object = ZRGetInt32(args, 3);
    const float x = ZRGetFloat(args, 0);
    const float y = ZRGetFloat(args, 1);
    const int32_t depth = ZRGetInt32(args, 2);
    SetInstanceResult(result, InstanceCreateDepth(object, depth, x, y), -1);
}

void F_InstanceCreateLayer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t object = ZRGetInt32(args, 3);
    const float x = ZRGetFloat(args, 0);
    const float y = ZRGetFloat(args, 1);
    CInstance* instance;
    if ((args[2].kind & KIND_MASK) == KIND_STRING) {
        instance = InstanceCreateLayerName(object, ZRGetString(args, 2), x, y);
    } else {
        instance = InstanceCreateLayerId(object, ZRGetInt32(args, 2), x, y);
    }
    SetInstanceResult(result, instance, TARGET_NOONE);
}

void F_InstanceCopy(RValue& result, CInstance* caller, CInstance*, int, RValue* args) {
    // Without a calling instance or a room there is nothing to copy from.
    CInstance* self = Instance_OrNull(caller);
    if (self == nullptr || g_pCurrentRoom == nullptr) {
        Result_SetNumber(result, TARGET_NOONE);
        return;
    }
    const bool runEvents = ZRGetBool(args, 0);
    CInstance* copy = g_pCurrentRoom->CreateInstance(self->i_objindex, self->i_x, self->i_y);
    const int32_t id = copy->i_id;
    copy->Copy(self, true);
    copy->i_id = id;
    ChangeList_Add(&g_DepthChangeList, copy);
    if (runEvents) {
        PerformInstanceEvent(copy, copy, EVENT_PRECREATE, 0);
        PerformInstanceEvent(copy, copy, EVENT_CREATE, 0);
        copy->i_created = true;
    }
    Result_SetNumber(result, id);
}

void F_InstanceDestroy(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc <= 0) {
        InstanceDestroyCore(self, other, TARGET_SELF, true);
        return;
    }
    if (argc == 1) {
        InstanceDestroyCore(self, other, ZRGetInt32(args, 0), true);
        return;
    }
    const bool runEvents = ZRGetBool(args, 1);
    InstanceDestroyCore(self, other, ZRGetInt32(args, 0), runEvents);
}

void F_InstanceChange(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t object = ZRGetInt32(args, 0);
    const bool runEvents = ZRGetBool(args, 1);
    InstanceChange(self, object, runEvents);
}

void F_InstanceSprite(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    InstanceSetSprite(self, ZRGetInt32(args, 0));
}

void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t target = ZRGetInt32(args, 0);
    if (KeptWalk(target)) {
        // (the first live instance, through the kept walk: a loop that
        // destroys while any exists does not walk past those it destroyed)
        Result_SetNumber(result, FindByPosition(target, 0, self, other) != nullptr ? 1.0 : 0.0);
        return;
    }
    CInstanceIterator it;
    it.Init(target, self, other, false);
    bool found = false;
    for (CInstance* i; !found && (i = it.Current()) != nullptr; it.Next()) found = Live(i);
    Result_SetNumber(result, found ? 1.0 : 0.0);
}

void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t target = ZRGetInt32(args, 0);
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        Result_SetNumber(result, Live(target == TARGET_SELF ? self : other) ? 1.0 : 0.0);
        return;
    }
    if (!ObjectTarget(target) && target != TARGET_ALL) {
        Result_SetNumber(result, InstanceNumber(target));
        return;
    }
    NumberCache& c = g_NumberCache;
    bool kept = c.target == target && AccountsForAdditions(c.stamp, [&c, target](CInstance* added) {
        if (OfTarget(added, target)) ++c.count;
    });
    if (kept && c.marks != g_InstanceMark.serial) {
        // (one instance destroyed or set aside since: counted out when it
        // was the target's; pending object changes count from their list as
        // well)
        kept = c.marks + 1 == g_InstanceMark.serial && c.pendingFree;
        if (kept && LastMarkWasOfTarget(target)) --c.count;
    }
    if (!kept) {
        c.count = InstanceNumber(target);
        c.target = target;
        c.stamp = g_InstanceSetStamp;
        c.pendingFree = NoPendingChanges();
    }
    c.marks = g_InstanceMark.serial;
    Result_SetNumber(result, c.count);
}

void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t target = ZRGetInt32(args, 0);
    const int32_t n = ZRGetInt32(args, 1);
    if (n >= 0 && KeptWalk(target)) {
        SetInstanceResult(result, FindByPosition(target, n, self, other), TARGET_NOONE);
        return;
    }
    // Self, other or an instance id: one instance at most, at position 0
    // (a negative position finds nothing for any target).
    CInstanceIterator it;
    it.Init(target, self, other, false);
    CInstance* const only = it.Current();
    SetInstanceResult(result, n == 0 && Live(only) ? only : nullptr, TARGET_NOONE);
}

void F_InstanceIdGet(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CInstance* i = RoomList_ActiveAt(g_pCurrentRoomLists, ZRGetInt32(args, 0));
    Result_SetNumber(result, i != nullptr ? i->i_id : TARGET_NOONE);
}
