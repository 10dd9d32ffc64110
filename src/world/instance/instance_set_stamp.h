// A count that moves whenever the instances a target names may change: an
// object's instance lists, the current room and its active list (members and
// depth order), an instance's liveness (destroyed, deactivated) or the lists
// of pending changes. Answers kept from one built-in call to
// the next (the instance at a position, an object's instance count) hold
// while it stays where it was.
#pragma once
#include <cstdint>

extern uint64_t g_InstanceSetStamp;
inline void InstanceSet_Changed() { ++g_InstanceSetStamp; }
