// Turning values into the packed bytes of a buffer data type and back; shared
// by the positioned accessors and Fill.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

// One value in its buffer form: at most 8 bytes, or a text (strings).
struct BufferElement {
    uint8_t bytes[8];
    const uint8_t* data;  // bytes, or the string's text
    int32_t length;       // byte count (strings: with the zero byte for buffer_string)
};

// Converts a value as Write does. fillBits: buffer_u16 and buffer_u32 take
// their bits from the signed getter, as Fill does. False for unknown codes,
// buffer_f16 and a string getter that gives no text.
bool Buffer_EncodeValue(int32_t type, RValue* value, BufferElement* out, bool fillBits);

// Stores the value of `type` held in bytes (the type's size, little-endian)
// in result, releasing what it held. Strings and unknown codes do nothing.
void Buffer_DecodeValue(int32_t type, const uint8_t* bytes, RValue* result);

// Result setters that release the old payload first.
void Buffer_SetReal(RValue* v, double d);
void Buffer_SetInt32(RValue* v, int32_t n);
void Buffer_SetInt64(RValue* v, int64_t n);
void Buffer_SetUndefined(RValue* v);
