#include "world/object/instance_link_list.h"

#include <vector>

#include "foundation/memory_manager.h"
#include "foundation/slab_pool.h"

namespace {

// Shorter lists are searched: an index would cost more than it saves.
constexpr int32_t kIndexedFrom = 32;

// Entries come from slabs (main thread only): a saved game's load, which
// clears every object's lists and fills them again, and the end of a room
// of very many instances cost a few steps an entry, not a trip each to the
// memory manager. A slab is a huge page (2 MiB), so that a step making
// thousands of instances takes a fault a slab, not one every 170 entries.
// Emptied slabs are held (up to 16 MiB, room for some 680 thousand entries)
// for the next room or game, until they have not been reused for a while.
constinit CSlabPool s_nodes(sizeof(SLinkedListNode), alignof(SLinkedListNode), size_t(2) << 20, size_t(16) << 20, true);

SLinkedListNode* TakeNode() { return static_cast<SLinkedListNode*>(s_nodes.Take()); }

void GiveNode(SLinkedListNode* node) { s_nodes.Give(node); }

// Entries out of their lists that a walk may still stand on.
std::vector<SLinkedListNode*> s_retired;

}  // namespace

void SLinkedList::Append(CInstance* item) {
    SLinkedListNode* node = TakeNode();
    node->m_pNext = nullptr;
    node->m_pPrev = m_pLast;
    node->m_pItem = item;
    if (m_pLast != nullptr) {
        m_pLast->m_pNext = node;
    } else {
        m_pFirst = node;
    }
    m_pLast = node;
    ++m_count;
    // (the entry before, when waiting to be retired, now leads to this one)
    if (SLinkedListNode* waiting = m_pRetireLast) {
        m_pRetireLast = nullptr;
        RetireEntry(waiting);
    }
    if (m_pIndex == nullptr) return;
    if (static_cast<uint64_t>(m_count) * 2 > static_cast<uint64_t>(m_indexMask) + 1) {
        // More than half full: one twice the size from the whole list, this
        // entry included (none when too large or without memory: the search
        // still works).
        const uint64_t capacity = (static_cast<uint64_t>(m_indexMask) + 1) * 2;
        if (capacity > (1u << 30)) FreeIndex();
        else BuildIndex(static_cast<uint32_t>(capacity));
        return;
    }
    IndexAdd(node);
}

uint32_t SLinkedList::Home(const CInstance* item) const {
    const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(item)) >> 4;
    return static_cast<uint32_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) >> m_indexShift;
}

// A fresh index of `capacity` slots (a power of two) from a walk of the
// list, oldest first; false, and no index, without memory for it.
bool SLinkedList::BuildIndex(uint32_t capacity) {
    FreeIndex();
    auto* index = static_cast<IndexSlot*>(MM_ALLOC_CLEAR(sizeof(IndexSlot) * static_cast<uint64_t>(capacity)));
    if (index == nullptr) return false;
    m_pIndex = index;
    m_indexMask = capacity - 1;
    uint32_t bits = 0;
    while ((1u << bits) < capacity) ++bits;
    m_indexShift = 32 - bits;
    for (SLinkedListNode* node = m_pFirst; node != nullptr; node = node->m_pNext) IndexAdd(node);
    return true;
}

// Into the first empty slot of the item's probe run: after its older
// entries.
void SLinkedList::IndexAdd(SLinkedListNode* node) {
    if (node->m_pItem == nullptr) return;  // found by the search
    uint32_t i = Home(node->m_pItem);
    while (m_pIndex[i].item != nullptr) i = (i + 1) & m_indexMask;
    m_pIndex[i] = IndexSlot{node->m_pItem, node};
}

// Backward-shift removal: later slots of the probe run move up into the hole
// when their home allows, which keeps every run unbroken and each item's
// entries in their order.
void SLinkedList::IndexRemove(uint32_t hole) {
    for (uint32_t j = (hole + 1) & m_indexMask; m_pIndex[j].item != nullptr; j = (j + 1) & m_indexMask) {
        const uint32_t home = Home(m_pIndex[j].item);
        if (((j - home) & m_indexMask) >= ((j - hole) & m_indexMask)) {
            m_pIndex[hole] = m_pIndex[j];
            hole = j;
        }
    }
    m_pIndex[hole] = IndexSlot{nullptr, nullptr};
}

void SLinkedList::FreeIndex() {
    MM_FREE(m_pIndex);
    m_pIndex = nullptr;
    m_indexMask = 0;
    m_indexShift = 0;
}

// The first entry that holds the item and, when the list is indexed, its
// slot (else *slot is past every slot); null when there is none.
SLinkedListNode* SLinkedList::Locate(CInstance* item, uint32_t* slot) {
    *slot = UINT32_MAX;
    SLinkedListNode* node = m_pFirst;
    bool indexed = m_pIndex != nullptr && item != nullptr;
    if (!indexed) {
        // Entries mostly leave oldest first: the index is built only once a
        // removal has searched past the first few.
        int32_t steps = 0;
        while (node != nullptr && node->m_pItem != item) {
            if (++steps == kIndexedFrom && item != nullptr && m_count < (1 << 28)) {
                uint32_t capacity = 64;
                while (capacity < static_cast<uint64_t>(m_count) * 2) capacity *= 2;
                if (BuildIndex(capacity)) {
                    indexed = true;
                    break;
                }
            }
            node = node->m_pNext;
        }
        if (!indexed) return node;
    }
    uint32_t i = Home(item);
    while (m_pIndex[i].item != nullptr && m_pIndex[i].item != item) i = (i + 1) & m_indexMask;
    if (m_pIndex[i].item == nullptr) return nullptr;
    *slot = i;
    return m_pIndex[i].node;
}

// Takes the entry out of the chain; its own links are left as they are.
void SLinkedList::Unlink(SLinkedListNode* node) {
    if (node->m_pPrev != nullptr) {
        node->m_pPrev->m_pNext = node->m_pNext;
    } else {
        m_pFirst = node->m_pNext;
    }
    if (node->m_pNext != nullptr) {
        node->m_pNext->m_pPrev = node->m_pPrev;
    } else {
        m_pLast = node->m_pPrev;
    }
    --m_count;
}

// Unlinks an entry already out of the index and keeps it for
// SLinkedList_FreeRetired.
void SLinkedList::RetireNode(SLinkedListNode* node) {
    Unlink(node);
    s_retired.push_back(node);
    if (m_count == 0) FreeIndex();
}

bool SLinkedList::Remove(CInstance* item) {
    uint32_t slot;
    SLinkedListNode* node = Locate(item, &slot);
    if (node == nullptr) return false;
    if (slot != UINT32_MAX) IndexRemove(slot);
    if (node == m_pRetireLast) m_pRetireLast = nullptr;
    Unlink(node);
    GiveNode(node);
    if (m_count == 0) FreeIndex();
    return true;
}

void SLinkedList::RetireEntry(SLinkedListNode* node) {
    if (node == m_pLast) {
        // (nothing follows it yet: it stays listed, and indexed, until an
        // entry does)
        m_pRetireLast = node;
        return;
    }
    if (m_pIndex != nullptr && node->m_pItem != nullptr) {
        uint32_t i = Home(node->m_pItem);
        while (m_pIndex[i].item != nullptr && m_pIndex[i].node != node) i = (i + 1) & m_indexMask;
        if (m_pIndex[i].node == node) IndexRemove(i);
    }
    RetireNode(node);
}

bool SLinkedList_FreeRetired() {
    if (s_retired.empty()) return false;
    for (SLinkedListNode* node : s_retired) GiveNode(node);
    s_retired.clear();
    return true;
}

void SLinkedList::Clear() {
    FreeIndex();
    m_pRetireLast = nullptr;
    SLinkedListNode* node = m_pFirst;
    while (node != nullptr) {
        SLinkedListNode* next = node->m_pNext;
        GiveNode(node);
        node = next;
    }
    m_pFirst = nullptr;
    m_pLast = nullptr;
    m_count = 0;
}
