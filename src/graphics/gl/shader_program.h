// The program table: linked GLSL programs with their attribute, uniform and
// sampler locations, shared by the generated programs and the game's own
// shaders, and the deferred program switch that the batch flush applies.
// The game-shader records (the SHDR table, shader_* built-ins) sit on top of
// this and select their program through ShaderProgram_Request.
#pragma once
#include <cstdint>

enum SShaderStdUniform {
    SU_MATRICES,
    SU_BASETEXTURE,
    SU_LIGHTINGENABLED,
    SU_VS_FOGENABLED,
    SU_FOGSTART,
    SU_RCPFOGRANGE,
    SU_PS_FOGENABLED,
    SU_FOGCOLOUR,
    SU_ALPHATESTENABLED,
    SU_ALPHAREFVALUE,
    SU_LIGHT_AMBIENT,
    SU_LIGHT_DIR,
    SU_LIGHT_DIRCOLOUR,
    SU_LIGHT_POSRANGE,
    SU_LIGHT_POINTCOLOUR,
    SU_COUNT
};

struct SShaderSampler {
    char* name;
    int location;
    int unit;
};

struct SShaderUniform {
    char* name;
    int location;
    uint32_t type;
    int components;
    int rows;
    int valueCount;
    int arraySize;
};

struct SShaderProgram {
    int vertexShader;     // OpenGL names, -1 when deleted
    int fragmentShader;
    int program;
    char* vertexSource;
    char* fragmentSource;
    SShaderSampler* samplers;
    int samplerCount;
    int positionLocation;  // standard attributes, -1 when absent
    int normalLocation;
    int textureCoordLocation;
    int colourLocation;
    int attributeCount;    // declared attributes
    char** attributeNames;
    int* attributeLocations;
    int* attributeUsages;  // 1 position, 2 colour, 3 normal, 4 texture coordinate
    int* attributeUsageIndices;
    int uniformLocations[SU_COUNT];
    SShaderUniform* uniforms;
    int uniformCount;
};

// Compiles one stage (GL_VERTEX_SHADER / GL_FRAGMENT_SHADER); 0 on failure,
// with the log in *errorText (a memory-manager block the caller frees) when
// errorText is not null.
uint32_t CompileGLShader(uint32_t stage, const char* text, char** errorText);
// Links a new program into the table; its index, or -1.
int ShaderProgram_Create(const char* vertexText, const char* fragmentText, char** errorText, int attributeCount,
                         const char* const* attributeNames);
SShaderProgram* ShaderProgram_Get(int index);
int ShaderProgram_Count();

// Deferred program switch.
void ShaderProgram_Request(int index);
void ShaderProgram_ApplyPending();
bool ShaderProgram_ChangePending();
int ShaderProgram_GetApplied();     // -1 when no game shader is in force
int ShaderProgram_GetRequested();
// The texture stage on which the batch binds its texture (-1: none).
void ShaderProgram_SetBaseTextureStage(int stage);
int ShaderProgram_GetBaseTextureStage();
// Switches the game's program off for an engine draw and back on.
int ShaderProgram_SuspendUser();
void ShaderProgram_ResumeUser(int saved);
// Uploads the five matrices to the game's program in force, if any.
void ShaderProgram_UploadMatricesToUser(const float* matrices);

void ShaderManager_Start();
void ShaderManager_DeletePrograms();
void ShaderManager_FreePrograms();
