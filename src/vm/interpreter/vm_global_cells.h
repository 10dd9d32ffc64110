// The cells of the global object's variables by slot, for the threaded
// loop. The global object keeps its variables in a map whose cells stay
// where they are while the map lives, so a cell found once serves every
// later access until the global object or its map is another one (a map's
// serial is never reused).
#pragma once
#include <cstdint>

#include "value/rvalue.h"
#include "value/script_object.h"
#include "value/variable_map.h"

struct VMGlobalCells {
    const ZRObjectBase* object = nullptr;
    uint64_t serial = 0;
    RValue** cells = nullptr;  // by slot, null where not found yet
    uint32_t count = 0;
};
extern VMGlobalCells g_VMGlobalCells;

// The cell as the handlers reach it (made when missing), or null where they
// read and write nothing (no global object, or one without variables).
RValue* VM_GlobalCellSlow(int32_t slot);

inline RValue* VM_GlobalCell(int32_t slot) {
    const ZRObjectBase* g = g_pGlobalObject;
    if (g == nullptr) return nullptr;
    if (g->m_slots != nullptr) return static_cast<uint32_t>(slot) < g->m_slotCount ? &g->m_slots[slot] : nullptr;
    const CHashMap* map = g->m_pVariableMap;
    const VMGlobalCells& c = g_VMGlobalCells;
    if (map != nullptr && g == c.object && map->m_serial == c.serial && static_cast<uint32_t>(slot) < c.count) {
        if (RValue* cell = c.cells[slot]) return cell;
    }
    return VM_GlobalCellSlow(slot);
}
