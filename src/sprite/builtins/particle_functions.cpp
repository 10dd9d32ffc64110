// The particle group's registration table. The particle built-ins are not
// built yet: their names are registered onto a stand-in so that the ids of
// this group and of every later group are right.
#include "sprite/builtins/particle_functions.h"

#include <cstdint>

#include "value/abi/function_registry.h"
#include "foundation/console.h"

namespace {

struct ParticleFunctionEntry {
    const char* name;
    BuiltinRoutine routine;  // null: not built yet (see F_ParticleNotAvailable)
    int argc;
    bool newerFormatOnly;
};

// Leaves the result as prepared.
void F_ParticleNotAvailable(RValue&, CInstance*, CInstance*, int, RValue*)
{
    DebugConsole->Output("%s is not available\n", CurrentBuiltinName ? CurrentBuiltinName : "<unknown>");
}

const ParticleFunctionEntry kParticleFunctions[] = {
    // Particle types.
    {"part_type_create", nullptr, 0, false},
    {"part_type_destroy", nullptr, 1, false},
    {"part_type_exists", nullptr, 1, false},
    {"part_type_clear", nullptr, 1, false},
    {"part_type_shape", nullptr, 2, false},
    {"part_type_sprite", nullptr, 5, false},
    {"part_type_size", nullptr, 5, false},
    {"part_type_scale", nullptr, 3, false},
    {"part_type_life", nullptr, 3, false},
    {"part_type_step", nullptr, 3, false},
    {"part_type_death", nullptr, 3, false},
    {"part_type_speed", nullptr, 5, false},
    {"part_type_direction", nullptr, 5, false},
    {"part_type_orientation", nullptr, 6, false},
    {"part_type_gravity", nullptr, 3, false},
    {"part_type_color_mix", nullptr, 3, false},
    {"part_type_color_rgb", nullptr, 7, false},
    {"part_type_color_hsv", nullptr, 7, false},
    {"part_type_color1", nullptr, 2, false},
    {"part_type_color2", nullptr, 3, false},
    {"part_type_color3", nullptr, 4, false},
    {"part_type_color", nullptr, 4, false},
    {"part_type_colour_mix", nullptr, 3, false},
    {"part_type_colour_rgb", nullptr, 7, false},
    {"part_type_colour_hsv", nullptr, 7, false},
    {"part_type_colour1", nullptr, 2, false},
    {"part_type_colour2", nullptr, 3, false},
    {"part_type_colour3", nullptr, 4, false},
    {"part_type_colour", nullptr, 4, false},
    {"part_type_alpha1", nullptr, 2, false},
    {"part_type_alpha2", nullptr, 3, false},
    {"part_type_alpha3", nullptr, 4, false},
    {"part_type_alpha", nullptr, 4, false},
    {"part_type_blend", nullptr, 2, false},
    // Particle systems.
    {"part_system_create", nullptr, 0, false},
    {"part_system_destroy", nullptr, 1, false},
    {"part_system_exists", nullptr, 1, false},
    {"part_system_clear", nullptr, 1, false},
    {"part_system_draw_order", nullptr, 2, false},
    {"part_system_depth", nullptr, 2, false},
    {"part_system_position", nullptr, 3, false},
    {"part_system_automatic_update", nullptr, 2, false},
    {"part_system_automatic_draw", nullptr, 2, false},
    {"part_system_update", nullptr, 1, false},
    {"part_system_drawit", nullptr, 1, false},
    {"part_system_create_layer", nullptr, 2, true},
    {"part_system_get_layer", nullptr, 1, true},
    {"part_system_layer", nullptr, 2, true},
    // Particles and emitters.
    {"part_particles_create", nullptr, 5, false},
    {"part_particles_create_color", nullptr, 6, false},
    {"part_particles_create_colour", nullptr, 6, false},
    {"part_particles_clear", nullptr, 1, false},
    {"part_particles_count", nullptr, 1, false},
    {"part_emitter_create", nullptr, 1, false},
    {"part_emitter_destroy", nullptr, 2, false},
    {"part_emitter_destroy_all", nullptr, 1, false},
    {"part_emitter_exists", nullptr, 2, false},
    {"part_emitter_clear", nullptr, 2, false},
    {"part_emitter_region", nullptr, 8, false},
    {"part_emitter_burst", nullptr, 4, false},
    {"part_emitter_stream", nullptr, 4, false},
    // Effects.
    {"effect_create_below", nullptr, 5, false},
    {"effect_create_above", nullptr, 5, false},
    {"effect_clear", nullptr, 0, false},
};
static_assert(sizeof(kParticleFunctions) / sizeof(kParticleFunctions[0]) == 64, "the particle group has 64 names");

}  // namespace

void InitParticleFunctions(bool newerFormat)
{
    for (const ParticleFunctionEntry& e : kParticleFunctions) {
        if (e.newerFormatOnly && !newerFormat) continue;
        Function_Add(e.name, e.routine != nullptr ? e.routine : F_ParticleNotAvailable, e.argc, 1);
    }
}
