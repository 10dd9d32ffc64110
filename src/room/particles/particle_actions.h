// The particle and effect actions of the drag-and-drop action group: one
// shared particle system, sixteen type slots and sixteen emitter slots kept
// by the actions, and action_effect. The action group registers these
// routines (flag 1) in its own rows; none returns a result.
#pragma once
#include <cstdint>

struct RValue;
class CInstance;

// No system, every slot empty (called by the action group's registration,
// and when the particle tables are released).
void ActionParticles_Reset();
// Told of every destroyed system and type: ids are slots the next creation
// takes again, so the actions let go of theirs (the system's emitters go
// with it) rather than drive the game's own.
void ActionParticles_SystemDestroyed(int32_t system);
void ActionParticles_TypeDestroyed(int32_t type);
int32_t ActionParticles_System();
int32_t ActionParticles_TypeSlot(int32_t slot);     // -1 empty or outside 0..15
int32_t ActionParticles_EmitterSlot(int32_t slot);  // -1 empty or outside 0..15

#define ACTION_PART_ROUTINE(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
ACTION_PART_ROUTINE(F_ActionPartSystCreate);       // action_partsyst_create, 1
ACTION_PART_ROUTINE(F_ActionPartSystDestroy);      // action_partsyst_destroy, 0
ACTION_PART_ROUTINE(F_ActionPartSystClear);        // action_partsyst_clear, 0
ACTION_PART_ROUTINE(F_ActionPartTypeCreateOld);    // action_parttype_create_old, 6
ACTION_PART_ROUTINE(F_ActionPartTypeCreate);       // action_parttype_create, 6
ACTION_PART_ROUTINE(F_ActionPartTypeColour);       // action_parttype_color / _colour, 6
ACTION_PART_ROUTINE(F_ActionPartTypeLife);         // action_parttype_life, 3
ACTION_PART_ROUTINE(F_ActionPartTypeSpeed);        // action_parttype_speed, 6
ACTION_PART_ROUTINE(F_ActionPartTypeGravity);      // action_parttype_gravity, 3
ACTION_PART_ROUTINE(F_ActionPartTypeSecondary);    // action_parttype_secondary, 5
ACTION_PART_ROUTINE(F_ActionPartEmitCreate);       // action_partemit_create, 6
ACTION_PART_ROUTINE(F_ActionPartEmitDestroy);      // action_partemit_destroy, 1
ACTION_PART_ROUTINE(F_ActionPartEmitBurst);        // action_partemit_burst, 3
ACTION_PART_ROUTINE(F_ActionPartEmitStream);       // action_partemit_stream, 3
ACTION_PART_ROUTINE(F_ActionEffect);               // action_effect, 6
#undef ACTION_PART_ROUTINE
