#include "room/draw/application_surface.h"

#include "vm/builtin_vars/builtin_var_links.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/gl/vertex_batch.h"
#include "graphics/window_module.h"
#include "room/camera/camera.h"
#include "room/camera/view_area.h"
#include "room/room.h"

namespace {

int32_t s_texture = -1;
int s_width = 0, s_height = 0;
int s_requestedWidth = 0, s_requestedHeight = 0;
bool s_resizePending = false;
int s_resizeWidth = 0, s_resizeHeight = 0;
bool s_drawAutomatically = true;
bool s_inUse = false;

// Without a size of its own the surface takes the window size last
// requested: the header's, or the first room's when the room start resized
// the window, so that the room is drawn 1:1 and not squeezed into a surface
// of the start-up size.
void RequestedSize(int* w, int* h) {
    *w = s_requestedWidth;
    *h = s_requestedHeight;
    if (*w <= 0 || *h <= 0) {
        *w = WindowGetRequestedWidth();
        *h = WindowGetRequestedHeight();
    }
    if (*w <= 0 || *h <= 0) GR_GetRenderSize(w, h);
}

void FreeTexture() {
    if (s_texture >= 0 && TextureValid(s_texture)) TextureFree(s_texture);
    s_texture = -1;
}

bool Create(int w, int h) {
    FreeTexture();
    if (w <= 0 || h <= 0) return false;
    s_texture = TextureCreateBlank(w, h, true, 0);
    if (s_texture < 0) return false;
    s_width = w;
    s_height = h;
    return true;
}

void HookAppSurfaceSize(int* w, int* h) {
    if (s_inUse && s_texture >= 0) {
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
    return g_pCurrentRoom != nullptr && slot >= 0 && slot < ROOM_VIEW_COUNT && g_pCurrentRoom->m_enableViews &&
           g_pCurrentRoom->m_views[slot].visible;
}
bool HookUsesCameras() { return Views_UseCameras(); }
bool HookCameraViewProjection(int camera, bool inverse, float out[16]) {
    CCamera* c = g_CameraManager.GetCamera(camera);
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
        if (!WindowGetAppSurfaceEnabledLastFrame()) RequestedSize(&s_width, &s_height);
        if (s_texture < 0 || !TextureValid(s_texture)) {
            int w = s_width, h = s_height;
            if (w <= 0 || h <= 0) RequestedSize(&w, &h);
            Create(w, h);
        }
        if (s_resizePending) {
            s_resizePending = false;
            Create(s_resizeWidth, s_resizeHeight);
        }
        s_inUse = s_texture >= 0;
    } else {
        GR_GetRenderSize(&s_width, &s_height);
        FreeTexture();
        s_inUse = false;
    }
    WindowSetAppSurfaceEnabledLastFrame(s_inUse);
}

int32_t AppSurface_Id() { return s_texture >= 0 ? s_texture : APP_SURFACE_NONE; }
bool AppSurface_InUse() { return s_inUse && s_texture >= 0; }
void AppSurface_GetSize(int* width, int* height) { HookAppSurfaceSize(width, height); }

void AppSurface_RequestSize(int width, int height) {
    s_requestedWidth = width;
    s_requestedHeight = height;
    s_resizePending = true;
    s_resizeWidth = width;
    s_resizeHeight = height;
}

void AppSurface_RememberSize(int width, int height) {
    s_requestedWidth = width;
    s_requestedHeight = height;
}

void AppSurface_SetDrawAutomatically(bool on) { s_drawAutomatically = on; }
bool AppSurface_DrawAutomatically() { return s_drawAutomatically; }

bool AppSurface_SetTarget() {
    if (!AppSurface_InUse()) return false;
    GLTexture* t = TextureGetGL(s_texture);
    if (t == nullptr) return false;
    GR_FlushBatch();
    if (!GR_RenderTarget_Push()) return false;
    GR_RenderTarget_SetSlot(0, t);
    return true;
}

void AppSurface_ResetTarget() { GR_RenderTarget_Pop(); }

void AppSurface_Free() {
    FreeTexture();
    s_width = s_height = 0;
    s_requestedWidth = s_requestedHeight = 0;
    s_resizePending = false;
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
    g_BuiltinVariableLinks.applicationSurfaceId = AppSurface_Id;
}
