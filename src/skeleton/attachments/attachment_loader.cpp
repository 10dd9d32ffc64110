/*
 * Creates attachments on request through function pointers that each loader fills in. A create
 * call first clears the loader's two error texts, then runs its own create function, which gives
 * an attachment or returns null. The atlas loader finds a texture region by path for regions and
 * meshes and copies its coordinates and sizes into the new attachment, while bounding boxes and
 * paths need no region. The error texts belong to the loader and last until the next create call,
 * the next error or disposal.
 */
#include "skeleton/attachments/attachment_loader.h"

#include <cstdio>

#include "skeleton/atlas/atlas.h"
#include "skeleton/runtime/runtime_memory.h"

// Leaves error1 and error2 alone, so they must already be null or owned texts: the next create
// call frees them.
void AttachmentLoader_Init(AttachmentLoader* loader, void (*dispose)(AttachmentLoader*),
                           Attachment* (*createAttachment)(AttachmentLoader*, Skin*, AttachmentType, const char*,
                                                           const char*),
                           void (*configureAttachment)(AttachmentLoader*, Attachment*)) {
    loader->dispose = dispose;
    loader->createAttachment = createAttachment;
    loader->configureAttachment = configureAttachment;
}

Attachment* AttachmentLoader_CreateAttachment(AttachmentLoader* loader, Skin* skin, AttachmentType type,
                                              const char* name, const char* path) {
    // Stale texts must go first, or a null that means "skip" would be taken for a failure because
    // of an earlier call's error.
    SKEL_FREE(loader->error1);
    SKEL_FREE(loader->error2);
    loader->error1 = loader->error2 = nullptr;
    return loader->createAttachment(loader, skin, type, name, path);
}

void AttachmentLoader_ConfigureAttachment(AttachmentLoader* loader, Attachment* attachment) {
    if (loader->configureAttachment != nullptr) loader->configureAttachment(loader, attachment);
}

void AttachmentLoader_SetError(AttachmentLoader* loader, const char* error1, const char* error2) {
    SkeletalRuntime_ReplaceText(&loader->error1, error1);
    SkeletalRuntime_ReplaceText(&loader->error2, error2);
}

void AttachmentLoader_SetUnknownTypeError(AttachmentLoader* loader, int32_t type) {
    // The longest value, -2147483648, takes 11 characters and a terminator, so it fits.
    char number[16];
    snprintf(number, sizeof number, "%d", type);
    AttachmentLoader_SetError(loader, "Unknown attachment type: ", number);
}

void AttachmentLoader_Dispose(AttachmentLoader* loader) {
    if (loader == nullptr) return;
    // Runs while the loader is still whole. It must not free the loader or the error texts itself,
    // since that follows here.
    if (loader->dispose != nullptr) loader->dispose(loader);
    SKEL_FREE(loader->error1);
    SKEL_FREE(loader->error2);
    SKEL_FREE(loader);
}

namespace {

// Shared because region and mesh attachments each declare these six fields themselves, with no
// common base holding them.
void CopyRegionSize(const AtlasRegion* region, int32_t* offsetX, int32_t* offsetY, int32_t* width, int32_t* height,
                    int32_t* originalWidth, int32_t* originalHeight) {
    *offsetX = region->offsetX;
    *offsetY = region->offsetY;
    *width = region->width;
    *height = region->height;
    *originalWidth = region->originalWidth;
    *originalHeight = region->originalHeight;
}

Attachment* AtlasCreateAttachment(AttachmentLoader* loader, Skin*, AttachmentType type, const char* name,
                                  const char* path) {
    auto* self = static_cast<AtlasAttachmentLoader*>(loader);
    switch (type) {
        case ATTACHMENT_REGION: {
            AtlasRegion* region = Atlas_FindRegion(self->atlas, path);
            if (region == nullptr) {
                AttachmentLoader_SetError(loader, "Region not found: ", path);
                return nullptr;
            }
            RegionAttachment* a = RegionAttachment_Create(name);
            a->rendererObject = region;
            // Only the texture corners are settled here. The corner offsets need
            // RegionAttachment_UpdateOffset once position, scale and size are known.
            RegionAttachment_SetUVs(a, region->u, region->v, region->u2, region->v2, region->rotate);
            CopyRegionSize(region, &a->regionOffsetX, &a->regionOffsetY, &a->regionWidth, &a->regionHeight,
                           &a->regionOriginalWidth, &a->regionOriginalHeight);
            return a;
        }
        case ATTACHMENT_BOUNDING_BOX:
            return BoundingBoxAttachment_Create(name);
        case ATTACHMENT_PATH:
            return PathAttachment_Create(name);
        case ATTACHMENT_MESH:
        // Both types take the same path, so a linked mesh also needs a region of its own.
        case ATTACHMENT_LINKED_MESH: {
            AtlasRegion* region = Atlas_FindRegion(self->atlas, path);
            if (region == nullptr) {
                AttachmentLoader_SetError(loader, "Region not found: ", path);
                return nullptr;
            }
            MeshAttachment* a = MeshAttachment_Create(name);
            a->rendererObject = region;
            a->regionU = region->u;
            a->regionV = region->v;
            a->regionU2 = region->u2;
            a->regionV2 = region->v2;
            a->regionRotate = region->rotate;
            CopyRegionSize(region, &a->regionOffsetX, &a->regionOffsetY, &a->regionWidth, &a->regionHeight,
                           &a->regionOriginalWidth, &a->regionOriginalHeight);
            return a;
        }
    }
    // Reached only by values outside the enum, since every case above returns.
    AttachmentLoader_SetUnknownTypeError(loader, type);
    return nullptr;
}

}  // namespace

AtlasAttachmentLoader* AtlasAttachmentLoader_Create(Atlas* atlas) {
    AtlasAttachmentLoader* loader = SKEL_NEW(AtlasAttachmentLoader);
    // No dispose function, as the atlas is not owned, and no configure function, which
    // AttachmentLoader_ConfigureAttachment allows.
    AttachmentLoader_Init(loader, nullptr, &AtlasCreateAttachment, nullptr);
    loader->atlas = atlas;
    return loader;
}
