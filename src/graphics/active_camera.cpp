/*
 * Answers the camera-kind query through a link, with -1 until it is wired.
 */
#include "graphics/active_camera.h"

#include "world/header_chunk.h"

ActiveCameraLinks g_ActiveCameraLinks{};

int GR_ActiveCameraKind() {
    if (!g_NewRuntime || g_ActiveCameraLinks.activeCameraKind == nullptr) return -1;
    return g_ActiveCameraLinks.activeCameraKind();
}
