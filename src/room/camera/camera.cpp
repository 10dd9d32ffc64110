/*
 * Keeps the cameras, moves them after the instance they follow and hands their matrices to the
 * graphics layer. A camera has two descriptions: a rectangle with an angle, and view and
 * projection matrices with stored products and inverses. Rebuild derives the second from the
 * first, while the matrix setters change the second alone. Update runs the camera's script or
 * follows its target, and Apply sends the result to the device. The manager owns the cameras in an
 * array that its lookup expects in ascending id order, with a small cache of pointers in front
 * that must be cleared before a camera is deleted.
 */
#include "room/camera/camera.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "vm/builtin_vars/builtin_var_links.h"
#include "value/abi/event_context.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "value/abi/variable_names.h"
#include "value/buffer/buffer.h"
#include "foundation/memory_manager.h"
#include "graphics/frame.h"
#include "graphics/gl/matrices.h"
#include "room/room.h"
#include "value/script_object.h"
#include "world/instance/instance.h"
#include "world/object/instance_link_list.h"
#include "world/object/object.h"
#include "value/rvalue_convert.h"

CameraManager g_CameraManager;
int32_t g_DefaultCamera = -1;

namespace {

// With the 2D eye at z -16000, these planes cover z from -15999 to 16000.
constexpr float kNear = 1.0f;
constexpr float kFar = 32000.0f;

void Identity(float m[16]) { MatrixIdentity(m); }
void Zero(float m[16]) { std::memset(m, 0, 16 * sizeof(float)); }

// When m has no inverse, MatrixInverse leaves its argument alone, so out ends up as a plain copy
// of m.
void InverseOf(float out[16], const float m[16]) {
    std::memcpy(out, m, 16 * sizeof(float));
    MatrixInverse(out);
}

// The followed instance: an instance id above 99999, else the first live
// instance of the object.
CInstance* FindTarget(int32_t target) {
    if (target < 0) return nullptr;
    if (target > 99999) {
        CInstance* inst = Instance_Find(target);
        // An instance marked or deactivated is not followed, though its id can still be found.
        if (inst == nullptr || inst->i_marked || inst->i_deactivated) return nullptr;
        return inst;
    }
    if (!Object_Exists(target)) return nullptr;
    CObject* object = Object_Get(target);
    for (SLinkedListNode* n = object->m_instances.m_pFirst; n != nullptr; n = n->m_pNext) {
        CInstance* inst = n->m_pItem;
        if (inst != nullptr && !inst->i_marked && !inst->i_deactivated) return inst;
    }
    return nullptr;
}

float Length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

void WriteS32(IBuffer* b, int32_t v) {
    RValue r;
    r.val = v;
    r.flags = 0;
    r.kind = KIND_REAL;
    b->Write(eBuffer_S32, &r);
}
void WriteF32(IBuffer* b, float v) {
    RValue r;
    r.val = v;
    r.flags = 0;
    r.kind = KIND_REAL;
    b->Write(eBuffer_F32, &r);
}
// A read that yields undefined counts as 0, so loading goes on with zeros instead of failing.
double ReadNumber(IBuffer* b, int32_t type) {
    RValue r;
    RValue_SetUndefined(&r);
    b->Read(type, &r);
    const double d = RValue_Kind(r) == KIND_UNDEFINED ? 0.0 : RValue_ToReal(&r);
    if (RValue_NeedsFree(r)) RValue_Free(&r);
    return d;
}
int32_t ReadS32(IBuffer* b) { return static_cast<int32_t>(ReadNumber(b, eBuffer_S32)); }
float ReadF32(IBuffer* b) { return static_cast<float>(ReadNumber(b, eBuffer_F32)); }

}  // namespace

// Divides the adjugate by the determinant, which is the first row of m times the first column of
// the adjugate. For a diagonal of 2, 2, 2, 1 the first adjugate entry is 4 and the determinant 8,
// giving 0.5. A zero or NaN determinant returns false and leaves m as it was.
bool MatrixInverse(float m[16]) {
    float inv[16];
    MatrixAdjugate(m, inv);
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f || std::isnan(det)) return false;
    const float r = 1.0f / det;
    for (int i = 0; i < 16; ++i) m[i] = inv[i] * r;
    return true;
}

// ---------------------------------------------------------------- CCamera

CCamera::CCamera() {
    Identity(m_projection);
    Identity(m_view);
    // Stays zero until matrices are set or rebuilt; Apply then finds a size of 0 and skips the
    // angle.
    Zero(m_viewProjection);
    Identity(m_inverseProjection);
    Identity(m_inverseView);
    Zero(m_inverseViewProjection);
}

// The camera is 2D when the projection neither mixes x with y nor ties either to depth, has no
// perspective term (p[11]), and the view's depth does not depend on x or y. A turn about the z
// axis passes, as the view's x and y entries are not tested.
void CCamera::Recompute2D() {
    const float* p = m_projection;
    const float* v = m_view;
    m_is2D = p[1] == 0.0f && p[2] == 0.0f && p[4] == 0.0f && p[6] == 0.0f && p[8] == 0.0f && p[9] == 0.0f &&
             p[11] == 0.0f && v[2] == 0.0f && v[6] == 0.0f;
}

// Needs m_view and m_projection in place. The inverses of those two are not touched here; whoever
// replaces one of them updates its inverse as well.
void CCamera::RecomputeDerived() {
    MatrixMultiply(m_viewProjection, m_view, m_projection);
    InverseOf(m_inverseViewProjection, m_viewProjection);
    Recompute2D();
}

void CCamera::SetMatrices(const float view[16], const float projection[16]) {
    std::memcpy(m_view, view, sizeof m_view);
    InverseOf(m_inverseView, m_view);
    std::memcpy(m_projection, projection, sizeof m_projection);
    InverseOf(m_inverseProjection, m_projection);
    RecomputeDerived();
    // The matrices now count as current. SetViewMat and SetProjMat leave the flag alone, so on a
    // dirty camera the next Rebuild replaces what they set.
    m_dirty = false;
}

void CCamera::Build2DView(float cx, float cy) {
    // Degrees to radians with the sign turned: angle 0 gives the up vector (0, 1, 0), angle 90
    // gives (-1, 0, 0).
    const float theta = m_angle * -0.017453292f;
    const float eye[3] = {cx, cy, -16000.0f};
    const float at[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(theta), std::cos(theta), 0.0f};
    float v[16], p[16];
    MatrixLookAt(v, eye, at, up);
    MatrixOrtho(p, m_viewWidth, m_viewHeight, kNear, kFar);
    SetMatrices(v, p);
}

void CCamera::Build3DView(float cx, float cy) {
    const float theta = m_angle * -0.017453292f;
    // The eye's distance from the z = 0 plane follows the view width, unlike the fixed 16000 of
    // the 2D view.
    const float eye[3] = {cx, cy, -m_viewWidth};
    const float at[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(theta), std::cos(theta), 0.0f};
    float v[16], p[16];
    MatrixLookAt(v, eye, at, up);
    // The height is the view's ratio for a width of 1, negated: 1024 by 768 gives -0.75. A width
    // of 0 gives 0 rather than a division by it.
    MatrixPerspective(p, 1.0f, m_viewWidth != 0.0f ? -m_viewHeight / m_viewWidth : 0.0f, kNear, kFar);
    SetMatrices(v, p);
}

void CCamera::Rebuild() {
    const float cx = m_viewX + m_viewWidth * 0.5f;
    const float cy = m_viewY + m_viewHeight * 0.5f;
    // p[11] carries depth into w, so it is nonzero for a perspective projection and 0 for an
    // orthographic one. Testing the current matrix keeps the kind of projection across rebuilds.
    if (m_projection[11] != 0.0f)
        Build3DView(cx, cy);
    else
        Build2DView(cx, cy);
}

void CCamera::Apply() {
    if (m_dirty) Rebuild();
    float x, y, w, h, angle;
    // A perspective view has no single rectangle in the world, so the whole room serves as the
    // bounds, or 1 by 1 without a room.
    if (m_projection[11] != 0.0f) {
        x = y = 0.0f;
        w = h = 1.0f;
        if (g_pCurrentRoom != nullptr) {
            w = static_cast<float>(g_pCurrentRoom->m_width);
            h = static_cast<float>(g_pCurrentRoom->m_height);
        }
        angle = 0.0f;
    } else {
        // The inverse maps clip space to the world, and clip space is 2 units across. A 640 wide
        // view has 320 in its first row, doubled to 640; taking the length makes this hold for
        // turned views too.
        const float* iv = m_inverseViewProjection;
        const float r0[3] = {2.0f * iv[0], 2.0f * iv[1], 2.0f * iv[2]};
        const float r1[3] = {2.0f * iv[4], 2.0f * iv[5], 2.0f * iv[6]};
        w = Length3(r0[0], r0[1], r0[2]);
        h = Length3(r1[0], r1[1], r1[2]);
        // The translation of the inverse view is the eye, which lies over the middle of the view,
        // so half the size is taken off to reach the corner.
        x = m_inverseView[12] - w * 0.5f;
        y = m_inverseView[13] - h * 0.5f;
        // A view-projection that is still zero has no direction; 0 stands in.
        angle = 0.0f;
        if (h > 0.0f) {
            float c = r1[1] / h;
            // Rounding can push the cosine just past 1, where acos gives NaN.
            if (c > 1.0f) c = 1.0f;
            if (c < -1.0f) c = -1.0f;
            float a = std::acos(c);
            // acos covers 0 to 180 degrees, and the sign of x picks the other half: a row of (0,
            // 480, 0) gives 0, (-480, 0, 0) gives 360 - 90 = 270.
            if (r1[0] < 0.0f) a = 6.2831855f - a;
            angle = a * 57.29578f;
        }
    }
    SetViewBounds(x, y, w, h, angle);
    // The device's back buffer has y growing downwards and surfaces upwards,
    // the opposite of the camera's own convention, so the projection's y is
    // turned over whenever the back buffer is the target.
    float projection[16];
    // The flip is made on a copy; done on m_projection it would turn over again at each Apply and
    // spoil the stored inverses.
    std::memcpy(projection, m_projection, sizeof projection);
    if (GR_GetRenderTargetFlip() > 0.0f) {
        projection[1] = -projection[1];
        projection[5] = -projection[5];
        projection[9] = -projection[9];
        projection[13] = -projection[13];
    }
    float world[16];
    // The device call takes all three matrices together, so the current world matrix is read and
    // passed back unchanged.
    GetMatrix(MATRIX_WORLD, world);
    ::SetMatrices(world, m_view, projection);
    GR_Set2DView(m_is2D);
}

void CCamera::Update() {
    // A script takes the place of following: the target is not looked at while one is set.
    if (m_updateScript != -1) {
        // Kept in a local because the members cannot be read once the script has deleted this
        // camera.
        const int32_t id = m_id;
        RunScript(id, m_updateScript);
        // The script may have destroyed this camera.
        if (g_CameraManager.GetCamera(id) != this) return;
    } else if (CInstance* inst = FindTarget(m_target)) {
        if (inst->i_bboxdirty && g_BuiltinVariableLinks.computeBBox != nullptr) g_BuiltinVariableLinks.computeBBox(inst);
        const float w = m_viewWidth, h = m_viewHeight;
        const float X = m_viewX, Y = m_viewY;
        const float ix = std::floor(inst->i_x), iy = std::floor(inst->i_y);
        // Moves one axis just enough to keep the target a border away from the edge. With size
        // 640, border 200 and the view at 0, a target at 500 gives 500 + 200 - 640 = 60, while one
        // at 300 leaves it at 0. Borders that fill the view centre it on the target.
        auto follow = [](float i, float b, float size, float cur) {
            if (2.0f * b >= size) return i - size * 0.5f;
            if (i - b < cur) return i - b;
            if (i + b > cur + size) return i + b - size;
            return cur;
        };
        float x = follow(ix, m_borderX, w, X);
        float y = follow(iy, m_borderY, h, Y);
        const float RW = g_pCurrentRoom != nullptr ? static_cast<float>(g_pCurrentRoom->m_width) : 0.0f;
        const float RH = g_pCurrentRoom != nullptr ? static_cast<float>(g_pCurrentRoom->m_height) : 0.0f;
        // The far edge is checked last and wins: a 640 wide view in a 320 wide room ends at -320,
        // not 0.
        if (x < 0.0f) x = 0.0f;
        if (x + w > RW) x = RW - w;
        if (y < 0.0f) y = 0.0f;
        if (y + h > RH) y = RH - h;
        // Caps the step per update; a negative speed means no cap and 0 holds the view still. From
        // 0 towards 60 at speed 8 the view gets to 8. It comes after the room clamp, so a view
        // outside the room returns at this speed too.
        auto limit = [](float n, float cur, float s) {
            if (s < 0.0f) return n;
            if (n < cur && cur - n > s) n = cur - s;
            if (n > cur && n - cur > s) n = cur + s;
            return n;
        };
        x = limit(x, X, m_speedX);
        y = limit(y, Y, m_speedY);
        m_viewX = x;
        m_viewY = y;
        // Runs even when the view has not moved, so a camera with a live target has its matrices
        // rebuilt from the rectangle at each update.
        Rebuild();
    }
    if (m_dirty) Rebuild();
}

void CCamera::BeginScript() { RunScript(m_id, m_beginScript); }
void CCamera::EndScript() { RunScript(m_id, m_endScript); }

// Works from the id passed in and touches no member after the call, so the script may destroy the
// camera that started it.
void CCamera::RunScript(int32_t cameraId, int32_t script) {
    if (script == -1) return;
    CInstance* self = g_ScriptObjectRuntime ? AsInstance(g_pGlobalObject) : g_CameraManager.GetScriptInstance();
    if (self == nullptr) return;
    const int32_t saved = g_CurrentEventContext.object;
    // The script sees the camera's id as the event's object. The old value is put back below, so
    // scripts nested in other events leave their caller's context intact.
    g_CurrentEventContext.object = cameraId;
    RValue result;
    RValue_SetUndefined(&result);
    Script_Perform(script, self, self, 0, &result, nullptr);
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    g_CurrentEventContext.object = saved;
}

void CCamera::SetViewMat(const float m[16]) {
    std::memcpy(m_view, m, sizeof m_view);
    InverseOf(m_inverseView, m_view);
    RecomputeDerived();
}

void CCamera::SetProjMat(const float m[16]) {
    std::memcpy(m_projection, m, sizeof m_projection);
    InverseOf(m_inverseProjection, m_projection);
    RecomputeDerived();
}

void CCamera::GetProjMat(float out[16]) const { std::memcpy(out, m_projection, sizeof m_projection); }
void CCamera::GetViewMat(float out[16]) const { std::memcpy(out, m_view, sizeof m_view); }
void CCamera::GetViewProjMat(float out[16]) const { std::memcpy(out, m_viewProjection, sizeof m_viewProjection); }
void CCamera::GetInverseProjMat(float out[16]) const {
    std::memcpy(out, m_inverseProjection, sizeof m_inverseProjection);
}
void CCamera::GetInverseViewMat(float out[16]) const { std::memcpy(out, m_inverseView, sizeof m_inverseView); }
void CCamera::GetInverseViewProjection(float out[16]) const {
    std::memcpy(out, m_inverseViewProjection, sizeof m_inverseViewProjection);
}

// The last row of the inverse view is the eye's place in the world.
void CCamera::GetPosition(float out[3]) const {
    out[0] = m_inverseView[12];
    out[1] = m_inverseView[13];
    out[2] = m_inverseView[14];
}

namespace {
// The view takes world directions to camera space, so its columns are the camera's own axes in
// world terms. A column of length 0 is returned as it is.
void NormalisedColumn(const float m[16], int c, float out[3]) {
    out[0] = m[c];
    out[1] = m[4 + c];
    out[2] = m[8 + c];
    const float l = Length3(out[0], out[1], out[2]);
    if (l > 0.0f)
        for (int i = 0; i < 3; ++i) out[i] /= l;
}
}  // namespace

void CCamera::GetLookVector(float out[3]) const { NormalisedColumn(m_view, 2, out); }
void CCamera::GetUpVector(float out[3]) const { NormalisedColumn(m_view, 1, out); }

// Takes over the matrices, inverses included, and the rectangle with its angle. Id, target,
// scripts, borders and speeds remain this camera's own.
void CCamera::CopyView(const CCamera* other) {
    std::memcpy(m_projection, other->m_projection, sizeof m_projection);
    std::memcpy(m_view, other->m_view, sizeof m_view);
    std::memcpy(m_viewProjection, other->m_viewProjection, sizeof m_viewProjection);
    std::memcpy(m_inverseProjection, other->m_inverseProjection, sizeof m_inverseProjection);
    std::memcpy(m_inverseView, other->m_inverseView, sizeof m_inverseView);
    std::memcpy(m_inverseViewProjection, other->m_inverseViewProjection, sizeof m_inverseViewProjection);
    m_viewX = other->m_viewX;
    m_viewY = other->m_viewY;
    m_viewWidth = other->m_viewWidth;
    m_viewHeight = other->m_viewHeight;
    m_angle = other->m_angle;
}

// Writes 112 values: the id, 96 matrix entries, 9 view settings, 4 ids and 2 flags. Deserialise
// reads by position alone, so a change of order or number here must be made there too.
void CCamera::Serialise(IBuffer* b) const {
    WriteS32(b, m_id);
    for (const float* m : {m_projection, m_view, m_viewProjection, m_inverseProjection, m_inverseView,
                           m_inverseViewProjection})
        for (int i = 0; i < 16; ++i) WriteF32(b, m[i]);
    for (float f : {m_viewX, m_viewY, m_viewWidth, m_viewHeight, m_speedX, m_speedY, m_borderX, m_borderY, m_angle})
        WriteF32(b, f);
    for (int32_t v : {m_target, m_beginScript, m_endScript, m_updateScript}) WriteS32(b, v);
    WriteS32(b, m_is2D ? 1 : 0);
    WriteS32(b, m_dirty ? 1 : 0);
}

void CCamera::Deserialise(IBuffer* b) {
    m_id = ReadS32(b);
    // The derived matrices are loaded as saved rather than recomputed.
    for (float* m : {m_projection, m_view, m_viewProjection, m_inverseProjection, m_inverseView,
                     m_inverseViewProjection})
        for (int i = 0; i < 16; ++i) m[i] = ReadF32(b);
    for (float* f : {&m_viewX, &m_viewY, &m_viewWidth, &m_viewHeight, &m_speedX, &m_speedY, &m_borderX, &m_borderY,
                     &m_angle})
        *f = ReadF32(b);
    for (int32_t* v : {&m_target, &m_beginScript, &m_endScript, &m_updateScript}) *v = ReadS32(b);
    m_is2D = ReadNumber(b, eBuffer_S32) > 0.5;
    m_dirty = ReadNumber(b, eBuffer_S32) > 0.5;
}

// ---------------------------------------------------------- CameraManager

CameraManager::CameraManager() {
    m_cameras = static_cast<CCamera**>(MM_ALLOC_CLEAR(sizeof(CCamera*) * static_cast<size_t>(m_capacity)));
}

CameraManager::~CameraManager() {
    for (int32_t i = 0; i < m_count; ++i) delete m_cameras[i];
    MM_FREE(m_cameras);
    m_cameras = nullptr;
    m_count = 0;
    if (m_scriptInstance != nullptr) delete m_scriptInstance;
    m_scriptInstance = nullptr;
}

// The manager owns the camera from here on. Fresh ids only grow, so appending keeps the ascending
// order FindIndex relies on; a caller that passes its own id answers for the order and for
// m_nextId.
void CameraManager::AddCamera(CCamera* camera, int32_t id) {
    if (camera == nullptr) return;
    if (id == -1) id = m_nextId++;
    camera->m_id = id;
    if (m_count == m_capacity) {
        const int32_t capacity = m_capacity * 2;
        m_cameras = static_cast<CCamera**>(MM_REALLOC(m_cameras, sizeof(CCamera*) * static_cast<size_t>(capacity)));
        for (int32_t i = m_capacity; i < capacity; ++i) m_cameras[i] = nullptr;
        m_capacity = capacity;
    }
    m_cameras[m_count++] = camera;
}

CCamera* CameraManager::CreateCamera() {
    CCamera* camera = new CCamera();
    AddCamera(camera, -1);
    return camera;
}

// Tries the last hit first, checking its id since removals shift the entries. The scan then stops
// at the first larger id: among 0, 2 and 5, a search for 3 ends at 5.
int32_t CameraManager::FindIndex(int32_t id) {
    if (id == -1) return -1;
    if (m_lastIndex >= 0 && m_lastIndex < m_count && m_cameras[m_lastIndex] != nullptr &&
        m_cameras[m_lastIndex]->m_id == id)
        return m_lastIndex;
    for (int32_t i = 0; i < m_count; ++i) {
        CCamera* c = m_cameras[i];
        if (c == nullptr) continue;
        if (c->m_id == id) {
            m_lastIndex = i;
            return i;
        }
        if (c->m_id > id) break;
    }
    return -1;
}

CCamera* CameraManager::GetCamera(int32_t id) {
    for (CCamera* c : m_cache)
        if (c != nullptr && c->m_id == id) return c;
    const int32_t index = FindIndex(id);
    return index < 0 ? nullptr : m_cameras[index];
}

void CameraManager::DestroyCamera(int32_t id) {
    const int32_t index = FindIndex(id);
    if (index < 0) return;
    CCamera* camera = m_cameras[index];
    // The active pointer and the cache are cleared before the delete, because GetCamera reads the
    // id through cached pointers.
    if (camera == m_active) m_active = nullptr;
    for (CCamera*& c : m_cache)
        if (c == camera) c = nullptr;
    delete camera;
    // Closing the gap by shifting, not by moving the last entry in, keeps the ids ascending.
    for (int32_t i = index; i + 1 < m_count; ++i) m_cameras[i] = m_cameras[i + 1];
    m_cameras[--m_count] = nullptr;
    RefreshCache();
}

CCamera* CameraManager::CreateCameraFromView(const CView* view) {
    CCamera* c = CreateCamera();
    // Any fraction is cut towards zero, so 10.7 becomes 10 and -10.7 becomes -10.
    c->m_viewX = static_cast<float>(static_cast<int32_t>(view->viewX));
    c->m_viewY = static_cast<float>(static_cast<int32_t>(view->viewY));
    c->m_viewWidth = static_cast<float>(static_cast<int32_t>(view->viewW));
    c->m_viewHeight = static_cast<float>(static_cast<int32_t>(view->viewH));
    c->m_speedX = static_cast<float>(view->speedH);
    c->m_speedY = static_cast<float>(view->speedV);
    c->m_borderX = static_cast<float>(view->borderH);
    c->m_borderY = static_cast<float>(view->borderV);
    c->m_angle = 0.0f;
    c->m_target = view->follow;
    // Built as 2D outright, without the projection test of Rebuild; this also clears the dirty
    // flag.
    c->Build2DView(c->m_viewX + c->m_viewWidth * 0.5f, c->m_viewY + c->m_viewHeight * 0.5f);
    return c;
}

CCamera* CameraManager::CloneCamera(int32_t id) {
    CCamera* source = GetCamera(id);
    if (source == nullptr) return nullptr;
    // Adding a camera may move the pointer array but not the cameras, so source stays valid.
    CCamera* c = CreateCamera();
    c->m_viewX = source->m_viewX;
    c->m_viewY = source->m_viewY;
    c->m_viewWidth = source->m_viewWidth;
    c->m_viewHeight = source->m_viewHeight;
    c->m_speedX = source->m_speedX;
    c->m_speedY = source->m_speedY;
    c->m_borderX = source->m_borderX;
    c->m_borderY = source->m_borderY;
    c->m_angle = source->m_angle;
    c->m_target = source->m_target;
    c->m_beginScript = source->m_beginScript;
    c->m_endScript = source->m_endScript;
    c->m_updateScript = source->m_updateScript;
    // The first call multiplies with the new camera's identity projection for a moment; the second
    // brings the product and its inverse into line with the source.
    c->SetViewMat(source->m_view);
    c->SetProjMat(source->m_projection);
    return c;
}

// Slot 0 holds the default camera and slot k the camera of view k - 1. It looks up through
// FindIndex, since GetCamera would answer from the very cache being refilled.
void CameraManager::RefreshCache() {
    auto lookup = [this](int32_t id) -> CCamera* {
        const int32_t index = FindIndex(id);
        return index < 0 ? nullptr : m_cameras[index];
    };
    m_cache[0] = lookup(g_DefaultCamera);
    for (int k = 1; k < CAMERA_CACHE_SLOTS; ++k)
        m_cache[k] = g_pCurrentRoom != nullptr ? lookup(g_pCurrentRoom->m_views[k - 1].cameraId) : nullptr;
}

void CameraManager::RoomStart() {
    if (m_scriptInstance == nullptr) m_scriptInstance = new CInstance(0, -1, false, 0.0f, 0.0f);
    RefreshCache();
}

void CameraManager::RoomEnd() {
    delete m_scriptInstance;
    m_scriptInstance = nullptr;
}

// Back to the state of a new manager, with ids from 0 again, though the array keeps its grown
// capacity.
void CameraManager::Clear() {
    for (int32_t i = 0; i < m_count; ++i) {
        delete m_cameras[i];
        m_cameras[i] = nullptr;
    }
    m_count = 0;
    m_nextId = 0;
    m_lastIndex = 0;
    m_active = nullptr;
    // Normally no room is running here; one that still is must not leak
    // its script instance.
    delete m_scriptInstance;
    m_scriptInstance = nullptr;
    for (CCamera*& c : m_cache) c = nullptr;
}

void CameraManager::Serialise(IBuffer* b) const {
    WriteS32(b, m_count);
    for (int32_t i = 0; i < m_count; ++i) {
        // A presence flag comes before each entry, so an empty one takes a single value and the
        // reader stays in step.
        WriteS32(b, m_cameras[i] != nullptr ? 1 : 0);
        if (m_cameras[i] != nullptr) m_cameras[i]->Serialise(b);
    }
}

void CameraManager::Deserialise(IBuffer* b) {
    // Emptied through DestroyCamera, from the front, until none is left.
    while (m_count > 0) {
        const int32_t before = m_count;
        DestroyCamera(m_cameras[0]->m_id);
        if (m_count == before) {
            // Out of order ids (an earlier load) can hide an entry from the
            // ordered lookup; take it out directly.
            delete m_cameras[0];
            for (int32_t i = 0; i + 1 < m_count; ++i) m_cameras[i] = m_cameras[i + 1];
            m_cameras[--m_count] = nullptr;
        }
    }
    m_active = nullptr;
    // The cache stays empty after a load until RefreshCache runs; meanwhile GetCamera falls
    // through to FindIndex.
    for (CCamera*& c : m_cache) c = nullptr;
    const int32_t count = ReadS32(b);
    for (int32_t i = 0; i < count; ++i) {
        // A damaged count must not spin on an exhausted buffer.
        const int32_t end = b->m_UsedSize > 0 ? b->m_UsedSize : b->m_Size;
        if (b->m_Position >= end) break;
        if (ReadNumber(b, eBuffer_S32) <= 0.5) continue;
        CCamera* c = new CCamera();
        c->Deserialise(b);
        const int32_t id = c->m_id;
        // Cameras keep their saved ids, so ids stored elsewhere, such as a view's cameraId, still
        // lead to them.
        AddCamera(c, id);
        // Later cameras must not be handed an id that a loaded one holds.
        if (id >= m_nextId) m_nextId = id + 1;
    }
}
