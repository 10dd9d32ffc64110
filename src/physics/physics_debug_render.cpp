/*
 * Draws physics bodies and joints as 2D lines, ellipses and triangles in room pixels. There are
 * two routes: DrawDebug lends the world's debug renderer a set of flags and lets the library call
 * back into its Draw functions, while DrawFixtures and DrawJoints walk one body's own lists
 * directly. Both routes multiply metres by a factor k, which the callbacks take from Scale and the
 * object functions get from their caller. The callbacks set the drawing colour on each call; the
 * object functions draw in whatever colour is current.
 */
#include "physics/physics_debug_render.h"

#include <cmath>

#include "graphics/gl/gl_device.h"
#include "graphics/shapes.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"

namespace {

// A component of 0.5 gives 128, and 1.0 gives 256, which is held to 255. The test is written as
// not-greater so that a NaN also ends at 0 and does not reach the cast.
uint32_t ColourByte(float component) {
    const float v = std::floor(component * 256.0f);
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

}  // namespace

uint32_t CPhysicsDebugRender::MakeColour(const b2Color& colour) {
    return DrawMakeColour(ColourByte(colour.r), ColourByte(colour.g), ColourByte(colour.b));
}

// Each term masks its own target bits, so engine bits without a counterpart fall away. For 77 (64
// + 8 + 4 + 1) the terms give 1, 16, 4 and 8, together 29.
uint32_t CPhysicsDebugRender::LibraryFlags(uint32_t f) {
    return (f & 3u) | ((f & 4u) << 2) | ((f >> 1) & 4u) | ((f >> 3) & 8u);
}

// At 0.1 metres per pixel this is 10 pixels per metre. The world's scale must not be zero.
float CPhysicsDebugRender::Scale() const { return 1.0f / m_pWorld->m_pixelToMetres; }

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
    DrawSetColour(MakeColour(colour));
    const float k = Scale();
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& a = v[i];
        const b2Vec2& b = v[(i + 1) % count];
        DrawLine(a.x * k, a.y * k, b.x * k, b.y * k);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
    DrawSetColour(MakeColour(colour));
    if (count < 3) return;
    const float k = Scale();
    // A fan around vertex 0, which fills the outline because the library's polygons are convex:
    // four vertices give the triangles 0-1-2 and 0-2-3.
    for (int32 i = 1; i + 1 < count; ++i) {
        DrawTriangle(v[0].x * k, v[0].y * k, v[i].x * k, v[i].y * k, v[i + 1].x * k, v[i + 1].y * k, false);
    }
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float radius, const b2Color& colour) {
    DrawSetColour(MakeColour(colour));
    const float k = Scale();
    DrawEllipse((c.x - radius) * k, (c.y - radius) * k, (c.x + radius) * k, (c.y + radius) * k, true);
}

void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float radius, const b2Vec2&, const b2Color& colour) {
    DrawSetColour(MakeColour(colour));
    const float k = Scale();
    DrawEllipse((c.x - radius) * k, (c.y - radius) * k, (c.x + radius) * k, (c.y + radius) * k, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) {
    DrawSetColour(MakeColour(colour));
    const float k = Scale();
    DrawLine(p1.x * k, p1.y * k, p2.x * k, p2.y * k);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf) {
    const float k = Scale();
    const b2Vec2 p = xf.p;
    const b2Vec2 xAxis = p + 0.4f * xf.q.GetXAxis();
    const b2Vec2 yAxis = p + 0.4f * xf.q.GetYAxis();
    DrawSetColour(0x0000FF);
    DrawLine(p.x * k, p.y * k, xAxis.x * k, xAxis.y * k);
    DrawSetColour(0xFF0000);
    DrawLine(p.x * k, p.y * k, yAxis.x * k, yAxis.y * k);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float size, const b2Color& colour) {
    DrawSetColour(MakeColour(colour));
    const float k = Scale();
    const float h = 0.5f * size;  // the size is in pixels already
    DrawEllipse(p.x * k - h, p.y * k - h, p.x * k + h, p.y * k + h, false);
}

void CPhysicsWorld::DrawDebug(uint32_t flags) {
    // The flags hold for this one call and are cleared after it, so the renderer asks for nothing
    // between calls.
    m_pDebugRender->SetFlags(CPhysicsDebugRender::LibraryFlags(flags));
    m_pWorld->DebugDraw();
    m_pDebugRender->SetFlags(0);
}

void CPhysicsObject::DrawFixtures(float k) const {
    if (m_pBody == nullptr) return;
    const b2Vec2 p = m_pBody->GetPosition();
    const float a = m_pBody->GetAngle();
    const float c = std::cos(a), s = std::sin(a);
    for (const b2Fixture* f = m_pBody->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            const int32 n = polygon->m_count;
            b2Vec2 w[b2_maxPolygonVertices];
            for (int32 i = 0; i < n; ++i) {
                const b2Vec2& v = polygon->m_vertices[i];
                // Rotate, then move, then scale: with the body at (2, 3) turned by 90 degrees and
                // k = 10, the vertex (1, 0) lands on (20, 40).
                w[i].Set((v.x * c - v.y * s + p.x) * k, (v.x * s + v.y * c + p.y) * k);
            }
            for (int32 i = 1; i < n; ++i) DrawLine(w[i - 1].x, w[i - 1].y, w[i].x, w[i].y);
            if (n > 1) DrawLine(w[n - 1].x, w[n - 1].y, w[0].x, w[0].y);
        } else if (shape->GetType() == b2Shape::e_circle) {
            const float r = shape->m_radius;
            // The circle is centred on the body's position; the shape's own offset is not added,
            // and SetCircleShape leaves it at zero.
            DrawEllipse((p.x - r) * k, (p.y - r) * k, (p.x + r) * k, (p.y + r) * k, true);
        }
    }
}

void CPhysicsObject::DrawJoints(float k) const {
    if (m_pBody == nullptr) return;
    for (const b2JointEdge* edge = m_pBody->GetJointList(); edge != nullptr; edge = edge->next) {
        b2Joint* joint = edge->joint;
        const b2Vec2 anchorA = joint->GetAnchorA();
        const b2Vec2 anchorB = joint->GetAnchorB();
        switch (joint->GetType()) {
            case e_revoluteJoint: {
                const float x = anchorA.x * k, y = anchorA.y * k;
                // The cross reaches 2 pixels each way at any scale, because the offset is added
                // after scaling.
                DrawLine(x - 2.0f, y - 2.0f, x + 2.0f, y + 2.0f);
                DrawLine(x - 2.0f, y + 2.0f, x + 2.0f, y - 2.0f);
                break;
            }
            case e_prismaticJoint: {
                const b2Vec2 p = m_pBody->GetPosition();
                DrawLine(anchorA.x * k, anchorA.y * k, p.x * k, p.y * k);
                break;
            }
            case e_distanceJoint: {
                // A rope is a distance joint to the library but draws nothing.
                const CPhysicsJoint* record = CPhysicsJoint::FindByLibraryJoint(joint);
                if (record != nullptr && record->m_kind == JOINT_KIND_ROPE) break;
                DrawLine(anchorA.x * k, anchorA.y * k, anchorB.x * k, anchorB.y * k);
                break;
            }
            case e_pulleyJoint: {
                auto* pulley = static_cast<b2PulleyJoint*>(joint);
                const b2Vec2 groundA = pulley->GetGroundAnchorA();
                const b2Vec2 groundB = pulley->GetGroundAnchorB();
                // Each object draws the rope on its own side, so the other rope appears when the
                // other body's object is drawn.
                const bool isA = joint->GetBodyA() == m_pBody;
                const b2Vec2 own = isA ? anchorA : anchorB;
                const b2Vec2 ground = isA ? groundA : groundB;
                DrawLine(own.x * k, own.y * k, ground.x * k, ground.y * k);
                DrawLine(groundA.x * k, groundA.y * k, groundB.x * k, groundB.y * k);
                break;
            }
            default:
                break;
        }
    }
}
