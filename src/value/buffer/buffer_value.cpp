/*
 * Converts values to the little-endian bytes of a buffer data type and back. Encoding fills a
 * BufferElement whose data points at its own bytes for numbers, or at the value's text for
 * strings. Decoding assembles the bytes into an integer or a floating-point bit pattern and hands
 * it to a setter, which releases the old payload before writing the new one. Shifts do the byte
 * work, so the layout does not depend on the host's byte order.
 */
#include "value/buffer/buffer_value.h"

#include <cstring>

#include "value/buffer/buffer.h"
#include "value/rvalue_convert.h"

namespace {

// Bits above the n bytes are dropped: 0x1234 with n = 2 gives 0x34, 0x12, and 300 with n = 1 gives
// 44.
void StoreLE(uint64_t bits, int n, uint8_t* out)
{
    for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

uint64_t LoadLE(const uint8_t* in, int n)
{
    uint64_t bits = 0;
    // The byte is widened before the shift, since shifting a 32-bit int by 32 or more is
    // undefined.
    for (int i = 0; i < n; ++i) bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    return bits;
}

void Release(RValue* v)
{
    if (RValue_NeedsFree(*v)) RValue_Free(v);
}

}  // namespace

void Buffer_SetReal(RValue* v, double d)
{
    Release(v);
    v->val = d;
    v->flags = 0;
    v->kind = KIND_REAL;
}

void Buffer_SetInt32(RValue* v, int32_t n)
{
    Release(v);
    // Clears all 64 bits first, because v32 sets just 32 of them.
    v->v64 = 0;
    v->v32 = n;
    v->flags = 0;
    v->kind = KIND_INT32;
}

void Buffer_SetInt64(RValue* v, int64_t n)
{
    Release(v);
    v->v64 = n;
    v->flags = 0;
    v->kind = KIND_INT64;
}

void Buffer_SetUndefined(RValue* v)
{
    Release(v);
    RValue_SetUndefined(v);
}

bool Buffer_EncodeValue(int32_t type, RValue* value, BufferElement* out, bool fillBits)
{
    // This points into out itself, so a plain copy of the element would still refer to the
    // original's bytes.
    out->data = out->bytes;
    out->length = BufferTypeSize(type);
    switch (type) {
    // Signedness matters only on decoding: 200 and -56 both store 0xC8.
    case eBuffer_U8:
    case eBuffer_S8:
        StoreLE(static_cast<uint32_t>(ZRGetInt32(value, 0)), 1, out->bytes);
        return true;
    case eBuffer_U16:
        StoreLE(fillBits ? static_cast<uint32_t>(ZRGetInt32(value, 0)) : ZRGetUint32(value, 0), 2, out->bytes);
        return true;
    case eBuffer_S16:
        StoreLE(static_cast<uint32_t>(ZRGetInt32(value, 0)), 2, out->bytes);
        return true;
    case eBuffer_U32:
        StoreLE(fillBits ? static_cast<uint32_t>(ZRGetInt32(value, 0)) : ZRGetUint32(value, 0), 4, out->bytes);
        return true;
    case eBuffer_S32:
        StoreLE(static_cast<uint32_t>(ZRGetInt32(value, 0)), 4, out->bytes);
        return true;
    case eBuffer_F32: {
        float f = ZRGetFloat(value, 0);
        uint32_t bits;
        // Copies the bit pattern, where a cast would convert the number: 1.5 must give 0x3FC00000,
        // not 1.
        memcpy(&bits, &f, 4);
        StoreLE(bits, 4, out->bytes);
        return true;
    }
    case eBuffer_F64: {
        double d = ZRGetReal(value, 0);
        uint64_t bits;
        memcpy(&bits, &d, 8);
        StoreLE(bits, 8, out->bytes);
        return true;
    }
    case eBuffer_Bool:
        out->bytes[0] = ZRGetBool(value, 0) ? 1 : 0;
        return true;
    case eBuffer_U64:
        StoreLE(static_cast<uint64_t>(ZRGetInt64(value, 0)), 8, out->bytes);
        return true;
    case eBuffer_String:
    case eBuffer_Text: {
        const char* text = ZRGetString(value, 0);
        if (text == nullptr) return false;
        // "abc" gives 4 bytes as buffer_string and 3 as buffer_text.
        size_t n = strlen(text) + (type == eBuffer_String ? 1 : 0);
        if (n > 0x7FFFFFFF) return false;
        // The text is not copied, so the element is usable only while that string stays alive.
        out->data = reinterpret_cast<const uint8_t*>(text);
        out->length = static_cast<int32_t>(n);
        return true;
    }
    default:
        return false;  // buffer_f16 and unknown codes
    }
}

void Buffer_DecodeValue(int32_t type, const uint8_t* bytes, RValue* result)
{
    switch (type) {
    case eBuffer_U8:
    case eBuffer_Bool:
        Buffer_SetInt32(result, bytes[0]);
        break;
    case eBuffer_S8:
        Buffer_SetInt32(result, static_cast<int8_t>(bytes[0]));
        break;
    case eBuffer_U16:
        Buffer_SetInt32(result, static_cast<uint16_t>(LoadLE(bytes, 2)));
        break;
    case eBuffer_S16:
        Buffer_SetInt32(result, static_cast<int16_t>(LoadLE(bytes, 2)));
        break;
    case eBuffer_U32:
        // Goes out as 64 bits because values above 2147483647 do not fit an int32: 0xFFFFFFFF
        // reads as 4294967295.
        Buffer_SetInt64(result, static_cast<uint32_t>(LoadLE(bytes, 4)));
        break;
    case eBuffer_S32:
        Buffer_SetInt32(result, static_cast<int32_t>(LoadLE(bytes, 4)));
        break;
    case eBuffer_F32: {
        uint32_t bits = static_cast<uint32_t>(LoadLE(bytes, 4));
        float f;
        memcpy(&f, &bits, 4);
        Buffer_SetReal(result, f);
        break;
    }
    case eBuffer_F64: {
        uint64_t bits = LoadLE(bytes, 8);
        double d;
        memcpy(&d, &bits, 8);
        Buffer_SetReal(result, d);
        break;
    }
    case eBuffer_U64:
        // A set top bit makes the result negative: eight 0xFF bytes read as -1.
        Buffer_SetInt64(result, static_cast<int64_t>(LoadLE(bytes, 8)));
        break;
    default:
        break;
    }
}
