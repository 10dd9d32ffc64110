/*
 * Copies typed values to and from raw bytes in the host's byte order. Writers append at the
 * buffer's position through Write, which makes room first; reads go through Take, which checks the
 * bounds and moves m_pos. A failed read sets m_failed for good, so a caller can read several
 * fields and test Failed() once before using them.
 */
#include "net/debugger/debug_io.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "value/buffer/buffer.h"

namespace {

// A growing buffer's WriteBytes grows it to the exact size, copying all of
// it: a reply made of many small writes would cost the square of its length.
// Replies double instead (they are sent up to their position).
void Write(IBuffer* b, const void* bytes, int32_t length) {
    const int64_t need = int64_t(std::max(b->m_Position, 0)) + length;
    // With a size of 100 and a position of 98, four bytes need 102, so the buffer grows to 200.
    // The sums are 64-bit so that doubling cannot overflow before the cap applies.
    if (b->Grows() && need > b->m_Size)
        b->Resize(static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(need, 2 * int64_t(b->m_Size)), INT32_MAX - 1024)));
    b->WriteBytes(bytes, 1, length);
}

}  // namespace

void DebugWriteBytes(IBuffer* b, const void* bytes, int32_t length) {
    if (length > 0) Write(b, bytes, length);
}

void DebugWriteU32(IBuffer* b, uint32_t v) { Write(b, &v, 4); }
void DebugWriteS32(IBuffer* b, int32_t v) { Write(b, &v, 4); }
void DebugWriteU16(IBuffer* b, uint16_t v) { Write(b, &v, 2); }
void DebugWriteF32(IBuffer* b, float v) { Write(b, &v, 4); }
void DebugWriteF64(IBuffer* b, double v) { Write(b, &v, 8); }
void DebugWriteU64(IBuffer* b, uint64_t v) { Write(b, &v, 8); }

void DebugWriteCountedString(IBuffer* b, const char* text) {
    if (text == nullptr) text = "<null>";
    const size_t n = std::strlen(text);
    // The count includes the zero byte: "abc" is written as 4 followed by four bytes.
    DebugWriteU32(b, static_cast<uint32_t>(n + 1));
    Write(b, text, static_cast<int32_t>(n + 1));
}

int32_t DebugPosition(IBuffer* b) { return b->m_Position; }

// Leaves the write position alone, so a size or count can be filled in once the rest is written.
// An offset outside the buffer is ignored.
void DebugPatchU32(IBuffer* b, int32_t at, uint32_t v) {
    if (at >= 0 && int64_t(at) + 4 <= b->m_Size) std::memcpy(b->m_pData + at, &v, 4);
}

uint32_t DebugRequestReader::U32() {
    const uint8_t* p = Take(4);
    if (p == nullptr) return 0;
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint64_t DebugRequestReader::U64() {
    const uint8_t* p = Take(8);
    if (p == nullptr) return 0;
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

double DebugRequestReader::F64() {
    const uint8_t* p = Take(8);
    if (p == nullptr) return 0;
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

const uint8_t* DebugRequestReader::Take(int32_t length) {
    // Comparing with the bytes left, instead of adding length to m_pos, keeps a huge length from
    // overflowing the sum.
    if (m_failed || length < 0 || length > m_length - m_pos) {
        m_failed = true;
        return nullptr;
    }
    const uint8_t* p = m_bytes + m_pos;
    m_pos += length;
    return p;
}

std::string DebugRequestReader::CountedBytes() {
    const uint32_t n = U32();
    if (m_failed || n > static_cast<uint32_t>(Left())) {
        m_failed = true;
        return std::string();
    }
    const uint8_t* p = Take(static_cast<int32_t>(n));
    return p != nullptr ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

bool DebugRequestReader::CanHold(uint32_t count, int32_t itemSize) const {
    if (m_failed) return false;
    if (itemSize <= 0) itemSize = 1;
    // The product is taken in 64 bits: 0x20000000 items of 8 bytes would wrap to 0 in 32 bits and
    // seem to fit.
    return uint64_t(count) * uint64_t(itemSize) <= static_cast<uint64_t>(Left());
}
