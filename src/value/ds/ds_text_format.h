// The stored text form of the data structures: upper-case hexadecimal of a
// little-endian stream that starts with a version word per kind (102, 202,
// 302, 402, 502, 602 written; the x01 versions and a legacy value layout
// read). Texts come from save files and are untrusted: every count is checked
// against the bytes that are left before anything is allocated for it.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class CStream;

enum DsValueLayout : int32_t {
    DS_LAYOUT_CURRENT = 0,
    DS_LAYOUT_LEGACY = 1,  // kind word, real and string for every value
    DS_LAYOUT_X01 = 2,     // the previous version of each kind
};

enum DsTextVersion : int32_t {
    DS_VERSION_STACK = 102,
    DS_VERSION_QUEUE = 202,
    DS_VERSION_LIST = 302,
    DS_VERSION_MAP = 402,
    DS_VERSION_PRIORITY = 502,
    DS_VERSION_GRID = 602,
};

// Appends one value record.
void WriteValue(CStream* stream, const RValue* value);
// Releases `value` and reads one record into it. False when the record
// cannot be taken (a negative or impossible count, or arrays nested too
// deeply): `value` then holds what was read so far and the caller stops.
bool ReadValue(RValue* value, CStream* stream, int32_t layout);
