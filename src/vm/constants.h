// The constants table: the named constants of the scripting language (the
// built-in ones, the game's own from the options chunk and the extension
// packages), kept in order of addition. Lookups search from the last entry to
// the first, so the latest addition of a name wins.
#pragma once
#include <cstdint>

struct RValue;

// Appends a copy of the name and of the value.
void Code_Constant_Add(const char* name, const RValue* value);
void Code_Constant_AddReal(const char* name, double value);
// Adds the built-in constants, then the platform's own (when registered).
// Which groups are added depends on the new-runtime and use-Steam flags as
// they stand at the call.
void Code_Constant_Init();
// Trims characters up to 32 from both ends; an identifier is added with the
// value 0 (true), anything else is shown as "Constant name %s  is not valid."
// in the error window (false).
bool Code_Constant_Define(const char* definition);
// Defines the constant names of the options chunk in chunk order; false at the
// first invalid one.
bool Code_Constant_Prepare();
// The asset_get_index lookup: the index of an asset of that name (as a real),
// else a copy of the latest constant of that exact name; false and -1 when
// neither knows it.
bool Code_Constant_Find(const char* name, RValue* value);
// The stored value of the latest constant whose name equals name ignoring
// case, or null.
const RValue* Code_Constant_Lookup(const char* name);
// Releases every value and name; the table is empty afterwards.
void Code_Constant_Free();

int32_t Code_Constant_Count();
const char* Code_Constant_Name(int32_t index);  // null outside the table
const RValue* Code_Constant_Value(int32_t index);  // null outside the table

// The asset tables that Code_Constant_Find asks before the constants, in this
// order. Each owner installs its lookup (index or -1) when it exists; an unset
// lookup knows no name.
enum AssetLookupKind : int32_t {
    ASSET_LOOKUP_SPRITE,
    ASSET_LOOKUP_SOUND,
    ASSET_LOOKUP_OBJECT,
    ASSET_LOOKUP_AUDIO,
    ASSET_LOOKUP_BACKGROUND,
    ASSET_LOOKUP_PATH,
    ASSET_LOOKUP_FONT,
    ASSET_LOOKUP_TIMELINE,
    ASSET_LOOKUP_SCRIPT,
    ASSET_LOOKUP_ROOM,
    ASSET_LOOKUP_SHADER,
    ASSET_LOOKUP_COUNT
};
void Code_Constant_SetAssetLookup(AssetLookupKind kind, int (*find)(const char* name));
// The platform layer's registration of its own constants, run at the end of
// Code_Constant_Init; unset until the platform functions exist.
void Code_Constant_SetPlatformRegistration(void (*addPlatformConstants)());
