/*
 * Starts the shared offscreen context and graphics device on the first call, then answers each
 * later call from the stored outcome.
 */
#include "bench_device.h"

#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "platform/offscreen_gl.h"

bool BenchDevice_Open(const char** why)
{
    static bool tried = false;
    static const char* failure = nullptr;
    if (!tried) {
        // Set before the attempt, so a failed start is not tried again: later calls return false
        // with the same reason.
        tried = true;
        if (OffscreenGL_Create(kBenchScreenWidth, kBenchScreenHeight) == nullptr) {
            failure = "no offscreen OpenGL context";
        } else {
            TextureModule_Install();
            TextureTable_Install();
            GR_SetRenderSize(kBenchScreenWidth, kBenchScreenHeight);
            DisplaySetSize(kBenchScreenWidth, kBenchScreenHeight);
            if (!GR_D3D_Init(nullptr, kBenchScreenWidth, kBenchScreenHeight, 0)) failure = "the device did not start";
        }
    }
    // Runs on every call; success stores a null reason.
    if (why != nullptr) *why = failure;
    return failure == nullptr;
}
