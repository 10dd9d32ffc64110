/*
 * Makes or releases the GL textures behind sprites and backgrounds on request from script. Each
 * entry point forwards to Single or Multi with two booleans (sprite or background, flush or
 * prefetch) and its own message set. Both resolve indices through HandleOne, which passes each
 * texture value to Handle, where the GL call is made. A flush must draw the pending batch before
 * it frees anything, so Single leaves that to HandleOne, while Multi does it once ahead of its
 * loop.
 */
#include "builtins/resource/texture_prefetch_builtins.h"

#include "foundation/console.h"
#include "graphics/gl/texture_module.h"
#include "graphics/gl/vertex_batch.h"
#include "graphics/texture_table.h"
#include "sprite/background.h"
#include "sprite/sprite.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

void SetReal(RValue& result, double v)
{
    // The old value has to go while kind still describes it; once kind is overwritten, whatever it
    // held could no longer be recognised and released.
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.kind = KIND_REAL;
    result.flags = 0;
    result.val = v;
}

// A frame's or background's texture value: -1, a texture id or a page entry
// handle; only handles the texture table knows reach a GLTexture.
void Handle(int64_t texture, bool flush)
{
    // Both early returns are silent: a frame without a GL texture is skipped and does not change
    // the builtin's result.
    if (texture == -1) return;
    GLTexture* gl = TextureGetGL(TextureHandleToId(texture));
    if (gl == nullptr) return;
    if (flush)
        GR_Texture_FreeGL(gl);
    else
        GR_Texture_Prefetch(gl);
}

// Walks frames 0 to m_numb - 1 without removing duplicates, so a texture value shared by two
// frames is passed on twice.
void HandleSprite(const CSprite* s, bool flush)
{
    for (int f = 0; f < s->m_numb; ++f) Handle(s->GetTexture(f), flush);
}

// notFound, vector and wrongType are themselves format strings and must keep exactly one %d;
// parameter and invalid are printed through "%s". The single forms never read the last three,
// hence their empty strings.
struct Messages {
    const char* notFound;
    const char* vector;  // null for backgrounds
    const char* parameter;
    const char* invalid;
    const char* wrongType;
};

// 1 handled, 0 not found (reported), -1 a vector sprite (reported).
int HandleOne(int index, bool sprite, bool flush, bool flushBatch, const Messages& m)
{
    if (sprite) {
        CSprite* s = Sprite_Exists(index) ? Sprite_Data(index) : nullptr;
        if (s == nullptr) {
            DebugConsole->Output(m.notFound, index);
            return 0;
        }
        if (s->m_kind != SPRITE_BITMAP) {
            DebugConsole->Output(m.vector, index);
            return -1;
        }
        // Reached only once the index has resolved to a bitmap sprite, so a bad index does not
        // force a draw.
        if (flushBatch) GR_FlushBatch();
        HandleSprite(s, flush);
        return 1;
    }
    CBackground* b = Background_Exists(index) ? Background_Data(index) : nullptr;
    if (b == nullptr) {
        DebugConsole->Output(m.notFound, index);
        return 0;
    }
    if (flushBatch) GR_FlushBatch();
    Handle(b->GetTexture(), flush);
    return 1;
}

void Single(RValue& result, RValue* args, bool sprite, bool flush, const Messages& m)
{
    // Failure is the default result; 0 replaces it only at the end. An unknown index still ends in
    // 0, because HandleOne reports it as 0 and only a negative return stops here.
    SetReal(result, -1.0);
    const int index = ZRGetInt32(args, 0);
    // The pending batch is drawn before textures it may use go.
    if (HandleOne(index, sprite, flush, flush, m) < 0) return;
    SetReal(result, 0.0);
}

void Multi(RValue& result, RValue* args, bool sprite, bool flush, const Messages& m)
{
    SetReal(result, -1.0);
    const RValue& a = args[0];
    if (a.kind != KIND_ARRAY) {
        DebugConsole->Output("%s", m.parameter);
        return;
    }
    const RValueArray* arr = a.pArray;
    // Only a one-row array is accepted. One with no rows fails with -1, whereas a single row of
    // length 0 passes, does nothing and returns 0.
    if (arr == nullptr || arr->rows == nullptr || arr->rowCount != 1) {
        DebugConsole->Output("%s", m.invalid);
        return;
    }
    // Drawn once for the whole list, which is why the loop passes false for flushBatch.
    if (flush) GR_FlushBatch();
    const RValueArrayRow& row = arr->rows[0];
    for (int i = 0; i < row.length; ++i) {
        RValue* entry = &row.values[i];
        // An entry of any other kind is reported by its zero-based position and skipped, without
        // failing the call.
        if (entry->kind != KIND_REAL) {
            DebugConsole->Output(m.wrongType, i);
            continue;
        }
        // The entry is read as a one-element argument list, hence position 0. A vector sprite ends
        // the loop: for bitmap 4, vector 7, bitmap 9, sprite 4 is already handled, 9 is never
        // reached and the result stays -1.
        if (HandleOne(ZRGetInt32(entry, 0), sprite, flush, false, m) < 0) return;
    }
    SetReal(result, 0.0);
}

const Messages kSpritePrefetch = {"sprite_prefetch: Sprite id %d not found\n",
                                  "sprite_prefetch: not supported for vector sprites (sprite id %d)\n", "", "", ""};
const Messages kSpriteFlush = {"sprite_flush: Sprite id %d not found\n",
                               "sprite_flush: not supported for vector sprites (sprite id %d)\n", "", "", ""};
const Messages kBackgroundPrefetch = {"background_prefetch: Background id %d not found\n", nullptr, "", "", ""};
const Messages kBackgroundFlush = {"background_flush: Background id %d not found\n", nullptr, "", "", ""};
const Messages kSpritePrefetchMulti = {"sprite_prefetch_multi: Sprite id %d not found\n",
                                       "sprite_prefetch_multi: not supported for vector sprites (sprite id %d)\n",
                                       "sprite_prefetch_multi: parameter should be array of sprite indices\n",
                                       "sprite_prefetch_multi: array parameter invalid\n",
                                       "sprite_prefetch_multi: array entry %d has wrong type\n"};
const Messages kSpriteFlushMulti = {"sprite_flush_multi: Sprite id %d not found\n",
                                    "sprite_flush_multi: not supported for vector sprites (sprite id %d)\n",
                                    "sprite_flush_multi: parameter should be array of sprite indices\n",
                                    "sprite_flush_multi: array parameter invalid\n",
                                    "sprite_flush_multi: array entry %d has wrong type\n"};
const Messages kBackgroundPrefetchMulti = {"background_prefetch_multi: Background id %d not found\n", nullptr,
                                           "background_prefetch_multi: parameter should be array of sprite indices\n",
                                           "background_prefetch_multi: array parameter invalid\n",
                                           "background_prefetch_multi: array entry %d has wrong type\n"};
const Messages kBackgroundFlushMulti = {"background_flush_multi: Background id %d not found\n", nullptr,
                                        "background_flush_multi: parameter should be array of sprite indices\n",
                                        "background_flush_multi: array parameter invalid\n",
                                        "background_flush_multi: array entry %d has wrong type\n"};

}  // namespace

// The two booleans are sprite, then flush; swapping them still compiles, so check the order
// against the message set.
void F_SpritePrefetch(RValue& r, CInstance*, CInstance*, int, RValue* a) { Single(r, a, true, false, kSpritePrefetch); }
void F_SpriteFlush(RValue& r, CInstance*, CInstance*, int, RValue* a) { Single(r, a, true, true, kSpriteFlush); }
void F_BackgroundPrefetch(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Single(r, a, false, false, kBackgroundPrefetch);
}
void F_BackgroundFlush(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Single(r, a, false, true, kBackgroundFlush);
}
void F_SpritePrefetchMulti(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Multi(r, a, true, false, kSpritePrefetchMulti);
}
void F_SpriteFlushMulti(RValue& r, CInstance*, CInstance*, int, RValue* a) { Multi(r, a, true, true, kSpriteFlushMulti); }
void F_BackgroundPrefetchMulti(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Multi(r, a, false, false, kBackgroundPrefetchMulti);
}
void F_BackgroundFlushMulti(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Multi(r, a, false, true, kBackgroundFlushMulti);
}
