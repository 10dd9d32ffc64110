// Collisions of 10,000 moving instances of a 32 x 32 rectangle-mask sprite
// in a 6400 x 6400 room, of one object colliding with itself (about 5,000
// overlapping pairs a step):
// - the collision-event phase with the collision tree against the pairwise
//   list walk (tree model off), same scene;
// - the tree's upkeep plus one search per moved instance against the
//   physics library's broad phase (MoveProxy for every box, UpdatePairs) on
//   the same boxes;
// - a whole step of the scene with its motion and events;
// - 1,000 collision_rectangle and collision_line queries, tree against list.
// Counters report the pairs found and the removals that had to fall back on
// the root's cover (none expected).
#include <benchmark/benchmark.h>

#include <box2d/b2_broad_phase.h>

#include <random>
#include <vector>

#include "datafile/game_data_writer.h"
#include "game_bench_support.h"
#include "room/collision/collision_events.h"
#include "room/collision/collision_queries.h"
#include "room/collision/collision_tree.h"
#include "room/room.h"
#include "runner/game_data_loader.h"
#include "runner/loop/step.h"
#include "runner/options.h"
#include "runner/room_start.h"
#include "sprite/sprite.h"
#include "value/abi/function_registry.h"
#include "vm/compiled_code_record.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"
#include "world/instance/instance_links.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"

namespace {

constexpr int kInstances = 10000;
constexpr int kRoom = 6400;
constexpr int kSide = 32;

int64_t s_events = 0;
void CollisionUnit(CInstance*, CInstance*) { ++s_events; }

struct Scene {
    std::vector<uint8_t> block;
    std::vector<CInstance*> instances;
    std::vector<float> dx, dy;
};

// Loads the game: one object whose collision event names itself, the
// instances at random places (the same ones every run), and the sprite.
bool BuildScene(Scene* scene, bool tree) {
    Silence();
    datafile::GameDataWriter w;
    const int hit = w.addCode("qnl_Object_obj_Collision_0", "exit.i");
    datafile::GameObject o;
    o.name = "obj";
    o.events = {{EVENT_COLLISION, 0, hit}};
    const int obj = w.addObject(o);
    datafile::GameRoom r;
    r.name = "room0";
    r.width = r.height = kRoom;
    std::mt19937 rng(18);
    std::uniform_int_distribution<int> pos(0, kRoom - kSide);
    for (int i = 0; i < kInstances; ++i) {
        datafile::RoomInstance inst;
        inst.object = obj;
        inst.id = 100001 + i;
        inst.x = pos(rng);
        inst.y = pos(rng);
        r.instances.push_back(inst);
    }
    w.addRoom(r);
    scene->block = w.build();
    static CompiledCodeEntry table[] = {{"hit", reinterpret_cast<void (*)()>(&CollisionUnit)}};
    auto* record = static_cast<CompiledCodeRecord*>(MM_ALLOC_CLEAR(sizeof(CompiledCodeRecord)));
    record->codeCount = 1;
    record->codeTable = table;
    g_pCompiledCodeRecord = record;
    g_CompiledCodePresent = true;
    RoomStart_SetHeadlessExit([] {});
    Sprite_LinkInstances(g_InstanceLinks);
    Collision_LinkInstances(g_InstanceLinks);
    Collision_LinkBuiltinVariables(g_BuiltinVariableLinks);
    if (!HeaderScan(scene->block.data(), scene->block.size()) ||
        !LoadGameDataChunks(scene->block.data(), scene->block.size()))
        return false;
    if (tree) g_Options.flags |= OPTION_COLLISION_TREE | OPTION_ROUND_BOXES;
    auto* sprite = new CSprite();
    sprite->m_width = sprite->m_height = kSide;
    sprite->m_bbox = {0, 0, kSide - 1, kSide - 1};
    sprite->m_numb = 1;
    sprite->m_precise = false;
    Object_Get(obj)->m_spriteIndex = Sprite_AppendNew(sprite);
    if (!Object_Prepare() || !GameStart()) return false;
    std::uniform_real_distribution<float> step(-1.5f, 1.5f);
    for (CInstance* i = g_pCurrentRoomLists->activeFirst; i != nullptr; i = i->m_pNext) {
        scene->instances.push_back(i);
        scene->dx.push_back(step(rng));
        scene->dy.push_back(step(rng));
    }
    return scene->instances.size() == kInstances;
}

void ForgetScene() {
    ForgetGame();
    CollisionTree_Free();
    CollisionEvents_Free();
    Sprite_FreeAll();
    RoomStart_SetHeadlessExit(nullptr);
    g_CompiledCodePresent = false;
}

// Every instance one small step, back and forth, so that the scene stays.
void Move(Scene* scene, int64_t iteration) {
    const float sign = (iteration & 1) != 0 ? -1.0f : 1.0f;
    for (size_t k = 0; k < scene->instances.size(); ++k) {
        CInstance* i = scene->instances[k];
        i->SetPosition(i->i_x + sign * scene->dx[k], i->i_y + sign * scene->dy[k]);
    }
}

// Arg 0: the collision tree; arg 1: the pairwise list walk.
void BM_CollisionEvents_10000Moving(benchmark::State& state) {
    const bool tree = state.range(0) == 0;
    Scene scene;
    if (!BuildScene(&scene, tree)) {
        state.SkipWithError("the scene did not start");
        ForgetScene();
        return;
    }
    const int64_t retries = g_CollisionTreeRootRetries;
    int64_t iteration = 0, events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Move(&scene, iteration++);
        s_events = 0;
        state.ResumeTiming();
        CollisionEvents();
        events += s_events;
    }
    state.counters["pairs_per_step"] = static_cast<double>(events) / 2.0 / static_cast<double>(state.iterations());
    state.counters["root_retries"] = static_cast<double>(g_CollisionTreeRootRetries - retries);
    ForgetScene();
}
BENCHMARK(BM_CollisionEvents_10000Moving)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

struct PairCounter {
    int64_t pairs = 0;
    void AddPair(void*, void*) { ++pairs; }
};

// The physics library's broad phase over the same boxes: every proxy moved,
// then the pairs updated.
void BM_BroadPhase_Box2D_10000Moving(benchmark::State& state) {
    Scene scene;
    if (!BuildScene(&scene, true)) {
        state.SkipWithError("the scene did not start");
        ForgetScene();
        return;
    }
    b2BroadPhase broadPhase;
    std::vector<int32> proxies;
    std::vector<float> x, y;
    for (CInstance* i : scene.instances) {
        x.push_back(i->i_x);
        y.push_back(i->i_y);
        b2AABB box;
        box.lowerBound.Set(i->i_x, i->i_y);
        box.upperBound.Set(i->i_x + kSide, i->i_y + kSide);
        proxies.push_back(broadPhase.CreateProxy(box, i));
    }
    PairCounter counter;
    broadPhase.UpdatePairs(&counter);
    int64_t iteration = 0, pairs = 0;
    for (auto _ : state) {
        const float sign = (iteration++ & 1) != 0 ? -1.0f : 1.0f;
        for (size_t k = 0; k < proxies.size(); ++k) {
            const b2Vec2 d(sign * scene.dx[k], sign * scene.dy[k]);
            x[k] += d.x;
            y[k] += d.y;
            b2AABB box;
            box.lowerBound.Set(x[k], y[k]);
            box.upperBound.Set(x[k] + kSide, y[k] + kSide);
            broadPhase.MoveProxy(proxies[k], box, d);
        }
        counter.pairs = 0;
        broadPhase.UpdatePairs(&counter);
        pairs += counter.pairs;
    }
    state.counters["pairs_per_step"] = static_cast<double>(pairs) / static_cast<double>(state.iterations());
    ForgetScene();
}
BENCHMARK(BM_BroadPhase_Box2D_10000Moving)->Unit(benchmark::kMillisecond)->UseRealTime();

struct SearchState {
    CInstance* self;
    int32_t stamp;
    int64_t pairs;
};

bool CountPair(CInstance* e, void* user) {
    auto* s = static_cast<SearchState*>(user);
    if (e != s->self && e->i_collisionpass != s->stamp) ++s->pairs;
    return true;
}

// The collision tree's side of the same comparison: every instance moved
// (queued as stale), the entries brought up to date, and one search per
// moved instance that counts each overlapping pair once.
void BM_TreeUpkeepAndSearch_10000Moving(benchmark::State& state) {
    Scene scene;
    if (!BuildScene(&scene, true)) {
        state.SkipWithError("the scene did not start");
        ForgetScene();
        return;
    }
    const int64_t retries = g_CollisionTreeRootRetries;
    int64_t iteration = 0, pairs = 0;
    int32_t stamp = 1000;
    for (auto _ : state) {
        Move(&scene, iteration++);
        CollisionTreeUpdate();
        SearchState s{nullptr, ++stamp, 0};
        for (CInstance* i : scene.instances) {
            s.self = i;
            const InstanceBBox& b = i->i_bbox;
            RTree::Search(g_pCollisionTree->m_root, RTreeRect{b.left, b.top, b.right, b.bottom}, nullptr, CountPair, &s);
            i->i_collisionpass = stamp;
        }
        pairs += s.pairs;
    }
    CollisionList_Clear(&g_CollisionToTest);
    state.counters["pairs_per_step"] = static_cast<double>(pairs) / static_cast<double>(state.iterations());
    state.counters["root_retries"] = static_cast<double>(g_CollisionTreeRootRetries - retries);
    ForgetScene();
}
BENCHMARK(BM_TreeUpkeepAndSearch_10000Moving)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole step: motion by speed, the other-event and collision phases with
// their events; drawing off.
void BM_DoAStep_10000MovingColliding(benchmark::State& state) {
    Scene scene;
    if (!BuildScene(&scene, true)) {
        state.SkipWithError("the scene did not start");
        ForgetScene();
        return;
    }
    for (size_t k = 0; k < scene.instances.size(); ++k) {
        scene.instances[k]->SetHSpeed(scene.dx[k]);
        scene.instances[k]->SetVSpeed(scene.dy[k]);
    }
    const bool drawing = g_DrawEventsEnabled;
    g_DrawEventsEnabled = false;
    int64_t iteration = 0, events = 0;
    for (auto _ : state) {
        // Turn round every 50 steps, so the scene keeps its density.
        if (++iteration % 50 == 0) {
            for (CInstance* i : scene.instances) {
                i->SetHSpeed(-i->i_hspeed);
                i->SetVSpeed(-i->i_vspeed);
            }
        }
        s_events = 0;
        DoAStep();
        events += s_events;
    }
    state.counters["collision_events_per_step"] = static_cast<double>(events) / static_cast<double>(state.iterations());
    g_DrawEventsEnabled = drawing;
    ForgetScene();
}
BENCHMARK(BM_DoAStep_10000MovingColliding)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Arg 0: rectangles through the tree; 1: through the lists; 2: lines
// through the tree; 3: lines through the lists. 1,000 queries an iteration.
void BM_Queries_1000(benchmark::State& state) {
    const bool tree = state.range(0) % 2 == 0;
    const bool lines = state.range(0) >= 2;
    Scene scene;
    if (!BuildScene(&scene, true)) {
        state.SkipWithError("the scene did not start");
        ForgetScene();
        return;
    }
    CollisionTreeUpdate();
    if (!tree) g_Options.flags &= ~OPTION_COLLISION_TREE;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0.0f, static_cast<float>(kRoom)), off(-100.0f, 100.0f);
    std::vector<float> q;
    for (int k = 0; k < 1000; ++k) {
        const float x = pos(rng), y = pos(rng);
        q.insert(q.end(), {x, y, x + off(rng), y + off(rng)});
    }
    int64_t hits = 0;
    for (auto _ : state) {
        for (int k = 0; k < 1000; ++k) {
            const float* c = &q[static_cast<size_t>(k) * 4];
            CInstance* found = lines ? CollisionLine(nullptr, TARGET_ALL, false, false, nullptr, c[0], c[1], c[2], c[3])
                                     : CollisionRectangle(nullptr, TARGET_ALL, false, false, nullptr, c[0], c[1], c[2], c[3]);
            hits += found != nullptr;
        }
    }
    state.counters["hits_per_1000"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    ForgetScene();
}
BENCHMARK(BM_Queries_1000)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
