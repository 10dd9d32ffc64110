/*
 * Checks a byte stream held in memory: its growth, typed values, length-prefixed texts and
 * sub-streams, hex text, shared views, compression, a seeded byte substitution and loading from
 * files. Size and position are separate, and growth may leave the size above the bytes written.
 * Tests that read data back therefore cut m_size to m_position before they return to 0, as
 * ReadingStream does for raw bytes. LengthField builds the counts that precede texts and
 * sub-streams, which lets the tests state lengths that do not match the data. Streams returned by
 * ReadStream and ZDecompressStream are deleted by the caller.
 */
#include "foundation/io/memory_stream.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/io/io_test_env.h"

namespace {

// The count is passed in because the size may include spare room after the data.
std::string Bytes(const CStream& s, int64_t n) { return std::string(static_cast<const char*>(s.GetMemory()), n); }

// A stream positioned at 0 over a copy of the bytes.
CStream* ReadingStream(const std::string& bytes)
{
    auto* s = new CStream(0);
    s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Drops any spare room left by growth, so that reads stop at the last real byte. The position
    // still marks the end of the data here, so this must come before it is reset.
    s->m_size = s->m_position;
    s->SetPosition(0);
    return s;
}

std::string LengthField(uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

// Where the zlib stream at the start of the bytes ends; past the end when it
// does not end inside them.
size_t ZlibStreamLength(const std::string& bytes)
{
    // Zeroing the structure leaves its allocator hooks null, which makes zlib use its default
    // ones.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return bytes.size() + 1;
    std::vector<unsigned char> out(1 << 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    // The output is overwritten on each round, as only the consumed input matters. Input that runs
    // out gives a status other than Z_OK, so the loop ends on truncated data as well.
    while (status == Z_OK) {
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        status = inflate(&zs, Z_NO_FLUSH);
    }
    // A result one past the size marks failure, because a stream may rightly end exactly at the
    // last byte.
    const size_t used = status == Z_STREAM_END ? static_cast<size_t>(zs.total_in) : bytes.size() + 1;
    inflateEnd(&zs);
    return used;
}

// Needed only for the loading test at the end; the other cases stay in memory.
class MemoryStreamFiles : public IoTestEnv {};

}  // namespace

TEST(MemoryStream, GrowsToTheLargerOfNeedAndDouble)
{
    CStream s(0);
    const int32_t word = 0x01020304;
    s.WriteInteger(word);
    EXPECT_EQ(s.GetSize(), 4);
    s.WriteInteger(word);
    EXPECT_EQ(s.GetSize(), 8);
    s.WriteBuffer("x", 1);
    // Nine bytes are needed, but doubling 8 gives 16, the larger of the two. The position shows
    // how many were written.
    EXPECT_EQ(s.GetSize(), 16);
    EXPECT_EQ(s.GetPosition(), 9);

    CStream sized(10);
    EXPECT_EQ(sized.GetSize(), 10);
    EXPECT_EQ(Bytes(sized, 10), std::string(10, '\0'));
}

TEST(MemoryStream, TypedValuesRoundTrip)
{
    CStream s(0);
    s.WriteInteger(-7);
    s.WriteInt64(0x123456789ABCDEFLL);
    s.WriteReal(2.5);
    s.WriteBoolean(257);
    s.WriteString("hello");
    s.WriteString(nullptr);
    // The boolean starts at 4 + 8 + 8 = 20 and takes four bytes; 257 is 0x101, so its low byte is
    // 1.
    EXPECT_EQ(Bytes(s, 24).substr(20, 4), std::string("\x01\0\0\0", 4)) << "a boolean is its low byte";
    // Without the cut, the spare room would count as data and the checks at the end of the stream
    // would not be at the end.
    s.m_size = s.m_position;
    s.SetPosition(0);
    EXPECT_EQ(s.ReadInteger(), -7);
    EXPECT_EQ(s.ReadInt64(), 0x123456789ABCDEFLL);
    EXPECT_EQ(s.ReadReal(), 2.5);
    EXPECT_TRUE(s.ReadBoolean());
    MMBlock text(s.ReadString());
    EXPECT_STREQ(text.text(), "hello");
    EXPECT_EQ(s.ReadString(), nullptr) << "length 0";
    EXPECT_EQ(s.GetPosition(), s.GetSize());

    // At the end: zero results, nothing consumed, the empty text.
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.ReadReal(), 0.0);
    EXPECT_FALSE(s.ReadBoolean());
    EXPECT_EQ(s.GetPosition(), s.GetSize());
    // No length field is left here, which gives an empty text that must be freed. That differs
    // from a stored length of 0, which gave null above.
    MMBlock atEnd(s.ReadString());
    EXPECT_STREQ(atEnd.text(), "");
    char buf[4];
    EXPECT_EQ(s.ReadBuffer(buf, 4), 0);
    CStream* empty = s.ReadStream();
    EXPECT_EQ(empty->GetSize(), 0);
    delete empty;
}

TEST(MemoryStream, LengthFieldsAreCappedByTheBytesThere)
{
    // The field claims about 2 GB while three bytes follow. The read stops at 4 + 3 = 7 and
    // returns what is there.
    CStream* s = ReadingStream(LengthField(0x7FFFFFF0u) + "abc");
    MMBlock text(s->ReadString());
    EXPECT_STREQ(text.text(), "abc");
    EXPECT_EQ(s->GetPosition(), 7);
    delete s;

    // As a signed number this length is -1, yet it must be capped like any other large value and
    // not be taken for an empty sub-stream.
    s = ReadingStream(LengthField(0xFFFFFFFFu) + "xyz");
    CStream* sub = s->ReadStream();
    EXPECT_EQ(sub->GetSize(), 3);
    EXPECT_EQ(sub->GetPosition(), 0);
    EXPECT_EQ(Bytes(*sub, 3), "xyz");
    delete sub;
    delete s;

    s = ReadingStream("ab");  // a length field cut short
    MMBlock cut(s->ReadString());
    EXPECT_STREQ(cut.text(), "");
    EXPECT_EQ(s->ReadInteger(), 0);
    delete s;
}

TEST(MemoryStream, Seeking)
{
    CStream s(16);
    // With origin 2 the offset is added to the end, 16 - 4 = 12. LoadSave_fseek subtracts it, so
    // the signs are not interchangeable.
    EXPECT_EQ(s.Seek(-4, 2), 12);
    EXPECT_EQ(s.Seek(2, 1), 14);
    EXPECT_EQ(s.Seek(3, 0), 3);
    // An unknown origin leaves the position where it was.
    EXPECT_EQ(s.Seek(5, 7), 3);
    // SetPosition takes the negative value as it is; the guard lies in the reads and writes, which
    // return zero without touching memory.
    s.SetPosition(-5);
    EXPECT_EQ(s.ReadInteger(), 0) << "a negative position reads nothing";
    char buf[4];
    EXPECT_EQ(s.ReadBuffer(buf, 4), 0);
    EXPECT_EQ(s.WriteBuffer("abcd", 4), 0) << "and writes nothing";
}

TEST(MemoryStream, HexText)
{
    CStream s(0);
    // A stream with no bytes gives null, not an empty text.
    EXPECT_EQ(s.ConvertToHex(), nullptr);
    s.WriteBuffer("\x00\xAB", 2);
    MMBlock hex(s.ConvertToHex());
    EXPECT_STREQ(hex.text(), "00AB");

    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"00ab", std::string("\x00\xAB", 2)},
        {"00AB7", std::string("\x00\xAB", 2)},
        {"00zzAB", std::string("\x00\xAB", 2)},
        {"0G1f", std::string("\x1F", 1)},
        {"zz", ""},
    };
    // Digits are taken two at a time. A pair with a character that is not a hex digit is dropped
    // whole, so "0G1f" leaves only 1F, and a single digit at the end is ignored.
    for (const auto& c : cases) {
        CStream t(0);
        // Old content shows that the conversion replaces the bytes and does not append to them.
        t.WriteBuffer("junk", 4);
        t.ConvertFromHex(c.text);
        EXPECT_EQ(t.GetSize(), static_cast<int32_t>(c.bytes.size())) << c.text;
        EXPECT_EQ(t.GetPosition(), 0);
        EXPECT_EQ(Bytes(t, t.GetSize()), c.bytes) << c.text;
    }
    CStream unchanged(0);
    unchanged.WriteBuffer("ab", 2);
    // Unlike "zz", which empties the stream, an empty text changes nothing, not even the position.
    unchanged.ConvertFromHex("");
    EXPECT_EQ(unchanged.GetPosition(), 2);
}

TEST(MemoryStream, CopyFromSharesOrCopies)
{
    CStream* source = ReadingStream("0123456789");
    source->SetPosition(2);
    {
        CStream view(0);
        // The last argument asks for sharing: the view points into the source's memory at its
        // position, 2, and the source moves on to 5. The source must outlive such a view.
        EXPECT_EQ(view.CopyFrom(source, 3, true), 3);
        EXPECT_EQ(view.GetMemory(), static_cast<uint8_t*>(source->GetMemory()) + 2);
        EXPECT_EQ(view.GetSize(), 3);
        EXPECT_EQ(source->GetPosition(), 5);
        // Writing past a view's end gives it its own copy.
        view.WriteBuffer("ab", 2);
        EXPECT_NE(view.GetMemory(), static_cast<uint8_t*>(source->GetMemory()) + 2);
        // The copy left the view's position after its three bytes, so the new ones follow "234".
        EXPECT_EQ(Bytes(view, 5), "234ab");
    }
    EXPECT_EQ(Bytes(*source, 10), "0123456789") << "the view's end left the source alone";
    {
        CStream view(0);
        EXPECT_EQ(view.CopyFrom(source, 100, true), 5) << "a view is cut to what the source holds";
        EXPECT_EQ(view.GetSize(), 5);
    }

    source->SetPosition(7);
    CStream copy(0);
    // Ten bytes are asked for, but only three remain after position 7.
    EXPECT_EQ(copy.CopyFrom(source, 10, false), 3);
    EXPECT_EQ(Bytes(copy, 3), "789");
    // A count of 0 means the whole source from its start, whatever its position. The ten bytes are
    // added after the three already copied.
    EXPECT_EQ(copy.CopyFrom(source, 0, false), 10);
    EXPECT_EQ(source->GetPosition(), 10);
    EXPECT_EQ(Bytes(copy, 13), "7890123456789");
    delete source;
}

// The length field covers the whole temporary stream the data was deflated
// into: the zlib stream and the zero bytes of the temporary's last growth.
TEST(MemoryStream, CompressedSubStreamsRoundTrip)
{
    TErrStreamConsole log;
    tagIConsole* const saved = DebugConsole.obj;
    // The console is global; it is swapped so that the log lines can be compared, and has to be
    // restored before the local object goes away.
    DebugConsole.obj = &log;
    struct Case {
        size_t n;
        bool noise;  // bytes that do not compress: several output pieces
    };
    for (const Case c : {Case{0, false}, Case{5, false}, Case{40000, false}, Case{200000, false}, Case{60000, true}}) {
        const size_t n = c.n;
        std::string data;
        uint32_t seed = 12345;
        for (size_t i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            data += static_cast<char>(c.noise ? seed >> 24 : (i * 7919) >> (i % 5));
        }
        CStream* source = ReadingStream(data);
        // Starting halfway shows that compression takes the whole stream from byte 0: all n bytes
        // are compared later.
        source->SetPosition(static_cast<int32_t>(n / 2));
        CStream out(0);
        out.WriteCompressed(source);
        EXPECT_EQ(source->GetPosition(), static_cast<int32_t>(n / 2)) << "source position restored";
        uint32_t length;
        memcpy(&length, out.GetMemory(), 4);
        // The length does not count its own four bytes.
        EXPECT_EQ(int64_t(length) + 4, out.GetPosition()) << n;
        const std::string field = Bytes(out, out.GetPosition()).substr(4);
        const size_t zlibEnd = ZlibStreamLength(field);
        // The helper's failure value is one more than the size, so this also rejects a stream that
        // never ends.
        ASSERT_LE(zlibEnd, field.size()) << n;
        // Searching from the end of the zlib stream finds nothing when the rest is zeros, and also
        // when there is no rest.
        EXPECT_EQ(field.find_first_not_of('\0', zlibEnd), std::string::npos) << n << ": zero bytes after the stream";
        // Noise deflates into several pieces, and the doubling growth leaves
        // room after the last.
        if (c.noise) {
            EXPECT_GT(field.size(), zlibEnd);
        }

        out.WriteInteger(0x55555555);  // bytes after the sub-stream stay unread
        out.SetPosition(0);
        // The console keeps the text of earlier rounds, so only what is added after this point is
        // compared.
        const size_t logged = std::string(log.Text()).size();
        CStream* back = ZDecompressStream(&out);
        ASSERT_NE(back, nullptr) << n;
        EXPECT_EQ(std::string(log.Text()).substr(logged),
                  "ZDecompressStream " + std::to_string(length) + "\nDone ZDecompressStream\n");
        EXPECT_EQ(back->GetPosition(), 0);
        ASSERT_EQ(back->GetSize(), static_cast<int32_t>(n));
        EXPECT_EQ(Bytes(*back, n), data);
        // The position must land behind the whole field, zero bytes included, and not where zlib
        // stopped; otherwise the marker read next would come out wrong.
        EXPECT_EQ(out.GetPosition(), int64_t(length) + 4);
        EXPECT_EQ(out.ReadInteger(), 0x55555555);
        delete back;
        delete source;
    }
    DebugConsole.obj = saved;
}

TEST(MemoryStream, BadCompressedDataGivesNull)
{
    CStream good(0);
    CStream* payload = ReadingStream(std::string(1000, 'q'));
    good.WriteCompressed(payload);
    delete payload;
    // Taken up to the position, so spare room in the buffer does not get into the test data.
    const std::string whole(static_cast<const char*>(good.GetMemory()), good.GetPosition());

    const std::string cases[] = {
        LengthField(8) + "notzlib!",
        whole.substr(0, whole.size() - 6),                   // cut short, length field larger than the data
        LengthField(0),                                     // nothing to inflate
        std::string("\x01", 1),                             // no length field at all
    };
    for (const std::string& bytes : cases) {
        CStream* s = ReadingStream(bytes);
        EXPECT_EQ(ZDecompressStream(s), nullptr);
        // Even after a failure the position must not lie beyond the data.
        EXPECT_LE(s->GetPosition(), s->GetSize());
        delete s;
    }
    std::string bigLength = whole;
    const uint32_t huge = 0x7FFFFFFF;
    // Only the length is overstated and the zlib data is complete, so this succeeds where the
    // shortened data above fails.
    memcpy(bigLength.data(), &huge, 4);
    CStream* s = ReadingStream(bigLength);
    CStream* back = ZDecompressStream(s);
    ASSERT_NE(back, nullptr) << "an overstated length inflates what is there";
    EXPECT_EQ(back->GetSize(), 1000);
    delete back;
    delete s;
}

TEST(MemoryStream, DescrambleIsAPermutationFixingZero)
{
    for (int32_t seed : {0, 1, 249, 250, 123456, 0x7FFFFFFF}) {
        CStream s(0);
        std::string all;
        for (int v = 0; v < 256; ++v) all += static_cast<char>(v);
        s.WriteBuffer("keep", 4);
        s.WriteBuffer(all.data(), 256);
        // A start of 4 leaves "keep" alone, and a count of 0 runs to the end. The bytes hold 0 to
        // 255 in order, so p[4 + v] is what the table gives for v.
        s.Descramble(seed, 4, 0);
        const auto* p = static_cast<const uint8_t*>(s.GetMemory());
        EXPECT_EQ(Bytes(s, 4), "keep");
        EXPECT_EQ(p[4], 0);
        std::vector<int> seen(256, 0);
        // Counting each result once proves that no two byte values share an output, so the mapping
        // can be undone.
        for (int v = 0; v < 256; ++v) ++seen[p[4 + v]];
        for (int v = 0; v < 256; ++v) EXPECT_EQ(seen[v], 1) << "seed " << seed << " value " << v;

        CStream part(0);
        part.WriteBuffer(all.data(), 256);
        // Start 10 and count 3 change offsets 10 to 12 only. The comparison with p shows that the
        // table depends on the seed and not on the range.
        part.Descramble(seed, 10, 3);
        const auto* q = static_cast<const uint8_t*>(part.GetMemory());
        for (int v = 0; v < 256; ++v) {
            if (v >= 10 && v < 13) EXPECT_EQ(q[v], p[4 + v]) << "same table, seed " << seed;
            else EXPECT_EQ(q[v], v) << "outside the range, seed " << seed;
        }
    }
    CStream a(0), b(0);
    std::string bytes;
    for (int v = 0; v < 256; ++v) bytes += static_cast<char>(v);
    a.WriteBuffer(bytes.data(), 256);
    b.WriteBuffer(bytes.data(), 256);
    a.Descramble(7, 0, 0);
    b.Descramble(8, 0, 0);
    EXPECT_NE(Bytes(a, 256), Bytes(b, 256)) << "the seed chooses the table";
    // Rules out a table that maps each byte to itself, which would pass the permutation check.
    EXPECT_NE(Bytes(a, 256), bytes);
}

TEST_F(MemoryStreamFiles, LoadsFromTheSaveAreaThenTheBundle)
{
    CStream s(0);
    // Set before any loading to show that loads replace the content but keep the position.
    s.SetPosition(3);
    s.LoadFromFile("Data File.bin", 0);
    EXPECT_EQ(s.GetSize(), 0) << "in neither place";

    Put(game + "data_file.bin", "HDRbundle");
    // The second argument skips leading bytes: 9 in the file less the 3 of "HDR" leaves 6.
    s.LoadFromFile("Data File.bin", 3);
    EXPECT_EQ(s.GetSize(), 6);
    EXPECT_EQ(Bytes(s, 6), "bundle");
    EXPECT_EQ(s.GetPosition(), 3) << "the position is left as it was";

    // The bundle copy is still there, so getting "saved!" shows that the save area is tried first.
    Put(save + "Data File.bin", "HDRsaved!");
    s.LoadFromFile("Data File.bin", 3);
    EXPECT_EQ(Bytes(s, s.GetSize()), "saved!");
    s.LoadFromFile("Data File.bin", 50);
    EXPECT_EQ(s.GetSize(), 0) << "skipping more than the file holds";
}
