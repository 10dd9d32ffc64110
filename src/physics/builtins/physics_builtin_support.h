// What the physics built-ins share: their result, their reports, the world
// of the current room and the instance arguments.
#pragma once
#include <cstdint>

#include "value/abi/builtin_result.h"
#include "value/abi/builtin.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue_convert.h"

class CInstance;
class CPhysicsWorld;
class CPhysicsObject;

namespace physics_builtins {

inline void SetReal(RValue& result, double d) { Result_SetNumber(result, d); }
// A non-fatal report; the built-in then returns.
inline void Report(const char* text) { Error_Show_Action(text, false); }

constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoWorldPause = "physics_pause_enable() The current room does not have a physics world representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
constexpr const char* kNoWorldToBind = "Cannot bind a fixture if no physics world exists for the current room";
constexpr const char* kBadPoint =
    "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";
constexpr const char* kNoJoint = "A joint does not exist";

// The current room's world, or null after the "no world" report.
CPhysicsWorld* WorldOrReport(const char* message = kNoWorld);
// Self's body record, or null after the "no body" report.
CPhysicsObject* SelfBodyOrReport(CInstance* self);
// An instance argument as the joint built-ins read it: -1 self, -2 other,
// 100000 and above an instance id, otherwise the first instance of that
// object; null when there is none.
CInstance* PhysicsFindInstance(int32_t argument, CInstance* self, CInstance* other);

}  // namespace physics_builtins

// The physics built-ins, registered in their fixed order (the "Physics.."
// group of the start-up registration).
void InitPhysicsFunctions();

// The routines of the joint and particle families (joint_functions.cpp,
// particle_functions.cpp), listed in the registration table.
#define PHYSICS_ROUTINE(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
PHYSICS_ROUTINE(F_PhysicsJointDistanceCreate);
PHYSICS_ROUTINE(F_PhysicsJointRopeCreate);
PHYSICS_ROUTINE(F_PhysicsJointRevoluteCreate);
PHYSICS_ROUTINE(F_PhysicsJointPrismaticCreate);
PHYSICS_ROUTINE(F_PhysicsJointPulleyCreate);
PHYSICS_ROUTINE(F_PhysicsJointWheelCreate);
PHYSICS_ROUTINE(F_PhysicsJointGearCreate);
PHYSICS_ROUTINE(F_PhysicsJointWeldCreate);
PHYSICS_ROUTINE(F_PhysicsJointFrictionCreate);
PHYSICS_ROUTINE(F_PhysicsJointEnableMotor);
PHYSICS_ROUTINE(F_PhysicsJointGetValue);
PHYSICS_ROUTINE(F_PhysicsJointSetValue);
PHYSICS_ROUTINE(F_PhysicsJointDelete);

PHYSICS_ROUTINE(F_PhysicsParticleCreate);
PHYSICS_ROUTINE(F_PhysicsParticleDelete);
PHYSICS_ROUTINE(F_PhysicsParticleDeleteRegionCircle);
PHYSICS_ROUTINE(F_PhysicsParticleDeleteRegionBox);
PHYSICS_ROUTINE(F_PhysicsParticleDeleteRegionPoly);
PHYSICS_ROUTINE(F_PhysicsParticleSetFlags);
PHYSICS_ROUTINE(F_PhysicsParticleSetCategoryFlags);
PHYSICS_ROUTINE(F_PhysicsParticleDraw);
PHYSICS_ROUTINE(F_PhysicsParticleDrawExt);
PHYSICS_ROUTINE(F_PhysicsParticleCount);
PHYSICS_ROUTINE(F_PhysicsParticleGetData);
PHYSICS_ROUTINE(F_PhysicsParticleGetDataParticle);
PHYSICS_ROUTINE(F_PhysicsParticleGroupBegin);
PHYSICS_ROUTINE(F_PhysicsParticleGroupCircle);
PHYSICS_ROUTINE(F_PhysicsParticleGroupBox);
PHYSICS_ROUTINE(F_PhysicsParticleGroupPolygon);
PHYSICS_ROUTINE(F_PhysicsParticleGroupAddPoint);
PHYSICS_ROUTINE(F_PhysicsParticleGroupEnd);
PHYSICS_ROUTINE(F_PhysicsParticleGroupJoin);
PHYSICS_ROUTINE(F_PhysicsParticleGroupDelete);
PHYSICS_ROUTINE(F_PhysicsParticleGroupCount);
PHYSICS_ROUTINE(F_PhysicsParticleGroupGetData);
PHYSICS_ROUTINE(F_PhysicsParticleGroupGetMass);
PHYSICS_ROUTINE(F_PhysicsParticleGroupGetInertia);
PHYSICS_ROUTINE(F_PhysicsParticleGroupGetCentreX);
PHYSICS_ROUTINE(F_PhysicsParticleGroupGetCentreY);
PHYSICS_ROUTINE(F_PhysicsParticleGroupGetVelX);
PHYSICS_ROUTINE(F_PhysicsParticleGroupGetVelY);
PHYSICS_ROUTINE(F_PhysicsParticleGroupGetAngVel);
PHYSICS_ROUTINE(F_PhysicsParticleGroupGetX);
PHYSICS_ROUTINE(F_PhysicsParticleGroupGetY);
PHYSICS_ROUTINE(F_PhysicsParticleGroupGetAngle);
PHYSICS_ROUTINE(F_PhysicsParticleSetGroupFlags);
PHYSICS_ROUTINE(F_PhysicsParticleGetGroupFlags);
PHYSICS_ROUTINE(F_PhysicsParticleGetMaxCount);
PHYSICS_ROUTINE(F_PhysicsParticleGetRadius);
PHYSICS_ROUTINE(F_PhysicsParticleGetDensity);
PHYSICS_ROUTINE(F_PhysicsParticleGetDamping);
PHYSICS_ROUTINE(F_PhysicsParticleGetGravityScale);
PHYSICS_ROUTINE(F_PhysicsParticleSetMaxCount);
PHYSICS_ROUTINE(F_PhysicsParticleSetRadius);
PHYSICS_ROUTINE(F_PhysicsParticleSetDensity);
PHYSICS_ROUTINE(F_PhysicsParticleSetDamping);
PHYSICS_ROUTINE(F_PhysicsParticleSetGravityScale);
#undef PHYSICS_ROUTINE
