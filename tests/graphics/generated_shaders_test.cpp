/*
 * Checks the shader programs that are generated for each vertex format and state, and how values
 * reach them. The source tests need no device and look at the assembled text. The device tests set
 * states or lights, call GR_FlushBatch so that these are applied, then call GR_SelectProgram,
 * which picks the program, uploads its uniforms and enables its attributes. Uniforms are then read
 * back from OpenGL itself. Tests that request a game shader hand the choice back with
 * ShaderProgram_Request(-1).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "gl_test_fixture.h"
#include "graphics/gl/generated_shaders.h"
#include "graphics/gl/gl_api.h"

namespace {

// Takes over a buffer from GR_GeneratedProgramSources: copies the text, then frees it, so the
// caller's pointer must not be used again. Null gives an empty string.
std::string Text(char* t)
{
    std::string s = t != nullptr ? t : "";
    MM_FREE(t);
    return s;
}

// Render states are 32-bit words, so the float's bit pattern is stored; a plain conversion would
// turn 150.0f into the integer 150.
void SetFloatState(int id, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    GPUSetState(&g_GPUState, id, bits);
}

// Reads one component of a uniform from the linked program. The buffer has room for a 4x4 matrix,
// so component may be 0 to 15. A name without a location leaves the zeros in place and reads as 0.
float Uniform(const SShaderProgram* p, const char* name, int component = 0)
{
    GLint loc = glGetUniformLocation(static_cast<GLuint>(p->program), name);
    float v[16] = {};
    if (loc != -1) glGetUniformfv(static_cast<GLuint>(p->program), loc, v);
    return v[component];
}

}  // namespace

TEST(GeneratedShaderSources, AreAssembledFromPrefixDefinesHeaderAndBody)
{
    std::string vs, fs;
    char *v = nullptr, *f = nullptr;
    // The index is a set of bits, 1 for fog and 2 for the alpha test, so 3 asks for both defines.
    GR_GeneratedProgramSources(GR_SET_UNTEXTURED, 3, &v, &f);
    vs = Text(v);
    fs = Text(f);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "starts with". This pins the order of the defines too.
    EXPECT_EQ(vs.rfind("#version 120\n#define LOWPREC \n#define USE_FOG\n#define USE_ALPHATEST\n#define MATRIX_VIEW", 0),
              0u);
    EXPECT_NE(vs.find("#define MAX_VS_LIGHTS\t8\n"), std::string::npos);
    EXPECT_NE(vs.find("v_vColour = in_Colour;"), std::string::npos);
    EXPECT_EQ(vs.find("in_TextureCoord"), std::string::npos);
    EXPECT_EQ(fs.rfind("#version 120\n#define LOWPREC \n#define USE_FOG\n#define USE_ALPHATEST\nuniform sampler2D", 0),
              0u);
    EXPECT_EQ(fs.find("texture2D"), std::string::npos);

    // Index 0 has neither bit set, so both defines must be absent while the texture lookup
    // appears.
    GR_GeneratedProgramSources(GR_SET_TEXTURED, 0, &v, &f);
    vs = Text(v);
    fs = Text(f);
    EXPECT_EQ(vs.find("#define USE_FOG"), std::string::npos);
    EXPECT_EQ(vs.find("#define USE_ALPHATEST"), std::string::npos);
    EXPECT_NE(fs.find("texture2D( qn_BaseTexture, v_vTexcoord )"), std::string::npos);

    // In the lit set the light class is added in steps of 4: 1 + 4 * 2 = 9 means fog on, alpha
    // test off and class 2, which is written as MAX_VS_LIGHTS 4.
    GR_GeneratedProgramSources(GR_SET_NORMAL_LIT, 1 + 4 * 2, &v, &f);
    vs = Text(v);
    fs = Text(f);
    EXPECT_EQ(vs.rfind("#version 120\n#define LOWPREC \n#define USE_FOG\n#define MAX_VS_LIGHTS 4\n", 0), 0u);
    EXPECT_EQ(fs.rfind("#version 120\n#define LOWPREC \n#define USE_FOG\n#define MAX_VS_LIGHTS 4\n", 0), 0u);
    EXPECT_NE(vs.find("DoLighting(in_Colour, objectspacepos, in_Normal)"), std::string::npos);

    // The lit set has the indices 0 to 15. Both pointers still hold the addresses freed above, so
    // finding null shows that the refused call writes its outputs.
    GR_GeneratedProgramSources(GR_SET_NORMAL_LIT, 16, &v, &f);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(f, nullptr);
}

TEST(GeneratedShaderSources, UsageBitsAndLightClasses)
{
    // Each larger format adds one usage bit: 3, 7, 15. A format that is not known has no bits,
    // which later makes GR_SelectProgram return null.
    EXPECT_EQ(GR_FormatUsageBits(16), 3u);
    EXPECT_EQ(GR_FormatUsageBits(24), 7u);
    EXPECT_EQ(GR_FormatUsageBits(36), 15u);
    EXPECT_EQ(GR_FormatUsageBits(0x1000009), 0u);
    // Indexed by the number of lights. Class c has room for 1 << c lights, and the smallest that
    // fits is taken: 3 lights need class 2 (room for 4) and 5 need class 3 (room for 8). No lights
    // share class 0 with one light.
    const int classes[] = {0, 0, 1, 2, 2, 3, 3, 3, 3};
    for (int n = 0; n <= 8; ++n) EXPECT_EQ(GR_LightClass(n), classes[n]) << n;
}

using GeneratedShaders = GLDeviceTest;

TEST_F(GeneratedShaders, AllTwentyEightProgramsAreBuiltAtDeviceStart)
{
    std::set<int> ids;
    // Fog and alpha test give 2 * 2 = 4 programs a set, and the lit set multiplies that by 4 light
    // classes: 4 + 4 + 16 + 4 = 28. Collecting the ids in a std::set drops repeats, so a size of
    // 28 also proves them distinct.
    const int sizes[GR_SET_COUNT] = {4, 4, 16, 4};
    for (int set = 0; set < GR_SET_COUNT; ++set)
        for (int i = 0; i < sizes[set]; ++i) {
            int id = GR_GeneratedProgramId(set, i);
            ASSERT_NE(ShaderProgram_Get(id), nullptr) << set << "/" << i;
            ids.insert(id);
        }
    EXPECT_EQ(ids.size(), 28u);
    // Building again keeps the built sets.
    int count = ShaderProgram_Count();
    BuildGeneratedPrograms();
    EXPECT_EQ(ShaderProgram_Count(), count);
    // 15 = 1 + 2 + 4 * 3, the lit program with fog, alpha test and the largest light class, so it
    // must have the uniforms of each feature.
    const SShaderProgram* p = ShaderProgram_Get(GR_GeneratedProgramId(GR_SET_NORMAL_LIT, 15));
    EXPECT_NE(p->normalLocation, -1);
    EXPECT_NE(p->uniformLocations[SU_LIGHT_DIR], -1);
    EXPECT_NE(p->uniformLocations[SU_ALPHAREFVALUE], -1);
    EXPECT_EQ(p->samplerCount, 1);
}

TEST_F(GeneratedShaders, TheProgramFollowsFormatAndAppliedState)
{
    // The index is fog + 2 * alpha, plus 4 * light class in the lit set: two lights with fog and
    // alpha test give 1 + 2 + 4 * 1 = 7, three with alpha test alone 2 + 4 * 2 = 10. The lighting
    // state matters only for format 36; the other two formats ignore it and the lights.
    const struct {
        int format;
        bool fog, alpha, lighting;
        int lights;
        int set, index;
    } cases[] = {
        {16, false, false, false, 0, GR_SET_UNTEXTURED, 0}, {16, true, true, true, 3, GR_SET_UNTEXTURED, 3},
        {24, false, true, false, 0, GR_SET_TEXTURED, 2},    {24, true, false, true, 2, GR_SET_TEXTURED, 1},
        {36, true, false, false, 1, GR_SET_NORMAL_UNLIT, 1}, {36, false, false, true, 0, GR_SET_NORMAL_LIT, 0},
        {36, true, true, true, 2, GR_SET_NORMAL_LIT, 7},    {36, false, true, true, 3, GR_SET_NORMAL_LIT, 10},
        {36, false, false, true, 8, GR_SET_NORMAL_LIT, 12},
    };
    for (const auto& c : cases) {
        // Lights outlive a case, so they are cleared first; leftovers would raise the light class.
        GR_ResetLights();
        for (int i = 0; i < c.lights; ++i) {
            DefinePointLight(i, 0xFFFFFF, 0, 0, 0, 10);
            EnableLight(i, true);
        }
        GPUSetState(&g_GPUState, 13, c.fog ? 1u : 0u);
        GPUSetState(&g_GPUState, 5, c.alpha ? 1u : 0u);
        GPUSetState(&g_GPUState, 21, c.lighting ? 1u : 0u);
        // The choice follows the applied states, and the flush is what applies those set above.
        GR_FlushBatch();
        SShaderProgram* p = GR_SelectProgram(c.format);
        EXPECT_EQ(p, ShaderProgram_Get(GR_GeneratedProgramId(c.set, c.index)))
            << "format " << c.format << " fog " << c.fog << " alpha " << c.alpha << " lights " << c.lights;
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(current, p->program);
        // Selecting a program enabled its attribute arrays; they are switched off before the next
        // case selects another.
        GR_DisableAttribs();
    }
    EXPECT_EQ(GR_SelectProgram(0x1000009), nullptr);
}

TEST_F(GeneratedShaders, AttributesEnabledByUsage)
{
    const struct {
        int format;
        int count;
    } cases[] = {{16, 2}, {24, 3}, {36, 3}};  // the unlit program has no in_Normal
    for (auto c : cases) {
        SShaderProgram* p = GR_SelectProgram(c.format);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(GR_EnabledAttribCount(), c.count) << c.format;
        // The device's own list starts with the position. OpenGL is asked as well, so the list and
        // the real state are shown to agree both before and after disabling.
        EXPECT_EQ(GR_EnabledAttrib(0), p->positionLocation);
        GLint enabled = 0;
        glGetVertexAttribiv(static_cast<GLuint>(p->positionLocation), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(enabled, 1);
        GR_DisableAttribs();
        glGetVertexAttribiv(static_cast<GLuint>(p->positionLocation), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(enabled, 0);
        EXPECT_EQ(GR_EnabledAttribCount(), 0);
    }
}

TEST_F(GeneratedShaders, LightListsArePaddedToTheProgramsLightCount)
{
    // The kinds are mixed over the slots, with slot 4 unused, to show that each kind is packed
    // into its own list in slot order: directional 0, 3 and point 1, 2, 5.
    DefineDirectionalLight(0, 0x0000FF, 1, 0, 0);
    DefineDirectionalLight(3, 0x00FF00, 0, 0, 1);
    DefinePointLight(1, 0xFF0000, 5, 6, 7, 50);
    DefinePointLight(2, 0xFFFFFF, 1, 2, 3, 0);
    DefinePointLight(5, 0x808080, 9, 9, 9, 1);
    for (int slot : {0, 1, 2, 3, 5}) EnableLight(slot, true);
    SetAmbientLight(0x202020);
    GPUSetState(&g_GPUState, 21, 1);
    GR_FlushBatch();
    SShaderProgram* p = GR_SelectProgram(36);
    // Five lights in total would need class 3, index 12. Counted by kind there are two and three,
    // so class 2 is enough: 4 * 2 = 8, with neither fog nor alpha test.
    ASSERT_EQ(p, ShaderProgram_Get(GR_GeneratedProgramId(GR_SET_NORMAL_LIT, 8)));
    // Each byte of 0x202020 is 32, and 32 / 255 is about 0.1255. The fourth component is 1
    // although the colour has no alpha.
    EXPECT_NEAR(Uniform(p, "u_LightEnv.ambientcol", 0), 32 * 0.003921569f, 1e-6f);
    EXPECT_EQ(Uniform(p, "u_LightEnv.ambientcol", 3), 1.0f);
    // Directional: slots 0 and 3, then two fillers.
    EXPECT_EQ(Uniform(p, "u_LightEnv.m_dirLights_dir[0]", 0), 1.0f);
    // A defined directional light carries 1000000 in its fourth component, where a filler has 1.
    EXPECT_EQ(Uniform(p, "u_LightEnv.m_dirLights_dir[0]", 3), 1000000.0f);
    EXPECT_EQ(Uniform(p, "u_LightEnv.m_dirLights_dir[1]", 2), 1.0f);
    EXPECT_NEAR(Uniform(p, "u_LightEnv.m_dirLights_diffusecol[1]", 1), 1.0f, 1e-6f);
    // Fillers point along y rather than having a zero-length direction, and their black colour
    // adds no light.
    for (const char* n : {"u_LightEnv.m_dirLights_dir[2]", "u_LightEnv.m_dirLights_dir[3]"}) {
        EXPECT_EQ(Uniform(p, n, 0), 0.0f);
        EXPECT_EQ(Uniform(p, n, 1), 1.0f);
        EXPECT_EQ(Uniform(p, n, 2), 0.0f);
        EXPECT_EQ(Uniform(p, n, 3), 1.0f);
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Uniform(p, "u_LightEnv.m_dirLights_diffusecol[2]", k), 0.0f);
        EXPECT_EQ(Uniform(p, "u_LightEnv.m_pointLights_diffusecol[3]", k), 0.0f);
    }
    // Point: slots 1, 2 and 5, then one filler; range 0 became 0.001.
    EXPECT_EQ(Uniform(p, "u_LightEnv.m_pointLights_posrange[0]", 3), 50.0f);
    EXPECT_NEAR(Uniform(p, "u_LightEnv.m_pointLights_posrange[1]", 3), 0.001f, 1e-7f);
    // The third entry is slot 5, whose x is 9. The filler after it has y = 1, like the directional
    // ones.
    EXPECT_EQ(Uniform(p, "u_LightEnv.m_pointLights_posrange[2]", 0), 9.0f);
    EXPECT_EQ(Uniform(p, "u_LightEnv.m_pointLights_posrange[3]", 1), 1.0f);
    GR_DisableAttribs();
}

TEST_F(GeneratedShaders, FogAndAlphaValuesReachTheProgram)
{
    // Start and end are equal, so 1 / (end - start) would divide by zero; the program gets 1
    // instead.
    SetFog(true, 0x0000FF, 50, 50);
    GPUSetState(&g_GPUState, 5, 1);
    SetAlphaRef(128);
    GR_FlushBatch();
    SShaderProgram* p = GR_SelectProgram(16);
    ASSERT_EQ(p, ShaderProgram_Get(GR_GeneratedProgramId(GR_SET_UNTEXTURED, 3)));
    EXPECT_EQ(Uniform(p, "qn_RcpFogRange"), 1.0f);
    EXPECT_EQ(Uniform(p, "qn_FogStart"), 50.0f);
    // The reference is scaled from a byte to 0..1: 128 / 255 = 0.50196.
    EXPECT_FLOAT_EQ(Uniform(p, "qn_AlphaRefValue"), 0.5019608f);
    EXPECT_NEAR(Uniform(p, "qn_FogColour", 0), 1.0f, 1e-6f);
    EXPECT_EQ(Uniform(p, "qn_FogColour", 3), 1.0f);
    // State 18 is the fog end. With the start still 50 the range is 150 - 50 = 100 and its
    // reciprocal 0.01. The new value reaches the program at the next flush and selection.
    SetFloatState(18, 150.0f);
    GR_FlushBatch();
    GR_SelectProgram(16);
    EXPECT_FLOAT_EQ(Uniform(p, "qn_RcpFogRange"), 0.01f);
    GR_DisableAttribs();
}

TEST_F(GeneratedShaders, AGameShaderKeepsTheLastFogValuesAfterFogIsSwitchedOff)
{
    // Both uniforms feed the output colour, because a linker may drop one that has no effect and
    // it would then have no location to read.
    const char* vs =
        "#version 120\nattribute vec3 in_Position;\nattribute vec4 in_Colour;\nuniform float qn_FogStart;\n"
        "uniform float qn_AlphaRefValue;\nvarying vec4 c;\n"
        "void main() { c = in_Colour * qn_FogStart * qn_AlphaRefValue; gl_Position = vec4(in_Position, 1.0); }\n";
    const char* fs = "#version 120\nvarying vec4 c;\nvoid main() { gl_FragColor = c; }\n";
    int id = ShaderProgram_Create(vs, fs, nullptr, 0, nullptr);
    ASSERT_GE(id, 0);
    // The request takes effect at a flush; from then on selection returns this program instead of
    // a generated one.
    ShaderProgram_Request(id);
    SetFog(true, 0, 7, 9);
    GPUSetState(&g_GPUState, 5, 1);
    SetAlphaRef(255);
    GR_FlushBatch();
    SShaderProgram* p = GR_SelectProgram(16);
    EXPECT_EQ(p, ShaderProgram_Get(id));
    EXPECT_EQ(Uniform(p, "qn_FogStart"), 7.0f);
    EXPECT_FLOAT_EQ(Uniform(p, "qn_AlphaRefValue"), 1.0f);
    GR_DisableAttribs();
    SetFog(false, 0, 3, 4);
    // SetFog leaves the stored fog values alone when switching off, so the start is changed to 3
    // directly. Reading 7 afterwards then shows that nothing was uploaded, not that the value
    // happened to be the same. The alpha reference is changed to 0 for the same reason.
    SetFloatState(17, 3.0f);
    GPUSetState(&g_GPUState, 5, 0);
    SetAlphaRef(0);
    GR_FlushBatch();
    GR_SelectProgram(16);
    EXPECT_EQ(Uniform(p, "qn_FogStart"), 7.0f);
    EXPECT_FLOAT_EQ(Uniform(p, "qn_AlphaRefValue"), 1.0f);
    GR_DisableAttribs();
    ShaderProgram_Request(-1);
    GR_FlushBatch();
}

TEST_F(GeneratedShaders, AFailedCompileIsReportedAndCreatesNothing)
{
    DeviceConsoleCapture capture;
    // The call points this at a text that the caller must free. The console receives a report too,
    // which the capture keeps out of the test output.
    char* error = nullptr;
    int count = ShaderProgram_Count();
    int id = ShaderProgram_Create("#version 120\nvoid main() { nonsense; }\n", "#version 120\nvoid main() {}\n",
                                  &error, 0, nullptr);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(ShaderProgram_Count(), count);
    ASSERT_NE(error, nullptr);
    EXPECT_GT(std::strlen(error), 0u);
    EXPECT_NE(capture.Text().find("Error compiling shader:\n"), std::string::npos);
    EXPECT_NE(capture.Text().find("Copying error "), std::string::npos);
    MM_FREE(error);
    // A missing vertex source is refused, and the error pointer may itself be null.
    EXPECT_EQ(ShaderProgram_Create(nullptr, "x", nullptr, 0, nullptr), -1);
}

TEST_F(GeneratedShaders, SamplersTakeUnitsAndDeclaredAttributesTakeUsages)
{
    // The attributes are added together so that both stay in use and keep a location.
    const char* vs =
        "#version 120\nattribute vec3 in_Position;\nattribute vec4 in_Colour;\nattribute vec2 in_Foo;\n"
        "attribute vec2 in_Bar;\nvarying vec2 t;\nvarying vec4 c;\n"
        "void main() { t = in_Foo + in_Bar; c = in_Colour; gl_Position = vec4(in_Position, 1.0); }\n";
    // qn_BaseTexture is declared second, yet it must come first in the list and take unit 0.
    const char* withBase =
        "#version 120\nuniform sampler2D s_A;\nuniform sampler2D qn_BaseTexture;\nuniform sampler2D s_B;\n"
        "varying vec2 t;\nvarying vec4 c;\n"
        "void main() { gl_FragColor = c * texture2D(s_A, t) * texture2D(qn_BaseTexture, t) * texture2D(s_B, t); }\n";
    const char* names[] = {"in_Position", "in_Colour", "in_Foo", "in_Bar"};
    int id = ShaderProgram_Create(vs, withBase, nullptr, 4, names);
    ASSERT_GE(id, 0);
    const SShaderProgram* p = ShaderProgram_Get(id);
    ASSERT_EQ(p->samplerCount, 3);
    EXPECT_STREQ(p->samplers[0].name, "qn_BaseTexture");
    EXPECT_EQ(p->samplers[0].unit, 0);
    EXPECT_EQ(p->samplers[1].unit, 1);
    EXPECT_EQ(p->samplers[2].unit, 2);
    // Position has usage 1, colour 2 and names without a known meaning 4. The index counts repeats
    // within a usage, so in_Foo gets 0 and in_Bar gets 1.
    const int usages[] = {1, 2, 4, 4}, indices[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p->attributeUsages[i], usages[i]) << i;
        EXPECT_EQ(p->attributeUsageIndices[i], indices[i]) << i;
        EXPECT_NE(p->attributeLocations[i], -1) << i;
    }

    const char* noBase =
        "#version 120\nuniform sampler2D s_A;\nuniform sampler2D s_B;\nvarying vec2 t;\nvarying vec4 c;\n"
        "void main() { gl_FragColor = c * texture2D(s_A, t) * texture2D(s_B, t); }\n";
    int id2 = ShaderProgram_Create(vs, noBase, nullptr, 0, nullptr);
    ASSERT_GE(id2, 0);
    const SShaderProgram* q = ShaderProgram_Get(id2);
    ASSERT_EQ(q->samplerCount, 2);
    // OpenGL may list uniforms in any order, so only the sum is checked: units 0 and 1 are both
    // taken, by either sampler.
    EXPECT_EQ(q->samplers[0].unit + q->samplers[1].unit, 1);
    EXPECT_EQ(q->uniformLocations[SU_BASETEXTURE], -1);
}

TEST_F(GeneratedShaders, AGameShaderGetsTheMatricesWhenTheyChange)
{
    const char* vs = "#version 120\nattribute vec3 in_Position;\nuniform mat4 qn_Matrices[5];\n"
                     "void main() { gl_Position = qn_Matrices[4] * vec4(in_Position, 1.0); }\n";
    const char* fs = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    int id = ShaderProgram_Create(vs, fs, nullptr, 0, nullptr);
    ASSERT_GE(id, 0);
    ShaderProgram_Request(id);
    GR_FlushBatch();
    // No flush or selection follows: a matrix change goes straight to the current game shader.
    // Elements 12 to 14 of the world matrix, number 2, hold the translation.
    TransformSetTranslation(4, 5, 6);
    const SShaderProgram* p = ShaderProgram_Get(id);
    EXPECT_EQ(Uniform(p, "qn_Matrices[2]", 12), 4.0f);
    EXPECT_EQ(Uniform(p, "qn_Matrices[2]", 14), 6.0f);
    ShaderProgram_Request(-1);
    GR_FlushBatch();
    // The shader is no longer current, so the identity does not reach it and the old translation
    // of 4 remains.
    TransformSetIdentity();
    EXPECT_EQ(Uniform(p, "qn_Matrices[2]", 12), 4.0f);
}

TEST_F(GeneratedShaders, CreatingAProgramKeepsTheGameShaderCurrent)
{
    const char* vs = "#version 120\nattribute vec3 in_Position;\nuniform mat4 qn_Matrices[5];\n"
                     "void main() { gl_Position = qn_Matrices[4] * vec4(in_Position, 1.0); }\n";
    const char* fs = "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n";
    int id = ShaderProgram_Create(vs, fs, nullptr, 0, nullptr);
    ASSERT_GE(id, 0);
    ShaderProgram_Request(id);
    GR_FlushBatch();
    ShaderProgram_UploadMatricesToUser(GR_GetMatrixStore());
    // Building a program can change which one OpenGL has bound, so the second creation must leave
    // the first in use.
    ASSERT_GE(ShaderProgram_Create(vs, fs, nullptr, 0, nullptr), 0);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, ShaderProgram_Get(id)->program);
    DrawClear(0xFF000000);
    // The drawing colour is black on a black background, so magenta can come only from the game
    // shader.
    DrawRectangle(0, 0, 3, 3, false);
    GR_FlushBatch();
    EXPECT_EQ(At(Screen(), 1, 1), 0xFFFF00FFu);
    ShaderProgram_Request(-1);
    GR_FlushBatch();
}
