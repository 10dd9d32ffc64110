// The debugger link against a test client: connection, ping, run state,
// batches, buffers, arrays, data-structure pages and edits, instances,
// objects, pixels, frame status, output and tags, quit.
#include "debugger_client.h"
#include "graphics/gl_test_fixture.h"
#include "graphics/texture_table.h"
#include "net/debugger/debug_io.h"
#include "net/debugger/debug_read_commands.h"
#include "net/debugger/vm_debug_ds_pages.h"
#include "net/profiler/profiler.h"
#include "platform/engine_state.h"
#include "runner/network_wiring.h"
#include "value/ds/builtins/ds_builtins.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_pool.h"
#include "value/ds/ds_stack.h"
#include "value/rvalue_array.h"
#include "vm/interpreter/vm_debug.h"
#include "net/debugger/debug_link.h"
#include "value/abi/error_report.h"

using namespace net_test;

namespace {

// Runs the debugger server against a test client and checks the words of each reply along with the
// global state that commands change. A test sends a command with Tell when it looks only at the
// effects, or with Read, which asks, checks the three-word header and leaves the reader at the
// data. Some tests skip the wire and call the page writers, the edit function or the output and
// tag functions directly. The link, the engine flags and the hooks are global, so set-up resets
// the link before the game starts and tear-down clears them after the client has closed.
class DebuggerLinkTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        Debug_Reset();
        NetworkWiring_Install();
        Debug_LinkInterpreter(g_VMDebugLinks);
        Debug_LinkErrorPath(g_ErrorPathLinks);
        StartGame();
        // Opened last, once the game is running. A fatal failure here keeps the test body from
        // running without a connection.
        ASSERT_TRUE(client.Open());
    }
    void TearDown() override {
        // Some tests have closed the client already, so Close has to accept a second call.
        client.Close();
        Debug_Reset();
        ProfilerFree();
        // The links and hooks outlive the fixture object. They are emptied so that later tests,
        // including those without this fixture, do not start with them set.
        g_VMDebugLinks = VMDebugLinks{};
        g_DebugRunnerHooks = DebugRunnerHooks{};
        g_ConsoleTextHook = nullptr;
        g_EngineFlags.paused = false;
        NetTest::TearDown();
    }
    // The data of a read command's reply, after its header.
    Reader Read(uint32_t command, const std::string& payload = "") {
        // The second header word counts the whole reply, header included: a ping's four words give
        // 16. The checks do not stop the test, so after a bad header the later reads fail too.
        Reader r = client.Ask(command, payload);
        EXPECT_EQ(r.U32(), kDebugMagic);
        EXPECT_EQ(r.U32(), r.s.size());
        EXPECT_EQ(r.U32(), command);
        return r;
    }
    DebugClient client;
};

TEST_F(DebuggerLinkTest, ConnectionIsReportedAndPingIsAnswered) {
    EXPECT_TRUE(log.has("Debugger connected\n"));
    EXPECT_TRUE(g_DebuggerAttached);
    const Reader r = client.Ask(kDbgPing);
    // Magic, size, the command echoed as 15, and one word of data.
    EXPECT_EQ(r.s, Words({0xBE11C0DEu, 16u, 15u, 0xFFFFFFFFu}));
    client.Close();
    EXPECT_TRUE(log.has("Debugger disconnected\n"));
    EXPECT_FALSE(g_DebuggerAttached);
}

TEST_F(DebuggerLinkTest, UnknownCommandsAreLoggedAndUnanswered) {
    for (uint32_t command : {0u, 5u, 22u, 1000u}) {
        // Cleared for each command, so the match below can come only from the one just sent.
        log.text.clear();
        client.Tell(command);
        EXPECT_TRUE(log.has("ProcessDebugPacket called with unknown command " + std::to_string(command))) << command;
    }
    EXPECT_EQ(client.Ask(kDbgPing).s.size(), 16u) << "nothing else was sent before";
}

TEST_F(DebuggerLinkTest, PauseRunAndStepSetTheRunState) {
    client.Tell(kDbgPause);
    EXPECT_TRUE(g_EngineFlags.paused);
    // Pausing sets two things, the engine's flag and the interpreter's stop request. Run has to
    // undo both.
    EXPECT_TRUE(g_DebugStepState.stopRequest);
    client.Tell(kDbgRun);
    EXPECT_FALSE(g_EngineFlags.paused);
    EXPECT_EQ(g_DebugStepState.mode, -1);
    EXPECT_FALSE(g_DebugStepState.stopRequest);
    client.Tell(kDbgPause);
    // The payload word becomes the step mode, 1 here, and the step also lifts the pause set just
    // before.
    client.Tell(kDbgStep, Bytes().U32(1).s);
    EXPECT_FALSE(g_EngineFlags.paused);
    EXPECT_EQ(g_DebugStepState.mode, 1);
    // A disconnect leaves the game running.
    client.Tell(kDbgPause);
    // The game is paused again first, as the step had already lifted the last pause and the check
    // after the close would prove nothing.
    client.Close();
    EXPECT_FALSE(g_EngineFlags.paused);
    EXPECT_EQ(g_DebugStepState.mode, -1);
}

TEST_F(DebuggerLinkTest, BatchAnswersEachCommandInTurn) {
    // The payload is the number of commands and then the commands, here two pings (15).
    Reader r = Read(kDbgBatch, Bytes().S32(2).S32(15).S32(15).s);
    // One header covers the batch. The data is the count 2, then each ping's command number and
    // its data word, with no header of their own.
    EXPECT_EQ(r.Take(r.Left()), Words({2u, 15u, 0xFFFFFFFFu, 15u, 0xFFFFFFFFu}));
}

TEST_F(DebuggerLinkTest, BuffersComeInBlocksOf1024) {
    // 2500 is no multiple of 1024, so blocks 0 and 1 are full and block 2 holds the remaining 2500
    // - 2048 = 452 bytes.
    const int32_t buffer = Buffer_Create(2500, eBuffer_Fixed, 1);
    for (int32_t i = 0; i < 2500; ++i) Buffer_Get(buffer)->m_pData[i] = static_cast<uint8_t>(i);
    struct Case {
        uint32_t block;
        // Block 5 lies past the end and is answered with the last block: offset 2048, 452 bytes.
        uint32_t offset, bytes;
    } cases[] = {{0, 0, 1024}, {2, 2048, 452}, {5, 2048, 452}};
    for (const Case& c : cases) {
        // Two pairs of buffer id and block number. The second id names no buffer, which shows that
        // an absent one does not spoil the entry before it.
        Reader r = Read(kDbgBuffers, Bytes().S32(2).S32(buffer).U32(c.block).S32(9999).U32(0).s);
        EXPECT_EQ(r.U32(), 2u);
        EXPECT_EQ(r.S32(), buffer);
        EXPECT_EQ(r.U32(), 2500u);
        EXPECT_EQ(r.U32(), eBuffer_Fixed);
        EXPECT_EQ(r.U32(), 1u);
        r.U32();  // position
        EXPECT_EQ(r.U32(), c.offset) << c.block;
        EXPECT_EQ(r.U32(), c.bytes) << c.block;
        // Taking the whole block also moves the reader to the second entry.
        const std::string bytes = r.Take(c.bytes);
        EXPECT_EQ(static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(c.offset)) << c.block;
        EXPECT_EQ(r.S32(), 9999);
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "no such buffer";
    }
}

// Arrays are read only by ids a reply handed out; rows come ten at a time.
TEST_F(DebuggerLinkTest, ArrayRowsComeInPagesOfTen) {
    RValue holder = RValue_Real(0);
    // Only column 1 is written, which makes each row two elements long. Column 0 is filled with
    // the real 0 that the checks below expect.
    for (int32_t row = 0; row < 25; ++row) {
        *Array_ElementForWrite(&holder, row * ARRAY_ROW_STRIDE + 1) = RValue_Real(row);
    }
    // Handing out the id takes a reference on the array, which stays until Debug_ForgetHandedOut.
    const uint64_t id = Debug_ArrayId(holder.pArray);
    struct Case {
        int32_t first;
        // A first row of -1 asks for the row count alone. Of 25 rows, a page from 20 has the last
        // 5, one from 0 is cut at 10, and one from 30 is empty but still echoes its start.
        uint32_t firstSent, sent;
    } cases[] = {{-1, 0, 0}, {20, 20, 5}, {0, 0, 10}, {30, 30, 0}};
    for (const Case& c : cases) {
        // A count, then for each array its 8-byte id and the first row wanted.
        Reader r = Read(kDbgArrays, Bytes().U32(2).U64(id).S32(c.first).U64(0x1234560).S32(0).s);
        EXPECT_EQ(r.U32(), 2u);
        EXPECT_EQ(r.U64(), id);
        EXPECT_EQ(r.U32(), 25u);
        EXPECT_EQ(r.U32(), c.firstSent) << c.first;
        EXPECT_EQ(r.U32(), c.sent) << c.first;
        for (uint32_t k = 0; k < c.sent; ++k) {
            EXPECT_EQ(r.U32(), 2u) << "elements in the row";
            EXPECT_EQ(r.U32(), KIND_REAL);
            EXPECT_EQ(r.F64(), 0.0);
            EXPECT_EQ(r.U32(), KIND_REAL);
            EXPECT_EQ(r.F64(), c.firstSent + k);
        }
        // An id no reply gave: nothing of it is read.
        EXPECT_EQ(r.U64(), 0x1234560u);
        // Row count, first row and rows sent are all 0, so an unknown id has the same shape as an
        // empty page.
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.U32(), 0u);
    }
    // Must come before the count is read, and the holder is freed after it, since the array has to
    // be alive for the check.
    Debug_ForgetHandedOut();
    EXPECT_EQ(holder.pArray->refCount, 1) << "the link's reference is given back";
    RValue_Free(&holder);
}

// Each element holds its own index, so a page that starts at n must begin with the value n. The
// list is reached through its pool slot from then on.
int32_t ListOf(int count) {
    int32_t index = DsListAllocSlot();
    auto* list = new CDS_List();
    DsListStoreSlot(index, list);
    for (int i = 0; i < count; ++i) {
        RValue v = RValue_Real(i);
        list->Add(&v);
    }
    return index;
}

TEST_F(DebuggerLinkTest, DataStructurePagesFollowTheirLimits) {
    struct Case {
        int size;
        int32_t start;
        int32_t count;
        // A start of -1 sends the whole list if it has at most 50 elements: 50 are sent, 51 give
        // none. With a start, a page is at most 50 long, so 120 from 60 gives 60 to 109 and 120
        // from 100 gives 20. A start past the end reports the negative difference, 5 - 7 = -2, and
        // no elements.
        int first;
    } cases[] = {{50, -1, 50, 0}, {51, -1, 0, 0}, {120, 100, 20, 100}, {120, 60, 50, 60}, {5, 7, -2, 0}};
    for (const Case& c : cases) {
        const int32_t list = ListOf(c.size);
        // One request: kind 0 (a list), its index and the first element wanted.
        Reader r = Read(kDbgDsContents, Bytes().U32(1).U32(0).U32(static_cast<uint32_t>(list)).S32(c.start).s);
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(list));
        // A start of -1 is reported back as 0.
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(c.start < 0 ? 0 : c.start));
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(c.size));
        EXPECT_EQ(r.S32(), c.count) << c.size << " from " << c.start;
        for (int32_t k = 0; k < c.count; ++k) {
            EXPECT_EQ(r.U32(), KIND_REAL);
            EXPECT_EQ(r.F64(), c.first + k);
        }
        // Nothing may follow the elements, which also covers the cases with a count of 0 or -2.
        EXPECT_EQ(r.Left(), 0u);
    }
    // No list has index 4000. The count, kind, index and start are still sent, and 0xFFFFFFFF
    // stands where the size would be.
    Reader missing = Read(kDbgDsContents, Bytes().U32(1).U32(0).U32(4000).S32(0).s);
    missing.U32();
    missing.U32();
    missing.U32();
    missing.U32();
    EXPECT_EQ(missing.U32(), 0xFFFFFFFFu);
}

TEST_F(DebuggerLinkTest, StacksGridsAndMapsPageInTheirOwnOrder) {
    IBuffer out(64, eBuffer_Grow, 1);
    // One buffer serves all pages. It is rewound each time and copied only up to the write
    // position, so bytes left by a longer page are not read.
    auto page = [&](void (*writer)(IBuffer*, int32_t, int32_t), int32_t index, int32_t start) {
        out.Seek(0, 0);
        writer(&out, index, start);
        Reader r;
        r.s.assign(reinterpret_cast<const char*>(out.m_pData), static_cast<size_t>(out.m_Position));
        return r;
    };
    const int32_t stack = DsStackCreate();
    int32_t stacks = 0;
    CDS_Stack* s = GetDsStackPool(&stacks)[stack];
    for (double v : {1.0, 2.0, 3.0}) {
        RValue value = RValue_Real(v);
        s->Push(&value);
    }
    Reader r = page(VMDebug_WriteDsStack, stack, 0);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 3u);
    std::vector<double> order;
    for (int i = 0; i < 3; ++i) {
        r.U32();
        order.push_back(r.F64());
    }
    EXPECT_EQ(order, (std::vector<double>{3, 2, 1})) << "from the top";

    struct GridCase {
        int width, height;
        int32_t start;
        // A start of -1 sends the whole grid or nothing: 20 x 20 = 400 cells are sent, 21 x 20 =
        // 420 are not. With a start the page goes by columns: one from column 5, none from 21,
        // which is past the last.
        uint32_t columns;
    } grids[] = {{20, 20, -1, 20}, {21, 20, -1, 0}, {21, 20, 5, 1}, {21, 20, 21, 0}};
    for (const GridCase& g : grids) {
        const int32_t grid = DsGridCreate(g.width, g.height);
        Reader gr = page(VMDebug_WriteDsGrid, grid, g.start);
        EXPECT_EQ(gr.U32(), static_cast<uint32_t>(g.width));
        EXPECT_EQ(gr.U32(), static_cast<uint32_t>(g.height));
        EXPECT_EQ(gr.U32(), g.columns) << g.width << "x" << g.height << " from " << g.start;
        // A real takes a 4-byte kind and an 8-byte value, so the single column of 20 cells is 240
        // bytes.
        EXPECT_EQ(gr.Left(), size_t(g.columns) * g.height * 12) << "each cell a real";
    }

    int32_t map = -1;
    {
        // The lock covers the creation only. The block ends before the writer is called.
        DsMutexLockScoped lock;
        map = CreateDsMap(5, "a", 1.0, nullptr, "b", 2.0, nullptr, "c", 3.0, nullptr, "d", 4.0, nullptr, "e", 5.0,
                          nullptr);
    }
    Reader all = page(VMDebug_WriteDsMap, map, -1);
    EXPECT_EQ(all.U32(), 5u);
    EXPECT_EQ(all.U32(), 5u);
    // The full page supplies the expected order, so the test does not depend on how the keys hash.
    std::vector<std::string> keys;
    for (int i = 0; i < 5; ++i) {
        all.U32();
        keys.push_back(all.Counted());
        all.U32();
        all.F64();
    }
    Reader tail = page(VMDebug_WriteDsMap, map, 3);
    EXPECT_EQ(tail.U32(), 5u);
    // From entry 3 of 5 there are two left.
    EXPECT_EQ(tail.U32(), 2u);
    tail.U32();
    EXPECT_EQ(tail.Counted(), keys[3]) << "the 4th entry in hash order";
}

TEST_F(DebuggerLinkTest, EditsReplaceOneElement) {
    const int32_t list = ListOf(3);
    RValue text = RValue_String("held");
    // A plain pointer for watching the count. `text` keeps its own reference, so the string is
    // still alive after the list lets go of it.
    RefString* held = text.pRefString;
    const int32_t before = held->refCount;
    EXPECT_TRUE(VMDebug_SetDsValue(0, list, 1, 0, &text));
    // The list takes a reference of its own and leaves the caller's value to the caller.
    EXPECT_EQ(held->refCount, before + 1);
    RValue number = RValue_Real(9);
    EXPECT_TRUE(VMDebug_SetDsValue(0, list, 1, 0, &number));
    EXPECT_EQ(held->refCount, before) << "the replaced string lost its reference";
    RValue_Free(&text);
    // Out of range, a bad index, a kind the debugger does not know.
    EXPECT_FALSE(VMDebug_SetDsValue(0, list, 3, 0, &number));
    EXPECT_FALSE(VMDebug_SetDsValue(0, 9999, 0, 0, &number));
    EXPECT_FALSE(VMDebug_SetDsValue(6, list, 0, 0, &number));
    const int32_t queue = DsQueueCreate();
    DsQueueEnqueueRealOrString(queue, 2, 1.0, nullptr, 2.0, nullptr);
    // With two elements the valid positions are 0 and 1, so 2 is the first one refused.
    EXPECT_FALSE(VMDebug_SetDsValue(3, queue, 2, 0, &number)) << "a position equal to the length";
    EXPECT_TRUE(VMDebug_SetDsValue(3, queue, 1, 0, &number));
    // Through the link: kind 6 answers 0, a string value lands in the list.
    Reader r = Read(kDbgDsValue, Bytes().U32(6).U32(0).U32(0).U32(0).U32(0).F64(1).s);
    EXPECT_EQ(r.U32(), 0u);
    // The fifth word is the kind of the value: 0 in the request above, followed by an 8-byte
    // number, and 1 here, followed by counted text. The reply is one word, 1 if the edit was made
    // and 0 if not.
    Reader s = Read(kDbgDsValue, Bytes().U32(0).U32(static_cast<uint32_t>(list)).U32(2).U32(0).U32(1).Counted("new").s);
    EXPECT_EQ(s.U32(), 1u);
    int32_t lists = 0;
    CDS_List* l = GetDsListPool(&lists)[list];
    EXPECT_STREQ(RValue_StringText(l->m_pItems[2]), "new");
}

TEST_F(DebuggerLinkTest, InstancesObjectsAndPixelsAnswerTheirAbsentForms) {
    CInstance* live = g_pCurrentRoom->m_lists.activeFirst;
    ASSERT_NE(live, nullptr);
    // A count and three ids, of which only the first belongs to a known instance.
    Reader r = Read(kDbgInstances, Bytes().U32(3).S32(live->i_id).S32(-5).S32(424242).s);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.S32(), live->i_id);
    // 1 marks an instance that was found, and its record follows.
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(live->i_id)) << "the record starts with the id";
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(live->i_objindex));
    // Objects: a live one is read; an address that names nothing is never touched.
    Reader o = Read(kDbgObjects, Bytes().U32(2).U64(reinterpret_cast<uintptr_t>(live)).U64(0x10).s);
    EXPECT_EQ(o.U32(), 2u);
    EXPECT_EQ(o.U64(), reinterpret_cast<uintptr_t>(live));
    EXPECT_EQ(o.U32(), 1u);
    // The instance's variables are stepped over to reach the second entry, as their number depends
    // on the game.
    const uint32_t variables = o.U32();
    for (uint32_t i = 0; i < variables; ++i) {
        o.S32();
        // The mask strips the bits of the kind word that are not part of the kind.
        const uint32_t kind = o.U32() & KIND_MASK;
        // Only these kinds are taken to have 8 bytes after them. If the instance gains a variable
        // of another kind that carries data, it must be skipped here too, or the checks below read
        // from the wrong place.
        if (kind == KIND_REAL || kind == KIND_BOOL || kind == KIND_INT64 || kind == KIND_OBJECT) o.U64();
    }
    EXPECT_EQ(o.U64(), 0x10u);
    EXPECT_EQ(o.U32(), 0u);
    // No graphics device here: every picture is absent.
    Reader p = Read(kDbgPixels, Bytes().S32(2).U32(0).U32(1).U32(3).U32(0).s);
    EXPECT_EQ(p.U32(), 2u);
    // Each absent picture is a single -1, with no size or pixels after it.
    EXPECT_EQ(p.S32(), -1);
    EXPECT_EQ(p.S32(), -1);
}

// A texture's pixels are read on the main thread; a request the service
// thread answers (while a message box holds the main thread) gets -1, as the
// graphics device is not its to use.
TEST_F(DebuggerLinkTest, PixelsComeFromTheMainThreadOnly) {
    OffscreenGL* gl = OffscreenGL_Create(16, 16);
    ASSERT_NE(gl, nullptr) << "no offscreen OpenGL context";
    ASSERT_TRUE(OffscreenGL_MakeCurrent(gl));
    ResetDeviceGlobals();
    GR_SetRenderSize(16, 16);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 16, 16, 0));
    std::string texels;
    // Gives every texel its own colour. The largest index is 31, and 31 x 7 = 217 still fits a
    // byte, so no channel carries into the next and alpha stays 0xFF.
    for (uint32_t i = 0; i < 8 * 4; ++i) texels += Words({0xFF000000u | (i * 0x00030507u)});
    const int texture = TextureCreate(8, 4, texels.data(), static_cast<int32_t>(texels.size()));
    ASSERT_GE(texture, 0);
    // Two pairs of texture id and a word of 1. The second id lies well beyond the one texture made
    // here.
    const std::string request = Bytes().S32(2).S32(texture).U32(1).S32(texture + 40).U32(1).s;
    Reader p = Read(kDbgPixels, request);
    EXPECT_EQ(p.U32(), 2u);
    EXPECT_EQ(p.S32(), texture);
    EXPECT_EQ(p.S32(), -1) << "a texture, no surface";
    EXPECT_EQ(p.U32(), 8u);
    EXPECT_EQ(p.U32(), 4u);
    // 8 x 4 texels of 4 bytes each.
    EXPECT_EQ(p.U32(), 128u);
    EXPECT_EQ(p.Take(128), texels);
    EXPECT_EQ(p.S32(), -1) << "no such texture";

    Debug_StartServiceThread();
    // Sent through the peer instead of Ask, and this thread then only waits, so it is the service
    // thread that answers.
    client.peer.Send(Request(kDbgPixels, request));
    Reader q;
    // The whole reply is 24 bytes: the 12-byte header, the count and a -1 for each of the two
    // pictures.
    q.s = client.peer.Receive(30000, 12 + 4 + 4 + 4);
    Debug_StopServiceThread();
    EXPECT_EQ(q.U32(), kDebugMagic);
    EXPECT_EQ(q.U32(), 24u);
    EXPECT_EQ(q.U32(), kDbgPixels);
    EXPECT_EQ(q.U32(), 2u);
    // The same texture was found a moment ago, so only the answering thread makes the difference.
    EXPECT_EQ(q.S32(), -1);
    EXPECT_EQ(q.S32(), -1);

    TextureFree(texture);
    GR_OpenGL_Shutdown();
    GR_D3D_End();
    // The context goes last, as the texture and the device are released while it still exists.
    OffscreenGL_Destroy(gl);
}

// Nothing on this platform gives the link a development environment's
// address: no ping socket is made and no ping goes anywhere.
TEST_F(DebuggerLinkTest, WithoutAnIdeAddressThereIsNoPingSocket) {
    int before = 0;
    for (const NetworkSlot& slot : g_NetworkSlots) before += slot.used ? 1 : 0;
    Debug_CreatePingSocket();
    EXPECT_EQ(g_Debugger.pingSocket, -1);
    g_Debugger.lastPingTime = 0;
    Debug_PingIDE();
    int after = 0;
    for (const NetworkSlot& slot : g_NetworkSlots) after += slot.used ? 1 : 0;
    // Comparing the used slots covers both calls, where the check of pingSocket covers only the
    // creation.
    EXPECT_EQ(after, before);
}

// Game packets have no place on the debugger's link: they are dropped, no
// event is raised, and the link goes on answering.
TEST_F(DebuggerLinkTest, GamePacketsOnTheLinkAreDropped) {
    client.peer.Send(Framed("not for the debugger"));
    // An exact ping reply shows that the dropped packet left no bytes behind to be taken for the
    // start of the next request.
    EXPECT_EQ(client.Ask(kDbgPing).s, Words({0xBE11C0DEu, 16u, 15u, 0xFFFFFFFFu}));
    EXPECT_TRUE(Events().empty());
}

TEST_F(DebuggerLinkTest, FrameStatusCarriesOutputAndSwitchesTheProfiler) {
    ProfilerInit(nullptr, 0);
    Debug_AddOutputText("hello ");
    Debug_AddOutputText("there");
    // The first pass has the profiler on and the frame wait kept, the second has the profiler off
    // and no frame wait. The order matters for the output too: the first reply takes the text, so
    // the second must have none.
    for (int32_t flags : {1, 2}) {
        Reader r = Read(kDbgFrameStatus, Bytes().U32(77).S32(flags).s);
        EXPECT_EQ(r.U32(), 0u) << "running";
        EXPECT_EQ(r.U32(), 77u) << "echo";
        // The layout differs by runtime: a counted list of floats and one more word with the new
        // one, a single word otherwise. The list is skipped by its own count.
        if (g_NewRuntime) {
            const uint32_t samples = r.U32();
            for (uint32_t i = 0; i < samples; ++i) r.F32();
            r.S32();
        } else {
            EXPECT_EQ(r.S32(), 0) << "no frame counted: 0";
        }
        EXPECT_GT(r.U32(), 0u) << "memory";
        EXPECT_EQ(r.U64(), 0u);
        if (g_NewRuntime) {
            const uint16_t tags = r.U16();
            // Tags have no fixed number either, so they are read through to reach the output text
            // behind them.
            for (uint16_t i = 0; i < tags; ++i) {
                r.U16();
                r.Counted();
            }
        }
        EXPECT_EQ(r.Counted(), flags == 1 ? "hello there" : "");
        EXPECT_EQ(ProfilerIsEnabled(), flags == 1);
        EXPECT_EQ(g_MainLoop.frameWait, flags != 2);
    }
}

TEST_F(DebuggerLinkTest, OutputAndTagsAreBounded) {
    const std::string piece(1000, 'o');
    for (int i = 0; i < 40; ++i) Debug_AddOutputText(piece.c_str());
    // 32 pieces of 1000 fit. The 33rd would make 33,000, so it is left out whole instead of being
    // cut.
    EXPECT_EQ(g_Debugger.outputTotal, 32000) << "whole texts only, within 32,766";
    IBuffer out(64, eBuffer_Grow, 1);
    Debug_WriteOutputText(&out);
    // A 4-byte length, the 32,000 characters and the terminating zero.
    EXPECT_EQ(out.m_Position, 4 + 32001);
    log.text.clear();
    // Goes three over the limit, so a report for each refused tag would be counted as three below.
    for (int i = 0; i < kDebugTagLimit + 3; ++i) Debug_AddTag(1, "tag %d", i);
    EXPECT_EQ(g_Debugger.tagCount, kDebugTagLimit);
    size_t reported = 0;
    for (size_t at = log.text.find("Tag name array exceeds"); at != std::string::npos;
         at = log.text.find("Tag name array exceeds", at + 1))
        ++reported;
    EXPECT_EQ(reported, 1u);
}

// Without a debugger to take them, the tags of a frame go when its tick
// ends: a game that prints a line every frame never reaches the limit.
TEST(DebugTags, WithoutADebuggerEachFrameStartsWithNone) {
    Debug_Reset();
    for (int frame = 0; frame < 3; ++frame) {
        // One short of the limit: if a frame's tags were kept, the second tag of the next frame
        // would already be too many.
        for (int i = 0; i < kDebugTagLimit - 1; ++i) Debug_AddTag(1, "tag %d", i);
        EXPECT_EQ(g_Debugger.tagCount, kDebugTagLimit - 1) << frame;
        EXPECT_FALSE(g_Debugger.tagOverflowReported) << frame;
        // No client is attached in this test, so the tick itself has to drop the tags.
        Debug_Update();
        EXPECT_EQ(g_Debugger.tagCount, 0) << frame;
    }
    Debug_Reset();
}

TEST_F(DebuggerLinkTest, QuitEndsTheServerOnceTheDebuggerHasGone) {
    client.Tell(kDbgQuit);
    EXPECT_TRUE(log.has("Got Debugger quit command"));
    // The quit command only leaves a request. Each tick looks at it, and the server stays for as
    // long as the client is connected.
    Debug_Update();
    EXPECT_NE(DebugServer_Get(), nullptr) << "still connected";
    client.Close();
    Debug_Update();
    EXPECT_TRUE(log.has("Killing debug server"));
    EXPECT_EQ(DebugServer_Get(), nullptr);
}

TEST_F(DebuggerLinkTest, AnotherPortIsTriedWhenTheFirstIsTaken) {
    client.Close();
    // Drops the state of the fixture's own server, so that DbgServer below starts afresh from the
    // port set here.
    Debug_Reset();
    Peer holder;
    holder.fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The zeroed address has port 0, which lets the system pick a free one. holder.Port() then
    // tells which.
    ASSERT_EQ(bind(holder.fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    listen(holder.fd, 1);
    g_Debugger.port = holder.Port();
    ASSERT_TRUE(DbgServer());
    EXPECT_GT(g_Debugger.port, holder.Port());
    // The next port may be in use on the machine as well, so up to four above the first are
    // accepted.
    EXPECT_LE(g_Debugger.port, holder.Port() + 4);
    EXPECT_TRUE(log.has("[DbgServer]" + std::to_string(g_Debugger.port)));
}

TEST_F(DebuggerLinkTest, GameStructureAndDebugInfoHaveTheirSections) {
    Reader r = client.Ask(kDbgGameStructure);
    EXPECT_EQ(r.U32(), kDebugMagic);
    EXPECT_EQ(r.U32(), r.s.size());
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 0x5645525Fu);
    EXPECT_EQ(r.U32(), 9u);
    EXPECT_EQ(r.U32(), 1u) << "os type";
    EXPECT_EQ(r.U32(), 0x434F4445u);
    for (uint32_t tag : {0x4F424A5Fu, 0x53435254u, 0x46554E43u, 0x43434F44u, 0x544D4C4Eu}) {
        // The sections are searched for by the four bytes of their tag, because their positions
        // depend on the size of what comes before them.
        EXPECT_NE(r.s.find(std::string(reinterpret_cast<const char*>(&tag), 4)), std::string::npos) << std::hex << tag;
    }
    Reader info = client.Ask(kDbgDebugInfo);
    // The 0 is the data and stands right after the size, with no command word between them, so
    // Read's header check would not fit this reply.
    EXPECT_EQ(info.s, Words({kDebugMagic, 12u, 0u})) << "no side file: u32 0";
}

}  // namespace

// A reply is built from many small writes: its buffer doubles as it fills
// rather than growing to the exact size (and copying all of it) each time,
// which made a request for many buffer blocks take minutes.
TEST(DebugReplyTest, ManySmallWritesGrowTheReplyByDoubling) {
    IBuffer reply(16, eBuffer_Grow, 1);
    constexpr uint32_t kWords = 100000;
    int moves = 0;
    const uint8_t* data = reply.m_pData;
    for (uint32_t i = 0; i < kWords; ++i) {
        DebugWriteU32(&reply, i);
        // Growth shows as a changed data pointer. A buffer that grows in place is not counted, so
        // this is at most the number of growths.
        if (reply.m_pData != data) {
            ++moves;
            data = reply.m_pData;
        }
    }
    // 400,000 bytes from 16 by doubling takes 15 steps, as 16 x 2^15 = 524,288. Growing to the
    // exact size could move the data far more often.
    EXPECT_LE(moves, 20);
    ASSERT_EQ(reply.m_Position, int32_t(4 * kWords));
    // Samples the words across the whole buffer, to see that the contents survived each move.
    for (uint32_t i = 0; i < kWords; i += 997) {
        uint32_t v = 0;
        std::memcpy(&v, reply.m_pData + 4 * i, 4);
        EXPECT_EQ(v, i);
    }
    DebugWriteCountedString(&reply, "end");
    // The extra 4 skips the length word. The text is read up to its zero, so the writer has to end
    // it with one.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.m_pData) + 4 * kWords + 4), "end");
}
