// The physics world against the physics library stepped directly, side by
// side in one run and interleaved in blocks of frames so that both see the
// same machine load, each timed in the processor time of the thread that
// steps it (both step on this thread):
// - a pyramid of 5,050 boxes (rows of 100 down to 1) on a static floor, all
//   in one positive group, 500 frames at update speed = room speed = 60 and
//   10 iterations, through CPhysicsWorld::Update (instances synchronised,
//   contacts offered to the listener) against b2World::Step; the target is
//   1.1 times the library at most. A second figure gives the boxes a
//   collision event with each other, so that every solved contact is
//   recorded and raises its events each frame.
// - 10,000 particles settling in a box for 120 frames against 10,000 circle bodies of the
//   particles' radius; the target is no slower than the library.
// - one particle step of a 100 x 100 group in a box, settled for a second
//   first, for water and for each particle flag and group flag (springs and
//   triads made with the group); the target for water is 4 ms at most.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "datafile/game_data_writer.h"
#include "game_bench_support.h"
#include "physics/particles/particle_system.h"
#include "physics/physics_fixture.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "room/room.h"
#include "runner/room_start.h"
#include "value/abi/function_registry.h"
#include "vm/compiled_code_record.h"
#include "world/instance/instance.h"
#include "runner/engine_wire.h"

namespace {

constexpr int kPyramidRows = 100;
constexpr int kFrames = 500;
constexpr int kBlock = 25;  // frames of one side before the other takes its turn
constexpr float kScale = 0.1f;  // metres per pixel

int64_t s_events = 0;
void CountEvent(CInstance*, CInstance*) { ++s_events; }

// Box centres of the pyramid, in metres, y down: the bottom row rests on
// the floor's top at y = 0.
std::vector<b2Vec2> PyramidCentres() {
    std::vector<b2Vec2> centres;
    for (int row = 0; row < kPyramidRows; ++row) {
        const int count = kPyramidRows - row;
        for (int k = 0; k < count; ++k) centres.emplace_back(-0.5f * (count - 1) + k * 1.0f, -0.5f - row * 1.0f);
    }
    return centres;
}

// The library alone: the same floor and boxes, one positive group.
std::unique_ptr<b2World> RawPyramid() {
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
    b2BodyDef ground;
    ground.position.Set(0.0f, 1.0f);
    b2PolygonShape floor;
    floor.SetAsBox(120.0f, 1.0f);
    b2FixtureDef fd;
    fd.shape = &floor;
    fd.filter.groupIndex = 1;
    fd.friction = 0.2f;
    world->CreateBody(&ground)->CreateFixture(&fd);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    fd.shape = &box;
    fd.density = 1.0f;
    for (const b2Vec2& c : PyramidCentres()) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position = c;
        world->CreateBody(&def)->CreateFixture(&fd);
    }
    return world;
}

// The engine: a loaded game whose object 0 ("box") has, when asked, a
// collision event with itself; its room gets a world and the instances.
struct EnginePyramid {
    explicit EnginePyramid(bool events) {
        Silence();
        Physics_Install();
        Engine_Wire();
        datafile::GameDataWriter w;
        datafile::GameObject box;
        box.name = "box";
        if (events) box.events = {{4, 0, w.addCode("qnl_Object_box_Collision_0", "exit.i")}};
        w.addObject(box);
        datafile::GameRoom room;
        room.name = "room0";
        room.speed = 60;
        w.addRoom(room);
        block = w.build();
        static CompiledCodeEntry table[] = {{"count", reinterpret_cast<void (*)()>(&CountEvent)}};
        started = StartBenchGame(block, false, table, 1);
        if (!started) return;
        world = new CPhysicsWorld(60, kScale);
        g_pCurrentRoom->m_pPhysicsWorld = world;
        CPhysicsFixture* floor = PhysicsFixture_Create();
        floor->SetBoxShape(120.0f, 1.0f);
        floor->m_def.filter.groupIndex = 1;
        world->BindFixture(floor, g_pCurrentRoom->CreateInstance(0, 0.0f, 1.0f / kScale), 0, 0);
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetBoxShape(0.5f, 0.5f);
        f->m_def.density = 1.0f;
        f->m_def.filter.groupIndex = 1;
        for (const b2Vec2& c : PyramidCentres()) {
            world->BindFixture(f, g_pCurrentRoom->CreateInstance(0, c.x / kScale, c.y / kScale), 0, 0);
        }
    }
    ~EnginePyramid() {
        if (started) ForgetGame();
        Physics_Shutdown();
        RoomStart_SetHeadlessExit(nullptr);
        g_CompiledCodePresent = false;
    }
    std::vector<uint8_t> block;
    bool started = false;
    CPhysicsWorld* world = nullptr;
};

template <typename A, typename B>
void SideBySide(benchmark::State& state, int frames, A engineFrame, B rawFrame) {
    double engine = 0.0, raw = 0.0;
    for (auto _ : state) {
        for (int done = 0; done < frames; done += kBlock) {
            const double t0 = ThreadCpuSeconds();
            for (int i = 0; i < kBlock; ++i) engineFrame();
            const double t1 = ThreadCpuSeconds();
            for (int i = 0; i < kBlock; ++i) rawFrame();
            const double t2 = ThreadCpuSeconds();
            engine += (t1 - t0) * 1000.0;
            raw += (t2 - t1) * 1000.0;
        }
    }
    const double n = static_cast<double>(frames) * static_cast<double>(state.iterations());
    state.counters["engine_ms_per_frame"] = engine / n;
    state.counters["library_ms_per_frame"] = raw / n;
    state.counters["ratio"] = engine / raw;
}

void BM_Pyramid5050_WorldVsLibrary(benchmark::State& state) {
    const bool events = state.range(0) == 1;
    EnginePyramid engine(events);
    if (!engine.started) {
        state.SkipWithError("the game did not start");
        return;
    }
    std::unique_ptr<b2World> raw = RawPyramid();
    s_events = 0;
    SideBySide(
        state, kFrames, [&] { engine.world->Update(60, false); },
        [&] { raw->Step(1.0f / 60.0f, 10, 10); });
    state.counters["events_per_frame"] = static_cast<double>(s_events) / kFrames;
}
BENCHMARK(BM_Pyramid5050_WorldVsLibrary)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// A static box of floor and two walls around x in [-w, w], floor top at 0.
void Container(b2World* world, float halfWidth) {
    const struct {
        float x, y, hw, hh;
    } sides[] = {{0, 1, halfWidth + 2, 1}, {-halfWidth - 1, -20, 1, 20}, {halfWidth + 1, -20, 1, 20}};
    for (const auto& s : sides) {
        b2BodyDef def;
        def.position.Set(s.x, s.y);
        b2PolygonShape box;
        box.SetAsBox(s.hw, s.hh);
        world->CreateBody(&def)->CreateFixture(&box, 0.0f);
    }
}

void BM_Particles10000Settling_VsCircleBodies(benchmark::State& state) {
    constexpr float kRadius = 0.1f;
    constexpr int kSide = 100;
    // The particles with the world's pixel-to-metre scale of 1.
    CPhysicsWorld engine(60, 1.0f);
    Container(engine.m_pWorld, 12.0f);
    ParticleSystem& particles = engine.Particles();
    particles.SetRadius(kRadius);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            ParticleDef def;
            def.position.Set(-7.5f + x * particles.Stride(), -0.2f - y * particles.Stride());
            particles.CreateParticle(def);
        }
    }
    // The library: circles one diameter apart (closer ones would overlap).
    b2World raw(b2Vec2(0.0f, 10.0f));
    Container(&raw, 12.0f);
    b2CircleShape circle;
    circle.m_radius = kRadius;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(-10.0f + x * 2 * kRadius, -0.2f - y * 2 * kRadius);
            raw.CreateBody(&def)->CreateFixture(&circle, 1.0f);
        }
    }
    SideBySide(
        state, 120, [&] { engine.Update(60, false); }, [&] { raw.Step(1.0f / 60.0f, 10, 10); });
    state.counters["particles"] = particles.Count();
}
BENCHMARK(BM_Particles10000Settling_VsCircleBodies)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ParticleStep10000(benchmark::State& state) {
    const struct {
        const char* name;
        uint32_t flags, groupFlags;
    } kinds[] = {
        {"water", PARTICLE_WATER, 0},
        {"spring", PARTICLE_SPRING, 0},
        {"elastic", PARTICLE_ELASTIC, 0},
        {"viscous", PARTICLE_VISCOUS, 0},
        {"powder", PARTICLE_POWDER, 0},
        {"tensile", PARTICLE_TENSILE, 0},
        {"colour_mixing", PARTICLE_COLOUR_MIXING, 0},
        {"wall", PARTICLE_WALL, 0},
        {"solid_group", PARTICLE_WATER, PARTICLE_GROUP_SOLID},
        {"rigid_group", PARTICLE_WATER, PARTICLE_GROUP_RIGID},
    };
    const auto& kind = kinds[state.range(0)];
    state.SetLabel(kind.name);
    CPhysicsWorld world(60, 1.0f);
    Container(world.m_pWorld, 12.0f);
    world.Particles().SetRadius(0.1f);
    // 100 x 100 particles one stride apart (grid points 0 to 99 of the
    // group's square), resting on the floor.
    const float stride = world.Particles().Stride();
    world.BeginParticleGroup(kind.flags, kind.groupFlags, -50.0f * stride, -100.0f * stride, 0.0f, 0.0f, 0.0f, 0.0f,
                             0xFF8040, 1.0f, 1.0f, 0);
    world.SetParticleGroupPolygon();
    for (const b2Vec2 corner : {b2Vec2(-0.5f, -0.5f), b2Vec2(99.5f, -0.5f), b2Vec2(99.5f, 99.5f), b2Vec2(-0.5f, 99.5f)}) {
        world.AddParticleGroupPoint(corner.x * stride, corner.y * stride);
    }
    world.EndParticleGroup();
    for (int i = 0; i < 60; ++i) world.Update(60, false);
    for (auto _ : state) world.Update(60, false);
    state.counters["particles"] = world.Particles().Count();
}
BENCHMARK(BM_ParticleStep10000)->DenseRange(0, 9)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
