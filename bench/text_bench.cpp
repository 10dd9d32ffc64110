// Steady text and sprite frames through the real asset path: a game data file
// built by the writer (a font rendered from DejaVuSans and a sprite of eight
// frames on one texture page) loaded through the chunk loop, drawn on a
// 1280 x 720 offscreen target (Mesa's software rasteriser).
//
// Text: the same 40 lines of 80 characters every frame, with the default font
// and with the file's font; glyphs per millisecond for writing the glyph quads
// into the batch alone, and for whole frames ending in glFinish.
// Sprites: whole frames of N sprites drawn with CSprite::Draw, with the draw
// calls each frame takes.
//
// Each bench file keeps its own offscreen context and device state; run these
// with --benchmark_filter='SteadyText|SpriteAssetFrame' so that another file's
// set-up does not re-initialise the device under them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "foundation/console.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/gl/vertex_batch.h"
#include "bench_device.h"
#include "runner/game_data_loader.h"
#include "world/header_chunk.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "sprite/text.h"

namespace {

constexpr int kScreenWidth = kBenchScreenWidth;
constexpr int kScreenHeight = kBenchScreenHeight;
constexpr int kLines = 40;
constexpr int kColumns = 80;
constexpr int kGlyphs = kLines * kColumns;
// Lines written between batch resets in the CPU-only run: 10 x 80 glyph quads
// stay below the batch's vertex limit, so nothing is drawn while writing.
constexpr int kLinesPerBlock = 10;
static_assert(kLinesPerBlock * kColumns * 6 < GR_BATCH_MERGE_LIMIT, "a block must fit one batch");
constexpr int kSpriteSize = 32;
constexpr int kSpriteFrames = 8;
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct TextScene {
    bool opened = false;
    bool ready = false;
    std::vector<uint8_t> bytes;  // the loaded file: fonts and sprites point into it
    int font = -1;
    CSprite* sprite = nullptr;
    std::string error;

    bool Open()
    {
        if (opened) return ready;
        opened = true;
        const char* why = nullptr;
        if (!BenchDevice_Open(&why)) {
            error = why;
            return false;
        }
        try {
            datafile::GameDataWriter w;
            w.addFont(w.renderTrueTypeFont(kFontPath, "fnt_bench", 12, 32, 127));
            // Eight 32 x 32 frames side by side on one 256 x 32 texture.
            std::vector<uint32_t> pixels(static_cast<size_t>(kSpriteSize) * kSpriteFrames * kSpriteSize);
            for (int y = 0; y < kSpriteSize; ++y)
                for (int x = 0; x < kSpriteSize * kSpriteFrames; ++x)
                    pixels[static_cast<size_t>(y) * kSpriteSize * kSpriteFrames + x] =
                        0xFF000000u | static_cast<uint32_t>(x) | static_cast<uint32_t>(y * 8) << 8 | 0x600000u;
            int texture = w.addTexture(kSpriteSize * kSpriteFrames, kSpriteSize, pixels);
            datafile::GameSprite spr;
            spr.name = "spr_bench";
            spr.width = spr.height = kSpriteSize;
            spr.bboxRight = spr.bboxBottom = kSpriteSize - 1;
            spr.xOrigin = spr.yOrigin = kSpriteSize / 2;
            for (int f = 0; f < kSpriteFrames; ++f) {
                datafile::GamePageEntry e;
                e.x = static_cast<int16_t>(f * kSpriteSize);
                e.width = e.height = e.cropWidth = e.cropHeight = e.originalWidth = e.originalHeight = kSpriteSize;
                e.texture = static_cast<int16_t>(texture);
                spr.frames.push_back(w.addPageEntry(e));
            }
            w.addSprite(spr);
            bytes = w.build();
        } catch (const std::exception& e) {
            error = std::string("the data file could not be built: ") + e.what();
            return false;
        }
        if (!HeaderScan(bytes.data(), bytes.size()) || !LoadGameDataChunks(bytes.data(), bytes.size())) {
            error = "the data file did not load";
            return false;
        }
        font = Font_Find("fnt_bench");
        int s = Sprite_Find("spr_bench");
        sprite = s >= 0 ? Sprite_Data(s) : nullptr;
        if (font < 0 || sprite == nullptr) {
            error = "the font or the sprite is missing after loading";
            return false;
        }
        ready = true;
        return true;
    }
};

TextScene& Scene()
{
    static TextScene scene;
    return scene;
}

// Printable ASCII in a rotating order so lines differ; kColumns characters a line.
std::string TextLine(int line)
{
    std::string s;
    for (int c = 0; c < kColumns; ++c) s += static_cast<char>(33 + (line * 7 + c * 3) % 94);
    return s;
}

std::string TextBlock(int firstLine, int lines)
{
    std::string t;
    for (int i = 0; i < lines; ++i) {
        if (i > 0) t += '\n';
        t += TextLine(firstLine + i);
    }
    return t;
}

// Arg 0: the default font; arg 1: the file's DejaVuSans font.
bool SelectFont(benchmark::State& state, TextScene& s)
{
    if (!s.Open()) {
        state.SkipWithError(s.error.c_str());
        return false;
    }
    Text_Reset();
    Text_SetFont(state.range(0) != 0 ? s.font : -1);
    state.SetLabel(state.range(0) != 0 ? "DejaVuSans 12 from the data file" : "default font");
    return true;
}

void GlyphCounters(benchmark::State& state, int64_t glyphs)
{
    state.SetItemsProcessed(glyphs);
    // items_per_second / 1000 is glyphs per millisecond; also given directly.
    state.counters["glyphs_per_ms"] =
        benchmark::Counter(static_cast<double>(glyphs) / 1000.0, benchmark::Counter::kIsRate);
}

// The CPU side: the 40 lines laid out and their glyph quads written, in blocks
// of 10 lines each dropped with GR_ResetBatch, so no draw call is made and
// nothing is sent to OpenGL while timing.
void BM_SteadyTextBatchWrite(benchmark::State& state)
{
    TextScene& s = Scene();
    if (!SelectFont(state, s)) return;
    std::vector<std::string> blocks;
    for (int l = 0; l < kLines; l += kLinesPerBlock) blocks.push_back(TextBlock(l, kLinesPerBlock));
    const float lineHeight = 18.0f;
    Start_Frame();
    GR_FlushBatch();
    const uint64_t drawsBefore = GR_DrawCallCount();
    int64_t glyphs = 0;
    for (auto _ : state) {
        for (size_t b = 0; b < blocks.size(); ++b) {
            DrawText(blocks[b].c_str(), -1, -1, 4.0f, 4.0f + static_cast<float>(b * kLinesPerBlock) * lineHeight);
            benchmark::DoNotOptimize(GR_BatchMemory());
            GR_ResetBatch();
        }
        glyphs += kGlyphs;
    }
    if (GR_DrawCallCount() != drawsBefore) state.SkipWithError("the batch drew while glyphs were being written");
    End_Frame(false);
    GlyphCounters(state, glyphs);
}
BENCHMARK(BM_SteadyTextBatchWrite)->Arg(0)->Arg(1)->ArgName("file_font");

// Whole frames: frame begin, the 40 lines in one draw_text, frame end and
// glFinish (wall-clock time: the rasteriser runs on threads of its own).
void BM_SteadyTextFrame(benchmark::State& state)
{
    TextScene& s = Scene();
    if (!SelectFont(state, s)) return;
    const std::string text = TextBlock(0, kLines);
    uint64_t draws = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const uint64_t before = GR_DrawCallCount();
        Start_Frame();
        DrawClear(0xFF202020u);
        DrawSetColour(0xFFFFFF);
        DrawText(text.c_str(), -1, -1, 4.0f, 4.0f);
        End_Frame(false);
        glFinish();
        draws += GR_DrawCallCount() - before;
        ++frames;
    }
    // A frame that reaches OpenGL with no draw call drew nothing: its time
    // would mean nothing.
    if (frames > 0 && draws == 0) state.SkipWithError("the frames drew nothing");
    GlyphCounters(state, frames * kGlyphs);
    state.counters["draw_calls_per_frame"] =
        frames > 0 ? static_cast<double>(draws) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_SteadyTextFrame)->Arg(0)->Arg(1)->ArgName("file_font")->UseRealTime()->Unit(benchmark::kMillisecond);

// Whole frames of N sprites of the file's sprite, its eight frames in turn
// (one texture page), spread over the screen.
void BM_SpriteAssetFrame(benchmark::State& state)
{
    TextScene& s = Scene();
    if (!s.Open()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const int sprites = static_cast<int>(state.range(0));
    uint64_t draws = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const uint64_t before = GR_DrawCallCount();
        Start_Frame();
        DrawClear(0xFF202020u);
        for (int i = 0; i < sprites; ++i) {
            auto x = static_cast<float>((i * 37) % (kScreenWidth - kSpriteSize) + kSpriteSize / 2);
            auto y = static_cast<float>((i * 53) % (kScreenHeight - kSpriteSize) + kSpriteSize / 2);
            s.sprite->Draw(i % kSpriteFrames, 0xFFFFFF, x, y, 1.0f, 1.0f, 0.0f, 1.0f);
        }
        End_Frame(false);
        glFinish();
        draws += GR_DrawCallCount() - before;
        ++frames;
    }
    state.SetItemsProcessed(frames * sprites);
    state.counters["sprites_per_ms"] =
        benchmark::Counter(static_cast<double>(frames * sprites) / 1000.0, benchmark::Counter::kIsRate);
    state.counters["draw_calls_per_frame"] =
        frames > 0 ? static_cast<double>(draws) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_SpriteAssetFrame)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->ArgName("sprites")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
