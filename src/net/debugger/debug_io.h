// Typed writes into a debugger reply buffer and bounded reads from a
// request. Every count or string a request carries is checked against the
// bytes left before anything is read, so a short or lying request reads as
// zeros and stops the command.
#pragma once
#include <cstdint>
#include <string>

class IBuffer;

void DebugWriteU32(IBuffer* b, uint32_t v);
void DebugWriteS32(IBuffer* b, int32_t v);
void DebugWriteU16(IBuffer* b, uint16_t v);
void DebugWriteF32(IBuffer* b, float v);
void DebugWriteF64(IBuffer* b, double v);
void DebugWriteU64(IBuffer* b, uint64_t v);
void DebugWriteBytes(IBuffer* b, const void* bytes, int32_t length);
// u32 (length + 1), the text and a zero byte; null is written as "<null>".
void DebugWriteCountedString(IBuffer* b, const char* text);
// The write position, and a u32 written over the word at `at`.
int32_t DebugPosition(IBuffer* b);
void DebugPatchU32(IBuffer* b, int32_t at, uint32_t v);

class DebugRequestReader {
public:
    DebugRequestReader(const uint8_t* bytes, int32_t length, int32_t start) : m_bytes(bytes), m_length(length), m_pos(start) {}

    uint32_t U32();
    int32_t S32() { return static_cast<int32_t>(U32()); }
    uint64_t U64();
    double F64();
    // A u32 length and that many bytes (a copy); empty and failed when the
    // length runs past the end.
    std::string CountedBytes();
    // Points at `length` bytes in place, or null (and failed) when they are not there.
    const uint8_t* Take(int32_t length);
    // True when `count` items of at least `itemSize` bytes can still follow.
    bool CanHold(uint32_t count, int32_t itemSize) const;
    int32_t Left() const { return m_length - m_pos; }
    int32_t Position() const { return m_pos; }
    bool Failed() const { return m_failed; }

private:
    const uint8_t* m_bytes;
    int32_t m_length;
    int32_t m_pos;
    bool m_failed = false;
};
