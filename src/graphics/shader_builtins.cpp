/*
 * Implements the script functions for selecting shaders, setting their uniforms and binding
 * textures to stages, and registers them by name. Each handler converts its script arguments,
 * reports bad handles or arrays as errors, and leaves the real work to the shader manager and
 * texture modules. Selecting a shader only requests it; ApplyIfPending then makes the change take
 * effect. The uniform setters flush the vertex batch first, then apply a pending shader, and only
 * then write, so queued vertices are drawn with the old values and the new ones reach the
 * requested shader.
 */
#include "graphics/shader_builtins.h"

#include <cstdint>
#include <vector>

#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/shader_manager.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/gl/vertex_batch.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// The old content is freed before the fields are overwritten, because a result that held a string
// or array would otherwise leak it.
void SetReal(RValue& result, double v)
{
    RValue_Free(&result);
    result.kind = KIND_REAL;
    result.flags = 0;
    result.val = v;
}

// Called right after a request and again by the uniform setters, in case a change requested
// elsewhere is still waiting.
void ApplyIfPending()
{
    if (Shader_ChangePending()) Shader_Apply();
}

// The shader named by argument 0, or null after reporting an illegal handle.
SShader* ShaderArg(RValue* args)
{
    SShader* s = Shader_Get(ZRGetInt32(args, 0));
    if (s == nullptr) Error_Show_Action("Illegal shader handle", false);
    return s;
}

// The elements of a one-dimensional array argument; false after reporting
// when the argument is no array or has no elements.
bool ArrayArg(RValue* args, int index, RValue** values, int* count)
{
    // Only row 0 is used, and the outputs are written only on success. The pointer handed out
    // refers to the array's own elements, not to a copy.
    RValue& v = args[index];
    if (RValue_Kind(v) != KIND_ARRAY) {
        Error_Show_Action("Illegal argument type", false);
        return false;
    }
    RValueArray* a = v.pArray;
    if (a == nullptr || a->rowCount < 1 || a->rows[0].length < 1) {
        Error_Show_Action("Illegal array count", false);
        return false;
    }
    *values = a->rows[0].values;
    *count = a->rows[0].length;
    return true;
}

void F_ShaderSet(RValue&, CInstance*, CInstance*, int, RValue* args) { Shader_SetByIndex(ZRGetInt32(args, 0)); }

// With an unknown index the error is raised and result is not written.
void F_ShaderGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int index = ZRGetInt32(args, 0);
    SShader* s = Shader_Get(index);
    if (s == nullptr) {
        RuntimeError("Illegal shader index %d", index);
        return;
    }
    RValue_SetString(&result, s->name);
}

void F_ShaderReset(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Vertices already queued belong to the shader that is about to be dropped, so they are drawn
    // first.
    GR_FlushBatch();
    Shader_Request(nullptr);
    ApplyIfPending();
}

// Reports the requested shader, which may not have been applied yet, or -1 when none is requested.
void F_ShaderCurrent(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SShader* s = Shader_GetRequested();
    SetReal(result, s != nullptr ? s->index : -1);
}

void F_ShaderGetUniform(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SShader* s = ShaderArg(args);
    // After an illegal handle the script gets -1 and the name argument isn't read.
    SetReal(result, s != nullptr ? Shader_GetUniform(s, ZRGetString(args, 1)) : -1);
}

void F_ShaderGetSamplerIndex(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SShader* s = ShaderArg(args);
    SetReal(result, s != nullptr ? Shader_GetSamplerIndex(s, ZRGetString(args, 1)) : -1);
}

// Takes the uniform handle followed by the values. At most four are read, and those not given stay
// 0.
void F_ShaderSetUniformI(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    GR_FlushBatch();
    ApplyIfPending();
    double v[4] = {0, 0, 0, 0};
    for (int i = 1; i < argc && i <= 4; ++i) v[i - 1] = ZRGetReal(args, i);
    // The count excludes the handle: a handle followed by 5 and 7 passes count 2 with the values
    // 5, 7, 0, 0.
    Shader_SetUniformI(ZRGetInt32(args, 0), argc - 1, v[0], v[1], v[2], v[3]);
}

// Works like the integer setter, but converts the arguments to float.
void F_ShaderSetUniformF(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    GR_FlushBatch();
    ApplyIfPending();
    float v[4] = {0, 0, 0, 0};
    for (int i = 1; i < argc && i <= 4; ++i) v[i - 1] = ZRGetFloat(args, i);
    Shader_SetUniformF(ZRGetInt32(args, 0), argc - 1, v[0], v[1], v[2], v[3]);
}

void F_ShaderSetUniformIArray(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    RValue* values = nullptr;
    int n = 0;
    // Checked before the flush, so a bad array neither breaks up the batch nor applies a pending
    // shader.
    if (!ArrayArg(args, 1, &values, &n)) return;
    GR_FlushBatch();
    ApplyIfPending();
    std::vector<int32_t> ints(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) ints[i] = RValue_ToInt32(&values[i]);
    Shader_SetUniformIArray(ZRGetInt32(args, 0), n, ints.data());
}

void F_ShaderSetUniformFArray(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    RValue* values = nullptr;
    int n = 0;
    if (!ArrayArg(args, 1, &values, &n)) return;
    GR_FlushBatch();
    ApplyIfPending();
    std::vector<float> floats(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) floats[i] = static_cast<float>(RValue_ToReal(&values[i]));
    Shader_SetUniformFArray(ZRGetInt32(args, 0), n, floats.data());
}

// The script passes no matrix: the world matrix current at the time of the call is what gets
// written. Later changes to it need another call.
void F_ShaderSetUniformMatrix(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_FlushBatch();
    ApplyIfPending();
    float world[16];
    GetMatrix(MATRIX_WORLD, world);
    Shader_SetUniformMatrix(ZRGetInt32(args, 0), 1, world);
}

void F_ShaderSetUniformMatrixArray(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    RValue* values = nullptr;
    int n = 0;
    if (!ArrayArg(args, 1, &values, &n)) return;
    // Fewer than 16 elements don't make a single matrix.
    if (n < 16) {
        Error_Show_Action("Illegal array count", false);
        return;
    }
    GR_FlushBatch();
    ApplyIfPending();
    // Elements beyond the last whole matrix are ignored: 40 elements give 2 matrices from the
    // first 32.
    int m = n / 16;
    std::vector<float> floats(static_cast<size_t>(m) * 16);
    for (size_t i = 0; i < floats.size(); ++i) floats[i] = static_cast<float>(RValue_ToReal(&values[i]));
    Shader_SetUniformMatrix(ZRGetInt32(args, 0), m, floats.data());
}

// A shader counts as compiled when it has no error text. An illegal handle is reported and also
// gives 0.
void F_ShaderIsCompiled(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SShader* s = ShaderArg(args);
    SetReal(result, s != nullptr && s->errorText == nullptr ? 1.0 : 0.0);
}

void F_ShadersAreSupported(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, GR_ShadersSupported() ? 1.0 : 0.0);
}

// The texture record a handle names for the texel queries and stage binding;
// null for -1, a freed id, an unknown value or an entry on a freed page.
GLTexture* HandleTexture(intptr_t handle) { return TextureGetGL(TextureHandleToId(handle)); }

// Accepts two forms of handle. A number within the texture table is an id, and other values except
// -1 are looked up as page entries, whose page is then bound. Whatever matches neither, including
// -1, clears the stage.
void F_TextureSetStage(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int stage = ZRGetInt32(args, 0);
    intptr_t handle = ZRGetPointerOrInt(args, 1);
    // Queued vertices must be drawn before the stage changes under them.
    GR_FlushBatch();
    if (handle >= 0 && handle < TextureTableCount()) {
        GR_Texture_Set(stage, TextureGetGL(static_cast<int>(handle)));
        return;
    }
    if (handle != -1) {
        const ZRTPageEntry* e = TextureHandleToPageEntry(handle);
        if (e != nullptr) {
            // An entry whose page is gone changes nothing.
            if (TextureValid(e->texture)) GR_Texture_Set(stage, TextureGetGL(e->texture));
            return;
        }
    }
    GR_Texture_Set(stage, nullptr);
}

void F_TextureGetTexelWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GLTexture* t = HandleTexture(ZRGetPointerOrInt(args, 0));
    // A page 256 wide gives 0.00390625. The size is that of the whole page, even when the handle
    // names an entry on it. Without a texture the answer is 1, which also avoids dividing by zero.
    SetReal(result, t != nullptr && t->width > 0 ? 1.0 / t->width : 1.0);
}

void F_TextureGetTexelHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GLTexture* t = HandleTexture(ZRGetPointerOrInt(args, 0));
    SetReal(result, t != nullptr && t->height > 0 ? 1.0 / t->height : 1.0);
}

}  // namespace

// An index of -1 requests no shader. Any other index that isn't found is reported and leaves the
// earlier request in place.
void Shader_SetByIndex(int index)
{
    SShader* s = nullptr;
    if (index != -1) {
        s = Shader_Get(index);
        if (s == nullptr) {
            Error_Show_Action("Illegal shader handle", false);
            return;
        }
    }
    Shader_Request(s);
    ApplyIfPending();
}

// The order fixes the built-ins' ids.
const BuiltinEntry kShaderFunctions[] = {
    {"shader_set", F_ShaderSet, 1, 0},
    {"shader_get_name", F_ShaderGetName, 1, 0},
    {"shader_reset", F_ShaderReset, 1, 0},
    {"shader_current", F_ShaderCurrent, 0, 0},
    {"shader_get_uniform", F_ShaderGetUniform, 2, 0},
    {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2, 0},
    {"shader_set_uniform_i", F_ShaderSetUniformI, -1, 0},
    {"shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2, 0},
    {"shader_set_uniform_f", F_ShaderSetUniformF, -1, 0},
    {"shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2, 0},
    {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1, 0},
    {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2, 0},
    {"shader_is_compiled", F_ShaderIsCompiled, 1, 0},
    {"shaders_are_supported", F_ShadersAreSupported, 0, 0},
    {"texture_set_stage", F_TextureSetStage, 2, 0},
    {"texture_get_texel_width", F_TextureGetTexelWidth, 1, 0},
    {"texture_get_texel_height", F_TextureGetTexelHeight, 1, 0},
};

// The two setters listed with -1 look at argc themselves. The other handlers ignore it and read no
// argument beyond the count in their entry, so a handler that starts reading another one needs its
// count raised too.
void InitShaderFunctions()
{
    Function_AddTable(kShaderFunctions);
}
