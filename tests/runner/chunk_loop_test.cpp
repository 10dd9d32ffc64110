// The chunk loop over whole files from the game data writer, and every kind
// of damage a file can carry: each ends the load with the chunk named, never
// with a crash or a read outside the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "datafile/game_data_writer.h"
#include "datafile/wav_file.h"
#include "foundation/data_bytes.h"
#include "graphics/gl/shader_manager.h"
#include "runner/loader_test_util.h"
#include "runner/engine_wire.h"
#include "tools/data_file_reader.h"
#include "value/rvalue.h"
#include "value/script/properties.h"
#include "value/script/script_values.h"

using datafile::GameDataWriter;
using datafile_test::ChunkInfo;
using datafile_test::DataFileReader;
using loader_test::ContainerBuilder;
using loader_test::GetU32;
using loader_test::LoaderTest;
using loader_test::PutU32;
using loader_test::Words;

namespace {

// A small game with every chunk the loader reads itself; `more` may add
// resources and change the options.
std::vector<uint8_t> SmallGame(int version = 17,
                               const std::function<void(GameDataWriter&, datafile::GameOptions&)>& more = {}) {
    // The writer goes through steps whose order matters: the header version is set first, `more`
    // runs before the options are handed over, and the init code is added last. A resource added
    // by `more` therefore comes before the game's own code, and an option it changes still reaches
    // the file.
    GameDataWriter w;
    w.header().version = static_cast<uint8_t>(version);
    datafile::GameOptions options;
    options.constants = {{"Lives", "3"}};
    if (more) more(w, options);
    w.setOptions(options);
    w.globalVariable("score");
    // The code is chosen so that the tables of the file have something in them: one global
    // (score), two instance variables (hp, read twice, and speed), one string and one function
    // call. The damage tests below rely on this, for instance on 'score' being variable entry 0
    // and 'buffer_create' being function entry 0.
    int init = w.addCode("qnl_Script_init",
                         "push.i 5\npop.v.i global.score\npush.s \"hi\"\npopz.v\n"
                         "call.i buffer_create(argc=0)\npopz.v\npush.v self.hp\npush.v self.hp\n"
                         "add.v.v\npop.v.v self.speed\nexit.i");
    // The script and the global init list both refer to the same code index, so the GLOB chunk
    // holds exactly one entry. With one code in the game, that entry is 0 and an index of 1 is
    // already out of range.
    w.addScript("init", init);
    w.addGlobalInit(init);
    return w.build();
}

class ChunkLoopTest : public LoaderTest {};

TEST_F(ChunkLoopTest, ReadsAWholeGame) {
    std::vector<uint8_t> bytes = SmallGame();
    ASSERT_TRUE(Load(bytes)) << log.text;
    EXPECT_TRUE(log.has("initialise everything!\n"));
    EXPECT_TRUE(log.has("Process Chunk: GEN8   "));
    EXPECT_TRUE(log.has("Process Chunk: STRG   "));
    EXPECT_EQ(g_CodeCount, 1);
    CodeEntryView entry;
    ASSERT_TRUE(Code_GetEntry(0, &entry));
    EXPECT_STREQ(entry.name, "qnl_Script_init");
    EXPECT_EQ(entry.length % 4, 0u);
    // The indexes just past the end and just below zero must both be refused, since a signed index
    // that is checked against the count alone would let -1 through.
    EXPECT_FALSE(Code_GetEntry(1, &entry));
    EXPECT_FALSE(Code_GetEntry(-1, &entry));
    ASSERT_EQ(GlobalInit_Count(), 1u);
    EXPECT_EQ(GlobalInit_CodeIndex(0), 0);
    // Past its last entry the list answers -1, which cannot be mistaken for a code index, because
    // those begin at 0.
    EXPECT_EQ(GlobalInit_CodeIndex(1), -1);
    EXPECT_EQ(Options_GetConstantCount(), 1);
    ASSERT_GT(Strings_Count(), 0u);
    bool found = false;
    // The position of "hi" is not fixed, as names and other texts share the string table. The loop
    // therefore looks through the whole table instead of expecting an index.
    for (uint32_t i = 0; i < Strings_Count(); ++i) found |= std::string(Strings_Get(i)) == "hi";
    EXPECT_TRUE(found);
    // One past the last string gives null, not an empty text, so a caller can tell the end of the
    // table from a string without characters.
    EXPECT_EQ(Strings_Get(Strings_Count()), nullptr);
    // The counts are of variables, not of references: score is the one global, and hp and speed
    // are the two instance variables although hp appears twice in the code.
    EXPECT_EQ(g_VariGlobalCount, 1);
    EXPECT_EQ(g_VariInstanceCount, 2);
    EXPECT_NE(g_pGlobalObject, nullptr);
}

// The resource object's index of a name, -1 when it has none.
double ResourceIndex(const char* name) {
    // Two kinds of failure are kept apart: -2 says that there is no resource object at all, -1
    // that the object is there but the name has no number in it. A test that expects -1 therefore
    // also proves that the object was made.
    RValue resources = JSV_Unset();
    if (JS_Get(g_pGlobalObject, &resources, "resource") != JS_OK || RValue_Kind(resources) != KIND_OBJECT) return -2;
    RValue v = JSV_Unset();
    JS_Get(resources.pObj, &v, name);
    return RValue_Kind(v) == KIND_REAL ? v.val : -1.0;
}

// The global "resource" object names the sounds of whichever sound system
// the game uses, each with its index.
TEST_F(ChunkLoopTest, TheResourceObjectNamesTheSoundsOfEitherSystem) {
    Engine_Wire();  // the resource tables, as start-up links them
    for (const bool newAudio : {false, true}) {
        SCOPED_TRACE(newAudio ? "audio engine" : "legacy sounds");
        // The loaded tables are global, so the second round would otherwise start with the sounds
        // of the first and could pass on leftovers.
        ResetState();
        std::vector<uint8_t> bytes = SmallGame(17, [&](GameDataWriter& w, datafile::GameOptions& options) {
            w.header().windowFlags |= 0x8000;  // object mode
            options.newAudio = newAudio;
            datafile::GameSound s;
            // The same GameSound is filled again for each name and added at once, so the order of
            // this list gives the expected indexes: snd_first is 0 and snd_second is 1.
            for (const char* name : {"snd_first", "snd_second"}) {
                s.name = name;
                s.audio = w.addAudio(datafile::MakeWav({1, 2, 3, 4}, 1, 22050));
                w.addSound(s);
            }
        });
        ASSERT_TRUE(Load(bytes)) << log.text;
        ASSERT_NE(g_pGlobalObject, nullptr);
        RValue resources = JSV_Unset();
        ASSERT_EQ(JS_Get(g_pGlobalObject, &resources, "resource"), JS_OK);
        ASSERT_EQ(RValue_Kind(resources), KIND_OBJECT);
        // This is the look-up of ResourceIndex without its -2 case, which the two assertions above
        // already cover. -1 here means that the sound has no number under its name.
        const auto index = [&](const char* name) {
            RValue v = JSV_Unset();
            JS_Get(resources.pObj, &v, name);
            return RValue_Kind(v) == KIND_REAL ? v.val : -1.0;
        };
        EXPECT_EQ(index("snd_first"), 0.0);
        EXPECT_EQ(index("snd_second"), 1.0);
    }
}

// Shaders are named too; a game loaded after one with shaders, itself without
// any, names none of them.
TEST_F(ChunkLoopTest, TheResourceObjectNamesTheShaders) {
    Engine_Wire();
    std::vector<uint8_t> bytes = SmallGame(17, [&](GameDataWriter& w, datafile::GameOptions&) {
        w.header().windowFlags |= 0x8000;  // object mode
        for (const char* name : {"sh_glow", "sh_fade"}) {
            datafile::GameShader s;
            s.name = name;
            w.addShader(s);
        }
    });
    ASSERT_TRUE(Load(bytes)) << log.text;
    EXPECT_EQ(ResourceIndex("sh_glow"), 0.0);
    EXPECT_EQ(ResourceIndex("sh_fade"), 1.0);

    // The second load happens in the same process. Names left in the shader table by the first
    // game would show up here as 0 and 1 instead of -1.
    ResetState();
    std::vector<uint8_t> plain = SmallGame(17, [&](GameDataWriter& w, datafile::GameOptions&) {
        // The flag is the same as in the first game, so the shaders are what differs between the
        // two loads.
        w.header().windowFlags |= 0x8000;
    });
    ASSERT_TRUE(Load(plain)) << log.text;
    // The value must be -1 and not -2: the plain game still has a resource object, only without
    // this name.
    EXPECT_EQ(ResourceIndex("sh_glow"), -1.0);
    EXPECT_EQ(Shader_Count(), 0);
}

TEST_F(ChunkLoopTest, ContainerLengthMustMatchTheFile) {
    std::vector<uint8_t> bytes = SmallGame();
    // The word at offset 4 counts the bytes after the first eight, so a file of 1000 bytes carries
    // 992 there. The right value is kept because the loop overwrites the word in the same vector
    // in each round.
    const uint32_t length = GetU32(bytes, 4);
    // One byte too few and one too many show that the length is compared exactly, not just as an
    // upper or lower bound. Zero is the case of a length that was never filled in.
    for (uint32_t wrong : {length - 1, length + 1, 0u}) {
        SCOPED_TRACE(wrong);
        ResetState();
        log.text.clear();
        PutU32(bytes, 4, wrong);
        EXPECT_FALSE(HeaderScan(bytes.data(), bytes.size()));
        EXPECT_TRUE(log.has("The game data file is damaged: its length word says")) << log.text;
        EXPECT_EQ(the_numb, 0);  // nothing registered
        // A failed header scan also bars the second stage: reading the chunks of the same block
        // must fail, and without processing a single one.
        EXPECT_FALSE(LoadGameDataChunks(bytes.data(), bytes.size()));
        EXPECT_FALSE(log.has("Process Chunk"));
    }
    // A null block is refused even though the size given with it is not zero.
    EXPECT_FALSE(LoadGameDataChunks(nullptr, 100));
    // Here the length word is true: eight bytes minus the eight of the head leave 0. The refusal
    // must therefore come from the missing chunks and not from the length check above.
    std::vector<uint8_t> head{'F', 'O', 'R', 'M', 0, 0, 0, 0};
    EXPECT_FALSE(HeaderScan(head.data(), head.size()));
    EXPECT_TRUE(log.has("8 bytes hold no chunks"));
}

// A file of another kind is refused before its length or chunks are looked at.
TEST_F(ChunkLoopTest, OnlyFormFilesAreRead) {
    // The magic is a std::string because one case consists of zero bytes, while `shown` is the
    // form in which the log prints it, with a question mark for each byte that cannot be shown.
    struct Case {
        std::string magic;
        const char* shown;
    };
    // The zero bytes need the explicit length of 4, since a string built from the literal alone
    // would end at the first of them. "form" shows that the comparison minds upper and lower case.
    const Case cases[] = {{"MROF", "MROF"}, {"RIFF", "RIFF"}, {std::string("\0\0\0\0", 4), "????"}, {"form", "form"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ResetState();
        log.text.clear();
        std::vector<uint8_t> bytes = SmallGame();
        // Just the first four bytes change. The length word and the chunks stay right, so nothing
        // but the magic can be the reason for the refusal.
        std::copy(c.magic.begin(), c.magic.end(), bytes.begin());
        EXPECT_FALSE(HeaderScan(bytes.data(), bytes.size()));
        EXPECT_FALSE(LoadGameDataChunks(bytes.data(), bytes.size()));
        EXPECT_TRUE(log.has(std::string("The game data file does not begin with \"FORM\" (it begins with \"") +
                            c.shown + "\")"))
            << log.text;
        EXPECT_FALSE(log.has("Process Chunk"));
    }
}

// The sound chunks of either sound system, and the audio groups, name what
// is wrong with a count.
TEST_F(ChunkLoopTest, DamagedSoundCountsNameTheirChunk) {
    struct Case {
        const char* chunk;
        bool newAudio;
        uint32_t count;  // 0xFFFFFFFF: the chunk cut to three bytes
        const char* message;
    };
    // Counts come in two sizes. 1000, 77 and 9 are simply more than the chunk holds. 0x40000000
    // entries of four bytes come to 2^32, which is 0 in 32 bits, so a check that multiplied in 32
    // bits would take the list for an empty one.
    const Case cases[] = {
        {"SOND", true, 1000, "Bad SOND chunk in the game data: the list of 1000 sounds runs past the chunk"},
        {"SOND", false, 1000, "Bad SOND chunk in the game data: the list of 1000 sounds runs past the chunk"},
        {"AUDO", true, 0x40000000u, "Bad AUDO chunk in the game data: the list of 1073741824 sound data runs past"},
        {"AUDO", false, 77, "Bad AUDO chunk in the game data: the list of 77 sound data runs past the chunk"},
        {"AGRP", true, 9, "Bad AGRP chunk in the game data: the list of 9 groups runs past the chunk"},
        {"SOND", false, 0xFFFFFFFFu, "Bad SOND chunk in the game data: 3 bytes hold no sound count"},
        {"AGRP", true, 0xFFFFFFFFu, "Bad AGRP chunk in the game data: 3 bytes hold no group count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chunk) + (c.newAudio ? " (audio engine)" : " (legacy)"));
        ResetState();
        log.text.clear();
        std::vector<uint8_t> bytes = SmallGame(17, [&](GameDataWriter& w, datafile::GameOptions& options) {
            options.newAudio = c.newAudio;
            w.addAudioGroup("audiogroup_default");
            datafile::GameSound s;
            s.name = "snd";
            s.audio = w.addAudio(datafile::MakeWav({1, 2, 3, 4}, 1, 22050));
            w.addSound(s);
        });
        DataFileReader r(bytes);
        // The position and size of the chunk are read before a byte is changed, because the steps
        // below overwrite the very size word they come from.
        const ChunkInfo chunk = r.chunk(c.chunk);
        if (c.count == 0xFFFFFFFFu) {
            // Three bytes stay; the rest of the payload becomes an ignored chunk.
            ASSERT_GE(chunk.size, 11u);
            // The old payload is split so that the walk still finds the next chunk where it was.
            // Three bytes stay, eight become the head of a DAFL chunk, and the rest is its
            // payload: a chunk of 20 bytes becomes 3 + 8 + 9. The size word of the new head lies
            // four bytes after its id, at payload + 7.
            PutU32(bytes, chunk.header + 4, 3);
            std::copy_n("DAFL", 4, bytes.begin() + chunk.payload + 3);
            PutU32(bytes, chunk.payload + 7, chunk.size - 11);
        } else {
            // The count is the first word of the payload in each of these chunks, so one write
            // serves all the cases that are not cut short.
            PutU32(bytes, chunk.payload, c.count);
        }
        EXPECT_FALSE(Load(bytes));
        EXPECT_TRUE(log.has(c.message)) << log.text;
    }
}

TEST_F(ChunkLoopTest, TheBlockMustBeTheOneTheHeaderScanWalked) {
    std::vector<uint8_t> a = SmallGame();
    // The copy has the same bytes at another address. Equal content is not enough: the scan's
    // results belong to the block it walked, and a different block must be scanned first.
    std::vector<uint8_t> b = a;
    ASSERT_TRUE(HeaderScan(a.data(), a.size()));
    EXPECT_FALSE(LoadGameDataChunks(b.data(), b.size()));
    EXPECT_TRUE(log.has("The game data was not scanned before its chunks were read"));
}

TEST_F(ChunkLoopTest, UnknownEmptyAndIgnoredChunks) {
    GameDataWriter w;
    // Three situations are mixed in one file: ids nobody knows with a payload (ZZZ1, ZZZ2), an
    // unknown id without one (ZZZ3), and known ids around them. The ones after an unknown chunk
    // show whether the walk goes on.
    w.addRawChunk("ZZZ1", {1, 2, 3, 4});
    w.addRawChunk("DAFL", {9});
    w.addRawChunk("ZZZ2", {5});
    w.addRawChunk("TPAG", {7, 7, 7, 7});
    w.addRawChunk("HELP", {});
    w.addRawChunk("ZZZ3", {});
    for (const char* id : {"STAT", "PSPS", "RASP", "SPRT", "ROOM", "TXTR"}) w.addRawChunk(id, {1, 2});
    std::vector<uint8_t> bytes = w.build();
    EXPECT_FALSE(Load(bytes));  // unknown ids make the result false ...
    // The id is logged as a number with its first character in the lowest byte: 'Z' is 0x5A and
    // '1' is 0x31, so "ZZZ1" becomes 0x315A5A5A.
    EXPECT_TRUE(log.has("unknown Chunk ZZZ1:" + std::to_string(0x315A5A5A) + "\n"));
    EXPECT_TRUE(log.has("unknown Chunk ZZZ2:"));
    EXPECT_FALSE(log.has("unknown Chunk ZZZ3:"));  // an empty chunk is passed over, whatever its id
    EXPECT_TRUE(log.has("Process Chunk: ZZZ3   0\n"));
    // ... but the walk goes on: the chunks after them are still read.
    EXPECT_TRUE(log.has("Process Chunk: HELP   0\n"));
    // The payload of TPAG is kept as raw bytes with its size, so four bytes of 7 must come back as
    // they were written.
    ASSERT_NE(g_pTPAG, nullptr);
    EXPECT_EQ(g_TPAGSize, 4u);
    EXPECT_EQ(g_pTPAG[0], 7);
    // A false result does not mean that nothing was loaded: the game header is in place even
    // though unknown chunks were met.
    EXPECT_TRUE(g_GameHeader.loaded);
}

TEST_F(ChunkLoopTest, AcceptedChunksAlone) {
    GameDataWriter w;
    // These ids are accepted and never read, whatever their payload holds.
    for (const char* id : {"DAFL", "HELP", "STAT", "PSPS", "RASP"}) {
        // Taken as a count, these bytes would be 4294967295 entries, far more than four bytes can
        // hold. A reader that looked at them would fail the load, so success shows that they were
        // passed over.
        w.addRawChunk(id, {0xFF, 0xFF, 0xFF, 0xFF});
    }
    std::vector<uint8_t> bytes = w.build();
    EXPECT_TRUE(Load(bytes)) << log.text;
    // A known id has a row even when nothing reads it in the chunk loop, and then its `read` is
    // null. An unknown id has no row at all, so a caller must check the row before it looks at
    // `read`.
    EXPECT_EQ(FindChunkReader(ChunkId("STRG"))->read, nullptr);  // read by the header scan
    EXPECT_EQ(FindChunkReader(ChunkId("VARI"))->read, nullptr);
    EXPECT_EQ(FindChunkReader(ChunkId("ZZZZ")), nullptr);
}

// One damage, the message it must produce.
struct Damage {
    // `what` labels the case in the test output, `apply` changes the bytes of a fresh SmallGame
    // with the reader's help in finding places, and `message` is a part of the log text, not the
    // whole line.
    const char* what;
    std::function<void(std::vector<uint8_t>&, const DataFileReader&)> apply;
    const char* message;
};

// Three count words (12 bytes) come before the entries, and each entry has 20 bytes, so entry 1
// begins at payload + 32. Within an entry the cases below use the name at 0, the slot at 8, the
// number of references at 12 and the first reference at 16.
uint32_t VariEntry(const DataFileReader& r, int index) { return r.chunk("VARI").payload + 12 + 20 * index; }

TEST_F(ChunkLoopTest, DamagedFilesFailWithTheChunkNamed) {
    // The offsets follow the tables. A code entry has its name at 0, its length at 4, the place of
    // its bytecode at 12 and its entry point at 16. The bytecode place is a signed distance, which
    // is why 0x80000000 lands before the file's start. Limits are tried at their edge where
    // possible: the game has one code, so GLOB index 1 and a GLOB count of 2 are the first wrong
    // values.
    const Damage damages[] = {
        {"last chunk runs past the end",
         [](auto& b, auto& r) { PutU32(b, r.chunk("STRG").header + 4, r.chunk("STRG").size + 1); },
         "Bad STRG chunk in the game data: its size of"},
        {"file cut inside a chunk head",
         [](auto& b, auto&) {
             // A chunk head needs eight bytes, and three are left over at the end. The length word
             // is raised along with the size, as otherwise the container check would refuse the
             // file before the walk came to the stump.
             b.resize(b.size() + 3, 0);
             PutU32(b, 4, static_cast<uint32_t>(b.size() - 8));
         },
         "the file ends inside it"},
        {"code count beyond the chunk", [](auto& b, auto& r) { PutU32(b, r.chunk("CODE").payload, 0x40000000u); },
         "Bad CODE chunk in the game data: the list of 1073741824 entries runs past the chunk"},
        {"code entry outside the chunk",
         [](auto& b, auto& r) { PutU32(b, r.chunk("CODE").payload + 4, r.chunk("STRG").payload); },
         "Bad CODE chunk in the game data: entry 0 lies outside the code chunk"},
        {"code length beyond the chunk",
         [](auto& b, auto& r) { PutU32(b, r.list(r.chunk("CODE").payload)[0] + 4, 0x7FFFFFF0u); },
         "entry 0 has bytecode outside the code chunk"},
        {"code length not whole words",
         [](auto& b, auto& r) { PutU32(b, r.list(r.chunk("CODE").payload)[0] + 4, 6); },
         "entry 0 has a bytecode length that is not whole words"},
        {"bytecode before the file start",
         [](auto& b, auto& r) { PutU32(b, r.list(r.chunk("CODE").payload)[0] + 12, 0x80000000u); },
         "entry 0 has its bytecode before the file's start"},
        {"entry point beyond the bytecode",
         [](auto& b, auto& r) { PutU32(b, r.list(r.chunk("CODE").payload)[0] + 16, 0x1000); },
         "entry 0 enters its bytecode outside it"},
        {"code name outside the file",
         [](auto& b, auto& r) { PutU32(b, r.list(r.chunk("CODE").payload)[0], 0xFFFFFF00u); },
         "entry 0 has a name outside the file"},
        {"variable counts beyond the entries", [](auto& b, auto& r) { PutU32(b, r.chunk("VARI").payload, 1000000); },
         "Bad VARI chunk in the game data: 1000000 global and"},
        {"local count beyond a code's", [](auto& b, auto& r) { PutU32(b, r.chunk("VARI").payload + 8, 70000); },
         "70000 local variables"},
        {"variable slot beyond its kind's",
         [](auto& b, auto& r) { PutU32(b, VariEntry(r, 0) + 8, 5); },
         "has slot 5, outside the 1 slots of its kind -5"},
        {"negative variable slot", [](auto& b, auto& r) { PutU32(b, VariEntry(r, 0) + 8, 0xFFFFFFFDu); },
         "has slot -3"},
        {"variable name outside the file", [](auto& b, auto& r) { PutU32(b, VariEntry(r, 0), 0xFFFFFFF0u); },
         "Bad VARI chunk in the game data: entry 0 has a name outside the file"},
        {"too many variable references", [](auto& b, auto& r) { PutU32(b, VariEntry(r, 0) + 12, 0x10000000u); },
         "references, more than the code can hold"},
        {"variable reference outside the code",
         [](auto& b, auto& r) { PutU32(b, VariEntry(r, 0) + 16, r.chunk("STRG").payload); },
         "reference 0 of 'score' lies outside the code"},
        {"variable reference at the code's last word",
         [](auto& b, auto& r) { PutU32(b, VariEntry(r, 0) + 16, r.chunk("CODE").payload + r.chunk("CODE").size - 4); },
         "reference 0 of 'score' lies outside the code"},
        {"variable reference a word before its instruction",
         [](auto& b, auto& r) { PutU32(b, VariEntry(r, 0) + 16, r.u32(VariEntry(r, 0) + 16) - 4); },
         "reference 0 of 'score' is not an instruction of the code"},
        {"function reference a word past its instruction",
         [](auto& b, auto& r) {
             // One count word comes before the 12-byte function entries, whose first reference is
             // at offset 8. Moved by one word the reference still lies inside the code, so a range
             // check alone would accept it; it must also be the start of an instruction.
             const uint32_t entry = r.chunk("FUNC").payload + 4;
             PutU32(b, entry + 8, r.u32(entry + 8) + 4);
         },
         "reference 0 of 'buffer_create' is not an instruction of the code"},
        {"function count beyond the chunk", [](auto& b, auto& r) { PutU32(b, r.chunk("FUNC").payload, 0x20000000u); },
         "Bad FUNC chunk in the game data: the list of 536870912 functions runs past the chunk"},
        {"function reference outside the code",
         [](auto& b, auto& r) { PutU32(b, r.chunk("FUNC").payload + 4 + 8, 4); },
         "reference 0 of 'buffer_create' lies outside the code"},
        {"function chain walking off the code",
         [](auto& b, auto& r) {
             // References form a chain: the entry gives the place of the first instruction, and
             // the word after that instruction leads to the next one. With a count of 1 the link
             // would not be followed, so the count is raised to 2 and the link then points far
             // outside the code.
             uint32_t entry = r.chunk("FUNC").payload + 4;
             PutU32(b, entry + 4, 2);                          // two references ...
             PutU32(b, r.u32(entry + 8) + 4, 0x7FFFFFF0u);    // ... the first pointing far away
         },
         "reference 1 of 'buffer_create' lies outside the code"},
        {"local names damaged",
         [](auto& b, auto& r) {
             // The locals section's code count: one code claiming a huge local list.
             ChunkInfo f = r.chunk("FUNC");
             // The local names follow the function entries, so their place depends on the function
             // count: with one function it is payload + 4 + 12, that is payload + 16.
             uint32_t section = f.payload + 4 + 12 * r.u32(f.payload);
             PutU32(b, section, 1);
             PutU32(b, section + 4, 0x10000000u);
         },
         "Bad FUNC chunk in the game data: the local variable names are damaged"},
        {"string count beyond the chunk", [](auto& b, auto& r) { PutU32(b, r.chunk("STRG").payload, 0x7FFFFFFFu); },
         "Bad STRG chunk in the game data: the list of 2147483647 strings runs past the chunk"},
        {"string record outside the file",
         [](auto& b, auto& r) { PutU32(b, r.chunk("STRG").payload + 4, static_cast<uint32_t>(b.size() - 2)); },
         "Bad STRG chunk in the game data: string 0 lies outside the chunk"},
        {"string text without its end",
         [](auto& b, auto& r) {
             // A string record is a length word followed by the text, hence the + 4. Overwriting
             // from there to the end of the file removes every zero byte that could end the last
             // text.
             uint32_t last = r.list(r.chunk("STRG").payload).back();
             for (size_t i = last + 4; i < b.size(); ++i) b[i] = 'x';
         },
         "lies outside the chunk"},
        {"string record in another chunk",
         [](auto& b, auto& r) { PutU32(b, r.chunk("STRG").payload + 4, r.list(r.chunk("CODE").payload)[0]); },
         "string 0 lies outside the chunk"},
        {"global code index out of range", [](auto& b, auto& r) { PutU32(b, r.chunk("GLOB").payload + 4, 1); },
         "Bad GLOB chunk in the game data: entry 0 names code 1, outside the 1 codes"},
        {"negative global code index",
         [](auto& b, auto& r) { PutU32(b, r.chunk("GLOB").payload + 4, 0xFFFFFFFFu); }, "names code -1"},
        {"global code count beyond the chunk", [](auto& b, auto& r) { PutU32(b, r.chunk("GLOB").payload, 2); },
         "Bad GLOB chunk in the game data: the list of 2 codes runs past the chunk"},
        {"option constants beyond the chunk",
         [](auto& b, auto& r) { PutU32(b, r.chunk("OPTN").payload + 60, 0x20000000u); },
         "Bad OPTN chunk in the game data: 536870912 constants do not fit"},
        {"option constant outside the file",
         [](auto& b, auto& r) { PutU32(b, r.chunk("OPTN").payload + 68, static_cast<uint32_t>(b.size())); },
         "Bad OPTN chunk in the game data: constant 0 names a text outside the file"},
    };
    // Each damage gets a reset state, an empty log and a newly built game. Without the cleared
    // log, a message from an earlier case could satisfy a later one that expects similar words.
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        ResetState();
        log.text.clear();
        std::vector<uint8_t> bytes = SmallGame();
        DataFileReader r(bytes);
        d.apply(bytes, r);
        EXPECT_FALSE(Load(bytes));
        EXPECT_TRUE(log.has(d.message)) << log.text;
    }
}

TEST_F(ChunkLoopTest, NamesHaveABoundedLength) {
    GameDataWriter w;
    // The two texts sit on either side of the limit: a name of exactly kMaxNameLength characters
    // is accepted, one more is not.
    const int longText = w.addString(std::string(kMaxNameLength + 1, 'n'));
    const int fitting = w.addString(std::string(kMaxNameLength, 'm'));
    w.addCode("c", "push.v self.a\npopz.v\nexit.i");
    std::vector<uint8_t> bytes = w.build();
    DataFileReader r(bytes);
    // This is the name word of the first variable entry, after the three counts. It holds the
    // place of the text itself, not of the string record with its length word.
    const uint32_t name = r.chunk("VARI").payload + 12;
    PutU32(bytes, name, r.stringTextOffset(static_cast<uint32_t>(fitting)));
    // The copy is taken after the fitting name is in, so the two files differ in nothing but this
    // one word.
    std::vector<uint8_t> longer = bytes;
    PutU32(longer, name, r.stringTextOffset(static_cast<uint32_t>(longText)));
    EXPECT_TRUE(Load(bytes)) << log.text;
    ResetState();
    EXPECT_FALSE(Load(longer));
    // A name that is too long is reported with the same words as one outside the file, although
    // its text lies wholly inside it.
    EXPECT_TRUE(log.has("Bad VARI chunk in the game data: entry 0 has a name outside the file"));
}

// References are bounded by the code across all entries of a chunk: after
// the first entry's one reference, a second entry may not claim the code's
// whole capacity again.
TEST_F(ChunkLoopTest, ReferencesOfAllEntriesAreBoundedTogether) {
    GameDataWriter w;
    w.addCode("c", "push.v self.a\npopz.v\npush.v self.b\npopz.v\nexit.i");
    std::vector<uint8_t> bytes = w.build();
    DataFileReader r(bytes);
    const uint32_t second = r.chunk("VARI").payload + 12 + 20;
    // The test counts on 'a' being entry 0 and 'b' entry 1. If the writer ordered them otherwise,
    // the damage would hit the wrong entry, so this stops the test first.
    ASSERT_EQ(r.text(r.u32(second)), "b");
    // A reference takes an instruction word and the word after it, eight bytes in all. For a chunk
    // of 80 bytes the count would be 10, which passes when 'b' is looked at alone but makes 11
    // with the one reference of 'a'.
    PutU32(bytes, second + 12, r.chunk("CODE").size / 8);
    EXPECT_FALSE(Load(bytes));
    EXPECT_TRUE(log.has("Bad VARI chunk in the game data: 'b' has")) << log.text;
    EXPECT_TRUE(log.has("references, more than the code can hold"));
}

TEST_F(ChunkLoopTest, OlderEntriesMustNotShareBytes) {
    GameDataWriter w;
    w.header().version = 14;
    w.addCode("a", "push.i 1\npopz.i\nexit.i");
    w.addCode("b", "exit.i");
    std::vector<uint8_t> bytes = w.build();
    DataFileReader r(bytes);
    // The list of entry places begins after the count word, so the second place is at list + 4.
    // Copying the first place over it makes both entries describe the same bytes while each is
    // valid by itself.
    const uint32_t list = r.chunk("CODE").payload + 4;
    PutU32(bytes, list + 4, r.u32(list));  // both entries at the first one
    EXPECT_FALSE(Load(bytes));
    EXPECT_TRUE(log.has("Bad CODE chunk in the game data: two entries share the same bytes")) << log.text;
}

TEST_F(ChunkLoopTest, OlderBytecodeWithAnOperandPastItsEnd) {
    GameDataWriter w;
    w.header().version = 14;
    w.addCode("c", "push.i 1\npopz.i\nexit.i");
    std::vector<uint8_t> bytes = w.build();
    DataFileReader r(bytes);
    uint32_t entry = r.list(r.chunk("CODE").payload)[0];
    // In this older layout the bytecode follows the entry's name and length directly, so it begins
    // at entry + 8. The code is 16 bytes long: push.i with its operand takes 8, popz.i and exit.i
    // 4 each. The last word is thus at 12, the place named in the message, and an eight-byte
    // operand after it would end at 24.
    uint32_t length = r.u32(entry + 4);
    // The last word claims a double operand that is not there.
    PutU32(bytes, entry + 8 + length - 4, (1u << 30) | (0u << 16) | (30u << 24));
    EXPECT_FALSE(Load(bytes));
    EXPECT_TRUE(log.has("Bad CODE chunk in the game data: entry 0 has an instruction at 12 whose operand runs past"))
        << log.text;
}

// Every truncation of a small game (with the length word kept true) and every
// single damaged byte loads or fails with a message; none reads outside the
// block (the sanitizers watch). One test per header version and kind of
// damage, so that each stays well inside its time on a loaded machine.
class ChunkLoopDamageTest : public ChunkLoopTest, public ::testing::WithParamInterface<int> {
protected:
    // Any of these texts counts as a reason, as one changed byte can surface in many places. The
    // test asks that a failed load says something, not that it says one particular thing.
    bool Explained() const {
        return log.has("Bad ") || log.has("damaged") || log.has("unknown Chunk") || log.has("Unable to find") ||
               log.has("the file ends inside");
    }
    // Loads the bytes as a game started by another would; false when the
    // load failed without saying why.
    bool LoadsOrExplains(std::vector<uint8_t>& bytes) {
        ResetState();
        // The reset clears the headless switch: without it a fatal load error
        // opens a message box (and can hang a process with threads behind it).
        g_SwitchHeadless = true;
        g_LaunchedByGame = true;  // unknown names end the game, not the process
        log.text.clear();
        // A load that succeeds needs no message, because a changed byte may sit where it does no
        // harm, such as in the letters of a text.
        return Load(bytes) || Explained();
    }
};

TEST_P(ChunkLoopDamageTest, EveryTruncationIsHandled) {
    const std::vector<uint8_t> original = SmallGame(GetParam());
    // The cuts begin at 9 because a file of eight bytes, a head without chunks, has its own case
    // in ContainerLengthMustMatchTheFile.
    for (size_t cut = 9; cut < original.size(); ++cut) {
        std::vector<uint8_t> bytes(original.begin(), original.begin() + static_cast<long>(cut));
        // The length word is made to fit the cut, 92 for a file of 100 bytes. Left as it was, each
        // file would be refused by the length check and the chunk readers would never see the cut.
        PutU32(bytes, 4, static_cast<uint32_t>(cut - 8));
        EXPECT_TRUE(LoadsOrExplains(bytes)) << "cut at " << cut << "\n" << log.text;
    }
}

TEST_P(ChunkLoopDamageTest, EveryDamagedByteIsHandled) {
    const std::vector<uint8_t> original = SmallGame(GetParam());
    // The first eight bytes are left out: the magic and the length word are checked by the tests
    // above.
    for (size_t at = 8; at < original.size(); ++at) {
        // The three values push a word in different directions. In a count of 1, 0xFF in the
        // lowest byte gives 255, 0x80 in the highest gives a huge or negative number, and 0x00 in
        // the lowest makes the list empty.
        for (uint8_t value : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x00)}) {
            // Each trial starts from the undamaged bytes, so damages do not add up and a failure
            // can be repeated from the byte and value it prints.
            std::vector<uint8_t> bytes = original;
            bytes[at] = value;
            EXPECT_TRUE(LoadsOrExplains(bytes)) << "byte " << at << " = " << int(value) << "\n" << log.text;
        }
    }
}

// The numbers go to SmallGame as the header version. 14 stands for the older bytecode layout,
// where entry and code lie together, and 17 for the one with separate places, so both ways of
// reading CODE meet the damage.
INSTANTIATE_TEST_SUITE_P(HeaderVersions, ChunkLoopDamageTest, ::testing::Values(17, 14));

}  // namespace
