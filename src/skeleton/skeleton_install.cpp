/*
 * Connects the engine's sprite, instance and collision code to the skeletal classes through tables
 * of function pointers. The small functions adapt plain calls to methods of CSkeletonSprite and
 * CSkeletonInstance, and the three link functions at the end store their addresses in the callers'
 * tables. Those must run before anything calls through the tables.
 */
#include "skeleton/skeleton_install.h"

#include "room/collision/collision_links.h"
#include "skeleton/instance/skeleton_instance.h"
#include "skeleton/sprite/skeleton_sprite.h"
#include "sprite/skeleton_sprite_links.h"
#include "sprite/sprite.h"
#include "world/instance/instance_links.h"

namespace {

// Returns the new object whatever the load did, unlike LoadFromFile, so a non-null result does not
// prove that loading succeeded.
CSkeletonSprite* LoadFromMemory(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength, uint32_t pngLength,
                                int32_t pageWidth, int32_t pageHeight) {
    auto* skeleton = new CSkeletonSprite();
    skeleton->LoadFromMemory(texts, jsonLength, atlasLength, pngLength, pageWidth, pageHeight);
    return skeleton;
}

// Gives a skeleton only when the load succeeds and the object also reports itself loaded.
// Otherwise the half-made object is released and the caller gets null.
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

// Gives null for a sprite index without data or a sprite that has no skeleton, so callers can use
// it on ordinary sprites.
CSkeletonInstance* CreateSkeleton(int32_t sprite) {
    const CSprite* s = Sprite_Data(sprite);
    return s != nullptr && s->m_pSkeleton != nullptr ? new CSkeletonInstance(s->m_pSkeleton) : nullptr;
}

// Starts from an instance without a sprite skeleton and lets CopyFrom fill it from the source. The
// caller receives a separate object.
CSkeletonInstance* CopySkeleton(const CSkeletonInstance* source) {
    auto* copy = new CSkeletonInstance(nullptr);
    copy->CopyFrom(source);
    return copy;
}

int32_t FrameCount(CSkeletonInstance* skeleton) { return skeleton->GetFrameCount(0); }

// This and the collision functions below pass the placement and shape through unchanged; the
// geometry is worked out in CSkeletonInstance.
bool BoundingBox(CSkeletonInstance* s, int32_t rect[4], int32_t image, float x, float y, float xscale, float yscale,
                 float angle) {
    return s->ComputeBoundingBox(rect, image, x, y, xscale, yscale, angle);
}

bool Point(CSkeletonInstance* s, int32_t image, float x, float y, float xscale, float yscale, float angle, float px,
           float py) {
    return s->CollidePoint(image, x, y, xscale, yscale, angle, px, py);
}

bool Rectangle(CSkeletonInstance* s, int32_t image, float x, float y, float xscale, float yscale, float angle,
               float x1, float y1, float x2, float y2) {
    return s->CollideRectangle(image, x, y, xscale, yscale, angle, x1, y1, x2, y2);
}

bool Ellipse(CSkeletonInstance* s, int32_t image, float x, float y, float xscale, float yscale, float angle,
             const tagZRRECT& ellipse) {
    return s->CollideEllipse(image, x, y, xscale, yscale, angle, ellipse);
}

bool Line(CSkeletonInstance* s, int32_t image, float x, float y, float xscale, float yscale, float angle, float x1,
          float y1, float x2, float y2) {
    return s->CollideLine(image, x, y, xscale, yscale, angle, x1, y1, x2, y2);
}

bool WithSkeleton(CSkeletonInstance* s, int32_t image, CSkeletonInstance* other, int32_t otherImage, float x, float y,
                  float xscale, float yscale, float angle, float ox, float oy, float oxscale, float oyscale,
                  float oangle) {
    return s->CollideSkeleton(image, other, otherImage, x, y, xscale, yscale, angle, ox, oy, oxscale, oyscale, oangle);
}

bool WithSprite(CSkeletonInstance* s, int32_t image, CSprite* sprite, const tagZRRECT& box, int32_t spriteImage,
                float x, float y, float xscale, float yscale, float angle, float ox, float oy, float oxscale,
                float oyscale, float oangle) {
    return s->CollideSprite(image, sprite, box, spriteImage, x, y, xscale, yscale, angle, ox, oy, oxscale, oyscale,
                            oangle);
}

}  // namespace

// Replaces the whole table. The entries are positional, so their order must follow the members of
// SkeletonSpriteLinks.
void Skeleton_LinkSprites(SkeletonSpriteLinks& links) {
    links = SkeletonSpriteLinks{&LoadFromMemory, &LoadFromFile, &Release, &Draw};
}

// Sets just these four members by name, leaving anything else in the table as it was.
void Skeleton_LinkInstances(InstanceLinks& links) {
    links.createSkeleton = &CreateSkeleton;
    links.deleteSkeleton = &CSkeletonInstance::Delete;
    links.copySkeleton = &CopySkeleton;
    links.skeletonFrameCount = &FrameCount;
}

// Positional like the sprite table: a swap of two entries with the same signature, such as
// Rectangle and Line, would still compile.
void Skeleton_LinkCollisions(SkeletonCollisionLinks& links) {
    links = SkeletonCollisionLinks{&BoundingBox, &Point, &Rectangle, &Ellipse, &Line, &WithSkeleton, &WithSprite};
}
