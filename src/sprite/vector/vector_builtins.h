// The vector sprite shape built-ins (collision_shape, draw_shape,
// draw_shape_string), registered with the graphics group.
#pragma once

class CInstance;
struct RValue;

void F_CollisionShape(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
