// The table's answers for the exact bits of a map's real keys, kept for a
// map read again and again while its keys stay as they are (a record of
// values by instance id). The table's own look-up of a real hashes it (a
// CRC, which the iteration order rests on), probes its index and compares
// the keys found within the precision; its answer for bits that some key
// holds is remembered here, so one multiply and a probe or two give it. A
// real whose bits no key holds is not here and goes to the table, which alone
// decides what a near key matches.
#pragma once
#include <cstdint>
#include <memory>

#include "value/chash.h"

class MapRealKeys {
public:
    // Room for `keys` real keys; null without the memory for it.
    static std::unique_ptr<MapRealKeys> WithRoom(uint64_t keys);

    // Keeps the table's answer for these bits (the first kept stays).
    void Put(uint64_t bits, CHashNode* answer);

    // The answer kept for these bits, or null.
    CHashNode* Find(uint64_t bits) const
    {
        for (uint32_t i = SlotOf(bits);; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (slot.node == nullptr) return nullptr;
            if (slot.bits == bits) return slot.node;
        }
    }

private:
    struct Slot {
        uint64_t bits;
        CHashNode* node;  // null: empty
    };
    // (integral reals vary in their high bits, fractions in their low ones:
    // both halves fold into the multiply whose top bits pick the slot)
    uint32_t SlotOf(uint64_t bits) const
    {
        return static_cast<uint32_t>(((bits ^ (bits >> 32)) * 0x9E3779B97F4A7C15ull) >> m_shift);
    }

    std::unique_ptr<Slot[]> m_slots;
    uint32_t m_mask = 0;
    uint32_t m_shift = 64;
};
