// The buffer table and the buffer_* built-ins, called through the registry
// with value arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "buffer_test_support.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_graphics_links.h"
#include "value/buffer/buffer_table.h"
#include "foundation/memory_manager.h"
#include "foundation/io/io_test_env.h"
#include "value/rvalue_array.h"

namespace {

// The message line of an error report ("" for none), and whether it was fatal.
std::string MessageOf(const std::string& report)
{
    // The message follows the first run of three line ends and stops at the next line end. A
    // report without that run, the empty one included, is returned unchanged, so a comparison with
    // an expected message then fails with the full text on show.
    size_t at = report.find("\n\n\n");
    if (at == std::string::npos) return report;
    at += 3;
    return report.substr(at, report.find('\n', at) - at);
}

// Tells the two kinds of report apart by their text. The argument checks of buffer_create are
// fatal, while those of the vertex buffer and compression built-ins are not.
bool Fatal(const std::string& report) { return report.find("FATAL ERROR") != std::string::npos; }

RValue Str(const char* text) { return MakeString(text); }

// Calls a built-in, keeping the error it reported.
struct Call {
    // A string result is still owned by whoever made the call; RunText releases it after copying
    // the text.
    RValue result;
    std::string report;
};

// Runs the built-in inside the capture and hands back both result and report without judging them.
// Tests use it directly when they expect an error or a result that is not a real number; RunReal
// and RunText build on it for calls that must succeed.
Call Invoke(const char* name, std::vector<RValue> args)
{
    ErrorCapture capture;
    Call c{MakeKind(KIND_UNDEFINED), ""};
    c.report = capture.Run([&] { c.result = CallBuiltin(name, args); });
    return c;
}

// For calls that must succeed with a real number. The kind is checked as well as the value, so a
// built-in that answers with an int32 or a bool, such as buffer_read of a U16 or buffer_exists,
// has to go through Invoke.
double RunReal(const char* name, std::vector<RValue> args)
{
    Call c = Invoke(name, std::move(args));
    EXPECT_EQ(c.report, "") << name;
    EXPECT_EQ(RValue_Kind(c.result), KIND_REAL) << name;
    return c.result.val;
}

std::string RunText(const char* name, std::vector<RValue> args)
{
    Call c = Invoke(name, std::move(args));
    EXPECT_EQ(c.report, "") << name;
    // The text is copied before the release below, which may free it. A result of another kind
    // becomes a marker text, so the failed comparison says what went wrong.
    std::string s = RValue_Kind(c.result) == KIND_STRING ? TextOf(c.result) : "<not a string>";
    Release(c.result);
    return s;
}

// The order matters: entry i is compared with the function registered i places after
// buffer_create. A built-in added or moved in the registration has to be added or moved here, and
// in the argument counts below, at the same place.
const char* const kBufferBuiltins[] = {
    "buffer_create",        "buffer_delete",
    "buffer_write",         "buffer_read",
    "buffer_poke",          "buffer_peek",
    "buffer_seek",          "buffer_save",
    "buffer_save_ext",      "buffer_load",
    "buffer_load_ext",      "buffer_load_partial",
    "buffer_save_async",    "buffer_load_async",
    "buffer_async_group_begin", "buffer_async_group_end",
    "buffer_async_group_option", "buffer_copy",
    "buffer_exists",        "buffer_get_type",
    "buffer_get_alignment", "buffer_fill",
    "buffer_get_size",      "buffer_tell",
    "buffer_resize",        "buffer_md5",
    "buffer_sha1",          "buffer_base64_encode",
    "buffer_base64_decode", "buffer_base64_decode_ext",
    "buffer_sizeof",        "buffer_get_address",
    "buffer_get_surface",   "buffer_set_surface",
    "buffer_create_from_vertex_buffer", "buffer_create_from_vertex_buffer_ext",
    "buffer_copy_from_vertex_buffer",   "buffer_compress",
    "buffer_decompress",
};
// Runs parallel to the names above: entry 2 is 3 for buffer_write, and entry 15 is 0 for
// buffer_async_group_end.
const int kBufferArgCounts[] = {3, 1, 3, 2, 4, 3, 3, 2, 4, 1, 3, 5, 4, 4, 1, 0, 2, 5, 1, 1,
                                1, 5, 1, 1, 2, 3, 3, 3, 1, 3, 1, 1, 5, 5, 3, 5, 5, 3, 1};

}  // namespace

TEST(BufferBuiltinRegistry, RegisteredInOrderWithFlagZero)
{
    EnsureBufferFunctions();
    // These two checks tie both tables to the loop bound of 39, so a table that grows or shrinks
    // alone stops the build instead of shifting the comparison.
    static_assert(sizeof(kBufferBuiltins) / sizeof(kBufferBuiltins[0]) == 39);
    static_assert(sizeof(kBufferArgCounts) / sizeof(kBufferArgCounts[0]) == 39);
    // Other functions may be registered before these, so positions are counted from wherever
    // buffer_create was found.
    int first = -1;
    ASSERT_TRUE(Function_Find("buffer_create", &first));
    for (int i = 0; i < 39; ++i) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        // -5 and 9 are values that no entry expects, so an output that Function_GetInfo leaves
        // unwritten is noticed.
        int argc = -5;
        uint8_t flag = 9;
        Function_GetInfo(first + i, &name, &routine, &argc, &flag);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, kBufferBuiltins[i]);
        EXPECT_EQ(argc, kBufferArgCounts[i]) << kBufferBuiltins[i];
        EXPECT_EQ(flag, 0) << kBufferBuiltins[i];
        EXPECT_NE(routine, nullptr);
    }
}

// Adds nothing to its base but a name for the tests. Several of them rely on an empty table at the
// start, where the first buffer made gets index 0.
class BufferBuiltins : public BufferTableTest {};

TEST_F(BufferBuiltins, TableGrowsAndReusesSlots)
{
    // Indices are handed out in order from 0, and these 32 just fill the table. The next one
    // doubles the capacity to 64 and gets index 32.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(NewBuffer(4, eBuffer_Fixed, 1), i);
    EXPECT_EQ(g_BufferCapacity, 32);
    EXPECT_EQ(NewBuffer(4, eBuffer_Fixed, 1), 32);
    EXPECT_EQ(g_BufferCapacity, 64);
    Buffer_Destroy(5);
    EXPECT_EQ(Buffer_Get(5), nullptr);
    // The slot freed by the delete is used again before the unused ones behind it, so an old index
    // can come to mean a new buffer.
    EXPECT_EQ(NewBuffer(4, eBuffer_Grow, 1), 5);
    // With a capacity of 64 the last valid index is 63. Indices just outside either end give null
    // rather than reading past the table.
    EXPECT_EQ(Buffer_Get(64), nullptr);
    EXPECT_EQ(Buffer_Get(-1), nullptr);
    // A claimed slot is not a buffer yet.
    int32_t claimed = Buffer_AllocSlot();
    // Claiming and storing are two steps. Between them the slot is taken but Buffer_Get still
    // gives null, so code that claims a slot must either store a buffer or store null to give it
    // back.
    EXPECT_EQ(Buffer_Get(claimed), nullptr);
    Buffer_Store(claimed, new Buffer_Standard(2, eBuffer_Fixed, 1));
    EXPECT_NE(Buffer_Get(claimed), nullptr);
    Buffer_DeleteAll();
    EXPECT_EQ(Buffer_Get(0), nullptr);
    // Deleting all buffers empties the slots but keeps the table at the size it had grown to.
    EXPECT_EQ(g_BufferCapacity, 64);
}

TEST_F(BufferBuiltins, CreateChecksItsArguments)
{
    struct Case {
        std::vector<double> args;
        const char* message;
    };
    // Each row breaks one argument: size first, then alignment, then type. For the alignment, 0
    // and 1025 are refused, one value below 1 and one above 1024.
    const Case cases[] = {
        {{0, eBuffer_Grow, 1}, "buffer_create: Illegal size 0"},
        {{-3, eBuffer_Grow, 1}, "buffer_create: Illegal size -3"},
        {{8, eBuffer_Grow, 1025}, "buffer_create: Illegal alignment size 1025"},
        {{8, eBuffer_Grow, 0}, "buffer_create: Illegal alignment size 0"},
        {{8, eBuffer_Network, 1},
         "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
    };
    for (const Case& c : cases) {
        Call call = Invoke("buffer_create", {R(c.args[0]), R(c.args[1]), R(c.args[2])});
        EXPECT_EQ(MessageOf(call.report), c.message);
        EXPECT_TRUE(Fatal(call.report));
        EXPECT_EQ(call.result.val, -1.0);
    }
    // The refused type left its claimed slot empty.
    EXPECT_EQ(RunReal("buffer_create", {R(8), R(eBuffer_Wrap), R(8)}), 0.0);
    EXPECT_EQ(RunReal("buffer_get_type", {R(0)}), eBuffer_Wrap);
    EXPECT_EQ(RunReal("buffer_get_alignment", {R(0)}), 8.0);
    EXPECT_EQ(RunReal("buffer_get_size", {R(0)}), 8.0);
    // Index 1 follows the wrap buffer at 0, so none of the five refused calls used up a slot.
    EXPECT_EQ(RunReal("buffer_create", {R(1), R(eBuffer_Fast), R(1)}), 1.0);
}

TEST_F(BufferBuiltins, DeleteAndExists)
{
    int32_t b = NewBuffer(4, eBuffer_Fixed, 1);
    // Deleting an index that has no buffer is silently ignored, unlike most built-ins here, which
    // report an illegal index.
    EXPECT_EQ(Invoke("buffer_delete", {R(99)}).report, "");
    EXPECT_EQ(Invoke("buffer_delete", {R(-1)}).report, "");
    // Set by hand to act as two users of the buffer. While the count is not 0 the delete is
    // refused and the buffer stays; it goes back to 0 below so that the delete at the end can
    // succeed.
    Buffer_Get(b)->m_Users = 2;
    Call inUse = Invoke("buffer_delete", {R(b)});
    EXPECT_EQ(MessageOf(inUse.report), "Cannot delete buffer, it's in use by 2 others");
    EXPECT_NE(Buffer_Get(b), nullptr);
    Buffer_Get(b)->m_Users = 0;

    Call exists = Invoke("buffer_exists", {MakeInt64(b)});
    EXPECT_EQ(RValue_Kind(exists.result), KIND_BOOL);
    EXPECT_EQ(exists.result.val, 1.0);
    // MakeBool(false) counts as index 0, which is this buffer because it is the first one made in
    // the table.
    for (RValue arg : {MakeInt32(b), MakeBool(false), R(b)}) {
        EXPECT_EQ(Invoke("buffer_exists", {arg}).result.val, 1.0);
    }
    RValue array = MakeKind(KIND_UNDEFINED);
    RValue one = R(b);
    // Storing into an undefined value turns it into an array. An array holding a valid index is
    // still not an index, so the answer is false, without an error.
    RValue_SetIndexed(&array, &one, 0);
    Call onArray = Invoke("buffer_exists", {array});
    EXPECT_EQ(onArray.report, "");
    EXPECT_EQ(RValue_Kind(onArray.result), KIND_BOOL);
    EXPECT_EQ(onArray.result.val, 0.0);
    // The type and alignment queries answer -1 without a report, both for a value that is no
    // number and for an index without a buffer.
    EXPECT_EQ(RunReal("buffer_get_type", {MakeKind(KIND_UNDEFINED)}), -1.0);
    EXPECT_EQ(RunReal("buffer_get_alignment", {R(77)}), -1.0);

    EXPECT_EQ(Invoke("buffer_delete", {R(b)}).report, "");
    EXPECT_EQ(Invoke("buffer_exists", {R(b)}).result.val, 0.0);
}

TEST_F(BufferBuiltins, WriteReadPeekPokeSeek)
{
    int32_t b = NewBuffer(8, eBuffer_Fixed, 4);
    // This type cannot be written. The refusal leaves the position at 0, as the positions that
    // follow show.
    EXPECT_EQ(RunReal("buffer_write", {R(b), R(eBuffer_F16), R(1)}), -1.0);
    EXPECT_EQ(RunReal("buffer_write", {R(b), R(eBuffer_U8), R(5)}), 0.0);
    // The U8 left the position at 1. Alignment 4 moves it to 4, and the two bytes end at 6, which
    // is what buffer_tell gives.
    EXPECT_EQ(RunReal("buffer_write", {R(b), R(eBuffer_U16), R(0xABCD)}), 0.0);
    EXPECT_EQ(RunReal("buffer_tell", {R(b)}), 6.0);
    // Aligned to 8, at the end: no room, the position stays aligned.
    EXPECT_EQ(RunReal("buffer_write", {R(b), R(eBuffer_U32), R(1)}), -2.0);
    EXPECT_EQ(RunReal("buffer_tell", {R(b)}), 8.0);
    EXPECT_EQ(RunReal("buffer_seek", {R(b), R(eBuffer_SeekStart), R(4)}), 4.0);
    // The seek went back to 4, where the U16 was placed. Small integers are read as int32, not as
    // real numbers, hence v32.
    Call u16 = Invoke("buffer_read", {R(b), R(eBuffer_U16)});
    EXPECT_EQ(u16.report, "");
    EXPECT_EQ(RValue_Kind(u16.result), KIND_INT32);
    EXPECT_EQ(u16.result.v32, 0xABCD);

    // The position is 6, which aligns to 8, the end of the buffer, so there is no room for eight
    // bytes. The error comes with a real 0 as the result.
    Call outside = Invoke("buffer_read", {R(b), R(eBuffer_F64)});
    EXPECT_EQ(MessageOf(outside.report), "Attempting to read from outside the buffer, returning 0");
    EXPECT_EQ(RValue_Kind(outside.result), KIND_REAL);
    EXPECT_EQ(outside.result.val, 0.0);

    Call text = Invoke("buffer_write", {R(b), R(eBuffer_Text), Str("x")});
    EXPECT_EQ(text.result.val, -2.0);

    // Poke and peek use the offset they are given. The -2 is stored as the byte 0xFE, and the
    // signed type must bring it back as -2 rather than 254.
    Invoke("buffer_poke", {R(b), R(0), R(eBuffer_S8), R(-2)});
    Call peek = Invoke("buffer_peek", {R(b), R(0), R(eBuffer_S8)});
    EXPECT_EQ(RValue_Kind(peek.result), KIND_INT32);
    EXPECT_EQ(peek.result.v32, -2);
    // Four bytes from offset 7 would reach offset 10 in a buffer of 8, and the result is undefined
    // rather than 0.
    Call nothing = Invoke("buffer_peek", {R(b), R(7), R(eBuffer_U32)});
    EXPECT_EQ(RValue_Kind(nothing.result), KIND_UNDEFINED);
    // A string cannot be peeked: the result is a real 0 whatever the bytes are.
    Call string = Invoke("buffer_peek", {R(b), R(0), R(eBuffer_String)});
    EXPECT_EQ(RValue_Kind(string.result), KIND_REAL);
    EXPECT_EQ(string.result.val, 0.0);

    int32_t fast = NewBuffer(2, eBuffer_Fast, 1);
    // A fast buffer answers a peek outside its bytes with a real number, where the fixed buffer
    // above gave undefined.
    Call fastPeek = Invoke("buffer_peek", {R(fast), R(9), R(eBuffer_U8)});
    EXPECT_EQ(RValue_Kind(fastPeek.result), KIND_REAL);
    // Four bytes do not fit into two. A fast buffer reports this as -4, while the fixed buffer
    // above used -2.
    EXPECT_EQ(RunReal("buffer_write", {R(fast), R(eBuffer_S32), R(1)}), -4.0);

    // Bad indices: the message and the documented result.
    struct Case {
        const char* name;
        std::vector<RValue> args;
        // False where only the message is checked, because no real result is expected from that
        // built-in after a bad index.
        bool realResult;
        double result;
    };
    std::vector<Case> cases;
    cases.push_back({"buffer_write", {R(40), R(eBuffer_U8), R(1)}, true, -1.0});
    cases.push_back({"buffer_read", {R(40), R(eBuffer_U8)}, true, 0.0});
    cases.push_back({"buffer_seek", {R(40), R(0), R(0)}, true, -1.0});
    cases.push_back({"buffer_get_size", {R(40)}, true, -1.0});
    cases.push_back({"buffer_tell", {R(40)}, true, -1.0});
    cases.push_back({"buffer_save", {R(40), Str("x.bin")}, true, 0.0});
    cases.push_back({"buffer_peek", {R(40), R(0), R(eBuffer_U8)}, false, 0});
    cases.push_back({"buffer_poke", {R(40), R(0), R(eBuffer_U8), R(1)}, false, 0});
    cases.push_back({"buffer_fill", {R(40), R(0), R(eBuffer_U8), R(1), R(1)}, false, 0});
    cases.push_back({"buffer_resize", {R(40), R(9)}, false, 0});
    cases.push_back({"buffer_md5", {R(40), R(0), R(-1)}, false, 0});
    cases.push_back({"buffer_get_address", {R(40)}, false, 0});
    for (Case& c : cases) {
        Call call = Invoke(c.name, c.args);
        EXPECT_EQ(MessageOf(call.report), "Illegal Buffer Index 40") << c.name;
        if (c.realResult) {
            EXPECT_EQ(RValue_Kind(call.result), KIND_REAL) << c.name;
            EXPECT_EQ(call.result.val, c.result) << c.name;
        }
    }
}

TEST_F(BufferBuiltins, CopyFillResizeAndAddress)
{
    int32_t src = NewBuffer(4, eBuffer_Fixed, 1);
    int32_t dst = NewBuffer(4, eBuffer_Grow, 1);
    memcpy(Buffer_Get(src)->m_pData, "wxyz", 4);
    const std::pair<std::vector<double>, const char*> errors[] = {
        {{9, 0, 4, double(dst), 0}, "Illegal Source Buffer Index 9"},
        {{double(src), 0, 4, 9, 0}, "Illegal Destination Buffer Index 9"},
        {{double(src), 0, 4, double(src), 0}, "Source and Destination buffers can't be the same"},
    };
    for (const auto& [a, message] : errors) {
        Call c = Invoke("buffer_copy", {R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4])});
        EXPECT_EQ(MessageOf(c.report), message);
        // A refused copy returns 0, just as a successful one does, so only the message tells them
        // apart.
        EXPECT_EQ(c.result.val, 0.0);
    }
    // Three bytes from offset 1 are "xyz". Placed at offset 3 they end at 6, so the grow buffer
    // goes from 4 to exactly 6 bytes.
    EXPECT_EQ(RunReal("buffer_copy", {R(src), R(1), R(3), R(dst), R(3)}), 0.0);
    EXPECT_EQ(Buffer_Get(dst)->m_Size, 6);
    EXPECT_EQ(BytesOf(Buffer_Get(dst), 3, 3), "xyz");

    // The arguments after the buffer are offset, type, value and size: two bytes from offset 1
    // become 'q', which turns "wxyz" into "wqqz".
    Invoke("buffer_fill", {R(src), R(1), R(eBuffer_U8), R('q'), R(2)});
    EXPECT_EQ(BytesOf(Buffer_Get(src), 0, 4), "wqqz");
    Invoke("buffer_resize", {R(src), R(2)});
    EXPECT_EQ(RunReal("buffer_get_size", {R(src)}), 2.0);

    Call address = Invoke("buffer_get_address", {R(src)});
    EXPECT_EQ(RValue_Kind(address.result), KIND_PTR);
    // The address is that of the live storage and not of a copy. It is compared after the resize,
    // with the pointer the buffer holds now.
    EXPECT_EQ(address.result.ptr, Buffer_Get(src)->m_pData);

    // Strings and text have no fixed size and give 0, and so do the numbers 0 and 14, which are
    // not types.
    const std::pair<int, double> sizes[] = {{eBuffer_U8, 1},  {eBuffer_S8, 1},   {eBuffer_U16, 2},  {eBuffer_S16, 2},
                                            {eBuffer_U32, 4}, {eBuffer_S32, 4},  {eBuffer_F16, 2},  {eBuffer_F32, 4},
                                            {eBuffer_F64, 8}, {eBuffer_Bool, 1}, {eBuffer_String, 0}, {eBuffer_U64, 8},
                                            {eBuffer_Text, 0}, {0, 0},           {14, 0}};
    for (auto [type, size] : sizes) EXPECT_EQ(RunReal("buffer_sizeof", {R(type)}), size) << type;
}

TEST_F(BufferBuiltins, DigestsBase64AndCompression)
{
    int32_t b = NewBuffer(3, eBuffer_Fixed, 1);
    memcpy(Buffer_Get(b)->m_pData, "abc", 3);
    // A size of -1 means up to the end, so it covers the same three bytes as the explicit 3 in the
    // next check. Both digests are the well-known ones for "abc".
    EXPECT_EQ(RunText("buffer_md5", {R(b), R(0), R(-1)}), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(RunText("buffer_sha1", {R(b), R(0), R(3)}), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(RunText("buffer_base64_encode", {R(b), R(0), R(-1)}), "YWJj");

    // Decoding gives a grow buffer holding exactly the decoded bytes.
    double decoded = RunReal("buffer_base64_decode", {Str("YWJjZA==")});
    ASSERT_GE(decoded, 0.0);
    IBuffer* d = Buffer_Get(static_cast<int32_t>(decoded));
    EXPECT_EQ(d->m_Type, static_cast<uint32_t>(eBuffer_Grow));
    EXPECT_EQ(d->m_Alignment, 1);
    EXPECT_EQ(d->m_Size, 4);
    EXPECT_EQ(BytesOf(d, 0, 4), "abcd");
    // "Wg==" is the single byte 'Z'. It goes to offset 2, and the two bytes before it stay.
    Invoke("buffer_base64_decode_ext", {R(b), Str("Wg=="), R(2)});
    EXPECT_EQ(BytesOf(Buffer_Get(b), 0, 3), "abZ");

    int32_t big = NewBuffer(1000, eBuffer_Fixed, 1);
    memset(Buffer_Get(big)->m_pData, 'k', 1000);
    // A thousand equal bytes pack very well, so a size under 100 shows that the data was
    // compressed. The exact size is left open because it depends on the compressor.
    double packed = RunReal("buffer_compress", {R(big), R(0), R(-1)});
    ASSERT_GE(packed, 0.0);
    IBuffer* p = Buffer_Get(static_cast<int32_t>(packed));
    EXPECT_EQ(p->m_Type, static_cast<uint32_t>(eBuffer_Fixed));
    EXPECT_LT(p->m_Size, 100);
    double unpacked = RunReal("buffer_decompress", {R(packed)});
    ASSERT_GE(unpacked, 0.0);
    IBuffer* u = Buffer_Get(static_cast<int32_t>(unpacked));
    EXPECT_EQ(u->m_Size, 1000);
    EXPECT_EQ(BytesOf(u, 0, 1000), std::string(1000, 'k'));

    // Not zlib data: -1 without an error report.
    Console_SetQuiet(true);
    // The buffer now holds "abZ", which is not a zlib stream. RunReal also checks that no error
    // was reported.
    EXPECT_EQ(RunReal("buffer_decompress", {R(b)}), -1.0);
    for (const char* name : {"buffer_compress", "buffer_decompress"}) {
        Call c = Invoke(name, {R(50), R(0), R(-1)});
        // Both built-ins give the same message, with the name buffer_compress in it, so the text
        // is the same for the two names in the loop.
        EXPECT_EQ(MessageOf(c.report), "Error in buffer_compress(): Illegal Buffer Index") << name;
        EXPECT_FALSE(Fatal(c.report));
        EXPECT_EQ(c.result.val, -1.0);
    }
}

class BufferBuiltinFiles : public IoTestEnv {
protected:
    void TearDown() override
    {
        Buffer_DeleteAll();
        IoTestEnv::TearDown();
    }
};

TEST_F(BufferBuiltinFiles, SaveAndLoad)
{
    int32_t b = NewBuffer(6, eBuffer_Fixed, 1);
    memcpy(Buffer_Get(b)->m_pData, "abcdef", 6);
    // The test does not create the "out" directory itself, so the save has to make it.
    EXPECT_EQ(RunReal("buffer_save", {R(b), Str("out/whole.bin")}), 0.0);
    EXPECT_EQ(Get(save + "out/whole.bin"), "abcdef");
    // Offset 2 and size 3 select "cde" from "abcdef".
    Invoke("buffer_save_ext", {R(b), Str("part.bin"), R(2), R(3)});
    EXPECT_EQ(Get(save + "part.bin"), "cde");

    double loaded = RunReal("buffer_load", {Str("out/whole.bin")});
    ASSERT_GE(loaded, 0.0);
    IBuffer* l = Buffer_Get(static_cast<int32_t>(loaded));
    EXPECT_EQ(l->m_Type, static_cast<uint32_t>(eBuffer_Grow));
    EXPECT_EQ(BytesOf(l, 0, l->m_Size), "abcdef");
    EXPECT_EQ(l->m_Position, 0);

    // The file holds "cde", but from offset 4 a fixed buffer of 6 bytes has room for two. Only
    // "cd" is stored, and "abcdef" becomes "abcdcd".
    Invoke("buffer_load_ext", {R(b), Str("part.bin"), R(4)});
    EXPECT_EQ(BytesOf(Buffer_Get(b), 0, 6), "abcdcd");
    // The numbers are the offset in the file, the length and the offset in the buffer: byte 4 of
    // "abcdef" is 'e', and it replaces the first byte.
    Invoke("buffer_load_partial", {R(b), Str("out/whole.bin"), R(4), R(1), R(0)});
    EXPECT_EQ(BytesOf(Buffer_Get(b), 0, 6), "ebcdcd");

    // Claiming a slot shows which index comes next, and storing null gives it back, so the failed
    // load below would use the same one.
    int32_t next = Buffer_AllocSlot();  // the slot a failed load would use
    Buffer_Store(next, nullptr);
    Call missing = Invoke("buffer_load", {Str("missing.bin")});
    EXPECT_EQ(MessageOf(missing.report), "Cannot load buffer file missing.bin");
    EXPECT_EQ(missing.result.val, -1.0);
    EXPECT_EQ(Buffer_Get(next), nullptr);
}

namespace {

struct FakeVertexBuffer {
    std::vector<uint8_t> data;
    int32_t count;
    bool frozen;
    int32_t format;
};
// The link functions below capture nothing, so they reach the vertex buffers through this global.
std::vector<FakeVertexBuffer> g_vertexBuffers;

void InstallVertexBuffers()
{
    g_BufferGraphicsLinks.getVertexBuffer = [](int32_t index, BufferVertexSource* out) {
        // False means that there is no vertex buffer at this index; the built-ins turn it into
        // their own error message.
        if (index < 0 || index >= static_cast<int32_t>(g_vertexBuffers.size())) return false;
        const FakeVertexBuffer& v = g_vertexBuffers[static_cast<size_t>(index)];
        *out = {v.data.data(), v.count, v.frozen, v.format};
        return true;
    };
    // Only format 1 is known, with 4 bytes per vertex. Every other number gives -1, which leads to
    // the "vertex format is invalid" errors.
    g_BufferGraphicsLinks.vertexFormatSize = [](int32_t format) { return format == 1 ? 4 : -1; };
}

}  // namespace

TEST_F(BufferBuiltins, VertexBufferConversions)
{
    // Without a graphics device no vertex buffer exists.
    g_BufferGraphicsLinks = {};
    Call none = Invoke("buffer_create_from_vertex_buffer", {R(0), R(eBuffer_Fixed), R(1)});
    EXPECT_EQ(MessageOf(none.report), "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.");
    EXPECT_FALSE(Fatal(none.report));
    EXPECT_EQ(none.result.val, -1.0);

    g_vertexBuffers = {
        {{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}, 3, false, 1},  // 0: three 4-byte vertices
        {{1, 1, 1, 1}, 1, true, 1},                          // 1: frozen
        {{}, 0, false, 1},                                   // 2: empty
        {{1, 1, 1, 1}, 1, false, -1},                        // 3: no format
        {{1, 1, 1, 1}, 1, false, 7},                         // 4: unknown format
    };
    InstallVertexBuffers();

    // Three vertices of 4 bytes make 12 bytes. Byte 4 is the first one of the second vertex, hence
    // the value 2.
    double made = RunReal("buffer_create_from_vertex_buffer", {R(0), R(eBuffer_Grow), R(1)});
    ASSERT_GE(made, 0.0);
    IBuffer* m = Buffer_Get(static_cast<int32_t>(made));
    EXPECT_EQ(m->m_Size, 12);
    EXPECT_EQ(m->m_Type, static_cast<uint32_t>(eBuffer_Grow));
    EXPECT_EQ(m->m_pData[4], 2);

    // The last two arguments are the first vertex and the count. From vertex 1 only two of the
    // five asked for are left, so 8 bytes are copied, starting with the 2s.
    double part = RunReal("buffer_create_from_vertex_buffer_ext", {R(0), R(eBuffer_Fixed), R(1), R(1), R(5)});
    ASSERT_GE(part, 0.0);
    IBuffer* pb = Buffer_Get(static_cast<int32_t>(part));
    EXPECT_EQ(pb->m_Size, 8);  // the count is cut to the vertices left
    EXPECT_EQ(pb->m_pData[0], 2);
    EXPECT_EQ(pb->m_pData[4], 3);

    struct Case {
        const char* name;
        std::vector<double> args;
        const char* message;
    };
    // The two bad formats differ: a vertex buffer with format -1 has none and is reported as
    // empty, while format 7 is set but has no known size and is reported as invalid.
    const Case cases[] = {
        {"buffer_create_from_vertex_buffer", {1, 0, 1}, "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer."},
        {"buffer_create_from_vertex_buffer", {2, 0, 1}, "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer", {3, 0, 1}, "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer", {0, 0, 2000}, "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer", {4, 0, 1}, "buffer_create_from_vertex_buffer: vertex format is invalid."},
        {"buffer_create_from_vertex_buffer_ext", {9, 0, 1, 0, 1}, "buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist."},
        {"buffer_create_from_vertex_buffer_ext", {0, 0, 0, 0, 1}, "buffer_create_from_vertex_buffer_ext: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer_ext", {0, 0, 1, 0, 0}, "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
        {"buffer_create_from_vertex_buffer_ext", {0, 0, 1, 3, 1}, "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"buffer_create_from_vertex_buffer_ext", {4, 0, 1, 0, 1}, "buffer_create_from_vertex_buffer_ext: vertex format is invalid."},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(R(a));
        Call call = Invoke(c.name, args);
        EXPECT_EQ(MessageOf(call.report), c.message);
        EXPECT_FALSE(Fatal(call.report)) << c.message;
        EXPECT_EQ(call.result.val, -1.0) << c.message;
    }

    // Copies go to the destination's offset with its own growth and wrap.
    int32_t dst = NewBuffer(6, eBuffer_Wrap, 1);
    // Vertices 1 and 2 are the bytes 2222 3333. From offset 4 of 6 the first two land at 4 and 5,
    // the next two wrap to 0 and 1, and the 3s fill 2 to 5, overwriting the 2s at the end. That
    // leaves 02 02 03 03 03 03.
    Invoke("buffer_copy_from_vertex_buffer", {R(0), R(1), R(2), R(dst), R(4)});
    EXPECT_EQ(BytesOf(Buffer_Get(dst), 0, 6), std::string("\x02\x02\x03\x03\x03\x03", 6));
    int32_t grow = NewBuffer(1, eBuffer_Grow, 1);
    // Only one vertex is left from 2 on, so the count of 9 becomes 1. Its four bytes at offset 2
    // make the one-byte buffer grow to 6.
    Invoke("buffer_copy_from_vertex_buffer", {R(0), R(2), R(9), R(grow), R(2)});
    EXPECT_EQ(Buffer_Get(grow)->m_Size, 6);
    EXPECT_EQ(Buffer_Get(grow)->m_pData[5], 3);

    // The names are empty because the loop below calls the same built-in for every row.
    const Case copyCases[] = {
        {"", {9, 0, 1, double(dst), 0}, "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"},
        {"", {1, 0, 1, double(dst), 0}, "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer."},
        {"", {2, 0, 1, double(dst), 0}, "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer."},
        {"", {0, 0, 0, double(dst), 0}, "buffer_copy_from_vertex_buffer: Specified number of verts invalid."},
        {"", {0, -1, 1, double(dst), 0}, "buffer_copy_from_vertex_buffer: Specified start vertex out of range."},
        {"", {4, 0, 1, double(dst), 0}, "buffer_copy_from_vertex_buffer: vertex format is invalid."},
        {"", {0, 0, 1, 55, 0}, "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
    };
    for (const Case& c : copyCases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(R(a));
        Call call = Invoke("buffer_copy_from_vertex_buffer", args);
        EXPECT_EQ(MessageOf(call.report), c.message);
        EXPECT_FALSE(Fatal(call.report));
    }
    // The links are global, so they are emptied again; otherwise later tests would still see these
    // vertex buffers.
    g_BufferGraphicsLinks = {};
}

TEST_F(BufferBuiltins, SurfacesMustExist)
{
    g_BufferGraphicsLinks = {};
    int32_t b = NewBuffer(16, eBuffer_Fixed, 1);
    for (const char* name : {"buffer_get_surface", "buffer_set_surface"}) {
        Call c = Invoke(name, {R(b), R(3), R(0), R(0), R(0)});
        EXPECT_EQ(MessageOf(c.report), "surface does not exist 3") << name;
        // Both the buffer and the surface are missing here. The message names the buffer, so its
        // index is checked first.
        Call bad = Invoke(name, {R(70), R(3), R(0), R(0), R(0)});
        EXPECT_EQ(MessageOf(bad.report), "Illegal Buffer Index 70") << name;
    }
}

// Storage the allocator refuses (a size a game chose) leaves no buffer with
// a size but no bytes: creation fails, and every operation that needed more
// room leaves the buffer as it was.
class BufferStorageRefused : public BufferTableTest {
protected:
    // The built-ins are registered before a test limits the blocks: the
    // function table's own growth must not be what is refused.
    void SetUp() override
    {
        BufferTableTest::SetUp();
        EnsureBufferFunctions();
    }
    void TearDown() override
    {
        // The limit is global. It is lifted before the base class cleans up and before the next
        // test starts, even when a failed check ended this one early.
        MemoryManagerSetBlockLimit(0);
        BufferTableTest::TearDown();
    }
};

TEST_F(BufferStorageRefused, CreationFailsAndGrowthKeepsTheBuffer)
{
    MemoryManagerSetBlockLimit(4096);
    Call made = Invoke("buffer_create", {R(100000), R(eBuffer_Grow), R(1)});
    EXPECT_EQ(MessageOf(made.report), "buffer_create: Illegal size 100000");
    EXPECT_EQ(made.result.val, -1.0);
    EXPECT_EQ(Buffer_Get(0), nullptr);  // the claimed slot is free again

    // 3000 bytes fit under the limit of 4096, but the doubled size of 6000 does not. That is what
    // makes the write below fail.
    const int32_t grow = NewBuffer(3000, eBuffer_Grow, 1);
    const int32_t fixed = NewBuffer(4, eBuffer_Fixed, 1);
    memcpy(Buffer_Get(grow)->m_pData, "abcd", 4);
    memcpy(Buffer_Get(fixed)->m_pData, "wxyz", 4);
    Call resized = Invoke("buffer_resize", {R(grow), R(100000)});
    EXPECT_EQ(MessageOf(resized.report), "buffer_resize: Illegal size 100000");
    // A write at the end, which doubles the buffer past what there is, and a
    // copy into it far out: no room, nothing written.
    Invoke("buffer_seek", {R(grow), R(eBuffer_SeekStart), R(3000)});
    // The position is at the end, so four more bytes need a larger block. Growth to 6000 is
    // refused, and the write answers -2, as it does for a full fixed buffer.
    EXPECT_EQ(RunReal("buffer_write", {R(grow), R(eBuffer_U32), R(7)}), -2.0);
    // The copy would need 50004 bytes. It returns 0 without a report, so the unchanged size and
    // bytes below are the only sign that nothing was copied.
    EXPECT_EQ(RunReal("buffer_copy", {R(fixed), R(0), R(4), R(grow), R(50000)}), 0.0);
    IBuffer* b = Buffer_Get(grow);
    EXPECT_EQ(b->m_Size, 3000);
    EXPECT_EQ(BytesOf(b, 0, 4), "abcd");

    // With the memory there again the same buffer grows.
    MemoryManagerSetBlockLimit(0);
    EXPECT_EQ(RunReal("buffer_write", {R(grow), R(eBuffer_U32), R(7)}), 0.0);
    // The write starts at 3000 and needs 3004 bytes, and the buffer doubles to 6000. The same call
    // that failed before now succeeds, so the refusal did no lasting harm.
    EXPECT_EQ(Buffer_Get(grow)->m_Size, 6000);
    EXPECT_EQ(BytesOf(Buffer_Get(grow), 0, 4), "abcd");
}

TEST_F(BufferStorageRefused, WorkingCopiesThatAreRefusedGiveNothing)
{
    const int32_t b = NewBuffer(6000, eBuffer_Fixed, 1);
    memset(Buffer_Get(b)->m_pData, 'k', 6000);
    // The last byte ends the string, so reading it out gives 5999 characters, more than the limit
    // allows in one block.
    Buffer_Get(b)->m_pData[5999] = 0;
    // Built before the limit is set, since its own 8000 characters would not fit under it. The
    // refusal then falls on the decoder's working block.
    RValue longText = Str(std::string(8000, 'A').c_str());
    MemoryManagerSetBlockLimit(4096);
    // RunText also expects no error report: a refused working copy shows only as an empty string,
    // and in the two calls below as -1.
    EXPECT_EQ(RunText("buffer_base64_encode", {R(b), R(0), R(-1)}), "");
    EXPECT_EQ(RunReal("buffer_compress", {R(b), R(0), R(-1)}), -1.0);
    EXPECT_EQ(Invoke("buffer_base64_decode", {longText}).result.val, -1.0);
    // A string longer than the limit cannot be read out: 0, and the
    // position stays.
    EXPECT_EQ(RunReal("buffer_read", {R(b), R(eBuffer_String)}), 0.0);
    EXPECT_EQ(Buffer_Get(b)->m_Position, 0);
    MemoryManagerSetBlockLimit(0);
    // The position did not move, so the same read can be repeated once there is memory, and it
    // gives the whole string.
    EXPECT_EQ(RunText("buffer_read", {R(b), R(eBuffer_String)}), std::string(5999, 'k'));
}
