// A 256 x 256 tilemap on a room layer, scrolled by one pixel in x and y every
// frame and drawn offscreen through the room's layer drawing for a 1280 x 720
// view: wall time per frame and per visible cell (the GPU's fill included),
// for 16 x 16 and 32 x 32 tiles.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "value/abi/builtin.h"
#include "value/abi/function_registry.h"
#include "datafile/game_data_writer.h"
#include "foundation/console.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/gl/vertex_batch.h"
#include "bench_device.h"
#include "room/draw/room_draw.h"
#include "room/layers/builtins/layer_builtins.h"
#include "room/layers/layer.h"
#include "room/layers/layer_manager.h"
#include "room/layers/tilemap_draw.h"
#include "room/room.h"
#include "runner/game_data_loader.h"
#include "world/header_chunk.h"
#include "sprite/background.h"
#include "value/rvalue.h"

namespace {

constexpr int kViewWidth = kBenchScreenWidth;
constexpr int kViewHeight = kBenchScreenHeight;
constexpr int kCells = 256;

struct TilemapScene {
    bool opened = false;
    std::vector<uint8_t> bytes;  // the loaded data: readers point into it
    bool ok = false;
    bool Open() {
        if (opened) return ok;
        opened = true;
        if (!BenchDevice_Open(nullptr)) return false;
        // Two tile sets on one 128 x 128 page: 16 x 16 tiles (8 columns) and
        // 32 x 32 tiles (4 columns), every tile its own colour.
        datafile::GameDataWriter w;
        w.header().runtimeMajor = 2;
        std::vector<uint32_t> px(128 * 128);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) px[size_t(y) * 128 + x] = 0xFF000000u | uint32_t((x / 16) * 30) << 8 | uint32_t((y / 16) * 30);
        const int page = w.addImage(128, 128, px);
        for (int size : {16, 32}) {
            datafile::GameBackground b;
            b.name = size == 16 ? "tiles16" : "tiles32";
            b.pageEntry = page;
            b.tilesetVersion = 2;
            b.tileWidth = b.tileHeight = size;
            b.columns = 128 / size;
            b.framesPerTile = 1;
            b.tileCount = (128 / size) * (128 / size);
            b.frameTime = 1000000;
            for (int t = 0; t < b.tileCount; ++t) b.tileIds.push_back(t);
            w.addBackground(b);
        }
        bytes = w.build();
        if (!HeaderScan(bytes.data(), bytes.size()) || !LoadGameDataChunks(bytes.data(), bytes.size())) return false;
        InitLayerFunctions();
        g_NewRuntime = true;
        LayerPoolsInit();
        LayerSetTargetRoomIndex(-1);
        ok = Start_Frame();
        return ok;
    }
};

TilemapScene& TheScene() {
    static TilemapScene scene;
    return scene;
}

void BM_TilemapScrolledFrame(benchmark::State& state) {
    if (!TheScene().Open()) {
        state.SkipWithError("no offscreen OpenGL context or tile sets");
        return;
    }
    const int tileSet = static_cast<int>(state.range(0));
    const int tile = tileSet == 0 ? 16 : 32;
    CRoom* room = new CRoom();
    room->m_width = kCells * tile;
    room->m_height = kCells * tile;
    Room_SetCurrent(room, 0);
    CLayer* layer = LayerCreate(room, 0, "Tiles");
    int id = -1;
    if (!Function_Find("layer_tilemap_create", &id)) {
        state.SkipWithError("layer_tilemap_create is not registered");
        Room_SetCurrent(nullptr, -1);
        delete room;
        return;
    }
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    int argc = 0;
    uint8_t flag = 0;
    Function_GetInfo(id, &name, &routine, &argc, &flag);
    RValue args[6]{};
    const double values[6] = {static_cast<double>(layer->m_id), 0, 0, static_cast<double>(tileSet), kCells, kCells};
    for (int k = 0; k < 6; ++k) {
        args[k].kind = KIND_REAL;
        args[k].val = values[k];
    }
    RValue result{};
    routine(result, nullptr, nullptr, 6, args);
    auto* tm = static_cast<CLayerTilemapElement*>(LayerFindElement(room, static_cast<int32_t>(result.val)));
    if (tm == nullptr) {
        state.SkipWithError("no tilemap");
        Room_SetCurrent(nullptr, -1);
        delete room;
        return;
    }
    // Only a tile set whose image lies untrimmed on its page takes the
    // batched path that culls to the view.
    if (!GetTileSetUVs(Background_Data(tileSet)).batchable) {
        state.SkipWithError("the tile set is not drawn batched");
        Room_SetCurrent(nullptr, -1);
        delete room;
        return;
    }
    const int tileCount = (128 / tile) * (128 / tile);
    for (int c = 0; c < kCells * kCells; ++c) tm->m_pCells[c] = static_cast<uint32_t>(1 + c % (tileCount - 1));
    // The view shows the top-left of the room; the layer scrolls up-left
    // through the map by one pixel a frame in both directions.
    const SViewBounds view{0, 0, kViewWidth, kViewHeight};
    const int span = kCells * tile - kViewWidth;
    int64_t frames = 0, cells = 0;
    int offset = 0;
    for (auto _ : state) {
        layer->m_xoffset = -static_cast<float>(offset);
        layer->m_yoffset = -static_cast<float>(offset % (kCells * tile - kViewHeight));
        offset = (offset + 1) % span;
        DrawLayers(view);
        GR_FlushBatch();
        ++frames;
        // A view not aligned to the grid shows one more cell each way.
        cells += int64_t(kViewWidth / tile + 1) * (kViewHeight / tile + 1);
    }
    End_Frame(false);
    Start_Frame();
    Room_SetCurrent(nullptr, -1);
    delete room;
    // Seconds per frame and per visible cell (shown with SI prefixes: m, u, n).
    state.counters["s_per_frame"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["s_per_cell"] =
        benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TilemapScrolledFrame)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("tiles32")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
