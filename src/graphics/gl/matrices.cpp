/*
 * Keeps the view, projection and world matrices in g_GLState and recomputes the two combined ones
 * whenever one of them changes. Projection and transform calls build a matrix in a local array and
 * pass it to SetMatrix or SetMatrices, which flush the vertex batch, store, derive and upload in
 * that order. World changes also mark the view bounds dirty, and the transform stack saves and
 * restores the world matrix only. Clearing borrows the same state: it changes render states, and
 * on the quad path the matrices too, then puts them back.
 */
#include "graphics/gl/matrices.h"

#include <cmath>
#include <cstring>

#include "graphics/frame.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_state.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/shader_program.h"
#include "graphics/gl/vertex_batch.h"
#include "world/running_game.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr int kStackSlots = kGLMatrixStackSlots;

// The names below are references into the shared state, so a write through them is seen by other
// users of g_GLState.
GLMatrixState& s_state = g_GLState.matrices;
float (&s_matrices)[MATRIX_COUNT][16] = s_state.matrices;
float& s_depth = s_state.depth;
bool& s_3dMode = s_state.mode3d;
bool& s_perspective = s_state.perspective;
bool& s_2dView = s_state.view2d;
// This sign is built into a projection when it is made. Changing it leaves the stored projection
// alone until the next projection call.
float& s_flip = s_state.flip;
float (&s_stack)[kStackSlots][16] = s_state.stack;
// Index of the top entry, not a count: -1 is empty and kStackSlots - 1 is full.
int& s_stackTop = s_state.stackTop;

void Normalise(float v[3])
{
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero rather than turning every element into NaN.
    if (len == 0.0f) return;
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

void Cross(float out[3], const float a[3], const float b[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Recomputes the combined matrices, world-view first because the full product is built from it.
// Pass false when only the projection changed, as world-view is then still valid.
void Derive(bool worldOrView)
{
    if (worldOrView) MatrixMultiply(s_matrices[MATRIX_WORLD_VIEW], s_matrices[MATRIX_WORLD], s_matrices[MATRIX_VIEW]);
    MatrixMultiply(s_matrices[MATRIX_WORLD_VIEW_PROJECTION], s_matrices[MATRIX_WORLD_VIEW],
                   s_matrices[MATRIX_PROJECTION]);
}

// SetMatrix does not touch the view bounds, so world changes go through here to have them marked.
void SetWorld(const float m[16])
{
    SetMatrix(MATRIX_WORLD, m);
    MarkViewBoundsDirty();
}

// The new matrix goes on the right, so it applies after the transforms already in the world
// matrix.
void MulWorld(const float m[16])
{
    float out[16];
    MatrixMultiply(out, s_matrices[MATRIX_WORLD], m);
    SetWorld(out);
}

// Looks along z from eyeZ towards the plane z = 0, with the up vector turned by the angle. Angle 0
// gives up (0, 1, 0) and angle 90 gives (-1, 0, 0). An eyeZ of 0 puts eye and target together,
// which leaves no viewing direction.
void LookAtView(float cx, float cy, float eyeZ, float angle)
{
    float eye[3] = {cx, cy, eyeZ};
    float target[3] = {cx, cy, 0.0f};
    float a = -angle * kDegToRad;
    float up[3] = {std::sin(a), std::cos(a), 0.0f};
    float view[16];
    MatrixLookAt(view, eye, target, up);
    SetMatrix(MATRIX_VIEW, view);
}

// Saves the render state around a clear. A full state stack would refuse the
// push and the matching pop would then drop the game's own top entry, so the
// states are kept aside instead in that case.
class ClearStateGuard {
public:
    // The choice is made once and remembered, because Restore must undo the same method that was
    // used here.
    ClearStateGuard() : m_pushed(g_GPUState.depth < GPU_STACK_DEPTH)
    {
        if (m_pushed) {
            GPUPushState(&g_GPUState);
        } else {
            std::memcpy(m_saved.render, g_GPUState.render, sizeof m_saved.render);
            std::memcpy(m_saved.sampler, g_GPUState.sampler, sizeof m_saved.sampler);
        }
    }
    // There is no destructor doing this, so each user must call it once, after its drawing is
    // done.
    void Restore()
    {
        if (m_pushed) {
            GPUPopState(&g_GPUState);
            return;
        }
        // Values go back through the setters rather than by copying the arrays over. Sampler
        // values lie stage after stage, so the division gives the stage and the remainder the slot
        // within it.
        for (int i = 0; i < GPU_RENDER_STATES; ++i) GPUSetState(&g_GPUState, i, m_saved.render[i]);
        for (int i = 0; i < GPU_SAMPLER_STATES; ++i)
            GPUSetSamplerState(&g_GPUState, i / GPU_SAMPLER_PER_STAGE, i % GPU_SAMPLER_PER_STAGE, m_saved.sampler[i]);
    }

private:
    bool m_pushed;
    GPUStateEntry m_saved;
};

void ClearWithGL(uint32_t colour, int stencil, int flags)
{
    ClearStateGuard guard;
    GPUSetState(&g_GPUState, 24, 15);
    GPUSetState(&g_GPUState, 12, 0);
    GPUSetState(&g_GPUState, 32, 0xFFFFFFFFu);
    GPUSetState(&g_GPUState, 4, 1);
    GPUSetState(&g_GPUState, 25, 1);
    GLbitfield mask = 0;
    if (flags & 1) {
        // The lowest byte is red and the highest alpha: 0xFF0000FF clears to opaque red, (1, 0, 0,
        // 1).
        glClearColor(static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                     static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((colour >> 24) & 0xFF) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & 2) {
        glClearDepth(1.0);
        glClearStencil(stencil);
        mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    }
    // glClear obeys the write masks in force when it runs, so the states set above have to reach
    // OpenGL before it.
    GPUApplyState(&g_GPUState);
    int vx, vy, vw, vh, tw, th;
    GR_GetViewportScissor(&vx, &vy, &vw, &vh);
    GR_Seams().currentTargetSize(&tw, &th);
    // A viewport that covers the target counts as whole in either orientation: for a 640 x 480
    // target both 640 x 480 and 480 x 640 at the origin pass.
    bool whole = vx == 0 && vy == 0 && ((vw == tw && vh == th) || (vw == th && vh == tw));
    GR_Seams().debugTimingBegin("Clear");
    // glClear is limited by the scissor box but not by the viewport, so the test is switched off
    // for a whole clear. For a partial one the scissor setting is left alone.
    if (whole) glDisable(GL_SCISSOR_TEST);
    glClear(mask);
    if (whole) glEnable(GL_SCISSOR_TEST);
    GR_Seams().debugTimingEnd();
    guard.Restore();
}

void ClearWithQuad(uint32_t colour, int flags, float depth)
{
    float saved[3][16];
    // Copies the first three matrices of the store, which relies on view, projection and world
    // having indices 0 to 2. The combined ones are derived again on restore.
    std::memcpy(saved, s_matrices, sizeof saved);
    ClearStateGuard guard;
    int savedProgram = ShaderProgram_SuspendUser();
    GPUSetState(&g_GPUState, 12, 0);
    GPUSetState(&g_GPUState, 5, 0);
    GPUSetState(&g_GPUState, 21, 0);
    GPUSetState(&g_GPUState, 8, 0);
    GPUSetState(&g_GPUState, 24, (flags & 1) ? 15u : 0u);
    GPUSetState(&g_GPUState, 4, (flags & 2) ? 1u : 0u);
    // OpenGL writes no depth while the depth test is off, so a depth clear
    // keeps the test on and lets every fragment pass.
    if (flags & 2) {
        GPUSetState(&g_GPUState, 1, 1);
        GPUSetState(&g_GPUState, 9, 8);
    } else {
        GPUSetState(&g_GPUState, 1, 0);
    }
    float identity[16];
    MatrixIdentity(identity);
    // With identity matrices the corners at -1 and 1 are already clip coordinates, so the quad
    // fills the viewport whatever the game's projection is.
    SetMatrices(identity, identity, identity);
    // Four fields of 4 bytes make the 16-byte vertex size asked for below.
    struct V {
        float x, y, z;
        uint32_t c;
    };
    auto* v = static_cast<V*>(GR_AllocVerts(5, nullptr, 16, 4));
    // If no vertices are handed out the quad is skipped, but the restore steps below still run.
    if (v != nullptr) {
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (int i = 0; i < 4; ++i) v[i] = V{corners[i][0], corners[i][1], depth, colour};
    }
    // The quad must be drawn before the restore, or it would be drawn with the game's states.
    GR_FlushBatch();
    guard.Restore();
    // The arguments are ordered world, view, projection, unlike the store, so the saved copies are
    // picked by index.
    SetMatrices(saved[MATRIX_WORLD], saved[MATRIX_VIEW], saved[MATRIX_PROJECTION]);
    ShaderProgram_ResumeUser(savedProgram);
}

}  // namespace

// Points at the live store of 5 x 16 = 80 consecutive floats, so later matrix changes show through
// it.
const float* GR_GetMatrixStore() { return &s_matrices[0][0]; }

// The combined matrices can be read too. A bad index leaves out untouched.
void GetMatrix(int index, float out[16])
{
    if (index < 0 || index >= MATRIX_COUNT) return;
    std::memcpy(out, s_matrices[index], sizeof s_matrices[index]);
}

// Accepts only view, projection and world; the combined matrices are refused because they are
// always derived. Does nothing until the device is ready.
void SetMatrix(int index, const float m[16])
{
    if (!GR_DeviceReady() || index < 0 || index > MATRIX_WORLD) return;
    // Vertices already batched belong to the old matrices, so they are drawn before the store
    // changes.
    GR_FlushBatch();
    std::memcpy(s_matrices[index], m, sizeof s_matrices[index]);
    if (index == MATRIX_PROJECTION) {
        Derive(false);
        // A projection built with a flip of -1 mirrors y and so reverses the winding of triangles,
        // which is why the cull mode is sent again with a new projection.
        GR_ResendCullMode();
    } else {
        Derive(true);
    }
    // Comes after Derive so that the user's program receives combined matrices that match the new
    // one.
    ShaderProgram_UploadMatricesToUser(GR_GetMatrixStore());
}

// Changes several matrices with one flush, one derivation and one upload. A null pointer keeps the
// stored matrix. The view bounds are not marked dirty here; callers that move the view do that
// themselves.
void SetMatrices(const float* world, const float* view, const float* projection)
{
    if (!GR_DeviceReady()) return;
    GR_FlushBatch();
    if (world != nullptr) std::memcpy(s_matrices[MATRIX_WORLD], world, sizeof s_matrices[0]);
    if (view != nullptr) std::memcpy(s_matrices[MATRIX_VIEW], view, sizeof s_matrices[0]);
    if (projection != nullptr) std::memcpy(s_matrices[MATRIX_PROJECTION], projection, sizeof s_matrices[0]);
    Derive(world != nullptr || view != nullptr);
    if (projection != nullptr) GR_ResendCullMode();
    ShaderProgram_UploadMatricesToUser(GR_GetMatrixStore());
}

// The depth value is used only by the quad, while the glClear path clears depth to 1.0 and takes
// the stencil value. Flags of 0 return before the flush.
void GR_ClearByQuad(uint32_t colour, int stencil, int flags, float depth)
{
    if (!GR_DeviceReady() || flags == 0) return;
    GR_FlushBatch();
    // "-intel" asks for the quad.
    if (g_CommandLine.intel) ClearWithQuad(colour, flags, depth);
    else ClearWithGL(colour, stencil, flags);
}

// Limits the depth to -16000..16000, matching the orthographic eye at z = -16000 and its far
// distance of 32000. Outside 3D mode on the older runtime the depth is forced to 0.
void SetDepth(float depth)
{
    if (s_3dMode || g_NewRuntime) {
        if (depth < -16000.0f) depth = -16000.0f;
        if (depth > 16000.0f) depth = 16000.0f;
        s_depth = depth;
    } else {
        s_depth = 0.0f;
    }
}

float GetDepth() { return s_depth; }

bool Set3DMode(bool mode)
{
    // Compares with the flag alone, so a call that repeats the current value leaves the
    // perspective flag and depth test as they are. The flush draws pending vertices under the old
    // mode.
    if (mode != s_3dMode) {
        GR_FlushBatch();
        s_3dMode = mode;
        s_perspective = mode;
        SetDepthTest(mode);
    }
    return true;
}

bool Get3DMode() { return s_3dMode; }
void Set3DModeFlag(bool mode) { s_3dMode = mode; }
void SetPerspective(bool on) { s_perspective = on; }
bool GetPerspective() { return s_perspective; }
void GR_Set2DView(bool on) { s_2dView = on; }
bool GR_Get2DView() { return s_2dView; }
void GR_SetRenderTargetFlip(float f) { s_flip = f; }
float GR_GetRenderTargetFlip() { return s_flip; }

// Replaces the view only; the projection and the 2D view flag stay as they were.
void SetProjectionLookAt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz)
{
    float eye[3] = {fx, fy, fz}, target[3] = {tx, ty, tz}, up[3] = {ux, uy, uz};
    float view[16];
    MatrixLookAt(view, eye, target, up);
    SetMatrix(MATRIX_VIEW, view);
    MarkViewBoundsDirty();
}

void SetProjectionExt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz,
                      float angle, float aspect, float znear, float zfar)
{
    float eye[3] = {fx, fy, fz}, target[3] = {tx, ty, tz}, up[3] = {ux, uy, uz};
    float view[16], proj[16];
    MatrixLookAt(view, eye, target, up);
    // The flip multiplies both angle and aspect, so it cancels in x and remains in y. For 90
    // degrees and aspect 2 the x and y scales are 0.5 and 1, and with a flip of -1 they become 0.5
    // and -1.
    MatrixPerspectiveFov(proj, angle * kDegToRad * s_flip, aspect * s_flip, znear, zfar);
    SetMatrices(nullptr, view, proj);
    GR_Set2DView(false);
    MarkViewBoundsDirty();
}

// Puts the centre of the rectangle in the middle of the view. For x = y = 0, w = 640, h = 480 and
// a flip of 1, the point (0, 0) is (-320, -240) from the centre and lands at (-1, 1), the top
// left.
void SetProjectionOrtho(float x, float y, float w, float h, float angle)
{
    LookAtView(x + w / 2.0f, y + h / 2.0f, -16000.0f, angle);
    float proj[16];
    // The negated height makes y grow downwards for a flip of 1. A world z of 0 lies 16000 from
    // the eye, about the middle of the depth range.
    MatrixOrtho(proj, w, -s_flip * h, 1.0f, 32000.0f);
    SetMatrix(MATRIX_PROJECTION, proj);
    GR_Set2DView(true);
    MarkViewBoundsDirty();
}

void SetProjectionPerspective(float x, float y, float w, float h, float angle)
{
    LookAtView(x + w / 2.0f, y + h / 2.0f, -w, angle);
    float proj[16];
    // The near plane is 1 wide at distance 1 and the eye stands w away, so the plane z = 0 shows
    // exactly w units across. A w of 0 passes height 0, for which the builder returns identity.
    MatrixPerspective(proj, 1.0f, w != 0.0f ? s_flip * h / w : 0.0f, 1.0f, 32000.0f);
    SetMatrix(MATRIX_PROJECTION, proj);
    GR_Set2DView(false);
    MarkViewBoundsDirty();
}

void TransformSetIdentity()
{
    float m[16];
    MatrixIdentity(m);
    SetWorld(m);
}

void TransformSetTranslation(float x, float y, float z)
{
    float m[16];
    MatrixTranslation(m, x, y, z);
    SetWorld(m);
}

void TransformSetScaling(float x, float y, float z)
{
    float m[16];
    MatrixScaling(m, x, y, z);
    SetWorld(m);
}

void TransformSetRotationX(float a)
{
    float m[16];
    MatrixRotationX(m, a);
    SetWorld(m);
}

void TransformSetRotationY(float a)
{
    float m[16];
    MatrixRotationY(m, a);
    SetWorld(m);
}

void TransformSetRotationZ(float a)
{
    float m[16];
    MatrixRotationZ(m, a);
    SetWorld(m);
}

void TransformSetRotationAxis(float x, float y, float z, float a)
{
    float axis[3] = {x, y, z}, m[16];
    // The axis builder turns the opposite way to the X, Y and Z builders, so the angle is negated
    // to agree with them: axis (1, 0, 0) then gives the same matrix as MatrixRotationX.
    MatrixRotationAxis(m, axis, -a);
    SetWorld(m);
}

// The move happens after what is already there: scaling by 2 and then adding a translation of 10
// takes x = 3 to 16, while the other order gives 26.
void TransformAddTranslation(float x, float y, float z)
{
    float m[16];
    MatrixTranslation(m, x, y, z);
    MulWorld(m);
}

void TransformAddScaling(float x, float y, float z)
{
    float m[16];
    MatrixScaling(m, x, y, z);
    MulWorld(m);
}

void TransformAddRotationX(float a)
{
    float m[16];
    MatrixRotationX(m, a);
    MulWorld(m);
}

void TransformAddRotationY(float a)
{
    float m[16];
    MatrixRotationY(m, a);
    MulWorld(m);
}

void TransformAddRotationZ(float a)
{
    float m[16];
    MatrixRotationZ(m, a);
    MulWorld(m);
}

void TransformAddRotationAxis(float x, float y, float z, float a)
{
    float axis[3] = {x, y, z}, m[16];
    MatrixRotationAxis(m, axis, -a);
    MulWorld(m);
}

// Transforms the point in place by the world matrix alone, as a row vector with an implied fourth
// element of 1.
void TransformVertex(float* x, float* y, float* z)
{
    const float* w = s_matrices[MATRIX_WORLD];
    // The inputs are copied first because each output needs all three of them.
    float px = *x, py = *y, pz = *z;
    *x = px * w[0] + py * w[4] + pz * w[8] + w[12];
    *y = px * w[1] + py * w[5] + pz * w[9] + w[13];
    *z = px * w[2] + py * w[6] + pz * w[10] + w[14];
}

void TransformStackClear() { s_stackTop = -1; }
bool TransformStackEmpty() { return s_stackTop < 0; }

// Saves a copy and leaves the world matrix in force. A full stack returns false and stores
// nothing.
bool TransformStackPush()
{
    if (s_stackTop >= kStackSlots - 1) return false;
    ++s_stackTop;
    std::memcpy(s_stack[s_stackTop], s_matrices[MATRIX_WORLD], sizeof s_stack[0]);
    return true;
}

bool TransformStackPop()
{
    if (s_stackTop < 0) return false;
    SetWorld(s_stack[s_stackTop]);
    --s_stackTop;
    return true;
}

// Returns to the saved matrix but keeps the entry, so it can be restored repeatedly.
bool TransformStackTop()
{
    if (s_stackTop < 0) return false;
    SetWorld(s_stack[s_stackTop]);
    return true;
}

// Drops the entry without touching the current world matrix.
bool TransformStackDiscard()
{
    if (s_stackTop < 0) return false;
    --s_stackTop;
    return true;
}

void MatrixIdentity(float out[16])
{
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

void MatrixMultiply(float out[16], const float a[16], const float b[16])
{
    // Built in a local array, so out may be the same array as a or b.
    float r[16];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a[row * 4 + k] * b[k * 4 + col];
            r[row * 4 + col] = s;
        }
    std::memcpy(out, r, sizeof r);
}

// Builds a left-handed view: z points from eye to target, x is up cross z, and y is rebuilt from
// both so that the axes are perpendicular even if up is tilted. If up is parallel to the viewing
// direction, x and y become zero and the view collapses.
void MatrixLookAt(float out[16], const float eye[3], const float target[3], const float up[3])
{
    float z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    Normalise(z);
    float u[3] = {up[0], up[1], up[2]};
    Normalise(u);
    float x[3], y[3];
    Cross(x, u, z);
    Normalise(x);
    Cross(y, z, x);
    Normalise(y);
    // The axes form the columns, and the last row moves the eye to the origin. An eye at (0, 0,
    // -10) looking at the origin sees it at view z = 10.
    const float m[16] = {x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0,
                         -Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1};
    std::memcpy(out, m, sizeof m);
}

void MatrixTranslation(float out[16], float x, float y, float z)
{
    MatrixIdentity(out);
    out[12] = x;
    out[13] = y;
    out[14] = z;
}

void MatrixScaling(float out[16], float x, float y, float z)
{
    MatrixIdentity(out);
    out[0] = x;
    out[5] = y;
    out[10] = z;
}

// A turn of 90 degrees takes (0, 1, 0) to (0, 0, -1).
void MatrixRotationX(float out[16], float degrees)
{
    float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    MatrixIdentity(out);
    out[5] = c;
    out[6] = -s;
    out[9] = s;
    out[10] = c;
}

// A turn of 90 degrees takes (1, 0, 0) to (0, 0, 1).
void MatrixRotationY(float out[16], float degrees)
{
    float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    MatrixIdentity(out);
    out[0] = c;
    out[2] = s;
    out[8] = -s;
    out[10] = c;
}

// A turn of 90 degrees takes (1, 0, 0) to (0, -1, 0), which is counter-clockwise where y grows
// downwards.
void MatrixRotationZ(float out[16], float degrees)
{
    float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    MatrixIdentity(out);
    out[0] = c;
    out[1] = -s;
    out[4] = s;
    out[5] = c;
}

void MatrixRotationAxis(float out[16], float axis[3], float degrees)
{
    // This normalises the caller's own array, so axis holds a unit vector afterwards.
    Normalise(axis);
    float x = axis[0], y = axis[1], z = axis[2];
    if (x == 0.0f && y == 0.0f && z == 0.0f) {
        // No axis, no rotation.
        MatrixIdentity(out);
        return;
    }
    float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    const float m[16] = {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0,
                         t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0,
                         t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0,
                         0,                 0,                 0,                 1};
    std::memcpy(out, m, sizeof m);
}

// Maps x from -w/2..w/2 to -1..1 and z from znear..zfar to 0..1. A negative h is allowed and
// mirrors y.
void MatrixOrtho(float out[16], float w, float h, float znear, float zfar)
{
    // These values would divide by zero below, so they give identity instead; the perspective
    // builders do the same.
    if (w == 0.0f || h == 0.0f || znear == zfar) {
        MatrixIdentity(out);
        return;
    }
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f / w;
    out[5] = 2.0f / h;
    out[10] = 1.0f / (zfar - znear);
    out[14] = znear / (znear - zfar);
    out[15] = 1.0f;
}

// Here w and h are the size of the view at the near plane. After the division by view z, znear
// maps to depth 0 and zfar to 1.
void MatrixPerspective(float out[16], float w, float h, float znear, float zfar)
{
    if (w == 0.0f || h == 0.0f || znear == zfar) {
        MatrixIdentity(out);
        return;
    }
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f * znear / w;
    out[5] = 2.0f * znear / h;
    out[10] = zfar / (zfar - znear);
    // Copies view z into the fourth output element, which makes distant points smaller when it is
    // divided out.
    out[11] = 1.0f;
    out[14] = -znear * zfar / (zfar - znear);
}

// The angle is the full vertical field of view in radians, and aspect is width over height.
void MatrixPerspectiveFov(float out[16], float fov, float aspect, float znear, float zfar)
{
    if (fov == 0.0f || aspect == 0.0f || znear == zfar) {
        MatrixIdentity(out);
        return;
    }
    float t = std::tan(fov / 2.0f);
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 1.0f / t / aspect;
    out[5] = 1.0f / t;
    out[10] = zfar / (zfar - znear);
    out[11] = 1.0f;
    out[14] = -znear * zfar / (zfar - znear);
}

// Never divides, so it also works for a matrix without an inverse. The results are written while m
// is still being read, so the two arrays must not overlap. For a diagonal of 2, 4, 5, 1, adj[0] is
// 20 and the determinant 40, giving 0.5 as the first element of the inverse.
void MatrixAdjugate(const float m[16], float adj[16])
{
    adj[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    adj[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    adj[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    adj[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    adj[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    adj[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    adj[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    adj[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    adj[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    adj[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    adj[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    adj[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    adj[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    adj[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    adj[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    adj[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
}
