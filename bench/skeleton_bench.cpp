// Skeleton posing and skinning per frame: 100 and 1,000 instances of a
// hand-made skeleton (40 bones, 30 regions, a weighted mesh, an IK and a
// transform constraint, two tracks mixing), each advanced by one frame,
// posed and written into the vertex batch. The batch is emptied before it
// fills, so no OpenGL draw is part of the figures. The target: 1,000
// skeletons in half a 60 fps frame (8.3 ms), with no allocation once warm.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_device.h"
#include "foundation/console.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/texture_table.h"
#include "graphics/gl/vertex_batch.h"
#include "skeleton/animation/animation_state.h"
#include "skeleton/atlas/atlas.h"
#include "skeleton/json/skeleton_json.h"
#include "skeleton/instance/skeleton_instance.h"
#include "skeleton/runtime/runtime_memory.h"
#include "skeleton/sprite/skeleton_scramble.h"
#include "skeleton/sprite/skeleton_sprite.h"

namespace {

// %g drops trailing zeros, so 12 is written as 12 and 0.25 as 0.25, both valid JSON numbers.
std::string Number(double v) {
    char text[32];
    snprintf(text, sizeof text, "%g", v);
    return text;
}

// Bones: a root, a torso of 8, two arms and two legs of 6, a tail of 6 and
// an aim target: 40.
std::string BenchSkeletonJson() {
    // The names used here have to agree across the parts: slots name bones, attachments name the
    // regions of BenchAtlas, and constraints and animations name bones again. names collects the
    // 38 chain bones, without the root and the target.
    std::string bones = R"({"name": "root"})";
    std::vector<std::string> names;
    // Adds a line of bones, each the child of the one before. The first sits at (dx, dy) from the
    // parent, turned by 90 degrees; the others sit 12 along, at the end of the previous bone,
    // turned by 5.
    auto chain = [&](const std::string& prefix, const std::string& parent, int count, float dx, float dy) {
        std::string previous = parent;
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i);
            bones += R"(, {"name": ")" + name + R"(", "parent": ")" + previous + R"(", "length": 12, "x": )" +
                     Number(i == 0 ? dx : 12) + R"(, "y": )" + Number(i == 0 ? dy : 0) + R"(, "rotation": )" +
                     Number(i == 0 ? 90 : 5) + "}";
            names.push_back(name);
            previous = name;
        }
    };
    // The torso comes first for two reasons: the arms hang from torso5, and the mesh below refers
    // to bones by position, where torso0 to torso3 must be 1 to 4.
    chain("torso", "root", 8, 0, 20);
    chain("armL", "torso5", 6, 0, 8);
    chain("armR", "torso5", 6, 0, -8);
    chain("legL", "root", 6, -6, 0);
    chain("legR", "root", 6, 6, 0);
    chain("tail", "root", 6, 0, -10);
    // Not added to names, so "run" leaves it still and "aim" alone moves it.
    bones += R"(, {"name": "target", "parent": "root", "x": 40, "y": 80})";

    std::string slots, attachments;
    for (int i = 0; i < 30; ++i) {
        // The 30 slots take the first 30 of the 38 names, so the modulo does not wrap at these
        // counts.
        const std::string bone = names[static_cast<size_t>(i) % names.size()];
        const std::string slot = "s" + std::to_string(i);
        slots += std::string(i ? ", " : "") + R"({"name": ")" + slot + R"(", "bone": ")" + bone +
                 R"(", "attachment": "r)" + std::to_string(i) + R"("})";
        attachments += std::string(i ? ", " : "") + "\"" + slot + R"(": {"r)" + std::to_string(i) +
                       R"(": {"path": "r)" + std::to_string(i) + R"(", "x": 6, "width": 14, "height": 10, "rotation": 10}})";
    }
    // A weighted strip of 12 vertices over four torso bones, two influences each.
    std::string vertices, uvs, triangles;
    // Each vertex is an influence count, then bone, x, y and weight for each influence. Vertex 0
    // is 2, 1, 0, -6, 0.6, 2, -12, -6, 0.4: the second x is 12 less because the next bone starts
    // 12 further on. The weights add up to 1. In column 3 the second bone wraps round to 1.
    for (int v = 0; v < 12; ++v) {
        const int column = v / 2, side = v % 2;
        const int a = 1 + column % 4, b = 1 + (column + 1) % 4;
        vertices += std::string(v ? ", " : "") + "2, " + std::to_string(a) + ", " + Number(column * 4) + ", " +
                    Number(side ? 6 : -6) + ", 0.6, " + std::to_string(b) + ", " + Number(column * 4 - 12) + ", " +
                    Number(side ? 6 : -6) + ", 0.4";
        uvs += std::string(v ? ", " : "") + Number(column / 5.0) + ", " + Number(side);
    }
    // Six columns of two vertices make five quads, each cut into two triangles: q = 0 gives 0, 1,
    // 2 and 1, 3, 2, and q = 4 ends at vertex 11, the last.
    for (int q = 0; q < 5; ++q) {
        const int i = q * 2;
        triangles += std::string(q ? ", " : "") + std::to_string(i) + ", " + std::to_string(i + 1) + ", " +
                     std::to_string(i + 2) + ", " + std::to_string(i + 1) + ", " + std::to_string(i + 3) + ", " +
                     std::to_string(i + 2);
    }
    slots += R"(, {"name": "body", "bone": "root", "attachment": "mesh"})";
    attachments += R"(, "body": {"mesh": {"type": "mesh", "path": "skin", "uvs": [)" + uvs + R"(], "triangles": [)" +
                   triangles + R"(], "vertices": [)" + vertices + "]}}";

    // "run" turns every bone; "aim" moves the target and bends the torso.
    std::string run;
    // Five keys, 0.25 s apart, swing between -15 + i and 20 + i degrees; bone 3 goes -12, 23, -12,
    // 23, -12. First and last key agree, so a loop has no jump. The second key alone has a curve,
    // so both curved and straight steps are posed.
    for (size_t i = 0; i < names.size(); ++i) {
        run += std::string(i ? ", " : "") + "\"" + names[i] + R"(": {"rotate": [)";
        for (int k = 0; k < 5; ++k)
            run += std::string(k ? ", " : "") + R"({"time": )" + Number(k * 0.25) + R"(, "angle": )" +
                   Number((k % 2 ? 20.0 : -15.0) + static_cast<double>(i)) + (k == 1 ? R"(, "curve": [0.25, 0, 0.75, 1])" : "") + "}";
        run += "]}";
    }
    // torso2 is turned by "run" as well, so this bone gets a rotation from both animations. The
    // target's movement keeps the IK constraint working on changing input.
    const std::string aim = R"("target": {"translate": [{"time": 0, "x": 0, "y": 0}, {"time": 0.5, "x": -30, "y": 10},
        {"time": 1, "x": 0, "y": 0}]}, "torso2": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.5, "angle": 25},
        {"time": 1, "angle": 0}]})";
    // "follow" turns armR5 halfway towards the rotation of armL5, one of the two bones "reach"
    // bends; its other mixes are 0.
    return R"({"bones": [)" + bones + R"(], "slots": [)" + slots + R"(],
      "ik": [{"name": "reach", "bones": ["armL4", "armL5"], "target": "target"}],
      "transform": [{"name": "follow", "bones": ["armR5"], "target": "armL5", "rotateMix": 0.5, "translateMix": 0,
                     "scaleMix": 0, "shearMix": 0}],
      "skins": {"default": {)" + attachments + R"(}},
      "animations": {"run": {"bones": {)" + run + R"(}}, "aim": {"bones": {)" + aim + "}}}}";
}

// Regions lie in cells of 16 by 12, eight to a row: r29 is at (80, 36). They end before x = 128
// and y = 128, where "skin" begins. The page size has to match the texture made in Crowd::Open.
std::string BenchAtlas() {
    std::string atlas = "\nparts.png\nsize: 256,256\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";
    for (int i = 0; i < 30; ++i) {
        atlas += "r" + std::to_string(i) + "\n  rotate: false\n  xy: " + std::to_string((i % 8) * 16) + ", " +
                 std::to_string((i / 8) * 12) + "\n  size: 14, 10\n  orig: 14, 10\n  offset: 0, 0\n  index: -1\n";
    }
    atlas += "skin\n  rotate: false\n  xy: 128, 128\n  size: 64, 32\n  orig: 64, 32\n  offset: 0, 0\n  index: -1\n";
    return atlas;
}

// Counts allocations of the skeletal runtime while the frames run.
int64_t g_runtimeAllocations = 0;
void* CountingMalloc(size_t size, const char*, int) {
    ++g_runtimeAllocations;
    return malloc(size);
}

}  // namespace

// Every heap allocation of the measuring thread while the frames run: the
// engine's memory manager, operator new and the runtime all end in these.
// (Not under AddressSanitizer, which has its own allocator in their place.)
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define SKELETON_BENCH_COUNTS_HEAP 1
// glibc's own entry points. The replacements below must call these, as calling malloc from malloc
// would recurse without end. free is not replaced, since the blocks still come from glibc.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
namespace {
// One flag per thread, so allocations of other threads, such as a driver's, are left out and the
// plain counter has a single writer. Its constant start value needs no set-up when malloc reads it
// early.
thread_local bool t_countHeap = false;
int64_t g_heapAllocations = 0;
}  // namespace
extern "C" void* malloc(size_t size) noexcept {
    if (t_countHeap) ++g_heapAllocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) noexcept {
    if (t_countHeap) ++g_heapAllocations;
    return __libc_calloc(count, size);
}
// Counts each request, even one that glibc can meet by resizing the block in place.
extern "C" void* realloc(void* block, size_t size) noexcept {
    if (t_countHeap) ++g_heapAllocations;
    return __libc_realloc(block, size);
}
#endif

namespace {

// Shared by the runs of the benchmark, so the loaded sprite and the instances made for 100
// skeletons are used again for 1,000.
struct Crowd {
    bool opened = false;
    CSkeletonSprite* sprite = nullptr;
    std::vector<std::unique_ptr<CSkeletonInstance>> skeletons;

    bool Open() {
        // The set-up is tried once. After a failure sprite stays null, and later calls report the
        // failure without trying again.
        if (opened) return sprite != nullptr;
        opened = true;
        if (!BenchDevice_Open(nullptr) || !Start_Frame()) return false;
        const std::string json = BenchSkeletonJson(), atlas = BenchAtlas();
        std::vector<uint8_t> data(json.begin(), json.end());
        // Each text is scrambled by itself before the two are joined, JSON first. The scramble
        // works in place, so the original sizes still tell the loader where each part lies.
        SkeletonText_Scramble(data.data(), data.size());
        std::vector<uint8_t> a(atlas.begin(), atlas.end());
        SkeletonText_Scramble(a.data(), a.size());
        data.insert(data.end(), a.begin(), a.end());
        sprite = new CSkeletonSprite();
        sprite->LoadFromMemory(data.data(), static_cast<uint32_t>(json.size()), static_cast<uint32_t>(atlas.size()), 0,
                               256, 256);
        if (!sprite->IsLoaded()) {
            fprintf(stderr, "bench skeleton: %s\n", sprite->m_json != nullptr ? sprite->m_json->error : "no reader");
            // The error text is read through sprite, so the pointer is cleared after the message.
            sprite = nullptr;
            return false;
        }
        // The page's texture, made directly rather than from an image.
        std::vector<uint32_t> page(256 * 256, 0xFF808080u);
        sprite->m_atlas->pages->rendererObject = TextureCreate(256, 256, page.data(), 256 * 256 * 4);
        return true;
    }
    // Needs a successful Open. It only adds instances, so a smaller count leaves the extra ones
    // unused. Instance 29 gets 29 starting updates, instance 30 none and instance 31 one.
    void Populate(size_t count) {
        while (skeletons.size() < count) {
            auto s = std::make_unique<CSkeletonInstance>(sprite);
            s->SetAnimationExt("aim", 1);
            // At half mix "aim" blends with the pose beneath it instead of replacing it.
            if (TrackEntry* aim = AnimationState_GetCurrent(s->m_state, 1)) aim->mix = 0.5f;
            // Each one starts at its own frame.
            for (size_t k = 0; k < skeletons.size() % 30; ++k) s->Update(static_cast<int32_t>(k + 1), nullptr, 0, 0, 1, 1, 0);
            skeletons.push_back(std::move(s));
        }
    }
};

Crowd& TheCrowd() {
    static Crowd crowd;
    return crowd;
}

void BM_SkeletonFrame(benchmark::State& state) {
    Crowd& crowd = TheCrowd();
    if (!crowd.Open()) {
        state.SkipWithError("no offscreen OpenGL context or no skeleton");
        return;
    }
    const size_t count = static_cast<size_t>(state.range(0));
    crowd.Populate(count);
    GR_ResetBatch();
    const uint64_t drawsBefore = GR_DrawCallCount();
    // Above the frame numbers 1 to 29 that Populate uses; the warm-up takes 1000 and the first
    // measured frame 1001.
    int32_t frame = 1000;
    int64_t vertices = 0;
    // Warm up with one whole frame: work arrays, the mesh scratch and the
    // batch reach their sizes.
    for (size_t i = 0; i < count; ++i) {
        crowd.skeletons[i]->Update(frame, nullptr, 100, 100, 1, 1, 0);
        // Checked before each skeleton, to leave room for a whole one: 30 quads and 10 triangles,
        // written as separate triangles, are 30 * 6 + 10 * 3 = 210 vertices, well under 512.
        if (GR_BatchCount() > GR_BATCH_MERGE_LIMIT - 512) GR_ResetBatch();
        CSkeletonSprite::DrawSkeleton(crowd.skeletons[i]->m_skeleton, 0xFFFFFF, 1.0f);
    }
    GR_ResetBatch();
    g_runtimeAllocations = 0;
    // Set after the warm-up, so that buffers growing to their size are not counted against the
    // steady state.
    SkeletalRuntime_SetDebugMalloc(&CountingMalloc);
#ifdef SKELETON_BENCH_COUNTS_HEAP
    g_heapAllocations = 0;
    t_countHeap = true;
#endif
    int64_t frames = 0;
    for (auto _ : state) {
        ++frame;
        for (size_t i = 0; i < count; ++i) {
            CSkeletonInstance* s = crowd.skeletons[i].get();
            // Places the crowd on a grid, 40 to a row and 30 apart: i = 85 stands at (150, 60).
            s->Update(frame, nullptr, static_cast<float>(i % 40) * 30.0f, static_cast<float>(i / 40) * 30.0f, 1, 1, 0);
            if (GR_BatchCount() > GR_BATCH_MERGE_LIMIT - 512) {
                // The count is taken before the reset, which would lose it; the rest of the frame
                // is added after the loop.
                vertices += GR_BatchCount();
                GR_ResetBatch();
            }
            CSkeletonSprite::DrawSkeleton(s->m_skeleton, 0xFFFFFF, 1.0f);
        }
        vertices += GR_BatchCount();
        benchmark::DoNotOptimize(GR_BatchMemory());
        GR_ResetBatch();
        ++frames;
    }
    SkeletalRuntime_SetDebugMalloc(nullptr);
#ifdef SKELETON_BENCH_COUNTS_HEAP
    // Switched off before the counters are filled in, because building their names can allocate.
    t_countHeap = false;
    state.counters["heap_allocs_per_frame"] = static_cast<double>(g_heapAllocations) / static_cast<double>(frames);
    if (g_heapAllocations != 0) state.SkipWithError("the frames allocated from the heap in the steady state");
#endif
    // A draw during the frames would put OpenGL time into the figures, so the run is reported as
    // an error.
    if (GR_DrawCallCount() != drawsBefore) state.SkipWithError("the batch drew while skeletons were being written");
    if (g_runtimeAllocations != 0) state.SkipWithError("the skeletal runtime allocated in the steady state");
    state.counters["vertices_per_frame"] = static_cast<double>(vertices) / static_cast<double>(frames);
    state.counters["runtime_allocs_per_frame"] = static_cast<double>(g_runtimeAllocations) / static_cast<double>(frames);
}
BENCHMARK(BM_SkeletonFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
