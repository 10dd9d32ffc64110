// Collision categories: each object type that takes part in collision events
// owns one of the world's 32 category slots (children with as many partners
// as their parent share the parent's), and the masks link the slots of
// objects that have a collision event with each other.
#include <cstdio>
#include <vector>

#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "value/abi/runtime_error.h"
#include "world/event/event.h"
#include "world/instance/instance.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"

namespace {

constexpr int32_t kEventCollision = 4;

}  // namespace

// Gives the global pair list when it has entries, else a list built on the first call. That list
// is not changed after it is built, so a caller may keep the pointer across another call, as
// GetCollisionCategory does while FindCategoryOwner runs.
const CollisionPair* CPhysicsWorld::Pairs(int32_t* count) {
    if (g_CollisionPairCount > 0) {
        *count = g_CollisionPairCount;
        return g_pCollisionPairs;
    }
    // With the collision tree the event lists may keep flags only; the
    // pairs are then found here, once per world, the same way.
    if (!m_ownPairsBuilt) {
        m_ownPairsBuilt = true;
        for (int32_t i = 0; i < g_ObjectSlotCount; ++i) {
            CObject* a = Object_Get(i);
            if (a == nullptr) continue;
            for (int32_t j = 0; j < g_ObjectSlotCount; ++j) {
                if (CObject::FindEvent(a, kEventCollision, j) == nullptr) continue;
                bool listed = false;
                for (const CollisionPair& p : m_ownPairs) {
                    // A pair counts once whichever object holds the event: if 3 and 7 both name
                    // each other, (3, 7) is added at i = 3 and found again at i = 7.
                    if ((p.first == i && p.second == j) || (p.first == j && p.second == i)) {
                        listed = true;
                        break;
                    }
                }
                if (!listed) m_ownPairs.push_back(CollisionPair{i, j, a, Object_Get(j), true});
            }
        }
    }
    *count = static_cast<int32_t>(m_ownPairs.size());
    return m_ownPairs.data();
}

// Finds or assigns the slot for an object and links it with the slots its partners own. Answers -1
// when the object has no pairs or the slots have run out. The partner count is filled in either
// way, and it also decides which ancestor owns the slot.
int32_t CPhysicsWorld::GetCollisionCategory(int32_t objectIndex, int32_t* partnerCount) {
    int32_t pairCount = 0;
    const CollisionPair* pairs = Pairs(&pairCount);
    std::vector<int32_t> partners;
    for (int32_t k = 0; k < pairCount; ++k) {
        const CollisionPair& p = pairs[k];
        // A pair of an object with itself takes this branch only, so it adds one partner, not two.
        if (p.second == objectIndex) {
            partners.push_back(p.first);
        } else if (p.first == objectIndex) {
            partners.push_back(p.second);
        }
    }
    if (partnerCount != nullptr) *partnerCount = static_cast<int32_t>(partners.size());
    if (partners.empty()) return -1;
    const int32_t owner = FindCategoryOwner(objectIndex, static_cast<int32_t>(partners.size()));
    int32_t slot = FindCollisionCategory(owner);
    if (slot < 0) slot = AssignCollisionCategory(owner);
    if (slot < 0) return -1;
    for (int32_t c : partners) {
        for (int32_t l = 0; l < kCollisionCategorySlots; ++l) {
            if (m_slots[l].owner != c) continue;
            const int64_t own = m_slots[slot].mask | m_slots[l].category;
            const int64_t partner = m_slots[l].mask | m_slots[slot].category;
            // Both ends are linked here, so a partner without a slot yet can be passed over: its
            // own call makes the link. If object 3 holds slot 0 (category 1, mask 0) and its
            // partner 7 now gets slot 1 (category 2), slot 1's mask becomes 1 and slot 0's becomes
            // 2. Fixtures already made for 3 still carry mask 0, which is what the stale flag
            // records.
            if (own != m_slots[slot].mask || partner != m_slots[l].mask) m_filtersStale = true;
            m_slots[slot].mask = own;
            m_slots[l].mask = partner;
        }
    }
    return slot;
}

// Climbs the parents for as long as each appears in as many pairs as the object does. With 2 pairs
// for object 5, 2 for its parent 4 and 3 for the parent above that, the owner is 4. Only the
// counts are compared, not which partners they are.
int32_t CPhysicsWorld::FindCategoryOwner(int32_t objectIndex, int32_t partnerCount) {
    int32_t pairCount = 0;
    const CollisionPair* pairs = Pairs(&pairCount);
    int32_t current = objectIndex;
    // A parent chain that loops would never end; it cannot be longer than
    // the object table.
    for (int32_t guard = 0; guard <= g_ObjectSlotCount; ++guard) {
        const CObject* object = Object_Get(current);
        if (object == nullptr) break;
        const int32_t parent = object->m_parentIndex;
        if (parent < 0 || !Object_Exists(parent)) break;
        int32_t n = 0;
        for (int32_t k = 0; k < pairCount; ++k) {
            const CollisionPair& p = pairs[k];
            if ((p.first == parent && p.second != -1) || (p.second == parent && p.first != -1)) ++n;
        }
        if (n != partnerCount) break;
        current = parent;
    }
    return current;
}

// The owner must be a real object index: free slots hold -1, so searching for -1 would find one of
// them.
int32_t CPhysicsWorld::FindCollisionCategory(int32_t owner) const {
    for (int32_t i = 0; i < kCollisionCategorySlots; ++i) {
        if (m_slots[i].owner == owner) return i;
    }
    return -1;
}

int32_t CPhysicsWorld::AssignCollisionCategory(int32_t owner) {
    const int32_t found = FindCollisionCategory(owner);
    if (found >= 0) return found;
    for (int32_t i = 0; i < kCollisionCategorySlots; ++i) {
        if (m_slots[i].owner != -1) continue;
        m_slots[i].owner = owner;
        // Slot 31 gives a negative int32_t, so the stored value has its upper 32 bits set as well.
        // The casts to uint32_t where the words are built cut it back to 0x80000000, so category
        // and mask must pass through them.
        m_slots[i].category = static_cast<int64_t>(static_cast<int32_t>(1u << i));
        m_slots[i].mask = 0;
        return i;
    }
    // Reached when all slots have owners. Nothing remembers the failure, so each later attempt for
    // such an object reports again.
    char text[1024];
    snprintf(text, sizeof text,
             "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
             "overheads where possible.",
             Object_GetName(owner));
    Error_Show_Action(text, false);
    return -1;
}

void CPhysicsWorld::RefreshFilters() {
    // Each fixture takes its slot's words when made: only a changed mask
    // leaves any behind, and walking every body at every binding made
    // placing n bodies cost n * n.
    if (!m_filtersStale) return;
    m_filtersStale = false;
    for (b2Body* body = m_pWorld->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CPhysicsObject* object = Physics_BodyOf(reinterpret_cast<CInstance*>(body->GetUserData().pointer));
        if (object == nullptr || object->m_categorySlot < 0) continue;
        const CollisionCategorySlot& slot = m_slots[object->m_categorySlot];
        const uintptr_t words =
            PhysicsFilterWords(static_cast<uint32_t>(slot.category), static_cast<uint32_t>(slot.mask));
        for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
            // Fixtures whose words did not change are left alone, which spares their pairs a new
            // test.
            if (f->GetUserData().pointer == words) continue;
            f->GetUserData().pointer = words;
            // Setting the same filter makes the library test the fixture's
            // pairs again.
            f->SetFilterData(f->GetFilterData());
        }
    }
}

// Tells whether either object has a collision event for the other, so that contacts nobody handles
// are not recorded. The answer depends on the two object types only and is kept per type pair.
bool CPhysicsWorld::ContactVisible(b2Fixture* a, b2Fixture* b) {
    const b2Filter& fa = a->GetFilterData();
    const b2Filter& fb = b->GetFilterData();
    uint32_t x, y;
    // Bit 0 is the partner flag and is masked off before comparing: object 12 with partners
    // carries category 12 and mask 0xE001. If either fixture is unmarked or its index did not fit,
    // both are looked up through their instances.
    if ((fa.maskBits & ~1u) == kPhysicsOwnerMark && (fb.maskBits & ~1u) == kPhysicsOwnerMark &&
        fa.categoryBits != kPhysicsOwnerUnknownObject && fb.categoryBits != kPhysicsOwnerUnknownObject) {
        // What the binding noted on the fixtures.
        if (((fa.maskBits | fb.maskBits) & 1u) == 0) return false;
        x = fa.categoryBits;
        y = fb.categoryBits;
    } else {
        auto* ia = reinterpret_cast<CInstance*>(a->GetBody()->GetUserData().pointer);
        auto* ib = reinterpret_cast<CInstance*>(b->GetBody()->GetUserData().pointer);
        const CPhysicsObject* oa = Physics_BodyOf(ia);
        const CPhysicsObject* ob = Physics_BodyOf(ib);
        if (oa == nullptr || ob == nullptr) return false;
        if (!oa->m_hasPartners && !ob->m_hasPartners) return false;
        x = static_cast<uint32_t>(ia->i_objindex);
        y = static_cast<uint32_t>(ib->i_objindex);
    }
    // The smaller index goes in the high half, so (7, 3) and (3, 7) share one cache entry.
    const uint64_t key = x < y ? (static_cast<uint64_t>(x) << 32 | y) : (static_cast<uint64_t>(y) << 32 | x);
    // Contacts come in runs of the same object pair.
    if (key == m_lastPairKey && m_lastPairKnown) return m_lastPairVisible;
    const auto it = m_eventCache.find(key);
    if (it != m_eventCache.end()) {
        m_lastPairKey = key;
        m_lastPairVisible = it->second;
        m_lastPairKnown = true;
        return it->second;
    }
    CObject* objectA = Object_Get(static_cast<int32_t>(x));
    CObject* objectB = Object_Get(static_cast<int32_t>(y));
    // An event on one side is enough, because ProcessContacts runs the event for both instances.
    const bool visible = objectA != nullptr && objectB != nullptr &&
                         (CObject::FindEvent(objectA, kEventCollision, static_cast<int32_t>(y)) != nullptr ||
                          CObject::FindEvent(objectB, kEventCollision, static_cast<int32_t>(x)) != nullptr);
    // Negative answers are cached too, a missing object included.
    m_eventCache.emplace(key, visible);
    m_lastPairKey = key;
    m_lastPairVisible = visible;
    m_lastPairKnown = true;
    return visible;
}
