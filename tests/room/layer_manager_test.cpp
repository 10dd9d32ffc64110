// Layers in depth order, element ids and pools, automatic layers and the
// instances kept on them.
#include "room/layers/layer.h"
#include "room/layers/layer_manager.h"
#include "room/layer_test_support.h"
#include "runner/engine_wire.h"

using namespace layer_test;

namespace {

// The walk uses only m_pFirst and m_pNext, so a broken m_pPrev or m_pLast does not show here;
// tests that care about those check them separately.
std::vector<int32_t> LayerIds(const CRoom* room) {
    std::vector<int32_t> out;
    for (const CLayer* l = room->m_layers.m_pFirst; l != nullptr; l = l->m_pNext) out.push_back(l->m_id);
    return out;
}

// RecordDestroy is a plain function with no state of its own, so the ids land in this file-level
// vector. It outlives a single test, and a test that reads it has to clear it first.
std::vector<int32_t> g_destroyed;
void RecordDestroy(int32_t id) { g_destroyed.push_back(id); }

}  // namespace

using LayerManagerTest = LayerTest;

TEST_F(LayerManagerTest, LayersAreKeptInAscendingDepthWithEqualDepthsInCreationOrder) {
    CLayer* a = LayerCreate(room, 100, "a");
    CLayer* b = LayerCreate(room, 0, "b");
    CLayer* c = LayerCreate(room, 100, "c");
    // Depth 0 sorts ahead of 100 although b was made second. Layers a and c share depth 100, so c,
    // the later one, follows a.
    EXPECT_EQ(LayerIds(room), (std::vector<int32_t>{b->m_id, a->m_id, c->m_id}));
    EXPECT_EQ(room->m_layers.m_count, 3);
    EXPECT_EQ(room->m_layers.m_pLast, c);
    EXPECT_EQ(LayerFind(room, a->m_id), a);
    // The layer was created as "c" and is looked up as "C": names match without regard to case.
    EXPECT_EQ(LayerFindByName(room, "C"), c);
    EXPECT_GT(c->m_id, a->m_id);
}

TEST_F(LayerManagerTest, SetDepthPlacesBeforeOrAfterLayersOfTheSameDepth) {
    struct Case {
        std::vector<int32_t> depths;  // created in this order
        int moved;                    // index into the creation order
        int32_t newDepth;
        std::vector<int> expected;  // creation indices, first to last
    };
    const Case cases[] = {
        {{0, 0}, 1, -5, {1, 0}},
        {{0, 10, 20}, 0, 10, {1, 0, 2}},      // after the layer already at 10
        {{0, 10, 20}, 2, 10, {0, 2, 1}},      // lower: before the layer of equal depth
        {{0, 10, 20}, 1, 10, {0, 1, 2}},      // unchanged depth: nothing moves
        {{0, 10, 20}, 0, 30, {1, 2, 0}},      // to the end
        {{0, 10, 20}, 2, -1, {2, 0, 1}},      // to the front
        {{5, 5, 5}, 0, 6, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        // Each case gets a room of its own, so layers left by one case cannot shift the order
        // expected in the next.
        CRoom r;
        std::vector<CLayer*> made;
        for (int32_t d : c.depths) made.push_back(LayerCreate(&r, d, nullptr));
        LayerSetDepth(&r, made[c.moved], c.newDepth);
        std::vector<int32_t> expected;
        // Layer ids are not known in advance, so the table holds creation indices. Moving layer 0
        // of {0, 10, 20} to depth 10 expects {1, 0, 2}, which becomes the ids of made[1], made[0]
        // and made[2].
        for (int k : c.expected) expected.push_back(made[k]->m_id);
        EXPECT_EQ(LayerIds(&r), expected) << "moving " << c.moved << " to " << c.newDepth;
        // LayerIds follows only the forward links. A move to or from either end must also update
        // m_pLast and clear the outer links of the new end layers, which these two checks cover.
        EXPECT_EQ(r.m_layers.m_pLast->m_pNext, nullptr);
        EXPECT_EQ(r.m_layers.m_pFirst->m_pPrev, nullptr);
    }
}

TEST_F(LayerManagerTest, PoolsGrowByTheirGrowthSizeWhichDoubles) {
    // Pools are shared between rooms and may have grown in an earlier test, so they are freed to
    // get known counts. The first 32 records are expected before any layer is made.
    LayerPoolsFree();
    EXPECT_EQ(LayerPoolAllocated(0), 32);
    CRoom r;
    for (int i = 0; i < 32; ++i) LayerCreate(&r, i, nullptr);
    EXPECT_EQ(LayerPoolAllocated(0), 32);
    // The first 32 layers fill the pool exactly; the 33rd forces a growth of 32, giving 64.
    LayerCreate(&r, 32, nullptr);
    EXPECT_EQ(LayerPoolAllocated(0), 64);
    for (int i = 33; i < 64; ++i) LayerCreate(&r, i, nullptr);
    EXPECT_EQ(LayerPoolAllocated(0), 64);
    // The 65th layer forces the second growth. The growth size has doubled to 64 by now, so the
    // total is 128; a fixed step of 32 would give 96.
    LayerCreate(&r, 64, nullptr);
    EXPECT_EQ(LayerPoolAllocated(0), 128);
    // Index 0 counts layer records, and an element type selects the pool for that type. Creating
    // layers leaves these element pools at their first size.
    EXPECT_EQ(LayerPoolAllocated(eLayerElementType_Tile), 1024);
    EXPECT_EQ(LayerPoolAllocated(eLayerElementType_Instance), 256);
}

TEST_F(LayerManagerTest, ElementIdsOnlyGrowAndNewElementsGoToTheFront) {
    CLayer* layer = LayerCreate(room, 0, "assets");
    const int32_t a = LayerAddElement(room, layer, LayerNewSpriteElement(), true);
    const int32_t b = LayerAddElement(room, layer, LayerNewTileElement(), true);
    const int32_t c = LayerAddElement(room, layer, LayerNewBackgroundElement(), true);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(ElementIds(layer), (std::vector<int32_t>{c, b, a}));
    EXPECT_EQ(layer->m_elementCount, 3);
    // The element with the highest id is removed on purpose: if ids were reused or derived from
    // the elements present, d could come out equal to c.
    LayerRemoveElement(room, c, true, false);
    const int32_t d = LayerAddElement(room, layer, LayerNewSpriteElement(), false);
    EXPECT_GT(d, c);
    EXPECT_EQ(LayerFindElement(room, c), nullptr);
    CLayer* found = nullptr;
    EXPECT_EQ(LayerFindElement(room, d, &found)->m_type, eLayerElementType_Sprite);
    EXPECT_EQ(found, layer);
    // The last argument of LayerAddElement decides whether the element is set up while being
    // added: d was added with false, a with true.
    EXPECT_FALSE(LayerFindElement(room, d)->m_bSetUp);
    EXPECT_TRUE(LayerFindElement(room, a)->m_bSetUp);
    EXPECT_EQ(LayerAddElement(nullptr, layer, LayerNewSpriteElement(), true), -1);
}

TEST_F(LayerManagerTest, AddingAtADepthUsesAnExistingLayerOrAnAutomaticOne) {
    CLayer* named = LayerCreate(room, 7, "named");
    // The next id is read before the refused add and compared afterwards, which shows that a
    // failed add uses up no id.
    const int32_t before = LayerPeekElementId();
    CLayerSpriteElement* loose = LayerNewSpriteElement();
    // No layer lies at depth 8 and the last argument forbids making one, so the add fails with -1.
    // The element still belongs to the caller, who has to give it back to its pool.
    EXPECT_EQ(LayerAddElementAtDepth(room, 8, loose, true, false), -1);
    EXPECT_EQ(loose->m_pLayer, nullptr);
    EXPECT_EQ(LayerPeekElementId(), before);
    LayerFreeElementRecord(loose);

    const int32_t onNamed = LayerAddElementAtDepth(room, 7, LayerNewSpriteElement(), true, false);
    EXPECT_EQ(LayerFindElement(room, onNamed)->m_pLayer, named);
    // With the last argument true the named layer at depth 7 is passed over and an automatic layer
    // is made at the same depth. Being newer, it comes directly after the named one.
    const int32_t onAuto = LayerAddElementAtDepth(room, 7, LayerNewSpriteElement(), true, true);
    CLayer* automatic = LayerFindElement(room, onAuto)->m_pLayer;
    EXPECT_TRUE(automatic->m_dynamic);
    EXPECT_EQ(automatic->m_depth, 7);
    EXPECT_EQ(automatic->m_pPrev, named);
    // The automatic layer goes with its last element; a named one stays.
    const int32_t automaticId = automatic->m_id;
    // The layer's id was copied beforehand because removing this element also removes the layer,
    // after which the automatic pointer must not be read.
    LayerRemoveElement(room, onAuto, true, false);
    EXPECT_EQ(LayerFind(room, automaticId), nullptr);
    LayerRemoveElement(room, onNamed, true, false);
    EXPECT_EQ(LayerFind(room, named->m_id), named);
    EXPECT_EQ(room->m_layers.m_count, 1);
}

TEST_F(LayerManagerTest, FreeingTheCachedElementClearsTheCache) {
    CLayer* layer = LayerCreate(room, 0, nullptr);
    const int32_t id = LayerAddElement(room, layer, LayerNewTileElement(), true);
    // This lookup is what fills the cache, so it has to come before the check of m_pCachedElement.
    ASSERT_NE(LayerFindElement(room, id), nullptr);
    EXPECT_EQ(room->m_layers.m_pCachedElement->m_id, id);
    LayerRemoveElement(room, id, false, false);
    EXPECT_EQ(room->m_layers.m_pCachedElement, nullptr);
    // The record goes back to its pool and comes out again for a new element.
    const int32_t next = LayerAddElement(room, layer, LayerNewTileElement(), true);
    EXPECT_EQ(LayerFindElement(room, id), nullptr);
    EXPECT_NE(LayerFindElement(room, next), nullptr);
}

TEST_F(LayerManagerTest, MovingAnElementKeepsItsIdAndOntoItsOwnLayerChangesNothing) {
    CLayer* a = LayerCreate(room, 0, nullptr);
    CLayer* b = LayerCreate(room, 1, nullptr);
    const int32_t x = LayerAddElement(room, a, LayerNewSpriteElement(), true);
    const int32_t y = LayerAddElement(room, a, LayerNewSpriteElement(), true);
    // Element x is behind y here. Taking it off and adding it again would bring it to the front as
    // {x, y}, so the unchanged order proves that nothing was done.
    LayerMoveElement(room, LayerFindElement(room, x), a);
    EXPECT_EQ(ElementIds(a), (std::vector<int32_t>{y, x}));
    const int32_t z = LayerAddElement(room, b, LayerNewSpriteElement(), true);
    // On a different layer the moved element goes to the front, ahead of z, even though its id is
    // lower.
    LayerMoveElement(room, LayerFindElement(room, x), b);
    EXPECT_EQ(ElementIds(a), (std::vector<int32_t>{y}));
    EXPECT_EQ(ElementIds(b), (std::vector<int32_t>{x, z}));
    EXPECT_EQ(LayerFindElement(room, x)->m_pLayer, b);
}

TEST_F(LayerManagerTest, InstancesGoToTheAutomaticLayerOfTheirTruncatedDepth) {
    CLayer* named = LayerCreate(room, 12, "named");
    // 12.7 and 12.2 both truncate to 12 and must share one layer; rounding would send the first to
    // 13. The named layer at depth 12 is there to show that it is not used.
    CInstance* first = NewInstance(100001, 12.7f);
    CInstance* second = NewInstance(100002, 12.2f);
    LayerAttachInstance(room, first);
    LayerAttachInstance(room, second);
    ASSERT_TRUE(first->i_onlayer);
    CLayer* automatic = LayerFind(room, first->i_layer);
    ASSERT_NE(automatic, nullptr);
    EXPECT_NE(automatic, named);
    EXPECT_TRUE(automatic->m_dynamic);
    EXPECT_EQ(automatic->m_depth, 12);
    EXPECT_EQ(second->i_layer, first->i_layer);
    // Attaching also writes the layer's whole depth back to the instance, so 12.7 has become 12.
    EXPECT_FLOAT_EQ(first->i_depth, 12.0f);

    // A depth within the same whole number keeps the layer; 13 moves on.
    second->i_depth = 12.1f;
    LayerInstanceDepthChanged(room, second);
    EXPECT_EQ(second->i_layer, automatic->m_id);
    second->i_depth = 13.0f;
    LayerInstanceDepthChanged(room, second);
    CLayer* thirteen = LayerFind(room, second->i_layer);
    ASSERT_NE(thirteen, nullptr);
    EXPECT_EQ(thirteen->m_depth, 13);
    EXPECT_TRUE(thirteen->m_dynamic);

    // The last instance leaving an automatic layer takes the layer with it.
    const int32_t autoId = automatic->m_id;
    // The second instance has already moved to depth 13, so the first is the only one left on this
    // layer.
    LayerRemoveInstance(room, automatic, first);
    EXPECT_EQ(LayerFind(room, autoId), nullptr);
    EXPECT_FALSE(first->i_onlayer);
    EXPECT_EQ(first->i_layer, -1);

    // A named layer that becomes empty stays.
    LayerAddInstance(room, named, first);
    EXPECT_EQ(first->i_layer, named->m_id);
    LayerDetachInstance(room, first);
    EXPECT_EQ(LayerFind(room, named->m_id), named);
    EXPECT_EQ(named->m_elementCount, 0);
}

TEST_F(LayerManagerTest, InstanceOperationsDoNothingOutsideCameraAndLayerMode) {
    // SetUp switches this mode on and TearDown restores the saved value, so the change does not
    // reach other tests.
    g_NewRuntime = false;
    CInstance* inst = NewInstance(100001, 3.0f);
    LayerAttachInstance(room, inst);
    EXPECT_FALSE(inst->i_onlayer);
    EXPECT_EQ(room->m_layers.m_count, 0);
}

TEST_F(LayerManagerTest, AddingAnInstanceWhoseIdIsAlreadyBoundReportsAndChangesNothing) {
    CLayer* layer = LayerCreate(room, 0, "l");
    CInstance* inst = NewInstance(100001);
    LayerAddInstance(room, layer, inst);
    ASSERT_EQ(layer->m_elementCount, 1);
    // Another record with the same id, not on a layer.
    CInstance impostor(100001, -1, false, 0, 0);
    console.Clear();
    // The impostor is a different record and is not on a layer, so only its id, already bound in
    // the instance map, can cause the refusal.
    LayerAddInstance(room, layer, &impostor);
    EXPECT_NE(console.Text().find("Attempting to add instance 100001 multiple times to a layer"), std::string::npos);
    EXPECT_EQ(layer->m_elementCount, 1);
    EXPECT_FALSE(impostor.i_onlayer);
    // An instance already on a layer is left alone.
    console.Clear();
    LayerAddInstance(room, layer, inst);
    // The two refusals differ: an id bound to another record is reported, while adding the same
    // instance again returns silently.
    EXPECT_EQ(console.Text(), "");
    EXPECT_EQ(layer->m_elementCount, 1);
}

TEST_F(LayerManagerTest, RemovingAnInstanceFromTheWrongLayerReportsIntegrity) {
    CLayer* a = LayerCreate(room, 0, nullptr);
    CLayer* b = LayerCreate(room, 1, nullptr);
    CInstance* inst = NewInstance(100001);
    LayerAddInstance(room, a, inst);
    console.Clear();
    LayerRemoveInstance(room, b, inst);
    EXPECT_NE(console.Text().find("Layer system integrity compromised, instance 100001 not on layer " +
                                  std::to_string(b->m_id)),
              std::string::npos);
    // The mismatch is only reported. The instance keeps its place on layer a, and neither side of
    // the link is changed.
    EXPECT_TRUE(inst->i_onlayer);
    EXPECT_EQ(a->m_elementCount, 1);
}

TEST_F(LayerManagerTest, DeactivatedInstancesSitBehindAllOtherElements) {
    CLayer* layer = LayerCreate(room, 0, nullptr);
    CInstance* a = NewInstance(100001);
    CInstance* b = NewInstance(100002);
    LayerAddInstance(room, layer, a);
    const int32_t sprite = LayerAddElement(room, layer, LayerNewSpriteElement(), true);
    LayerAddInstance(room, layer, b);
    const int32_t ea = room->m_layers.m_instanceMap.Find(100001)->m_id;
    const int32_t eb = room->m_layers.m_instanceMap.Find(100002)->m_id;
    EXPECT_EQ(ElementIds(layer), (std::vector<int32_t>{eb, sprite, ea}));
    // SetDeactivated is given neither room nor layer, so the current room and the engine links
    // have to be in place before it is called.
    Room_SetCurrent(room, 0);
    Engine_Wire();
    b->SetDeactivated(true);  // through the instance link
    EXPECT_EQ(ElementIds(layer), (std::vector<int32_t>{sprite, ea, eb}));
    b->SetDeactivated(false);
    // Reactivating brings the element to the front, which here is also where it was before.
    EXPECT_EQ(ElementIds(layer), (std::vector<int32_t>{eb, sprite, ea}));
}

TEST_F(LayerManagerTest, DestroyingALayerDestroysItsInstancesAndReturnsItsRecords) {
    g_destroyed.clear();
    // The hook only records ids and deletes nothing, so a and b can still be read after the layer
    // is gone, and the fixture frees them.
    Layer_SetDestroyInstanceHook(RecordDestroy);
    CLayer* layer = LayerCreate(room, 0, "doomed");
    CInstance* a = NewInstance(100001);
    CInstance* b = NewInstance(100002);
    LayerAddInstance(room, layer, a);
    LayerAddInstance(room, layer, b);
    const int32_t sprite = LayerAddElement(room, layer, LayerNewSpriteElement(), true);
    const int32_t id = layer->m_id;
    LayerDestroy(room, id);
    // Instances are destroyed front to back. The second was added later and lies in front, so its
    // id comes first; the sprite element is not reported.
    EXPECT_EQ(g_destroyed, (std::vector<int32_t>{100002, 100001}));
    EXPECT_EQ(LayerFind(room, id), nullptr);
    EXPECT_EQ(LayerFindElement(room, sprite), nullptr);
    EXPECT_EQ(room->m_layers.m_instanceMap.Find(100001), nullptr);
    EXPECT_FALSE(a->i_onlayer);
    EXPECT_EQ(room->m_layers.m_count, 0);
}

// Binding an element to an instance that is already on a layer gives the
// earlier element back to its pool; its id must then find nothing, even after
// the pool hands the record out again.
TEST_F(LayerManagerTest, AnElementGivenBackWhenBindingLeavesTheIdMap) {
    CLayer* a = LayerCreate(room, 0, nullptr);
    CLayer* b = LayerCreate(room, 1, nullptr);
    CInstance* inst = NewInstance(100001);
    LayerAddInstance(room, a, inst);
    const int32_t earlier = room->m_layers.m_instanceMap.Find(100001)->m_id;

    CLayerInstanceElement* stored = LayerNewInstanceElement();
    stored->m_instanceID = 100001;
    // Adding with false leaves the element unbound, so the instance stays on layer a until
    // LayerSetupElement moves it to b.
    const int32_t later = LayerAddElement(room, b, stored, false);
    LayerSetupElement(room, b, stored);
    EXPECT_EQ(inst->i_layer, b->m_id);
    EXPECT_EQ(a->m_elementCount, 0);
    EXPECT_EQ(LayerFindElement(room, earlier), nullptr);
    EXPECT_EQ(room->m_layers.m_instanceMap.Find(100001), stored);
    // The recycled record gets a new id; the old one still finds nothing.
    CLayerInstanceElement* reused = LayerNewInstanceElement();
    // The element is of the instance type so that it draws on the pool that just got the earlier
    // record back. Id 5 belongs to no instance made here, and the element is never set up.
    reused->m_instanceID = 5;
    LayerAddElement(room, a, reused, false);
    EXPECT_EQ(LayerFindElement(room, earlier), nullptr);
    EXPECT_EQ(LayerFindElement(room, later), stored);
}

TEST_F(LayerManagerTest, RoomStartBindsStoredElementsAndRoomEndLetsThemGo) {
    CLayer* layer = LayerCreate(room, 4, "instances");
    CInstance* placed = NewInstance(100005, 99.0f);
    CInstance* loose = NewInstance(100006, 2.5f);
    CLayerInstanceElement* e = LayerNewInstanceElement();
    e->m_instanceID = 100005;
    // The element is stored unbound, with only an instance id, for room start to resolve. Once
    // bound, the instance takes this layer at depth 4 despite its own depth of 99.
    LayerAddElement(room, layer, e, false);
    RoomList_InsertByDepth(&room->m_lists, placed);
    RoomList_InsertByDepth(&room->m_lists, loose);
    LayerEnsureScriptInstance();

    LayerRoomStart(room);
    EXPECT_TRUE(e->m_bSetUp);
    EXPECT_EQ(e->m_pInstance, placed);
    EXPECT_EQ(placed->i_layer, layer->m_id);
    // No stored element names this instance, so room start gives it a layer by its own depth: 2.5
    // truncates to 2.
    ASSERT_TRUE(loose->i_onlayer);
    EXPECT_EQ(LayerFind(room, loose->i_layer)->m_depth, 2);

    LayerRoomEnd(room);
    EXPECT_FALSE(e->m_bSetUp);
    EXPECT_EQ(e->m_pInstance, nullptr);
    // The id survives while the pointer is cleared, so the element still records which instance it
    // belongs to.
    EXPECT_EQ(e->m_instanceID, 100005);
    EXPECT_FALSE(placed->i_onlayer);
    EXPECT_EQ(LayerScriptInstance(), nullptr);
    // The fixture deletes the room and these instances separately, so they are taken out of the
    // room's lists first.
    RoomList_Unlink(&room->m_lists, placed);
    RoomList_Unlink(&room->m_lists, loose);
}

TEST_F(LayerManagerTest, TargetRoomFallsBackToTheCurrentRoom) {
    EXPECT_EQ(LayerGetTargetRoom(), room);
    LayerSetTargetRoomIndex(12345);  // names no room
    EXPECT_EQ(LayerGetTargetRoom(), room);
    // With no target index and no current room there is nothing left to fall back to, and the
    // result is null.
    Room_SetCurrent(nullptr, -1);
    LayerSetTargetRoomIndex(-1);
    EXPECT_EQ(LayerGetTargetRoom(), nullptr);
}

// A room that deletes an instance takes it off its layer first, so no element
// keeps pointing at the deleted record.
TEST_F(LayerManagerTest, InstancesDeletedFromTheRoomLeaveTheirLayer) {
    // The instance is made directly, not through NewInstance, because the room deletes it below;
    // the fixture's list would delete it a second time.
    auto* inst = new CInstance(100009, -1, false, 0.0f, 0.0f);
    inst->i_depth = 6.0f;
    room->AddInstance(inst);
    LayerAttachInstance(room, inst);
    ASSERT_TRUE(inst->i_onlayer);
    // The layer id is copied now because the instance cannot be read after DeleteInstance.
    const int32_t layerId = inst->i_layer;
    EXPECT_TRUE(LayerFind(room, layerId)->m_dynamic);
    room->DeleteInstance(inst);
    EXPECT_EQ(LayerFind(room, layerId), nullptr);
    EXPECT_EQ(room->m_layers.m_instanceMap.Find(100009), nullptr);
    EXPECT_EQ(room->m_layers.m_elementMap.m_count, 0);
}
