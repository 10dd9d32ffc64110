/*
 * Keeps particles in parallel arrays, with groups as contiguous index ranges and with springs and
 * triads that name particles by index. Creation appends at the end, singly or as a grid fill,
 * while destruction only marks and RemoveZombies later closes the gaps. Joining two groups
 * reorders the arrays so that the source's particles extend the target's range. Removal and
 * reordering both shift indexes, so each hands an old-to-new table to RemapPairsAndTriads and
 * updates the group ranges in the same call. An index held across either may name another particle
 * afterwards.
 */
#include "physics/particles/particle_system.h"

#include <algorithm>
#include <cmath>

#include <unordered_map>

namespace {

// Triads join particles up to this many strides apart: a fill's square
// cells with their diagonals, nothing across two cells.
constexpr float kTriadReach = 1.5f;
// Thinner triangles than this share of a stride squared make no triad.
constexpr float kTriadMinArea = 0.1f;

}  // namespace

ParticleSystem::ParticleSystem(b2World* world) : m_pWorld(world) {}

// The system owns its groups, so pointers from CreateGroup end with it; the world is left alone.
ParticleSystem::~ParticleSystem() {
    for (ParticleGroup* g : m_groups) delete g;
}

// With radius 1 and density 1 the stride is 1.5, so a particle weighs 2.25. Nothing is stored per
// particle: a new radius or density changes the mass of existing particles too.
float ParticleSystem::ParticleMass() const {
    const float stride = Stride();
    return m_density * stride * stride;
}

// A limit below the current count removes nothing; it only stops further creation.
bool ParticleSystem::SetMaxCount(int32_t count) {
    if (count < 0) return false;
    m_maxCount = count;
    return true;
}

bool ParticleSystem::SetRadius(float radius) {
    // The negated comparison also refuses NaN, for which every ordered comparison is false.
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

// Every per-particle array must grow here together, because Count() reads only the flags' size and
// the other arrays are indexed by it. The limit and the validity of the definition are the
// caller's to check.
void ParticleSystem::AppendParticle(const ParticleDef& def, ParticleGroup* group) {
    m_flags.push_back(def.flags);
    m_positions.push_back(def.position);
    m_velocities.push_back(def.velocity);
    m_colours.push_back(def.colour);
    m_userData.push_back(def.userData);
    m_groupOf.push_back(group);
}

// Also answers -1 for a position or velocity that is not finite. The index holds until a removal
// or a join moves particles.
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
    // Only a mark, so indexes stay put and callers can loop over a range while destroying. The
    // system-wide flag must go with it, since RemoveZombies returns at once without it.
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

// Checks the whole definition before allocating, then fills the shape at the end of the arrays,
// which is what makes the group's range contiguous. A shape that catches no grid point still
// yields a group, with an empty range.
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
    // Snapping to multiples of the stride makes the shape's local origin a grid point. With radius
    // 0.5 the stride is 0.75; a circle of radius 1 starts at floor(-1 / 0.75) * 0.75 = -1.5, and
    // five points fall inside: the origin and its four neighbours 0.75 away.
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
            // Reaching the limit cuts the fill short, and the group keeps the particles made so
            // far.
            if (m_maxCount > 0 && Count() >= m_maxCount) break;
            particle.position = b2Mul(group->m_transform, local);
            // The group starts as a body turning about its position: with angular velocity 2, a
            // particle at offset (1, 0) gets an extra (0, 2).
            particle.velocity = def.linearVelocity + b2Cross(def.angularVelocity, particle.position - def.position);
            AppendParticle(particle, group);
        }
    }
    group->m_end = Count();
    if ((def.flags & (PARTICLE_SPRING | PARTICLE_ELASTIC)) != 0) {
        std::vector<int32_t> members;
        for (int32_t i = group->m_first; i < group->m_end; ++i) members.push_back(i);
        // Needs the positions and flags already appended. The split of -1 lets every close pair or
        // triple in the group bind.
        MakePairsAndTriads(members, -1, group->m_strength);
    }
    if ((def.flags & PARTICLE_ZOMBIE) != 0) m_hasZombies = true;
    m_groups.push_back(group);
    m_depthStale = true;
    // An empty group that may not be empty goes at the next step.
    if (group->Count() == 0) m_hasZombies = true;
    return group;
}

// Marks the members only; the group stays valid until the next removal, and outlives that too if
// it is not destroyed automatically or may be empty.
void ParticleSystem::DestroyParticlesInGroup(ParticleGroup* group) {
    if (group == nullptr) return;
    for (int32_t i = group->m_first; i < group->m_end; ++i) DestroyParticle(i);
    // An emptied group is discarded even when it held nothing.
    m_hasZombies = true;
}

// Here order[i] is the old index of the particle that moves to i, so it must hold each index
// exactly once. Ranges are rebuilt from m_groupOf, which works only if the order keeps each
// group's particles together.
void ParticleSystem::Permute(const std::vector<int32_t>& order) {
    auto apply = [&](auto& v) {
        // Reading from a copy keeps values that the loop has already overwritten.
        auto copy = v;
        for (size_t i = 0; i < order.size(); ++i) v[i] = copy[static_cast<size_t>(order[i])];
    };
    apply(m_flags);
    apply(m_positions);
    apply(m_velocities);
    apply(m_colours);
    apply(m_userData);
    apply(m_groupOf);
    std::vector<int32_t> newIndex(order.size());
    // The inverse table, from old index to new: order {2, 0, 1} gives {1, 2, 0}.
    for (size_t i = 0; i < order.size(); ++i) newIndex[static_cast<size_t>(order[i])] = static_cast<int32_t>(i);
    RemapPairsAndTriads(newIndex);
    m_depthStale = true;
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

// Builds an order with the source's block right after the target's, changes the owner of those
// particles, permutes, and then binds the two parts along their seam.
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
        // A target range starting at Count() is never met by the loop, so the source's particles
        // are still absent and go at the end.
        if (static_cast<int32_t>(withSource.size()) < Count()) {
            for (int32_t j = source->m_first; j < source->m_end; ++j) withSource.push_back(j);
        }
        order.swap(withSource);
    }
    // Must come before Permute, which moves these entries and derives the target's wider range
    // from them.
    for (int32_t j = source->m_first; j < source->m_end; ++j) m_groupOf[static_cast<size_t>(j)] = target;
    target->m_groupFlags |= source->m_groupFlags;
    const float strength = std::min(target->m_strength, source->m_strength);
    // Taken now because Permute leaves the source with an empty range.
    const int32_t sourceCount = source->Count();
    Permute(order);
    // No particle refers to the source any more, and the listener is not told, since the caller
    // asked for this.
    DiscardGroup(source, false);
    // Springs and triads bind the two parts where they touch: the source's
    // particles are the last of the target's range now.
    std::vector<int32_t> members;
    for (int32_t i = target->m_first; i < target->m_end; ++i) members.push_back(i);
    MakePairsAndTriads(members, target->m_end - sourceCount, strength);
}

// Particles still in the group survive without one. A pointer that is not in the list is ignored,
// so it is neither reported nor deleted.
void ParticleSystem::DiscardGroup(ParticleGroup* group, bool notify) {
    const auto it = std::find(m_groups.begin(), m_groups.end(), group);
    if (it == m_groups.end()) return;
    m_groups.erase(it);
    for (ParticleGroup*& g : m_groupOf) {
        if (g == group) g = nullptr;
    }
    // The listener runs before the delete, so it can still read the group, which has already left
    // the list.
    if (notify && m_discarded != nullptr) m_discarded(m_discardedUser, group);
    delete group;
}

// Treats particles as equal point masses and takes the spin as angular momentum over inertia.
// Masses of 1 at (1, 0) and (-1, 0) moving at (0, 1) and (0, -1) give inertia 2, momentum 2 and
// spin 1. Marked particles count until they are removed.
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
    // A second pass, because offsets and relative velocities need the finished averages.
    for (int32_t i = group->m_first; i < group->m_end; ++i) {
        const b2Vec2 r = m_positions[static_cast<size_t>(i)] - s.centre;
        const b2Vec2 v = m_velocities[static_cast<size_t>(i)] - s.linearVelocity;
        inertia += m * b2Dot(r, r);
        angular += m * b2Cross(r, v);
    }
    s.inertia = inertia;
    // A lone particle sits on its own centre, so its inertia is 0 and the division must be
    // avoided.
    s.angularVelocity = inertia > 0.0f ? angular / inertia : 0.0f;
    return s;
}

// Slides survivors down in place, keeping their order, so group ranges stay contiguous.
void ParticleSystem::RemoveZombies() {
    if (!m_hasZombies) return;
    m_hasZombies = false;
    const int32_t n = Count();
    // newIndex counts the survivors before each index and serves range bounds, with one extra
    // entry for a range ending at n; survivor holds -1 for the dead and serves springs and triads.
    // If 1 and 3 of five die, newIndex is {0, 1, 1, 2, 2, 3} and survivor {0, -1, 1, -1, 2}, so a
    // range [1, 4) becomes [1, 2).
    std::vector<int32_t> newIndex(static_cast<size_t>(n) + 1);
    std::vector<int32_t> survivor(static_cast<size_t>(n));
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        newIndex[static_cast<size_t>(i)] = kept;
        const bool zombie = (m_flags[static_cast<size_t>(i)] & PARTICLE_ZOMBIE) != 0;
        survivor[static_cast<size_t>(i)] = zombie ? -1 : kept;
        if (zombie) continue;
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
    RemapPairsAndTriads(survivor);
    m_depthStale = true;

    // Collected first, because DiscardGroup erases from the list being walked.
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


// Compacts in place: the write position never passes the read position. Rest lengths and offsets
// carry over, since only the numbering changes.
void ParticleSystem::RemapPairsAndTriads(const std::vector<int32_t>& newIndex) {
    auto to = [&](int32_t i) { return newIndex[static_cast<size_t>(i)]; };
    size_t kept = 0;
    for (const Pair& p : m_pairs) {
        const int32_t a = to(p.a), b = to(p.b);
        if (a < 0 || b < 0) continue;  // a destroyed particle ends its pairs
        m_pairs[kept++] = Pair{a, b, p.strength, p.rest};
    }
    m_pairs.resize(kept);
    kept = 0;
    for (const Triad& t : m_triads) {
        const int32_t a = to(t.a), b = to(t.b), c = to(t.c);
        if (a < 0 || b < 0 || c < 0) continue;
        Triad moved = t;
        moved.a = a;
        moved.b = b;
        moved.c = c;
        m_triads[kept++] = moved;
    }
    m_triads.resize(kept);
}

// Sorts members into a hash grid, then looks around each one for partners with higher indexes, so
// each pair or triple is found once, from its lowest index. Flags decide what is made: one spring
// particle is enough for a pair, one elastic particle for a triad.
void ParticleSystem::MakePairsAndTriads(const std::vector<int32_t>& members, int32_t split, float strength) {
    if (members.empty()) return;
    const float stride = Stride();
    const float pairReach = 2.0f * m_radius;
    const float triadReach = kTriadReach * stride;
    // Cells as wide as the longer reach mean the 3 by 3 block around a particle holds all its
    // partners. With radius 1 the stride is 1.5, pairs reach 2 and triads 2.25, so a fill's
    // diagonal of about 2.12 can serve a triad but not a pair.
    const float cell = triadReach;
    auto key = [&](b2Vec2 p, int32_t dx, int32_t dy) {
        const auto ix = static_cast<int64_t>(std::floor(p.x / cell)) + dx;
        const auto iy = static_cast<int64_t>(std::floor(p.y / cell)) + dy;
        // The mask keeps a negative row's sign bits out of the column's half of the key.
        return (static_cast<uint64_t>(ix) << 32) ^ static_cast<uint64_t>(iy & 0xFFFFFFFF);
    };
    std::unordered_map<uint64_t, std::vector<int32_t>> cells;
    for (int32_t i : members) cells[key(m_positions[static_cast<size_t>(i)], 0, 0)].push_back(i);
    auto across = [&](int32_t a, int32_t b) { return split < 0 || ((a < split) != (b < split)); };
    auto distance = [&](int32_t a, int32_t b) {
        return b2Distance(m_positions[static_cast<size_t>(a)], m_positions[static_cast<size_t>(b)]);
    };

    std::vector<int32_t> near;
    for (int32_t a : members) {
        const b2Vec2 pa = m_positions[static_cast<size_t>(a)];
        near.clear();
        for (int32_t dx = -1; dx <= 1; ++dx) {
            for (int32_t dy = -1; dy <= 1; ++dy) {
                const auto found = cells.find(key(pa, dx, dy));
                if (found == cells.end()) continue;
                for (int32_t b : found->second) {
                    if (b > a && distance(a, b) < triadReach) near.push_back(b);
                }
            }
        }
        std::sort(near.begin(), near.end());
        const uint32_t fa = m_flags[static_cast<size_t>(a)];
        for (size_t j = 0; j < near.size(); ++j) {
            const int32_t b = near[j];
            const uint32_t fb = m_flags[static_cast<size_t>(b)];
            const float ab = distance(a, b);
            if (((fa | fb) & PARTICLE_SPRING) != 0 && ab < pairReach && across(a, b)) {
                m_pairs.push_back(Pair{a, b, strength, ab});
            }
            for (size_t k = j + 1; k < near.size(); ++k) {
                const int32_t c = near[k];
                const uint32_t fc = m_flags[static_cast<size_t>(c)];
                if (((fa | fb | fc) & PARTICLE_ELASTIC) == 0) continue;
                // Skips triples lying wholly on one side of the split. Testing from a is enough:
                // if b and c are on different sides, one of them is across from a.
                if (split >= 0 && !across(a, b) && !across(a, c)) continue;
                if (distance(b, c) >= triadReach) continue;
                const b2Vec2 pb = m_positions[static_cast<size_t>(b)], pc = m_positions[static_cast<size_t>(c)];
                // The cross product is twice the triangle's area, hence the factor 2. Particles in
                // a line give 0 and are dropped, while half a grid cell gives a full stride
                // squared and passes.
                if (std::fabs(b2Cross(pb - pa, pc - pa)) < 2.0f * kTriadMinArea * stride * stride) continue;
                const b2Vec2 centre = (1.0f / 3.0f) * (pa + pb + pc);
                m_triads.push_back(Triad{a, b, c, strength, pa - centre, pb - centre, pc - centre});
            }
        }
    }
}
