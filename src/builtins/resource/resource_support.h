// What the resource built-ins share: argument reading by the conventions of
// their family (indices and flags through the 32-bit getter, flags true above
// 0), results, the "not available yet" notice of grabs from surfaces, and
// the marking of a sprite's users for the collision tree.
#pragma once
#include <cstdint>

#include "value/abi/builtin_result.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace resource_support {

inline int32_t Int(RValue* args, int i) { return ZRGetInt32(args, i); }
// Integer-getter flags: true when greater than 0.
inline bool Flag(RValue* args, int i) { return ZRGetInt32(args, i) > 0; }
inline void SetReal(RValue& result, double d) { Result_SetNumber(result, d); }
inline void SetText(RValue& result, const char* text) { RValue_SetString(&result, text); }

}  // namespace resource_support

// The current room's instances (active, then deactivated) that show the
// sprite get their bounding box marked stale and refreshed in the collision
// tree before the next query. Instances of stored rooms are not visited.
void MarkSpriteUsersForCollisionUpdate(int32_t sprite);
