/*
 * Draws vector shapes and shape strings for scripts. Each built-in first turns argument 0 into a
 * sprite and stops if there is none, then unpacks the other arguments by position and hands them
 * to the sprite's own draw method.
 */
#include "sprite/builtins/vector_shape_builtins.h"

#include <cstdint>

#include "sprite/sprite.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// The sprite named by argument 0, or null after the run-time error.
CSprite* ShapeSprite(RValue* args) {
    const int index = ZRGetInt32(args, 0);
    // Tested before Sprite_Data, so only an index known to exist is looked up.
    if (!Sprite_Exists(index)) {
        Error_Show_Action("Trying to draw non-existing sprite.", false);
        return nullptr;
    }
    return Sprite_Data(index);
}

}  // namespace

void F_DrawShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CSprite* sprite = ShapeSprite(args);
    // The error has already been shown, so leaving quietly is enough.
    if (sprite == nullptr) return;
    const int shapeId = ZRGetInt32(args, 1);
    const int depth = ZRGetInt32(args, 2);
    const int clipDepth = ZRGetInt32(args, 3);
    const float x = ZRGetFloat(args, 4), y = ZRGetFloat(args, 5);
    const float scaleX = ZRGetFloat(args, 6), scaleY = ZRGetFloat(args, 7), angle = ZRGetFloat(args, 8);
    const auto colour = static_cast<uint32_t>(ZRGetInt32(args, 9));
    const auto colour2 = static_cast<uint32_t>(ZRGetInt32(args, 10));
    const float alpha = ZRGetFloat(args, 11);
    sprite->DrawShape(shapeId, depth, clipDepth, x, y, scaleX, scaleY, angle, colour, colour2, alpha);
}

void F_DrawShapeString(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CSprite* sprite = ShapeSprite(args);
    if (sprite == nullptr) return;
    float reals[5];
    // Arguments 3 to 7 are the five reals; the two colours follow at 8 and 9.
    for (int i = 0; i < 5; ++i) reals[i] = ZRGetFloat(args, 3 + i);
    sprite->DrawShapeString(ZRGetInt32(args, 1), ZRGetString(args, 2), reals[0], reals[1], reals[2], reals[3],
                            reals[4], static_cast<uint32_t>(ZRGetInt32(args, 8)),
                            static_cast<uint32_t>(ZRGetInt32(args, 9)));
}
