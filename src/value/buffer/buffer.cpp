/*
 * Moves typed values and raw bytes through a position in a block of memory, and resizes that
 * block. Typed Write and Read align the position first, then encode or decode the bytes at
 * m_pData; WriteString and ReadString go through them by way of m_Scratch, while WriteBytes and
 * ReadBytes copy at the position without aligning. Storage is replaced by Reallocate, after which
 * TakeSize fits the position and used size to the new size; that order matters because Reallocate
 * copies by the old size. Position, phase, used size and scratch value belong to the buffer and
 * are changed without a lock.
 */
#include "value/buffer/buffer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "value/buffer/buffer_value.h"
#include "foundation/memory_manager.h"
#include "value/rvalue_convert.h"

namespace {

// Largest size a buffer may take: its storage (size + alignment) must stay
// within the unsigned 32-bit raw size.
constexpr int64_t kMaxBufferSize = INT32_MAX - 1024;

// The remainder is brought into 0 to m - 1 even for a negative a, where % alone gives a negative
// one: PosMod(-3, 8) is 5.
int64_t PosMod(int64_t a, int64_t m) { return ((a % m) + m) % m; }

// Moves p up by at most alignment - 1 bytes, which is why owned blocks are allocated with
// `alignment` extra bytes. For an address ending in 0x03 and alignment 16 the step is 13; an
// aligned address gives (16 - 0) % 16 = 0 and stays.
uint8_t* AlignUp(uint8_t* p, int32_t alignment)
{
    uintptr_t a = static_cast<uintptr_t>(alignment);
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return p + ((a - (v % a)) % a);
}

// Positions are computed in 64 bits so that sums cannot overflow, then saturated here to fit
// m_Position.
int32_t ClampPos(int64_t p)
{
    if (p < 0) return 0;
    return p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);
}

}  // namespace

int32_t BufferTypeSize(int32_t type)
{
    switch (type) {
    case eBuffer_U8:
    case eBuffer_S8:
    case eBuffer_Bool:
        return 1;
    case eBuffer_U16:
    case eBuffer_S16:
    // Has a size here although Read, Peek and Poke refuse the type, so a non-zero size alone does
    // not mean a type can be read.
    case eBuffer_F16:
        return 2;
    case eBuffer_U32:
    case eBuffer_S32:
    case eBuffer_F32:
        return 4;
    case eBuffer_F64:
    case eBuffer_U64:
        return 8;
    default:
        return 0;
    }
}

int32_t BufferAlignmentFromRequest(int32_t request)
{
    // A request of 24 gives 32 and 511 gives 512, while 512 has no low bits left and gives 1. The
    // result is a power of two, which the mask in AlignPosition depends on.
    int32_t r = request & 511;
    int32_t a = 1;
    while (a < r) a <<= 1;
    return a;
}

// ---------------------------------------------------------------------------
// Construction

namespace {
uint64_t NextSerial()
{
    // Relaxed order is enough: the number only has to be unique and orders no other memory.
    // Counting starts at 1, so 0 is not given to a buffer.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

IBuffer::IBuffer()
    : m_pRawData(nullptr), m_RawSize(0), m_pData(nullptr), m_Size(0), m_Alignment(1), m_Type(eBuffer_Grow),
      m_Position(0), m_UsedSize(0), m_AlignPhase(0), m_Users(0), m_OwnsStorage(1), m_Serial(NextSerial())
{
    // The scratch value has to be a valid real from the start, because the destructor inspects it
    // even if no string ever passed through.
    m_Scratch.val = 0.0;
    m_Scratch.flags = 0;
    m_Scratch.kind = KIND_REAL;
}

IBuffer::IBuffer(int32_t size, uint32_t type, int32_t alignmentRequest) : IBuffer()
{
    if (size < 0) size = 0;
    if (size > kMaxBufferSize) size = static_cast<int32_t>(kMaxBufferSize);
    // Type and alignment are set before the allocation, so a grow buffer whose storage was refused
    // can still obtain some at a later write.
    m_Type = type;
    m_Alignment = BufferAlignmentFromRequest(alignmentRequest);
    m_pRawData = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(size) + m_Alignment));
    // Storage the allocator refused leaves a buffer of size 0.
    if (m_pRawData == nullptr) return;
    m_RawSize = static_cast<uint32_t>(size) + static_cast<uint32_t>(m_Alignment);
    m_pData = AlignUp(m_pRawData, m_Alignment);
    m_Size = size;
    m_UsedSize = size;
}

IBuffer::IBuffer(void* memory, int32_t size, uint32_t type, int32_t alignmentRequest, bool owns) : IBuffer()
{
    if (size < 0 || memory == nullptr) size = 0;
    m_Type = type;
    m_Alignment = BufferAlignmentFromRequest(alignmentRequest);
    m_pRawData = static_cast<uint8_t*>(memory);
    // No alignment of the address here: moving the start would lose bytes the caller counted in
    // size. Alignment of the position still applies, relative to this start.
    m_pData = m_pRawData;
    // Only the size is known of the caller's memory.
    m_RawSize = static_cast<uint32_t>(size);
    m_Size = size;
    m_UsedSize = size;
    // With owns set, the block is released through MM_FREE by the destructor or by Reallocate, so
    // it must come from the memory manager.
    m_OwnsStorage = owns ? 1 : 0;
}

IBuffer::~IBuffer()
{
    if (m_OwnsStorage && m_pRawData) MM_FREE(m_pRawData);
    m_pRawData = nullptr;
    m_pData = nullptr;
    if (RValue_NeedsFree(m_Scratch)) RValue_Free(&m_Scratch);
}

Buffer_Standard::~Buffer_Standard() = default;
Buffer_Fast::~Buffer_Fast() = default;

void IBuffer::NoteUsed(int64_t end)
{
    // A high-water mark: it rises to the furthest byte written but not past m_Size, and going back
    // to overwrite earlier bytes leaves it alone.
    int64_t used = std::max<int64_t>(m_UsedSize, end);
    m_UsedSize = static_cast<int32_t>(std::min<int64_t>(m_Size, used));
}

// ---------------------------------------------------------------------------
// Positioned typed access

bool IBuffer::AlignPosition()
{
    // A wrap buffer aligns by distance in the stream, not by offset in the block; m_AlignPhase
    // holds the stream offset of the block's start modulo the alignment. With size 10, alignment
    // 4, phase 0 and position 9, the aligned position is 12: one turn makes the phase 10 % 4 = 2
    // and the position 2, and 2 + 2 is again a multiple of 4.
    const int64_t a = m_Alignment;
    int64_t phase = m_AlignPhase;
    int64_t pos = ((phase + m_Position + a - 1) & ~(a - 1)) - phase;
    if (pos >= m_Size && Wraps() && m_Size > 0) {
        int64_t turns = pos / m_Size;
        phase = (phase + turns * m_Size) % a;
        pos -= turns * m_Size;
    }
    // The aligned position is stored even when the result is false, so a read or write that then
    // fails may still have moved past the padding.
    m_Position = ClampPos(pos);
    m_AlignPhase = static_cast<int32_t>(phase);
    return pos < m_Size;
}

int IBuffer::Write(int32_t type, RValue* value)
{
    // Only a grow buffer may go on from a position at or past the size; the growth below then
    // covers the gap as well.
    if (!AlignPosition() && !Grows()) return -2;

    BufferElement element;
    if (!Buffer_EncodeValue(type, value, &element, false)) return -1;

    const int64_t end = static_cast<int64_t>(m_Position) + element.length;
    if (end > m_Size) {
        if (Grows()) {
            // Checking end before doubling guarantees that the capped size still holds the value.
            // From size 10 with end 13, the size becomes 20.
            if (end > kMaxBufferSize) return -2;
            // A buffer resized to 0 has nothing to double: start from 1.
            int64_t newSize = std::max<int32_t>(m_Size, 1);
            while (newSize < end) newSize *= 2;
            if (!Resize(static_cast<int32_t>(std::min(newSize, kMaxBufferSize)))) return -2;
        } else if (Wraps()) {
            // AlignPosition has left the position inside the block, so copying byte by byte can
            // cross the end at any point. A string longer than the buffer laps it and overwrites
            // its own beginning. Each lap moves the phase on by m_Size, keeping later alignment
            // relative to the stream.
            for (int32_t i = 0; i < element.length; ++i) {
                m_pData[m_Position++] = element.data[i];
                if (m_Position >= m_Size) {
                    m_AlignPhase = (m_Size + m_AlignPhase) % m_Alignment;
                    m_Position = 0;
                    NoteUsed(m_Size);
                }
            }
            NoteUsed(m_Position);
            return 0;
        } else {
            // Fixed buffers take a value whole or not at all; no part of it is written.
            return -2;
        }
    }
    if (element.length > 0) memcpy(m_pData + m_Position, element.data, static_cast<size_t>(element.length));
    m_Position += element.length;
    NoteUsed(m_Position);
    return 0;
}

int IBuffer::Read(int32_t type, RValue* result)
{
    Buffer_SetReal(result, 0.0);
    if (!AlignPosition()) {
        Buffer_SetReal(result, -3.0);
        return -1;
    }

    if (type == eBuffer_String || type == eBuffer_Text) {
        // The search stops at the used size, not at m_Size, and does not wrap. With used size 10
        // and start 7, a zero at 9 gives length 2 and position 10; without a zero the remaining 3
        // bytes are the text. At or past the used size the text is empty, yet the position still
        // advances by one.
        int32_t start = m_Position;
        int32_t len = 0;
        if (start < m_UsedSize) {
            const void* zero = memchr(m_pData + start, 0, static_cast<size_t>(m_UsedSize - start));
            len = zero ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - (m_pData + start))
                       : m_UsedSize - start;
        }
        // A temporary block supplies the closing zero, since the text in the buffer may end at the
        // used size without one.
        char* text = static_cast<char*>(MM_ALLOC(static_cast<uint64_t>(len) + 1));
        if (text == nullptr) return -1;  // the real 0, the position kept
        if (len > 0) memcpy(text, m_pData + start, static_cast<size_t>(len));
        text[len] = 0;
        RValue_SetString(result, text);
        MM_FREE(text);
        m_Position = ClampPos(static_cast<int64_t>(start) + len + 1);
        return 0;
    }

    const int32_t size = BufferTypeSize(type);
    // Types without a fixed size end here, as does buffer_f16, with the result left at the real 0
    // set above.
    if (size == 0 || type == eBuffer_F16) return -1;

    uint8_t bytes[8];
    if (static_cast<int64_t>(m_Position) + size > m_Size) {
        if (!Wraps()) {
            Buffer_SetReal(result, -3.0);
            return -1;
        }
        // The value straddles the end: it is gathered into a local array so that decoding sees
        // consecutive bytes.
        for (int32_t i = 0; i < size; ++i) {
            bytes[i] = m_pData[m_Position++];
            if (m_Position >= m_Size) {
                m_AlignPhase = (m_Size + m_AlignPhase) % m_Alignment;
                m_Position = 0;
            }
        }
    } else {
        memcpy(bytes, m_pData + m_Position, static_cast<size_t>(size));
        m_Position += size;
    }
    Buffer_DecodeValue(type, bytes, result);
    return 0;
}

int IBuffer::Seek(int32_t base, int32_t offset)
{
    switch (base) {
    case eBuffer_SeekStart:
        // No upper limit: a position past the end is allowed, and a grow buffer will extend to it
        // at the next write, while a fixed one refuses.
        m_Position = std::max(offset, 0);
        m_AlignPhase = 0;
        break;
    case eBuffer_SeekRelative: {
        int64_t pos = static_cast<int64_t>(m_Position) + offset;
        if (Wraps() && m_Size > 0) {
            const int64_t a = m_Alignment;
            int64_t phase = m_AlignPhase;
            if (pos < 0) {
                // Rounds up to the whole turns needed to reach 0 or more, and takes them back out
                // of the phase. With size 10, alignment 4, phase 0 and position 3, an offset of -5
                // gives -2: one turn, phase 2, position 8.
                int64_t turns = (-pos + m_Size - 1) / m_Size;
                phase = PosMod(phase - turns * (m_Size % a), a);
                pos += turns * m_Size;
            }
            if (pos >= m_Size) {
                int64_t turns = pos / m_Size;
                phase = (phase + turns * m_Size) % a;
                pos -= turns * m_Size;
            }
            m_AlignPhase = static_cast<int32_t>(phase);
        }
        m_Position = ClampPos(pos);
        break;
    }
    case eBuffer_SeekEnd:
        // The offset counts backwards from the end: with size 10, an offset of 3 gives 7. A
        // negative offset gives the end itself and one beyond the size gives 0.
        m_Position = m_Size - std::min(m_Size, std::max(offset, 0));
        m_AlignPhase = 0;
        break;
    default:
        break;
    }
    return m_Position;
}

void IBuffer::Peek(int32_t offset, int32_t type, RValue* result)
{
    // Out-of-range offsets leave the result untouched, so the caller must have set it beforehand;
    // an unsupported type at a valid offset gives the real 0. The position does not move and no
    // alignment is applied.
    if (offset < 0) return;
    const int32_t size = BufferTypeSize(type);
    if (Wraps()) {
        if (m_Size <= 0) return;
        offset %= m_Size;
    } else if (static_cast<int64_t>(offset) + size > m_Size) {
        return;
    }
    Buffer_SetReal(result, 0.0);
    if (size == 0 || type == eBuffer_F16) return;

    uint8_t bytes[8];
    for (int32_t i = 0, at = offset; i < size; ++i) {
        bytes[i] = m_pData[at];
        // Matters only to wrap buffers: for the others the range check means the end is reached
        // after the last byte at the earliest.
        if (++at >= m_Size) at = 0;
    }
    Buffer_DecodeValue(type, bytes, result);
}

void IBuffer::Poke(int32_t offset, int32_t type, RValue* value)
{
    // Poke does not grow the buffer: outside a wrap buffer, a value that would cross the end is
    // dropped whole.
    if (offset < 0 || type == eBuffer_F16) return;
    BufferElement element;
    if (!Buffer_EncodeValue(type, value, &element, false)) return;

    if (Wraps()) {
        if (m_Size <= 0) return;
        offset %= m_Size;
        for (int32_t i = 0, at = offset; i < element.length; ++i) {
            m_pData[at] = element.data[i];
            if (++at >= m_Size) at = 0;
        }
    } else {
        if (static_cast<int64_t>(offset) + element.length > m_Size) return;
        if (element.length > 0) memcpy(m_pData + offset, element.data, static_cast<size_t>(element.length));
    }
    // For a value that wrapped, the sum exceeds the size and NoteUsed cuts it: size 10, offset 8
    // and 4 bytes give 12, recorded as 10.
    NoteUsed(static_cast<int64_t>(offset) + element.length);
}

// ---------------------------------------------------------------------------
// Strings and raw bytes

int IBuffer::WriteString(const char* text)
{
    // Null text is written as a one-character string holding the byte 4, which keeps it distinct
    // from an empty string.
    static const char kMissing[] = "\x04";
    Buffer_SetUndefined(&m_Scratch);
    RValue_MakeString(&m_Scratch, text ? text : kMissing);
    m_Scratch.flags = 0;
    int result = Write(eBuffer_String, &m_Scratch);
    Buffer_SetUndefined(&m_Scratch);
    return result;
}

char* IBuffer::ReadString()
{
    char* copy = nullptr;
    Read(eBuffer_String, &m_Scratch);
    // The kind is tested instead of Read's return code: a failed read leaves a real in the scratch
    // value, which gives null. The copy must be made before the scratch value is reset, and it
    // belongs to the caller.
    if (RValue_Kind(m_Scratch) == KIND_STRING && RValue_StringText(m_Scratch) != nullptr) {
        copy = StrDupTagged(RValue_StringText(m_Scratch));
    }
    Buffer_SetUndefined(&m_Scratch);
    return copy;
}

int32_t IBuffer::WriteBytes(const void* src, int32_t elementSize, int32_t count)
{
    // Returns bytes, not elements. A grow buffer extends to fit or writes nothing, a wrap buffer
    // goes round as often as needed, and the others store what fits and report the shorter count.
    int64_t length = static_cast<int64_t>(elementSize) * count;
    if (src == nullptr || length <= 0) return 0;
    if (length > INT32_MAX) length = INT32_MAX;
    const uint8_t* bytes = static_cast<const uint8_t*>(src);
    int64_t start = std::max(m_Position, 0);

    if (Grows()) {
        if (start + length > m_Size && !GrowTo(start + length)) return 0;
    } else if (Wraps()) {
        if (m_Size < 1) return 0;
        int64_t at = start % m_Size;
        int64_t left = length;
        bool wrapped = false;
        while (left > 0) {
            // Copies up to the end of the block, then goes on from its start: size 10, position 8
            // and 5 bytes make pieces of 2 and 3 and leave the position at 3.
            int64_t piece = std::min<int64_t>(left, m_Size - at);
            memcpy(m_pData + at, bytes + (length - left), static_cast<size_t>(piece));
            left -= piece;
            at += piece;
            if (at >= m_Size) {
                at = 0;
                wrapped = true;
            }
        }
        m_Position = static_cast<int32_t>(at);
        // Reaching the end once means the last byte of the block was written, so the whole size
        // counts as used even though the position is small again.
        NoteUsed(wrapped ? m_Size : at);
        return static_cast<int32_t>(length);
    } else {
        if (m_Size < 1 || start >= m_Size) return 0;
        length = std::min<int64_t>(length, m_Size - start);
    }
    memcpy(m_pData + start, bytes, static_cast<size_t>(length));
    m_Position = static_cast<int32_t>(start + length);
    NoteUsed(m_Position);
    return static_cast<int32_t>(length);
}

int32_t IBuffer::ReadBytes(void* dst, int32_t elementSize, int32_t count)
{
    int64_t length = static_cast<int64_t>(elementSize) * count;
    if (dst == nullptr || length <= 0) return 0;
    if (length > INT32_MAX) length = INT32_MAX;
    uint8_t* out = static_cast<uint8_t*>(dst);

    if (Wraps()) {
        if (m_Size < 1) return 0;
        // A wrap buffer fills the whole request, repeating its contents when the request is longer
        // than the block. Others stop at m_Size, not at the used size, and return the shorter
        // count.
        int64_t at = std::max(m_Position, 0) % m_Size;
        int64_t left = length;
        while (left > 0) {
            int64_t piece = std::min<int64_t>(left, m_Size - at);
            memcpy(out + (length - left), m_pData + at, static_cast<size_t>(piece));
            left -= piece;
            at += piece;
            if (at >= m_Size) at = 0;
        }
        m_Position = static_cast<int32_t>(at);
        return static_cast<int32_t>(length);
    }
    int64_t start = std::max(m_Position, 0);
    if (start >= m_Size) return 0;
    length = std::min<int64_t>(length, m_Size - start);
    memcpy(out, m_pData + start, static_cast<size_t>(length));
    m_Position = static_cast<int32_t>(start + length);
    return static_cast<int32_t>(length);
}

namespace {

// The bytes of storage from the data start.
int64_t StorageFromData(const IBuffer* b)
{
    if (b->m_pRawData == nullptr || b->m_pData == nullptr) return 0;
    // Subtracts the bytes skipped by AlignUp. A capacity of 100 with alignment 16 is a raw block
    // of 116; if 13 bytes were skipped, 103 remain, so the result is not below the capacity asked
    // for.
    return static_cast<int64_t>(b->m_RawSize) - (b->m_pData - b->m_pRawData);
}

// New storage of `capacity` bytes (at least the new size) holding the kept
// bytes; false, nothing changed, when the allocator refuses it.
bool Reallocate(IBuffer* b, int32_t newSize, int64_t capacity)
{
    uint32_t rawSize = static_cast<uint32_t>(capacity) + static_cast<uint32_t>(b->m_Alignment);
    uint8_t* raw = static_cast<uint8_t*>(MM_ALLOC_CLEAR(rawSize));
    if (raw == nullptr) return false;  // the old storage stays
    uint8_t* data = AlignUp(raw, b->m_Alignment);
    // Bytes are kept by size, not by used size. The new block is cleared, so whatever lies beyond
    // them reads as zero.
    int32_t keep = std::min(b->m_Size, newSize);
    if (keep > 0 && b->m_pData) memcpy(data, b->m_pData, static_cast<size_t>(keep));
    // Freed only after the copy, and only when owned; a borrowed block stays with its caller. From
    // here on the buffer owns its storage, so the flag is set whatever it was before.
    if (b->m_OwnsStorage && b->m_pRawData) MM_FREE(b->m_pRawData);
    b->m_pRawData = raw;
    b->m_RawSize = rawSize;
    b->m_pData = data;
    b->m_OwnsStorage = 1;
    return true;
}

// The new size over storage that holds it: a position past it goes back to
// the start, the used size is cut to it.
void TakeSize(IBuffer* b, int32_t newSize)
{
    b->m_Size = newSize;
    if (b->m_Position >= newSize) {
        b->m_Position = 0;
        b->m_AlignPhase = 0;
    }
    // The position is already inside the new size here, or 0, so raising the used size to it
    // cannot exceed the limit.
    b->m_UsedSize = std::min(newSize, std::max(b->m_UsedSize, b->m_Position));
}

}  // namespace

bool IBuffer::Resize(int32_t newSize)
{
    if (newSize < 0) return true;
    if (newSize > kMaxBufferSize) newSize = static_cast<int32_t>(kMaxBufferSize);
    // A new block is made even for an equal or smaller size, so pointers into m_pData do not
    // survive a successful resize and spare capacity from GrowTo is given up.
    if (!Reallocate(this, newSize, newSize)) return false;
    TakeSize(this, newSize);
    return true;
}

bool IBuffer::GrowTo(int64_t end)
{
    if (end <= m_Size) return true;
    if (end > kMaxBufferSize) return false;
    const int64_t storage = StorageFromData(this);
    // Borrowed memory is replaced at the first growth, whatever its size. With 101 bytes of owned
    // storage, an end of 110 asks for max(110, 101 + 50) = 151, and later appends up to there need
    // no copy.
    if (!m_OwnsStorage || end > storage) {
        const int64_t capacity = std::min(kMaxBufferSize, std::max(end, storage + storage / 2));
        if (!Reallocate(this, m_Size, capacity)) return false;
    }
    // The new bytes read as zero, as after any resize.
    memset(m_pData + m_Size, 0, static_cast<size_t>(end - m_Size));
    // A position at or past the new end would be sent back to 0; WriteBytes keeps its own because
    // its end lies beyond its start.
    TakeSize(this, static_cast<int32_t>(end));
    return true;
}

// ---------------------------------------------------------------------------
// Buffer_Fast: single bytes, no alignment, growth or wrap

int Buffer_Fast::Write(int32_t type, RValue* value)
{
    if (type != eBuffer_U8) return -4;
    if (m_Position < 0 || m_Position >= m_Size) return -2;
    // Only the low 8 bits are stored: 300 becomes 44.
    m_pData[m_Position++] = static_cast<uint8_t>(ZRGetInt32(value, 0));
    return 0;
}

int Buffer_Fast::Read(int32_t type, RValue* result)
{
    Buffer_SetReal(result, 0.0);
    if (type != eBuffer_U8) return -4;
    // The end of the data gives -2 with the result at the real 0, unlike the base class, which
    // gives -1 and -3.0.
    if (m_Position < 0 || m_Position >= m_Size) return -2;
    Buffer_SetReal(result, m_pData[m_Position++]);
    return 0;
}

void Buffer_Fast::Peek(int32_t offset, int32_t type, RValue* result)
{
    // The result is set in every case, so an offset out of range reads as 0 where the base class
    // leaves the result alone.
    Buffer_SetReal(result, 0.0);
    if (type == eBuffer_U8 && offset >= 0 && offset < m_Size) Buffer_SetReal(result, m_pData[offset]);
}

void Buffer_Fast::Poke(int32_t offset, int32_t type, RValue* value)
{
    if (type == eBuffer_U8 && offset >= 0 && offset < m_Size) {
        m_pData[offset] = static_cast<uint8_t>(ZRGetInt32(value, 0));
    }
}

// ---------------------------------------------------------------------------

void WriteCountedString(IBuffer* buffer, const char* text)
{
    if (buffer == nullptr) return;
    if (text == nullptr) text = "<null>";
    RValue length;
    // The count includes the closing zero: "abc" writes 4, then the three letters and the zero.
    length.v64 = static_cast<int64_t>(strlen(text)) + 1;
    length.flags = 0;
    length.kind = KIND_INT64;
    buffer->Write(eBuffer_U32, &length);
    buffer->WriteString(text);
}
