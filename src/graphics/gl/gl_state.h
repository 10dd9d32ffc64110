// The OpenGL device's state that lives from call to call, in one record: the
// device's capabilities and frame, the matrices and their stack, the render
// state last sent, the shaders and programs, the textures and render
// targets, the vertex batch and the window's colour mask. Each gl/ file works
// on its own part through short names (references into the record); the
// record shows at one place everything a context reset or a second context
// would have to carry. The render state the game sets (g_GPUState) and the
// device seams keep their own records (gpu_state.h, graphics_seams.h).
#pragma once
#include <cstdint>

#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/vertex_batch.h"

struct GLTexture;
struct SShader;
struct SShaderProgram;

// gl_device.cpp: capabilities, the open scene and frame counters, the
// viewport, the display and the clear colour.
struct GLDeviceState {
    GRDeviceCaps caps = {1, 0, true, true, true, true, false, false, 1, 4.0f, 2048, 1, nullptr};
    bool ready = false;
    bool interpolationOption = false;
    bool keepAspect = false;
    int sceneOpen = 0;
    int frameCounter = 0;
    uint8_t frameParity = 0;
    int perFrameCounter = 0;
    bool presentRequested = false;
    int viewport[4] = {0, 0, 0, 0};
    int displayWidth = 1024;
    int displayHeight = 768;
    bool vsync = false;
    uint32_t colour = 0xFF000000u;
    uint32_t alpha = 255;
};

// matrices.cpp: the five matrices, the projection's settings and the stack.
constexpr int kGLMatrixStackSlots = 51;
struct GLMatrixState {
    float matrices[MATRIX_COUNT][16] = {};
    float depth = 0.0f;
    bool mode3d = false;
    bool perspective = true;
    bool view2d = false;
    float flip = 1.0f;
    float stack[kGLMatrixStackSlots][16] = {};
    int stackTop = -1;
};

// gpu_state.cpp: the engine's settings re-applied after a reset, what was
// last sent for the calls that carry several states, and the values the
// shaders read.
struct GLEngineSettings {
    bool interpolation[GPU_SAMPLER_STAGES];
    bool repeat[GPU_SAMPLER_STAGES];
    bool fogOn;
    uint32_t fogColour;
    float fogStart;
    float fogEnd;
    bool depthTestRequest;
};
struct GLSentPairs {
    uint32_t blendSource;
    uint32_t blendDestination;
    uint32_t stencilFail, stencilDepthFail, stencilPass;
    uint32_t stencilFunc, stencilRef, stencilMask;
    uint32_t cullMode;
};
struct GLRenderStateCache {
    GLEngineSettings settings = {};
    GLSentPairs sent = {2, 1, 1, 1, 1, 8, 0, 0xFFFFFFFFu, 0};
    GRShaderStateValues shaderValues = {false, 0, false, {0, 0, 0, 1}, 0.0f, 1.0f, false};
};

// generated_shaders.cpp: the generated programs of each set (-1: not made)
// and the ones enabled.
constexpr int kGLMaxEnabledPrograms = 16;
struct GLGeneratedShaderState {
    int textured[4] = {-1, -1, -1, -1};
    int normalUnlit[4] = {-1, -1, -1, -1};
    int normalLit[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int untextured[4] = {-1, -1, -1, -1};
    int enabled[kGLMaxEnabledPrograms] = {};
    int enabledCount = 0;
};

// graphics_seams.cpp: the render size and the white texture.
struct GLSeamState {
    int renderWidth = 640;
    int renderHeight = 480;
    uint32_t whiteTexture = 0;
};

// shader_manager.cpp: the user shaders, the current and the requested one.
struct GLShaderState {
    SShader** shaders = nullptr;
    int count = 0;
    SShader* current = nullptr;
    SShader* requested = nullptr;
    bool pending = false;
};

// shader_program.cpp: the programs, the applied and the requested one.
struct GLProgramState {
    SShaderProgram** programs = nullptr;
    int programCount = 0;
    int appliedProgram = -1;
    int requestedProgram = -1;
    bool programPending = false;
    int baseTextureStage = 0;
};

// texture_module.cpp: the textures, what each stage has bound, and the stack
// of render targets.
constexpr int kGLTextureStages = 8;
constexpr int kGLTargetStackLevels = 100;
struct GLTargetLevel {
    int framebuffer;
    int colour[4];
    int width;
    int height;
    // The framebuffer stands for the window: the view's primary render
    // target, into which the window's frames are drawn.
    bool window;
};
struct GLTextureState {
    GLTexture* first = nullptr;
    GLTexture* stage[kGLTextureStages] = {};
    // Whether OpenGL's binding on a stage is what `stage` says (null: the
    // default texture). Unknown until the module binds something there.
    bool stageKnown[kGLTextureStages] = {};
    int activeStage = -1;
    GLTexture* defaultTexture = nullptr;
    uint32_t swapCount = 0;
    bool shuttingDown = false;
    // The texture parameters of each stage, from sampler states 0..8.
    uint32_t params[kGLTextureStages][9] = {};
    bool paramsSet = false;
    GLTargetLevel levels[kGLTargetStackLevels] = {};
    int depth = 0;
    bool stackSetUp = false;
    int boundFramebuffer = 0;
    int targetWidth = -1;
    int targetHeight = -1;
    int maxAttachments = 1;
    int defaultDrawBuffer = 0x0405;  // GL_BACK
    // The draw buffer list last given to a framebuffer (its own state in the
    // GL), so that binding it again does not send the same list; a
    // framebuffer of -1 knows none.
    int drawBuffersFramebuffer = -1;
    uint32_t drawBuffersList[4] = {};
    int drawBuffersCount = 0;
    const char* traceFile = "";
    int traceLine = 0;
};

// vertex_batch.cpp: the batch's memory and what it holds.
struct GLBatchState {
    alignas(16) uint8_t memory[GR_BATCH_BYTES];
    int kind = -1;
    GLTexture* texture = nullptr;
    int format = 0;
    int stride = 0;
    int count = 0;
    int join = 0;
    int batchesThisFrame = 0;
    uint64_t drawCalls = 0;
};

// window_frame.cpp: the colour mask restored after the window's frame.
struct GLWindowFrameState {
    uint8_t colourMask[4] = {1, 1, 1, 1};  // GL_TRUE
};

struct GLState {
    GLDeviceState device;
    GLMatrixState matrices;
    GLRenderStateCache renderState;
    GLGeneratedShaderState generatedShaders;
    GLSeamState seams;
    GLShaderState shaders;
    GLProgramState programs;
    GLTextureState textures;
    GLBatchState batch;
    GLWindowFrameState windowFrame;
};
extern GLState g_GLState;
