// The sprite and text paths: the CPU cost of one draw_sprite_ext call
// (culling, frame wrap and the quad written into the batch), and the cost of
// laying out text with the default font per 1,000 characters (split into
// lines with and without wrapping, and measured).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "value/abi/builtin.h"
#include "value/abi/function_registry.h"
#include "foundation/console.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/gl/vertex_batch.h"
#include "bench_device.h"
#include "value/rvalue.h"
#include "sprite/drawing_builtins.h"
#include "sprite/sprite.h"
#include "sprite/text.h"

namespace {

constexpr int kScreenWidth = kBenchScreenWidth;
constexpr int kScreenHeight = kBenchScreenHeight;

struct Scene {
    bool opened = false;
    CSprite* sprite = nullptr;
    bool Open() {
        if (opened) return sprite != nullptr;
        opened = true;
        if (!BenchDevice_Open(nullptr)) return false;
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

// Calls that fit one batch: writing them never reaches the vertex limit.
constexpr int kCallsPerBatch = GR_BATCH_MERGE_LIMIT / 6;

void BM_DrawSpriteExt(benchmark::State& state) {
    if (!TheScene().Open()) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    CSprite* s = TheScene().sprite;
    GR_FlushBatch();
    const uint64_t drawsBefore = GR_DrawCallCount();
    int64_t calls = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerBatch; ++i)
            // Frame i x 4 wraps to frame 0: each frame of a run-time sprite has its own texture.
            s->Draw(i * 4, 0xFFFFFF, static_cast<float>(i % 1200), static_cast<float>((i * 7) % 700), 1.5f, 1.5f,
                    static_cast<float>(i % 360), 0.8f);
        benchmark::DoNotOptimize(GR_BatchMemory());
        GR_ResetBatch();  // the batch's draw is the GPU's cost, not the call's
        calls += kCallsPerBatch;
    }
    if (GR_DrawCallCount() != drawsBefore) state.SkipWithError("the batch drew while sprites were being written");
    state.SetItemsProcessed(calls);
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrawSpriteExt);

// The same through the registered built-in: nine arguments read with the
// value getters, the sprite looked up, then the draw.
void BM_DrawSpriteExtBuiltin(benchmark::State& state) {
    if (!TheScene().Open()) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    static int sprite = -1;
    if (sprite < 0) {
        InitSpriteDrawFunctions();
        sprite = Sprite_AppendNew(TheScene().sprite);
    }
    int id = -1;
    if (!Function_Find("draw_sprite_ext", &id)) {
        state.SkipWithError("draw_sprite_ext is not registered");
        return;
    }
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    int argc = 0;
    uint8_t flag = 0;
    Function_GetInfo(id, &name, &routine, &argc, &flag);
    RValue args[9]{};
    const double values[9] = {static_cast<double>(sprite), 0, 100, 100, 1.5, 1.5, 30, 0xFFFFFF, 0.8};
    for (int k = 0; k < 9; ++k) {
        args[k].kind = KIND_REAL;
        args[k].val = values[k];
    }
    RValue result{};
    GR_FlushBatch();
    const uint64_t drawsBefore = GR_DrawCallCount();
    int64_t calls = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerBatch; ++i) {
            args[2].val = i % 1200;
            routine(result, nullptr, nullptr, 9, args);
        }
        GR_ResetBatch();
        calls += kCallsPerBatch;
    }
    if (GR_DrawCallCount() != drawsBefore) state.SkipWithError("the batch drew while sprites were being written");
    state.SetItemsProcessed(calls);
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrawSpriteExtBuiltin);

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
