// The joint built-ins: nine create built-ins (two instances, then the
// kind's values in room pixels and degrees), motor switching, values by id
// and deletion.
#include <cstdio>

#include "physics/builtins/physics_builtin_support.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "world/instance/instance.h"

using namespace physics_builtins;

namespace {

// Turns script arguments into calls on the current physics world and hands joint ids back as
// reals. A create built-in sets its result to -1, resolves both instances to bodies, converts
// lengths with the world's pixel scale and angles to radians, and overwrites the result with what
// the world returns. The helpers report a problem and signal the built-in to stop, so an early
// return leaves the preset result. The remaining built-ins work from a joint id, which
// CPhysicsJoint::Find or the world resolves.
constexpr float kDegreesToRadians = 0.017453292f;

// The two bodies of a create built-in and the world, after the checks and
// reports in their order; false when the built-in must stop.
struct JointBodies {
    CPhysicsObject* a;
    CPhysicsObject* b;
    // May still be null after ResolveBodies returned true, so WorldPresent has to pass before it
    // is dereferenced.
    CPhysicsWorld* world;
};

// On failure it reports the id that was looked for and leaves *out null.
bool FindInstance(int32_t argument, CInstance* self, CInstance* other, CInstance** out) {
    *out = PhysicsFindInstance(argument, self, other);
    if (*out != nullptr) return true;
    char text[256];
    snprintf(text, sizeof text, "Unable to find instance: %d", argument);
    Report(text);
    return false;
}

// Stops at the first missing instance, so one call reports at most one problem. The name is used
// only in the message about a missing body.
bool ResolveBodies(const char* name, CInstance* self, CInstance* other, RValue* args, JointBodies* out) {
    CInstance* first = nullptr;
    CInstance* second = nullptr;
    if (!FindInstance(ZRGetInt32(args, 0), self, other, &first)) return false;
    if (!FindInstance(ZRGetInt32(args, 1), self, other, &second)) return false;
    out->a = Physics_BodyOf(first);
    out->b = Physics_BodyOf(second);
    out->world = Physics_CurrentWorld();
    if (out->a == nullptr || out->b == nullptr) {
        // Without a world the missing world is reported in place of the missing body, so the
        // script sees the more basic problem.
        if (out->world == nullptr) {
            Report(kNoWorld);
        } else {
            char text[256];
            snprintf(text, sizeof text, "%s: An instance does not have an associated physics representation", name);
            Report(text);
        }
        return false;
    }
    return true;
}

// Kept apart from ResolveBodies because the gear built-in has to check its two joints in between.
bool WorldPresent(const JointBodies& j) {
    if (j.world != nullptr) return true;
    Report(kNoWorld);
    return false;
}

// Reads two consecutive arguments, i and i + 1, as a room position. With a scale of 0.1, (64, 32)
// becomes (6.4, 3.2).
b2Vec2 Scaled(RValue* args, int i, float s) { return b2Vec2(ZRGetFloat(args, i) * s, ZRGetFloat(args, i + 1) * s); }
// For pairs that are not room positions, such as axis directions and body-local anchors, which the
// pixel scale would distort.
b2Vec2 Plain(RValue* args, int i) { return b2Vec2(ZRGetFloat(args, i), ZRGetFloat(args, i + 1)); }

// Returns null after reporting, so callers only need to skip their work.
CPhysicsJoint* JointOrReport(RValue* args) {
    CPhysicsJoint* joint = CPhysicsJoint::Find(ZRGetInt32(args, 0));
    if (joint == nullptr) Report(kNoJoint);
    return joint;
}

}  // namespace

void F_PhysicsJointDistanceCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    // Set before the checks, so every early return leaves -1 as the sign that no joint was made.
    SetReal(result, -1.0);
    JointBodies j;
    // The || stops at the first failure, so WorldPresent adds no second report after ResolveBodies
    // has failed.
    if (!ResolveBodies("physics_joint_distance_create", self, other, args, &j) || !WorldPresent(j)) return;
    const float s = j.world->m_pixelToMetres;
    const b2Vec2 anchorA = Scaled(args, 2, s), anchorB = Scaled(args, 4, s);
    SetReal(result, j.world->CreateDistanceJoint(j.a, j.b, anchorA, anchorB, ZRGetBool(args, 6)));
}

void F_PhysicsJointRopeCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!ResolveBodies("physics_rope_distance_create", self, other, args, &j) || !WorldPresent(j)) return;
    const float s = j.world->m_pixelToMetres;
    const b2Vec2 anchorA = Scaled(args, 2, s), anchorB = Scaled(args, 4, s);
    // A length in pixels, so it is scaled like the anchors: 100 at a scale of 0.1 gives 10.
    const float maxLength = ZRGetFloat(args, 6) * s;
    SetReal(result, j.world->CreateRopeJoint(j.a, j.b, anchorA, anchorB, maxLength, ZRGetBool(args, 7)));
}

void F_PhysicsJointRevoluteCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!ResolveBodies("physics_joint_revolute_create", self, other, args, &j) || !WorldPresent(j)) return;
    const float s = j.world->m_pixelToMetres;
    const b2Vec2 anchor = Scaled(args, 2, s);
    // The limits are angles here, so they convert from degrees and not from pixels: 90 becomes
    // about 1.5708.
    const float lower = ZRGetFloat(args, 4) * kDegreesToRadians, upper = ZRGetFloat(args, 5) * kDegreesToRadians;
    const bool limit = ZRGetBool(args, 6);
    // Torque and speed are handed over as given, with no unit conversion.
    const float maxTorque = ZRGetFloat(args, 7), speed = ZRGetFloat(args, 8);
    const bool motor = ZRGetBool(args, 9), collide = ZRGetBool(args, 10);
    SetReal(result, j.world->CreateRevoluteJoint(j.a, j.b, anchor, lower, upper, limit, maxTorque, speed, motor, collide));
}

void F_PhysicsJointPrismaticCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!ResolveBodies("physics_joint_prismatic_create", self, other, args, &j) || !WorldPresent(j)) return;
    const float s = j.world->m_pixelToMetres;
    // The anchor is a place and gets scaled; the axis is a direction and does not.
    const b2Vec2 anchor = Scaled(args, 2, s), axis = Plain(args, 4);
    // This joint slides, so its limits are distances and take the pixel scale, unlike the angular
    // limits of the revolute joint.
    const float lower = ZRGetFloat(args, 6) * s, upper = ZRGetFloat(args, 7) * s;
    const bool limit = ZRGetBool(args, 8);
    const float maxForce = ZRGetFloat(args, 9), speed = ZRGetFloat(args, 10);
    const bool motor = ZRGetBool(args, 11), collide = ZRGetBool(args, 12);
    SetReal(result, j.world->CreatePrismaticJoint(j.a, j.b, anchor, axis, lower, upper, limit, maxForce, speed, motor,
                                                  collide));
}

void F_PhysicsJointPulleyCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!ResolveBodies("physics_joint_pulley_create", self, other, args, &j) || !WorldPresent(j)) return;
    const float s = j.world->m_pixelToMetres;
    // The ground anchors are room positions, so they are scaled, while the two body anchors that
    // follow are not.
    const b2Vec2 groundA = Scaled(args, 2, s), groundB = Scaled(args, 4, s);
    // The local anchors are metres in body axes.
    const b2Vec2 localA = Plain(args, 6), localB = Plain(args, 8);
    const float ratio = ZRGetFloat(args, 10);
    SetReal(result, j.world->CreatePulleyJoint(j.a, j.b, groundA, groundB, localA, localB, ratio, ZRGetBool(args, 11)));
}

void F_PhysicsJointWheelCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!ResolveBodies("physics_joint_wheel_create", self, other, args, &j) || !WorldPresent(j)) return;
    const float s = j.world->m_pixelToMetres;
    const b2Vec2 anchor = Scaled(args, 2, s), axis = Plain(args, 4);
    // The motor flag comes before torque and speed here, whereas the revolute and prismatic
    // built-ins take it after them; mind this when copying index numbers.
    const bool motor = ZRGetBool(args, 6);
    const float maxTorque = ZRGetFloat(args, 7), speed = ZRGetFloat(args, 8);
    const float frequency = ZRGetFloat(args, 9), damping = ZRGetFloat(args, 10);
    SetReal(result, j.world->CreateWheelJoint(j.a, j.b, anchor, axis, motor, maxTorque, speed, frequency, damping,
                                              ZRGetBool(args, 11)));
}

void F_PhysicsJointGearCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    SetReal(result, -1.0);
    JointBodies j;
    // The world is deliberately not tested yet: a missing joint is reported ahead of a missing
    // world.
    if (!ResolveBodies("physics_joint_gear_create", self, other, args, &j)) return;
    CPhysicsJoint* joint1 = CPhysicsJoint::Find(ZRGetInt32(args, 2));
    CPhysicsJoint* joint2 = CPhysicsJoint::Find(ZRGetInt32(args, 3));
    // Both joints are looked up before this test, so two bad ids still give a single report.
    if (joint1 == nullptr || joint2 == nullptr) {
        Report(kNoJoint);
        return;
    }
    if (!WorldPresent(j)) return;
    // The last argument is the ratio; unlike the other create built-ins, this one takes no closing
    // flag.
    SetReal(result, j.world->CreateGearJoint(j.a, j.b, joint1, joint2, ZRGetFloat(args, 4)));
}

void F_PhysicsJointWeldCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!ResolveBodies("physics_joint_weld_create", self, other, args, &j) || !WorldPresent(j)) return;
    const float s = j.world->m_pixelToMetres;
    const b2Vec2 anchor = Scaled(args, 2, s);
    // Degrees, like every other physics angle argument.
    const float reference = ZRGetFloat(args, 4) * kDegreesToRadians;
    // Frequency and damping are passed unchanged, since neither is a length or an angle.
    const float frequency = ZRGetFloat(args, 5), damping = ZRGetFloat(args, 6);
    SetReal(result, j.world->CreateWeldJoint(j.a, j.b, anchor, reference, frequency, damping, ZRGetBool(args, 7)));
}

void F_PhysicsJointFrictionCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    SetReal(result, -1.0);
    JointBodies j;
    if (!ResolveBodies("physics_joint_friction_create", self, other, args, &j) || !WorldPresent(j)) return;
    const float s = j.world->m_pixelToMetres;
    const b2Vec2 anchor = Scaled(args, 2, s);
    // Both limits go to the world unscaled; only the anchor is in pixels.
    const float maxForce = ZRGetFloat(args, 4), maxTorque = ZRGetFloat(args, 5);
    SetReal(result, j.world->CreateFrictionJoint(j.a, j.b, anchor, maxForce, maxTorque, ZRGetBool(args, 6)));
}

void F_PhysicsJointEnableMotor(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // With an unknown id the report is the only effect, and no result is written.
    if (CPhysicsJoint* joint = JointOrReport(args)) joint->EnableMotor(ZRGetBool(args, 1));
}

void F_PhysicsJointGetValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Covers an unknown id, so the script reads 0 there, the same as for a value that really is 0.
    SetReal(result, 0.0);
    if (CPhysicsJoint* joint = JointOrReport(args)) SetReal(result, joint->GetValue(ZRGetInt32(args, 1)));
}

void F_PhysicsJointSetValue(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The second argument selects the value and the third is the new number, handed over without
    // any pixel or degree conversion here.
    if (CPhysicsJoint* joint = JointOrReport(args)) joint->SetValue(ZRGetInt32(args, 1), ZRGetFloat(args, 2));
}

void F_PhysicsJointDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The id is read before the world check but used only after it. No joint lookup happens here,
    // so handling an unknown id is left to DeleteJoint.
    const int32_t id = ZRGetInt32(args, 0);
    if (WorldOrReport() == nullptr) return;
    CPhysicsWorld::DeleteJoint(id);
}
