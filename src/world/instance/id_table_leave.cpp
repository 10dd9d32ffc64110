#include "world/instance/id_table_leave.h"

#include "value/chash.h"
#include "value/script_object.h"
#include "world/instance/instance.h"

InstanceIdTableLeave::InstanceIdTableLeave(int64_t roomCount) {
    CHash<CInstanceBase>* table = GetInstanceIdTable();
    if (table->m_count == 0 || table->m_count != roomCount) return;
    // The nodes first, front to back in memory, then their instances with
    // the ones a few places ahead fetched meanwhile (made in the same order,
    // they lie mostly front to back too). The table holds instances only;
    // each node must name a distinct instance under its own id.
    const size_t count = static_cast<size_t>(table->m_count);
    m_held.reserve(count);
    std::vector<int32_t> keys;
    keys.reserve(count);
    table->ForEachUnordered([this, &keys](CHashNode* node) {
        m_held.push_back(static_cast<CInstance*>(CHash<CInstanceBase>::ValueOf(node)));
        keys.push_back(node->m_key);
    });
    constexpr size_t kAhead = 32;
    bool exact = true;
    size_t marked = 0;
    for (; marked < count; ++marked) {
        if (marked + kAhead < count && m_held[marked + kAhead] != nullptr)
            __builtin_prefetch(&m_held[marked + kAhead]->i_idtableslot, 1);
        CInstance* i = m_held[marked];
        exact = i != nullptr && i->i_idtableslot == 0 && i->i_id == keys[marked];
        if (!exact) break;
        i->i_idtableslot = static_cast<int32_t>(marked + 1);
    }
    if (!exact) {
        for (size_t k = 0; k < marked; ++k) m_held[k]->i_idtableslot = 0;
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
