// Whole-region operations of buffers: copies, fill, files, Base64, digests,
// zlib and the surface transfers.
#include <gtest/gtest.h>

#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "buffer_test_support.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_graphics_links.h"
#include "foundation/console.h"
#include "foundation/crc32.h"
#include "foundation/memory_manager.h"
#include "foundation/io/io_test_env.h"

namespace {

std::unique_ptr<IBuffer> Make(int32_t size, uint32_t type, int32_t alignment)
{
    return std::make_unique<Buffer_Standard>(size, type, alignment);
}

// A buffer holding the bytes 0, 1, 2, ... (size bytes).
std::unique_ptr<IBuffer> Counting(int32_t size, uint32_t type, int32_t alignment = 1)
{
    auto b = Make(size, type, alignment);
    for (int32_t i = 0; i < size; ++i) b->m_pData[i] = static_cast<uint8_t>(i);
    return b;
}

std::unique_ptr<IBuffer> Holding(const std::string& bytes, uint32_t type)
{
    auto b = Make(static_cast<int32_t>(bytes.size()), type, 1);
    memcpy(b->m_pData, bytes.data(), bytes.size());
    return b;
}

std::string Hex(IBuffer* b, int32_t offset, int32_t n)
{
    std::string s;
    char part[4];
    for (int32_t i = 0; i < n; ++i) {
        snprintf(part, sizeof part, "%02x", b->m_pData[offset + i]);
        s += part;
    }
    return s;
}

std::string TextResult(void (IBuffer::*op)(RValue*, int32_t, int32_t), IBuffer* b, int32_t offset, int32_t size)
{
    RValue r = MakeKind(KIND_UNDEFINED);
    (b->*op)(&r, offset, size);
    std::string s = RValue_Kind(r) == KIND_STRING ? TextOf(r) : "<none>";
    Release(r);
    return s;
}

// Collects debug console lines.
struct CaptureConsole : tagIConsole {
    std::string text;
    bool Init() override { return true; }
    void Output(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        char buf[1024];
        vsnprintf(buf, sizeof(buf), fmt, args);
        va_end(args);
        text += buf;
    }
};

}  // namespace

TEST(BufferRegion, CopyFromWrapBufferIntoGrowBuffer)
{
    auto src = Counting(8, eBuffer_Wrap);
    auto dst = Make(4, eBuffer_Grow, 1);
    src->Copy(0, 10, dst.get(), 2);
    ASSERT_EQ(dst->m_Size, 12);
    EXPECT_EQ(Hex(dst.get(), 0, 12), "000000010203040506070001");
    EXPECT_EQ(dst->m_UsedSize, 12);
    EXPECT_EQ(dst->m_Position, 0);
}

// A grow buffer built by many appends (copies at its end, Base64 decodes
// after it, raw writes) keeps exact sizes and every byte, while its storage
// moves a few times, not at every append: copied whole at each one, 10 MB
// built from 100-byte pieces took half a minute.
TEST(BufferRegion, AppendsToAGrowBufferKeepSizesAndMoveTheStorageRarely)
{
    auto piece = Counting(100, eBuffer_Fixed);
    const std::string text = TextResult(&IBuffer::Base64Encode, piece.get(), 0, 100);
    const struct {
        const char* name;
        std::function<void(IBuffer*, int32_t)> append;
    } cases[] = {
        {"copy", [&](IBuffer* dst, int32_t at) { piece->Copy(0, 100, dst, at); }},
        {"base64", [&](IBuffer* dst, int32_t at) { dst->Base64Decode(text.c_str(), at, -1); }},
        {"bytes",
         [&](IBuffer* dst, int32_t at) {
             dst->m_Position = at;
             dst->WriteBytes(piece->m_pData, 1, 100);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dst = Make(1, eBuffer_Grow, 1);
        int moves = 0;
        for (int32_t i = 0; i < 2000; ++i) {
            const uint8_t* before = dst->m_pData;
            c.append(dst.get(), i * 100);
            ASSERT_EQ(dst->m_Size, (i + 1) * 100);
            if (dst->m_pData != before) ++moves;
        }
        EXPECT_LE(moves, 25);
        int32_t wrong = 0;
        for (int32_t j = 0; j < dst->m_Size; ++j) wrong += dst->m_pData[j] != j % 100;
        EXPECT_EQ(wrong, 0);
        // Growing into the room kept gives zero bytes, as any growth does.
        dst->m_pData[dst->m_Size - 1] = 0xAB;
        ASSERT_TRUE(dst->GrowTo(dst->m_Size + 50));
        EXPECT_EQ(Hex(dst.get(), dst->m_Size - 51, 51), "ab" + std::string(100, '0'));
    }
}

TEST(BufferRegion, CopyIntoFixedAndWrapBuffers)
{
    auto src = Counting(8, eBuffer_Fixed);
    auto fixed = Make(6, eBuffer_Fixed, 1);
    src->Copy(1, 8, fixed.get(), 3);  // only 3 bytes fit
    EXPECT_EQ(Hex(fixed.get(), 0, 6), "000000010203");
    src->Copy(0, 4, fixed.get(), 6);  // at the end: nothing
    src->Copy(0, 4, fixed.get(), 60);
    EXPECT_EQ(Hex(fixed.get(), 0, 6), "000000010203");

    // A negative source offset starts at 0; a source offset past the end
    // starts at the last byte; a negative size copies to the end.
    auto into = Make(8, eBuffer_Fixed, 1);
    src->Copy(-5, 2, into.get(), 0);
    src->Copy(50, -1, into.get(), 2);
    EXPECT_EQ(Hex(into.get(), 0, 4), "00010700");

    auto wrap = Make(4, eBuffer_Wrap, 1);
    src->Copy(0, 6, wrap.get(), -1);  // -1 is offset 3
    // 3:0 0:1 1:2 2:3 3:4 0:5
    EXPECT_EQ(Hex(wrap.get(), 0, 4), "05020304");

    // A buffer copied onto itself (possible from engine code) reads the
    // bytes as they were before the copy, even when it grows.
    auto self = Counting(4, eBuffer_Grow);
    self->Copy(0, 4, self.get(), 2);
    EXPECT_EQ(Hex(self.get(), 0, 6), "000100010203");
}

// A copy round a small wrap buffer many times over ends as its last turn
// does, and as fast whatever the count.
TEST(BufferRegion, LongCopyIntoAWrapBufferEndsAsItsLastTurn)
{
    struct Case {
        int32_t srcSize, srcOffset, dstSize, dstOffset;
    };
    const Case cases[] = {
        {1, 0, 1, 0},
        {3, 1, 5, 2},
        {7, 5, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.srcSize << " destination " << c.dstSize);
        auto src = Counting(c.srcSize, eBuffer_Wrap);
        const int32_t period = c.srcSize * c.dstSize;
        const int32_t shortCount = 3 * period + 1;
        const int32_t longCount = shortCount + (INT32_MAX - shortCount) / period * period;
        auto expected = Make(c.dstSize, eBuffer_Wrap, 1);
        src->Copy(c.srcOffset, shortCount, expected.get(), c.dstOffset);
        auto dst = Make(c.dstSize, eBuffer_Wrap, 1);
        const clock_t began = clock();
        src->Copy(c.srcOffset, longCount, dst.get(), c.dstOffset);
        EXPECT_LT(static_cast<double>(clock() - began) / CLOCKS_PER_SEC, 1.0);
        EXPECT_EQ(Hex(dst.get(), 0, c.dstSize), Hex(expected.get(), 0, c.dstSize));
        EXPECT_EQ(dst->m_UsedSize, c.dstSize);
    }
    // From a fixed source: bytes 3..39 at 4, 5, 0, ...; the last six stay.
    auto fixed = Counting(40, eBuffer_Fixed);
    auto ring6 = Make(6, eBuffer_Wrap, 1);
    fixed->Copy(3, -1, ring6.get(), 4);
    EXPECT_EQ(Hex(ring6.get(), 0, 6), "232425262722");

    // The skip leaves the end position where the whole copy puts it.
    uint8_t ring[5] = {};
    const uint8_t one[1] = {9};
    EXPECT_EQ(CopyMemoryToMemory(ring, 5, one, 1, 0, 1000000003, 1, true, true), (1 + 1000000003) % 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ring), 5), std::string(5, 9));
}

TEST(BufferRegion, CopyMemoryToMemory)
{
    const uint8_t src[4] = {1, 2, 3, 4};
    uint8_t dst[6] = {};
    EXPECT_EQ(CopyMemoryToMemory(dst, 6, src, 4, 0, -1, 1, false, false), 5);
    EXPECT_EQ(dst[1], 1);
    EXPECT_EQ(dst[4], 4);
    EXPECT_EQ(CopyMemoryToMemory(dst, 6, src, 4, 0, 4, 6, false, false), -1);
    EXPECT_EQ(CopyMemoryToMemory(dst, 6, src, 0, 0, 4, 0, false, false), -1);
    EXPECT_EQ(CopyMemoryToMemory(nullptr, 6, src, 4, 0, 4, 0, false, false), -1);
    memset(dst, 0, sizeof dst);
    // Cyclic into the destination: 4 bytes from offset 4 wrap to 0 and 1.
    EXPECT_EQ(CopyMemoryToMemory(dst, 6, src, 4, 0, 4, 4, true, false), 2);
    EXPECT_EQ(dst[4], 1);
    EXPECT_EQ(dst[5], 2);
    EXPECT_EQ(dst[0], 3);
    EXPECT_EQ(dst[1], 4);
    // Cyclic in the source: 6 bytes from source offset 2.
    memset(dst, 0, sizeof dst);
    EXPECT_EQ(CopyMemoryToMemory(dst, 6, src, 4, 2, 6, 0, false, true), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst), 6), std::string("\x03\x04\x01\x02\x03\x04", 6));
}

TEST(BufferRegion, FillPatterns)
{
    RValue word = MakeReal(0x01020304);
    auto b = Make(10, eBuffer_Fixed, 1);
    memset(b->m_pData, 0xEE, 10);
    b->Fill(0, 10, eBuffer_U32, &word, -1, true);
    EXPECT_EQ(Hex(b.get(), 0, 10), "0403020104030201eeee");

    RValue seven = MakeReal(7);
    auto a = Make(12, eBuffer_Fixed, 4);
    memset(a->m_pData, 0xEE, 12);
    a->Fill(2, -1, eBuffer_U8, &seven, -1, true);
    EXPECT_EQ(Hex(a.get(), 0, 12), "eeee0000070000000700" "0000");

    // A positive stride places elements at fixed steps, cut to the stride.
    auto s = Make(8, eBuffer_Fixed, 4);
    memset(s->m_pData, 0xEE, 8);
    s->Fill(1, 7, eBuffer_U16, &seven, 3, false);
    EXPECT_EQ(Hex(s.get(), 0, 8), "ee0700ee0700eeee");

    // A wrap buffer fills across its end; u16 bits come from the signed getter.
    auto w = Make(6, eBuffer_Wrap, 1);
    RValue minus = MakeReal(-1);
    w->Fill(4, 4, eBuffer_U16, &minus, -1, true);
    EXPECT_EQ(Hex(w.get(), 0, 6), "ffff0000ffff");
    EXPECT_EQ(w->m_Position, 0);

    // Strings fill with their zero byte; an offset outside does nothing.
    auto t = Make(8, eBuffer_Fixed, 1);
    RValue text = MakeString("ab");
    t->Fill(0, 7, eBuffer_String, &text, -1, true);
    EXPECT_EQ(Hex(t.get(), 0, 8), "6162006162000000");
    t->Fill(8, 2, eBuffer_U8, &seven, -1, true);
    t->Fill(-1, 2, eBuffer_U8, &seven, -1, true);
    t->Fill(0, 2, eBuffer_F16, &seven, -1, true);
    EXPECT_EQ(Hex(t.get(), 0, 8), "6162006162000000");
    // An empty text covers nothing and ends at once.
    RValue empty = MakeString("");
    t->Fill(0, -1, eBuffer_Text, &empty, -1, true);
    EXPECT_EQ(Hex(t.get(), 0, 8), "6162006162000000");
    Release(text);
    Release(empty);
}

// A wrap buffer filled far past its size ends as a fill of a length that
// covers it a couple of times does, and as fast whatever the length.
TEST(BufferRegion, LongFillOfAWrapBufferEndsAsAShortOne)
{
    struct Case {
        int32_t size, alignment, type, offset, stride;
        bool zeroGaps;
        const char* text;  // the value for strings, else the real 7
    };
    const Case cases[] = {
        {16, 1, eBuffer_U8, 0, -1, true, nullptr},
        {6, 1, eBuffer_U32, 1, -1, true, nullptr},
        {10, 4, eBuffer_U16, 3, -1, true, nullptr},
        {10, 4, eBuffer_U16, 3, -1, false, nullptr},
        {7, 1, eBuffer_U16, 2, 3, false, nullptr},
        {9, 1, eBuffer_String, 4, -1, true, "abcd"},
        {8, 8, eBuffer_U8, 5, -1, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " type " << c.type << " stride " << c.stride);
        RValue value = c.text ? MakeString(c.text) : MakeReal(7);
        const int64_t element = c.text ? static_cast<int64_t>(strlen(c.text)) + 1 : BufferTypeSize(c.type);
        const int64_t round = c.stride > 0 ? c.stride : (element + c.alignment - 1) / c.alignment * c.alignment;
        const int64_t period = std::lcm(round, static_cast<int64_t>(c.size));
        const int32_t shortLength = static_cast<int32_t>(2 * period + round - 1);
        const int32_t longLength = static_cast<int32_t>(shortLength + (INT32_MAX - shortLength) / period * period);

        auto expected = Counting(c.size, eBuffer_Wrap, c.alignment);
        expected->Fill(c.offset, shortLength, c.type, &value, c.stride, c.zeroGaps);
        auto b = Counting(c.size, eBuffer_Wrap, c.alignment);
        const clock_t began = clock();
        b->Fill(c.offset, longLength, c.type, &value, c.stride, c.zeroGaps);
        EXPECT_LT(static_cast<double>(clock() - began) / CLOCKS_PER_SEC, 1.0);
        EXPECT_EQ(Hex(b.get(), 0, c.size), Hex(expected.get(), 0, c.size));
        EXPECT_EQ(b->m_UsedSize, c.size);
        Release(value);
    }
}

TEST(BufferRegion, Base64EncodeAndDecode)
{
    auto b = Holding("Many", eBuffer_Fixed);
    EXPECT_EQ(TextResult(&IBuffer::Base64Encode, b.get(), 0, -1), "TWFueQ==");
    EXPECT_EQ(TextResult(&IBuffer::Base64Encode, b.get(), 0, 3), "TWFu");
    EXPECT_EQ(TextResult(&IBuffer::Base64Encode, b.get(), 9, 3), "eQ==");  // clamped to the last byte
    auto none = Make(0, eBuffer_Grow, 1);
    EXPECT_EQ(TextResult(&IBuffer::Base64Encode, none.get(), 0, -1), "");

    // Decoding puts exactly the decoded bytes in, nothing after them.
    for (const char* text : {"TWFu", "TWFueQ==", "TWFueQ", ""}) {
        Buffer_Standard fresh;
        EXPECT_TRUE(fresh.Base64Decode(text, 0, -1)) << text;
        std::string expected = strlen(text) == 0 ? "" : (strlen(text) == 4 ? "Man" : "Many");
        EXPECT_EQ(fresh.m_Size, static_cast<int32_t>(expected.size())) << text;
        EXPECT_EQ(BytesOf(&fresh, 0, fresh.m_Size), expected) << text;
    }
    Buffer_Standard fresh;
    EXPECT_FALSE(fresh.Base64Decode(nullptr, 0, -1));

    auto fixed = Make(6, eBuffer_Fixed, 1);
    memset(fixed->m_pData, 0xEE, 6);
    EXPECT_TRUE(fixed->Base64Decode("TWFueQ==", 4, -1));
    EXPECT_EQ(Hex(fixed.get(), 0, 6), "eeeeeeee4d61");
}

TEST(BufferRegion, DigestsOfRegions)
{
    auto b = Holding("xabcx", eBuffer_Fixed);
    EXPECT_EQ(TextResult(&IBuffer::MD5, b.get(), 1, 3), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(TextResult(&IBuffer::SHA1, b.get(), 1, 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(TextResult(&IBuffer::MD5, b.get(), 2, 2), "5360af35bde9ebd8f01f492dc059593c");
    EXPECT_EQ(TextResult(&IBuffer::SHA1, b.get(), 2, 2), "5b2505039ac5af9e197f5dad04113906a9cf9a2a");
    // Past the end the count is cut.
    EXPECT_EQ(TextResult(&IBuffer::MD5, b.get(), 2, 50), TextResult(&IBuffer::MD5, b.get(), 2, 3));

    // On a wrap buffer twice the size hashes the contents twice over,
    // starting anywhere.
    auto w = Holding("cab", eBuffer_Wrap);
    EXPECT_EQ(TextResult(&IBuffer::MD5, w.get(), 1, 6), "440ac85892ca43ad26d44c7ad9d47d3e");
    EXPECT_EQ(TextResult(&IBuffer::SHA1, w.get(), -2, 6), "f8c1d87006fbf7e5cc4b026c3138bc046883dc71");

    // A buffer of size 0 leaves the result as it was.
    auto none = Make(0, eBuffer_Grow, 1);
    EXPECT_EQ(TextResult(&IBuffer::MD5, none.get(), 0, -1), "<none>");

    // The bytes written by typed writes are the ones checksummed.
    auto text = Make(1, eBuffer_Grow, 1);
    RValue digits = MakeString("123456789");
    text->Write(eBuffer_Text, &digits);
    Release(digits);
    EXPECT_EQ(CRC32_Block(text->m_pData, text->m_UsedSize), 0x340BC6D9u);
}

TEST(BufferRegion, CompressAndDecompress)
{
    std::string bytes;
    for (int i = 0; i < 50000; ++i) bytes += static_cast<char>("abcabd"[i % 6]);
    auto b = Holding(bytes, eBuffer_Fixed);
    uint32_t packedLength = 0;
    uint8_t* packed = b->Compress(0, -1, &packedLength);
    ASSERT_NE(packed, nullptr);
    EXPECT_LT(packedLength, 1000u);

    // The packed block becomes a buffer; its used size is what is inflated,
    // and the output (far above 2 x input) grows as it fills.
    Buffer_Standard holder(packed, static_cast<int32_t>(packedLength), eBuffer_Fixed, 1, true);
    uint32_t outLength = 0;
    uint8_t* out = holder.Decompress(&outLength);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(outLength, bytes.size());
    EXPECT_EQ(memcmp(out, bytes.data(), bytes.size()), 0);
    MM_FREE(out);

    // A region compresses alone; an empty region gives nothing.
    uint8_t* part = b->Compress(3, 3, &packedLength);
    ASSERT_NE(part, nullptr);
    Buffer_Standard partHolder(part, static_cast<int32_t>(packedLength), eBuffer_Fixed, 1, true);
    out = partHolder.Decompress(&outLength);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLength), "abd");
    MM_FREE(out);
    auto none = Make(0, eBuffer_Grow, 1);
    EXPECT_EQ(none->Compress(0, -1, &packedLength), nullptr);
    EXPECT_EQ(none->Decompress(&outLength), nullptr);
}

// Zeros pack about a thousand to one: 16 MB come from some 16 KB. The output
// grows as it fills, so unpacking keeps within a small factor of zlib's own
// time; growing by a fixed step (twice the input) copied the whole block
// each time, hundreds of times, and took dozens of times as long.
TEST(BufferRegion, DecompressionOfAHighRatioStreamKeepsPaceWithZlib)
{
    constexpr uLong kSize = 16u << 20;
    std::vector<uint8_t> zeros(kSize, 0);
    uLongf packedLength = compressBound(kSize);
    std::vector<uint8_t> packed(packedLength);
    ASSERT_EQ(compress2(packed.data(), &packedLength, zeros.data(), kSize, 9), Z_OK);
    zeros = {};
    EXPECT_LT(packedLength, 20000u);
    auto source = Holding(std::string(reinterpret_cast<char*>(packed.data()), packedLength), eBuffer_Fixed);

    // The thread's own processor time, which other work on a loaded machine
    // does not lengthen; the best of three runs each, the output block
    // allocated within the time as Decompress allocates its own.
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    auto seconds = [&](double since) { return now() - since; };
    double zlib = 1e9, ours = 1e9;
    for (int run = 0; run < 3; ++run) {
        double start = now();
        auto* out = static_cast<uint8_t*>(malloc(kSize));
        uLongf length = kSize;
        ASSERT_EQ(uncompress(out, &length, packed.data(), packedLength), Z_OK);
        zlib = std::min(zlib, seconds(start));
        free(out);

        start = now();
        uint32_t outLength = 0;
        uint8_t* block = source->Decompress(&outLength);
        ours = std::min(ours, seconds(start));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(outLength, kSize);
        EXPECT_EQ(block[kSize - 1], 0);
        MM_FREE(block);
    }
    EXPECT_LT(ours, 10 * zlib + 0.05) << "zlib " << zlib << " s, Decompress " << ours << " s";
}

TEST(BufferRegion, DecompressOfOtherBytesFailsWithOneLine)
{
    CaptureConsole capture;
    tagIConsole* saved = DebugConsole.obj;
    DebugConsole.obj = &capture;
    auto junk = Holding("this is not zlib data", eBuffer_Fixed);
    uint32_t length = 0;
    EXPECT_EQ(junk->Decompress(&length), nullptr);
    // A cut stream ends without its end mark: also a failure, not a loop.
    auto whole = Holding(std::string(3000, 'q'), eBuffer_Fixed);
    uint32_t packedLength = 0;
    uint8_t* packed = whole->Compress(0, -1, &packedLength);
    ASSERT_NE(packed, nullptr);
    Buffer_Standard cut(packed, static_cast<int32_t>(packedLength) - 5, eBuffer_Fixed, 1, true);
    EXPECT_EQ(cut.Decompress(&length), nullptr);
    DebugConsole.obj = saved;
    EXPECT_EQ(capture.text, "inflate failed with error:{0}\ninflate failed with error:{0}\n");
}

class BufferFiles : public IoTestEnv {};

TEST_F(BufferFiles, SaveAndLoadThroughThePathRules)
{
    auto b = Holding("0123456789", eBuffer_Fixed);
    EXPECT_TRUE(b->Save("saves/all.bin", 0, -1));
    EXPECT_EQ(Get(save + "saves/all.bin"), "0123456789");
    EXPECT_TRUE(b->Save("part.bin", 7, 100));
    EXPECT_EQ(Get(save + "part.bin"), "789");
    EXPECT_TRUE(b->Save("neg.bin", -4, 2));
    EXPECT_EQ(Get(save + "neg.bin"), "01");
    auto none = Make(0, eBuffer_Grow, 1);
    EXPECT_TRUE(none->Save("empty.bin", 0, -1));
    EXPECT_TRUE(Exists(save + "empty.bin"));
    EXPECT_EQ(Get(save + "empty.bin"), "");

    // Loads: the save area first, then the bundle (names in lower case).
    Buffer_Standard loaded;
    EXPECT_TRUE(loaded.Load("saves/all.bin", 0, -1, 0));
    EXPECT_EQ(BytesOf(&loaded, 0, loaded.m_Size), "0123456789");
    Put(game + "level_one.dat", "bundle");
    Buffer_Standard fromBundle;
    EXPECT_TRUE(fromBundle.Load("Level One.dat", 0, -1, 0));
    EXPECT_EQ(BytesOf(&fromBundle, 0, fromBundle.m_Size), "bundle");
    Put(save + "level_one.dat", "saved");
    Put(save + "Level One.dat", "saved");
    Buffer_Standard preferSave;
    EXPECT_TRUE(preferSave.Load("Level One.dat", 0, -1, 0));
    EXPECT_EQ(BytesOf(&preferSave, 0, preferSave.m_Size), "saved");

    // Partial loads into a fixed buffer copy what fits.
    auto fixed = Make(6, eBuffer_Fixed, 1);
    memset(fixed->m_pData, '.', 6);
    EXPECT_TRUE(fixed->Load("saves/all.bin", 2, 3, 1));
    EXPECT_EQ(BytesOf(fixed.get(), 0, 6), ".234..");
    EXPECT_TRUE(fixed->Load("saves/all.bin", 0, -1, 4));
    EXPECT_EQ(BytesOf(fixed.get(), 0, 6), ".23401");

    Buffer_Standard emptyFile;
    EXPECT_TRUE(emptyFile.Load("empty.bin", 0, -1, 0));
    EXPECT_EQ(emptyFile.m_Size, 0);

    Buffer_Standard missing;
    EXPECT_FALSE(missing.Load("nothing_here.bin", 0, -1, 0));
    EXPECT_FALSE(missing.Load(nullptr, 0, -1, 0));
}

TEST_F(BufferFiles, WebAddressesAreNotLoaded)
{
    // Even with a file at the mapped name, a web address is refused first.
    Put(save + "http:/example.com/x", "file");
    Buffer_Standard b;
    EXPECT_FALSE(b.Load("http://example.com/x", 0, -1, 0));
    EXPECT_FALSE(b.Load("https://example.com/x", 0, -1, 0));
    EXPECT_EQ(b.m_Size, 0);
}

namespace {

struct FakeSurface {
    int32_t id = 3;
    int32_t width = 2;
    int32_t height = 2;
    uint8_t pixels[16];
    uint8_t uploaded[16];
    int uploads = 0;
};
FakeSurface* g_surface = nullptr;

void InstallSurface(FakeSurface* s)
{
    g_surface = s;
    g_BufferGraphicsLinks.surfaceExists = [](int32_t id) { return id == g_surface->id; };
    g_BufferGraphicsLinks.surfaceSize = [](int32_t id, int32_t* w, int32_t* h) {
        if (id != g_surface->id) return false;
        *w = g_surface->width;
        *h = g_surface->height;
        return true;
    };
    g_BufferGraphicsLinks.surfaceReadPixels = [](int32_t, int32_t, int32_t, int32_t w, int32_t h) {
        auto* block = static_cast<uint8_t*>(MM_ALLOC(static_cast<uint64_t>(w) * h * 4));
        memcpy(block, g_surface->pixels, static_cast<size_t>(w) * h * 4);
        return block;
    };
    g_BufferGraphicsLinks.surfaceWritePixels = [](const uint8_t* p, int32_t, int32_t, int32_t, int32_t w, int32_t h) {
        memcpy(g_surface->uploaded, p, static_cast<size_t>(w) * h * 4);
        ++g_surface->uploads;
    };
}

}  // namespace

TEST(BufferRegion, SurfaceTransfers)
{
    // Without a graphics device there is no surface: nothing moves.
    g_BufferGraphicsLinks = {};
    auto b = Make(40, eBuffer_Fixed, 1);
    b->GetSurface(3, 0, 0, 0);
    b->SetSurface(3, 0);
    EXPECT_EQ(Hex(b.get(), 0, 4), "00000000");

    FakeSurface s;
    for (int i = 0; i < 16; ++i) s.pixels[i] = static_cast<uint8_t>(i + 1);
    InstallSurface(&s);
    // Rows of 8 bytes land 8 + modulo apart from the offset.
    b->GetSurface(3, 0, 2, 4);
    EXPECT_EQ(Hex(b.get(), 0, 24), "0000" "0102030405060708" "00000000" "090a0b0c0d0e0f10" "0000");
    // A region that does not fit, or that starts before the buffer, copies nothing.
    auto small = Make(19, eBuffer_Fixed, 1);
    small->GetSurface(3, 0, 0, 4);
    small->GetSurface(3, 0, -1, 0);
    small->GetSurface(3, 0, 8, -20);  // the second row would start before the buffer
    small->GetSurface(4, 0, 0, 0);
    EXPECT_EQ(Hex(small.get(), 0, 19), std::string(38, '0'));

    b->SetSurface(3, 2);
    EXPECT_EQ(s.uploads, 1);
    EXPECT_EQ(s.uploaded[0], 1);
    b->SetSurface(3, 30);  // 30 + 16 > 40
    b->SetSurface(3, -1);
    EXPECT_EQ(s.uploads, 1);
    g_BufferGraphicsLinks = {};
}
