// The physics built-ins of the world, fixture descriptions, binding, bodies,
// forces, per-fixture properties, overlap testing and debug drawing, and the
// registration table of every physics built-in.
#include <cmath>

#include "foundation/timing.h"
#include "physics/builtins/physics_builtin_support.h"
#include "physics/physics_assert.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "room/room.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"
#include "world/object/object.h"

namespace physics_builtins {

// Script-callable routines for the physics world, fixture descriptions, bodies and overlap tests,
// plus the table that registers them along with the joint and particle routines. A script creates
// the world, which fixes the pixel to metre scale, fills in a fixture description by id and binds
// it to instances; forces and per-fixture properties then act on the body of self. Small helpers
// look up the world, fixture or body, report a missing one and return null, at which the routine
// stops. Lengths are multiplied by the world's scale on the way in, so shapes with sizes need the
// world first.
CPhysicsWorld* WorldOrReport(const char* message) {
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) Report(message);
    return world;
}

// Both the record and its Box2D body must exist, as a record can be there with a null m_pBody.
// Callers may therefore use m_pBody of a non-null result without testing it again.
CPhysicsObject* SelfBodyOrReport(CInstance* self) {
    CPhysicsObject* object = Physics_BodyOf(self);
    if (object == nullptr || object->m_pBody == nullptr) {
        Report(kNoBody);
        return nullptr;
    }
    return object;
}

// The order of the tests matters: -1 and -2 are taken out first, then instance ids, and other
// negatives such as -5 give null before Object_Get is reached. A number like 7 is an object index
// and yields the head of that object's instance list, or null if the list is empty.
CInstance* PhysicsFindInstance(int32_t argument, CInstance* self, CInstance* other) {
    if (argument == -1) return self;
    if (argument == -2) return other;
    if (argument >= INSTANCE_ID_BASE) return Instance_Find(argument);
    if (argument < 0) return nullptr;
    CObject* object = Object_Get(argument);
    if (object == nullptr || object->m_instances.m_pFirst == nullptr) return nullptr;
    return object->m_instances.m_pFirst->m_pItem;
}

}  // namespace physics_builtins

using namespace physics_builtins;

namespace {

// Scripts give angles in degrees and Box2D works in radians: 90 becomes about 1.5708.
constexpr float kDegreesToRadians = 0.01745329f;
// Beyond these a frame would take longer than any game can wait.
constexpr int32_t kUpdateSpeedLimit = 10000;
constexpr int32_t kIterationLimit = 1000;

// Calls fn for each selected instance, skipping marked and deactivated ones.
template <typename F>
void ForEachTarget(int32_t target, CInstance* self, CInstance* other, F fn) {
    CInstanceIterator it;
    it.Init(target, self, other, false);
    // The step to the next instance sits in the loop header, so the continue below still advances
    // the iterator. Moving it into the body after the skip would loop forever on a marked
    // instance.
    for (CInstance* i; (i = it.Current()) != nullptr; it.Next()) {
        if (i->i_marked || i->i_deactivated) continue;
        fn(i);
    }
}

// Reads the id from argument 0, so a built-in that uses this helper must take its fixture as the
// first argument.
CPhysicsFixture* FixtureOrReport(RValue* args) {
    CPhysicsFixture* fixture = PhysicsFixture_Find(ZRGetInt32(args, 0));
    if (fixture == nullptr) Report(kNoFixture);
    return fixture;
}

// --- World

void F_PhysicsWorldCreate(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The world is stored in the room, so without a current room there is nowhere to put one.
    if (g_pCurrentRoom == nullptr) {
        Report(kNoRoom);
        return;
    }
    const float scale = ZRGetFloat(args, 0);
    // The test is negated so that NaN, which fails any comparison, is refused too. A zero scale
    // must not get through, because drawing and the particle getters divide by it.
    if (!(scale > 0.0f) || !PhysicsValueOk(scale)) {
        PhysicsRefuse(L"pixelToMetres > 0");
        return;
    }
    // The step rate starts from the room's speed; the newer runtime replaces it with the game
    // timer's rate.
    int32_t rate = g_pCurrentRoom->m_speed;
    if (g_NewRuntime) {
        const double fps = Timing_GetFPS(&g_GameTimer);
        // Casting a double outside the int32 range is undefined, so the value is bounded first,
        // with 2.0e9 just under the largest int32. NaN fails both tests and gives 0, while 59.94
        // is cut to 59.
        rate = fps > 0.0 && fps < 2.0e9 ? static_cast<int32_t>(fps) : 0;
    }
    // A reference to the room's own pointer, so that the assignment at the end stores the new
    // world in the room.
    CPhysicsWorld*& world = g_pCurrentRoom->m_pPhysicsWorld;
    // A second call keeps the existing world and what is in it. It changes the scale and the rate
    // alone, so lengths already converted keep the metres they were given under the old scale.
    if (world != nullptr) {
        world->m_pixelToMetres = scale;
        world->m_updateSpeed = rate;
        return;
    }
    world = new CPhysicsWorld(rate, scale);
}

void F_PhysicsWorldGravity(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (g_pCurrentRoom == nullptr) {
        Report(kNoRoom);
        return;
    }
    // The two components go to the world as given, without the pixel scale.
    if (CPhysicsWorld* world = WorldOrReport()) world->SetGravity(ZRGetFloat(args, 0), ZRGetFloat(args, 1));
}

void F_PhysicsWorldUpdateSpeed(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (g_pCurrentRoom == nullptr) {
        Report(kNoRoom);
        return;
    }
    CPhysicsWorld* world = WorldOrReport();
    if (world == nullptr) return;
    const int32_t speed = ZRGetInt32(args, 0);
    // The limit itself is accepted: 10000 passes and 10001 is refused. A refused value leaves the
    // previous speed in place.
    if (speed > kUpdateSpeedLimit) {
        PhysicsRefuse(L"update speed <= 10000");
        return;
    }
    world->m_updateSpeed = speed;
}

void F_PhysicsWorldUpdateIterations(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (g_pCurrentRoom == nullptr) {
        Report(kNoRoom);
        return;
    }
    CPhysicsWorld* world = WorldOrReport();
    if (world == nullptr) return;
    const int32_t iterations = ZRGetInt32(args, 0);
    // Works like the speed limit: 1000 is still taken, and a refusal keeps the old count.
    if (iterations > kIterationLimit) {
        PhysicsRefuse(L"iterations <= 1000");
        return;
    }
    // The value is stored in the world, so it is lost with that world and has to be set again for
    // another room's.
    world->m_iterations = iterations;
}

void F_PhysicsWorldDrawDebug(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsWorld* world = WorldOrReport()) world->DrawDebug(ZRGetUint32(args, 0));
}

void F_PhysicsPauseEnable(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Uses its own message because the text names the built-in. The flag belongs to this room's
    // world, so other rooms' worlds are not paused by it.
    if (CPhysicsWorld* world = WorldOrReport(kNoWorldPause)) world->m_paused = ZRGetBool(args, 0);
}

// --- Fixture descriptions

void F_PhysicsFixtureCreate(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The script receives the id, not the pointer, and passes it to the other fixture calls. The
    // new description is used without a test, so PhysicsFixture_Create must not return null.
    SetReal(result, PhysicsFixture_Create()->m_id);
}

void F_PhysicsFixtureSetKinematic(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Takes no on/off argument: the call sets the flag, and no routine here clears it again.
    if (CPhysicsFixture* f = FixtureOrReport(args)) f->m_kinematic = true;
}

void F_PhysicsFixtureSetAwake(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // This is kept beside m_def and not in it, because in Box2D being awake is a property of the
    // body, not of the fixture.
    if (CPhysicsFixture* f = FixtureOrReport(args)) f->m_awake = ZRGetBool(args, 1);
}

// A property the library would refuse is not taken.
void SetFixtureValue(RValue* args, float b2FixtureDef::*field, bool nonNegative) {
    // One body serves several setters: the pointer to member says which b2FixtureDef field to
    // write, so the checks stand in one place.
    CPhysicsFixture* f = FixtureOrReport(args);
    if (f == nullptr) return;
    const float v = ZRGetFloat(args, 1);
    // The lower bound applies just where the caller asks for it, which is for density. Writing it
    // as !(v >= 0.0f) also turns NaN away.
    if (!PhysicsValueOk(v) || (nonNegative && !(v >= 0.0f))) {
        PhysicsRefuse(L"b2IsValid(value) && value >= 0.0f");
        return;
    }
    // Reached by an accepted value alone, so a refused one leaves the description as it was.
    f->m_def.*field = v;
}

void F_PhysicsFixtureSetDensity(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Density passes true because a negative one would lead to a negative mass.
    SetFixtureValue(args, &b2FixtureDef::density, true);
}

void F_PhysicsFixtureSetRestitution(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Restitution passes false, so the lower bound is not applied to it.
    SetFixtureValue(args, &b2FixtureDef::restitution, false);
}

void F_PhysicsFixtureSetFriction(RValue&, CInstance*, CInstance*, int, RValue* args) {
    SetFixtureValue(args, &b2FixtureDef::friction, false);
}

void F_PhysicsFixtureSetCollisionGroup(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsFixture* f = FixtureOrReport(args)) {
        // Box2D's group index is a signed 16-bit number, so the low 16 bits are kept and reread as
        // signed: -1 stays -1, 65535 also becomes -1, and 40000 becomes -25536. The sign matters,
        // as Box2D lets fixtures of the same positive group collide and keeps those of the same
        // negative group apart.
        f->m_def.filter.groupIndex = static_cast<int16_t>(static_cast<uint16_t>(ZRGetInt32(args, 1) & 0xFFFF));
    }
}

void F_PhysicsFixtureSetSensor(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsFixture* f = FixtureOrReport(args)) f->m_def.isSensor = ZRGetBool(args, 1);
}

// Counterpart of SetFixtureValue for the two damping values. They are members of CPhysicsFixture
// itself, since Box2D's b2FixtureDef has no damping; it is a property of the body.
void SetDamping(RValue* args, float CPhysicsFixture::*field) {
    CPhysicsFixture* f = FixtureOrReport(args);
    if (f == nullptr) return;
    const float v = ZRGetFloat(args, 1);
    if (!(v >= 0.0f) || !PhysicsValueOk(v)) {
        PhysicsRefuse(L"b2IsValid(damping) && damping >= 0.0f");
        return;
    }
    f->*field = v;
}

void F_PhysicsFixtureSetLinearDamping(RValue&, CInstance*, CInstance*, int, RValue* args) {
    SetDamping(args, &CPhysicsFixture::m_linearDamping);
}

void F_PhysicsFixtureSetAngularDamping(RValue&, CInstance*, CInstance*, int, RValue* args) {
    SetDamping(args, &CPhysicsFixture::m_angularDamping);
}

void F_PhysicsFixtureSetCircleShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The fixture is looked up before the world, so when both are missing just the fixture is
    // reported.
    CPhysicsFixture* f = FixtureOrReport(args);
    if (f == nullptr) return;
    CPhysicsWorld* world = WorldOrReport();
    if (world == nullptr) return;
    // The radius is converted with the scale at the time of this call: at 0.1, 20 pixels become 2
    // metres. Changing the scale afterwards does not resize the shape.
    f->SetCircleShape(ZRGetFloat(args, 1) * world->m_pixelToMetres);
}

void F_PhysicsFixtureSetBoxShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CPhysicsFixture* f = FixtureOrReport(args);
    if (f == nullptr) return;
    CPhysicsWorld* world = WorldOrReport();
    if (world == nullptr) return;
    const float s = world->m_pixelToMetres;
    // Both sizes are converted with the same scale, which keeps the box's proportions.
    f->SetBoxShape(ZRGetFloat(args, 1) * s, ZRGetFloat(args, 2) * s);
}

void F_PhysicsFixtureSetEdgeShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CPhysicsFixture* f = FixtureOrReport(args);
    if (f == nullptr) return;
    CPhysicsWorld* world = WorldOrReport();
    if (world == nullptr) return;
    const float s = world->m_pixelToMetres;
    // The four numbers are two x, y pairs, one for each end of the edge, and all are lengths that
    // need the scale.
    f->SetEdgeShape(ZRGetFloat(args, 1) * s, ZRGetFloat(args, 2) * s, ZRGetFloat(args, 3) * s,
                    ZRGetFloat(args, 4) * s);
}

void F_PhysicsFixtureSetPolygonShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // No lengths are involved, so this works before a world exists. The points that follow through
    // physics_fixture_add_point do need one.
    if (CPhysicsFixture* f = FixtureOrReport(args)) f->SetPolygonShape();
}

void F_PhysicsFixtureSetChainShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Argument 1 is a yes or no handed to the chain shape; as with the polygon, the points come in
    // later calls.
    if (CPhysicsFixture* f = FixtureOrReport(args)) f->SetChainShape(ZRGetBool(args, 1));
}

void F_PhysicsFixtureAddPoint(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CPhysicsFixture* f = FixtureOrReport(args);
    if (f == nullptr) return;
    CPhysicsWorld* world = WorldOrReport();
    if (world == nullptr) return;
    const float s = world->m_pixelToMetres;
    // AddPoint decides whether the point is acceptable, and a false answer is turned into a
    // report. Since points arrive one at a time, the script hears of a bad one at the call that
    // supplied it.
    if (!f->AddPoint(ZRGetFloat(args, 1) * s, ZRGetFloat(args, 2) * s)) Report(kBadPoint);
}

void F_PhysicsFixtureDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The id is passed on without FixtureOrReport, so this routine makes no report of its own for
    // an unknown one.
    PhysicsFixture_Delete(ZRGetInt32(args, 0));
}

// --- Binding

int32_t PhysicsFixtureBindCore(CInstance* self, CInstance* other, int32_t fixtureId, int32_t target, float offsetX,
                               float offsetY) {
    // Shared by both bind built-ins. The fixture and the world are checked once, before the loop,
    // so a missing one gives a single report however many instances are selected.
    CPhysicsFixture* fixture = PhysicsFixture_Find(fixtureId);
    if (fixture == nullptr) {
        Report(kNoFixture);
        return -1;
    }
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) {
        Report(kNoWorldToBind);
        return -1;
    }
    // Stays -1 if no instance is selected. Otherwise each bind overwrites it, so with three
    // instances the script gets the value from the third.
    int32_t result = -1;
    // The keyword other names the caller's real other instance.
    ForEachTarget(target, self, other,
                  [&](CInstance* i) { result = world->BindFixture(fixture, i, offsetX, offsetY); });
    return result;
}

void F_PhysicsFixtureBind(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    // The plain bind is the extended one with both offsets at 0.
    SetReal(result, PhysicsFixtureBindCore(self, other, ZRGetInt32(args, 0), ZRGetInt32(args, 1), 0.0f, 0.0f));
}

void F_PhysicsFixtureBindExt(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    // The offsets are passed on as the script gave them; no scale is applied at this level.
    SetReal(result, PhysicsFixtureBindCore(self, other, ZRGetInt32(args, 0), ZRGetInt32(args, 1), ZRGetFloat(args, 2),
                                           ZRGetFloat(args, 3)));
}

void F_PhysicsRemoveFixture(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    // Remains -1 without a world, and also when no selected instance has a body.
    SetReal(result, -1.0);
    const int32_t target = ZRGetInt32(args, 0);
    const int32_t id = ZRGetInt32(args, 1);
    if (Physics_CurrentWorld() == nullptr) {
        Report(kNoWorldToBind);
        return;
    }
    ForEachTarget(target, self, other, [&](CInstance* i) {
        CPhysicsObject* object = Physics_BodyOf(i);
        // Returning from the lambda skips this one instance, and the loop goes on with the next.
        if (object == nullptr || object->m_pBody == nullptr) return;
        // The last instance with a body decides the result: if the first of two loses its fixture
        // and the second does not have it, the script gets 0.
        SetReal(result, object->RemoveFixture(id) ? 1.0 : 0.0);
    });
}

// --- Bodies and forces

// The body and, where asked, the world; reports the first that is missing.
CPhysicsObject* BodyAndWorld(CInstance* self, bool needsWorld, float* scale) {
    // On a null result from this check the scale has not been written, so callers may read it
    // after a non-null return and not before.
    CPhysicsObject* object = SelfBodyOrReport(self);
    if (object == nullptr) return nullptr;
    *scale = 1.0f;
    // Without a world the scale stays 1, which leaves a length unchanged when multiplied.
    if (!needsWorld) return object;
    CPhysicsWorld* world = WorldOrReport();
    if (world == nullptr) return nullptr;
    *scale = world->m_pixelToMetres;
    return object;
}

// Reads two neighbouring arguments, i and i + 1, as one vector. The default scale of 1 is for
// vectors that are not lengths, such as forces.
b2Vec2 ArgVec(RValue* args, int i, float scale = 1.0f) {
    return b2Vec2(ZRGetFloat(args, i) * scale, ZRGetFloat(args, i + 1) * scale);
}

void F_PhysicsApplyForce(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    // Left unset on purpose of speed or style does not matter here: BodyAndWorld fills it before a
    // non-null return, and it is read in that branch alone.
    float s;
    // The first pair is a point and is scaled to metres; the second is the force and is not. At a
    // scale of 0.1, arguments 100, 50, 0, 10 give the point (10, 5) and the force (0, 10).
    if (CPhysicsObject* o = BodyAndWorld(self, true, &s)) o->ApplyForce(ArgVec(args, 0, s), ArgVec(args, 2));
}

void F_PhysicsApplyImpulse(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    float s;
    // Reads its arguments as physics_apply_force does, but the second pair is an impulse, which
    // Box2D applies to the velocity at once instead of over a step.
    if (CPhysicsObject* o = BodyAndWorld(self, true, &s)) o->ApplyImpulse(ArgVec(args, 0, s), ArgVec(args, 2));
}

void F_PhysicsApplyLocalForce(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    float s;
    // The scaling matches the non-local call; turning the local values into world ones is left to
    // ApplyLocalForce.
    if (CPhysicsObject* o = BodyAndWorld(self, true, &s)) o->ApplyLocalForce(ArgVec(args, 0, s), ArgVec(args, 2));
}

void F_PhysicsApplyLocalImpulse(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    float s;
    if (CPhysicsObject* o = BodyAndWorld(self, true, &s)) o->ApplyLocalImpulse(ArgVec(args, 0, s), ArgVec(args, 2));
}

void F_PhysicsApplyTorque(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    float s;
    // A torque has no position and no scaled length here, so a body is enough and no world is
    // asked for.
    if (CPhysicsObject* o = BodyAndWorld(self, false, &s)) o->ApplyTorque(ZRGetFloat(args, 0));
}

void F_PhysicsApplyAngularImpulse(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    float s;
    // Asks for a world as well as a body, so without one it reports and applies nothing, although
    // the impulse itself is not scaled.
    if (CPhysicsObject* o = BodyAndWorld(self, true, &s)) o->ApplyAngularImpulse(ZRGetFloat(args, 0));
}

void F_PhysicsMassProperties(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    float s;
    CPhysicsObject* o = BodyAndWorld(self, true, &s);
    if (o == nullptr) return;
    // The middle two arguments are lengths and take the scale; the first and last go through as
    // given.
    o->SetMassProperties(ZRGetFloat(args, 0), ZRGetFloat(args, 1) * s, ZRGetFloat(args, 2) * s, ZRGetFloat(args, 3));
}

// --- Per-fixture properties of self's body

template <float (CPhysicsObject::*Get)(int32_t) const>
void GetFixtureProperty(RValue& result, CInstance* self, RValue* args) {
    // Unlike the setter below, which gives 0, a getter without a body leaves -1.
    SetReal(result, -1.0);
    const int32_t id = ZRGetInt32(args, 0);
    // The getter is fixed at compile time by the template argument. The brackets around o->*Get
    // are needed, because a call binds more tightly than ->*.
    if (CPhysicsObject* o = SelfBodyOrReport(self)) SetReal(result, (o->*Get)(id));
}

template <void (CPhysicsObject::*Set)(int32_t, float)>
void SetFixtureProperty(RValue& result, CInstance* self, RValue* args) {
    // The result is 0 whether or not the body was found, so a script learns of a missing body from
    // the report and not from the value.
    SetReal(result, 0.0);
    const int32_t id = ZRGetInt32(args, 0);
    const float value = ZRGetFloat(args, 1);
    if (CPhysicsObject* o = SelfBodyOrReport(self)) (o->*Set)(id, value);
}

void F_PhysicsGetFriction(RValue& r, CInstance* self, CInstance*, int, RValue* args) {
    // Reads from the body of self, whereas the physics_fixture_set_ built-ins write to a
    // description that may not be bound yet.
    GetFixtureProperty<&CPhysicsObject::GetFriction>(r, self, args);
}
void F_PhysicsGetDensity(RValue& r, CInstance* self, CInstance*, int, RValue* args) {
    GetFixtureProperty<&CPhysicsObject::GetDensity>(r, self, args);
}
void F_PhysicsGetRestitution(RValue& r, CInstance* self, CInstance*, int, RValue* args) {
    GetFixtureProperty<&CPhysicsObject::GetRestitution>(r, self, args);
}
void F_PhysicsSetFriction(RValue& r, CInstance* self, CInstance*, int, RValue* args) {
    // Goes to the body's own fixture and leaves the description in the fixture table untouched.
    SetFixtureProperty<&CPhysicsObject::SetFriction>(r, self, args);
}
void F_PhysicsSetDensity(RValue& r, CInstance* self, CInstance*, int, RValue* args) {
    SetFixtureProperty<&CPhysicsObject::SetDensity>(r, self, args);
}
void F_PhysicsSetRestitution(RValue& r, CInstance* self, CInstance*, int, RValue* args) {
    SetFixtureProperty<&CPhysicsObject::SetRestitution>(r, self, args);
}

// --- Overlap and drawing

void F_PhysicsTestOverlap(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    // Set first, so a missing body or world reads as no overlap.
    SetReal(result, 0.0);
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1), angle = ZRGetFloat(args, 2);
    int32_t target = ZRGetInt32(args, 3);
    if (SelfBodyOrReport(self) == nullptr) return;
    // The script's -1 is replaced by the caller's own instance id before the iterator sees it.
    // This comes after the body check, so self is not read before that has passed.
    if (target == -1) target = self->i_id;
    CPhysicsWorld* world = WorldOrReport();
    if (world == nullptr) return;
    // The test position is converted once, outside the loop, since it is the same for all targets.
    const b2Vec2 at(x * world->m_pixelToMetres, y * world->m_pixelToMetres);
    bool found = false;
    ForEachTarget(target, self, other, [&](CInstance* i) {
        // Once a hit is found the remaining instances are still visited, but !found comes first
        // and spares them the costly overlap test.
        if (!found && world->TestOverlap(self, i, at, angle * kDegreesToRadians)) found = true;
    });
    if (found) SetReal(result, 1.0);
}

void F_PhysicsDrawDebug(RValue&, CInstance* self, CInstance*, int, RValue*) {
    CPhysicsWorld* world = WorldOrReport();
    if (world == nullptr) return;
    const CPhysicsObject* o = Physics_BodyOf(self);
    // An instance without a body is passed over silently, as there is nothing to draw; a missing
    // world is still reported above.
    if (o == nullptr || o->m_pBody == nullptr) return;
    // The inverse of the scale, in pixels per metre, because drawing goes from the simulation back
    // to the room: 0.1 gives 10, so 2 metres are drawn as 20 pixels.
    const float k = 1.0f / world->m_pixelToMetres;
    o->DrawFixtures(k);
    o->DrawJoints(k);
}

// An entry ties a script name to its routine. The routines read args by position without looking
// at the argument count, so the first number must cover the highest index read:
// physics_mass_properties reads args 0 to 3 and has 4. The order is fixed, so entries should not
// be moved around. Joint and particle routines live in their own sources and are reached through
// the declarations in the support header.
const BuiltinEntry kPhysicsFunctions[] = {
    {"physics_world_create", F_PhysicsWorldCreate, 1, 1},
    {"physics_world_gravity", F_PhysicsWorldGravity, 2, 1},
    {"physics_world_update_speed", F_PhysicsWorldUpdateSpeed, 1, 1},
    {"physics_world_update_iterations", F_PhysicsWorldUpdateIterations, 1, 1},
    {"physics_world_draw_debug", F_PhysicsWorldDrawDebug, 1, 1},
    {"physics_pause_enable", F_PhysicsPauseEnable, 1, 1},
    {"physics_fixture_create", F_PhysicsFixtureCreate, 0, 1},
    {"physics_fixture_set_kinematic", F_PhysicsFixtureSetKinematic, 1, 1},
    {"physics_fixture_set_awake", F_PhysicsFixtureSetAwake, 2, 1},
    {"physics_fixture_set_density", F_PhysicsFixtureSetDensity, 2, 1},
    {"physics_fixture_set_restitution", F_PhysicsFixtureSetRestitution, 2, 1},
    {"physics_fixture_set_friction", F_PhysicsFixtureSetFriction, 2, 1},
    {"physics_fixture_set_collision_group", F_PhysicsFixtureSetCollisionGroup, 2, 1},
    {"physics_fixture_set_sensor", F_PhysicsFixtureSetSensor, 2, 1},
    {"physics_fixture_set_linear_damping", F_PhysicsFixtureSetLinearDamping, 2, 1},
    {"physics_fixture_set_angular_damping", F_PhysicsFixtureSetAngularDamping, 2, 1},
    {"physics_fixture_set_circle_shape", F_PhysicsFixtureSetCircleShape, 2, 1},
    {"physics_fixture_set_box_shape", F_PhysicsFixtureSetBoxShape, 3, 1},
    {"physics_fixture_set_edge_shape", F_PhysicsFixtureSetEdgeShape, 5, 1},
    {"physics_fixture_set_polygon_shape", F_PhysicsFixtureSetPolygonShape, 1, 1},
    {"physics_fixture_set_chain_shape", F_PhysicsFixtureSetChainShape, 2, 1},
    {"physics_fixture_add_point", F_PhysicsFixtureAddPoint, 3, 1},
    {"physics_fixture_bind", F_PhysicsFixtureBind, 2, 1},
    {"physics_fixture_bind_ext", F_PhysicsFixtureBindExt, 4, 1},
    {"physics_fixture_delete", F_PhysicsFixtureDelete, 1, 1},
    {"physics_apply_force", F_PhysicsApplyForce, 4, 1},
    {"physics_apply_impulse", F_PhysicsApplyImpulse, 4, 1},
    {"physics_apply_angular_impulse", F_PhysicsApplyAngularImpulse, 1, 1},
    {"physics_apply_local_force", F_PhysicsApplyLocalForce, 4, 1},
    {"physics_apply_local_impulse", F_PhysicsApplyLocalImpulse, 4, 1},
    {"physics_apply_torque", F_PhysicsApplyTorque, 1, 1},
    {"physics_mass_properties", F_PhysicsMassProperties, 4, 1},
    {"physics_draw_debug", F_PhysicsDrawDebug, 0, 1},
    {"physics_test_overlap", F_PhysicsTestOverlap, 4, 1},
    {"physics_remove_fixture", F_PhysicsRemoveFixture, 2, 1},
    {"physics_get_friction", F_PhysicsGetFriction, 1, 1},
    {"physics_get_density", F_PhysicsGetDensity, 1, 1},
    {"physics_get_restitution", F_PhysicsGetRestitution, 1, 1},
    {"physics_set_friction", F_PhysicsSetFriction, 2, 1},
    {"physics_set_density", F_PhysicsSetDensity, 2, 1},
    {"physics_set_restitution", F_PhysicsSetRestitution, 2, 1},
    {"physics_joint_distance_create", F_PhysicsJointDistanceCreate, 7, 1},
    {"physics_joint_rope_create", F_PhysicsJointRopeCreate, 8, 1},
    {"physics_joint_revolute_create", F_PhysicsJointRevoluteCreate, 11, 1},
    {"physics_joint_prismatic_create", F_PhysicsJointPrismaticCreate, 13, 1},
    {"physics_joint_pulley_create", F_PhysicsJointPulleyCreate, 12, 1},
    {"physics_joint_wheel_create", F_PhysicsJointWheelCreate, 12, 1},
    {"physics_joint_gear_create", F_PhysicsJointGearCreate, 5, 1},
    {"physics_joint_weld_create", F_PhysicsJointWeldCreate, 8, 1},
    {"physics_joint_friction_create", F_PhysicsJointFrictionCreate, 7, 0},
    {"physics_joint_enable_motor", F_PhysicsJointEnableMotor, 2, 1},
    {"physics_joint_get_value", F_PhysicsJointGetValue, 2, 1},
    {"physics_joint_set_value", F_PhysicsJointSetValue, 3, 1},
    {"physics_joint_delete", F_PhysicsJointDelete, 1, 1},
    {"physics_particle_create", F_PhysicsParticleCreate, 8, 1},
    {"physics_particle_delete", F_PhysicsParticleDelete, 1, 1},
    {"physics_particle_delete_region_circle", F_PhysicsParticleDeleteRegionCircle, 3, 0},
    {"physics_particle_delete_region_box", F_PhysicsParticleDeleteRegionBox, 4, 0},
    {"physics_particle_delete_region_poly", F_PhysicsParticleDeleteRegionPoly, 1, 0},
    {"physics_particle_set_flags", F_PhysicsParticleSetFlags, 2, 0},
    {"physics_particle_set_category_flags", F_PhysicsParticleSetCategoryFlags, 2, 0},
    {"physics_particle_draw", F_PhysicsParticleDraw, 4, 1},
    {"physics_particle_draw_ext", F_PhysicsParticleDrawExt, 9, 1},
    {"physics_particle_count", F_PhysicsParticleCount, 0, 1},
    {"physics_particle_get_data", F_PhysicsParticleGetData, 2, 1},
    {"physics_particle_get_data_particle", F_PhysicsParticleGetDataParticle, 3, 1},
    {"physics_particle_group_begin", F_PhysicsParticleGroupBegin, 12, 1},
    {"physics_particle_group_circle", F_PhysicsParticleGroupCircle, 2, 1},
    {"physics_particle_group_box", F_PhysicsParticleGroupBox, 3, 1},
    {"physics_particle_group_polygon", F_PhysicsParticleGroupPolygon, 1, 1},
    {"physics_particle_group_add_point", F_PhysicsParticleGroupAddPoint, 3, 1},
    {"physics_particle_group_end", F_PhysicsParticleGroupEnd, 0, 1},
    {"physics_particle_group_join", F_PhysicsParticleGroupJoin, 2, 1},
    {"physics_particle_group_delete", F_PhysicsParticleGroupDelete, 1, 1},
    {"physics_particle_group_count", F_PhysicsParticleGroupCount, 1, 1},
    {"physics_particle_group_get_data", F_PhysicsParticleGroupGetData, 3, 1},
    {"physics_particle_group_get_mass", F_PhysicsParticleGroupGetMass, 1, 0},
    {"physics_particle_group_get_inertia", F_PhysicsParticleGroupGetInertia, 1, 0},
    {"physics_particle_group_get_centre_x", F_PhysicsParticleGroupGetCentreX, 1, 0},
    {"physics_particle_group_get_centre_y", F_PhysicsParticleGroupGetCentreY, 1, 0},
    {"physics_particle_group_get_vel_x", F_PhysicsParticleGroupGetVelX, 1, 0},
    {"physics_particle_group_get_vel_y", F_PhysicsParticleGroupGetVelY, 1, 0},
    {"physics_particle_group_get_ang_vel", F_PhysicsParticleGroupGetAngVel, 1, 0},
    {"physics_particle_group_get_x", F_PhysicsParticleGroupGetX, 1, 0},
    {"physics_particle_group_get_y", F_PhysicsParticleGroupGetY, 1, 0},
    {"physics_particle_group_get_angle", F_PhysicsParticleGroupGetAngle, 1, 0},
    {"physics_particle_set_group_flags", F_PhysicsParticleSetGroupFlags, 2, 0},
    {"physics_particle_get_group_flags", F_PhysicsParticleGetGroupFlags, 1, 0},
    {"physics_particle_get_max_count", F_PhysicsParticleGetMaxCount, 0, 0},
    {"physics_particle_get_radius", F_PhysicsParticleGetRadius, 0, 0},
    {"physics_particle_get_density", F_PhysicsParticleGetDensity, 0, 0},
    {"physics_particle_get_damping", F_PhysicsParticleGetDamping, 0, 0},
    {"physics_particle_get_gravity_scale", F_PhysicsParticleGetGravityScale, 0, 0},
    {"physics_particle_set_max_count", F_PhysicsParticleSetMaxCount, 1, 0},
    {"physics_particle_set_radius", F_PhysicsParticleSetRadius, 1, 0},
    {"physics_particle_set_density", F_PhysicsParticleSetDensity, 1, 0},
    {"physics_particle_set_damping", F_PhysicsParticleSetDamping, 1, 0},
    {"physics_particle_set_gravity_scale", F_PhysicsParticleSetGravityScale, 1, 0},
};

}  // namespace

// The one entry point that start-up code needs, since the table and the routines defined above it
// have internal linkage. The table is static, so the pointers in it stay valid for the whole run.
void InitPhysicsFunctions() { Function_AddTable(kPhysicsFunctions); }
