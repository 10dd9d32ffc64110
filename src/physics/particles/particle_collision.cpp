/*
 * Measures how far a point lies from a Box2D shape and along which normal, and finds where a move
 * passes through a fixture's surface. PointToShape works in the shape's own frame and turns the
 * normal back to world space, while CrossesShape casts a ray in world space. Both fill a
 * ShapeDistance only when they return true; on false it is left untouched.
 */
#include "physics/particles/particle_collision.h"

#include <cmath>

namespace {

// The closest point to p on the segment a-b.
b2Vec2 ClosestOnSegment(b2Vec2 p, b2Vec2 a, b2Vec2 b) {
    const b2Vec2 e = b - a;
    const float len2 = b2Dot(e, e);
    if (len2 <= 0.0f) return a;
    // The clamp keeps the result between the ends: for a (0,0), b (4,0) and p (6,3), 24/16 = 1.5
    // becomes 1, giving b.
    const float t = b2Clamp(b2Dot(p - a, e) / len2, 0.0f, 1.0f);
    return a + t * e;
}

// Distance and normal from a closest point, with `fallback` as the normal
// of a point lying on the surface.
void FromClosest(b2Vec2 local, b2Vec2 closest, b2Vec2 fallback, float skin, const b2Rot& q, ShapeDistance* out) {
    const b2Vec2 d = local - closest;
    const float len = d.Length();
    out->distance = len - skin;
    // The fallback is in shape coordinates too, so the rotation applies to either choice.
    out->normal = b2Mul(q, len > b2_epsilon ? (1.0f / len) * d : fallback);
}

}  // namespace

bool PointToShape(const b2Shape& shape, int32_t child, const b2Transform& xf, b2Vec2 point, ShapeDistance* out) {
    const b2Vec2 local = b2MulT(xf, point);
    switch (shape.GetType()) {
        case b2Shape::e_circle: {
            const auto& circle = static_cast<const b2CircleShape&>(shape);
            FromClosest(local, circle.m_p, b2Vec2(0.0f, -1.0f), 0.0f, xf.q, out);
            // Inside the circle this goes negative while the normal still points away from the
            // centre: radius 2 and a point 0.5 from the centre give -1.5.
            out->distance -= circle.m_radius;
            return true;
        }
        case b2Shape::e_polygon: {
            const auto& polygon = static_cast<const b2PolygonShape&>(shape);
            const int32 n = polygon.m_count;
            float best = -b2_maxFloat;
            int32 bestEdge = 0;
            for (int32 i = 0; i < n; ++i) {
                const float s = b2Dot(polygon.m_normals[i], local - polygon.m_vertices[i]);
                if (s > best) {
                    best = s;
                    bestEdge = i;
                }
            }
            // Behind every face plane, the largest value belongs to the nearest face: in a box of
            // half-width 1, (0.8, 0) gives -0.2 for the right face.
            if (best <= 0.0f) {
                out->distance = best - polygon.m_radius;
                out->normal = b2Mul(xf.q, polygon.m_normals[bestEdge]);
                return true;
            }
            // Outside, a plane distance falls short near corners: from (4,5) that box's planes
            // give 3 and 4, but its corner (1,1) is 5 away.
            float nearest = b2_maxFloat;
            b2Vec2 closest = polygon.m_vertices[0];
            for (int32 i = 0; i < n; ++i) {
                const b2Vec2 c = ClosestOnSegment(local, polygon.m_vertices[i], polygon.m_vertices[(i + 1) % n]);
                const float d2 = b2DistanceSquared(local, c);
                if (d2 < nearest) {
                    nearest = d2;
                    closest = c;
                }
            }
            FromClosest(local, closest, polygon.m_normals[bestEdge], polygon.m_radius, xf.q, out);
            return true;
        }
        case b2Shape::e_chain: {
            const auto& chain = static_cast<const b2ChainShape&>(shape);
            if (child < 0 || child >= chain.GetChildCount()) return false;
            b2EdgeShape edge;
            chain.GetChildEdge(&edge, child);
            return PointToShape(edge, 0, xf, point, out);
        }
        case b2Shape::e_edge: {
            const auto& edge = static_cast<const b2EdgeShape&>(shape);
            const b2Vec2 e = edge.m_vertex2 - edge.m_vertex1;
            b2Vec2 side(e.y, -e.x);
            side.Normalize();
            // Matters only for a point on the edge itself, where FromClosest has no direction of
            // its own.
            if (b2Dot(side, local - edge.m_vertex1) < 0.0f) side = -side;
            FromClosest(local, ClosestOnSegment(local, edge.m_vertex1, edge.m_vertex2), side, edge.m_radius, xf.q, out);
            return true;
        }
        default:
            return false;
    }
}

// PointToShape measures an edge alike from both sides, so a point just past one would be pushed
// onward; casting from `from` keeps the side it came from.
bool CrossesShape(b2Fixture& fixture, int32_t child, b2Vec2 from, b2Vec2 to, ShapeDistance* out) {
    const b2Shape::Type type = fixture.GetType();
    if (type == b2Shape::e_circle) return false;
    if (b2DistanceSquared(from, to) <= 0.0f) return false;
    b2RayCastInput input;
    input.p1 = from;
    input.p2 = to;
    input.maxFraction = 1.0f;
    b2RayCastOutput hit;
    // Chains cast one-sided: their child edges are cast as plain edges.
    if (type == b2Shape::e_chain) {
        b2EdgeShape edge;
        static_cast<const b2ChainShape*>(fixture.GetShape())->GetChildEdge(&edge, child);
        edge.m_oneSided = false;
        if (!edge.RayCast(&hit, input, fixture.GetBody()->GetTransform(), 0)) return false;
    } else if (!fixture.RayCast(&hit, input, child)) {
        return false;
    }
    out->normal = hit.normal;
    // Edges are crossed from either side: the normal faces where we came from.
    if (b2Dot(out->normal, to - from) > 0.0f) out->normal = -out->normal;
    // How far `to` lies beyond the surface at the crossing (negative).
    const b2Vec2 crossing = from + hit.fraction * (to - from);
    // Moving from y = 1 to y = -0.5 through a floor at y = 0 gives normal (0,1) and distance -0.5.
    out->distance = b2Dot(to - crossing, out->normal);
    return true;
}
