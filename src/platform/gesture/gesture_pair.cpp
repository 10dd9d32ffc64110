// The two-finger recognisers: pinch (the fingers move apart or together) and
// rotate (the line between them turns). They follow two touch records.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/gesture/gesture.h"
#include "value/async/async_event_maps.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kRadToDeg = 57.295776f;
// Two moving fingers count as opposed when their directions lie more than 180 - 45 = 135 degrees
// apart.
constexpr float kOppositionAngle = 45.0f;

float Radians(float degrees) { return degrees * static_cast<float>(kPi) / 180.0f; }

// The angle of the line from the first point to the second, in [0, 2 pi).
float AngleOf(float x1, float y1, float x2, float y2) {
    // The angle is measured from the +y axis and grows towards +x: a line along (0, 1) gives 0,
    // (1, 0) gives pi/2, (0, -1) gives pi and (-1, 0) gives 3 pi/2.
    const float vx = x2 - x1, vy = y2 - y1;
    const float length = std::sqrt(vx * vx + vy * vy);
    if (length <= 0) return 0;
    // Rounding can push the quotient just past 1, where acos would return NaN; the clamp prevents
    // that.
    float theta = std::acos(std::clamp(vy / length, -1.0f, 1.0f));
    // acos covers only half a turn, so lines pointing to negative x are mirrored into the other
    // half.
    if (vx < 0) theta = static_cast<float>(2 * kPi) - theta;
    return theta;
}

// Brings an angle difference into (-pi, pi], the shorter way round. A line going from 350 to 10
// degrees differs by -340, which becomes +20.
float Wrapped(float step) {
    while (step > kPi) step -= static_cast<float>(2 * kPi);
    while (step <= -kPi) step += static_cast<float>(2 * kPi);
    return step;
}

// What both pair recognisers share: the two touches, the centre fixed at the start and the
// building of event maps. Touches are held by id and looked up on each use, so a record that has
// been removed shows up as null instead of a dangling pointer.
class CPairGesture : public CGesture {
public:
    bool UsesDevice(int device) const override {
        for (int32_t t : {touch1, touch2}) {
            const STouchRecord* r = TouchListFindById(t);
            if (r != nullptr && r->device == device) return true;
        }
        return false;
    }
    bool UsesTouch(int touchId) const override { return touchId == touch1 || touchId == touch2; }
    int TouchCount() const override { return 2; }

    // The newest window points; true when either touch is gone or released.
    bool Points(float* x1, float* y1, float* x2, float* y2, bool* moved) const {
        const STouchRecord* a = TouchListFindById(touch1);
        const STouchRecord* b = TouchListFindById(touch2);
        *x1 = *y1 = *x2 = *y2 = 0;
        *moved = false;
        // A finger counts as moved only when its two newest samples differ in window pixels; with
        // a single sample there is nothing to compare and it counts as still.
        for (const STouchRecord* r : {a, b}) {
            if (r == nullptr || r->Empty()) continue;
            const TouchSample* s = r->Back(0);
            const TouchSample* p = r->Back(1);
            if (p != nullptr && (p->x != s->x || p->y != s->y)) *moved = true;
        }
        // A finger without a record or samples keeps the coordinates 0, 0 set above.
        if (a != nullptr && !a->Empty()) {
            *x1 = static_cast<float>(a->Back(0)->x);
            *y1 = static_cast<float>(a->Back(0)->y);
        }
        if (b != nullptr && !b->Empty()) {
            *x2 = static_cast<float>(b->Back(0)->x);
            *y2 = static_cast<float>(b->Back(0)->y);
        }
        return a == nullptr || b == nullptr || a->released || b->released;
    }

    // The 23 numbers shared by pinch and rotate maps; `centre` names the
    // fixed point ("midpoint" or "pivot"), `value` the pair of results.
    int32_t MakeMap(int subtype, float x1, float y1, float x2, float y2, const char* centre, const char* relativeKey,
                    float relative, const char* absoluteKey, float absolute) const {
        // Without a listener no map is built, and -1 stands for "no map" in the queued event.
        if (!Heard(subtype)) return -1;
        const int32_t map = AsyncMap_Create();
        AsyncMap_AddReal(map, "gesture", id);
        const STouchRecord* a = TouchListFindById(touch1);
        const STouchRecord* b = TouchListFindById(touch2);
        AsyncMap_AddReal(map, "touch1", a != nullptr ? a->device : -1);
        AsyncMap_AddReal(map, "touch2", b != nullptr ? b->device : -1);
        // Room for the longest key made here, "rawmidpointX", with plenty to spare.
        char key[32];
        // Adds one point as six numbers: room, raw window and GUI coordinates. Prefix "pos" with
        // suffix "1" gives posX1, rawposX1 and guiposX1 and their Y partners; the centre has an
        // empty suffix, giving midpointX. Three points make 18 numbers, which with the gesture id,
        // two devices and two results come to 23.
        auto point = [&](const char* prefix, const char* suffix, float x, float y) {
            int rx, ry;
            float gx, gy;
            Gesture_ToRoom(view, x, y, &rx, &ry);
            Gesture_ToGui(x, y, &gx, &gy);
            snprintf(key, sizeof(key), "%sX%s", prefix, suffix);
            AsyncMap_AddReal(map, key, rx);
            snprintf(key, sizeof(key), "%sY%s", prefix, suffix);
            AsyncMap_AddReal(map, key, ry);
            snprintf(key, sizeof(key), "raw%sX%s", prefix, suffix);
            AsyncMap_AddReal(map, key, x);
            snprintf(key, sizeof(key), "raw%sY%s", prefix, suffix);
            AsyncMap_AddReal(map, key, y);
            snprintf(key, sizeof(key), "gui%sX%s", prefix, suffix);
            AsyncMap_AddReal(map, key, gx);
            snprintf(key, sizeof(key), "gui%sY%s", prefix, suffix);
            AsyncMap_AddReal(map, key, gy);
        };
        point("pos", "1", x1, y1);
        point("pos", "2", x2, y2);
        // The centre stored at the first update, not the current middle of the fingers, so it
        // stays put while they move.
        point(centre, "", centreX, centreY);
        AsyncMap_AddReal(map, relativeKey, relative);
        AsyncMap_AddReal(map, absoluteKey, absolute);
        return map;
    }

    int32_t touch1 = -1, touch2 = -1;
    float centreX = 0, centreY = 0;
    // Chosen once from the centre at the first update, so all later events convert their points
    // through the same view.
    int32_t view = -1;
};

// Pinch posts subtype 6 at its start, 7 when the fingers come together, 8 when they move apart and
// 9 at its end. State goes from 0 to 1 at the first update and to -1 once a finger is released or
// gone.
class CGesturePinch : public CPairGesture {
public:
    CGesturePinch() { kind = 4; }
    void Update(int64_t) override {
        float x1, y1, x2, y2;
        bool moved;
        const bool released = Points(&x1, &y1, &x2, &y2, &moved);
        // This comes before the released check, so a start event is posted even if a finger has
        // already lifted; the end then follows at the next update.
        if (state == 0) {
            centreX = (x1 + x2) / 2;
            centreY = (y1 + y2) / 2;
            view = Gesture_ViewAt(centreX, centreY);
            // The first call replaces the target list and the later ones add to it, so the
            // replacing call has to stay first. Targets are gathered only here, and the gesture
            // keeps them even if its fingers move off them.
            CollectTargets(7, view, static_cast<int32_t>(centreX), static_cast<int32_t>(centreY), false);
            for (int subtype : {8, 6, 9}) {
                CollectTargets(subtype, view, static_cast<int32_t>(centreX), static_cast<int32_t>(centreY), true);
            }
            startDistance = previousDistance = Gesture_Inches(x2 - x1, y2 - y1);
            Post(6, MakeMap(6, x1, y1, x2, y2, "midpoint", "relativescale", 1, "absolutescale", 1));
            state = 1;
            return;
        }
        if (released) {
            Post(9, MakeMap(9, x1, y1, x2, y2, "midpoint", "relativescale", 1, "absolutescale", 1));
            state = -1;
            return;
        }
        if (!moved) return;
        const float d = Gesture_Inches(x2 - x1, y2 - y1);
        const float absolute = startDistance > 0 ? d / startDistance : 1.0f;
        if (previousDistance <= 0) return;
        // Relative compares with the last distance used, absolute with the starting one. Starting
        // at 2 inches, going to 3 and then to 2.4 gives a last relative of 0.8 and an absolute of
        // 1.2, posted as subtype 7.
        const float relative = d / previousDistance;
        previousDistance = d;
        // Fingers sliding in parallel move without changing their distance, and then no event is
        // due.
        if (relative == 1.0f) return;
        const int subtype = relative > 1 ? 8 : 7;
        Post(subtype, MakeMap(subtype, x1, y1, x2, y2, "midpoint", "relativescale", relative, "absolutescale", absolute));
    }
    float startDistance = 0, previousDistance = 0;
};

// Rotate posts subtype 10 at its start, 11 for each change of angle and 12 at its end, with the
// same states as pinch. The angle is kept in radians and turned into degrees only for the maps.
class CGestureRotate : public CPairGesture {
public:
    CGestureRotate() { kind = 5; }
    void Update(int64_t) override {
        float x1, y1, x2, y2;
        bool moved;
        const bool released = Points(&x1, &y1, &x2, &y2, &moved);
        const bool coincide = x1 == x2 && y1 == y2;
        if (state == 0) {
            centreX = (x1 + x2) / 2;
            centreY = (y1 + y2) / 2;
            view = Gesture_ViewAt(centreX, centreY);
            CollectTargets(11, view, static_cast<int32_t>(centreX), static_cast<int32_t>(centreY), false);
            for (int subtype : {10, 12}) {
                CollectTargets(subtype, view, static_cast<int32_t>(centreX), static_cast<int32_t>(centreY), true);
            }
            startAngle = previousAngle = coincide ? 0 : AngleOf(x1, y1, x2, y2);
            Post(10, MakeMap(10, x1, y1, x2, y2, "pivot", "relativeangle", 0, "absoluteangle", 0));
            state = 1;
            return;
        }
        if (released) {
            Post(12, MakeMap(12, x1, y1, x2, y2, "pivot", "relativeangle", 0, "absoluteangle", total * kRadToDeg));
            state = -1;
            return;
        }
        // Coinciding fingers define no line. previousAngle is left alone, so the next step is
        // measured from the last line that had a direction.
        if (coincide) return;
        const float angle = AngleOf(x1, y1, x2, y2);
        if (angle == previousAngle) return;
        const float step = Wrapped(angle - previousAngle);
        // Summing the wrapped steps lets the absolute angle run past a full turn: two turns the
        // same way give 720 degrees, which the difference of two angles could not show.
        total += step;
        previousAngle = angle;
        Post(11, MakeMap(11, x1, y1, x2, y2, "pivot", "relativeangle", step * kRadToDeg, "absoluteangle", total * kRadToDeg));
    }
    float startAngle = 0, previousAngle = 0, total = 0;
};

// Whether the pair already has its recogniser of that kind, or either finger
// belongs to another two-finger recogniser.
bool PairTaken(int kind, int32_t p, int32_t q) {
    // A pinch and a rotate may run on the same two fingers, but two pairs may not share just one.
    // With a rotate on touches 3 and 4, a pinch on 3 and 4 is allowed and one on 3 and 5 is
    // refused. Single-finger recognisers never block a pair.
    for (const auto& g : GestureList()) {
        const bool usesP = g->UsesTouch(p), usesQ = g->UsesTouch(q);
        if (g->kind == kind && usesP && usesQ) return true;
        if (g->TouchCount() >= 2 && usesP != usesQ) return true;
    }
    return false;
}

template <class T>
void Start(int64_t now, int32_t p, int32_t q) {
    // The new recogniser keeps state 0, so its first Update fixes the centre and posts the start
    // event. It joins the list at once, so PairTaken already sees it for the remaining pairs of
    // the same detection loop.
    auto g = std::make_unique<T>();
    g->id = Gesture_NextId();
    g->touch1 = p;
    g->touch2 = q;
    g->startTime = g->lastUpdateTime = now;
    GestureList().push_back(std::move(g));
}

// Inches moved since the finger went down.
void Moved(const STouchRecord& r, float* dx, float* dy) {
    *dx = *dy = 0;
    if (r.Empty()) return;
    *dx = r.Back(0)->inchX - r.start.inchX;
    *dy = r.Back(0)->inchY - r.start.inchY;
}

}  // namespace

void GestureDetectPinch(int64_t now) {
    const GestureSettings& s = g_GestureSettings;
    // Cosines turn the angle limits into limits on dot products of unit vectors. With 45 degrees
    // each, above 0.707 means heading towards the other finger and below -0.707 heading away from
    // it.
    const float ct = std::cos(Radians(s.pinchAngleTowards));
    const float ca = -std::cos(Radians(s.pinchAngleAway));
    const float co = std::cos(Radians(kOppositionAngle));
    auto& records = TouchRecords();
    for (size_t i = 0; i < records.size(); ++i) {
        for (size_t j = i + 1; j < records.size(); ++j) {
            const STouchRecord& p = *records[i];
            const STouchRecord& q = *records[j];
            // Besides skipping lifted fingers, this guarantees that Back(0) is not null in the
            // code below.
            if (p.released || q.released || p.Empty() || q.Empty()) continue;
            if (PairTaken(4, p.touchId, q.touchId)) continue;
            float dpx, dpy, dqx, dqy;
            Moved(p, &dpx, &dpy);
            Moved(q, &dqx, &dqy);
            const float lp = std::sqrt(dpx * dpx + dpy * dpy);
            const float lq = std::sqrt(dqx * dqx + dqy * dqy);
            // One finger having travelled far enough is sufficient, so a pinch with the other
            // finger resting can start.
            if (!(lp > s.pinchDistance || lq > s.pinchDistance)) continue;
            float ex = q.Back(0)->inchX - p.Back(0)->inchX;
            float ey = q.Back(0)->inchY - p.Back(0)->inchY;
            const float le = std::sqrt(ex * ex + ey * ey);
            if (le > 0) {
                ex /= le;
                ey /= le;
            } else {
                // Coinciding fingers have no direction between them; both projections become 0,
                // which passes neither limit at the default angles.
                ex = ey = 0;
            }
            const float npx = lp > 0 ? dpx / lp : 0, npy = lp > 0 ? dpy / lp : 0;
            const float nqx = lq > 0 ? dqx / lq : 0, nqy = lq > 0 ? dqy / lq : 0;
            const float sp = ex * npx + ey * npy;
            // The direction runs from p to q, so q's projection is negated: for both fingers
            // positive now means towards the other.
            const float sq = -(ex * nqx + ey * nqy);
            bool start = false;
            // A finger that moved under 0.001 inch has no meaningful direction, so only the other
            // finger's heading decides.
            if (lp < 0.001f || lq < 0.001f) {
                const float v = lq < 0.001f ? sp : sq;
                start = v > ct || v < ca;
            } else if (npx * nqx + npy * nqy < -co) {
                start = sp > ct || sp < ca || sq > ct || sq < ca;
            }
            if (start) Start<CGesturePinch>(now, p.touchId, q.touchId);
        }
    }
}

// For each pair of held touches, walks both sample rings back from the newest and adds up how far
// the line between them turned during the last rotateTime microseconds.
void GestureDetectRotate(int64_t now) {
    const GestureSettings& s = g_GestureSettings;
    const int64_t horizon = now - s.rotateTime;
    auto& records = TouchRecords();
    for (size_t i = 0; i < records.size(); ++i) {
        for (size_t j = i + 1; j < records.size(); ++j) {
            const STouchRecord& p = *records[i];
            const STouchRecord& q = *records[j];
            if (p.released || q.released) continue;
            if (PairTaken(5, p.touchId, q.touchId)) continue;
            float sum = 0;
            bool haveAngle = false;
            float lastAngle = 0;
            int64_t reached = now;
            int kp = 0, kq = 0;
            const TouchSample* a = p.Back(0);
            const TouchSample* b = q.Back(0);
            while (a != nullptr && b != nullptr) {
                // Set before the horizon test, so the sample that ends the walk still counts as
                // having reached back far enough.
                reached = std::min(a->time, b->time);
                if (a->time < horizon && b->time < horizon) break;
                if (a->inchX != b->inchX || a->inchY != b->inchY) {
                    const float angle = AngleOf(a->inchX, a->inchY, b->inchX, b->inchY);
                    if (!haveAngle) {
                        haveAngle = true;
                    } else {
                        // The walk runs backwards in time, so the sum has the opposite sign to the
                        // real turn; only its size is used. Angles of 20, 14 and 10 degrees,
                        // newest first, add up to -10.
                        const float next = sum + Wrapped(angle - lastAngle);
                        // A change of turning direction ends the walk. If that happens on samples
                        // newer than the horizon, reached stays too late and no rotate starts.
                        if ((sum > 0 && next < 0) || (sum < 0 && next > 0)) break;
                        sum = next;
                    }
                    lastAngle = angle;
                }
                // Steps back whichever finger has the newer sample, or both when the times are
                // equal, which keeps the two histories aligned. With times 500 and 480 only p
                // moves back.
                const int64_t ta = a->time, tb = b->time;
                if (ta >= tb) ++kp;
                if (tb >= ta) ++kq;
                const TouchSample* na = p.Back(kp);
                const TouchSample* nb = q.Back(kq);
                if (na == nullptr || nb == nullptr) break;
                a = na;
                b = nb;
            }
            // Both conditions must hold: the walk got back to the horizon and the turn exceeds the
            // limit. With the default 160000 and now at 1000000, a sample from 840000 or earlier
            // must have been reached, so fingers just put down cannot start a rotate.
            if (reached <= horizon && std::fabs(sum) > Radians(s.rotateAngle)) Start<CGestureRotate>(now, p.touchId, q.touchId);
        }
    }
}
