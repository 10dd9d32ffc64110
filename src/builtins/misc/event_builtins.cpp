#include "builtins/misc/event_builtins.h"

#include "value/abi/event_context.h"
#include "world/event/event.h"
#include "world/object/object.h"
#include "value/rvalue_convert.h"

namespace {

// User event n is "other" event 10 + n.
constexpr int32_t kUserEventBase = 10;

}  // namespace

// Runs the handler of the running event's object's parent. PerformEvent sets
// the running object to the holder of the handler it runs, so an inherited
// handler that calls this again climbs one more level. A timeline moment has
// no object whose parent could hold its event, so it runs nothing.
void F_EventInherited(RValue&, CInstance* self, CInstance* other, int, RValue*)
{
    const EventContext context = g_CurrentEventContext;
    if (context.type == EVENT_TYPE_TIMELINE) return;
    if (!Object_Exists(context.object)) return;
    const int32_t parent = Object_Get(context.object)->m_parentIndex;
    if (!Object_Exists(parent)) return;
    PerformEvent(self, other, parent, context.type, context.subtype);
}

void F_EventPerform(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t type = ZRGetInt32(args, 0);
    const int32_t number = ZRGetInt32(args, 1);
    PerformInstanceEvent(self, other, type, number);
}

void F_EventUser(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    EventUserDirect(self, other, ZRGetInt32(args, 0));
}

void F_EventPerformObject(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t object = ZRGetInt32(args, 0);
    const int32_t type = ZRGetInt32(args, 1);
    const int32_t number = ZRGetInt32(args, 2);
    PerformEvent(self, other, object, type, number);
}

void EventUserDirect(CInstance* self, CInstance* other, int32_t n)
{
    PerformInstanceEvent(self, other, EVENT_OTHER, static_cast<int32_t>(static_cast<uint32_t>(n) + kUserEventBase));
}
