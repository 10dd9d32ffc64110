/*
 * Answers script calls about textures and sets how they are sampled. Asset lookups go through
 * g_DrawBuiltinLinks, where an unset link reads as a missing asset, and yield a 64-bit handle that
 * is either returned as a pointer value or turned into coordinates by TextureUVsOf. The size,
 * preload and priority calls take such a handle back and reduce it to a texture id first. The
 * sampling setters pass their flags on to the GPU state, after a range check where a stage is
 * given.
 */
#include "sprite/shapes/texture_builtins.h"

#include <cmath>
#include <cstdint>

#include "value/abi/runtime_error.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "world/instance/instance.h"
#include "sprite/shapes/draw_builtins.h"
#include "sprite/shapes/result_arrays.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// These values must match the numbers the spriteKind link answers, since SpriteKindOf passes them
// through unchanged.
enum SpriteKind { kNoSprite = -1, kBitmapSprite = 0, kVectorSprite = 1, kSkeletonSprite = 2 };

void SetReal(RValue& result, double v)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.kind = KIND_REAL;
    result.flags = 0;
    result.val = v;
}

// Kept as a pointer value in the 64-bit field, because a page-entry address may not fit a 32-bit
// integer.
void SetHandle(RValue& result, int64_t handle)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.kind = KIND_PTR;
    result.flags = 0;
    result.v64 = handle;
}

int SpriteKindOf(int sprite)
{
    return g_DrawBuiltinLinks.spriteKind != nullptr ? g_DrawBuiltinLinks.spriteKind(sprite) : kNoSprite;
}

// A negative frame means the calling instance's image index, rounded down.
int FrameArg(CInstance* self, RValue* args, int index)
{
    int frame = ZRGetInt32(args, index);
    CInstance* caller = Instance_OrNull(self);
    // An image index of 2.75 gives frame 2, and without a calling instance the frame is 0. An
    // index of -0.5 gives -1, so the result can still be negative; the spriteGetTexture link wraps
    // it.
    if (frame < 0) frame = caller != nullptr ? static_cast<int>(std::floor(caller->i_imageindex)) : 0;
    return frame;
}

int64_t SpriteTexture(int sprite, int frame)
{
    return g_DrawBuiltinLinks.spriteGetTexture != nullptr ? g_DrawBuiltinLinks.spriteGetTexture(sprite, frame) : -1;
}

// With the link unset the && stops before the call, so the handle keeps the value the caller gave
// it.
bool BackgroundTexture(int background, int64_t* handle)
{
    return g_DrawBuiltinLinks.backgroundGetTexture != nullptr &&
           g_DrawBuiltinLinks.backgroundGetTexture(background, handle);
}

bool FontTexture(int font, int64_t* handle)
{
    return g_DrawBuiltinLinks.fontGetTexture != nullptr && g_DrawBuiltinLinks.fontGetTexture(font, handle);
}

}  // namespace

void TextureUVsOf(RValue& result, int64_t handle, int count)
{
    // The answer when no page entry applies: left and top 0, right and bottom 1, no trim offset,
    // and size ratios of 1.
    double uvs[8] = {0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0};
    const ZRTPageEntry* e = nullptr;
    // -1 and the numbers 0 to TextureTableCount() keep the defaults. Larger values are looked up
    // as page-entry addresses, and so are other negative ones, since an address with its top bit
    // set reads as negative here.
    if (handle >= 0 ? handle > TextureTableCount() : handle != -1) e = TextureHandleToPageEntry(handle);
    const GLTexture* t = e != nullptr ? TextureGetGL(e->texture) : nullptr;
    // The size test also keeps the reciprocals below from dividing by zero.
    if (t != nullptr && t->width > 0 && t->height > 0) {
        // Single precision, as a multiplication by the reciprocal.
        const float iw = 1.0f / static_cast<float>(t->width), ih = 1.0f / static_cast<float>(t->height);
        // An entry at x 64 with cropWidth 32 on a page 256 wide gives left 64/256 = 0.25 and right
        // 96/256 = 0.375.
        uvs[0] = static_cast<float>(e->x) * iw;
        uvs[1] = static_cast<float>(e->y) * ih;
        uvs[2] = static_cast<float>(e->x + e->cropWidth) * iw;
        uvs[3] = static_cast<float>(e->y + e->cropHeight) * ih;
        uvs[4] = e->xOffset;
        uvs[5] = e->yOffset;
        // The share of the original width that the entry keeps: 24 of 32 gives 0.75. The cast
        // avoids integer division, which would give 0, and an original size of 0 answers 1.
        uvs[6] = e->originalWidth != 0 ? static_cast<double>(e->width) / e->originalWidth : 1.0;
        uvs[7] = e->originalHeight != 0 ? static_cast<double>(e->height) / e->originalHeight : 1.0;
    }
    // A count of 4 passes on just the corner coordinates and leaves out the offsets and ratios.
    CreateRealArray(&result, count, uvs);
}

void F_SpriteGetTexture(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const int sprite = ZRGetInt32(args, 0);
    const int frame = FrameArg(self, args, 1);
    switch (SpriteKindOf(sprite)) {
    // The result stays as the caller passed it in, while the vector and skeleton cases answer -1.
    case kNoSprite:
        Error_Show_Action("Trying to get texture from non-existing sprite.", false);
        return;
    case kVectorSprite:
        Error_Show_Action("sprite_get_texture: not supported for vector sprites", false);
        SetReal(result, -1.0);
        return;
    case kSkeletonSprite:
        Error_Show_Action("sprite_get_texture: not supported for skeleton based sprites", false);
        SetReal(result, -1.0);
        return;
    default:
        SetHandle(result, SpriteTexture(sprite, frame));
        return;
    }
}

void F_BackgroundGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int64_t handle = -1;
    if (!BackgroundTexture(ZRGetInt32(args, 0), &handle)) {
        Error_Show_Action("Trying to get texture from non-existing background.", false);
        return;
    }
    SetHandle(result, handle);
}

void F_FontGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int64_t handle = -1;
    if (!FontTexture(ZRGetInt32(args, 0), &handle)) {
        Error_Show_Action("trying to get texture from non-existing font", false);
        return;
    }
    SetHandle(result, handle);
}

void F_SpriteGetUVs(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const int sprite = ZRGetInt32(args, 0);
    const int frame = FrameArg(self, args, 1);
    const int kind = SpriteKindOf(sprite);
    if (kind == kNoSprite) {
        Error_Show_Action("Trying to get texture from non-existing sprite.", false);
        return;
    }
    if (kind != kBitmapSprite) {
        Error_Show_Action("sprite_get_uvs: not supported for vector sprites", false);
        return;
    }
    TextureUVsOf(result, SpriteTexture(sprite, frame), 8);
}

void F_BackgroundGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int64_t handle = -1;
    if (!BackgroundTexture(ZRGetInt32(args, 0), &handle)) {
        Error_Show_Action("Trying to get texture from non-existing background.", false);
        return;
    }
    // Negative handles are folded into -1, so TextureUVsOf answers the whole texture without a
    // page-entry lookup.
    TextureUVsOf(result, handle < 0 ? -1 : handle, 8);
}

void F_FontGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int64_t handle = -1;
    if (!FontTexture(ZRGetInt32(args, 0), &handle)) {
        Error_Show_Action("trying to get texture from non-existing font", false);
        return;
    }
    TextureUVsOf(result, handle < 0 ? -1 : handle, 4);
}

void F_TextureExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, TextureValid(static_cast<int32_t>(ZRGetPointerOrInt(args, 0))) ? 1.0 : 0.0);
}

// A texture argument: a texture id, or a handle such as sprite_get_texture
// answers (a page entry: its page); -1 when it names no live texture. Read
// as a plain number, the handle ended the game with a type error.
namespace {
int TextureArg(RValue* args, int i) { return TextureHandleToId(ZRGetPointerOrInt(args, i)); }
}  // namespace

void F_TextureGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, TextureGetWidthFraction(TextureArg(args, 0)));
}

void F_TextureGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, TextureGetHeightFraction(TextureArg(args, 0)));
}

void F_TextureSetInterpolation(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    SetTextureInterpolation(ZRGetBool(args, 0));
}

void F_TextureSetInterpolationExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int stage = ZRGetInt32(args, 0);
    const bool on = ZRGetBool(args, 1);
    // A stage outside 0 to GPU_SAMPLER_STAGES - 1 is ignored without an error.
    if (stage >= 0 && stage < GPU_SAMPLER_STAGES) SetTextureInterpolationStage(stage, on);
}

void F_TextureSetRepeat(RValue&, CInstance*, CInstance*, int, RValue* args) { SetTextureRepeat(ZRGetBool(args, 0)); }

void F_TextureSetRepeatExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int stage = ZRGetInt32(args, 0);
    const bool on = ZRGetBool(args, 1);
    if (stage >= 0 && stage < GPU_SAMPLER_STAGES) SetTextureRepeatStage(stage, on);
}

void F_TextureSetBlending(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    SetTextureBlending(ZRGetBool(args, 0));
}

void F_TexturePreload(RValue&, CInstance*, CInstance*, int, RValue* args) { TexturePreload(TextureArg(args, 0)); }

void F_TextureSetPriority(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    TextureSetPriority(TextureArg(args, 0), ZRGetFloat(args, 1));
}
