/*
 * Serves the misses of the inline VM_GlobalCell: looks the slot's cell up in the global object and
 * remembers it under that object and its map's serial.
 */
#include "vm/interpreter/vm_global_cells.h"

#include <cstdlib>
#include <cstring>

#include "vm/variable_access.h"

VMGlobalCells g_VMGlobalCells;

RValue* VM_GlobalCellSlow(int32_t slot) {
    ZRObjectBase* g = g_pGlobalObject;
    if (g == nullptr || g->m_slotCount == 0 || slot < 0) return nullptr;
    RValue* cell = Variable_SlotRef(g, slot);
    const CHashMap* map = g->m_pVariableMap;
    // Without a map there is no serial to key an entry by, so the cell goes back uncached.
    if (cell == nullptr || map == nullptr) return cell;
    VMGlobalCells& c = g_VMGlobalCells;
    if (c.object != g || c.serial != map->m_serial) {
        // Cells of the former object or map may dangle; the array itself is kept for reuse.
        if (c.cells != nullptr) std::memset(c.cells, 0, sizeof(RValue*) * c.count);
        c.object = g;
        c.serial = map->m_serial;
    }
    if (static_cast<uint32_t>(slot) >= c.count) {
        // Doubles until the slot fits: from 64, slot 200 gives 256.
        uint32_t count = c.count > 0 ? c.count : 64;
        while (count <= static_cast<uint32_t>(slot)) count *= 2;
        // (the process's own heap: a cache, not a structure of the game)
        auto* grown = static_cast<RValue**>(std::calloc(count, sizeof(RValue*)));
        // The old array and count still stand, so a failed allocation only costs another lookup
        // next time.
        if (grown == nullptr) return cell;
        if (c.cells != nullptr) {
            std::memcpy(grown, c.cells, sizeof(RValue*) * c.count);
            std::free(c.cells);
        }
        c.cells = grown;
        c.count = count;
    }
    c.cells[slot] = cell;
    return cell;
}

RValue g_VMNoVariable{};
