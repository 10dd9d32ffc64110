// Gesture recognition: the fingers (mouse devices 0 to 9 with button 1 down)
// are sampled into touch records; recognisers follow one finger (tap, double
// tap, drag) or a pair (pinch, rotate) and queue gesture events (type 13),
// which the gesture step delivers to the instances under the gesture.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct GestureSettings {
    int64_t dragTime = 160000;  // microseconds
    float dragDistance = 0.1f;  // inches
    float flickSpeed = 2.0f;    // inches per second
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;  // degrees
    float pinchAngleAway = 45.0f;
    int64_t rotateTime = 160000;
    float rotateAngle = 5.0f;  // degrees
    bool tapCountMode = true;
};
extern GestureSettings g_GestureSettings;

constexpr int kGestureEventType = 13;
constexpr int kGestureDevices = 10;
constexpr int kTouchRingSize = 64;

struct TouchSample {
    int64_t time = 0;
    int32_t x = 0, y = 0;       // window pixels
    float inchX = 0, inchY = 0;
    float velocityX = 0, velocityY = 0;  // inches per second
};

struct STouchRecord {
    int32_t device = 0;
    int32_t touchId = 0;
    TouchSample start;
    TouchSample ring[kTouchRingSize];
    int32_t head = 0, tail = 0;
    bool released = false;
    int64_t releaseTime = 0;

    bool Empty() const { return head == tail; }
    int Count() const { return (head - tail + kTouchRingSize) % kTouchRingSize; }
    // The k-th newest sample (0 the newest); null past the oldest.
    const TouchSample* Back(int k) const;
    void Push(const TouchSample& s);
};

std::vector<std::unique_ptr<STouchRecord>>& TouchRecords();
bool TouchListHasActive(int device, int touchId);
STouchRecord* TouchListFind(int device, int touchId);
STouchRecord* TouchListFindById(int touchId);

struct GestureEvent {
    int32_t subtype;
    int32_t map;  // ds_map index; -1 none
    std::vector<int32_t> targets;
};

class CGesture {
public:
    virtual ~CGesture() = default;
    virtual void Update(int64_t now) = 0;
    virtual bool UsesDevice(int device) const = 0;
    virtual bool UsesTouch(int touchId) const = 0;
    virtual int TouchCount() const = 0;

    int32_t id = 0;
    int32_t kind = 0;  // 0 unknown, 1 tap, 2 double tap, 3 drag, 4 pinch, 5 rotate
    std::vector<int32_t> targets;
    int32_t state = 0;  // -1 finished, 0 new
    int64_t startTime = 0;
    int64_t lastUpdateTime = 0;

protected:
    // Targets at a window point through a view (-1: the default conversion):
    // replacing the list or adding the new ones.
    void CollectTargets(int subtype, int view, int32_t x, int32_t y, bool add);
    void Post(int subtype, int32_t map);
    // Whether an event of the subtype reaches anyone (a target, or an object
    // with the global event): only then is its map built.
    bool Heard(int subtype) const;
};

// The recognisers, in creation order.
std::vector<std::unique_ptr<CGesture>>& GestureList();
int32_t Gesture_NextId();
// The events the last gesture step queued (their maps live until the next).
const std::vector<GestureEvent>& Gesture_Events();

// Window point conversions and the DPI used by the recognisers.
void Gesture_ToRoom(int view, float x, float y, int* rx, int* ry);
void Gesture_ToGui(float x, float y, float* gx, float* gy);
float Gesture_Inches(float dx, float dy);
int Gesture_ViewAt(float x, float y);
bool Gesture_DeviceDown(int device);
int32_t Gesture_DeviceX(int device);
int32_t Gesture_DeviceY(int device);

// The two-finger detectors (gesture_pair.cpp).
void GestureDetectPinch(int64_t now);
void GestureDetectRotate(int64_t now);
void GestureCreateTouches(int64_t now);
void SampleTouchRecords(int64_t now);

// The gesture step of a frame (only for games that use gestures); the time
// is in microseconds. Gesture_Frame takes the time now.
void Gesture_Step(int64_t now);
void Gesture_Frame();
bool Gesture_GameUsesGestures();
// Empties the recognisers, the queue and the touch records (game end).
void Gesture_Reset();

// What the room floor provides: the instances of objects with the gesture
// event (type 13, subtype) whose shape contains the room point; and the
// window-to-GUI conversion. Unset: no targets; the GUI point is the window
// point.
struct GestureLinks {
    void (*targetsAt)(int subtype, float roomX, float roomY, std::vector<int32_t>* ids);
    void (*windowToGui)(float x, float y, float* gx, float* gy);
};
extern GestureLinks g_GestureLinks;

// The gesture built-ins (22 names).
void InitGestureFunctions();
