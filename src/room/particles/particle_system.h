// The particle engine: a table of particle types, a table of particle systems
// (live particles and emitters each), particle creation, the per-step update
// and the drawing with a sprite or one of fourteen shape images. Systems
// attach to rooms as layer elements (newer-format data) or draw by depth.
// Indices are table slots; an index that names nothing is ignored and gives
// the neutral result. Main thread only.
#pragma once
#include <cstdint>

struct SParticleType {
    int32_t sprite;
    bool animate, stretch, randomFrame;
    int32_t shape;
    float sizeMin, sizeMax, sizeIncr, sizeWiggle;
    float xscale, yscale;
    int32_t lifeMin, lifeMax;
    int32_t deathType, deathNumber;
    int32_t stepType, stepNumber;
    float speedMin, speedMax, speedIncr, speedWiggle;
    float dirMin, dirMax, dirIncr, dirWiggle;
    float gravAmount, gravDir;
    float angMin, angMax, angIncr, angWiggle;
    bool angRelative;
    int32_t colourMode;
    int32_t colour[6];
    float alpha1, alpha2, alpha3;
    bool additive;
};

struct SParticle {
    bool alive;
    int32_t type;
    int32_t age, life;
    float x, y, xprev, yprev;
    float speed, direction, angle;
    int32_t colour;
    float alpha, size;
    int32_t frameOffset;
    int32_t seed;
    // The last motion angle (radians) and its cosine and sine: the next step
    // starts from the same angle unless the direction changed, and skips the
    // two calls then.
    float trigAngle, trigCos, trigSin;
};

struct SParticleEmitter {
    bool exists;
    int32_t number;
    float xmin, xmax, ymin, ymax;
    int32_t distribution;
    int32_t shape;
    int32_t streamType;
};

struct SParticleSystem {
    // Live particles first (count), then spare records up to the capacity.
    int32_t particleCapacity;
    SParticle* particles;
    int32_t particleCount;
    int32_t emitterCount;     // slots of the emitter list
    int32_t emitterCapacity;  // slots allocated
    int32_t emitterFree;      // no emitter slot below it is free
    SParticleEmitter* emitters;
    bool oldToNew;
    float depth;
    float x, y;
    bool automaticUpdate, automaticDraw;
    int32_t elementId, layerId;
    bool destroyAtRoomEnd;
    uint32_t drawnInSweep;  // depth-ordered drawing: drawn once per sweep
};

// Types.
int32_t PartTypeCreate();
bool PartTypeExists(int32_t type);
SParticleType* PartType_Get(int32_t type);  // null when none
int32_t PartType_Count();
void PartTypeClear(int32_t type);
void PartTypeDestroy(int32_t type);
void PartTypeSetShape(int32_t type, int32_t shape);
void PartTypeSetSprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool random);
void PartTypeSetSize(int32_t type, float min, float max, float incr, float wiggle);
void PartTypeSetScale(int32_t type, float xscale, float yscale);
void PartTypeSetLife(int32_t type, int32_t min, int32_t max);
void PartTypeSetStep(int32_t type, int32_t number, int32_t stepType);
void PartTypeSetDeath(int32_t type, int32_t number, int32_t deathType);
void PartTypeSetSpeed(int32_t type, float min, float max, float incr, float wiggle);
void PartTypeSetDirection(int32_t type, float min, float max, float incr, float wiggle);
void PartTypeSetOrientation(int32_t type, float min, float max, float incr, float wiggle, bool relative);
void PartTypeSetGravity(int32_t type, float amount, float direction);
void PartTypeSetColour1(int32_t type, int32_t c1);
void PartTypeSetColour2(int32_t type, int32_t c1, int32_t c2);
void PartTypeSetColour3(int32_t type, int32_t c1, int32_t c2, int32_t c3);
void PartTypeSetColourMix(int32_t type, int32_t c1, int32_t c2);
void PartTypeSetColourRGB(int32_t type, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                          int32_t bmax);
void PartTypeSetColourHSV(int32_t type, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                          int32_t vmax);
void PartTypeSetAlpha1(int32_t type, float a);
void PartTypeSetAlpha2(int32_t type, float a1, float a2);
void PartTypeSetAlpha3(int32_t type, float a1, float a2, float a3);
void PartTypeSetBlend(int32_t type, bool additive);
// Releases every type and the table (module start-up and game end).
void PartTypeFreeAll();

// Systems.
int32_t PartSystemCreate(int32_t layerId, bool persistent);
bool PartSystemExists(int32_t system);
SParticleSystem* PartSystem_Get(int32_t system);  // null when none
int32_t PartSystem_Count();
void PartSystemClear(int32_t system);
void PartSystemDestroy(int32_t system);
void PartSystemDestroyAll();
void PartSystemDrawOrder(int32_t system, bool oldToNew);
void PartSystemSetDepth(int32_t system, float depth);
void PartSystemPosition(int32_t system, float x, float y);
void PartSystemAutomaticUpdate(int32_t system, bool on);
void PartSystemAutomaticDraw(int32_t system, bool on);
int32_t PartSystemGetLayer(int32_t system);
void PartSystemSetLayer(int32_t system, int32_t layerId);
void PartSystemUpdate(int32_t system);
void PartSystemDraw(int32_t system);

// Particles.
void PartParticlesCreate(int32_t system, int32_t type, int32_t n, float x, float y);
void PartParticlesCreateColour(int32_t system, int32_t type, int32_t colour, int32_t n, float x, float y);
void PartParticlesClear(int32_t system);
int32_t PartParticlesCount(int32_t system);

// Emitters.
int32_t PartEmitterCreate(int32_t system);
bool PartEmitterExists(int32_t system, int32_t emitter);
void PartEmitterClear(int32_t system, int32_t emitter);
void PartEmitterDestroy(int32_t system, int32_t emitter);
void PartEmitterDestroyAll(int32_t system);
void PartEmitterRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                       int32_t distribution);
void PartEmitterBurst(int32_t system, int32_t emitter, int32_t type, int32_t n);
void PartEmitterStream(int32_t system, int32_t emitter, int32_t type, int32_t n);

// Engine hooks.
void ParticleSystem_UpdateAll();
void PartSystemDrawAutomatic(int32_t system);
// Depth-ordered drawing of rooms without layers: the highest depth starts a
// sweep in which every system draws at most once.
float PartSystemMaxDrawDepth();
float PartSystemNextDrawDepth(float depth);
void PartSystemDrawAtDepth(float depth);
void PartSystemsRoomEnd();
void PartSystemsRoomStart();
void Particle_InitTextures();
void PartShapesFindImages();
void Particle_Init();
void Particle_End();

// What one update pass may create through step and death spawns before the
// rest of that pass's spawns are dropped (spawn cycles never end otherwise).
constexpr int32_t kPartMaxSpawnsPerPass = 1 << 19;
