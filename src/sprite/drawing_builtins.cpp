// draw_set_font .. draw_background_tiled_ext: argument reading, the asset
// checks and the hand-over to the text, sprite and background back ends.
#include "sprite/drawing_builtins.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "foundation/memory_manager.h"
#include "graphics/gl/gl_device.h"
#include "room/room.h"
#include "world/instance/current_draw_instance.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "sprite/background.h"
#include "sprite/sprite.h"
#include "sprite/text.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {


// Reads script arguments for the text, sprite and background drawing functions and passes them on,
// reordered, to the back ends that do the drawing. Each handler indexes args without looking at
// argc, and the tables near the end bind script names to handlers. A sprite or background number
// is first turned into a pointer, and when that fails an error has already been shown and the
// handler draws nothing. Text handlers work on a fresh heap copy of the text, which they free
// after the call. The direct entries at the bottom do the same jobs without going through an
// argument array.
void SetReal(RValue& result, double v) {
    // The old value is released before kind and val are overwritten, since afterwards nothing
    // would tell what the result used to hold.
    RValue_Free(&result);
    result.kind = KIND_REAL;
    result.flags = 0;
    result.val = v;
}

// Without a current room the size is 0, so the tiled draws still get a defined number instead of
// reading through a null pointer.
float RoomWidth() { return g_pCurrentRoom != nullptr ? static_cast<float>(g_pCurrentRoom->m_width) : 0.0f; }
float RoomHeight() { return g_pCurrentRoom != nullptr ? static_cast<float>(g_pCurrentRoom->m_height) : 0.0f; }

// Subimage argument: below 0, the calling instance's image index rounded down.
int Subimage(CInstance* self, RValue* args, int index) {
    // The number is converted before the sprite is checked in the handlers below, so this
    // conversion happens even when the sprite turns out not to exist.
    int sub = ZRGetInt32(args, index);
    // A negative number stays negative when there is no calling instance, so it reaches the
    // sprite's draw method as it is. With a caller, image index 2.9 gives 2. Rounding down differs
    // from a plain cast below zero: -0.5 gives -1, where the cast would give 0.
    if (CInstance* caller = Instance_OrNull(self); sub < 0 && caller != nullptr)
        sub = static_cast<int>(std::floor(caller->i_imageindex));
    return sub;
}

// Turns argument number index into a sprite pointer. On null the error has already been shown, so
// callers just skip the draw and must not report it again.
CSprite* SpriteArg(RValue* args, int index) {
    const int s = ZRGetInt32(args, index);
    if (!Sprite_Exists(s)) {
        Error_Show_Action("Trying to draw non-existing sprite.", false);
        return nullptr;
    }
    return Sprite_Data(s);
}

// Returns true when the sprite may not be used for this operation, after showing the error under
// the script function's name. It reads s without a null test, so callers put their own null check
// first in the same || condition.
bool RefuseKind(const CSprite* s, const char* name) {
    // snprintf cuts a message that would pass 128 bytes, terminator included, so a long name
    // shortens the text but cannot overrun the buffer.
    char message[128];
    if (s->m_kind == SPRITE_VECTOR) snprintf(message, sizeof message, "%s: not supported for vector sprites", name);
    else if (s->m_kind == SPRITE_SKELETON)
        snprintf(message, sizeof message, "%s: not supported for skeleton based sprites", name);
    else return false;
    Error_Show_Action(message, false);
    return true;
}

// The cast keeps the 32 bits as they are, so a script value of -1 arrives as 0xFFFFFFFF.
uint32_t Colour(RValue* args, int i) { return static_cast<uint32_t>(ZRGetInt32(args, i)); }

// Text -------------------------------------------------------------------

void F_DrawSetFont(RValue&, CInstance*, CInstance*, int, RValue* args) { Text_SetFont(ZRGetInt32(args, 0)); }
void F_DrawSetHalign(RValue&, CInstance*, CInstance*, int, RValue* args) { Text_SetHalign(ZRGetInt32(args, 0)); }
void F_DrawSetValign(RValue&, CInstance*, CInstance*, int, RValue* args) { Text_SetValign(ZRGetInt32(args, 0)); }

// Returns a copy of string argument i that the caller owns and must release with MM_FREE.
char* StringCopy(RValue* args, int i) {
    const char* s = ZRGetString(args, i);
    // strlen and memcpy below need a real pointer, so a null string is replaced first.
    if (s == nullptr) s = "";
    const size_t n = strlen(s);
    char* copy = static_cast<char*>(MM_ALLOC(n + 1));
    // n + 1 bytes carry the terminator along; a three-character string takes four bytes.
    memcpy(copy, s, n + 1);
    return copy;
}

// Both plain measuring functions pass -1 where the _ext forms pass the script's own numbers.
void F_StringWidth(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    char* t = StringCopy(args, 0);
    SetReal(r, StringWidth(t, -1));
    MM_FREE(t);
}
void F_StringHeight(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    char* t = StringCopy(args, 0);
    SetReal(r, StringHeight(t, -1, -1));
    MM_FREE(t);
}
void F_StringWidthExt(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    char* t = StringCopy(args, 0);
    (void)ZRGetInt32(args, 1);  // the separation does not change a width
    // Argument 2, not 1, is the limit handed to StringWidth. string_height_ext needs both numbers
    // and passes them in script order.
    SetReal(r, StringWidth(t, ZRGetInt32(args, 2)));
    MM_FREE(t);
}
void F_StringHeightExt(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    char* t = StringCopy(args, 0);
    SetReal(r, StringHeight(t, ZRGetInt32(args, 1), ZRGetInt32(args, 2)));
    MM_FREE(t);
}

// The text is argument 2, after x and y, while DrawText wants it first. It goes through
// ValueToNewText rather than StringCopy, so the value is put into printed form; 1024 is only the
// starting buffer size, not a limit on the length.
void F_DrawText(RValue&, CInstance*, CInstance*, int, RValue* args) {
    char* t = ValueToNewText(&args[2], 1024);
    DrawText(t, -1, -1, ZRGetFloat(args, 0), ZRGetFloat(args, 1));
    MM_FREE(t);
}
// Arguments 3 and 4 take the places where draw_text passes -1. The same pattern separates the
// other _ext text handlers from their plain forms, and it moves every later argument up by two.
void F_DrawTextExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    char* t = ValueToNewText(&args[2], 1024);
    DrawText(t, ZRGetInt32(args, 3), ZRGetInt32(args, 4), ZRGetFloat(args, 0), ZRGetFloat(args, 1));
    MM_FREE(t);
}
// The three reals after the text are arguments 3 to 5 here, but 5 to 7 in the _ext form, because
// two integers come in between.
void F_DrawTextTransformed(RValue&, CInstance*, CInstance*, int, RValue* args) {
    char* t = ValueToNewText(&args[2], 1024);
    DrawTextTransformed(t, -1, -1, ZRGetFloat(args, 0), ZRGetFloat(args, 1), ZRGetFloat(args, 3),
                        ZRGetFloat(args, 4), ZRGetFloat(args, 5));
    MM_FREE(t);
}
void F_DrawTextExtTransformed(RValue&, CInstance*, CInstance*, int, RValue* args) {
    char* t = ValueToNewText(&args[2], 1024);
    DrawTextTransformed(t, ZRGetInt32(args, 3), ZRGetInt32(args, 4), ZRGetFloat(args, 0), ZRGetFloat(args, 1),
                        ZRGetFloat(args, 5), ZRGetFloat(args, 6), ZRGetFloat(args, 7));
    MM_FREE(t);
}
// Four colours follow the text at 3 to 6 and the alpha comes last at 7. In the _ext form the two
// integers push the colours to 5 to 8 and the alpha to 9.
void F_DrawTextColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
    char* t = ValueToNewText(&args[2], 1024);
    DrawTextColour(t, -1, -1, Colour(args, 3), Colour(args, 4), Colour(args, 5), Colour(args, 6), ZRGetFloat(args, 0),
                   ZRGetFloat(args, 1), ZRGetFloat(args, 7));
    MM_FREE(t);
}
// The three transform reals come before the colours in the script's order but after them in the
// call, so the indices jump from 6-9 back to 0, 1 and 3-5 before ending at 10.
void F_DrawTextTransformedColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
    char* t = ValueToNewText(&args[2], 1024);
    DrawTextTransformedColour(t, -1, -1, Colour(args, 6), Colour(args, 7), Colour(args, 8), Colour(args, 9),
                              ZRGetFloat(args, 0), ZRGetFloat(args, 1), ZRGetFloat(args, 3), ZRGetFloat(args, 4),
                              ZRGetFloat(args, 5), ZRGetFloat(args, 10));
    MM_FREE(t);
}
void F_DrawTextExtColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
    char* t = ValueToNewText(&args[2], 1024);
    DrawTextColour(t, ZRGetInt32(args, 3), ZRGetInt32(args, 4), Colour(args, 5), Colour(args, 6), Colour(args, 7),
                   Colour(args, 8), ZRGetFloat(args, 0), ZRGetFloat(args, 1), ZRGetFloat(args, 9));
    MM_FREE(t);
}
// The longest text form: position 0-1, text 2, two integers 3-4, transform 5-7, colours 8-11 and
// alpha 12, thirteen arguments in all.
void F_DrawTextExtTransformedColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
    char* t = ValueToNewText(&args[2], 1024);
    DrawTextTransformedColour(t, ZRGetInt32(args, 3), ZRGetInt32(args, 4), Colour(args, 8), Colour(args, 9),
                              Colour(args, 10), Colour(args, 11), ZRGetFloat(args, 0), ZRGetFloat(args, 1),
                              ZRGetFloat(args, 5), ZRGetFloat(args, 6), ZRGetFloat(args, 7), ZRGetFloat(args, 12));
    MM_FREE(t);
}

// Sprites ----------------------------------------------------------------

void F_DrawSelf(RValue&, CInstance* self, CInstance*, int, RValue*) { DrawSelfDirect(self); }

// The pointer declared in the if is null for a missing sprite, so the remaining arguments are read
// only when there is something to draw.
void F_DrawSprite(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int sub = Subimage(self, args, 1);
    if (CSprite* s = SpriteArg(args, 0)) s->DrawSimple(sub, ZRGetFloat(args, 2), ZRGetFloat(args, 3));
}
// The colour is argument 7 in the script but second in Draw, so keep the indices with their
// parameters when either list changes.
void F_DrawSpriteExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int sub = Subimage(self, args, 1);
    if (CSprite* s = SpriteArg(args, 0))
        s->Draw(sub, Colour(args, 7), ZRGetFloat(args, 2), ZRGetFloat(args, 3), ZRGetFloat(args, 4),
                ZRGetFloat(args, 5), ZRGetFloat(args, 6), ZRGetFloat(args, 8));
}
// Reads the subimage directly instead of through Subimage, so a negative number is not replaced by
// the caller's image index here.
void F_DrawSpritePos(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int sub = ZRGetInt32(args, 1);
    CSprite* s = SpriteArg(args, 0);
    if (s == nullptr || RefuseKind(s, "draw_sprite_pos")) return;
    s->DrawPos(sub, 0xFFFFFFFF, ZRGetFloat(args, 2), ZRGetFloat(args, 3), ZRGetFloat(args, 4), ZRGetFloat(args, 5),
               ZRGetFloat(args, 6), ZRGetFloat(args, 7), ZRGetFloat(args, 8), ZRGetFloat(args, 9), ZRGetFloat(args, 10));
}
// The plain form fills in what the _ext form takes from the script: colour 0xFFFFFF, both scales 1
// and the current drawing alpha.
void F_DrawSpritePart(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int sub = Subimage(self, args, 1);
    CSprite* s = SpriteArg(args, 0);
    if (s == nullptr || RefuseKind(s, "draw_sprite_part")) return;
    s->DrawPart(sub, 0xFFFFFF, ZRGetFloat(args, 2), ZRGetFloat(args, 3), ZRGetFloat(args, 4), ZRGetFloat(args, 5),
                ZRGetFloat(args, 6), ZRGetFloat(args, 7), 1.0f, 1.0f, DrawGetAlpha());
}
void F_DrawSpritePartExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int sub = Subimage(self, args, 1);
    CSprite* s = SpriteArg(args, 0);
    if (s == nullptr || RefuseKind(s, "draw_sprite_part_ext")) return;
    s->DrawPart(sub, Colour(args, 10), ZRGetFloat(args, 2), ZRGetFloat(args, 3), ZRGetFloat(args, 4),
                ZRGetFloat(args, 5), ZRGetFloat(args, 6), ZRGetFloat(args, 7), ZRGetFloat(args, 8), ZRGetFloat(args, 9),
                ZRGetFloat(args, 11));
}
// Nine reals at 2 to 10 come first in the script, then four colours at 11 to 14 and the alpha at
// 15; DrawGeneral takes the colours before the reals.
void F_DrawSpriteGeneral(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int sub = Subimage(self, args, 1);
    CSprite* s = SpriteArg(args, 0);
    if (s == nullptr || RefuseKind(s, "draw_sprite_general")) return;
    s->DrawGeneral(sub, Colour(args, 11), Colour(args, 12), Colour(args, 13), Colour(args, 14), ZRGetFloat(args, 2),
                   ZRGetFloat(args, 3), ZRGetFloat(args, 4), ZRGetFloat(args, 5), ZRGetFloat(args, 6),
                   ZRGetFloat(args, 7), ZRGetFloat(args, 8), ZRGetFloat(args, 9), ZRGetFloat(args, 10),
                   ZRGetFloat(args, 15));
}
void F_DrawSpriteStretched(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int sub = Subimage(self, args, 1);
    if (CSprite* s = SpriteArg(args, 0))
        s->DrawStretched(sub, 0xFFFFFF, ZRGetFloat(args, 2), ZRGetFloat(args, 3), ZRGetFloat(args, 4),
                         ZRGetFloat(args, 5), DrawGetAlpha());
}
void F_DrawSpriteStretchedExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int sub = Subimage(self, args, 1);
    if (CSprite* s = SpriteArg(args, 0))
        s->DrawStretched(sub, Colour(args, 6), ZRGetFloat(args, 2), ZRGetFloat(args, 3), ZRGetFloat(args, 4),
                         ZRGetFloat(args, 5), ZRGetFloat(args, 7));
}
// The room's size is passed along as the area measure for the tiling, so the result follows the
// current room and is read anew on each call.
void F_DrawSpriteTiled(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int sub = Subimage(self, args, 1);
    if (CSprite* s = SpriteArg(args, 0))
        s->DrawTiled(sub, true, true, 0xFFFFFF, ZRGetFloat(args, 2), ZRGetFloat(args, 3), 1.0f, 1.0f, 0.0f, 0.0f,
                     RoomWidth(), RoomHeight(), DrawGetAlpha());
}
void F_DrawSpriteTiledExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int sub = Subimage(self, args, 1);
    if (CSprite* s = SpriteArg(args, 0))
        s->DrawTiled(sub, true, true, Colour(args, 6), ZRGetFloat(args, 2), ZRGetFloat(args, 3), ZRGetFloat(args, 4),
                     ZRGetFloat(args, 5), 0.0f, 0.0f, RoomWidth(), RoomHeight(), ZRGetFloat(args, 7));
}

// Backgrounds (newer data: the index names a sprite, drawn with frame 0) ---

struct BackArg {
    CBackground* back = nullptr;
    CSprite* sprite = nullptr;
    bool ok() const { return back != nullptr || sprite != nullptr; }
};

// Looks argument 0 up in the table that g_NewRuntime selects and shows the error itself when
// nothing is there. The number is never tried in the other table.
BackArg BackgroundArg(RValue* args) {
    const int i = ZRGetInt32(args, 0);
    BackArg a;
    if (g_NewRuntime) a.sprite = Sprite_Exists(i) ? Sprite_Data(i) : nullptr;
    else a.back = Background_Exists(i) ? Background_Data(i) : nullptr;
    if (!a.ok()) Error_Show_Action("Trying to draw non-existing background.", false);
    return a;
}

// The sprite branch passes 0 as the subimage because the background functions have no such
// argument; that is also why their remaining arguments start at 1 and not 2.
void F_DrawBackground(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BackArg a = BackgroundArg(args);
    if (!a.ok()) return;
    const float x = ZRGetFloat(args, 1), y = ZRGetFloat(args, 2);
    if (a.back) a.back->Draw(x, y);
    else a.sprite->DrawSimple(0, x, y);
}
void F_DrawBackgroundExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BackArg a = BackgroundArg(args);
    if (!a.ok()) return;
    const float x = ZRGetFloat(args, 1), y = ZRGetFloat(args, 2), sx = ZRGetFloat(args, 3), sy = ZRGetFloat(args, 4);
    const float rot = ZRGetFloat(args, 5), alpha = ZRGetFloat(args, 7);
    const uint32_t c = Colour(args, 6);
    if (a.back) a.back->DrawExt(c, x, y, sx, sy, rot, alpha);
    else a.sprite->Draw(0, c, x, y, sx, sy, rot, alpha);
}
// Shared by both part functions, which agree on arguments 1 to 6. Scales, colour and alpha come in
// as parameters because only the _ext form has them among its arguments. The caller must have
// checked a.ok().
void PartCommon(const BackArg& a, uint32_t c, RValue* args, float sx, float sy, float alpha) {
    const float l = ZRGetFloat(args, 1), t = ZRGetFloat(args, 2), w = ZRGetFloat(args, 3), h = ZRGetFloat(args, 4);
    const float x = ZRGetFloat(args, 5), y = ZRGetFloat(args, 6);
    if (a.back) a.back->DrawPart(c, l, t, w, h, x, y, sx, sy, alpha);
    else a.sprite->DrawPart(0, c, l, t, w, h, x, y, sx, sy, alpha);
}
void F_DrawBackgroundPart(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BackArg a = BackgroundArg(args);
    if (a.ok()) PartCommon(a, 0xFFFFFF, args, 1.0f, 1.0f, DrawGetAlpha());
}
// The scales at 7 and 8 come before the colour at 9 in the script, though PartCommon takes the
// colour first.
void F_DrawBackgroundPartExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BackArg a = BackgroundArg(args);
    if (a.ok()) PartCommon(a, Colour(args, 9), args, ZRGetFloat(args, 7), ZRGetFloat(args, 8), ZRGetFloat(args, 10));
}
void F_DrawBackgroundGeneral(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BackArg a = BackgroundArg(args);
    if (!a.ok()) return;
    float f[10];
    for (int i = 0; i < 10; ++i) f[i] = ZRGetFloat(args, i + 1);
    const uint32_t c1 = Colour(args, 11), c2 = Colour(args, 12), c3 = Colour(args, 13), c4 = Colour(args, 14);
    const float alpha = ZRGetFloat(args, 15);
    if (a.back) a.back->DrawGeneral(c1, c2, c3, c4, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], alpha);
    else a.sprite->DrawGeneral(0, c1, c2, c3, c4, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], alpha);
}
// Reads the four reals both stretched functions have in common; as in PartCommon, a.ok() is the
// caller's duty.
void StretchedCommon(const BackArg& a, uint32_t c, RValue* args, float alpha) {
    const float x = ZRGetFloat(args, 1), y = ZRGetFloat(args, 2), w = ZRGetFloat(args, 3), h = ZRGetFloat(args, 4);
    if (a.back) a.back->DrawStretched(c, x, y, w, h, alpha);
    else a.sprite->DrawStretched(0, c, x, y, w, h, alpha);
}
void F_DrawBackgroundStretched(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BackArg a = BackgroundArg(args);
    if (a.ok()) StretchedCommon(a, 0xFFFFFF, args, DrawGetAlpha());
}
void F_DrawBackgroundStretchedExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BackArg a = BackgroundArg(args);
    if (a.ok()) StretchedCommon(a, Colour(args, 5), args, ZRGetFloat(args, 6));
}
// Takes its numbers ready-made instead of args, since the two tiled functions share only the
// position and the plain one fixes both scales at 1.
void TiledCommon(const BackArg& a, uint32_t c, float x, float y, float sx, float sy, float alpha) {
    if (a.back) a.back->DrawTiled(true, true, c, x, y, sx, sy, 0.0f, 0.0f, RoomWidth(), RoomHeight(), alpha);
    else a.sprite->DrawTiled(0, true, true, c, x, y, sx, sy, 0.0f, 0.0f, RoomWidth(), RoomHeight(), alpha);
}
void F_DrawBackgroundTiled(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BackArg a = BackgroundArg(args);
    if (a.ok()) TiledCommon(a, 0xFFFFFF, ZRGetFloat(args, 1), ZRGetFloat(args, 2), 1.0f, 1.0f, DrawGetAlpha());
}
void F_DrawBackgroundTiledExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BackArg a = BackgroundArg(args);
    if (a.ok())
        TiledCommon(a, Colour(args, 5), ZRGetFloat(args, 1), ZRGetFloat(args, 2), ZRGetFloat(args, 3),
                    ZRGetFloat(args, 4), ZRGetFloat(args, 6));
}

// Each row gives the script name, the handler and the argument count. As the handlers do not check
// argc, the count must cover the highest index read: draw_text_ext reads up to args[4] and so
// declares 5. Both spellings of colour lead to the same handler, so a changed count must be
// changed in both rows.
const BuiltinEntry kTextEntries[] = {
    {"draw_set_font", F_DrawSetFont, 1, 0},
    {"draw_set_halign", F_DrawSetHalign, 1, 0},
    {"draw_set_valign", F_DrawSetValign, 1, 0},
    {"string_width", F_StringWidth, 1, 0},
    {"string_height", F_StringHeight, 1, 0},
    {"string_width_ext", F_StringWidthExt, 3, 0},
    {"string_height_ext", F_StringHeightExt, 3, 0},
    {"draw_text", F_DrawText, 3, 0},
    {"draw_text_ext", F_DrawTextExt, 5, 0},
    {"draw_text_transformed", F_DrawTextTransformed, 6, 1},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8, 1},
    {"draw_text_color", F_DrawTextColour, 8, 1},
    {"draw_text_colour", F_DrawTextColour, 8, 1},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11, 1},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11, 1},
    {"draw_text_ext_color", F_DrawTextExtColour, 10, 1},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10, 1},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13, 1},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13, 1},
};

// The counts include the sprite and the subimage: draw_sprite has 4, for indices 0 to 3. draw_self
// reads no arguments and works from the calling instance alone.
const BuiltinEntry kSpriteEntries[] = {
    {"draw_self", F_DrawSelf, 0, 0},
    {"draw_sprite", F_DrawSprite, 4, 0},
    {"draw_sprite_ext", F_DrawSpriteExt, 9, 1},
    {"draw_sprite_pos", F_DrawSpritePos, 11, 0},
    {"draw_sprite_part", F_DrawSpritePart, 8, 0},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12, 1},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16, 1},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6, 0},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8, 1},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4, 0},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8, 1},
};

// With no subimage argument, draw_background_tiled declares 3 where draw_sprite_tiled declares 4.
const BuiltinEntry kBackgroundEntries[] = {
    {"draw_background", F_DrawBackground, 3, 0},
    {"draw_background_ext", F_DrawBackgroundExt, 8, 1},
    {"draw_background_part", F_DrawBackgroundPart, 7, 0},
    {"draw_background_part_ext", F_DrawBackgroundPartExt, 11, 1},
    {"draw_background_general", F_DrawBackgroundGeneral, 15, 1},
    {"draw_background_stretched", F_DrawBackgroundStretched, 5, 0},
    {"draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7, 1},
    {"draw_background_tiled", F_DrawBackgroundTiled, 3, 0},
    {"draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7, 1},
};

}  // namespace

// Lets RValue_AppendText write the value into a growable buffer, then trims that buffer to the
// text's length. The caller owns the result and releases it with MM_FREE, as the text handlers
// above do.
char* ValueToNewText(const RValue* value, size_t startSize) {
    // At least one byte is needed, because base[0] is written right away; a startSize of 0
    // therefore becomes 1.
    size_t capacity = startSize < 1 ? 1 : startSize;
    char* base = static_cast<char*>(MM_ALLOC(capacity));
    base[0] = 0;
    char* cursor = base;
    // All three are passed by address because appending may move and enlarge the buffer. Use base
    // and cursor only with their values after this call.
    RValue_AppendText(&cursor, &base, &capacity, value);
    // The length is the distance the cursor has moved: a value printed as 42 gives n = 2, so 3
    // bytes are kept and the terminator goes to text[2].
    const size_t n = static_cast<size_t>(cursor - base);
    char* text = static_cast<char*>(MM_REALLOC(base, n + 1));
    text[n] = 0;
    return text;
}

void InitTextFunctions() { Function_AddTable(kTextEntries); }
void InitSpriteDrawFunctions() { Function_AddTable(kSpriteEntries); }
void InitBackgroundDrawFunctions() { Function_AddTable(kBackgroundEntries); }

void SetFontDirect(int font) { Text_SetFont(font); }
void SetHalignDirect(int value) { Text_SetHalign(value); }
void SetValignDirect(int value) { Text_SetValign(value); }

// Draws the instance with its own sprite, position, scale, angle, blend and alpha. draw_self ends
// here too, so both routes report a null instance or missing sprite alike.
void DrawSelfDirect(CInstance* instance) {
    if (instance == nullptr || !Sprite_Exists(instance->i_spriteindex)) {
        Error_Show_Action("Trying to draw non-existing sprite.", false);
        return;
    }
    // Set only around this Draw call, so DrawingInstance can tell drawing code whose sprite is
    // under way. It goes back to null, not to an earlier value, and the early return above leaves
    // it untouched.
    CurrentDrawInstance = instance;
    Sprite_Data(instance->i_spriteindex)
        ->Draw(static_cast<int>(std::floor(instance->i_imageindex)), instance->i_imageblend, instance->i_x,
               instance->i_y, instance->i_imagescalex, instance->i_imagescaley, instance->i_imageangle,
               instance->i_imagealpha);
    CurrentDrawInstance = nullptr;
}

// Unlike draw_sprite, a missing sprite is passed over without an error. A negative subimage is
// replaced by the instance's image index if there is an instance.
void DrawSpriteDirect(CInstance* instance, int sprite, int subimage, float x, float y) {
    if (subimage < 0 && instance != nullptr) subimage = static_cast<int>(instance->i_imageindex);
    if (Sprite_Exists(sprite)) Sprite_Data(sprite)->DrawSimple(subimage, x, y);
}

CInstance* DrawingInstance() { return CurrentDrawInstance; }
