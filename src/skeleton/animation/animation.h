// Animations: named lists of timelines, each keyed frames for one property of
// one bone, slot or constraint (or the draw order, or events), applied at a
// time and blended into a skeleton by an alpha.
#pragma once
#include <cstdint>

struct Skeleton;
struct Event;
struct Attachment;

enum TimelineType : int32_t {
    TIMELINE_SCALE = 0,
    TIMELINE_ROTATE = 1,
    TIMELINE_TRANSLATE = 2,
    TIMELINE_SHEAR = 3,
    TIMELINE_COLOR = 4,
    TIMELINE_ATTACHMENT = 5,
    TIMELINE_EVENT = 6,
    TIMELINE_DRAW_ORDER = 7,
    TIMELINE_DEFORM = 8,
    TIMELINE_IK_CONSTRAINT = 9,
    TIMELINE_TRANSFORM_CONSTRAINT = 10,
    TIMELINE_PATH_CONSTRAINT_POSITION = 11,
    TIMELINE_PATH_CONSTRAINT_SPACING = 12,
    TIMELINE_PATH_CONSTRAINT_MIX = 13,
};

// Where fired events go: room for `capacity` pointers; events beyond it are
// dropped.
struct FiredEvents {
    Event** events;
    int32_t count;
    int32_t capacity;
};

struct Timeline {
    TimelineType type;
};

// Per interval between frames i and i + 1, 19 floats from i x 19: the curve
// type (0 linear, 1 stepped, 2 Bezier) and, for a Bezier, 9 sampled points.
struct CurveTimeline : Timeline {
    int32_t curvesCount;
    float* curves;
};

constexpr int32_t CURVE_LINEAR = 0;
constexpr int32_t CURVE_STEPPED = 1;
constexpr int32_t CURVE_BEZIER = 2;
constexpr int32_t CURVE_BLOCK = 19;

// Frames of several floats each (the time first), for one target.
struct KeyedTimeline : CurveTimeline {
    int32_t entries;       // floats per frame
    int32_t framesLength;  // frame count x entries
    float* frames;
    int32_t index;  // bone, slot or constraint
};
using RotateTimeline = KeyedTimeline;
using TranslateTimeline = KeyedTimeline;
using ScaleTimeline = KeyedTimeline;
using ShearTimeline = KeyedTimeline;
using ColorTimeline = KeyedTimeline;
using IkConstraintTimeline = KeyedTimeline;
using TransformConstraintTimeline = KeyedTimeline;
using PathConstraintPositionTimeline = KeyedTimeline;
using PathConstraintSpacingTimeline = KeyedTimeline;
using PathConstraintMixTimeline = KeyedTimeline;

struct AttachmentTimeline : Timeline {
    int32_t framesCount;
    float* frames;  // times
    int32_t slotIndex;
    char** attachmentNames;  // null clears the slot
};

struct EventTimeline : Timeline {
    int32_t framesCount;
    float* frames;
    Event** events;  // owned
};

struct DrawOrderTimeline : Timeline {
    int32_t framesCount;
    float* frames;
    int32_t** drawOrders;  // null: the setup order
    int32_t slotsCount;
};

struct DeformTimeline : CurveTimeline {
    int32_t framesCount;
    float* frames;
    int32_t frameVerticesCount;
    float** frameVertices;
    int32_t slotIndex;
    Attachment* attachment;
};

struct Animation {
    char* name;
    float duration;
    int32_t timelinesCount;
    Timeline** timelines;
};

Animation* Animation_Create(const char* name, int32_t timelinesCount);
void Animation_Dispose(Animation* animation);
void Animation_Apply(const Animation* animation, Skeleton* skeleton, float lastTime, float time, bool loop,
                     FiredEvents* events);
void Animation_Mix(const Animation* animation, Skeleton* skeleton, float lastTime, float time, bool loop,
                   FiredEvents* events, float alpha);

void Timeline_Apply(const Timeline* timeline, Skeleton* skeleton, float lastTime, float time, FiredEvents* events,
                    float alpha);
void Timeline_Dispose(Timeline* timeline);
// The time of the timeline's last frame (0 without frames).
float Timeline_LastFrameTime(const Timeline* timeline);

void CurveTimeline_SetLinear(CurveTimeline* timeline, int32_t frame);
void CurveTimeline_SetStepped(CurveTimeline* timeline, int32_t frame);
void CurveTimeline_SetCurve(CurveTimeline* timeline, int32_t frame, float cx1, float cy1, float cx2, float cy2);
float CurveTimeline_GetCurvePercent(const CurveTimeline* timeline, int32_t frame, float percent);

// Every kind is created with at least one frame (the reader never makes an
// empty timeline); null otherwise.
ScaleTimeline* ScaleTimeline_Create(int32_t framesCount);
RotateTimeline* RotateTimeline_Create(int32_t framesCount);
TranslateTimeline* TranslateTimeline_Create(int32_t framesCount);
ShearTimeline* ShearTimeline_Create(int32_t framesCount);
ColorTimeline* ColorTimeline_Create(int32_t framesCount);
IkConstraintTimeline* IkConstraintTimeline_Create(int32_t framesCount);
TransformConstraintTimeline* TransformConstraintTimeline_Create(int32_t framesCount);
PathConstraintPositionTimeline* PathConstraintPositionTimeline_Create(int32_t framesCount);
PathConstraintSpacingTimeline* PathConstraintSpacingTimeline_Create(int32_t framesCount);
PathConstraintMixTimeline* PathConstraintMixTimeline_Create(int32_t framesCount);
AttachmentTimeline* AttachmentTimeline_Create(int32_t framesCount);
EventTimeline* EventTimeline_Create(int32_t framesCount);
DrawOrderTimeline* DrawOrderTimeline_Create(int32_t framesCount, int32_t slotsCount);
DeformTimeline* DeformTimeline_Create(int32_t framesCount, int32_t frameVerticesCount);

void RotateTimeline_SetFrame(RotateTimeline* timeline, int32_t frame, float time, float angle);
// Also the frame setter of scale and shear timelines (same layout).
void TranslateTimeline_SetFrame(TranslateTimeline* timeline, int32_t frame, float time, float x, float y);
inline void ScaleTimeline_SetFrame(ScaleTimeline* t, int32_t frame, float time, float x, float y) {
    TranslateTimeline_SetFrame(t, frame, time, x, y);
}
inline void ShearTimeline_SetFrame(ShearTimeline* t, int32_t frame, float time, float x, float y) {
    TranslateTimeline_SetFrame(t, frame, time, x, y);
}
void ColorTimeline_SetFrame(ColorTimeline* timeline, int32_t frame, float time, float r, float g, float b, float a);
void IkConstraintTimeline_SetFrame(IkConstraintTimeline* timeline, int32_t frame, float time, float mix,
                                   int32_t bendDirection);
void TransformConstraintTimeline_SetFrame(TransformConstraintTimeline* timeline, int32_t frame, float time,
                                          float rotateMix, float translateMix, float scaleMix, float shearMix);
void PathConstraintPositionTimeline_SetFrame(PathConstraintPositionTimeline* timeline, int32_t frame, float time,
                                             float position);
void PathConstraintSpacingTimeline_SetFrame(PathConstraintSpacingTimeline* timeline, int32_t frame, float time,
                                            float spacing);
void PathConstraintMixTimeline_SetFrame(PathConstraintMixTimeline* timeline, int32_t frame, float time,
                                        float rotateMix, float translateMix);
void AttachmentTimeline_SetFrame(AttachmentTimeline* timeline, int32_t frame, float time, const char* name);
// The timeline owns the event from now on; its time becomes the frame time.
void EventTimeline_SetFrame(EventTimeline* timeline, int32_t frame, Event* event);
void DrawOrderTimeline_SetFrame(DrawOrderTimeline* timeline, int32_t frame, float time, const int32_t* drawOrder);
void DeformTimeline_SetFrame(DeformTimeline* timeline, int32_t frame, float time, const float* vertices);
