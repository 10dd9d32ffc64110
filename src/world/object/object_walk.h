// The walk of an object's instances with its descendants' that every query
// of an object shares (with-blocks, counts, reads and writes through the
// object, collision and distance queries): oldest first, to an entry
// without an instance.
#pragma once

#include "world/instance/instance.h"
#include "world/object/object.h"

// Visits every instance of the walk but the destroyed ones, whose entries
// leave the list as the walk meets them (SLinkedList::RetireEntry), so that
// a step which destroys many does not make each later walk of the step pass
// them again. The next entry is read before a visit runs; the visit answers
// false to stop.
template <typename Visit>
void Object_WalkUndestroyed(CObject* object, Visit visit) {
    SLinkedList& list = object->m_instancesRecursive;
    for (SLinkedListNode* node = list.m_pFirst; node != nullptr && node->m_pItem != nullptr;) {
        SLinkedListNode* const next = node->m_pNext;
        if (node->m_pItem->i_marked) {
            list.RetireEntry(node);
        } else if (!visit(node->m_pItem)) {
            return;
        }
        node = next;
    }
}
