// The texture built-ins of the drawing family: texture handles and texture
// coordinates of sprites, backgrounds and fonts, the texture table queries
// and the sampling settings. Registered by InitDrawFunctions.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

#define DRAW_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

DRAW_BUILTIN(F_SpriteGetTexture);
DRAW_BUILTIN(F_BackgroundGetTexture);
DRAW_BUILTIN(F_FontGetTexture);
DRAW_BUILTIN(F_SpriteGetUVs);
DRAW_BUILTIN(F_BackgroundGetUVs);
DRAW_BUILTIN(F_FontGetUVs);
DRAW_BUILTIN(F_TextureExists);
DRAW_BUILTIN(F_TextureGetWidth);
DRAW_BUILTIN(F_TextureGetHeight);
DRAW_BUILTIN(F_TextureSetInterpolation);
DRAW_BUILTIN(F_TextureSetInterpolationExt);
DRAW_BUILTIN(F_TextureSetRepeat);
DRAW_BUILTIN(F_TextureSetRepeatExt);
DRAW_BUILTIN(F_TextureSetBlending);
DRAW_BUILTIN(F_TexturePreload);
DRAW_BUILTIN(F_TextureSetPriority);

#undef DRAW_BUILTIN

// Makes `result` the texture coordinates of a handle (count 8, or 4 for
// fonts). Texture ids, "none" and values that name no known page entry give
// the whole texture.
void TextureUVsOf(RValue& result, int64_t handle, int count);
