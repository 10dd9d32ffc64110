/*
 * Loads a skeleton sprite from memory or files, keeps it by reference count and lists what it
 * contains. Both loaders build the same chain: the atlas, a JSON reader on top of it, and the
 * skeleton data read through that reader. Each load first clears the previous one, and a load that
 * fails may leave part of the chain set, so the sprite counts as loaded only when all three are
 * there.
 */
#include "skeleton/sprite/skeleton_sprite.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "skeleton/animation/animation.h"
#include "skeleton/atlas/atlas.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/json/skeleton_json.h"
#include "skeleton/sprite/atlas_textures.h"
#include "skeleton/sprite/skeleton_scramble.h"
#include "value/ds/ds_entry.h"
#include "value/ds/ds_native.h"
#include "value/ds/ds_pool.h"

CSkeletonSprite::CSkeletonSprite() = default;

CSkeletonSprite::~CSkeletonSprite() { Unload(); }

void CSkeletonSprite::Release() {
    // The count starts at 1 for the creator, so that reference needs a Release as well. The sprite
    // may be gone afterwards, and the caller must not use it again.
    if (--m_refs == 0) delete this;
}

void CSkeletonSprite::Unload() {
    // Taken down in the reverse of the order they were built, so the atlas outlasts what was read
    // through it. This also runs on a sprite that has nothing loaded, where all three are null.
    SkeletonData_Dispose(m_skeletonData);
    SkeletonJson_Dispose(m_json);
    // Only here do the page textures go (texture id 0 as well as any other).
    AtlasTextures_SetFreeing(true);
    Atlas_Dispose(m_atlas);
    AtlasTextures_SetFreeing(false);
    // Cleared because the loaders and the destructor may unload again.
    m_skeletonData = nullptr;
    m_json = nullptr;
    m_atlas = nullptr;
}

void CSkeletonSprite::LoadFromMemory(const uint8_t* data, uint32_t jsonLength, uint32_t atlasLength,
                                     uint32_t pngLength, int32_t pageWidth, int32_t pageHeight) {
    Unload();
    // Must be set before Atlas_Create, which has the pages' textures made. The image follows both
    // texts: with 100 bytes of JSON and 40 of atlas it starts at data + 140.
    AtlasTextures_SetPending(PendingAtlasTexture{data + jsonLength + atlasLength, pngLength, pageWidth, pageHeight});
    // Unscrambled into copies of their own, each ended by a zero byte: the
    // game data stays as it is, so loading it again reads the same.
    std::vector<uint8_t> json(data, data + jsonLength);
    std::vector<uint8_t> atlas(data + jsonLength, data + jsonLength + atlasLength);
    // Done before the zero bytes are added, since unscrambling would change those too.
    SkeletonText_Unscramble(json.data(), json.size());
    SkeletonText_Unscramble(atlas.data(), atlas.size());
    json.push_back(0);
    atlas.push_back(0);
    m_atlas = Atlas_Create(reinterpret_cast<const char*>(atlas.data()), static_cast<int32_t>(atlasLength), "",
                           nullptr);
    // The image belongs to this atlas only, and the data it lies in is the
    // caller's: no later atlas may take its pages from it.
    AtlasTextures_ClearPending();
    m_json = SkeletonJson_Create(m_atlas);
    m_skeletonData = SkeletonJson_ReadSkeletonData(m_json, reinterpret_cast<const char*>(json.data()), jsonLength);
}

bool CSkeletonSprite::LoadFromFile(const char* path) {
    Unload();
    if (path == nullptr) return false;
    // The directory ends at the last separator; the name runs from there to
    // the last '.' after it.
    const char* slash = nullptr;
    // Both kinds of slash count, whatever the platform.
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') slash = p;
    const char* start = slash != nullptr ? slash + 1 : path;
    const char* dot = strrchr(start, '.');
    // The directory keeps its separator, so "sprites/hero.v2.json" splits into "sprites/" and
    // "hero.v2". Looking for the dot only after the separator leaves dots in folder names alone.
    const std::string directory(path, static_cast<size_t>(start - path));
    const std::string name(start, dot != nullptr ? static_cast<size_t>(dot - start) : strlen(start));
    // With no pending image the atlas pages load theirs by path.
    AtlasTextures_ClearPending();
    return LoadFromFiles(name.c_str(), directory.c_str());
}

namespace {

// A file in the save area wins over the bundled one of the same name. The caller owns the block
// and frees it with MemoryManagerFree; null means that neither place has the file.
uint8_t* LoadGameFile(const std::string& path, int32_t* length) {
    if (FileExistsInSaveArea(path.c_str())) return LoadFileFromSaveArea(path.c_str(), length);
    if (FileExistsInBundle(path.c_str())) return LoadFileFromBundle(path.c_str(), length);
    return nullptr;
}

}  // namespace

bool CSkeletonSprite::LoadFromFiles(const char* name, const char* directory) {
    Unload();
    // The parts are joined as they are, so directory must already end in its separator.
    const std::string base = std::string(directory != nullptr ? directory : "") + (name != nullptr ? name : "");
    int32_t atlasLength = 0, jsonLength = 0;
    uint8_t* atlasText = LoadGameFile(base + ".atlas", &atlasLength);
    uint8_t* jsonText = LoadGameFile(base + ".json", &jsonLength);
    bool ok = false;
    // Both files are needed; with either one missing the sprite stays empty and the result is
    // false.
    if (atlasText != nullptr && jsonText != nullptr) {
        m_atlas = Atlas_Create(reinterpret_cast<const char*>(atlasText), atlasLength, "", nullptr);
        const AtlasRegion* region = m_atlas != nullptr ? m_atlas->regions : nullptr;
        const AtlasPage* page = m_atlas != nullptr ? m_atlas->pages : nullptr;
        if (region != nullptr)
            DebugConsole->Output("First region name: %s, x: %d, y: %d\n", region->name, region->x, region->y);
        else
            DebugConsole->Output("The atlas %s.atlas has no region\n", base.c_str());
        if (page != nullptr)
            DebugConsole->Output("First page name: %s, size: %d, %d\n", page->name, page->width, page->height);
        else
            DebugConsole->Output("The atlas %s.atlas has no page\n", base.c_str());
        m_json = SkeletonJson_Create(m_atlas);
        m_skeletonData = SkeletonJson_ReadSkeletonData(m_json, reinterpret_cast<const char*>(jsonText),
                                                       static_cast<size_t>(jsonLength));
        // On failure the atlas and reader are kept until the next Unload, but the missing data
        // keeps IsLoaded false.
        if (m_skeletonData != nullptr) {
            const Skin* skin = m_skeletonData->defaultSkin;
            DebugConsole->Output("Default skin name: %s\n", skin != nullptr && skin->name != nullptr ? skin->name : "");
            ok = true;
        } else {
            DebugConsole->Output("Error: %s\n", m_json->error != nullptr ? m_json->error : "");
        }
    }
    // Freed whatever the outcome; either pointer may be null when its file was not found.
    MemoryManagerFree(atlasText);
    MemoryManagerFree(jsonText);
    return ok;
}

void CSkeletonSprite::ListAnimations(int32_t list) const {
    if (m_skeletonData == nullptr || DsListGet(list) == nullptr) return;
    for (int32_t i = 0; i < m_skeletonData->animationsCount; ++i)
        NativeDsListAddString(list, m_skeletonData->animations[i]->name != nullptr ? m_skeletonData->animations[i]->name : "");
}

void CSkeletonSprite::ListSkins(int32_t list) const {
    if (m_skeletonData == nullptr || DsListGet(list) == nullptr) return;
    for (int32_t i = 0; i < m_skeletonData->skinsCount; ++i)
        NativeDsListAddString(list, m_skeletonData->skins[i]->name != nullptr ? m_skeletonData->skins[i]->name : "");
}

void CSkeletonSprite::ListSlots(int32_t list) const {
    if (m_skeletonData == nullptr || DsListGet(list) == nullptr) return;
    for (int32_t i = 0; i < m_skeletonData->slotsCount; ++i) {
        const SlotData* slot = m_skeletonData->slots[i];
        // One map for each slot. The arguments go in threes: key, number, text, with the text used
        // here.
        const int32_t map = CreateDsMap(3, "name", 0.0, slot->name != nullptr ? slot->name : "", "bone", 0.0,
                                        slot->boneData->name != nullptr ? slot->boneData->name : "", "attachment", 0.0,
                                        slot->attachmentName != nullptr ? slot->attachmentName : "(none)");
        // The list gets the map's id as a plain number. Nothing here deletes the map, so it
        // outlives this call.
        NativeDsListAddReal(list, map);
    }
}
