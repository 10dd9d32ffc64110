// The binary form of a value in a buffer, used by saved games and variable
// saves: the whole kind word as s32, then the payload by kind (f64 for reals
// and bools, a buffer_string for strings, row count, row lengths and elements
// for arrays, s32 for int32, u64 for pointers and int64).
#pragma once

#include "value/rvalue.h"

class IBuffer;

void RValue_WriteToBuffer(const RValue* v, IBuffer* buffer);
// Reads into storage that holds nothing. Counts are checked against the bytes
// the buffer can still supply; a read that runs out leaves what it read so far
// (an unreadable kind word leaves the value undefined).
// Values of object kind (written without their object) and unknown kind
// words load as undefined.
void RValue_ReadFromBuffer(RValue* v, IBuffer* buffer);
// The same; false when the buffer ran out inside the value.
bool RValue_ReadFromBufferChecked(RValue* v, IBuffer* buffer);
