// The sprite path of the graphics device: the CPU cost of writing one
// textured quad into the vertex batch, and whole offscreen frames of 1k, 10k
// and 50k sprites from one texture page (Mesa's software rasteriser), with
// the OpenGL draw calls each frame takes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "foundation/console.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "graphics/gl/vertex_batch.h"

#include "bench_device.h"

namespace {

constexpr int kScreenWidth = kBenchScreenWidth;
constexpr int kScreenHeight = kBenchScreenHeight;
constexpr int kPageSize = 256;
constexpr int kSpriteSize = 32;
constexpr int kEntries = (kPageSize / kSpriteSize) * (kPageSize / kSpriteSize);
// Quads that fit one batch: writing them never reaches the vertex limit, so
// nothing is drawn while they are written.
constexpr int kQuadsPerBatch = GR_BATCH_MERGE_LIMIT / 6;

// A 256 x 256 texture page cut into 64 sprite entries of 32 x 32, on the
// program's one device.
struct SpriteScene {
    bool opened = false;
    int page = -1;
    std::vector<ZRTPageEntry> entries;

    bool Open()
    {
        if (opened) return page >= 0;
        opened = true;
        if (!BenchDevice_Open(nullptr)) return false;
        std::vector<uint32_t> pixels(static_cast<size_t>(kPageSize) * kPageSize);
        for (int y = 0; y < kPageSize; ++y)
            for (int x = 0; x < kPageSize; ++x)
                pixels[static_cast<size_t>(y) * kPageSize + x] =
                    0xFF000000u | static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 8 | 0x800000u;
        page = TextureCreate(kPageSize, kPageSize, pixels.data(), kPageSize * kPageSize * 4);
        if (page < 0) return false;
        for (int i = 0; i < kEntries; ++i) {
            auto x = static_cast<int16_t>((i % (kPageSize / kSpriteSize)) * kSpriteSize);
            auto y = static_cast<int16_t>((i / (kPageSize / kSpriteSize)) * kSpriteSize);
            entries.push_back(ZRTPageEntry{x, y, kSpriteSize, kSpriteSize, 0, 0, kSpriteSize, kSpriteSize,
                                           kSpriteSize, kSpriteSize, static_cast<int16_t>(page)});
        }
        TexturePageEntries_Register(entries.data(), kEntries);
        return true;
    }

    // Sprite i of a frame: an entry of the page at a spot spread over the screen.
    void DrawSprite(int i, float angle)
    {
        auto x = static_cast<float>((i * 37) % (kScreenWidth - kSpriteSize));
        auto y = static_cast<float>((i * 53) % (kScreenHeight - kSpriteSize));
        DrawPageEntryExt(&entries[static_cast<size_t>(i % kEntries)], 0xFFFFFF, 16.0f, 16.0f, x + 16.0f, y + 16.0f,
                         1.0f, 1.0f, angle, 1.0f);
    }
};

SpriteScene& Scene()
{
    static SpriteScene scene;
    return scene;
}

// Writing the six vertices of a page-entry quad into the batch. Each round
// writes one batch worth of quads and then drops them with GR_ResetBatch, so
// no draw call is made and nothing is sent to OpenGL while timing.
void BM_BatchQuadWrite(benchmark::State& state)
{
    SpriteScene& s = Scene();
    if (!s.Open()) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    const float angle = state.range(0) != 0 ? 0.3f : 0.0f;
    Start_Frame();
    GR_FlushBatch();
    uint64_t drawsBefore = GR_DrawCallCount();
    int64_t quads = 0;
    for (auto _ : state) {
        for (int i = 0; i < kQuadsPerBatch; ++i) s.DrawSprite(i, angle);
        benchmark::DoNotOptimize(GR_BatchMemory());
        GR_ResetBatch();
        quads += kQuadsPerBatch;
    }
    if (GR_DrawCallCount() != drawsBefore) state.SkipWithError("the batch drew while quads were being written");
    End_Frame(false);
    state.SetItemsProcessed(quads);
    state.counters["ns_per_quad"] =
        benchmark::Counter(static_cast<double>(quads), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BatchQuadWrite)->Arg(0)->Arg(1)->ArgName("rotated");

// A whole frame: frame begin, N sprites from the one page, frame end and
// glFinish so that the rasteriser's work is inside the timing (wall-clock
// time: the rasteriser runs on threads of its own).
void BM_SpriteFrame(benchmark::State& state)
{
    SpriteScene& s = Scene();
    if (!s.Open()) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    const int sprites = static_cast<int>(state.range(0));
    uint64_t draws = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        uint64_t before = GR_DrawCallCount();
        Start_Frame();
        DrawClear(0xFF202020u);
        for (int i = 0; i < sprites; ++i) s.DrawSprite(i, 0.0f);
        End_Frame(false);
        glFinish();
        draws += GR_DrawCallCount() - before;
        ++frames;
    }
    state.SetItemsProcessed(frames * sprites);
    state.counters["draw_calls_per_frame"] =
        frames > 0 ? static_cast<double>(draws) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_SpriteFrame)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->ArgName("sprites")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
