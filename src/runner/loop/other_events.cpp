// The other-event phase about position: outside the room (once per leave),
// crossing its boundary (every step), and outside or crossing each visible
// view, for rotated views through the view's corners.
#include <algorithm>
#include <cmath>

#include "foundation/profile_sections.h"
#include "room/camera/camera.h"
#include "room/collision/collision_shapes.h"
#include "room/room.h"
#include "runner/loop/step.h"
#include "sprite/sprite.h"
#include "world/event/event.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"

namespace {

// Subtypes of the other event. A view's index is added to the two view bases, so view 3 uses 43
// for outside and 53 for boundary; the bases are ten apart, and an index of 10 would run into the
// boundary range.
constexpr int32_t kOtherOutsideRoom = 0;
constexpr int32_t kOtherBoundary = 1;
constexpr int32_t kOtherOutsideView = 40;
constexpr int32_t kOtherBoundaryView = 50;
constexpr float kNegDegToRad = -0.017453292f;

// Either a sprite or a mask is enough for a box test. An instance with neither is tested by its
// position, or not at all for view boundaries.
bool HasShape(const CInstance* i) { return Sprite_Exists(i->i_spriteindex) || Sprite_Exists(i->i_maskindex); }

// Recomputes the box only when it is marked dirty. The result refers to the instance's own box, so
// read it before running an event that may move the instance.
const InstanceBBox& FreshBox(CInstance* i) {
    if (i->i_bboxdirty) i->ComputeBBox(true);
    return i->i_bbox;
}

// Every eligible instance of the dispatch list (7, subtype), with a pass of
// its own.
template <typename Visit>
void ForEachListed(int32_t subtype, Visit visit) {
    // The walk keeps the old value while the counter moves on. With pass 7 the counter already
    // stands at 8, so an instance given creation pass 8 during the walk is not visited.
    const int64_t pass = g_DispatchPass++;
    const EventDispatchList& list = g_EventLists[EVENT_OTHER][subtype];
    for (int32_t k = 0; k < list.count; ++k) {
        CObject* object = Object_Get(list.objects[k]);
        if (object == nullptr) continue;
        for (SLinkedListNode* node = object->m_instances.m_pFirst; node != nullptr;) {
            // Taken before the visit, because the event it runs may change this list. Marked and
            // deactivated are tested on arrival, so an instance that an earlier handler marked is
            // passed over.
            SLinkedListNode* next = node->m_pNext;
            CInstance* i = node->m_pItem;
            if (i != nullptr && !i->i_marked && !i->i_deactivated && i->i_creationpass <= pass) visit(i);
            node = next;
        }
    }
}

// A view as both an upright rectangle and four directed edges. The rectangle gives the cheap first
// test; the edges settle the cases where a rotated view leaves the rectangle's corners empty.
struct ViewShape {
    float left, top, right, bottom;  // the enclosing rectangle
    float cx[4], cy[4];              // corners
    float ex[4], ey[4];              // edges
    float angle;                     // 0: unrotated
    // Negative on the inner side of edge k.
    float Side(int k, float px, float py) const { return (py - cy[k]) * ex[k] - (px - cx[k]) * ey[k]; }
};

// Turns the rectangle about its centre and stores the corners in an order that makes Side negative
// inside. For 0, 0, 640, 480 at angle 0 they are (0,480), (640,480), (640,0), (0,0); at 90 they
// become about (80,-80), (80,560), (560,560), (560,-80), a quarter turn clockwise on screen.
void Corners(ViewShape* v, float x, float y, float w, float h, float angle) {
    const float a = angle * kNegDegToRad, s = std::sin(a), c = std::cos(a);
    const float mx = x + w / 2.0f, my = y + h / 2.0f, hw = w / 2.0f, hh = h / 2.0f;
    v->cx[0] = mx - hw * c + hh * s;
    v->cy[0] = my + hw * s + hh * c;
    v->cx[1] = mx + hw * c + hh * s;
    v->cy[1] = my - hw * s + hh * c;
    v->cx[2] = mx + hw * c - hh * s;
    v->cy[2] = my - hw * s - hh * c;
    v->cx[3] = mx - hw * c - hh * s;
    v->cy[3] = my + hw * s - hh * c;
    // The enclosing rectangle is cut to whole numbers while the corners keep their fractions, so
    // the two tests can differ by less than a pixel.
    v->left = static_cast<float>(Collision_Truncate(*std::min_element(v->cx, v->cx + 4)));
    v->right = static_cast<float>(Collision_Truncate(*std::max_element(v->cx, v->cx + 4)));
    v->top = static_cast<float>(Collision_Truncate(*std::min_element(v->cy, v->cy + 4)));
    v->bottom = static_cast<float>(Collision_Truncate(*std::max_element(v->cy, v->cy + 4)));
}

ViewShape BuildView(const CView& view) {
    ViewShape v{};
    if (g_NewRuntime) {
        // A marker, not the camera's angle: anything but 0 makes the callers run the edge tests,
        // even for an unrotated camera. Without a camera the shape stays all zero, every Side is
        // 0, and each instance with a box counts as outside and none as crossing.
        v.angle = -1.0f;
        CCamera* camera = g_CameraManager.GetCamera(view.cameraId);
        if (camera != nullptr) {
            if (camera->IsDirty()) camera->Rebuild();
            Corners(&v, camera->GetViewX(), camera->GetViewY(), camera->GetViewWidth(), camera->GetViewHeight(),
                    camera->GetAngle());
        }
    } else if (view.angle <= 0.0001f) {
        v.left = static_cast<float>(Collision_RoundNearest(view.viewX));
        v.top = static_cast<float>(Collision_RoundNearest(view.viewY));
        v.right = static_cast<float>(Collision_RoundNearest(view.viewX + view.viewW));
        v.bottom = static_cast<float>(Collision_RoundNearest(view.viewY + view.viewH));
        // These corners run the other way round from those of Corners, which would flip the sign
        // of Side. The angle of 0 set below keeps the callers away from the edge tests, so the two
        // must stay together.
        const float xs[4] = {v.left, v.right, v.right, v.left}, ys[4] = {v.top, v.top, v.bottom, v.bottom};
        std::copy(xs, xs + 4, v.cx);
        std::copy(ys, ys + 4, v.cy);
        v.angle = 0.0f;
    } else {
        Corners(&v, view.viewX, view.viewY, view.viewW, view.viewH, view.angle);
        v.angle = view.angle;
    }
    // Edge k runs from corner k to the next, and the modulo closes the shape from corner 3 back to
    // corner 0.
    for (int k = 0; k < 4; ++k) {
        v.ex[k] = v.cx[(k + 1) % 4] - v.cx[k];
        v.ey[k] = v.cy[(k + 1) % 4] - v.cy[k];
    }
    return v;
}

// Whether edge k has every corner of the box on or beyond its outer side.
bool BoxBeyondEdge(const ViewShape& v, int k, const InstanceBBox& b) {
    const float xs[4] = {static_cast<float>(b.left), static_cast<float>(b.right), static_cast<float>(b.right),
                         static_cast<float>(b.left)};
    const float ys[4] = {static_cast<float>(b.top), static_cast<float>(b.top), static_cast<float>(b.bottom),
                         static_cast<float>(b.bottom)};
    for (int c = 0; c < 4; ++c)
        if (!(v.Side(k, xs[c], ys[c]) >= 0.0f)) return false;
    return true;
}

// The view is convex, so a box corner past a single edge line is outside it. A corner exactly on
// an edge does not count.
bool AnyCornerOutside(const ViewShape& v, const InstanceBBox& b) {
    const float xs[4] = {static_cast<float>(b.left), static_cast<float>(b.right), static_cast<float>(b.right),
                         static_cast<float>(b.left)};
    const float ys[4] = {static_cast<float>(b.top), static_cast<float>(b.top), static_cast<float>(b.bottom),
                         static_cast<float>(b.bottom)};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c)
            if (v.Side(k, xs[c], ys[c]) > 0.0f) return true;
    return false;
}

// Touching is not apart: with the view's left at 100, a box whose right is 99 is apart and one
// whose right is 100 is not.
bool BoxApart(const ViewShape& v, const InstanceBBox& b) {
    return b.right < v.left || b.left > v.right || b.bottom < v.top || b.top > v.bottom;
}

void OutsideView(const ViewShape& v, int32_t index) {
    ForEachListed(kOtherOutsideView + index, [&](CInstance* i) {
        bool outside;
        if (!HasShape(i)) {
            const float x = i->i_x, y = i->i_y;
            outside = x < v.left || x > v.right || y < v.top || y > v.bottom;
            for (int k = 0; !outside && v.angle != 0.0f && k < 4; ++k) outside = v.Side(k, x, y) > 0.0f;
        } else {
            const InstanceBBox& b = FreshBox(i);
            outside = BoxApart(v, b);
            // The rectangles overlap, yet the box may lie wholly in a corner that the rotated view
            // leaves empty; one edge with the whole box beyond it proves that.
            for (int k = 0; !outside && v.angle != 0.0f && k < 4; ++k) outside = BoxBeyondEdge(v, k, b);
        }
        if (outside) PerformInstanceEvent(i, i, EVENT_OTHER, kOtherOutsideView + index);
    });
}

void BoundaryView(const ViewShape& v, int32_t index) {
    ForEachListed(kOtherBoundaryView + index, [&](CInstance* i) {
        if (!HasShape(i)) return;
        const InstanceBBox& b = FreshBox(i);
        if (BoxApart(v, b)) return;
        bool crosses;
        if (v.angle == 0.0f) {
            // Only a box strictly inside is spared. In a view from 0 to 640, a box from 0 to 32
            // crosses, unlike the room boundary below, where touching the border is still inside.
            crosses = !(b.left > v.left && b.right < v.right && b.top > v.top && b.bottom < v.bottom);
        } else {
            bool beyond = false;
            for (int k = 0; !beyond && k < 4; ++k) beyond = BoxBeyondEdge(v, k, b);
            // Crossing needs both halves: no edge has the whole box beyond it, and at least one
            // box corner is out.
            crosses = !beyond && AnyCornerOutside(v, b);
        }
        if (crosses) PerformInstanceEvent(i, i, EVENT_OTHER, kOtherBoundaryView + index);
    });
}

}  // namespace

void HandleOther() {
    ProfilerSectionScope section(kSectionHandleOther);
    CRoom* room = g_pCurrentRoom;
    // Without a current room the size is 0 by 0 and the room events still run against it.
    const float w = room != nullptr ? static_cast<float>(room->m_width) : 0.0f;
    const float h = room != nullptr ? static_cast<float>(room->m_height) : 0.0f;
    ForEachListed(kOtherOutsideRoom, [&](CInstance* i) {
        bool outside;
        if (HasShape(i)) {
            const InstanceBBox& b = FreshBox(i);
            outside = b.right < 0 || b.left > w || b.bottom < 0 || b.top > h;
        } else {
            outside = i->i_x < 0.0f || i->i_x > w || i->i_y < 0.0f || i->i_y > h;
        }
        // The flag holds the previous result until the event has run, so the event comes only on
        // the change from inside to outside. Coming back clears it, and the next leave fires
        // again.
        if (outside && !i->i_outsideroom) PerformInstanceEvent(i, i, EVENT_OTHER, kOtherOutsideRoom);
        i->i_outsideroom = outside;
    });
    ForEachListed(kOtherBoundary, [&](CInstance* i) {
        bool crossing;
        if (HasShape(i)) {
            const InstanceBBox& b = FreshBox(i);
            // A box wholly outside also counts, so such an instance gets this event each step,
            // besides the single outside event.
            crossing = !(b.left >= 0 && b.right <= w && b.top >= 0 && b.bottom <= h);
        } else {
            crossing = i->i_x < 0.0f || i->i_x > w || i->i_y < 0.0f || i->i_y > h;
        }
        if (crossing) PerformInstanceEvent(i, i, EVENT_OTHER, kOtherBoundary);
    });
    if (room != nullptr && room->m_enableViews) {
        for (int32_t v = 0; v < ROOM_VIEW_COUNT; ++v) {
            if (!room->m_views[v].visible) continue;
            // Built once for both walks: a camera moved by an outside-view event does not change
            // the boundary test of the same view.
            const ViewShape shape = BuildView(room->m_views[v]);
            OutsideView(shape, v);
            BoundaryView(shape, v);
        }
    }
}
