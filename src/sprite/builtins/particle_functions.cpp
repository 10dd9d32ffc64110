// The particle group's registration table. The particle built-ins are not
// built yet: their rows have a null routine (F_NotAvailable) so that the ids
// of this group and of every later group are right.
#include "sprite/builtins/particle_functions.h"

#include <iterator>

#include "value/abi/function_registry.h"

namespace {

// 45 rows, registered in both formats. The color and colour spellings are separate rows, so each
// spelling takes an id of its own, and removing one as a duplicate would shift the names after it.
const BuiltinEntry kParticleFunctions[] = {
    // Particle types.
    {"part_type_create", nullptr, 0, 1},
    {"part_type_destroy", nullptr, 1, 1},
    {"part_type_exists", nullptr, 1, 1},
    {"part_type_clear", nullptr, 1, 1},
    {"part_type_shape", nullptr, 2, 1},
    {"part_type_sprite", nullptr, 5, 1},
    {"part_type_size", nullptr, 5, 1},
    {"part_type_scale", nullptr, 3, 1},
    {"part_type_life", nullptr, 3, 1},
    {"part_type_step", nullptr, 3, 1},
    {"part_type_death", nullptr, 3, 1},
    {"part_type_speed", nullptr, 5, 1},
    {"part_type_direction", nullptr, 5, 1},
    {"part_type_orientation", nullptr, 6, 1},
    {"part_type_gravity", nullptr, 3, 1},
    {"part_type_color_mix", nullptr, 3, 1},
    {"part_type_color_rgb", nullptr, 7, 1},
    {"part_type_color_hsv", nullptr, 7, 1},
    {"part_type_color1", nullptr, 2, 1},
    {"part_type_color2", nullptr, 3, 1},
    {"part_type_color3", nullptr, 4, 1},
    {"part_type_color", nullptr, 4, 1},
    {"part_type_colour_mix", nullptr, 3, 1},
    {"part_type_colour_rgb", nullptr, 7, 1},
    {"part_type_colour_hsv", nullptr, 7, 1},
    {"part_type_colour1", nullptr, 2, 1},
    {"part_type_colour2", nullptr, 3, 1},
    {"part_type_colour3", nullptr, 4, 1},
    {"part_type_colour", nullptr, 4, 1},
    {"part_type_alpha1", nullptr, 2, 1},
    {"part_type_alpha2", nullptr, 3, 1},
    {"part_type_alpha3", nullptr, 4, 1},
    {"part_type_alpha", nullptr, 4, 1},
    {"part_type_blend", nullptr, 2, 1},
    // Particle systems.
    {"part_system_create", nullptr, 0, 1},
    {"part_system_destroy", nullptr, 1, 1},
    {"part_system_exists", nullptr, 1, 1},
    {"part_system_clear", nullptr, 1, 1},
    {"part_system_draw_order", nullptr, 2, 1},
    {"part_system_depth", nullptr, 2, 1},
    {"part_system_position", nullptr, 3, 1},
    {"part_system_automatic_update", nullptr, 2, 1},
    {"part_system_automatic_draw", nullptr, 2, 1},
    {"part_system_update", nullptr, 1, 1},
    {"part_system_drawit", nullptr, 1, 1},
};

// Registered only for the newer data format.
const BuiltinEntry kParticleLayerFunctions[] = {
    {"part_system_create_layer", nullptr, 2, 1},
    {"part_system_get_layer", nullptr, 1, 1},
    {"part_system_layer", nullptr, 2, 1},
};

// Kept apart from the first table because the layer rows, when present, go between the two. The
// first row here is the group's 49th name with the layer rows and its 46th without them.
const BuiltinEntry kParticleEmitterFunctions[] = {
    // Particles and emitters.
    {"part_particles_create", nullptr, 5, 1},
    {"part_particles_create_color", nullptr, 6, 1},
    {"part_particles_create_colour", nullptr, 6, 1},
    {"part_particles_clear", nullptr, 1, 1},
    {"part_particles_count", nullptr, 1, 1},
    {"part_emitter_create", nullptr, 1, 1},
    {"part_emitter_destroy", nullptr, 2, 1},
    {"part_emitter_destroy_all", nullptr, 1, 1},
    {"part_emitter_exists", nullptr, 2, 1},
    {"part_emitter_clear", nullptr, 2, 1},
    {"part_emitter_region", nullptr, 8, 1},
    {"part_emitter_burst", nullptr, 4, 1},
    {"part_emitter_stream", nullptr, 4, 1},
    // Effects.
    {"effect_create_below", nullptr, 5, 1},
    {"effect_create_above", nullptr, 5, 1},
    {"effect_clear", nullptr, 0, 1},
};
// Counts all three tables, 45 + 3 + 16 = 64, which is the total for the newer format. The older
// format registers 61 names.
static_assert(std::size(kParticleFunctions) + std::size(kParticleLayerFunctions) + std::size(kParticleEmitterFunctions) ==
                  64,
              "the particle group has 64 names");

}  // namespace

// Registers the rows in table order. The flag decides more than whether three names exist: it also
// moves the emitter and effect names, and whatever is registered after this group, by three
// positions. It therefore has to match the format of the loaded data, or ids counted by position
// would point at the wrong names.
void InitParticleFunctions(bool newerFormat)
{
    Function_AddTable(kParticleFunctions);
    // Has to stay between the other two calls; adding the layer rows last would give the emitter
    // names the same positions in both formats.
    if (newerFormat) Function_AddTable(kParticleLayerFunctions);
    Function_AddTable(kParticleEmitterFunctions);
}
