#include "value/abi/event_context.h"

// Outside any event: no object, no event.
EventContext g_CurrentEventContext{-1, -1, -1, 0};
