/*
 * Checks saving a map as a device-bound text and loading it back, through files and through
 * buffers. The stored block is an 80-character tag derived from the device identifier, followed by
 * the Base64 form of the map's JSON text with its closing zero. Tests build expected or damaged
 * blocks themselves with Tag, DeviceTag and Base64Of, and compare them with what the builtins
 * write or accept. A load that succeeds creates a new map, which the test has to destroy.
 */
#include <cstring>

#include "builtins/json_mapping.h"
#include "ds_builtin_support.h"
#include "foundation/base64.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "foundation/io/io_test_env.h"
#include "foundation/memory_manager.h"
#include "platform/device_id.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"

namespace {

class DsBuiltinSecure : public IoTestEnv {
protected:
    // The builtins are given the bare name; the file itself is found under the save directory of
    // the test environment.
    std::string SaveName(const char* name) { return save + name; }

    // The caller owns the returned map and destroys it; the key is released here once it has been
    // added.
    int32_t MapWith(const char* key, double value)
    {
        const int32_t m = CallDsIndex("ds_map_create");
        RValue k = MakeString(key);
        CallDsVoid("ds_map_add", {R(m), k, R(value)});
        Release(k);
        return m;
    }
    // A result of 0 is not proof of a written file, since a save given up for lack of memory gives
    // 0 too. Tests that care compare the file.
    double Save(int32_t m, const char* name)
    {
        RValue n = MakeString(name);
        const double r = CallDsReal("ds_map_secure_save", {R(m), n});
        Release(n);
        return r;
    }
    // Gives -1 when nothing could be loaded, otherwise the index of a new map.
    int32_t Load(const char* name)
    {
        RValue n = MakeString(name);
        const int32_t r = static_cast<int32_t>(CallDsReal("ds_map_secure_load", {n}));
        Release(n);
        return r;
    }
    static double Find(int32_t m, const char* key)
    {
        RValue k = MakeString(key);
        const double d = CallDsReal("ds_map_find_value", {R(m), k});
        Release(k);
        return d;
    }
};

// The key is a block from the memory manager, so it is copied into a string and then freed with
// MM_FREE.
std::string Tag(const char* id)
{
    char* t = DeriveSecureSaveKey(id);
    std::string s = t;
    MM_FREE(t);
    return s;
}

std::string DeviceTag()
{
    char* id = nullptr;
    GetDeviceIdString(&id);
    std::string t = Tag(id);
    MM_FREE(id);
    return t;
}

// The text comes with its closing zero because that byte is encoded too. The buffer takes four
// characters for each started group of three bytes, plus a terminator: "not json" and its zero are
// 9 bytes, so 4 * 3 + 1 = 13. The resize then drops the terminator.
std::string Base64Of(const std::string& textWithZero)
{
    std::string out(4 * ((textWithZero.size() + 2) / 3) + 1, '\0');
    Base64Encode(textWithZero.data(), textWithZero.size(), out.data());
    out.resize(strlen(out.c_str()));
    return out;
}

}  // namespace

TEST(DsBuiltinSecureKey, TagIsEightyHexCharactersStableAndPerDevice)
{
    const std::string a = Tag("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(a.size(), 80u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Tag("0123456789abcdef0123456789abcdef"), a);
    // The two identifiers differ in their last character alone, which must be enough to change the
    // tag.
    EXPECT_NE(Tag("0123456789abcdef0123456789abcdee"), a);
    // Short, empty and non-ASCII identifiers still give a tag.
    for (const char* id : {"", "x", "\xff\xfe\x80", "ab"}) EXPECT_EQ(Tag(id).size(), 80u) << id;

    char* one = nullptr;
    char* two = nullptr;
    GetDeviceIdString(&one);
    GetDeviceIdString(&two);
    EXPECT_STRNE(one, "");
    // Two separate calls must agree, or a save would not load again on the device that wrote it.
    EXPECT_STREQ(one, two);
    MM_FREE(one);
    MM_FREE(two);
}

TEST_F(DsBuiltinSecure, SaveAndLoadOnTheSameDevice)
{
    const int32_t m = MapWith("score", 12.5);
    const int32_t l = CallDsIndex("ds_list_create");
    CallDsVoid("ds_list_add", {R(l), R(1), R(2)});
    RValue k = MakeString("items");
    CallDsVoid("ds_map_add_list", {R(m), k, R(l)});
    Release(k);
    EXPECT_EQ(Save(m, "slot.dat"), 0.0);

    const std::string file = Get(SaveName("slot.dat"));
    // Fatal, because substr(80) below throws when the file is shorter than the tag.
    ASSERT_GT(file.size(), 80u);
    EXPECT_EQ(file.substr(0, 80), DeviceTag());
    // The zero is added by hand, since building a std::string from a literal stops before it.
    EXPECT_EQ(file.substr(80), Base64Of(std::string("{ \"score\": 12.500000, \"items\": [ 1.000000, 2.000000 ] }") + '\0'));

    const int32_t loaded = Load("slot.dat");
    ASSERT_GE(loaded, 0);
    // m is still alive, so the load has to give a map of its own and not the saved index.
    EXPECT_NE(loaded, m);
    EXPECT_EQ(Find(loaded, "score"), 12.5);
    RValue ik = MakeString("items");
    // Read directly from the map, because the find builtin would hide the mark. The JSON array
    // must come back as a list that the map owns.
    MapEntry* items = DsMapGet(loaded)->Find(&ik);
    Release(ik);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->value.kind, KIND_MARK_DS_LIST);
    EXPECT_EQ(CallDsReal("ds_list_size", {R(items->value.val)}), 2.0);

    // A bad index saves an empty object, which loads as an empty map.
    EXPECT_EQ(Save(-1, "empty.dat"), 0.0);
    const int32_t empty = Load("empty.dat");
    ASSERT_GE(empty, 0);
    EXPECT_EQ(CallDsReal("ds_map_size", {R(empty)}), 0.0);
    for (int32_t i : {m, loaded, empty}) CallDsVoid("ds_map_destroy", {R(i)});
}

// A map whose text there is no memory for saves nothing: the save it would
// have replaced stays (it was overwritten by an empty map), and the buffer
// form writes nothing and says so.
TEST_F(DsBuiltinSecure, AMapWithoutMemoryForItsTextSavesNothing)
{
    const int32_t m = MapWith("score", 3);
    EXPECT_EQ(Save(m, "kept.dat"), 0.0);
    const std::string before = Get(SaveName("kept.dat"));
    // Both strings are made before the limit is set, as the 300000-character value would itself
    // exceed a 200000-byte block.
    RValue k = MakeString("long"), v = MakeString(std::string(300000, 'z').c_str());
    CallDsVoid("ds_map_add", {R(m), k, v});
    Release(k);
    Release(v);
    RValue name = MakeString("kept.dat");
    MemoryManagerSetBlockLimit(200000);
    const double saved = CallDsReal("ds_map_secure_save", {R(m), name});
    // Lifted right after the call, so that the allocations of the checks and of later tests are
    // not refused.
    MemoryManagerSetBlockLimit(0);
    Release(name);
    EXPECT_EQ(saved, 0.0);
    EXPECT_EQ(Get(SaveName("kept.dat")), before);

    const int32_t b = Buffer_Create(16, eBuffer_Grow, 1);
    MemoryManagerSetBlockLimit(200000);
    EXPECT_EQ(CallDsReal("ds_map_secure_save_buffer", {R(m), R(b)}), -1.0);
    MemoryManagerSetBlockLimit(0);
    // A position of 0 shows that not even the tag was written before the text failed.
    EXPECT_EQ(Buffer_Get(b)->m_Position, 0);
    Buffer_Destroy(b);
    CallDsVoid("ds_map_destroy", {R(m)});
}

TEST_F(DsBuiltinSecure, FilesFromElsewhereOrDamagedLoadAsMinusOne)
{
    const int32_t m = MapWith("a", 1);
    Save(m, "good.dat");
    const std::string good = Get(SaveName("good.dat"));
    const std::string body = good.substr(80);

    std::string changed = good;
    // Swaps one hex digit for another, so the tag stays well formed and just its value is wrong.
    changed[0] = changed[0] == 'a' ? 'b' : 'a';
    // The first two cases join a wrong tag to a sound body. The others are cut short or keep the
    // right tag before a body that is not a JSON object; an array is valid JSON but cannot become
    // a map.
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"other_device.dat", Tag("another-machine-id") + body},
        {"changed_tag.dat", changed},
        {"short.dat", good.substr(0, 40)},
        {"tag_only.dat", good.substr(0, 80)},
        {"not_json.dat", good.substr(0, 80) + Base64Of(std::string("not json") + '\0')},
        {"array.dat", good.substr(0, 80) + Base64Of(std::string("[1, 2]") + '\0')},
        {"garbage.dat", good.substr(0, 80) + "!!!!****"},
        {"empty.dat", ""},
    };
    for (const auto& c : cases) {
        Put(SaveName(c.name), c.content);
        ErrorCapture errors;
        // Starts at 0, a possible map index, so the -1 must come from the load.
        int32_t index = 0;
        EXPECT_EQ(errors.Run([&] { index = Load(c.name); }), "") << c.name;
        EXPECT_EQ(index, -1) << c.name;
    }
    EXPECT_EQ(Load("missing.dat"), -1);
    CallDsVoid("ds_map_destroy", {R(m)});
}

TEST_F(DsBuiltinSecure, BufferFormWritesTheSameBlockAtThePosition)
{
    const int32_t m = MapWith("k", 3);
    Save(m, "ref.dat");
    const std::string file = Get(SaveName("ref.dat"));

    // Starts at 16 bytes, less than the tag alone, so the buffer has to grow during the save.
    const int32_t b = Buffer_Create(16, eBuffer_Grow, 1);
    ASSERT_GE(b, 0);
    const double written = CallDsReal("ds_map_secure_save_buffer", {R(m), R(b)});
    IBuffer* buffer = Buffer_Get(b);
    // 0 means success here; it is not a count of bytes.
    EXPECT_EQ(written, 0.0);
    // Fatal, because the next line reads that many bytes from the buffer.
    ASSERT_GE(buffer->m_Size, int32_t(file.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->m_pData), file.size()), file);

    // Loading reads from the current position, so it is set back to the start of the block.
    buffer->m_Position = 0;
    const int32_t loaded = static_cast<int32_t>(CallDsReal("ds_map_secure_load_buffer", {R(b)}));
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Find(loaded, "k"), 3.0);
    // No buffer: -1 and no message.
    EXPECT_EQ(DsReport("ds_map_secure_load_buffer", {R(9999)}), "");
    EXPECT_EQ(CallDsReal("ds_map_secure_load_buffer", {R(9999)}), -1.0);
    Buffer_Destroy(b);
    CallDsVoid("ds_map_destroy", {R(m)});
    CallDsVoid("ds_map_destroy", {R(loaded)});
}
