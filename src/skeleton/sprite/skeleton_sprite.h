// The engine's side of a skeleton sprite (sprite kind 2): the atlas, the
// skeleton JSON reader and the skeleton data read through them, loaded from
// the sprite's block in the game data or from an atlas and JSON file pair;
// drawing frames of it through the vertex batch; and the lists of its
// animations, skins and slots for the built-ins. The sprite and every
// skeleton instance made from it hold a reference: the data, and the page
// textures with it, go with the last.
#pragma once
#include <cstdint>

class CInstance;
class CSkeletonInstance;
struct Atlas;
struct Skeleton;
struct SkeletonBounds;
struct SkeletonData;
struct SkeletonJson;
struct Slot;

class CSkeletonSprite {
public:
    CSkeletonSprite();
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    void AddRef() { ++m_refs; }
    void Release();

    // The texts start at `data`: jsonLength bytes of JSON, atlasLength of
    // atlas, both scrambled, then pngLength bytes of the page image. The
    // texts are read from private copies; the data is left as it is.
    void LoadFromMemory(const uint8_t* data, uint32_t jsonLength, uint32_t atlasLength, uint32_t pngLength,
                        int32_t pageWidth, int32_t pageHeight);
    // "<dir>/<name>.json" loads "<dir>/<name>.atlas" and "<dir>/<name>.json".
    bool LoadFromFile(const char* path);
    bool LoadFromFiles(const char* name, const char* directory);
    bool IsLoaded() const { return m_json != nullptr && m_skeletonData != nullptr && m_atlas != nullptr; }

    // Angles in degrees; colours 0x00BBGGRR; alpha 0..1.
    void Draw(int32_t imageIndex, uint32_t colour, float x, float y, float xscale, float yscale, float angle,
              float alpha);
    void DrawWithTemporarySkeleton(const char* animation, const char* skin, int32_t frame, uint32_t colour,
                                   CInstance* instance, float x, float y, float xscale, float yscale, float angle,
                                   float alpha);
    void DrawAtTime(const char* animation, const char* skin, uint32_t colour, float time, float x, float y,
                    float xscale, float yscale, float angle, float alpha);
    void DrawInstanceCopy(const CSkeletonInstance* source, const char* animation, const char* skin,
                          uint32_t colour, int32_t imageIndex, float x, float y, float xscale, float yscale,
                          float angle, float alpha);
    void DrawCollisionAt(const char* animation, int32_t imageIndex, float x, float y, float xscale, float yscale,
                         float angle);
    static void DrawSkeleton(const Skeleton* skeleton, uint32_t colour, float alpha);
    // The bounds' box and polygons as lines in the current drawing colour.
    static void DrawCollision(const SkeletonBounds* bounds);

    // Appends to a ds_list (nothing without data or list).
    void ListAnimations(int32_t list) const;
    void ListSkins(int32_t list) const;
    void ListSlots(int32_t list) const;

    SkeletonJson* m_json = nullptr;
    SkeletonData* m_skeletonData = nullptr;
    Atlas* m_atlas = nullptr;

private:
    ~CSkeletonSprite();
    void Unload();
    int32_t m_refs = 1;
};

// A mesh attachment of the slot into the batch as a triangle list, in the
// packed colour (A << 24 | B << 16 | G << 8 | R).
void DrawMeshAttachment(const Slot* slot, uint32_t colour);
