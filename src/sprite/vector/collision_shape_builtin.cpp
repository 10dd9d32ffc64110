// collision_shape(sprite, shape id, x, y, angle, xscale, yscale, px, py):
// whether the point lies in a fill triangle of that shape item.
#include "sprite/vector/vector_builtins.h"

#include "sprite/sprite.h"
#include "value/abi/builtin_result.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

void F_CollisionShape(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int sprite = ZRGetInt32(args, 0);
    if (!Sprite_Exists(sprite)) {
        Error_Show_Action("Trying to draw non-existing sprite.", false);
        return;
    }
    const bool hit = Sprite_Data(sprite)->ShapeCollisionPoint(
        ZRGetInt32(args, 1), ZRGetFloat(args, 2), ZRGetFloat(args, 3), ZRGetFloat(args, 4), ZRGetFloat(args, 5),
        ZRGetFloat(args, 6), ZRGetFloat(args, 7), ZRGetFloat(args, 8));
    Result_SetNumber(result, hit ? 1.0 : 0.0, KIND_BOOL);
}
