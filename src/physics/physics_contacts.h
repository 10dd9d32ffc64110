// Contacts the library reports during the steps of one update, merged per
// fixture pair, waiting to become collision events at the update's end.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

class CInstance;

constexpr int32_t kContactManifoldLimit = 8;

// One pair of library fixtures in contact during the current update: up to 8
// manifolds (one per library step that reported the pair), each with its
// point count, world normal and world points (metres).
struct PhysicsContactRecord {
    int32_t manifoldCount;
    b2Fixture* fixtureA;  // null once that fixture is removed
    b2Fixture* fixtureB;
    // The pair as recorded (lower address first), for the pair index.
    const void* keyA;
    const void* keyB;
    // The fixtures' instances (their bodies' user data), read while the
    // library had the bodies at hand.
    CInstance* instanceA;
    CInstance* instanceB;
    struct Manifold {
        int32_t pointCount;
        b2Vec2 normal;
        b2Vec2 points[b2_maxManifoldPoints];
    } manifolds[kContactManifoldLimit];
};

class PhysicsContactStack {
public:
    PhysicsContactStack();
    // Records the contact's manifold under its fixture pair: a known pair
    // (in either order) gains a manifold, a new one is appended. A ninth
    // manifold is dropped with a warning on the debug console.
    void Push(b2Contact* contact);
    // The last record, or null when empty. It stays valid until the next
    // push, and fixtures removed meanwhile are cleared from it too.
    PhysicsContactRecord* Pop();
    // Clears the fixture from every record, the last popped one included
    // (records without both fixtures are then skipped).
    void RemoveFixture(const b2Fixture* fixture);
    void Clear();
    // Called before each library step of an update. In the first step a
    // fixture pair can be reported once only (unless a shape has several
    // children), so its records go in without the pair index; before a
    // later step the index is built from the records.
    void BeginStep(bool first);
    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return static_cast<int32_t>(m_records.size()); }
    const PhysicsContactRecord& At(int32_t i) const { return m_records[static_cast<size_t>(i)]; }

private:
    // The fixture-pair index of this update's records: open addressing in a
    // table that is kept from update to update; an entry counts only while
    // its stamp is the current one, so starting afresh costs nothing.
    struct IndexEntry {
        const void* a;
        const void* b;
        int32_t record;
        uint32_t stamp;
    };
    static size_t HashOf(const void* a, const void* b) {
        const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
        const uint64_t h = (static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull) ^ (static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full);
        return static_cast<size_t>(h ^ (h >> 29));
    }
    // The record of the pair (a < b), or -1; `slot` receives where it is or
    // would go.
    int32_t Find(const void* a, const void* b, size_t* slot) const;
    // Rebuilds the index from the records at the given size.
    void IndexRecords(size_t size);
    void ForgetIndex();

    std::vector<PhysicsContactRecord> m_records;  // grows by 10, never shrinks
    int32_t m_count = 0;
    int32_t m_popped = -1;  // the record Pop handed out last, until the next push
    std::vector<IndexEntry> m_index;  // a power of two in size
    uint32_t m_stamp = 1;
    bool m_indexLive = false;
    bool m_direct = false;  // records of single-child pairs skip the index
};

class CPhysicsWorld;

// Records sensor contacts as they begin and solid contacts every time the
// library has solved them; contacts that no collision event can see are not
// recorded.
class CRunnerContactListener : public b2ContactListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* world) : m_pWorld(world) {}
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

private:
    CPhysicsWorld* m_pWorld;
};

// The collision filter over the engine's 32-bit category and mask words,
// which the binding keeps in each library fixture's user data (category in
// the high half, mask in the low half); the group index stays the library's.
class CPhysicsContactFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) override;
};

inline uintptr_t PhysicsFilterWords(uint32_t category, uint32_t mask) {
    return (static_cast<uintptr_t>(category) << 32) | mask;
}
inline uint32_t PhysicsFilterCategory(b2Fixture* f) {
    return static_cast<uint32_t>(f->GetUserData().pointer >> 32);
}
inline uint32_t PhysicsFilterMask(b2Fixture* f) { return static_cast<uint32_t>(f->GetUserData().pointer); }

// The library's own 16-bit category and mask words go unused (the filter
// above reads the engine's words), so the binding keeps in them what
// recording a contact needs of the fixture's instance without reaching the
// instance: its object index (0xFFFF when it does not fit) in the category
// word, and a mark with whether the object has collision partners in the
// mask word. Fixtures made elsewhere carry no mark.
constexpr uint16_t kPhysicsOwnerMark = 0xE000;
constexpr uint16_t kPhysicsOwnerUnknownObject = 0xFFFF;
inline void PhysicsMarkFixtureOwner(b2Filter* filter, int32_t objectIndex, bool partners) {
    filter->categoryBits = objectIndex >= 0 && objectIndex < kPhysicsOwnerUnknownObject
                               ? static_cast<uint16_t>(objectIndex)
                               : kPhysicsOwnerUnknownObject;
    filter->maskBits = static_cast<uint16_t>(kPhysicsOwnerMark | (partners ? 1 : 0));
}
