// Reads a skeleton exported as JSON into a SkeletonData: bones, slots,
// constraints, skins with their attachments (made through an attachment
// loader), events and animations. Positions and lengths are multiplied by
// the reader's scale. The first problem ends the read with one error text;
// every index and count the data keeps is checked against what it names.
#pragma once
#include <cstddef>
#include <cstdint>

struct Atlas;
struct AttachmentLoader;
struct MeshAttachment;
struct SkeletonData;

struct LinkedMeshEntry {
    const char* parent;  // the parent mesh's key, inside the JSON tree
    const char* skin;    // or null: the default skin
    int32_t slotIndex;
    MeshAttachment* mesh;
};

struct SkeletonJson {
    float scale;
    AttachmentLoader* attachmentLoader;
    char* error;
    int32_t ownsLoader;
    int32_t linkedMeshCount;
    int32_t linkedMeshCapacity;
    LinkedMeshEntry* linkedMeshes;
};

SkeletonJson* SkeletonJson_Create(Atlas* atlas);
SkeletonJson* SkeletonJson_CreateWithLoader(AttachmentLoader* loader);
void SkeletonJson_Dispose(SkeletonJson* json);
// The text is read within `length` bytes (a zero byte ends it earlier).
SkeletonData* SkeletonJson_ReadSkeletonData(SkeletonJson* json, const char* text, size_t length);
SkeletonData* SkeletonJson_ReadSkeletonDataFile(SkeletonJson* json, const char* path);
// Keeps text1 + text2 (at most 255 characters) as the error and reports it.
void SkeletonJson_SetError(SkeletonJson* json, const char* text1, const char* text2);
