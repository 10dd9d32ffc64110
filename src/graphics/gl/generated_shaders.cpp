/*
 * Builds the programs used when no shader is applied, and readies a program for drawing. The texts
 * are joined from shared line lists, with #define lines switching fog, alpha test and light count,
 * and the resulting ids are kept in g_GLState. GR_SelectProgram picks one by vertex format and
 * shader state, sends its uniforms and enables the attribute arrays. BuildGeneratedPrograms has to
 * fill the ids before that. GR_DisableAttribs belongs between a draw and the next selection,
 * because each selection restarts the record of enabled arrays.
 */
#include "graphics/gl/generated_shaders.h"

#include <cstdio>
#include <cstring>

#include "foundation/memory_manager.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_state.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/lights.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/shader_program.h"

namespace {

// Variants in each set. Index bit 0 is fog and bit 1 alpha test, which makes 4; the lit set has
// these for each of four light classes, which makes 16. This table and kSets are indexed by the
// same set number and must keep the same order.
constexpr int kSetSizes[GR_SET_COUNT] = {4, 4, 16, 4};
GLGeneratedShaderState& s_state = g_GLState.generatedShaders;
int* const kSets[GR_SET_COUNT] = {s_state.textured, s_state.normalUnlit, s_state.normalLit, s_state.untextured};

constexpr int kMaxEnabled = kGLMaxEnabledPrograms;
// The first s_enabledCount entries are the attribute locations now enabled, without duplicates.
int (&s_enabled)[kMaxEnabled] = s_state.enabled;
int& s_enabledCount = s_state.enabledCount;

// GLSL wants #version before anything else, so this list has to come first in each text. LOWPREC
// is defined as nothing, which lets the declarations that carry it compile as plain types.
const char* const kPrefix[] = {"#version 120", "#define LOWPREC ", nullptr};

// The MATRIX_ numbers index the array filled from GR_GetMatrixStore, so both must keep one order.
// MAX_VS_LIGHTS falls back to 8 unless a line before this header defines it. With
// MIRROR_WIN32_LIGHTING_EQUATION defined, a point light has full strength up to its range and none
// beyond: at distance 50 of range 100 the factor is 1.0, where the other branch gives 0.5.
// DoLighting adds the ambient colour after multiplying by the vertex colour, so the vertex colour
// does not tint it, and it keeps the vertex alpha.
const char* const kVertexHeader[] = {
    "#define MATRIX_VIEW                    0",
    "#define MATRIX_PROJECTION              1",
    "#define MATRIX_WORLD                   2",
    "#define MATRIX_WORLD_VIEW              3",
    "#define MATRIX_WORLD_VIEW_PROJECTION   4",
    "#define MATRICES_MAX                   5",
    "uniform mat4 qn_Matrices[MATRICES_MAX];",
    "uniform bool qn_LightingEnabled;",
    "uniform bool qn_VS_FogEnabled;",
    "uniform float qn_FogStart;",
    "uniform float qn_RcpFogRange;",
    "#ifndef MAX_VS_LIGHTS",
    "#define MAX_VS_LIGHTS\t8",
    "#endif",
    "#define MIRROR_WIN32_LIGHTING_EQUATION",
    "struct LightEnv",
    "{",
    "vec4 ambientcol;",
    "vec4 m_dirLights_dir[MAX_VS_LIGHTS];",
    "vec4 m_dirLights_diffusecol[MAX_VS_LIGHTS];",
    "vec4 m_pointLights_posrange[MAX_VS_LIGHTS];",
    "vec4 m_pointLights_diffusecol[MAX_VS_LIGHTS];",
    "};",
    "uniform LightEnv u_LightEnv;",
    "float CalcFogFactor(vec4 pos)",
    "{",
    "#ifdef USE_FOG",
    "{",
    "vec4 viewpos = qn_Matrices[MATRIX_WORLD_VIEW] * pos;",
    "float fogfactor = ((viewpos.z - qn_FogStart) * qn_RcpFogRange);",
    "return fogfactor;",
    "}",
    "#else",
    "{",
    "return 0.0;",
    "}",
    "#endif",
    "}",
    "vec4 DoDirLight(vec3 ws_normal, vec4 dir, vec4 diffusecol)",
    "{",
    "float dotresult = dot(ws_normal, dir.xyz);",
    "dotresult = max(0.0, dotresult);",
    "return dotresult * diffusecol;",
    "}",
    "vec4 DoPointLight(vec3 ws_pos, vec3 ws_normal, vec4 posrange, vec4 diffusecol)",
    "{",
    "vec3 diffvec = ws_pos - posrange.xyz;",
    "float veclen = length(diffvec);",
    "diffvec /= veclen;",
    "#ifdef MIRROR_WIN32_LIGHTING_EQUATION",
    "float atten = veclen < posrange.w ? 1.0 : 0.0;",
    "#else",
    "float atten = clamp( (1.0 - (veclen / posrange.w)), 0.0, 1.0);",
    "#endif",
    "float dotresult = dot(ws_normal, diffvec);",
    "dotresult = max(0.0, dotresult);",
    "return dotresult * atten * diffusecol;",
    "}",
    "vec4 DoLighting(vec4 vertexcolour, vec4 objectspacepos, vec3 objectspacenormal)",
    "{",
    "{",
    "vec4 objectspacenormal4 = vec4(objectspacenormal, 0.0);",
    "vec3 ws_normal;",
    "ws_normal = (qn_Matrices[MATRIX_WORLD] * objectspacenormal4).xyz;",
    "ws_normal = -normalize(ws_normal);",
    "vec3 ws_pos;",
    "ws_pos = (qn_Matrices[MATRIX_WORLD] * objectspacepos).xyz;",
    "vec4 accumcol = vec4(0.0, 0.0, 0.0, 0.0);",
    "for(int i = 0; i < MAX_VS_LIGHTS; i++)",
    "{",
    "accumcol += DoDirLight(ws_normal, u_LightEnv.m_dirLights_dir[i], u_LightEnv.m_dirLights_diffusecol[i]);",
    "}",
    "for(int i = 0; i < MAX_VS_LIGHTS; i++)",
    "{",
    "accumcol += DoPointLight(ws_pos, ws_normal, u_LightEnv.m_pointLights_posrange[i], "
    "u_LightEnv.m_pointLights_diffusecol[i]);",
    "}",
    "accumcol *= vertexcolour;",
    "accumcol += u_LightEnv.ambientcol;",
    "accumcol = min(vec4(1.0, 1.0, 1.0, 1.0), accumcol);",
    "accumcol.a = vertexcolour.a;",
    "return accumcol;",
    "}",
    "}",
    nullptr};

// The alpha test discards a pixel whose alpha equals the reference, not just those below it. The
// fog factor arrives unclamped from the vertex shader and is clamped here, after interpolation;
// fog changes the colour but not the alpha.
const char* const kFragmentHeader[] = {
    "uniform sampler2D qn_BaseTexture;",
    "uniform bool qn_PS_FogEnabled;",
    "uniform LOWPREC vec4 qn_FogColour;",
    "uniform bool qn_AlphaTestEnabled;",
    "uniform LOWPREC float qn_AlphaRefValue;",
    "void DoAlphaTest(LOWPREC vec4 SrcColour)",
    "{",
    "#ifdef USE_ALPHATEST",
    "{",
    "if (SrcColour.a <= qn_AlphaRefValue)",
    "{",
    "discard;",
    "}",
    "}",
    "#endif",
    "}",
    "LOWPREC vec4 DoFog(LOWPREC vec4 SrcColour, float fogval)",
    "{",
    "vec4 retCol;",
    "#ifdef USE_FOG",
    "{",
    "retCol.rgb = mix(SrcColour.rgb, qn_FogColour.rgb, clamp(fogval, 0.0, 1.0));",
    "retCol.a = SrcColour.a;",
    "}",
    "#else",
    "retCol = SrcColour;",
    "#endif",
    "return retCol;",
    "}",
    nullptr};

// The varyings have to match those of kFragmentTextured in name and type, or the program does not
// link.
const char* const kVertexTextured[] = {
    "attribute vec3 in_Position;",
    "attribute vec2 in_TextureCoord;",
    "attribute LOWPREC vec4 in_Colour;",
    "varying vec2 v_vTexcoord;",
    "varying LOWPREC vec4 v_vColour;",
    "varying float v_fFog;",
    "void main()",
    "{",
    "vec4 objectspacepos = vec4(in_Position, 1.0);",
    "float fogfactor = CalcFogFactor(objectspacepos);",
    "vec4 pos = qn_Matrices[MATRIX_WORLD_VIEW_PROJECTION] * objectspacepos;",
    "gl_Position = pos;",
    "gl_PointSize = 1.0;",
    "v_vColour = in_Colour;",
    "v_vTexcoord = in_TextureCoord;",
    "v_fFog = fogfactor;",
    "}",
    nullptr};

// Lighting is worked out per vertex and leaves through v_vColour, so this body can share
// kFragmentTextured with the unlit one.
const char* const kVertexLit[] = {
    "attribute vec3 in_Position;",
    "attribute vec3 in_Normal;",
    "attribute vec2 in_TextureCoord;",
    "attribute LOWPREC vec4 in_Colour;",
    "varying vec2 v_vTexcoord;",
    "varying LOWPREC vec4 v_vColour;",
    "varying float v_fFog;",
    "void main()",
    "{",
    "vec4 objectspacepos = vec4(in_Position, 1.0);",
    "float fogfactor = CalcFogFactor(objectspacepos);",
    "vec4 pos = qn_Matrices[MATRIX_WORLD_VIEW_PROJECTION] * objectspacepos;",
    "gl_Position = pos;",
    "gl_PointSize = 1.0;",
    "v_vColour = DoLighting(in_Colour, objectspacepos, in_Normal);",
    "v_vTexcoord = in_TextureCoord;",
    "v_fFog = fogfactor;",
    "}",
    nullptr};

const char* const kVertexUntextured[] = {
    "attribute vec3 in_Position;",
    "attribute LOWPREC vec4 in_Colour;",
    "varying LOWPREC vec4 v_vColour;",
    "varying float v_fFog;",
    "void main()",
    "{",
    "vec4 objectspacepos = vec4(in_Position, 1.0);",
    "float fogfactor = CalcFogFactor(objectspacepos);",
    "vec4 pos = qn_Matrices[MATRIX_WORLD_VIEW_PROJECTION] * objectspacepos;",
    "gl_Position = pos;",
    "gl_PointSize = 1.0;",
    "v_vColour = in_Colour;",
    "v_fFog = fogfactor;",
    "}",
    nullptr};

// The alpha test sees the product of vertex and texel alpha, so 0.5 times 0.5 is tested as 0.25.
// It runs before fog, which leaves alpha alone.
const char* const kFragmentTextured[] = {
    "varying vec2 v_vTexcoord;",
    "varying LOWPREC vec4 v_vColour;",
    "varying float v_fFog;",
    "void main()",
    "{",
    "LOWPREC vec4 vertColour = v_vColour;",
    "LOWPREC vec4 texelColour = texture2D( qn_BaseTexture, v_vTexcoord );",
    "LOWPREC vec4 combinedColour = vertColour * texelColour;",
    "DoAlphaTest(combinedColour);",
    "combinedColour = DoFog(combinedColour, v_fFog);",
    "gl_FragColor = combinedColour;",
    "}",
    nullptr};

// Has no v_vTexcoord, because kVertexUntextured does not write one.
const char* const kFragmentUntextured[] = {
    "varying LOWPREC vec4 v_vColour;",
    "varying float v_fFog;",
    "void main()",
    "{",
    "LOWPREC vec4 combinedColour = v_vColour;",
    "DoAlphaTest(combinedColour);",
    "combinedColour = DoFog(combinedColour, v_fFog);",
    "gl_FragColor = combinedColour;",
    "}",
    nullptr};

// Joins line lists with line feeds into one memory-manager text.
char* Assemble(const char* const* const* parts, int partCount)
{
    // One byte for the closing zero, then each line's length plus its line feed: lines of 3 and 5
    // characters need 1 + 4 + 6 = 11.
    size_t size = 1;
    for (int p = 0; p < partCount; ++p)
        for (const char* const* line = parts[p]; *line != nullptr; ++line) size += std::strlen(*line) + 1;
    auto* text = static_cast<char*>(MM_ALLOC(size));
    if (text == nullptr) return nullptr;
    char* out = text;
    for (int p = 0; p < partCount; ++p)
        for (const char* const* line = parts[p]; *line != nullptr; ++line) {
            size_t n = std::strlen(*line);
            std::memcpy(out, *line, n);
            out += n;
            *out++ = '\n';
        }
    *out = '\0';
    return text;
}

void EnableAttrib(int location)
{
    // A negative location means that the program has no such attribute.
    if (location < 0) return;
    for (int i = 0; i < s_enabledCount; ++i)
        if (s_enabled[i] == location) return;
    // An array that cannot be recorded is not enabled either, since GR_DisableAttribs could not
    // switch it off again.
    if (s_enabledCount >= kMaxEnabled) return;
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    s_enabled[s_enabledCount++] = location;
}

// Packs the enabled lights into dense arrays, one for directional lights (type 0) and one for
// point lights (type 1). With directional lights in slots 0 and 5 and a point light in slot 3, the
// directional array starts with slots 0 and 5 and the point array with slot 3. Lights of a type
// beyond lightCount are dropped. lightCount may be at most 8, the size of the local arrays.
void UploadLights(const SShaderProgram* p, int lightCount)
{
    const GRLightState& L = GR_GetLights();
    float dirs[8][4], dirCols[8][4], pos[8][4], posCols[8][4];
    int nd = 0, np = 0;
    for (int s = 0; s < GR_LIGHT_SLOTS; ++s) {
        if (!((L.enableMask >> s) & 1)) continue;
        if (L.type[s] == 0 && nd < lightCount) {
            const float v[4] = {L.vector[s][0], L.vector[s][1], L.vector[s][2], L.range[s]};
            std::memcpy(dirs[nd], v, sizeof v);
            std::memcpy(dirCols[nd], L.colour[s], sizeof dirCols[nd]);
            ++nd;
        } else if (L.type[s] == 1 && np < lightCount) {
            const float v[4] = {L.vector[s][0], L.vector[s][1], L.vector[s][2], L.range[s]};
            std::memcpy(pos[np], v, sizeof v);
            std::memcpy(posCols[np], L.colour[s], sizeof posCols[np]);
            ++np;
        }
    }
    // The shader loops over all its light slots, and uniforms keep their last values, so unused
    // slots must be overwritten. A zero colour makes such a slot add nothing.
    const float fillVec[4] = {0, 1, 0, 1};
    const float fillCol[4] = {0, 0, 0, 0};
    for (; nd < lightCount; ++nd) {
        std::memcpy(dirs[nd], fillVec, sizeof fillVec);
        std::memcpy(dirCols[nd], fillCol, sizeof fillCol);
    }
    for (; np < lightCount; ++np) {
        std::memcpy(pos[np], fillVec, sizeof fillVec);
        std::memcpy(posCols[np], fillCol, sizeof fillCol);
    }
    const int* loc = p->uniformLocations;
    if (loc[SU_LIGHT_AMBIENT] != -1) glUniform4fv(loc[SU_LIGHT_AMBIENT], 1, L.ambient);
    // lightCount equals the MAX_VS_LIGHTS of the chosen lit program, so each array is filled
    // completely.
    if (loc[SU_LIGHT_DIR] != -1) glUniform4fv(loc[SU_LIGHT_DIR], lightCount, &dirs[0][0]);
    if (loc[SU_LIGHT_DIRCOLOUR] != -1) glUniform4fv(loc[SU_LIGHT_DIRCOLOUR], lightCount, &dirCols[0][0]);
    if (loc[SU_LIGHT_POSRANGE] != -1) glUniform4fv(loc[SU_LIGHT_POSRANGE], lightCount, &pos[0][0]);
    if (loc[SU_LIGHT_POINTCOLOUR] != -1) glUniform4fv(loc[SU_LIGHT_POINTCOLOUR], lightCount, &posCols[0][0]);
}

}  // namespace

// Both texts are memory-manager blocks that the caller frees; for a set or index out of range both
// are null. In the lit set, index 11 is 8 + 2 + 1: fog, alpha test and 1 << 2 = 4 lights.
void GR_GeneratedProgramSources(int set, int index, char** vertexText, char** fragmentText)
{
    *vertexText = nullptr;
    *fragmentText = nullptr;
    if (set < 0 || set >= GR_SET_COUNT || index < 0 || index >= kSetSizes[set]) return;
    const char* fog[] = {"#define USE_FOG", nullptr};
    const char* alpha[] = {"#define USE_ALPHATEST", nullptr};
    const char* none[] = {nullptr};
    char lightLine[32];
    std::snprintf(lightLine, sizeof lightLine, "#define MAX_VS_LIGHTS %d", 1 << (index >> 2));
    const char* lights[] = {lightLine, nullptr};
    // The unlit set with normals falls through to the textured body, which simply does not read
    // the normal.
    const char* const* vertexBody = set == GR_SET_NORMAL_LIT    ? kVertexLit
                                    : set == GR_SET_UNTEXTURED ? kVertexUntextured
                                                               : kVertexTextured;
    const char* const* fragmentBody = set == GR_SET_UNTEXTURED ? kFragmentUntextured : kFragmentTextured;
    // The defines must stand before the headers, whose #ifdef lines test them. An empty list fills
    // the place of a switched-off feature, so the part count stays fixed.
    const char* const* common[4] = {kPrefix, (index & 1) ? fog : none, (index & 2) ? alpha : none,
                                    set == GR_SET_NORMAL_LIT ? lights : none};
    const char* const* vparts[6] = {common[0], common[1], common[2], common[3], kVertexHeader, vertexBody};
    const char* const* fparts[6] = {common[0], common[1], common[2], common[3], kFragmentHeader, fragmentBody};
    *vertexText = Assemble(vparts, 6);
    *fragmentText = Assemble(fparts, 6);
}

// A set counts as built when its first id is not -1, so the tables must hold -1 before the first
// call, and ResetGeneratedPrograms has to run before a rebuild.
void BuildGeneratedPrograms()
{
    for (int set = 0; set < GR_SET_COUNT; ++set) {
        if (kSets[set][0] != -1) continue;
        for (int i = 0; i < kSetSizes[set]; ++i) {
            char *vs = nullptr, *fs = nullptr;
            GR_GeneratedProgramSources(set, i, &vs, &fs);
            kSets[set][i] = ShaderProgram_Create(vs, fs, nullptr, 0, nullptr);
            MM_FREE(vs);
            MM_FREE(fs);
        }
    }
}

// Only forgets the ids; no program is deleted here.
void ResetGeneratedPrograms()
{
    for (int set = 0; set < GR_SET_COUNT; ++set)
        for (int i = 0; i < kSetSizes[set]; ++i) kSets[set][i] = -1;
}

int GR_GeneratedProgramId(int set, int index)
{
    if (set < 0 || set >= GR_SET_COUNT || index < 0 || index >= kSetSizes[set]) return -1;
    return kSets[set][index];
}

// Bits: 1 position, 2 colour, 4 texture coordinate, 8 normal. Usage codes 3 (normal) and 4
// (texture coordinate) therefore map to bits 8 and 4, not in numeric order. Format 24 gives 7:
// position, colour and texture coordinate. An unknown format gives 0.
uint32_t GR_FormatUsageBits(int format)
{
    if (format == 16) return 3;
    if (format == 24) return 7;
    if (format == 36) return 15;
    const GRVertexFormatDesc* f = (format & 0x1000000) ? GR_Seams().findVertexFormat(format) : nullptr;
    if (f == nullptr) return 0;
    uint32_t bits = 0;
    for (int i = 0; i < f->elementCount; ++i) {
        switch (f->elements[i].usage) {
        case 1: bits |= 1; break;
        case 2: bits |= 2; break;
        case 3: bits |= 8; break;
        case 4: bits |= 4; break;
        default: break;
        }
    }
    return bits;
}

// Rounds the count up to a program size of 1 << class lights: 3 lights give class 2, a program for
// 4. No lights still take class 0, and more than 8 stay in class 3.
int GR_LightClass(int lightCount)
{
    if (lightCount <= 1) return 0;
    if (lightCount == 2) return 1;
    if (lightCount <= 4) return 2;
    return 3;
}

// Returns the program whose attribute locations the vertex pointers need, or null when the format
// fits no generated program or the chosen one does not exist. After a null return no arrays are
// recorded as enabled.
SShaderProgram* GR_SelectProgram(int format)
{
    s_enabledCount = 0;
    uint32_t usage = GR_FormatUsageBits(format);
    const GRShaderStateValues& st = GR_GetShaderStateValues();
    SShaderProgram* p = ShaderProgram_Get(ShaderProgram_GetApplied());
    bool lit = false;
    int lightCount = 1;
    // An applied shader skips this block: its glUseProgram call, matrices and lights are not
    // handled here, only the fog and alpha uniforms below.
    if (p == nullptr) {
        int index = (st.fog ? 1 : 0) + (st.alphaTest ? 2 : 0);
        int id = -1;
        // The bits must match exactly. A custom format with just position and texture coordinate
        // gives 5 and gets no generated program.
        if (usage == 15) {
            if (st.lighting) {
                int cls = GR_LightClass(GR_GetLights().count);
                // With fog on, alpha test off and 3 lights, the class is 2, the entry 1 + 4 * 2 =
                // 9 and the light count 4.
                id = s_state.normalLit[index + 4 * cls];
                lit = true;
                lightCount = 1 << cls;
            } else {
                id = s_state.normalUnlit[index];
            }
        } else if (usage == 7) {
            id = s_state.textured[index];
        } else if (usage == 3) {
            id = s_state.untextured[index];
        } else {
            return nullptr;
        }
        p = ShaderProgram_Get(id);
        if (p == nullptr) return nullptr;
        glUseProgram(static_cast<GLuint>(p->program));
        // Uniform values belong to each program, so the one just bound may still hold matrices
        // from its last use.
        if (p->uniformLocations[SU_MATRICES] != -1)
            glUniformMatrix4fv(p->uniformLocations[SU_MATRICES], MATRIX_COUNT, GL_FALSE, GR_GetMatrixStore());
    }
    const int* loc = p->uniformLocations;
    // The generated texts switch fog and alpha test by #define and do not read the enabled flags;
    // those matter only to an applied shader that reads them.
    if (st.fog) {
        if (loc[SU_VS_FOGENABLED] != -1) glUniform1i(loc[SU_VS_FOGENABLED], 1);
        if (loc[SU_PS_FOGENABLED] != -1) glUniform1i(loc[SU_PS_FOGENABLED], 1);
        if (loc[SU_FOGSTART] != -1) glUniform1f(loc[SU_FOGSTART], st.fogStart);
        float range = st.fogEnd - st.fogStart;
        // From 100 to 300 the factor is 0.005, so a depth of 200 is half fogged. An empty or
        // reversed range uses 1 instead of dividing by zero or a negative number, and fog then
        // becomes full one unit past the start.
        if (loc[SU_RCPFOGRANGE] != -1) glUniform1f(loc[SU_RCPFOGRANGE], range > 0.0f ? 1.0f / range : 1.0f);
        if (loc[SU_FOGCOLOUR] != -1) glUniform4fv(loc[SU_FOGCOLOUR], 1, st.fogColour);
    }
    if (st.alphaTest) {
        if (loc[SU_ALPHATESTENABLED] != -1) glUniform1i(loc[SU_ALPHATESTENABLED], 1);
        // Scales a reference of 0..255 to the shader's 0..1 by 1/255: 128 becomes about 0.502.
        if (loc[SU_ALPHAREFVALUE] != -1)
            glUniform1f(loc[SU_ALPHAREFVALUE], static_cast<float>(st.alphaRef * 0.00392156862745098));
    }
    if (lit) UploadLights(p, lightCount);

    const GRVertexFormatDesc* custom = (format & 0x1000000) ? GR_Seams().findVertexFormat(format) : nullptr;
    if (custom != nullptr) {
        // Elements after the 64th are ignored.
        int locations[64];
        int n = custom->elementCount < 64 ? custom->elementCount : 64;
        GR_MatchFormatAttribs(p, custom, locations, n);
        for (int i = 0; i < n; ++i) EnableAttrib(locations[i]);
    } else {
        // The built-in formats have no element list, so their usage bits choose among the
        // program's standard attributes.
        if (usage & 1) EnableAttrib(p->positionLocation);
        if (usage & 8) EnableAttrib(p->normalLocation);
        if (usage & 2) EnableAttrib(p->colourLocation);
        if (usage & 4) EnableAttrib(p->textureCoordLocation);
    }
    return p;
}

// Writes one attribute location for each of the first count elements, or -1 for an element the
// program does not take. locations needs room for count entries.
void GR_MatchFormatAttribs(const SShaderProgram* p, const GRVertexFormatDesc* f, int* locations, int count)
{
    for (int i = 0; i < count; ++i) locations[i] = -1;
    if (p->attributeCount == 0) {
        // By usage onto the standard attributes, the first element of each usage.
        bool used[5] = {false, false, false, false, false};
        for (int i = 0; i < count; ++i) {
            int u = f->elements[i].usage;
            // Later elements of the same usage stay at -1: of two colours, only the first reaches
            // the colour attribute.
            if (u < 1 || u > 4 || used[u]) continue;
            used[u] = true;
            locations[i] = u == 1 ? p->positionLocation
                           : u == 2 ? p->colourLocation
                           : u == 3 ? p->normalLocation
                                    : p->textureCoordLocation;
        }
        return;
    }
    // A program with its own attribute list is matched by usage and usage index together, so a
    // second texture coordinate can reach its own attribute. The first fitting element is taken,
    // and an element already given to an attribute keeps that location.
    for (int a = 0; a < p->attributeCount; ++a) {
        for (int i = 0; i < count; ++i) {
            const GRVertexElement& e = f->elements[i];
            if (e.usage == p->attributeUsages[a] && e.usageIndex == p->attributeUsageIndices[a]) {
                if (locations[i] == -1) locations[i] = p->attributeLocations[a];
                break;
            }
        }
    }
}

// An array left enabled would make a later draw fetch from a pointer that may no longer be valid.
void GR_DisableAttribs()
{
    for (int i = 0; i < s_enabledCount; ++i) glDisableVertexAttribArray(static_cast<GLuint>(s_enabled[i]));
    s_enabledCount = 0;
}

int GR_EnabledAttribCount() { return s_enabledCount; }
// Returns -1 past the end of the record, so a stale index cannot read old entries.
int GR_EnabledAttrib(int i) { return (i >= 0 && i < s_enabledCount) ? s_enabled[i] : -1; }
