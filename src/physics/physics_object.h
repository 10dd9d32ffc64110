// The body record of an instance: the library body (its user data is the
// instance), the instance's offset from the body, the body's position before
// the current update, the collision category slot, and the fixtures bound to
// the body under per-body ids.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

class CPhysicsWorld;

class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, float offsetX, float offsetY, int32_t categorySlot);
    // Deletes the records of the body's joints (and of gear joints built on
    // them), then destroys the body in its own world.
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    // The next per-body id; the library fixtures (one, or a chain's edges)
    // are kept under it when they belong to this body.
    int32_t AddFixture(const std::vector<b2Fixture*>& fixtures);
    bool RemoveFixture(int32_t id);
    // The first library fixture under the id, or null.
    b2Fixture* FindFixture(int32_t id) const;

    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float degreesPerSecond);
    // False (nothing changed) when the library would refuse the values.
    bool SetMassProperties(float mass, float cx, float cy, float inertia);

    // Dynamic bodies only: woken, then pushed. Positions in metres.
    void ApplyForce(b2Vec2 point, b2Vec2 force);
    void ApplyImpulse(b2Vec2 point, b2Vec2 impulse);
    void ApplyLocalForce(b2Vec2 localPoint, b2Vec2 localForce);
    void ApplyLocalImpulse(b2Vec2 localPoint, b2Vec2 localImpulse);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);

    float GetFriction(int32_t id) const;
    float GetDensity(int32_t id) const;
    float GetRestitution(int32_t id) const;
    void SetFriction(int32_t id, float value);
    void SetDensity(int32_t id, float value);
    void SetRestitution(int32_t id, float value);

    // Debug drawing of this body alone, in the current colour; scale is
    // pixels per metre.
    void DrawFixtures(float scale) const;
    void DrawJoints(float scale) const;

    // Wakes a sleeping body (static bodies never sleep or wake).
    void Wake();

    b2Body* m_pBody;
    CPhysicsWorld* m_pWorld;
    float m_offsetX, m_offsetY;  // room pixels, in body axes
    float m_previousX, m_previousY;  // metres
    int32_t m_categorySlot;
    // Whether the instance's object has collision partners: contacts of two
    // bodies without any need no recording.
    bool m_hasPartners = false;
    int32_t m_nextFixtureId = 0;

    struct FixtureEntry {
        int32_t id;
        std::vector<b2Fixture*> fixtures;
    };
    std::vector<FixtureEntry> m_fixtures;

private:
    const FixtureEntry* Entry(int32_t id) const;
};
