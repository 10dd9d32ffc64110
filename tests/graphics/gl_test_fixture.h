// A device opened on an offscreen Mesa context for the render tests: one
// context per process, a fresh device per test, read-back helpers and a
// capture of the DebugConsole.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/lights.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/shader_program.h"
#include "graphics/shapes.h"
#include "graphics/gl/vertex_batch.h"
#include "platform/offscreen_gl.h"
#include "world/running_game.h"

// Routes DebugConsole output into memory for the lifetime of the object.
class DeviceConsoleCapture {
public:
    DeviceConsoleCapture() : m_saved(DebugConsole.obj) { DebugConsole.obj = &m_capture; }
    ~DeviceConsoleCapture() { DebugConsole.obj = m_saved; }
    std::string Text() const { return m_capture.Text() ? m_capture.Text() : ""; }

private:
    tagIConsole* m_saved;
    TErrStreamConsole m_capture;
};

// Puts the process-wide device state back to how a new run finds it.
inline void ResetDeviceGlobals()
{
    GR_Seams_Reset();
    GPUStateDefaults(&g_GPUState);
    GR_ResetLights();
    Set3DMode(false);
    SetPerspective(true);
    TransformStackClear();
    g_NewRuntime = false;
    g_CommandLine.intel = false;
    GR_SetRenderTargetFlip(1.0f);
    GR_Set2DView(false);
    SetDepth(0.0f);
    DrawSetAlpha(1.0f);
    DrawSetColour(0x000000);
    SetCirclePrecision(24);
    ShaderProgram_Request(-1);
    ShaderProgram_ApplyPending();
    ShaderProgram_SetBaseTextureStage(0);
    GR_ResetBatch();
}

// The back buffer's top left width x height pixels, row 0 the top row, one
// 0xAABBGGRR word a pixel.
inline std::vector<uint32_t> ReadBackBuffer(int width, int height)
{
    uint8_t* p = ScreenReadPixels(0, 0, width, height);
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    if (p != nullptr) {
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = p[i * 4] | (p[i * 4 + 1] << 8) | (p[i * 4 + 2] << 16) | (uint32_t{p[i * 4 + 3]} << 24);
        MM_FREE(p);
    }
    return out;
}

class GLDeviceTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    static OffscreenGL* Context()
    {
        static OffscreenGL* gl = OffscreenGL_Create(kWidth, kHeight);
        return gl;
    }

    void SetUp() override
    {
        ASSERT_NE(Context(), nullptr) << "no offscreen OpenGL context";
        ASSERT_TRUE(OffscreenGL_MakeCurrent(Context()));
        ResetDeviceGlobals();
        GR_SetRenderSize(kWidth, kHeight);
        DeviceConsoleCapture quiet;
        ASSERT_TRUE(GR_D3D_Init(nullptr, kWidth, kHeight, 0));
        ASSERT_TRUE(Start_Frame());
    }

    void TearDown() override
    {
        End_Frame(false);
        GR_OpenGL_Shutdown();
        GR_D3D_End();
    }

    // The whole back buffer, row 0 the top row, one 0xAABBGGRR word a pixel.
    std::vector<uint32_t> Screen() { return ReadBackBuffer(kWidth, kHeight); }

    static uint32_t At(const std::vector<uint32_t>& s, int x, int y) { return s[static_cast<size_t>(y) * kWidth + x]; }

    // The bounding box and count of pixels that differ from the background.
    struct Coverage {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
    };
    static Coverage Cover(const std::vector<uint32_t>& s, uint32_t background)
    {
        Coverage c;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (At(s, x, y) != background) {
                    ++c.count;
                    if (x < c.left) c.left = x;
                    if (y < c.top) c.top = y;
                    if (x > c.right) c.right = x;
                    if (y > c.bottom) c.bottom = y;
                }
        return c;
    }

    static bool Near(uint32_t a, uint32_t b, int tolerance)
    {
        for (int s = 0; s < 32; s += 8) {
            int d = static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF);
            if (d > tolerance || d < -tolerance) return false;
        }
        return true;
    }
};
