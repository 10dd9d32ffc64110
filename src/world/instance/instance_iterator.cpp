/*
 * Steps through instances as a small state machine that Init sets up for a target. Current gives
 * the instance at the cursor and Next moves the cursor on, but Current changes state too: it skips
 * entries that do not match and crosses into the next phase when a list of pending changes runs
 * out. An object target goes through its recursive list, the object changes, the activation
 * changes and then the deactivated instances, while other targets stay in one phase. The lists are
 * read live, not copied, so changes made during a walk affect it.
 */
#include "world/instance/instance_iterator.h"

#include "world/instance/change_lists.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"

void CInstanceIterator::Init(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated) {
    m_pEntry = nullptr;
    m_pAll = nullptr;
    m_pDeactivated = nullptr;
    m_pObject = nullptr;
    m_pSingle = nullptr;
    m_position = 0;
    // A target that no branch below takes keeps this phase with a null m_pSingle, so the walk ends
    // at once.
    m_phase = PHASE_SINGLE;
    m_target = target;
    m_includeDeactivated = includeDeactivated;
    if (target == TARGET_ALL) {
        m_pAll = g_pCurrentRoomLists != nullptr ? g_pCurrentRoomLists->activeFirst : nullptr;
        m_phase = PHASE_ALL;
    } else if (target == TARGET_OTHER) {
        m_pSingle = Instance_OrNull(other);
    } else if (target == TARGET_SELF) {
        m_pSingle = Instance_OrNull(self);
    } else if (target >= INSTANCE_ID_BASE) {
        // Ids are also >= 0, so this test has to come before the one for object indices.
        m_pSingle = Instance_Find(target);
    } else if (target >= 0) {
        m_phase = PHASE_OBJECT_LIST;
        m_pObject = Object_Get(target);
        if (m_pObject != nullptr) {
            m_pEntry = m_pObject->m_instancesRecursive.m_pFirst;
            // Current returns null for an exhausted object list without trying the next phase, so
            // an empty list must start at the pending changes or they would be missed.
            if (m_pEntry == nullptr || m_pEntry->m_pItem == nullptr) m_phase = PHASE_OBJECT_CHANGES;
        }
    }
    // Other negative targets (noone, global) give nothing.
}

// Needed for the deactivated list, which belongs to the room and mixes objects, unlike an object's
// own recursive list.
bool CInstanceIterator::Matches(CInstance* instance) const {
    if (instance->i_objindex == m_target) return true;
    return instance->m_pObject != nullptr && instance->m_pObject->HasAncestor(m_target);
}

CInstance* CInstanceIterator::Current() {
    switch (m_phase) {
        case PHASE_ALL:
            return m_pAll;
        case PHASE_SINGLE:
            return m_pSingle;
        default:
            break;
    }
    if (m_pObject == nullptr) return nullptr;  // an object index without an object
    if (m_phase == PHASE_OBJECT_LIST) return m_pEntry != nullptr ? m_pEntry->m_pItem : nullptr;
    if (m_phase == PHASE_OBJECT_CHANGES) {
        for (; m_position < g_ObjectChangeList.count; ++m_position) {
            CInstance* instance = g_ObjectChangeList.items[m_position];
            if (instance != nullptr && instance->i_objindex == m_target) return instance;
        }
        // Falls through to the next phase in the same call, since a null returned here would end
        // the caller's loop early.
        m_phase = PHASE_ACTIVATION_CHANGES;
        m_position = 0;
    }
    if (m_phase == PHASE_ACTIVATION_CHANGES) {
        for (; m_position < g_ActivationChangeList.count; ++m_position) {
            CInstance* instance = g_ActivationChangeList.items[m_position];
            if (instance != nullptr && instance->i_objindex == m_target) return instance;
        }
        m_phase = PHASE_DEACTIVATED;
        m_position = 0;
        if (!m_includeDeactivated) return nullptr;
        // The list head is loaded on this crossing, so Current has to run before each Next, as in
        // the usual loop.
        m_pDeactivated = g_pCurrentRoomLists != nullptr ? g_pCurrentRoomLists->deactivatedFirst : nullptr;
    }
    if (m_phase == PHASE_DEACTIVATED) {
        if (!m_includeDeactivated) return nullptr;
        while (m_pDeactivated != nullptr && !Matches(m_pDeactivated)) m_pDeactivated = m_pDeactivated->m_pNext;
        return m_pDeactivated;
    }
    return nullptr;
}

void CInstanceIterator::Next() {
    switch (m_phase) {
        case PHASE_ALL:
            // The link is read only now, so the current instance must still exist and be linked
            // when Next is called.
            if (m_pAll != nullptr) m_pAll = m_pAll->m_pNext;
            break;
        case PHASE_SINGLE:
            m_pSingle = nullptr;
            break;
        case PHASE_OBJECT_LIST:
            if (m_pEntry != nullptr) m_pEntry = m_pEntry->m_pNext;
            if (m_pEntry == nullptr || m_pEntry->m_pItem == nullptr) {
                m_phase = PHASE_OBJECT_CHANGES;
                m_position = 0;
            }
            break;
        case PHASE_OBJECT_CHANGES:
            if (m_position < g_ObjectChangeList.count) {
                // Moves one place without testing it. With target 5 and entries of objects 5, 7,
                // 5, Next goes from 0 to 1 and Current then skips to 2.
                ++m_position;
            } else {
                m_phase = PHASE_ACTIVATION_CHANGES;
                m_position = 0;
            }
            break;
        case PHASE_ACTIVATION_CHANGES:
            if (m_position < g_ActivationChangeList.count) {
                ++m_position;
            } else {
                m_phase = PHASE_DEACTIVATED;
                m_position = 0;
            }
            break;
        case PHASE_DEACTIVATED:
            if (m_pDeactivated != nullptr) m_pDeactivated = m_pDeactivated->m_pNext;
            break;
        default:
            break;
    }
}

bool CInstanceIterator::Previous() {
    if (m_phase == PHASE_ALL) {
        if (m_pAll == nullptr || m_pAll->m_pPrev == nullptr) return false;
        m_pAll = m_pAll->m_pPrev;
        return true;
    }
    if (m_phase != PHASE_OBJECT_LIST || m_pEntry == nullptr) return false;
    SLinkedListNode* const before = m_pEntry->m_pPrev;
    // A node without an item marks the end of the list in this direction too.
    if (before == nullptr || before->m_pItem == nullptr) return false;
    m_pEntry = before;
    return true;
}
