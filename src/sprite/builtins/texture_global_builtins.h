// The texture and shader built-ins of the graphics group that belong to no
// drawing family: the global texture scale, the texture coordinates of a
// texture handle and the corner ids of textured vertices.
#pragma once

struct RValue;
class CInstance;

// texture_global_scale(scale): scale must be a positive power of two.
void F_TextureGlobalScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// texture_get_uvs(texture): eight reals for a page entry, the whole texture
// otherwise.
void F_TextureGetUVs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// shader_enable_corner_id(enable).
void F_ShaderEnableCornerId(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
