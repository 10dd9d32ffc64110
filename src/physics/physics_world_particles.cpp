// The world's particles: single particles and groups in room units, the
// group table that gives groups small indices, and particle data written
// into buffers.
#include <algorithm>
#include <cmath>

#include "physics/particles/particle_system.h"
#include "physics/physics_assert.h"
#include "physics/physics_fixture.h"
#include "physics/physics_world.h"
#include "value/buffer/buffer.h"
#include "value/rvalue.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// The library's polygon shape takes at most this many vertices.
constexpr int32_t kGroupPolygonLimit = 8;

}  // namespace

// Returns the new particle's index, or -1 when the position or velocity is refused. The values are
// checked after scaling, since the metres are what the simulation receives.
int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour, float alpha,
                                      int32_t category) {
    const float s = m_pixelToMetres;
    ParticleDef def;
    def.flags = flags;
    def.position.Set(x * s, y * s);
    def.velocity.Set(vx * s, vy * s);
    if (!PhysicsValuesOk(def.position.x, def.position.y) || !PhysicsValuesOk(def.velocity.x, def.velocity.y)) {
        return -1;
    }
    def.colour = ParticleColourFrom(colour, alpha);
    // The category travels as the particle's user data, where SetParticleCategoryFlags and
    // WriteParticleData read it back.
    def.userData = category;
    return m_pParticles->CreateParticle(def);
}

void CPhysicsWorld::DeleteParticle(int32_t index) { m_pParticles->DestroyParticle(index); }

void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius) {
    const float s = m_pixelToMetres;
    b2CircleShape circle;
    circle.m_radius = radius * s;
    const b2Vec2 at(x * s, y * s);
    if (!PhysicsValueOk(circle.m_radius) || !PhysicsValuesOk(at.x, at.y)) return;
    // The circle is centred on its own origin, and the transform carries it to the requested
    // point.
    m_pParticles->DestroyParticlesInShape(circle, b2Transform(at, b2Rot(0.0f)));
}

void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight) {
    const float s = m_pixelToMetres;
    const float hw = halfWidth * s, hh = halfHeight * s;
    const b2Vec2 at(x * s, y * s);
    if (!PhysicsValuesOk(hw, hh) || !PhysicsValuesOk(at.x, at.y)) return;
    if (!(hw > 0.0f) || !(hh > 0.0f)) return;  // an empty box holds no particle
    b2PolygonShape box;
    box.SetAsBox(hw, hh);
    m_pParticles->DestroyParticlesInShape(box, b2Transform(at, b2Rot(0.0f)));
}

void CPhysicsWorld::DeleteParticlesInPolygon(const std::vector<b2Vec2>& points) {
    std::vector<b2Vec2> scaled;
    // Points after the eighth are dropped, not refused.
    for (size_t i = 0; i < points.size() && i < static_cast<size_t>(kGroupPolygonLimit); ++i) {
        scaled.emplace_back(points[i].x * m_pixelToMetres, points[i].y * m_pixelToMetres);
    }
    const std::vector<b2Vec2> hull = PhysicsPolygonHull(scaled.data(), static_cast<int32_t>(scaled.size()));
    if (hull.empty()) {
        PhysicsRefuse(L"3 <= count && count <= 8");
        return;
    }
    b2PolygonShape polygon;
    polygon.Set(hull.data(), static_cast<int32_t>(hull.size()));
    // The points are already world positions, so the transform is the identity.
    m_pParticles->DestroyParticlesInShape(polygon, b2Transform(b2Vec2_zero, b2Rot(0.0f)));
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags) {
    if (index < 0 || index >= m_pParticles->Count()) return;
    // Replaces the whole flag word, so bits missing from the argument are cleared.
    m_pParticles->Flags()[index] = flags;
    // A particle made a zombie goes at the next step.
    if ((flags & PARTICLE_ZOMBIE) != 0) m_pParticles->DestroyParticle(index);
}

void CPhysicsWorld::SetParticleCategoryFlags(int32_t category, uint32_t flags) {
    const int64_t* user = m_pParticles->UserData();
    for (int32_t i = 0; i < m_pParticles->Count(); ++i) {
        // Category 0 selects all particles. Destroyed ones stay in the arrays until the next step,
        // so indices do not shift during this loop.
        if (category == 0 || static_cast<int32_t>(user[i]) == category) SetParticleFlags(i, flags);
    }
}

// Null covers both an index outside the table and a slot whose group is gone, so callers need a
// single test.
ParticleGroup* CPhysicsWorld::GroupAt(int32_t group) const {
    if (group < 0 || group >= static_cast<int32_t>(m_groups.size())) return nullptr;
    return m_groups[static_cast<size_t>(group)];
}

// Empties the slot without removing it, so the indices of the other groups stay valid.
// EndParticleGroup can then hand the slot out again.
void CPhysicsWorld::ForgetParticleGroup(const ParticleGroup* group) {
    for (ParticleGroup*& slot : m_groups) {
        if (slot == group) slot = nullptr;
    }
}

void CPhysicsWorld::SetParticleGroupFlags(int32_t group, uint32_t flags) {
    if (ParticleGroup* g = GroupAt(group)) g->SetGroupFlags(flags);
}

uint32_t CPhysicsWorld::GetParticleGroupFlags(int32_t group) {
    const ParticleGroup* g = GroupAt(group);
    return g != nullptr ? g->GroupFlags() : 0;
}

// Fills the pending description that EndParticleGroup turns into a group. Shape and points are not
// touched, so those of the previous group remain until one of the shape setters runs.
void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx,
                                       float vy, float angularVelocity, int32_t colour, float alpha, float strength,
                                       int32_t category) {
    const float s = m_pixelToMetres;
    ParticleGroupDef& d = m_groupDef;
    d.flags = flags;
    d.groupFlags = groupFlags;
    d.position.Set(x * s, y * s);
    // The sign flips as in the bodies' angles: 90 degrees becomes about -1.5708 radians.
    d.angle = angle * -kDegreesToRadians;
    d.linearVelocity.Set(vx * s, vy * s);
    d.angularVelocity = angularVelocity * kDegreesToRadians;
    d.colour = ParticleColourFrom(colour, alpha);
    d.strength = strength;
    // Lets the particle layer drop the group once it is empty; the discard callback then clears
    // its table slot.
    d.destroyAutomatically = true;
    d.userData = category;
}

void CPhysicsWorld::SetParticleGroupCircle(float radius) {
    m_groupDef.shape = ParticleGroupDef::Shape::Circle;
    m_groupDef.acceptsPoints = false;
    m_groupDef.points.clear();
    // A negative radius counts as its size; a zero radius is kept here and refused by
    // EndParticleGroup.
    m_groupDef.radius = std::fabs(radius * m_pixelToMetres);
}

void CPhysicsWorld::SetParticleGroupBox(float halfWidth, float halfHeight) {
    // A zero half size becomes one pixel before scaling, so at 0.1 metres per pixel it ends up as
    // 0.1 metres and the box keeps an area.
    if (halfWidth == 0.0f) halfWidth = 1.0f;
    if (halfHeight == 0.0f) halfHeight = 1.0f;
    const float hw = halfWidth * m_pixelToMetres, hh = halfHeight * m_pixelToMetres;
    m_groupDef.shape = ParticleGroupDef::Shape::Polygon;
    m_groupDef.acceptsPoints = false;
    m_groupDef.radius = 0.0f;
    m_groupDef.points = {b2Vec2(-hw, -hh), b2Vec2(hw, -hh), b2Vec2(hw, hh), b2Vec2(-hw, hh)};
}

// Starts an empty outline and opens it to AddParticleGroupPoint. The circle and box setters close
// it again.
void CPhysicsWorld::SetParticleGroupPolygon() {
    m_groupDef.shape = ParticleGroupDef::Shape::Polygon;
    m_groupDef.points.clear();
    m_groupDef.radius = 0.0f;
    m_groupDef.acceptsPoints = true;
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y) {
    if (m_groupDef.shape != ParticleGroupDef::Shape::Polygon || !m_groupDef.acceptsPoints) return;
    // A ninth point is ignored silently.
    if (static_cast<int32_t>(m_groupDef.points.size()) >= kGroupPolygonLimit) return;
    m_groupDef.points.emplace_back(x * m_pixelToMetres, y * m_pixelToMetres);
}

// Returns the group's table index, or -1 when the description is refused or no group is made. It
// works on a copy, so taking the hull leaves the pending points as they were given.
int32_t CPhysicsWorld::EndParticleGroup() {
    ParticleGroupDef def = m_groupDef;
    if (def.shape == ParticleGroupDef::Shape::Polygon) {
        def.points = PhysicsPolygonHull(def.points.data(), static_cast<int32_t>(def.points.size()));
        if (def.points.empty()) {
            PhysicsRefuse(L"3 <= count && count <= 8");
            return -1;
        }
    } else if (def.shape == ParticleGroupDef::Shape::Circle) {
        // Written as a negated comparison so that a NaN radius is refused along with zero.
        if (!(def.radius > 0.0f) || !PhysicsValueOk(def.radius)) return -1;
    } else {
        return -1;
    }
    if (!PhysicsValuesOk(def.position.x, def.position.y) || !PhysicsValueOk(def.angle) ||
        !PhysicsValuesOk(def.linearVelocity.x, def.linearVelocity.y) || !PhysicsValueOk(def.angularVelocity) ||
        !std::isfinite(def.strength)) {
        return -1;
    }
    // A group far larger than its particles would never finish filling.
    b2AABB box;
    // For a circle the radius alone sets the bounds, as its point list is empty. For a polygon the
    // radius is 0, so the bounds start at the origin and grow to take in each point.
    box.lowerBound.Set(-def.radius, -def.radius);
    box.upperBound.Set(def.radius, def.radius);
    for (const b2Vec2& p : def.points) {
        box.lowerBound = b2Min(box.lowerBound, p);
        box.upperBound = b2Max(box.upperBound, p);
    }
    const float stride = m_pParticles->Stride();
    // Estimates the grid positions to fill, in double so that huge sizes do not overflow. A circle
    // of radius 1 with stride 0.5 gives (2 / 0.5 + 1) squared, or 25. The negated test below also
    // refuses a NaN result.
    const double cells = (static_cast<double>(box.upperBound.x - box.lowerBound.x) / stride + 1.0) *
                         (static_cast<double>(box.upperBound.y - box.lowerBound.y) / stride + 1.0);
    if (!(cells < 1.0e6)) {
        PhysicsRefuse(L"particle group size");
        return -1;
    }

    ParticleGroup* group = m_pParticles->CreateGroup(def);
    if (group == nullptr) return -1;
    // The lowest empty slot is reused first, so an index held for a group that is gone may come to
    // name a new one.
    for (size_t i = 0; i < m_groups.size(); ++i) {
        if (m_groups[i] == nullptr) {
            m_groups[i] = group;
            return static_cast<int32_t>(i);
        }
    }
    const size_t n = m_groups.size();
    // Grows by about half: 0, 1, 3, 6, 10 slots. The result always exceeds n, so slot n exists,
    // and the spare slots stay null for later groups.
    m_groups.resize((3 * n + 3) / 2, nullptr);
    m_groups[n] = group;
    return static_cast<int32_t>(n);
}

void CPhysicsWorld::JoinParticleGroups(int32_t target, int32_t source) {
    ParticleGroup* t = GroupAt(target);
    ParticleGroup* s = GroupAt(source);
    if (t == nullptr || s == nullptr || t == s) return;
    // The source index stops resolving before the merge, so the table keeps no pointer to a group
    // that has been absorbed. The target index stands for the joined group.
    m_groups[static_cast<size_t>(source)] = nullptr;
    m_pParticles->JoinGroups(t, s);
}

void CPhysicsWorld::DeleteParticleGroup(int32_t group) {
    ParticleGroup* g = GroupAt(group);
    if (g == nullptr) return;
    m_pParticles->DestroyParticlesInGroup(g);
    // Frees the index at once, without waiting for the particle layer to report the group as
    // discarded.
    m_groups[static_cast<size_t>(group)] = nullptr;
}

int32_t CPhysicsWorld::GetParticleGroupCount(int32_t group) {
    const ParticleGroup* g = GroupAt(group);
    return g != nullptr ? g->Count() : 0;
}

void CPhysicsWorld::WriteParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t end) {
    const int32_t count = m_pParticles->Count();
    // A bad range writes nothing and leaves the buffer untouched. Since first must be below count,
    // a world without particles always stops here.
    if (buffer == nullptr || !(end <= count && first <= end && first >= 0 && first < count)) return;
    const int32_t start = buffer->m_Position;
    const float k = 1.0f / m_pixelToMetres;
    const uint32_t* flags = m_pParticles->Flags();
    const b2Vec2* positions = m_pParticles->Positions();
    const b2Vec2* velocities = m_pParticles->Velocities();
    const ParticleColour* colours = m_pParticles->Colours();
    const int64_t* user = m_pParticles->UserData();
    auto write = [&](int32_t type, double value) {
        // The scratch value may still own memory from an earlier use, so it is released before
        // being overwritten.
        if (RValue_NeedsFree(buffer->m_Scratch)) RValue_Free(&buffer->m_Scratch);
        buffer->m_Scratch = RValue_Real(value);
        buffer->Write(type, &buffer->m_Scratch);
    };
    constexpr int32_t kU32 = 5, kS32 = 6, kF32 = 8;
    for (int32_t i = first; i < end; ++i) {
        // The fields follow this fixed order for each particle, and a reader must use the same
        // one. With dataFlags 3 each particle gives its flag word, then x, then y, back in pixels.
        if ((dataFlags & 1u) != 0) write(kU32, flags[i]);
        if ((dataFlags & 2u) != 0) {
            write(kF32, positions[i].x * k);
            write(kF32, positions[i].y * k);
        }
        if ((dataFlags & 4u) != 0) {
            write(kF32, velocities[i].x * k);
            write(kF32, velocities[i].y * k);
        }
        if ((dataFlags & 8u) != 0) {
            const ParticleColour& c = colours[i];
            // Packs alpha, red, green and blue from the top byte down: a 255, r 1, g 2, b 3 gives
            // 0xFF010203. A double holds any 32-bit value exactly.
            write(kU32, static_cast<double>((static_cast<uint32_t>(c.a) << 24) | (static_cast<uint32_t>(c.r) << 16) |
                                            (static_cast<uint32_t>(c.g) << 8) | c.b));
        }
        if ((dataFlags & 16u) != 0) write(kS32, static_cast<int32_t>(user[i]));
    }
    // Returns to where writing began, so the caller can read the data from there; a second write
    // without moving on would overwrite it.
    buffer->Seek(0, start);
}

void CPhysicsWorld::GetParticleData(IBuffer* buffer, uint32_t dataFlags) {
    WriteParticleData(buffer, dataFlags, 0, m_pParticles->Count());
}

void CPhysicsWorld::GetParticleDataParticle(IBuffer* buffer, uint32_t dataFlags, int32_t index) {
    // The largest index is refused because index + 1 would overflow.
    if (index < 0 || index == INT32_MAX) return;
    WriteParticleData(buffer, dataFlags, index, index + 1);
}

void CPhysicsWorld::GetParticleGroupData(IBuffer* buffer, uint32_t dataFlags, int32_t group) {
    const ParticleGroup* g = GroupAt(group);
    if (g == nullptr) return;
    // A group's particles lie next to each other in the arrays, so its first index and count
    // describe them fully.
    WriteParticleData(buffer, dataFlags, g->FirstIndex(), g->FirstIndex() + g->Count());
}
