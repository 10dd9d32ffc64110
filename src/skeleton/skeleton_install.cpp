#include "skeleton/skeleton_install.h"

#include "skeleton/instance/skeleton_instance.h"
#include "skeleton/sprite/skeleton_sprite.h"
#include "sprite/skeleton_sprite_links.h"
#include "sprite/sprite.h"
#include "world/instance/instance_links.h"

namespace {

CSkeletonSprite* LoadFromMemory(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength, uint32_t pngLength,
                                int32_t pageWidth, int32_t pageHeight) {
    auto* skeleton = new CSkeletonSprite();
    skeleton->LoadFromMemory(texts, jsonLength, atlasLength, pngLength, pageWidth, pageHeight);
    return skeleton;
}

CSkeletonSprite* LoadFromFile(const char* path) {
    auto* skeleton = new CSkeletonSprite();
    if (skeleton->LoadFromFile(path) && skeleton->IsLoaded()) return skeleton;
    skeleton->Release();
    return nullptr;
}

void Release(CSkeletonSprite* skeleton) { skeleton->Release(); }

void Draw(CSkeletonSprite* skeleton, int frame, uint32_t colour, float x, float y, float scaleX, float scaleY,
          float angle, float alpha) {
    skeleton->Draw(frame, colour, x, y, scaleX, scaleY, angle, alpha);
}

CSkeletonInstance* CreateSkeleton(int32_t sprite) {
    const CSprite* s = Sprite_Data(sprite);
    return s != nullptr && s->m_pSkeleton != nullptr ? new CSkeletonInstance(s->m_pSkeleton) : nullptr;
}

CSkeletonInstance* CopySkeleton(const CSkeletonInstance* source) {
    auto* copy = new CSkeletonInstance(nullptr);
    copy->CopyFrom(source);
    return copy;
}

int32_t FrameCount(CSkeletonInstance* skeleton) { return skeleton->GetFrameCount(0); }

}  // namespace

void Skeleton_LinkSprites(SkeletonSpriteLinks& links) {
    links = SkeletonSpriteLinks{&LoadFromMemory, &LoadFromFile, &Release, &Draw};
}

void Skeleton_LinkInstances(InstanceLinks& links) {
    links.createSkeleton = &CreateSkeleton;
    links.deleteSkeleton = &CSkeletonInstance::Delete;
    links.copySkeleton = &CopySkeleton;
    links.skeletonFrameCount = &FrameCount;
}
