// Running object events on demand from game code: the caller's own events,
// user events, another object type's events, and the parent's version of
// the event that is running.
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"

struct RValue;

void F_EventInherited(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventPerform(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventUser(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventPerformObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// event_user for compiled game code.
void EventUserDirect(CInstance* self, CInstance* other, int32_t n);
