#include "world/object/instance_link_list.h"

#include "foundation/memory_manager.h"

namespace {

// Entries let go are kept for the next ones (main thread only): a saved
// game's load clears every object's lists and fills them again with as many
// entries, which then costs no trip to the memory manager. Bounded, so a
// room that once held very many instances does not keep all their entries.
constexpr int32_t kSpareLimit = 1 << 16;
SLinkedListNode* s_spare = nullptr;
int32_t s_spareCount = 0;

SLinkedListNode* TakeNode() {
    SLinkedListNode* node = s_spare;
    if (node == nullptr) return static_cast<SLinkedListNode*>(MM_ALLOC(sizeof(SLinkedListNode)));
    s_spare = node->m_pNext;
    --s_spareCount;
    // The spares are rarely in the cache: the next one is fetched while this
    // one is filled.
    if (s_spare != nullptr) __builtin_prefetch(s_spare, 1);
    return node;
}

void GiveNode(SLinkedListNode* node) {
    if (s_spareCount >= kSpareLimit) {
        MM_FREE(node);
        return;
    }
    node->m_pNext = s_spare;
    s_spare = node;
    ++s_spareCount;
}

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
}

bool SLinkedList::Remove(CInstance* item) {
    for (SLinkedListNode* node = m_pFirst; node != nullptr; node = node->m_pNext) {
        if (node->m_pItem != item) continue;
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
        GiveNode(node);
        --m_count;
        return true;
    }
    return false;
}

void SLinkedList::Clear() {
    if (m_pFirst != nullptr && m_count > 0 && s_spareCount <= kSpareLimit - m_count) {
        // The whole chain joins the spares at once.
        m_pLast->m_pNext = s_spare;
        s_spare = m_pFirst;
        s_spareCount += m_count;
    } else {
        SLinkedListNode* node = m_pFirst;
        while (node != nullptr) {
            SLinkedListNode* next = node->m_pNext;
            GiveNode(node);
            node = next;
        }
    }
    m_pFirst = nullptr;
    m_pLast = nullptr;
    m_count = 0;
}
