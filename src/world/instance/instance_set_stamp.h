// A count that moves whenever the instances a target names may change: an
// object's instance lists, the current room and its active list (members and
// depth order), an instance's deactivation or the lists of pending changes.
// Answers kept from one built-in call to the next (the instance at a
// position, an object's instance count) hold while it stays where it was.
//
// A mark for removal (an instance destroyed, which stays in its lists until
// the step removes it, or until a walk of an object's instances or of the
// room's undestroyed entries meets it and takes that entry out, which
// changes nothing a walk gives; the room's active list keeps it), or a live
// instance deactivated (which stays in them, and is listed for the step to
// move, until then), does not move the stamp:
// it moves the mark serial and names the instance, so that an answer kept at
// the serial just before can account for that one instance instead of
// walking the lists again (a loop that destroys or deactivates the first
// instance of an object, one a pass, would otherwise walk past every
// instance it took before).
//
// A new instance of the current room moves the stamp as it joins the lists;
// the creations that follow one another with nothing else between are named
// with the stamp each started from, so that an answer kept at one of those
// stamps can count the instances that came since instead of walking again
// (a loop that creates while it counts).
#pragma once
#include <cstddef>
#include <cstdint>

class CInstance;

extern uint64_t g_InstanceSetStamp;
inline void InstanceSet_Changed() { ++g_InstanceSetStamp; }

struct InstanceMark {
    uint64_t serial = 0;
    // The last instance marked, and whether it was live (neither marked nor
    // deactivated) just before. Read only while the stamp has not moved
    // since the caller's answer: the instance is still in its lists then.
    CInstance* instance = nullptr;
    bool wasLive = false;
};
extern InstanceMark g_InstanceMark;
inline void InstanceSet_Marked(CInstance* instance, bool wasLive) {
    ++g_InstanceMark.serial;
    g_InstanceMark.instance = instance;
    g_InstanceMark.wasLive = wasLive;
}

// A live instance of the current room that has just joined its object's
// lists (at their ends) and the room's active list, and nothing else:
// `stampBefore` is the stamp read before it was made.
void InstanceSet_Added(uint64_t stampBefore, CInstance* instance);

// The instances added since the stamp was `stamp`, oldest first, when
// nothing but those additions has moved it since (they are all still in
// their lists then); false otherwise. `count` may be 0 (the stamp is the
// current one).
bool InstanceSet_AddedSince(uint64_t stamp, CInstance* const** instances, size_t* count);
