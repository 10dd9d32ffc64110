// Scripts: the SCPT reader and its checks, finding scripts by name, binding
// to compiled code or bytecode, preparation with the global initialisation
// code, and performing a script with arguments and result.
#include <cstring>
#include <string>
#include <vector>

#include "vm/interpreter/vm_buffer.h"
#include "code_object_test_support.h"
#include "datafile/game_data_writer.h"

using namespace code_test;

namespace {

CallStackFrame* s_anchor = nullptr;

struct Call {
    int argc;
    std::vector<double> args;     // through the pointers handed to the function
    std::vector<double> current;  // through the current argument block
    int32_t currentCount;
};
std::vector<Call> s_calls;
int s_nestedIndex = -1;

Call Record(int argc, RValue** args) {
    Call c{argc, {}, {}, g_ArgumentCount};
    for (int i = 0; i < argc; ++i) c.args.push_back(args[i]->val);
    for (int i = 0; i < g_ArgumentCount; ++i) c.current.push_back(g_pArguments[i].val);
    return c;
}

// Adds its arguments; with a nested script set, first performs it with one
// argument and then reads argument 0 again.
RValue& ScrSum(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
    result = Real(0);
    s_calls.push_back(Record(argc, args));
    if (s_nestedIndex >= 0) {
        RValue inner[1] = {Real(100)};
        ScriptArguments block{1, inner};
        RValue r = Undefined();
        const int nested = s_nestedIndex;
        s_nestedIndex = -1;
        Script_Perform(nested, nullptr, nullptr, 1, &r, &block);
        s_calls.push_back(Record(argc, args));  // back in the outer call
    }
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += args[i]->val;
    result = Real(sum);
    return result;
}

CompiledCodeEntry s_table[] = {
    {"qnl_Script_sum", reinterpret_cast<void (*)()>(ScrSum)},
    {"qnl_Script_other", reinterpret_cast<void (*)()>(ScrSum)},
};

class ScriptTest : public CodeTest {
protected:
    void SetUp() override {
        CodeTest::SetUp();
        s_calls.clear();
        s_nestedIndex = -1;
    }
};

TEST_F(ScriptTest, FoundByNameHighestIndexWinsAndHolesKeepNumbers) {
    datafile::GameDataWriter w;
    int code = w.addCode("qnl_Script_a", "exit.i");
    w.addScript("alpha", code);
    w.addEmptySlot(datafile::Table::Script);
    w.addScript("zz_test_builtin", code);
    w.addScript("alpha", code);
    std::vector<uint8_t> bytes = w.build();
    ASSERT_TRUE(Load(bytes)) << log.text;
    ASSERT_TRUE(LoadScripts(bytes)) << log.text;

    EXPECT_EQ(Script_Number(), 4);
    EXPECT_EQ(Script_Find("alpha"), 3);
    EXPECT_EQ(Script_Find("Alpha"), -1);  // case matters
    EXPECT_EQ(Script_Find("beta"), -1);
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_EQ(Script_Data(1), nullptr);
    EXPECT_STREQ(Script_IdToName(1), "<undefined>");
    EXPECT_STREQ(Script_IdToName(4), "<undefined>");
    EXPECT_STREQ(Script_IdToName(-1), "<undefined>");
    EXPECT_STREQ(Script_IdToName(2), "zz_test_builtin");
    EXPECT_STREQ(Script_Data(0)->m_pName, "alpha");
    EXPECT_EQ(Script_Data(0)->m_codeIndex, code);

    // The registry resolves script names through the script table, ahead of
    // a built-in of the same name.
    // A name nothing else registers: loading the game already registered the
    // engine's own built-ins.
    const int builtinId = the_numb;
    Function_Add("zz_test_builtin", nullptr, 1, 0);
    int id;
    ASSERT_TRUE(Function_Find("alpha", &id));
    EXPECT_EQ(id, FUNCTION_ID_SCRIPT_BASE + 3);
    ASSERT_TRUE(Function_Find("zz_test_builtin", &id));
    EXPECT_EQ(id, FUNCTION_ID_SCRIPT_BASE + 2);

    Script_Free();
    EXPECT_EQ(Script_Number(), 0);
    ASSERT_TRUE(Function_Find("zz_test_builtin", &id));
    EXPECT_EQ(id, builtinId);
}

TEST_F(ScriptTest, CompiledScriptsGetArgumentsAndResult) {
    datafile::GameDataWriter w;
    w.addScript("sum", 0);
    w.addScript("other", 1);
    w.addScript("broken", 7);  // a code index beyond the compiled table
    std::vector<uint8_t> bytes = w.build();
    BindCompiledGame(s_table, 2, &s_anchor);
    ASSERT_TRUE(Load(bytes)) << log.text;
    ASSERT_TRUE(LoadScripts(bytes)) << log.text;
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(Script_Data(0)->m_pCompiled, &s_table[0]);
    EXPECT_EQ(Script_Data(0)->GetCode(), nullptr);  // compiled scripts own no code object
    EXPECT_EQ(Script_Data(2)->m_pCompiled, nullptr);
    EXPECT_EQ(Script_FindByCodeIndex(0), nullptr);

    RValue outer[3] = {Real(1), Real(2), Str("kept?")};
    outer[2] = Real(4);
    ScriptArguments block{3, outer};
    RValue result = Undefined();
    EXPECT_TRUE(Script_Perform(0, nullptr, nullptr, 3, &result, &block));
    EXPECT_EQ(result.val, 7.0);
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].args, (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(s_calls[0].current, (std::vector<double>{1, 2, 4}));
    for (const RValue& v : outer) EXPECT_EQ(RValue_Kind(v), KIND_UNDEFINED);  // consumed
    EXPECT_EQ(g_pArguments, nullptr);
    EXPECT_EQ(g_ArgumentCount, 0);

    // A string argument is released when consumed.
    RValue texts[1] = {Str("text")};
    ScriptArguments textBlock{1, texts};
    Script_Perform(1, nullptr, nullptr, 1, &result, &textBlock);
    EXPECT_EQ(RValue_Kind(texts[0]), KIND_UNDEFINED);

    EXPECT_FALSE(Script_Perform(3, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_FALSE(Script_Perform(-1, nullptr, nullptr, 0, &result, nullptr));
    // Bound to nothing: runs nothing, still consumes.
    RValue one[1] = {Real(5)};
    ScriptArguments oneBlock{1, one};
    s_calls.clear();
    EXPECT_TRUE(Script_Perform(2, nullptr, nullptr, 1, &result, &oneBlock));
    EXPECT_TRUE(s_calls.empty());
    EXPECT_EQ(RValue_Kind(one[0]), KIND_UNDEFINED);
    // A count without values passes no arguments.
    EXPECT_TRUE(Script_Perform(0, nullptr, nullptr, 2, &result, nullptr));
    EXPECT_EQ(s_calls.back().argc, 0);
    EXPECT_EQ(result.val, 0.0);
}

TEST_F(ScriptTest, NestedPerformRestoresTheOuterArguments) {
    datafile::GameDataWriter w;
    w.addScript("sum", 0);
    w.addScript("other", 1);
    std::vector<uint8_t> bytes = w.build();
    BindCompiledGame(s_table, 2, &s_anchor);
    ASSERT_TRUE(Load(bytes));
    ASSERT_TRUE(LoadScripts(bytes));
    ASSERT_TRUE(Script_Prepare());

    RValue args[2] = {Real(10), Real(20)};
    ScriptArguments block{2, args};
    RValue result = Undefined();
    s_nestedIndex = 1;
    Script_Perform(0, nullptr, nullptr, 2, &result, &block);
    ASSERT_EQ(s_calls.size(), 3u);
    EXPECT_EQ(s_calls[1].current, (std::vector<double>{100}));
    EXPECT_EQ(s_calls[1].currentCount, 1);
    EXPECT_EQ(s_calls[2].current, (std::vector<double>{10, 20}));  // argument0 is the outer one again
    EXPECT_EQ(s_calls[2].currentCount, 2);
    EXPECT_EQ(result.val, 30.0);
}

struct BytecodeRun {
    CCode* code;
    CInstance* self;
    std::vector<double> args;
};
std::vector<BytecodeRun> s_runs;

void RecordingRunner(CInstance* self, CInstance*, CCode* code, RValue* result, int32_t argc, RValue* args) {
    BytecodeRun r{code, self, {}};
    for (int i = 0; i < argc; ++i) r.args.push_back(args[i].val);
    s_runs.push_back(r);
    *result = Real(static_cast<double>(code->m_index));
}

TEST_F(ScriptTest, BytecodeScriptsAndPreparation) {
    datafile::GameDataWriter w;
    int init = w.addCode("qnl_GlobalScript_init", "push.i 1\npop.v.i global.ready\nexit.i");
    int body = w.addCode("qnl_Script_body", "push.i 2\npop.v.i self.hp\nexit.i");
    int empty = w.addCode("qnl_Script_empty", "");
    w.addScript("body", body);
    w.addScript("empty", empty);
    w.addGlobalInit(init);
    std::vector<uint8_t> bytes = w.build();
    ASSERT_TRUE(Load(bytes)) << log.text;
    ASSERT_TRUE(LoadScripts(bytes));
    s_runs.clear();
    Code_SetBytecodeRunner(RecordingRunner);
    g_ScriptObjectRuntime = true;
    const int32_t codeObjects = g_TotalCodeBlocks;
    ASSERT_TRUE(Script_Prepare());

    // The global initialisation code ran for the global object, then the
    // scripts' own code (the empty one has nothing to run).
    ASSERT_EQ(s_runs.size(), 2u);
    EXPECT_EQ(s_runs[0].self, AsInstance(g_pGlobalObject));
    EXPECT_EQ(s_runs[1].code, Script_Data(0)->GetCode());
    EXPECT_EQ(g_TotalCodeBlocks, codeObjects + 2);  // the init code object is gone again
    EXPECT_EQ(Script_FindByCodeIndex(body), Script_Data(0));
    EXPECT_EQ(Script_FindByCodeIndex(init), nullptr);
    char* text = Script_Data(0)->GetText();
    EXPECT_STREQ(text, "");
    MM_FREE(text);

    s_runs.clear();
    RValue args[2] = {Real(3), Real(4)};
    ScriptArguments block{2, args};
    RValue result = Undefined();
    EXPECT_TRUE(Script_Perform(0, nullptr, nullptr, 2, &result, &block));
    ASSERT_EQ(s_runs.size(), 1u);
    EXPECT_EQ(s_runs[0].args, (std::vector<double>{3, 4}));
    EXPECT_EQ(result.val, static_cast<double>(body));
    EXPECT_EQ(RValue_Kind(args[0]), KIND_UNDEFINED);

    // An empty code buffer: true, nothing run, arguments untouched.
    RValue kept[1] = {Real(9)};
    ScriptArguments keptBlock{1, kept};
    EXPECT_TRUE(Script_Perform(1, nullptr, nullptr, 1, &result, &keptBlock));
    EXPECT_EQ(s_runs.size(), 1u);
    EXPECT_EQ(RValue_Kind(kept[0]), KIND_REAL);
    EXPECT_EQ(kept[0].val, 9.0);
}

TEST_F(ScriptTest, SharedBytecodeIsFoundFromTheOwningScript) {
    datafile::GameDataWriter w;
    int whole = w.addCode("qnl_Script_outer", "push.i 1\npopz.i\ninner:\npush.i 2\npopz.i\nexit.i");
    int inner = w.addCodeAt("qnl_Script_inner", whole, "inner");
    w.addScript("outer", whole);
    w.addScript("inner", inner);
    std::vector<uint8_t> bytes = w.build();
    ASSERT_TRUE(Load(bytes)) << log.text;
    ASSERT_TRUE(LoadScripts(bytes));
    ASSERT_TRUE(Script_Prepare());
    EXPECT_NE(Script_Data(1)->GetCode()->m_entryOffset, 0);
    EXPECT_EQ(Script_FindSharingCode("inner"), Script_Data(0));
    EXPECT_EQ(Script_FindSharingCode("outer"), Script_Data(0));
    EXPECT_EQ(Script_FindSharingCode("nothing"), nullptr);
}

TEST_F(ScriptTest, WithoutCodeScriptsHoldTheirSourceAndCannotBind) {
    // A game with neither compiled code nor a code chunk: the SCPT entry's
    // second word is the offset of the script's source text.
    std::vector<uint8_t> file(64, 0);
    const char name[] = "legacy";
    const char source[] = "return 1;";
    memcpy(&file[40], name, sizeof(name));
    memcpy(&file[48], source, sizeof(source));
    const uint32_t payload[] = {1, 24};
    memcpy(&file[8], payload, sizeof(payload));
    const uint32_t entry[] = {40, 48};
    memcpy(&file[24], entry, sizeof(entry));
    ASSERT_TRUE(Script_Load(&file[8], 8, file.data(), file.size())) << log.text;
    char* text = Script_Data(0)->GetText();
    EXPECT_STREQ(text, "return 1;");
    EXPECT_EQ(text, Script_Data(0)->m_pSourceText);  // owned by the script

    EXPECT_FALSE(Script_Prepare());
    EXPECT_TRUE(log.has("COMPILATION ERROR in Script: legacy\n")) << log.text;
    EXPECT_EQ(g_PendingRoomCode, ROOM_ABORTGAME);  // the report was fatal
}

// Damaged chunks: each case patches one word of a good two-script chunk.
TEST_F(ScriptTest, ReaderChecksEveryOffsetAgainstTheFile) {
    datafile::GameDataWriter w;
    int code = w.addCode("qnl_Script_a", "exit.i");
    w.addScript("first", code);
    w.addScript("second", code);
    const std::vector<uint8_t> good = w.build();
    std::vector<uint8_t> scanned = good;
    ASSERT_TRUE(Load(scanned)) << log.text;  // a code chunk: entries hold code indices
    datafile_test::DataFileReader reader(good);
    const datafile_test::ChunkInfo chunk = reader.chunk("SCPT");
    const uint32_t fileSize = static_cast<uint32_t>(good.size());
    const uint32_t firstEntry = reader.u32(chunk.payload + 4);
    const uint32_t lastNameByte = fileSize - 1;

    struct Case {
        const char* what;
        uint32_t at;     // file offset of the word to replace
        uint32_t value;
        uint32_t size;   // chunk size handed to the reader
    };
    const Case cases[] = {
        {"no count", chunk.payload, 2, 3},
        {"count beyond the chunk", chunk.payload, 3, chunk.size},
        {"huge count", chunk.payload, 0xFFFFFFFFu, chunk.size},
        {"entry beyond the file", chunk.payload + 4, fileSize, chunk.size},
        {"entry straddling the end", chunk.payload + 4, fileSize - 4, chunk.size},
        {"entry at the top of the range", chunk.payload + 8, 0xFFFFFFFCu, chunk.size},
        {"name beyond the file", firstEntry, fileSize + 16, chunk.size},
        {"name at offset 0", firstEntry, 0, chunk.size},
        {"name without terminator", firstEntry, lastNameByte, chunk.size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        if (std::string(c.what) == "name without terminator") bytes.back() = 'x';
        for (int i = 0; i < 4; ++i) bytes[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        log.text.clear();
        EXPECT_FALSE(Script_Load(bytes.data() + chunk.payload, c.size, bytes.data(), bytes.size()));
        EXPECT_TRUE(log.has("Bad SCPT chunk")) << log.text;
        EXPECT_EQ(Script_Number(), 0);
    }
    // The good chunk still reads.
    std::vector<uint8_t> bytes = good;
    EXPECT_TRUE(Script_Load(bytes.data() + chunk.payload, chunk.size, bytes.data(), bytes.size()));
    EXPECT_EQ(Script_Number(), 2);
}

TEST_F(ScriptTest, ReaderChecksSourceTextsWithoutCode) {
    std::vector<uint8_t> file(32, 0);
    const uint32_t payload[] = {1, 20};
    memcpy(&file[8], payload, sizeof(payload));
    const char name[] = "s";
    memcpy(&file[16], name, sizeof(name));
    const uint32_t entry[] = {16, 40};  // source text beyond the file
    memcpy(&file[20], entry, sizeof(entry));
    EXPECT_FALSE(Script_Load(&file[8], 8, file.data(), file.size()));
    EXPECT_TRUE(log.has("Bad SCPT chunk")) << log.text;
    EXPECT_EQ(Script_Number(), 0);
}

}  // namespace
