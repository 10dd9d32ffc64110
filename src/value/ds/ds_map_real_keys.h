// The nodes of a map's real keys by their exact bits, for a map read again
// and again while its keys stay as they are (a record of values by instance
// id). The table's own look-up hashes the key (a CRC, which the iteration
// order rests on), probes its index and compares the found key within the
// precision; where no two number keys compare equal, a real that is some
// entry's very key has that entry and no other as its match, so one multiply
// and a probe or two find it. A real that is no key's exact bits is not here
// and goes to the table's look-up, which alone decides what a near key
// matches.
#pragma once
#include <cstdint>
#include <memory>

#include "value/chash.h"

struct MapEntry;

class MapRealKeys {
public:
    // The table's real keys; null without the memory for it.
    static std::unique_ptr<MapRealKeys> Of(const CHash<MapEntry>& table);

    // The node whose real key has exactly these bits, or null.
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
