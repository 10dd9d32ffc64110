// The variable map of a script object: open addressing with Robin Hood
// placement from a variable id to the value cell that holds the variable.
// Cells stay where they are when the map grows, so pointers to variables stay
// valid across insertions.
#pragma once
#include <cstdint>

struct RValue;

struct CHashMapEntry {
    int32_t m_key;
    RValue* m_pValue;
    int32_t m_hash;  // 0 marks an empty entry
};

class CHashMap {
public:
    static constexpr int32_t INITIAL_CAPACITY = 8;

    CHashMap();
    ~CHashMap();
    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;

    // id + 1 with the top bit cleared. The two ids whose hash would be the
    // empty mark (-1 and 0x7FFFFFFF) take the highest hash instead.
    static int32_t Hash(int32_t key);
    // The threshold above which an insertion first grows the map: the capacity
    // times 0.6 in single precision, truncated.
    static int32_t Threshold(int32_t capacity);

    // Stores the value under the key, replacing the value of a present key.
    void Insert(int32_t key, RValue* value);
    // The entry holding the key, or null.
    CHashMapEntry* FindEntry(int32_t key) const;
    RValue* Find(int32_t key) const
    {
        CHashMapEntry* e = FindEntry(key);
        return e != nullptr ? e->m_pValue : nullptr;
    }
    void Grow();

    int32_t m_capacity;
    int32_t m_count;
    int32_t m_mask;
    int32_t m_growThreshold;
    CHashMapEntry* m_elements;
    // Different for every map made: a cache of its cells (whose addresses
    // hold while the map lives) knows a new map at a reused address.
    uint64_t m_serial;

private:
    int32_t Distance(int32_t pos, int32_t hash) const { return (pos + m_capacity - (hash & m_mask)) & m_mask; }
};
