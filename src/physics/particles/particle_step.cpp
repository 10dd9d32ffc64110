// The particle step: gravity and prediction, the contact list, the passes
// of the behaviours, keeping the volume and the fixtures, then the speeds
// from the moves and the rigid groups.
#include <algorithm>
#include <cmath>

#include "physics/particles/particle_collision.h"
#include "physics/particles/particle_system.h"

namespace {

// Rounds of the solve after the behaviours' passes.
constexpr int32_t kSolveRounds = 3;
// Share of a pair's overlap below one stride that each round removes, per
// particle.
constexpr float kSeparationShare = 0.25f;
// Share of the crowding beyond the packing's weight that a round removes.
constexpr float kVolumeShare = 0.5f;
// The weight of a particle inside a square fill one stride apart: four
// neighbours at 0.75 diameters weigh 0.25 each.
constexpr float kPackedWeight = 1.0f;
// The most particles of one cell (a diameter square) that take part in the
// contacts of a step. Particles kept near a stride apart are at most a few
// dozen to a cell however hard they are pressed; only particles heaped on one
// another (a radius raised far beyond their spacing, many made at one point)
// crowd it past this, and every pair of them would then be a contact that
// every pass of the step goes over: the square of their number. The ones
// past the bound take part once the others have moved apart.
constexpr ptrdiff_t kMaxParticlesPerCell = 64;

// Cells are ordered by row, then column: groups are filled row by row, so
// neighbouring cells hold neighbouring particle indices.
uint64_t CellTag(int32_t row, int32_t column) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(row) ^ 0x80000000u) << 32) |
           (static_cast<uint32_t>(column) ^ 0x80000000u);
}

int32_t RowOfTag(uint64_t tag) { return static_cast<int32_t>(static_cast<uint32_t>(tag >> 32) ^ 0x80000000u); }

int32_t CellOf(float v, float inverseCell) {
    const float c = std::floor(v * inverseCell);
    if (!(c >= -2.0e9f)) return -2000000000;  // below, or not a number
    if (c > 2.0e9f) return 2000000000;
    return static_cast<int32_t>(c);
}

}  // namespace

void ParticleSystem::Exchange(size_t a, size_t b, b2Vec2 dv) {
    const bool wallA = IsWall(a), wallB = IsWall(b);
    if (wallA && wallB) return;
    if (wallA) {
        m_velocities[b] -= 2.0f * dv;
    } else if (wallB) {
        m_velocities[a] += 2.0f * dv;
    } else {
        m_velocities[a] += dv;
        m_velocities[b] -= dv;
    }
}

void ParticleSystem::Integrate(float dt) {
    const size_t n = static_cast<size_t>(Count());
    const b2Vec2 gravity = (dt * m_gravityScale) * m_pWorld->GetGravity();
    // One diameter a step at most, here and after the behaviours: faster
    // particles would pass through each other and through thin shapes.
    const float limit = 2.0f * m_radius / dt;
    const float limit2 = limit * limit;
    m_predicted.resize(n);
    m_previous.assign(m_positions.begin(), m_positions.end());
    m_allFlags = 0;
    for (size_t k = 0; k < n; ++k) {
        m_allFlags |= m_flags[k];
        if (IsWall(k)) {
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
}

void ParticleSystem::FindContacts() {
    m_contacts.clear();
    const int32_t n = Count();
    const float diameter = 2.0f * m_radius;
    const float inverseCell = 1.0f / diameter;
    const b2Vec2* positions = m_predicted.data();
    // Sorted by cell: counted into place when the particles' rows and
    // columns span few cells (the usual case), compared otherwise.
    m_proxies.resize(static_cast<size_t>(n));
    int32_t rowLow = 0, rowHigh = -1, columnLow = 0, columnHigh = -1;
    m_cellRows.resize(static_cast<size_t>(n));
    m_cellColumns.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2& p = positions[i];
        const int32_t row = CellOf(p.y, inverseCell), column = CellOf(p.x, inverseCell);
        m_cellRows[static_cast<size_t>(i)] = row;
        m_cellColumns[static_cast<size_t>(i)] = column;
        if (i == 0) {
            rowLow = rowHigh = row;
            columnLow = columnHigh = column;
        } else {
            rowLow = std::min(rowLow, row);
            rowHigh = std::max(rowHigh, row);
            columnLow = std::min(columnLow, column);
            columnHigh = std::max(columnHigh, column);
        }
    }
    const int64_t rows = static_cast<int64_t>(rowHigh) - rowLow + 1;
    const int64_t columns = static_cast<int64_t>(columnHigh) - columnLow + 1;
    const int64_t countable = 4 * static_cast<int64_t>(n) + 1024;
    if (n > 0 && rows <= countable && columns <= countable && rows * columns <= countable) {
        const auto cells = static_cast<size_t>(rows * columns);
        m_cellStarts.assign(cells + 1, 0);
        auto slot = [&](size_t i) {
            return static_cast<size_t>((m_cellRows[i] - rowLow) * columns + (m_cellColumns[i] - columnLow));
        };
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) ++m_cellStarts[slot(i) + 1];
        for (size_t c = 0; c < cells; ++c) m_cellStarts[c + 1] += m_cellStarts[c];
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            m_proxies[static_cast<size_t>(m_cellStarts[slot(i)]++)] = {
                CellTag(m_cellRows[i], m_cellColumns[i]), static_cast<int32_t>(i)};
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const auto k = static_cast<size_t>(i);
            m_proxies[k] = {CellTag(m_cellRows[k], m_cellColumns[k]), i};
        }
        std::sort(m_proxies.begin(), m_proxies.end(), [](const Proxy& a, const Proxy& b) {
            return a.cell < b.cell || (a.cell == b.cell && a.index < b.index);
        });
    }

    const float d2 = diameter * diameter;
    const float inverseDiameter = 1.0f / diameter;
    const uint32_t* flags = m_flags.data();
    auto consider = [&](int32_t a, int32_t b) {
        const b2Vec2 delta = positions[b] - positions[a];
        const float dist2 = b2Dot(delta, delta);
        if (dist2 >= d2) return;
        const uint32_t both = flags[a] | flags[b];
        // Two wall particles never act on each other.
        if ((flags[a] & flags[b] & PARTICLE_WALL) != 0) return;
        const float dist = std::sqrt(dist2);
        // Particles on one spot push apart along x.
        const b2Vec2 normal = dist > 1.0e-6f * diameter ? (1.0f / dist) * delta : b2Vec2(1.0f, 0.0f);
        m_contacts.push_back({a, b, both, 1.0f - dist * inverseDiameter, normal});
    };
    // The proxies are sorted by row, then column: the cells after a cell in
    // that order are its right neighbour and the next row's three, each
    // found by a cursor that only moves forward.
    const auto end = m_proxies.end();
    // The first proxies of a cell that take part (in index order).
    auto taking = [](auto first, auto last) {
        return last - first > kMaxParticlesPerCell ? first + kMaxParticlesPerCell : last;
    };
    auto next = m_proxies.begin();  // first proxy of row + 1, column >= column - 1
    for (auto it = m_proxies.begin(); it != end;) {
        const uint64_t cell = it->cell;
        auto cellEnd = it;
        while (cellEnd != end && cellEnd->cell == cell) ++cellEnd;
        const auto aEnd = taking(it, cellEnd);
        const int32_t row = static_cast<int32_t>(static_cast<uint32_t>(cell >> 32) ^ 0x80000000u);
        const int32_t column = static_cast<int32_t>(static_cast<uint32_t>(cell) ^ 0x80000000u);
        // Inside the cell.
        for (auto a = it; a != aEnd; ++a) {
            for (auto b = a + 1; b != aEnd; ++b) consider(a->index, b->index);
        }
        // The cell to the right in the same row follows directly.
        const uint64_t right = CellTag(row, column + 1);
        auto b0 = cellEnd;
        if (b0 != end && b0->cell == right) {
            auto b1 = b0;
            while (b1 != end && b1->cell == right) ++b1;
            b1 = taking(b0, b1);
            for (auto a = it; a != aEnd; ++a) {
                for (auto b = b0; b != b1; ++b) consider(a->index, b->index);
            }
        }
        // The next row, columns - 1 to + 1.
        const uint64_t from = CellTag(row + 1, column - 1), to = CellTag(row + 1, column + 1);
        if (next < cellEnd) next = cellEnd;
        while (next != end && next->cell < from) ++next;
        for (auto b = next; b != end && b->cell <= to;) {
            auto bEnd = b;
            while (bEnd != end && bEnd->cell == b->cell) ++bEnd;
            for (auto bt = b, btEnd = taking(b, bEnd); bt != btEnd; ++bt) {
                for (auto a = it; a != aEnd; ++a) consider(a->index, bt->index);
            }
            b = bEnd;
        }
        it = cellEnd;
    }
}

void ParticleSystem::FindFixtureCandidates() {
    m_candidates.clear();
    const int32_t n = Count();
    if (n == 0 || m_pWorld->GetBodyCount() == 0) return;
    const float diameter = 2.0f * m_radius;
    const float inverseCell = 1.0f / diameter;
    // The fixtures near any particle, then the particles near each fixture
    // (each child of a chain apart) through the sorted cells.
    b2AABB all;
    all.lowerBound = all.upperBound = m_predicted[0];
    for (int32_t i = 1; i < n; ++i) {
        all.lowerBound = b2Min(all.lowerBound, m_predicted[static_cast<size_t>(i)]);
        all.upperBound = b2Max(all.upperBound, m_predicted[static_cast<size_t>(i)]);
    }
    // Corrections move a particle by half a radius at most a step, beyond
    // the diameter its speed allows; springs and triads may add as much.
    const float reach = 2.0f * m_radius + diameter;
    all.lowerBound -= b2Vec2(reach, reach);
    all.upperBound += b2Vec2(reach, reach);
    FixtureGatherer gather;
    m_pWorld->QueryAABB(&gather, all);

    for (b2Fixture* fixture : gather.fixtures) {
        if (fixture->IsSensor()) continue;
        const int32_t children = fixture->GetShape()->GetChildCount();
        for (int32_t child = 0; child < children; ++child) {
            const b2AABB& box = fixture->GetAABB(child);
            const int32_t x0 = CellOf(box.lowerBound.x - reach, inverseCell);
            const int32_t x1 = CellOf(box.upperBound.x + reach, inverseCell);
            const int32_t y0 = CellOf(box.lowerBound.y - reach, inverseCell);
            const int32_t y1 = CellOf(box.upperBound.y + reach, inverseCell);
            // Only rows that hold particles: a fixture many cells tall (a
            // huge box, small particles) searched every row of its box at
            // every step, seconds a frame.
            for (int32_t row = y0; row <= y1; ++row) {
                auto it = std::lower_bound(m_proxies.begin(), m_proxies.end(), CellTag(row, x0),
                                           [](const Proxy& p, uint64_t t) { return p.cell < t; });
                if (it == m_proxies.end()) break;
                const int32_t next = RowOfTag(it->cell);
                if (next > row) {
                    row = next - 1;
                    continue;
                }
                const uint64_t last = CellTag(row, x1);
                for (; it != m_proxies.end() && it->cell <= last; ++it) {
                    if (IsWall(static_cast<size_t>(it->index))) continue;
                    m_candidates.push_back({it->index, child, fixture});
                }
            }
        }
    }
    m_candidateNormals.assign(m_candidates.size(), b2Vec2(0.0f, 0.0f));
}

bool ParticleSystem::ProjectOutOfFixtures(bool firstPass) {
    bool moved = false;
    for (size_t k = 0; k < m_candidates.size(); ++k) {
        const FixtureCandidate& c = m_candidates[k];
        const auto i = static_cast<size_t>(c.particle);
        b2Vec2& next = m_predicted[i];
        ShapeDistance hit;
        // Entering a shape on the way here puts the particle back on the face
        // it crossed, not the face nearest to where it got.
        if (!firstPass || !CrossesShape(*c.fixture, c.child, m_positions[i], next, &hit)) {
            if (!PointToShape(*c.fixture->GetShape(), c.child, c.fixture->GetBody()->GetTransform(), next, &hit) ||
                hit.distance >= m_radius) {
                continue;
            }
        }
        next += (m_radius - hit.distance) * hit.normal;
        m_candidateNormals[k] = hit.normal;
        moved = true;
    }
    return moved;
}

void ParticleSystem::PushBodies() {
    // A particle's speed into a dynamic body pushes the body back, once a
    // step, at the face it was last put on.
    const float mass = ParticleMass();
    for (size_t k = 0; k < m_candidates.size(); ++k) {
        const b2Vec2 normal = m_candidateNormals[k];
        if (normal.x == 0.0f && normal.y == 0.0f) continue;
        b2Body* body = m_candidates[k].fixture->GetBody();
        if (body->GetType() != b2_dynamicBody) continue;
        const auto i = static_cast<size_t>(m_candidates[k].particle);
        const b2Vec2 at = m_predicted[i];
        const float vn = b2Dot(m_velocities[i] - body->GetLinearVelocityFromWorldPoint(at), normal);
        if (vn < 0.0f) body->ApplyLinearImpulse((mass * vn) * normal, at, true);
    }
}

void ParticleSystem::KeepVolume() {
    const size_t n = m_predicted.size();
    const float diameter = 2.0f * m_radius;
    const float inverseDiameter = 1.0f / diameter;
    const float rest = Stride();
    // A crowded particle moves at most half its radius a step, so that no
    // push carries it into or through a shape, and a hard landing does not
    // turn into speeds above those it landed with.
    const float cap = 0.5f * m_radius / static_cast<float>(kSolveRounds);
    m_weights.resize(n);
    m_scratch.resize(n);
    // Weights and contact counts where the particles are now; the distances
    // are kept for the pushes.
    const size_t contacts = m_contacts.size();
    m_distances.resize(contacts);
    std::fill(m_weights.begin(), m_weights.end(), 0.0f);
    std::fill(m_scratch.begin(), m_scratch.end(), 1.0f);
    for (size_t k = 0; k < contacts; ++k) {
        const Contact& c = m_contacts[k];
        const b2Vec2 delta = m_predicted[static_cast<size_t>(c.b)] - m_predicted[static_cast<size_t>(c.a)];
        const float dist = delta.Length();
        m_distances[k] = dist;
        const float w = 1.0f - dist * inverseDiameter;
        if (w <= 0.0f) continue;
        m_weights[static_cast<size_t>(c.a)] += w;
        m_weights[static_cast<size_t>(c.b)] += w;
        m_scratch[static_cast<size_t>(c.a)] += 1.0f;
        m_scratch[static_cast<size_t>(c.b)] += 1.0f;
    }
    // Crowding beyond the packing's weight, spread over the contacts.
    for (size_t i = 0; i < n; ++i) m_weights[i] = std::max(0.0f, m_weights[i] - kPackedWeight) / m_scratch[i];
    m_corrections.assign(n, b2Vec2(0.0f, 0.0f));
    const bool ejecting = !m_ejecting.empty();
    for (size_t k = 0; k < contacts; ++k) {
        const float dist = m_distances[k];
        if (dist >= diameter) continue;
        const Contact& c = m_contacts[k];
        const auto a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
        // A particle on its way out of a solid group is not held by it.
        if (ejecting && (m_ejecting[a] | m_ejecting[b]) != 0 && m_groupOf[a] != m_groupOf[b]) continue;
        float push = kVolumeShare * diameter * (m_weights[a] + m_weights[b]);
        // Pairs closer than one stride part whatever the crowding.
        if (dist < rest) push = std::max(push, kSeparationShare * (rest - dist));
        if (push <= 0.0f) continue;
        const b2Vec2 normal =
            dist > 1.0e-6f * rest ? (1.0f / dist) * (m_predicted[b] - m_predicted[a]) : c.normal;
        const b2Vec2 move = push * normal;
        const bool wallA = IsWall(a), wallB = IsWall(b);
        if (wallA) {
            m_corrections[b] += 2.0f * move;
        } else if (wallB) {
            m_corrections[a] -= 2.0f * move;
        } else {
            m_corrections[a] -= move;
            m_corrections[b] += move;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        b2Vec2 c = m_corrections[i];
        const float len2 = b2Dot(c, c);
        if (len2 <= 0.0f) continue;
        if (len2 > cap * cap) c *= cap / std::sqrt(len2);
        m_predicted[i] += c;
    }
}

void ParticleSystem::Solve() {
    // Rounds of keeping the volume, the springs' lengths, the triads' shapes
    // and the particles out of fixtures, the fixtures last so that nothing
    // ends a round inside them.
    for (int32_t round = 0; round < kSolveRounds; ++round) {
        KeepVolume();
        if (!m_pairs.empty()) KeepSprings();
        if (!m_triads.empty()) KeepShapes();
        ProjectOutOfFixtures(round == 0);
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
    Integrate(dt);
    FindContacts();
    FindFixtureCandidates();

    // The behaviours change speeds; the particles then go where their speeds
    // take them.
    ApplyDamping();
    if ((m_allFlags & PARTICLE_VISCOUS) != 0) ApplyViscous();
    if ((m_allFlags & PARTICLE_POWDER) != 0) ApplyPowder(dt);
    if ((m_allFlags & PARTICLE_TENSILE) != 0) ApplyTensile(dt);
    ApplySolid(dt);
    if ((m_allFlags & PARTICLE_COLOUR_MIXING) != 0) MixColours();
    const float limit = 2.0f * m_radius / dt;
    for (size_t k = 0; k < n; ++k) {
        if (IsWall(k)) continue;
        b2Vec2& v = m_velocities[k];
        const float v2 = b2Dot(v, v);
        if (v2 > limit * limit) v *= limit / std::sqrt(v2);
        m_predicted[k] = m_positions[k] + dt * v;
    }

    Solve();
    PushBodies();
    const float inverseDt = 1.0f / dt;
    for (size_t k = 0; k < n; ++k) {
        if (IsWall(k)) continue;
        m_velocities[k] = inverseDt * (m_predicted[k] - m_positions[k]);
        m_positions[k] = m_predicted[k];
    }
    MoveRigidGroups(dt);
}
