// The shader_* built-ins with texture_set_stage and the texel-size queries.
#pragma once

void InitShaderFunctions();
// The back end of shader_set, also used by compiled game code.
void Shader_SetByIndex(int index);
