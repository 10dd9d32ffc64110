// The impact a shot leaves: gone when its animation ends.
#include "game/objects/object_units.h"

GAME_EVENT(qnl_Object_obj_blasted_Other_7) {
    UNIT_EVENT_ENTER(qnl_Object_obj_blasted_Other_7);
    LN(1);
    DestroySelf(self, other);
}
