/*
 * Calls the shader and texture built-ins by name and checks their effects on the shader manager,
 * the GL program and the texture stages. SetUp registers the functions once, then loads two
 * shaders: index 0 compiles and index 1 has a broken fragment text. The fixture captures the error
 * console, while LastError reads the latest report. TearDown deselects the shader before the
 * records are freed.
 */
#include <string>

#include "value/abi/function_registry.h"
#include "vm/registered_call.h"
#include "value/abi/runtime_error.h"
#include "graphics/shader_builtins.h"
#include "graphics/shader_test_file.h"
#include "graphics/texture_test_fixture.h"
#include "value/rvalue.h"
#include "value/rvalue_array.h"
#include "support/values.h"

namespace {

using test_support::Real;
using test_support::Str;

// Calls a registered built-in by name.
using registered_call::Call;



// Builds an array of n reals counting up from first: Array(3, 1) holds 1, 2, 3. With n 0 it has no
// elements, as the empty-array check needs.
RValue Array(int n, double first)
{
    RValue a{};
    a.kind = KIND_ARRAY;
    a.pArray = Array_Create(&a);
    for (int i = 0; i < n; ++i) {
        RValue* e = Array_ElementForWrite(&a, i);
        e->kind = KIND_REAL;
        e->val = first + i;
    }
    return a;
}

}  // namespace

class ShaderBuiltinsTest : public TextureDeviceTest {
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        static bool registered = false;
        // The static flag outlives each fixture object, so the functions are registered for the
        // first test only.
        if (!registered) InitShaderFunctions();
        registered = true;
        savedNoErrors = g_SwitchNoErrors;
        g_SwitchNoErrors = true;
        ShaderFile f;
        uint32_t vs = f.Text(kVertex), fs = f.Text(kFragment), bad = f.Text(kBrokenFragment);
        f.Chunk({f.Entry("sh_tint", vs, fs, {}), f.Entry("sh_bad", vs, bad, {})});
        // The bytes are kept in a member so that they outlast the loaded shaders, which TearDown
        // frees.
        file = f.Bytes();
        DeviceConsoleCapture quiet;
        Shader_LoadChunk(file.data() + f.ChunkOffset(), f.ChunkSize(), file.data(), file.size());
    }
    void TearDown() override
    {
        // Selecting nothing and applying it comes first, so that no freed record is still current.
        Shader_Request(nullptr);
        Shader_Apply();
        Shader_FreeAll();
        g_SwitchNoErrors = savedNoErrors;
        TextureDeviceTest::TearDown();
    }
    static std::string LastError() { return Error_GetLastText(); }
    std::vector<uint8_t> file;
    bool savedNoErrors = false;
    DeviceConsoleCapture quietErrors;
    // The error reports go to the error console.
    struct ErrorCapture {
        // The constructor body runs once capture exists, and the destructor body runs before
        // capture is destroyed, so the console pointer stays valid throughout.
        ErrorCapture() : saved(ErrorConsole.obj) { ErrorConsole.obj = &capture; }
        ~ErrorCapture() { ErrorConsole.obj = saved; }
        tagIConsole* saved;
        TErrStreamConsole capture;
    } errors;
};

TEST_F(ShaderBuiltinsTest, RegisteredWithTheirArgumentCounts)
{
    // -1 marks the two setters that take a varying number of values.
    struct Case {
        const char* name;
        int argc;
    } cases[] = {{"shader_set", 1},          {"shader_get_name", 1},
                 {"shader_reset", 1},        {"shader_current", 0},
                 {"shader_get_uniform", 2},  {"shader_get_sampler_index", 2},
                 {"shader_set_uniform_i", -1}, {"shader_set_uniform_i_array", 2},
                 {"shader_set_uniform_f", -1}, {"shader_set_uniform_f_array", 2},
                 {"shader_set_uniform_matrix", 1}, {"shader_set_uniform_matrix_array", 2},
                 {"shader_is_compiled", 1},  {"shaders_are_supported", 0},
                 {"texture_set_stage", 2},   {"texture_get_texel_width", 1},
                 {"texture_get_texel_height", 1}};
    for (const Case& c : cases) {
        int id = -1;
        ASSERT_TRUE(Function_Find(c.name, &id)) << c.name;
        EXPECT_EQ(Function_GetArgCount(id), c.argc) << c.name;
    }
}

TEST_F(ShaderBuiltinsTest, SelectionAndQueries)
{
    EXPECT_EQ(Call("shader_current", {}).val, -1.0);
    Call("shader_set", {Real(0)});
    EXPECT_EQ(Call("shader_current", {}).val, 0.0);
    EXPECT_EQ(Shader_GetCurrent(), Shader_Get(0));
    EXPECT_EQ(Call("shader_is_compiled", {Real(0)}).val, 1.0);
    EXPECT_EQ(Call("shader_is_compiled", {Real(1)}).val, 0.0);
    RValue name = Call("shader_get_name", {Real(1)});
    EXPECT_STREQ(RValue_StringText(name), "sh_bad");
    // The returned name is a string value that the caller has to free.
    RValue_Free(&name);
    EXPECT_GE(Call("shader_get_uniform", {Real(0), Str("u_Tint")}).val, 0.0);
    EXPECT_EQ(Call("shader_get_sampler_index", {Real(0), Str("u_Second")}).val, 1.0);

    // An illegal handle reports and changes nothing.
    Call("shader_set", {Real(7)});
    EXPECT_NE(LastError().find("Illegal shader handle"), std::string::npos);
    EXPECT_EQ(Shader_GetCurrent(), Shader_Get(0));
    EXPECT_EQ(Call("shader_get_uniform", {Real(9), Str("u_Tint")}).val, -1.0);
    EXPECT_EQ(Call("shader_is_compiled", {Real(-3)}).val, 0.0);

    // In caught mode a bad handle raises g_CodeErrorFlag. The flag is cleared first, so an earlier
    // error cannot satisfy the check, and the previous mode is put back afterwards.
    bool caught = Error_SetCaughtMode(true);
    g_CodeErrorFlag = false;
    Call("shader_get_name", {Real(12)});
    EXPECT_TRUE(g_CodeErrorFlag);
    Error_SetCaughtMode(caught);

    Call("shader_reset", {Real(0)});
    EXPECT_EQ(Shader_GetCurrent(), nullptr);
    // A shader that failed to compile can still be selected and is reported as current; only the
    // applied program shows the difference.
    Call("shader_set", {Real(1)});
    EXPECT_EQ(Shader_GetCurrent(), Shader_Get(1));
    EXPECT_EQ(ShaderProgram_GetApplied(), -1) << "a failed shader draws with the generated programs";
    Call("shader_set", {Real(-1)});
    EXPECT_EQ(Shader_GetCurrent(), nullptr);
}

TEST_F(ShaderBuiltinsTest, UniformBuiltinsCheckTheirArrays)
{
    Call("shader_set", {Real(0)});
    SShader* s = Shader_Get(0);
    const SShaderProgram* p = ShaderProgram_Get(s->program);
    // The plain name finds the whole array, while GL is asked for the location of each element, so
    // the test can see which matrices were written.
    double bones = Call("shader_get_uniform", {Real(0), Str("u_Bones")}).val;
    ASSERT_GE(bones, 0.0);
    GLint loc0 = glGetUniformLocation(static_cast<GLuint>(p->program), "u_Bones[0]");
    GLint loc1 = glGetUniformLocation(static_cast<GLuint>(p->program), "u_Bones[1]");
    float v[16] = {};

    // One value short of a 4 x 4 matrix: the call is refused, not padded.
    Call("shader_set_uniform_matrix_array", {Real(bones), Array(15, 1)});
    EXPECT_NE(LastError().find("Illegal array count"), std::string::npos);
    // This report differs from the ones before and after it, so text left by the previous call
    // cannot pass for a new error.
    Call("shader_set_uniform_matrix_array", {Real(bones), Real(3)});
    EXPECT_NE(LastError().find("Illegal argument type"), std::string::npos);
    Call("shader_set_uniform_f_array", {Real(bones), Array(0, 0)});
    EXPECT_NE(LastError().find("Illegal array count"), std::string::npos);

    Call("shader_set_uniform_matrix_array", {Real(bones), Array(20, 1)});
    glGetUniformfv(static_cast<GLuint>(p->program), loc0, v);
    EXPECT_FLOAT_EQ(v[15], 16.0f);
    glGetUniformfv(static_cast<GLuint>(p->program), loc1, v);
    EXPECT_FLOAT_EQ(v[0], 0.0f) << "20 values are one matrix";

    double scale = Call("shader_get_uniform", {Real(0), Str("u_Scale")}).val;
    // u_Scale holds one component, so the 8 is dropped.
    Call("shader_set_uniform_f", {Real(scale), Real(0.5), Real(8)});
    glGetUniformfv(static_cast<GLuint>(p->program), glGetUniformLocation(static_cast<GLuint>(p->program), "u_Scale"),
                   v);
    EXPECT_FLOAT_EQ(v[0], 0.5f);

    // The world matrix goes to a matrix uniform as one matrix.
    TransformSetTranslation(3, 4, 5);
    // GL stores matrices by column, so the translation 3, 4, 5 sits in elements 12 to 14.
    Call("shader_set_uniform_matrix", {Real(bones)});
    glGetUniformfv(static_cast<GLuint>(p->program), loc0, v);
    EXPECT_FLOAT_EQ(v[12], 3.0f);
    EXPECT_FLOAT_EQ(v[14], 5.0f);
    TransformSetIdentity();
}

TEST_F(ShaderBuiltinsTest, TextureStagesAndTexelSizesTakeHandles)
{
    int id = PatternTexture(16, 8);
    ZRTPageEntry entry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, static_cast<int16_t>(id)};
    // Built-ins receive the entry's address as a real, which is exact for addresses below 2^53.
    auto handle = static_cast<double>(reinterpret_cast<intptr_t>(&entry));
    EXPECT_DOUBLE_EQ(Call("texture_get_texel_width", {Real(-1)}).val, 1.0);
    EXPECT_DOUBLE_EQ(Call("texture_get_texel_width", {Real(id)}).val, 1.0 / 16);
    EXPECT_DOUBLE_EQ(Call("texture_get_texel_height", {Real(id)}).val, 1.0 / 8);
    // An unknown value is no page entry until its owner registers it.
    EXPECT_DOUBLE_EQ(Call("texture_get_texel_height", {Real(handle)}).val, 1.0);
    TexturePageEntries_Register(&entry, 1);
    // The texel size comes from the whole page, 8 high, and not from the entry's 4 x 4 area.
    EXPECT_DOUBLE_EQ(Call("texture_get_texel_height", {Real(handle)}).val, 1.0 / 8);

    Call("texture_set_stage", {Real(3), Real(handle)});
    EXPECT_EQ(GR_Texture_GetStage(3), TextureGetGL(id));
    Call("texture_set_stage", {Real(3), Real(-1)});
    EXPECT_EQ(GR_Texture_GetStage(3), nullptr);
    Call("texture_set_stage", {Real(3), Real(id)});
    EXPECT_EQ(GR_Texture_GetStage(3), TextureGetGL(id));
    Call("texture_set_stage", {Real(3), Real(123456789.0)});
    EXPECT_EQ(GR_Texture_GetStage(3), nullptr) << "an unknown value binds the default texture";
    // An entry on a freed page changes nothing.
    Call("texture_set_stage", {Real(3), Real(id)});
    TextureFree(id);
    // The entry is still registered although its page is gone, so the lookup meets an entry
    // without a texture.
    Call("texture_set_stage", {Real(3), Real(handle)});
    EXPECT_DOUBLE_EQ(Call("texture_get_texel_width", {Real(id)}).val, 1.0);
    // Stage 12 lies beyond the eight stages used elsewhere; the call only has to return.
    Call("texture_set_stage", {Real(12), Real(-1)});
    // entry is a local, so the registry must forget its address before the test returns.
    TexturePageEntries_Clear();
}
