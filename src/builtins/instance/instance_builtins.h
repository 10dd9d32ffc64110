// The instance built-ins: creation, copy, change, destruction and the
// queries by target (exists, number, find, id by list position).
#pragma once

class CInstance;
struct RValue;

#define INSTANCE_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
INSTANCE_BUILTIN(F_InstanceCreate);
INSTANCE_BUILTIN(F_InstanceCreateDepth);
INSTANCE_BUILTIN(F_InstanceCreateLayer);
INSTANCE_BUILTIN(F_InstanceCopy);
INSTANCE_BUILTIN(F_InstanceDestroy);
INSTANCE_BUILTIN(F_InstanceChange);
INSTANCE_BUILTIN(F_InstanceSprite);
INSTANCE_BUILTIN(F_InstanceExists);
INSTANCE_BUILTIN(F_InstanceNumber);
INSTANCE_BUILTIN(F_InstanceFind);
INSTANCE_BUILTIN(F_InstanceIdGet);

INSTANCE_BUILTIN(F_InstanceDeactivateAll);
INSTANCE_BUILTIN(F_InstanceDeactivateObject);
INSTANCE_BUILTIN(F_InstanceDeactivateRegion);
INSTANCE_BUILTIN(F_InstanceDeactivateRegionSpecial);
INSTANCE_BUILTIN(F_InstanceActivateAll);
INSTANCE_BUILTIN(F_InstanceActivateObject);
INSTANCE_BUILTIN(F_InstanceActivateRegion);
#undef INSTANCE_BUILTIN
