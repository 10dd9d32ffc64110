// The operations of a buffer that work on a whole region at once: copies in
// from blocks and other buffers, fill, files, Base64, digests, zlib and the
// surface transfers. None of them moves the position.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "foundation/base64.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_graphics_links.h"
#include "value/buffer/buffer_value.h"
#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/md5.h"
#include "foundation/memory_manager.h"
#include "foundation/sha1.h"

// The empty initialiser makes all the links null, and the surface and vertex functions rely on
// that when they test a link before calling it.
BufferGraphicsLinks g_BufferGraphicsLinks = {};

namespace {

// The largest block that the Base64 and zlib decoders may ask for. It lies below INT32_MAX, so a
// length up to it fits the int32 sizes of a buffer.
constexpr int64_t kMaxBlock = INT32_MAX - 1024;

// C++ gives a remainder the sign of the dividend, so a negative offset needs the second step: for
// a = -3 and m = 16 the remainder is -3, plus 16 is 13. m must be above 0.
int64_t PosMod(int64_t a, int64_t m) { return ((a % m) + m) % m; }

}  // namespace

// Fits a region into a buffer without wrapping. With bufferSize 16, offset 10 and size 20 give
// start 10 and count 6; an offset of 40 is pulled back to 15, which leaves 1 byte. A negative size
// asks for the whole buffer and is then cut the same way.
void BufferClampRegion(int32_t bufferSize, int32_t offset, int32_t size, int32_t* start, int32_t* count)
{
    // Without this exit an empty buffer would give a start of -1.
    if (bufferSize <= 0) {
        *start = 0;
        *count = 0;
        return;
    }
    int32_t s = offset < 0 ? 0 : (offset >= bufferSize ? bufferSize - 1 : offset);
    int64_t c = size < 0 ? bufferSize : size;
    if (s + c > bufferSize) c = bufferSize - s;
    *start = s;
    *count = static_cast<int32_t>(c);
}

namespace {

// A copy between two byte ranges, each side wrapping to 0 at its end; piece
// ends are reported so the caller can track what was touched. Returns the
// destination position after the last piece (wrapped).
template <typename OnPiece>
int64_t CopyPieces(uint8_t* dst, int64_t dstLen, int64_t dstAt, const uint8_t* src, int64_t srcLen, int64_t srcAt,
                   int64_t count, OnPiece onPiece)
{
    // Round a wrapping destination, only its last turn stays: the turns before
    // are skipped (unless the two ranges share bytes, when a later piece reads
    // what an earlier one wrote), so the work is bounded by the destination.
    const bool apart = dst + dstLen <= src || src + srcLen <= dst;
    // With dstLen 8, dstAt 2 and count 20, the first 12 bytes would be overwritten later, so the
    // copy starts 12 further on, at 14 % 8 = 6, and writes 8 bytes. The source moves by the same
    // 12 so that the bytes still match up.
    if (count > dstLen && apart) {
        const int64_t skip = count - dstLen;
        dstAt = (dstAt + skip) % dstLen;
        srcAt = (srcAt + skip) % srcLen;
        count = dstLen;
    }
    while (count > 0) {
        // A piece ends at whichever comes first: the end of the destination, the end of the source
        // or the count. For a destination of 8 at position 6 and a count of 5, the pieces are 2
        // and 3 bytes.
        int64_t piece = std::min({dstLen - dstAt, srcLen - srcAt, count});
        // memmove is needed because the two ranges may share bytes.
        memmove(dst + dstAt, src + srcAt, static_cast<size_t>(piece));
        dstAt += piece;
        srcAt += piece;
        count -= piece;
        // The end is reported before it wraps, so a piece that reaches the last byte reports
        // dstLen and not 0.
        onPiece(dstAt);
        if (dstAt >= dstLen) dstAt = 0;
        if (srcAt >= srcLen) srcAt = 0;
    }
    return dstAt;
}

// Steps 1 and 2 of a copy: the count and the source start. False when there
// is nothing to copy.
bool PlanSource(int32_t srcLength, int32_t srcOffset, int32_t size, bool srcWraps, int64_t* srcStart,
                int64_t* count, bool* cyclic)
{
    *count = size < 0 ? srcLength : size;
    *cyclic = false;
    // A wrapping source keeps its full count and may run round: length 10, offset -3 and size 5
    // start at 7 and pass the end. Otherwise the offset is clamped, -3 to 0 and 12 to 9, and the
    // count is cut to what follows. srcLength must be above 0.
    if (srcWraps) {
        *srcStart = PosMod(srcOffset, srcLength);
        if (*srcStart + *count > srcLength) *cyclic = true;
    } else {
        *srcStart = std::min<int64_t>(std::max(srcOffset, 0), srcLength - 1);
        *count = std::min<int64_t>(*count, srcLength - *srcStart);
    }
    // At least one byte is left after the clamping, so this is false just for a requested size of
    // 0.
    return *count > 0;
}

// Hands a region to a digest in pieces, so that a wrapped region is hashed as one continuous
// stream. With 16 bytes, offset 12 and size 10, a wrap buffer feeds 4 bytes and then 6 from the
// start; other buffers feed the 4 and stop. bufferSize must be above 0.
void FeedDigest(const uint8_t* data, int32_t bufferSize, bool wraps, int32_t offset, int32_t size,
                void (*feed)(void* ctx, const uint8_t* bytes, int32_t n), void* ctx)
{
    int64_t count = size < 0 ? bufferSize : size;
    int64_t at;
    if (wraps) {
        at = PosMod(offset, bufferSize);
    } else {
        at = std::min<int64_t>(std::max(offset, 0), bufferSize - 1);
        count = std::min<int64_t>(count, bufferSize - at);
    }
    while (count > 0) {
        int64_t piece = std::min<int64_t>(count, bufferSize - at);
        feed(ctx, data + at, static_cast<int32_t>(piece));
        count -= piece;
        at = 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Copies

void IBuffer::CopyMemoryToBuffer(IBuffer* dest, const uint8_t* src, int32_t srcLength, int32_t srcOffset,
                                 int32_t size, int32_t destOffset, bool grow, bool destWraps, bool srcWraps)
{
    // A srcLength of 0 or less ends here too, so callers may pass an empty file or an empty
    // decoding without testing it.
    if (dest == nullptr || src == nullptr || srcLength <= 0) return;
    int64_t srcStart, count;
    bool cyclic;
    if (!PlanSource(srcLength, srcOffset, size, srcWraps, &srcStart, &count, &cyclic)) return;

    int64_t dstStart = std::max(destOffset, 0);
    // Growing goes before wrapping, which lets an empty wrap buffer get its first bytes. If the
    // room cannot be had, nothing is copied.
    if (grow) {
        if (!dest->GrowTo(dstStart + count)) return;
    } else {
        if (dest->m_Size < 1) return;
        if (destWraps) {
            // Wraps the offset as it was given and not the clamped one, so -2 in a 16-byte buffer
            // means 14 and not 0.
            dstStart = PosMod(destOffset, dest->m_Size);
        } else {
            if (dstStart >= dest->m_Size) return;
            count = std::min<int64_t>(count, dest->m_Size - dstStart);
        }
    }
    // m_pData and m_Size are read here, after GrowTo, because growing can replace the block. Each
    // piece end goes to NoteUsed so that the used size follows the copy.
    CopyPieces(dest->m_pData, dest->m_Size, dstStart, src, srcLength, srcStart, count,
               [dest](int64_t end) { dest->NoteUsed(end); });
}

// The same copy between plain blocks. It returns the destination position after the copy, or -1
// when a block is missing or empty or the offset lies past the end.
int32_t CopyMemoryToMemory(uint8_t* dest, int32_t destLength, const uint8_t* src, int32_t srcLength,
                           int32_t srcOffset, int32_t size, int32_t destOffset, bool destWraps, bool srcWraps)
{
    if (dest == nullptr || src == nullptr || destLength <= 0 || srcLength <= 0) return -1;
    int64_t srcStart, count;
    bool cyclic;
    // The answer is kept instead of returning at once, because a copy of 0 bytes still has to
    // report the resolved start.
    bool any = PlanSource(srcLength, srcOffset, size, srcWraps, &srcStart, &count, &cyclic);
    int64_t dstStart = std::max(destOffset, 0);
    bool destCyclic = false;
    if (destWraps) {
        dstStart = PosMod(destOffset, destLength);
        destCyclic = dstStart + count > destLength || cyclic;
    } else {
        if (dstStart >= destLength) return -1;
        count = std::min<int64_t>(count, destLength - dstStart);
    }
    if (!any) return static_cast<int32_t>(dstStart);
    int64_t end = CopyPieces(dest, destLength, dstStart, src, srcLength, srcStart, count, [](int64_t) {});
    // A copy that ends exactly at the end reports the length and not 0: length 8, start 4 and
    // count 4 give 8, while CopyPieces would have wrapped it.
    if (!destCyclic) return static_cast<int32_t>(dstStart + count);
    return static_cast<int32_t>(end);
}

void IBuffer::Copy(int32_t srcOffset, int32_t size, IBuffer* dest, int32_t destOffset)
{
    if (dest == nullptr || m_Size <= 0) return;
    const uint8_t* source = m_pData;
    uint8_t* private_copy = nullptr;
    if (dest == this) {
        // Growing the destination would free the bytes being copied.
        private_copy = static_cast<uint8_t*>(MM_ALLOC(static_cast<uint64_t>(m_Size)));
        if (private_copy == nullptr) return;
        memcpy(private_copy, m_pData, static_cast<size_t>(m_Size));
        source = private_copy;
    }
    // The source size is passed as m_Size at this moment, before the destination can grow. Each
    // side wraps by its own buffer's type.
    CopyMemoryToBuffer(dest, source, m_Size, srcOffset, size, destOffset, dest->Grows() || dest->m_Size == 0,
                       dest->Wraps(), Wraps());
    // private_copy is still null here when the destination is another buffer.
    MM_FREE(private_copy);
}

// ---------------------------------------------------------------------------
// Fill

void IBuffer::Fill(int32_t offset, int32_t size, int32_t type, RValue* value, int32_t stride, bool zeroGaps)
{
    const int64_t bufferSize = m_Size;
    if (bufferSize <= 0 || type == eBuffer_F16) return;
    BufferElement element;
    // The value is encoded once and its bytes are repeated, so a value that cannot be encoded
    // leaves the buffer untouched.
    if (!Buffer_EncodeValue(type, value, &element, true)) return;

    int64_t length = size < 0 ? bufferSize : size;
    int64_t first = offset;
    // A wrap buffer accepts any offset and keeps the full length, even beyond its own size. Other
    // buffers do nothing for an offset outside them and cut the length at the end.
    if (Wraps()) {
        first = PosMod(offset, bufferSize);
    } else {
        if (offset < 0 || offset >= bufferSize) return;
        length = std::min<int64_t>(length, bufferSize - offset);
    }
    if (length <= 0) return;

    // A stride shorter than the element cuts it: a 4-byte value at stride 2 writes just its first
    // 2 bytes each time.
    const int64_t n = stride > 0 ? std::min<int64_t>(element.length, stride) : element.length;
    const int64_t a = m_Alignment;
    const int64_t limit = first + length;

    // Positions run on without wrapping and are reduced here. In a 10-byte buffer, 4 bytes at 8 go
    // to 8 and 9 and then to 0 and 1. Null bytes mean zeros.
    auto place = [&](int64_t at, int64_t count, const uint8_t* bytes) {
        for (int64_t done = 0; done < count;) {
            int64_t pos = at % bufferSize;
            int64_t piece = std::min(count - done, bufferSize - pos);
            if (bytes) memcpy(m_pData + pos, bytes + done, static_cast<size_t>(piece));
            else memset(m_pData + pos, 0, static_cast<size_t>(piece));
            done += piece;
            at += piece;
        }
        NoteUsed(at);
    };

    // A wrap buffer looks the same again after lcm(round, size) bytes of whole
    // rounds, so rounds that later ones cover again are skipped: the work is
    // bounded by the buffer's size, not by the length asked for.
    int64_t wrapRound = 0;
    int64_t wrapPeriod = 0;
    if (Wraps()) {
        wrapRound = stride > 0 ? stride : (n + a - 1) / a * a;
        // The least common multiple of round and size, dividing first to keep the product small:
        // round 4 and size 10 give 4 / 2 * 10 = 20.
        if (wrapRound > 0) wrapPeriod = wrapRound / std::gcd(wrapRound, bufferSize) * bufferSize;
    }

    int64_t covered = 0;
    int64_t start = first;
    // A value is written only if it fits whole. Without a stride it must also start on the
    // alignment: from offset 6 at alignment 4, the first round just covers bytes 6 and 7, and the
    // first value lands at 8.
    bool write = n <= length && (stride > 0 || first % a == 0);
    for (;;) {
        int64_t point = start;
        int64_t roundBytes = 0;
        if (write) {
            place(start, n, element.data);
            covered += n;
            roundBytes += n;
            point = start + n;
        }
        if (covered >= length) break;
        int64_t next = stride > 0 ? start + stride : (point + a - 1) / a * a;
        // Keeps the last gap inside the region.
        next = std::min(next, limit);
        int64_t gap = next - point;
        if (gap > 0) {
            // Gap bytes count as covered even when they are left alone, or the loop would lose
            // track of how far it has come.
            if (zeroGaps) place(point, gap, nullptr);
            covered += gap;
            roundBytes += gap;
        }
        // Ends a tail too short for another value. With 2-byte values, alignment 4 and length 9,
        // the third round starts at 8, has no room for a value and no gap to the next aligned
        // position, and would otherwise repeat for good.
        if (roundBytes <= 0) break;
        start = next;
        if (wrapPeriod > 0 && (stride > 0 || start % a == 0)) {
            // Keep one period and a round past it whole, for the partial end.
            const int64_t spare = length - covered - wrapRound - wrapPeriod;
            if (spare >= wrapPeriod) {
                // Whole periods are skipped, so the position in the buffer and the alignment stay
                // the same. For round 4, size 10 and length 1000, after the first round spare is
                // 972 and skip 960; start goes from 4 to 964, which is again 4 in the buffer.
                const int64_t skip = spare / wrapPeriod * wrapPeriod;
                covered += skip;
                start += skip;
            }
        }
        write = covered + n <= length;
    }
}

// ---------------------------------------------------------------------------
// Files

bool IBuffer::Save(const char* path, int32_t offset, int32_t size)
{
    int32_t start, count;
    // The region is clamped for a wrap buffer as well, so a save does not run round to the start.
    BufferClampRegion(m_Size, offset, size, &start, &count);
    return SaveFileToSaveArea(path, count > 0 ? m_pData + start : nullptr, count);
}

bool IBuffer::Load(const char* path, int32_t srcOffset, int32_t size, int32_t destOffset)
{
    if (path == nullptr) return false;
    // Web addresses are turned down before the file system is asked.
    if (strncmp(path, "http://", 7) == 0 || strncmp(path, "https://", 8) == 0) return false;
    int32_t length = 0;
    uint8_t* data = nullptr;
    // The save area is asked first, so a file written by the game hides a bundled one of the same
    // name.
    if (FileExistsInSaveArea(path)) data = LoadFileFromSaveArea(path, &length);
    else if (FileExistsInBundle(path)) data = LoadFileFromBundle(path, &length);
    if (data == nullptr) return false;
    CopyMemoryToBuffer(this, data, length, srcOffset, size, destOffset, Grows() || m_Size == 0, Wraps(), false);
    MM_FREE(data);
    // True says that the file was read; a copy that found no room in the buffer does not change
    // it.
    return true;
}

// ---------------------------------------------------------------------------
// Base64

void IBuffer::Base64Encode(RValue* result, int32_t offset, int32_t size)
{
    int32_t start, count;
    BufferClampRegion(m_Size, offset, size, &start, &count);
    uint64_t textSize = Base64TextBytes(static_cast<uint64_t>(count));
    char* text = static_cast<char*>(MM_ALLOC(textSize));
    // Without memory for the text the answer is an empty string, so the result is still set.
    if (text == nullptr) {
        RValue_SetString(result, "");
        return;
    }
    if (count > 0) {
        ::Base64Encode(m_pData + start, static_cast<size_t>(count), text);
    } else {
        text[0] = 0;
    }
    RValue_SetString(result, text);
    MM_FREE(text);
}

bool IBuffer::Base64Decode(const char* text, int32_t destOffset, int32_t size)
{
    if (text == nullptr) return false;
    int64_t textLength = static_cast<int64_t>(strlen(text));
    // Four characters hold three bytes, and 4 bytes are added as slack: 8 characters give 10. The
    // cap is tested before the size is narrowed to int32.
    int64_t blockSize = textLength * 3 / 4 + 4;
    if (blockSize > kMaxBlock) return false;
    uint8_t* block = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(blockSize)));
    if (block == nullptr) return false;
    int32_t decoded = ::Base64Decode(text, static_cast<int32_t>(blockSize), block);
    // Only the decoded bytes go in: the block's zero tail is not data.
    CopyMemoryToBuffer(this, block, decoded, 0, size, destOffset, Grows() || m_Size == 0, Wraps(), false);
    MM_FREE(block);
    return true;
}

// ---------------------------------------------------------------------------
// Digests

void IBuffer::MD5(RValue* result, int32_t offset, int32_t size)
{
    // Also keeps FeedDigest from taking a remainder by 0. The result is left as it was.
    if (m_Size <= 0) return;
    MD5_CTX ctx;
    MD5Init(&ctx);
    FeedDigest(m_pData, m_Size, Wraps(), offset, size,
               [](void* c, const uint8_t* bytes, int32_t n) {
                   MD5Update(static_cast<MD5_CTX*>(c), bytes, static_cast<uint32_t>(n));
               },
               &ctx);
    MD5Final(&ctx);
    char text[33];
    // The size 3 counts the terminator, which the next pair overwrites; the last one lands in
    // text[32].
    for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", ctx.digest[i]);
    RValue_SetString(result, text);
}

void IBuffer::SHA1(RValue* result, int32_t offset, int32_t size)
{
    if (m_Size <= 0) return;
    SHA1Context ctx;
    SHA1Init(&ctx);
    FeedDigest(m_pData, m_Size, Wraps(), offset, size,
               [](void* c, const uint8_t* bytes, int32_t n) { SHA1Update(static_cast<SHA1Context*>(c), bytes, n); },
               &ctx);
    SHA1Final(&ctx);
    char text[41];
    // Five 32-bit words at 8 digits make 40 characters. The zero padding keeps the words in their
    // columns when one has leading zeros.
    for (int i = 0; i < 5; ++i) snprintf(text + 8 * i, 9, "%08x", ctx.state[i]);
    RValue_SetString(result, text);
}

// ---------------------------------------------------------------------------
// zlib

uint8_t* IBuffer::Compress(int32_t offset, int32_t size, uint32_t* outLength)
{
    int32_t start, count;
    BufferClampRegion(m_Size, offset, size, &start, &count);
    if (count <= 0) return nullptr;
    // The larger of two worst-case sizes is taken, because compress fails when the output does not
    // fit.
    uLongf capacity = static_cast<uLongf>(count) + static_cast<uLongf>(count) / 100 + 12;
    capacity = std::max(capacity, static_cast<uLongf>(compressBound(static_cast<uLong>(count))));
    uint8_t* block = static_cast<uint8_t*>(MM_ALLOC(capacity));
    if (block == nullptr) return nullptr;
    // capacity goes in as the room available and comes back as the compressed length, which is
    // what outLength receives. The caller owns the returned block.
    if (compress(block, &capacity, m_pData + start, static_cast<uLong>(count)) != Z_OK) {
        MM_FREE(block);
        return nullptr;
    }
    if (outLength) *outLength = static_cast<uint32_t>(capacity);
    return block;
}

uint8_t* IBuffer::Decompress(uint32_t* outLength)
{
    if (m_pData == nullptr || m_UsedSize <= 0) return nullptr;
    z_stream stream;
    // Zeroed allocator fields make zlib use its own allocation functions, and inflateInit reads
    // them, so this must come first.
    memset(&stream, 0, sizeof(stream));
    stream.next_in = m_pData;
    stream.avail_in = static_cast<uInt>(m_UsedSize);
    int status = inflateInit(&stream);
    if (status != Z_OK) {
        DebugConsole->Output("inflateInit failed with error:{0}\n");
        return nullptr;
    }
    // The block doubles whenever it fills, so that a stream of any ratio costs
    // a few copies of its output at most; it never grows past the cap.
    uint64_t capacity = std::min<uint64_t>(std::max<uint64_t>(8192, 2 * static_cast<uint64_t>(m_UsedSize)),
                                           static_cast<uint64_t>(kMaxBlock));
    uint8_t* out = static_cast<uint8_t*>(MM_ALLOC(capacity));
    // Captures out by reference, so it frees the block in use at that moment, also after the block
    // has been replaced.
    auto fail = [&]() -> uint8_t* {
        DebugConsole->Output("inflate failed with error:{0}\n");
        inflateEnd(&stream);
        MM_FREE(out);
        return nullptr;
    };
    if (out == nullptr) return fail();
    for (;;) {
        // The output position is worked out anew from total_out in each round, since the block may
        // have moved.
        stream.next_out = out + stream.total_out;
        stream.avail_out = static_cast<uInt>(capacity - stream.total_out);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) break;
        // A stream that is cut short ends here as well: once the input is used up, inflate makes
        // no progress and returns Z_BUF_ERROR.
        if (status != Z_OK) return fail();
        if (stream.avail_out == 0) {
            if (capacity >= static_cast<uint64_t>(kMaxBlock)) return fail();
            capacity = std::min<uint64_t>(2 * capacity, static_cast<uint64_t>(kMaxBlock));
            // Only what was inflated moves; the rest is written by inflate.
            auto* grown = static_cast<uint8_t*>(MM_ALLOC(capacity));
            // out still names the old block at this point, so the failure path frees it.
            if (grown == nullptr) return fail();
            memcpy(grown, out, stream.total_out);
            MM_FREE(out);
            out = grown;
        }
    }
    if (outLength) *outLength = static_cast<uint32_t>(stream.total_out);
    inflateEnd(&stream);
    return out;
}

// ---------------------------------------------------------------------------
// Surfaces

void IBuffer::GetSurface(int32_t surface, int32_t /*mode*/, int32_t offset, int32_t modulo)
{
    const BufferGraphicsLinks& g = g_BufferGraphicsLinks;
    if (!g.surfaceExists || !g.surfaceSize || !g.surfaceReadPixels || !g.surfaceExists(surface)) return;
    int32_t width = 0, height = 0;
    if (!g.surfaceSize(surface, &width, &height) || width <= 0 || height <= 0) return;
    const int64_t row = 4 * static_cast<int64_t>(width);
    const int64_t pitch = row + modulo;
    // A negative modulo can make the pitch negative and lay the rows upwards: width 2, modulo -16,
    // height 3 and offset 16 give a pitch of -8 and a last row at 0.
    const int64_t lastRow = offset + (height - 1) * pitch;
    // Either the first or the last row can be the lowest, so both ends are tested, in 64 bits and
    // before any pixels are read. In that example the buffer needs 24 bytes.
    if (std::min<int64_t>(offset, lastRow) < 0 || std::max<int64_t>(offset, lastRow) + row > m_Size) return;
    uint8_t* pixels = g.surfaceReadPixels(surface, 0, 0, width, height);
    if (pixels == nullptr) return;
    for (int32_t r = 0; r < height; ++r) {
        // The pixel block has its rows back to back, so its step is row, while the buffer's step
        // is pitch.
        memcpy(m_pData + offset + r * pitch, pixels + r * row, static_cast<size_t>(row));
    }
    NoteUsed(std::max<int64_t>(offset, lastRow) + row);
    MM_FREE(pixels);
}

void IBuffer::SetSurface(int32_t surface, int32_t offset)
{
    const BufferGraphicsLinks& g = g_BufferGraphicsLinks;
    if (!g.surfaceExists || !g.surfaceSize || !g.surfaceWritePixels || !g.surfaceExists(surface)) return;
    int32_t width = 0, height = 0;
    if (!g.surfaceSize(surface, &width, &height) || width <= 0 || height <= 0) return;
    // The rows are read back to back from offset, so a 64 by 64 surface needs 16384 bytes after
    // it. A shorter buffer uploads nothing.
    if (offset < 0 || offset + 4 * static_cast<int64_t>(width) * height > m_Size) return;
    g.surfaceWritePixels(m_pData + offset, surface, 0, 0, width, height);
}
