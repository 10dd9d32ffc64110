/*
 * Builds an open-addressing table with linear probing. Its capacity is fixed at creation and Put
 * does not grow it, so the bound on probing holds only while no more distinct keys are stored than
 * WithRoom was asked for.
 */
#include "value/ds/ds_map_real_keys.h"

#include <bit>
#include <new>

std::unique_ptr<MapRealKeys> MapRealKeys::WithRoom(uint64_t keys)
{
    // (at most half the slots taken, so every probe meets an empty one soon)
    const uint64_t capacity = std::bit_ceil(keys * 2 < 4 ? uint64_t{4} : keys * 2);
    if (capacity > (uint64_t{1} << 31)) return nullptr;
    std::unique_ptr<MapRealKeys> index(new (std::nothrow) MapRealKeys);
    if (index == nullptr) return nullptr;
    index->m_slots.reset(new (std::nothrow) Slot[capacity]());
    if (index->m_slots == nullptr) return nullptr;
    index->m_mask = static_cast<uint32_t>(capacity - 1);
    // Five keys give 16 slots and a shift of 60, leaving the product's top 4 bits as the slot.
    index->m_shift = static_cast<uint32_t>(64 - std::countr_zero(capacity));
    return index;
}

void MapRealKeys::Put(uint64_t bits, CHashNode* answer)
{
    uint32_t i = SlotOf(bits);
    while (m_slots[i].node != nullptr && m_slots[i].bits != bits) i = (i + 1) & m_mask;
    if (m_slots[i].node == nullptr) m_slots[i] = Slot{bits, answer};
}
