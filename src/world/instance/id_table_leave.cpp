#include "world/instance/id_table_leave.h"

#include "value/chash.h"
#include "value/script_object.h"
#include "world/instance/instance.h"

InstanceIdTableLeave::InstanceIdTableLeave(int64_t roomCount) {
    CHash<CInstanceBase>* table = GetInstanceIdTable();
    if (table->m_count == 0 || table->m_count != roomCount) return;
    m_held.reserve(static_cast<size_t>(table->m_count));
    // Memory order: the nodes and, made in the same order, their instances
    // are read front to back. The table holds instances only; each node must
    // name a distinct instance under its own id.
    bool exact = true;
    table->ForEachUnordered([this, &exact](CHashNode* node) {
        if (!exact) return;
        auto* i = static_cast<CInstance*>(CHash<CInstanceBase>::ValueOf(node));
        exact = i != nullptr && i->i_idtableslot == 0 && i->i_id == node->m_key;
        if (!exact) return;
        m_held.push_back(i);
        i->i_idtableslot = static_cast<int32_t>(m_held.size());
    });
    if (!exact) {
        for (CInstance* i : m_held) i->i_idtableslot = 0;
        m_held.clear();
        return;
    }
    // Nothing deleted yet: the table never names a record that is gone.
    table->Clear(CHASH_KEEP);
    m_bulk = true;
}

void InstanceIdTableLeave::Leave(CInstance* instance) {
    if (!m_bulk) {
        InstanceIdTable_Remove(instance);  // only when the table holds this one
        return;
    }
    const int32_t slot = instance->i_idtableslot;
    if (slot == 0) return;  // it was not in the table
    m_held[static_cast<size_t>(slot - 1)] = nullptr;
    instance->i_idtableslot = 0;
    ++m_left;
}

InstanceIdTableLeave::~InstanceIdTableLeave() {
    if (!m_bulk || m_left == static_cast<int64_t>(m_held.size())) return;
    // The table held instances of no room being deleted: they go back, in the
    // order they were in.
    for (CInstance* i : m_held) {
        if (i == nullptr) continue;
        i->i_idtableslot = 0;
        InstanceIdTable_Insert(i);
    }
}
