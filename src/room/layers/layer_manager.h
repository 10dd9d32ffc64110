// A room's layers in depth order, automatic layers, instance membership, room
// start and end for layers, the layer script instance, the target room of the
// layer built-ins and the forced draw depth.
#pragma once
#include <cstdint>

#include "room/layers/layer.h"

class CRoom;
class CInstance;

// Camera-and-layer mode (data header major version above 1). The instance
// operations below do nothing outside it.
bool Layer_CameraLayerMode();
void Layer_SetCameraLayerMode(bool on);

CLayer* LayerCreate(CRoom* room, int32_t depth, const char* name);
CLayer* LayerCreateAutomatic(CRoom* room, int32_t depth);
void LayerDestroy(CRoom* room, int32_t layerId);
CLayer* LayerFind(CRoom* room, int32_t layerId);
// First layer from the lowest depth whose name matches ignoring letter case.
CLayer* LayerFindByName(CRoom* room, const char* name);
void LayerSetDepth(CRoom* room, CLayer* layer, int32_t depth);
// Inserts before the first deeper layer (after equal depths); enters the id map.
void LayerInsertByDepth(CRoom* room, CLayer* layer);
// The layer depth of an instance's or particle system's depth: truncated,
// 0 when it is NaN or beyond the int range.
int32_t LayerTruncDepth(float depth);
// First layer of this depth in list order (only automatic ones when asked).
CLayer* LayerFindAtDepth(CRoom* room, int32_t depth, bool automaticOnly);
// Frees every layer and element of the room (instances are not destroyed).
void LayerClearRoom(CRoom* room);

void LayerAttachInstance(CRoom* room, CInstance* instance);
void LayerAddInstance(CRoom* room, CLayer* layer, CInstance* instance);
void LayerRemoveInstance(CRoom* room, CLayer* layer, CInstance* instance);
void LayerRemoveInstanceById(CRoom* room, CLayer* layer, int32_t instanceId);
void LayerDetachInstance(CRoom* room, CInstance* instance);
void LayerReorderInstance(CRoom* room, CInstance* instance);
void LayerInstanceDepthChanged(CRoom* room, CInstance* instance);
int32_t LayerOfInstanceId(CRoom* room, int32_t instanceId);

void LayerRoomStart(CRoom* room);
void LayerRoomEnd(CRoom* room);

// The room the layer built-ins act on: the stored room of the target index
// when set and existing, else the current room (may be null).
CRoom* LayerGetTargetRoom();
int32_t LayerGetTargetRoomIndex();
void LayerSetTargetRoomIndex(int32_t index);

// While forced, every layer draws at the forced depth.
bool LayerIsDrawDepthForced();
int32_t LayerGetForcedDepth();
void LayerForceDrawDepth(bool force, int32_t depth);

// The instance as which layer begin and end scripts run; null when none.
CInstance* LayerScriptInstance();
void LayerEnsureScriptInstance();
void LayerDestroyScriptInstance();

// The global tile mask applied with every tilemap's own mask.
uint32_t Tilemap_GetGlobalMask();
void Tilemap_SetGlobalMask(uint32_t mask);
