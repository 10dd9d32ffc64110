// One instance inside a saved game: its fields as typed buffer values in a
// fixed order, then its variable slots.
#pragma once
#include <cstdint>

class CInstance;
class IBuffer;

// Bytes of the fixed part of a record (64 four-byte values); the slot count
// and the slot values follow when the instance has slots.
constexpr int32_t kInstanceRecordBytes = 64 * 4;

// Appends the record (the bounding box recomputed first when stale).
void Instance_WriteToBuffer(CInstance* instance, IBuffer* buffer);
// Reads a record into a constructed instance. With `link` (and the record
// not deactivated) the instance joins its object's lists. False when the
// buffer ends inside the record or its slot values; what was read is kept.
bool Instance_ReadFromBuffer(CInstance* instance, IBuffer* buffer, bool link);
