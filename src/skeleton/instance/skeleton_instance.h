// The per-instance face of a skeleton sprite: the instance's own skeleton,
// animation state, mixes and bounding polygons; the image index, position,
// scale and angle turned into a pose; the animation events reported to the
// game; and the operations behind the skeleton_* built-ins and the
// collision queries.
#pragma once
#include <cstdint>

class CInstance;
class CSkeletonSprite;
class CSprite;
struct Animation;
struct AnimationState;
struct AnimationStateData;
struct Atlas;
struct RegionAttachment;
struct Skeleton;
struct SkeletonBounds;
struct SkeletonData;
struct tagZRRECT;
struct Event;
enum EventType : int32_t;

class CSkeletonInstance {
public:
    // Holds a reference to the sprite (which keeps the data alive).
    explicit CSkeletonInstance(CSkeletonSprite* sprite);
    ~CSkeletonInstance();
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    void Init(SkeletonData* data);
    void CopyFrom(const CSkeletonInstance* other);

    // Poses for the image index and placement when any of them changed (or
    // the instance is dirty); with an instance also runs its animation-update
    // event. Angle in degrees.
    void Update(int32_t imageIndex, CInstance* instance, float x, float y, float xscale, float yscale, float angle);
    // Poses at a time in seconds of the animation on track 0.
    void PoseAtTime(float time, float x, float y, float xscale, float yscale, float angle);

    void SetAnimation(const char* name);
    void SetAnimationExt(const char* name, int32_t track);
    const char* GetAnimation(int32_t track) const;
    void ClearTrack(int32_t track);
    void SetMix(const char* from, const char* to, float duration);
    int32_t GetFrameCount(int32_t track) const;
    float GetFrame(int32_t track) const;
    void SetFrame(int32_t track, float frame);
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFrames(const char* name) const;

    void SetSkin(const char* name);
    const char* GetSkin() const;
    void SetAttachment(const char* slot, const char* name, bool madeOnly);
    const char* GetAttachment(const char* slot) const;
    const char* FindAttachmentName(const char* slot, const char* name) const;
    void CreateAttachment(const char* name, const char* pageName, int32_t texturePage, int32_t width, int32_t height,
                          float left, float top, float right, float bottom, float x, float y, float xscale,
                          float yscale, float rotation);
    void CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame, float x, float y,
                                    float xscale, float yscale, float rotation);

    // Bone values through ds_maps; false when the bone or the map is missing.
    bool GetBoneData(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const char* bone, int32_t map) const;
    bool SetBoneState(const char* bone, int32_t map);

    bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
    int32_t GetNumBounds();
    // The bounding box's attachment name and its points (at most `capacity`
    // floats copied when points is given).
    bool GetBounds(int32_t index, const char** name, int32_t* pointCount, float* points, int32_t capacity);

    // Collision queries: each poses for the values given first.
    bool ComputeBoundingBox(int32_t rect[4], int32_t imageIndex, float x, float y, float xscale, float yscale,
                            float angle);
    bool CollidePoint(int32_t imageIndex, float x, float y, float xscale, float yscale, float angle, float px,
                      float py);
    bool CollideLine(int32_t imageIndex, float x, float y, float xscale, float yscale, float angle, float x1,
                     float y1, float x2, float y2);
    bool CollideRectangle(int32_t imageIndex, float x, float y, float xscale, float yscale, float angle, float x1,
                          float y1, float x2, float y2);
    bool CollideEllipse(int32_t imageIndex, float x, float y, float xscale, float yscale, float angle,
                        const tagZRRECT& ellipse);
    bool CollideSkeleton(int32_t imageIndex, CSkeletonInstance* other, int32_t otherIndex, float x, float y,
                         float xscale, float yscale, float angle, float otherX, float otherY, float otherXScale,
                         float otherYScale, float otherAngle);
    bool CollideSprite(int32_t imageIndex, CSprite* sprite, const tagZRRECT& otherBox, int32_t otherIndex, float x,
                       float y, float xscale, float yscale, float angle, float otherX, float otherY,
                       float otherXScale, float otherYScale, float otherAngle);

    // An instance whose skeleton is being posed (events may run game code)
    // is deleted only once the pose is done; Delete defers until then.
    static void Delete(CSkeletonInstance* instance);
    bool DeletePending() const { return m_deletePending; }

    int32_t m_frame = 0;
    bool m_drawCollision = false;
    bool m_dirty = false;
    float m_baseScaleX = 1.0f, m_baseScaleY = 1.0f;
    int32_t m_attachCount = 0;
    RegionAttachment** m_attachments = nullptr;
    Atlas** m_atlases = nullptr;
    Skeleton* m_skeleton = nullptr;
    SkeletonBounds* m_bounds = nullptr;
    Animation* m_currentAnimation = nullptr;
    AnimationState* m_state = nullptr;
    AnimationStateData* m_stateData = nullptr;
    SkeletonData* m_skeletonData = nullptr;
    CSkeletonSprite* m_sprite = nullptr;

private:
    friend class SkeletonInstanceUse;
    int32_t m_busy = 0;
    bool m_deletePending = false;
};

// Keeps a skeleton instance from being deleted while a pose (and the game
// code its events run) is under way; Alive() tells whether it may still be
// used.
class SkeletonInstanceUse {
public:
    explicit SkeletonInstanceUse(CSkeletonInstance* instance) : m_instance(instance) { ++instance->m_busy; }
    ~SkeletonInstanceUse();
    SkeletonInstanceUse(const SkeletonInstanceUse&) = delete;
    SkeletonInstanceUse& operator=(const SkeletonInstanceUse&) = delete;
    bool Alive() const { return !m_instance->m_deletePending; }

private:
    CSkeletonInstance* m_instance;
};

// Frames per second of skeleton animation: the game speed under the newer
// runtime, otherwise the room speed (30 without a room).
float Skeleton_FrameRate();
// Frames of an animation at that rate.
int32_t Skeleton_AnimationFrames(const Animation* animation);
// The animation-state listener: a user event becomes the animation event
// (other event 59) of CurrentDrawInstance, with event_data naming a ds_map of
// the event's values for the length of the event.
void Skeleton_EventListener(AnimationState* state, int32_t track, EventType type, Event* event, int32_t loopCount);
