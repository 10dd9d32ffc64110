/*
 * Turns the shader records of a game data file into a table of SShader objects and feeds the
 * shader in force its matrices, lights and user values. Loading replaces the whole table: an entry
 * is parsed with bounds checks and then, if asked, compiled through ShaderProgram_Create, which
 * yields an index into the program table. Switching takes two steps: Shader_Request only notes the
 * wish, and Shader_Apply draws what is batched, switches and uploads the standard uniforms. The
 * setters act on the applied shader, not the requested one, and flush the batch before they change
 * a value.
 */
#include "graphics/gl/shader_manager.h"

#include <cmath>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_state.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/lights.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/shader_program.h"
#include "graphics/gl/vertex_batch.h"

namespace {

// These are references into g_GLState, so an assignment here changes the shared state itself;
// nothing is cached in this file.
SShader**& s_shaders = g_GLState.shaders.shaders;
int& s_count = g_GLState.shaders.count;
SShader*& s_current = g_GLState.shaders.current;
SShader*& s_requested = g_GLState.shaders.requested;
bool& s_pending = g_GLState.shaders.pending;

// Compile stores what it finds for name i in stdUniforms[i], so the order must stay that of
// SShaderStdUniformIndex.
const char* const kStdNames[SSU_COUNT] = {"qn_Matrices",      "qn_Lights_Direction", "qn_Lights_PosRange",
                                          "qn_Lights_Colour", "qn_AmbientColour",    "qn_LightingEnabled"};

// The file image being read, so that every offset can be checked.
struct FileView {
    const uint8_t* data;
    uint64_t size;

    // Reads a little-endian word at any alignment. On failure *out is left as it was, which lets
    // callers preset 0 and ignore the result.
    bool Word(uint64_t offset, uint32_t* out) const
    {
        // Subtracting from size cannot wrap as offset + 4 could. With size 10, offset 6 passes and
        // offset 7 fails, since just 3 bytes remain.
        if (offset > size || size - offset < 4) return false;
        const uint8_t* p = data + offset;
        *out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return true;
    }
    // A zero-terminated text at the offset; null for 0, for an offset
    // outside the file, or for a text that runs to its end.
    const char* Text(uint32_t offset) const
    {
        if (offset == 0 || offset >= size) return nullptr;
        const void* end = std::memchr(data + offset, 0, static_cast<size_t>(size - offset));
        // The result points into the file image rather than to a copy, so the image must stay in
        // memory for as long as a record built from it is used.
        return end != nullptr ? reinterpret_cast<const char*>(data + offset) : nullptr;
    }
    const uint8_t* Pointer(uint32_t offset) const
    {
        return (offset == 0 || offset >= size) ? nullptr : data + offset;
    }
};

char* DupText(const char* text)
{
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MM_ALLOC(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// Frees just what the record owns. Names, sources and extended data point into the file image or
// at literals, and the program belongs to the program table.
void FreeShader(SShader* s)
{
    if (s == nullptr) return;
    MM_FREE(s->errorText);
    MM_FREE(s->attributeNames);
    MM_FREE(s);
}

// Builds the record of the entry at the offset. Entries whose words do not
// fit in the file give a record without sources (and so without a program).
SShader* ReadEntry(const FileView& f, uint32_t offset)
{
    auto* s = static_cast<SShader*>(MM_ALLOC_CLEAR(sizeof(SShader)));
    if (s == nullptr) return nullptr;
    // The block comes zeroed, but 0 is a valid program index, texture unit and uniform index, so
    // "none" has to be written as -1.
    s->program = -1;
    s->baseTextureUnit = -1;
    for (int& u : s->stdUniforms) u = -1;
    // The fixed part of an entry: name offset, type word, eight source offsets and the attribute
    // count. These 11 words take 44 bytes, which is why the attribute names start at offset + 44.
    uint32_t w[11];
    for (int i = 0; i < 11; ++i)
        if (!f.Word(uint64_t{offset} + 4u * i, &w[i])) {
            DebugConsole->Output("Shader entry at %u lies outside the game data\n", offset);
            s->name = "";
            return s;
        }
    s->name = f.Text(w[0]);
    if (s->name == nullptr) s->name = "";
    // The top bit of the type word is a flag for the extended block, tested further down;
    // 0x80000001 means type 1 with that block present.
    s->type = static_cast<int>(w[1] & 0x7FFFFFFFu);
    for (int i = 0; i < 8; ++i) s->sources[i] = f.Text(w[2 + i]);
    // The attribute names are words of the entry: the count cannot exceed
    // the words left in the file.
    uint64_t namesAt = uint64_t{offset} + 44;
    // With a file of 100 bytes and an entry at 40, the names start at 84 and 16 bytes remain, so
    // at most 4 attributes are accepted. This also bounds the allocation below by the file size.
    uint64_t wordsLeft = namesAt <= f.size ? (f.size - namesAt) / 4 : 0;
    uint32_t a = w[10];
    if (a > wordsLeft) {
        DebugConsole->Output("Shader \"%s\": %u attributes do not fit in the game data\n", s->name, a);
        a = 0;
        // Without the GLSL pair ShaderProgram_Create returns -1, so the record keeps its place in
        // the table but gets no program.
        s->sources[2] = s->sources[3] = nullptr;
    }
    if (a > 0) {
        s->attributeNames = static_cast<const char**>(MM_ALLOC_CLEAR(sizeof(char*) * a));
        if (s->attributeNames == nullptr) a = 0;
        for (uint32_t i = 0; i < a; ++i) {
            uint32_t nameOffset = 0;
            f.Word(namesAt + 4u * i, &nameOffset);
            const char* name = f.Text(nameOffset);
            // An unreadable name becomes an empty text, so the array holds no null entries.
            s->attributeNames[i] = name != nullptr ? name : "";
        }
    }
    s->attributeCount = static_cast<int>(a);
    if (w[1] & 0x80000000u) {
        // The extended block follows the attribute names: a version word, then four pairs of
        // offset and length from ext + 4 up to ext + 35. Versions other than 1 carry further
        // offsets at ext + 36 and ext + 44.
        uint64_t ext = namesAt + 4u * a;
        uint32_t version = 0;
        if (f.Word(ext, &version) && version > 0) {
            for (int i = 0; i < 4; ++i) {
                uint32_t off = 0, len = 0;
                if (!f.Word(ext + 4 + 8u * i, &off) || !f.Word(ext + 8 + 8u * i, &len)) break;
                s->extData[i] = f.Pointer(off);
                s->extLength[i] = s->extData[i] != nullptr ? len : 0;
            }
            if (version != 1) {
                uint32_t off = 0;
                if (f.Word(ext + 36, &off)) s->extPointer[0] = f.Pointer(off);
                if (f.Word(ext + 44, &off)) s->extPointer[1] = f.Pointer(off);
            }
        }
    }
    return s;
}

// Maps an OpenGL location to a position in the program's uniform list, which is the index the
// setters take. Comparing locations instead of names makes "x" and "x[0]" the same array, as
// OpenGL gives both one location.
int UniformIndexOfLocation(const SShaderProgram* p, int location)
{
    // List entries may hold location -1 themselves, so an unknown name would otherwise match one
    // of them.
    if (location == -1) return -1;
    for (int i = 0; i < p->uniformCount; ++i)
        if (p->uniforms[i].location == location) return i;
    return -1;
}

// Links the record's GLSL pair and caches the lookups that Shader_Apply needs. On failure the
// program stays -1, and errorText is set if the program code had something to report.
bool Compile(SShader* s)
{
    s->program = ShaderProgram_Create(s->sources[2], s->sources[3], &s->errorText, s->attributeCount,
                                      s->attributeNames);
    SShaderProgram* p = ShaderProgram_Get(s->program);
    if (p == nullptr) {
        s->program = -1;
        return false;
    }
    for (int i = 0; i < p->samplerCount; ++i)
        if (p->samplers[i].name != nullptr && std::strcmp(p->samplers[i].name, "qn_BaseTexture") == 0)
            s->baseTextureUnit = p->samplers[i].unit;
    for (int i = 0; i < SSU_COUNT; ++i)
        s->stdUniforms[i] =
            UniformIndexOfLocation(p, glGetUniformLocation(static_cast<GLuint>(p->program), kStdNames[i]));
    return true;
}

// The current shader's program and uniform, or null.
const SShaderUniform* CurrentUniform(int index, const SShaderProgram** program)
{
    // The index counts within the uniform list of the applied shader's program; an index taken
    // from another shader may name a different uniform or none.
    if (index < 0 || s_current == nullptr) return nullptr;
    const SShaderProgram* p = ShaderProgram_Get(s_current->program);
    if (p == nullptr || index >= p->uniformCount) return nullptr;
    *program = p;
    return &p->uniforms[index];
}

// Runs an upload with the program current in OpenGL, leaving current
// whatever was before (the program switch itself stays deferred).
template <typename F>
void WithProgram(const SShaderProgram* p, F upload)
{
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    if (previous != p->program) glUseProgram(static_cast<GLuint>(p->program));
    upload();
    if (previous != p->program) glUseProgram(static_cast<GLuint>(previous));
}

// Here count is the number of array elements, not of floats: 8 lights of 4 components pass 8, and
// v must hold 32 values.
void UploadFloats(GLint location, int components, int count, const float* v)
{
    switch (components) {
    case 1: glUniform1fv(location, count, v); break;
    case 2: glUniform2fv(location, count, v); break;
    case 3: glUniform3fv(location, count, v); break;
    default: glUniform4fv(location, count, v); break;
    }
}

void UploadInts(GLint location, int components, int count, const GLint* v)
{
    switch (components) {
    case 1: glUniform1iv(location, count, v); break;
    case 2: glUniform2iv(location, count, v); break;
    case 3: glUniform3iv(location, count, v); break;
    default: glUniform4iv(location, count, v); break;
    }
}

// GL_FALSE means that the values are taken column by column, without a transpose.
void UploadMatrices(GLint location, int rows, int count, const float* v)
{
    switch (rows) {
    case 2: glUniformMatrix2fv(location, count, GL_FALSE, v); break;
    case 3: glUniformMatrix3fv(location, count, GL_FALSE, v); break;
    default: glUniformMatrix4fv(location, count, GL_FALSE, v); break;
    }
}

// OpenGL sets nothing when given more elements than a uniform that is no
// array holds: extra values are left out, as for the arrays.
int ElementsThatFit(const SShaderUniform& u, int count)
{
    // For an array of 4, a count of 6 becomes 4 and a count of 3 stays 3; a plain uniform has
    // arraySize 1.
    return u.arraySize >= 1 && count > u.arraySize ? u.arraySize : count;
}

// Uploads one standard uniform, or does nothing if the shader lacks it. Unlike the setters it does
// not switch programs, so Shader_Apply must have put p in force first.
void UploadStd(const SShaderProgram* p, const SShader* s, int which, int count, const float* v)
{
    int i = s->stdUniforms[which];
    if (i < 0 || p->uniforms[i].location == -1) return;
    const SShaderUniform& u = p->uniforms[i];
    if (u.rows > 1) UploadMatrices(u.location, u.rows, count, v);
    else UploadFloats(u.location, u.components, count, v);
}

}  // namespace

void Shader_FreeAll()
{
    for (int i = 0; i < s_count; ++i) FreeShader(s_shaders[i]);
    MM_FREE(s_shaders);
    s_shaders = nullptr;
    s_count = 0;
    // Both pointers referred to records freed above, so they must be cleared together with the
    // table.
    s_current = nullptr;
    s_requested = nullptr;
    s_pending = false;
}

void Shader_LoadChunk(const uint8_t* chunk, uint32_t size, const uint8_t* file, uint64_t fileSize, bool compile)
{
    // The old table goes before the checks, so a chunk that is refused leaves no shaders at all.
    Shader_FreeAll();
    if (chunk == nullptr || file == nullptr || chunk < file || size < 4) return;
    // Offsets in the chunk count from the start of the file, so the chunk's own position is turned
    // into a file offset too.
    uint64_t chunkAt = static_cast<uint64_t>(chunk - file);
    if (chunkAt > fileSize || fileSize - chunkAt < size) return;
    FileView f{file, fileSize};
    uint32_t n = 0;
    f.Word(chunkAt, &n);
    // The first word is the count and the rest are entry offsets: a chunk of 20 bytes has room for
    // 4.
    uint32_t fits = (size - 4) / 4;
    if (n > fits) {
        DebugConsole->Output("SHDR: %u shaders do not fit in the chunk; reading %u\n", n, fits);
        n = fits;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t offset = 0;
        f.Word(chunkAt + 4 + 4u * i, &offset);
        // A zero offset takes no slot, so a shader's index is its place in the table and not its
        // place in the chunk.
        if (offset == 0) continue;
        SShader* s = ReadEntry(f, offset);
        if (s == nullptr) continue;
        auto** grown =
            static_cast<SShader**>(MM_REALLOC(s_shaders, sizeof(SShader*) * static_cast<uint64_t>(s_count + 1)));
        if (grown == nullptr) {
            FreeShader(s);
            continue;
        }
        s_shaders = grown;
        s->index = s_count;
        s_shaders[s_count++] = s;
        // Creation can fail without a message, for example when a source is missing. A general
        // text is then stored, because a null errorText marks a usable shader.
        if (compile && !Compile(s) && s->errorText == nullptr) {
            DebugConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                 s->name);
            s->errorText = DupText("Invalid shader");
        }
    }
}

int Shader_Count() { return s_count; }

int Shader_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (int i = 0; i < s_count; ++i)
        if (std::strcmp(s_shaders[i]->name, name) == 0) return i;
    return -1;
}

SShader* Shader_Get(int index) { return (index >= 0 && index < s_count) ? s_shaders[index] : nullptr; }
bool Shader_Exists(int index) { return Shader_Get(index) != nullptr; }

void Shader_Request(SShader* shader)
{
    if (shader == s_requested) return;
    // Compared with the applied shader, not the previous request: with A applied, asking for B
    // sets the flag and asking for A again clears it, so no switch takes place.
    s_pending = shader != s_current;
    s_requested = shader;
}

bool Shader_ChangePending() { return s_pending; }
SShader* Shader_GetCurrent() { return s_current; }
SShader* Shader_GetRequested() { return s_requested; }

void Shader_Apply()
{
    // Vertices already batched were meant for the old shader and must be drawn before anything
    // below changes.
    GR_FlushBatch();
    s_pending = false;
    s_current = s_requested;
    SShaderProgram* p = s_current != nullptr ? ShaderProgram_Get(s_current->program) : nullptr;
    ShaderProgram_Request(p != nullptr ? s_current->program : -1);
    // This makes the program current in OpenGL, which the direct uniform uploads below depend on.
    ShaderProgram_ApplyPending();
    // A shader that failed to compile draws through the generated programs,
    // which sample stage 0.
    if (p == nullptr) {
        ShaderProgram_SetBaseTextureStage(0);
        return;
    }
    ShaderProgram_SetBaseTextureStage(s_current->baseTextureUnit);
    UploadStd(p, s_current, SSU_MATRICES, MATRIX_COUNT, GR_GetMatrixStore());
    const GRLightState& L = GR_GetLights();
    float dirs[GR_LIGHT_SLOTS][4], cols[GR_LIGHT_SLOTS][4], pos[GR_LIGHT_SLOTS][4];
    for (int i = 0; i < GR_LIGHT_SLOTS; ++i) {
        // A disabled light keeps its slot but turns black: with mask 5, lights 0 and 2 keep their
        // colour and light 1 is multiplied by 0.
        float on = (L.enableMask >> i) & 1 ? 1.0f : 0.0f;
        for (int c = 0; c < 4; ++c) {
            dirs[i][c] = L.vector[i][c];
            cols[i][c] = L.colour[i][c] * on;
        }
        // The same vector is sent twice: whole as a direction, and here as a position with the
        // range in the fourth component.
        pos[i][0] = L.vector[i][0];
        pos[i][1] = L.vector[i][1];
        pos[i][2] = L.vector[i][2];
        pos[i][3] = L.range[i];
    }
    UploadStd(p, s_current, SSU_AMBIENT_COLOUR, 1, L.ambient);
    UploadStd(p, s_current, SSU_LIGHTS_DIRECTION, GR_LIGHT_SLOTS, &dirs[0][0]);
    UploadStd(p, s_current, SSU_LIGHTS_COLOUR, GR_LIGHT_SLOTS, &cols[0][0]);
    UploadStd(p, s_current, SSU_LIGHTS_POSRANGE, GR_LIGHT_SLOTS, &pos[0][0]);
    // Uploaded by hand because UploadStd sends floats, which OpenGL refuses for an int uniform.
    int lit = s_current->stdUniforms[SSU_LIGHTING_ENABLED];
    if (lit >= 0 && p->uniforms[lit].location != -1)
        glUniform1i(p->uniforms[lit].location, GPUGetState(&g_GPUState, 21) != 0 ? 1 : 0);
}

bool Shader_SetUniformI(int index, int count, double x, double y, double z, double w)
{
    const SShaderProgram* p = nullptr;
    const SShaderUniform* u = CurrentUniform(index, &p);
    if (u == nullptr) return false;
    // Surplus values are dropped: 4 values for a two-component uniform become 2.
    if (count > u->components) count = u->components;
    if (count < 1 || count > 4) return false;
    const double in[4] = {x, y, z, w};
    GLint v[4] = {0, 0, 0, 0};
    // Values are cut towards zero, so 3.9 gives 3 and -3.9 gives -3. NaN, infinities and
    // magnitudes from 2147483648 up give 0, since converting them to an int is undefined.
    for (int i = 0; i < count; ++i)
        v[i] = std::isfinite(in[i]) && std::fabs(in[i]) < 2147483648.0 ? static_cast<GLint>(in[i]) : 0;
    GR_FlushBatch();
    // The uniform is listed but has no location to write to, which counts as success.
    if (u->location == -1) return true;
    // OpenGL takes a uniform only with its own component count: fewer values
    // are sent with the missing ones 0.
    WithProgram(p, [&] { UploadInts(u->location, u->components, 1, v); });
    return true;
}

// Works as Shader_SetUniformI does, but the values go through unfiltered. Two values for a
// three-component uniform are sent as x, y, 0.
bool Shader_SetUniformF(int index, int count, float x, float y, float z, float w)
{
    const SShaderProgram* p = nullptr;
    const SShaderUniform* u = CurrentUniform(index, &p);
    if (u == nullptr) return false;
    if (count > u->components) count = u->components;
    if (count < 1 || count > 4) return false;
    const float in[4] = {x, y, z, w};
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; ++i) v[i] = in[i];
    GR_FlushBatch();
    if (u->location == -1) return true;
    WithProgram(p, [&] { UploadFloats(u->location, u->components, 1, v); });
    return true;
}

bool Shader_SetUniformIArray(int index, int n, const int32_t* values)
{
    const SShaderProgram* p = nullptr;
    const SShaderUniform* u = CurrentUniform(index, &p);
    if (u == nullptr || values == nullptr || n <= 0) return false;
    GR_FlushBatch();
    if (u->location == -1) return true;
    if (u->rows == 1) {
        // n counts single values: 7 values for a three-component uniform make 2 elements, and the
        // last value is left out.
        int count = ElementsThatFit(*u, n / u->components);
        if (count > 0) WithProgram(p, [&] { UploadInts(u->location, u->components, count, values); });
        return true;
    }
    // OpenGL has no integer upload for matrices, so the values are converted to floats. 20 values
    // for 3x3 matrices make 2 matrices, and 18 values are copied.
    int m = ElementsThatFit(*u, n / (u->rows * u->components));
    if (m <= 0) return true;
    size_t k = static_cast<size_t>(m) * u->rows * u->components;
    auto* floats = static_cast<float*>(MM_ALLOC(k * sizeof(float)));
    if (floats == nullptr) return false;
    for (size_t i = 0; i < k; ++i) floats[i] = static_cast<float>(values[i]);
    WithProgram(p, [&] { UploadMatrices(u->location, u->rows, m, floats); });
    MM_FREE(floats);
    return true;
}

bool Shader_SetUniformFArray(int index, int n, const float* values)
{
    const SShaderProgram* p = nullptr;
    const SShaderUniform* u = CurrentUniform(index, &p);
    if (u == nullptr || values == nullptr || n <= 0) return false;
    GR_FlushBatch();
    if (u->location == -1) return true;
    if (u->rows == 1) {
        int count = ElementsThatFit(*u, n / u->components);
        if (count > 0) WithProgram(p, [&] { UploadFloats(u->location, u->components, count, values); });
    } else {
        int m = ElementsThatFit(*u, n / (u->rows * u->components));
        if (m > 0) WithProgram(p, [&] { UploadMatrices(u->location, u->rows, m, values); });
    }
    return true;
}

// Here m counts whole 4x4 matrices, not values: values must hold 16 floats for each matrix that is
// uploaded.
bool Shader_SetUniformMatrix(int index, int m, const float* values)
{
    const SShaderProgram* p = nullptr;
    const SShaderUniform* u = CurrentUniform(index, &p);
    if (u == nullptr || values == nullptr || m <= 0 || u->components != 4) return false;
    GR_FlushBatch();
    if (u->location == -1) return true;
    m = ElementsThatFit(*u, m);
    WithProgram(p, [&] { glUniformMatrix4fv(u->location, m, GL_FALSE, values); });
    return true;
}

// Returns the list index that the setters expect, not the OpenGL location. Samplers are kept in
// another list, so their names give -1 here.
int Shader_GetUniform(const SShader* shader, const char* name)
{
    if (shader == nullptr || name == nullptr) return -1;
    const SShaderProgram* p = ShaderProgram_Get(shader->program);
    if (p == nullptr) return -1;
    return UniformIndexOfLocation(p, glGetUniformLocation(static_cast<GLuint>(p->program), name));
}

// Returns the texture unit that ScanUniforms assigned to the sampler, so a texture bound to that
// unit is what the sampler reads.
int Shader_GetSamplerIndex(const SShader* shader, const char* name)
{
    if (shader == nullptr || name == nullptr) return -1;
    const SShaderProgram* p = ShaderProgram_Get(shader->program);
    if (p == nullptr) return -1;
    for (int i = 0; i < p->samplerCount; ++i)
        if (p->samplers[i].name != nullptr && std::strcmp(p->samplers[i].name, name) == 0) return p->samplers[i].unit;
    return -1;
}
