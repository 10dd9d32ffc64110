// The graphics group's registration. Families register themselves through
// their own Init functions at their place in the order; the tile names keep
// their rows here, their routines supplied by the rooms, so that every later
// name keeps its id.
#include "sprite/builtins/graphics_functions.h"

#include <cstddef>
#include <cstdint>

#include "value/abi/function_registry.h"
#include "sprite/builtins/display_window_builtins.h"
#include "sprite/builtins/skeleton_functions.h"
#include "sprite/builtins/surface_functions.h"
#include "sprite/builtins/texture_global_builtins.h"
#include "sprite/builtins/vector_shape_builtins.h"
#include "sprite/drawing_builtins.h"
#include "sprite/shapes/draw_builtins.h"
#include "sprite/vector/vector_builtins.h"

// Slot i holds the routine for row i of kTileFunctions: slot 0 belongs to tile_get_x and slot 13
// to tile_set_position. The pairing is by index alone, so moving a row there means moving its slot
// too. The array starts out all null.
BuiltinRoutine g_TileBuiltinRoutines[kTileFunctionCount] = {};

namespace {

// A literal, because surface_functions.h declares both the surface table and its count as extern,
// and neither gives a constant that a static_assert can use. It has to equal the rows in
// kSurfaceFunctions and be changed together with them.
constexpr int kTileSurfaceSurfaceCount = 29;

// Positions 165 and 166, after the 67 display and window names and the 97 drawing names.
const BuiltinEntry kTextureGlobalFunctions[] = {
    {"texture_global_scale", F_TextureGlobalScale, 1, 1},
    {"texture_get_uvs", F_TextureGetUVs, 1, 1},
};

// The vector sprite shapes, between the sprite and the background draws.
const BuiltinEntry kVectorShapeFunctions[] = {
    {"collision_shape", F_CollisionShape, 9, 1},
    {"draw_shape", F_DrawShape, 12, 1},
    {"draw_shape_string", F_DrawShapeString, 10, 1},
};

// Position 209, the last one before the tile names. It has a table of its own because ids follow
// registration order and this name falls between the background draws and the tiles.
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

// Deduces the row count from the array's type, so it accepts only a real array whose bound is
// visible here; a pointer or an extern array without a bound does not compile.
template <size_t N>
constexpr int CountOf(const BuiltinEntry (&)[N])
{
    return static_cast<int>(N);
}

// The drawing family (97 names), the text (19), sprite (11) and background
// (9) draws register themselves.
static_assert(kDisplayWindowFunctionCount + 97 + CountOf(kTextureGlobalFunctions) + 19 + 11 +
                      CountOf(kVectorShapeFunctions) + 9 + CountOf(kCornerIdFunctions) +
                      CountOf(kTileFunctions) + kTileSurfaceSurfaceCount + CountOf(kSkeletonFunctions) +
                      kVectorAntialiasFunctionCount ==
                  kGraphicsFunctionCount,
              "the graphics group has 306 names");
// The total above would still hold if one family lost a row and another gained one. This and the
// next three checks pin single blocks, so such a shift is caught where it starts.
static_assert(kDisplayWindowFunctionCount == 67, "positions 1 .. 67");
// This also keeps the copy loop in InitGraphicsFunctions inside kTileFunctions, since the loop
// runs to kTileFunctionCount.
static_assert(CountOf(kTileFunctions) == kTileFunctionCount, "positions 210 .. 244");
// 35 tile names from position 210 end at 244, and 29 surface names from 245 end at 273.
static_assert(kTileFunctionCount + kTileSurfaceSurfaceCount == 64, "positions 210 .. 273");
// 274 + 30 - 1 = 303, which leaves positions 304 to 306 for the vector antialias names.
static_assert(CountOf(kSkeletonFunctions) == 30, "positions 274 .. 303");

}  // namespace

// The order of the calls is the order of the ids, so a call moved or dropped here renumbers the
// names after it. The tile routines must be in g_TileBuiltinRoutines before this runs, because
// they are read once, here.
void InitGraphicsFunctions()
{
    InitDisplayWindowFunctions();
    InitDrawFunctions();
    Function_AddTable(kTextureGlobalFunctions);
    InitTextFunctions();
    InitSpriteDrawFunctions();
    Function_AddTable(kVectorShapeFunctions);
    InitBackgroundDrawFunctions();
    Function_AddTable(kCornerIdFunctions);
    // The constant table has null routines, so the rows are joined with the rooms' routines in a
    // local array. It lives only until this function returns.
    BuiltinEntry tiles[kTileFunctionCount];
    for (int i = 0; i < kTileFunctionCount; ++i) {
        tiles[i] = kTileFunctions[i];
        // Replaces the null copied from the table. A slot the rooms left null stays null, but its
        // name is still registered and keeps its position.
        tiles[i].routine = g_TileBuiltinRoutines[i];
    }
    Function_AddTable(tiles);
    // The count is passed explicitly because the array's bound is not visible through the header.
    Function_AddTable(kSurfaceFunctions, static_cast<size_t>(kSurfaceFunctionCount));
    Function_AddTable(kSkeletonFunctions);
    InitVectorAntialiasFunctions();
}
