// The particle type table: a destroyed type leaves a null slot for the next
// creation.
#include <cstdlib>

#include "foundation/memory_manager.h"
#include "room/particles/particle_actions.h"
#include "room/particles/particle_internal.h"
#include "room/particles/particle_system.h"
#include "room/particles/pointer_slots.h"

namespace {

// Keeps the settings records of particle types and hands them out by index. Creation fills a
// cleared record with defaults and puts it in the table. The setters look the record up again on
// each call and overwrite one group of settings, so their order matters only where two of them
// write the same fields, as the colour setters do. Records are allocated one by one, so a pointer
// to one stays good while the table grows, until that type is destroyed or the whole table is
// released.
PointerSlots<SParticleType> s_types;

// Every setting to its default except the last three colour words and the
// additive flag, which keep their values.
void Reset(SParticleType* t) {
    t->sprite = -1;
    t->animate = true;
    t->stretch = false;
    t->randomFrame = false;
    t->shape = 0;
    t->sizeMin = t->sizeMax = 1.0f;
    t->sizeIncr = t->sizeWiggle = 0.0f;
    t->xscale = t->yscale = 1.0f;
    t->lifeMin = t->lifeMax = 100;
    t->deathType = t->deathNumber = 0;
    t->stepType = t->stepNumber = 0;
    t->speedMin = t->speedMax = t->speedIncr = t->speedWiggle = 0.0f;
    t->dirMin = t->dirMax = t->dirIncr = t->dirWiggle = 0.0f;
    t->gravAmount = 0.0f;
    t->gravDir = 270.0f;
    t->angMin = t->angMax = t->angIncr = t->angWiggle = 0.0f;
    t->angRelative = false;
    t->colourMode = 0;
    t->colour[0] = t->colour[1] = t->colour[2] = 0xFFFFFF;
    t->alpha1 = t->alpha2 = t->alpha3 = 1.0f;
}

}  // namespace

SParticleType* PartType_Get(int32_t type) {
    return s_types.Get(type);
}
// Counts slots, not live types: destroying a type does not lower it, so a loop up to this number
// must expect null from PartType_Get.
int32_t PartType_Count() { return s_types.count; }

int32_t PartTypeCreate() {
    const int32_t slot = s_types.FirstFree();
    // The cleared memory matters: Reset skips the additive flag and the last three colour words,
    // so their starting zeros come from here.
    auto* t = static_cast<SParticleType*>(MM_ALLOC_CLEAR(sizeof(SParticleType)));
    Reset(t);
    s_types.Place(slot, t);
    return slot;
}

bool PartTypeExists(int32_t type) { return PartType_Get(type) != nullptr; }

void PartTypeClear(int32_t type) {
    if (SParticleType* t = PartType_Get(type)) Reset(t);
}

void PartTypeDestroy(int32_t type) {
    SParticleType* t = PartType_Get(type);
    if (t == nullptr) return;
    Reset(t);
    MM_FREE(t);
    // The slot is emptied before the two notices below, so a lookup of this index made from them
    // already finds nothing. With types 0, 1 and 2, destroying 1 keeps the count at 3 and the next
    // creation returns 1 again.
    s_types.Empty(type);
    Effect_TypeDestroyed(type);
    ActionParticles_TypeDestroyed(type);
}

// Unlike PartTypeDestroy, this sends no notice for the types it frees. Numbering starts again at 0
// afterwards.
void PartTypeFreeAll() {
    for (int32_t i = 0; i < s_types.count; ++i) MM_FREE(s_types.slots[i]);
    s_types.Release();
}

// Declares t and leaves the calling function when the index names no type, so it fits only void
// functions with a parameter called type. The use supplies the last semicolon.
#define WITH_TYPE            \
    SParticleType* t = PartType_Get(type); \
    if (t == nullptr) return

void PartTypeSetShape(int32_t type, int32_t shape) {
    WITH_TYPE;
    t->shape = shape;
    // Choosing a shape drops the sprite, while PartTypeSetSprite leaves the shape number in place.
    t->sprite = -1;
}
void PartTypeSetSprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool random) {
    WITH_TYPE;
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomFrame = random;
}
void PartTypeSetSize(int32_t type, float min, float max, float incr, float wiggle) {
    WITH_TYPE;
    t->sizeMin = min;
    t->sizeMax = max;
    t->sizeIncr = incr;
    t->sizeWiggle = wiggle;
}
void PartTypeSetScale(int32_t type, float xscale, float yscale) {
    WITH_TYPE;
    t->xscale = xscale;
    t->yscale = yscale;
}
void PartTypeSetLife(int32_t type, int32_t min, int32_t max) {
    WITH_TYPE;
    t->lifeMin = min;
    t->lifeMax = max;
}
// The number comes before the type here and in PartTypeSetDeath. Both are plain integers, so the
// compiler does not catch a swap.
void PartTypeSetStep(int32_t type, int32_t number, int32_t stepType) {
    WITH_TYPE;
    t->stepNumber = number;
    t->stepType = stepType;
}
void PartTypeSetDeath(int32_t type, int32_t number, int32_t deathType) {
    WITH_TYPE;
    t->deathNumber = number;
    t->deathType = deathType;
}
void PartTypeSetSpeed(int32_t type, float min, float max, float incr, float wiggle) {
    WITH_TYPE;
    t->speedMin = min;
    t->speedMax = max;
    t->speedIncr = incr;
    t->speedWiggle = wiggle;
}
void PartTypeSetDirection(int32_t type, float min, float max, float incr, float wiggle) {
    WITH_TYPE;
    t->dirMin = min;
    t->dirMax = max;
    t->dirIncr = incr;
    t->dirWiggle = wiggle;
}
void PartTypeSetOrientation(int32_t type, float min, float max, float incr, float wiggle, bool relative) {
    WITH_TYPE;
    t->angMin = min;
    t->angMax = max;
    t->angIncr = incr;
    t->angWiggle = wiggle;
    t->angRelative = relative;
}
void PartTypeSetGravity(int32_t type, float amount, float direction) {
    WITH_TYPE;
    t->gravAmount = amount;
    t->gravDir = direction;
}
void PartTypeSetColour1(int32_t type, int32_t c1) {
    WITH_TYPE;
    // The mode tells what the colour words mean. Words this mode does not set keep what an earlier
    // call left in them.
    t->colourMode = 0;
    t->colour[0] = c1;
}
void PartTypeSetColour2(int32_t type, int32_t c1, int32_t c2) {
    WITH_TYPE;
    t->colourMode = 1;
    t->colour[0] = c1;
    t->colour[1] = c2;
}
void PartTypeSetColour3(int32_t type, int32_t c1, int32_t c2, int32_t c3) {
    WITH_TYPE;
    t->colourMode = 2;
    t->colour[0] = c1;
    t->colour[1] = c2;
    t->colour[2] = c3;
}
void PartTypeSetColourMix(int32_t type, int32_t c1, int32_t c2) {
    WITH_TYPE;
    t->colourMode = 5;
    t->colour[0] = c1;
    t->colour[1] = c2;
}
void PartTypeSetColourRGB(int32_t type, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                          int32_t bmax) {
    WITH_TYPE;
    t->colourMode = 3;
    // Here the six words are min and max pairs per channel, not whole colours, so word 0 is the
    // lowest red.
    const int32_t words[6] = {rmin, rmax, gmin, gmax, bmin, bmax};
    for (int i = 0; i < 6; ++i) t->colour[i] = words[i];
}
void PartTypeSetColourHSV(int32_t type, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                          int32_t vmax) {
    WITH_TYPE;
    t->colourMode = 4;
    const int32_t words[6] = {hmin, hmax, smin, smax, vmin, vmax};
    for (int i = 0; i < 6; ++i) t->colour[i] = words[i];
}
void PartTypeSetAlpha1(int32_t type, float a) {
    WITH_TYPE;
    t->alpha1 = t->alpha2 = t->alpha3 = a;
}
void PartTypeSetAlpha2(int32_t type, float a1, float a2) {
    WITH_TYPE;
    t->alpha1 = a1;
    // Two values become three with the midpoint between them: 1 and 0 give 1, 0.5, 0.
    t->alpha2 = (a1 + a2) * 0.5f;
    t->alpha3 = a2;
}
void PartTypeSetAlpha3(int32_t type, float a1, float a2, float a3) {
    WITH_TYPE;
    t->alpha1 = a1;
    t->alpha2 = a2;
    t->alpha3 = a3;
}
// PartTypeClear does not undo this; only another call with false turns it off for a type that is
// kept.
void PartTypeSetBlend(int32_t type, bool additive) {
    WITH_TYPE;
    t->additive = additive;
}
