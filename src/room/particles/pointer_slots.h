// The particle type and system tables: slots of pointers handed out by
// index, a null slot free for the next one made. A new entry takes the first
// free slot, else one slot more at the end; the search starts at the lowest
// slot that may be free and the memory doubles, so that making many entries
// neither walks nor copies the whole table each time.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "foundation/memory_manager.h"

template <typename T>
struct PointerSlots {
    T** slots = nullptr;
    int32_t count = 0;     // slots handed out so far
    int32_t capacity = 0;  // slots allocated
    int32_t free = 0;      // no slot below it is free

    T* Get(int32_t index) const { return index >= 0 && index < count ? slots[index] : nullptr; }

    // The slot the next entry takes (count: one slot more).
    int32_t FirstFree() const {
        int32_t slot = free;
        while (slot < count && slots[slot] != nullptr) ++slot;
        return slot;
    }

    // Stores the entry in a slot FirstFree gave.
    void Place(int32_t slot, T* entry) {
        if (slot == count) {
            if (count == capacity) {
                capacity = std::max(16, capacity * 2);
                slots = static_cast<T**>(MM_REALLOC(slots, sizeof(T*) * static_cast<size_t>(capacity)));
            }
            ++count;
        }
        slots[slot] = entry;
        free = slot + 1;
    }

    // The slot's entry is gone (the caller freed it).
    void Empty(int32_t slot) {
        slots[slot] = nullptr;
        free = std::min(free, slot);
    }

    // Releases the table itself (the caller freed the entries).
    void Release() {
        MM_FREE(slots);
        *this = PointerSlots{};
    }
};
