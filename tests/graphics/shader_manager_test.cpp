/*
 * Builds shader files in memory, loads them and checks the records, the uniform setters and the
 * pixels drawn. A test selects a shader with Shader_Request and makes it take effect with
 * Shader_Apply; the setters act on the current shader, so they come after that. Uniform values are
 * read back from the GL program, which shows what was really uploaded. A shader that failed keeps
 * an error text and has program -1, and drawing then uses the generated programs.
 */
#include <string>
#include <vector>

#include "graphics/gl/shader_manager.h"
#include "graphics/shader_test_file.h"
#include "graphics/texture_test_fixture.h"

class ShaderManagerTest : public TextureDeviceTest {
protected:
    // Loads a file of one shader of the test vertex program and answers it.
    SShader* LoadTestShader(const std::string& fragment = kFragment, const std::vector<std::string>& attributes = {},
                            const char* name = "sh")
    {
        ShaderFile f;
        // The order is fixed by the offsets: an entry stores those of its texts, and the chunk
        // stores those of its entries.
        uint32_t vs = f.Text(kVertex), fs = f.Text(fragment);
        f.Chunk({f.Entry(name, vs, fs, attributes)});
        {
            DeviceConsoleCapture quiet;
            f.Load();
        }
        // Record 0 is answered even when compilation failed, so callers check errorText before
        // they use the program.
        return Shader_Get(0);
    }

    void TearDown() override
    {
        // Must come before Shader_FreeAll, or the current shader would be a freed record.
        Shader_Request(nullptr);
        Shader_Apply();
        Shader_FreeAll();
        TextureDeviceTest::TearDown();
    }
};

TEST_F(ShaderManagerTest, UserShaderDrawsWithItsUniformAndBothSamplers)
{
    ShaderFile f;
    uint32_t vs = f.Text(kVertex), fs = f.Text(kFragment);
    f.Chunk({f.Entry("sh_tint", vs, fs, {"in_Position", "in_Colour", "in_TextureCoord"})});
    {
        DeviceConsoleCapture quiet;
        f.Load();
    }
    ASSERT_EQ(Shader_Count(), 1);
    SShader* s = Shader_Get(Shader_Find("sh_tint"));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->errorText, nullptr);
    // The base texture takes unit 0 and the other sampler follows on unit 1. An index of -1 means
    // that the shader has no such sampler.
    EXPECT_EQ(s->baseTextureUnit, 0);
    EXPECT_EQ(Shader_GetSamplerIndex(s, "qn_BaseTexture"), 0);
    EXPECT_EQ(Shader_GetSamplerIndex(s, "u_Second"), 1);
    EXPECT_EQ(Shader_GetSamplerIndex(s, "u_Missing"), -1);
    EXPECT_GE(s->stdUniforms[SSU_MATRICES], 0);

    int id = PatternTexture(8, 8);
    const uint32_t green = 0xFF004000u;
    int second;
    {
        DeviceConsoleCapture quiet;
        second = TextureCreate(1, 1, &green, 4);
    }
    Shader_Request(s);
    // A request only marks the change; Shader_Apply switches the program.
    EXPECT_TRUE(Shader_ChangePending());
    Shader_Apply();
    EXPECT_EQ(ShaderProgram_GetApplied(), s->program);
    int tint = Shader_GetUniform(s, "u_Tint");
    int scale = Shader_GetUniform(s, "u_Scale");
    ASSERT_GE(tint, 0);
    ASSERT_GE(scale, 0);
    // The tint removes the texture's green, and the second texture supplies 0x40 in its place.
    EXPECT_TRUE(Shader_SetUniformF(tint, 4, 1.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_TRUE(Shader_SetUniformF(scale, 1, 1.0f, 0, 0, 0));
    // Unit 1 is the index found for u_Second above.
    GR_Texture_Set(1, TextureGetGL(second));

    DrawClear(0xFF000000u);
    ASSERT_TRUE(DrawTexturedQuad(id, 4, 4));
    auto px = Screen();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint32_t t = Texel(x, y);
            // From the top byte down a pixel is alpha, blue, green, red. A texel of 0xFF123456
            // must come out as 0xFF124056: green replaced, the rest kept.
            ASSERT_EQ(At(px, 4 + x, 4 + y), (t & 0xFFFF00FFu) | 0x4000u) << x << "," << y;
        }

    // Without a shader the generated programs draw the texture as it is.
    Shader_Request(nullptr);
    Shader_Apply();
    DrawClear(0xFF000000u);
    DrawTexturedQuad(id, 4, 4);
    // The quad starts at (4, 4), so screen pixel (6, 7) shows texel (2, 3).
    EXPECT_EQ(At(Screen(), 6, 7), Texel(2, 3));
}

TEST_F(ShaderManagerTest, UniformSettersReduceCountsAndUploadMatrices)
{
    SShader* s = LoadTestShader();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->errorText, nullptr);
    // Nothing is set before the shader is current.
    int tint = Shader_GetUniform(s, "u_Tint");
    // The index is valid, but the call is refused because no shader has been applied yet.
    EXPECT_FALSE(Shader_SetUniformF(tint, 4, 1, 1, 1, 1));
    Shader_Request(s);
    Shader_Apply();
    SShaderProgram* p = ShaderProgram_Get(s->program);
    auto location = [&](const char* name) { return glGetUniformLocation(static_cast<GLuint>(p->program), name); };

    // Filling all four components with 9 makes a leftover visible when the next call sends only
    // two.
    EXPECT_TRUE(Shader_SetUniformF(tint, 4, 9, 9, 9, 9));
    EXPECT_TRUE(Shader_SetUniformF(tint, 2, 1, 2, 3, 4));
    float v[16] = {};
    glGetUniformfv(static_cast<GLuint>(p->program), location("u_Tint"), v);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], 2.0f);
    // The missing components are sent as 0: OpenGL refuses a vec4 uniform
    // set with two values.
    EXPECT_FLOAT_EQ(v[2], 0.0f);
    EXPECT_FLOAT_EQ(v[3], 0.0f);

    int scale = Shader_GetUniform(s, "u_Scale");
    // A count of 3 on a one-component uniform is reduced to 1. Sent as it is, GL would answer
    // GL_INVALID_OPERATION and keep the old value.
    EXPECT_TRUE(Shader_SetUniformF(scale, 3, 0.25f, 7, 7, 0));
    glGetUniformfv(static_cast<GLuint>(p->program), location("u_Scale"), v);
    EXPECT_FLOAT_EQ(v[0], 0.25f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Twenty values: one whole matrix.
    int bones = Shader_GetUniform(s, "u_Bones[0]");
    ASSERT_GE(bones, 0);
    EXPECT_EQ(p->uniforms[bones].rows, 4);
    // 20 values hold one matrix of 16, and the last four are dropped, so u_Bones[1] keeps the 0
    // that linking gave it.
    std::vector<float> m(20);
    for (int i = 0; i < 20; ++i) m[i] = static_cast<float>(i + 1);
    EXPECT_TRUE(Shader_SetUniformFArray(bones, 20, m.data()));
    glGetUniformfv(static_cast<GLuint>(p->program), location("u_Bones[0]"), v);
    EXPECT_FLOAT_EQ(v[15], 16.0f);
    glGetUniformfv(static_cast<GLuint>(p->program), location("u_Bones[1]"), v);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    // The integer setter has to convert to float for a matrix uniform: element 5 is on the
    // diagonal and reads back as 5.0.
    const int32_t ints[16] = {5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 5};
    EXPECT_TRUE(Shader_SetUniformIArray(bones, 16, ints));
    glGetUniformfv(static_cast<GLuint>(p->program), location("u_Bones[0]"), v);
    EXPECT_FLOAT_EQ(v[5], 5.0f);

    // Bad indices set nothing.
    EXPECT_FALSE(Shader_SetUniformF(-1, 1, 0, 0, 0, 0));
    // uniformCount is one past the last valid index; in the next line the index is good and the
    // count of 0 is what is refused.
    EXPECT_FALSE(Shader_SetUniformF(p->uniformCount, 1, 0, 0, 0, 0));
    EXPECT_FALSE(Shader_SetUniformI(tint, 0, 0, 0, 0, 0));
    EXPECT_EQ(Shader_GetUniform(s, "u_NotThere"), -1);
}

// OpenGL refuses a count above a uniform's array size for a uniform that is
// no array, setting nothing: array setters given more values than the
// uniform holds set what it holds.
TEST_F(ShaderManagerTest, ArraySettersGivenMoreValuesThanTheUniformHoldsSetWhatFits)
{
    SShader* s = LoadTestShader();
    ASSERT_NE(s, nullptr);
    Shader_Request(s);
    Shader_Apply();
    SShaderProgram* p = ShaderProgram_Get(s->program);
    // Each element of a uniform array has its own location, so u_Bones[1] can be read alone.
    auto read = [&](const char* name, float* out) {
        glGetUniformfv(static_cast<GLuint>(p->program), glGetUniformLocation(static_cast<GLuint>(p->program), name),
                       out);
    };
    std::vector<float> values(64);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i + 1);
    struct Case {
        const char* uniform;
        int values;
        const char* element;  // read back
        int at;
        float expected;
        bool matrix;  // through the matrix setter
    };
    // u_Tint keeps 4 of its 8 values and u_Scale 1 of 5. 48 values are three matrices; the second
    // is made of 17 to 32, so its element 0 is 17 and its element 15 is 32.
    const Case cases[] = {
        {"u_Tint", 8, "u_Tint", 3, 4.0f, false},
        {"u_Scale", 5, "u_Scale", 0, 1.0f, false},
        {"u_Bones[0]", 48, "u_Bones[1]", 15, 32.0f, false},
        {"u_Bones[0]", 48, "u_Bones[1]", 0, 17.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uniform) + " with " + std::to_string(c.values) + " values");
        const int u = Shader_GetUniform(s, c.uniform);
        ASSERT_GE(u, 0);
        float zeros[16] = {};
        Shader_SetUniformFArray(u, 16, zeros);
        // The matrix setter counts matrices, not values: 48 / 16 = 3.
        if (c.matrix) EXPECT_TRUE(Shader_SetUniformMatrix(u, c.values / 16, values.data()));
        else EXPECT_TRUE(Shader_SetUniformFArray(u, c.values, values.data()));
        // An upload that GL refuses shows up here, since it raises an error and leaves the uniform
        // as it was.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        float v[16] = {};
        read(c.element, v);
        EXPECT_FLOAT_EQ(v[c.at], c.expected);
    }
}

TEST_F(ShaderManagerTest, CompileFailuresKeepTheLogAndDrawWithGeneratedPrograms)
{
    ShaderFile f;
    uint32_t vs = f.Text(kVertex), bad = f.Text(kBrokenFragment);
    // The zero offset in the middle takes no index, so sh_none becomes shader 1, not 2. Its own
    // text offsets are 0, so there is nothing to compile and it gets a fixed message in place of a
    // compile log.
    f.Chunk({f.Entry("sh_broken", vs, bad, {}), 0, f.Entry("sh_none", 0, 0, {})});
    DeviceConsoleCapture log;
    f.Load();
    ASSERT_EQ(Shader_Count(), 2) << "a zero entry offset makes no record";
    SShader* broken = Shader_Get(0);
    SShader* none = Shader_Get(1);
    EXPECT_STREQ(none->name, "sh_none");
    ASSERT_NE(broken->errorText, nullptr);
    // The compiler's own log has to survive in the record, so the check looks for the identifier
    // it complains about.
    EXPECT_NE(std::string(broken->errorText).find("undefined_thing"), std::string::npos) << broken->errorText;
    EXPECT_EQ(broken->program, -1);
    EXPECT_NE(log.Text().find("Error compiling shader:"), std::string::npos);
    EXPECT_NE(log.Text().find("Copying error"), std::string::npos);
    ASSERT_NE(none->errorText, nullptr);
    EXPECT_STREQ(none->errorText, "Invalid shader");
    EXPECT_NE(log.Text().find("Invalid shader (is it marked as incompatible type for this target?) \"sh_none\":\n"),
              std::string::npos);
    // Without a program there is nothing to look up, so a failed shader answers -1 even for a name
    // its text may contain.
    EXPECT_EQ(Shader_GetUniform(broken, "u_Tint"), -1);
    EXPECT_EQ(Shader_GetSamplerIndex(broken, "qn_BaseTexture"), -1);

    int id = PatternTexture(4, 4);
    for (SShader* s : {broken, none}) {
        Shader_Request(s);
        Shader_Apply();
        // Both kinds of failure end the same way: no user program is applied and the quad shows
        // its texture unchanged.
        EXPECT_EQ(ShaderProgram_GetApplied(), -1);
        DrawClear(0xFF000000u);
        DrawTexturedQuad(id, 0, 0);
        EXPECT_EQ(At(Screen(), 3, 2), Texel(3, 2));
    }
}

TEST_F(ShaderManagerTest, SamplersWithoutBaseTextureTakeUnitsFromZero)
{
    SShader* s =
        LoadTestShader(kNoBaseFragment, {"in_Position", "in_Colour1", "in_TextureCoord", "in_Weights", "in_Color17"});
    ASSERT_EQ(s->errorText, nullptr);
    // With no base texture sampler no unit is set aside, so u_A starts at 0.
    EXPECT_EQ(s->baseTextureUnit, -1);
    EXPECT_EQ(Shader_GetSamplerIndex(s, "u_A"), 0);
    EXPECT_EQ(Shader_GetSamplerIndex(s, "u_B"), 1);
    const SShaderProgram* p = ShaderProgram_Get(s->program);
    ASSERT_EQ(p->attributeCount, 5);
    // in_Weights and in_Color17 get usage 4, the same as in_TextureCoord, and the index counts up
    // within a usage in attribute order: 0, 1, 2. in_Colour1 has usage 2 with index 0, so its
    // digit is not taken as the index.
    const int usages[5] = {1, 2, 4, 4, 4};
    const int indices[5] = {0, 0, 0, 1, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p->attributeUsages[i], usages[i]) << i;
        EXPECT_EQ(p->attributeUsageIndices[i], indices[i]) << i;
    }
    Shader_Request(s);
    Shader_Apply();
    EXPECT_EQ(ShaderProgram_GetBaseTextureStage(), -1);
    // Requesting the current shader again leaves nothing pending.
    Shader_Request(s);
    EXPECT_FALSE(Shader_ChangePending());
}

// Drawing a textured quad under a shader with no base texture sampler binds
// the quad's texture on no unit (never unit -1): the samplers keep the
// textures the game set on units 0 and 1, and OpenGL reports no error.
TEST_F(ShaderManagerTest, WithoutBaseTextureTheQuadTextureIsBoundNowhere)
{
    SShader* s = LoadTestShader(kNoBaseFragment, {"in_Position", "in_Colour", "in_TextureCoord"});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->errorText, nullptr);
    const uint32_t red = 0xFF000040u, green = 0xFF004000u;
    int a, b;
    {
        DeviceConsoleCapture quiet;
        a = TextureCreate(1, 1, &red, 4);
        b = TextureCreate(1, 1, &green, 4);
    }
    int quad = PatternTexture(8, 8);
    Shader_Request(s);
    Shader_Apply();
    ASSERT_EQ(ShaderProgram_GetBaseTextureStage(), -1);
    GR_Texture_Set(0, TextureGetGL(a));
    GR_Texture_Set(1, TextureGetGL(b));
    // Clears errors left by earlier calls, so that the check after the draw sees only later ones.
    while (glGetError() != GL_NO_ERROR) {
    }
    DrawClear(0xFF000000u);
    ASSERT_TRUE(DrawTexturedQuad(quad, 4, 4));
    // The quad may still wait in the batch; without the flush the error check could run before GL
    // has drawn it.
    GR_FlushBatch();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(GR_Texture_GetStage(0), TextureGetGL(a));
    EXPECT_EQ(GR_Texture_GetStage(1), TextureGetGL(b));
    GLint active = 0;
    // Unit -1 would mean GL_TEXTURE0 - 1, so the active unit is checked against the range of the
    // eight stages.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_GE(active, GL_TEXTURE0);
    EXPECT_LE(active, GL_TEXTURE7);
    auto px = Screen();
    // 0x40 red from unit 0 and 0x40 green from unit 1 give 0xFF004040; the quad's own pattern
    // leaves no trace.
    EXPECT_EQ(At(px, 6, 7), 0xFF004040u) << std::hex << At(px, 6, 7);
}

TEST_F(ShaderManagerTest, MalformedChunksAreReadOnlyWithinTheFile)
{
    ShaderFile f;
    uint32_t vs = f.Text(kVertex), fs = f.Text(kFragment);
    uint32_t good = f.Entry("good", vs, fs, {});
    // An attribute count far beyond the file, and offsets past its end.
    uint32_t hugeAttrs = f.Words({f.Text("huge"), 1, 0, 0, vs, fs, 0, 0, 0, 0, 0x40000000u});
    uint32_t farTexts = f.Words({0x7FFFFFF0u, 0x80000001u, 0, 0, 0x7FFFFFF0u, fs, 0, 0, 0, 0, 0, 5});
    uint32_t entryPastEnd = 0x7FFFFF00u;
    // The name offset 0 is filled in below, once the end of the file is known.
    uint32_t unterminated = f.Words({0, 0, 0, 0, vs, fs, 0, 0, 0, 0, 0});
    f.Chunk({good, hugeAttrs, farTexts, entryPastEnd, unterminated});
    std::vector<uint8_t>& b = f.Bytes();
    // The chunk claims more entries than it holds.
    b[f.ChunkOffset()] = 50;
    // The last entry's name runs to the end of the file unterminated.
    auto tail = static_cast<uint32_t>(b.size());
    // tail was taken before the insert, so it is the offset of the 'a'; the loop stores it in the
    // entry's first word, low byte first. The insert may move the bytes, so b.data() is read only
    // after it.
    b.insert(b.end(), {'a', 'b', 'c', 'd'});
    for (int i = 0; i < 4; ++i) b[unterminated + i] = static_cast<uint8_t>(tail >> (8 * i));
    DeviceConsoleCapture log;
    Shader_LoadChunk(b.data() + f.ChunkOffset(), f.ChunkSize(), b.data(), b.size());
    // Of the 50 entries claimed only the five present make records. An entry offset past the end
    // still gets a record with an error, unlike an offset of zero, which is skipped.
    ASSERT_EQ(Shader_Count(), 5);
    EXPECT_EQ(Shader_Get(0)->errorText, nullptr);
    // An unterminated name reads as empty, but both texts are good, so the shader still compiles.
    EXPECT_STREQ(Shader_Get(4)->name, "");
    EXPECT_EQ(Shader_Get(4)->errorText, nullptr);
    EXPECT_EQ(Shader_Get(1)->attributeCount, 0);
    EXPECT_NE(Shader_Get(1)->errorText, nullptr);
    EXPECT_STREQ(Shader_Get(2)->name, "");
    // A text offset past the end becomes a null source, and the missing text makes the shader
    // fail.
    EXPECT_EQ(Shader_Get(2)->sources[2], nullptr);
    EXPECT_NE(Shader_Get(2)->errorText, nullptr);
    EXPECT_NE(Shader_Get(3)->errorText, nullptr);
    EXPECT_EQ(Shader_Find("good"), 0);

    // A chunk that does not lie in the file is not read at all.
    Shader_LoadChunk(b.data() + b.size() - 4, 64, b.data(), b.size());
    EXPECT_EQ(Shader_Count(), 0);
}

TEST_F(ShaderManagerTest, ApplyingAShaderSendsAmbientLightAndLighting)
{
    // All three uniforms take part in the sum, because a GLSL linker may drop unused ones, and
    // their locations would then be -1.
    const char* fragment = R"(#version 120
varying vec2 v_uv;
uniform vec4 qn_AmbientColour;
uniform bool qn_LightingEnabled;
uniform vec4 qn_Lights_Colour[8];
void main() { gl_FragColor = qn_AmbientColour + qn_Lights_Colour[1] * (qn_LightingEnabled ? 1.0 : 0.5) + vec4(v_uv, 0.0, 0.0); }
)";
    SShader* s = LoadTestShader(fragment, {}, "sh_lit");
    ASSERT_EQ(s->errorText, nullptr);
    ASSERT_GE(s->stdUniforms[SSU_AMBIENT_COLOUR], 0);
    // Red is the low byte, so 0x0080FF arrives as 1.0, 128 / 255 and 0. The light state is set
    // before Shader_Apply, which sends it to the program.
    SetAmbientLight(0x0080FF);
    DefineDirectionalLight(1, 0xFFFFFF, 0, 0, 1);
    // The light is defined as white before it is switched off, so the 0 read back below comes from
    // the switch and not from a light without a colour.
    EnableLight(1, false);
    SetLighting(true);
    Shader_Request(s);
    Shader_Apply();
    const SShaderProgram* p = ShaderProgram_Get(s->program);
    auto prog = static_cast<GLuint>(p->program);
    float v[4] = {};
    glGetUniformfv(prog, glGetUniformLocation(prog, "qn_AmbientColour"), v);
    EXPECT_NEAR(v[0], 1.0f, 1e-6);
    EXPECT_NEAR(v[1], 128.0f / 255.0f, 1e-6);
    EXPECT_NEAR(v[2], 0.0f, 1e-6);
    // A disabled light sends no colour.
    glGetUniformfv(prog, glGetUniformLocation(prog, "qn_Lights_Colour[1]"), v);
    EXPECT_EQ(v[0], 0.0f);
    GLint lit = 0;
    glGetUniformiv(prog, glGetUniformLocation(prog, "qn_LightingEnabled"), &lit);
    EXPECT_EQ(lit, 1);
    SetLighting(false);
}
