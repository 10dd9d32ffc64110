// The engine's own particle layer over the physics library: particles with
// flags, colour and a category, groups that own contiguous index ranges, and
// a step that runs after each library step. The step applies gravity to the
// speeds and predicts where each particle goes, finds the pairs of particles
// closer than a diameter (the contact list), runs one pass per behaviour
// over that list (damping, viscous, powder, tensile, solid groups, colour
// mixing), then in a few rounds keeps the volume (no pair closer than the
// packing stride, no crowding beyond the packing's weight), the lengths of
// the spring pairs and the shapes of the elastic triads made with groups,
// and the particles out of the world's fixtures (pushing dynamic bodies
// back), and takes the speeds from the moves. Wall particles stay where they
// are, rigid groups move as one body, and destroyed (zombie) particles go at
// the start of the next step.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

#include "physics/particles/particle_group_def.h"

class ParticleSystem;

class ParticleGroup {
public:
    int32_t FirstIndex() const { return m_first; }
    int32_t EndIndex() const { return m_end; }
    int32_t Count() const { return m_end - m_first; }
    uint32_t GroupFlags() const { return m_groupFlags; }
    void SetGroupFlags(uint32_t flags) { m_groupFlags = flags; }
    float Strength() const { return m_strength; }
    int64_t UserData() const { return m_userData; }
    // Position and angle: as made, and moved with the group when rigid.
    const b2Transform& Transform() const { return m_transform; }

private:
    friend class ParticleSystem;
    int32_t m_first = 0;
    int32_t m_end = 0;
    uint32_t m_groupFlags = 0;
    float m_strength = 1.0f;
    int64_t m_userData = 0;
    bool m_destroyAutomatically = true;
    bool m_depthSolid = false;  // whether its particles' depths were found as solid
    b2Transform m_transform;
};

// Mass, centre of mass, velocities and inertia of a group's particles.
struct ParticleGroupStats {
    float mass = 0.0f;
    float inertia = 0.0f;  // about the centre of mass
    b2Vec2 centre{0.0f, 0.0f};
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
};

class ParticleSystem {
public:
    explicit ParticleSystem(b2World* world);
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    int32_t Count() const { return static_cast<int32_t>(m_flags.size()); }
    // The new particle's index, or -1 when the maximum count is reached.
    int32_t CreateParticle(const ParticleDef& def);
    // Marks the particle; it goes at the start of the next step.
    void DestroyParticle(int32_t index);
    // Marks every particle inside the shape placed by the transform.
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf);
    // Fills the definition's shape with particles one stride apart and puts
    // them in a new group at the end of the index range; null when the shape
    // is missing or holds no grid point and the group may not be empty.
    ParticleGroup* CreateGroup(const ParticleGroupDef& def);
    void DestroyParticlesInGroup(ParticleGroup* group);
    // Moves the source's particles next to the target's, gives them to the
    // target and discards the source.
    void JoinGroups(ParticleGroup* target, ParticleGroup* source);
    ParticleGroupStats GroupStats(const ParticleGroup* group) const;
    const std::vector<ParticleGroup*>& Groups() const { return m_groups; }

    // One step of dt seconds after the library's step of the same length.
    void Step(float dt);

    // Told of every group the layer discards by itself (emptied groups).
    using GroupDiscarded = void (*)(void* user, const ParticleGroup* group);
    void SetGroupDiscardedListener(GroupDiscarded listener, void* user) {
        m_discarded = listener;
        m_discardedUser = user;
    }

    // Per particle, by index.
    uint32_t* Flags() { return m_flags.data(); }
    const b2Vec2* Positions() const { return m_positions.data(); }
    const b2Vec2* Velocities() const { return m_velocities.data(); }
    const ParticleColour* Colours() const { return m_colours.data(); }
    const int64_t* UserData() const { return m_userData.data(); }
    ParticleGroup* GroupOf(int32_t index) const { return m_groupOf[static_cast<size_t>(index)]; }

    // System parameters. Setters refuse what would break the step (a radius
    // or density not above 0, a negative damping or count, values that are
    // not finite) and answer false.
    int32_t MaxCount() const { return m_maxCount; }
    float Radius() const { return m_radius; }
    float Density() const { return m_density; }
    float Damping() const { return m_damping; }
    float GravityScale() const { return m_gravityScale; }
    bool SetMaxCount(int32_t count);
    bool SetRadius(float radius);
    bool SetDensity(float density);
    bool SetDamping(float damping);
    bool SetGravityScale(float scale);
    // The mass one particle stands for: density x (stride)^2.
    float ParticleMass() const;
    // Grid spacing of group fills.
    float Stride() const { return 0.75f * 2.0f * m_radius; }

    // Spring pairs and elastic triads made with groups, by particle index.
    struct Pair {
        int32_t a, b;
        float strength;  // the weaker group's strength
        float rest;      // distance when made
    };
    struct Triad {
        int32_t a, b, c;
        float strength;
        b2Vec2 pa, pb, pc;  // offsets from the centroid when made
    };
    const std::vector<Pair>& Pairs() const { return m_pairs; }
    const std::vector<Triad>& Triads() const { return m_triads; }

    // Scripts and tests may move or push a particle between steps.
    b2Vec2* MutablePositions() { return m_positions.data(); }
    b2Vec2* MutableVelocities() { return m_velocities.data(); }

private:
    struct Contact {
        int32_t a, b;
        uint32_t flags;  // both particles' flags together
        float weight;    // 1 - distance / diameter, where the step began
        b2Vec2 normal;   // from a to b
    };
    // A particle near a fixture (a chain's child edge counts apart).
    struct FixtureCandidate {
        int32_t particle;
        int32_t child;
        b2Fixture* fixture;
    };

    void RemoveZombies();
    void Integrate(float dt);
    void FindContacts();
    void FindFixtureCandidates();
    // One pass per behaviour over the contacts: each changes speeds (or
    // colours) only.
    void ApplyDamping();
    void ApplyViscous();
    void ApplyPowder(float dt);
    void ApplyTensile(float dt);
    void ComputeDepths();
    void ApplySolid(float dt);
    void MixColours();
    // The rounds of the solve: each moves the predicted positions.
    void KeepVolume();
    void KeepSprings();
    void KeepShapes();
    void Solve();
    bool ProjectOutOfFixtures(bool firstPass);
    void PushBodies();
    void MoveRigidGroups(float dt);
    // Speed change dv for a and -dv for b, shared by mobility: a wall
    // particle takes none and its partner all.
    void Exchange(size_t a, size_t b, b2Vec2 dv);
    bool IsWall(size_t i) const { return (m_flags[i] & PARTICLE_WALL) != 0; }
    // Spring pairs and elastic triads among the given particles, for a new
    // group, or (with a split index other than -1) only those joining the
    // members below the split with those at or above it, for a join.
    void MakePairsAndTriads(const std::vector<int32_t>& members, int32_t split, float strength);
    void RemapPairsAndTriads(const std::vector<int32_t>& newIndex);
    void Permute(const std::vector<int32_t>& order);
    void DiscardGroup(ParticleGroup* group, bool notify);
    void AppendParticle(const ParticleDef& def, ParticleGroup* group);

    b2World* m_pWorld;
    std::vector<uint32_t> m_flags;
    std::vector<b2Vec2> m_positions;
    std::vector<b2Vec2> m_velocities;
    std::vector<ParticleColour> m_colours;
    std::vector<int64_t> m_userData;
    std::vector<ParticleGroup*> m_groupOf;
    std::vector<ParticleGroup*> m_groups;
    std::vector<Pair> m_pairs;
    std::vector<Triad> m_triads;
    bool m_hasZombies = false;

    // Scratch of the step: where the particles were and where they go.
    std::vector<b2Vec2> m_previous;
    std::vector<b2Vec2> m_predicted;
    std::vector<b2Vec2> m_corrections;
    std::vector<float> m_weights;
    std::vector<float> m_scratch;
    std::vector<float> m_counts;
    std::vector<float> m_distances;  // per contact, in a round of the solve
    // Per particle, this step: inside a solid group and on its way out;
    // empty when no particle is.
    std::vector<uint8_t> m_ejecting;
    // Per particle: depth below its solid group's edge (metres), found again
    // once groups are made, joined or lose particles.
    std::vector<float> m_depth;
    bool m_depthStale = true;
    std::vector<b2Vec2> m_vectors;
    std::vector<Contact> m_contacts;
    std::vector<FixtureCandidate> m_candidates;
    std::vector<b2Vec2> m_candidateNormals;  // per candidate: the last push, or zero
    uint32_t m_allFlags = 0;  // every particle's flags together
    struct Proxy {
        uint64_t cell;
        int32_t index;
    };
    std::vector<Proxy> m_proxies;
    std::vector<int32_t> m_cellRows, m_cellColumns, m_cellStarts;

    int32_t m_maxCount = 0;  // 0: no limit
    float m_radius = 1.0f;
    float m_density = 1.0f;
    float m_damping = 1.0f;
    float m_gravityScale = 1.0f;

    GroupDiscarded m_discarded = nullptr;
    void* m_discardedUser = nullptr;
};
