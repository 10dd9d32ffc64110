#include "sprite/builtins/texture_global_builtins.h"

#include <cstdint>

#include "value/abi/runtime_error.h"
#include "graphics/image/image_decode.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "sprite/shapes/result_arrays.h"
#include "sprite/shapes/texture_builtins.h"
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
    // Texture ids and -1 are not page entries; any other value counts only
    // when it is the address of an entry the texture table knows.
    TextureUVsOf(result, ZRGetPointerOrInt(args, 0), 8);
}

void F_ShaderEnableCornerId(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_SetCornerIdsEnabled(ZRGetBool(args, 0));
}
