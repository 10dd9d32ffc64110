// Binary buffers: a block of bytes with a read/write position through which
// typed values pass as packed little-endian bytes with no headers. IBuffer
// holds all behaviour; Buffer_Standard serves fixed, grow, wrap and vbuffer
// buffers, Buffer_Fast the single-byte fast buffers.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

enum BufferType : uint32_t {
    eBuffer_Fixed = 0,
    eBuffer_Grow = 1,
    eBuffer_Wrap = 2,
    eBuffer_Fast = 3,
    eBuffer_VBuffer = 4,
    eBuffer_Network = 5,  // known to game code, refused by the table
};

enum BufferDataType : int32_t {
    eBuffer_U8 = 1,
    eBuffer_S8 = 2,
    eBuffer_U16 = 3,
    eBuffer_S16 = 4,
    eBuffer_U32 = 5,
    eBuffer_S32 = 6,
    eBuffer_F16 = 7,
    eBuffer_F32 = 8,
    eBuffer_F64 = 9,
    eBuffer_Bool = 10,
    eBuffer_String = 11,
    eBuffer_U64 = 12,
    eBuffer_Text = 13,
};

enum BufferSeek : int32_t {
    eBuffer_SeekStart = 0,
    eBuffer_SeekRelative = 1,
    eBuffer_SeekEnd = 2,
};

// The byte size of a data type (what buffer_sizeof reports); 0 for strings
// and unknown codes.
int32_t BufferTypeSize(int32_t type);
// The alignment a creation request asks for: its low 9 bits rounded up to a
// power of two (0 and 1 give 1).
int32_t BufferAlignmentFromRequest(int32_t request);

class IBuffer {
public:
    // Empty: no storage, grow, alignment 1.
    IBuffer();
    // Zero-filled storage of the size (negative counts as 0); size 0 without
    // storage when the allocator refuses it.
    IBuffer(int32_t size, uint32_t type, int32_t alignmentRequest);
    // Over the caller's memory; the pointer is used as it is.
    IBuffer(void* memory, int32_t size, uint32_t type, int32_t alignmentRequest, bool owns);
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // 0 written; -1 unknown or unsupported type, or no text; -2 no room.
    virtual int Write(int32_t type, RValue* value);
    // 0 read; -1 failure, the result then being the real -3.0 (or the real 0
    // for an unknown type).
    virtual int Read(int32_t type, RValue* result);
    virtual int Seek(int32_t base, int32_t offset);
    virtual void Peek(int32_t offset, int32_t type, RValue* result);
    virtual void Poke(int32_t offset, int32_t type, RValue* value);

    // Region operations; none moves the position.
    virtual bool Save(const char* path, int32_t offset, int32_t size);
    virtual bool Load(const char* path, int32_t srcOffset, int32_t size, int32_t destOffset);
    virtual void Base64Encode(RValue* result, int32_t offset, int32_t size);
    virtual bool Base64Decode(const char* text, int32_t destOffset, int32_t size);
    virtual void MD5(RValue* result, int32_t offset, int32_t size);
    virtual void SHA1(RValue* result, int32_t offset, int32_t size);
    // New size of 0 or more; a negative one changes nothing. False, the
    // buffer as it was, when the allocator refuses the new storage.
    virtual bool Resize(int32_t newSize);
    // Grows the size to `end` (new bytes zero) for a copy or write that
    // runs past it: the storage then grows by half again at least, so that
    // a buffer built by many appends is not copied whole at each one. False,
    // the buffer as it was, past the largest size or when refused.
    bool GrowTo(int64_t end);
    virtual void Copy(int32_t srcOffset, int32_t size, IBuffer* dest, int32_t destOffset);
    virtual void Fill(int32_t offset, int32_t size, int32_t type, RValue* value, int32_t stride, bool zeroGaps);
    virtual void GetSurface(int32_t surface, int32_t mode, int32_t offset, int32_t modulo);
    virtual void SetSurface(int32_t surface, int32_t offset);
    // A new block (the caller frees it) or null.
    virtual uint8_t* Compress(int32_t offset, int32_t size, uint32_t* outLength);
    virtual uint8_t* Decompress(uint32_t* outLength);

    int WriteString(const char* text);
    // A new copy of the next buffer_string, or null.
    char* ReadString();
    int32_t WriteBytes(const void* src, int32_t elementSize, int32_t count);
    int32_t ReadBytes(void* dst, int32_t elementSize, int32_t count);

    static void CopyMemoryToBuffer(IBuffer* dest, const uint8_t* src, int32_t srcLength, int32_t srcOffset,
                                   int32_t size, int32_t destOffset, bool grow, bool destWraps, bool srcWraps);

    bool Grows() const { return m_Type == eBuffer_Grow; }
    bool Wraps() const { return m_Type == eBuffer_Wrap; }

    uint8_t* m_pRawData;
    uint32_t m_RawSize;
    uint8_t* m_pData;
    int32_t m_Size;
    int32_t m_Alignment;
    uint32_t m_Type;
    int32_t m_Position;
    int32_t m_UsedSize;
    int32_t m_AlignPhase;
    int32_t m_Users;
    RValue m_Scratch;
    uint8_t m_OwnsStorage;
    // Unique to this buffer for the program's life: a buffer made after this
    // one is deleted may take its index and even its address, never this.
    uint64_t m_Serial;

protected:
    // Aligns the position (stream-relative) and wraps it for a wrap buffer;
    // false when it is still at or past the size.
    bool AlignPosition();
    void NoteUsed(int64_t end);
};

class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
    ~Buffer_Standard() override;
};

// buffer_u8 only, no alignment, no growth, no wrap.
class Buffer_Fast : public IBuffer {
public:
    using IBuffer::IBuffer;
    ~Buffer_Fast() override;
    int Write(int32_t type, RValue* value) override;
    int Read(int32_t type, RValue* result) override;
    void Peek(int32_t offset, int32_t type, RValue* result) override;
    void Poke(int32_t offset, int32_t type, RValue* value) override;
};

// The region that Save, Compress and Base64Encode work on: the start clamped
// into the buffer, a negative size meaning up to the end, the count cut at
// the end; a buffer of size 0 has only the empty region.
void BufferClampRegion(int32_t bufferSize, int32_t offset, int32_t size, int32_t* start, int32_t* count);

// The same copy as CopyMemoryToBuffer into a plain block that never grows;
// the destination position after the last byte, or -1.
int32_t CopyMemoryToMemory(uint8_t* dest, int32_t destLength, const uint8_t* src, int32_t srcLength,
                           int32_t srcOffset, int32_t size, int32_t destOffset, bool destWraps, bool srcWraps);

// Debugger packets: an unsigned 32-bit length (bytes + 1) as a buffer_u32,
// then the text and its zero byte as a buffer_string; null writes "<null>".
void WriteCountedString(IBuffer* buffer, const char* text);
