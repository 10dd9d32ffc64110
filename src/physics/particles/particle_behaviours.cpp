// The behaviours of the particle flags and group flags, one pass each over
// the contact list (or over the spring pairs and elastic triads): each
// changes the particles' speeds (colour mixing their colours) from where
// the step predicts them.
#include <algorithm>
#include <cmath>

#include "physics/particles/particle_system.h"

namespace {

// Share of the approach speed one contact of full weight takes away, at a
// damping of 1.
constexpr float kMaxDampingShare = 0.5f;
// Share of two viscous particles' speed difference one contact of full
// weight evens out.
constexpr float kViscousShare = 0.25f;
// Powder pushes apart pairs closer than a stride (weight above this) by
// this share of a diameter a step for each unit of weight beyond it.
constexpr float kPowderWeight = 0.25f;
constexpr float kPowderStrength = 0.5f;
// Share of the distance beyond a stride that pulls tensile pairs together
// each step.
constexpr float kTensileShare = 0.2f;
// Share of a spring's stretch, or of a triad's distortion, that a round of
// the step's solve undoes at a group strength of 1 (a particle's pairs and
// triads share it).
constexpr float kSpringShare = 0.5f;
constexpr float kElasticShare = 1.0f;
// A solid group pushes a foreign particle out at up to this share of a
// radius a step, towards where its touching solid particles lie shallower.
constexpr float kEjectionShare = 0.5f;
// A solid particle whose own group's contacts weigh less than this, or lean
// to one side by more than this, lies on the group's edge.
constexpr float kEdgeWeight = 0.8f;
constexpr float kEdgeLean = 0.15f;
// Colour mixing moves both colours this many 256ths of their difference
// towards each other.
constexpr int32_t kColourMix = 128;

}  // namespace

void ParticleSystem::ApplyDamping() {
    const float share = std::min(m_damping * kMaxDampingShare, kMaxDampingShare);
    if (share <= 0.0f) return;
    for (const Contact& c : m_contacts) {
        const auto a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
        const float vn = b2Dot(m_velocities[b] - m_velocities[a], c.normal);
        // Approaching pairs lose part of their approach speed.
        if (vn < 0.0f) Exchange(a, b, (share * c.weight * vn) * c.normal);
    }
}

void ParticleSystem::ApplyViscous() {
    // Every relative motion, along the contact and across it, slows down.
    for (const Contact& c : m_contacts) {
        if ((c.flags & PARTICLE_VISCOUS) == 0) continue;
        const auto a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
        Exchange(a, b, (kViscousShare * c.weight * 0.5f) * (m_velocities[b] - m_velocities[a]));
    }
}

void ParticleSystem::ApplyPowder(float dt) {
    // Pairs closer than a stride push apart; nothing holds them together.
    const float push = kPowderStrength * 2.0f * m_radius / dt;
    for (const Contact& c : m_contacts) {
        if ((c.flags & PARTICLE_POWDER) == 0 || c.weight <= kPowderWeight) continue;
        Exchange(static_cast<size_t>(c.a), static_cast<size_t>(c.b),
                 (-0.5f * push * (c.weight - kPowderWeight)) * c.normal);
    }
}

void ParticleSystem::ApplyTensile(float dt) {
    // Pairs farther apart than a stride but still touching pull together:
    // the particles of a surface have fewer partners inside than outside
    // and are drawn in, so a blob holds together and rounds off.
    const float rest = Stride();
    const float diameter = 2.0f * m_radius;
    const float pull = kTensileShare / dt;
    for (const Contact& c : m_contacts) {
        if ((c.flags & PARTICLE_TENSILE) == 0) continue;
        const float dist = (1.0f - c.weight) * diameter;
        if (dist <= rest) continue;
        Exchange(static_cast<size_t>(c.a), static_cast<size_t>(c.b), (0.5f * pull * (dist - rest)) * c.normal);
    }
}

void ParticleSystem::KeepSprings() {
    // Each pair goes back towards the distance it was made at. A pair moves
    // by its share divided among the pairs of its busier particle, so that
    // many pairs do not push a particle past its place, and both ends move
    // alike, so that the pairs move no group as a whole.
    std::vector<float>& pairs = m_counts;
    pairs.assign(m_predicted.size(), 0.0f);
    for (const Pair& p : m_pairs) {
        pairs[static_cast<size_t>(p.a)] += 1.0f;
        pairs[static_cast<size_t>(p.b)] += 1.0f;
    }
    m_corrections.assign(m_predicted.size(), b2Vec2(0.0f, 0.0f));
    for (const Pair& p : m_pairs) {
        const auto a = static_cast<size_t>(p.a), b = static_cast<size_t>(p.b);
        const b2Vec2 delta = m_predicted[b] - m_predicted[a];
        const float dist = delta.Length();
        if (!(dist > 1.0e-6f * p.rest)) continue;
        const float share = kSpringShare * std::min(p.strength, 1.0f) / std::max(pairs[a], pairs[b]);
        const b2Vec2 move = (0.5f * share * (dist - p.rest) / dist) * delta;
        const bool wallA = IsWall(a), wallB = IsWall(b);
        if (wallA && wallB) continue;
        m_corrections[a] += (wallB ? 2.0f : 1.0f) * move;
        m_corrections[b] -= (wallA ? 2.0f : 1.0f) * move;
    }
    for (size_t i = 0; i < m_predicted.size(); ++i) {
        if (!IsWall(i)) m_predicted[i] += m_corrections[i];
    }
}

void ParticleSystem::KeepShapes() {
    // Each triad goes back towards the shape it was made with, turned as it
    // is now turned and placed where it is now; shared like the springs.
    std::vector<float>& triads = m_counts;
    triads.assign(m_predicted.size(), 0.0f);
    for (const Triad& t : m_triads) {
        triads[static_cast<size_t>(t.a)] += 1.0f;
        triads[static_cast<size_t>(t.b)] += 1.0f;
        triads[static_cast<size_t>(t.c)] += 1.0f;
    }
    m_corrections.assign(m_predicted.size(), b2Vec2(0.0f, 0.0f));
    for (const Triad& t : m_triads) {
        const auto a = static_cast<size_t>(t.a), b = static_cast<size_t>(t.b), c = static_cast<size_t>(t.c);
        const b2Vec2 pa = m_predicted[a], pb = m_predicted[b], pc = m_predicted[c];
        const b2Vec2 centre = (1.0f / 3.0f) * (pa + pb + pc);
        const b2Vec2 ra = pa - centre, rb = pb - centre, rc = pc - centre;
        // The turn that best lays the made shape on the present one.
        const float s = b2Cross(t.pa, ra) + b2Cross(t.pb, rb) + b2Cross(t.pc, rc);
        const float co = b2Dot(t.pa, ra) + b2Dot(t.pb, rb) + b2Dot(t.pc, rc);
        const float len = std::sqrt(s * s + co * co);
        if (!(len > 0.0f)) continue;
        b2Rot turn;
        turn.s = s / len;
        turn.c = co / len;
        const float k = kElasticShare * std::min(t.strength, 1.0f) / std::max({triads[a], triads[b], triads[c]});
        m_corrections[a] += k * (b2Mul(turn, t.pa) - ra);
        m_corrections[b] += k * (b2Mul(turn, t.pb) - rb);
        m_corrections[c] += k * (b2Mul(turn, t.pc) - rc);
    }
    for (size_t i = 0; i < m_predicted.size(); ++i) {
        if (!IsWall(i)) m_predicted[i] += m_corrections[i];
    }
}

void ParticleSystem::ComputeDepths() {
    // The depth of each solid particle below its group's edge, in metres:
    // particles with a light own-group neighbourhood, or one lying to one
    // side, are the edge; the rest are reached from it over the group's own
    // contacts.
    m_depthStale = false;
    for (ParticleGroup* g : m_groups) g->m_depthSolid = (g->m_groupFlags & PARTICLE_GROUP_SOLID) != 0;
    auto solid = [&](size_t i) { return m_groupOf[i] != nullptr && m_groupOf[i]->m_depthSolid; };
    const size_t n = m_predicted.size();
    const float diameter = 2.0f * m_radius;
    std::vector<float>& own = m_weights;
    own.assign(n, 0.0f);
    m_vectors.assign(n, b2Vec2(0.0f, 0.0f));
    for (const Contact& c : m_contacts) {
        const auto a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
        if (m_groupOf[a] != m_groupOf[b] || !solid(a)) continue;
        own[a] += c.weight;
        own[b] += c.weight;
        m_vectors[a] += c.weight * c.normal;
        m_vectors[b] -= c.weight * c.normal;
    }
    const float unknown = b2_maxFloat;
    m_depth.assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        const bool edge = own[i] < kEdgeWeight || m_vectors[i].Length() > kEdgeLean;
        m_depth[i] = solid(i) && !edge ? unknown : 0.0f;
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (const Contact& c : m_contacts) {
            const auto a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
            if (m_groupOf[a] != m_groupOf[b] || !solid(a)) continue;
            const float step = (1.0f - c.weight) * diameter;
            if (m_depth[b] + step < m_depth[a]) {
                m_depth[a] = m_depth[b] + step;
                changed = true;
            }
            if (m_depth[a] + step < m_depth[b]) {
                m_depth[b] = m_depth[a] + step;
                changed = true;
            }
        }
    }
    // Particles out of reach of any edge (none in a group that touches
    // nothing) count as on it.
    for (float& d : m_depth) {
        if (d == unknown) d = 0.0f;
    }
}

void ParticleSystem::ApplySolid(float dt) {
    m_ejecting.clear();
    bool any = false;
    for (const ParticleGroup* g : m_groups) any = any || (g->m_groupFlags & PARTICLE_GROUP_SOLID) != 0;
    if (!any) return;
    auto solid = [&](size_t i) {
        const ParticleGroup* g = m_groupOf[i];
        return g != nullptr && (g->m_groupFlags & PARTICLE_GROUP_SOLID) != 0;
    };
    // Depths are found once a group is made or changed, so that a particle
    // pushing in does not move its group's edge.
    bool stale = m_depthStale || m_depth.size() != m_predicted.size();
    for (const ParticleGroup* g : m_groups) stale = stale || g->m_depthSolid != ((g->m_groupFlags & PARTICLE_GROUP_SOLID) != 0);
    if (stale) ComputeDepths();
    const std::vector<float>& depth = m_depth;
    const size_t n = m_predicted.size();
    const float diameter = 2.0f * m_radius;

    // Per foreign particle touching solid ones: the deepest of them, the
    // way towards shallower ones, and the way away from them all.
    std::vector<float>& inside = m_weights;
    inside.assign(n, -1.0f);
    for (const Contact& c : m_contacts) {
        const auto a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
        if (m_groupOf[a] == m_groupOf[b]) continue;
        if (solid(a) && !solid(b)) inside[b] = std::max(inside[b], depth[a]);
        if (solid(b) && !solid(a)) inside[a] = std::max(inside[a], depth[b]);
    }
    m_vectors.assign(2 * n, b2Vec2(0.0f, 0.0f));
    b2Vec2* shallower = m_vectors.data();
    b2Vec2* away = m_vectors.data() + n;
    for (const Contact& c : m_contacts) {
        const auto a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
        if (m_groupOf[a] == m_groupOf[b]) continue;
        if (solid(a) && !solid(b)) {
            shallower[b] -= (c.weight * (inside[b] - depth[a])) * c.normal;
            away[b] += c.weight * c.normal;
        } else if (solid(b) && !solid(a)) {
            shallower[a] += (c.weight * (inside[a] - depth[b])) * c.normal;
            away[a] -= c.weight * c.normal;
        } else if (solid(a) && solid(b)) {
            // Two solid groups part like foreign particles at an edge.
            away[b] += (0.5f * c.weight) * c.normal;
            away[a] -= (0.5f * c.weight) * c.normal;
        }
    }
    const float push = kEjectionShare * m_radius / dt;
    for (size_t i = 0; i < n; ++i) {
        if (IsWall(i)) continue;
        if (inside[i] > 0.0f) {
            // Inside a solid group: it makes its way out towards the
            // shallower side at the ejection speed, and the group's
            // particles do not hold it back meanwhile.
            b2Vec2 way = shallower[i];
            if (!(way.Length() > 1.0e-3f * diameter)) way = away[i];
            const float len = way.Length();
            if (!(len > 0.0f)) way.Set(1.0f, 0.0f);
            else way *= 1.0f / len;
            m_velocities[i] = push * way;
            if (m_ejecting.empty()) m_ejecting.assign(n, 0);
            m_ejecting[i] = 1;
            continue;
        }
        // At an edge: pushed off, the harder the more it overlaps.
        const b2Vec2 v = away[i];
        const float len = v.Length();
        if (len > 0.0f) m_velocities[i] += (push * std::min(len, 1.0f) / len) * v;
    }
}

void ParticleSystem::MixColours() {
    auto mix = [](uint8_t& x, uint8_t& y) {
        const int32_t d = (static_cast<int32_t>(y) - static_cast<int32_t>(x)) * kColourMix / 256;
        x = static_cast<uint8_t>(x + d);
        y = static_cast<uint8_t>(y - d);
    };
    for (const Contact& c : m_contacts) {
        const uint32_t both = m_flags[static_cast<size_t>(c.a)] & m_flags[static_cast<size_t>(c.b)];
        if ((both & PARTICLE_COLOUR_MIXING) == 0) continue;
        ParticleColour& x = m_colours[static_cast<size_t>(c.a)];
        ParticleColour& y = m_colours[static_cast<size_t>(c.b)];
        mix(x.r, y.r);
        mix(x.g, y.g);
        mix(x.b, y.b);
        mix(x.a, y.a);
    }
}
