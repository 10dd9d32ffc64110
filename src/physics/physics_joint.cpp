/*
 * Creates, finds, reads, changes and deletes the joints of physics worlds. Each typed create
 * function checks bodies and numbers, wakes both bodies, fills a library definition and passes it
 * to CreateJoint, which registers a record and so gives the joint its id; a refused joint gives
 * -1. Record and library joint refer to each other, the record by pointer and the joint by the id
 * in its user data. The record's m_kind decides which library type the joint pointer is cast to,
 * so it must match the definition used. Gear joints depend on two other joints, which is why
 * deletion keeps an order.
 */
#include "physics/physics_joint.h"

#include <unordered_map>
#include <vector>

#include "physics/physics_assert.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"

namespace {

// Needed for the revolute limits, which go in and out through GetValue and SetValue in degrees
// while the library holds radians.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.2957763671875f;

std::unordered_map<int32_t, CPhysicsJoint*>& Table() {
    static std::unordered_map<int32_t, CPhysicsJoint*> table(512);
    return table;
}
int32_t s_jointCounter = 0;
// The number of gear records in the table. While it is 0, DeleteJoint can skip its search, so each
// place that adds or removes a record has to keep it right.
int32_t s_gearCount = 0;

// A sleeping body is not simulated, so a changed motor would show no effect until something woke
// it. Bodies already awake are left alone, which keeps their sleep timers running.
void WakeBodies(b2Joint* joint) {
    if (!joint->GetBodyA()->IsAwake()) joint->GetBodyA()->SetAwake(true);
    if (!joint->GetBodyB()->IsAwake()) joint->GetBodyB()->SetAwake(true);
}

// Both objects must exist; the create functions make sure of that with BodiesOk first.
void WakeBodies(CPhysicsObject* a, CPhysicsObject* b) {
    a->Wake();
    b->Wake();
}

// Reports a refused joint through the debug-mode handler; the create gives -1.
int32_t Refused(const wchar_t* expression) {
    PhysicsRefuse(expression);
    return -1;
}

bool Vec2Ok(b2Vec2 v) { return PhysicsValuesOk(v.x, v.y); }

// Zero is allowed for both and a frequency of 0 means no spring. A NaN fails the comparisons.
bool SpringOk(float frequency, float dampingRatio) {
    return PhysicsValueOk(frequency) && PhysicsValueOk(dampingRatio) && frequency >= 0.0f && dampingRatio >= 0.0f;
}

// Distance joints are rigid without a spring and free between the slop and
// any length with one, so that the spring holds the length.
void SetDistanceRange(b2DistanceJoint* joint, bool spring) {
    if (spring) {
        // The maximum goes first because the library holds the minimum to at most the current
        // maximum.
        joint->SetMaxLength(b2_maxFloat);
        joint->SetMinLength(0.0f);
    } else {
        // The library also holds the maximum to at least the current minimum, so the old minimum
        // has to be lowered first. Going from a rigid 5 to a length of 3 without this line, the
        // maximum would stay at 5 and the joint would end with the range 3 to 5 instead of 3 to 3.
        joint->SetMinLength(0.0f);
        joint->SetMaxLength(joint->GetLength());
        joint->SetMinLength(joint->GetLength());
    }
}

}  // namespace

CPhysicsJoint* CPhysicsJoint::Find(int32_t id) {
    auto& table = Table();
    const auto it = table.find(id);
    return it != table.end() ? it->second : nullptr;
}

CPhysicsJoint* CPhysicsJoint::FindByLibraryJoint(const b2Joint* joint) {
    if (joint == nullptr) return nullptr;
    // The joint carries its id as user data.
    auto* j = const_cast<b2Joint*>(joint);
    CPhysicsJoint* record = Find(static_cast<int32_t>(j->GetUserData().pointer));
    // The pointer comparison rejects a joint whose user data is no id of ours or happens to match
    // another joint's record. User data of 0 finds nothing, since ids start at 1.
    return record != nullptr && record->m_pJoint == joint ? record : nullptr;
}

// Takes a joint the library has already made, and must get a real one because the id is written
// into it at once. The record belongs to the table from here on.
CPhysicsJoint* PhysicsJoint_Register(CPhysicsWorld* world, b2Joint* joint, int32_t kind) {
    ++s_jointCounter;
    auto* record = new CPhysicsJoint(world, joint, s_jointCounter, kind);
    joint->GetUserData().pointer = static_cast<uintptr_t>(s_jointCounter);
    Table()[s_jointCounter] = record;
    if (kind == JOINT_KIND_GEAR) ++s_gearCount;
    return record;
}

// Frees the record and leaves the library joint alone, so a caller that still needs the joint
// pointer has to copy it first. Null is accepted.
void PhysicsJoint_Unregister(CPhysicsJoint* record) {
    if (record == nullptr) return;
    Table().erase(record->m_id);
    if (record->m_kind == JOINT_KIND_GEAR) --s_gearCount;
    delete record;
}

int32_t PhysicsJoint_Count() { return static_cast<int32_t>(Table().size()); }

// Frees the records without destroying any library joint. The id counter is not reset, so ids from
// before stay unused.
void PhysicsJoint_DeleteAll() {
    for (auto& entry : Table()) delete entry.second;
    Table().clear();
    s_gearCount = 0;
}

// The library makes no joints while its world is stepping, so this belongs outside a step.
CPhysicsJoint* CPhysicsWorld::CreateJoint(b2JointDef* def, int32_t kind) {
    b2Joint* joint = m_pWorld->CreateJoint(def);
    return PhysicsJoint_Register(this, joint, kind);
}

// Works on the world stored in the record and not on this one, so an id from another world is
// deleted there. False means that the id is unknown.
bool CPhysicsWorld::DeleteJoint(int32_t id) {
    CPhysicsJoint* record = CPhysicsJoint::Find(id);
    if (record == nullptr) return false;
    // A gear joint keeps pointers to its two joints: it goes first.
    if (s_gearCount > 0 && record->m_kind != JOINT_KIND_GEAR) {
        // The ids are collected first because the nested DeleteJoint erases from the table, which
        // would break the loop over it. The nesting goes one level deep, since a gear skips this
        // search. With a revolute joint 3 used by gear 5, gear 5 is deleted first and joint 3
        // after it.
        std::vector<int32_t> gears;
        for (auto& entry : Table()) {
            CPhysicsJoint* g = entry.second;
            if (g->m_kind != JOINT_KIND_GEAR) continue;
            auto* gear = static_cast<b2GearJoint*>(g->m_pJoint);
            if (gear->GetJoint1() == record->m_pJoint || gear->GetJoint2() == record->m_pJoint) gears.push_back(g->m_id);
        }
        for (int32_t gearId : gears) DeleteJoint(gearId);
    }
    // Both values are read out now because PhysicsJoint_Unregister frees the record.
    b2Joint* joint = record->m_pJoint;
    CPhysicsWorld* world = record->m_pWorld;
    PhysicsJoint_Unregister(record);
    if (world != nullptr && world->m_pWorld != nullptr) world->m_pWorld->DestroyJoint(joint);
    return true;
}

namespace {

// Both bodies live in this world and are not the same body.
bool BodiesOk(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b) {
    if (a == nullptr || b == nullptr || a->m_pBody == nullptr || b->m_pBody == nullptr) return false;
    if (a->m_pWorld != world || b->m_pWorld != world) return PhysicsRefuse(L"joint bodies in this world");
    if (a->m_pBody == b->m_pBody) return PhysicsRefuse(L"def->bodyA != def->bodyB");
    return true;
}

}  // namespace

// The anchors are in world metres, and Initialize takes the joint's length from their distance at
// this moment. Without a spring the joint is then made rigid at that length; a later frequency
// above 0 loosens it through ApplySpring.
int32_t CPhysicsWorld::CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchorA, b2Vec2 anchorB,
                                           bool collide) {
    if (!BodiesOk(this, a, b) || !Vec2Ok(anchorA) || !Vec2Ok(anchorB)) return -1;
    WakeBodies(a, b);
    b2DistanceJointDef def;
    def.Initialize(a->m_pBody, b->m_pBody, anchorA, anchorB);
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    CPhysicsJoint* record = CreateJoint(&def, JOINT_KIND_DISTANCE);
    SetDistanceRange(static_cast<b2DistanceJoint*>(record->m_pJoint), false);
    return record->m_id;
}

int32_t CPhysicsWorld::CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchorA, b2Vec2 anchorB,
                                       float maxLength, bool collide) {
    if (!BodiesOk(this, a, b) || !Vec2Ok(anchorA) || !Vec2Ok(anchorB) || !PhysicsValueOk(maxLength)) return -1;
    WakeBodies(a, b);
    b2DistanceJointDef def;
    def.bodyA = a->m_pBody;
    def.bodyB = b->m_pBody;
    // Initialize is not used here because it would take the length from where the anchors are now.
    // The world anchors are therefore turned into each body's own axes by hand.
    def.localAnchorA = b2MulT(a->m_pBody->GetTransform(), anchorA);
    def.localAnchorB = b2MulT(b->m_pBody->GetTransform(), anchorB);
    // A rope only limits the distance: no spring, any length up to the
    // maximum.
    def.length = b2Max(maxLength, b2_linearSlop);
    def.minLength = 0.0f;
    def.maxLength = b2Max(maxLength, b2_linearSlop);
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    return CreateJoint(&def, JOINT_KIND_ROPE)->m_id;
}

// The limits are in radians and count from the angle between the bodies at creation, which
// Initialize stores as the reference. Equal limits are accepted. The limits are checked before the
// bodies are woken, so a refused call changes nothing.
int32_t CPhysicsWorld::CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, float lower,
                                           float upper, bool limit, float maxMotorTorque, float motorSpeed,
                                           bool motor, bool collide) {
    if (!BodiesOk(this, a, b) || !Vec2Ok(anchor) || !PhysicsValuesOk(lower, upper) ||
        !PhysicsValuesOk(maxMotorTorque, motorSpeed)) {
        return -1;
    }
    if (!(lower <= upper)) return Refused(L"lower <= upper");
    WakeBodies(a, b);
    b2RevoluteJointDef def;
    def.Initialize(a->m_pBody, b->m_pBody, anchor);
    def.lowerAngle = lower;
    def.upperAngle = upper;
    def.enableLimit = limit;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return CreateJoint(&def, JOINT_KIND_REVOLUTE)->m_id;
}

// The anchor and axis are given in world terms and Initialize turns them into body A's axes, so
// the axis turns with that body afterwards. The limits are metres along it, with 0 at the anchor's
// place at creation.
int32_t CPhysicsWorld::CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, b2Vec2 axis,
                                            float lower, float upper, bool limit, float maxMotorForce,
                                            float motorSpeed, bool motor, bool collide) {
    if (!BodiesOk(this, a, b) || !Vec2Ok(anchor) || !Vec2Ok(axis) || !PhysicsValuesOk(lower, upper) ||
        !PhysicsValuesOk(maxMotorForce, motorSpeed)) {
        return -1;
    }
    if (!(lower <= upper)) return Refused(L"m_lowerTranslation <= m_upperTranslation");
    WakeBodies(a, b);
    b2PrismaticJointDef def;
    def.Initialize(a->m_pBody, b->m_pBody, anchor, axis);
    def.lowerTranslation = lower;
    def.upperTranslation = upper;
    def.enableLimit = limit;
    def.maxMotorForce = maxMotorForce;
    def.motorSpeed = motorSpeed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return CreateJoint(&def, JOINT_KIND_PRISMATIC)->m_id;
}

// The ground anchors are world points but the body anchors are local, unlike in the other create
// functions. The library keeps length A plus ratio times length B constant: with a ratio of 2, one
// metre more on side B takes two metres from side A.
int32_t CPhysicsWorld::CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 groundA, b2Vec2 groundB,
                                         b2Vec2 localA, b2Vec2 localB, float ratio, bool collide) {
    if (!BodiesOk(this, a, b) || !Vec2Ok(groundA) || !Vec2Ok(groundB) || !Vec2Ok(localA) || !Vec2Ok(localB) ||
        !PhysicsValueOk(ratio)) {
        return -1;
    }
    if (!(ratio > b2_epsilon)) return Refused(L"ratio > b2_epsilon");
    // Checked again after the transform, because an acceptable local point can leave the accepted
    // range once the body's position is added.
    const b2Vec2 anchorA = b2Mul(a->m_pBody->GetTransform(), localA);
    const b2Vec2 anchorB = b2Mul(b->m_pBody->GetTransform(), localB);
    if (!Vec2Ok(anchorA) || !Vec2Ok(anchorB)) return -1;
    WakeBodies(a, b);
    b2PulleyJointDef def;
    def.Initialize(a->m_pBody, b->m_pBody, groundA, groundB, anchorA, anchorB, ratio);
    def.collideConnected = collide;
    return CreateJoint(&def, JOINT_KIND_PULLEY)->m_id;
}

int32_t CPhysicsWorld::CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, b2Vec2 axis, bool motor,
                                        float maxMotorTorque, float motorSpeed, float frequency, float dampingRatio,
                                        bool collide) {
    if (!BodiesOk(this, a, b) || !Vec2Ok(anchor) || !Vec2Ok(axis) || !PhysicsValuesOk(maxMotorTorque, motorSpeed)) {
        return -1;
    }
    if (!SpringOk(frequency, dampingRatio)) return Refused(L"frequency >= 0 && dampingRatio >= 0");
    WakeBodies(a, b);
    b2WheelJointDef def;
    def.Initialize(a->m_pBody, b->m_pBody, anchor, axis);
    def.enableMotor = motor;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    // Turns a frequency and damping ratio into stiffness and damping for the masses of these two
    // bodies. For an effective mass of 1, a frequency of 2 and a ratio of 0.5 give a stiffness of
    // about 158 and a damping of about 12.6.
    b2LinearStiffness(def.stiffness, def.damping, frequency, dampingRatio, a->m_pBody, b->m_pBody);
    def.collideConnected = collide;
    CPhysicsJoint* record = CreateJoint(&def, JOINT_KIND_WHEEL);
    // The library joint keeps only the derived stiffness and damping, so the original pair is
    // stored for GetValue and for ApplySpring.
    record->m_frequency = frequency;
    record->m_dampingRatio = dampingRatio;
    return record->m_id;
}

// The two joints must belong to this world and be revolute or prismatic, the kinds the library can
// gear together. The gear keeps pointers to them, so they have to outlive it; DeleteJoint sees to
// that.
int32_t CPhysicsWorld::CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1,
                                       CPhysicsJoint* joint2, float ratio) {
    if (!BodiesOk(this, a, b) || joint1 == nullptr || joint2 == nullptr || !PhysicsValueOk(ratio)) return -1;
    if (joint1->m_pWorld != this || joint2->m_pWorld != this) return -1;
    const auto gearable = [](const CPhysicsJoint* j) {
        return j->m_kind == JOINT_KIND_REVOLUTE || j->m_kind == JOINT_KIND_PRISMATIC;
    };
    if (!gearable(joint1) || !gearable(joint2)) return -1;
    WakeBodies(a, b);
    b2GearJointDef def;
    def.bodyA = a->m_pBody;
    def.bodyB = b->m_pBody;
    def.joint1 = joint1->m_pJoint;
    def.joint2 = joint2->m_pJoint;
    def.ratio = ratio;
    return CreateJoint(&def, JOINT_KIND_GEAR)->m_id;
}

int32_t CPhysicsWorld::CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, float referenceAngle,
                                       float frequency, float dampingRatio, bool collide) {
    if (!BodiesOk(this, a, b) || !Vec2Ok(anchor) || !PhysicsValueOk(referenceAngle)) return -1;
    if (!SpringOk(frequency, dampingRatio)) return Refused(L"frequency >= 0 && dampingRatio >= 0");
    WakeBodies(a, b);
    b2WeldJointDef def;
    def.Initialize(a->m_pBody, b->m_pBody, anchor);
    // Must follow Initialize, which sets the reference angle to the bodies' present difference.
    // With the given angle in its place, the weld pulls the bodies to that angle.
    def.referenceAngle = referenceAngle;
    // The angular form uses the bodies' rotational inertia where the wheel joint's linear form
    // uses their mass.
    b2AngularStiffness(def.stiffness, def.damping, frequency, dampingRatio, a->m_pBody, b->m_pBody);
    def.collideConnected = collide;
    CPhysicsJoint* record = CreateJoint(&def, JOINT_KIND_WELD);
    record->m_frequency = frequency;
    record->m_dampingRatio = dampingRatio;
    // Kept because GetValue answers JOINT_ANGLE for a weld from the record.
    record->m_referenceAngle = referenceAngle;
    return record->m_id;
}

int32_t CPhysicsWorld::CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, float maxForce,
                                           float maxTorque, bool collide) {
    if (!BodiesOk(this, a, b) || !Vec2Ok(anchor) || !PhysicsValuesOk(maxForce, maxTorque)) return -1;
    // Zero is accepted and gives no friction of that sort; a negative limit is refused before the
    // bodies are woken.
    if (!(maxForce >= 0.0f) || !(maxTorque >= 0.0f)) return Refused(L"b2IsValid(force) && force >= 0.0f");
    WakeBodies(a, b);
    b2FrictionJointDef def;
    def.Initialize(a->m_pBody, b->m_pBody, anchor);
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    def.collideConnected = collide;
    return CreateJoint(&def, JOINT_KIND_FRICTION)->m_id;
}

// Kinds without a motor ignore the call.
void CPhysicsJoint::EnableMotor(bool enabled) {
    switch (m_kind) {
        case JOINT_KIND_REVOLUTE:
            WakeBodies(m_pJoint);
            static_cast<b2RevoluteJoint*>(m_pJoint)->EnableMotor(enabled);
            break;
        case JOINT_KIND_PRISMATIC:
            WakeBodies(m_pJoint);
            static_cast<b2PrismaticJoint*>(m_pJoint)->EnableMotor(enabled);
            break;
        case JOINT_KIND_WHEEL:
            WakeBodies(m_pJoint);
            static_cast<b2WheelJoint*>(m_pJoint)->EnableMotor(enabled);
            break;
        default:
            break;
    }
}

// Works the stiffness and damping out again from the stored frequency and ratio and the bodies'
// present masses. Mass changes made after a joint was created reach its spring through this call.
void CPhysicsJoint::ApplySpring() {
    b2Body* a = m_pJoint->GetBodyA();
    b2Body* b = m_pJoint->GetBodyB();
    float stiffness = 0.0f, damping = 0.0f;
    switch (m_kind) {
        case JOINT_KIND_DISTANCE: {
            auto* j = static_cast<b2DistanceJoint*>(m_pJoint);
            b2LinearStiffness(stiffness, damping, m_frequency, m_dampingRatio, a, b);
            j->SetStiffness(stiffness);
            j->SetDamping(damping);
            // A distance joint needs its range changed with the spring: a frequency above 0 frees
            // the length so that the spring can act, and 0 makes the joint rigid again.
            SetDistanceRange(j, m_frequency > 0.0f);
            break;
        }
        case JOINT_KIND_WHEEL: {
            auto* j = static_cast<b2WheelJoint*>(m_pJoint);
            b2LinearStiffness(stiffness, damping, m_frequency, m_dampingRatio, a, b);
            j->SetStiffness(stiffness);
            j->SetDamping(damping);
            break;
        }
        case JOINT_KIND_WELD: {
            auto* j = static_cast<b2WeldJoint*>(m_pJoint);
            b2AngularStiffness(stiffness, damping, m_frequency, m_dampingRatio, a, b);
            j->SetStiffness(stiffness);
            j->SetDamping(damping);
            break;
        }
        default:
            break;
    }
}

// A value that does not apply to the joint's kind reads as 0. Anchors, lengths and translations
// come back in pixels and the revolute limits in degrees; forces, torques, speeds and the joint
// angle stay in the library's units. At 0.1 metres per pixel k is 10, so an anchor at 2.5 metres
// reads as 25.
float CPhysicsJoint::GetValue(int32_t id) const {
    const float k = 1.0f / m_pWorld->m_pixelToMetres;
    // Reactions and motor outputs are the last step's impulses over its
    // length.
    const float invDt = static_cast<float>(m_pWorld->m_updateSpeed);
    const b2Joint* j = m_pJoint;
    // The same pointer without const, because the casts below go to non-const joint types.
    auto* mj = m_pJoint;
    switch (id) {
        case JOINT_ANCHOR_1_X:
            return j->GetAnchorA().x * k;
        case JOINT_ANCHOR_1_Y:
            return j->GetAnchorA().y * k;
        case JOINT_ANCHOR_2_X:
            return j->GetAnchorB().x * k;
        case JOINT_ANCHOR_2_Y:
            return j->GetAnchorB().y * k;
        case JOINT_REACTION_FORCE_X:
            return j->GetReactionForce(invDt).x;
        case JOINT_REACTION_FORCE_Y:
            return j->GetReactionForce(invDt).y;
        case JOINT_REACTION_TORQUE:
            return j->GetReactionTorque(invDt);
        case JOINT_MOTOR_SPEED:
            if (m_kind == JOINT_KIND_REVOLUTE) return static_cast<b2RevoluteJoint*>(mj)->GetMotorSpeed();
            if (m_kind == JOINT_KIND_PRISMATIC) return static_cast<b2PrismaticJoint*>(mj)->GetMotorSpeed();
            if (m_kind == JOINT_KIND_WHEEL) return static_cast<b2WheelJoint*>(mj)->GetMotorSpeed();
            return 0.0f;
        case JOINT_ANGLE:
            if (m_kind == JOINT_KIND_REVOLUTE) return static_cast<b2RevoluteJoint*>(mj)->GetJointAngle();
            // This is the angle given at creation, not the present angle between the bodies.
            if (m_kind == JOINT_KIND_WELD) return m_referenceAngle;
            return 0.0f;
        case JOINT_MOTOR_TORQUE:
            if (m_kind == JOINT_KIND_REVOLUTE) return static_cast<b2RevoluteJoint*>(mj)->GetMotorTorque(invDt);
            if (m_kind == JOINT_KIND_WHEEL) return static_cast<b2WheelJoint*>(mj)->GetMotorTorque(invDt);
            return 0.0f;
        case JOINT_MAX_MOTOR_TORQUE:
            if (m_kind == JOINT_KIND_REVOLUTE) return static_cast<b2RevoluteJoint*>(mj)->GetMaxMotorTorque();
            if (m_kind == JOINT_KIND_WHEEL) return static_cast<b2WheelJoint*>(mj)->GetMaxMotorTorque();
            return 0.0f;
        case JOINT_TRANSLATION:
            if (m_kind == JOINT_KIND_PRISMATIC) return static_cast<b2PrismaticJoint*>(mj)->GetJointTranslation() * k;
            if (m_kind == JOINT_KIND_WHEEL) return static_cast<b2WheelJoint*>(mj)->GetJointTranslation() * k;
            return 0.0f;
        // Left in metres per second, unlike the translation above, which is scaled to pixels.
        case JOINT_SPEED:
            if (m_kind == JOINT_KIND_PRISMATIC) return static_cast<b2PrismaticJoint*>(mj)->GetJointSpeed();
            if (m_kind == JOINT_KIND_WHEEL) return static_cast<b2WheelJoint*>(mj)->GetJointLinearSpeed();
            return 0.0f;
        case JOINT_MOTOR_FORCE:
            return m_kind == JOINT_KIND_PRISMATIC ? static_cast<b2PrismaticJoint*>(mj)->GetMotorForce(invDt) : 0.0f;
        case JOINT_MAX_MOTOR_FORCE:
            return m_kind == JOINT_KIND_PRISMATIC ? static_cast<b2PrismaticJoint*>(mj)->GetMaxMotorForce() : 0.0f;
        case JOINT_LENGTH_1:
            if (m_kind == JOINT_KIND_DISTANCE) return static_cast<b2DistanceJoint*>(mj)->GetLength() * k;
            if (m_kind == JOINT_KIND_PULLEY) return static_cast<b2PulleyJoint*>(mj)->GetLengthA() * k;
            return 0.0f;
        case JOINT_LENGTH_2:
            return m_kind == JOINT_KIND_PULLEY ? static_cast<b2PulleyJoint*>(mj)->GetLengthB() * k : 0.0f;
        case JOINT_DAMPING_RATIO:
        case JOINT_FREQUENCY:
            if (m_kind != JOINT_KIND_DISTANCE && m_kind != JOINT_KIND_WHEEL && m_kind != JOINT_KIND_WELD) return 0.0f;
            return id == JOINT_FREQUENCY ? m_frequency : m_dampingRatio;
        case JOINT_LOWER_ANGLE:
            return m_kind == JOINT_KIND_REVOLUTE
                       ? static_cast<b2RevoluteJoint*>(mj)->GetLowerLimit() * kRadiansToDegrees
                       : 0.0f;
        case JOINT_UPPER_ANGLE:
            return m_kind == JOINT_KIND_REVOLUTE
                       ? static_cast<b2RevoluteJoint*>(mj)->GetUpperLimit() * kRadiansToDegrees
                       : 0.0f;
        case JOINT_LIMITS_ENABLED:
            // A yes or no goes through the same float result, as 1 or 0; other kinds read as 0.
            return m_kind == JOINT_KIND_REVOLUTE && static_cast<b2RevoluteJoint*>(mj)->IsLimitEnabled() ? 1.0f : 0.0f;
        case JOINT_ROPE_MAX_LENGTH:
            return m_kind == JOINT_KIND_ROPE ? static_cast<b2DistanceJoint*>(mj)->GetMaxLength() * k : 0.0f;
        case JOINT_MAX_TORQUE:
            return m_kind == JOINT_KIND_FRICTION ? static_cast<b2FrictionJoint*>(mj)->GetMaxTorque() : 0.0f;
        case JOINT_MAX_FORCE:
            return m_kind == JOINT_KIND_FRICTION ? static_cast<b2FrictionJoint*>(mj)->GetMaxForce() : 0.0f;
        default:
            return 0.0f;
    }
}

// Unusable numbers are dropped without a report, while values that break a joint's rule go through
// PhysicsRefuse and leave the joint as it was. Identifiers without a case here, such as reactions,
// anchors and translation, can be read but not set.
void CPhysicsJoint::SetValue(int32_t id, float value) {
    if (!PhysicsValueOk(value)) return;
    const float s = m_pWorld->m_pixelToMetres;
    switch (id) {
        case JOINT_MOTOR_SPEED:
            if (m_kind == JOINT_KIND_REVOLUTE) {
                WakeBodies(m_pJoint);
                static_cast<b2RevoluteJoint*>(m_pJoint)->SetMotorSpeed(value);
            } else if (m_kind == JOINT_KIND_PRISMATIC) {
                WakeBodies(m_pJoint);
                static_cast<b2PrismaticJoint*>(m_pJoint)->SetMotorSpeed(value);
            } else if (m_kind == JOINT_KIND_WHEEL) {
                WakeBodies(m_pJoint);
                static_cast<b2WheelJoint*>(m_pJoint)->SetMotorSpeed(value);
            }
            break;
        case JOINT_MAX_MOTOR_TORQUE:
            if (m_kind == JOINT_KIND_REVOLUTE) static_cast<b2RevoluteJoint*>(m_pJoint)->SetMaxMotorTorque(value);
            if (m_kind == JOINT_KIND_WHEEL) static_cast<b2WheelJoint*>(m_pJoint)->SetMaxMotorTorque(value);
            break;
        case JOINT_MAX_MOTOR_FORCE:
            if (m_kind == JOINT_KIND_PRISMATIC) static_cast<b2PrismaticJoint*>(m_pJoint)->SetMaxMotorForce(value);
            break;
        case JOINT_LENGTH_1:
            // The value is checked again in metres, as that is what the library receives: 50
            // pixels at 0.1 metres per pixel become 5 metres.
            if (m_kind == JOINT_KIND_DISTANCE && PhysicsValueOk(value * s)) {
                auto* j = static_cast<b2DistanceJoint*>(m_pJoint);
                j->SetLength(value * s);
                // Must follow SetLength, because a rigid joint takes its range from the length
                // just set.
                SetDistanceRange(j, m_frequency > 0.0f);
            }
            break;
        case JOINT_DAMPING_RATIO:
        case JOINT_FREQUENCY: {
            if (m_kind != JOINT_KIND_DISTANCE && m_kind != JOINT_KIND_WHEEL && m_kind != JOINT_KIND_WELD) break;
            // One of the pair is new and the other comes from the record. Both are checked
            // together before either is stored, so a refused value leaves the old spring working.
            const float frequency = id == JOINT_FREQUENCY ? value : m_frequency;
            const float ratio = id == JOINT_DAMPING_RATIO ? value : m_dampingRatio;
            if (!SpringOk(frequency, ratio)) {
                PhysicsRefuse(L"frequency >= 0 && dampingRatio >= 0");
                break;
            }
            m_frequency = frequency;
            m_dampingRatio = ratio;
            ApplySpring();
            break;
        }
        case JOINT_LOWER_ANGLE:
        case JOINT_UPPER_ANGLE: {
            if (m_kind != JOINT_KIND_REVOLUTE) break;
            auto* j = static_cast<b2RevoluteJoint*>(m_pJoint);
            // The limit that is not being set is read back in radians and needs no conversion. As
            // each call is checked against the other limit, the order matters to the caller: to
            // move 0..45 degrees to 60..90, the upper limit has to be set first, since a lower
            // limit of 60 is refused while the upper is 45.
            const float lower = id == JOINT_LOWER_ANGLE ? value * kDegreesToRadians : j->GetLowerLimit();
            const float upper = id == JOINT_UPPER_ANGLE ? value * kDegreesToRadians : j->GetUpperLimit();
            if (!(lower <= upper)) {
                PhysicsRefuse(L"lower <= upper");
                break;
            }
            j->SetLimits(lower, upper);
            break;
        }
        case JOINT_LIMITS_ENABLED:
            // Anything above 0.5 turns the limits on.
            if (m_kind == JOINT_KIND_REVOLUTE) static_cast<b2RevoluteJoint*>(m_pJoint)->EnableLimit(value > 0.5f);
            break;
        case JOINT_ROPE_MAX_LENGTH:
            if (m_kind == JOINT_KIND_ROPE && PhysicsValueOk(value * s)) {
                auto* j = static_cast<b2DistanceJoint*>(m_pJoint);
                j->SetMaxLength(value * s);
                // Read back instead of reusing the value, because the library raises a maximum
                // that is below the joint's minimum. This keeps length and maximum equal, as
                // CreateRopeJoint sets them up.
                j->SetLength(j->GetMaxLength());
            }
            break;
        case JOINT_MAX_TORQUE:
        case JOINT_MAX_FORCE:
            if (m_kind != JOINT_KIND_FRICTION) break;
            // One check serves both settings, as torque and force share the rule that they may not
            // be negative.
            if (!(value >= 0.0f)) {
                PhysicsRefuse(L"b2IsValid(force) && force >= 0.0f");
                break;
            }
            if (id == JOINT_MAX_TORQUE) {
                static_cast<b2FrictionJoint*>(m_pJoint)->SetMaxTorque(value);
            } else {
                static_cast<b2FrictionJoint*>(m_pJoint)->SetMaxForce(value);
            }
            break;
        default:
            break;
    }
}
