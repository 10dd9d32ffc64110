/*
 * Keeps a table of linked OpenGL programs and decides which of them is in force.
 * ShaderProgram_Create compiles and links a source pair, looks up the standard uniforms, sorts the
 * other active ones into samplers and plain uniforms, and returns a table index. Selection is
 * deferred: a request sets a flag, and ShaderProgram_ApplyPending makes the switch. The sources
 * are kept as copies, so ShaderManager_DeletePrograms can drop the OpenGL objects and
 * ShaderManager_Start can link them again under the same indices, while ShaderManager_FreePrograms
 * ends those indices for good.
 */
#include "graphics/gl/shader_program.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_state.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/vertex_batch.h"

namespace {

// The references below are bound through this one, so it has to be declared before them.
GLProgramState& s_state = g_GLState.programs;
SShaderProgram**& s_programs = s_state.programs;
int& s_programCount = s_state.programCount;
int& s_appliedProgram = s_state.appliedProgram;
int& s_requestedProgram = s_state.requestedProgram;
bool& s_programPending = s_state.programPending;
int& s_baseTextureStage = s_state.baseTextureStage;

// Link stores the location of name i in uniformLocations[i], so the order must match the SU_
// constants.
const char* const kStdUniformNames[SU_COUNT] = {
    "qn_Matrices",          "qn_BaseTexture",      "qn_LightingEnabled",
    "qn_VS_FogEnabled",     "qn_FogStart",         "qn_RcpFogRange",
    "qn_PS_FogEnabled",     "qn_FogColour",        "qn_AlphaTestEnabled",
    "qn_AlphaRefValue",     "u_LightEnv.ambientcol", "u_LightEnv.m_dirLights_dir",
    "u_LightEnv.m_dirLights_diffusecol", "u_LightEnv.m_pointLights_posrange",
    "u_LightEnv.m_pointLights_diffusecol"};

char* DupText(const char* text)
{
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MM_ALLOC(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// Replaces the caller's error text, so *errorText must be null or a memory-manager block on entry.
// A null errorText means that the caller wants no text, as when ShaderManager_Start links again.
void KeepError(char** errorText, const char* log)
{
    if (errorText == nullptr) return;
    DebugConsole->Output("Copying error %s\n", log);
    MM_FREE(*errorText);
    *errorText = DupText(log);
}

// Reads a shader or program info log into a new block.
char* ReadLog(GLuint object, bool program)
{
    GLint length = 0;
    if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // A length of 0 or 1 stands for an empty log; a buffer of 1024 is used then, in case the
    // driver has text after all.
    if (length <= 1) length = 1024;
    // The extra zeroed byte keeps the text terminated even if nothing is written. The caller frees
    // the block.
    auto* log = static_cast<char*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(length) + 1));
    if (log == nullptr) return nullptr;
    if (program) glGetProgramInfoLog(object, length, nullptr, log);
    else glGetShaderInfoLog(object, length, nullptr, log);
    return log;
}

// Leaves both lists null with a count of 0, so it may run again; ScanUniforms calls it before it
// refills them.
void FreeLists(SShaderProgram* p)
{
    for (int i = 0; i < p->samplerCount; ++i) MM_FREE(p->samplers[i].name);
    MM_FREE(p->samplers);
    p->samplers = nullptr;
    p->samplerCount = 0;
    for (int i = 0; i < p->uniformCount; ++i) MM_FREE(p->uniforms[i].name);
    MM_FREE(p->uniforms);
    p->uniforms = nullptr;
    p->uniformCount = 0;
}

void DeleteGLObjects(SShaderProgram* p)
{
    if (p->program != -1) glDeleteProgram(static_cast<GLuint>(p->program));
    if (p->vertexShader != -1) glDeleteShader(static_cast<GLuint>(p->vertexShader));
    if (p->fragmentShader != -1) glDeleteShader(static_cast<GLuint>(p->fragmentShader));
    // The -1 marks keep a second call from deleting the same names again, and they tell
    // ShaderManager_Start which programs need linking.
    p->program = p->vertexShader = p->fragmentShader = -1;
}

// Also disposes of a record whose link failed partway, since objects that were not made are still
// marked -1.
void FreeProgram(SShaderProgram* p)
{
    if (p == nullptr) return;
    DeleteGLObjects(p);
    FreeLists(p);
    MM_FREE(p->vertexSource);
    MM_FREE(p->fragmentSource);
    for (int i = 0; i < p->attributeCount; ++i) MM_FREE(p->attributeNames[i]);
    MM_FREE(p->attributeNames);
    MM_FREE(p->attributeLocations);
    MM_FREE(p->attributeUsages);
    MM_FREE(p->attributeUsageIndices);
    MM_FREE(p);
}

// For matrices this is one side of the square: a 3x3 matrix has 3 components and 3 rows, hence a
// valueCount of 9, while a vec3 has 3 components and 1 row.
int ComponentCount(GLenum type)
{
    switch (type) {
    case GL_INT: case GL_FLOAT: case GL_BOOL: return 1;
    case GL_FLOAT_VEC2: case GL_INT_VEC2: case GL_BOOL_VEC2: case GL_FLOAT_MAT2: return 2;
    case GL_FLOAT_VEC3: case GL_INT_VEC3: case GL_BOOL_VEC3: case GL_FLOAT_MAT3: return 3;
    default: return 4;
    }
}

int RowCount(GLenum type)
{
    switch (type) {
    case GL_FLOAT_MAT2: return 2;
    case GL_FLOAT_MAT3: return 3;
    case GL_FLOAT_MAT4: return 4;
    default: return 1;
    }
}

// Goes over the active uniforms twice: first to count them, so that both lists can be allocated at
// their full size, then to fill them. Cube samplers go into neither list.
void ScanUniforms(SShaderProgram* p)
{
    GLuint prog = static_cast<GLuint>(p->program);
    // The scan needs the program current; whatever was current before (a
    // game shader in force) is made current again afterwards.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(prog);
    GLint active = 0;
    glGetProgramiv(prog, GL_ACTIVE_UNIFORMS, &active);
    int samplerCount = 0, plainCount = 0, baseIndex = -1;
    char name[128];
    for (GLint i = 0; i < active; ++i) {
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(prog, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        if (type == GL_SAMPLER_2D) {
            if (std::strcmp(name, "qn_BaseTexture") == 0) baseIndex = i;
            ++samplerCount;
        } else if (type != GL_SAMPLER_CUBE) {
            ++plainCount;
        }
    }
    // A program that is linked again still carries the lists of its earlier link.
    FreeLists(p);
    if (samplerCount > 0)
        p->samplers = static_cast<SShaderSampler*>(MM_ALLOC_CLEAR(sizeof(SShaderSampler) * samplerCount));
    if (plainCount > 0)
        p->uniforms = static_cast<SShaderUniform*>(MM_ALLOC_CLEAR(sizeof(SShaderUniform) * plainCount));
    // Unit 0 is held back for qn_BaseTexture wherever it appears. Samplers found in the order A,
    // qn_BaseTexture, B get units 1, 0 and 2; without a base texture the numbering starts at 0.
    int nextUnit = baseIndex >= 0 ? 1 : 0;
    for (GLint i = 0; i < active; ++i) {
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(prog, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        GLint location = glGetUniformLocation(prog, name);
        if (type == GL_SAMPLER_2D) {
            if (p->samplers == nullptr) continue;
            int slot = (i == baseIndex) ? 0 : nextUnit++;
            SShaderSampler& s = p->samplers[slot];
            s.name = DupText(name);
            s.location = location;
            s.unit = slot;
            // The unit is stored in the program itself, and glUniform1i writes to the current
            // program, hence the switch above.
            glUniform1i(location, slot);
            ++p->samplerCount;
        } else if (type != GL_SAMPLER_CUBE) {
            if (p->uniforms == nullptr) continue;
            // The position in this list is the uniform index that the shader setters and queries
            // use.
            SShaderUniform& u = p->uniforms[p->uniformCount++];
            u.name = DupText(name);
            u.location = location;
            u.type = type;
            u.components = ComponentCount(type);
            u.rows = RowCount(type);
            u.valueCount = u.rows * u.components;
            // OpenGL reports 1 for a uniform that is no array, and the clamping of uploads relies
            // on that.
            u.arraySize = size;
        }
    }
    glUseProgram(static_cast<GLuint>(previous));
}

// Sorts an attribute by name: 1 for position, 2 for colours, 3 for the normal and 4 for the rest,
// texture coordinates included.
int AttributeUsage(const char* name)
{
    if (std::strcmp(name, "in_Position") == 0) return 1;
    if (std::strcmp(name, "in_Normal") == 0) return 3;
    for (const char* prefix : {"in_Colour", "in_Color"}) {
        size_t n = std::strlen(prefix);
        if (std::strncmp(name, prefix, n) != 0) continue;
        const char* rest = name + n;
        if (*rest == '\0') return 2;
        // A colour set number 0..16 with no leading zero beyond "0" itself.
        char* end = nullptr;
        long v = std::strtol(rest, &end, 10);
        // So in_Colour3 counts as a colour, while in_Colour03, in_Colour17 and in_ColourX fall
        // through to 4.
        if (*end == '\0' && v >= 0 && v <= 16 && (rest[0] != '0' || rest[1] == '\0')) return 2;
    }
    return 4;
}

// Needs a linked program for the locations; an attribute the program does not use gets -1.
void BindAttributes(SShaderProgram* p)
{
    for (int i = 0; i < p->attributeCount; ++i) {
        p->attributeLocations[i] = glGetAttribLocation(static_cast<GLuint>(p->program), p->attributeNames[i]);
        p->attributeUsages[i] = AttributeUsage(p->attributeNames[i]);
        // Numbers the attributes that share a usage: in_Position, in_TextureCoord and in_Other
        // have usages 1, 4 and 4 and get the indices 0, 0 and 1.
        int index = 0;
        for (int j = 0; j < i; ++j)
            if (p->attributeUsages[j] == p->attributeUsages[i]) ++index;
        p->attributeUsageIndices[i] = index;
    }
}

// Builds the OpenGL side of a record from its stored sources, both for a new program and for one
// whose objects were deleted.
bool Link(SShaderProgram* p, char** errorText)
{
    GLuint vs = CompileGLShader(GL_VERTEX_SHADER, p->vertexSource, errorText);
    if (vs == 0) return false;
    GLuint fs = CompileGLShader(GL_FRAGMENT_SHADER, p->fragmentSource, errorText);
    if (fs == 0) {
        // The record does not hold the vertex shader yet, so it is deleted by hand. From the
        // assignments below on, a failure leaves the cleanup to DeleteGLObjects.
        glDeleteShader(vs);
        return false;
    }
    p->vertexShader = static_cast<int>(vs);
    p->fragmentShader = static_cast<int>(fs);
    GLuint prog = glCreateProgram();
    if (prog == 0) {
        KeepError(errorText, "Could not create GL program object\n");
        return false;
    }
    p->program = static_cast<int>(prog);
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glLinkProgram(prog);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char* log = ReadLog(prog, true);
        DebugConsole->Output("Error linking program:\n%s\n", log != nullptr ? log : "");
        KeepError(errorText, log != nullptr ? log : "");
        MM_FREE(log);
        return false;
    }
    // Locations are settled by linking, so they are looked up anew after each successful link.
    p->positionLocation = glGetAttribLocation(prog, "in_Position");
    p->normalLocation = glGetAttribLocation(prog, "in_Normal");
    p->textureCoordLocation = glGetAttribLocation(prog, "in_TextureCoord");
    p->colourLocation = glGetAttribLocation(prog, "in_Colour");
    for (int i = 0; i < SU_COUNT; ++i) p->uniformLocations[i] = glGetUniformLocation(prog, kStdUniformNames[i]);
    ScanUniforms(p);
    if (p->attributeCount > 0) BindAttributes(p);
    return true;
}

}  // namespace

// Returns 0 on failure, with the shader object already deleted and the log passed to errorText;
// otherwise the caller owns the shader.
uint32_t CompileGLShader(uint32_t stage, const char* text, char** errorText)
{
    GLuint shader = glCreateShader(stage);
    if (shader == 0) {
        KeepError(errorText, "Could not create GL shader object\n");
        return 0;
    }
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char* log = ReadLog(shader, false);
        DebugConsole->Output("Error compiling shader:\n%s\n", log != nullptr ? log : "");
        DebugConsole->Output("\n%s\n", text);
        KeepError(errorText, log != nullptr ? log : "");
        MM_FREE(log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

int ShaderProgram_Create(const char* vertexText, const char* fragmentText, char** errorText, int attributeCount,
                         const char* const* attributeNames)
{
    if (vertexText == nullptr || fragmentText == nullptr) return -1;
    // An unusable attribute list is treated as an empty one rather than as a failure.
    if (attributeCount < 0 || (attributeCount > 0 && attributeNames == nullptr)) attributeCount = 0;
    auto* p = static_cast<SShaderProgram*>(MM_ALLOC_CLEAR(sizeof(SShaderProgram)));
    if (p == nullptr) return -1;
    // Set before anything can fail, because FreeProgram recognises a missing object by -1 and not
    // by 0.
    p->vertexShader = p->fragmentShader = p->program = -1;
    // Copies, so the caller's texts may go away and the program can still be linked again later.
    p->vertexSource = DupText(vertexText);
    p->fragmentSource = DupText(fragmentText);
    if (attributeCount > 0) {
        size_t n = static_cast<size_t>(attributeCount);
        p->attributeNames = static_cast<char**>(MM_ALLOC_CLEAR(sizeof(char*) * n));
        p->attributeLocations = static_cast<int*>(MM_ALLOC_CLEAR(sizeof(int) * n));
        p->attributeUsages = static_cast<int*>(MM_ALLOC_CLEAR(sizeof(int) * n));
        p->attributeUsageIndices = static_cast<int*>(MM_ALLOC_CLEAR(sizeof(int) * n));
        p->attributeCount = attributeCount;
        for (int i = 0; i < attributeCount; ++i) {
            p->attributeNames[i] = DupText(attributeNames[i] != nullptr ? attributeNames[i] : "");
            p->attributeLocations[i] = -1;
        }
    }
    if (p->vertexSource == nullptr || p->fragmentSource == nullptr || !Link(p, errorText)) {
        FreeProgram(p);
        return -1;
    }
    // The table grows only after a successful link, so a failed shader uses up no index. If
    // growing fails, the old table is still intact.
    auto** grown = static_cast<SShaderProgram**>(
        MM_REALLOC(s_programs, sizeof(SShaderProgram*) * static_cast<uint64_t>(s_programCount + 1)));
    if (grown == nullptr) {
        FreeProgram(p);
        return -1;
    }
    s_programs = grown;
    s_programs[s_programCount] = p;
    return s_programCount++;
}

SShaderProgram* ShaderProgram_Get(int index)
{
    if (index < 0 || index >= s_programCount) return nullptr;
    return s_programs[index];
}

int ShaderProgram_Count() { return s_programCount; }

void ShaderProgram_Request(int index)
{
    if (index == s_requestedProgram) return;
    // Asking for the applied program again cancels a switch that was still waiting.
    s_programPending = index != s_appliedProgram;
    s_requestedProgram = index;
}

void ShaderProgram_ApplyPending()
{
    if (!s_programPending) return;
    SShaderProgram* p = ShaderProgram_Get(s_requestedProgram);
    if (p != nullptr) {
        s_appliedProgram = s_requestedProgram;
        glUseProgram(static_cast<GLuint>(p->program));
    } else {
        // No table program is in force now. OpenGL's current program is not touched here.
        s_appliedProgram = -1;
    }
    s_programPending = false;
}

bool ShaderProgram_ChangePending() { return s_programPending; }
// Checks the index against the table, so one that names no program is reported as -1.
int ShaderProgram_GetApplied() { return ShaderProgram_Get(s_appliedProgram) != nullptr ? s_appliedProgram : -1; }
int ShaderProgram_GetRequested() { return s_requestedProgram; }
void ShaderProgram_SetBaseTextureStage(int stage) { s_baseTextureStage = stage; }
int ShaderProgram_GetBaseTextureStage() { return s_baseTextureStage; }

// Returns the request in force so that the caller can hand it to ShaderProgram_ResumeUser. Both
// calls only file a request; the switch comes with the next ShaderProgram_ApplyPending.
int ShaderProgram_SuspendUser()
{
    int saved = s_requestedProgram;
    ShaderProgram_Request(-1);
    return saved;
}

void ShaderProgram_ResumeUser(int saved) { ShaderProgram_Request(saved); }

// Goes to the applied program, not the requested one, and leaves that program current in OpenGL.
// matrices must hold MATRIX_COUNT matrices of 16 floats.
void ShaderProgram_UploadMatricesToUser(const float* matrices)
{
    SShaderProgram* p = ShaderProgram_Get(s_appliedProgram);
    if (p == nullptr || p->uniformLocations[SU_MATRICES] == -1) return;
    glUseProgram(static_cast<GLuint>(p->program));
    glUniformMatrix4fv(p->uniformLocations[SU_MATRICES], MATRIX_COUNT, GL_FALSE, matrices);
}

void ShaderManager_Start()
{
    for (int i = 0; i < s_programCount; ++i) {
        SShaderProgram* p = s_programs[i];
        if (p->program != -1) continue;
        // A record without a program may still hold shader objects if creating the program object
        // failed, and Link would overwrite their names.
        DeleteGLObjects(p);
        Link(p, nullptr);
    }
    SShaderProgram* applied = ShaderProgram_Get(s_appliedProgram);
    if (applied != nullptr) glUseProgram(static_cast<GLuint>(applied->program));
    else s_appliedProgram = -1;
    // A request that was still waiting is dropped: the applied program becomes the requested one
    // too.
    s_requestedProgram = s_appliedProgram;
    s_programPending = false;
}

// Records, sources and the applied index stay, which is what allows ShaderManager_Start to restore
// everything.
void ShaderManager_DeletePrograms()
{
    // OpenGL puts off deleting a program while it is current, so it is released first.
    glUseProgram(0);
    for (int i = 0; i < s_programCount; ++i) DeleteGLObjects(s_programs[i]);
}

// After this, indices handed out by ShaderProgram_Create no longer lead to a program. If
// ShaderManager_DeletePrograms ran before, the objects are marked -1 and are not deleted twice.
void ShaderManager_FreePrograms()
{
    for (int i = 0; i < s_programCount; ++i) FreeProgram(s_programs[i]);
    MM_FREE(s_programs);
    s_programs = nullptr;
    s_programCount = 0;
    s_appliedProgram = -1;
    s_requestedProgram = -1;
    s_programPending = false;
}
