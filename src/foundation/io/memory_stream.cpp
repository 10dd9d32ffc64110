/*
 * Holds binary data in one memory block with a single position, through which values are read and
 * written in the machine's own byte order. The Write methods funnel through WriteBuffer, which
 * lets Reserve enlarge the block; fixed-size reads test Available first and return zero, leaving
 * the position alone, when too few bytes remain. m_size is the length of the whole block, spare
 * room from growth included, so after plain writing m_position marks the end of the real data.
 * m_reference decides whether the stream frees the block. WriteCompressed stores a zlib stream
 * behind its length, and ZDecompressStream reads that form back.
 */
#include "foundation/io/memory_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"

namespace {

constexpr uInt kChunk = 16384;
// The zlib interface version the stream code was written against.
constexpr const char* kZlibVersion = "1.2.3";

voidpf ZAlloc(voidpf, uInt items, uInt size)
{
    return MemoryManagerAlloc(uint64_t(items) * size, __FILE__, __LINE__, true);
}

void ZFree(voidpf, voidpf address) { MemoryManagerFree(address); }

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A heap block rather than a literal, since the caller frees what ReadString returns.
char* EmptyText()
{
    char* s = static_cast<char*>(MM_ALLOC(1));
    if (s) s[0] = 0;
    return s;
}

}  // namespace

CStream::CStream(int32_t initialSize) : m_reference(false), m_size(0), m_position(0), m_data(nullptr)
{
    if (initialSize > 0) {
        m_data = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(initialSize)));
        if (m_data) m_size = initialSize;
    }
}

CStream::~CStream()
{
    if (!m_reference) {
        MM_FREE(m_data);
        m_size = 0;
    }
    m_data = nullptr;
}

void CStream::ReleaseData()
{
    if (!m_reference) MM_FREE(m_data);
    m_data = nullptr;
    m_size = 0;
}

void CStream::Attach(void* block, int64_t size)
{
    // Attaching the block already held, perhaps with a new size, must not free it.
    if (m_data != block && !m_reference) MM_FREE(m_data);
    m_data = static_cast<uint8_t*>(block);
    m_size = block ? size : 0;
    m_position = 0;
}

int32_t CStream::Seek(int32_t offset, int32_t origin)
{
    switch (origin) {
    case 0: m_position = offset; break;
    case 1: m_position += offset; break;
    // The offset is added, so with size 10 an offset of -4 gives 6. The result isn't clamped:
    // reads find nothing at a position outside the data, and Reserve refuses a negative one.
    case 2: m_position = m_size + offset; break;
    default: break;
    }
    return static_cast<int32_t>(m_position);
}

// Growth rule: when fewer than count bytes are free at the position, the size
// becomes the larger of position + count and twice the size. A stream that
// only looks at someone else's data first takes a copy of its own, so the
// other owner's block is never reallocated.
bool CStream::Reserve(int64_t count)
{
    if (m_position < 0 || count < 0) return false;
    if (m_size - m_position >= count) return true;
    // With size 100, position 90 and count 20, the larger of 110 and 200 makes the size 200. An
    // empty stream starts without slack: a first write of 4 bytes makes the size exactly 4.
    const int64_t newSize = std::max(m_position + count, 2 * m_size);
    if (newSize > INT32_MAX) return false;
    if (m_reference) {
        auto* block = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(newSize)));
        if (!block) return false;
        if (m_data && m_size > 0) memcpy(block, m_data, static_cast<size_t>(m_size));
        m_data = block;
        m_reference = false;
    } else {
        void* grown = MM_REALLOC(m_data, static_cast<uint64_t>(newSize));
        if (!grown) return false;
        m_data = static_cast<uint8_t*>(grown);
    }
    m_size = newSize;
    return true;
}

// Turns a view into an owner by copying the bytes, so later code may reallocate or free m_data. An
// empty view ends with no block, and a failed allocation leaves the view as it was.
bool CStream::MakeOwned()
{
    if (!m_reference) return true;
    uint8_t* block = nullptr;
    if (m_data && m_size > 0) {
        block = static_cast<uint8_t*>(MM_ALLOC(static_cast<uint64_t>(m_size)));
        if (!block) return false;
        memcpy(block, m_data, static_cast<size_t>(m_size));
    }
    m_data = block;
    if (!block) m_size = 0;
    m_reference = false;
    return true;
}

bool CStream::Available(int64_t count) const
{
    return m_data && m_position >= 0 && m_position <= m_size && m_size - m_position >= count;
}

void CStream::LoadFromFile(const char* name, int32_t skip)
{
    ReleaseData();
    m_reference = false;
    int32_t len = 0;
    uint8_t* block = nullptr;
    if (FileExistsInSaveArea(name))
        block = LoadFileFromSaveArea(name, &len);
    else if (FileExistsInBundle(name))
        block = LoadFileFromBundle(name, &len);
    if (!block) return;
    const int32_t cut = std::clamp(skip, 0, len);
    if (cut == 0) {
        m_data = block;
    } else {
        // At least one byte is asked for, so skipping the whole file still gives a block, with
        // size 0. A file of 10 bytes with skip 3 leaves a copy of 7.
        m_data = static_cast<uint8_t*>(MM_ALLOC(static_cast<uint64_t>(std::max(len - cut, 1))));
        if (m_data) memcpy(m_data, block + cut, static_cast<size_t>(len - cut));
        MM_FREE(block);
        if (!m_data) return;
    }
    m_size = len - cut;
}

// share with a count: this stream becomes a view of the count bytes at the
// source's position (cut to what the source holds); nothing is copied.
// Without share: up to count bytes from the source's position are appended.
// A count of 0 appends the whole source. The source's position moves past
// what was taken.
int64_t CStream::CopyFrom(CStream* source, int64_t count, bool share)
{
    if (!source) return 0;
    const int64_t remaining =
        (source->m_data && source->m_position >= 0) ? std::max<int64_t>(source->m_size - source->m_position, 0) : 0;
    if (count != 0 && share) {
        const int64_t n = std::clamp<int64_t>(count, 0, remaining);
        ReleaseData();
        m_reference = true;
        // Points straight into the source's block, so the source must outlive this view and must
        // not free or reallocate that block meanwhile.
        m_data = source->m_data ? source->m_data + (remaining > 0 ? source->m_position : 0) : nullptr;
        m_size = n;
        // The view starts at its end, as if the bytes had just been written; seek to 0 before
        // reading them.
        m_position = n;
        source->m_position += n;
        return n;
    }
    // This stream owns what it is given from here on.
    if (!MakeOwned()) return 0;
    if (count != 0) {
        const int64_t n = std::min<int64_t>(std::max<int64_t>(count, 0), remaining);
        if (n > 0 && WriteBuffer(source->m_data + source->m_position, n) != n) return 0;
        source->m_position += n;
        return n;
    }
    const int64_t whole = source->m_data ? source->m_size : 0;
    if (whole > 0 && WriteBuffer(source->m_data, whole) != whole) return 0;
    source->m_position = source->m_size;
    return whole;
}

int64_t CStream::ReadBuffer(void* destination, int64_t count)
{
    if (!destination || !m_data || m_position < 0 || m_position >= m_size || count <= 0) return 0;
    const int64_t n = std::min(count, m_size - m_position);
    memcpy(destination, m_data + m_position, static_cast<size_t>(n));
    m_position += n;
    return n;
}

int32_t CStream::ReadInteger()
{
    if (!Available(4)) return 0;
    int32_t v;
    // memcpy copes with a position that isn't a multiple of four. A result of 0 can also mean too
    // few bytes; the position then hasn't moved.
    memcpy(&v, m_data + m_position, 4);
    m_position += 4;
    return v;
}

int64_t CStream::ReadInt64()
{
    if (!Available(8)) return 0;
    int64_t v;
    memcpy(&v, m_data + m_position, 8);
    m_position += 8;
    return v;
}

double CStream::ReadReal()
{
    if (!Available(8)) return 0.0;
    double v;
    memcpy(&v, m_data + m_position, 8);
    m_position += 8;
    return v;
}

bool CStream::ReadBoolean()
{
    if (!Available(4)) return false;
    const uint8_t* p = m_data + m_position;
    m_position += 4;
    return (p[0] | p[1] | p[2] | p[3]) != 0;
}

char* CStream::ReadString()
{
    if (!Available(4)) {
        if (m_position >= 0 && m_position < m_size) m_position = m_size;  // a cut length field
        return EmptyText();
    }
    uint32_t length;
    memcpy(&length, m_data + m_position, 4);
    m_position += 4;
    if (length == 0) return nullptr;
    // The length comes from the data: only the bytes really there are taken.
    const int64_t n = std::min<int64_t>(length, m_size - m_position);
    // The extra zeroed byte ends the text. A stored length of 5 with 3 bytes left gives 3
    // characters.
    char* text = static_cast<char*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(n) + 1));
    if (!text) return nullptr;
    memcpy(text, m_data + m_position, static_cast<size_t>(n));
    m_position += n;
    return text;
}

// The caller deletes the result, which is an empty stream rather than null when the data is cut or
// the length is 0.
CStream* CStream::ReadStream()
{
    auto* result = new CStream(0);
    if (!Available(4)) {
        if (m_position >= 0 && m_position < m_size) m_position = m_size;
        return result;
    }
    uint32_t length;
    memcpy(&length, m_data + m_position, 4);
    m_position += 4;
    const int64_t n = std::min<int64_t>(length, m_size - m_position);
    if (n > 0) {
        result->WriteBuffer(m_data + m_position, n);
        result->m_position = 0;
        m_position += n;
    }
    return result;
}

// Writes all count bytes or none, overwriting from the position and growing only when they don't
// fit. source must not point into this stream's block, which growth can move.
int64_t CStream::WriteBuffer(const void* source, int64_t count)
{
    if (!source || count <= 0 || !Reserve(count)) return 0;
    memcpy(m_data + m_position, source, static_cast<size_t>(count));
    m_position += count;
    return count;
}

void CStream::WriteInteger(int32_t value) { WriteBuffer(&value, 4); }
void CStream::WriteInt64(int64_t value) { WriteBuffer(&value, 8); }
void CStream::WriteReal(double value) { WriteBuffer(&value, 8); }

void CStream::WriteBoolean(int32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value & 0xFF), 0, 0, 0};
    WriteBuffer(bytes, 4);
}

void CStream::WriteString(const char* text)
{
    // Null and the empty text are both stored as length 0, which ReadString returns as null. No
    // closing zero byte is stored.
    const uint32_t length = text ? static_cast<uint32_t>(strlen(text)) : 0;
    WriteBuffer(&length, 4);
    if (length > 0) WriteBuffer(text, length);
}

void CStream::WriteCompressed(CStream* source)
{
    if (!source) return;
    CStream temp(0);
    z_stream zs{};
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    // zlib compares the first character of the version and the size of z_stream with its own, and
    // refuses to start on a mismatch.
    if (deflateInit_(&zs, Z_DEFAULT_COMPRESSION, kZlibVersion, static_cast<int>(sizeof(z_stream))) != Z_OK) return;
    const int64_t total = source->m_data ? std::max<int64_t>(source->m_size, 0) : 0;
    int64_t offset = 0;
    uint8_t out[kChunk];
    bool ok = true;
    do {
        // For 40000 bytes the pieces are 16384, 16384 and 7232, the last one sent with Z_FINISH.
        // An empty source goes through once with no input and Z_FINISH, giving a valid empty zlib
        // stream.
        const int64_t take = std::min<int64_t>(kChunk, total - offset);
        zs.next_in = take > 0 ? source->m_data + offset : nullptr;
        zs.avail_in = static_cast<uInt>(take);
        offset += take;
        const int flush = offset >= total ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = out;
            zs.avail_out = kChunk;
            // A full out buffer means deflate may hold more, so it's called again. If nothing was
            // left after all, it returns Z_BUF_ERROR, which is harmless and ends the inner loop.
            if (deflate(&zs, flush) == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            const int64_t produced = kChunk - zs.avail_out;
            if (produced > 0 && temp.WriteBuffer(out, produced) != produced) ok = false;
        } while (ok && zs.avail_out == 0);
        if (flush == Z_FINISH) break;
    } while (ok);
    deflateEnd(&zs);
    if (!ok) return;
    // The whole temporary stream goes out, the zero bytes its last growth
    // left after the compressed data included: stored data is laid out so,
    // and the reader stops at the end of the compressed stream.
    const int32_t length = static_cast<int32_t>(temp.m_size);
    // For 16484 compressed bytes, the second write into temp grows it from 16384 to 32768, and
    // 32768 is the length stored.
    WriteInteger(length);
    WriteBuffer(temp.m_data, length);
}

char* CStream::ConvertToHex()
{
    if (m_position <= 0 || !m_data) return nullptr;
    const int64_t n = std::min(m_position, m_size);
    static const char kDigits[] = "0123456789ABCDEF";
    char* text = static_cast<char*>(MM_ALLOC(static_cast<uint64_t>(n) * 2 + 1));
    if (!text) return nullptr;
    for (int64_t i = 0; i < n; ++i) {
        text[2 * i] = kDigits[m_data[i] >> 4];
        text[2 * i + 1] = kDigits[m_data[i] & 15];
    }
    text[2 * n] = 0;
    return text;
}

// Only the pairs of two hexadecimal digits count and are converted; any other
// pair is passed over, so a stray character never turns into a byte.
void CStream::ConvertFromHex(const char* text)
{
    if (!text || !text[0]) return;
    int64_t pairs = 0;
    // Pairs are taken at even offsets whatever they hold: "0A 5F" splits into "0A", " 5" and a
    // lone "F", and gives the single byte 0x0A.
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        if (HexValue(text[i]) >= 0 && HexValue(text[i + 1]) >= 0) ++pairs;

    // A view must get its own copy first, or the reallocation would hit the source's block.
    if (!MakeOwned()) return;
    void* block = MM_REALLOC(m_data, static_cast<uint64_t>(std::max<int64_t>(pairs, 1)));
    if (!block) return;
    m_data = static_cast<uint8_t*>(block);
    m_size = pairs;
    m_position = 0;
    int64_t out = 0;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2) {
        const int hi = HexValue(text[i]);
        const int lo = HexValue(text[i + 1]);
        if (hi >= 0 && lo >= 0) m_data[out++] = static_cast<uint8_t>(hi * 16 + lo);
    }
}

// Rebuilds the byte table that seed stands for, inverts it and replaces the bytes in place; the
// position stays put. A count below 1 runs to the end, and a first outside the data changes
// nothing.
void CStream::Descramble(int32_t seed, int64_t first, int64_t count)
{
    if (!m_data || first < 0 || first >= m_size) return;
    const uint32_t s = static_cast<uint32_t>(seed);
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(v);
    const uint64_t step = s % 250 + 6;
    uint64_t position = s / 250 + step;
    for (int i = 0; i < 10000; ++i) {
        // k runs from 0 to 253, so entry 0 never moves and byte 0 stays 0. Seed 1000 gives step 6
        // and a first position of 10, swapping entries 11 and 12, then 17 and 18.
        const uint64_t k = position % 254;
        std::swap(table[k + 1], table[k + 2]);
        position += step;
    }
    uint8_t inverse[256];
    inverse[0] = 0;
    // Swaps keep the table one-to-one, so every entry gets filled. If table[5] is 9, inverse[9] is
    // 5.
    for (int j = 1; j < 256; ++j) inverse[table[j]] = static_cast<uint8_t>(j);
    const int64_t end = count < 1 ? m_size : std::min(m_size, first + count);
    for (int64_t i = first; i < end; ++i) m_data[i] = inverse[m_data[i]];
}

CStream* ZDecompressStream(CStream* stream)
{
    if (!stream) return nullptr;
    const uint32_t declared = static_cast<uint32_t>(stream->ReadInteger());
    DebugConsole->Output("ZDecompressStream %d\n", static_cast<int>(declared));
    // The length field is data: the bytes inflated are those really present.
    const int64_t available = (stream->m_data && stream->m_position >= 0)
                                  ? std::max<int64_t>(stream->m_size - stream->m_position, 0)
                                  : 0;
    const int64_t length = std::min<int64_t>(declared, available);
    const uint8_t* input = length > 0 ? stream->m_data + stream->m_position : nullptr;
    // Moves past the compressed bytes before inflating, so the stream stands at the next item even
    // when inflating fails.
    stream->m_position += length;

    z_stream zs{};
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    if (inflateInit_(&zs, kZlibVersion, static_cast<int>(sizeof(z_stream))) != Z_OK) return nullptr;
    auto* result = new CStream(0);
    uint8_t out[kChunk];
    int64_t offset = 0;
    int status = Z_OK;
    bool failed = false;
    while (status != Z_STREAM_END && !failed) {
        if (zs.avail_in == 0) {
            const int64_t take = std::min<int64_t>(kChunk, length - offset);
            if (take <= 0) break;  // out of input before the end of the stream
            zs.next_in = const_cast<Bytef*>(input + offset);
            zs.avail_in = static_cast<uInt>(take);
            offset += take;
        }
        zs.next_out = out;
        zs.avail_out = kChunk;
        status = inflate(&zs, Z_NO_FLUSH);
        if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR || status == Z_STREAM_ERROR) {
            failed = true;
            break;
        }
        const int64_t produced = kChunk - zs.avail_out;
        if (produced > 0 && result->WriteBuffer(out, produced) != produced) failed = true;
        if (status == Z_BUF_ERROR && zs.avail_in == 0 && offset >= length) break;
    }
    inflateEnd(&zs);
    // Only a stream inflated to its end counts; partial output is deleted. Bytes behind that end,
    // such as the zeros WriteCompressed stores, were already passed over when the position moved.
    if (failed || status != Z_STREAM_END) {
        delete result;
        return nullptr;
    }
    // The result holds exactly the inflated bytes.
    result->m_size = result->m_position;
    result->m_position = 0;
    DebugConsole->Output("Done ZDecompressStream\n");
    return result;
}
