#include "sprite/builtins/texture_global_builtins.h"

#include <cstdint>

#include "code/runtime_error.h"
#include "graphics/image/image_decode.h"
#include "graphics/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "sprite/shapes/result_arrays.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

void F_TextureGlobalScale(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t scale = ZRGetInt32(args, 0);
    if (scale <= 0 || (scale & (scale - 1)) != 0) {
        RuntimeError("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        // With errors caught the game goes on; the decoders keep a scale
        // they can work with.
        return;
    }
    g_TextureScale = scale;
}

void F_TextureGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double uvs[8] = {0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0};
    const int64_t handle = ZRGetPointerOrInt(args, 0);
    // Texture ids and -1 are not page entries; any other value counts only
    // when it is the address of an entry the texture table knows.
    const ZRTPageEntry* e = nullptr;
    if (handle >= 0 ? handle > TextureTableCount() : handle != -1) e = TextureHandleToPageEntry(handle);
    const GLTexture* t = e != nullptr ? TextureGetGL(e->texture) : nullptr;
    if (t != nullptr && t->width > 0 && t->height > 0) {
        // Single precision, as a multiplication by the reciprocal.
        const float iw = 1.0f / static_cast<float>(t->width), ih = 1.0f / static_cast<float>(t->height);
        uvs[0] = static_cast<float>(e->x) * iw;
        uvs[1] = static_cast<float>(e->y) * ih;
        uvs[2] = static_cast<float>(e->x + e->cropWidth) * iw;
        uvs[3] = static_cast<float>(e->y + e->cropHeight) * ih;
        uvs[4] = e->xOffset;
        uvs[5] = e->yOffset;
        uvs[6] = e->originalWidth != 0 ? static_cast<double>(e->width) / e->originalWidth : 1.0;
        uvs[7] = e->originalHeight != 0 ? static_cast<double>(e->height) / e->originalHeight : 1.0;
    }
    CreateRealArray(&result, 8, uvs);
}

void F_ShaderEnableCornerId(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_SetCornerIdsEnabled(ZRGetBool(args, 0));
}
