/*
 * Sends data structures to the debugger one page at a time and replaces single elements at its
 * request. A structure is found by index in its pool, then a header goes out (size and count, or
 * width, height and column count for a grid), followed by the elements as typed values. Writers
 * and setters number positions alike, so an element seen at place p of a page that began at start
 * is edited as position start + p; grids take a column and a row instead. The two functions at the
 * end pick the version by kind number. The map versions walk their table under the DS mutex.
 */
#include "net/debugger/vm_debug_ds_pages.h"

#include <cstring>

#include "foundation/console.h"
#include "net/debugger/debug_io.h"
#include "net/debugger/vm_debug_writers.h"
#include "value/buffer/buffer.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "value/ds/ds_priority.h"
#include "value/ds/ds_queue.h"
#include "value/ds/ds_stack.h"

namespace {

// Gives null both for an index outside the pool and for a slot that holds null, so callers need a
// single check for a missing structure.
template <typename T>
T* FromPool(T* const* pool, int32_t count, int32_t index) {
    if (pool == nullptr || index < 0 || index >= count) return nullptr;
    return pool[index];
}

// The pool pointer and its length are fetched together on each lookup, here and in the functions
// below, so that neither is kept while the pool changes.
CDS_List* List(int32_t index) {
    int32_t n = 0;
    CDS_List* const* pool = GetDsListPool(&n);
    return FromPool(pool, n, index);
}
CDS_Stack* Stack(int32_t index) {
    int32_t n = 0;
    CDS_Stack* const* pool = GetDsStackPool(&n);
    return FromPool(pool, n, index);
}
CDS_Queue* Queue(int32_t index) {
    int32_t n = 0;
    CDS_Queue* const* pool = GetDsQueuePool(&n);
    return FromPool(pool, n, index);
}
CDS_Priority* Priority(int32_t index) {
    int32_t n = 0;
    CDS_Priority* const* pool = GetDsPriorityPool(&n);
    return FromPool(pool, n, index);
}
CDS_Grid* Grid(int32_t index) {
    int32_t n = 0;
    CDS_Grid* const* pool = GetDsGridPool(&n);
    return FromPool(pool, n, index);
}
// Callers hold "DsMutex".
CDS_Map* Map(int32_t index) {
    int32_t n = 0;
    CDS_Map* const* pool = GetDsMapPool(&n);
    return FromPool(pool, n, index);
}

// Steps 2 and 3 of a page: size and the count that follows (a start past
// the end gives a negative count, written as it is); the start made >= 0.
int32_t PageCount(IBuffer* buffer, int32_t size, int32_t* start) {
    int32_t n;
    // A negative start asks for the whole structure, which is sent only if it fits in one page: 50
    // elements go out in full, while 51 give a count of 0 next to the true size.
    if (*start < 0) {
        n = size <= kDsPageElements ? size : 0;
        *start = 0;
    } else {
        const int32_t left = size - *start;
        // With 120 elements, start 0 sends 50, start 100 sends the remaining 20, and start 130
        // gives -10, for which the callers' loops write nothing.
        n = left < kDsPageElements + 1 ? left : kDsPageElements;
    }
    DebugWriteU32(buffer, static_cast<uint32_t>(size));
    DebugWriteU32(buffer, static_cast<uint32_t>(n));
    return n;
}

// Replaces one element as values are copied.
bool Replace(RValue* element, const RValue* value) {
    // The old value is released while the element still refers to it; the element is then made
    // undefined so that ValueCopy does not meet a stale reference.
    if (RValue_NeedsFree(*element)) RValue_Free(element);
    RValue_SetUndefined(element);
    ValueCopy(element, value);
    return true;
}

}  // namespace

void VMDebug_WritePageCount(IBuffer* buffer, int32_t size, int32_t* start) { PageCount(buffer, size, start); }

void VMDebug_WriteDsList(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_List* list = List(index);
    if (list == nullptr) {
        // All ones stand where the size would be, so the reader can tell a missing structure from
        // an empty one, whose size is 0.
        DebugWriteU32(buffer, 0xFFFFFFFFu);
        return;
    }
    const int32_t n = PageCount(buffer, list->Size(), &start);
    for (int32_t i = 0; i < n; ++i) VMDebug_WriteRValue(&list->m_pItems[start + i], buffer);
}

void VMDebug_WriteDsStack(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_Stack* stack = Stack(index);
    if (stack == nullptr) {
        DebugWriteU32(buffer, 0xFFFFFFFFu);
        return;
    }
    const int32_t n = PageCount(buffer, stack->Size(), &start);
    // Position 0 is the top of the stack, which is stored last: with 5 items, position 0 reads
    // index 4 and position 4 reads index 0.
    for (int32_t i = 0; i < n; ++i) VMDebug_WriteRValue(&stack->m_pItems[stack->m_count - 1 - (start + i)], buffer);
}

void VMDebug_WriteDsQueue(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_Queue* queue = Queue(index);
    if (queue == nullptr) {
        DebugWriteU32(buffer, 0xFFFFFFFFu);
        return;
    }
    const int32_t n = PageCount(buffer, queue->Size(), &start);
    // The queue's front is at m_start, not at index 0: with m_start 3, position 2 reads index 5.
    for (int32_t i = 0; i < n; ++i) VMDebug_WriteRValue(&queue->m_pItems[queue->m_start + start + i], buffer);
}

void VMDebug_WriteDsPriority(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_Priority* priority = Priority(index);
    if (priority == nullptr) {
        DebugWriteU32(buffer, 0xFFFFFFFFu);
        return;
    }
    const int32_t n = PageCount(buffer, priority->Size(), &start);
    for (int32_t i = 0; i < n; ++i) {
        // Each entry is a typed value followed by its priority as a bare double with no kind word.
        // Entries go out in array order; nothing here sorts them by priority.
        VMDebug_WriteRValue(&priority->m_pValues[start + i], buffer);
        DebugWriteF64(buffer, priority->m_pPriorities[start + i].val);
    }
}

void VMDebug_WriteDsMap(IBuffer* buffer, int32_t index, int32_t start) {
    // Taken before the lookup and held to the end, so that a thread using the same mutex cannot
    // change the map between finding it and writing its last node.
    DsMutexLockScoped lock;
    CDS_Map* map = Map(index);
    if (map == nullptr) {
        DebugWriteU32(buffer, 0xFFFFFFFFu);
        return;
    }
    const int32_t size = map->Size();
    const int32_t n = PageCount(buffer, size, &start);
    CHashNode* node = map->m_pTable->First();
    // A page is reached by stepping over nodes from the first one. A start past the end runs out
    // of nodes here, and the negative count then skips the writing loop.
    for (int32_t skip = 0; skip < start && node != nullptr; ++skip) node = map->m_pTable->Next(node);
    for (int32_t i = 0; i < n; ++i) {
        if (node == nullptr) {
            DebugConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, n);
            continue;
        }
        MapEntry* e = CHash<MapEntry>::ValueOf(node);
        VMDebug_WriteRValue(&e->key, buffer);
        VMDebug_WriteRValue(&e->value, buffer);
        node = map->m_pTable->Next(node);
    }
}

void VMDebug_WriteDsGrid(IBuffer* buffer, int32_t index, int32_t start) {
    CDS_Grid* grid = Grid(index);
    if (grid == nullptr) {
        DebugWriteU32(buffer, 0xFFFFFFFFu);
        return;
    }
    DebugWriteU32(buffer, static_cast<uint32_t>(grid->m_width));
    DebugWriteU32(buffer, static_cast<uint32_t>(grid->m_height));
    int32_t columns;
    // A 20 by 20 grid (400 cells) is sent whole, while 21 by 20 (420 cells) gives no columns. A
    // start of 0 or more picks one column by number, whatever its height.
    if (start < 0) {
        columns = grid->CellCount() <= kDsPageGridCells ? grid->m_width : 0;
        start = 0;
    } else {
        // A column beyond the grid is answered with no column at all.
        columns = start < grid->m_width ? 1 : 0;
    }
    DebugWriteU32(buffer, static_cast<uint32_t>(columns));
    for (int32_t c = 0; c < columns; ++c) {
        const int32_t x = start + c;
        for (int32_t y = 0; y < grid->m_height; ++y) {
            // Cells are stored row by row but sent column by column: in a grid 10 wide, column 3
            // of row 2 is cell 23. The 64-bit index keeps y times the width from overflowing.
            VMDebug_WriteRValue(&grid->m_pCells[int64_t(x) + int64_t(y) * grid->m_width], buffer);
        }
    }
}

bool VMDebug_SetDsList(int32_t index, int32_t position, const RValue* value) {
    CDS_List* list = List(index);
    if (list == nullptr || position < 0 || position >= list->Size()) return false;
    return Replace(&list->m_pItems[position], value);
}

bool VMDebug_SetDsStack(int32_t index, int32_t position, const RValue* value) {
    CDS_Stack* stack = Stack(index);
    if (stack == nullptr || position < 0 || position >= stack->Size()) return false;
    // Counts from the top as the page writer does; the two formulas must stay the same or an edit
    // lands on another item.
    return Replace(&stack->m_pItems[stack->m_count - 1 - position], value);
}

bool VMDebug_SetDsQueue(int32_t index, int32_t position, const RValue* value) {
    CDS_Queue* queue = Queue(index);
    if (queue == nullptr || position < 0 || position >= queue->Size()) return false;
    return Replace(&queue->m_pItems[queue->m_start + position], value);
}

bool VMDebug_SetDsPriority(int32_t index, int32_t position, const RValue* value) {
    CDS_Priority* priority = Priority(index);
    if (priority == nullptr || position < 0 || position >= priority->Size()) return false;
    const bool replaced = Replace(&priority->m_pValues[position], value);
    // Called once the new value is in place; the entry's priority number is left as it was.
    priority->ValuesReplaced();
    return replaced;
}

bool VMDebug_SetDsMap(int32_t index, int32_t n, const RValue* value) {
    int32_t slots = 0;
    GetDsMapPool(&slots);
    if (index < 0 || index >= slots) return false;
    DsMutexLockScoped lock;
    CDS_Map* map = Map(index);
    if (map == nullptr || n < 0 || n >= map->Size()) return false;
    CHashNode* node = map->m_pTable->First();
    // n is the entry's place in the same walk the page writer makes, so it names the entry the
    // debugger saw only while the table has not changed since.
    for (int32_t i = 0; i < n && node != nullptr; ++i) node = map->m_pTable->Next(node);
    if (node == nullptr) return false;
    // Replaces the value alone. The key stays, so the entry remains where its hash put it.
    return Replace(&CHash<MapEntry>::ValueOf(node)->value, value);
}

bool VMDebug_SetDsGrid(int32_t index, int32_t column, int32_t row, const RValue* value) {
    CDS_Grid* grid = Grid(index);
    if (grid == nullptr || column < 0 || column >= grid->m_width || row < 0 || row >= grid->m_height) return false;
    DsGrid_SetCell(grid, column, row, value);
    return true;
}

// An unknown kind gets the same all-ones answer as a missing structure.
void VMDebug_WriteDsContents(int32_t kind, IBuffer* buffer, int32_t index, int32_t start) {
    switch (kind) {
    case 0:
        VMDebug_WriteDsList(buffer, index, start);
        break;
    case 1:
        VMDebug_WriteDsMap(buffer, index, start);
        break;
    case 2:
        VMDebug_WriteDsStack(buffer, index, start);
        break;
    case 3:
        VMDebug_WriteDsQueue(buffer, index, start);
        break;
    case 4:
        VMDebug_WriteDsPriority(buffer, index, start);
        break;
    case 5:
        VMDebug_WriteDsGrid(buffer, index, start);
        break;
    default:
        DebugWriteU32(buffer, 0xFFFFFFFFu);
        break;
    }
}

// For a grid, position is the column and y the row; the other kinds ignore y.
bool VMDebug_SetDsValue(int32_t kind, int32_t index, int32_t position, int32_t y, const RValue* value) {
    switch (kind) {
    case 0:
        return VMDebug_SetDsList(index, position, value);
    case 1:
        return VMDebug_SetDsMap(index, position, value);
    case 2:
        return VMDebug_SetDsStack(index, position, value);
    case 3:
        return VMDebug_SetDsQueue(index, position, value);
    case 4:
        return VMDebug_SetDsPriority(index, position, value);
    case 5:
        return VMDebug_SetDsGrid(index, position, y, value);
    default:
        return false;
    }
}
