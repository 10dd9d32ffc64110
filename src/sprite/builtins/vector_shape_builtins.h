// The vector sprite shape built-ins that draw: draw_shape and
// draw_shape_string (collision_shape lives with the vector data).
#pragma once

struct RValue;
class CInstance;

// draw_shape(sprite, shape id, depth, clip depth, x, y, xscale, yscale, angle,
// colour, second colour, alpha).
void F_DrawShape(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// draw_shape_string(sprite, shape id, string, five reals, two ints): checks the sprite only.
void F_DrawShapeString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
