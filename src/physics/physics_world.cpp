/*
 * Builds a Box2D world for a room, advances it once per call to Update, and tears it down with the
 * instance bodies and joints in it. Data runs both ways: paths push instance positions into bodies
 * that are not dynamic, the library steps, then positions and angles are copied back to the
 * instances before contacts are processed. A body finds its instance through its user data, and
 * the instance finds its record through m_pPhysicsBody, so both links must agree whenever the body
 * list is walked.
 */
#include "physics/physics_world.h"

#include "physics/particles/particle_system.h"
#include "physics/physics_assert.h"
#include "physics/physics_debug_render.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "room/room.h"
#include "world/event/event.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"

namespace {

// -180/pi and pi/180 in single precision, as every angle conversion uses.
constexpr float kRadiansToImageAngle = -57.29578f;

// The library keeps user data as an integer, so the cast back must name the same pointer type that
// was stored.
CInstance* InstanceOf(b2Body* body) { return reinterpret_cast<CInstance*>(body->GetUserData().pointer); }

// A plain function because the particle layer takes a callback with a user pointer; Init passes
// the world as that pointer.
void OnGroupDiscarded(void* user, const ParticleGroup* group) {
    static_cast<CPhysicsWorld*>(user)->ForgetParticleGroup(group);
}

}  // namespace

CPhysicsWorld* Physics_CurrentWorld() { return g_pCurrentRoom != nullptr ? g_pCurrentRoom->m_pPhysicsWorld : nullptr; }

CPhysicsObject* Physics_BodyOf(const CInstance* caller) {
    const CInstance* instance = Instance_OrNull(caller);
    return instance != nullptr ? static_cast<CPhysicsObject*>(instance->m_pPhysicsBody) : nullptr;
}

// Gravity starts at 10 along positive y until SetGravity replaces it.
CPhysicsWorld::CPhysicsWorld(int32_t updateSpeed, float pixelToMetres)
    : m_pWorld(new b2World(b2Vec2(0.0f, 10.0f))), m_updateSpeed(updateSpeed), m_pixelToMetres(pixelToMetres) {
    Init();
}

// A source without a library world gives the default gravity. Init then makes fresh helpers,
// because the listener, debug drawer and particle system are tied to one world and cannot be
// shared.
CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& source)
    : m_pWorld(new b2World(source.m_pWorld != nullptr ? source.m_pWorld->GetGravity() : b2Vec2(0.0f, 10.0f))),
      m_updateSpeed(source.m_updateSpeed),
      m_iterations(source.m_iterations),
      m_pixelToMetres(source.m_pixelToMetres) {
    Init();
}

void CPhysicsWorld::Init() {
    m_paused = false;
    m_pCurrentContact = nullptr;
    m_groups.clear();
    m_groupDef = ParticleGroupDef();
    m_pListener = new CRunnerContactListener(this);
    m_pWorld->SetContactListener(m_pListener);
    m_pFilter = new CPhysicsContactFilter();
    m_pWorld->SetContactFilter(m_pFilter);
    // An owner of -1 marks the slot as free.
    for (int32_t i = 0; i < kCollisionCategorySlots; ++i) m_slots[i] = {-1, 0, 0};
    m_pDebugRender = new CPhysicsDebugRender(this);
    m_pWorld->SetDebugDraw(m_pDebugRender);
    m_pParticles = new ParticleSystem(m_pWorld);
    m_pParticles->SetGroupDiscardedListener(OnGroupDiscarded, this);
}

CPhysicsWorld::~CPhysicsWorld() {
    if (m_pWorld != nullptr) {
        // The particles go with their system; the group table only points
        // into it.
        m_groups.clear();
        delete m_pParticles;
        m_pParticles = nullptr;
        // Destroying a body ends its touching contacts, which the library reports to the listener,
        // so the listener is detached before it is deleted and before bodies go.
        m_pWorld->SetContactListener(nullptr);
        delete m_pListener;
        m_pListener = nullptr;
        ReleaseInstanceBodies();
        DeleteAllJoints();
        delete m_pWorld;
        m_pWorld = nullptr;
    }
    // The library world holds pointers to the filter and the debug drawer, so they outlive it.
    delete m_pFilter;
    delete m_pDebugRender;
}

void CPhysicsWorld::ReleaseInstanceBodies() {
    // Every body here belongs to an instance's record, wherever that
    // instance is now (a persistent instance may have left the room).
    b2Body* body = m_pWorld->GetBodyList();
    while (body != nullptr) {
        b2Body* next = body->GetNext();
        CInstance* instance = InstanceOf(body);
        CPhysicsObject* object = Physics_BodyOf(instance);
        // The record must name this body and this world. Otherwise the instance has since been
        // given another body, and deleting its record here would destroy the wrong one.
        if (object != nullptr && object->m_pBody == body && object->m_pWorld == this) {
            // Only this body and joints go: the next body stays in the list.
            delete object;
            instance->m_pPhysicsBody = nullptr;
        }
        body = next;
    }
}

void CPhysicsWorld::DeleteAllJoints() {
    b2Joint* joint = m_pWorld->GetJointList();
    while (joint != nullptr) {
        CPhysicsJoint* record = CPhysicsJoint::FindByLibraryJoint(joint);
        if (record == nullptr) {
            // A joint without a record is passed over and goes with the library world.
            joint = joint->GetNext();
            continue;
        }
        DeleteJoint(record->m_id);
        // Deleting one joint can also delete gear joints built on it, so a saved next pointer
        // might dangle; the walk restarts at the head.
        joint = m_pWorld->GetJointList();
    }
}

void CPhysicsWorld::Update(int32_t roomSpeed, bool pathsActive) {
    if (roomSpeed <= 0) return;
    if (pathsActive) UpdatePaths();
    if (m_paused) return;
    StorePreviousPositions();
    // Here d counts the update steps still owed. With update speed 60 and room speed 40 it is 1.5:
    // one step of 1/60 s, then one of 0.5/60 s, together 1/40 s.
    float d = static_cast<float>(m_updateSpeed) / static_cast<float>(roomSpeed);
    const float step = 1.0f / static_cast<float>(m_updateSpeed);
    for (bool first = true; d > 0.0f; first = false) {
        const float dt = d > 1.0f ? step : d * step;
        m_contacts.BeginStep(first);
        m_pWorld->Step(dt, m_iterations, m_iterations);
        if (m_pParticles->Count() > 0) m_pParticles->Step(dt);
        d -= 1.0f;
    }
    m_pWorld->ClearForces();
    // Instances are written back first so that collision events see this frame's positions.
    SyncInstances();
    ProcessContacts();
}

void CPhysicsWorld::UpdatePaths() {
    if (g_pCurrentRoomLists == nullptr) return;
    CInstance* instance = g_pCurrentRoomLists->activeFirst;
    while (instance != nullptr) {
        CInstance* next = instance->m_pNext;
        if (instance->i_pathindex >= 0) {
            CPhysicsObject* object = Physics_BodyOf(instance);
            if (instance->AdvancePath()) PerformInstanceEvent(instance, instance, 7, 8);
            // The event may have removed or replaced the body, so the record read beforehand is
            // used only if it is still the instance's. Dynamic bodies are left to the simulation.
            if (object != nullptr && Physics_BodyOf(instance) == object &&
                object->m_pBody->GetType() != b2_dynamicBody) {
                object->SetPosition(instance->i_x * m_pixelToMetres, instance->i_y * m_pixelToMetres);
            }
        }
        instance = next;
    }
}

void CPhysicsWorld::StorePreviousPositions() {
    for (b2Body* body = m_pWorld->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CPhysicsObject* object = Physics_BodyOf(InstanceOf(body));
        if (object == nullptr) continue;
        const b2Vec2& p = body->GetPosition();
        object->m_previousX = p.x;
        object->m_previousY = p.y;
    }
}

void CPhysicsWorld::SyncInstances() {
    const float k = 1.0f / m_pixelToMetres;
    for (b2Body* body = m_pWorld->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CInstance* instance = InstanceOf(body);
        CPhysicsObject* object = Physics_BodyOf(instance);
        if (object == nullptr) continue;
        const float a = body->GetAngle();
        // The offset is in pixels, so it is added after the conversion. At 0.1 metres per pixel, a
        // body at x = 3 with an unrotated offset of 4 gives 3 x 10 + 4 = 34.
        b2Vec2 offset(object->m_offsetX, object->m_offsetY);
        if (offset.x != 0.0f || offset.y != 0.0f) offset = PhysicsRotateOffset(offset, a);
        const b2Vec2& p = body->GetPosition();
        instance->i_x = p.x * k + offset.x;
        instance->i_y = p.y * k + offset.y;
        // The factor is negative because the two angles turn in opposite senses: a quarter turn of
        // pi/2 becomes -90 degrees.
        instance->SetImageAngle(a * kRadiansToImageAngle);
        instance->MarkDirty();
    }
}

void CPhysicsWorld::SetGravity(float x, float y) {
    if (!PhysicsValuesOk(x, y)) return;
    m_pWorld->SetGravity(b2Vec2(x, y));
    // Sleeping bodies are not moved by gravity, so a new pull must wake them; zero gravity gives
    // them no reason to move.
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* body = m_pWorld->GetBodyList(); body != nullptr; body = body->GetNext()) {
        if (body->GetType() == b2_dynamicBody && !body->IsAwake()) body->SetAwake(true);
    }
}
