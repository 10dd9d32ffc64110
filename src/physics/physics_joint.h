// Joint records: one per live library joint, in a process-wide table under
// ids that count from 1 and are never given back. The kind is the one games
// see (the library's joint type numbers, with 10 for a rope, which this
// library builds as a distance joint with a maximum length).
#pragma once
#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;

enum PhysicsJointKind : int32_t {
    JOINT_KIND_REVOLUTE = 1,
    JOINT_KIND_PRISMATIC = 2,
    JOINT_KIND_DISTANCE = 3,
    JOINT_KIND_PULLEY = 4,
    JOINT_KIND_GEAR = 6,
    JOINT_KIND_WHEEL = 7,
    JOINT_KIND_WELD = 8,
    JOINT_KIND_FRICTION = 9,
    JOINT_KIND_ROPE = 10,
};

class CPhysicsJoint {
public:
    CPhysicsJoint(CPhysicsWorld* world, b2Joint* joint, int32_t id, int32_t kind)
        : m_pWorld(world), m_pJoint(joint), m_id(id), m_kind(kind) {}

    static CPhysicsJoint* Find(int32_t id);
    static CPhysicsJoint* FindByLibraryJoint(const b2Joint* joint);

    // Revolute, prismatic and wheel joints: wakes both bodies and switches
    // the motor; other kinds ignore it.
    void EnableMotor(bool enabled);
    // The value of an id (see PhysicsJointValue), 0 for ids the kind lacks.
    float GetValue(int32_t valueId) const;
    // Writes the ids that can be written; others (and refused values) change
    // nothing.
    void SetValue(int32_t valueId, float value);

    CPhysicsWorld* m_pWorld;
    b2Joint* m_pJoint;
    int32_t m_id;
    int32_t m_kind;
    // Springs are given as frequency and damping ratio and kept as given;
    // the library gets stiffness and damping made from them.
    float m_frequency = 0.0f;
    float m_dampingRatio = 0.0f;
    float m_referenceAngle = 0.0f;  // weld: as given, for get_value

private:
    void ApplySpring();
};

// Adds a record under the next id.
CPhysicsJoint* PhysicsJoint_Register(CPhysicsWorld* world, b2Joint* joint, int32_t kind);
// Removes the record from the table and deletes it (the library joint is
// the caller's).
void PhysicsJoint_Unregister(CPhysicsJoint* record);
int32_t PhysicsJoint_Count();
// Deletes every record left at exit (the counter keeps counting).
void PhysicsJoint_DeleteAll();
