/*
 * Connects the physics world to rooms, instances and the frame step. Two link functions fill
 * tables of callbacks through which worlds are created, copied and destroyed, fixtures bound and
 * bodies removed. Stepping and binding use whichever world Physics_CurrentWorld returns and do
 * nothing without one. Object settings and room scales that cannot be used are replaced by
 * defaults and logged, so the room or instance still gets its physics.
 */
#include "physics/physics_runtime.h"

#include <cmath>

#include "foundation/console.h"
#include "foundation/timing.h"
#include "physics/builtins/physics_variables.h"
#include "physics/physics_assert.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "room/room.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/instance/instance_links.h"
#include "world/instance/instance_physics.h"
#include "world/object/object.h"

namespace {

// Room data with a scale the world cannot divide by still gets a world.
constexpr float kDefaultPixelToMetres = 0.1f;

bool WorldPresent() { return Physics_CurrentWorld() != nullptr; }

float PixelToMetre() {
    const CPhysicsWorld* world = Physics_CurrentWorld();
    // Without a world the factor is 1, so values multiplied by it stay as they are.
    return world != nullptr ? world->m_pixelToMetres : 1.0f;
}

// A value of the object's physics settings, or the default when the data
// holds one the library cannot take.
float Setting(float value, float fallback, bool nonNegative, bool* bad) {
    if (PhysicsValueOk(value) && (!nonNegative || value >= 0.0f)) return value;
    *bad = true;
    return fallback;
}

void* BindObjectFixture(CInstance* instance, const PhysicsFixtureDesc* desc) {
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr || desc == nullptr) return nullptr;
    CPhysicsFixture* fixture = PhysicsFixture_Create();
    // Shared by the checks below, so however many settings are bad, only one message is printed.
    bool bad = false;
    if (desc->shape == PHYSICS_SHAPE_CIRCLE) {
        if (!fixture->SetCircleShape(desc->radius)) bad = true;
    } else if (desc->shape == PHYSICS_SHAPE_POLYGON) {
        fixture->SetPolygonShape();
        for (int32_t i = 0; i < desc->pointCount; ++i) {
            // Points are stored as x, y pairs, so point 1 is points[2] and points[3]. The first
            // one refused ends the loop without setting bad.
            if (!fixture->AddPoint(desc->points[2 * i], desc->points[2 * i + 1])) break;
        }
    }
    fixture->m_linearDamping = Setting(desc->linearDamping, 0.0f, true, &bad);
    fixture->m_angularDamping = Setting(desc->angularDamping, 0.0f, true, &bad);
    fixture->m_def.isSensor = desc->sensor;
    fixture->m_def.filter.groupIndex = static_cast<int16_t>(desc->collisionGroup);
    fixture->m_def.density = Setting(desc->density, 0.0f, true, &bad);
    // Restitution and friction may be negative, unlike damping and density.
    fixture->m_def.restitution = Setting(desc->restitution, 0.0f, false, &bad);
    fixture->m_def.friction = Setting(desc->friction, 0.2f, false, &bad);
    fixture->m_awake = desc->awake;
    fixture->m_kinematic = desc->kinematic;
    if (bad) {
        const CObject* object = instance->m_pObject;
        DebugConsole->Output("Physics settings of object %s hold values the physics world cannot take\n",
                             object != nullptr && object->m_pName != nullptr ? object->m_pName : "");
    }
    world->BindFixture(fixture, instance, desc->offsetX, desc->offsetY);
    // The fixture exists only to carry the settings into BindFixture, so it is deleted here; what
    // the caller gets is the instance's body.
    PhysicsFixture_Delete(fixture->m_id);
    return instance->m_pPhysicsBody;
}

void DestroyInstanceBody(CInstance* instance) {
    delete Physics_BodyOf(instance);
    // The record is gone after the delete, so the instance must not keep pointing at it.
    instance->m_pPhysicsBody = nullptr;
}

CPhysicsWorld* CopyWorld(const CPhysicsWorld* source) { return new CPhysicsWorld(*source); }

void DestroyWorld(CPhysicsWorld* world) { delete world; }

}  // namespace

bool Physics_StepCurrentRoom(bool anyPath) {
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) return false;
    world->Update(Physics_FrameRate(), anyPath);
    return true;
}

int32_t Physics_FrameRate() {
    if (g_NewRuntime) {
        const double fps = Timing_GetFPS(&g_GameTimer);
        // The bounds keep the cast within int32_t and turn NaN into 0: 59.94 gives 59, while 3.0e9
        // gives 0.
        return fps > 0.0 && fps < 2.0e9 ? static_cast<int32_t>(fps) : 0;
    }
    return g_pCurrentRoom != nullptr ? g_pCurrentRoom->m_speed : 0;
}

CPhysicsWorld* Physics_CreateRoomWorld(int32_t updateSpeed, float pixelToMetres, float gravityX, float gravityY) {
    // The negated comparison catches NaN as well as 0 and negative scales. The message has to come
    // before the assignment, or it would show the default as the rejected value.
    if (!(pixelToMetres > 0.0f) || !PhysicsValueOk(pixelToMetres)) {
        DebugConsole->Output("Room physics scale %g is not usable; the world uses %g metres per pixel\n",
                             static_cast<double>(pixelToMetres), static_cast<double>(kDefaultPixelToMetres));
        pixelToMetres = kDefaultPixelToMetres;
    }
    auto* world = new CPhysicsWorld(updateSpeed, pixelToMetres);
    world->SetGravity(gravityX, gravityY);
    return world;
}

void Physics_Install() { PhysicsVariables_Install(); }

void Physics_LinkInstances(InstanceLinks& links) {
    links.physicsWorldPresent = WorldPresent;
    links.physicsPixelToMetre = PixelToMetre;
    links.bindPhysicsFixture = BindObjectFixture;
    links.destroyPhysicsBody = DestroyInstanceBody;
}

// Filled by position, so the functions must stay in the order of the fields of RoomPhysicsLinks.
void Physics_LinkRooms(RoomPhysicsLinks& links) { links = {Physics_CreateRoomWorld, CopyWorld, DestroyWorld}; }

void Physics_Shutdown() {
    // Clears only the joint and fixture records; worlds are freed separately, through the destroy
    // callback given to the rooms.
    PhysicsJoint_DeleteAll();
    PhysicsFixture_DeleteAll();
}
