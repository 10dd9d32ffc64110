// The camera that the room drawing made active, as drawing below the rooms
// asks about it: newer-format data draws tiled page entries untiled and keeps
// sprites outside the 2D view bounds when the active camera is not a plain 2D
// one. The rooms answer through the link once the engine is wired.
#pragma once

struct ActiveCameraLinks {
    // -1 without an active camera, 1 for an axis-aligned 2D camera, 0 otherwise.
    int (*activeCameraKind)();
};
extern ActiveCameraLinks g_ActiveCameraLinks;

// -1, 1 or 0 as above; -1 for data of the older format, whose views have no
// cameras.
int GR_ActiveCameraKind();
