#include "world/object/instance_link_list.h"

#include "foundation/memory_manager.h"

void SLinkedList::Append(CInstance* item) {
    auto* node = static_cast<SLinkedListNode*>(MM_ALLOC(sizeof(SLinkedListNode)));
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
        MM_FREE(node);
        --m_count;
        return true;
    }
    return false;
}

void SLinkedList::Clear() {
    SLinkedListNode* node = m_pFirst;
    while (node != nullptr) {
        SLinkedListNode* next = node->m_pNext;
        MM_FREE(node);
        node = next;
    }
    m_pFirst = nullptr;
    m_pLast = nullptr;
    m_count = 0;
}
