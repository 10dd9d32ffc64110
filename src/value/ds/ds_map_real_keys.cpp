#include "value/ds/ds_map_real_keys.h"

#include <bit>
#include <new>

#include "value/ds/ds_map.h"

std::unique_ptr<MapRealKeys> MapRealKeys::Of(const CHash<MapEntry>& table)
{
    uint64_t reals = 0;
    table.ForEachUnordered([&reals](CHashNode* node) {
        if ((CHash<MapEntry>::ValueOf(node)->key.kind & KIND_MASK) == KIND_REAL) ++reals;
    });
    // (at most half the slots taken, so every probe meets an empty one soon)
    const uint64_t capacity = std::bit_ceil(reals * 2 < 4 ? uint64_t{4} : reals * 2);
    if (capacity > (uint64_t{1} << 31)) return nullptr;
    std::unique_ptr<MapRealKeys> index(new (std::nothrow) MapRealKeys);
    if (index == nullptr) return nullptr;
    index->m_slots.reset(new (std::nothrow) Slot[capacity]());
    if (index->m_slots == nullptr) return nullptr;
    index->m_mask = static_cast<uint32_t>(capacity - 1);
    index->m_shift = static_cast<uint32_t>(64 - std::countr_zero(capacity));
    table.ForEachUnordered([&index](CHashNode* node) {
        const RValue& key = CHash<MapEntry>::ValueOf(node)->key;
        if ((key.kind & KIND_MASK) != KIND_REAL) return;
        const uint64_t bits = key.v64;
        uint32_t i = index->SlotOf(bits);
        // (the first of equal bits stays: only maps whose keys compare apart
        // are indexed, and those have none)
        while (index->m_slots[i].node != nullptr && index->m_slots[i].bits != bits) i = (i + 1) & index->m_mask;
        if (index->m_slots[i].node == nullptr) index->m_slots[i] = Slot{bits, node};
    });
    return index;
}
