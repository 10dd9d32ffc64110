// What a particle and a particle group are made from. Flag words use the bit
// values games know from the engine's original particle library.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

enum ParticleFlag : uint32_t {
    PARTICLE_WATER = 0,
    PARTICLE_ZOMBIE = 1u << 1,
    PARTICLE_WALL = 1u << 2,
    PARTICLE_SPRING = 1u << 3,
    PARTICLE_ELASTIC = 1u << 4,
    PARTICLE_VISCOUS = 1u << 5,
    PARTICLE_POWDER = 1u << 6,
    PARTICLE_TENSILE = 1u << 7,
    PARTICLE_COLOUR_MIXING = 1u << 8,
    PARTICLE_DESTRUCTION_LISTENER = 1u << 9,
};

enum ParticleGroupFlag : uint32_t {
    PARTICLE_GROUP_SOLID = 1u << 0,
    PARTICLE_GROUP_RIGID = 1u << 1,
    PARTICLE_GROUP_CAN_BE_EMPTY = 1u << 2,
};

struct ParticleColour {
    uint8_t r, g, b, a;
};

struct ParticleDef {
    uint32_t flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    b2Vec2 velocity{0.0f, 0.0f};
    ParticleColour colour{0, 0, 0, 0};
    int64_t userData = 0;
};

// The group under construction: settings, then one shape in group
// coordinates (the group's position and angle place it).
struct ParticleGroupDef {
    enum class Shape : int32_t { None, Circle, Polygon };

    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;  // radians
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;  // radians per second
    ParticleColour colour{0, 0, 0, 0};
    float strength = 1.0f;
    bool destroyAutomatically = true;
    int64_t userData = 0;
    Shape shape = Shape::None;
    float radius = 0.0f;          // circle
    std::vector<b2Vec2> points;   // polygon, at most 8
    // Points are added only to a polygon begun empty (not to a box).
    bool acceptsPoints = false;
};

// The colour bytes of an engine colour (red in the low byte) and an alpha:
// the alpha byte is the low eight bits of alpha x 255 truncated, so values
// outside 0..1 wrap.
inline ParticleColour ParticleColourFrom(int32_t colour, float alpha) {
    const auto c = static_cast<uint32_t>(colour);
    const double a = static_cast<double>(alpha) * 255.0;
    // Out-of-range values wrap through a 64-bit integer, not undefined casts.
    const int64_t truncated = (a > -9.2e18 && a < 9.2e18) ? static_cast<int64_t>(a) : 0;
    return ParticleColour{static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                          static_cast<uint8_t>((c >> 16) & 0xFF), static_cast<uint8_t>(truncated & 0xFF)};
}
