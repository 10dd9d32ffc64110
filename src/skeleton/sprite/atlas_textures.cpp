/*
 * Turns atlas page images into textures and lets them go again. A page takes its image from the
 * pending PNG when one is set, otherwise from the file at its path, and both ways end in the same
 * decode and upload helper. The pending image and the freeing switch are shared by the whole file,
 * so a caller sets them just before it creates or disposes of an atlas and resets them straight
 * after.
 */
#include "skeleton/sprite/atlas_textures.h"

#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "graphics/image/image_decode.h"
#include "graphics/texture_table.h"
#include "skeleton/atlas/atlas.h"
#include "skeleton/runtime/runtime_memory.h"

namespace {

PendingAtlasTexture s_pending{nullptr, 0, 0, 0};
bool s_freeAtlasTextures = false;

// A texture from PNG data; the decoded size through the out values.
int32_t TextureFromPng(const uint8_t* data, uint32_t size, int* width, int* height) {
    if (data == nullptr || size == 0 || size > INT32_MAX) return ATLAS_NO_TEXTURE;
    uint8_t* pixels = PngDecodeCached(data, static_cast<int32_t>(size), width, height, false);
    if (pixels == nullptr) return ATLAS_NO_TEXTURE;
    // Worked out in 64 bits because the texture call takes a 32-bit size: 32768 x 16384 x 4 is
    // 2147483648, one past INT32_MAX, and is refused.
    const int64_t bytes = static_cast<int64_t>(*width) * *height * 4;
    const int id = bytes <= INT32_MAX ? TextureCreate(*width, *height, pixels, static_cast<int32_t>(bytes)) : -1;
    // The decoded pixels are released only now, after TextureCreate has been given them, and on
    // the refused path too.
    PngFreeCached();
    return id >= 0 ? id : ATLAS_NO_TEXTURE;
}

}  // namespace

void AtlasTextures_SetPending(const PendingAtlasTexture& pending) { s_pending = pending; }
void AtlasTextures_ClearPending() { s_pending = PendingAtlasTexture{nullptr, 0, 0, 0}; }
void AtlasTextures_SetFreeing(bool on) { s_freeAtlasTextures = on; }

void Host_CreateAtlasTexture(AtlasPage* page, const char* path) {
    int width = 0, height = 0;
    if (s_pending.data != nullptr) {
        const int32_t id = TextureFromPng(s_pending.data, s_pending.size, &width, &height);
        if (id == ATLAS_NO_TEXTURE) return;
        // Region coordinates are measured on the stored page size.
        page->width = s_pending.pageWidth;
        page->height = s_pending.pageHeight;
        page->rendererObject = id;
        return;
    }
    int32_t length = 0;
    uint8_t* block = nullptr;
    if (FileExistsInSaveArea(path)) block = LoadFileFromSaveArea(path, &length);
    else if (FileExistsInBundle(path)) block = LoadFileFromBundle(path, &length);
    if (block == nullptr) return;
    const int32_t id = TextureFromPng(block, static_cast<uint32_t>(length), &width, &height);
    MemoryManagerFree(block);
    if (id == ATLAS_NO_TEXTURE) return;
    page->width = width;
    page->height = height;
    page->rendererObject = id;
}

void Host_DisposeAtlasTexture(AtlasPage* page) {
    // With freeing off the texture stays alive, yet the page still forgets its id.
    if (page->rendererObject != ATLAS_NO_TEXTURE && s_freeAtlasTextures) TextureFree(page->rendererObject);
    page->rendererObject = ATLAS_NO_TEXTURE;
}

char* Host_ReadFile(const char* path, int32_t* length) { return SkeletalRuntime_ReadFile(path, length); }
