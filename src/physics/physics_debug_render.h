// The library's debug drawing turned into the engine's 2D shapes in room
// pixels (so it follows the current view), with the library's colours.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;

class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* world) : m_pWorld(world) { SetFlags(0); }

    // Each of red, green and blue x 256, truncated and held to 0..255.
    static uint32_t MakeColour(const b2Color& colour);
    // The library's flags for the engine's: shapes 1 -> 1, joints 2 -> 2,
    // centres of mass 4 -> 16, bounding boxes 8 -> 4, pairs 64 -> 8; 16
    // and 32 have none.
    static uint32_t LibraryFlags(uint32_t engineFlags);

    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;

private:
    float Scale() const;
    CPhysicsWorld* m_pWorld;
};
