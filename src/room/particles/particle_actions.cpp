// The particle actions: slot numbers 0..15 become the engine's particle
// types and emitters of one shared system, made on first use.
#include "room/particles/particle_actions.h"

#include "room/particles/particle_effects.h"
#include "room/particles/particle_system.h"
#include "value/abi/runtime_error.h"
#include "value/code_main.h"
#include "value/rvalue_convert.h"
#include "world/instance/instance.h"

namespace {

constexpr int32_t kSlots = 16;
// -1 stands for nothing made yet, here and in both tables below; the methods test for a value
// below 0 before making or using one.
int32_t s_system = -1;
int32_t s_types[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t s_emitters[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// The tables have sixteen entries: another slot number is reported and the
// action does nothing.
bool SlotOk(int32_t slot) {
    if (slot >= 0 && slot < kSlots) return true;
    Error_Show_Action("Particle slot numbers must lie between 0 and 15.", false);
    return false;
}

// Callers that need only a type call this too, so the shared system exists after any action that
// sets up a type.
int32_t EnsureSystem() {
    if (s_system < 0) s_system = PartSystemCreate(-1, true);
    return s_system;
}

// The slot's type, made when the slot is empty.
int32_t EnsureType(int32_t slot) {
    // The slot is used as an index unchecked, so callers must pass SlotOk first. A filled slot
    // keeps its type, and later actions change that same type.
    if (s_types[slot] < 0) s_types[slot] = PartTypeCreate();
    return s_types[slot];
}

void EmitWith(RValue* args, bool stream) {
    const int32_t slot = ZRGetInt32(args, 0), typeSlot = ZRGetInt32(args, 1), n = ZRGetInt32(args, 2);
    // Both numbers are checked before the system is made, so a bad slot leaves everything as it
    // was.
    if (!SlotOk(slot) || !SlotOk(typeSlot)) return;
    const int32_t system = EnsureSystem();
    // A missing emitter is reported rather than made, because its region and shape come only from
    // the create action. The type is passed as its slot stands, -1 when empty.
    if (s_emitters[slot] < 0) {
        Error_Show_Action("The particle emitter must first be created.", false);
        return;
    }
    if (stream) PartEmitterStream(system, s_emitters[slot], s_types[typeSlot], n);
    else PartEmitterBurst(system, s_emitters[slot], s_types[typeSlot], n);
}

}  // namespace

// Only forgets the numbers and destroys nothing, so whatever they name must be released elsewhere.
void ActionParticles_Reset() {
    s_system = -1;
    for (int32_t i = 0; i < kSlots; ++i) s_types[i] = s_emitters[i] = -1;
}
void ActionParticles_SystemDestroyed(int32_t system) {
    // Systems other than the shared one are ignored, since the slots hold nothing of theirs.
    if (system != s_system) return;
    s_system = -1;
    // Emitters were made inside the system, so their numbers lose their meaning with it. The types
    // stay, as they are made without a system.
    for (int32_t& e : s_emitters) e = -1;
}

// Empties each slot holding the type, so the next EnsureType makes a new one instead of handing
// out a dead number.
void ActionParticles_TypeDestroyed(int32_t type) {
    for (int32_t& t : s_types) {
        if (t == type) t = -1;
    }
}

int32_t ActionParticles_System() { return s_system; }
// A lookup that makes nothing and shows no error: an empty slot and a slot number out of range
// both give -1.
int32_t ActionParticles_TypeSlot(int32_t slot) { return slot >= 0 && slot < kSlots ? s_types[slot] : -1; }
int32_t ActionParticles_EmitterSlot(int32_t slot) { return slot >= 0 && slot < kSlots ? s_emitters[slot] : -1; }

void F_ActionPartSystCreate(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float depth = ZRGetFloat(args, 0);
    // An existing system is reused: it is cleared and given the new depth instead of being
    // replaced.
    const int32_t system = EnsureSystem();
    PartSystemClear(system);
    PartSystemSetDepth(system, depth);
    // All slots start empty again, so emitters must be created anew before a burst or stream,
    // while types are made again on demand.
    for (int32_t i = 0; i < kSlots; ++i) s_types[i] = s_emitters[i] = -1;
}

void F_ActionPartSystDestroy(RValue&, CInstance*, CInstance*, int, RValue*) {
    // Without a system there is nothing to destroy, and a second call does nothing.
    if (s_system >= 0) PartSystemDestroy(s_system);
    s_system = -1;
}

void F_ActionPartSystClear(RValue&, CInstance*, CInstance*, int, RValue*) {
    // Acts on an existing system only; unlike most actions here it does not make one.
    if (s_system >= 0) PartParticlesClear(s_system);
}

void F_ActionPartTypeCreateOld(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t slot = ZRGetInt32(args, 0), shape = ZRGetInt32(args, 1);
    const float min = ZRGetFloat(args, 2), max = ZRGetFloat(args, 3);
    const int32_t c1 = ZRGetInt32(args, 4), c2 = ZRGetInt32(args, 5);
    if (!SlotOk(slot)) return;
    EnsureSystem();
    // Running the action again on the same slot alters the type already there, so particle
    // settings such as life or speed need not be given again.
    const int32_t type = EnsureType(slot);
    PartTypeSetShape(type, shape);
    PartTypeSetSize(type, min, max, 0, 0);
    PartTypeSetColour2(type, c1, c2);
}

void F_ActionPartTypeCreate(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t slot = ZRGetInt32(args, 0), shape = ZRGetInt32(args, 1), sprite = ZRGetInt32(args, 2);
    const float min = ZRGetFloat(args, 3), max = ZRGetFloat(args, 4), incr = ZRGetFloat(args, 5);
    if (!SlotOk(slot)) return;
    EnsureSystem();
    const int32_t type = EnsureType(slot);
    PartTypeSetShape(type, shape);
    PartTypeSetSprite(type, sprite, true, false, false);
    PartTypeSetSize(type, min, max, incr, 0);
}

void F_ActionPartTypeColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t slot = ZRGetInt32(args, 0), kind = ZRGetInt32(args, 1);
    const int32_t c1 = ZRGetInt32(args, 2), c2 = ZRGetInt32(args, 3);
    const float a1 = ZRGetFloat(args, 4), a2 = ZRGetFloat(args, 5);
    if (!SlotOk(slot)) return;
    EnsureSystem();
    const int32_t type = EnsureType(slot);
    // A kind other than 0 passes the two colours to PartTypeSetColour2, 0 passes them to
    // PartTypeSetColourMix; the two alphas are set either way.
    if (kind != 0) PartTypeSetColour2(type, c1, c2);
    else PartTypeSetColourMix(type, c1, c2);
    PartTypeSetAlpha2(type, a1, a2);
}

void F_ActionPartTypeLife(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t slot = ZRGetInt32(args, 0), min = ZRGetInt32(args, 1), max = ZRGetInt32(args, 2);
    if (!SlotOk(slot)) return;
    EnsureSystem();
    PartTypeSetLife(EnsureType(slot), min, max);
}

void F_ActionPartTypeSpeed(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Read in the order slot, speeds, friction, directions.
    const int32_t slot = ZRGetInt32(args, 0);
    const float smin = ZRGetFloat(args, 1), smax = ZRGetFloat(args, 2), friction = ZRGetFloat(args, 5);
    const float dmin = ZRGetFloat(args, 3), dmax = ZRGetFloat(args, 4);
    if (!SlotOk(slot)) return;
    EnsureSystem();
    const int32_t type = EnsureType(slot);
    // Friction goes in negated as the change of speed: 0.1 becomes -0.1, so a positive friction
    // slows the particles.
    PartTypeSetSpeed(type, smin, smax, -friction, 0);
    PartTypeSetDirection(type, dmin, dmax, 0, 0);
}

void F_ActionPartTypeGravity(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t slot = ZRGetInt32(args, 0);
    const float amount = ZRGetFloat(args, 1), direction = ZRGetFloat(args, 2);
    if (!SlotOk(slot)) return;
    EnsureSystem();
    PartTypeSetGravity(EnsureType(slot), amount, direction);
}

void F_ActionPartTypeSecondary(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The arguments come as slot then count for each pair, while the setters below take the count
    // first.
    const int32_t slot = ZRGetInt32(args, 0), stepCount = ZRGetInt32(args, 2), stepSlot = ZRGetInt32(args, 1);
    const int32_t deathCount = ZRGetInt32(args, 4), deathSlot = ZRGetInt32(args, 3);
    // All three slots are checked before anything changes, so one bad number leaves the type
    // untouched.
    if (!SlotOk(slot) || !SlotOk(stepSlot) || !SlotOk(deathSlot)) return;
    EnsureSystem();
    const int32_t type = EnsureType(slot);
    // Only the main type is made on demand. The step and death types are passed as their slots
    // stand now, so they should be created before this action runs.
    PartTypeSetStep(type, stepCount, s_types[stepSlot]);
    PartTypeSetDeath(type, deathCount, s_types[deathSlot]);
}

void F_ActionPartEmitCreate(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t slot = ZRGetInt32(args, 0), shape = ZRGetInt32(args, 1);
    // The region comes as both x values, then both y values.
    const float x1 = ZRGetFloat(args, 2), x2 = ZRGetFloat(args, 3), y1 = ZRGetFloat(args, 4), y2 = ZRGetFloat(args, 5);
    if (!SlotOk(slot)) return;
    const int32_t system = EnsureSystem();
    // A second create on the same slot keeps the emitter and only sets its region and shape again.
    if (s_emitters[slot] < 0) s_emitters[slot] = PartEmitterCreate(system);
    PartEmitterRegion(system, s_emitters[slot], x1, x2, y1, y2, shape, 0);
}

void F_ActionPartEmitDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t slot = ZRGetInt32(args, 0);
    if (!SlotOk(slot)) return;
    const int32_t system = EnsureSystem();
    // Destroying an empty slot is silent, unlike a burst or stream from one.
    if (s_emitters[slot] < 0) return;
    PartEmitterDestroy(system, s_emitters[slot]);
    // Emptied so that a later burst reports the missing emitter and a later create makes a new
    // one.
    s_emitters[slot] = -1;
}

void F_ActionPartEmitBurst(RValue&, CInstance*, CInstance*, int, RValue* args) { EmitWith(args, false); }
void F_ActionPartEmitStream(RValue&, CInstance*, CInstance*, int, RValue* args) { EmitWith(args, true); }

void F_ActionEffect(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t kind = ZRGetInt32(args, 0);
    float x = ZRGetFloat(args, 1), y = ZRGetFloat(args, 2);
    const int32_t size = ZRGetInt32(args, 3), colour = ZRGetInt32(args, 4);
    const bool below = ZRGetBool(args, 5);
    // The action group's relative flag: the effect is placed from self.
    if (g_ActionRelative && self != nullptr) {
        // With self at (100, 50), arguments (10, -5) place the effect at (110, 45). Without self
        // the arguments are taken as room coordinates even when the flag is set.
        x += self->i_x;
        y += self->i_y;
    }
    EffectCreate(below, kind, size, colour, x, y);
}
