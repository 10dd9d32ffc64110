// A room's physics world: the library world and what ties it to the room's
// instances (bodies whose user data is their instance, collision categories
// from the objects' collision events, contacts turned into collision
// events), stepped once per frame from the motion phase. Instances use room
// pixels and degrees, the library metres and radians: metres = pixels x the
// pixel-to-metre scale.
#pragma once
#include <box2d/box2d.h>

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "physics/particles/particle_group_def.h"
#include "physics/physics_contacts.h"
#include "world/object/event_lists.h"

class CInstance;
class CPhysicsFixture;
class CPhysicsObject;
class CPhysicsDebugRender;
class CPhysicsJoint;
class ParticleSystem;
class ParticleGroup;
class IBuffer;

struct CollisionCategorySlot {
    int32_t owner;      // object index, -1 while free
    int64_t category;   // 1 << slot, as a signed 32-bit value widened
    int64_t mask;
};
constexpr int32_t kCollisionCategorySlots = 32;

// Ids of physics_joint_get_value and physics_joint_set_value.
enum PhysicsJointValue : int32_t {
    JOINT_ANCHOR_1_X = 0,
    JOINT_ANCHOR_1_Y,
    JOINT_ANCHOR_2_X,
    JOINT_ANCHOR_2_Y,
    JOINT_REACTION_FORCE_X,
    JOINT_REACTION_FORCE_Y,
    JOINT_REACTION_TORQUE,
    JOINT_MOTOR_SPEED,
    JOINT_ANGLE,
    JOINT_MOTOR_TORQUE,
    JOINT_MAX_MOTOR_TORQUE,
    JOINT_TRANSLATION,
    JOINT_SPEED,
    JOINT_MOTOR_FORCE,
    JOINT_MAX_MOTOR_FORCE,
    JOINT_LENGTH_1,
    JOINT_LENGTH_2,
    JOINT_DAMPING_RATIO,
    JOINT_FREQUENCY,
    JOINT_LOWER_ANGLE,
    JOINT_UPPER_ANGLE,
    JOINT_LIMITS_ENABLED,
    JOINT_ROPE_MAX_LENGTH,
    JOINT_MAX_TORQUE,
    JOINT_MAX_FORCE,
};

class CPhysicsWorld {
public:
    CPhysicsWorld(int32_t updateSpeed, float pixelToMetres);
    // A new world with the source's update speed, iterations, scale and
    // gravity; no bodies, joints, particles or categories.
    explicit CPhysicsWorld(const CPhysicsWorld& source);
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;
    // Releases the body records of every instance whose body lives here
    // (wherever the instance is), the joints, the particles, then the world.
    ~CPhysicsWorld();

    // Advances the world by 1 / roomSpeed seconds in steps of at most
    // 1 / update speed, writes bodies back into their instances and raises
    // the recorded contacts' collision events. Paths advance first when
    // `pathsActive`, also while paused.
    void Update(int32_t roomSpeed, bool pathsActive);
    void UpdatePaths();
    void StorePreviousPositions();
    void SyncInstances();
    void SetGravity(float x, float y);

    // Collision categories.
    // The object's slot, or -1; `partnerCount` (when given) receives the
    // number of its collision partners.
    int32_t GetCollisionCategory(int32_t objectIndex, int32_t* partnerCount = nullptr);
    int32_t FindCollisionCategory(int32_t owner) const;
    int32_t AssignCollisionCategory(int32_t owner);
    int32_t FindCategoryOwner(int32_t objectIndex, int32_t partnerCount);
    // Brings every fixture's filter words to its slot's, after a binding
    // changed a slot's mask (nothing to do otherwise).
    void RefreshFilters();
    const CollisionCategorySlot& Slot(int32_t i) const { return m_slots[i]; }

    // Bodies and fixtures.
    int32_t BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY);
    // Destroys the record's body in this world (the library takes its
    // fixtures and joints); pending contacts forget its fixtures.
    void DestroyBody(CPhysicsObject* object);
    void ReleaseInstanceBodies();
    void DeleteAllJoints();
    bool TestOverlap(CInstance* self, CInstance* other, b2Vec2 position, float angle);

    // Contacts.
    void RecordContact(b2Contact* contact);
    // Whether a contact between the two fixtures' instances can raise an event.
    bool ContactVisible(b2Fixture* a, b2Fixture* b);
    void ProcessContacts();
    const PhysicsContactRecord* GetCurrentContact(const CInstance* instance) const;
    int32_t GetCollisionPointCount(const CInstance* instance) const;
    bool GetCollisionPoint(const CInstance* instance, int32_t index, float* x, float* y) const;
    bool GetCollisionNormal(const CInstance* instance, int32_t index, float* x, float* y) const;
    PhysicsContactStack& Contacts() { return m_contacts; }

    // Debug drawing with the engine's flags.
    void DrawDebug(uint32_t flags);

    // Joints (ids from the process-wide joint table).
    CPhysicsJoint* CreateJoint(b2JointDef* def, int32_t kind);
    int32_t CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchorA, b2Vec2 anchorB, bool collide);
    int32_t CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchorA, b2Vec2 anchorB, float maxLength,
                            bool collide);
    int32_t CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, float lower, float upper,
                                bool limit, float maxMotorTorque, float motorSpeed, bool motor, bool collide);
    int32_t CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, b2Vec2 axis, float lower,
                                 float upper, bool limit, float maxMotorForce, float motorSpeed, bool motor,
                                 bool collide);
    int32_t CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 groundA, b2Vec2 groundB,
                              b2Vec2 localA, b2Vec2 localB, float ratio, bool collide);
    int32_t CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, b2Vec2 axis, bool motor,
                             float maxMotorTorque, float motorSpeed, float frequency, float dampingRatio,
                             bool collide);
    int32_t CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1, CPhysicsJoint* joint2,
                            float ratio);
    int32_t CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, float referenceAngle,
                            float frequency, float dampingRatio, bool collide);
    int32_t CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, float maxForce,
                                float maxTorque, bool collide);
    // Deletes the joint and, first, every gear joint built on it.
    static bool DeleteJoint(int32_t id);

    // Particles.
    ParticleSystem& Particles() { return *m_pParticles; }
    int32_t CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour, float alpha,
                           int32_t category);
    void DeleteParticle(int32_t index);
    void DeleteParticlesInCircle(float x, float y, float radius);
    void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    void DeleteParticlesInPolygon(const std::vector<b2Vec2>& points);
    void SetParticleFlags(int32_t index, uint32_t flags);
    void SetParticleCategoryFlags(int32_t category, uint32_t flags);
    void SetParticleGroupFlags(int32_t group, uint32_t flags);
    uint32_t GetParticleGroupFlags(int32_t group);
    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx, float vy,
                            float angularVelocity, int32_t colour, float alpha, float strength, int32_t category);
    void SetParticleGroupCircle(float radius);
    void SetParticleGroupBox(float halfWidth, float halfHeight);
    void SetParticleGroupPolygon();
    void AddParticleGroupPoint(float x, float y);
    int32_t EndParticleGroup();
    void JoinParticleGroups(int32_t target, int32_t source);
    void DeleteParticleGroup(int32_t group);
    int32_t GetParticleGroupCount(int32_t group);
    // The group of a table index, or null.
    ParticleGroup* GroupAt(int32_t group) const;
    // Called by the particle layer when it discards a group by itself.
    void ForgetParticleGroup(const ParticleGroup* group);
    int32_t GroupSlotCount() const { return static_cast<int32_t>(m_groups.size()); }
    const ParticleGroupDef& PendingGroup() const { return m_groupDef; }

    void WriteParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t end);
    void GetParticleData(IBuffer* buffer, uint32_t dataFlags);
    void GetParticleDataParticle(IBuffer* buffer, uint32_t dataFlags, int32_t index);
    void GetParticleGroupData(IBuffer* buffer, uint32_t dataFlags, int32_t group);

    // One quad of a sprite frame per selected particle: a particle is drawn
    // when its flag word is 0 or shares a bit with the type mask, and the
    // category is 0 or its own. The _ext form scales, rotates and colours
    // every quad alike.
    void DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame);
    void DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame, float xscale,
                          float yscale, float angle, int32_t colour, float alpha);

    b2World* m_pWorld;
    int32_t m_updateSpeed;
    int32_t m_iterations = 10;
    float m_pixelToMetres;
    bool m_paused = false;

private:
    void Init();
    // The unordered object pairs with a collision event, from the event
    // lists, or from the objects themselves when those lists were left empty.
    const CollisionPair* Pairs(int32_t* count);

    PhysicsContactStack m_contacts;
    PhysicsContactRecord* m_pCurrentContact = nullptr;
    ParticleGroupDef m_groupDef;
    std::vector<ParticleGroup*> m_groups;
    ParticleSystem* m_pParticles = nullptr;
    CPhysicsDebugRender* m_pDebugRender = nullptr;
    CRunnerContactListener* m_pListener = nullptr;
    CPhysicsContactFilter* m_pFilter = nullptr;
    CollisionCategorySlot m_slots[kCollisionCategorySlots];
    bool m_filtersStale = false;  // a slot's mask changed since the last RefreshFilters
    // Object pair (first << 32 | second) -> whether the first has a
    // collision event with the second.
    std::unordered_map<uint64_t, bool> m_eventCache;
    uint64_t m_lastPairKey = 0;
    bool m_lastPairVisible = false;
    bool m_lastPairKnown = false;
    std::vector<CollisionPair> m_ownPairs;
    bool m_ownPairsBuilt = false;
};

// The current room's world, or null (no room, or a room without physics).
CPhysicsWorld* Physics_CurrentWorld();
// The instance's body record, or null.
CPhysicsObject* Physics_BodyOf(const CInstance* instance);

// Rotates an offset by an angle in radians.
inline b2Vec2 PhysicsRotateOffset(b2Vec2 offset, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return b2Vec2(offset.x * c - offset.y * s, offset.x * s + offset.y * c);
}
