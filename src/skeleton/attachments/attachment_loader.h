// The interface through which the skeleton JSON reader creates attachments,
// with its one implementation that takes texture regions from an atlas.
#pragma once
#include <cstdint>

#include "skeleton/attachments/attachment.h"

struct Skin;
struct Atlas;

struct AttachmentLoader {
    char* error1;
    char* error2;
    Attachment* (*createAttachment)(AttachmentLoader* loader, Skin* skin, AttachmentType type, const char* name,
                                    const char* path);
    void (*configureAttachment)(AttachmentLoader* loader, Attachment* attachment);  // may be null
    void (*dispose)(AttachmentLoader* loader);                                       // releases what it owns
};

struct AtlasAttachmentLoader : AttachmentLoader {
    Atlas* atlas;  // not owned
};

void AttachmentLoader_Init(AttachmentLoader* loader, void (*dispose)(AttachmentLoader*),
                           Attachment* (*createAttachment)(AttachmentLoader*, Skin*, AttachmentType, const char*,
                                                           const char*),
                           void (*configureAttachment)(AttachmentLoader*, Attachment*));
// Clears both error texts, then asks the loader. Null with error1 set is a
// failure; null without an error tells the reader to skip the attachment.
Attachment* AttachmentLoader_CreateAttachment(AttachmentLoader* loader, Skin* skin, AttachmentType type,
                                              const char* name, const char* path);
void AttachmentLoader_ConfigureAttachment(AttachmentLoader* loader, Attachment* attachment);
void AttachmentLoader_SetError(AttachmentLoader* loader, const char* error1, const char* error2);
void AttachmentLoader_SetUnknownTypeError(AttachmentLoader* loader, int32_t type);
void AttachmentLoader_Dispose(AttachmentLoader* loader);

AtlasAttachmentLoader* AtlasAttachmentLoader_Create(Atlas* atlas);
