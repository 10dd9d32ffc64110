/*
 * Works out what each view shows and where, and keeps the window, backgrounds and layers moving
 * with the room. UpdateViews first moves the visible views, through their cameras in the new
 * runtime or by following an instance otherwise, then enables them and derives the port scales.
 * SetViewArea points the default camera at a rectangle, with a small cache of finished 2D views to
 * spare rebuilding them. The remaining functions size the window from the room, scroll background
 * slots and advance layer animation.
 */
#include "room/camera/view_area.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vm/builtin_vars/builtin_var_links.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/matrices.h"
#include "graphics/window_module.h"
#include "room/camera/camera.h"
#include "room/draw/application_surface.h"
#include "room/layers/layer.h"
#include "room/layers/tilemap_draw.h"
#include "room/room.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/object/instance_link_list.h"
#include "world/object/object.h"
#include "sprite/sprite.h"

int32_t g_CurrentView = 0;
// Application surface pixels per unit of port space. With a surface 1280 wide and visible ports
// spanning 0 to 640, the horizontal scale is 2.
float g_PortScaleX = 1.0f;
float g_PortScaleY = 1.0f;

namespace {

constexpr int kAreaCacheSize = 16;

// A cached camera keeps its last-use frame in its target field (-1: free).
CCamera* s_areaCache[kAreaCacheSize];

void EnsureAreaCache() {
    // Testing the first slot is enough, because the slots are filled together here and cleared
    // together in ViewAreaCache_Reset.
    if (s_areaCache[0] != nullptr) return;
    for (CCamera*& c : s_areaCache) {
        c = new CCamera();
        c->SetTarget(-1);
    }
}

// The tolerance is far below the spacing of floats at ordinary coordinates, so this is close to an
// exact match. A NaN never matches, so such a view misses the cache.
bool Close(float a, float b) { return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= 1e-10; }

// Values above 99999 are taken as instance ids, and those from 0 to 99999 as object indices, for
// which the first usable instance is chosen. Instances that are marked or deactivated are passed
// over, and null means there is nothing to follow.
CInstance* FindFollowed(int32_t follow) {
    if (follow > 99999) {
        CInstance* inst = Instance_Find(follow);
        if (inst == nullptr || inst->i_marked || inst->i_deactivated) return nullptr;
        return inst;
    }
    if (follow < 0 || !Object_Exists(follow)) return nullptr;
    for (SLinkedListNode* n = Object_Get(follow)->m_instances.m_pFirst; n != nullptr; n = n->m_pNext)
        if (n->m_pItem != nullptr && !n->m_pItem->i_marked && !n->m_pItem->i_deactivated) return n->m_pItem;
    return nullptr;
}

}  // namespace

bool Views_UseCameras() { return g_NewRuntime; }

// The slots must be set to null as well as deleted, since EnsureAreaCache builds a new set only
// when it finds the first one null.
void ViewAreaCache_Reset() {
    for (CCamera*& c : s_areaCache) {
        delete c;
        c = nullptr;
    }
}

void CreateDefaultCamera() { g_DefaultCamera = g_CameraManager.CreateCamera()->GetID(); }

void Cameras_ResetForGameData() {
    g_CameraManager.Clear();
    // The id is dropped with the manager's contents, so it cannot go on naming a camera from
    // before the reset.
    g_DefaultCamera = -1;
    if (Views_UseCameras()) CreateDefaultCamera();
}

// Picks a position that keeps the instance inside the borders, holds it within the room, then
// limits how far the view may move. Take a view 640 wide at 0 with a border of 200 and an instance
// at x 500: 500 + 200 passes 640, so the view wants 60. With a speed of 5 it moves to 5 in this
// call.
void View_Follow(CView* v, float instanceX, float instanceY, int32_t roomWidth, int32_t roomHeight) {
    const float px = std::floor(instanceX), py = std::floor(instanceY);
    auto target = [](float p, float b, float size, float cur) {
        // Borders that meet or overlap leave no free space between them, so the view is centred on
        // the instance.
        if (2.0f * b >= size) return p - size * 0.5f;
        if (p - b < cur) return p - b;
        if (p + b > cur + size) return p + b - size;
        return cur;
    };
    float nx = target(px, static_cast<float>(v->borderH), v->viewW, v->viewX);
    float ny = target(py, static_cast<float>(v->borderV), v->viewH, v->viewY);
    nx = std::fmax(nx, 0.0f);
    // The far edge is applied last and wins. A room 500 wide under a view 640 wide puts the view
    // at -140.
    if (nx + v->viewW > static_cast<float>(roomWidth)) nx = static_cast<float>(roomWidth) - v->viewW;
    ny = std::fmax(ny, 0.0f);
    if (ny + v->viewH > static_cast<float>(roomHeight)) ny = static_cast<float>(roomHeight) - v->viewH;
    auto limit = [](float n, float cur, int32_t s) {
        // A negative speed means no limit, and 0 holds the view still. The limit comes after the
        // room clamp, so a view that starts outside the room may need several calls to get back
        // in.
        if (s < 0) return n;
        const float sp = static_cast<float>(s);
        if (n < cur && cur - n > sp) n = cur - sp;
        if (n > cur && n - cur > sp) n = cur + sp;
        return n;
    };
    v->viewX = limit(nx, v->viewX, v->speedH);
    v->viewY = limit(ny, v->viewY, v->speedV);
}

void UpdateViews() {
    CRoom* room = g_pCurrentRoom;
    if (room == nullptr) return;
    if (!room->m_enableViews) {
        // With views switched off, the slots are disabled and the port scales keep their last
        // values.
        for (int i = 0; i < ROOM_VIEW_COUNT; ++i) ViewDisable(i);
        return;
    }
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        CView& v = room->m_views[i];
        if (!v.visible) continue;
        if (Views_UseCameras()) {
            // The current view index is set around the update so that code run by the camera can
            // tell which view it is serving.
            g_CurrentView = i;
            if (CCamera* c = g_CameraManager.GetCamera(v.cameraId)) c->Update();
            g_CurrentView = 0;
        } else if (v.follow != -1) {
            CInstance* inst = FindFollowed(v.follow);
            // With nothing to follow, the view stays where it is and is still enabled in the
            // second pass.
            if (inst == nullptr) continue;
            if (inst->i_bboxdirty && g_BuiltinVariableLinks.computeBBox != nullptr)
                g_BuiltinVariableLinks.computeBBox(inst);
            View_Follow(&v, inst->i_x, inst->i_y, room->m_width, room->m_height);
        }
    }
    // The limits start inside out so that the first visible port replaces them. If no view is
    // visible, the extent stays negative and the scales below are left alone.
    float minX = 999999.0f, minY = 999999.0f, maxX = -999999.0f, maxY = -999999.0f;
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const CView& v = room->m_views[i];
        // Each slot is disabled first, so a view that has been hidden does not stay enabled from
        // an earlier call.
        ViewDisable(i);
        if (!v.visible) continue;
        ViewEnable(i, v.surface, v.cameraId, static_cast<float>(v.portX), static_cast<float>(v.portY),
                   static_cast<float>(v.portW), static_cast<float>(v.portH), v.viewX, v.viewY, v.viewW, v.viewH,
                   v.angle);
        minX = std::fmin(minX, static_cast<float>(v.portX));
        minY = std::fmin(minY, static_cast<float>(v.portY));
        // The far edges in 64 bits, as for the window size: a port reaching
        // past the int limit overflowed.
        maxX = std::fmax(maxX, static_cast<float>(int64_t{v.portX} + v.portW));
        maxY = std::fmax(maxY, static_cast<float>(int64_t{v.portY} + v.portH));
    }
    int aw = 0, ah = 0;
    Window_Hooks().getAppSurfaceSize(&aw, &ah);
    // No visible view, or ports of no extent, leave the scales as they were
    // instead of dividing by nothing.
    if (maxX - minX > 0.0f) g_PortScaleX = static_cast<float>(aw) / (maxX - minX);
    if (maxY - minY > 0.0f) g_PortScaleY = static_cast<float>(ah) / (maxY - minY);
}

// Points the default camera at the rectangle, makes it active and applies it. A 2D camera goes
// through the cache, while any other camera gets a look-at and a perspective matrix.
void SetViewArea(float x, float y, float w, float h, float angle) {
    CCamera* cam = g_CameraManager.GetCamera(g_DefaultCamera);
    if (cam == nullptr) return;
    if (cam->Is2D()) {
        EnsureAreaCache();
        CCamera* hit = nullptr;
        for (CCamera* c : s_areaCache)
            if (c->GetTarget() != -1 && Close(c->GetViewHeight(), h) && Close(c->GetViewWidth(), w) &&
                Close(c->GetViewX(), x) && Close(c->GetViewY(), y) && Close(c->GetAngle(), angle)) {
                hit = c;
                break;
            }
        const int32_t frame = static_cast<int32_t>(GR_FrameCounter());
        if (hit != nullptr) {
            // Renewing the stamp keeps a view that is in use from being the next one replaced.
            hit->SetTarget(frame);
            cam->CopyView(hit);
        } else {
            cam->SetViewX(x);
            cam->SetViewY(y);
            cam->SetViewWidth(w);
            cam->SetViewHeight(h);
            cam->SetAngle(angle);
            // The view is built around its centre: x 100 with width 640 gives 420.
            cam->Build2DView(x + w * 0.5f, y + h * 0.5f);
            CCamera* slot = nullptr;
            for (CCamera* c : s_areaCache)
                if (c->GetTarget() == -1) {
                    slot = c;
                    break;
                }
            if (slot == nullptr) {
                CCamera* oldest = s_areaCache[0];
                for (CCamera* c : s_areaCache)
                    if (c->GetTarget() < oldest->GetTarget()) oldest = c;
                // The slot unused for longest is replaced. If even its stamp is later than the
                // current frame, no slot is taken and the view is used without being cached.
                if (oldest->GetTarget() <= frame) slot = oldest;
            }
            if (slot != nullptr) {
                slot->SetTarget(frame);
                // Copied after Build2DView has run, so a later hit can skip the build.
                slot->CopyView(cam);
            }
        }
    } else {
        // Degrees to radians, with the sign reversed. Angle 0 gives the up vector (0, 1, 0), and
        // 90 gives about (-1, 0, 0).
        const float a = -angle * 0.017453292f;
        const float cx = x + w * 0.5f, cy = y + h * 0.5f;
        // The eye looks at the centre of the rectangle from a distance equal to its width.
        const float eye[3] = {cx, cy, -w}, at[3] = {cx, cy, 0.0f}, up[3] = {std::sin(a), std::cos(a), 0.0f};
        float view[16], proj[16];
        MatrixLookAt(view, eye, at, up);
        // A zero width would divide by zero, so the height passed is then 0.
        MatrixPerspective(proj, 1.0f, w != 0.0f ? -(h / w) : 0.0f, 1.0f, 32000.0f);
        cam->SetViewX(x);
        cam->SetViewY(y);
        cam->SetViewWidth(w);
        cam->SetViewHeight(h);
        cam->SetAngle(angle);
        cam->SetViewMat(view);
        cam->SetProjMat(proj);
        SetViewBounds(x, y, w, h, angle);
    }
    g_CameraManager.SetActiveCamera(g_DefaultCamera);
    cam->Apply();
}

void UpdateWindowSizeFromRoom() {
    CRoom* room = g_pCurrentRoom;
    if (room == nullptr) return;
    int w, h;
    if (room->m_enableViews) {
        // The far edges in 64 bits: a port placed near the int limit wrapped
        // to a negative edge and left the window 8 pixels wide.
        int64_t right = 8, bottom = 8;
        for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
            const CView& v = room->m_views[i];
            if (!v.visible) continue;
            // Edges are measured from 0, not from the leftmost port. Ports at 0 and 640, each 640
            // wide, ask for 1280. The starting value of 8 is the smallest size views can ask for.
            right = std::max(right, int64_t{v.portX} + v.portW);
            bottom = std::max(bottom, int64_t{v.portY} + v.portH);
        }
        w = static_cast<int>(std::min<int64_t>(right, INT32_MAX));
        h = static_cast<int>(std::min<int64_t>(bottom, INT32_MAX));
    } else {
        w = room->m_width;
        h = room->m_height;
    }
    const int dw = DisplayGetWidth(), dh = DisplayGetHeight();
    // A display size of zero or less sets no limit.
    if (dw > 0 && w > dw) w = dw;
    if (dh > 0 && h > dh) h = dh;
    // Compares with the size last requested, so an unchanged request touches neither the window
    // nor the application surface.
    if (w == WindowGetRequestedWidth() && h == WindowGetRequestedHeight()) return;
    WindowSetRequestedSize(w, h);
    WindowSetSize(w, h);
    // The room is drawn at the new size from its first frame.
    AppSurface_RequestSize(w, h);
}

void Room_ScrollBackgrounds(CRoom* room) {
    if (room == nullptr) return;
    for (SRoomBackground& b : room->m_backgrounds) {
        // The offsets are not wrapped here, so they keep growing in the direction of the speed.
        b.x += b.speedH;
        b.y += b.speedV;
    }
}

namespace {

// One step of an animated image index, wrapped once into the frame count.
void Animate(float* index, float speed, int32_t speedType, int32_t sprite, double fps) {
    // Type 1 is an amount per call, and anything else is an amount per second: 15 at 60 frames per
    // second adds 0.25. A rate of 0 leaves the index as it is.
    if (speedType == 1)
        *index += speed;
    else if (fps != 0.0)
        *index += static_cast<float>(speed / fps);
    float n = 0.0f;
    if (Sprite_Exists(sprite)) {
        CSprite* s = Sprite_Data(sprite);
        // A skeleton sprite counts as a single frame. A missing sprite counts as none, so the wrap
        // below then changes nothing.
        n = s->m_kind == SPRITE_SKELETON ? 1.0f : static_cast<float>(s->m_numb);
    }
    // With 3 frames, 3.5 wraps to 0.5 and -0.5 to 2.5. A step longer than the whole animation can
    // still end out of range, as 7 becomes 4.
    if (*index >= n)
        *index -= n;
    else if (*index < 0.0f)
        *index += n;
}

}  // namespace

// Runs only in the new runtime. Each call moves every layer by its speed, then advances the
// animated elements on it.
void UpdateLayers(CRoom* room) {
    if (room == nullptr || !Views_UseCameras()) return;
    for (CLayer* layer = room->m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext) {
        const double fps = Timing_GetFPS(&g_GameTimer);
        layer->m_xoffset += layer->m_hspeed;
        layer->m_yoffset += layer->m_vspeed;
        for (CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) {
            if (e->m_type == eLayerElementType_Background) {
                SLayerBackground* b = static_cast<CLayerBackgroundElement*>(e)->m_pBackground;
                // A background element may have no background data, and is then skipped.
                if (b != nullptr) Animate(&b->imageIndex, b->imageSpeed, b->speedType, b->sprite, fps);
            } else if (e->m_type == eLayerElementType_Sprite) {
                auto* s = static_cast<CLayerSpriteElement*>(e);
                Animate(&s->m_imageIndex, s->m_imageSpeed, s->m_speedType, s->m_sprite, fps);
            } else if (e->m_type == eLayerElementType_Instance) {
                const CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
                if (inst != nullptr && inst->i_deactivated) break;
            } else if (e->m_type == eLayerElementType_Tilemap) {
                Tilemap_AdvanceFrame(static_cast<CLayerTilemapElement*>(e), fps);
            }
        }
    }
}
