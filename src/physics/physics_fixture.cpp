/*
 * Builds fixture shapes and refuses values the physics library would assert on before they reach
 * it. Circles, boxes and edges are complete when their setter returns, while polygons and chains
 * first collect points through AddPoint and become library shapes in FinaliseShape, which has to
 * run before Shape or ChainSide is used for them. PhysicsPolygonHull repeats the library's own
 * hull steps so that a bad outline is found early. The descriptions are owned by a table keyed by
 * id, and a pointer from it is good until its entry is deleted.
 */
#include "physics/physics_fixture.h"

#include <cstdio>
#include <unordered_map>

#include "physics/physics_assert.h"
#include "value/abi/runtime_error.h"
#include "world/instance/instance.h"
#include "world/object/object.h"

namespace {

// Built on first use. The 1024 is a starting bucket count and no limit on the number of fixtures.
std::unordered_map<int32_t, CPhysicsFixture*>& Table() {
    static std::unordered_map<int32_t, CPhysicsFixture*> table(1024);
    return table;
}
int32_t s_fixtureCounter = 0;

constexpr int32_t kMaxPolygonPoints = b2_maxPolygonVertices;
constexpr float kSlopSquared = b2_linearSlop * b2_linearSlop;

const char* ObjectNameOf(const CInstance* instance) {
    const CObject* object = instance != nullptr ? instance->m_pObject : nullptr;
    return object != nullptr && object->m_pName != nullptr ? object->m_pName : "<undefined>";
}

}  // namespace

CPhysicsFixture::CPhysicsFixture(int32_t id) : m_id(id) {
    m_def.shape = nullptr;
    m_def.friction = 0.2f;
    m_def.restitution = 0.0f;
    m_def.density = 0.0f;
    m_def.isSensor = false;
    m_def.filter.categoryBits = 1;
    m_def.filter.maskBits = 0xFFFF;
    m_def.filter.groupIndex = 0;
}

// The setters call this after their checks have passed, which is how a refused value leaves the
// old shape in place. The circle and edge members are not reset here, since m_kind decides which
// member Shape hands out.
void CPhysicsFixture::ClearShape() {
    m_kind = FixtureShapeKind::None;
    m_points.clear();
    m_points.shrink_to_fit();
    m_capacity = 0;
    m_chainSides[0].Clear();
    m_chainSides[1].Clear();
    m_chainReady = false;
    // What a fresh polygon holds; assigning a new one would copy its
    // never-set vertex arrays.
    m_polygon.m_radius = b2_polygonRadius;
    m_polygon.m_count = 0;
    m_polygon.m_centroid.SetZero();
}

bool CPhysicsFixture::SetCircleShape(float radius) {
    // Written as not-greater so that a NaN radius is refused as well.
    if (!(radius > 0.0f) || !PhysicsValueOk(radius)) return PhysicsRefuse(L"circle radius > 0");
    ClearShape();
    m_circle = b2CircleShape();
    m_circle.m_radius = radius;
    m_kind = FixtureShapeKind::Circle;
    return true;
}

// Two positive half sizes can still be refused for their area: 0.0001 by 0.0001 gives 4e-8, which
// is below b2_epsilon (about 1.2e-7).
bool CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight) {
    // A box of no area has no mass the library can compute.
    if (!(halfWidth > 0.0f) || !(halfHeight > 0.0f) || !PhysicsValuesOk(halfWidth, halfHeight) ||
        !(4.0f * halfWidth * halfHeight > b2_epsilon)) {
        return PhysicsRefuse(L"box half extents > 0");
    }
    ClearShape();
    m_polygon.SetAsBox(halfWidth, halfHeight);
    m_kind = FixtureShapeKind::Box;
    return true;
}

bool CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
    const b2Vec2 a(x1, y1), b(x2, y2);
    if (!PhysicsValuesOk(x1, y1) || !PhysicsValuesOk(x2, y2) || !(b2DistanceSquared(a, b) > kSlopSquared)) {
        return PhysicsRefuse(L"edge length > b2_linearSlop");
    }
    ClearShape();
    m_edge = b2EdgeShape();
    m_edge.SetTwoSided(a, b);
    // The ends are kept as points too, so Points answers for an edge as it does for a polygon or
    // chain.
    m_points = {a, b};
    m_capacity = 2;
    m_kind = FixtureShapeKind::Edge;
    return true;
}

// Until FinaliseShape succeeds, Shape returns a polygon with no vertices for this kind.
void CPhysicsFixture::SetPolygonShape() {
    ClearShape();
    m_kind = FixtureShapeKind::Polygon;
    SetPointCapacity(kMaxPolygonPoints);
}

void CPhysicsFixture::SetChainShape(bool loop) {
    ClearShape();
    m_kind = FixtureShapeKind::Chain;
    m_chainLoop = loop;
    // Must follow ClearShape, which sets the capacity to 0. Starting at 8 also lets the growth in
    // AddPoint work, since a capacity of 0 or 1 times 3 / 2 in whole numbers would stay where it
    // is.
    SetPointCapacity(8);
}

void CPhysicsFixture::SetPointCapacity(int32_t n) {
    if (n <= m_capacity) return;
    m_capacity = n;
    m_points.reserve(static_cast<size_t>(n));
}

bool CPhysicsFixture::AddPoint(float x, float y) {
    if (!PhysicsValuesOk(x, y)) return false;
    switch (m_kind) {
        case FixtureShapeKind::Chain:
            // Grows by half: 8, 12, 18, 27.
            if (static_cast<int32_t>(m_points.size()) >= m_capacity) SetPointCapacity(m_capacity * 3 / 2);
            m_points.emplace_back(x, y);
            return true;
        case FixtureShapeKind::Polygon:
            if (static_cast<int32_t>(m_points.size()) >= kMaxPolygonPoints) return false;
            m_points.emplace_back(x, y);
            if (m_points.size() < 3) return true;
            return CheckPolygon();
        default:
            return false;
    }
}

// For each edge, every other point must lie on its inner side, judged by the sign of a cross
// product. With (0, 0), (1, 0), (1, 1) the first edge gives 1 and passes; with the last two
// swapped it gives -1 and is reported. The small negative bound lets points on one line through,
// and repeated points give 0 and pass too, so FinaliseShape still has to drop them.
bool CPhysicsFixture::CheckPolygon() {
    const size_t n = m_points.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const b2Vec2 e = m_points[j] - m_points[i];
        for (size_t k = 0; k < n; ++k) {
            if (k == i || k == j) continue;
            const b2Vec2 d = m_points[k] - m_points[i];
            if (!(e.x * d.y - e.y * d.x > -0.00001f)) {
                RuntimeError("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", m_id);
                return false;
            }
        }
    }
    return true;
}

bool CPhysicsFixture::FinaliseShape(const CInstance* instance) {
    if (m_kind == FixtureShapeKind::Polygon) {
        const std::vector<b2Vec2> hull =
            PhysicsPolygonHull(m_points.data(), static_cast<int32_t>(m_points.size()));
        if (hull.empty()) {
            char text[1024];
            snprintf(text, sizeof text, "Too few vertices in polygon shape fixture for %s", ObjectNameOf(instance));
            Error_Show_Action(text, true);
            return false;
        }
        b2PolygonShape polygon;
        polygon.Set(hull.data(), static_cast<int32_t>(hull.size()));
        // A small outline far from the body origin loses its inertia about
        // its centre to rounding, which the library checks.
        b2MassData mass;
        polygon.ComputeMass(&mass, 1.0f);
        // ComputeMass gives the inertia about the body origin, so the mass times the squared
        // distance of the centre is taken off to get the inertia about the centre. A 1 by 1 square
        // has about 0.167 there: at 10 metres the bound is about 0.01 and it passes, at 100 metres
        // it is about 1 and the shape is refused.
        if (!(mass.I - mass.mass * b2Dot(mass.center, mass.center) > 1.0e-4f * mass.I)) {
            return PhysicsRefuse(L"m_I > 0.0f");
        }
        // Assigned last, so a refused outline leaves m_polygon untouched.
        m_polygon = polygon;
        return true;
    }
    if (m_kind == FixtureShapeKind::Chain) {
        // The library's chain must be empty before it is created, so clearing here allows a second
        // call after more points were added.
        m_chainSides[0].Clear();
        m_chainSides[1].Clear();
        m_chainReady = false;
        const size_t n = m_points.size();
        if (n < 2 || (m_chainLoop && n < 3)) return PhysicsRefuse(L"chain count >= 2 (loop >= 3)");
        // A loop has one more segment, from the last point back to the first, which the modulo
        // below reaches.
        const size_t segments = m_chainLoop ? n : n - 1;
        for (size_t i = 0; i < segments; ++i) {
            if (!(b2DistanceSquared(m_points[i], m_points[(i + 1) % n]) > kSlopSquared)) {
                return PhysicsRefuse(L"b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop");
            }
        }
        const std::vector<b2Vec2> reversed(m_points.rbegin(), m_points.rend());
        const auto count = static_cast<int32_t>(n);
        if (m_chainLoop) {
            m_chainSides[0].CreateLoop(m_points.data(), count);
            m_chainSides[1].CreateLoop(reversed.data(), count);
        } else {
            // The ghost beyond each end folds back onto the end's segment, so
            // that the ends stay ends: the library takes the chain as going
            // on beyond an end only when the ghost points that way.
            m_chainSides[0].CreateChain(m_points.data(), count, m_points[1], m_points[n - 2]);
            m_chainSides[1].CreateChain(reversed.data(), count, reversed[1], reversed[n - 2]);
        }
        m_chainReady = true;
        return true;
    }
    // Circle, box and edge need no further work. A description without a shape also gets here, so
    // true does not mean that there is one; HasShape tells.
    return true;
}

// Null for a chain, whose shapes come from ChainSide, as well as for no shape. The pointer leads
// into this description, so the next setter changes what it shows.
const b2Shape* CPhysicsFixture::Shape() const {
    switch (m_kind) {
        case FixtureShapeKind::Circle:
            return &m_circle;
        case FixtureShapeKind::Box:
        case FixtureShapeKind::Polygon:
            return &m_polygon;
        case FixtureShapeKind::Edge:
            return &m_edge;
        default:
            return nullptr;
    }
}

std::vector<b2Vec2> PhysicsPolygonHull(const b2Vec2* points, int32_t count) {
    if (points == nullptr || count < 3) return {};
    if (count > kMaxPolygonPoints) count = kMaxPolygonPoints;

    // Points closer than half the slop are one point to the library.
    b2Vec2 ps[kMaxPolygonPoints];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const b2Vec2 v = points[i];
        if (!v.IsValid()) return {};
        bool unique = true;
        for (int32_t j = 0; j < n; ++j) {
            if (b2DistanceSquared(v, ps[j]) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop)) {
                unique = false;
                break;
            }
        }
        if (unique) ps[n++] = v;
    }
    if (n < 3) return {};

    // Gift wrapping from the rightmost point, keeping the farther of two
    // collinear candidates, as the library does.
    int32_t i0 = 0;
    for (int32_t i = 1; i < n; ++i) {
        // On equal x the lower y wins, which makes the start a true corner.
        if (ps[i].x > ps[i0].x || (ps[i].x == ps[i0].x && ps[i].y < ps[i0].y)) i0 = i;
    }
    int32_t hull[kMaxPolygonPoints];
    int32_t m = 0;
    int32_t ih = i0;
    for (;;) {
        // Stops the walk, and keeps the index in bounds, should rounding keep it from returning to
        // the start.
        if (m >= kMaxPolygonPoints) return {};
        hull[m] = ih;
        int32_t ie = 0;
        for (int32_t j = 1; j < n; ++j) {
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull[m]];
            const b2Vec2 v = ps[j] - ps[hull[m]];
            const float c = b2Cross(r, v);
            // A negative cross product puts j outside the line to the current candidate, so j
            // takes over. For the corners (0, 0), (1, 0), (1, 1), (0, 1) the walk starts at index
            // 1 and gives 1, 2, 3, 0.
            if (c < 0.0f) ie = j;
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    if (m < 3) return {};

    std::vector<b2Vec2> out(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) out[static_cast<size_t>(i)] = ps[hull[i]];
    // Every edge must have a length and the outline an area.
    float area = 0.0f;
    for (int32_t i = 0; i < m; ++i) {
        const b2Vec2 edge = out[static_cast<size_t>((i + 1) % m)] - out[static_cast<size_t>(i)];
        if (!(edge.LengthSquared() > b2_epsilon * b2_epsilon)) return {};
        if (i >= 1 && i + 1 < m) {
            // Sums the triangles of a fan around the first corner; a unit square gives 0.5 + 0.5.
            area += 0.5f * b2Cross(out[static_cast<size_t>(i)] - out[0], out[static_cast<size_t>(i + 1)] - out[0]);
        }
    }
    if (!(area > b2_epsilon)) return {};
    return out;
}

CPhysicsFixture* PhysicsFixture_Create() {
    // Raised before use and not lowered by deletion, so the first id is 1 and a stale id finds
    // nothing.
    ++s_fixtureCounter;
    auto* fixture = new CPhysicsFixture(s_fixtureCounter);
    Table()[s_fixtureCounter] = fixture;
    return fixture;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id) {
    auto& table = Table();
    const auto it = table.find(id);
    return it != table.end() ? it->second : nullptr;
}

bool PhysicsFixture_Delete(int32_t id) {
    auto& table = Table();
    const auto it = table.find(id);
    if (it == table.end() || it->second == nullptr) return false;
    delete it->second;
    table.erase(it);
    return true;
}

void PhysicsFixture_DeleteAll() {
    // The table holds dangling pointers from here until the clear.
    for (auto& entry : Table()) delete entry.second;
    Table().clear();
}

int32_t PhysicsFixture_Count() { return static_cast<int32_t>(Table().size()); }
