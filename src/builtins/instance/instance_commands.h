// The instance commands behind the instance built-ins and the compiled game's
// direct entries: creation with its events, destruction, change of object
// and sprite, in the current room.
#pragma once
#include <cstdint>

class CInstance;
class CLayer;
struct RValue;

// Null (after the non-fatal report) when the object does not exist or there
// is no current room. Each runs the new instance's pre-create and create
// events, then sets its created flag.
CInstance* InstanceCreate(int32_t objectIndex, float x, float y);
CInstance* InstanceCreateDepth(int32_t objectIndex, int32_t depth, float x, float y);
// A missing layer id writes a debug line; a missing layer name is a run-time
// error. Both give null.
CInstance* InstanceCreateLayerId(int32_t objectIndex, int32_t layerId, float x, float y);
CInstance* InstanceCreateLayerName(int32_t objectIndex, const char* layerName, float x, float y);

// Destroy and clean-up events once (the destroyed flag guards them), then
// marked for removal.
void InstanceDestroy(CInstance* instance);
// Every instance of the target that is neither marked nor deactivated:
// with events as InstanceDestroy, without only the clean-up event.
void InstanceDestroyCore(CInstance* self, CInstance* other, int32_t target, bool runEvents);
void InstanceChange(CInstance* instance, int32_t objectIndex, bool runEvents);
void InstanceSetSprite(CInstance* instance, int32_t spriteIndex);
// Every instance of the current room whose shape contains the point (the
// precise test): destroyed as by InstanceDestroy / changed as by
// InstanceChange (a missing object is reported once and changes nothing).
void PositionDestroy(float x, float y);
void PositionChange(int32_t objectIndex, bool runEvents, float x, float y);

// The compiled game's entries: the new id or -1; destroy as instance_destroy
// with the value conversions instead of the argument getters.
int32_t InstanceCreateDirect(int32_t objectIndex, float x, float y);
void InstanceDestroyDirect(CInstance* self, CInstance* other, int argc, RValue** args);
