/*
 * Implements the hash table that leads from variable ids to value cells. Insert and FindEntry walk
 * the slots from the same home position, and both rely on the ordering by distance that Insert
 * maintains. Grow rebuilds the table through Insert, so any entry pointer is stale after an
 * insertion, though the cells themselves do not move.
 */
#include "value/variable_map.h"

#include "foundation/memory_manager.h"

namespace {

CHashMapEntry* AllocEntries(int32_t capacity)
{
    // The memory must be cleared, since a hash of 0 is what marks a slot as empty.
    return static_cast<CHashMapEntry*>(MM_ALLOC_CLEAR(sizeof(CHashMapEntry) * static_cast<uint64_t>(capacity)));
}

}  // namespace

CHashMap::CHashMap()
    : m_capacity(INITIAL_CAPACITY),
      m_count(0),
      m_mask(INITIAL_CAPACITY - 1),
      m_growThreshold(Threshold(INITIAL_CAPACITY)),
      m_elements(AllocEntries(INITIAL_CAPACITY))
{
    static uint64_t s_serials = 0;
    // Counting starts at 1, so no map has serial 0.
    m_serial = ++s_serials;
}

// Frees only the entry array; the value cells are left to their owner.
CHashMap::~CHashMap() { MM_FREE(m_elements); }

int32_t CHashMap::Hash(int32_t key)
{
    int32_t h = static_cast<int32_t>((static_cast<uint32_t>(key) + 1u) & 0x7FFFFFFFu);
    // A hash of 0 would read as an empty entry and the variable would be lost.
    return h != 0 ? h : 0x7FFFFFFF;
}

int32_t CHashMap::Threshold(int32_t capacity)
{
    return static_cast<int32_t>(static_cast<float>(capacity) * 0.6f);
}

// Places the entry by probing forward from its home slot. The growth test comes first, so
// replacing a present key can also enlarge the map. With 8 slots the threshold is 4, so the
// insertion that finds 5 entries doubles the table.
void CHashMap::Insert(int32_t key, RValue* value)
{
    if (m_count > m_growThreshold) Grow();
    ++m_count;

    int32_t hash = Hash(key);
    int32_t pos = hash & m_mask;
    int32_t dist = 0;
    for (;;) {
        CHashMapEntry& e = m_elements[pos];
        if (e.m_hash == 0) {
            e.m_key = key;
            e.m_pValue = value;
            e.m_hash = hash;
            return;
        }
        int32_t residentDist = Distance(pos, e.m_hash);
        if (residentDist < dist) {
            // Robin Hood: the entry further from its home takes the place.
            CHashMapEntry carried = e;
            e.m_key = key;
            e.m_pValue = value;
            e.m_hash = hash;
            key = carried.m_key;
            value = carried.m_pValue;
            hash = carried.m_hash;
            dist = residentDist;
        } else if (e.m_hash == hash && residentDist == dist && e.m_key == key) {
            e.m_pValue = value;
            // Nothing was added, so the count raised at the start is taken back.
            --m_count;
            return;
        }
        pos = (pos + 1) & m_mask;
        ++dist;
    }
}

CHashMapEntry* CHashMap::FindEntry(int32_t key) const
{
    int32_t hash = Hash(key);
    int32_t pos = hash & m_mask;
    for (int32_t probes = 0; probes < m_capacity; ++probes) {
        CHashMapEntry& e = m_elements[pos];
        if (e.m_hash == 0) return nullptr;
        // The key has to be compared too: ids that differ only in the top bit share a hash.
        if (e.m_hash == hash && e.m_key == key) return &e;
        // An insertion would have displaced a resident this close to its home, so the key cannot
        // lie further on.
        if (Distance(pos, e.m_hash) < probes) return nullptr;
        pos = (pos + 1) & m_mask;
    }
    return nullptr;
}

void CHashMap::Grow()
{
    CHashMapEntry* old = m_elements;
    int32_t oldCapacity = m_capacity;
    m_capacity = oldCapacity * 2;
    m_mask = m_capacity - 1;
    m_growThreshold = Threshold(m_capacity);
    m_elements = AllocEntries(m_capacity);
    // Insert counts each moved entry again.
    m_count = 0;
    for (int32_t i = 0; i < oldCapacity; ++i)
        if (old[i].m_hash != 0) Insert(old[i].m_key, old[i].m_pValue);
    MM_FREE(old);
}
