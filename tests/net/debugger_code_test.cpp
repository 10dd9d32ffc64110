// The debugger link over real bytecode: breakpoints set by id and given back
// at disconnect, a game held at a breakpoint until the debugger lets it run,
// and watches evaluated from compiled expressions.
#include <atomic>
#include <thread>

#include "datafile/assembler.h"
#include "debugger_client.h"
#include "net/debugger/debug_expression_check.h"
#include "net/debugger/debug_read_commands.h"
#include "platform/engine_state.h"
#include "runner/network_wiring.h"
#include "vm/interpreter/vm_debug.h"
#include "vm/vm_test_util.h"
#include "world/header_chunk.h"
#include "net/debugger/debug_link.h"
#include "value/abi/error_report.h"

using namespace net_test;

namespace {

// Copies the four bytes out instead of casting the pointer, so p needs no alignment; the word
// comes in the host's byte order, and four readable bytes must lie at p.
uint32_t WordAt(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// A compiled expression as the debugger sends it: name, code, variable and
// function references, strings and end sites.
struct Expression {
    // Whole instruction words, operands included; Bytes() sends their length in bytes, so the code
    // offsets in the two reference lists count bytes too.
    std::vector<uint32_t> code;
    std::vector<std::tuple<std::string, int32_t, uint32_t>> variables;  // name, scope, code offset
    std::vector<std::pair<std::string, uint32_t>> functions;           // name, code offset
    std::vector<std::string> strings;                                   // the expression's string table
    // Lays the parts out in the fixed order the request carries, each table led by its count, so
    // an empty table still sends a zero. Nine words of code without references or strings give 8
    // bytes of name, 4 of length, 36 of code and four zero counts, 64 bytes in all.
    std::string Bytes() const {
        net_test::Bytes b;
        b.Counted("expr");
        b.U32(static_cast<uint32_t>(code.size() * 4));
        for (uint32_t w : code) b.U32(w);
        b.U32(static_cast<uint32_t>(variables.size()));
        for (const auto& [name, scope, offset] : variables) b.Counted(name).U32(1).S32(scope).U32(offset);
        b.U32(static_cast<uint32_t>(functions.size()));
        for (const auto& [name, offset] : functions) b.Counted(name).U32(1).U32(offset);
        b.U32(static_cast<uint32_t>(strings.size()));
        for (const std::string& t : strings) b.Counted(t);
        b.U32(0);  // end sites
        return b.s;
    }
};

// Fills in the code only. A test that needs variables or strings resolved must add them to the
// tables itself, and leaving them out is how some of the refused expressions are made.
Expression Assembled(const char* text) {
    Expression e;
    e.code = datafile::Assemble(text).words;
    return e;
}

class DebuggerCodeTest : public vm_test::VMTest {
protected:
    void SetUp() override {
        VMTest::SetUp();
        Debug_Reset();
        NetworkWiring_Install();
        Debug_LinkInterpreter(g_VMDebugLinks);
        Debug_LinkErrorPath(g_ErrorPathLinks);
        VM_Init();
    }
    // The client goes first, because its Close polls the server until the link reports the
    // disconnect, which needs the link state that Debug_Reset clears. The globals put back
    // afterwards would otherwise carry over into the next test.
    void TearDown() override {
        client.Close();
        Debug_Reset();
        g_VMDebugLinks = VMDebugLinks{};
        g_DebugRunnerHooks = DebugRunnerHooks{};
        g_ConsoleTextHook = nullptr;
        g_EngineFlags.paused = false;
        VMTest::TearDown();
    }
    // Sends a list of one watch and checks that the reply holds one answer with the same id. The
    // first three words of the reply are skipped as its header, so the reader returned stands at
    // the kind of the value. A reply cut short reads as zeros, which fails the checks here instead
    // of reading past the end.
    Reader Watch(uint32_t id, const Expression& e) {
        Reader r = client.Ask(kDbgWatches, net_test::Bytes().U32(1).U32(id).Raw(e.Bytes()).s);
        r.U32();
        r.U32();
        r.U32();
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), id);
        return r;
    }
    DebugClient client;
};

// Byte offset of the second push in the tests' bytecode: "push.d 2" takes a 4-byte instruction
// word and an 8-byte double, 4 + 8 = 12. It must follow any change to that first instruction.
constexpr int kSecondPush = 12;

TEST_F(DebuggerCodeTest, BreakpointsNameLiveInstructionsAndGoAtDisconnect) {
    datafile::GameDataWriter w;
    const int index = w.addCode("vmtest", "push.d 2\npush.d 3\nadd.d.d\nconv.d.v\nret.v");
    LoadGame(w);
    CCode* code = Code(index);
    uint8_t* bytes = code->m_pVM->m_pBuffer;
    // Taken before the client connects, so it is the untouched instruction to compare with after
    // the disconnect.
    const uint32_t original = WordAt(bytes + kSecondPush);
    ASSERT_TRUE(client.Open());
    uint8_t elsewhere[16] = {};
    // Three addresses are sent and one should be kept: an instruction's start, the middle of the
    // first push's operand, and a buffer that is no bytecode. Tell waits for the ping behind the
    // request, so the checks below see it already handled.
    client.Tell(kDbgBreakpoints, net_test::Bytes()
                                     .U32(3)
                                     .U64(reinterpret_cast<uintptr_t>(bytes + kSecondPush)).U32(1)
                                     .U64(reinterpret_cast<uintptr_t>(bytes + 4)).U32(1)  // inside an operand
                                     .U64(reinterpret_cast<uintptr_t>(elsewhere)).U32(1)
                                     .s);
    EXPECT_TRUE(g_Debugger.breakpointsReceived);
    EXPECT_EQ(VM_BreakpointCount(), 1);
    Debug_Update();
    EXPECT_EQ(WordAt(bytes + kSecondPush), kBreakpointWord) << "armed between updates";
    EXPECT_EQ(elsewhere[0], 0) << "memory a packet named is never touched";
    client.Close();
    EXPECT_EQ(VM_BreakpointCount(), 0);
    EXPECT_EQ(WordAt(bytes + kSecondPush), original) << "given back at disconnect";
    // 2 + 3: the code runs to its end with the breakpoint gone.
    EXPECT_EQ(Run(index).val, 5);
}

// A breakpoint holds the game until the debugger, seeing it paused, lets it run.
TEST_F(DebuggerCodeTest, AGameHeldAtABreakpointRunsOnWhenTheDebuggerSaysSo) {
    datafile::GameDataWriter w;
    const int index = w.addCode("vmtest", "push.d 2\npush.d 3\nadd.d.d\nconv.d.v\nret.v");
    LoadGame(w);
    CCode* code = Code(index);
    ASSERT_TRUE(client.Open());
    client.Tell(kDbgBreakpoints,
                net_test::Bytes().U32(1).U64(reinterpret_cast<uintptr_t>(code->m_pVM->m_pBuffer + kSecondPush)).U32(1).s);
    Debug_Update();
    // Starts at a value that is neither 0 nor 1, so a missing reply cannot pass for a paused or a
    // running game.
    std::atomic<uint32_t> pausedSeen{99};
    std::atomic<uint64_t> codeSeen{0};
    // The client talks from its own thread while the game is held on this one.
    std::thread debugger([&] {
        net_test::Bytes status;
        status.U32(0).S32(0);
        // Uses the peer directly, not Ask, because Ask polls the server from the calling thread;
        // here the held game has to serve the link from its own.
        client.peer.Send(Request(kDbgState, net_test::Bytes().S32(0).s));
        // 36 bytes: a 12-byte header, the paused word at 12, another word at 16, eight bytes at 20
        // and the code's address at 28.
        std::string reply = client.peer.Receive(30000, 12 + 4 + 4 + 8 + 8);
        if (reply.size() >= 16) {
            uint32_t paused;
            std::memcpy(&paused, reply.data() + 12, 4);
            pausedSeen = paused;
            uint64_t where = 0;
            if (reply.size() >= 36) std::memcpy(&where, reply.data() + 28, 8);
            codeSeen = where;
        }
        // The rest of the reply, then run.
        client.peer.Receive(100);
        // Sent whatever the reply held, so a bad reply shows up as failed expectations and not as
        // a game held for good.
        client.peer.Send(Request(kDbgRun));
    });
    // Does not return until the debugger thread has let the game go on; the join then makes sure
    // both values are stored before they are checked.
    RValue r = Run(index);
    debugger.join();
    EXPECT_EQ(r.val, 5);
    EXPECT_EQ(pausedSeen.load(), 1u) << "the state request saw the game paused";
    EXPECT_EQ(codeSeen.load(), reinterpret_cast<uintptr_t>(code->m_pVM->m_pBuffer)) << "stopped in this code";
    EXPECT_FALSE(g_EngineFlags.paused);
}

TEST_F(DebuggerCodeTest, WatchesEvaluateOrSayTheyCannot) {
    datafile::GameDataWriter w;
    w.globalVariable("score");
    const int index = w.addCode("vmtest", "push.d 1\npop.v.d global.score\nexit.i");
    LoadGame(w);
    Run(index);
    ASSERT_TRUE(client.Open());

    Reader sum = Watch(1, Assembled("push.d 2\npush.d 3\nadd.d.d\nconv.d.v\nret.v"));
    EXPECT_EQ(sum.U32(), KIND_REAL);
    EXPECT_EQ(sum.F64(), 5);

    Expression global = Assembled("push.v global.score\nret.v");
    // The reference is at offset 0 because the push that reads the variable is the first
    // instruction.
    global.variables.push_back({"score", 0, 0});
    Reader g = Watch(2, global);
    EXPECT_EQ(g.U32(), KIND_REAL);
    EXPECT_EQ(g.F64(), 1);

    Expression outside = Assembled("push.v global.score\nret.v");
    // Offset 400 lies far past the end of this two-instruction expression.
    outside.variables.push_back({"score", 0, 400});
    Expression unknown = Assembled("push.v global.score\nret.v");
    unknown.variables.push_back({"no_such_name", 0, 0});
    // Branches back to its own start and would never end if it were run.
    Expression loops = Assembled("top:\npush.d 1\npopz.d\nb top\nexit.i");
    // Runs, and fails while running.
    Expression failing = Assembled("push.i 1\npush.i 0\ndiv.i.i\nconv.i.v\nret.v");
    // Would take from the stack what is not there, or read a string where a
    // number lies: never run.
    Expression underflow = Assembled("add.v.v\nret.v");
    Expression confused = Assembled("push.d 1\nconv.v.d\nret.v");
    Expression strings = Assembled("push.s \"a\"\nconv.s.v\nret.v");  // no string table sent
    // Whether refused beforehand or failing while running, each gets the same answer: a string in
    // place of a value.
    for (const Expression* e : {&outside, &unknown, &loops, &failing, &underflow, &confused, &strings}) {
        Reader bad = Watch(3, *e);
        EXPECT_EQ(bad.U32(), KIND_STRING);
        EXPECT_EQ(bad.Counted(), "Unable to evaluate");
    }
    // The division by zero raises its error during evaluation, so this checks that the caught mode
    // ends on that path as well.
    EXPECT_FALSE(Error_InCaughtMode()) << "errors are reported normally again";
}

}  // namespace

namespace {

// Asks the checker directly, with no client connected. Branches show the rule best: in the safe
// case both arms reach "join" with one double on the stack, while in the refused one "other" is
// reached with an empty stack by the branch and with a double by falling through.
TEST_F(DebuggerCodeTest, OnlyExpressionsThatKeepTheStackStraightAreRun) {
    datafile::GameDataWriter w;
    // Gives the call cases a script that exists, so that #99999 differs from them by its unknown
    // function.
    w.addScript("scr_two", w.addCode("qnl_Script_scr_two", "push.d 2\nconv.d.v\nret.v"));
    LoadGame(w);
    struct Case {
        const char* code;
        // How many strings the expression's table is said to hold: the same push.s code passes
        // with 1 and is refused with 0.
        uint32_t strings;
        bool safe;
    } cases[] = {
        {"push.d 2\npush.i 3\nadd.i.d\nconv.d.v\nret.v", 0, true},
        {"push.v global.score\npush.i 1\nconv.i.v\nadd.v.v\nret.v", 0, true},
        {"call.i scr_two(argc=0)\nret.v", 0, true},
        {"push.i 1\nconv.i.v\ncall.i scr_two(argc=1)\nret.v", 0, true},  // extra arguments are popped
        {"push.b true\nbf other\npush.d 1\nb join\nother:\npush.d 2\njoin:\nconv.d.v\nret.v", 0, true},
        {"push.s \"t\"\nconv.s.v\nret.v", 1, true},
        {"pushi.e 4\nconv.i.v\nret.v", 0, true},
        {"add.v.v\nret.v", 0, false},                                   // nothing to add
        {"push.d 1\nconv.v.d\nret.v", 0, false},                        // a double read as a variable
        {"push.d 1\nret.v", 0, false},
        {"top:\npush.d 1\npopz.d\nb top", 0, false},                    // backwards
        {"push.b true\nbf other\npush.d 1\nother:\nexit.i", 0, false},  // two stacks meet
        {"push.s \"t\"\nconv.s.v\nret.v", 0, false},                    // no such string
        {"call.i #99999(argc=0)\nret.v", 0, false},                     // no such function
        {"pushi.e -3\npushenv done\ndone:\npopenv exit", 0, false},
        {".word 0xFFFF0000\nexit.i", 0, false},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> words = datafile::Assemble(c.code).words;
        std::vector<uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        EXPECT_EQ(Debug_ExpressionIsSafe(bytes.data(), static_cast<int32_t>(bytes.size()), c.strings), c.safe)
            << c.code;
    }
}

}  // namespace
