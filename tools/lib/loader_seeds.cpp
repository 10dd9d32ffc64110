/*
 * Builds small game data files in memory and returns each as a file name paired with its bytes.
 * LoaderSeeds calls the builders in a fixed order, and each builder fills its own GameDataWriter
 * and ends with build(), so no state passes between seeds. Within a builder the order of calls
 * matters: the add calls return indices, and later records cite them, so code comes before the
 * objects that run it, sprites before the objects that show them, and objects before the instances
 * placed in rooms.
 */
#include "datafile/loader_seeds.h"

#include "datafile/game_data_writer.h"
#include "datafile/vector_data.h"
#include "datafile/wav_file.h"

namespace datafile {

namespace {

// Sets only the name, parent and events, so a caller that needs a sprite assigns it afterwards.
// Callers pass -1 for an object without a parent. The third value of an event is an index that
// addCode gave.
GameObject Object(const std::string& name, int parent, std::vector<ObjectEvent> events) {
    GameObject o;
    o.name = name;
    o.parent = parent;
    o.events = std::move(events);
    return o;
}

// The position is derived from the id, so neighbouring ids land on different spots without the
// caller choosing any: id 100001 gives x = 91 and y = 26, and 100002 gives 92 and 27.
RoomInstance Instance(int object, int id, int creationCode) {
    RoomInstance i;
    i.object = object;
    i.id = id;
    i.x = id % 97;
    i.y = id % 31;
    i.creationCode = creationCode;
    return i;
}

// Objects with a parent, a room with instances, views, backgrounds and
// tiles, creation code, a script and global initialisation.
std::vector<uint8_t> FullGame(uint8_t version) {
    GameDataWriter w;
    w.header().version = version;
    w.header().displayName = "Seed";
    GameOptions options;
    options.constants = {{"SEED_CONSTANT", "12"}};
    w.setOptions(options);
    // The code entries come first because the script, the events and the room below store the
    // indices returned here.
    const int create = w.addCode("qnl_Object_obj_parent_Create_0", "push.i 5\npop.v.i self.hp\nexit.i");
    const int step = w.addCode("qnl_Object_obj_child_Step_0", "push.v self.hp\npush.i 1\nadd.i.v\npop.v.v self.hp\nexit.i");
    const int script = w.addCode("qnl_Script_scr_add", ".args 2\npush.v arg.0\npush.v arg.1\nadd.v.v\nret.v");
    const int room = w.addCode("qnl_RoomCC_room0_Create", "push.i 3\npop.v.i global.level\nexit.i");
    const int init = w.addCode("qnl_Global_Init", "push.i 0\npop.v.i global.score\nexit.i");
    w.addScript("scr_add", script);
    w.addGlobalInit(init);
    // Both events of the parent run the same code entry, so one index is cited twice.
    const int p = w.addObject(Object("obj_parent", -1, {{0, 0, create}, {7, 2, create}}));
    // The second event carries the parent's object index as its middle number, which is why
    // obj_parent has to be added before this line.
    w.addObject(Object("obj_child", p, {{3, 0, step}, {4, p, step}}));
    GameRoom r;
    r.name = "room0";
    r.caption = "First";
    r.creationCode = room;
    r.physics = true;
    r.gravityX = 9.8f;
    // The instances cite the child, the parent and, with -1, no object at all. The second one
    // reuses the room's creation code as its own.
    r.instances = {Instance(1, 100001, -1), Instance(0, 100002, room), Instance(-1, 100003, -1)};
    r.views = {RoomView{}, RoomView{}};
    r.backgrounds = {RoomBackground{}};
    r.tiles = {RoomTile{}};
    w.addRoom(r);
    // The empty slot takes position 1 in the room table, so the room named "room1" ends up at
    // position 2.
    w.addEmptySlot(Table::Room);
    GameRoom second;
    second.name = "room1";
    w.addRoom(second);
    // The order lists positions in the room table and passes over the empty slot at 1.
    w.header().roomOrder = std::vector<int32_t>{0, 2};
    return w.build();
}

// A skeleton sprite (kind 2) of one bone, a region and a bounding box, with
// its page; in newer data the block follows the speed words.
std::vector<uint8_t> SkeletonSprite(bool newer) {
    GameDataWriter w;
    if (newer) w.header().runtimeMajor = 2;
    GameSprite s;
    s.name = "spr_skeleton";
    s.extendedKind = 2;
    // Two slots hang on the one bone, a 4 by 4 region and a triangular bounding box. The animation
    // turns the bone to 90 degrees over one second and fires its event halfway, at 0.5.
    s.skeletonJson = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "r"},
        {"name": "b", "bone": "root", "attachment": "box"}],
        "skins": {"default": {"s": {"r": {"width": 4, "height": 4}},
        "b": {"box": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 4, 0, 0, 4]}}}},
        "events": {"e": {}}, "animations": {"a": {"bones": {"root": {"rotate": [{"time": 0}, {"time": 1, "angle": 90}]}},
        "events": [{"time": 0.5, "name": "e"}]}}})";
    // The region has to be called "r", as the skin's attachment is, for the two to be matched. Its
    // size fills the whole 4 by 4 page.
    s.skeletonAtlas = "page.png\nsize: 4,4\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                      "r\n  rotate: false\n  xy: 0, 0\n  size: 4, 4\n  orig: 4, 4\n  offset: 0, 0\n  index: -1\n";
    s.skeletonPageWidth = s.skeletonPageHeight = 4;
    // One word for each pixel of the page, 4 * 4 = 16, so this count has to change together with
    // the page size above.
    s.skeletonPage = std::vector<uint32_t>(16, 0xFF00FF00u);
    const int sprite = w.addSprite(s);
    GameObject o = Object("obj_skeleton", -1, {});
    o.sprite = sprite;
    const int object = w.addObject(o);
    GameRoom r;
    r.name = "room_skeleton";
    r.instances = {Instance(object, 100001, -1)};
    w.addRoom(r);
    return w.build();
}

// A vector sprite (kind 1) whose version 8 block lists a page entry that a
// gradient and a bitmap name, shown by an instance; and an embedded image.
std::vector<uint8_t> VectorSprite() {
    GameDataWriter w;
    const int entry = w.addImage(4, 4, std::vector<uint32_t>(16, 0xFF0000FFu));
    VectorData v;
    // From version 8 on, the writer puts a page entry into gradients and bitmaps, and a bitmap
    // then carries no data blocks of its own.
    v.version = 8;
    VectorItem& shape = v.addShape(1);
    // Both references point into storage owned by v. The shape is completed before addBitmap
    // appends another item, since growing the list may move what they refer to.
    VectorSubShape& sub = shape.subshapes.emplace_back();
    VectorFill gradient = VectorFill::gradient(1, {{0, 0xFFFFFFFFu}, {255, 0xFF000000u}});
    gradient.pageEntry = 0;
    sub.fillStyles = {VectorFill::solid(0xFF00FF00u), gradient};
    // The first number of each rectangle picks a fill style by position: the larger square takes
    // the solid colour, the smaller one the gradient.
    sub.groups = {VectorGroup::rectangle(0, 0, 0, 200, 200), VectorGroup::rectangle(1, 0, 0, 100, 100)};
    v.addBitmap(2, 1, 4, 4).pageEntry = 0;
    v.addFrame({VectorObject::place(0)}, {0, 200, 0, 200});
    // setBounds multiplies by 20, so 10 becomes 200 and agrees with the frame bounds and the
    // larger rectangle, which are given already scaled.
    v.setBounds(0, 10, 0, 10);
    v.maskWidth = v.maskHeight = 10;
    // The mask needs maskWidth * maskHeight = 100 bytes. All are set, so it is encoded as the
    // single run byte 0xE3.
    v.addMask(std::vector<uint8_t>(100, 1));
    GameSprite s;
    s.name = "spr_vector";
    s.extendedKind = 1;
    s.collisionKind = 1;
    // Kept equal to v.version, which decides the layout of the bytes in vectorData.
    s.vectorBlockVersion = 8;
    s.vectorPageEntries = {entry};
    s.vectorData = buildVectorData(v);
    const int sprite = w.addSprite(s);
    w.addEmbeddedImage("sphere", entry);
    GameObject o = Object("obj_vector", -1, {});
    o.sprite = sprite;
    const int object = w.addObject(o);
    GameRoom r;
    r.name = "room_vector";
    r.instances = {Instance(object, 100001, -1)};
    w.addRoom(r);
    return w.build();
}

// Extension packages of every shape the EXTN reader meets: the engine's own
// package, an empty slot, a file slot of offset 0, a function slot of offset
// 0, more than 16 argument types, a negative id, a huge id and a library
// that does not load.
std::vector<uint8_t> ExtensionPackages() {
    GameDataWriter w;
    w.addCode("qnl_Object_obj_Create_0", "call.i ext_add(argc=0)\npopz.v\nexit.i");
    ExtensionFunction add;
    add.name = "ext_add";
    add.externalName = "tn_add";
    add.argTypes = {2, 2};
    // The variants are copies of add, so they keep its external name and argument types except
    // where a line below replaces them.
    ExtensionFunction many = add;
    many.name = "ext_many";
    many.id = 3;
    many.argTypes = std::vector<int32_t>(20, 2);
    ExtensionFunction negative = add;
    negative.name = "ext_negative";
    negative.id = -4;
    ExtensionFunction huge = add;
    huge.name = "ext_huge";
    huge.id = 2000000000;
    ExtensionFile file;
    file.fileName = "libtestnative.so";
    file.initName = "ext_add";
    file.finalName = "ext_add";
    // The same function stands first and last, so its name and id occur twice in one file.
    file.functions = {add, many, negative, huge, add};
    // Position 4, counted from zero, is the second copy of add.
    file.zeroFunctionOffsets = {4};
    GameExtension tests;
    tests.name = "Tests";
    tests.text2 = "second";
    // The nullopt is the file slot that has no record behind it.
    tests.files = {file, std::nullopt};
    GameExtension engine;
    engine.name = "ZarnWorks";
    engine.files = {file};
    ExtensionFile nowhere = file;
    nowhere.fileName = "no_such_library.dylib";
    // The copy still holds all the functions of file, but names no functions for start and end.
    nowhere.initName.clear();
    nowhere.finalName.clear();
    GameExtension lost;
    lost.files = {nowhere};
    w.addExtension(tests);
    w.addEmptySlot(Table::Extension);
    w.addExtension(engine);
    w.addExtension(lost);
    // The last 0 is the index of the only code entry, added at the top of this function.
    w.addObject(Object("obj", -1, {{0, 0, 0}}));
    GameRoom r;
    r.name = "room_extensions";
    w.addRoom(r);
    return w.build();
}

// Sounds of every storage kind, in the game file and in a group's file, an
// empty sound slot and a sound whose data index names no entry; for either
// sound system.
std::vector<uint8_t> SoundGame(bool newAudio) {
    GameDataWriter w;
    GameOptions options;
    options.newAudio = newAudio;
    w.setOptions(options);
    w.addAudioGroup("audiogroup_default");
    w.addAudioGroup("music");
    const int wav = w.addAudio(MakeWav({0, 1000, 2000, 1000, 0, -1000}, 1, 22050));
    // Two channels share the four samples, which makes two frames, and the last argument selects 8
    // bits per sample.
    const int stereo = w.addAudio(MakeWav({0, 0, 500, -500}, 2, 44100, 8));
    // Begins with the marks of an Ogg page but stops after six bytes, well short of a full page
    // header, so it cannot be decoded.
    const std::vector<uint8_t> notOgg = {'O', 'g', 'g', 'S', 0, 2};
    const int compressed = w.addAudio(notOgg);
    // The 1 is the position of "music", the second group added, and has to agree with the group
    // given to snd_grouped below.
    const int grouped = w.addAudio(MakeWav({7, 7, 7, 7}, 1, 44100), 1);
    // One record is reused for every sound, so a field keeps its last value until it is assigned
    // again. For example, snd_stereo still has the file name of snd_wav, and the volume of 0.75
    // holds for all of them.
    GameSound s;
    s.name = "snd_wav";
    s.kind = 101;
    s.extension = ".wav";
    s.fileName = "snd_wav.wav";
    s.volume = 0.75f;
    s.audio = wav;
    w.addSound(s);
    s.name = "snd_stereo";
    s.kind = 0;
    s.audio = stereo;
    w.addSound(s);
    w.addEmptySlot(Table::Sound);
    for (int kind : {100, 102, 103}) {
        s.name = "snd_ogg_" + std::to_string(kind);
        s.kind = kind;
        s.extension = ".ogg";
        s.fileName = s.name + ".ogg";
        s.audio = compressed;
        w.addSound(s);
    }
    s.name = "snd_grouped";
    s.kind = 101;
    s.group = 1;
    s.audio = grouped;
    w.addSound(s);
    s.name = "snd_no_data";
    s.group = 0;
    // Only four audio entries are added above, so 99 lies past the end of either group.
    s.audio = 99;
    w.addSound(s);
    s.name = "snd_music";
    s.kind = 1;
    s.extension = ".mp3";
    s.fileName = "music.mp3";
    // Unlike the 99 before it, -1 stands for no entry, which leaves the file name as the only
    // pointer to the music.
    s.audio = -1;
    w.addSound(s);
    GameRoom r;
    r.name = "room_sounds";
    w.addRoom(r);
    return w.build();
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> LoaderSeeds() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    seeds.push_back({"empty_game.ios", GameDataWriter().build()});
    // The same content is built under three header versions, so any difference between these seeds
    // comes from how the writer treats the version.
    seeds.push_back({"full_game_v17.ios", FullGame(17)});
    seeds.push_back({"full_game_v14.ios", FullGame(14)});
    seeds.push_back({"full_game_v13.ios", FullGame(13)});
    {
        GameDataWriter w;
        w.header().version = 5;
        GameRoom r;
        r.name = "old_room";
        r.physics = true;
        w.addRoom(r);
        w.addObject(Object("obj", -1, {}));
        seeds.push_back({"old_version_5.ios", w.build()});
    }
    {
        GameDataWriter w;
        GameRoom r;
        r.name = "empty_room";
        w.addRoom(r);
        seeds.push_back({"one_empty_room.ios", w.build()});
    }
    seeds.push_back({"skeleton_sprite.ios", SkeletonSprite(false)});
    seeds.push_back({"skeleton_sprite_newer.ios", SkeletonSprite(true)});
    seeds.push_back({"extension_packages.ios", ExtensionPackages()});
    seeds.push_back({"vector_sprite.ios", VectorSprite()});
    seeds.push_back({"sounds_new_audio.ios", SoundGame(true)});
    seeds.push_back({"sounds_legacy.ios", SoundGame(false)});
    return seeds;
}

}  // namespace datafile
