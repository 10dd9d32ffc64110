// The game's own shaders: the SHDR chunk's records compiled into programs of
// the program table, the requested and current shader, applying a shader
// (matrices and lights), and uniform setters and queries by uniform index.
#pragma once
#include <cstdint>

enum SShaderStdUniformIndex {
    SSU_MATRICES,
    SSU_LIGHTS_DIRECTION,
    SSU_LIGHTS_POSRANGE,
    SSU_LIGHTS_COLOUR,
    SSU_AMBIENT_COLOUR,
    SSU_LIGHTING_ENABLED,
    SSU_COUNT
};

struct SShader {
    int index;
    int type;
    const char* sources[8];      // words 2..9; [2] and [3] are the GLSL pair
    const uint8_t* extData[4];   // extended block: data for other targets
    uint32_t extLength[4];
    const uint8_t* extPointer[2];
    char* errorText;             // null while usable; a memory-manager block
    int attributeCount;
    const char** attributeNames;
    int program;                 // program-table index, -1 without one
    int baseTextureUnit;         // unit of "qn_BaseTexture", -1 without one
    int stdUniforms[SSU_COUNT];  // uniform-list indices, -1 when absent
    const char* name;
};

// Reads a SHDR chunk lying inside the file image; every offset is checked
// against the file. Replaces the shader table. Without `compile` (no OpenGL
// to compile for) the shaders are kept uncompiled, without a program.
void Shader_LoadChunk(const uint8_t* chunk, uint32_t size, const uint8_t* file, uint64_t fileSize,
                      bool compile = true);
void Shader_FreeAll();
int Shader_Count();
int Shader_Find(const char* name);
SShader* Shader_Get(int index);
bool Shader_Exists(int index);

// Selection.
void Shader_Request(SShader* shader);
void Shader_Apply();
bool Shader_ChangePending();
SShader* Shader_GetCurrent();
SShader* Shader_GetRequested();

// Uniform setters on the current shader by uniform-list index; false when
// nothing was set for want of a shader, program or uniform.
bool Shader_SetUniformI(int index, int count, double x, double y, double z, double w);
bool Shader_SetUniformF(int index, int count, float x, float y, float z, float w);
bool Shader_SetUniformIArray(int index, int n, const int32_t* values);
bool Shader_SetUniformFArray(int index, int n, const float* values);
bool Shader_SetUniformMatrix(int index, int m, const float* values);

int Shader_GetUniform(const SShader* shader, const char* name);
int Shader_GetSamplerIndex(const SShader* shader, const char* name);
