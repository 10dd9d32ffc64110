/*
 * Keeps the layers and elements of rooms in recycled records: pools hand them out, per-layer
 * linked lists order them, and a room's hash maps find them by id. A new element is taken from its
 * pool, given an id, linked at the front of a layer, entered in the maps and then set up, which
 * for an instance element means binding it to a live instance. Freeing runs the other way: maps
 * and cache first, then the instance link, the list and the pool. Registered walks are stepped
 * past whatever is unlinked or freed, so game code may change layers while one runs.
 */
#include "room/layers/layer.h"

#include <new>
#include <vector>

#include "foundation/memory_manager.h"
#include "room/layers/layer_manager.h"
#include "room/room.h"
#include "world/event/event.h"
#include "world/instance/instance.h"
#include "world/object/object.h"

namespace {

// A free list of records of one type, grown in batches that double.
template <typename T>
struct LayerRecordPool {
    const int32_t initial;
    // Size of the next batch made by Take. The batches made up front by Pools() call Grow directly
    // and leave it alone, so the instance pool goes 256, then +256, then +512, for totals of 256,
    // 512 and 1024.
    int32_t growth;
    int32_t allocated = 0;
    std::vector<T*> free;
    std::vector<T*> batches;

    explicit LayerRecordPool(int32_t start) : initial(start), growth(start) {}

    void Grow(int32_t count) {
        // Zero-filled through the memory manager, then given their pool values.
        void* raw = MM_ALLOC_CLEAR(sizeof(T) * static_cast<size_t>(count));
        T* batch = static_cast<T*>(raw);
        // Construction is needed on top of the zero fill because many defaults are not zero, such
        // as an id of -1 or a scale of 1.
        for (int32_t i = 0; i < count; ++i) new (&batch[i]) T();
        batches.push_back(batch);
        allocated += count;
        // Pushed in reverse so that Take, which pops from the back, hands out the batch from its
        // lowest address upwards.
        for (int32_t i = count - 1; i >= 0; --i) free.push_back(&batch[i]);
    }
    T* Take() {
        if (free.empty()) {
            Grow(growth);
            growth *= 2;
        }
        T* record = free.back();
        free.pop_back();
        return record;
    }
    // Overwrites the record with defaults, so anything it owns has to be freed before this call or
    // its pointer is lost. The memory itself stays allocated until Release.
    void Give(T* record) {
        *record = T();
        free.push_back(record);
    }
    // Frees whole batches, including records still in use, so no pointer into the pool may be
    // followed afterwards.
    void Release() {
        for (T* batch : batches) MM_FREE(batch);  // the records hold nothing to destroy
        batches.clear();
        free.clear();
        allocated = 0;
        growth = initial;
    }
};

struct LayerPools {
    LayerRecordPool<CLayer> layers{32};
    LayerRecordPool<CLayerBackgroundElement> backgrounds{32};
    LayerRecordPool<CLayerInstanceElement> instances{256};
    LayerRecordPool<CLayerTileBlockSetElement> blockSets{32};
    LayerRecordPool<CLayerSpriteElement> sprites{64};
    LayerRecordPool<CLayerTilemapElement> tilemaps{32};
    LayerRecordPool<CLayerParticleElement> particles{32};
    LayerRecordPool<CLayerTileElement> tiles{1024};
};

LayerPools* g_pPools = nullptr;
// Only ever counts up; neither building nor freeing the pools resets it, so an old element id does
// not come to mean a newer element.
int32_t g_NextElementId = 0;
int32_t g_LastRuntimeLayerId = 0;
int32_t g_LargestDataLayerId = 0;
LayerDestroyInstanceFn g_DestroyInstanceHook = nullptr;
SLayerWalk* g_pWalks = nullptr;  // the innermost walk running

// Builds the pools on first use, so record takes work without LayerPoolsInit. The sizes grown here
// repeat the starting sizes in LayerPools; change both together.
LayerPools* Pools() {
    if (g_pPools == nullptr) {
        g_pPools = new LayerPools();
        g_pPools->layers.Grow(32);
        g_pPools->backgrounds.Grow(32);
        g_pPools->instances.Grow(256);
        g_pPools->blockSets.Grow(32);
        g_pPools->sprites.Grow(64);
        g_pPools->tilemaps.Grow(32);
        g_pPools->particles.Grow(32);
        g_pPools->tiles.Grow(1024);
    }
    return g_pPools;
}

// Removes the entry (key, value) of a map that may hold a key more than once.
void MapRemovePair(CHashBase& map, int32_t key, const void* value) {
    for (CHashNode* node = map.FirstWithKey(key); node != nullptr; node = map.NextWithKey(node)) {
        if (node->m_pValue != value) continue;
        map.Remove(node);
        // Stops here because the node has been removed and can no longer be used to step on.
        return;
    }
}

// An installed hook takes over completely. Otherwise the instance gets its destroy event, then its
// clean-up event, and is marked for removal; one already marked gets no second round of events.
void DestroyInstancesWithId(int32_t id) {
    if (g_DestroyInstanceHook != nullptr) {
        g_DestroyInstanceHook(id);
        return;
    }
    CInstance* instance = Instance_Find(id);
    if (instance == nullptr || instance->i_marked) return;
    PerformInstanceEvent(instance, instance, EVENT_DESTROY, 0);
    PerformInstanceEvent(instance, instance, EVENT_CLEANUP, 0);
    // Tested again because the events run game code that may have marked the instance already.
    if (!instance->i_marked) Instance_MarkForRemoval(instance);
}

}  // namespace

// The walks form a stack through outer. The destructor simply restores the outer walk, so they
// must end in the reverse order of their start, as nested local variables do.
SLayerWalk::SLayerWalk() : outer(g_pWalks) { g_pWalks = this; }
SLayerWalk::~SLayerWalk() { g_pWalks = outer; }

// Has to run while the layer's m_pPrev is still intact. With layers at depths 0, 100 and 200 and a
// walk on 200, nextLayer is the one at 100; unlinking that one moves nextLayer to the layer at
// depth 0.
void LayerWalksLayerUnlinked(const CLayer* layer) {
    for (SLayerWalk* w = g_pWalks; w != nullptr; w = w->outer)
        if (w->nextLayer == layer) w->nextLayer = layer->m_pPrev;
}

SRoomLayers::SRoomLayers() : m_layerMap(128), m_elementMap(128), m_instanceMap(128) {}

SRoomLayers::~SRoomLayers() {
    // A room going away gives its records back; the instances are not touched.
    for (CLayer* layer = m_pFirst; layer != nullptr;) {
        // Read before the layer is freed, since returning the record to its pool clears its links.
        CLayer* next = layer->m_pNext;
        while (layer->m_pFront != nullptr) {
            CLayerElementBase* e = layer->m_pFront;
            LayerUnlinkElement(layer, e);
            if (e->m_type == eLayerElementType_Instance) {
                auto* ie = static_cast<CLayerInstanceElement*>(e);
                // The stored pointer may outlive its instance, so it is followed only if the id
                // still finds that same instance.
                if (ie->m_pInstance != nullptr && Instance_Find(ie->m_instanceID) == ie->m_pInstance) {
                    ie->m_pInstance->i_onlayer = false;
                    ie->m_pInstance->i_layer = -1;
                }
            }
            LayerFreeElementRecord(e);
        }
        // Frees an owned name, which must happen before the record is reset by its return to the
        // pool.
        LayerRelease(layer);
        LayerFreeLayerRecord(layer);
        layer = next;
    }
    m_pFirst = m_pLast = nullptr;
    m_count = 0;
    m_pCachedElement = nullptr;
    m_depthRuns.Clear();
}

void LayerPoolsInit() {
    Pools();
    Tilemap_SetGlobalMask(TileDefault_Mask);
    LayerDestroyScriptInstance();
}

// Invalidates the records that rooms still link to, so rooms with layers must be destroyed first.
// A later take builds new pools.
void LayerPoolsFree() {
    if (g_pPools == nullptr) return;
    g_pPools->layers.Release();
    g_pPools->backgrounds.Release();
    g_pPools->instances.Release();
    g_pPools->blockSets.Release();
    g_pPools->sprites.Release();
    g_pPools->tilemaps.Release();
    g_pPools->particles.Release();
    g_pPools->tiles.Release();
    delete g_pPools;
    g_pPools = nullptr;
}

void Layer_InstanceActivationChanged(CInstance* instance) {
    // Without layer pools no room has layers to keep in order.
    if (g_pPools != nullptr) LayerReorderInstance(g_pCurrentRoom, instance);
}

// Counts records made, not records in use: giving one back does not lower the number. The call
// itself builds the pools if needed, so a first query for instances gives 256, not 0.
int32_t LayerPoolAllocated(int32_t kind) {
    LayerPools* p = Pools();
    switch (kind) {
    case 0: return p->layers.allocated;
    case eLayerElementType_Background: return p->backgrounds.allocated;
    case eLayerElementType_Instance: return p->instances.allocated;
    case eLayerElementType_TileBlockSet: return p->blockSets.allocated;
    case eLayerElementType_Sprite: return p->sprites.allocated;
    case eLayerElementType_Tilemap: return p->tilemaps.allocated;
    case eLayerElementType_ParticleSystem: return p->particles.allocated;
    case eLayerElementType_Tile: return p->tiles.allocated;
    default: return 0;
    }
}

// The layer comes back unlinked, with id -1 and in none of the room's maps; those steps are left
// to the caller.
CLayer* LayerNewLayer() {
    CLayer* layer = Pools()->layers.Take();
    Timing_Reset(&layer->m_timer);
    return layer;
}

void LayerBackgroundDefaults(SLayerBackground* b) {
    b->visible = true;
    b->foreground = false;
    b->sprite = -1;
    b->htiled = b->vtiled = false;
    b->xscale = b->yscale = 1.0f;
    b->stretch = false;
    b->blend = -1;
    b->alpha = 1.0f;
    b->imageIndex = 0.0f;
    b->imageSpeed = 1.0f;
    b->speedType = 0;
}

CLayerBackgroundElement* LayerNewBackgroundElement() {
    CLayerBackgroundElement* e = Pools()->backgrounds.Take();
    e->m_type = eLayerElementType_Background;
    // Zero-filled only: until LayerBackgroundDefaults or the caller fills it, the background is
    // invisible, with sprite 0, zero scale and zero alpha.
    e->m_pBackground = static_cast<SLayerBackground*>(MM_ALLOC_CLEAR(sizeof(SLayerBackground)));
    return e;
}

CLayerInstanceElement* LayerNewInstanceElement() {
    CLayerInstanceElement* e = Pools()->instances.Take();
    // Records come out of the pool with the undefined type. The type set here later decides which
    // pool the record returns to and which casts are valid, so it must match the record.
    e->m_type = eLayerElementType_Instance;
    return e;
}

CLayerSpriteElement* LayerNewSpriteElement() {
    CLayerSpriteElement* e = Pools()->sprites.Take();
    e->m_type = eLayerElementType_Sprite;
    return e;
}

CLayerTilemapElement* LayerNewTilemapElement() {
    CLayerTilemapElement* e = Pools()->tilemaps.Take();
    e->m_type = eLayerElementType_Tilemap;
    return e;
}

CLayerParticleElement* LayerNewParticleSystemElement() {
    CLayerParticleElement* e = Pools()->particles.Take();
    e->m_type = eLayerElementType_ParticleSystem;
    return e;
}

CLayerTileElement* LayerNewTileElement() {
    CLayerTileElement* e = Pools()->tiles.Take();
    e->m_type = eLayerElementType_Tile;
    return e;
}

// Call LayerRelease first: this does not free an owned name, and the reset in Give would drop the
// pointer to it.
void LayerFreeLayerRecord(CLayer* layer) {
    if (layer == nullptr) return;
    for (SLayerWalk* w = g_pWalks; w != nullptr; w = w->outer) {
        if (w->layer == layer) w->layer = nullptr;
        if (w->nextLayer == layer) w->nextLayer = nullptr;  // freed without unlinking: a room going away
    }
    Pools()->layers.Give(layer);
    Timing_Reset(&layer->m_timer);
}

// Frees what the record owns and returns it to the pool of its type. The element must already be
// out of its list and maps, because the reset wipes the links, id and type needed to take it out.
void LayerFreeElementRecord(CLayerElementBase* element) {
    if (element == nullptr) return;
    // Unlinking has normally moved the walks on already; this catches a record freed while a walk
    // still points to it, and ends that walk's element list.
    for (SLayerWalk* w = g_pWalks; w != nullptr; w = w->outer)
        if (w->nextElement == element) w->nextElement = nullptr;
    LayerPools* p = Pools();
    switch (element->m_type) {
    case eLayerElementType_Background: {
        auto* e = static_cast<CLayerBackgroundElement*>(element);
        MM_FREE(e->m_pBackground);
        p->backgrounds.Give(e);
        break;
    }
    case eLayerElementType_Instance: p->instances.Give(static_cast<CLayerInstanceElement*>(element)); break;
    case eLayerElementType_TileBlockSet: {
        auto* e = static_cast<CLayerTileBlockSetElement*>(element);
        MM_FREE(e->m_pTiles);
        p->blockSets.Give(e);
        break;
    }
    case eLayerElementType_Sprite: p->sprites.Give(static_cast<CLayerSpriteElement*>(element)); break;
    case eLayerElementType_Tilemap: {
        auto* e = static_cast<CLayerTilemapElement*>(element);
        // Cells that are not owned lie in the loaded game data and must not be freed here.
        if (e->m_cellsOwned) MM_FREE(e->m_pCells);
        p->tilemaps.Give(e);
        break;
    }
    case eLayerElementType_ParticleSystem: p->particles.Give(static_cast<CLayerParticleElement*>(element)); break;
    case eLayerElementType_Tile: p->tiles.Give(static_cast<CLayerTileElement*>(element)); break;
    default: break;
    }
}

int32_t LayerNextElementId() { return g_NextElementId++; }
int32_t LayerPeekElementId() { return g_NextElementId; }

// Taking the larger of the two counters keeps new ids above the room-data ids noted so far. With a
// last run-time id of 5 and a largest data id of 12 it returns 13, then 14.
int32_t LayerNextLayerId() {
    const int32_t base = g_LastRuntimeLayerId > g_LargestDataLayerId ? g_LastRuntimeLayerId : g_LargestDataLayerId;
    g_LastRuntimeLayerId = base + 1;
    return g_LastRuntimeLayerId;
}

void LayerNoteDataLayerId(int32_t id) {
    if (id > g_LargestDataLayerId) g_LargestDataLayerId = id;
}

void Layer_SetDestroyInstanceHook(LayerDestroyInstanceFn fn) { g_DestroyInstanceHook = fn; }

// The element must not be in a list, since its old links are overwritten without repairing their
// neighbours. The maps are not touched; LayerEnterElement does that.
void LayerInsertElementFront(CLayer* layer, CLayerElementBase* element) {
    element->m_pPrev = nullptr;
    element->m_pNext = layer->m_pFront;
    if (layer->m_pFront != nullptr) layer->m_pFront->m_pPrev = element;
    else layer->m_pBack = element;
    layer->m_pFront = element;
    element->m_pLayer = layer;
    ++layer->m_elementCount;
}

void LayerInsertElementBack(CLayer* layer, CLayerElementBase* element) {
    element->m_pNext = nullptr;
    element->m_pPrev = layer->m_pBack;
    if (layer->m_pBack != nullptr) layer->m_pBack->m_pNext = element;
    else layer->m_pFront = element;
    layer->m_pBack = element;
    element->m_pLayer = layer;
    ++layer->m_elementCount;
}

void LayerUnlinkElement(CLayer* layer, CLayerElementBase* element) {
    // Done before the links are cleared below: a walk about to visit this element goes on to the
    // one behind it. In a list A, B, C with the walk on A, unlinking B makes C the next element.
    for (SLayerWalk* w = g_pWalks; w != nullptr; w = w->outer)
        if (w->nextElement == element) w->nextElement = element->m_pNext;
    if (element->m_pPrev != nullptr) element->m_pPrev->m_pNext = element->m_pNext;
    else layer->m_pFront = element->m_pNext;
    if (element->m_pNext != nullptr) element->m_pNext->m_pPrev = element->m_pPrev;
    else layer->m_pBack = element->m_pPrev;
    element->m_pNext = element->m_pPrev = nullptr;
    element->m_pLayer = nullptr;
    --layer->m_elementCount;
}

// Takes an element out of the room's maps and cache, so that its id can never
// resolve to a record the pool hands out again.
void LayerForgetElement(SRoomLayers* rl, CLayerElementBase* element) {
    MapRemovePair(rl->m_elementMap, element->m_id, element);
    if (element->m_type == eLayerElementType_Instance) {
        // A newer element may have taken over this instance id; matching the pair leaves that
        // element's entry alone.
        MapRemovePair(rl->m_instanceMap, static_cast<CLayerInstanceElement*>(element)->m_instanceID, element);
    }
    // LayerFindElement trusts the cache without asking the map, so a stale pointer here would lead
    // to a recycled record.
    if (rl->m_pCachedElement == element) rl->m_pCachedElement = nullptr;
}

// The element's id must be set beforehand, as it is the map key. An older element that loses its
// instance-map entry still stays in its layer's list and in the element map.
void LayerEnterElement(SRoomLayers* rl, CLayerElementBase* element) {
    rl->m_elementMap.Insert(element->m_id, element);
    if (element->m_type == eLayerElementType_Instance) {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        // One element per instance id: a later element replaces the entry.
        while (rl->m_instanceMap.Delete(ie->m_instanceID, CHASH_KEEP)) {
        }
        rl->m_instanceMap.Insert(ie->m_instanceID, ie);
    }
}

// Returns the new id, or -1 on a null argument, in which case the element is left untouched and
// still belongs to the caller. Without setUpNow an instance element stays unbound until
// LayerSetupElement is called.
int32_t LayerAddElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool setUpNow) {
    if (room == nullptr || layer == nullptr || element == nullptr) return -1;
    element->m_id = LayerNextElementId();
    LayerInsertElementFront(layer, element);
    LayerEnterElement(&room->m_layers, element);
    if (setUpNow && !element->m_bSetUp) LayerSetupElement(room, layer, element);
    return element->m_id;
}

int32_t LayerAddElementAtDepth(CRoom* room, int32_t depth, CLayerElementBase* element, bool setUpNow,
                               bool automaticOnly) {
    if (room == nullptr || element == nullptr) return -1;
    CLayer* target = LayerFindAtDepth(room, depth, automaticOnly);
    if (target == nullptr) {
        // Only a search limited to automatic layers may create a missing one; otherwise the call
        // fails with -1 and the element remains the caller's.
        if (!automaticOnly) return -1;
        target = LayerCreateAutomatic(room, depth);
    }
    return LayerAddElement(room, target, element, setUpNow);
}

CLayerElementBase* LayerFindElement(CRoom* room, int32_t id, CLayer** layerOut) {
    // Cleared first, so a failed search leaves null rather than the caller's old value.
    if (layerOut != nullptr) *layerOut = nullptr;
    if (room == nullptr) return nullptr;
    SRoomLayers& rl = room->m_layers;
    CLayerElementBase* e = nullptr;
    // Repeated lookups of one id skip the map. This relies on LayerForgetElement emptying the
    // cache before a record is reused.
    if (rl.m_pCachedElement != nullptr && rl.m_pCachedElement->m_id == id) {
        e = rl.m_pCachedElement;
    } else {
        e = rl.m_elementMap.Find(id);
        if (e != nullptr) rl.m_pCachedElement = e;
    }
    if (e != nullptr && layerOut != nullptr) *layerOut = e->m_pLayer;
    return e;
}

// An instance element may still not be set up afterwards: if its instance does not exist, binding
// returns early and m_bSetUp stays false, so the call can be repeated later.
void LayerSetupElement(CRoom* room, CLayer* layer, CLayerElementBase* element) {
    if (element == nullptr) return;
    if (element->m_type == eLayerElementType_Instance) {
        LayerBindInstanceElement(room, layer, static_cast<CLayerInstanceElement*>(element));
        return;
    }
    element->m_bSetUp = true;
}

// Ties the element to its live instance and makes it the only one bound to it on the layer the
// instance was on: an earlier element there is found through i_layer and freed. With a negative id
// or no such instance, nothing changes.
void LayerBindInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element) {
    if (room == nullptr || layer == nullptr || element == nullptr) return;
    if (element->m_instanceID < 0) return;
    CInstance* instance = Instance_Find(element->m_instanceID);
    if (instance == nullptr) return;
    if (instance->i_onlayer && instance->i_layer != -1) {
        CLayer* earlierLayer = LayerFind(room, instance->i_layer);
        if (earlierLayer != nullptr) {
            for (CLayerElementBase* e = earlierLayer->m_pFront; e != nullptr; e = e->m_pNext) {
                if (e == element || e->m_type != eLayerElementType_Instance) continue;
                auto* earlier = static_cast<CLayerInstanceElement*>(e);
                // Compares the bound pointer, not the id, so an element that merely carries the
                // same id without being bound is passed over.
                if (earlier->m_pInstance != instance) continue;
                LayerForgetElement(&room->m_layers, earlier);
                LayerUnlinkElement(earlierLayer, earlier);
                LayerFreeElementRecord(earlier);
                // The loop must end here, as the freed record's links have been reset.
                break;
            }
        }
    }
    // The bound element is the one the instance id finds.
    while (room->m_layers.m_instanceMap.Delete(element->m_instanceID, CHASH_KEEP)) {
    }
    room->m_layers.m_instanceMap.Insert(element->m_instanceID, element);
    element->m_pInstance = instance;
    instance->i_layer = layer->m_id;
    instance->i_onlayer = true;
    element->m_bSetUp = true;
}

// Undoes the binding but leaves the element in its list and maps. The instance is looked up by id
// and changed only if it is the one that was bound, so neither a vanished instance nor another one
// is written to.
void LayerTeardownElement(CLayerElementBase* element) {
    if (element == nullptr) return;
    if (element->m_type == eLayerElementType_Instance) {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        CInstance* instance = Instance_Find(ie->m_instanceID);
        if (instance != nullptr && instance == ie->m_pInstance) {
            instance->i_onlayer = false;
            instance->i_layer = -1;
        }
        ie->m_pInstance = nullptr;
    }
    element->m_bSetUp = false;
}

// The maps go first because they need the element's id and type, and unlinking comes before the
// record is returned because it needs the links.
void LayerFreeElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool destroyInstance) {
    if (room == nullptr || layer == nullptr || element == nullptr) return;
    LayerForgetElement(&room->m_layers, element);
    int32_t instanceId = -1;
    if (element->m_type == eLayerElementType_Instance) {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        // Copied out now, as the record is reset before the instance is destroyed.
        instanceId = ie->m_instanceID;
    }
    LayerTeardownElement(element);
    LayerUnlinkElement(layer, element);
    LayerFreeElementRecord(element);
    // Destroy events run last: they may change layers themselves.
    if (destroyInstance && instanceId != -1 && instanceId != -14) DestroyInstancesWithId(instanceId);
}

void LayerRemoveElement(CRoom* room, int32_t id, bool destroyEmptyAutomatic, bool destroyInstance) {
    CLayer* layer = nullptr;
    CLayerElementBase* element = LayerFindElement(room, id, &layer);
    if (element == nullptr || layer == nullptr) return;
    LayerFreeElement(room, layer, element, destroyInstance);
    if (destroyEmptyAutomatic && layer->m_dynamic && layer->m_elementCount == 0) LayerDestroy(room, layer->m_id);
}

// The id maps need no change, since the element keeps its id and its record. Moving to the layer
// it is already on does nothing, not even bring it to the front.
void LayerMoveElement(CRoom* room, CLayerElementBase* element, CLayer* layer) {
    if (room == nullptr || element == nullptr || layer == nullptr) return;
    if (element->m_pLayer == layer) return;
    if (element->m_pLayer != nullptr) LayerUnlinkElement(element->m_pLayer, element);
    LayerInsertElementFront(layer, element);
    if (element->m_type == eLayerElementType_Instance) {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        // An unbound element has no instance to update; binding sets these fields later.
        if (ie->m_pInstance != nullptr) {
            ie->m_pInstance->i_layer = layer->m_id;
            ie->m_pInstance->i_onlayer = true;
            // The insertion above put the element at the very front whatever its activation, so
            // the instance is now moved to its proper place.
            LayerReorderInstance(room, ie->m_pInstance);
        }
    }
}

// Frees an owned name and empties the list heads without freeing any elements. Free those first,
// or nothing in the layer leads to them any more.
void LayerRelease(CLayer* layer) {
    if (layer == nullptr) return;
    // A name that is not owned is only forgotten, not freed. Clearing the flag as well makes a
    // second call harmless.
    if (layer->m_nameOwned) MM_FREE(const_cast<char*>(layer->m_pName));
    layer->m_pName = nullptr;
    layer->m_nameOwned = false;
    layer->m_pFront = layer->m_pBack = nullptr;
    layer->m_elementCount = 0;
}
