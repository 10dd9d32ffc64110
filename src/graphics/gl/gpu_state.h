// The process-wide record of numbered render and sampler states, with the
// values last sent to OpenGL, dirty sets and a 32-deep save stack, and the
// engine-level setters built on it. Nothing reaches OpenGL until a batch
// flush applies the dirty states.
#pragma once
#include <cstdint>

constexpr int GPU_RENDER_STATES = 36;
constexpr int GPU_SAMPLER_STAGES = 8;
constexpr int GPU_SAMPLER_PER_STAGE = 10;
constexpr int GPU_SAMPLER_STATES = GPU_SAMPLER_STAGES * GPU_SAMPLER_PER_STAGE;
constexpr int GPU_STACK_DEPTH = 32;

struct GPUStateEntry {
    uint32_t render[GPU_RENDER_STATES];
    uint32_t sampler[GPU_SAMPLER_STATES];
};

struct GPUState {
    uint64_t renderDirty;
    bool samplerDirty[GPU_SAMPLER_STATES];
    uint32_t appliedRender[GPU_RENDER_STATES];
    uint32_t appliedSampler[GPU_SAMPLER_STATES];
    uint32_t render[GPU_RENDER_STATES];
    uint32_t sampler[GPU_SAMPLER_STATES];
    GPUStateEntry stack[GPU_STACK_DEPTH];
    int depth;
};

extern GPUState g_GPUState;

void GPUStateDefaults(GPUState* state);
void GPUSetState(GPUState* state, int id, uint32_t value);
void GPUSetSamplerState(GPUState* state, int stage, int id, uint32_t value);
uint32_t GPUGetState(const GPUState* state, int id);
uint32_t GPUGetSamplerState(const GPUState* state, int stage, int id);
void GPUPushState(GPUState* state);
void GPUPopState(GPUState* state);
void GPUApplyState(GPUState* state);
void GPUForceApplyState(GPUState* state);
bool GPUStateIsDirty(const GPUState* state);
// The current render states 1..35 as 35 little-endian 32-bit words (140
// bytes) for the remote debugger's replies; returns 35.
int GPUWriteStateWords(const GPUState* state, uint8_t out[140]);
class IBuffer;
int GPUWriteStateToBuffer(const GPUState* state, IBuffer* buffer);

// Sends one render state to OpenGL; stores one sampler state for its stage.
void SetRenderState(int id, uint32_t value);
void SetSamplerState(int stage, int id, uint32_t value);
// Sends the applied cull mode again (its front face follows the target flip).
void GR_ResendCullMode();

// The states that the generated shaders need, as applied.
struct GRShaderStateValues {
    bool alphaTest;
    uint32_t alphaRef;        // 0..255
    bool fog;
    float fogColour[4];
    float fogStart;
    float fogEnd;
    bool lighting;
};
const GRShaderStateValues& GR_GetShaderStateValues();

// Engine-level setters.
void SetBlendMode(int mode);
void SetBlendFactors(int source, int destination);
void SetColourWriteMask(bool red, bool green, bool blue, bool alpha);
void SetCulling(bool on);
void SetDepthTest(bool on);
bool GetDepthTestRequest();
void SetLighting(bool on);
void SetShading(bool smooth);
void SetFog(bool on, int colour, int start, int end);
void SetZWrite(bool on);
void SetAlphaTest(bool on);
bool GetAlphaTest();
void SetAlphaRef(int value);
int GetAlphaRef();
void SetAlphaFunc(int value);
int GetAlphaFunc();
void SetTextureInterpolation(bool on);
void SetTextureInterpolationStage(int stage, bool on);
void SetTextureRepeat(bool on);
void SetTextureRepeatStage(int stage, bool on);
bool GetTextureInterpolation();
bool GetTextureRepeat();
bool GetTextureInterpolationStage(int stage);
bool GetTextureRepeatStage(int stage);
void SetTextureBlending(bool on);
void GPUResetToSettings();

// OpenGL enum for the compare, blend-factor and stencil-op numbers.
uint32_t GR_CompareFunc(uint32_t value);
uint32_t GR_BlendFactor(uint32_t value);
uint32_t GR_StencilOp(uint32_t value);
