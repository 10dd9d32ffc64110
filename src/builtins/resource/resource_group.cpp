// The resource group's registration table. The order fixes the built-ins'
// ids; the new-runtime flag chooses a few names.
#include <iterator>

#include "builtins/game/room_builtins.h"
#include "builtins/path/path_builtins.h"
#include "builtins/resource/resource_builtins.h"
#include "builtins/resource/resource_functions.h"
#include "builtins/resource/resource_support.h"
#include "builtins/resource/texture_prefetch_builtins.h"
#include "sprite/sprite.h"
#include "value/abi/function_registry.h"
#include "world/header_chunk.h"

namespace {

// Creation, replacement, removal and saving carry the flag 1.
constexpr uint8_t kMakes = 1;

// These 45 rows open the group under both runtimes, so their places in it do not depend on the
// flag. Each row holds the script name, the routine, the number of arguments and the flag. The
// rows from sprite_add to sprite_save carry kMakes, and the prefetch and flush rows after them go
// back to 0. F_ResourceZero stands behind four of the names, and one of those is
// font_set_cache_size, so look for it here and not in the Fonts block.
const BuiltinEntry kSprites[] = {
    {"sprite_name", F_SpriteGetName, 1, 0},
    {"sprite_exists", F_SpriteExists, 1, 0},
    {"sprite_get_name", F_SpriteGetName, 1, 0},
    {"sprite_get_number", F_SpriteGetNumber, 1, 0},
    {"sprite_get_width", F_SpriteGetWidth, 1, 0},
    {"sprite_get_height", F_SpriteGetHeight, 1, 0},
    {"sprite_get_transparent", F_SpriteGetTransparent, 1, 0},
    {"sprite_get_smooth", F_SpriteGetSmooth, 1, 0},
    {"sprite_get_preload", F_SpriteGetPreload, 1, 0},
    {"sprite_get_xoffset", F_SpriteGetXOffset, 1, 0},
    {"sprite_get_yoffset", F_SpriteGetYOffset, 1, 0},
    {"sprite_get_bbox_mode", F_SpriteGetBboxMode, 1, 0},
    {"sprite_get_bbox_left", F_SpriteGetBboxLeft, 1, 0},
    {"sprite_get_bbox_right", F_SpriteGetBboxRight, 1, 0},
    {"sprite_get_bbox_top", F_SpriteGetBboxTop, 1, 0},
    {"sprite_get_bbox_bottom", F_SpriteGetBboxBottom, 1, 0},
    {"sprite_get_precise", F_SpriteGetPrecise, 1, 0},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9, 0},
    {"sprite_set_cache_size", F_ResourceZero, 2, 0},
    {"sprite_set_cache_size_ext", F_ResourceZero, 3, 0},
    {"font_set_cache_size", F_ResourceZero, 2, 0},
    {"sprite_get_tpe", F_ResourceZero, 2, 0},
    {"sprite_set_offset", F_SpriteSetOffset, 3, 0},
    {"sprite_set_bbox_mode", F_SpriteSetBboxMode, 2, 0},
    {"sprite_set_bbox", F_SpriteSetBbox, 5, 0},
    {"sprite_set_precise", F_SpriteSetPrecise, 2, 0},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2, 0},
    {"sprite_add", F_SpriteAdd, 6, kMakes},
    {"sprite_create_from_screen", F_SpriteCreateFromScreen, 8, kMakes},
    {"sprite_add_from_screen", F_SpriteAddFromScreen, 7, kMakes},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9, kMakes},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8, kMakes},
    {"sprite_replace", F_SpriteReplace, 7, kMakes},
    {"sprite_add_sprite", F_ResourceUnsupported, 1, kMakes},
    {"sprite_replace_sprite", F_ResourceUnsupported, 2, kMakes},
    {"sprite_save_strip", F_SpriteSaveStrip, 2, kMakes},
    {"sprite_delete", F_SpriteDelete, 1, kMakes},
    {"sprite_duplicate", F_SpriteDuplicate, 1, kMakes},
    {"sprite_assign", F_SpriteAssign, 2, kMakes},
    {"sprite_merge", F_SpriteMerge, 2, kMakes},
    {"sprite_save", F_SpriteSave, 3, kMakes},
    {"sprite_prefetch", F_SpritePrefetch, 1, 0},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti, 1, 0},
    {"sprite_flush", F_SpriteFlush, 1, 0},
    {"sprite_flush_multi", F_SpriteFlushMulti, 1, 0},
};

// With the new runtime these are rows 46 to 48 of the group, and each later table starts three
// places further on than it would without them. background_name, for example, is row 49 with them
// and row 46 without.
const BuiltinEntry kSpriteSpeedNewRuntime[] = {
    {"sprite_set_speed", F_SpriteSetSpeed, 3, 0},
    {"sprite_get_speed_type", F_SpriteGetSpeedType, 1, 0},
    {"sprite_get_speed", F_SpriteGetSpeed, 1, 0},
};

// The longest run that both runtimes share, 111 rows. It stops after object_get_visible because
// the depth names that follow exist only in the older runtime. Every row here carries the flag 0,
// even those that create, replace or delete, since kMakes is used by the sprite rows alone. The
// background creation and replacement rows list the argument count without the optional preload
// flag: background_add has 3, while F_BackgroundAdd also reads a fourth argument when argc is 4.
const BuiltinEntry kBackgroundsToObjectVisible[] = {
    // Backgrounds.
    {"background_name", F_BackgroundGetName, 1, 0},
    {"background_exists", F_BackgroundExists, 1, 0},
    {"background_get_name", F_BackgroundGetName, 1, 0},
    {"background_get_width", F_BackgroundGetWidth, 1, 0},
    {"background_get_height", F_BackgroundGetHeight, 1, 0},
    {"background_get_transparent", F_BackgroundGetTransparent, 1, 0},
    {"background_get_smooth", F_BackgroundGetSmooth, 1, 0},
    {"background_get_preload", F_BackgroundGetPreload, 1, 0},
    {"background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2, 0},
    {"background_create_color", F_BackgroundCreateColor, 3, 0},
    {"background_create_colour", F_BackgroundCreateColor, 3, 0},
    {"background_replace", F_BackgroundReplace, 4, 0},
    {"background_create_from_screen", F_BackgroundCreateFromScreen, 6, 0},
    {"background_create_from_surface", F_BackgroundCreateFromSurface, 7, 0},
    {"background_create_gradient", F_BackgroundCreateGradient, 5, 0},
    {"background_add", F_BackgroundAdd, 3, 0},
    {"background_add_background", F_ResourceUnsupported, 1, 0},
    {"background_replace_background", F_ResourceUnsupported, 2, 0},
    {"background_delete", F_BackgroundDelete, 1, 0},
    {"background_duplicate", F_BackgroundDuplicate, 1, 0},
    {"background_assign", F_BackgroundAssign, 2, 0},
    {"background_save", F_BackgroundSave, 2, 0},
    {"background_prefetch", F_BackgroundPrefetch, 1, 0},
    {"background_prefetch_multi", F_BackgroundPrefetchMulti, 1, 0},
    {"background_flush", F_BackgroundFlush, 1, 0},
    {"background_flush_multi", F_BackgroundFlushMulti, 1, 0},
    // Sounds.
    {"sound_name", F_SoundGetName, 1, 0},
    {"sound_exists", F_SoundExists, 1, 0},
    {"sound_get_name", F_SoundGetName, 1, 0},
    {"sound_get_kind", F_SoundGetKind, 1, 0},
    {"sound_get_preload", F_SoundGetPreload, 1, 0},
    {"sound_discard", F_SoundDiscard, 1, 0},
    {"sound_restore", F_SoundRestore, 1, 0},
    {"sound_add", F_SoundAdd, 3, 0},
    {"sound_replace", F_SoundReplace, 4, 0},
    {"sound_delete", F_SoundDelete, 1, 0},
    {"audio_delete", F_SoundDelete, 1, 0},
    // Fonts.
    {"font_name", F_FontGetName, 1, 0},
    {"font_exists", F_FontExists, 1, 0},
    {"font_get_name", F_FontGetName, 1, 0},
    {"font_get_fontname", F_FontGetFontName, 1, 0},
    {"font_get_size", F_FontGetSize, 1, 0},
    {"font_get_bold", F_FontGetBold, 1, 0},
    {"font_get_italic", F_FontGetItalic, 1, 0},
    {"font_get_first", F_FontGetFirst, 1, 0},
    {"font_get_last", F_FontGetLast, 1, 0},
    {"font_add_enable_aa", F_FontAddEnableAA, 1, 0},
    {"font_add_get_enable_aa", F_FontAddGetEnableAA, 0, 0},
    {"font_add", F_FontAdd, 6, 0},
    {"font_add_sprite", F_FontAddSprite, 4, 0},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4, 0},
    {"font_replace_sprite", F_FontReplaceSprite, 5, 0},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5, 0},
    {"font_delete", F_FontDelete, 1, 0},
    {"font_set_dynamic_texture_size", F_FontSetDynamicTextureSize, 1, 0},
    {"font_get_dynamic_texture_size", F_FontGetDynamicTextureSize, 0, 0},
    // Scripts.
    {"script_exists", F_ScriptExists, 1, 0},
    {"script_get_name", F_ScriptGetName, 1, 0},
    {"script_get_text", F_ScriptGetText, 1, 0},
    {"script_execute", F_ScriptExecute, -1, 0},
    // Paths.
    {"path_name", F_PathGetName, 1, 0},
    {"path_exists", F_PathExists, 1, 0},
    {"path_get_name", F_PathGetName, 1, 0},
    {"path_get_length", F_PathGetLength, 1, 0},
    {"path_get_time", F_PathGetTime, 2, 0},
    {"path_get_kind", F_PathGetKind, 1, 0},
    {"path_get_closed", F_PathGetClosed, 1, 0},
    {"path_get_precision", F_PathGetPrecision, 1, 0},
    {"path_get_number", F_PathGetNumber, 1, 0},
    {"path_get_point_x", F_PathGetPointX, 2, 0},
    {"path_get_point_y", F_PathGetPointY, 2, 0},
    {"path_get_point_speed", F_PathGetPointSpeed, 2, 0},
    {"path_get_x", F_PathGetX, 2, 0},
    {"path_get_y", F_PathGetY, 2, 0},
    {"path_get_speed", F_PathGetSpeed, 2, 0},
    {"path_set_kind", F_PathSetKind, 2, 0},
    {"path_set_closed", F_PathSetClosed, 2, 0},
    {"path_set_precision", F_PathSetPrecision, 2, 0},
    {"path_add", F_PathAdd, 0, 0},
    {"path_duplicate", F_PathDuplicate, 1, 0},
    {"path_assign", F_PathAssign, 2, 0},
    {"path_append", F_PathAppend, 2, 0},
    {"path_delete", F_PathDelete, 1, 0},
    {"path_add_point", F_PathAddPoint, 4, 0},
    {"path_insert_point", F_PathInsertPoint, 5, 0},
    {"path_change_point", F_PathChangePoint, 5, 0},
    {"path_delete_point", F_PathDeletePoint, 2, 0},
    {"path_clear_points", F_PathClearPoints, 1, 0},
    {"path_reverse", F_PathReverse, 1, 0},
    {"path_mirror", F_PathMirror, 1, 0},
    {"path_flip", F_PathFlip, 1, 0},
    {"path_rotate", F_PathRotate, 2, 0},
    {"path_rescale", F_PathRescale, 3, 0},
    {"path_shift", F_PathShift, 3, 0},
    // Timelines.
    {"timeline_name", F_TimelineGetName, 1, 0},
    {"timeline_exists", F_TimelineExists, 1, 0},
    {"timeline_get_name", F_TimelineGetName, 1, 0},
    {"timeline_add", F_TimelineAdd, 0, 0},
    {"timeline_delete", F_TimelineDelete, 1, 0},
    {"timeline_moment_clear", F_TimelineMomentClear, 2, 0},
    {"timeline_clear", F_TimelineClear, 1, 0},
    {"timeline_moment_add", F_TimelineMomentAdd, 3, 0},
    {"timeline_moment_add_script", F_TimelineMomentAddScript, 3, 0},
    {"timeline_size", F_TimelineSize, 1, 0},
    {"timeline_max_moment", F_TimelineMaxMoment, 1, 0},
    // Objects.
    {"object_name", F_ObjectGetName, 1, 0},
    {"object_exists", F_ObjectExists, 1, 0},
    {"object_get_name", F_ObjectGetName, 1, 0},
    {"object_get_sprite", F_ObjectGetSprite, 1, 0},
    {"object_get_solid", F_ObjectGetSolid, 1, 0},
    {"object_get_visible", F_ObjectGetVisible, 1, 0},
};

// Rows 157 and 158 of the older runtime's group, between object_get_visible and
// object_get_persistent. They form a table of their own so that the new runtime can leave both
// names out without disturbing the order of the rest.
const BuiltinEntry kObjectDepthOldRuntime[] = {
    {"object_get_depth", F_ObjectGetDepth, 1, 0},
    {"object_set_depth", F_ObjectSetDepth, 2, 0},
};

// 27 shared rows, from the remaining object names to room_set_background, where the runtimes part
// again over views and viewports. object_get_persistent is row 159 with the older runtime (45 +
// 111 + 2 rows come before it) and row 160 with the new one (45 + 3 + 111). The routines for
// room_name, room_exists and room_get_name come from the game built-ins' header, not from this
// group's own.
const BuiltinEntry kObjectsToRoomBackground[] = {
    {"object_get_persistent", F_ObjectGetPersistent, 1, 0},
    {"object_get_mask", F_ObjectGetMask, 1, 0},
    {"object_get_parent", F_ObjectGetParent, 1, 0},
    {"object_get_physics", F_ObjectGetPhysics, 1, 0},
    {"object_is_ancestor", F_ObjectIsAncestor, 2, 0},
    {"object_set_sprite", F_ObjectSetSprite, 2, 0},
    {"object_set_solid", F_ObjectSetSolid, 2, 0},
    {"object_set_visible", F_ObjectSetVisible, 2, 0},
    {"object_set_persistent", F_ObjectSetPersistent, 2, 0},
    {"object_set_mask", F_ObjectSetMask, 2, 0},
    {"object_set_parent", F_ObjectSetParent, 2, 0},
    {"object_set_collisions", F_ObjectSetCollisions, 2, 0},
    {"object_add", F_ObjectAdd, 0, 0},
    {"object_delete", F_ObjectDelete, 1, 0},
    {"object_event_clear", F_ObjectEventClear, 3, 0},
    {"object_event_add", F_ObjectEventAdd, 4, 0},
    // Rooms.
    {"room_name", F_RoomGetName, 1, 0},
    {"room_exists", F_RoomExists, 1, 0},
    {"room_get_name", F_RoomGetName, 1, 0},
    {"room_set_width", F_RoomSetWidth, 2, 0},
    {"room_set_height", F_RoomSetHeight, 2, 0},
    {"room_set_caption", F_RoomSetCaption, 2, 0},
    {"room_set_persistent", F_RoomSetPersistent, 2, 0},
    {"room_set_code", F_RoomSetCode, 2, 0},
    {"room_set_background_color", F_RoomSetBackgroundColor, 3, 0},
    {"room_set_background_colour", F_RoomSetBackgroundColor, 3, 0},
    {"room_set_background", F_RoomSetBackground, 12, 0},
};

// Row 186 of the older runtime's group. It takes the place that the viewport pair has in the new
// runtime.
const BuiltinEntry kRoomSetViewOldRuntime[] = {
    {"room_set_view", F_RoomSetView, 16, 0},
};

// Rows 187 and 188 of the new runtime's group. Two rows here against one in the older runtime's
// table widen the gap between the two numberings.
const BuiltinEntry kRoomViewportNewRuntime[] = {
    {"room_set_viewport", F_RoomSetViewport, 7, 0},
    {"room_get_viewport", F_RoomGetViewport, 2, 0},
};

// Nine shared rows: 189 to 197 with the new runtime, 187 to 195 with the older one.
const BuiltinEntry kRoomsRest[] = {
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2, 0},
    {"room_add", F_RoomAdd, 0, 0},
    {"room_duplicate", F_RoomDuplicate, 1, 0},
    {"room_assign", F_RoomAssign, 2, 0},
    {"room_instance_add", F_RoomInstanceAdd, 4, 0},
    {"room_instance_clear", F_RoomInstanceClear, 1, 0},
    {"room_tile_add", F_RoomTileAdd, 9, 0},
    {"room_tile_add_ext", F_RoomTileAddExt, 12, 0},
    {"room_tile_clear", F_RoomTileClear, 1, 0},
};

// Rows 198 and 199, new runtime only. They come after room_tile_clear and not beside the viewport
// names, which is why they need a separate table.
const BuiltinEntry kRoomCameraNewRuntime[] = {
    {"room_get_camera", F_RoomGetCamera, 2, 0},
    {"room_set_camera", F_RoomSetCamera, 3, 0},
};

// The last two rows of the group: 200 and 201 with the new runtime, 196 and 197 with the older
// one. A name appended here leaves the ids of the group's other names alone, while one inserted in
// an earlier table moves every name registered after it.
const BuiltinEntry kAssets[] = {
    {"asset_get_index", F_AssetGetIndex, 1, 0},
    {"asset_get_type", F_AssetGetType, 1, 0},
};

// The sum is 45 + 111 + 27 + 9 + 2. A row lost or doubled in a shared table stops the build here.
// Two rows swapped do not, since only the sizes are checked, so the order has to be watched by
// hand.
static_assert(std::size(kSprites) + std::size(kBackgroundsToObjectVisible) + std::size(kObjectsToRoomBackground) +
                      std::size(kRoomsRest) + std::size(kAssets) ==
                  194,
              "the resource group always registers 194 names");
// The sum is 3 + 2 + 2, which brings the new runtime to 194 + 7 = 201 names. Each runtime has its
// own check, so a failed build tells which set of tables changed.
static_assert(std::size(kSpriteSpeedNewRuntime) + std::size(kRoomViewportNewRuntime) +
                      std::size(kRoomCameraNewRuntime) ==
                  7,
              "the new runtime adds 7 names");
// The sum is 2 + 1, which brings the older runtime to 194 + 3 = 197 names. All the tables together
// hold 194 + 7 + 3 = 204 rows, the figure given with InitResourceFunctions.
static_assert(std::size(kObjectDepthOldRuntime) + std::size(kRoomSetViewOldRuntime) == 3,
              "the older runtime adds 3 names");

}  // namespace

// Adds the tables one after another, so the order of the calls matters as much as the order of the
// rows inside each table. g_NewRuntime is read here, at registration, and must already have its
// final value: changing it later would not add or remove names. A new table needs both a call at
// the right place and a term in the matching size check.
void InitResourceFunctions() {
    // Instances showing a sprite whose fetched image has arrived get fresh boxes.
    Sprite_SetFetchedListener(MarkSpriteUsersForCollisionUpdate);
    Function_AddTable(kSprites);
    // Nothing is added in the other case, not even a placeholder, so the later names move up by
    // three.
    if (g_NewRuntime) Function_AddTable(kSpriteSpeedNewRuntime);
    Function_AddTable(kBackgroundsToObjectVisible);
    // The opposite condition to the speed table's: the older runtime gains two rows here after
    // going without three, so from this point its numbering is one behind the new runtime's.
    if (!g_NewRuntime) Function_AddTable(kObjectDepthOldRuntime);
    Function_AddTable(kObjectsToRoomBackground);
    // Exactly one of the two tables goes in. After it the older runtime is two rows behind, which
    // puts room_set_view_enabled at 187 there and at 189 with the new runtime.
    if (g_NewRuntime) {
        Function_AddTable(kRoomViewportNewRuntime);
    } else {
        Function_AddTable(kRoomSetViewOldRuntime);
    }
    Function_AddTable(kRoomsRest);
    // Must stay between the shared room rows and the asset rows. With these two rows the
    // difference between the runtimes reaches its final four, 201 names against 197.
    if (g_NewRuntime) Function_AddTable(kRoomCameraNewRuntime);
    Function_AddTable(kAssets);
}
