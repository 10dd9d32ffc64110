// Skorvania's game data file, as the build writes it, read back through the
// engine's own loader chunk by chunk: the objects' events against the unit
// list, the sprites' frame counts the code relies on, the rooms and their
// instances, the fonts, the sounds (decoded) and the shader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <tremor/ivorbisfile.h>

#include "audio/engine/audio_asset.h"
#include "audio/engine/audio_engine.h"
#include "audio/ogg/ogg_decode.h"
#include "game/unit_names.h"
#include "graphics/gl/shader_manager.h"
#include "graphics/image/image_decode.h"
#include "platform/offscreen_gl.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runner/loader_test_util.h"
#include "runner/options.h"
#include "sprite/background.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "tools/data_file_reader.h"
#include "vm/code_object.h"
#include "vm/compiled_code_record.h"
#include "vm/script.h"
#include "world/event/event.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"

namespace {

// The unit list, as the game's code table reads it.
struct Unit {
    int index;
    const char* name;
};
const Unit kUnits[] = {
#define GAME_UNIT(index, name) {index, #name},
#include "game/code_units.def"
#undef GAME_UNIT
};
constexpr int kUnitCount = static_cast<int>(sizeof(kUnits) / sizeof(kUnits[0]));

using game_names::kEventKinds;
using game_names::kObjectNames;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void NotRun() {}

// A code table of the unit names, each with a function that no test runs:
// the loader checks every event and script against its entry and binds it
// there, so the names it lands on can be compared.
CompiledCodeEntry* NameTable() {
    static CompiledCodeEntry table[kUnitCount];
    for (int i = 0; i < kUnitCount; ++i) table[i] = {kUnits[i].name, &NotRun};
    return table;
}

class SkorvaniaDataTest : public loader_test::LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        bytes = ReadFile(SKORVANIA_DATA_FILE);
        ASSERT_FALSE(bytes.empty()) << SKORVANIA_DATA_FILE;
        auto* record = static_cast<CompiledCodeRecord*>(MM_ALLOC_CLEAR(sizeof(CompiledCodeRecord)));
        record->codeCount = kUnitCount;
        record->codeTable = NameTable();
        g_pCompiledCodeRecord = record;
        g_CompiledCodePresent = true;
        loaded = Load(bytes);
    }
    void TearDown() override {
        Object_FreeEventLists();
        Object_Free();
        g_CompiledCodePresent = false;
        LoaderTest::TearDown();
    }

    std::vector<uint8_t> bytes;
    bool loaded = false;
};

TEST_F(SkorvaniaDataTest, LegacyRuntimeAtItsSizeWithNewAudioAndNoBytecode) {
    ASSERT_TRUE(loaded) << log.text;
    EXPECT_FALSE(g_NewRuntime);
    EXPECT_EQ(g_GameHeader.windowWidth, 640);
    EXPECT_EQ(g_GameHeader.windowHeight, 320);
    EXPECT_TRUE(Options_UseAudioEngine());
    datafile_test::DataFileReader r(bytes);
    std::set<std::string> ids;
    for (const auto& c : r.chunks()) ids.insert(c.id);
    for (const char* absent : {"CODE", "VARI", "FUNC", "GLOB", "LANG"}) EXPECT_EQ(ids.count(absent), 0u) << absent;
    for (const char* present : {"GEN8", "OPTN", "SOND", "AUDO", "SPRT", "BGND", "SCPT", "SHDR", "FONT", "OBJT",
                                "ROOM", "TPAG", "TXTR", "STRG"})
        EXPECT_EQ(ids.count(present), 1u) << present;
}

TEST_F(SkorvaniaDataTest, ScriptsAreTheScriptUnitsInCodeOrder) {
    ASSERT_TRUE(loaded) << log.text;
    ASSERT_EQ(Script_Number(), 67);
    for (int i = 0; i < 67; ++i) {
        CScript* s = Script_Data(i);
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(std::string("qnl_Script_") + s->m_pName, kUnits[i].name);
        EXPECT_EQ(s->m_codeIndex, i);
    }
}

// Every object's events are exactly its units of the list: the event of
// each (type, subtype) binds to the code entry of the unit with that name.
TEST_F(SkorvaniaDataTest, ObjectEventsAreExactlyTheirUnits) {
    ASSERT_TRUE(loaded) << log.text;
    ASSERT_EQ(Object_Count(), 22);
    std::map<std::string, int> expected;  // unit name -> code index
    for (const Unit& u : kUnits)
        if (std::strncmp(u.name, "qnl_Object_", 11) == 0) expected[u.name] = u.index;
    EXPECT_EQ(expected.size(), 112u);
    std::map<std::string, int> found;
    for (int o = 0; o < 22; ++o) {
        CObject* object = Object_Get(o);
        ASSERT_NE(object, nullptr) << o;
        EXPECT_STREQ(object->m_pName, kObjectNames[o]);
        EXPECT_EQ(object->m_parentIndex, -1) << kObjectNames[o];
        for (int type = 0; type < OBJECT_EVENT_TYPE_COUNT; ++type) {
            const CObjectEventList& list = object->m_events[type];
            for (int sub = 0; sub < list.count; ++sub) {
                CEvent* e = list.events[sub];
                if (e == nullptr) continue;
                ASSERT_LT(type, 9) << kObjectNames[o];
                const std::string name = std::string("qnl_Object_") + kObjectNames[o] + "_" + kEventKinds[type] +
                                         "_" + std::to_string(sub);
                ASSERT_NE(e->m_pCode, nullptr) << name;
                ASSERT_NE(e->m_pCode->m_pCompiled, nullptr) << name;
                EXPECT_STREQ(e->m_pCode->m_pCompiled->name, name.c_str());
                found[name] = e->m_pCode->m_index;
            }
        }
    }
    EXPECT_EQ(found, expected);
}

TEST_F(SkorvaniaDataTest, SpritesHaveTheFramesAndOriginsTheCodeNeeds) {
    ASSERT_TRUE(loaded) << log.text;
    auto frames = [](int index) { return Sprite_Data(index) != nullptr ? Sprite_Data(index)->m_numb : -1; };
    auto spriteOf = [](int object) { return Object_Get(object)->m_spriteIndex; };
    // No sprite for the HUD, the spawner, the column and the trophy room.
    for (int o : {8, 1, 2, 20}) EXPECT_EQ(spriteOf(o), -1) << kObjectNames[o];
    for (int o = 0; o < 22; ++o)
        if (o != 8 && o != 1 && o != 2 && o != 20) { EXPECT_GE(frames(spriteOf(o)), 1) << kObjectNames[o]; }
    // Fixed by the code: 5 the damaged block, 6 and 7 the enemy (equal
    // counts: a switch keeps the last frame index), 14 the trophy icon.
    EXPECT_EQ(spriteOf(4), 6);
    EXPECT_GE(frames(5), 4);  // a damaged block keeps its frame 0-3
    EXPECT_EQ(frames(7), frames(6));
    EXPECT_GE(frames(6), 2);
    EXPECT_EQ(frames(14), 2);
    EXPECT_GE(frames(spriteOf(3)), 4);    // a block picks one of four frames
    EXPECT_GE(frames(spriteOf(10)), 11);  // the sparkle stops at frame 10
    // Shot impact and fire ball end with their animation: some steps of it.
    EXPECT_GE(frames(spriteOf(7)), 4);
    EXPECT_GE(frames(spriteOf(14)), 20);
    for (int o : {11, 19, 17, 18}) EXPECT_EQ(frames(spriteOf(o)), 2) << kObjectNames[o];
    for (int o : {12, 13}) {
        CSprite* s = Sprite_Data(spriteOf(o));
        ASSERT_NE(s, nullptr);
        EXPECT_GE(s->m_numb, 2);
        EXPECT_EQ(s->m_xorigin, s->m_width / 2) << kObjectNames[o];
        EXPECT_EQ(s->m_yorigin, s->m_height / 2) << kObjectNames[o];
    }
    EXPECT_EQ(Background_Count(), 2);
}

TEST_F(SkorvaniaDataTest, RoomsHoldTheirInstancesInOrder) {
    ASSERT_TRUE(loaded) << log.text;
    ASSERT_EQ(Room_Count(), 4);
    const std::vector<std::vector<int>> objects = {
        {8, 0, 11, 19, 12, 13, 16, 15, 17, 18, 21}, {12, 13, 21, 20}, {20}, {20}};
    for (int i = 0; i < 4; ++i) {
        CRoom* room = Room_Data(i);
        ASSERT_NE(room, nullptr) << i;
        EXPECT_EQ(room->m_width, 640);
        EXPECT_EQ(room->m_height, 320);
        EXPECT_EQ(room->m_speed, 60);
        EXPECT_FALSE(room->m_enableViews);
        for (const CView& v : room->m_views) EXPECT_FALSE(v.visible);
        EXPECT_EQ(room->m_pCreationCode, nullptr);
        std::vector<int> placed;
        for (int k = 0; k < room->m_storedInstanceCount; ++k) {
            placed.push_back(room->m_pStoredInstances[k].objectIndex);
            EXPECT_EQ(room->m_pStoredInstances[k].creationCode, nullptr);
        }
        EXPECT_EQ(placed, objects[i]) << "room " << i;
        EXPECT_TRUE(room->m_backgrounds[0].visible);
        EXPECT_EQ(room->m_backgrounds[0].index, 0);
        EXPECT_EQ(room->m_backgrounds[1].visible, i == 0);
        if (i == 0) { EXPECT_EQ(room->m_backgrounds[1].index, 1); }
    }
    // Ids are unique, and the ids of instances made at run time start
    // above them.
    std::set<int32_t> ids;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < Room_Data(i)->m_storedInstanceCount; ++k) {
            const int32_t id = Room_Data(i)->m_pStoredInstances[k].id;
            EXPECT_TRUE(ids.insert(id).second) << id;
            EXPECT_GT(id, 100000);
            EXPECT_LE(id, g_GameHeader.lastInstanceId);
        }
    const SStoredInstance& player = Room_Data(0)->m_pStoredInstances[1];
    EXPECT_EQ(player.x, 96);
    EXPECT_EQ(player.y, 152);
}

TEST_F(SkorvaniaDataTest, FontsCoverLatinOneAndTheSmallLineIsFifteenPixels) {
    ASSERT_TRUE(loaded) << log.text;
    ASSERT_EQ(Font_Count(), 3);
    EXPECT_EQ(Font_Data(0)->GetLineHeight(), 15);
    EXPECT_GT(Font_Data(1)->GetLineHeight(), Font_Data(0)->GetLineHeight());
    for (int f = 0; f < 3; ++f) {
        CFontQN* font = Font_Data(f);
        ASSERT_NE(font, nullptr);
        // 'A', the Spanish letters of the game's texts and the last code.
        for (int code : {0x41, 0xE9, 0xED, 0xF1, 0xF3, 0xFF}) {
            const SFontGlyph* g = font->GetGlyph(code);
            ASSERT_NE(g, nullptr) << f << " " << code;
            EXPECT_EQ(g->code, code) << f;
        }
    }
}

// Every sound's Ogg stream decodes whole to its full length.
TEST_F(SkorvaniaDataTest, SoundsAreOggStreamsThatDecode) {
    ASSERT_TRUE(loaded) << log.text;
    const char* const names[] = {"snd_music", "snd_block", "snd_snorl", "snd_snorl_2", "snd_snorl_3", "snd_snort"};
    ASSERT_EQ(Audio_SoundCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(Audio_SoundName(i), names[i]);
        CAudioAsset* a = Audio_GetSound(i);
        ASSERT_NE(a, nullptr) << names[i];
        const uint8_t* data = a->compressedData != nullptr ? a->compressedData : a->data;
        const uint32_t length = a->compressedData != nullptr ? a->compressedLength : a->dataLength;
        ASSERT_NE(data, nullptr) << names[i];
        ASSERT_GE(length, 4u);
        EXPECT_EQ(std::memcmp(data, "OggS", 4), 0) << names[i];
        OggMemSource mem{data, length, 0};
        OggVorbis_File vf;
        ASSERT_EQ(ov_open_callbacks(&mem, &vf, nullptr, 0, OggMemCallbacks()), 0) << names[i];
        const int64_t total = ov_pcm_total(&vf, -1);
        int64_t decoded = 0;
        char buffer[4096];
        int section = 0;
        long got;
        while ((got = ov_read(&vf, buffer, sizeof(buffer), &section)) > 0) decoded += got;
        EXPECT_EQ(got, 0) << names[i];
        EXPECT_EQ(ov_info(&vf, -1)->channels, 1);
        EXPECT_EQ(decoded, total * 2) << names[i];
        EXPECT_GT(total, 22050 / 10) << names[i];
        if (i == 0) { EXPECT_GE(total, 22050 * 4); }  // the music loops a tune of some seconds
        ov_clear(&vf);
    }
}

// Shader 0 is the pass-through pair, and it compiles and links. Loaded
// without a display it is kept uncompiled, with no error.
// The splash the bundle shows while the game loads: the game's window size,
// opaque, drawn from the game's art (no black screen, no single colour);
// the bundle holds the same picture.
TEST_F(SkorvaniaDataTest, TheSplashFillsTheWindowWithTheGamesArt) {
    ASSERT_TRUE(loaded) << log.text;
    const std::string built = std::filesystem::path(SKORVANIA_DATA_FILE).parent_path() / "splash.png";
    const std::vector<uint8_t> png = ReadFile(built);
    ASSERT_FALSE(png.empty()) << built;
    int width = 0, height = 0;
    const uint8_t* pixels = PngDecodeCached(png.data(), static_cast<int32_t>(png.size()), &width, &height, false);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, g_GameHeader.windowWidth);
    EXPECT_EQ(height, g_GameHeader.windowHeight);
    std::set<uint32_t> colours;
    int transparent = 0;
    for (int i = 0; i < width * height; ++i) {
        uint32_t c;
        std::memcpy(&c, pixels + 4 * i, 4);
        colours.insert(c);
        transparent += pixels[4 * i + 3] != 255;
    }
    PngFreeCached();
    EXPECT_EQ(transparent, 0);
    EXPECT_GT(colours.size(), 64u) << "the game's art has more colours than that";
    const std::string bundled = std::string(RUNNER_BINARY_DIR) + "/Skorvania.app/Contents/Resources/splash.png";
    if (!std::filesystem::exists(std::string(RUNNER_BINARY_DIR) + "/Skorvania.app/Contents/Resources/game.ios")) {
        GTEST_SKIP() << "the bundle is not laid out in this build";
    }
    EXPECT_TRUE(ReadFile(bundled) == png) << bundled;
}

TEST_F(SkorvaniaDataTest, ShaderZeroCompiles) {
    ASSERT_TRUE(loaded) << log.text;
    ASSERT_EQ(Shader_Count(), 1);
    EXPECT_STREQ(Shader_Get(0)->name, "shd_pass");
    EXPECT_EQ(Shader_Get(0)->program, -1);
    EXPECT_EQ(Shader_Get(0)->errorText, nullptr);
    EXPECT_FALSE(log.has("shader")) << log.text;
    OffscreenGL* gl = OffscreenGL_Create(16, 16);
    ASSERT_NE(gl, nullptr) << "no offscreen OpenGL context";
    ASSERT_TRUE(OffscreenGL_MakeCurrent(gl));
    datafile_test::DataFileReader r(bytes);
    const auto chunk = r.chunk("SHDR");
    Shader_LoadChunk(bytes.data() + chunk.payload, chunk.size, bytes.data(), bytes.size());
    ASSERT_EQ(Shader_Count(), 1);
    EXPECT_GE(Shader_Get(0)->program, 0) << (Shader_Get(0)->errorText ? Shader_Get(0)->errorText : "") << log.text;
    EXPECT_EQ(Shader_Get(0)->errorText, nullptr);
    Shader_FreeAll();
    OffscreenGL_Destroy(gl);
}

}  // namespace
