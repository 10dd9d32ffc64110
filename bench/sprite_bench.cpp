// The sprite and text paths: the CPU cost of one draw_sprite_ext call
// (culling, frame wrap and the quad written into the batch), and the cost of
// laying out text with the default font per 1,000 characters (split into
// lines with and without wrapping, and measured).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "graphics/frame.h"
#include "graphics/gl_device.h"
#include "graphics/graphics_seams.h"
#include "graphics/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "platform/offscreen_gl.h"
#include "sprite/sprite.h"
#include "sprite/text.h"

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;

struct Scene {
    OffscreenGL* gl = nullptr;
    CSprite* sprite = nullptr;
    bool Open() {
        if (gl != nullptr) return sprite != nullptr;
        gl = OffscreenGL_Create(kScreenWidth, kScreenHeight);
        if (gl == nullptr) return false;
        TextureModule_Install();
        TextureTable_Install();
        GR_SetRenderSize(kScreenWidth, kScreenHeight);
        DisplaySetSize(kScreenWidth, kScreenHeight);
        if (!GR_D3D_Init(nullptr, kScreenWidth, kScreenHeight, 0)) return false;
        std::vector<uint32_t> pixels(32 * 4 * 32, 0xFF3060A0u);
        sprite = new CSprite();
        sprite->LoadFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 128, 32, 4, false, false, false, 16,
                               16, true);
        return Start_Frame();
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_DrawSpriteExt(benchmark::State& state) {
    if (!TheScene().Open()) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    CSprite* s = TheScene().sprite;
    int i = 0;
    for (auto _ : state) {
        s->Draw(i, 0xFFFFFF, static_cast<float>(i % 1200), static_cast<float>((i * 7) % 700), 1.5f, 1.5f,
                static_cast<float>(i % 360), 0.8f);
        ++i;
        // Keep the batch from drawing inside the timed loop: its draw is the GPU's cost, not this call's.
        if (i % 2000 == 0) {
            state.PauseTiming();
            GR_ResetBatch();
            state.ResumeTiming();
        }
    }
    GR_ResetBatch();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawSpriteExt);

std::string SampleText() {
    std::string t;
    const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "a ", "lazy ", "dog. "};
    for (int i = 0; t.size() < 1000; ++i) {
        t += words[i % 9];
        if (i % 11 == 10) t += "\n";
    }
    t.resize(1000);
    return t;
}

void BM_TextLayout1k(benchmark::State& state) {
    if (!TheScene().Open()) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    const std::string text = SampleText();
    const int wrap = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(StringWidth(text.c_str(), wrap));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetLabel(wrap < 0 ? "no wrapping" : "wrapped at 200 px");
}
BENCHMARK(BM_TextLayout1k)->Arg(-1)->Arg(200);

}  // namespace
