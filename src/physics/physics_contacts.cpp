/*
 * Collects the contacts reported during the library's steps and turns them into collision events
 * afterwards. The listener passes contacts to RecordContact, which drops those without an event
 * and pushes the rest onto the stack, where repeated reports of a fixture pair become further
 * manifolds of one record. ProcessContacts then pops the records and runs the events, with the
 * current record open to the point and normal queries. BeginStep has to precede each step, since
 * it decides whether pairs are looked up in the index.
 */
#include "physics/physics_contacts.h"

#include "foundation/console.h"
#include "physics/physics_world.h"
#include "world/event/event.h"
#include "world/instance/instance.h"

namespace {

constexpr int32_t kContactGrowth = 10;
// Has to equal the constant in physics_categories.cpp, or contacts would be kept for one kind of
// event and another would run.
constexpr int32_t kEventCollision = 4;

CInstance* InstanceOfFixture(b2Fixture* f) {
    b2Body* body = f != nullptr ? f->GetBody() : nullptr;
    return body != nullptr ? reinterpret_cast<CInstance*>(body->GetUserData().pointer) : nullptr;
}

}  // namespace

PhysicsContactStack::PhysicsContactStack() : m_records(kContactGrowth), m_index(64, IndexEntry{nullptr, nullptr, -1, 0}) {}

// Linear probing from the hash. The mask works only for a power-of-two size, and the loop ends
// only because some entry is out of date, which the half-full limit ensures. The keys must come
// lower address first, as Push orders them.
int32_t PhysicsContactStack::Find(const void* a, const void* b, size_t* slot) const {
    const size_t mask = m_index.size() - 1;
    for (size_t i = HashOf(a, b) & mask;; i = (i + 1) & mask) {
        const IndexEntry& e = m_index[i];
        if (e.stamp != m_stamp) {
            *slot = i;
            return -1;
        }
        if (e.a == a && e.b == b) {
            *slot = i;
            return e.record;
        }
    }
}

void PhysicsContactStack::IndexRecords(size_t size) {
    m_index.assign(size, IndexEntry{nullptr, nullptr, -1, 0});
    // The cleared entries carry stamp 0, so a current stamp of 1 makes them all count as empty.
    m_stamp = 1;
    m_indexLive = true;
    for (int32_t r = 0; r < m_count; ++r) {
        const PhysicsContactRecord& record = m_records[static_cast<size_t>(r)];
        size_t slot = 0;
        if (Find(record.keyA, record.keyB, &slot) < 0) m_index[slot] = IndexEntry{record.keyA, record.keyB, r, m_stamp};
    }
}

void PhysicsContactStack::BeginStep(bool first) {
    if (first) {
        // Records left from before could match a new contact, so the index is skipped only when
        // the stack starts empty.
        m_direct = m_count == 0;
        return;
    }
    if (!m_direct) return;
    m_direct = false;
    // Doubling keeps the size a power of two: 100 records need 200 places, so 64 grows to 256.
    size_t size = m_index.size();
    while (static_cast<size_t>(m_count) * 2 > size) size *= 2;
    IndexRecords(size);
}

void PhysicsContactStack::ForgetIndex() {
    m_direct = false;
    if (!m_indexLive) return;
    m_indexLive = false;
    // A new stamp empties the table; once in four billion updates it is
    // cleared for real.
    if (++m_stamp == 0) {
        // Stamp 0 marks empty entries and so can never be the current one.
        std::fill(m_index.begin(), m_index.end(), IndexEntry{nullptr, nullptr, -1, 0});
        m_stamp = 1;
    }
}

void PhysicsContactStack::Push(b2Contact* contact) {
    b2Fixture* fa = contact->GetFixtureA();
    b2Fixture* fb = contact->GetFixtureB();
    b2WorldManifold world;
    contact->GetWorldManifold(&world);
    const int32_t points = contact->GetManifold()->pointCount;

    auto fill = [&](PhysicsContactRecord::Manifold& m) {
        m.pointCount = points;
        m.normal = world.normal;
        for (int32_t i = 0; i < b2_maxManifoldPoints; ++i) m.points[i] = world.points[i];
    };

    // The popped record lies just past the live ones, where the next new record is written, so it
    // is given up here.
    m_popped = -1;
    const void* a = fa < fb ? static_cast<const void*>(fa) : static_cast<const void*>(fb);
    const void* b = fa < fb ? static_cast<const void*>(fb) : static_cast<const void*>(fa);
    // Chains are the shapes with several children.
    const bool indexed = !m_direct || fa->GetType() == b2Shape::e_chain || fb->GetType() == b2Shape::e_chain;
    // From 64 entries the 33rd record triggers this (66 > 64) and the table becomes 128. It has to
    // happen before Find, because the slot found is a position in the table at its present size.
    if (indexed && static_cast<size_t>(m_count + 1) * 2 > m_index.size()) {
        // Kept at most half full, so that probes stay short (and end).
        size_t size = m_index.size();
        while (static_cast<size_t>(m_count + 1) * 2 > size) size *= 2;
        IndexRecords(size);
    }
    size_t slot = 0;
    const int32_t found = indexed ? Find(a, b, &slot) : -1;
    if (found >= 0) {
        PhysicsContactRecord& record = m_records[static_cast<size_t>(found)];
        if (record.manifoldCount >= kContactManifoldLimit) {
            DebugConsole->Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        fill(record.manifolds[record.manifoldCount++]);
        return;
    }
    if (m_count == static_cast<int32_t>(m_records.size())) m_records.resize(m_records.size() + kContactGrowth);
    // Taken after the resize, which may move the records.
    PhysicsContactRecord& record = m_records[static_cast<size_t>(m_count)];
    record.manifoldCount = 1;
    record.fixtureA = fa;
    record.fixtureB = fb;
    // The keys are sorted and stay as they are when RemoveFixture clears fixtureA or fixtureB,
    // which keep the library's order.
    record.keyA = a;
    record.keyB = b;
    record.instanceA = InstanceOfFixture(fa);
    record.instanceB = InstanceOfFixture(fb);
    fill(record.manifolds[0]);
    ++m_count;
    if (!indexed) return;
    m_indexLive = true;
    m_index[slot] = IndexEntry{a, b, m_count - 1, m_stamp};
}

PhysicsContactRecord* PhysicsContactStack::Pop() {
    // Popping ends the recording of this update: the pairs start afresh.
    ForgetIndex();
    if (m_count == 0) {
        m_popped = -1;
        return nullptr;
    }
    --m_count;
    m_popped = m_count;
    return &m_records[static_cast<size_t>(m_count)];
}

void PhysicsContactStack::RemoveFixture(const b2Fixture* fixture) {
    auto clear = [fixture](PhysicsContactRecord& r) {
        if (r.fixtureA == fixture) r.fixtureA = nullptr;
        if (r.fixtureB == fixture) r.fixtureB = nullptr;
    };
    for (int32_t i = 0; i < m_count; ++i) clear(m_records[static_cast<size_t>(i)]);
    // The record whose events are running may name it too.
    if (m_popped >= 0) clear(m_records[static_cast<size_t>(m_popped)]);
}

void PhysicsContactStack::Clear() {
    m_count = 0;
    m_popped = -1;
    ForgetIndex();
}

// Sensor contacts are never solved, so PostSolve does not see them; solid ones are left to it, or
// their first step would be recorded twice.
void CRunnerContactListener::BeginContact(b2Contact* contact) {
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) m_pWorld->RecordContact(contact);
}

void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) { m_pWorld->RecordContact(contact); }

// An equal, nonzero group index settles it by its sign. Otherwise each mask must hold the other's
// category: category 1 with mask 2 meets category 2 with mask 1, but not if either mask is 0.
bool CPhysicsContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b) {
    const b2Filter& fa = a->GetFilterData();
    const b2Filter& fb = b->GetFilterData();
    if (fa.groupIndex == fb.groupIndex && fa.groupIndex != 0) return fa.groupIndex > 0;
    return (PhysicsFilterMask(a) & PhysicsFilterCategory(b)) != 0 && (PhysicsFilterMask(b) & PhysicsFilterCategory(a)) != 0;
}

void CPhysicsWorld::RecordContact(b2Contact* contact) {
    if (ContactVisible(contact->GetFixtureA(), contact->GetFixtureB())) m_contacts.Push(contact);
}

// Must run after the steps, not inside a library callback, because events may destroy bodies and
// the world is locked during a step. Records come out last first.
void CPhysicsWorld::ProcessContacts() {
    while (PhysicsContactRecord* record = m_contacts.Pop()) {
        // A fixture still named has its body: removing either clears it.
        if (record->fixtureA == nullptr || record->fixtureB == nullptr) continue;
        CInstance* a = record->instanceA;
        CInstance* b = record->instanceB;
        m_pCurrentContact = record;
        if (a != nullptr && b != nullptr) {
            PerformInstanceEvent(a, b, kEventCollision, b->i_objindex);
            PerformInstanceEvent(b, a, kEventCollision, a->i_objindex);
        }
        m_pCurrentContact = nullptr;
    }
}

const PhysicsContactRecord* CPhysicsWorld::GetCurrentContact(const CInstance* instance) const {
    const PhysicsContactRecord* r = m_pCurrentContact;
    if (r == nullptr || instance == nullptr) return nullptr;
    // An instance whose own fixture was removed during the event gets no contact, while the other
    // one still does.
    if ((r->fixtureA != nullptr && r->instanceA == instance) || (r->fixtureB != nullptr && r->instanceB == instance)) {
        return r;
    }
    return nullptr;
}

int32_t CPhysicsWorld::GetCollisionPointCount(const CInstance* instance) const {
    const PhysicsContactRecord* r = GetCurrentContact(instance);
    if (r == nullptr) return 0;
    int32_t n = 0;
    for (int32_t m = 0; m < r->manifoldCount; ++m) n += r->manifolds[m].pointCount;
    return n;
}

namespace {

// The manifold holding point `index` (numbered across the manifolds) and
// the point's number inside it; false outside the record's points.
bool LocatePoint(const PhysicsContactRecord* r, int32_t index, int32_t* manifold, int32_t* point) {
    if (r == nullptr || index < 0) return false;
    int32_t start = 0;
    for (int32_t m = 0; m < r->manifoldCount; ++m) {
        const int32_t n = r->manifolds[m].pointCount;
        // With manifolds of 2, 2 and 1 points, index 3 passes the first (3 < 2 fails) and lands in
        // the second, 3 < 4, as its point 1.
        if (index < start + n) {
            *manifold = m;
            *point = index - start;
            return true;
        }
        start += n;
    }
    return false;
}

}  // namespace

bool CPhysicsWorld::GetCollisionPoint(const CInstance* instance, int32_t index, float* x, float* y) const {
    int32_t m, p;
    const PhysicsContactRecord* r = GetCurrentContact(instance);
    if (!LocatePoint(r, index, &m, &p)) return false;
    // World points are in metres; with a scale of 0.1 they are multiplied by 10 to give pixels.
    const float k = 1.0f / m_pixelToMetres;
    *x = r->manifolds[m].points[p].x * k;
    *y = r->manifolds[m].points[p].y * k;
    return true;
}

// The index counts points, so points of one manifold share a normal. It is a direction and is not
// scaled, and it runs from fixture A to fixture B whichever instance asks.
bool CPhysicsWorld::GetCollisionNormal(const CInstance* instance, int32_t index, float* x, float* y) const {
    int32_t m, p;
    const PhysicsContactRecord* r = GetCurrentContact(instance);
    if (!LocatePoint(r, index, &m, &p)) return false;
    *x = r->manifolds[m].normal.x;
    *y = r->manifolds[m].normal.y;
    return true;
}
