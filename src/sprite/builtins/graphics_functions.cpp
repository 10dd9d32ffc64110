// The graphics group's registration. Families that are built register
// themselves through their own Init functions at their place in the order;
// the names of families not built yet keep their rows here with a null
// routine (F_NotAvailable) so that every later name keeps its id.
#include "sprite/builtins/graphics_functions.h"

#include <cstddef>
#include <cstdint>

#include "value/abi/function_registry.h"
#include "sprite/builtins/display_timing_builtins.h"
#include "sprite/builtins/skeleton_functions.h"
#include "sprite/builtins/surface_functions.h"
#include "sprite/builtins/texture_global_builtins.h"
#include "sprite/drawing_builtins.h"
#include "sprite/shapes/draw_builtins.h"

BuiltinRoutine g_TileBuiltinRoutines[kTileFunctionCount] = {};

namespace {

constexpr int kTileSurfaceSurfaceCount = 29;

// The display and window names and the draw-event switch.
const BuiltinEntry kDisplayWindowFunctions[] = {
    {"display_get_width", nullptr, 0, 0},
    {"display_get_height", nullptr, 0, 0},
    {"display_get_colordepth", nullptr, 0, 0},
    {"display_get_frequency", nullptr, 0, 0},
    {"display_get_orientation", nullptr, 0, 0},
    {"display_set_size", nullptr, 2, 1},
    {"display_set_colordepth", nullptr, 1, 1},
    {"display_set_frequency", nullptr, 1, 1},
    {"display_set_all", nullptr, 4, 1},
    {"display_test_all", nullptr, 4, 1},
    {"display_reset", nullptr, 2, 1},
    {"display_mouse_get_x", nullptr, 0, 0},
    {"display_mouse_get_y", nullptr, 0, 0},
    {"display_mouse_set", nullptr, 2, 0},
    {"display_get_windows_vertex_buffer_method", nullptr, 0, 0},
    {"display_get_windows_alternate_sync", nullptr, 0, 0},
    {"display_set_windows_vertex_buffer_method", nullptr, 1, 0},
    {"display_set_windows_alternate_sync", nullptr, 1, 0},
    {"display_set_ui_visibility", nullptr, 1, 0},
    {"display_set_timing_method", F_DisplaySetTimingMethod, 1, 0},
    {"display_get_timing_method", F_DisplayGetTimingMethod, 0, 0},
    {"display_set_sleep_margin", nullptr, 1, 0},
    {"display_get_sleep_margin", nullptr, 0, 0},
    {"draw_enable_drawevent", nullptr, 1, 0},
    {"window_set_visible", nullptr, 1, 0},
    {"window_get_visible", nullptr, 0, 0},
    {"window_set_fullscreen", nullptr, 1, 0},
    {"window_get_fullscreen", nullptr, 0, 0},
    {"window_set_showborder", nullptr, 1, 0},
    {"window_set_showicons", nullptr, 1, 0},
    {"window_set_stayontop", nullptr, 1, 0},
    {"window_set_sizeable", nullptr, 1, 0},
    {"window_get_showborder", nullptr, 0, 0},
    {"window_get_showicons", nullptr, 0, 0},
    {"window_get_stayontop", nullptr, 0, 0},
    {"window_get_sizeable", nullptr, 0, 0},
    {"window_set_caption", nullptr, 1, 0},
    {"window_get_caption", nullptr, 0, 0},
    {"window_set_min_width", nullptr, 1, 0},
    {"window_set_max_width", nullptr, 1, 0},
    {"window_set_min_height", nullptr, 1, 0},
    {"window_set_max_height", nullptr, 1, 0},
    {"window_set_cursor", nullptr, 1, 0},
    {"window_get_cursor", nullptr, 0, 0},
    {"window_set_color", nullptr, 1, 0},
    {"window_set_colour", nullptr, 1, 0},
    {"window_get_color", nullptr, 0, 0},
    {"window_get_colour", nullptr, 0, 0},
    {"window_set_position", nullptr, 2, 0},
    {"window_set_size", nullptr, 2, 0},
    {"window_set_rectangle", nullptr, 4, 0},
    {"window_center", nullptr, 0, 0},
    {"window_default", nullptr, 0, 0},
    {"window_get_x", nullptr, 0, 0},
    {"window_get_y", nullptr, 0, 0},
    {"window_get_width", nullptr, 0, 0},
    {"window_get_height", nullptr, 0, 0},
    {"window_get_visible_rects", nullptr, 4, 0},
    {"window_mouse_get_x", nullptr, 0, 0},
    {"window_mouse_get_y", nullptr, 0, 0},
    {"window_mouse_set", nullptr, 2, 0},
    {"window_view_mouse_get_x", nullptr, 1, 0},
    {"window_view_mouse_get_y", nullptr, 1, 0},
    {"window_view_mouse_set", nullptr, 3, 0},
    {"window_views_mouse_get_x", nullptr, 0, 0},
    {"window_views_mouse_get_y", nullptr, 0, 0},
    {"window_views_mouse_set", nullptr, 2, 0},
};

const BuiltinEntry kTextureGlobalFunctions[] = {
    {"texture_global_scale", F_TextureGlobalScale, 1, 1},
    {"texture_get_uvs", F_TextureGetUVs, 1, 1},
};

// The vector sprite shapes, between the sprite and the background draws.
const BuiltinEntry kVectorShapeFunctions[] = {
    {"collision_shape", nullptr, 9, 1},
    {"draw_shape", nullptr, 12, 1},
    {"draw_shape_string", nullptr, 10, 1},
};

const BuiltinEntry kCornerIdFunctions[] = {
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1, 1},
};

// The tile names; their routines come from the rooms (g_TileBuiltinRoutines).
const BuiltinEntry kTileFunctions[] = {
    // Tile queries.
    {"tile_get_x", nullptr, 1, 0},
    {"tile_get_y", nullptr, 1, 0},
    {"tile_get_left", nullptr, 1, 0},
    {"tile_get_top", nullptr, 1, 0},
    {"tile_get_width", nullptr, 1, 0},
    {"tile_get_height", nullptr, 1, 0},
    {"tile_get_depth", nullptr, 1, 0},
    {"tile_get_visible", nullptr, 1, 0},
    {"tile_get_xscale", nullptr, 1, 0},
    {"tile_get_yscale", nullptr, 1, 0},
    {"tile_get_blend", nullptr, 1, 0},
    {"tile_get_alpha", nullptr, 1, 0},
    {"tile_get_background", nullptr, 1, 0},
    // Tile setters.
    {"tile_set_position", nullptr, 3, 0},
    {"tile_set_visible", nullptr, 2, 0},
    {"tile_set_background", nullptr, 2, 0},
    {"tile_set_region", nullptr, 5, 0},
    {"tile_set_depth", nullptr, 2, 0},
    {"tile_set_scale", nullptr, 3, 0},
    {"tile_set_blend", nullptr, 2, 1},
    {"tile_set_alpha", nullptr, 2, 0},
    // Tiles and tile layers.
    {"tile_add", nullptr, 8, 0},
    {"tile_delete", nullptr, 1, 0},
    {"tile_exists", nullptr, 1, 0},
    {"tile_get_count", nullptr, 0, 0},
    {"tile_get_id", nullptr, 1, 0},
    {"tile_get_ids", nullptr, 0, 0},
    {"tile_get_ids_at_depth", nullptr, 1, 0},
    {"tile_layer_hide", nullptr, 1, 0},
    {"tile_layer_show", nullptr, 1, 0},
    {"tile_layer_delete", nullptr, 1, 0},
    {"tile_layer_shift", nullptr, 3, 0},
    {"tile_layer_find", nullptr, 3, 0},
    {"tile_layer_delete_at", nullptr, 3, 0},
    {"tile_layer_depth", nullptr, 2, 0},
};

// The skeleton built-ins reach the skeletal animation runtime.
const BuiltinEntry kSkeletonFunctions[] = {
    {"skeleton_animation_set", F_SkeletonAnimationSet, 1, 1},
    {"skeleton_animation_get", F_SkeletonAnimationGet, 0, 1},
    {"skeleton_animation_mix", F_SkeletonAnimationMix, 3, 1},
    {"skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2, 1},
    {"skeleton_animation_get_ext", F_SkeletonAnimationGet, 1, 1},
    {"skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1, 1},
    {"skeleton_animation_get_frames", F_SkeletonAnimationGetFrames, 1, 1},
    {"skeleton_animation_clear", F_SkeletonAnimationClear, 1, 1},
    {"skeleton_skin_set", F_SkeletonSkinSet, 2, 1},
    {"skeleton_skin_get", F_SkeletonSkinGet, 2, 1},
    {"skeleton_attachment_set", F_SkeletonAttachmentSet, 2, 1},
    {"skeleton_attachment_get", F_SkeletonAttachmentGet, 2, 1},
    {"skeleton_attachment_create", F_SkeletonAttachmentCreate, 8, 1},
    {"skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1, 1},
    {"skeleton_bone_data_get", F_SkeletonBoneDataGet, 2, 1},
    {"skeleton_bone_data_set", F_SkeletonBoneDataSet, 2, 1},
    {"skeleton_bone_state_get", F_SkeletonBoneStateGet, 2, 1},
    {"skeleton_bone_state_set", F_SkeletonBoneStateSet, 2, 1},
    {"draw_skeleton", F_DrawSkeleton, 11, 1},
    {"draw_skeleton_time", F_DrawSkeletonTime, 11, 1},
    {"draw_skeleton_instance", F_DrawSkeletonInstance, 11, 1},
    {"draw_skeleton_collision", F_DrawSkeletonCollision, 9, 1},
    {"skeleton_animation_list", F_SkeletonAnimationList, 2, 1},
    {"skeleton_skin_list", F_SkeletonSkinList, 2, 1},
    {"skeleton_slot_data", F_SkeletonSlotData, 2, 1},
    {"skeleton_animation_get_frame", F_SkeletonAnimationGetFrame, 1, 1},
    {"skeleton_animation_set_frame", F_SkeletonAnimationSetFrame, 2, 1},
    {"skeleton_get_minmax", F_SkeletonGetMinMax, 0, 1},
    {"skeleton_get_num_bounds", F_SkeletonGetNumBounds, 0, 1},
    {"skeleton_get_bounds", F_SkeletonGetBounds, 1, 1},
};

// The vector-sprite antialiasing switches.
const BuiltinEntry kVectorAntialiasFunctions[] = {
    {"draw_enable_swf_aa", nullptr, 1, 1},
    {"draw_set_swf_aa_level", nullptr, 1, 1},
    {"draw_get_swf_aa_level", nullptr, 0, 1},
};

template <size_t N>
constexpr int CountOf(const BuiltinEntry (&)[N])
{
    return static_cast<int>(N);
}

// The drawing family (97 names), the text (19), sprite (11) and background
// (9) draws register themselves.
static_assert(CountOf(kDisplayWindowFunctions) + 97 + CountOf(kTextureGlobalFunctions) + 19 + 11 +
                      CountOf(kVectorShapeFunctions) + 9 + CountOf(kCornerIdFunctions) +
                      CountOf(kTileFunctions) + kTileSurfaceSurfaceCount + CountOf(kSkeletonFunctions) +
                      CountOf(kVectorAntialiasFunctions) ==
                  kGraphicsFunctionCount,
              "the graphics group has 306 names");
static_assert(CountOf(kDisplayWindowFunctions) == 67, "positions 1 .. 67");
static_assert(CountOf(kTileFunctions) == kTileFunctionCount, "positions 210 .. 244");
static_assert(kTileFunctionCount + kTileSurfaceSurfaceCount == 64, "positions 210 .. 273");
static_assert(CountOf(kSkeletonFunctions) == 30, "positions 274 .. 303");

}  // namespace

void InitGraphicsFunctions()
{
    Function_AddTable(kDisplayWindowFunctions);
    InitDrawFunctions();
    Function_AddTable(kTextureGlobalFunctions);
    InitTextFunctions();
    InitSpriteDrawFunctions();
    Function_AddTable(kVectorShapeFunctions);
    InitBackgroundDrawFunctions();
    Function_AddTable(kCornerIdFunctions);
    BuiltinEntry tiles[kTileFunctionCount];
    for (int i = 0; i < kTileFunctionCount; ++i) {
        tiles[i] = kTileFunctions[i];
        tiles[i].routine = g_TileBuiltinRoutines[i];
    }
    Function_AddTable(tiles);
    Function_AddTable(kSurfaceFunctions, static_cast<size_t>(kSurfaceFunctionCount));
    Function_AddTable(kSkeletonFunctions);
    Function_AddTable(kVectorAntialiasFunctions);
}
