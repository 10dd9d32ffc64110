// The per-frame view pass (cameras updated, legacy views following their
// instance, the device's view slots and the port scales), pointing the
// default camera at a room rectangle through a cache of 2D cameras, the
// window size that fits the room and the scrolling of legacy backgrounds.
#pragma once
#include <cstdint>

class CRoom;
struct CView;

// The view being updated or drawn (view_current); 0 outside those passes.
extern int32_t g_CurrentView;
// From view-port coordinates to application-surface pixels.
extern float g_PortScaleX;
extern float g_PortScaleY;
// Camera-and-layer mode (newer game data): cameras behind every view.
bool Views_UseCameras();

void CreateDefaultCamera();
// Before a game data file's chunks are read: every camera freed and, in
// camera-and-layer mode, the default camera made (id 0).
void Cameras_ResetForGameData();
void UpdateViews();
void SetViewArea(float x, float y, float w, float h, float angle);
void UpdateWindowSizeFromRoom();
void Room_ScrollBackgrounds(CRoom* room);
// Once per step in camera-and-layer mode: layers scroll by their speeds and
// their background, sprite and tilemap elements animate.
void UpdateLayers(CRoom* room);
// Moves a legacy view after its instance (x, y are the instance position).
void View_Follow(CView* view, float instanceX, float instanceY, int32_t roomWidth, int32_t roomHeight);
// Empties the view-area cache (program start, tests).
void ViewAreaCache_Reset();
