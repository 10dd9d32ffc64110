// What the layer built-ins share: argument-count errors, the target room,
// resolving layer and element arguments, and results.
#pragma once
#include <cstdint>

#include "room/layers/layer.h"
#include "value/rvalue.h"

class CRoom;

// Reports "<name>() - wrong number of arguments" unless argc equals need.
bool LB_CheckCount(int argc, int need, const char* name);
// Reports the exact text unless argc equals need.
bool LB_CheckCountText(int argc, int need, const char* text);
void LB_Error(const char* text);

// A string names a layer (first match from the lowest depth, case ignored);
// anything else is an int32 layer id. Null without a room.
CLayer* LB_FindLayer(CRoom* room, RValue* args, int index);
// The element of that kind with the id in args[index], in the target room.
CLayerElementBase* LB_FindElementOfKind(RValue* args, int index, int32_t kind);
// First element on the layer, front to back, with this id.
CLayerElementBase* LB_FirstWithId(const CLayer* layer, int32_t id);

void LB_SetReal(RValue& result, double value);
void LB_SetString(RValue& result, const char* text);

// Element creation in the target room: set up at once when it is the current room.
bool LB_TargetIsCurrent(const CRoom* room);

// Bool results.
void Result_True(RValue& result);
void Result_False(RValue& result);
