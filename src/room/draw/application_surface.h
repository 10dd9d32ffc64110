// The application surface: the off-screen target the room is drawn into,
// made, resized and freed as its enabled flag and size requests change.
#pragma once
#include <cstdint>

#include "graphics/surfaces.h"

constexpr int32_t APP_SURFACE_NONE = SURFACE_APP_NONE;

// Called at the start of a frame: makes, resizes or frees the surface.
void AppSurface_Prepare();
// The surface's id, APP_SURFACE_NONE while there is none; its texture id.
int32_t AppSurface_Id();
int32_t AppSurface_Texture();
bool AppSurface_InUse();
void AppSurface_GetSize(int* width, int* height);
// surface_resize of the application surface: applied at the next frame.
void AppSurface_RequestSize(int width, int height);
// The size the surface is made at when it is enabled again
// (application_surface_enable keeps the current size this way).
void AppSurface_RememberSize(int width, int height);
void AppSurface_SetDrawAutomatically(bool on);
bool AppSurface_DrawAutomatically();
// Makes the surface the render target (pushed) / goes back to the one below.
bool AppSurface_SetTarget();
void AppSurface_ResetTarget();
// Frees the surface and forgets every setting (tests, game end).
void AppSurface_Free();
// Installs the window module's hooks for the room and camera state, and the
// application surface id of the built-in variables.
void RoomDraw_InstallWindowHooks();
// Gives surfaces the camera-based view set-up and the GUI pass.
struct SurfaceViewLinks;
void RoomDraw_LinkSurfaceViews(SurfaceViewLinks& links);
