// The routines of the resource group, by family: sprites (queries, settings,
// sprites made from files, web addresses and the screen, replacement,
// merging, copies, PNG saves), backgrounds, sounds and fonts, scripts and
// timelines, objects, rooms, and the asset lookups. The path routines are in
// builtins/path, the texture prefetch and flush routines in
// texture_prefetch_builtins.h.
#pragma once

#include "value/abi/builtin.h"

// Every routine of the group has the built-in signature; a routine uses the
// parameters its family needs.
#define RESOURCE_BUILTIN(name)                                                                                  \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// Sprites.
RESOURCE_BUILTIN(F_SpriteExists);
// Registered under two names, sprite_name and sprite_get_name. The name queries of backgrounds,
// sounds, fonts, paths, timelines, objects and rooms are doubled in the same way; the one for
// scripts is not.
RESOURCE_BUILTIN(F_SpriteGetName);
RESOURCE_BUILTIN(F_SpriteGetNumber);
RESOURCE_BUILTIN(F_SpriteGetWidth);
RESOURCE_BUILTIN(F_SpriteGetHeight);
RESOURCE_BUILTIN(F_SpriteGetTransparent);
RESOURCE_BUILTIN(F_SpriteGetSmooth);
RESOURCE_BUILTIN(F_SpriteGetPreload);
RESOURCE_BUILTIN(F_SpriteGetXOffset);
RESOURCE_BUILTIN(F_SpriteGetYOffset);
RESOURCE_BUILTIN(F_SpriteGetBboxMode);
RESOURCE_BUILTIN(F_SpriteGetBboxLeft);
RESOURCE_BUILTIN(F_SpriteGetBboxRight);
RESOURCE_BUILTIN(F_SpriteGetBboxTop);
RESOURCE_BUILTIN(F_SpriteGetBboxBottom);
RESOURCE_BUILTIN(F_SpriteGetPrecise);
// The speed query, the speed type query and F_SpriteSetSpeed are registered only with the new
// runtime.
RESOURCE_BUILTIN(F_SpriteGetSpeed);
RESOURCE_BUILTIN(F_SpriteGetSpeedType);
// sprite_get_tpe, sprite_set_cache_size(_ext) and font_set_cache_size: 0.
RESOURCE_BUILTIN(F_ResourceZero);
RESOURCE_BUILTIN(F_SpriteCollisionMask);
RESOURCE_BUILTIN(F_SpriteSetOffset);
RESOURCE_BUILTIN(F_SpriteSetBboxMode);
RESOURCE_BUILTIN(F_SpriteSetBbox);
RESOURCE_BUILTIN(F_SpriteSetPrecise);
RESOURCE_BUILTIN(F_SpriteSetAlphaFromSprite);
RESOURCE_BUILTIN(F_SpriteSetSpeed);
RESOURCE_BUILTIN(F_SpriteAdd);
// The create and add forms are separate routines for sprites, registered with eight and seven
// arguments. The background counterpart is a single routine that looks at argc instead.
RESOURCE_BUILTIN(F_SpriteCreateFromScreen);
RESOURCE_BUILTIN(F_SpriteAddFromScreen);
RESOURCE_BUILTIN(F_SpriteCreateFromSurface);
RESOURCE_BUILTIN(F_SpriteAddFromSurface);
RESOURCE_BUILTIN(F_SpriteReplace);
// sprite_add_sprite and sprite_replace_sprite (also the background forms).
RESOURCE_BUILTIN(F_ResourceUnsupported);
RESOURCE_BUILTIN(F_SpriteSaveStrip);
RESOURCE_BUILTIN(F_SpriteDelete);
RESOURCE_BUILTIN(F_SpriteDuplicate);
RESOURCE_BUILTIN(F_SpriteAssign);
RESOURCE_BUILTIN(F_SpriteMerge);
RESOURCE_BUILTIN(F_SpriteSave);

// Backgrounds.
RESOURCE_BUILTIN(F_BackgroundExists);
// Answers the text <undefined> for a missing background, where the numeric queries after it answer
// -1.
RESOURCE_BUILTIN(F_BackgroundGetName);
RESOURCE_BUILTIN(F_BackgroundGetWidth);
RESOURCE_BUILTIN(F_BackgroundGetHeight);
RESOURCE_BUILTIN(F_BackgroundGetTransparent);
RESOURCE_BUILTIN(F_BackgroundGetSmooth);
RESOURCE_BUILTIN(F_BackgroundGetPreload);
// Does nothing unless both backgrounds exist, and gives no result either way.
RESOURCE_BUILTIN(F_BackgroundSetAlphaFromBackground);
// Serves both spellings, background_create_color and background_create_colour. Its result is the
// new index even when the size is refused, so an index alone does not prove there is an image.
RESOURCE_BUILTIN(F_BackgroundCreateColor);
RESOURCE_BUILTIN(F_BackgroundReplace);
RESOURCE_BUILTIN(F_BackgroundCreateFromScreen);
RESOURCE_BUILTIN(F_BackgroundCreateFromSurface);
RESOURCE_BUILTIN(F_BackgroundCreateGradient);
RESOURCE_BUILTIN(F_BackgroundAdd);
RESOURCE_BUILTIN(F_BackgroundDelete);
// Answers the copy's index, or -1 when the source does not exist.
RESOURCE_BUILTIN(F_BackgroundDuplicate);
RESOURCE_BUILTIN(F_BackgroundAssign);
RESOURCE_BUILTIN(F_BackgroundSave);

// Sounds (the legacy sound system, or the audio engine's names).
RESOURCE_BUILTIN(F_SoundExists);
RESOURCE_BUILTIN(F_SoundGetName);
RESOURCE_BUILTIN(F_SoundGetKind);
RESOURCE_BUILTIN(F_SoundGetPreload);
RESOURCE_BUILTIN(F_SoundDiscard);
RESOURCE_BUILTIN(F_SoundRestore);
RESOURCE_BUILTIN(F_SoundAdd);
RESOURCE_BUILTIN(F_SoundReplace);
// Also registered as audio_delete, so a change here reaches both names.
RESOURCE_BUILTIN(F_SoundDelete);

// Fonts.
RESOURCE_BUILTIN(F_FontExists);
RESOURCE_BUILTIN(F_FontGetName);
RESOURCE_BUILTIN(F_FontGetFontName);
RESOURCE_BUILTIN(F_FontGetSize);
RESOURCE_BUILTIN(F_FontGetBold);
RESOURCE_BUILTIN(F_FontGetItalic);
RESOURCE_BUILTIN(F_FontGetFirst);
RESOURCE_BUILTIN(F_FontGetLast);
RESOURCE_BUILTIN(F_FontAddEnableAA);
RESOURCE_BUILTIN(F_FontAddGetEnableAA);
RESOURCE_BUILTIN(F_FontAdd);
RESOURCE_BUILTIN(F_FontAddSprite);
RESOURCE_BUILTIN(F_FontAddSpriteExt);
RESOURCE_BUILTIN(F_FontReplaceSprite);
RESOURCE_BUILTIN(F_FontReplaceSpriteExt);
RESOURCE_BUILTIN(F_FontDelete);
RESOURCE_BUILTIN(F_FontSetDynamicTextureSize);
RESOURCE_BUILTIN(F_FontGetDynamicTextureSize);

// Scripts and timelines.
RESOURCE_BUILTIN(F_ScriptExists);
RESOURCE_BUILTIN(F_ScriptGetName);
RESOURCE_BUILTIN(F_ScriptGetText);
// Registered with -1 as its argument count, where the group's other rows carry a fixed number.
RESOURCE_BUILTIN(F_ScriptExecute);
RESOURCE_BUILTIN(F_TimelineExists);
RESOURCE_BUILTIN(F_TimelineGetName);
RESOURCE_BUILTIN(F_TimelineAdd);
RESOURCE_BUILTIN(F_TimelineDelete);
RESOURCE_BUILTIN(F_TimelineMomentClear);
RESOURCE_BUILTIN(F_TimelineClear);
RESOURCE_BUILTIN(F_TimelineMomentAdd);
RESOURCE_BUILTIN(F_TimelineMomentAddScript);
RESOURCE_BUILTIN(F_TimelineSize);
RESOURCE_BUILTIN(F_TimelineMaxMoment);

// Objects.
RESOURCE_BUILTIN(F_ObjectExists);
RESOURCE_BUILTIN(F_ObjectGetName);
RESOURCE_BUILTIN(F_ObjectGetSprite);
RESOURCE_BUILTIN(F_ObjectGetSolid);
RESOURCE_BUILTIN(F_ObjectGetVisible);
// This query and F_ObjectSetDepth are registered only with the older runtime.
RESOURCE_BUILTIN(F_ObjectGetDepth);
RESOURCE_BUILTIN(F_ObjectSetDepth);
RESOURCE_BUILTIN(F_ObjectGetPersistent);
RESOURCE_BUILTIN(F_ObjectGetMask);
RESOURCE_BUILTIN(F_ObjectGetParent);
RESOURCE_BUILTIN(F_ObjectGetPhysics);
RESOURCE_BUILTIN(F_ObjectIsAncestor);
RESOURCE_BUILTIN(F_ObjectSetSprite);
RESOURCE_BUILTIN(F_ObjectSetSolid);
RESOURCE_BUILTIN(F_ObjectSetVisible);
RESOURCE_BUILTIN(F_ObjectSetPersistent);
RESOURCE_BUILTIN(F_ObjectSetMask);
// Refuses a parent that does not exist or that descends from the object itself; a negative parent
// removes the present one.
RESOURCE_BUILTIN(F_ObjectSetParent);
// Switches the OBJECT_COLLISION_TREE flag; the group has no matching query.
RESOURCE_BUILTIN(F_ObjectSetCollisions);
RESOURCE_BUILTIN(F_ObjectAdd);
RESOURCE_BUILTIN(F_ObjectDelete);
RESOURCE_BUILTIN(F_ObjectEventClear);
RESOURCE_BUILTIN(F_ObjectEventAdd);

// Rooms (room_exists and room_get_name: builtins/game/room_builtins.h).
RESOURCE_BUILTIN(F_RoomSetWidth);
RESOURCE_BUILTIN(F_RoomSetHeight);
RESOURCE_BUILTIN(F_RoomSetCaption);
RESOURCE_BUILTIN(F_RoomSetPersistent);
RESOURCE_BUILTIN(F_RoomSetCode);
// Serves both spellings, room_set_background_color and room_set_background_colour.
RESOURCE_BUILTIN(F_RoomSetBackgroundColor);
RESOURCE_BUILTIN(F_RoomSetBackground);
// Takes sixteen arguments and is registered only with the older runtime; the new one registers
// F_RoomSetViewport and F_RoomGetViewport in its place.
RESOURCE_BUILTIN(F_RoomSetView);
RESOURCE_BUILTIN(F_RoomSetViewport);
RESOURCE_BUILTIN(F_RoomGetViewport);
RESOURCE_BUILTIN(F_RoomSetViewEnabled);
RESOURCE_BUILTIN(F_RoomAdd);
RESOURCE_BUILTIN(F_RoomDuplicate);
RESOURCE_BUILTIN(F_RoomAssign);
RESOURCE_BUILTIN(F_RoomInstanceAdd);
RESOURCE_BUILTIN(F_RoomInstanceClear);
RESOURCE_BUILTIN(F_RoomTileAdd);
RESOURCE_BUILTIN(F_RoomTileAddExt);
RESOURCE_BUILTIN(F_RoomTileClear);
// The two camera routines are registered only with the new runtime.
RESOURCE_BUILTIN(F_RoomGetCamera);
RESOURCE_BUILTIN(F_RoomSetCamera);

// Asset lookup.
RESOURCE_BUILTIN(F_AssetGetIndex);
// Answers the number of the asset's kind, or -1 when no asset has the name. The kinds run from 0
// to 8 and then jump to 10 for shaders, so they cannot be used as a dense range.
RESOURCE_BUILTIN(F_AssetGetType);

// A plain function, not a built-in: it gives the constant search its finders for nine kinds of
// asset. Sounds are not among them.
void AssetLookup_Install();
