/*
 * Resolves an asset's name either to its index or to its kind, by two separate routes.
 * AssetLookup_Install hands Code_Constant a finder for each kind except sounds, and
 * asset_get_index leaves the whole search to Code_Constant_Find. asset_get_type instead walks a
 * table held here, where the first finder to return zero or more decides the kind. The wrappers
 * other than FindSound serve both routes.
 */
#include "audio/engine/audio_engine.h"
#include "audio/legacy/sound.h"
#include "builtins/resource/resource_builtins.h"
#include "builtins/resource/resource_support.h"
#include "graphics/gl/shader_manager.h"
#include "room/room_table.h"
#include "runner/loop/timeline.h"
#include "sprite/background.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "vm/constants.h"
#include "vm/script.h"
#include "world/object/object.h"
#include "world/path/path_table.h"

using namespace resource_support;

namespace {

enum AssetKind : int32_t {
    ASSET_NONE = -1,
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_BACKGROUND = 4,
    ASSET_PATH = 5,
    ASSET_SCRIPT = 6,
    ASSET_FONT = 7,
    ASSET_TIMELINE = 8,
    ASSET_SHADER = 10,
};

using Finder = int (*)(const char*);

int FindObject(const char* name) { return Object_Find(name); }
int FindPath(const char* name) { return Path_Find(name); }
int FindTimeline(const char* name) { return TimeLine_Find(name); }
int FindScript(const char* name) { return Script_Find(name); }
int FindRoom(const char* name) { return Room_Find(name); }
// Only the sign of this result means anything: a legacy sound at index 12 comes back as 0, not 12,
// which is enough for asset_get_type. Do not use it to get an index.
int FindSound(const char* name) { return Sound_Find(name) >= 0 ? 0 : Audio_FindSound(name); }

// asset_get_type's order, which differs from asset_get_index's.
struct TypeLookup {
    Finder find;
    AssetKind kind;
};
// The first match wins, so a name shared by an object and a sprite reports 0, the object's kind.
// Moving a row changes the answer for such names.
const TypeLookup kTypeOrder[] = {
    {FindObject, ASSET_OBJECT}, {Sprite_Find, ASSET_SPRITE},        {FindSound, ASSET_SOUND},
    {Background_Find, ASSET_BACKGROUND}, {FindPath, ASSET_PATH},   {Font_Find, ASSET_FONT},
    {FindTimeline, ASSET_TIMELINE}, {FindScript, ASSET_SCRIPT}, {FindRoom, ASSET_ROOM},
    {Shader_Find, ASSET_SHADER},
};

}  // namespace

void AssetLookup_Install() {
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_SPRITE, Sprite_Find);
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_OBJECT, FindObject);
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_BACKGROUND, Background_Find);
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_PATH, FindPath);
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_FONT, Font_Find);
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_TIMELINE, FindTimeline);
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_SCRIPT, FindScript);
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_ROOM, FindRoom);
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_SHADER, Shader_Find);
}

// The sounds' lookups are the audio side's (audio_links).
RESOURCE_BUILTIN(F_AssetGetIndex) { Code_Constant_Find(ZRGetString(args, 0), &result); }

RESOURCE_BUILTIN(F_AssetGetType) {
    // Set first, so that a null name and a name no finder knows both answer -1.
    SetReal(result, ASSET_NONE);
    const char* name = ZRGetString(args, 0);
    if (name == nullptr) return;
    for (const TypeLookup& t : kTypeOrder) {
        if (t.find(name) >= 0) {
            SetReal(result, t.kind);
            return;
        }
    }
}
