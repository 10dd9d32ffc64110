// A count that moves whenever the instances a target names may change: an
// object's instance lists, the current room and its active list (members and
// depth order), an instance's deactivation or the lists of pending changes.
// Answers kept from one built-in call to the next (the instance at a
// position, an object's instance count) hold while it stays where it was.
//
// A mark for removal (an instance destroyed, which stays in every list until
// the step removes it) does not move the stamp: it moves the mark serial and
// names the instance, so that an answer kept at the serial just before can
// account for that one instance instead of walking the lists again (a loop
// that destroys the first instance of an object, one a pass, would otherwise
// walk past every instance it destroyed before).
#pragma once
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
