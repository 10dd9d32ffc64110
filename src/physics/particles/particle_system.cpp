#include "physics/particles/particle_system.h"

#include <algorithm>
#include <cmath>

#include "physics/particles/particle_collision.h"

namespace {

// Share of a pair's overlap below one stride that each step removes.
constexpr float kSeparationShare = 0.25f;
// Share of the approach speed one contact of full weight takes away.
constexpr float kMaxDampingShare = 0.5f;

uint64_t CellTag(int32_t ix, int32_t iy) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(ix) ^ 0x80000000u) << 32) |
           (static_cast<uint32_t>(iy) ^ 0x80000000u);
}

int32_t CellOf(float v, float inverseCell) {
    const float c = std::floor(v * inverseCell);
    if (c < -2.0e9f) return -2000000000;
    if (c > 2.0e9f) return 2000000000;
    return static_cast<int32_t>(c);
}

}  // namespace

ParticleSystem::ParticleSystem(b2World* world) : m_pWorld(world) {}

ParticleSystem::~ParticleSystem() {
    for (ParticleGroup* g : m_groups) delete g;
}

float ParticleSystem::ParticleMass() const {
    const float stride = Stride();
    return m_density * stride * stride;
}

bool ParticleSystem::SetMaxCount(int32_t count) {
    if (count < 0) return false;
    m_maxCount = count;
    return true;
}

bool ParticleSystem::SetRadius(float radius) {
    if (!(radius > 0.0f) || !std::isfinite(radius) || radius > 1.0e6f) return false;
    m_radius = radius;
    return true;
}

bool ParticleSystem::SetDensity(float density) {
    if (!(density > 0.0f) || !std::isfinite(density)) return false;
    m_density = density;
    return true;
}

bool ParticleSystem::SetDamping(float damping) {
    if (!(damping >= 0.0f) || !std::isfinite(damping)) return false;
    m_damping = damping;
    return true;
}

bool ParticleSystem::SetGravityScale(float scale) {
    if (!std::isfinite(scale)) return false;
    m_gravityScale = scale;
    return true;
}

void ParticleSystem::AppendParticle(const ParticleDef& def, ParticleGroup* group) {
    m_flags.push_back(def.flags);
    m_positions.push_back(def.position);
    m_velocities.push_back(def.velocity);
    m_colours.push_back(def.colour);
    m_userData.push_back(def.userData);
    m_groupOf.push_back(group);
}

int32_t ParticleSystem::CreateParticle(const ParticleDef& def) {
    if (m_maxCount > 0 && Count() >= m_maxCount) return -1;
    if (!def.position.IsValid() || !def.velocity.IsValid()) return -1;
    AppendParticle(def, nullptr);
    // A destroyed-on-creation particle still waits for the next step.
    if ((def.flags & PARTICLE_ZOMBIE) != 0) m_hasZombies = true;
    return Count() - 1;
}

void ParticleSystem::DestroyParticle(int32_t index) {
    if (index < 0 || index >= Count()) return;
    m_flags[static_cast<size_t>(index)] |= PARTICLE_ZOMBIE;
    m_hasZombies = true;
}

int32_t ParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf) {
    int32_t n = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        if (!shape.TestPoint(xf, m_positions[static_cast<size_t>(i)])) continue;
        DestroyParticle(i);
        ++n;
    }
    return n;
}

ParticleGroup* ParticleSystem::CreateGroup(const ParticleGroupDef& def) {
    b2CircleShape circle;
    b2PolygonShape polygon;
    const b2Shape* shape = nullptr;
    if (def.shape == ParticleGroupDef::Shape::Circle) {
        if (!(def.radius > 0.0f) || !std::isfinite(def.radius)) return nullptr;
        circle.m_radius = def.radius;
        shape = &circle;
    } else if (def.shape == ParticleGroupDef::Shape::Polygon) {
        if (def.points.size() < 3) return nullptr;
        polygon.Set(def.points.data(), static_cast<int32_t>(def.points.size()));
        shape = &polygon;
    } else {
        return nullptr;
    }
    if (!def.position.IsValid() || !std::isfinite(def.angle) || !def.linearVelocity.IsValid() ||
        !std::isfinite(def.angularVelocity)) {
        return nullptr;
    }

    auto* group = new ParticleGroup();
    group->m_first = Count();
    group->m_groupFlags = def.groupFlags;
    group->m_strength = def.strength;
    group->m_userData = def.userData;
    group->m_destroyAutomatically = def.destroyAutomatically;
    group->m_transform.Set(def.position, def.angle);

    // Fill the shape with a grid one stride apart, in group coordinates.
    b2AABB box;
    shape->ComputeAABB(&box, b2Transform(b2Vec2_zero, b2Rot(0.0f)), 0);
    const float stride = Stride();
    const float x0 = std::floor(box.lowerBound.x / stride) * stride;
    const float y0 = std::floor(box.lowerBound.y / stride) * stride;
    const b2Transform identity(b2Vec2_zero, b2Rot(0.0f));
    ParticleDef particle;
    particle.flags = def.flags;
    particle.colour = def.colour;
    particle.userData = def.userData;
    for (float y = y0; y < box.upperBound.y; y += stride) {
        for (float x = x0; x < box.upperBound.x; x += stride) {
            const b2Vec2 local(x, y);
            if (!shape->TestPoint(identity, local)) continue;
            if (m_maxCount > 0 && Count() >= m_maxCount) break;
            particle.position = b2Mul(group->m_transform, local);
            particle.velocity = def.linearVelocity + b2Cross(def.angularVelocity, particle.position - def.position);
            AppendParticle(particle, group);
        }
    }
    group->m_end = Count();
    if ((def.flags & PARTICLE_ZOMBIE) != 0) m_hasZombies = true;
    m_groups.push_back(group);
    // An empty group that may not be empty goes at the next step.
    if (group->Count() == 0) m_hasZombies = true;
    return group;
}

void ParticleSystem::DestroyParticlesInGroup(ParticleGroup* group) {
    if (group == nullptr) return;
    for (int32_t i = group->m_first; i < group->m_end; ++i) DestroyParticle(i);
    // An emptied group is discarded even when it held nothing.
    m_hasZombies = true;
}

void ParticleSystem::Permute(const std::vector<int32_t>& order) {
    auto apply = [&](auto& v) {
        auto copy = v;
        for (size_t i = 0; i < order.size(); ++i) v[i] = copy[static_cast<size_t>(order[i])];
    };
    apply(m_flags);
    apply(m_positions);
    apply(m_velocities);
    apply(m_colours);
    apply(m_userData);
    apply(m_groupOf);
    for (ParticleGroup* g : m_groups) g->m_first = g->m_end = -1;
    for (int32_t i = 0; i < Count(); ++i) {
        ParticleGroup* g = m_groupOf[static_cast<size_t>(i)];
        if (g == nullptr) continue;
        if (g->m_first < 0) g->m_first = i;
        g->m_end = i + 1;
    }
    // Empty groups keep an empty range at the end.
    for (ParticleGroup* g : m_groups) {
        if (g->m_first < 0) g->m_first = g->m_end = Count();
    }
}

void ParticleSystem::JoinGroups(ParticleGroup* target, ParticleGroup* source) {
    if (target == nullptr || source == nullptr || target == source) return;
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(Count()));
    for (int32_t i = 0; i < Count(); ++i) {
        if (i >= source->m_first && i < source->m_end) continue;
        order.push_back(i);
        // The source's particles follow the target's last one.
        if (i == target->m_end - 1) {
            for (int32_t j = source->m_first; j < source->m_end; ++j) order.push_back(j);
        }
    }
    // An empty target takes them where its range starts.
    if (target->Count() == 0) {
        std::vector<int32_t> withSource;
        for (int32_t i = 0; i < Count(); ++i) {
            if (i == target->m_first) {
                for (int32_t j = source->m_first; j < source->m_end; ++j) withSource.push_back(j);
            }
            if (i >= source->m_first && i < source->m_end) continue;
            withSource.push_back(i);
        }
        if (static_cast<int32_t>(withSource.size()) < Count()) {
            for (int32_t j = source->m_first; j < source->m_end; ++j) withSource.push_back(j);
        }
        order.swap(withSource);
    }
    for (int32_t j = source->m_first; j < source->m_end; ++j) m_groupOf[static_cast<size_t>(j)] = target;
    target->m_groupFlags |= source->m_groupFlags;
    Permute(order);
    DiscardGroup(source, false);
}

void ParticleSystem::DiscardGroup(ParticleGroup* group, bool notify) {
    const auto it = std::find(m_groups.begin(), m_groups.end(), group);
    if (it == m_groups.end()) return;
    m_groups.erase(it);
    for (ParticleGroup*& g : m_groupOf) {
        if (g == group) g = nullptr;
    }
    if (notify && m_discarded != nullptr) m_discarded(m_discardedUser, group);
    delete group;
}

ParticleGroupStats ParticleSystem::GroupStats(const ParticleGroup* group) const {
    ParticleGroupStats s;
    if (group == nullptr || group->Count() <= 0) return s;
    const float m = ParticleMass();
    const int32_t n = group->Count();
    b2Vec2 sumP(0.0f, 0.0f), sumV(0.0f, 0.0f);
    for (int32_t i = group->m_first; i < group->m_end; ++i) {
        sumP += m_positions[static_cast<size_t>(i)];
        sumV += m_velocities[static_cast<size_t>(i)];
    }
    s.mass = m * static_cast<float>(n);
    s.centre = (1.0f / static_cast<float>(n)) * sumP;
    s.linearVelocity = (1.0f / static_cast<float>(n)) * sumV;
    float inertia = 0.0f, angular = 0.0f;
    for (int32_t i = group->m_first; i < group->m_end; ++i) {
        const b2Vec2 r = m_positions[static_cast<size_t>(i)] - s.centre;
        const b2Vec2 v = m_velocities[static_cast<size_t>(i)] - s.linearVelocity;
        inertia += m * b2Dot(r, r);
        angular += m * b2Cross(r, v);
    }
    s.inertia = inertia;
    s.angularVelocity = inertia > 0.0f ? angular / inertia : 0.0f;
    return s;
}

void ParticleSystem::RemoveZombies() {
    if (!m_hasZombies) return;
    m_hasZombies = false;
    const int32_t n = Count();
    std::vector<int32_t> newIndex(static_cast<size_t>(n) + 1);
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        newIndex[static_cast<size_t>(i)] = kept;
        if ((m_flags[static_cast<size_t>(i)] & PARTICLE_ZOMBIE) != 0) continue;
        if (kept != i) {
            const auto k = static_cast<size_t>(kept), s = static_cast<size_t>(i);
            m_flags[k] = m_flags[s];
            m_positions[k] = m_positions[s];
            m_velocities[k] = m_velocities[s];
            m_colours[k] = m_colours[s];
            m_userData[k] = m_userData[s];
            m_groupOf[k] = m_groupOf[s];
        }
        ++kept;
    }
    newIndex[static_cast<size_t>(n)] = kept;
    const auto size = static_cast<size_t>(kept);
    m_flags.resize(size);
    m_positions.resize(size);
    m_velocities.resize(size);
    m_colours.resize(size);
    m_userData.resize(size);
    m_groupOf.resize(size);

    std::vector<ParticleGroup*> emptied;
    for (ParticleGroup* g : m_groups) {
        g->m_first = newIndex[static_cast<size_t>(g->m_first)];
        g->m_end = newIndex[static_cast<size_t>(g->m_end)];
        if (g->Count() == 0 && g->m_destroyAutomatically && (g->m_groupFlags & PARTICLE_GROUP_CAN_BE_EMPTY) == 0) {
            emptied.push_back(g);
        }
    }
    for (ParticleGroup* g : emptied) DiscardGroup(g, true);
}

void ParticleSystem::FindContacts() {
    m_contacts.clear();
    const int32_t n = Count();
    const float diameter = 2.0f * m_radius;
    const float inverseCell = 1.0f / diameter;
    const b2Vec2* positions = m_predicted.data();
    m_proxies.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2& p = positions[i];
        m_proxies[static_cast<size_t>(i)] = {CellTag(CellOf(p.x, inverseCell), CellOf(p.y, inverseCell)), i};
    }
    std::sort(m_proxies.begin(), m_proxies.end(),
              [](const Proxy& a, const Proxy& b) { return a.cell < b.cell || (a.cell == b.cell && a.index < b.index); });

    const float d2 = diameter * diameter;
    auto consider = [&](int32_t a, int32_t b) {
        const b2Vec2 delta = positions[b] - positions[a];
        const float dist2 = b2Dot(delta, delta);
        if (dist2 >= d2) return;
        const float dist = std::sqrt(dist2);
        // Particles on one spot push apart along x.
        const b2Vec2 normal = dist > 1.0e-6f * diameter ? (1.0f / dist) * delta : b2Vec2(1.0f, 0.0f);
        m_contacts.push_back({a, b, 1.0f - dist / diameter, normal});
    };
    auto first = [&](uint64_t tag) {
        return std::lower_bound(m_proxies.begin(), m_proxies.end(), tag,
                                [](const Proxy& p, uint64_t t) { return p.cell < t; });
    };
    for (size_t i = 0; i < m_proxies.size(); ++i) {
        const Proxy& p = m_proxies[i];
        // The rest of this cell, then the cells after it in scan order.
        for (size_t j = i + 1; j < m_proxies.size() && m_proxies[j].cell == p.cell; ++j) consider(p.index, m_proxies[j].index);
        const int32_t ix = static_cast<int32_t>(static_cast<uint32_t>(p.cell >> 32) ^ 0x80000000u);
        const int32_t iy = static_cast<int32_t>(static_cast<uint32_t>(p.cell) ^ 0x80000000u);
        const uint64_t neighbours[4] = {CellTag(ix, iy + 1), CellTag(ix + 1, iy - 1), CellTag(ix + 1, iy),
                                        CellTag(ix + 1, iy + 1)};
        for (uint64_t tag : neighbours) {
            for (auto it = first(tag); it != m_proxies.end() && it->cell == tag; ++it) consider(p.index, it->index);
        }
    }
}

void ParticleSystem::ApplyDamping(float dt) {
    const float share = std::min(m_damping * kMaxDampingShare, kMaxDampingShare);
    if (share <= 0.0f) return;
    for (const Contact& c : m_contacts) {
        const auto a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
        const float vn = b2Dot(m_velocities[b] - m_velocities[a], c.normal);
        if (vn >= 0.0f) continue;
        // Approaching pairs lose part of their approach speed.
        const b2Vec2 dv = (share * c.weight * vn) * c.normal;
        const bool wallA = (m_flags[a] & PARTICLE_WALL) != 0, wallB = (m_flags[b] & PARTICLE_WALL) != 0;
        if (wallA && wallB) continue;
        if (wallA) {
            m_velocities[b] -= 2.0f * dv;
        } else if (wallB) {
            m_velocities[a] += 2.0f * dv;
        } else {
            m_velocities[a] += dv;
            m_velocities[b] -= dv;
        }
    }
    for (int32_t i = 0; i < Count(); ++i) {
        const auto k = static_cast<size_t>(i);
        if ((m_flags[k] & PARTICLE_WALL) == 0) m_predicted[k] = m_positions[k] + dt * m_velocities[k];
    }
}

void ParticleSystem::Separate() {
    // Pairs closer than one stride are pushed apart; each particle moves by
    // a share of what its contacts ask, which keeps piles from springing.
    const float rest = Stride();
    m_corrections.assign(m_predicted.size(), b2Vec2(0.0f, 0.0f));
    for (const Contact& c : m_contacts) {
        const auto a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
        const b2Vec2 delta = m_predicted[b] - m_predicted[a];
        const float dist = delta.Length();
        if (dist >= rest) continue;
        const b2Vec2 normal = dist > 1.0e-6f * rest ? (1.0f / dist) * delta : c.normal;
        const b2Vec2 push = (kSeparationShare * (rest - dist)) * normal;
        const bool wallA = (m_flags[a] & PARTICLE_WALL) != 0, wallB = (m_flags[b] & PARTICLE_WALL) != 0;
        if (wallA && wallB) continue;
        if (wallA) {
            m_corrections[b] += 2.0f * push;
        } else if (wallB) {
            m_corrections[a] -= 2.0f * push;
        } else {
            m_corrections[a] -= push;
            m_corrections[b] += push;
        }
    }
    // A crowded particle moves at most half its radius a step, so that no
    // push carries it into or through a shape.
    const float cap = 0.5f * m_radius;
    for (size_t i = 0; i < m_predicted.size(); ++i) {
        b2Vec2 c = m_corrections[i];
        const float len = c.Length();
        if (len > cap) c *= cap / len;
        m_predicted[i] += c;
    }
}

void ParticleSystem::CollideWithFixtures(float dt) {
    const int32_t n = Count();
    if (n == 0 || m_pWorld->GetBodyCount() == 0) return;
    const float diameter = 2.0f * m_radius;
    const float inverseCell = 1.0f / diameter;
    // The fixtures near any particle, then the particles near each fixture
    // through the sorted cells.
    b2AABB all;
    all.lowerBound = all.upperBound = m_predicted[0];
    for (int32_t i = 1; i < n; ++i) {
        all.lowerBound = b2Min(all.lowerBound, m_predicted[static_cast<size_t>(i)]);
        all.upperBound = b2Max(all.upperBound, m_predicted[static_cast<size_t>(i)]);
    }
    const float reach = m_radius + 2.0f * diameter;
    all.lowerBound -= b2Vec2(reach, reach);
    all.upperBound += b2Vec2(reach, reach);
    FixtureGatherer gather;
    m_pWorld->QueryAABB(&gather, all);

    const float mass = ParticleMass();
    for (b2Fixture* fixture : gather.fixtures) {
        if (fixture->IsSensor()) continue;
        b2Body* body = fixture->GetBody();
        const b2Transform& xf = body->GetTransform();
        const b2AABB& box = fixture->GetAABB(0);
        const int32_t x0 = CellOf(box.lowerBound.x - reach, inverseCell), x1 = CellOf(box.upperBound.x + reach, inverseCell);
        const int32_t y0 = CellOf(box.lowerBound.y - reach, inverseCell), y1 = CellOf(box.upperBound.y + reach, inverseCell);
        for (int32_t ix = x0; ix <= x1; ++ix) {
            auto it = std::lower_bound(m_proxies.begin(), m_proxies.end(), CellTag(ix, y0),
                                       [](const Proxy& p, uint64_t t) { return p.cell < t; });
            const uint64_t last = CellTag(ix, y1);
            for (; it != m_proxies.end() && it->cell <= last; ++it) {
                const auto i = static_cast<size_t>(it->index);
                if ((m_flags[i] & (PARTICLE_WALL | PARTICLE_ZOMBIE)) != 0) continue;
                b2Vec2& next = m_predicted[i];
                ShapeDistance hit;
                // Entering a shape on the way here puts the particle back on
                // the face it crossed, not the face nearest to where it got.
                if (!CrossesShape(*fixture, m_positions[i], next, &hit)) {
                    if (!PointToShape(*fixture->GetShape(), xf, next, &hit) || hit.distance >= m_radius) continue;
                }
                next += (m_radius - hit.distance) * hit.normal;
                // The particle's speed into the body pushes the body back.
                if (body->GetType() == b2_dynamicBody) {
                    const b2Vec2 bodyVelocity = body->GetLinearVelocityFromWorldPoint(next);
                    const float vn = b2Dot(m_velocities[i] - bodyVelocity, hit.normal);
                    if (vn < 0.0f) body->ApplyLinearImpulse((mass * vn) * hit.normal, next, true);
                }
                (void)dt;
            }
        }
    }
}

void ParticleSystem::MoveRigidGroups(float dt) {
    for (ParticleGroup* g : m_groups) {
        if ((g->m_groupFlags & PARTICLE_GROUP_RIGID) == 0 || g->Count() == 0) continue;
        // The motion the particles would take, as one body from where they were.
        const ParticleGroupStats s = GroupStats(g);
        const b2Rot turn(s.angularVelocity * dt);
        const b2Vec2 shift = dt * s.linearVelocity;
        for (int32_t i = g->m_first; i < g->m_end; ++i) {
            const auto k = static_cast<size_t>(i);
            const b2Vec2 r = m_previous[k] - s.centre;
            m_positions[k] = s.centre + shift + b2Mul(turn, r);
            m_velocities[k] = s.linearVelocity + b2Cross(s.angularVelocity, m_positions[k] - s.centre - shift);
        }
        const b2Vec2 p = s.centre + shift + b2Mul(turn, g->m_transform.p - s.centre);
        g->m_transform.Set(p, g->m_transform.q.GetAngle() + s.angularVelocity * dt);
    }
}

void ParticleSystem::Step(float dt) {
    RemoveZombies();
    if (Count() == 0 || !(dt > 0.0f)) return;
    const size_t n = static_cast<size_t>(Count());
    const b2Vec2 gravity = (dt * m_gravityScale) * m_pWorld->GetGravity();
    // One diameter a step at most: faster particles would pass through each
    // other and through thin shapes.
    const float limit = 2.0f * m_radius / dt;
    const float limit2 = limit * limit;
    m_predicted.resize(n);
    m_previous.assign(m_positions.begin(), m_positions.end());
    for (size_t k = 0; k < n; ++k) {
        if ((m_flags[k] & PARTICLE_WALL) != 0) {
            m_velocities[k].SetZero();
            m_predicted[k] = m_positions[k];
            continue;
        }
        b2Vec2& v = m_velocities[k];
        v += gravity;
        const float v2 = b2Dot(v, v);
        if (v2 > limit2) v *= limit / std::sqrt(v2);
        m_predicted[k] = m_positions[k] + dt * v;
    }
    FindContacts();
    ApplyDamping(dt);
    Separate();
    CollideWithFixtures(dt);
    const float inverseDt = 1.0f / dt;
    for (size_t k = 0; k < n; ++k) {
        if ((m_flags[k] & PARTICLE_WALL) != 0) continue;
        m_velocities[k] = inverseDt * (m_predicted[k] - m_positions[k]);
        m_positions[k] = m_predicted[k];
    }
    MoveRigidGroups(dt);
}
