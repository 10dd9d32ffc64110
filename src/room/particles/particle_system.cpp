// Particle systems: the table, particle creation, emitters, the update step
// and the systems' layer elements.
#include "room/particles/particle_system.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/profile_sections.h"
#include "foundation/random.h"
#include "graphics/image/colour_helpers.h"
#include "room/layers/layer.h"
#include "room/layers/layer_manager.h"
#include "room/particles/particle_actions.h"
#include "room/particles/particle_internal.h"
#include "room/particles/pointer_slots.h"
#include "room/room.h"
#include "value/abi/runtime_error.h"
#include "world/header_chunk.h"

void* (*g_PartRealloc)(void*, size_t) = std::realloc;
uint32_t g_PartDepthGeneration = 0;

namespace {

PointerSlots<SParticleSystem> s_systems;

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;

// A value in (min, max): one draw when the range is not empty.
float InRange(float min, float max) {
    if (max - min > 0.0f) return static_cast<float>(min + (max - min) * Random_NextReal(1.0));
    return min;
}

// A distributed value in [0, 1) for an emitter.
float Distributed(int32_t kind) {
    if (kind == 1 || kind == 2) {
        float x;
        if (kind == 1) {
            do {
                x = static_cast<float>((Random_NextReal(1.0) - 0.5) * 6.0);
            } while (!(std::exp(-0.5 * x * x) > Random_NextReal(1.0)));
        } else {
            do {
                x = static_cast<float>((Random_NextReal(1.0) - 0.5) * 6.0);
            } while (!(std::exp(-0.5 * x * x) > Random_NextReal(1.0)));
            if (x < 0.0f) x += 6.0f;
        }
        return static_cast<float>((1.0 / 6.0) * x + (kind == 1 ? 0.5 : 0.0));
    }
    return static_cast<float>(Random_NextReal(1.0));
}

void ResetSystem(SParticleSystem* s) {
    ++g_PartDepthGeneration;
    std::free(s->particles);
    std::free(s->emitters);
    std::memset(s, 0, sizeof(*s));
    s->oldToNew = true;
    s->automaticUpdate = true;
    s->automaticDraw = true;
    s->elementId = -1;
    s->layerId = -1;
}

// Room for `need` particles; false (nothing changed) when memory is short.
bool Reserve(SParticleSystem* s, int64_t need) {
    if (need <= s->particleCapacity) return true;
    void* grown = g_PartRealloc(s->particles, sizeof(SParticle) * static_cast<size_t>(need));
    if (grown == nullptr) return false;
    s->particles = static_cast<SParticle*>(grown);
    s->particleCapacity = static_cast<int32_t>(need);
    return true;
}

bool s_allocReported = false;
void ReportAllocation(const char* who) {
    if (s_allocReported) return;
    s_allocReported = true;
    DebugConsole->Output("%s :: out of memory, no particles created\n", who);
}

// A count the list can take: refuses counts whose sum with the live ones
// leaves 32 bits, and the most negative count, which has no opposite.
bool CountAcceptable(const SParticleSystem* s, int64_t n, const char* who) {
    if (n == INT32_MIN || static_cast<int64_t>(s->particleCount) + n > INT32_MAX) {
        DebugConsole->Output("%s :: too many particles requested (%lld)\n", who, static_cast<long long>(n));
        return false;
    }
    return true;
}

void UpdateColour(SParticle* p, const SParticleType* t) {
    if (p->age > 0 && p->life > 0) {
        if (t->colourMode == 1) {
            const double u = std::fmin(static_cast<double>(p->age) / p->life, 1.0);
            p->colour = static_cast<int32_t>(MergeColour(t->colour[0], t->colour[1], u));
        } else if (t->colourMode == 2) {
            const double u = std::fmin(2.0 * p->age / p->life, 2.0);
            p->colour = static_cast<int32_t>(u >= 1.0 ? MergeColour(t->colour[1], t->colour[2], u - 1.0)
                                                      : MergeColour(t->colour[0], t->colour[1], u));
        }
        return;
    }
    switch (t->colourMode) {
        case 0: case 1: case 2: p->colour = t->colour[0]; break;
        case 3: case 4: {
            uint32_t c[3];
            for (int i = 0; i < 3; ++i) {
                const float v = InRange(static_cast<float>(t->colour[2 * i]), static_cast<float>(t->colour[2 * i + 1]));
                c[i] = static_cast<uint32_t>(static_cast<int64_t>(v)) & 0xFFu;
            }
            p->colour = static_cast<int32_t>(t->colourMode == 3 ? (c[0] | c[1] << 8 | c[2] << 16)
                                                                : MakeColourHSV(c[0], c[1], c[2]));
            break;
        }
        case 5:
            p->colour = static_cast<int32_t>(MergeColour(t->colour[0], t->colour[1], Random_NextReal(1.0)));
            break;
        default: break;
    }
}

void UpdateAlpha(SParticle* p, const SParticleType* t) {
    if (p->life <= 0) {
        p->alpha = t->alpha2;
        return;
    }
    const float u = 2.0f * static_cast<float>(p->age) / static_cast<float>(p->life);
    p->alpha = u < 1.0f ? (1.0f - u) * t->alpha1 + u * t->alpha2 : (2.0f - u) * t->alpha2 + (u - 1.0f) * t->alpha3;
}

// A drawn life in steps. The float of INT32_MAX is 2^31, which has no int32
// and would come out as the most negative life: such a particle lives on.
int32_t LifeFrom(float steps) {
    if (steps >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(steps);
}

void InitParticle(SParticle* p, int32_t type, const SParticleType* t, float x, float y) {
    p->alive = true;
    p->type = type;
    p->x = p->xprev = x;
    p->y = p->yprev = y;
    p->speed = InRange(t->speedMin, t->speedMax);
    p->direction = InRange(t->dirMin, t->dirMax);
    p->angle = InRange(t->angMin, t->angMax);
    p->life = LifeFrom(InRange(static_cast<float>(t->lifeMin), static_cast<float>(t->lifeMax)));
    p->age = 0;
    p->colour = 0;
    UpdateColour(p, t);
    p->alpha = t->alpha1;
    p->size = InRange(t->sizeMin, t->sizeMax);
    p->frameOffset = t->randomFrame ? static_cast<int32_t>(Random_NextInt(10000)) : 0;
    p->seed = static_cast<int32_t>(Random_NextInt(100000));
    p->trigAngle = 0.0f;
    p->trigCos = 1.0f;
    p->trigSin = 0.0f;
}

// n particles (n > 0) of a type; false when none could be made. With a
// colour, each gets it after its own draws.
bool CreateParticles(int32_t system, int32_t type, int32_t n, float x, float y, bool withColour, int32_t colour) {
    SParticleSystem* s = PartSystem_Get(system);
    if (s == nullptr) {
        DebugConsole->Output("part_particles_create :: particle system does not exist!");
        return false;
    }
    const SParticleType* t = PartType_Get(type);
    if (t == nullptr) {
        DebugConsole->Output("part_particles_create :: particle type does not exist!");
        return false;
    }
    if (!CountAcceptable(s, n, "part_particles_create") || n <= 0) return false;
    // Room for the whole request before the first particle: with spare room
    // left from earlier, growing on the way made a request of two billion
    // fill memory for minutes instead of being refused at once. The list
    // grows by 100 slots, or by half when it is large, so that one-by-one
    // spawns into a big system do not copy it every time.
    const int64_t need = static_cast<int64_t>(s->particleCount) + n;
    if (need > s->particleCapacity) {
        const int64_t grow = std::max<int64_t>({100, s->particleCapacity / 2, n});
        if (!Reserve(s, std::max(need, std::min<int64_t>(s->particleCount + grow, INT32_MAX)))) {
            ReportAllocation("part_particles_create");
            return false;
        }
    }
    for (int32_t k = 0; k < n; ++k) {
        SParticle* p = &s->particles[s->particleCount++];
        InitParticle(p, type, t, x, y);
        if (withColour) p->colour = colour;
    }
    return true;
}

void Burst(SParticleSystem* s, int32_t system, const SParticleEmitter& e, int32_t type, int32_t n) {
    // One report for the burst: each of its particles would otherwise give
    // its own, and the room for them would be taken for nothing.
    if (n != 0 && PartType_Get(type) == nullptr) {
        DebugConsole->Output("part_emitter_burst :: particle type does not exist!\n");
        return;
    }
    if (n == INT32_MIN) {
        DebugConsole->Output("part_emitter_burst :: too many particles requested (%d)\n", n);
        return;
    }
    if (n < 0) {
        if (Random_NextInt(-n) != 0) return;
        n = 1;
    }
    if (n == 0 || !CountAcceptable(s, n, "part_emitter_burst")) return;
    if (!Reserve(s, static_cast<int64_t>(s->particleCount) + n)) {
        ReportAllocation("part_emitter_burst");
        return;
    }
    for (int32_t k = 0; k < n;) {
        float u = Distributed(e.distribution);
        float v = Distributed(e.distribution);
        if (e.distribution == 2 && e.shape != 3) {
            const double r1 = Random_NextReal(1.0);
            const float r2 = static_cast<float>(Random_NextReal(1.0));
            if (r1 < 0.5) u = r2; else v = r2;
        }
        if (e.shape == 2 && std::fabs(u - 0.5f) + std::fabs(v - 0.5f) > 0.5f) continue;
        if (e.shape == 1 && (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) > 0.25f) continue;
        if (e.shape == 3) v = u;
        CreateParticles(system, type, 1, e.xmin + (e.xmax - e.xmin) * u, e.ymin + (e.ymax - e.ymin) * v, false, 0);
        ++k;
    }
}

SParticleEmitter* Emitter(SParticleSystem* s, int32_t emitter) {
    if (s == nullptr || emitter < 0 || emitter >= s->emitterCount) return nullptr;
    return &s->emitters[emitter];
}

// Layer elements exist only in rooms with layers (newer-format data).
bool UsesLayers() { return g_NewRuntime; }

void RemoveElement(SParticleSystem* s) {
    if (s->elementId >= 0 && g_pCurrentRoom != nullptr) LayerRemoveElement(g_pCurrentRoom, s->elementId, true, false);
    s->elementId = -1;
}

// A new element for a system: on the layer when the current room holds it,
// else on the automatic layer at the system's depth. -1 without a room.
int32_t AttachElement(int32_t system, SParticleSystem* s, CLayer* layer) {
    CRoom* room = g_pCurrentRoom;
    if (room == nullptr) return -1;
    CLayerParticleElement* e = LayerNewParticleSystemElement();
    e->m_systemID = system;
    int32_t id = layer != nullptr ? LayerAddElement(room, layer, e, true) : -1;
    if (id < 0) id = LayerAddElementAtDepth(room, LayerTruncDepth(s->depth), e, true, true);
    if (id < 0) LayerFreeElementRecord(e);
    return id;
}

}  // namespace

SParticleSystem* PartSystem_Get(int32_t system) {
    return s_systems.Get(system);
}
int32_t PartSystem_Count() { return s_systems.count; }

int32_t PartSystemCreate(int32_t layerId, bool persistent) {
    const int32_t slot = s_systems.FirstFree();
    int32_t elementId = -1;
    CLayer* received = nullptr;
    if (UsesLayers()) {
        CRoom* current = g_pCurrentRoom;
        CLayerParticleElement* e = LayerNewParticleSystemElement();
        e->m_systemID = slot;
        if (layerId == -1) {
            elementId = LayerAddElementAtDepth(current, 0, e, true, true);
        } else {
            CRoom* target = LayerGetTargetRoom();
            CLayer* layer = target != nullptr ? LayerFind(target, layerId) : nullptr;
            if (layer == nullptr) {
                LayerFreeElementRecord(e);
                return -1;
            }
            elementId = target != current ? LayerAddElementAtDepth(current, 0, e, true, true)
                                          : LayerAddElement(current, layer, e, true);
            if (elementId < 0 && current != nullptr) {
                LayerFreeElementRecord(e);
                return -1;
            }
        }
        // Without a room the system waits for the next room start.
        if (elementId < 0) LayerFreeElementRecord(e);
        else received = e->m_pLayer;
    }
    auto* s = static_cast<SParticleSystem*>(MM_ALLOC_CLEAR(sizeof(SParticleSystem)));
    ResetSystem(s);
    s_systems.Place(slot, s);
    s->elementId = elementId;
    s->destroyAtRoomEnd = !persistent;
    if (layerId != -1 && UsesLayers()) {
        s->layerId = layerId;
        if (received != nullptr) s->depth = static_cast<float>(received->m_depth);
    }
    ++g_PartDepthGeneration;
    return slot;
}

bool PartSystemExists(int32_t system) { return PartSystem_Get(system) != nullptr; }

void PartSystemClear(int32_t system) {
    SParticleSystem* s = PartSystem_Get(system);
    if (s == nullptr) return;
    if (UsesLayers()) RemoveElement(s);
    ResetSystem(s);
}

void PartSystemDestroy(int32_t system) {
    SParticleSystem* s = PartSystem_Get(system);
    if (s == nullptr) return;
    PartSystemClear(system);
    MM_FREE(s);
    s_systems.Empty(system);
    ++g_PartDepthGeneration;
    Effect_SystemDestroyed(system);
    ActionParticles_SystemDestroyed(system);
}

void PartSystemDestroyAll() {
    for (int32_t i = 0; i < s_systems.count; ++i) PartSystemDestroy(i);
    s_systems.Release();
}

void PartSystemDrawOrder(int32_t system, bool oldToNew) {
    if (SParticleSystem* s = PartSystem_Get(system)) s->oldToNew = oldToNew;
}

void PartSystemSetDepth(int32_t system, float depth) {
    SParticleSystem* s = PartSystem_Get(system);
    if (s == nullptr) return;
    s->depth = depth;
    ++g_PartDepthGeneration;
    if (!UsesLayers()) return;
    RemoveElement(s);
    s->layerId = -1;
    s->elementId = AttachElement(system, s, nullptr);
}

void PartSystemPosition(int32_t system, float x, float y) {
    if (SParticleSystem* s = PartSystem_Get(system)) {
        s->x = x;
        s->y = y;
    }
}
void PartSystemAutomaticUpdate(int32_t system, bool on) {
    if (SParticleSystem* s = PartSystem_Get(system)) s->automaticUpdate = on;
}
void PartSystemAutomaticDraw(int32_t system, bool on) {
    if (SParticleSystem* s = PartSystem_Get(system)) {
        s->automaticDraw = on;
        ++g_PartDepthGeneration;
    }
}
int32_t PartSystemGetLayer(int32_t system) {
    SParticleSystem* s = PartSystem_Get(system);
    return s != nullptr ? s->layerId : -1;
}

void PartSystemSetLayer(int32_t system, int32_t layerId) {
    SParticleSystem* s = PartSystem_Get(system);
    if (s == nullptr || !UsesLayers()) return;
    RemoveElement(s);
    s->layerId = layerId;
    CRoom* target = LayerGetTargetRoom();
    CLayer* layer = target != nullptr && target == g_pCurrentRoom ? LayerFind(target, layerId) : nullptr;
    s->elementId = AttachElement(system, s, layer);
}

void PartParticlesCreate(int32_t system, int32_t type, int32_t n, float x, float y) {
    CreateParticles(system, type, n, x, y, false, 0);
}
void PartParticlesCreateColour(int32_t system, int32_t type, int32_t colour, int32_t n, float x, float y) {
    CreateParticles(system, type, n, x, y, true, colour);
}

void PartParticlesClear(int32_t system) {
    SParticleSystem* s = PartSystem_Get(system);
    if (s == nullptr) return;
    std::free(s->particles);
    s->particles = nullptr;
    s->particleCapacity = 0;
    s->particleCount = 0;
}

int32_t PartParticlesCount(int32_t system) {
    SParticleSystem* s = PartSystem_Get(system);
    return s != nullptr ? s->particleCount : 0;
}

int32_t PartEmitterCreate(int32_t system) {
    SParticleSystem* s = PartSystem_Get(system);
    if (s == nullptr) return -1;
    int32_t slot = s->emitterFree;
    while (slot < s->emitterCount && s->emitters[slot].exists) ++slot;
    if (slot == s->emitterCount) {
        // One slot more; the memory doubles (see the system table).
        if (s->emitterCount == s->emitterCapacity) {
            const int32_t capacity = std::max(8, s->emitterCapacity * 2);
            void* grown = std::realloc(s->emitters, sizeof(SParticleEmitter) * static_cast<size_t>(capacity));
            if (grown == nullptr) return -1;
            s->emitters = static_cast<SParticleEmitter*>(grown);
            s->emitterCapacity = capacity;
        }
        ++s->emitterCount;
    }
    std::memset(&s->emitters[slot], 0, sizeof(SParticleEmitter));
    s->emitters[slot].exists = true;
    s->emitterFree = slot + 1;
    return slot;
}

bool PartEmitterExists(int32_t system, int32_t emitter) {
    SParticleEmitter* e = Emitter(PartSystem_Get(system), emitter);
    return e != nullptr && e->exists;
}

void PartEmitterClear(int32_t system, int32_t emitter) {
    SParticleEmitter* e = Emitter(PartSystem_Get(system), emitter);
    if (e == nullptr || !e->exists) return;
    std::memset(e, 0, sizeof(*e));
    e->exists = true;
}

void PartEmitterDestroy(int32_t system, int32_t emitter) {
    SParticleSystem* s = PartSystem_Get(system);
    if (SParticleEmitter* e = Emitter(s, emitter)) {
        e->exists = false;
        s->emitterFree = std::min(s->emitterFree, emitter);
    }
}

void PartEmitterDestroyAll(int32_t system) {
    SParticleSystem* s = PartSystem_Get(system);
    if (s == nullptr) return;
    std::free(s->emitters);
    s->emitters = nullptr;
    s->emitterCount = 0;
    s->emitterCapacity = 0;
    s->emitterFree = 0;
}

void PartEmitterRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                       int32_t distribution) {
    SParticleEmitter* e = Emitter(PartSystem_Get(system), emitter);
    if (e == nullptr || !e->exists) return;
    e->xmin = xmin;
    e->xmax = xmax;
    e->ymin = ymin;
    e->ymax = ymax;
    e->shape = shape;
    e->distribution = distribution;
}

void PartEmitterBurst(int32_t system, int32_t emitter, int32_t type, int32_t n) {
    SParticleSystem* s = PartSystem_Get(system);
    SParticleEmitter* e = Emitter(s, emitter);
    if (e == nullptr || !e->exists) return;
    const SParticleEmitter copy = *e;  // particle creation may not move it, but keep it simple
    Burst(s, system, copy, type, n);
}

void PartEmitterStream(int32_t system, int32_t emitter, int32_t type, int32_t n) {
    SParticleSystem* s = PartSystem_Get(system);
    if (s == nullptr) {
        DebugConsole->Output("part_emitter_stream :: particle system does not exist!");
        return;
    }
    SParticleEmitter* e = Emitter(s, emitter);
    if (e == nullptr) {
        DebugConsole->Output("part_emitter_stream :: specified emitter does not exist");
        return;
    }
    e->number = n;
    e->streamType = type;
}

namespace {

float Tri(float w) { return (w > 2.0f ? 4.0f - w : w) - 1.0f; }

bool s_spawnBoundReported = false;

// What one update pass may still create, and whether it has reported a
// spawn type that does not exist.
struct SpawnPass {
    int64_t budget = kPartMaxSpawnsPerPass;
    bool missingTypeReported = false;
};

// Spawns of one update pass, bounded by what the pass may still create. A
// type destroyed under its spawners is reported once a pass, not once for
// each spawning particle.
void Spawn(int32_t system, int32_t type, int64_t n, float x, float y, SpawnPass* pass) {
    int64_t* budget = &pass->budget;
    if (n <= 0) return;
    if (n > *budget) {
        if (!s_spawnBoundReported) {
            s_spawnBoundReported = true;
            DebugConsole->Output("part_system_update :: more than %d particles spawned in one step; the rest are dropped\n",
                                 kPartMaxSpawnsPerPass);
        }
        n = *budget;
        if (n <= 0) return;
    }
    *budget -= n;
    if (PartType_Get(type) == nullptr) {
        if (!pass->missingTypeReported) DebugConsole->Output("part_particles_create :: particle type does not exist!");
        pass->missingTypeReported = true;
        return;
    }
    CreateParticles(system, type, static_cast<int32_t>(n), x, y, false, 0);
}

// Brings the particle's cached cosine and sine to `angle`; the same bits
// give the same values, so only a changed angle calls the functions.
inline void MotionTrig(SParticle* p, float angle) {
    uint32_t now, cached;
    std::memcpy(&now, &angle, 4);
    std::memcpy(&cached, &p->trigAngle, 4);
    if (now == cached) return;
    p->trigAngle = angle;
    p->trigCos = std::cos(angle);
    p->trigSin = std::sin(angle);
}

// One particle with chance 1/m (m > 0).
bool OneIn(int64_t m) { return static_cast<int64_t>(static_cast<double>(m) * Random_NextReal(1.0)) == 0; }

}  // namespace

namespace {

// The motion and appearance of one live particle of an existing type. The
// gravity direction's cosine and sine are kept while the type stays the
// same; a particle keeps those of its last motion angle. A wiggle of 0 adds
// exactly 0, so its wave is not worked out then.
struct Mover {
    const SParticleType* gravityType = nullptr;
    float gravityCos = 0.0f, gravitySin = 0.0f;

    void Move(SParticle* p, const SParticleType* t) {
        p->xprev = p->x;
        p->yprev = p->y;
        p->speed = std::fmax(p->speed + t->speedIncr, 0.0f);
        p->direction += t->dirIncr;
        p->angle += t->angIncr;
        if (t->gravAmount != 0.0f) {
            if (t != gravityType) {
                const float a = t->gravDir * kDegToRad;
                gravityType = t;
                gravityCos = std::cos(a);
                gravitySin = std::sin(a);
            }
            const float d = p->direction * kDegToRad;
            MotionTrig(p, d);
            const float vx = p->trigCos * p->speed + gravityCos * t->gravAmount;
            const float vy = -p->trigSin * p->speed - gravitySin * t->gravAmount;
            float dir;
            if (vx != 0.0f) {
                const float b = static_cast<float>(std::atan2(static_cast<double>(vy), static_cast<double>(vx))) * kRadToDeg;
                dir = b > 0.0f ? 360.0f - b : -b;
            } else {
                dir = vy > 0.0f ? 270.0f : 90.0f;
            }
            dir -= 360.0f * std::floor(dir / 360.0f);
            p->direction = dir;
            p->speed = std::sqrt(vx * vx + vy * vy);
        }
        float e = p->speed;
        if (t->speedWiggle != 0.0f) e += Tri(static_cast<float>((p->age + 4 * p->seed) % 20) * 0.2f) * t->speedWiggle;
        float heading = p->direction;
        if (t->dirWiggle != 0.0f) heading += Tri(static_cast<float>((p->age + 3 * p->seed) % 24) / 6.0f) * t->dirWiggle;
        MotionTrig(p, heading * kDegToRad);
        p->x = p->xprev + p->trigCos * e;
        p->y = p->yprev - p->trigSin * e;
        p->size = std::fmax(p->size + t->sizeIncr, 0.0f);
        UpdateColour(p, t);
        UpdateAlpha(p, t);
    }
};

}  // namespace

void PartSystemUpdate(int32_t system) {
    SParticleSystem* s = PartSystem_Get(system);
    if (s == nullptr) return;
    SpawnPass pass;
    // One pass: ageing, death and step spawns, then the motion and looks of
    // each particle that lives on. Spawned particles are appended and join
    // the pass. Motion draws no random numbers and reads no other particle,
    // so moving each particle right after its spawns keeps every draw and
    // every result of ageing all first and moving all after.
    Mover mover;
    int32_t firstDead = -1;
    int32_t lastType = -1;
    const SParticleType* t = nullptr;
    for (int32_t i = 0; i < s->particleCount; ++i) {
        SParticle* p = &s->particles[i];
        // Neighbours are mostly of one type: look it up when it changes.
        if (p->type != lastType) {
            lastType = p->type;
            t = PartType_Get(lastType);
        }
        ++p->age;
        const float px = p->x, py = p->y;
        if (p->age >= p->life) {
            p->alive = false;
            if (firstDead < 0) firstDead = i;
            if (t != nullptr) {
                const int32_t n = t->deathNumber;
                const int32_t deathType = t->deathType;
                if (n > 0) Spawn(system, deathType, n, px, py, &pass);
                else if (n < 0 && OneIn(-static_cast<int64_t>(n))) Spawn(system, deathType, 1, px, py, &pass);
            }
            continue;
        }
        if (t == nullptr) continue;
        const int32_t n = t->stepNumber;
        if (n != 0) {
            const int32_t ownType = p->type;
            const int64_t count = n > 0 ? n : (OneIn(-static_cast<int64_t>(n)) ? 1 : 0);
            if (count != 0) {
                if (t->stepType == ownType) Error_Show("Error: a particle cannot spawn another of the same type", false);
                else Spawn(system, t->stepType, count, px, py, &pass);
            }
            // Spawning may have moved the list.
            p = &s->particles[i];
        }
        mover.Move(p, t);
    }
    if (firstDead >= 0) {
        int32_t live = firstDead;
        for (int32_t i = firstDead; i < s->particleCount; ++i) {
            if (!s->particles[i].alive) continue;
            if (live != i) s->particles[live] = s->particles[i];
            ++live;
        }
        s->particleCount = live;
    }

    // Streams, re-reading the emitter count after each.
    for (int32_t k = 0; k < s->emitterCount; ++k) {
        const SParticleEmitter e = s->emitters[k];
        if (e.exists && e.number != 0) Burst(s, system, e, e.streamType, e.number);
        s = PartSystem_Get(system);
        if (s == nullptr) return;
    }
}

void ParticleSystem_UpdateAll() {
    const ProfilerSectionScope section(kSectionParticleUpdate);
    for (int32_t i = 0; i < s_systems.count; ++i) {
        SParticleSystem* s = s_systems.slots[i];
        if (s != nullptr && s->automaticUpdate) PartSystemUpdate(i);
    }
}

void PartSystemsRoomEnd() {
    if (!UsesLayers()) return;
    for (int32_t i = 0; i < s_systems.count; ++i) {
        SParticleSystem* s = s_systems.slots[i];
        if (s == nullptr) continue;
        RemoveElement(s);
        if (s->destroyAtRoomEnd) PartSystemDestroy(i);
    }
}

void PartSystemsRoomStart() {
    if (!UsesLayers() || g_pCurrentRoom == nullptr) return;
    for (int32_t i = 0; i < s_systems.count; ++i) {
        SParticleSystem* s = s_systems.slots[i];
        if (s == nullptr || s->elementId >= 0) continue;
        CLayer* layer = s->layerId >= 0 ? LayerFind(g_pCurrentRoom, s->layerId) : nullptr;
        s->elementId = AttachElement(i, s, layer);
    }
}

void Particle_Init() {
    PartTypeFreeAll();
    PartSystemDestroyAll();
    Effect_Forget();
    ActionParticles_Reset();
    s_spawnBoundReported = false;
    s_allocReported = false;
}

void Particle_End() {
    PartSystemDestroyAll();
    PartTypeFreeAll();
    Effect_Forget();
    ActionParticles_Reset();
    Particle_FreeTextures();
}
