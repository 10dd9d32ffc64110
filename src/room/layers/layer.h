// Room layers and their elements: the records, the pools they come from, the
// room-side lists and id maps, and the element operations (add, find, set up,
// tear down, move, free). Layer order and instance membership live in
// layer_manager.h.
#pragma once
#include <cstdint>

#include "foundation/ordered_index.h"
#include "foundation/timing.h"
#include "value/chash.h"

class CRoom;
class CInstance;
class CLayer;

// Element kinds.
enum : int32_t {
    eLayerElementType_Undefined = 0,
    eLayerElementType_Background = 1,
    eLayerElementType_Instance = 2,
    eLayerElementType_TileBlockSet = 3,  // reserved: nothing creates one
    eLayerElementType_Sprite = 4,
    eLayerElementType_Tilemap = 5,
    eLayerElementType_ParticleSystem = 6,
    eLayerElementType_Tile = 7,
};

// One tilemap cell: tile index in bits 0..18 (0 is empty), mirror bit 28,
// flip bit 29, rotate bit 30; other bits are kept but never drawn.
using TileData = uint32_t;
constexpr uint32_t TileIndex_Mask = 0x7FFFF;
constexpr uint32_t TileMirror_Mask = 0x10000000;
constexpr uint32_t TileFlip_Mask = 0x20000000;
constexpr uint32_t TileRotate_Mask = 0x40000000;
constexpr uint32_t TileDefault_Mask = 0x7FFFFFFF;

// Shared head of every element; the kind's payload follows in the derived record.
struct CLayerElementBase {
    int32_t m_type = eLayerElementType_Undefined;
    int32_t m_id = -1;
    bool m_bSetUp = false;
    const char* m_pName = nullptr;  // never owned: room data text or the layer's name
    CLayer* m_pLayer = nullptr;
    CLayerElementBase* m_pNext = nullptr;  // towards the back
    CLayerElementBase* m_pPrev = nullptr;  // towards the front
};

// Background record, owned by its element.
struct SLayerBackground {
    bool visible;
    bool foreground;
    int32_t sprite;
    bool htiled, vtiled;
    float xscale, yscale;
    bool stretch;
    int32_t blend;  // 0xBBGGRR
    float alpha;
    float imageIndex;
    float imageSpeed;
    int32_t speedType;  // 1: frames per step, else frames per second
};

struct CLayerBackgroundElement : CLayerElementBase {
    SLayerBackground* m_pBackground = nullptr;
};

struct CLayerInstanceElement : CLayerElementBase {
    int32_t m_instanceID = -1;
    CInstance* m_pInstance = nullptr;  // null while not bound
};

struct CLayerTileBlockSetElement : CLayerElementBase {
    void* m_pTiles = nullptr;
    int32_t m_tileCount = 0;
};

struct CLayerSpriteElement : CLayerElementBase {
    int32_t m_sprite = -1;
    float m_imageIndex = 0.0f;
    float m_imageSpeed = 1.0f;
    int32_t m_speedType = 0;
    float m_xscale = 1.0f, m_yscale = 1.0f;
    float m_angle = 0.0f;
    int32_t m_blend = -1;
    float m_alpha = 1.0f;
    float m_x = 0.0f, m_y = 0.0f;
};

struct CLayerTilemapElement : CLayerElementBase {
    int32_t m_tileSet = -1;
    float m_x = 0.0f, m_y = 0.0f;
    int32_t m_width = 0, m_height = 0;
    float m_frame = 0.0f;
    uint32_t* m_pCells = nullptr;  // width * height words, row by row
    bool m_cellsOwned = false;     // false: the cells lie in the loaded game data
    uint32_t m_mask = TileDefault_Mask;
};

struct CLayerParticleElement : CLayerElementBase {
    int32_t m_systemID = -1;
};

struct CLayerTileElement : CLayerElementBase {
    bool m_visible = false;
    int32_t m_sprite = -1;
    float m_x = 0.0f, m_y = 0.0f;
    int32_t m_width = 0, m_height = 0;
    float m_xscale = 1.0f, m_yscale = 1.0f;
    float m_reserved = 0.0f;
    int32_t m_blend = -1;
    float m_alpha = 1.0f;
    int32_t m_left = 0, m_top = 0;
};

class CLayer {
public:
    int32_t m_id = -1;
    int32_t m_depth = 0;
    float m_xoffset = 0.0f, m_yoffset = 0.0f;
    float m_hspeed = 0.0f, m_vspeed = 0.0f;
    bool m_visible = true;
    bool m_deleting = false;
    bool m_dynamic = false;  // automatic: made by the engine for a depth
    const char* m_pName = nullptr;
    bool m_nameOwned = false;
    int32_t m_beginScript = -1, m_endScript = -1;
    int32_t m_shaderID = -1;
    TimingSource m_timer{};
    CLayerElementBase* m_pFront = nullptr;  // element list, front to back
    CLayerElementBase* m_pBack = nullptr;
    int32_t m_elementCount = 0;
    CLayer* m_pNext = nullptr;  // towards higher depth
    CLayer* m_pPrev = nullptr;
};

// The layers of one depth: a run of the room's list, which is in depth order.
struct SLayerDepthRun {
    CLayer* first = nullptr;
    CLayer* last = nullptr;
};

// The layer part of a room: layers in ascending depth, the three id maps and
// the one-entry element cache. A member of CRoom (m_layers).
struct SRoomLayers {
    SRoomLayers();
    ~SRoomLayers();  // frees every layer and element back to the pools
    SRoomLayers(const SRoomLayers&) = delete;
    SRoomLayers& operator=(const SRoomLayers&) = delete;

    CLayer* m_pFirst = nullptr;  // lowest depth
    CLayer* m_pLast = nullptr;   // highest depth
    int32_t m_count = 0;
    CHash<CLayer> m_layerMap;
    CHash<CLayerElementBase> m_elementMap;
    CHash<CLayerInstanceElement> m_instanceMap;
    CLayerElementBase* m_pCachedElement = nullptr;
    // Depth -> its run of layers, so placing a layer or finding the one of a
    // depth needs no walk over the list. Kept by the layer manager's linking.
    OrderedIndex<int32_t, SLayerDepthRun> m_depthRuns;
};

// A walk over a room's layers (last to first) and their elements (front to
// back) that runs game code between its steps, as the drawing does: the code
// may free or move the layer or element the walk goes to next, and a freed
// record comes back from its pool as another. The walk keeps its next steps
// here, and unlinking or freeing a record steps every walk past it. Walks
// nest: the constructor registers one, the destructor unregisters it.
struct SLayerWalk {
    SLayerWalk();
    ~SLayerWalk();
    SLayerWalk(const SLayerWalk&) = delete;
    SLayerWalk& operator=(const SLayerWalk&) = delete;

    CLayer* layer = nullptr;                   // the layer being walked; null once freed
    CLayer* nextLayer = nullptr;               // the layer after it (the next lower in the list)
    CLayerElementBase* nextElement = nullptr;  // the element after the current one
    SLayerWalk* outer = nullptr;
};
// Steps the walks past a layer leaving the room's list (the layer manager's
// unlinking calls it first).
void LayerWalksLayerUnlinked(const CLayer* layer);

// Pools. LayerPoolsInit builds them once (takes also build them on first use);
// every call resets the global tile mask and destroys the layer script instance.
void LayerPoolsInit();
// Gives every pooled record back to the memory manager (end of process, tests).
void LayerPoolsFree();
// Moves an instance whose activation changed to its place among its layer's
// elements (active ones in front); nothing while no layer pools exist.
void Layer_InstanceActivationChanged(CInstance* instance);
CLayer* LayerNewLayer();
CLayerBackgroundElement* LayerNewBackgroundElement();  // with a fresh background record
CLayerInstanceElement* LayerNewInstanceElement();
CLayerSpriteElement* LayerNewSpriteElement();
CLayerTilemapElement* LayerNewTilemapElement();
CLayerParticleElement* LayerNewParticleSystemElement();
CLayerTileElement* LayerNewTileElement();
// Returns a layer (its elements already freed) or an element to its pool.
void LayerFreeLayerRecord(CLayer* layer);
void LayerFreeElementRecord(CLayerElementBase* element);
// Records made so far for a pool (grows 32, +32, +64, ...), for diagnostics.
int32_t LayerPoolAllocated(int32_t kindOrZeroForLayers);

// Ids: one element id counter for the run; run-time layer ids follow the
// larger of the last run-time id and the largest room-data id.
int32_t LayerNextElementId();
int32_t LayerPeekElementId();
int32_t LayerNextLayerId();
void LayerNoteDataLayerId(int32_t id);

// A background record with the values of layer_background_create (sprite -1).
void LayerBackgroundDefaults(SLayerBackground* b);

int32_t LayerAddElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool setUpNow);
int32_t LayerAddElementAtDepth(CRoom* room, int32_t depth, CLayerElementBase* element, bool setUpNow,
                               bool automaticOnly);
// Element by id through the cache and the element-id map; layer optional out.
CLayerElementBase* LayerFindElement(CRoom* room, int32_t id, CLayer** layerOut = nullptr);
void LayerRemoveElement(CRoom* room, int32_t id, bool destroyEmptyAutomatic, bool destroyInstance);
void LayerFreeElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool destroyInstance);
void LayerSetupElement(CRoom* room, CLayer* layer, CLayerElementBase* element);
void LayerTeardownElement(CLayerElementBase* element);
void LayerBindInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element);
void LayerMoveElement(CRoom* room, CLayerElementBase* element, CLayer* layer);
void LayerRelease(CLayer* layer);

// Map bookkeeping: enters an element in the element-id map (instance
// elements also in the instance map) or takes it out of both and the cache.
void LayerEnterElement(SRoomLayers* rl, CLayerElementBase* element);
void LayerForgetElement(SRoomLayers* rl, CLayerElementBase* element);

// List helpers.
void LayerInsertElementFront(CLayer* layer, CLayerElementBase* element);
void LayerInsertElementBack(CLayer* layer, CLayerElementBase* element);
void LayerUnlinkElement(CLayer* layer, CLayerElementBase* element);

// Destroys the instances with this id (destroy and clean-up events). Set by
// the runner; unset, instances are left alone.
using LayerDestroyInstanceFn = void (*)(int32_t instanceId);
void Layer_SetDestroyInstanceHook(LayerDestroyInstanceFn fn);
