// The game group's registration table. The order fixes the built-ins' ids.
#include <cstring>

#include "builtins/game/game_functions.h"
#include "builtins/game/room_builtins.h"
#include "builtins/instance/instance_builtins.h"
#include "builtins/path/path_builtins.h"
#include "value/abi/function_registry.h"
#include "world/header_chunk.h"

namespace {

// A null routine (the motion, motion-planning, collision, point-test and
// saved-game names not built yet) keeps its row so that every later name
// keeps its id.
const BuiltinEntry kGameFunctions[] = {
    // Motion.
    {"move_random", nullptr, 2, 0},
    {"place_free", nullptr, 2, 0},
    {"place_empty", nullptr, 2, 0},
    {"place_meeting", nullptr, 3, 0},
    {"place_snapped", nullptr, 2, 0},
    {"move_snap", nullptr, 2, 0},
    {"move_towards_point", nullptr, 3, 0},
    {"move_contact", nullptr, 1, 0},
    {"move_contact_solid", nullptr, 2, 0},
    {"move_contact_all", nullptr, 2, 0},
    {"move_outside_solid", nullptr, 2, 0},
    {"move_outside_all", nullptr, 2, 0},
    {"move_bounce", nullptr, 1, 0},
    {"move_bounce_solid", nullptr, 1, 0},
    {"move_bounce_all", nullptr, 1, 0},
    {"move_wrap", nullptr, 3, 0},
    {"motion_set", nullptr, 2, 0},
    {"motion_add", nullptr, 2, 0},
    {"distance_to_point", nullptr, 2, 0},
    {"distance_to_object", nullptr, 1, 0},
    {"path_start", F_PathStart, 4, 0},
    {"path_end", F_PathEnd, 0, 0},
    // Motion planning.
    {"mp_linear_step", nullptr, 4, 0},
    {"mp_linear_path", nullptr, 5, 0},
    {"mp_linear_step_object", nullptr, 4, 0},
    {"mp_linear_path_object", nullptr, 5, 0},
    {"mp_potential_settings", nullptr, 4, 0},
    {"mp_potential_step", nullptr, 4, 0},
    {"mp_potential_path", nullptr, 6, 0},
    {"mp_potential_step_object", nullptr, 4, 0},
    {"mp_potential_path_object", nullptr, 6, 0},
    {"mp_grid_create", nullptr, 6, 0},
    {"mp_grid_destroy", nullptr, 1, 0},
    {"mp_grid_clear_all", nullptr, 1, 0},
    {"mp_grid_clear_cell", nullptr, 3, 0},
    {"mp_grid_clear_rectangle", nullptr, 5, 0},
    {"mp_grid_add_cell", nullptr, 3, 0},
    {"mp_grid_get_cell", nullptr, 3, 0},
    {"mp_grid_add_rectangle", nullptr, 5, 0},
    {"mp_grid_add_instances", nullptr, 3, 0},
    {"mp_grid_path", nullptr, 7, 0},
    {"mp_grid_draw", nullptr, 1, 0},
    {"mp_grid_to_ds_grid", nullptr, 2, 0},
    // Collision queries.
    {"collision_point", nullptr, 5, 0},
    {"collision_point_list", nullptr, 7, 0},
    {"collision_rectangle", nullptr, 7, 0},
    {"collision_rectangle_list", nullptr, 9, 0},
    {"collision_circle", nullptr, 6, 0},
    {"collision_circle_list", nullptr, 8, 0},
    {"collision_ellipse", nullptr, 7, 0},
    {"collision_ellipse_list", nullptr, 9, 0},
    {"collision_line", nullptr, 7, 0},
    {"collision_line_list", nullptr, 9, 0},
    // Instance queries.
    {"instance_find", F_InstanceFind, 2, 0},
    {"instance_exists", F_InstanceExists, 1, 0},
    {"instance_number", F_InstanceNumber, 1, 0},
    {"instance_position", nullptr, 3, 0},
    {"instance_position_list", nullptr, 5, 0},
    {"instance_nearest", nullptr, 3, 0},
    {"instance_furthest", nullptr, 3, 0},
    {"instance_place", nullptr, 3, 0},
    {"instance_place_list", nullptr, 5, 0},
    // Instances.
    {"instance_create", F_InstanceCreate, 3, 0},
    {"instance_create_depth", F_InstanceCreateDepth, 4, 0},
    {"instance_create_layer", F_InstanceCreateLayer, 4, 0},
    {"instance_copy", F_InstanceCopy, 1, 0},
    {"instance_change", F_InstanceChange, 2, 0},
    {"instance_destroy", F_InstanceDestroy, -1, 0},
    {"instance_sprite", F_InstanceSprite, 1, 0},
    {"position_empty", nullptr, 2, 0},
    {"position_meeting", nullptr, 3, 0},
    {"position_destroy", nullptr, 2, 0},
    {"position_change", nullptr, 4, 0},
    {"instance_id_get", F_InstanceIdGet, 1, 0},
    // Activation.
    {"instance_deactivate_all", F_InstanceDeactivateAll, 1, 0},
    {"instance_deactivate_object", F_InstanceDeactivateObject, 1, 0},
    {"instance_deactivate_region", F_InstanceDeactivateRegion, 6, 0},
    {"instance_activate_all", F_InstanceActivateAll, 0, 0},
    {"instance_activate_object", F_InstanceActivateObject, 1, 0},
    {"instance_activate_region", F_InstanceActivateRegion, 5, 0},
    {"instance_deactivate_region_special", F_InstanceDeactivateRegionSpecial, 8, 0},
    // Rooms and game control.
    {"room_goto", F_RoomGoto, 1, 0},
    {"room_goto_previous", F_RoomGotoPrevious, 0, 0},
    {"room_goto_next", F_RoomGotoNext, 0, 0},
    {"room_previous", F_RoomPrevious, 1, 0},
    {"room_next", F_RoomNext, 1, 0},
    {"room_restart", F_RoomRestart, 0, 0},
    {"game_end", F_GameEnd, 0, 0},
    {"game_restart", F_GameRestart, 0, 0},
    {"game_load", nullptr, 1, 0},
    {"game_save", nullptr, 1, 0},
    {"game_save_buffer", nullptr, 1, 0},
    {"game_load_buffer", nullptr, 1, 0},
    {"transition_define", F_TransitionDefine, 2, 0},
    {"transition_exists", F_TransitionExists, 1, 0},
    {"sleep", F_Sleep, 1, 0},
    // Point and rectangle tests.
    {"point_in_rectangle", nullptr, 6, 0},
    {"point_in_triangle", nullptr, 8, 0},
    {"point_in_circle", nullptr, 5, 0},
    {"rectangle_in_rectangle", nullptr, 8, 0},
    {"rectangle_in_triangle", nullptr, 10, 0},
    {"rectangle_in_circle", nullptr, 7, 0},
};

}  // namespace

void InitGameFunctions() {
    for (const BuiltinEntry& e : kGameFunctions) {
        if (g_NewRuntime && strcmp(e.name, "instance_create") == 0) continue;
        Function_AddTable(&e, 1);
    }
}
