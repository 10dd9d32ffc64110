// sprite_prefetch, sprite_flush, background_prefetch, background_flush and
// their _multi forms: when the GPU textures of sprites and backgrounds are
// made and released. Registered by the resource group.
#pragma once
#include "value/abi/builtin.h"

void F_SpritePrefetch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpritePrefetchMulti(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteFlush(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteFlushMulti(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BackgroundPrefetch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BackgroundPrefetchMulti(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BackgroundFlush(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BackgroundFlushMulti(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
