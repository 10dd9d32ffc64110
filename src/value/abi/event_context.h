// What is running: the event of an object or a timeline moment. Saved and
// restored around every event by the event performer.
#pragma once
#include <cstdint>

constexpr int32_t EVENT_TYPE_TIMELINE = 100000;

struct EventContext {
    int32_t object;   // object index, or timeline index while a moment runs
    int32_t type;     // event type; EVENT_TYPE_TIMELINE for a timeline moment
    int32_t subtype;  // event subtype, or the moment's step
    int32_t action;   // action number, counted from 0
};

extern EventContext g_CurrentEventContext;
