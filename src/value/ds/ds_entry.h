// Plain-function entry points through which the engine (asynchronous events,
// native extensions, compiled code) builds, fills and drops data structures
// without the built-in calling convention, and the release of every structure
// at game end.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "value/rvalue.h"

class CDS_Map;

// The map of the asynchronous event being dispatched (what async_load
// reports), and the map the network module reuses for its events; -1 when
// there is none.
extern int32_t g_AsyncLoadMapIndex;
extern int32_t NetworkEventMapIndex;
// The map of the gesture or skeleton event being reported (what event_data
// reports); -1 when there is none.
extern int32_t g_EventDataMapIndex;

// A new map filled from `count` triples (const char* key, double real,
// const char* value text or null): a non-null text makes a string value,
// otherwise the real is stored; a repeated key keeps its first value. The map
// is published in the pool only once filled. Answers its index.
int32_t CreateDsMap(int count, ...);
int32_t CreateDsMapV(int count, va_list args);

// The map with that index, or null (negative, outside the pool, free slot).
CDS_Map* DsMapFromIndex(int32_t index);
// Add a string key with a real or string value. False for a null key or an
// index that names no map; otherwise true, also when the key was already
// there and nothing was added.
bool DsMapAddRealChecked(int32_t index, const char* key, double value);
bool DsMapAddStringChecked(int32_t index, const char* key, const char* value);

// ds_map_destroy and ds_list_destroy: a free slot is passed over silently, an
// index outside the pool reports "Data structure with index does not exist.".
void DsMapDestroy(int32_t index);
void DsListDestroy(int32_t index);

// Queues for engine code, with the checks and reports of the queue built-ins;
// a negative index does nothing (and reports nothing).
int32_t DsQueueCreate();
// `count` pairs (double real, const char* text or null): a non-null text is
// enqueued as a string, otherwise the real.
void DsQueueEnqueueRealOrString(int32_t index, int count, ...);
// `count` pairs (double real, void* pointer or null): a non-null pointer is
// enqueued as a pointer value, otherwise the real.
void DsQueueEnqueueRealOrPointer(int32_t index, int count, ...);
// The removed head goes into `result` (released first); undefined when the
// queue is empty.
void DsQueueDequeue(int32_t index, RValue* result);
int32_t DsQueueSize(int32_t index);
void DsQueueClear(int32_t index);

// Game end: destroys every structure of every kind (maps and lists first,
// with what their marked values name) under "DsMutex", and forgets the event
// map indices. Pool counts and capacities stay.
void DsFreeAll();

// Compiled code's ds_map_add: adds the pair unless the key is present and
// answers whether it was added. An index that names no map is the run-time
// error "Data structure with index %d, does not exist" (false when errors are
// caught).
bool DsMapAddDirect(int32_t index, RValue* key, RValue* value);

// Map adders with plain arguments (the first two are handed to native
// extensions). Each answers true when it added the pair, false when the key
// was present; an index that names no map, or a null key text, adds nothing
// and answers false.
bool DsMapAddReal(int32_t index, const char* key, double value);
bool DsMapAddString(int32_t index, const char* key, const char* value);
bool DsMapAddInt64(int32_t index, const char* key, int64_t value);
bool DsMapAddValue(int32_t index, const char* key, RValue* value);
bool DsMapAddRealWithRealKey(int32_t index, double key, double value);
bool DsMapAddStringWithRealKey(int32_t index, double key, const char* value);

// Compiled code's stack and grid access with plain arguments.
// ds_stack_push: args[0] points at the index value, the rest are pushed in
// order. A bad index reports "Data structure with index does not exist.".
void DsStackPushDirect(int32_t argc, RValue** args);
// Removes the top item and answers its slot inside the stack's storage (the
// stack keeps owning it), or null when the stack is empty or the index bad
// (reported).
RValue* DsStackPopDirect(int32_t index);
// Stores a copy of the value in cell (x, y). With the checking flag set a bad
// index or a cell outside the grid is reported; with it clear they are
// ignored silently. Either way nothing is stored for them.
void DsGridSetDirect(int32_t index, int32_t x, int32_t y, const RValue* value);
// The cell (x, y). With the checking flag set a bad index is reported and
// gives null, and a cell outside the grid is reported and gives cell (0, 0).
// With it clear neither is reported; a bad index, or a cell outside the grid,
// gives null.
RValue* DsGridCellDirect(int32_t index, int32_t x, int32_t y);
