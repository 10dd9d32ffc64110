// The layer, background, sprite, activation and tile element built-ins through
// the registry.
#include <cstring>

#include "value/abi/function_registry.h"
#include "datafile/game_data_writer.h"
#include "room/layer_test_support.h"
#include "room/room_table.h"
#include "foundation/data_bytes.h"
#include "world/instance/change_lists.h"

using namespace layer_test;

namespace {

// Gives nullptr for a name that is not registered, so a comparison of two names means something
// only when at least one is known to be in the registry.
BuiltinRoutine RoutineOf(const char* name) {
    int id = -1;
    if (!Function_Find(name, &id)) return nullptr;
    const char* n = nullptr;
    BuiltinRoutine r = nullptr;
    int argc = 0;
    uint8_t flag = 0;
    Function_GetInfo(id, &n, &r, &argc, &flag);
    return r;
}

}  // namespace

using LayerBuiltinsTest = LayerTest;

// Positions are checked relative to the first built-in of the group, so the whole group may move
// in the registry, but adding, dropping or swapping an entry inside it breaks the count or an
// offset. The two ends are asserted because everything after them is computed from these ids.
TEST_F(LayerBuiltinsTest, RegistrationFollowsTheFixedOrder) {
    int first = -1, last = -1;
    ASSERT_TRUE(Function_Find("layer_get_id", &first));
    ASSERT_TRUE(Function_Find("layer_instance_get_instance", &last));
    // Both ends are counted: 153 entries means offsets 0 to 152. The last probe, at offset 151,
    // therefore sits directly before the closing entry.
    EXPECT_EQ(last - first + 1, 153);
    const struct {
        const char* name;
        int offset;
        int argc;
    } probes[] = {
        {"layer_get_forced_depth", 37, 0}, {"layer_background_get_id", 38, 1}, {"layer_background_change", 53, 2},
        {"layer_sprite_create", 67, 4},    {"instance_activate_layer", 89, 1}, {"layer_tilemap_create", 93, 6},
        {"tilemap_set_width", 105, 1},     {"draw_tile", 115, 5},              {"tile_get_rotate", 130, 1},
        {"layer_tile_create", 132, 8},     {"layer_tile_get_visible", 151, 1},
    };
    for (const auto& p : probes) {
        int id = -1;
        ASSERT_TRUE(Function_Find(p.name, &id)) << p.name;
        // The offset ties a name to its place. For example, tilemap_set_width must have the id
        // first + 105, whatever first is.
        EXPECT_EQ(id - first, p.offset) << p.name;
        EXPECT_EQ(Function_GetArgCount(id), p.argc) << p.name;
    }
    // Walks the ids rather than the names, so entries without a probe are covered too; the name
    // that comes back is used only to label a failure.
    for (int id = first; id <= last; ++id) {
        const char* n = nullptr;
        BuiltinRoutine r = nullptr;
        int argc = 0;
        uint8_t flag = 0;
        Function_GetInfo(id, &n, &r, &argc, &flag);
        EXPECT_EQ(flag, 1) << n;
    }
    // Two names for one routine. The first name was already found among the probes, so a missing
    // second name would show up as nullptr against it.
    EXPECT_EQ(RoutineOf("layer_background_change"), RoutineOf("layer_background_sprite"));
}

// The two names differ only in case, so a search by name matches both layers and depth has to
// decide. The shallow layer is made second, which shows that the lower depth wins and not the
// earlier creation.
TEST_F(LayerBuiltinsTest, LayersByNameIgnoreCaseAndPreferTheLowerDepth) {
    const double deep = Num("layer_create", {Real(50), Str("Walls")});
    const double shallow = Num("layer_create", {Real(-5), Str("WALLS")});
    EXPECT_EQ(Num("layer_get_id", {Str("walls")}), shallow);
    EXPECT_EQ(Num("layer_get_id", {Str("nothing")}), -1.0);
    EXPECT_EQ(Num("layer_get_depth", {Str("Walls")}), -5.0);
    // The id still reaches the layer at 50, which the name cannot do while a layer of the same
    // name lies at -5.
    EXPECT_EQ(Num("layer_get_depth", {Real(deep)}), 50.0);
    // The console text builds up, so it is emptied first to make sure that the message found comes
    // from the next call.
    console.Clear();
    EXPECT_EQ(Num("layer_get_depth", {Real(9999)}), -1.0);
    EXPECT_NE(console.Text().find("layer_get_depth() - layer not found in current room\n"), std::string::npos);
    console.Clear();
    EXPECT_EQ(Num("layer_exists", {Real(9999)}), 0.0);
    EXPECT_EQ(console.Text(), "");
    EXPECT_EQ(Num("layer_exists", {Str("wAlLs")}), 1.0);
    RValue name = Call("layer_get_name", {Real(deep)});
    EXPECT_STREQ(RValue_StringText(name), "Walls");
    // The result holds a string and the variable is used again below, so it is released before the
    // next call overwrites it.
    RValue_Free(&name);
    const double unnamed = Num("layer_create", {Real(1)});
    name = Call("layer_get_name", {Real(unnamed)});
    EXPECT_STREQ(RValue_StringText(name), "");
    RValue_Free(&name);
    // An unknown id gives the number -1 and not a string, so there is nothing to release here.
    EXPECT_EQ(Num("layer_get_name", {Real(12345)}), -1.0);
}

// Layers a and c and the automatic layer share depth 10, while b lies at 0. Only the layers made
// by a call may be listed.
TEST_F(LayerBuiltinsTest, ListsOfLayersSkipAutomaticOnes) {
    const double a = Num("layer_create", {Real(10)});
    const double b = Num("layer_create", {Real(0)});
    CInstance* inst = NewInstance(100001, 10.0f);
    LayerAttachInstance(room, inst);  // an automatic layer at 10
    const double c = Num("layer_create", {Real(10)});
    // The order is by rising depth, then by creation among equals: b at 0 comes first, then a and
    // c at 10.
    EXPECT_EQ(Reals(Call("layer_get_all", {})), (std::vector<double>{b, a, c}));
    EXPECT_EQ(Reals(Call("layer_get_id_at_depth", {Real(10)})), (std::vector<double>{a, c}));
    // Destroying a and c leaves no listed layer at depth 10, although an automatic one was made
    // there.
    Num("layer_destroy", {Real(a)});
    Num("layer_destroy", {Real(c)});
    bool isArray = false;
    // No match still yields an array, with the single entry -1. The flag starts as false, so the
    // helper has to have seen an array for the next check to pass.
    EXPECT_EQ(Reals(Call("layer_get_id_at_depth", {Real(10)}), &isArray), (std::vector<double>{-1}));
    EXPECT_TRUE(isArray);

    const double s1 = Num("layer_sprite_create", {Real(b), Real(0), Real(0), Real(0)});
    const double s2 = Num("layer_sprite_create", {Real(b), Real(0), Real(0), Real(0)});
    // New elements go to the front of the layer, so the later sprite is listed first.
    EXPECT_EQ(Reals(Call("layer_get_all_elements", {Real(b)})), (std::vector<double>{s2, s1}));
    EXPECT_EQ(Num("layer_get_element_type", {Real(s1)}), 4.0);
    EXPECT_EQ(Num("layer_get_element_layer", {Real(s1)}), b);
    console.Clear();
    EXPECT_EQ(Num("layer_get_element_type", {Real(777777)}), -1.0);
    EXPECT_NE(console.Text().find("layer_get_element_type() - can't find specified element\n"), std::string::npos);
}

TEST_F(LayerBuiltinsTest, WrongArgumentCountsAreReportedWithTheBuiltinsText) {
    // Each row is a call with a count its built-in refuses. The texts are compared whole, so the
    // quotes around layer_tile_change, the tilemap_ prefix reported for tile_get_flip and the line
    // break after tilemap_set are all part of what is expected.
    const struct {
        const char* name;
        // The number of arguments passed, not the number the built-in wants. Counts of 0 and 3 for
        // layer_tile_exists lie just outside its accepted one or two.
        int argc;
        // What the refused call returns; this is -1 for some built-ins and 0 for others, so it has
        // to be given per row.
        double result;
        const char* text;
    } cases[] = {
        {"layer_get_id", 2, -1, "layer_get_id() - wrong number of arguments"},
        {"layer_create", 0, -1, "layer_create() - must have at least 1 argument"},
        {"layer_get_all", 1, -1, "layer_get_all() - doesn't take any arguments"},
        {"layer_depth", 1, -1, "layer_depth() - wrong number of parameters"},
        {"layer_get_visible", 0, -1 + 1, "layer_get_visible() - wrong number of arguments"},
        {"layer_background_get_visible", 0, -1, "layer_background_get_visible() - wrong number of arguments"},
        {"layer_tile_exists", 0, 0, "layer_tile_exists() - takes one or two parameters"},
        {"layer_tile_exists", 3, 0, "layer_tile_exists() - takes one or two parameters"},
        {"layer_tile_change", 1, -1, "\"layer_tile_change\"() - wrong number of arguments"},
        {"layer_tile_region", 2, -1, "layer_tile_region() - wrong number of arguments"},
        {"tile_get_flip", 2, -1, "tilemap_tile_get_flip() - wrong number of arguments"},
        {"tilemap_set", 3, 0, "tilemap_set() - wrong number of arguments\n"},
        {"tilemap_set_width", 1, -1, "tilemap_set_width() - wrong number of arguments"},
    };
    for (const auto& c : cases) {
        std::vector<RValue> args;
        // The values do not matter, since the count alone is meant to stop the call; zeros merely
        // fill the places.
        for (int i = 0; i < c.argc; ++i) args.push_back(Real(0));
        EXPECT_EQ(Num(c.name, args), c.result) << c.name;
        EXPECT_EQ(LastError(), c.text) << c.name;
    }
}

TEST_F(LayerBuiltinsTest, OffsetsSpeedsScriptsAndVisibility) {
    const double l = Num("layer_create", {Real(0), Str("L")});
    // The setter returns -1 even when it succeeds, the same as for the unknown layer 999 below, so
    // only the getter can show that the value was stored.
    EXPECT_EQ(Num("layer_x", {Real(l), Real(12.5)}), -1.0);
    // The layer is given by name here, in the other case, to show that setters accept names as
    // well as ids.
    Num("layer_vspeed", {Str("l"), Real(-2)});
    EXPECT_EQ(Num("layer_get_x", {Real(l)}), 12.5);
    EXPECT_EQ(Num("layer_get_vspeed", {Real(l)}), -2.0);
    EXPECT_EQ(Num("layer_x", {Real(999), Real(1)}), -1.0);
    EXPECT_EQ(Num("layer_get_x", {Real(999)}), 0.0);
    EXPECT_EQ(Num("layer_get_script_begin", {Real(l)}), -1.0);
    // No instance for layer scripts exists until a script is set. Setting the end script below
    // brings it into being, with id 0.
    EXPECT_EQ(LayerScriptInstance(), nullptr);
    Num("layer_script_end", {Real(l), Real(3)});
    EXPECT_EQ(Num("layer_get_script_end", {Real(l)}), 3.0);
    EXPECT_NE(LayerScriptInstance(), nullptr);
    EXPECT_EQ(LayerScriptInstance()->i_id, 0);
    Num("layer_set_visible", {Real(l), Real(0)});
    EXPECT_EQ(Num("layer_get_visible", {Real(l)}), 0.0);
    // One call sets both the switch and the depth, which are then read back through two separate
    // getters.
    RValue none = Call("layer_force_draw_depth", {Real(1), Real(100)});
    EXPECT_EQ(RValue_Kind(none), KIND_UNDEFINED);  // writes no result
    EXPECT_EQ(Num("layer_is_draw_depth_forced", {}), 1.0);
    EXPECT_EQ(Num("layer_get_forced_depth", {}), 100.0);
}

// Follows one instance through its moves: by adding it to another layer, by changing the depth of
// its layer, and by moving its element. Its layer id and depth have to keep up with the first two,
// and its layer id with the last.
TEST_F(LayerBuiltinsTest, InstancesMoveBetweenLayersAndFollowTheirDepth) {
    const double a = Num("layer_create", {Real(5)});
    const double b = Num("layer_create", {Real(9)});
    CInstance* inst = NewInstance(100001, 5.0f);
    Num("layer_add_instance", {Real(a), Real(100001)});
    EXPECT_EQ(inst->i_layer, static_cast<int32_t>(a));
    // Adding to a second layer is a move and not a copy: the instance takes depth 9 from b, and a
    // is left with no elements.
    Num("layer_add_instance", {Real(b), Real(100001)});
    EXPECT_EQ(inst->i_layer, static_cast<int32_t>(b));
    EXPECT_FLOAT_EQ(inst->i_depth, 9.0f);
    EXPECT_EQ(LayerFind(room, static_cast<int32_t>(a))->m_elementCount, 0);
    EXPECT_EQ(Num("layer_has_instance", {Real(b), Real(100001)}), 1.0);
    // The answer for "not on this layer" is -1, not 0, so a caller has to compare the result with
    // 1.
    EXPECT_EQ(Num("layer_has_instance", {Real(a), Real(100001)}), -1.0);
    console.Clear();
    // An unknown instance gives the same -1 as one that is merely on another layer; only the
    // console message tells the two apart.
    EXPECT_EQ(Num("layer_has_instance", {Real(a), Real(100099)}), -1.0);
    EXPECT_NE(console.Text().find("layer_has_instance() - could not find specified instance\n"), std::string::npos);

    // Here the layer is valid and the instance is not; the next call turns this round, so each
    // error text is tied to the argument that caused it.
    Num("layer_add_instance", {Real(b), Real(100077)});
    EXPECT_EQ(LastError(), "layer_add_instance() - could not find specified instance");
    Num("layer_add_instance", {Real(4444), Real(100001)});
    EXPECT_EQ(LastError(), "layer_add_instance() - could not find specified layer in current room");

    // A layer's new depth reaches its instances, queued once for the re-sort.
    ChangeList_Clear(&g_DepthChangeList);
    // The layer is already at depth 9, so nothing changes and no instance may be queued.
    Num("layer_depth", {Real(b), Real(9)});
    EXPECT_EQ(g_DepthChangeList.count, 0);
    Num("layer_depth", {Real(b), Real(-3)});
    EXPECT_FLOAT_EQ(inst->i_depth, -3.0f);
    EXPECT_EQ(g_DepthChangeList.count, 1);
    // The layers are sorted again as well: b went from 9 to -3 and now comes before a at 5.
    EXPECT_EQ(Depths(room), (std::vector<int32_t>{-3, 5}));
    ChangeList_Clear(&g_DepthChangeList);

    // An instance on a layer is held by an element with an id of its own. The map leads from the
    // instance id to that element, and the built-in below goes the other way.
    const double e = room->m_layers.m_instanceMap.Find(100001)->m_id;
    EXPECT_EQ(Num("layer_instance_get_instance", {Real(e)}), 100001.0);
    const double sprite = Num("layer_sprite_create", {Real(a), Real(0), Real(0), Real(0)});
    // A sprite element holds no instance, which is answered with -4 and not with the -1 used for
    // failed lookups elsewhere.
    EXPECT_EQ(Num("layer_instance_get_instance", {Real(sprite)}), -4.0);
    Num("layer_element_move", {Real(e), Real(a)});
    EXPECT_EQ(inst->i_layer, static_cast<int32_t>(a));
    // The moved element keeps its id and goes to the front of its new layer, ahead of the sprite
    // that was there before it.
    EXPECT_EQ(Reals(Call("layer_get_all_elements", {Real(a)})), (std::vector<double>{e, sprite}));
}

TEST_F(LayerBuiltinsTest, LayerDestroyInstancesDestroysOnlyInstanceElements) {
    std::vector<int32_t> destroyed;
    static std::vector<int32_t>* sink = nullptr;
    // The hook captures nothing and reaches the list through this static pointer. It is set on
    // each run because the list itself is a local.
    sink = &destroyed;
    Layer_SetDestroyInstanceHook([](int32_t id) { sink->push_back(id); });
    const double l = Num("layer_create", {Real(0)});
    NewInstance(100001);
    NewInstance(100002);
    Num("layer_add_instance", {Real(l), Real(100001)});
    const double sprite = Num("layer_sprite_create", {Real(l), Real(0), Real(0), Real(0)});
    Num("layer_add_instance", {Real(l), Real(100002)});
    Num("layer_destroy_instances", {Real(l)});
    // The hook gets the ids from the front of the layer to the back, so the instance added last
    // comes first. The sprite between the two is passed over and remains as the only element.
    EXPECT_EQ(destroyed, (std::vector<int32_t>{100002, 100001}));
    EXPECT_EQ(Reals(Call("layer_get_all_elements", {Real(l)})), (std::vector<double>{sprite}));
}

// While a target room is set, the layer built-ins work on that room's stored data and not on the
// current room. The test builds a small data file with two rooms, edits the second and then checks
// that a live room built from it has the new layer.
TEST_F(LayerBuiltinsTest, ATargetRoomEditsTheStoredRoomOnly) {
    datafile::GameDataWriter w;
    datafile::GameRoom r;
    r.name = "first";
    w.addRoom(r);
    r.name = "second";
    w.addRoom(r);
    std::vector<uint8_t> file = w.build();
    uint64_t at = 8;
    ChunkView chunk{};
    // The condition does the work, so the body is empty. The loop ends at the ROOM chunk or when
    // no further chunk can be read, and the assert that follows tells these apart.
    while (Container_NextChunk(file.data(), file.size(), &at, &chunk) == ChunkStep::Chunk && chunk.id != ChunkId("ROOM")) {
    }
    ASSERT_EQ(chunk.id, ChunkId("ROOM"));
    Room_Init();
    ASSERT_TRUE(Room_Load(file.data() + chunk.payload, chunk.size, file.data(), file.size()));

    // Rooms are numbered from 0 in the order they were added, so 1 is "second".
    RValue none = Call("layer_set_target_room", {Real(1)});
    EXPECT_EQ(RValue_Kind(none), KIND_UNDEFINED);
    EXPECT_EQ(Num("layer_get_target_room", {}), 1.0);
    const double made = Num("layer_create", {Real(3), Str("Later")});
    EXPECT_NE(LayerFind(Room_Data(1), static_cast<int32_t>(made)), nullptr);
    // The room being played must not have gained the layer.
    EXPECT_EQ(room->m_layers.m_count, 0);
    // Elements made there are not set up until the room starts.
    const double bg = Num("layer_background_create", {Real(made), Real(2)});
    EXPECT_FALSE(LayerFindElement(Room_Data(1), static_cast<int32_t>(bg))->m_bSetUp);
    none = Call("layer_reset_target_room", {});
    EXPECT_EQ(RValue_Kind(none), KIND_UNDEFINED);
    // With the target reset, ids are looked up in the current room again, where this layer does
    // not exist.
    EXPECT_EQ(Num("layer_exists", {Real(made)}), 0.0);
    CRoom live;
    // Building from the stored data carries the new layer over under the same id.
    live.BuildFrom(Room_Data(1), true, false);
    EXPECT_NE(LayerFind(&live, static_cast<int32_t>(made)), nullptr);
    Room_Free();
}

TEST_F(LayerBuiltinsTest, BackgroundElements) {
    const double l = Num("layer_create", {Real(0), Str("Back")});
    const double other = Num("layer_create", {Real(1)});
    const double bg = Num("layer_background_create", {Real(l), Real(7)});
    EXPECT_TRUE(LayerFindElement(room, static_cast<int32_t>(bg))->m_bSetUp);
    EXPECT_EQ(Num("layer_background_get_sprite", {Real(bg)}), 7.0);
    // The background getter reads the default blend as a signed -1, whereas the sprite and tile
    // getters return 4294967295 for theirs.
    EXPECT_EQ(Num("layer_background_get_blend", {Real(bg)}), -1.0);
    EXPECT_EQ(Num("layer_background_get_visible", {Real(bg)}), 1.0);
    EXPECT_EQ(Num("layer_background_get_xscale", {Real(bg)}), 1.0);
    EXPECT_EQ(Num("layer_background_get_speed", {Real(bg)}), 1.0);
    Num("layer_background_blend", {Real(bg), Real(-1)});
    EXPECT_EQ(Num("layer_background_get_blend", {Real(bg)}), -1.0);
    Num("layer_background_change", {Real(bg), Real(3)});
    Num("layer_background_htiled", {Real(bg), Real(1)});
    Num("layer_background_alpha", {Real(bg), Real(0.25)});
    EXPECT_EQ(Num("layer_background_get_sprite", {Real(bg)}), 3.0);
    EXPECT_EQ(Num("layer_background_get_htiled", {Real(bg)}), 1.0);
    EXPECT_EQ(Num("layer_background_get_alpha", {Real(bg)}), 0.25);
    // Missing ids: each getter has its own default.
    EXPECT_EQ(Num("layer_background_get_visible", {Real(98765)}), 1.0);
    // A missing element counts as visible (1) yet has alpha 0 and index -1, so no single failure
    // value works for these getters.
    EXPECT_EQ(Num("layer_background_get_alpha", {Real(98765)}), 0.0);
    EXPECT_EQ(Num("layer_background_get_index", {Real(98765)}), -1.0);
    // Unnamed elements are never found by the layer's name.
    EXPECT_EQ(Num("layer_background_get_id", {Real(l)}), -1.0);
    // Both the element and its layer have to match: the same id is refused when asked for on the
    // other layer.
    EXPECT_EQ(Num("layer_background_exists", {Real(l), Real(bg)}), 1.0);
    EXPECT_EQ(Num("layer_background_exists", {Real(other), Real(bg)}), 0.0);
    // The next check compares the whole console text, so earlier output has to go first.
    console.Clear();
    EXPECT_EQ(Num("layer_background_create", {Real(4242), Real(0)}), -1.0);
    EXPECT_EQ(console.Text(), "layer_background_create() - could not find specified layer in current room");

    // A setter on another kind does nothing; destroy removes any kind.
    const double sprite = Num("layer_sprite_create", {Real(l), Real(0), Real(0), Real(5)});
    // The id belongs to a sprite element, whose sprite must stay 5 and not become 9.
    Num("layer_background_sprite", {Real(sprite), Real(9)});
    EXPECT_EQ(Num("layer_sprite_get_sprite", {Real(sprite)}), 5.0);
    Num("layer_background_destroy", {Real(sprite)});
    EXPECT_EQ(Num("layer_sprite_exists", {Real(l), Real(sprite)}), 0.0);
    Num("layer_background_destroy", {Real(bg)});
    EXPECT_NE(LayerFind(room, static_cast<int32_t>(l)), nullptr);  // a made layer stays empty

    // The only element of an automatic layer takes the layer with it.
    CLayerBackgroundElement* loose = LayerNewBackgroundElement();
    LayerBackgroundDefaults(loose->m_pBackground);
    // No layer was made at depth 40, so adding the element there creates an automatic one to hold
    // it.
    const int32_t onAuto = LayerAddElementAtDepth(room, 40, loose, true, true);
    // The layer's id is kept before the destroy call, because afterwards neither the element nor
    // its layer is there to be asked.
    const int32_t autoLayer = loose->m_pLayer->m_id;
    Num("layer_background_destroy", {Real(onAuto)});
    EXPECT_EQ(LayerFind(room, autoLayer), nullptr);
}

TEST_F(LayerBuiltinsTest, SpriteElements) {
    const double l = Num("layer_create", {Real(0)});
    const double s = Num("layer_sprite_create", {Real(l), Real(10), Real(20), Real(4)});
    // This is 2 to the power 32 minus 1, that is 32 set bits read as an unsigned number.
    EXPECT_EQ(Num("layer_sprite_get_blend", {Real(s)}), 4294967295.0);
    EXPECT_EQ(Num("layer_sprite_get_x", {Real(s)}), 10.0);
    EXPECT_EQ(Num("layer_sprite_get_speed", {Real(s)}), 1.0);
    Num("layer_sprite_angle", {Real(s), Real(30)});
    Num("layer_sprite_index", {Real(s), Real(2)});
    EXPECT_EQ(Num("layer_sprite_get_angle", {Real(s)}), 30.0);
    EXPECT_EQ(Num("layer_sprite_get_index", {Real(s)}), 2.0);
    // Defaults for a missing element differ by getter: -1 for the index, 0 for the position and 1
    // for the scale.
    EXPECT_EQ(Num("layer_sprite_get_index", {Real(4321)}), -1.0);
    EXPECT_EQ(Num("layer_sprite_get_x", {Real(4321)}), 0.0);
    EXPECT_EQ(Num("layer_sprite_get_xscale", {Real(4321)}), 1.0);

    // Names come from room data only.
    CLayerSpriteElement* named = LayerNewSpriteElement();
    named->m_pName = "Torch";
    // The element is added directly because layer_sprite_create takes only a layer, a position and
    // a sprite, and so cannot give it a name.
    const int32_t n = LayerAddElement(room, LayerFind(room, static_cast<int32_t>(l)), named, true);
    EXPECT_EQ(Num("layer_sprite_get_id", {Real(l), Str("TORCH")}), n);
    EXPECT_EQ(Num("layer_sprite_get_id", {Real(l), Str("lamp")}), -1.0);
    console.Clear();
    EXPECT_EQ(Num("layer_sprite_create", {Real(777), Real(0), Real(0), Real(0)}), -1.0);
    EXPECT_EQ(console.Text(), "layer_sprite_create() - could not find specified layer in current room\n");
}

// Deactivation reaches instances through their layer, and the queue of changes shows how many
// really changed state.
TEST_F(LayerBuiltinsTest, DeactivatingAndActivatingALayer) {
    const double l = Num("layer_create", {Real(0)});
    for (int32_t id : {100001, 100002, 100003}) {
        NewInstance(id);
        Num("layer_add_instance", {Real(l), Real(id)});
    }
    Num("layer_sprite_create", {Real(l), Real(0), Real(0), Real(0)});
    ChangeList_Clear(&g_ActivationChangeList);
    EXPECT_EQ(Num("instance_deactivate_layer", {Real(l)}), 0.0);
    // Three and not four: the sprite on the same layer is no instance and is not queued.
    EXPECT_EQ(g_ActivationChangeList.count, 3);
    for (CInstance* i : instances) EXPECT_TRUE(i->i_deactivated);
    EXPECT_EQ(LayerFind(room, static_cast<int32_t>(l))->m_pFront->m_type, eLayerElementType_Sprite);
    ChangeList_Clear(&g_ActivationChangeList);
    // These instances are already inactive, so a repeated call must not queue them again.
    Num("instance_deactivate_layer", {Real(l)});
    EXPECT_EQ(g_ActivationChangeList.count, 0);
    // The inactive instances must still be reachable through the layer, or nothing could be
    // activated here.
    Num("instance_activate_layer", {Real(l)});
    EXPECT_EQ(g_ActivationChangeList.count, 3);
    for (CInstance* i : instances) EXPECT_FALSE(i->i_deactivated);
    // The list is global, so the entries for this test's instances are dropped before it ends.
    ChangeList_Clear(&g_ActivationChangeList);
}

TEST_F(LayerBuiltinsTest, TileElements) {
    const double l = Num("layer_create", {Real(0)});
    // The last four arguments are the region (left 8, top 16, width 32, height 24), read back
    // below as an array in the same order.
    const double t = Num("layer_tile_create", {Real(l), Real(5), Real(6), Real(2), Real(8), Real(16), Real(32), Real(24)});
    EXPECT_EQ(Num("layer_tile_get_blend", {Real(t)}), 4294967295.0);
    EXPECT_EQ(Num("layer_tile_get_visible", {Real(t)}), 1.0);
    EXPECT_EQ(Reals(Call("layer_tile_get_region", {Real(t)})), (std::vector<double>{8, 16, 32, 24}));
    // Starts as true, so that only the helper can make it false: a missing tile gives a plain
    // value, unlike layer_get_id_at_depth, which wraps its -1 in an array.
    bool isArray = true;
    Reals(Call("layer_tile_get_region", {Real(99999)}), &isArray);
    EXPECT_FALSE(isArray);
    // The blend is cut to a whole number, not rounded: 255.7 becomes 255 and not 256.
    Num("layer_tile_blend", {Real(t), Real(255.7)});
    EXPECT_EQ(Num("layer_tile_get_blend", {Real(t)}), 255.0);
    Num("layer_tile_blend", {Real(t), Real(16777215)});
    EXPECT_EQ(Num("layer_tile_get_blend", {Real(t)}), 16777215.0);
    Num("layer_tile_visible", {Real(t), Real(0)});
    EXPECT_EQ(Num("layer_tile_get_visible", {Real(t)}), 0.0);
    // A fraction counts as visible. Cutting or rounding 0.25 to a whole number would give 0 and
    // hide the tile.
    Num("layer_tile_visible", {Real(t), Real(0.25)});
    EXPECT_EQ(Num("layer_tile_get_visible", {Real(t)}), 1.0);
    Num("layer_tile_region", {Real(t), Real(1), Real(2), Real(3), Real(4)});
    EXPECT_EQ(Reals(Call("layer_tile_get_region", {Real(t)})), (std::vector<double>{1, 2, 3, 4}));

    const double bg = Num("layer_background_create", {Real(l), Real(0)});
    // With one argument, an element of another kind passes too. With a layer as well, only a tile
    // on that layer does, so the same background is refused in the next check.
    EXPECT_EQ(Num("layer_tile_exists", {Real(bg)}), 1.0);
    EXPECT_EQ(Num("layer_tile_exists", {Real(l), Real(bg)}), 0.0);
    EXPECT_EQ(Num("layer_tile_exists", {Real(l), Real(t)}), 1.0);
    Num("layer_tile_destroy", {Real(t)});
    EXPECT_EQ(Num("layer_tile_exists", {Real(t)}), 0.0);
}
