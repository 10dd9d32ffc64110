/*
 * Keeps a room's layers in a doubly linked list sorted by ascending depth, with an id map and a
 * map of depth runs as indexes into it. UnlinkLayer and LinkAfter change the list and the runs
 * together, so moves between depths go through them. An instance joins through
 * LayerAttachInstance, which picks or makes a layer and hands over to LayerAddInstance;
 * LayerDetachInstance and LayerInstanceDepthChanged take it off again through LayerRemoveInstance.
 * The instance's i_onlayer and i_layer must agree with its element in the instance map, since most
 * of these paths test them first.
 */
#include "room/layers/layer_manager.h"

#include <cstring>
#include <strings.h>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "room/room.h"
#include "room/room_table.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"

namespace {

// -1 means no target is set, and LayerGetTargetRoom then answers with the current room.
int32_t g_TargetRoom = -1;
bool g_ForceDepth = false;
int32_t g_ForcedDepth = 0;
CInstance* g_pLayerScriptInstance = nullptr;
uint32_t g_GlobalTileMask = TileDefault_Mask;

// The copy includes the terminator and belongs to the layer, which LayerCreate marks with
// m_nameOwned. The name must not be null.
char* CopyName(const char* name) {
    const size_t len = strlen(name);
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, name, len + 1);
    return copy;
}

// The list stays in depth order, so the layers of a depth are one run of it:
// a layer leaving or joining a run is always at one of its ends or inside.
void ForgetRun(SRoomLayers& rl, const CLayer* layer) {
    // Must run while the layer is still linked and still has its old depth: the run is looked up
    // by m_depth and its new end is read from the layer's neighbours. A layer inside the run
    // changes nothing.
    SLayerDepthRun* run = rl.m_depthRuns.Find(layer->m_depth);
    if (run == nullptr) return;
    // The only layer of its depth takes the run with it; otherwise the neighbour inside the run
    // becomes the new end.
    if (run->first == layer && run->last == layer) rl.m_depthRuns.Erase(layer->m_depth);
    else if (run->first == layer) run->first = layer->m_pNext;
    else if (run->last == layer) run->last = layer->m_pPrev;
}

// Needs the layer's links and depth already in place, since it compares its neighbours with the
// ends of the run.
void JoinRun(SRoomLayers& rl, CLayer* layer) {
    // Insert hands back the existing run when the depth already has one, and only then does an end
    // need moving.
    auto [run, made] = rl.m_depthRuns.Insert(layer->m_depth, SLayerDepthRun{layer, layer});
    if (made) return;
    if (layer->m_pPrev == run->last) run->last = layer;
    else if (layer->m_pNext == run->first) run->first = layer;
}

// The last layer whose depth is below (or, with orEqual, not above) depth:
// the one a layer of that depth goes after.
CLayer* LastBefore(SRoomLayers& rl, int32_t depth, bool orEqual) {
    // With layers at depths 0, 0 and 100, depth 0 gives the second layer when orEqual is set and
    // null when it is not. Null means that the new layer goes to the head of the list.
    const SLayerDepthRun* run = rl.m_depthRuns.LastBelow(depth, orEqual);
    return run != nullptr ? run->last : nullptr;
}

// Takes the layer out of the list and its run but leaves it in the id map, so LayerSetDepth can
// link it again while LayerDestroy has to delete the id itself.
void UnlinkLayer(SRoomLayers& rl, CLayer* layer) {
    // This call and ForgetRun come before any pointer changes, while the layer's neighbours can
    // still be read from it.
    LayerWalksLayerUnlinked(layer);
    ForgetRun(rl, layer);
    if (layer->m_pPrev != nullptr) layer->m_pPrev->m_pNext = layer->m_pNext;
    else rl.m_pFirst = layer->m_pNext;
    if (layer->m_pNext != nullptr) layer->m_pNext->m_pPrev = layer->m_pPrev;
    else rl.m_pLast = layer->m_pPrev;
    layer->m_pNext = layer->m_pPrev = nullptr;
    --rl.m_count;
}

// A null `after` links at the head. The caller chooses `after` so that depths stay ascending;
// nothing here checks it.
void LinkAfter(SRoomLayers& rl, CLayer* layer, CLayer* after) {
    layer->m_pPrev = after;
    layer->m_pNext = after != nullptr ? after->m_pNext : rl.m_pFirst;
    if (layer->m_pNext != nullptr) layer->m_pNext->m_pPrev = layer;
    else rl.m_pLast = layer;
    if (after != nullptr) after->m_pNext = layer;
    else rl.m_pFirst = layer;
    ++rl.m_count;
    // Comes last because JoinRun reads the links set above.
    JoinRun(rl, layer);
}

}  // namespace

int32_t LayerTruncDepth(float depth) {
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0;
    // converting such values to int would be undefined. In range the fraction is dropped toward
    // zero: 99.5 gives 99 and -1.7 gives -1.
    if (!(depth > -2147483648.0f && depth < 2147483648.0f)) return 0;
    return static_cast<int32_t>(depth);
}

bool Layer_CameraLayerMode() { return g_NewRuntime; }
void Layer_SetCameraLayerMode(bool on) { g_NewRuntime = on; }

// The layer needs its final id and depth before this call, as both serve as keys. With depths 0,
// 100, 100 and 200 in the list, a new layer of 100 lands between the second 100 and 200.
void LayerInsertByDepth(CRoom* room, CLayer* layer) {
    if (room == nullptr || layer == nullptr) return;
    SRoomLayers& rl = room->m_layers;
    LinkAfter(rl, layer, LastBefore(rl, layer->m_depth, true));
    rl.m_layerMap.Insert(layer->m_id, layer);
}

CLayer* LayerFindAtDepth(CRoom* room, int32_t depth, bool automaticOnly) {
    if (room == nullptr) return nullptr;
    const SLayerDepthRun* run = room->m_layers.m_depthRuns.Find(depth);
    if (run == nullptr) return nullptr;
    // Only the run of this depth is walked. The loop has no null test and ends at run->last, so it
    // relies on the runs matching the list.
    for (CLayer* l = run->first;; l = l->m_pNext) {
        if (!automaticOnly || l->m_dynamic) return l;
        if (l == run->last) return nullptr;
    }
}

// With a null room the layer is made but linked nowhere, and the returned pointer is the caller's
// only way to reach it.
CLayer* LayerCreate(CRoom* room, int32_t depth, const char* name) {
    CLayer* layer = LayerNewLayer();
    layer->m_id = LayerNextLayerId();
    layer->m_depth = depth;
    layer->m_dynamic = false;
    if (name != nullptr) {
        layer->m_pName = CopyName(name);
        layer->m_nameOwned = true;
    }
    if (room != nullptr) LayerInsertByDepth(room, layer);
    return layer;
}

CLayer* LayerCreateAutomatic(CRoom* room, int32_t depth) {
    CLayer* layer = LayerCreate(room, depth, nullptr);
    // Marks the layer as one that goes away when its last instance is removed, and as one
    // LayerAttachInstance may choose by depth.
    layer->m_dynamic = true;
    return layer;
}

CLayer* LayerFind(CRoom* room, int32_t layerId) {
    if (room == nullptr) return nullptr;
    return room->m_layers.m_layerMap.Find(layerId);
}

CLayer* LayerFindByName(CRoom* room, const char* name) {
    if (room == nullptr || name == nullptr) return nullptr;
    for (CLayer* l = room->m_layers.m_pFirst; l != nullptr; l = l->m_pNext) {
        // Layers without a name, such as the automatic ones, never match.
        if (l->m_pName != nullptr && strcasecmp(l->m_pName, name) == 0) return l;
    }
    return nullptr;
}

void LayerDestroy(CRoom* room, int32_t layerId) {
    CLayer* layer = LayerFind(room, layerId);
    // Freeing elements can lead back here for the same layer, for example when an automatic layer
    // runs empty; m_deleting makes the inner call return and leaves the work to the outer one.
    if (layer == nullptr || layer->m_deleting) return;
    layer->m_deleting = true;
    while (layer->m_pFront != nullptr) LayerFreeElement(room, layer, layer->m_pFront, true);
    // Destroy events may have destroyed the layer's room contents; look again.
    if (LayerFind(room, layerId) != layer) return;
    SRoomLayers& rl = room->m_layers;
    UnlinkLayer(rl, layer);
    // Repeats until nothing is deleted, so that no entry of this id still leads to the record
    // freed below.
    while (rl.m_layerMap.Delete(layerId, CHASH_KEEP)) {
    }
    LayerRelease(layer);
    LayerFreeLayerRecord(layer);
}

// The direction of the move decides the place among equal depths. With A at 0, B at 100 and C at
// 200, moving C to 100 puts it before B, while moving A to 100 puts it after B. The id map needs
// no change.
void LayerSetDepth(CRoom* room, CLayer* layer, int32_t depth) {
    if (room == nullptr || layer == nullptr || layer->m_depth == depth) return;
    SRoomLayers& rl = room->m_layers;
    // Going lower it leads the layers of its new depth; going higher it follows them.
    const bool lower = depth < layer->m_depth;
    // The old depth must still be in m_depth here, because ForgetRun finds the run by it.
    UnlinkLayer(rl, layer);
    layer->m_depth = depth;
    LinkAfter(rl, layer, LastBefore(rl, depth, !lower));
}

void LayerClearRoom(CRoom* room) {
    if (room == nullptr) return;
    SRoomLayers& rl = room->m_layers;
    // Takes the head afresh on each pass, since UnlinkLayer moves m_pFirst on and the record is
    // then freed.
    while (rl.m_pFirst != nullptr) {
        CLayer* layer = rl.m_pFirst;
        while (layer->m_pFront != nullptr) LayerFreeElement(room, layer, layer->m_pFront, false);
        UnlinkLayer(rl, layer);
        LayerRelease(layer);
        LayerFreeLayerRecord(layer);
    }
    // The maps are emptied in one go after the loop; until then the id map still holds pointers to
    // layers already freed.
    rl.m_layerMap.Clear(CHASH_KEEP);
    rl.m_elementMap.Clear(CHASH_KEEP);
    rl.m_instanceMap.Clear(CHASH_KEEP);
    // Would otherwise keep pointing at an element freed above.
    rl.m_pCachedElement = nullptr;
    rl.m_depthRuns.Clear();
}

// An i_layer that names an existing layer wins. With -1, or an id the room no longer has, the
// depth decides.
void LayerAttachInstance(CRoom* room, CInstance* instance) {
    if (!Layer_CameraLayerMode() || room == nullptr || instance == nullptr || instance->i_onlayer) return;
    if (instance->i_layer != -1) {
        CLayer* layer = LayerFind(room, instance->i_layer);
        if (layer != nullptr) {
            LayerAddInstance(room, layer, instance);
            return;
        }
    }
    const int32_t depth = LayerTruncDepth(instance->i_depth);
    // Only automatic layers are considered, so an instance of depth 99.5 joins an automatic layer
    // at 99, or gets a new one, even if a created layer has that depth.
    CLayer* target = LayerFindAtDepth(room, depth, true);
    if (target == nullptr) target = LayerCreateAutomatic(room, depth);
    LayerAddInstance(room, target, instance);
}

void LayerAddInstance(CRoom* room, CLayer* layer, CInstance* instance) {
    if (!Layer_CameraLayerMode() || room == nullptr || layer == nullptr || instance == nullptr) return;
    if (instance->i_onlayer) return;
    SRoomLayers& rl = room->m_layers;
    // An element can be in the map before its instance exists; its m_pInstance is then null and
    // this instance is bound to it instead of getting a new element.
    CLayerInstanceElement* element = rl.m_instanceMap.Find(instance->i_id);
    bool reused = false;
    if (element != nullptr) {
        if (element->m_pInstance != nullptr) {
            DebugConsole->Output("Attempting to add instance %d multiple times to a layer", instance->i_id);
            return;
        }
        reused = true;
    } else {
        element = LayerNewInstanceElement();
        element->m_id = LayerNextElementId();
        element->m_instanceID = instance->i_id;
    }
    element->m_pInstance = instance;
    // A reused element stays where it is; the instance follows its layer.
    CLayer* home = reused && element->m_pLayer != nullptr ? element->m_pLayer : layer;
    instance->i_layer = home->m_id;
    instance->i_onlayer = true;
    // The instance takes over the layer's depth, so the 99.5 that chose layer 99 becomes 99.
    instance->i_depth = static_cast<float>(home->m_depth);
    // Keeps LayerRoomStart from setting the element up a second time.
    element->m_bSetUp = true;
    if (!reused) {
        // Deactivated instances sit at the back of a layer and active ones at the front;
        // LayerReorderInstance and LayerRoomStart keep the same order.
        if (instance->i_deactivated) LayerInsertElementBack(layer, element);
        else LayerInsertElementFront(layer, element);
        LayerEnterElement(&rl, element);
    } else if (instance->i_deactivated) {
        // Works only because i_onlayer and i_layer were set above; LayerReorderInstance returns
        // early without them.
        LayerReorderInstance(room, instance);
    }
}

// Works from the id alone, so unlike LayerRemoveInstance it leaves the instance's own fields as
// they are.
void LayerRemoveInstanceById(CRoom* room, CLayer* layer, int32_t instanceId) {
    if (room == nullptr || layer == nullptr) return;
    SRoomLayers& rl = room->m_layers;
    CLayerInstanceElement* element = rl.m_instanceMap.Find(instanceId);
    if (element == nullptr || element->m_pLayer == nullptr) return;
    if (element->m_pLayer != layer) {
        DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instanceId,
                             layer->m_id);
        return;
    }
    LayerForgetElement(&rl, element);
    LayerUnlinkElement(layer, element);
    LayerFreeElementRecord(element);
    // An automatic layer goes with its last element, so callers must not use `layer` after this
    // returns.
    if (layer->m_dynamic && layer->m_elementCount == 0) LayerDestroy(room, layer->m_id);
}

void LayerRemoveInstance(CRoom* room, CLayer* layer, CInstance* instance) {
    if (room == nullptr || layer == nullptr || instance == nullptr || !instance->i_onlayer) return;
    SRoomLayers& rl = room->m_layers;
    CLayerInstanceElement* element = rl.m_instanceMap.Find(instance->i_id);
    if (element == nullptr || element->m_pLayer == nullptr) return;
    if (element->m_pLayer != layer) {
        DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instance->i_id,
                             layer->m_id);
        return;
    }
    // The element leaves the maps and then the layer before its record is freed, so neither still
    // refers to it.
    LayerForgetElement(&rl, element);
    LayerUnlinkElement(layer, element);
    LayerFreeElementRecord(element);
    // i_depth is left alone, which lets LayerInstanceDepthChanged attach the instance by its new
    // depth afterwards.
    instance->i_onlayer = false;
    instance->i_layer = -1;
    if (layer->m_dynamic && layer->m_elementCount == 0) LayerDestroy(room, layer->m_id);
}

void LayerDetachInstance(CRoom* room, CInstance* instance) {
    if (instance == nullptr || !instance->i_onlayer) return;
    CLayer* layer = LayerFind(room, instance->i_layer);
    if (layer != nullptr) {
        LayerRemoveInstance(room, layer, instance);
    } else {
        // The layer is gone already, so only the instance's marks are left to reset.
        instance->i_onlayer = false;
        instance->i_layer = -1;
    }
}

void LayerReorderInstance(CRoom* room, CInstance* instance) {
    if (!Layer_CameraLayerMode() || room == nullptr || instance == nullptr || !instance->i_onlayer) return;
    CLayer* layer = LayerFind(room, instance->i_layer);
    if (layer == nullptr) return;
    CLayerInstanceElement* element = room->m_layers.m_instanceMap.Find(instance->i_id);
    if (element == nullptr || element->m_pLayer == nullptr) return;
    // Uses the element's own layer for the relinking, so it is put back into the list it came
    // from.
    CLayer* home = element->m_pLayer;
    LayerUnlinkElement(home, element);
    if (instance->i_deactivated) LayerInsertElementBack(home, element);
    else LayerInsertElementFront(home, element);
}

void LayerInstanceDepthChanged(CRoom* room, CInstance* instance) {
    if (room == nullptr || instance == nullptr || !instance->i_onlayer) return;
    CLayer* layer = LayerFind(room, instance->i_layer);
    if (layer == nullptr) return;
    // Compares truncated depths: on layer 100, a change from 100.2 to 100.9 moves nothing.
    if (LayerTruncDepth(instance->i_depth) == layer->m_depth) return;
    LayerRemoveInstance(room, layer, instance);
    // With -1 LayerAttachInstance goes by the depth rather than by a layer id. The old layer may
    // have been destroyed by the removal and is not touched again.
    instance->i_layer = -1;
    LayerAttachInstance(room, instance);
}

int32_t LayerOfInstanceId(CRoom* room, int32_t instanceId) {
    if (room == nullptr) return -1;
    // Answers from the element, so an id whose instance is not bound yet also gives its layer.
    CLayerInstanceElement* element = room->m_layers.m_instanceMap.Find(instanceId);
    if (element == nullptr || element->m_pLayer == nullptr) return -1;
    return element->m_pLayer->m_id;
}

// Works in three passes: set up elements that are not yet set up, attach the instances still
// without a layer, then move deactivated instances to the back of their layers.
void LayerRoomStart(CRoom* room) {
    if (!Layer_CameraLayerMode() || room == nullptr) return;
    for (CLayer* layer = room->m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext) {
        Timing_Reset(&layer->m_timer);
        for (CLayerElementBase* e = layer->m_pFront; e != nullptr;) {
            CLayerElementBase* next = e->m_pNext;  // binding may give an earlier element back
            if (!e->m_bSetUp) LayerSetupElement(room, layer, e);
            e = next;
        }
    }
    // Every live instance of the room: the active list, then the deactivated.
    for (CInstance* i = room->m_lists.activeFirst; i != nullptr; i = i->m_pNext) LayerAttachInstance(room, i);
    // Instances bound in the first pass have i_onlayer set and are skipped by LayerAttachInstance.
    for (CInstance* i = room->m_lists.deactivatedFirst; i != nullptr; i = i->m_pNext) LayerAttachInstance(room, i);
    for (CLayer* layer = room->m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext) {
        CLayerElementBase* e = layer->m_pFront;
        // Moved elements turn up again at the end, so the count taken here stops the walk after
        // one visit each. With A deactivated and B active, A moves behind B, B is visited, and the
        // count reaches 0 before A returns.
        int32_t remaining = layer->m_elementCount;
        while (e != nullptr && remaining-- > 0) {
            // Read before the move, which changes the element's links.
            CLayerElementBase* next = e->m_pNext;
            if (e->m_type == eLayerElementType_Instance) {
                auto* ie = static_cast<CLayerInstanceElement*>(e);
                if (ie->m_pInstance != nullptr && ie->m_pInstance->i_deactivated) {
                    LayerUnlinkElement(layer, e);
                    LayerInsertElementBack(layer, e);
                }
            }
            e = next;
        }
    }
}

// Elements are torn down but stay linked, and the layers remain. The script instance is deleted
// even when the room is null.
void LayerRoomEnd(CRoom* room) {
    if (room != nullptr) {
        for (CLayer* layer = room->m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext) {
            for (CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) LayerTeardownElement(e);
        }
    }
    LayerDestroyScriptInstance();
}

CRoom* LayerGetTargetRoom() {
    // An index whose room does not exist is not reset; it is just passed over in favour of the
    // current room.
    if (g_TargetRoom != -1 && Room_Exists(g_TargetRoom)) return Room_Data(g_TargetRoom);
    return g_pCurrentRoom;
}
int32_t LayerGetTargetRoomIndex() { return g_TargetRoom; }
void LayerSetTargetRoomIndex(int32_t index) { g_TargetRoom = index; }

bool LayerIsDrawDepthForced() { return g_ForceDepth; }
int32_t LayerGetForcedDepth() { return g_ForcedDepth; }
void LayerForceDrawDepth(bool force, int32_t depth) {
    g_ForceDepth = force;
    g_ForcedDepth = depth;
}

CInstance* LayerScriptInstance() { return g_pLayerScriptInstance; }
void LayerEnsureScriptInstance() {
    // Made on first need and then shared until LayerDestroyScriptInstance, after which the next
    // call makes a new one.
    if (g_pLayerScriptInstance == nullptr) g_pLayerScriptInstance = new CInstance(0, -1, false, 0.0f, 0.0f);
}
void LayerDestroyScriptInstance() {
    delete g_pLayerScriptInstance;
    g_pLayerScriptInstance = nullptr;
}

uint32_t Tilemap_GetGlobalMask() { return g_GlobalTileMask; }
void Tilemap_SetGlobalMask(uint32_t mask) { g_GlobalTileMask = mask; }
