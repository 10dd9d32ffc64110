// The game group's registration table. The order fixes the built-ins' ids.
#include <cstring>

#include "builtins/game/collision_builtins.h"
#include "builtins/game/game_functions.h"
#include "builtins/game/room_builtins.h"
#include "builtins/game/saved_game.h"
#include "builtins/instance/instance_builtins.h"
#include "builtins/path/path_builtins.h"
#include "value/abi/function_registry.h"
#include "world/header_chunk.h"

namespace {

// Binds each script name of the game group to its handler and argument count, and registers the
// rows from top to bottom. A handler reads its arguments by index, so the count has to agree with
// what it reads: collision_circle has 6 because F_CollisionCircle reads args 0 to 5. Because
// position decides the id, a row inserted in the middle shifts all later ones, while a row added
// at the end shifts none within this group. A handler may appear twice, as F_MoveBounce does, and
// each name still takes its own row.
const BuiltinEntry kGameFunctions[] = {
    // Motion.
    {"move_random", F_MoveRandom, 2, 0},
    {"place_free", F_PlaceFree, 2, 0},
    {"place_empty", F_PlaceEmpty, 2, 0},
    {"place_meeting", F_PlaceMeeting, 3, 0},
    {"place_snapped", F_PlaceSnapped, 2, 0},
    {"move_snap", F_MoveSnap, 2, 0},
    {"move_towards_point", F_MoveTowardsPoint, 3, 0},
    {"move_contact", F_MoveContact, 1, 0},
    {"move_contact_solid", F_MoveContactSolid, 2, 0},
    {"move_contact_all", F_MoveContactAll, 2, 0},
    {"move_outside_solid", F_MoveOutsideSolid, 2, 0},
    {"move_outside_all", F_MoveOutsideAll, 2, 0},
    {"move_bounce", F_MoveBounce, 1, 0},
    {"move_bounce_solid", F_MoveBounce, 1, 0},
    {"move_bounce_all", F_MoveBounceAll, 1, 0},
    {"move_wrap", F_MoveWrap, 3, 0},
    {"motion_set", F_MotionSet, 2, 0},
    {"motion_add", F_MotionAdd, 2, 0},
    {"distance_to_point", F_DistanceToPoint, 2, 0},
    {"distance_to_object", F_DistanceToObject, 1, 0},
    {"path_start", F_PathStart, 4, 0},
    {"path_end", F_PathEnd, 0, 0},
    // Motion planning.
    {"mp_linear_step", F_MpLinearStep, 4, 0},
    {"mp_linear_path", F_MpLinearPath, 5, 0},
    {"mp_linear_step_object", F_MpLinearStepObject, 4, 0},
    {"mp_linear_path_object", F_MpLinearPathObject, 5, 0},
    {"mp_potential_settings", F_MpPotentialSettings, 4, 0},
    {"mp_potential_step", F_MpPotentialStep, 4, 0},
    {"mp_potential_path", F_MpPotentialPath, 6, 0},
    {"mp_potential_step_object", F_MpPotentialStepObject, 4, 0},
    {"mp_potential_path_object", F_MpPotentialPathObject, 6, 0},
    {"mp_grid_create", F_MpGridCreate, 6, 0},
    {"mp_grid_destroy", F_MpGridDestroy, 1, 0},
    {"mp_grid_clear_all", F_MpGridClearAll, 1, 0},
    {"mp_grid_clear_cell", F_MpGridClearCell, 3, 0},
    {"mp_grid_clear_rectangle", F_MpGridClearRectangle, 5, 0},
    {"mp_grid_add_cell", F_MpGridAddCell, 3, 0},
    {"mp_grid_get_cell", F_MpGridGetCell, 3, 0},
    {"mp_grid_add_rectangle", F_MpGridAddRectangle, 5, 0},
    {"mp_grid_add_instances", F_MpGridAddInstances, 3, 0},
    {"mp_grid_path", F_MpGridPath, 7, 0},
    {"mp_grid_draw", F_MpGridDraw, 1, 0},
    {"mp_grid_to_ds_grid", F_MpGridToDsGrid, 2, 0},
    // Collision queries.
    {"collision_point", F_CollisionPoint, 5, 0},
    {"collision_point_list", F_CollisionPointList, 7, 0},
    {"collision_rectangle", F_CollisionRectangle, 7, 0},
    {"collision_rectangle_list", F_CollisionRectangleList, 9, 0},
    {"collision_circle", F_CollisionCircle, 6, 0},
    {"collision_circle_list", F_CollisionCircleList, 8, 0},
    {"collision_ellipse", F_CollisionEllipse, 7, 0},
    {"collision_ellipse_list", F_CollisionEllipseList, 9, 0},
    {"collision_line", F_CollisionLine, 7, 0},
    {"collision_line_list", F_CollisionLineList, 9, 0},
    // Instance queries.
    {"instance_find", F_InstanceFind, 2, 0},
    {"instance_exists", F_InstanceExists, 1, 0},
    {"instance_number", F_InstanceNumber, 1, 0},
    {"instance_position", F_InstancePosition, 3, 0},
    {"instance_position_list", F_InstancePositionList, 5, 0},
    {"instance_nearest", F_InstanceNearest, 3, 0},
    {"instance_furthest", F_InstanceFurthest, 3, 0},
    {"instance_place", F_InstancePlace, 3, 0},
    {"instance_place_list", F_InstancePlaceList, 5, 0},
    // Instances.
    {"instance_create", F_InstanceCreate, 3, 0},
    {"instance_create_depth", F_InstanceCreateDepth, 4, 0},
    {"instance_create_layer", F_InstanceCreateLayer, 4, 0},
    {"instance_copy", F_InstanceCopy, 1, 0},
    {"instance_change", F_InstanceChange, 2, 0},
    {"instance_destroy", F_InstanceDestroy, -1, 0},
    {"instance_sprite", F_InstanceSprite, 1, 0},
    {"position_empty", F_PositionEmpty, 2, 0},
    {"position_meeting", F_PositionMeeting, 3, 0},
    {"position_destroy", F_PositionDestroy, 2, 0},
    {"position_change", F_PositionChange, 4, 0},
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
    {"game_load", F_GameLoad, 1, 0},
    {"game_save", F_GameSave, 1, 0},
    {"game_save_buffer", F_GameSaveBuffer, 1, 0},
    {"game_load_buffer", F_GameLoadBuffer, 1, 0},
    {"transition_define", F_TransitionDefine, 2, 0},
    {"transition_exists", F_TransitionExists, 1, 0},
    {"sleep", F_Sleep, 1, 0},
    // Point and rectangle tests.
    {"point_in_rectangle", F_PointInRectangle, 6, 0},
    {"point_in_triangle", F_PointInTriangle, 8, 0},
    {"point_in_circle", F_PointInCircle, 5, 0},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8, 0},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10, 0},
    {"rectangle_in_circle", F_RectangleInCircle, 7, 0},
};

}  // namespace

// Reads g_NewRuntime while registering, so the flag must hold its final value before this is
// called; changing it afterwards neither adds nor removes a name. The group takes up one place
// fewer when the flag is set, so whatever is registered after it also starts one place earlier.
void InitGameFunctions() {
    for (const BuiltinEntry& e : kGameFunctions) {
        // Skipping the row leaves no gap. instance_create is the 63rd row, so with the flag set
        // instance_create_depth is registered 63rd instead of 64th, and the 39 rows after
        // instance_create each move up by one. strcmp matches the whole name, so
        // instance_create_depth and instance_create_layer are kept. The flag is tested first, so
        // no names are compared when it is clear.
        if (g_NewRuntime && strcmp(e.name, "instance_create") == 0) continue;
        // Rows are handed over as tables of one, because a single call for the whole array could
        // not leave out a row in its middle. e is a reference to the array element, so &e points
        // into the static table, which lives as long as the program, and not at a temporary of the
        // loop.
        Function_AddTable(&e, 1);
    }
}
