/*
 * Decides once per AppSurface_Prepare whether the application surface exists and how large it is,
 * and answers size and state queries from that result. Prepare creates the surface, applies a
 * pending resize or frees it, then records the outcome in s_inUse, which the size, target and
 * in-use functions read together with a check that the surface still exists. The hooks hand the
 * same state, along with room, view and camera data, to the window module through a table of
 * function pointers.
 */
#include "room/draw/application_surface.h"

#include "graphics/gl/graphics_seams.h"
#include "graphics/surfaces.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/gl/vertex_batch.h"
#include "graphics/window_module.h"
#include "room/camera/camera.h"
#include "room/camera/view_area.h"
#include "room/room.h"
#include "room/tile_builtins.h"
#include "room/draw/room_draw.h"

namespace {

int s_width = 0, s_height = 0;
// The size asked for explicitly, 0 when there is none. It outlives switching the surface off and
// on, and AppSurface_Free clears it.
int s_requestedWidth = 0, s_requestedHeight = 0;
bool s_drawAutomatically = true;
bool s_inUse = false;

// Without a size of its own the surface takes the window size last
// requested: the header's, or the first room's when the room start resized
// the window, so that the room is drawn 1:1 and not squeezed into a surface
// of the start-up size.
void RequestedSize(int* w, int* h) {
    *w = s_requestedWidth;
    *h = s_requestedHeight;
    // Width and height are replaced as a pair: 0 by 480 counts as no size at all. The render size
    // is the last resort.
    if (*w <= 0 || *h <= 0) {
        *w = WindowGetRequestedWidth();
        *h = WindowGetRequestedHeight();
    }
    if (*w <= 0 || *h <= 0) GR_GetRenderSize(w, h);
}

bool Exists() { return SurfaceExists(Surface_AppId()); }

void FreeSurface() {
    if (Exists()) SurfaceFree(Surface_AppId(), true);
    Surface_SetAppId(APP_SURFACE_NONE);
}

void HookAppSurfaceSize(int* w, int* h) {
    // s_inUse alone is not enough, since the surface may have been freed after the last Prepare.
    if (s_inUse && Exists()) {
        *w = s_width;
        *h = s_height;
    } else {
        GR_GetRenderSize(w, h);
    }
}
bool HookHasRoom() { return g_pCurrentRoom != nullptr; }
void HookRoomSize(int* w, int* h) {
    *w = g_pCurrentRoom != nullptr ? g_pCurrentRoom->m_width : 0;
    *h = g_pCurrentRoom != nullptr ? g_pCurrentRoom->m_height : 0;
}
bool HookViewVisible(int slot) {
    // The order matters: the room and the slot range are checked before m_views is indexed.
    return g_pCurrentRoom != nullptr && slot >= 0 && slot < ROOM_VIEW_COUNT && g_pCurrentRoom->m_enableViews &&
           g_pCurrentRoom->m_views[slot].visible;
}
bool HookUsesCameras() { return Views_UseCameras(); }
bool HookCameraViewProjection(int camera, bool inverse, float out[16]) {
    CCamera* c = g_CameraManager.GetCamera(camera);
    // For an unknown camera the matrix is left unwritten, so callers must look at the result
    // first.
    if (c == nullptr) return false;
    if (inverse)
        c->GetInverseViewProjection(out);
    else
        c->GetViewProjMat(out);
    return true;
}

}  // namespace

void AppSurface_Prepare() {
    if (WindowGetAppSurfaceEnabled()) {
        // Only on the change from unused to used is the size read anew.
        if (!WindowGetAppSurfaceEnabledLastFrame()) RequestedSize(&s_width, &s_height);
        if (!Exists()) {
            // A surface that vanished while in use is created again at its last size, not at the
            // requested one.
            int w = s_width, h = s_height;
            if (w <= 0 || h <= 0) RequestedSize(&w, &h);
            const int id = SurfaceCreate(w, h, -1);
            Surface_SetAppId(id >= 0 ? id : APP_SURFACE_NONE);
            if (id >= 0) {
                Surface_SetAppSize(w, h);
                s_width = w;
                s_height = h;
            }
        }
        int32_t rw = 0, rh = 0;
        // The request is taken before Exists is asked, so the call is made even when creation has
        // just failed.
        if (Surface_TakeAppResize(&rw, &rh) && Exists()) {
            s_requestedWidth = rw;
            s_requestedHeight = rh;
            if (SurfaceResize(Surface_AppId(), rw, rh)) {
                s_width = rw;
                s_height = rh;
            } else {
                Surface_SetAppId(APP_SURFACE_NONE);
            }
        }
        s_inUse = Exists();
    } else {
        GR_GetRenderSize(&s_width, &s_height);
        FreeSurface();
        s_inUse = false;
    }
    // Stores whether the surface was really in use, not whether it was enabled. After a failed
    // creation the next Prepare thus reads the requested size again.
    WindowSetAppSurfaceEnabledLastFrame(s_inUse);
}

int32_t AppSurface_Id() { return Surface_AppId(); }
int32_t AppSurface_Texture() { return SurfaceGetTexture(Surface_AppId()); }
bool AppSurface_InUse() { return s_inUse && Exists(); }
void AppSurface_GetSize(int* width, int* height) { HookAppSurfaceSize(width, height); }

// Nothing is resized here; the request waits for the next AppSurface_Prepare.
void AppSurface_RequestSize(int width, int height) { Surface_RequestAppResize(width, height); }

// Leaves an existing surface as it is; the size counts the next time RequestedSize runs.
void AppSurface_RememberSize(int width, int height) {
    s_requestedWidth = width;
    s_requestedHeight = height;
}

void AppSurface_SetDrawAutomatically(bool on) { s_drawAutomatically = on; }
bool AppSurface_DrawAutomatically() { return s_drawAutomatically; }

// False without touching the target when the surface is not in use.
bool AppSurface_SetTarget() { return AppSurface_InUse() && SurfaceSetTarget(0, Surface_AppId()); }

void AppSurface_ResetTarget() { SurfaceResetTarget(); }

void AppSurface_Free() {
    FreeSurface();
    s_width = s_height = 0;
    s_requestedWidth = s_requestedHeight = 0;
    int32_t w, h;
    // The values are dropped on purpose: a request still pending would otherwise resize the next
    // surface.
    Surface_TakeAppResize(&w, &h);
    s_drawAutomatically = true;
    s_inUse = false;
}

void RoomDraw_InstallWindowHooks() {
    WindowHooks& h = Window_Hooks();
    h.getAppSurfaceSize = HookAppSurfaceSize;
    h.hasRoom = HookHasRoom;
    h.getRoomSize = HookRoomSize;
    h.roomViewVisible = HookViewVisible;
    h.usesCameras = HookUsesCameras;
    h.cameraViewProjection = HookCameraViewProjection;
    RoomTiles_InstallBuiltins();
}

void RoomDraw_LinkSurfaceViews(SurfaceViewLinks& links) {
    links.usesCameras = Views_UseCameras;
    links.setViewArea = SetViewArea;
    links.restoreGUIView = RoomDraw_RestoreGUIView;
}
