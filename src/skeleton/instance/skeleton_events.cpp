// Animation events reach the game at once: the animation event (other event
// 59) of the instance being drawn or tested, with event_data naming a ds_map
// of the event's values while it runs.
#include "skeleton/animation/animation_state.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/instance/skeleton_instance.h"
#include "value/ds/ds_entry.h"
#include "value/ds/ds_pool.h"
#include "world/event/event.h"
#include "world/instance/current_draw_instance.h"

namespace {

constexpr int32_t EV_OTHER = 7;
constexpr int32_t EV_OTHER_ANIMATION_EVENT = 59;

}  // namespace

void Skeleton_EventListener(AnimationState*, int32_t track, EventType type, Event* event, int32_t) {
    if (type != ANIMATION_EVENT || event == nullptr || event->data == nullptr) return;
    CInstance* instance = CurrentDrawInstance;
    if (instance == nullptr) return;
    const EventData* data = event->data;
    const char* text = event->stringValue != nullptr ? event->stringValue
                       : data->stringValue != nullptr ? data->stringValue
                                                      : "";
    const int32_t map = CreateDsMap(5, "name", 0.0, data->name != nullptr ? data->name : "", "track",
                                    static_cast<double>(track), nullptr, "integer",
                                    static_cast<double>(event->intValue), nullptr, "float",
                                    static_cast<double>(event->floatValue), nullptr, "string", 0.0, text);
    const CDS_Map* made = DsMapGet(map);
    // An event raised inside another's handler gives the outer one its map back.
    const int32_t outer = g_EventDataMapIndex;
    g_EventDataMapIndex = map;
    PerformInstanceEvent(instance, instance, EV_OTHER, EV_OTHER_ANIMATION_EVENT);
    // (ds_map_destroy of event_data lets it go: a map the handler made after
    // it may have its index, and even its address)
    const bool kept = g_EventDataMapIndex == map;
    g_EventDataMapIndex = outer;
    if (map >= 0 && kept && made != nullptr && DsMapGet(map) == made) DsMapDestroy(map);
}
