/*
 * Binds script variable names to C++ getters and setters for an instance's physics body, the
 * contact of the running collision event and a few runtime values such as frame time. One static
 * table pairs each name with its functions, and the install function hands a callback that
 * registers the table to the variable registry. Reads of body values go through a single getter
 * template that finds the body and world, then passes them to a small conversion function. Writes
 * first check the body, and for scaled values the world, then convert back and call the physics
 * object or the Box2D body.
 */
#include "physics/builtins/physics_variables.h"

#include <cmath>

#include "graphics/gl/gl_device.h"
#include "physics/physics_assert.h"
#include "physics/physics_object.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "value/abi/runtime_error.h"
#include "value/ds/ds_entry.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/builtin_vars/builtin_var_values.h"
#include "world/instance/instance.h"
#include "world/object/object.h"

using namespace builtin_vars;

namespace {

// 180 divided by pi, because Box2D keeps angles and angular velocities in radians: a body angle of
// 1.5708 reads back as about 90.
constexpr float kRadiansToDegrees = 57.295776f;

// Falls back to an empty string at each missing link, because the result is passed to a %s in the
// error text and must not be null.
const char* ObjectName(const CInstance* instance) {
    const CObject* object = instance != nullptr ? instance->m_pObject : nullptr;
    return object != nullptr && object->m_pName != nullptr ? object->m_pName : "";
}

// Setters of properties that need only the body.
CPhysicsObject* CheckBody(CInstance* instance) {
    // A non-null result guarantees a non-null m_pBody as well, which is why the setters below
    // dereference the body without testing it again.
    CPhysicsObject* object = Physics_BodyOf(instance);
    if (object != nullptr && object->m_pBody != nullptr) return object;
    RuntimeError("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                 ObjectName(instance));
    // Null tells the setter to return false, after the error has already been raised here; callers
    // need no message of their own.
    return nullptr;
}

// Setters that convert with the world's scale ask for the world first.
CPhysicsObject* CheckWorldAndBody(CInstance* instance, CPhysicsWorld** world) {
    *world = Physics_CurrentWorld();
    // The world is written to the caller's pointer before the body is checked, so a non-null
    // return means both are usable. Without a world the body is not looked up, so just one error
    // is raised.
    if (*world == nullptr) {
        RuntimeError("Can not set any physics properties as physics has not been in this room.");
        return nullptr;
    }
    return CheckBody(instance);
}

// The frame rate per-step speeds divide by; 0 leaves them 0.
float FrameRate() { return static_cast<float>(Physics_FrameRate()); }

bool GetAsyncLoad(CInstance*, int, RValue* result) {
    SetResultReal(result, g_AsyncLoadMapIndex);
    return true;
}

bool GetEventData(CInstance*, int, RValue* result) {
    SetResultReal(result, g_EventDataMapIndex);
    return true;
}

// A getter of a body value: undefined on an instance without a body, and
// for values in room units also in a room without a world.
template <float (*Value)(const b2Body&, const CPhysicsObject&, float scale), bool NeedsWorld>
bool GetBody(CInstance* instance, int, RValue* result) {
    // Value is a compile-time function, so each table row gets its own getter. NeedsWorld must be
    // true for a Value that divides by the scale; otherwise a room without a world would give an
    // unconverted number instead of undefined.
    const CPhysicsObject* object = Physics_BodyOf(instance);
    const CPhysicsWorld* world = Physics_CurrentWorld();
    if (object == nullptr || object->m_pBody == nullptr || (NeedsWorld && world == nullptr)) {
        SetResultUndefined(result);
        return true;
    }
    // The 1.0 scale is reached only when NeedsWorld is false, where the conversion functions
    // ignore it.
    SetResultReal(result, Value(*object->m_pBody, *object, world != nullptr ? world->m_pixelToMetres : 1.0f));
    return true;
}

float Rotation(const b2Body& b, const CPhysicsObject&, float) { return b.GetAngle() * kRadiansToDegrees; }
// Box2D positions are in metres and the scale is metres per room unit, so dividing gives room
// units: 5 metres at a scale of 0.1 is 50.
float PositionX(const b2Body& b, const CPhysicsObject&, float s) { return b.GetPosition().x / s; }
float PositionY(const b2Body& b, const CPhysicsObject&, float s) { return b.GetPosition().y / s; }
float AngularVelocity(const b2Body& b, const CPhysicsObject&, float) { return b.GetAngularVelocity() * kRadiansToDegrees; }
float VelocityX(const b2Body& b, const CPhysicsObject&, float s) { return b.GetLinearVelocity().x / s; }
float VelocityY(const b2Body& b, const CPhysicsObject&, float s) { return b.GetLinearVelocity().y / s; }
// Turns metres per second into room units per step. At a scale of 0.1 and 60 steps a second, 18
// becomes 18 / 0.1 / 60 = 3. The test on the rate avoids a division by zero.
float PerStep(float v, float s) {
    const float f = FrameRate();
    return f > 0.0f ? v / s / f : 0.0f;
}
float SpeedX(const b2Body& b, const CPhysicsObject&, float s) { return PerStep(b.GetLinearVelocity().x, s); }
float SpeedY(const b2Body& b, const CPhysicsObject&, float s) { return PerStep(b.GetLinearVelocity().y, s); }
float AngularDamping(const b2Body& b, const CPhysicsObject&, float) { return b.GetAngularDamping(); }
float LinearDamping(const b2Body& b, const CPhysicsObject&, float) { return b.GetLinearDamping(); }
float Bullet(const b2Body& b, const CPhysicsObject&, float) { return b.IsBullet() ? 1.0f : 0.0f; }
float FixedRotation(const b2Body& b, const CPhysicsObject&, float) { return b.IsFixedRotation() ? 1.0f : 0.0f; }
float Active(const b2Body& b, const CPhysicsObject&, float) { return b.IsEnabled() ? 1.0f : 0.0f; }
float Mass(const b2Body& b, const CPhysicsObject&, float) { return b.GetMass(); }
float Inertia(const b2Body& b, const CPhysicsObject&, float) { return b.GetInertia(); }
float CentreX(const b2Body& b, const CPhysicsObject&, float s) { return b.GetWorldCenter().x / s; }
float CentreY(const b2Body& b, const CPhysicsObject&, float s) { return b.GetWorldCenter().y / s; }
// Length of the per-step velocity, so it has no sign and no setter. With a scale of 0.1 and a rate
// of 60 the divisor is 6, and a velocity of (18, 24) becomes (3, 4), giving 5.
float Speed(const b2Body& b, const CPhysicsObject&, float s) {
    const float f = FrameRate();
    if (!(f > 0.0f)) return 0.0f;
    const b2Vec2& v = b.GetLinearVelocity();
    const float x = v.x / (f * s), y = v.y / (f * s);
    return std::sqrt(x * x + y * y);
}
float Dynamic(const b2Body& b, const CPhysicsObject&, float) { return b.GetType() == b2_dynamicBody ? 1.0f : 0.0f; }
float Kinematic(const b2Body& b, const CPhysicsObject&, float) { return b.GetType() == b2_kinematicBody ? 1.0f : 0.0f; }
// Reports the opposite of Box2D's awake state, so an awake body gives 0.
float Sleeping(const b2Body& b, const CPhysicsObject&, float) { return b.IsAwake() ? 0.0f : 1.0f; }
// Reads the position stored on the physics object rather than the body, and scales it like the
// current position so that the two can be compared.
float PreviousX(const b2Body&, const CPhysicsObject& o, float s) { return o.m_previousX / s; }
float PreviousY(const b2Body&, const CPhysicsObject& o, float s) { return o.m_previousY / s; }

bool SetRotation(CInstance* instance, int, RValue* value) {
    CPhysicsObject* object = CheckBody(instance);
    if (object == nullptr) return false;
    object->SetRotation(ValueAsFloat(value));
    return true;
}

bool SetAngularVelocity(CInstance* instance, int, RValue* value) {
    CPhysicsObject* object = CheckBody(instance);
    if (object == nullptr) return false;
    object->SetAngularVelocity(ValueAsFloat(value));
    return true;
}

// The scaled setters: position and velocity components in room units.
template <int Axis, bool Velocity, bool PerFrame>
bool SetScaled(CInstance* instance, int, RValue* value) {
    // Axis 0 is x and any other value is y; Velocity chooses between velocity and position;
    // PerFrame marks values given per step instead of per second.
    CPhysicsWorld* world = nullptr;
    CPhysicsObject* object = CheckWorldAndBody(instance, &world);
    if (object == nullptr) return false;
    // The reverse of the getters' division: 50 room units at a scale of 0.1 become 5 metres.
    float v = ValueAsFloat(value) * world->m_pixelToMetres;
    // Per-step speeds become per-second ones: 3 at a scale of 0.1 and a rate of 60 gives 3 * 0.1 *
    // 60 = 18, which PerStep turns back into 3. A rate of 0 sets the component to 0.
    if (PerFrame) v *= FrameRate();
    const b2Body* body = object->m_pBody;
    // Takes a copy of both components, because the object's setters want the pair: only the chosen
    // axis is replaced and the other goes back as it was.
    b2Vec2 current = Velocity ? body->GetLinearVelocity() : body->GetPosition();
    (Axis == 0 ? current.x : current.y) = v;
    if (Velocity) {
        object->SetLinearVelocity(current.x, current.y);
    } else {
        object->SetPosition(current.x, current.y);
    }
    return true;
}

template <bool Angular>
bool SetDamping(CInstance* instance, int, RValue* value) {
    CPhysicsObject* object = CheckBody(instance);
    if (object == nullptr) return false;
    // The test below is written as a negated comparison so that NaN fails it too. A refused value
    // keeps the old damping and still returns true, so writing -0.5 changes nothing and raises no
    // error here.
    const float d = ValueAsFloat(value);
    // Negative damping would grow speeds without bound.
    if (!(d >= 0.0f) || !PhysicsValueOk(d)) return true;
    if (Angular) {
        object->m_pBody->SetAngularDamping(d);
    } else {
        object->m_pBody->SetLinearDamping(d);
    }
    return true;
}

bool SetBullet(CInstance* instance, int, RValue* value) {
    CPhysicsObject* object = CheckBody(instance);
    if (object == nullptr) return false;
    // Script numbers become a flag by comparing with 0.5: 1 turns it on, while 0.5 itself and
    // negative numbers turn it off. The fixed rotation and active setters use the same rule.
    object->m_pBody->SetBullet(ValueAsReal(value) > 0.5);
    return true;
}

bool SetFixedRotation(CInstance* instance, int, RValue* value) {
    CPhysicsObject* object = CheckBody(instance);
    if (object == nullptr) return false;
    object->m_pBody->SetFixedRotation(ValueAsReal(value) > 0.5);
    return true;
}

bool SetActive(CInstance* instance, int, RValue* value) {
    CPhysicsObject* object = CheckBody(instance);
    if (object == nullptr) return false;
    object->m_pBody->SetEnabled(ValueAsReal(value) > 0.5);
    return true;
}

// The contact of the running collision event; no body needed.
bool GetCollisionPoints(CInstance* instance, int, RValue* result) {
    const CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) {
        SetResultUndefined(result);
        return true;
    }
    SetResultReal(result, world->GetCollisionPointCount(instance));
    return true;
}

// Point or normal i of the current contact; nothing found leaves the result.
template <bool Normal, int Axis>
bool GetContact(CInstance* instance, int index, RValue* result) {
    // The index picks which contact point to read. Without a world the result is undefined, unlike
    // a failed lookup, which writes nothing.
    const CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) {
        SetResultUndefined(result);
        return true;
    }
    float x = 0.0f, y = 0.0f;
    // Both lookups fill x and y together, and the template's Axis then selects one, so reading x
    // and y of a point runs the lookup twice.
    const bool found = Normal ? world->GetCollisionNormal(instance, index, &x, &y)
                              : world->GetCollisionPoint(instance, index, &x, &y);
    // The function returns true even when nothing was found, so the caller sees whatever the
    // result held before the call.
    if (found) SetResultReal(result, Axis == 0 ? x : y);
    return true;
}

bool GetDisplayAA(CInstance*, int, RValue* result) {
    SetResultReal(result, DisplayGetAALevels());
    return true;
}

bool GetDeltaTime(CInstance*, int, RValue* result) {
    // The frame time comes through a function pointer in the shared links; while that is unset the
    // variable reads 0.
    const auto delta = g_BuiltinVariableLinks.frameDelta;
    SetResultReal(result, static_cast<double>(delta != nullptr ? delta() : 0));
    return true;
}

bool GetWebGLEnabled(CInstance*, int, RValue* result) {
    SetResultReal(result, 1.0);
    return true;
}

// Each row holds a name, a getter and a setter, with a null setter where no write function is
// provided. The linear velocity and speed rows share SetScaled and differ only in PerFrame. Keep
// the flags of a getter and its setter in step, or a value written will not read back the same.
const BuiltinVariableDef kRows[] = {
    {"async_load", GetAsyncLoad, nullptr},
    {"event_data", GetEventData, nullptr},
    {"phy_rotation", GetBody<Rotation, false>, SetRotation},
    {"phy_position_x", GetBody<PositionX, true>, SetScaled<0, false, false>},
    {"phy_position_y", GetBody<PositionY, true>, SetScaled<1, false, false>},
    {"phy_angular_velocity", GetBody<AngularVelocity, false>, SetAngularVelocity},
    {"phy_linear_velocity_x", GetBody<VelocityX, true>, SetScaled<0, true, false>},
    {"phy_linear_velocity_y", GetBody<VelocityY, true>, SetScaled<1, true, false>},
    {"phy_speed_x", GetBody<SpeedX, true>, SetScaled<0, true, true>},
    {"phy_speed_y", GetBody<SpeedY, true>, SetScaled<1, true, true>},
    {"phy_angular_damping", GetBody<AngularDamping, false>, SetDamping<true>},
    {"phy_linear_damping", GetBody<LinearDamping, false>, SetDamping<false>},
    {"phy_bullet", GetBody<Bullet, false>, SetBullet},
    {"phy_fixed_rotation", GetBody<FixedRotation, false>, SetFixedRotation},
    {"phy_active", GetBody<Active, false>, SetActive},
    {"phy_mass", GetBody<Mass, false>, nullptr},
    {"phy_inertia", GetBody<Inertia, false>, nullptr},
    {"phy_com_x", GetBody<CentreX, true>, nullptr},
    {"phy_com_y", GetBody<CentreY, true>, nullptr},
    {"phy_speed", GetBody<Speed, true>, nullptr},
    {"phy_dynamic", GetBody<Dynamic, false>, nullptr},
    {"phy_kinematic", GetBody<Kinematic, false>, nullptr},
    {"phy_sleeping", GetBody<Sleeping, false>, nullptr},
    {"phy_position_xprevious", GetBody<PreviousX, true>, nullptr},
    {"phy_position_yprevious", GetBody<PreviousY, true>, nullptr},
    {"phy_collision_points", GetCollisionPoints, nullptr},
    {"phy_collision_x", GetContact<false, 0>, nullptr},
    {"phy_collision_y", GetContact<false, 1>, nullptr},
    {"phy_col_normal_x", GetContact<true, 0>, nullptr},
    {"phy_col_normal_y", GetContact<true, 1>, nullptr},
    {"display_aa", GetDisplayAA, nullptr},
    {"delta_time", GetDeltaTime, nullptr},
    {"webgl_enabled", GetWebGLEnabled, nullptr},
};

}  // namespace

void PhysicsVariables_AddRows() {
    // The row count is computed from the array, so adding a row needs no change here.
    Variable_BuiltIn_AddTable(kRows, static_cast<int>(sizeof kRows / sizeof kRows[0]));
}

// Only stores the function pointer; no row is registered until the registry calls it. The
// assignment replaces whatever insert was set there before.
void PhysicsVariables_Install() { g_BuiltinVariableInserts.instanceTail = PhysicsVariables_AddRows; }
