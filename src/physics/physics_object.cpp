/*
 * Keeps an instance's physics state on top of one Box2D body. Fixtures are grouped under ids
 * counted per body, and friction, density and restitution are read and written through those
 * groups. Setters test their numbers first, since the library asserts on bad ones; refused mass
 * and density are also reported, the others dropped silently. The destructor needs the world still
 * alive, because joints and body are destroyed through it.
 */
#include "physics/physics_object.h"

#include <cmath>

#include "physics/physics_assert.h"
#include "physics/physics_joint.h"
#include "physics/physics_world.h"

namespace {

constexpr float kDegreesToRadians = 0.01745329f;

bool VectorOk(b2Vec2 v) { return PhysicsValuesOk(v.x, v.y); }

}  // namespace

CPhysicsObject::CPhysicsObject(CPhysicsWorld* world, b2Body* body, float offsetX, float offsetY, int32_t categorySlot)
    : m_pBody(body),
      m_pWorld(world),
      m_offsetX(offsetX),
      m_offsetY(offsetY),
      m_previousX(body->GetPosition().x),
      m_previousY(body->GetPosition().y),
      m_categorySlot(categorySlot) {}

CPhysicsObject::~CPhysicsObject() {
    if (m_pWorld == nullptr || m_pBody == nullptr) return;
    // Deleting one joint may delete gear joints on the same body, so the
    // ids are taken before any goes.
    std::vector<int32_t> joints;
    for (b2JointEdge* edge = m_pBody->GetJointList(); edge != nullptr; edge = edge->next) {
        if (CPhysicsJoint* record = CPhysicsJoint::FindByLibraryJoint(edge->joint)) joints.push_back(record->m_id);
    }
    for (int32_t id : joints) CPhysicsWorld::DeleteJoint(id);
    // The body goes last: destroying a b2Body also frees the joints still attached to it, which
    // would leave their records pointing at freed memory.
    m_pWorld->DestroyBody(this);
    m_pBody = nullptr;
}

int32_t CPhysicsObject::AddFixture(const std::vector<b2Fixture*>& fixtures) {
    // The id is spent even when nothing is kept, so a list of null or foreign fixtures still
    // returns a number, one that later lookups do not find. The first id is 0.
    const int32_t id = m_nextFixtureId++;
    std::vector<b2Fixture*> own;
    for (b2Fixture* f : fixtures) {
        if (f != nullptr && f->GetBody() == m_pBody) own.push_back(f);
    }
    if (!own.empty()) m_fixtures.push_back(FixtureEntry{id, std::move(own)});
    return id;
}

const CPhysicsObject::FixtureEntry* CPhysicsObject::Entry(int32_t id) const {
    for (const FixtureEntry& e : m_fixtures) {
        // Ids come from a rising counter, so at most one entry matches. The pointer leads into the
        // vector and is good only until an entry is added or erased.
        if (e.id == id) return &e;
    }
    return nullptr;
}

b2Fixture* CPhysicsObject::FindFixture(int32_t id) const {
    const FixtureEntry* e = Entry(id);
    return e != nullptr && !e->fixtures.empty() ? e->fixtures.front() : nullptr;
}

bool CPhysicsObject::RemoveFixture(int32_t id) {
    for (auto it = m_fixtures.begin(); it != m_fixtures.end(); ++it) {
        if (it->id != id) continue;
        for (b2Fixture* f : it->fixtures) {
            // The contact records must drop the fixture while its pointer is still valid, as
            // DestroyFixture frees it.
            if (m_pWorld != nullptr) m_pWorld->Contacts().RemoveFixture(f);
            m_pBody->DestroyFixture(f);
        }
        m_fixtures.erase(it);
        return true;
    }
    return false;
}

void CPhysicsObject::Wake() {
    if (!m_pBody->IsAwake()) m_pBody->SetAwake(true);
}

void CPhysicsObject::SetPosition(float x, float y) {
    if (!PhysicsValuesOk(x, y)) return;
    m_pBody->SetTransform(b2Vec2(x, y), m_pBody->GetAngle());
    // SetTransform does not wake the body, so a sleeping one would otherwise hang at its new
    // place.
    Wake();
}

void CPhysicsObject::SetRotation(float degrees) {
    const float angle = degrees * kDegreesToRadians;
    if (!PhysicsValueOk(angle)) return;
    m_pBody->SetTransform(m_pBody->GetPosition(), angle);
    Wake();
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy) {
    if (!PhysicsValuesOk(vx, vy)) return;
    const bool moving = vx * vx + vy * vy > 0.0f;
    // The library ignores velocity on a static body, so a nonzero one first turns it kinematic:
    // (3, 0) gives 9 > 0 and changes the type, (0, 0) leaves it static. A later zero velocity does
    // not turn it back.
    if (moving && m_pBody->GetType() == b2_staticBody) m_pBody->SetType(b2_kinematicBody);
    if (m_pBody->GetType() != b2_staticBody) {
        if (moving) Wake();
        m_pBody->SetLinearVelocity(b2Vec2(vx, vy));
    }
    Wake();
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond) {
    const float w = degreesPerSecond * kDegreesToRadians;
    if (!PhysicsValueOk(w)) return;
    // Unlike the linear setter, this leaves a static body static and drops the value.
    if (m_pBody->GetType() != b2_staticBody) {
        if (w * w > 0.0f) Wake();
        m_pBody->SetAngularVelocity(w);
    }
    Wake();
}

bool CPhysicsObject::SetMassProperties(float mass, float cx, float cy, float inertia) {
    if (!PhysicsValueOk(mass) || !PhysicsValuesOk(cx, cy) || !PhysicsValueOk(inertia)) {
        return PhysicsRefuse(L"b2IsValid(massData)");
    }
    // The library takes a mass of 0 or less as 1 and needs the inertia about
    // the centre to stay positive.
    const float m = mass > 0.0f ? mass : 1.0f;
    // The inertia is given about the body origin, so the share due to the centre's distance comes
    // off first: mass 2, centre (1, 0) and inertia 1.5 leave -0.5 and are refused, while inertia 3
    // leaves 1 and passes.
    if (inertia > 0.0f && !m_pBody->IsFixedRotation() && !(inertia - m * (cx * cx + cy * cy) > 0.0f)) {
        return PhysicsRefuse(L"m_I > 0.0f");
    }
    b2MassData data;
    data.mass = mass;
    data.center.Set(cx, cy);
    data.I = inertia;
    m_pBody->SetMassData(&data);
    return true;
}

void CPhysicsObject::ApplyForce(b2Vec2 point, b2Vec2 force) {
    if (m_pBody->GetType() != b2_dynamicBody || !VectorOk(point) || !VectorOk(force)) return;
    m_pBody->ApplyForce(force, point, true);
}

void CPhysicsObject::ApplyImpulse(b2Vec2 point, b2Vec2 impulse) {
    if (m_pBody->GetType() != b2_dynamicBody || !VectorOk(point) || !VectorOk(impulse)) return;
    m_pBody->ApplyLinearImpulse(impulse, point, true);
}

void CPhysicsObject::ApplyLocalForce(b2Vec2 localPoint, b2Vec2 localForce) {
    if (m_pBody->GetType() != b2_dynamicBody || !VectorOk(localPoint) || !VectorOk(localForce)) return;
    // The vector is only rotated, the point rotated and moved: with the body at (5, 0) turned by
    // 90 degrees, local point (1, 0) becomes (5, 1) and local force (1, 0) becomes (0, 1).
    m_pBody->ApplyForce(m_pBody->GetWorldVector(localForce), m_pBody->GetWorldPoint(localPoint), true);
}

void CPhysicsObject::ApplyLocalImpulse(b2Vec2 localPoint, b2Vec2 localImpulse) {
    if (m_pBody->GetType() != b2_dynamicBody || !VectorOk(localPoint) || !VectorOk(localImpulse)) return;
    m_pBody->ApplyLinearImpulse(m_pBody->GetWorldVector(localImpulse), m_pBody->GetWorldPoint(localPoint), true);
}

void CPhysicsObject::ApplyTorque(float torque) {
    if (m_pBody->GetType() != b2_dynamicBody || !PhysicsValueOk(torque)) return;
    m_pBody->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse) {
    if (m_pBody->GetType() != b2_dynamicBody || !PhysicsValueOk(impulse)) return;
    m_pBody->ApplyAngularImpulse(impulse, true);
}

float CPhysicsObject::GetFriction(int32_t id) const {
    // The first fixture speaks for the group, because the setters write one value to all of them.
    // An unknown id reads as 0, just like a real 0.
    const b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetFriction() : 0.0f;
}

float CPhysicsObject::GetDensity(int32_t id) const {
    const b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetDensity() : 0.0f;
}

float CPhysicsObject::GetRestitution(int32_t id) const {
    const b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetFriction(int32_t id, float value) {
    const FixtureEntry* e = Entry(id);
    if (e == nullptr || !PhysicsValueOk(value)) return;
    for (b2Fixture* f : e->fixtures) f->SetFriction(value);
}

void CPhysicsObject::SetRestitution(int32_t id, float value) {
    const FixtureEntry* e = Entry(id);
    if (e == nullptr || !PhysicsValueOk(value)) return;
    for (b2Fixture* f : e->fixtures) f->SetRestitution(value);
}

void CPhysicsObject::SetDensity(int32_t id, float value) {
    const FixtureEntry* e = Entry(id);
    if (e == nullptr) return;
    if (!(value >= 0.0f) || !PhysicsValueOk(value)) {
        PhysicsRefuse(L"b2IsValid(density) && density >= 0.0f");
        return;
    }
    for (b2Fixture* f : e->fixtures) f->SetDensity(value);
    // Setting a fixture's density leaves the body's mass alone, so it is recomputed once after the
    // loop. This also replaces values set through SetMassProperties.
    m_pBody->ResetMassData();
}
