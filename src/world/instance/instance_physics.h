// The fixture an instance's physics body is made from: the object's shape
// placed and scaled like the instance, and its fixture settings. The physics
// world binds it to the instance (InstanceLinks::bindPhysicsFixture).
#pragma once
#include <cstdint>

enum PhysicsFixtureShape : int32_t {
    PHYSICS_SHAPE_NONE = -1,
    PHYSICS_SHAPE_CIRCLE = 0,
    PHYSICS_SHAPE_POLYGON = 1,
};

struct PhysicsFixtureDesc {
    PhysicsFixtureShape shape;
    int32_t pointCount;  // polygon points, in metres: x, y pairs
    const float* points; // valid during the bind call only
    float radius;                                  // circle, in metres
    float offsetX, offsetY;                        // in pixels
    float linearDamping, angularDamping;
    bool sensor;
    int32_t collisionGroup;
    float density, restitution, friction;
    bool awake;
    bool kinematic;
};
