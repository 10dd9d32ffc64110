/*
 * Keeps a record of numbered render and sampler states and sends on the ones marked as changed.
 * Setters such as SetFog and SetCulling write wanted values into g_GPUState through GPUSetState
 * and GPUSetSamplerState, which compare them with the values last applied and keep the dirty
 * marks. GPUApplyState later walks those marks and hands the values to SetRenderState and
 * SetSamplerState. SetRenderState either calls OpenGL or stores the value in s_shaderValues for
 * the shaders. The wishes held in s_settings let GPUResetToSettings rebuild the record after a
 * device reset.
 */
#include "graphics/gl/gpu_state.h"

#include <cstring>

#include "foundation/console.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_state.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/shader_program.h"
#include "graphics/gl/vertex_batch.h"

namespace {

// Render states are 32-bit integers, so a float travels as its bit pattern: 1.0f becomes
// 0x3F800000. Copying the bytes avoids the undefined behaviour of a pointer cast; BitsFloat is the
// way back.
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float BitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Indexed by state number, so the order of the entries matters. For example, entries 6 and 7 hold
// 5 and 6, which GR_BlendFactor turns into source alpha and one minus source alpha, and entry 24
// holds 15, all four colour channels writable.
constexpr uint32_t kRenderDefaults[GPU_RENDER_STATES] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, 0 /*17: 0.0f*/, 0x3F800000 /*18: 1.0f*/,
    0, 0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 5, 6};

uint32_t SamplerDefault(int id)
{
    switch (id) {
    case 0: case 1: return 1;
    case 2: case 3: return 0;
    case 4: return 1;
    case 5: return FloatBits(0.0f);
    case 6: return FloatBits(16.0f);
    case 7: return FloatBits(0.0f);
    case 8: return 16;
    default: return 2;
    }
}

// Engine-level settings re-applied after a reset.
GLEngineSettings& s_settings = g_GLState.renderState.settings;
// What SetRenderState last sent, for the calls that carry several states.
GLSentPairs& s_sent = g_GLState.renderState.sent;
GRShaderStateValues& s_shaderValues = g_GLState.renderState.shaderValues;

void ResetEngineSettings()
{
    for (int i = 0; i < GPU_SAMPLER_STAGES; ++i) {
        s_settings.interpolation[i] = true;
        s_settings.repeat[i] = false;
    }
    s_settings.fogOn = false;
    s_settings.fogColour = 0;
    s_settings.fogStart = 0.0f;
    s_settings.fogEnd = 1.0f;
    s_settings.depthTestRequest = true;
    SetPerspective(true);
}

struct StaticDefaults {
    StaticDefaults() { GPUStateDefaults(&g_GPUState); }
};

// The winding taken as the front depends on the target's flip as well as on the mode. With a
// positive flip, mode 1 makes counter-clockwise the front and mode 2 clockwise; with any other
// flip the two swap. The mode is recorded first so that GR_ResendCullMode can repeat it.
void SendCull(uint32_t mode)
{
    s_sent.cullMode = mode;
    if (mode == 1 || mode == 2) {
        bool backBuffer = GR_GetRenderTargetFlip() > 0.0f;
        bool ccw = (mode == 1) == backBuffer;
        glEnable(GL_CULL_FACE);
        glFrontFace(ccw ? GL_CCW : GL_CW);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

void EnableCap(GLenum cap, uint32_t on)
{
    if (on != 0) glEnable(cap);
    else glDisable(cap);
}

}  // namespace

GPUState g_GPUState;
// Defined after g_GPUState because objects within one file are initialised in order of definition.
// Start-up code in other files has no such guarantee and may still find the record zeroed.
static StaticDefaults s_staticDefaults;

// Value 8, the default of render state 29, has no case of its own and reaches GL_ALWAYS through
// the default branch, as does any unknown number.
uint32_t GR_CompareFunc(uint32_t value)
{
    switch (value) {
    case 1: return GL_NEVER;
    case 2: return GL_LESS;
    case 3: return GL_EQUAL;
    case 4: return GL_LEQUAL;
    case 5: return GL_GREATER;
    case 6: return GL_NOTEQUAL;
    case 7: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

uint32_t GR_BlendFactor(uint32_t value)
{
    switch (value) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ZERO;
    }
}

// Values 4 and 7 both give the clamping GL_INCR, and 5 and 8 the clamping GL_DECR. Value 1, the
// default of states 26 to 28, falls through to GL_KEEP.
uint32_t GR_StencilOp(uint32_t value)
{
    switch (value) {
    case 2: return GL_ZERO;
    case 3: return GL_REPLACE;
    case 4: case 7: return GL_INCR;
    case 5: case 8: return GL_DECR;
    case 6: return GL_INVERT;
    default: return GL_KEEP;
    }
}

void GPUStateDefaults(GPUState* state)
{
    for (int i = 0; i < GPU_RENDER_STATES; ++i) {
        state->render[i] = kRenderDefaults[i];
        state->appliedRender[i] = kRenderDefaults[i];
    }
    for (int i = 0; i < GPU_SAMPLER_STATES; ++i) {
        uint32_t v = SamplerDefault(i % GPU_SAMPLER_PER_STAGE);
        state->sampler[i] = v;
        state->appliedSampler[i] = v;
        state->samplerDirty[i] = true;
    }
    // One bit for each of the 36 states. The shifted 1 must be 64 bits wide, since shifting a
    // 32-bit value by 36 is undefined.
    state->renderDirty = (uint64_t{1} << GPU_RENDER_STATES) - 1;
    state->depth = 0;
    // Entries not yet pushed hold the defaults, so that a pop below the
    // bottom before any push restores the defaults rather than zeros.
    for (GPUStateEntry& e : state->stack) {
        std::memcpy(e.render, state->render, sizeof e.render);
        std::memcpy(e.sampler, state->sampler, sizeof e.sampler);
    }
    ResetEngineSettings();
}

// Setting a state back to its applied value before a flush clears its bit again: with 0 applied,
// setting 1 and then 0 sends nothing. Writing the value already recorded returns early and leaves
// the bit as it was, so a state marked by force stays marked.
void GPUSetState(GPUState* state, int id, uint32_t value)
{
    if (id < 0 || id >= GPU_RENDER_STATES) return;
    if (state->render[id] == value) return;
    state->render[id] = value;
    uint64_t bit = uint64_t{1} << id;
    if (value != state->appliedRender[id]) state->renderDirty |= bit;
    else state->renderDirty &= ~bit;
}

void GPUSetSamplerState(GPUState* state, int stage, int id, uint32_t value)
{
    if (stage < 0 || stage >= GPU_SAMPLER_STAGES || id < 0 || id >= GPU_SAMPLER_PER_STAGE) return;
    // The stages lie one after another in a flat array, ten states each: stage 2, state 3 is entry
    // 23.
    int i = stage * GPU_SAMPLER_PER_STAGE + id;
    if (state->sampler[i] == value) return;
    state->sampler[i] = value;
    state->samplerDirty[i] = value != state->appliedSampler[i];
}

// An id out of range reads as 0, which a caller can't tell from a state that holds 0.
uint32_t GPUGetState(const GPUState* state, int id)
{
    if (id < 0 || id >= GPU_RENDER_STATES) return 0;
    return state->render[id];
}

uint32_t GPUGetSamplerState(const GPUState* state, int stage, int id)
{
    if (stage < 0 || stage >= GPU_SAMPLER_STAGES || id < 0 || id >= GPU_SAMPLER_PER_STAGE) return 0;
    return state->sampler[stage * GPU_SAMPLER_PER_STAGE + id];
}

bool GPUStateIsDirty(const GPUState* state)
{
    if (state->renderDirty != 0) return true;
    // Asked before every batch allocation: the 80 one-byte flags are tested
    // eight at a time.
    static_assert(sizeof(bool) == 1 && sizeof state->samplerDirty % 8 == 0, "sampler flags are whole words");
    const auto* bytes = reinterpret_cast<const uint8_t*>(state->samplerDirty);
    uint64_t any = 0;
    for (size_t i = 0; i < sizeof state->samplerDirty; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        any |= word;
    }
    return any != 0;
}

// Saves the wanted values, not the applied ones or the dirty marks. A push beyond 32 levels is
// dropped and leaves the depth alone, so pushes and pops no longer pair up after it.
void GPUPushState(GPUState* state)
{
    if (state->depth >= GPU_STACK_DEPTH) {
        DebugConsole->Output("GPU state stack has run out of space\n");
        return;
    }
    GPUStateEntry& e = state->stack[state->depth];
    std::memcpy(e.render, state->render, sizeof e.render);
    std::memcpy(e.sampler, state->sampler, sizeof e.sampler);
    state->depth++;
}

// Restores through the setters rather than by copying, so that the dirty marks are worked out
// against what was last applied. States that already hold the saved value cost nothing at the next
// flush. A pop at depth 0 reports the error and still restores entry 0.
void GPUPopState(GPUState* state)
{
    if (state->depth > 0) state->depth--;
    else DebugConsole->Output("Attempting to drop below bottom of GPU state stack\n");
    const GPUStateEntry& e = state->stack[state->depth];
    for (int i = 0; i < GPU_RENDER_STATES; ++i) GPUSetState(state, i, e.render[i]);
    for (int i = 0; i < GPU_SAMPLER_STATES; ++i)
        GPUSetSamplerState(state, i / GPU_SAMPLER_PER_STAGE, i % GPU_SAMPLER_PER_STAGE, e.sampler[i]);
}

void GPUApplyState(GPUState* state)
{
    // Every flush asks, most often with nothing changed.
    if (!GPUStateIsDirty(state)) return;
    // Render states go out in ascending number, each recorded as applied right after it is sent.
    // Later comparisons in GPUSetState rely on the two staying together.
    if (state->renderDirty != 0) {
        for (int i = 0; i < GPU_RENDER_STATES; ++i) {
            if ((state->renderDirty >> i) & 1) {
                SetRenderState(i, state->render[i]);
                state->appliedRender[i] = state->render[i];
            }
        }
        state->renderDirty = 0;
    }
    for (int i = 0; i < GPU_SAMPLER_STATES; ++i) {
        if (state->samplerDirty[i]) {
            SetSamplerState(i / GPU_SAMPLER_PER_STAGE, i % GPU_SAMPLER_PER_STAGE, state->sampler[i]);
            state->appliedSampler[i] = state->sampler[i];
            state->samplerDirty[i] = false;
        }
    }
}

void GPUForceApplyState(GPUState* state)
{
    // Marks every render state, since GPUApplyState would otherwise pass over those whose recorded
    // value equals the applied one, even if OpenGL no longer holds it.
    state->renderDirty = (uint64_t{1} << GPU_RENDER_STATES) - 1;
    for (int i = 0; i < GPU_SAMPLER_PER_STAGE; ++i) state->samplerDirty[i] = true;
    GPUApplyState(state);
}

// State 0 is left out, so state 1 starts at byte 0 and state 35 at byte 136. Shifting byte by byte
// fixes the order whatever the machine: 0x01020304 is written as 04 03 02 01.
int GPUWriteStateWords(const GPUState* state, uint8_t out[140])
{
    for (int id = 1; id < GPU_RENDER_STATES; ++id) {
        uint32_t v = state->render[id];
        uint8_t* p = out + (id - 1) * 4;
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        p[3] = static_cast<uint8_t>(v >> 24);
    }
    return 35;
}

void SetRenderState(int id, uint32_t value)
{
    switch (id) {
    case 1: EnableCap(GL_DEPTH_TEST, value); break;
    case 4: glDepthMask(value != 0 ? GL_TRUE : GL_FALSE); break;
    case 5: s_shaderValues.alphaTest = value != 0; break;
    case 6:
        // glBlendFunc takes both factors, but the states arrive one at a time. Each call pairs the
        // new factor with the last one sent for the other side, so when both change, the second
        // call leaves the right pair. The stencil cases below work the same way.
        s_sent.blendSource = value;
        glBlendFunc(GR_BlendFactor(value), GR_BlendFactor(s_sent.blendDestination));
        break;
    case 7:
        s_sent.blendDestination = value;
        glBlendFunc(GR_BlendFactor(s_sent.blendSource), GR_BlendFactor(value));
        break;
    case 8: SendCull(value); break;
    case 9: glDepthFunc(GR_CompareFunc(value)); break;
    case 10: s_shaderValues.alphaRef = value; break;
    case 12: EnableCap(GL_BLEND, value); break;
    case 13: s_shaderValues.fog = value != 0; break;
    case 15:
        // Red sits in the lowest byte, and the factor is 1/255: 0x00FF8000 gives red 0, green
        // about 0.502 and blue 1. The top byte is not used; alpha is fixed at 1.
        s_shaderValues.fogColour[0] = static_cast<float>(value & 0xFF) * 0.003921569f;
        s_shaderValues.fogColour[1] = static_cast<float>((value >> 8) & 0xFF) * 0.003921569f;
        s_shaderValues.fogColour[2] = static_cast<float>((value >> 16) & 0xFF) * 0.003921569f;
        s_shaderValues.fogColour[3] = 1.0f;
        break;
    case 17: s_shaderValues.fogStart = BitsFloat(value); break;
    case 18: s_shaderValues.fogEnd = BitsFloat(value); break;
    case 21: s_shaderValues.lighting = value != 0; break;
    case 24:
        glColorMask((value & 1) != 0, (value & 2) != 0, (value & 4) != 0, (value & 8) != 0);
        break;
    case 25: EnableCap(GL_STENCIL_TEST, value); break;
    case 26: case 27: case 28:
        if (id == 26) s_sent.stencilFail = value;
        else if (id == 27) s_sent.stencilDepthFail = value;
        else s_sent.stencilPass = value;
        glStencilOp(GR_StencilOp(s_sent.stencilFail), GR_StencilOp(s_sent.stencilDepthFail),
                    GR_StencilOp(s_sent.stencilPass));
        break;
    case 29: case 30: case 31:
        if (id == 29) s_sent.stencilFunc = value;
        else if (id == 30) s_sent.stencilRef = value;
        else s_sent.stencilMask = value;
        glStencilFunc(GR_CompareFunc(s_sent.stencilFunc), static_cast<GLint>(s_sent.stencilRef),
                      s_sent.stencilMask);
        break;
    case 32: glStencilMask(value); break;
    // Numbers without a case send nothing here, though the record still keeps them for
    // GPUGetState.
    default: break;
    }
}

void SetSamplerState(int stage, int id, uint32_t value)
{
    if (stage < 0 || stage >= GPU_SAMPLER_STAGES) return;
    GR_Seams().samplerStateChanged(stage, id, value);
}

// A change of target flip leaves state 8 as it is, so the dirty marks wouldn't notice that the
// front face has to change.
void GR_ResendCullMode() { SendCull(s_sent.cullMode); }

const GRShaderStateValues& GR_GetShaderStateValues() { return s_shaderValues; }

void SetBlendMode(int mode)
{
    // Modes other than 1 to 3 keep this pair, the usual alpha blending. Mode 1 adds the source
    // scaled by its alpha, since factor 2 is GL_ONE.
    uint32_t src = 5, dst = 6;
    switch (mode) {
    case 1: src = 5; dst = 2; break;
    case 2: src = 5; dst = 4; break;
    case 3: src = 1; dst = 4; break;
    default: break;
    }
    SetBlendFactors(static_cast<int>(src), static_cast<int>(dst));
}

void SetBlendFactors(int source, int destination)
{
    GPUSetState(&g_GPUState, 6, static_cast<uint32_t>(source));
    GPUSetState(&g_GPUState, 7, static_cast<uint32_t>(destination));
    GPUSetState(&g_GPUState, 34, static_cast<uint32_t>(source));
    GPUSetState(&g_GPUState, 35, static_cast<uint32_t>(destination));
}

void SetColourWriteMask(bool red, bool green, bool blue, bool alpha)
{
    // One bit per channel, as state 24 of SetRenderState unpacks them: red and blue alone give 1 +
    // 4 = 5.
    GPUSetState(&g_GPUState, 24, (red ? 1u : 0u) + (green ? 2u : 0u) + (blue ? 4u : 0u) + (alpha ? 8u : 0u));
}

void SetCulling(bool on) { GPUSetState(&g_GPUState, 8, on ? 2u : 0u); }

void SetDepthTest(bool on)
{
    // The wish is kept apart from state 1, because outside 3D mode the test stays off even when
    // asked for. GPUResetToSettings combines the wish with the mode again.
    s_settings.depthTestRequest = on;
    GPUSetState(&g_GPUState, 1, (on && Get3DMode()) ? 1u : 0u);
}

bool GetDepthTestRequest() { return s_settings.depthTestRequest; }

void SetLighting(bool on) { GPUSetState(&g_GPUState, 21, on ? 1u : 0u); }

void SetShading(bool smooth) { GPUSetState(&g_GPUState, 3, smooth ? 2u : 1u); }

void SetFog(bool on, int colour, int start, int end)
{
    s_settings.fogOn = on;
    // The settings are stored even when fog is off, so a later reset can pass them back through
    // this method. Forcing the top byte to 0xFF twice changes nothing.
    s_settings.fogColour = static_cast<uint32_t>(colour) | 0xFF000000u;
    s_settings.fogStart = static_cast<float>(start);
    s_settings.fogEnd = static_cast<float>(end);
    if (on) {
        GPUSetState(&g_GPUState, 13, 1);
        GPUSetState(&g_GPUState, 16, 3);
        GPUSetState(&g_GPUState, 15, s_settings.fogColour);
        GPUSetState(&g_GPUState, 17, FloatBits(s_settings.fogStart));
        GPUSetState(&g_GPUState, 18, FloatBits(s_settings.fogEnd));
    } else {
        GPUSetState(&g_GPUState, 13, 0);
    }
}

void SetZWrite(bool on) { GPUSetState(&g_GPUState, 4, on ? 1u : 0u); }

void SetAlphaTest(bool on)
{
    // Without a ready device the request is dropped, not remembered, so GetAlphaTest keeps its old
    // answer.
    if (!GR_DeviceReady()) return;
    GPUSetState(&g_GPUState, 5, on ? 1u : 0u);
}

bool GetAlphaTest() { return GPUGetState(&g_GPUState, 5) != 0; }
void SetAlphaRef(int value) { GPUSetState(&g_GPUState, 10, static_cast<uint32_t>(value)); }
int GetAlphaRef() { return static_cast<int>(GPUGetState(&g_GPUState, 10)); }
void SetAlphaFunc(int value) { GPUSetState(&g_GPUState, 11, static_cast<uint32_t>(value)); }
int GetAlphaFunc() { return static_cast<int>(GPUGetState(&g_GPUState, 11)); }

void SetTextureInterpolationStage(int stage, bool on)
{
    if (stage < 0 || stage >= GPU_SAMPLER_STAGES) return;
    s_settings.interpolation[stage] = on;
    GPUSetSamplerState(&g_GPUState, stage, 0, on ? 1u : 0u);
    GPUSetSamplerState(&g_GPUState, stage, 1, on ? 1u : 0u);
}

void SetTextureInterpolation(bool on)
{
    for (int s = 0; s < GPU_SAMPLER_STAGES; ++s) SetTextureInterpolationStage(s, on);
}

void SetTextureRepeatStage(int stage, bool on)
{
    if (stage < 0 || stage >= GPU_SAMPLER_STAGES) return;
    s_settings.repeat[stage] = on;
    // The sense is reversed in the sampler states: 0 stands for repeating and 1 for not repeating,
    // in both directions.
    GPUSetSamplerState(&g_GPUState, stage, 2, on ? 0u : 1u);
    GPUSetSamplerState(&g_GPUState, stage, 3, on ? 0u : 1u);
}

void SetTextureRepeat(bool on)
{
    for (int s = 0; s < GPU_SAMPLER_STAGES; ++s) SetTextureRepeatStage(s, on);
}

bool GetTextureInterpolation() { return s_settings.interpolation[0]; }
bool GetTextureRepeat() { return s_settings.repeat[0]; }

bool GetTextureInterpolationStage(int stage)
{
    // A stage out of range answers with the value that ResetEngineSettings gives each stage: true
    // here, false for repeat.
    if (stage < 0 || stage >= GPU_SAMPLER_STAGES) return true;
    return s_settings.interpolation[stage];
}

bool GetTextureRepeatStage(int stage)
{
    if (stage < 0 || stage >= GPU_SAMPLER_STAGES) return false;
    return s_settings.repeat[stage];
}

void SetTextureBlending(bool) { GR_FlushBatch(); }

// Does nothing until the device is ready. The setters first bring the record up to date and the
// forced apply comes last, so that it sends the finished values. Choices made for single stages do
// not survive: interpolation is taken from the device option, and stage 0's repeat setting is
// spread over all eight stages.
void GPUResetToSettings()
{
    if (!GR_DeviceReady()) return;
    ShaderProgram_SetBaseTextureStage(0);
    GPUSetState(&g_GPUState, 12, 1);
    GPUSetState(&g_GPUState, 1, (s_settings.depthTestRequest && Get3DMode()) ? 1u : 0u);
    auto toShort = [](float f) { return static_cast<int>(static_cast<int16_t>(static_cast<int>(f))); };
    SetFog(s_settings.fogOn, static_cast<int>(s_settings.fogColour), toShort(s_settings.fogStart),
           toShort(s_settings.fogEnd));
    GR_Seams().textureSet(0, nullptr);
    SetTextureInterpolation(GR_GetInterpolationOption());
    GR_FlushBatch();
    SetTextureRepeat(s_settings.repeat[0]);
    GPUForceApplyState(&g_GPUState);
}
