/*
 * Turns the state of the pointer devices into tap, double tap, drag and flick events for instances
 * and global listeners. Gesture_Step drives it all: it drops the last step's events, samples the
 * touch records, updates the recognisers, delivers what they queued, removes the finished ones and
 * then starts recognisers for unclaimed devices and for pinch and rotate. An unknown recogniser
 * becomes a tap or a drag by spawning a successor into the shared gesture list and setting its own
 * state to -1. Recognisers queue their events in s_events, so no handler runs while the
 * recognisers are being updated.
 */
#include "platform/gesture/gesture.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/timing.h"
#include "graphics/window_module.h"
#include "platform/input_state.h"
#include "value/async/async_event_maps.h"
#include "value/ds/ds_entry.h"
#include "world/event/event.h"
#include "world/instance/instance.h"
#include "world/object/event_lists.h"

GestureSettings g_GestureSettings;
GestureLinks g_GestureLinks{};

namespace {

std::vector<std::unique_ptr<STouchRecord>> s_records;
// Held by pointer because Spawn appends to this list from inside an Update. The list may move its
// storage then, but the running recogniser keeps its address.
std::vector<std::unique_ptr<CGesture>> s_gestures;
// The events of the current step. Their maps outlive delivery and are destroyed at the start of
// the next step or by Gesture_Reset.
std::vector<GestureEvent> s_events;
int32_t s_nextGestureId = 0;
int32_t s_nextTouchId = 0;
float s_dpiX = 96.0f, s_dpiY = 96.0f;

// A window with no reported density (or none at all) counts as 96 dpi.
void RefreshDpi() {
    // Reset before the query, so that a failure gives 96 and not the previous step's value. Both
    // stay above zero, which the divisions into inches rely on.
    s_dpiX = s_dpiY = 96.0f;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    float h = 0, v = 0;
    if (SDL_GetDisplayDPI(0, nullptr, &h, &v) != 0) return;
    if (std::isfinite(h) && h > 0) s_dpiX = h;
    if (std::isfinite(v) && v > 0) s_dpiY = v;
}

// Converting an out-of-range or NaN double to an integer is undefined in C++, so the limits are
// tested first. NaN gives 0, and larger values stop at the int32 ends.
int32_t ClampToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------------------
// One-finger recognisers.

class CSingleFingerGesture : public CGesture {
public:
    // A recogniser claims its device for as long as it is listed, even with the finger up. That is
    // how a waiting tap gets to see the second press before GestureCreateTouches could start a new
    // recogniser for it.
    bool UsesDevice(int d) const override { return d == device; }
    bool UsesTouch(int) const override { return false; }
    int TouchCount() const override { return 1; }

    void UpdatePosition() {
        // With the finger up, everything keeps its last value. A tap can so report where the
        // finger was, and a drag can take its release speed from x - prevX.
        if (!Gesture_DeviceDown(device)) return;
        prevX = x;
        prevY = y;
        x = Gesture_DeviceX(device);
        y = Gesture_DeviceY(device);
        deltaX = ClampToInt(static_cast<double>(x) - prevX);
        deltaY = ClampToInt(static_cast<double>(y) - prevY);
        // The view is looked up once, from the first position seen with the finger down, and then
        // kept, so that later points convert through the same view.
        if (view == -1) view = Gesture_ViewAt(static_cast<float>(x), static_cast<float>(y));
    }

    // The 20 numbers of a one-finger event.
    int32_t MakeEventMap(int subtype, int32_t px, int32_t py, int32_t ppx, int32_t ppy) const {
        // Heard looks at the targets, so they must be collected before this call. An event that
        // nobody hears gets -1 in place of a map.
        if (!Heard(subtype)) return -1;
        int rx, ry, rpx, rpy, rsx, rsy;
        Gesture_ToRoom(view, static_cast<float>(px), static_cast<float>(py), &rx, &ry);
        Gesture_ToRoom(view, static_cast<float>(ppx), static_cast<float>(ppy), &rpx, &rpy);
        Gesture_ToRoom(view, static_cast<float>(startX), static_cast<float>(startY), &rsx, &rsy);
        float gx, gy, gpx, gpy, gsx, gsy;
        Gesture_ToGui(static_cast<float>(px), static_cast<float>(py), &gx, &gy);
        Gesture_ToGui(static_cast<float>(ppx), static_cast<float>(ppy), &gpx, &gpy);
        Gesture_ToGui(static_cast<float>(startX), static_cast<float>(startY), &gsx, &gsy);
        const int32_t map = AsyncMap_Create();
        AsyncMap_AddReal(map, "gesture", id);
        AsyncMap_AddReal(map, "touch", device);
        AsyncMap_AddReal(map, "posX", rx);
        AsyncMap_AddReal(map, "posY", ry);
        AsyncMap_AddReal(map, "rawposX", px);
        AsyncMap_AddReal(map, "rawposY", py);
        AsyncMap_AddReal(map, "guiposX", gx);
        AsyncMap_AddReal(map, "guiposY", gy);
        // Room differences come from two converted points, not from a converted distance. A drag's
        // start passes the same point twice, so its differences are 0.
        AsyncMap_AddReal(map, "diffX", static_cast<double>(rx) - rpx);
        AsyncMap_AddReal(map, "diffY", static_cast<double>(ry) - rpy);
        AsyncMap_AddReal(map, "rawdiffX", static_cast<double>(px) - ppx);
        AsyncMap_AddReal(map, "rawdiffY", static_cast<double>(py) - ppy);
        AsyncMap_AddReal(map, "guidiffX", gx - gpx);
        AsyncMap_AddReal(map, "guidiffY", gy - gpy);
        AsyncMap_AddReal(map, "rawstartposX", startX);
        AsyncMap_AddReal(map, "rawstartposY", startY);
        AsyncMap_AddReal(map, "guistartposX", gsx);
        AsyncMap_AddReal(map, "guistartposY", gsy);
        AsyncMap_AddReal(map, "viewstartposX", rsx);
        AsyncMap_AddReal(map, "viewstartposY", rsy);
        return map;
    }

    void CollectAt(int subtype, int32_t px, int32_t py, bool add) { CollectTargets(subtype, view, px, py, add); }

    // The time counts from startTime, but the distance is only the movement between the last two
    // position updates. A slow finger therefore turns into a drag through the time limit rather
    // than through the distance it has covered in total.
    bool HeldTooLongOrMoved(int64_t now) const {
        return now - startTime > g_GestureSettings.dragTime ||
               Gesture_Inches(static_cast<float>(deltaX), static_cast<float>(deltaY)) > g_GestureSettings.dragDistance;
    }

    // Appends a successor on the same device, with its own id and its clock starting now. px, py
    // are its current point and sx, sy its starting point. Gesture_Step walks the list by index,
    // so the successor gets its first Update in the same step. The caller must still set its own
    // state to -1 if it is done.
    template <class T>
    T* Spawn(int64_t now, int32_t px, int32_t py, int32_t sx, int32_t sy) {
        auto g = std::make_unique<T>();
        g->id = Gesture_NextId();
        g->device = device;
        // Not inherited: the successor finds its view in its first position update with the finger
        // down. Until then Gesture_ToRoom converts without a view.
        g->view = -1;
        g->state = 0;
        g->startTime = g->lastUpdateTime = now;
        g->x = g->prevX = px;
        g->y = g->prevY = py;
        g->startX = sx;
        g->startY = sy;
        T* raw = g.get();
        GestureList().push_back(std::move(g));
        return raw;
    }

    int32_t device = 0;
    int32_t view = -1;
    int32_t x = 0, y = 0, prevX = 0, prevY = 0, startX = 0, startY = 0, deltaX = 0, deltaY = 0;
};

// Starts when a first press is lifted. Without tapCountMode the tap is held back until it is clear
// that no second press follows. With it, each tap is posted at once with a running count, and
// state is 0 before the first post, 1 while waiting for a press and 2 while pressed.
class CGestureTap : public CSingleFingerGesture {
public:
    CGestureTap() { kind = 1; }
    void Update(int64_t now) override;
    void PostTap(int count, int32_t px, int32_t py) {
        // The targets are replaced at the tap's own point, and this has to come before
        // MakeEventMap, which asks whether anyone hears the event.
        CollectAt(0, px, py, false);
        const int32_t map = MakeEventMap(0, px, py, prevX, prevY);
        AsyncMap_AddReal(map, "tapcount", count);
        Post(0, map);
    }
    int32_t tapCount = 0;
};

// Runs during the second press, which is its starting point. Lifting in time makes it a double
// tap; holding or moving ends it.
class CGestureDoubleTap : public CGestureTap {
public:
    CGestureDoubleTap() { kind = 2; }
    void Update(int64_t now) override;
};

// Posts subtype 2 on its first update, 3 for each step that moves, 4 on release and, if the
// release was fast enough, 5 after it.
class CGestureDrag : public CSingleFingerGesture {
public:
    CGestureDrag() { kind = 3; }
    void Update(int64_t now) override;
};

// A fresh press that is not yet a tap or a drag. Lifting is tested first, so a press that ends in
// this step is a tap even if its time has just run out.
class CGestureUnknown : public CSingleFingerGesture {
public:
    CGestureUnknown() { kind = 0; }
    void Update(int64_t now) override {
        UpdatePosition();
        if (!Gesture_DeviceDown(device)) {
            Spawn<CGestureTap>(now, x, y, startX, startY);
            state = -1;
        } else if (HeldTooLongOrMoved(now)) {
            // The drag begins at the original press and not at the point reached by now, so its
            // targets are the instances under the place first touched.
            Spawn<CGestureDrag>(now, startX, startY, startX, startY);
            state = -1;
        }
    }
};

// Inches from the starting point to the current one. The subtraction is done in 64 bits because
// two int32 coordinates can lie further apart than an int32 holds.
float StartDistance(const CSingleFingerGesture& g) {
    return Gesture_Inches(static_cast<float>(static_cast<int64_t>(g.x) - g.startX),
                          static_cast<float>(static_cast<int64_t>(g.y) - g.startY));
}

void CGestureTap::Update(int64_t now) {
    UpdatePosition();
    const GestureSettings& s = g_GestureSettings;
    const bool down = Gesture_DeviceDown(device);
    if (!s.tapCountMode) {
        // startTime is the moment of the lift, as the recogniser was spawned then, so
        // doubleTapTime limits the gap between the lift and the next press.
        if (now - startTime > s.doubleTapTime) {
            PostTap(1, x, y);
            state = -1;
        } else if (down) {
            if (StartDistance(*this) < s.doubleTapDistance) {
                // No tap is posted here. The double tap takes over and posts the withheld one
                // itself if the second press turns into a drag.
                Spawn<CGestureDoubleTap>(now, x, y, x, y);
            } else {
                PostTap(1, x, y);
            }
            state = -1;
        }
        return;
    }
    switch (state) {
        case 0:
            tapCount = 1;
            PostTap(1, x, y);
            // The clock restarts at each lift and each press, so in state 1 it measures the wait
            // for the next press and in state 2 how long the current press is held.
            startTime = now;
            state = 1;
            break;
        case 1:
            if (now - startTime > s.doubleTapTime) {
                // Ends without an event, since the taps so far were already posted. If the finger
                // is down, GestureCreateTouches gives it a new recogniser later in this step.
                state = -1;
            } else if (down) {
                if (StartDistance(*this) < s.doubleTapDistance) {
                    startTime = now;
                    state = 2;
                    // Only the second press gets a double tap recogniser, which then runs beside
                    // this one. Lifting in time posts a tap with count 2 here and subtype 1 there;
                    // a third tap only raises the count to 3.
                    if (tapCount == 1) Spawn<CGestureDoubleTap>(now, x, y, x, y);
                } else {
                    state = -1;
                }
            }
            break;
        case 2:
            if (down) {
                if (HeldTooLongOrMoved(now)) {
                    Spawn<CGestureDrag>(now, startX, startY, startX, startY);
                    state = -1;
                }
            } else {
                ++tapCount;
                PostTap(tapCount, x, y);
                startTime = now;
                state = 1;
            }
            break;
        default:
            break;
    }
}

void CGestureDoubleTap::Update(int64_t now) {
    UpdatePosition();
    if (!Gesture_DeviceDown(device)) {
        CollectAt(1, x, y, false);
        Post(1, MakeEventMap(1, x, y, prevX, prevY));
        state = -1;
        return;
    }
    if (!HeldTooLongOrMoved(now)) return;
    // Without tapCountMode the first tap was held back, so it is posted now, along with the start
    // of a drag. In tapCountMode the tap recogniser has already posted it and spawns the drag
    // itself, so this one just ends.
    if (!g_GestureSettings.tapCountMode) {
        Spawn<CGestureDrag>(now, startX, startY, startX, startY);
        // Although the drag is spawned first, the tap is queued before the drag's start: the drag
        // posts only when the pass reaches it at the end of the list.
        CollectAt(0, startX, startY, false);
        const int32_t map = MakeEventMap(0, startX, startY, prevX, prevY);
        AsyncMap_AddReal(map, "tapcount", 1);
        Post(0, map);
    }
    state = -1;
}

void CGestureDrag::Update(int64_t now) {
    UpdatePosition();
    if (state == 0) {
        CollectAt(2, startX, startY, false);
        // One target list serves the whole drag. Instances under the starting point that listen
        // only for subtypes 3, 4 or 5 are added now, so they stay targets wherever the finger
        // goes.
        for (int subtype : {3, 4, 5}) CollectAt(subtype, startX, startY, true);
        Post(2, MakeEventMap(2, startX, startY, startX, startY));
        state = 1;
        return;
    }
    if (state != 1) return;
    if (Gesture_DeviceDown(device)) {
        if (x != prevX || y != prevY) Post(3, MakeEventMap(3, x, y, prevX, prevY));
        return;
    }
    // The release speed from the last frame's movement, whole pixels a second.
    const double t = static_cast<double>(now - lastUpdateTime) * 0.000001;
    int32_t vx = 0, vy = 0;
    // The position stopped updating at the lift, so x - prevX is the last movement seen. For
    // example, 10 pixels with 16000 microseconds since the last update give t = 0.016 and 625
    // pixels a second, about 6.5 inches a second at 96 dpi. With no time passed the speed stays 0,
    // which avoids a division by zero.
    if (t > 0) {
        vx = ClampToInt((static_cast<double>(x) - prevX) / t);
        vy = ClampToInt((static_cast<double>(y) - prevY) / t);
    }
    const bool flick = Gesture_Inches(static_cast<float>(vx), static_cast<float>(vy)) > g_GestureSettings.flickSpeed;
    const int32_t map = MakeEventMap(4, x, y, prevX, prevY);
    AsyncMap_AddReal(map, "isflick", flick ? 1 : 0);
    Post(4, map);
    if (flick) {
        // Adds the flick's listeners under the release point to the drag's targets. It comes after
        // the post of subtype 4, so they join for the flick only.
        CollectAt(5, x, y, true);
        Post(5, MakeEventMap(5, x, y, prevX, prevY));
    }
    state = -1;
}

void FreeGestureEventMap(GestureEvent& event) {
    if (event.map == -1) return;
    AsyncMap_Destroy(event.map);
    event.map = -1;
}

void Deliver() {
    for (GestureEvent& event : s_events) {
        g_EventDataMapIndex = event.map;
        // Targets are ids and are looked up again for each event, because an earlier handler may
        // have destroyed, marked or deactivated the instance.
        for (int32_t id : event.targets) {
            CInstance* instance = Instance_Find(id);
            if (instance == nullptr || instance->i_marked || instance->i_deactivated) continue;
            PerformInstanceEvent(instance, instance, kGestureEventType, event.subtype);
        }
        // Global listeners sit 64 above the instance subtype, so subtype 2 is dispatched as 66.
        // They run after the targets and see the same event_data.
        Object_DispatchEvent(kGestureEventType, event.subtype + 64);
        // A handler that destroyed event_data let it go (ds_map_destroy): a map
        // it made since may hold the index, and is the game's.
        if (g_EventDataMapIndex != event.map) event.map = -1;
        g_EventDataMapIndex = -1;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

const TouchSample* STouchRecord::Back(int k) const {
    // k counts back from the newest sample, which is k = 0. head is the next slot to write, so the
    // newest lies just before it; adding twice the ring size keeps the remainder from going
    // negative when head is 0.
    if (k < 0 || k >= Count()) return nullptr;
    return &ring[(head - 1 - k + 2 * kTouchRingSize) % kTouchRingSize];
}

void STouchRecord::Push(const TouchSample& s) {
    ring[head] = s;
    head = (head + 1) % kTouchRingSize;
    // head equal to tail has to mean empty, so a full ring drops its oldest sample. It holds at
    // most kTouchRingSize - 1 samples.
    if (head == tail) tail = (tail + 1) % kTouchRingSize;
}

std::vector<std::unique_ptr<STouchRecord>>& TouchRecords() { return s_records; }

bool TouchListHasActive(int device, int touchId) {
    const STouchRecord* r = TouchListFind(device, touchId);
    return r != nullptr;
}

STouchRecord* TouchListFind(int device, int touchId) {
    for (auto& r : s_records) {
        // A touchId of -1 accepts any touch on the device that is still held.
        if (r->device == device && !r->released && (touchId == -1 || r->touchId == touchId)) return r.get();
    }
    return nullptr;
}

// Unlike TouchListFind, this also finds a released record, which stays listed until the next
// sampling.
STouchRecord* TouchListFindById(int touchId) {
    for (auto& r : s_records) {
        if (r->touchId == touchId) return r.get();
    }
    return nullptr;
}

std::vector<std::unique_ptr<CGesture>>& GestureList() { return s_gestures; }
int32_t Gesture_NextId() { return s_nextGestureId++; }
const std::vector<GestureEvent>& Gesture_Events() { return s_events; }

void CGesture::CollectTargets(int subtype, int view, int32_t x, int32_t y, bool add) {
    std::vector<int32_t> found;
    if (g_GestureLinks.targetsAt != nullptr) {
        int rx, ry;
        Gesture_ToRoom(view, static_cast<float>(x), static_cast<float>(y), &rx, &ry);
        g_GestureLinks.targetsAt(subtype, static_cast<float>(rx), static_cast<float>(ry), &found);
    }
    if (!add) targets.clear();
    for (int32_t id : found) {
        // Each id is kept once, so an instance found for several subtypes gets an event once.
        if (std::find(targets.begin(), targets.end(), id) == targets.end()) targets.push_back(id);
    }
}

void CGesture::Post(int subtype, int32_t map) { s_events.push_back(GestureEvent{subtype, map, targets}); }

bool CGesture::Heard(int subtype) const {
    return !targets.empty() || g_EventLists[kGestureEventType][subtype + 64].count > 0;
}

void Gesture_ToRoom(int view, float x, float y, int* rx, int* ry) {
    if (view >= 0) {
        ViewWindowToRoom(view, x, y, rx, ry);
    } else {
        WindowToRoom(x, y, rx, ry);
    }
}

void Gesture_ToGui(float x, float y, float* gx, float* gy) {
    if (g_GestureLinks.windowToGui != nullptr) {
        g_GestureLinks.windowToGui(x, y, gx, gy);
    } else {
        *gx = x;
        *gy = y;
    }
}

// Each axis is scaled by its own density before the length is taken. At 96 dpi on both, 48 by 36
// pixels is 0.5 by 0.375 inches, so 0.625.
float Gesture_Inches(float dx, float dy) {
    const float ix = dx / s_dpiX;
    const float iy = dy / s_dpiY;
    return std::sqrt(ix * ix + iy * iy);
}

int Gesture_ViewAt(float x, float y) { return ViewAtWindowPoint(x, y); }
bool Gesture_DeviceDown(int device) { return IO_MouseButtonDown(1, device); }
int32_t Gesture_DeviceX(int device) { return IO_GetMouseX(device); }
int32_t Gesture_DeviceY(int device) { return IO_GetMouseY(device); }

void SampleTouchRecords(int64_t now) {
    // Records released in the previous call go first. A release is thus visible for the rest of
    // the step in which it was noticed.
    s_records.erase(std::remove_if(s_records.begin(), s_records.end(), [](const auto& r) { return r->released; }),
                    s_records.end());
    auto sample = [now](int device, const TouchSample* previous) {
        TouchSample s;
        s.time = now;
        s.x = Gesture_DeviceX(device);
        s.y = Gesture_DeviceY(device);
        s.inchX = static_cast<float>(s.x) / s_dpiX;
        s.inchY = static_cast<float>(s.y) / s_dpiY;
        // Velocity is in inches a second and needs an earlier sample with an older time. A move of
        // 0.1 inch in 10000 microseconds gives 10.
        if (previous != nullptr && now > previous->time) {
            const float dt = static_cast<float>(now - previous->time) * 0.000001f;
            s.velocityX = (s.inchX - previous->inchX) / dt;
            s.velocityY = (s.inchY - previous->inchY) / dt;
        }
        return s;
    };
    for (auto& r : s_records) {
        if (Gesture_DeviceDown(r->device)) {
            r->Push(sample(r->device, r->Back(0)));
        } else {
            // No sample is added on release, so the newest one still holds the last position with
            // the finger down.
            r->released = true;
            r->releaseTime = now;
        }
    }
    for (int d = 0; d < kGestureDevices; ++d) {
        if (!Gesture_DeviceDown(d) || TouchListHasActive(d, -1)) continue;
        auto r = std::make_unique<STouchRecord>();
        r->device = d;
        r->touchId = s_nextTouchId++;
        r->start = sample(d, nullptr);
        r->Push(r->start);
        s_records.push_back(std::move(r));
    }
}

// Gives each held device that no recogniser claims an unknown one. It runs after the finished
// recognisers are removed, so a device whose recogniser has just ended can start afresh in the
// same step; the new one is first updated in the next step.
void GestureCreateTouches(int64_t now) {
    for (int d = 0; d < kGestureDevices; ++d) {
        if (!Gesture_DeviceDown(d)) continue;
        const bool used = std::any_of(s_gestures.begin(), s_gestures.end(), [d](const auto& g) { return g->UsesDevice(d); });
        if (used) continue;
        auto g = std::make_unique<CGestureUnknown>();
        g->id = Gesture_NextId();
        g->device = d;
        g->x = g->prevX = g->startX = Gesture_DeviceX(d);
        g->y = g->prevY = g->startY = Gesture_DeviceY(d);
        g->startTime = g->lastUpdateTime = now;
        s_gestures.push_back(std::move(g));
    }
}

void Gesture_Step(int64_t now) {
    // Maps are destroyed before the list is cleared, since the events hold the only record of
    // which maps to free. Deliver has already set those the game let go to -1.
    for (GestureEvent& e : s_events) FreeGestureEventMap(e);
    s_events.clear();
    RefreshDpi();
    SampleTouchRecords(now);
    // By index: recognisers appended during the pass are updated in it too.
    for (size_t i = 0; i < s_gestures.size(); ++i) {
        s_gestures[i]->Update(now);
        s_gestures[i]->lastUpdateTime = now;
    }
    Deliver();
    // Finished recognisers are removed only after the pass, as erasing during it would shift the
    // indices.
    s_gestures.erase(std::remove_if(s_gestures.begin(), s_gestures.end(), [](const auto& g) { return g->state == -1; }),
                     s_gestures.end());
    GestureCreateTouches(now);
    GestureDetectPinch(now);
    GestureDetectRotate(now);
}

void Gesture_Frame() {
    if (Gesture_GameUsesGestures()) Gesture_Step(Timing_Time());
}

// The loop covers the global subtypes from 64 up as well, so a game with only global gesture
// events still counts.
bool Gesture_GameUsesGestures() {
    for (int subtype = 0; subtype < EVENT_LIST_SUBTYPES; ++subtype) {
        if (g_EventLists[kGestureEventType][subtype].count > 0) return true;
    }
    return false;
}

// Drops all events, recognisers and touch records without posting anything. The id counters run
// on, so ids from before a reset do not come back after it.
void Gesture_Reset() {
    for (GestureEvent& e : s_events) FreeGestureEventMap(e);
    s_events.clear();
    s_gestures.clear();
    s_records.clear();
}
