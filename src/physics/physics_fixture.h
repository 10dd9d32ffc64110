// A reusable fixture description: a shape in metres, the library fixture
// properties, and the body properties used when a binding makes a body. The
// descriptions live in a process-wide table under ids that are never reused.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

class CInstance;

enum class FixtureShapeKind : int32_t { None, Circle, Box, Edge, Polygon, Chain };

class CPhysicsFixture {
public:
    explicit CPhysicsFixture(int32_t id);
    CPhysicsFixture(const CPhysicsFixture&) = delete;
    CPhysicsFixture& operator=(const CPhysicsFixture&) = delete;

    // Each shape setter drops the current shape and its points first. A value
    // the library would refuse (a radius or half size not above 0, a length
    // beyond the value limit, edge ends closer than the library's slop)
    // leaves the description as it was and answers false.
    bool SetCircleShape(float radius);
    bool SetBoxShape(float halfWidth, float halfHeight);
    bool SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool loop);
    // Room for n points, never shrinking.
    void SetPointCapacity(int32_t n);
    // A polygon takes at most 8 points and checks its outline (clockwise on
    // screen, convex) once it has 3; a chain takes any number; other shapes
    // none. A concave or anticlockwise polygon is the fatal run-time error
    // naming the fixture, and the point stays.
    bool AddPoint(float x, float y);
    bool CheckPolygon();

    // Makes the library shape of a polygon or chain from the points. False,
    // after the fatal "Too few vertices..." report naming the instance's
    // object, for a polygon whose hull is not a proper polygon, and (without
    // a report) for a chain the library would refuse.
    bool FinaliseShape(const CInstance* instance);

    FixtureShapeKind Kind() const { return m_kind; }
    bool HasShape() const { return m_kind != FixtureShapeKind::None; }
    // The library shape of circle, box, edge and finalised polygon.
    const b2Shape* Shape() const;
    // A chain is bound as one library chain per side: the library's chains
    // collide on one side only, so the points in their order make the one and
    // in reverse order the other (a sensor takes the first alone). Filled by
    // FinaliseShape; null before.
    const b2ChainShape* ChainSide(int32_t side) const { return m_chainReady ? &m_chainSides[side] : nullptr; }
    const std::vector<b2Vec2>& Points() const { return m_points; }
    int32_t PointCapacity() const { return m_capacity; }

    float m_linearDamping = 0.0f;
    float m_angularDamping = 0.0f;
    bool m_awake = true;
    bool m_kinematic = false;
    bool m_chainLoop = false;
    int32_t m_id;
    // The library description; its shape pointer is set for each binding.
    // The filter's category and mask words are 32 bits wide in this engine:
    // the binding keeps them here and the contact filter reads them from the
    // library fixture.
    b2FixtureDef m_def;
    uint32_t m_categoryBits = 1;
    uint32_t m_maskBits = 0xFFFF;

private:
    void ClearShape();

    FixtureShapeKind m_kind = FixtureShapeKind::None;
    b2CircleShape m_circle;
    b2PolygonShape m_polygon;
    b2EdgeShape m_edge;
    std::vector<b2Vec2> m_points;
    int32_t m_capacity = 0;
    b2ChainShape m_chainSides[2];
    bool m_chainReady = false;
};

// The fixture table. Ids count from 1.
CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);
// Deletes every description (the counter keeps counting).
void PhysicsFixture_DeleteAll();
int32_t PhysicsFixture_Count();

// The convex hull the library would make of the points, counter-clockwise in
// its axes (y up), or an empty list when the points give no polygon the
// library accepts (fewer than 3 distinct, all on a line, or too small).
std::vector<b2Vec2> PhysicsPolygonHull(const b2Vec2* points, int32_t count);
