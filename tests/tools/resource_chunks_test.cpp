// Scripts, global-initialisation code, objects and rooms as the chunk layouts
// give them, across the bytecode versions that change those layouts.
#include <gtest/gtest.h>

#include "tools/writer_test_util.h"

using namespace datafile;
using datafile_test::DataFileReader;
using datafile_test::namedObject;
using datafile_test::namedRoom;
using datafile_test::pooledName;

namespace {

// Fills a GameDataWriter, builds the file in memory and reads the chunks back word by word through
// DataFileReader, so the checks are made against fixed offsets. The table chunks start with a
// pointer list in which an empty slot keeps its index and has offset 0. Names are followed through
// pooledName to the string pool. For objects and rooms the header version is set before build,
// since it decides which words an entry has.
TEST(GameDataWriterScripts, EntriesHoldNameAndCodeIndexAndHolesAreZero) {
    GameDataWriter w;
    int a = w.addCode("qnl_Script_a", "exit.i");
    int b = w.addCode("qnl_Script_b", "exit.i");
    EXPECT_EQ(w.addScript("a", a), 0);
    EXPECT_EQ(w.addEmptySlot(Table::Script), 1);
    EXPECT_EQ(w.addScript("b", b), 2);
    w.addGlobalInit(b);
    w.addGlobalInit(a);
    DataFileReader r(w.build());
    std::vector<uint32_t> entries = r.list(r.chunk("SCPT").payload);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1], 0u);
    EXPECT_EQ(pooledName(r, r.u32(entries[0])), "a");
    EXPECT_EQ(r.i32(entries[0] + 4), a);
    EXPECT_EQ(pooledName(r, r.u32(entries[2])), "b");
    EXPECT_EQ(r.i32(entries[2] + 4), b);
    auto glob = r.chunk("GLOB");
    // Four bytes for the count and four for each of two code indexes, which stay in the order they
    // were added: b before a.
    EXPECT_EQ(glob.size, 12u);
    EXPECT_EQ(r.u32(glob.payload), 2u);
    EXPECT_EQ(r.i32(glob.payload + 4), b);
    EXPECT_EQ(r.i32(glob.payload + 8), a);
}

// The values mostly differ from the defaults and from one another, so that a field left out or
// written in another's place changes a checked word.
GameObject sampleObject() {
    GameObject o = namedObject("obj_child");
    o.sprite = 4;
    o.visible = false;
    o.solid = true;
    o.persistent = true;
    o.depth = -10;
    o.parent = 0;
    o.mask = 6;
    ObjectPhysics& p = o.physics;
    p.enabled = true;
    p.sensor = true;
    p.shape = 2;
    p.density = 0.5f;
    p.restitution = 0.25f;
    p.group = -3;
    p.linearDamping = 0.125f;
    p.angularDamping = 0.0625f;
    p.friction = 0.75f;
    p.awake = false;
    p.kinematic = true;
    p.points = {{1.5f, 2.5f}, {3.5f, 4.5f}};
    // Fields are type, subtype and code index. The list is out of order by type, and type 3 has
    // subtype 2 before 0, to show what the writer sorts and what it leaves alone.
    o.events = {{3, 2, 11}, {0, 0, 10}, {3, 0, 12}, {4, 1, 13}, {7, 10, 14}};
    return o;
}

// Object entry words by version: where the points and the event table start.
struct ObjectCase {
    int version;
    bool physics, physics9;
    int pointsWord;  // -1: none
    // Two points of two floats take four words, so the table follows at 17 + 4 = 21 or 20 + 4 =
    // 24; without physics it comes right after the seven basic fields, at word 8.
    int eventTableWord;
};

TEST(GameDataWriterObjects, EntryFollowsTheVersionLayout) {
    const ObjectCase cases[] = {{5, false, false, -1, 8}, {6, true, false, 17, 21}, {8, true, false, 17, 21},
                                {9, true, true, 20, 24},  {17, true, true, 20, 24}};
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.version);
        GameDataWriter w;
        w.header().version = static_cast<uint8_t>(c.version);
        // The parent takes index 0, which sampleObject names as its parent, and the hole takes
        // index 1, so the sample must land at 2.
        w.addObject(namedObject("obj_parent"));
        w.addEmptySlot(Table::Object);
        EXPECT_EQ(w.addObject(sampleObject()), 2);
        DataFileReader r(w.build());
        std::vector<uint32_t> entries = r.list(r.chunk("OBJT").payload);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[1], 0u);
        uint32_t e = entries[2];
        auto word = [&](int i) { return r.u32(e + 4 * i); };
        EXPECT_EQ(pooledName(r, word(0)), "obj_child");
        // Words 1 to 7 in file order: sprite, visible, solid, depth, persistent, parent and mask.
        // Depth comes before persistent, and -10 is compared as its unsigned bit pattern.
        const uint32_t head[] = {4, 0, 1, uint32_t(-10), 1, 0, 6};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(word(i + 1), head[i]) << "word " << i + 1;
        if (c.physics) {
            EXPECT_EQ(word(8), 1u);
            EXPECT_EQ(word(9), 1u);
            EXPECT_EQ(word(10), 2u);
            // Byte offsets are four times the word index, so 44 is word 11. Word 16, after the
            // damping values, is the number of points.
            EXPECT_EQ(r.f32(e + 44), 0.5f);
            EXPECT_EQ(r.f32(e + 48), 0.25f);
            EXPECT_EQ(r.i32(e + 52), -3);
            EXPECT_EQ(r.f32(e + 56), 0.125f);
            EXPECT_EQ(r.f32(e + 60), 0.0625f);
            EXPECT_EQ(word(16), 2u);
        }
        if (c.physics9) {
            // From version 9 on, friction, awake and kinematic stand between the point count and
            // the points, which moves the points from word 17 to word 20.
            EXPECT_EQ(r.f32(e + 68), 0.75f);
            EXPECT_EQ(word(18), 0u);
            EXPECT_EQ(word(19), 1u);
        }
        if (c.pointsWord >= 0) {
            EXPECT_EQ(r.f32(e + 4 * c.pointsWord), 1.5f);
            // Twelve bytes on is the fourth float, the y of the second point.
            EXPECT_EQ(r.f32(e + 4 * c.pointsWord + 12), 4.5f);
        }
        // Event table: one list per event type 0..14, records {subtype, action list}.
        std::vector<uint32_t> types = r.list(e + 4 * c.eventTableWord);
        ASSERT_EQ(types.size(), 15u);
        struct Seen {
            int type, subtype, code;
        };
        std::vector<Seen> seen;
        for (int t = 0; t < 15; ++t) {
            for (uint32_t rec : r.list(types[t])) {
                // The action list starts in the record itself, right after the subtype word. Its
                // one action holds the code index at byte 32.
                std::vector<uint32_t> actions = r.list(rec + 4);
                ASSERT_EQ(actions.size(), 1u);
                seen.push_back({t, r.i32(rec), r.i32(actions[0] + 32)});
            }
        }
        // Grouped by rising type, but within type 3 subtype 2 still comes before 0: the order of
        // adding is kept there.
        const Seen expected[] = {{0, 0, 10}, {3, 2, 11}, {3, 0, 12}, {4, 1, 13}, {7, 10, 14}};
        ASSERT_EQ(seen.size(), std::size(expected));
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].type, expected[i].type);
            EXPECT_EQ(seen[i].subtype, expected[i].subtype);
            EXPECT_EQ(seen[i].code, expected[i].code);
        }
    }
}

TEST(GameDataWriterObjects, DefaultsAndBadEventTypes) {
    GameDataWriter w;
    w.addObject(namedObject("plain"));
    DataFileReader r(w.build());
    uint32_t e = r.list(r.chunk("OBJT").payload).at(0);
    // Sprite, parent and mask default to -1, meaning none, and visible to 1; the last three words
    // show physics switched off with sensor and shape at 0.
    const uint32_t words[] = {uint32_t(-1), 1, 0, 0, 0, uint32_t(-1), uint32_t(-1), 0, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r.u32(e + 4 + 4 * i), words[i]) << "word " << i + 1;
    EXPECT_EQ(r.f32(e + 68), 0.2f);  // friction
    EXPECT_EQ(r.u32(e + 72), 1u);    // awake

    GameDataWriter bad;
    GameObject o = namedObject("bad");
    // Types run from 0 to 14, so 15 is one past the end. addObject accepts it, and the refusal
    // comes from build.
    o.events = {{15, 0, 0}};
    bad.addObject(o);
    EXPECT_THROW(bad.build(), std::runtime_error);
}

GameRoom sampleRoom() {
    GameRoom r = namedRoom("room_main");
    r.caption = "Main";
    r.width = 1024;
    r.height = 768;
    r.speed = 60;
    r.persistent = true;
    r.colour = 0x123456;
    r.showColour = false;
    r.creationCode = 3;
    r.viewsEnabled = true;
    r.clearDisplay = false;
    r.format = 1;
    RoomBackground b;
    b.visible = true;
    b.background = 2;
    b.x = -5;
    b.y = 6;
    b.tileV = false;
    b.speedH = 3;
    b.stretch = true;
    // A default background goes first, so the lists are checked with both untouched and changed
    // values.
    r.backgrounds = {RoomBackground{}, b};
    RoomView v;
    v.visible = true;
    v.viewX = 10;
    v.follow = 1;
    r.views = {v};
    RoomInstance i;
    i.x = 32;
    i.y = 48;
    i.object = 1;
    i.id = 100007;
    i.creationCode = 4;
    i.scaleX = 2;
    i.scaleY = -1;
    // The top bit is set, so the value has to pass through as 32 unsigned bits.
    i.colour = 0x80FF0000;
    i.angle = 90;
    i.preCreateCode = 5;
    RoomInstance none;
    none.object = -1;
    none.id = 100008;
    r.instances = {i, none};
    RoomTile t;
    t.x = 1;
    t.y = 2;
    t.background = 3;
    t.left = 4;
    t.top = 5;
    t.width = 16;
    t.height = 17;
    t.depth = 1000;
    t.id = 10000001;
    t.scaleX = 0.5f;
    t.colour = 0x7F00FF00;
    r.tiles = {t};
    r.physics = true;
    r.gravityX = 9.8f;
    r.gravityY = -3.5f;
    r.pixelsToMetres = 0.1f;
    return r;
}

TEST(GameDataWriterRooms, EntryAndListsFollowTheLayout) {
    for (int version : {5, 6, 17}) {
        SCOPED_TRACE(version);
        GameDataWriter w;
        w.header().version = static_cast<uint8_t>(version);
        w.addEmptySlot(Table::Room);
        EXPECT_EQ(w.addRoom(sampleRoom()), 1);
        DataFileReader r(w.build());
        std::vector<uint32_t> rooms = r.list(r.chunk("ROOM").payload);
        ASSERT_EQ(rooms.size(), 2u);
        EXPECT_EQ(rooms[0], 0u);
        uint32_t e = rooms[1];
        EXPECT_EQ(pooledName(r, r.u32(e)), "room_main");
        EXPECT_EQ(pooledName(r, r.u32(e + 4)), "Main");
        // The eighth word packs several settings: views enabled, display not cleared and format 1
        // together give 0x10005, where a default room has 0.
        const uint32_t head[] = {1024, 768, 60, 1, 0x123456, 0, 3, 0x10005};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(r.u32(e + 8 + 4 * i), head[i]) << "offset " << 8 + 4 * i;
        // The physics words are part of the entry from version 6 on, so at version 5 these offsets
        // are not read.
        if (version >= 6) {
            EXPECT_EQ(r.u32(e + 56), 1u);
            EXPECT_EQ(r.f32(e + 76), 9.8f);
            EXPECT_EQ(r.f32(e + 80), -3.5f);
            EXPECT_EQ(r.f32(e + 84), 0.1f);
        }

        // Words at 40, 44, 48 and 52 are file offsets of four pointer lists: backgrounds, views,
        // instances and tiles.
        std::vector<uint32_t> backgrounds = r.list(r.u32(e + 40));
        ASSERT_EQ(backgrounds.size(), 2u);
        const uint32_t plain[] = {0, 0, uint32_t(-1), 0, 0, 1, 1, 0, 0, 0};
        const uint32_t set[] = {1, 0, 2, uint32_t(-5), 6, 1, 0, 3, 0, 1};
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(r.u32(backgrounds[0] + 4 * i), plain[i]) << "background word " << i;
            EXPECT_EQ(r.u32(backgrounds[1] + 4 * i), set[i]) << "background word " << i;
        }

        std::vector<uint32_t> views = r.list(r.u32(e + 44));
        ASSERT_EQ(views.size(), 1u);
        const uint32_t view[] = {1, 10, 0, 640, 480, 0, 0, 640, 480, 32, 32, uint32_t(-1), uint32_t(-1), 1};
        for (int i = 0; i < 14; ++i) EXPECT_EQ(r.u32(views[0] + 4 * i), view[i]) << "view word " << i;

        std::vector<uint32_t> instances = r.list(r.u32(e + 48));
        ASSERT_EQ(instances.size(), 2u);
        uint32_t in = instances[0];
        const uint32_t ints[] = {32, 48, 1, 100007, 4};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(r.u32(in + 4 * i), ints[i]) << "instance word " << i;
        EXPECT_EQ(r.f32(in + 20), 2.0f);
        EXPECT_EQ(r.f32(in + 24), -1.0f);
        EXPECT_EQ(r.u32(in + 28), 0x80FF0000u);
        EXPECT_EQ(r.f32(in + 32), 90.0f);
        EXPECT_EQ(r.i32(in + 36), 5);
        EXPECT_EQ(r.i32(instances[1] + 8), -1);
        EXPECT_EQ(r.i32(instances[1] + 16), -1);
        // Ten words of four bytes, the same in the three versions tried here; preCreateCode at
        // offset 36 is the last.
        EXPECT_EQ(instances[1] - instances[0], 40u);

        std::vector<uint32_t> tiles = r.list(r.u32(e + 52));
        ASSERT_EQ(tiles.size(), 1u);
        const uint32_t tile[] = {1, 2, 3, 4, 5, 16, 17, 1000, 10000001};
        for (int i = 0; i < 9; ++i) EXPECT_EQ(r.u32(tiles[0] + 4 * i), tile[i]) << "tile word " << i;
        // Nine integers take 36 bytes, then come the two scales and the colour. The sample leaves
        // scaleY alone, so 1.0 is its default.
        EXPECT_EQ(r.f32(tiles[0] + 36), 0.5f);
        EXPECT_EQ(r.f32(tiles[0] + 40), 1.0f);
        EXPECT_EQ(r.u32(tiles[0] + 44), 0x7F00FF00u);
    }
}

TEST(GameDataWriterRooms, DefaultsAndRejectedRooms) {
    GameDataWriter w;
    w.addRoom(namedRoom("r"));
    DataFileReader r(w.build());
    uint32_t e = r.list(r.chunk("ROOM").payload).at(0);
    const uint32_t head[] = {640, 480, 30, 0, 0xC0C0C0, 1, uint32_t(-1), 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.u32(e + 8 + 4 * i), head[i]) << "offset " << 8 + 4 * i;
    EXPECT_EQ(pooledName(r, r.u32(e + 4)), "");  // the caption is always a text
    // An empty list is still written: its offset leads to a count of 0, and is not itself 0.
    for (int list = 0; list < 4; ++list) EXPECT_EQ(r.list(r.u32(e + 40 + 4 * list)).size(), 0u);

    GameDataWriter bad;
    GameRoom many = namedRoom("many");
    // Nine backgrounds are refused by addRoom at once, unlike the layered room below, which
    // addRoom takes and build refuses once it meets version 5.
    many.backgrounds.resize(9);
    EXPECT_THROW(bad.addRoom(many), std::runtime_error);
    // Layer data needs the room layout of version 6 and up.
    GameDataWriter old;
    old.header().version = 5;
    GameRoom layered = namedRoom("layered");
    layered.format = 2;
    old.addRoom(layered);
    EXPECT_THROW(old.build(), std::runtime_error);
}

}  // namespace

namespace {

// SHDR sits between GLOB and FONT; an entry is its name, kind, the eight
// source slots (offset 0 for empty ones), the attribute count and names.
TEST(GameDataWriterShaders, EntriesHoldSourcesAndAttributesAndHolesAreZero) {
    GameDataWriter w;
    GameShader s;
    s.name = "shd_a";
    s.type = 1;
    s.sources[2] = "vertex text";
    s.sources[3] = "fragment text";
    s.attributes = {"in_Position", "in_Colour"};
    EXPECT_EQ(w.addShader(s), 0);
    EXPECT_EQ(w.addEmptySlot(Table::Shader), 1);
    // The script and the font are there to bring SCPT and FONT into the file, so that the place of
    // SHDR between them can be checked. The font file has to be installed at this path.
    w.addScript("a", 0);
    w.addFont(w.renderTrueTypeFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fnt_a", 10, 65, 66));
    DataFileReader r(w.build());
    std::vector<std::string> order;
    for (const auto& c : r.chunks()) order.push_back(c.id);
    auto at = [&](const char* id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_LT(at("SCPT"), at("SHDR"));
    EXPECT_LT(at("SHDR"), at("FONT"));
    std::vector<uint32_t> entries = r.list(r.chunk("SHDR").payload);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1], 0u);
    const uint32_t e = entries[0];
    EXPECT_EQ(pooledName(r, r.u32(e)), "shd_a");
    EXPECT_EQ(r.i32(e + 4), 1);
    for (int slot = 0; slot < 8; ++slot) {
        const uint32_t text = r.u32(e + 8 + 4 * slot);
        if (slot == 2) EXPECT_EQ(pooledName(r, text), "vertex text");
        else if (slot == 3) EXPECT_EQ(pooledName(r, text), "fragment text");
        else EXPECT_EQ(text, 0u) << slot;
    }
    // Name and kind take 8 bytes and eight source slots 32, which puts the attribute count at 40
    // and the names from 44 on.
    ASSERT_EQ(r.u32(e + 40), 2u);
    EXPECT_EQ(pooledName(r, r.u32(e + 44)), "in_Position");
    EXPECT_EQ(pooledName(r, r.u32(e + 48)), "in_Colour");
}

}  // namespace
