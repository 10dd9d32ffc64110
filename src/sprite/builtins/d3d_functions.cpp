/*
 * Implements the script functions for 3D drawing, matrices, frustum tests, lights and 3D models,
 * and registers them by name. A handler reads its arguments through short typed readers, hands
 * them to the graphics, matrix or model code, and writes a result where it has one. State that
 * outlives a call sits in file-level variables: the frustum planes, the matrix stack, and copies
 * of the lights, ambient colour and lighting switch that other code reads through the D3DLights
 * functions. InitD3DFunctions picks the tables by data format and must run before scripts use the
 * matrix stack. Scripts must call frustum_build before frustum_test_sphere gives meaningful
 * answers.
 */
#include "sprite/builtins/d3d_functions.h"

#include <cmath>
#include <cstring>

#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/texture_module.h"
#include "graphics/gl/vertex_batch.h"
#include "graphics/lights.h"
#include "graphics/model3d.h"
#include "graphics/primitive3d.h"
#include "sprite/shapes/result_arrays.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer_table.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "vm/debug_builtins.h"
#include "world/header_chunk.h"

namespace {

// Releases what the result held before overwriting it, since a string or array left there would
// otherwise leak.
void SetReal(RValue& result, double v)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.kind = KIND_REAL;
    result.flags = 0;
    result.val = v;
}

// These short readers take the argument's zero-based position and do not look at the argument
// count, so a handler relies on the count in its table entry or on its own argc test.
float F(RValue* a, int i) { return ZRGetFloat(a, i); }
int32_t I(RValue* a, int i) { return ZRGetInt32(a, i); }
bool B(RValue* a, int i) { return ZRGetBool(a, i); }
// The colour is read as a signed 32-bit integer and its bits are kept, so a value with the top bit
// set survives as unsigned.
uint32_t C(RValue* a, int i) { return static_cast<uint32_t>(ZRGetInt32(a, i)); }
// Textures are read at 64 bits because the argument may be a pointer as well as a plain number.
int64_t T(RValue* a, int i) { return ZRGetPointerOrInt(a, i); }

// ---------------------------------------------------------------------------
// Matrix values

void ReturnMatrix(RValue& r, const float m[16])
{
    // The values are widened because script arrays are built from doubles.
    double v[16];
    for (int i = 0; i < 16; ++i) v[i] = m[i];
    CreateRealArray(&r, 16, v);
}

// 1: a matrix read; 0: an array of fewer than 16 elements; -1: no array.
int ReadMatrix(RValue& value, float out[16])
{
    // The kind is checked first, as pArray means something only for an array. On either failure
    // out is left unset, so callers must test the return value before they use the matrix.
    if (RValue_Kind(value) != KIND_ARRAY || value.pArray == nullptr) return -1;
    RValueArray* a = value.pArray;
    // Only the first row counts. A longer row is accepted and the elements after the sixteenth are
    // ignored; F_MatrixSet adds its own test for exactly 16.
    if (a->rowCount < 1 || a->rows[0].length < 16) return 0;
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(RValue_ToReal(&a->rows[0].values[i]));
    return 1;
}

// Returns a copy of one of the three current matrices, so changing the array in a script has no
// effect until it is passed to matrix_set.
void F_MatrixGet(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    const int kind = I(a, 0);
    if (kind < 0 || kind > 2) return Error_Show_Action("Illegal matrix type", true);
    float m[16];
    GetMatrix(kind, m);
    ReturnMatrix(r, m);
}

void F_MatrixSet(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const int kind = I(a, 0);
    if (kind < 0 || kind > 2) return Error_Show_Action("Illegal matrix type", true);
    float m[16];
    // The order matters: only after ReadMatrix has returned 1 is pArray known to be a non-null
    // array with a first row, so its length can be read. A 17-element array passes ReadMatrix but
    // is refused here.
    if (ReadMatrix(a[1], m) != 1 || a[1].pArray->rows[0].length != 16)
        return Error_Show_Action("Illegal matrix", true);
    SetMatrix(kind, m);
    // The view bounds depend on the world matrix, so they are marked for recalculation when it is
    // replaced.
    if (kind == MATRIX_WORLD) MarkViewBoundsDirty();
}

void F_MatrixBuildIdentity(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    float m[16];
    MatrixIdentity(m);
    ReturnMatrix(r, m);
}

// Builds one matrix from position (arguments 0 to 2), angles in degrees (3 to 5) and scale (6 to
// 8). In the row-vector form used by F_MatrixTransformVertex, a vertex is turned about y, then x,
// then z, then scaled along the fixed axes, then moved.
void F_MatrixBuild(RValue& r, CInstance*, CInstance*, int argc, RValue* a)
{
    if (argc != 9) return Error_Show_Action("Illegal argument count or type", true);
    // The factor is pi / 180, turning degrees into radians.
    const float ra = F(a, 3) * 0.017453292f, rb = F(a, 4) * 0.017453292f, rc = F(a, 5) * 0.017453292f;
    const float sa = std::sin(ra), ca = std::cos(ra), sb = std::sin(rb), cb = std::cos(rb);
    const float sc = std::sin(rc), cc = std::cos(rc);
    const float sx = F(a, 6), sy = F(a, 7), sz = F(a, 8);
    // Each column carries one scale factor, so scaling follows the rotation. With a z angle of 90,
    // scale (2, 3, 1) and position (10, 20, 0), the vertex (1, 0, 0) turns to (0, -1, 0), scales
    // to (0, -3, 0) and ends at (10, 17, 0).
    const float m[16] = {(cc * cb + sc * sa * sb) * sx, (cc * sa * sb - sc * cb) * sy, ca * sb * sz, 0,
                         sc * ca * sx, cc * ca * sy, -sa * sz, 0,
                         (sc * sa * cb - cc * sb) * sx, (sc * sb + cc * sa * cb) * sy, ca * cb * sz, 0,
                         F(a, 0), F(a, 1), F(a, 2), 1};
    ReturnMatrix(r, m);
}

// Arguments come in threes: the eye position, the point looked at and the up direction. The matrix
// is only returned; the current view changes when the script passes it to matrix_set.
void F_MatrixBuildLookAt(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    const float eye[3] = {F(a, 0), F(a, 1), F(a, 2)}, at[3] = {F(a, 3), F(a, 4), F(a, 5)},
                up[3] = {F(a, 6), F(a, 7), F(a, 8)};
    float m[16];
    MatrixLookAt(m, eye, at, up);
    ReturnMatrix(r, m);
}

void F_MatrixBuildOrtho(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    float m[16];
    MatrixOrtho(m, F(a, 0), F(a, 1), F(a, 2), F(a, 3));
    ReturnMatrix(r, m);
}

// NaN is the only value unequal to itself, so the second test catches it. Negative and infinite
// values pass.
bool ZeroOrNaN(float f) { return f == 0.0f || f != f; }

void F_MatrixBuildPerspective(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    // A perspective matrix divides by the width and height, so a zero or NaN is stopped before it
    // can fill the matrix with infinities or NaN.
    if (ZeroOrNaN(F(a, 0)) || ZeroOrNaN(F(a, 1)))
        return Error_Show_Action("matrix_build_projection_perspective() - can't have width or height of zero", true);
    float m[16];
    MatrixPerspective(m, F(a, 0), F(a, 1), F(a, 2), F(a, 3));
    ReturnMatrix(r, m);
}

void F_MatrixBuildPerspectiveFov(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    if (ZeroOrNaN(F(a, 0)) || ZeroOrNaN(F(a, 1)))
        return Error_Show_Action("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero",
                                 true);
    float m[16];
    // Only the field of view is an angle and is converted from degrees; the aspect and the two
    // depth arguments go through unchanged.
    MatrixPerspectiveFov(m, F(a, 0) * 0.017453292f, F(a, 1), F(a, 2), F(a, 3));
    ReturnMatrix(r, m);
}

// Both arguments are read before either is judged, so a value that is no array is reported ahead
// of an array that is too short. The operands keep the script's order, the same order in which
// F_FrustumBuild passes view before projection.
void F_MatrixMultiply(RValue& r, CInstance*, CInstance*, int argc, RValue* a)
{
    if (argc != 2) return RuntimeError("Illegal argument count expected 2 got %d", argc);
    float x[16], y[16];
    const int rx = ReadMatrix(a[0], x), ry = ReadMatrix(a[1], y);
    if (rx < 0 || ry < 0) return RuntimeError("Illegal argument type expected array");
    if (rx == 0 || ry == 0) return RuntimeError("Illegal matrix expected array with 16 elements");
    float m[16];
    MatrixMultiply(m, x, y);
    ReturnMatrix(r, m);
}

void F_MatrixTransformVertex(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    float m[16];
    const int got = ReadMatrix(a[0], m);
    if (got < 0) return Error_Show_Action("Illegal argument type", true);
    if (got == 0) return Error_Show_Action("Illegal matrix", true);
    const float x = F(a, 1), y = F(a, 2), z = F(a, 3);
    // The vertex is a row vector with an implied fourth component of 1, so elements 12 to 14 are
    // the translation: with an identity matrix whose element 12 is 5, (1, 2, 3) becomes (6, 2, 3).
    // The fourth column is not used and there is no perspective divide, so a projection matrix
    // does not give screen positions here.
    const double v[3] = {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                         m[2] * x + m[6] * y + m[10] * z + m[14]};
    CreateRealArray(&r, 3, v);
}

// ---------------------------------------------------------------------------
// Frustum

float s_frustum[6][4];

// Takes a snapshot of the six clipping planes from the current view and projection matrices. Later
// camera changes do not reach s_frustum, so scripts must call this again after them. The world
// matrix is left out, which puts the planes in world space.
void F_FrustumBuild(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    SetReal(r, 0.0);
    float view[16], proj[16], m[16];
    GetMatrix(MATRIX_VIEW, view);
    GetMatrix(MATRIX_PROJECTION, proj);
    MatrixMultiply(m, view, proj);
    // Reads the combined matrix by row and column. With row vectors, column 0 yields clip x,
    // column 1 y, column 2 z and column 3 w.
    auto e = [&](int row, int col) { return m[row * 4 + col]; };
    for (int side = 0; side < 6; ++side) {
        for (int row = 0; row < 4; ++row) {
            float v = 0;
            // A point is inside when its clip position meets all six conditions, in this order: x
            // >= -w, x <= w, y <= w, y >= -w, z >= 0 and z <= w. Each is rewritten as a sum that
            // must not be negative, and the loop over rows collects its four coefficients. Side 4
            // uses z alone because depth runs from 0 to w here, not from -w.
            switch (side) {
            case 0: v = e(row, 0) + e(row, 3); break;
            case 1: v = e(row, 3) - e(row, 0); break;
            case 2: v = e(row, 3) - e(row, 1); break;
            case 3: v = e(row, 1) + e(row, 3); break;
            case 4: v = e(row, 2); break;
            case 5: v = e(row, 3) - e(row, 2); break;
            }
            s_frustum[side][row] = v;
        }
        // Dividing all four coefficients by the length of the normal makes the plane sum a true
        // distance, which the sphere test needs to compare it with a radius. A zero normal is left
        // as it is, as dividing would give NaN or infinity.
        const float len = std::sqrt(s_frustum[side][0] * s_frustum[side][0] + s_frustum[side][1] * s_frustum[side][1] +
                                    s_frustum[side][2] * s_frustum[side][2]);
        if (len != 0.0f)
            for (float& v : s_frustum[side]) v /= len;
    }
}

// Returns 0 as soon as the sphere lies wholly behind one plane, else 1. A centre 5 units behind a
// plane fails with radius 3 (-5 + 3 is below 0) and passes with radius 6. Touching a plane counts
// as inside, and a sphere just outside a corner may still pass, so 1 means "possibly visible".
// Before the first frustum_build the planes are all zero and any radius of zero or more passes.
void F_FrustumTestSphere(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    const float x = F(a, 0), y = F(a, 1), z = F(a, 2), radius = F(a, 3);
    for (const auto& s : s_frustum)
        if (s[0] * x + s[1] * y + s[2] * z + s[3] + radius < 0.0f) return SetReal(r, 0.0);
    SetReal(r, 1.0);
}

// ---------------------------------------------------------------------------
// Flushes and blending

void F_DrawTextureFlush(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    SetReal(r, 0.0);
    // Vertices already queued may still refer to the textures about to be freed, so they are drawn
    // first.
    GR_FlushBatch();
    // Textures tied to a framebuffer are skipped, because what was drawn into them would be lost.
    // The GL side of the others is released while their records stay in the list, which is why
    // t->next can be read after the call.
    for (GLTexture* t = GR_Texture_First(); t != nullptr; t = t->next)
        if (t->framebuffer <= 0) GR_Texture_FreeGL(t);
    const DebugBuiltinLinks& links = g_DebugBuiltinLinks;
    // The debug links are optional: both pointers are tested before use, and the tag is added only
    // while tags are being recorded.
    if (g_NewRuntime && links.recordingTags != nullptr && links.addTag != nullptr && links.recordingTags())
        links.addTag(4, "Flushed all textures");
}

void F_DrawFlush(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    SetReal(r, 0.0);
    GR_FlushBatch();
}

void F_EnableAlphaBlend(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // The argument is stored as the integer it reads as, not reduced to 0 or 1.
    GPUSetState(&g_GPUState, 12, static_cast<uint32_t>(I(a, 0)));
}

// ---------------------------------------------------------------------------
// 3D mode and render switches

void F_D3DStart(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    SetReal(r, 1.0);
    Set3DMode(true);
}
void F_D3DEnd(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    SetReal(r, 1.0);
    Set3DMode(false);
}
void F_D3DSetPerspective(RValue&, CInstance*, CInstance*, int, RValue* a) { SetPerspective(B(a, 0)); }
void F_D3DSetHidden(RValue&, CInstance*, CInstance*, int, RValue* a) { SetDepthTest(B(a, 0)); }
void F_D3DSetDepth(RValue&, CInstance*, CInstance*, int, RValue* a) { SetDepth(F(a, 0)); }

// Remembers the last switch given by a script, so that D3DLights_LightingOn can report it without
// asking the graphics code.
bool s_lightingOn = false;
void F_SetLighting(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    s_lightingOn = B(a, 0);
    SetLighting(s_lightingOn);
}
void F_D3DSetShading(RValue&, CInstance*, CInstance*, int, RValue* a) { SetShading(B(a, 0)); }

// The script order is enable, colour, start, end. The colour is read as a real number and rounded
// to a whole one, not cut off.
void F_D3DSetFog(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const double c = ZRGetReal(a, 1);
    const int colour = static_cast<int>(RealToInt32(std::nearbyint(c)));
    // Start and end are wrapped to signed 16 bits: 32767 stays as it is, while 40000 becomes
    // -25536.
    const int start = static_cast<int16_t>(static_cast<uint16_t>(I(a, 2)));
    const int end = static_cast<int16_t>(static_cast<uint16_t>(I(a, 3)));
    SetFog(B(a, 0), colour, start, end);
}
void F_D3DSetCulling(RValue&, CInstance*, CInstance*, int, RValue* a) { SetCulling(B(a, 0)); }
void F_D3DSetZWrite(RValue&, CInstance*, CInstance*, int, RValue* a) { SetZWrite(B(a, 0)); }

// ---------------------------------------------------------------------------
// Primitive list and shapes

void F_PrimBegin(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_D3D_Primitive_Begin(I(a, 0), -1); }
void F_PrimBeginTexture(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_D3D_Primitive_Begin(I(a, 0), T(a, 1)); }
void F_PrimEnd(RValue&, CInstance*, CInstance*, int, RValue*) { GR_D3D_Primitive_End(); }
void F_Vertex(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_D3D_Vertex(F(a, 0), F(a, 1), F(a, 2)); }
// Scripts give the colour after the position and the alpha last, whereas the drawing function
// takes the colour first. The other coloured vertex handlers reorder their arguments in the same
// way, so an index must be checked against the script order and not the call.
void F_VertexColour(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_D3D_Vertex_Colour(C(a, 3), F(a, 0), F(a, 1), F(a, 2), F(a, 4));
}
void F_VertexTexture(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_D3D_Vertex_Texture(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}
void F_VertexTextureColour(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_D3D_Vertex_Texture_Colour(C(a, 5), F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 6));
}
void F_VertexNormal(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_D3D_Vertex_Normal(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5));
}
void F_VertexNormalColour(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_D3D_Vertex_Normal_Colour(C(a, 6), F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 7));
}
void F_VertexNormalTexture(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_D3D_Vertex_Normal_Texture(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7));
}
// The longest vertex form: arguments 0 to 2 are the position, 3 to 5 the normal, 6 and 7 the
// texture coordinates, 8 the colour and 9 the alpha.
void F_VertexNormalTextureColour(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_D3D_Vertex_Normal_Texture_Colour(C(a, 8), F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6),
                                        F(a, 7), F(a, 9));
}

// The shape handlers share one layout: arguments 0 to 5 are the two corner points, 6 is the
// texture, which the drawing functions take first, and 7 and 8 are two further numbers placed
// last.
void F_DrawBlock(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_D3D_Draw_Block(T(a, 6), F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 7), F(a, 8));
}
// Arguments 9 and 10, the closed flag and the step count, move up behind the texture. F_DrawCone
// uses the same layout.
void F_DrawCylinder(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_D3D_Draw_Cylinder(T(a, 6), B(a, 9), I(a, 10), F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 7),
                         F(a, 8));
}
void F_DrawCone(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_D3D_Draw_Cone(T(a, 6), B(a, 9), I(a, 10), F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 7),
                     F(a, 8));
}
// There is no closed flag for this shape, so the step count is argument 9 here and not 10 as for
// the cylinder and cone.
void F_DrawEllipsoid(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_D3D_Draw_Ellipsoid(T(a, 6), I(a, 9), F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 7), F(a, 8));
}
void F_DrawWall(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_D3D_Draw_Wall(T(a, 6), F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 7), F(a, 8));
}
void F_DrawFloor(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_D3D_Draw_Floor(T(a, 6), F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 7), F(a, 8));
}

// ---------------------------------------------------------------------------
// Projections and world transforms

void F_SetProjection(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // The projection functions change what the camera sees, so each one marks the view bounds for
    // recalculation after setting the new matrices; a new handler of this kind must do so too.
    SetProjectionLookAt(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), F(a, 8));
    MarkViewBoundsDirty();
}
void F_SetProjectionExt(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    SetProjectionExt(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), F(a, 8), F(a, 9),
                     F(a, 10), F(a, 11), F(a, 12));
    MarkViewBoundsDirty();
}
void F_SetProjectionOrtho(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    SetProjectionOrtho(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
    MarkViewBoundsDirty();
}
void F_SetProjectionPerspective(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    SetProjectionPerspective(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
    MarkViewBoundsDirty();
}

// These macros generate handlers that pass a fixed number of floats, given by the digit in the
// macro name, to one transform function and then mark the view bounds dirty. Keeping both steps in
// the macro means that no generated handler can miss the second one.
#define TRANSFORM3(Fn, Op)                                         \
    void Fn(RValue&, CInstance*, CInstance*, int, RValue* a)       \
    {                                                              \
        Op(F(a, 0), F(a, 1), F(a, 2));                             \
        MarkViewBoundsDirty();                                     \
    }
#define TRANSFORM1(Fn, Op)                                         \
    void Fn(RValue&, CInstance*, CInstance*, int, RValue* a)       \
    {                                                              \
        Op(F(a, 0));                                               \
        MarkViewBoundsDirty();                                     \
    }
#define TRANSFORM4(Fn, Op)                                         \
    void Fn(RValue&, CInstance*, CInstance*, int, RValue* a)       \
    {                                                              \
        Op(F(a, 0), F(a, 1), F(a, 2), F(a, 3));                    \
        MarkViewBoundsDirty();                                     \
    }

// Written out by hand because it takes no arguments, but it keeps the same rule as the macros:
// change the transform, then mark the view bounds.
void F_TransformSetIdentity(RValue&, CInstance*, CInstance*, int, RValue*)
{
    TransformSetIdentity();
    MarkViewBoundsDirty();
}
// The digit in the macro must agree with the argument count given for the handler in
// kLegacyFunctions, as the generated code reads that many arguments without a check.
TRANSFORM3(F_TransformSetTranslation, TransformSetTranslation)
TRANSFORM3(F_TransformSetScaling, TransformSetScaling)
TRANSFORM1(F_TransformSetRotationX, TransformSetRotationX)
TRANSFORM1(F_TransformSetRotationY, TransformSetRotationY)
TRANSFORM1(F_TransformSetRotationZ, TransformSetRotationZ)
TRANSFORM4(F_TransformSetRotationAxis, TransformSetRotationAxis)
TRANSFORM3(F_TransformAddTranslation, TransformAddTranslation)
TRANSFORM3(F_TransformAddScaling, TransformAddScaling)
TRANSFORM1(F_TransformAddRotationX, TransformAddRotationX)
TRANSFORM1(F_TransformAddRotationY, TransformAddRotationY)
TRANSFORM1(F_TransformAddRotationZ, TransformAddRotationZ)
TRANSFORM4(F_TransformAddRotationAxis, TransformAddRotationAxis)

void F_TransformVertex(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    float x = F(a, 0), y = F(a, 1), z = F(a, 2);
    // The transform works in place through the pointers, so the arguments are copied into locals
    // first and the locals are then returned as a three-element array.
    TransformVertex(&x, &y, &z);
    const double v[3] = {x, y, z};
    CreateRealArray(&r, 3, v);
}

void F_StackClear(RValue&, CInstance*, CInstance*, int, RValue*) { TransformStackClear(); }
// This transform stack is kept by the graphics code and belongs to the older functions; it is
// separate from s_matrixStack below. The calls that answer with success or failure turn it into
// the script values 1 and 0.
void F_StackEmpty(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, TransformStackEmpty() ? 1 : 0); }
void F_StackPush(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, TransformStackPush() ? 1 : 0); }
void F_StackPop(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, TransformStackPop() ? 1 : 0); }
void F_StackTop(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, TransformStackTop() ? 1 : 0); }
void F_StackDiscard(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, TransformStackDiscard() ? 1 : 0); }

// ---------------------------------------------------------------------------
// Matrix stack

float s_matrixStack[51][16];
// Index of the matrix in use, from 0 to 50: a base entry that is always present plus up to 50
// pushed ones. The stack functions only work on this array; none of them changes the current world
// matrix, so a script fetches the top and passes it to matrix_set.
int s_matrixTop = 0;

// With an argument, pushes that matrix multiplied by the old top, so that nested transforms build
// on each other. Without one, pushes a copy of the top, which can then be replaced and later
// popped to get the old one back.
void F_MatrixStackPush(RValue&, CInstance*, CInstance*, int argc, RValue* a)
{
    // The array has 51 entries, so a push from index 49 fills the last one and a push from 50 is
    // refused before anything is read or written.
    if (s_matrixTop >= 50) return Error_Show_Action("matrix_stack_push() - stack is full", true);
    float m[16];
    if (argc >= 1) {
        const int got = ReadMatrix(a[0], m);
        // A value that is no matrix changes nothing.
        if (got < 0) return Error_Show_Action("matrix_stack_push() - argument must be matrix", false);
        if (got == 0) return Error_Show_Action("matrix_stack_multiply() - matrix not valid", true);
        // The index moves only after the argument has been accepted, so a rejected push leaves the
        // stack as it was.
        ++s_matrixTop;
        MatrixMultiply(s_matrixStack[s_matrixTop], m, s_matrixStack[s_matrixTop - 1]);
        return;
    }
    ++s_matrixTop;
    std::memcpy(s_matrixStack[s_matrixTop], s_matrixStack[s_matrixTop - 1], sizeof(float) * 16);
}

// The base entry cannot be removed: popping at index 0 resets it to identity instead, which keeps
// the index from going negative.
void F_MatrixStackPop(RValue&, CInstance*, CInstance*, int, RValue*)
{
    if (s_matrixTop > 0) {
        --s_matrixTop;
        return;
    }
    MatrixIdentity(s_matrixStack[0]);
}

void F_MatrixStackSet(RValue&, CInstance*, CInstance*, int argc, RValue* a)
{
    float m[16];
    // A wrong number of arguments is treated like a value that is no array. The test on argc comes
    // first, so a[0] is not read when no argument was passed.
    const int got = argc == 1 ? ReadMatrix(a[0], m) : -1;
    if (got < 0) return Error_Show_Action("matrix_stack_set() - expects matrix", false);
    if (got == 0) return Error_Show_Action("matrix_stack_set() - Illegal matrix", true);
    // Replaces only the top entry; it is not multiplied with the one below, unlike a push with an
    // argument.
    std::memcpy(s_matrixStack[s_matrixTop], m, sizeof m);
}

void F_MatrixStackClear(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Entries above the base need no clearing, because a push writes an entry in full before it
    // can be read.
    s_matrixTop = 0;
    MatrixIdentity(s_matrixStack[0]);
}

void F_MatrixStackTop(RValue& r, CInstance*, CInstance*, int, RValue*) { ReturnMatrix(r, s_matrixStack[s_matrixTop]); }

void F_MatrixStackIsEmpty(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    // Empty means that nothing is pushed. Entry 0 still holds a matrix then, and matrix_stack_top
    // still returns it.
    if (s_matrixTop == 0) SetReal(r, 1.0);
}

// ---------------------------------------------------------------------------
// Lights

D3DLightCopy s_lights[8];
// Kept exactly as the script passed it, with no alpha added.
uint32_t s_ambient = 0;

// Guards each access to the eight entries of s_lights by script index. Callers return at once on
// false, so neither the copy nor the graphics code is given a bad index.
bool LightSlot(int index)
{
    if (index >= 0 && index <= 7) return true;
    Error_Show_Action("Light index out of range - must be between 0 and 7 (inclusive)", false);
    return false;
}

// The lowest byte goes into the first component, and each byte is scaled to the range 0 to 1. For
// 0x0080FF the bytes are 255, 128 and 0, giving 1.0, about 0.502 and 0. The fourth component is
// fixed at 1, whatever the top byte holds.
void StoreColour(D3DLightCopy& l, uint32_t colour)
{
    l.colour[0] = static_cast<float>(colour & 0xFF) / 255.0f;
    l.colour[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    l.colour[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    l.colour[3] = 1.0f;
}

void F_LightAmbient(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    s_ambient = C(a, 0);
    SetAmbientLight(s_ambient);
}

// Records a directional light in s_lights and defines it in the graphics code. The enabled field
// is not touched, so redefining a light does not switch it on or off.
void F_LightDirection(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const int index = I(a, 0);
    if (!LightSlot(index)) return;
    float dx = F(a, 1), dy = F(a, 2), dz = F(a, 3);
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A direction of zero length cannot be normalised and is passed on as zero, which avoids a
    // division by zero.
    if (len != 0.0f) dx /= len, dy /= len, dz /= len;
    D3DLightCopy& l = s_lights[index];
    // The copy holds the reversed direction, pointing back towards the light, while
    // DefineDirectionalLight gets the forward one. For (0, 3, 4) the length is 5, so the forward
    // direction is (0, 0.6, 0.8) and the copy holds (0, -0.6, -0.8).
    l.vector[0] = -dx;
    l.vector[1] = -dy;
    l.vector[2] = -dz;
    l.vector[3] = 1.0f;
    StoreColour(l, C(a, 4));
    // Type 0 marks a directional light and type 1 a point light, which tells readers of the copy
    // whether vector is a direction or a position.
    l.type = 0;
    // The top byte is forced to 255, so the light colour is fully opaque whatever the script
    // passed there.
    DefineDirectionalLight(index, C(a, 4) | 0xFF000000u, dx, dy, dz);
}

void F_LightPoint(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const int index = I(a, 0);
    if (!LightSlot(index)) return;
    D3DLightCopy& l = s_lights[index];
    l.vector[0] = F(a, 1);
    l.vector[1] = F(a, 2);
    l.vector[2] = F(a, 3);
    // For a point light the fourth slot carries argument 4, where a directional light has a fixed
    // 1.
    l.vector[3] = F(a, 4);
    StoreColour(l, C(a, 5));
    l.type = 1;
    DefinePointLight(index, C(a, 5) | 0xFF000000u, F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}

void F_LightEnable(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const int index = I(a, 0);
    if (!LightSlot(index)) return;
    // The flag is stored as a float beside the other float fields. A light can be enabled before
    // it is defined, since neither define function resets this field.
    s_lights[index].enabled = B(a, 1) ? 1.0f : 0.0f;
    EnableLight(index, B(a, 1));
}

// ---------------------------------------------------------------------------
// 3D models

void F_ModelCreate(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, Model_Create()); }
void F_ModelDestroy(RValue&, CInstance*, CInstance*, int, RValue* a) { Model_Destroy(I(a, 0)); }
void F_ModelClear(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // Model_Get gives null for an id that has no model, and the call then does nothing. The other
    // model handlers that look up a model guard themselves the same way.
    if (CD3DModel* m = Model_Get(I(a, 0))) m->Clear();
}

// Looks in the save area first and then in the bundle, so a saved file hides a bundled one of the
// same name. The result tells whether the file was found, not whether its contents loaded: it is
// set to 1 before the model is looked up and read.
void F_ModelLoad(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    const char* name = ZRGetString(a, 1);
    char path[kPathAreaSize];
    if (name != nullptr && FileExistsInSaveArea(name)) {
        ResolveSavePath(path, name, sizeof path);
    } else if (name != nullptr && FileExistsInBundle(name)) {
        ResolveBundlePath(path, name, sizeof path);
    } else {
        SetReal(r, 0.0);
        DebugConsole->Output("d3d_model_load - unable to find file %s\n", name != nullptr ? name : "");
        return;
    }
    SetReal(r, 1.0);
    if (CD3DModel* m = Model_Get(I(a, 0))) m->LoadFromFile(path);
}

void F_ModelLoadBuffer(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    DebugConsole->Output("Calling d3d_model_load_buffer");
    if (CD3DModel* m = Model_Get(I(a, 0))) m->LoadFromBuffer(Buffer_Get(I(a, 1)));
}

void F_ModelSave(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    CD3DModel* m = Model_Get(I(a, 0));
    const char* name = ZRGetString(a, 1);
    if (m == nullptr || name == nullptr) return;
    char path[kPathAreaSize];
    ResolveSavePath(path, name, sizeof path);
    // An empty path is taken as a name that could not be resolved, so nothing is created or
    // written.
    if (path[0] == '\0') return;
    // The folder is created before saving, so a name with new subfolders works. The directory
    // string is allocated for this call and has to be freed here, even when it is empty and no
    // folder is needed.
    char* dir = GetFileDirectory(path);
    if (dir != nullptr) {
        if (dir[0] != '\0') CreateDirectoryTree(dir);
        MM_FREE(dir);
    }
    m->SaveToFile(path);
}

void F_ModelSaveBuffer(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (CD3DModel* m = Model_Get(I(a, 0))) m->SaveToBuffer(Buffer_Get(I(a, 1)));
}

void F_ModelDraw(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // The script order is model, x, y, z, texture, while Draw takes the texture first.
    if (CD3DModel* m = Model_Get(I(a, 0))) m->Draw(T(a, 4), F(a, 1), F(a, 2), F(a, 3));
}

// Appends a command whose slots are the arguments after the model id; the
// colour, closed and steps slots are read as integers.
void AddModelCommand(RValue* a, int argc, int code)
{
    CD3DModel* m = Model_Get(I(a, 0));
    if (m == nullptr) return;
    // Slots that the script does not fill stay zero.
    double v[10] = {};
    // The model id is not a slot, so an 11-argument cylinder call fills all ten and
    // d3d_model_primitive_end, with the id alone, fills none. The cap protects the array if more
    // arguments arrive.
    const int n = argc - 1 < 10 ? argc - 1 : 10;
    for (int i = 0; i < n; ++i) {
        // Integer slots bypass the float reader because a float is exact only up to 16777216,
        // whereas a double holds any 32-bit integer. For codes 11 and 12, the cylinder and cone,
        // slot 8 is the closed flag and is stored as 1 or 0.
        if (Model_SlotIsInt(code, i))
            v[i] = (code == 11 || code == 12) && i == 8 ? (B(a, i + 1) ? 1 : 0) : I(a, i + 1);
        else
            v[i] = F(a, i + 1);
    }
    m->AddCommand(code, v, n);
}

// Generates a handler that differs from the others only in its command code. The argument count is
// passed along because it decides how many slots are filled.
#define MODEL_COMMAND(Fn, code)                                          \
    void Fn(RValue&, CInstance*, CInstance*, int argc, RValue* a)        \
    {                                                                    \
        AddModelCommand(a, argc, code);                                  \
    }
// The codes are shared with Model_SlotIsInt and AddCommand, and AddModelCommand tests for 11 and
// 12 itself, so renumbering one here would make its slots be read with the wrong types.
MODEL_COMMAND(F_ModelPrimitiveBegin, 0)
MODEL_COMMAND(F_ModelPrimitiveEnd, 1)
MODEL_COMMAND(F_ModelVertex, 2)
MODEL_COMMAND(F_ModelVertexColour, 3)
MODEL_COMMAND(F_ModelVertexTexture, 4)
MODEL_COMMAND(F_ModelVertexTextureColour, 5)
MODEL_COMMAND(F_ModelVertexNormal, 6)
MODEL_COMMAND(F_ModelVertexNormalColour, 7)
MODEL_COMMAND(F_ModelVertexNormalTexture, 8)
MODEL_COMMAND(F_ModelVertexNormalTextureColour, 9)
MODEL_COMMAND(F_ModelBlock, 10)
MODEL_COMMAND(F_ModelCylinder, 11)
MODEL_COMMAND(F_ModelCone, 12)
MODEL_COMMAND(F_ModelEllipsoid, 13)
MODEL_COMMAND(F_ModelWall, 14)
MODEL_COMMAND(F_ModelFloor, 15)

const BuiltinEntry kLegacyFunctions[] = {
    {"d3d_start", F_D3DStart, 0, 0},
    {"d3d_end", F_D3DEnd, 0, 0},
    {"d3d_set_perspective", F_D3DSetPerspective, 1, 0},
    {"d3d_set_hidden", F_D3DSetHidden, 1, 0},
    {"d3d_set_depth", F_D3DSetDepth, 1, 0},
    {"d3d_set_shading", F_D3DSetShading, 1, 0},
    {"d3d_set_fog", F_D3DSetFog, 4, 0},
    {"d3d_set_culling", F_D3DSetCulling, 1, 0},
    {"d3d_set_zwriteenable", F_D3DSetZWrite, 1, 0},
    {"d3d_primitive_begin", F_PrimBegin, 1, 0},
    {"d3d_primitive_begin_texture", F_PrimBeginTexture, 2, 0},
    {"d3d_primitive_end", F_PrimEnd, 0, 0},
    {"d3d_vertex", F_Vertex, 3, 0},
    {"d3d_vertex_color", F_VertexColour, 5, 0},
    {"d3d_vertex_colour", F_VertexColour, 5, 0},
    {"d3d_vertex_texture", F_VertexTexture, 5, 0},
    {"d3d_vertex_texture_color", F_VertexTextureColour, 7, 0},
    {"d3d_vertex_texture_colour", F_VertexTextureColour, 7, 0},
    {"d3d_vertex_normal", F_VertexNormal, 6, 0},
    {"d3d_vertex_normal_color", F_VertexNormalColour, 8, 0},
    {"d3d_vertex_normal_colour", F_VertexNormalColour, 8, 0},
    {"d3d_vertex_normal_texture", F_VertexNormalTexture, 8, 0},
    {"d3d_vertex_normal_texture_color", F_VertexNormalTextureColour, 10, 0},
    {"d3d_vertex_normal_texture_colour", F_VertexNormalTextureColour, 10, 0},
    {"d3d_draw_block", F_DrawBlock, 9, 0},
    {"d3d_draw_cylinder", F_DrawCylinder, 11, 0},
    {"d3d_draw_cone", F_DrawCone, 11, 0},
    {"d3d_draw_ellipsoid", F_DrawEllipsoid, 10, 0},
    {"d3d_draw_wall", F_DrawWall, 9, 0},
    {"d3d_draw_floor", F_DrawFloor, 9, 0},
    {"d3d_set_projection", F_SetProjection, 9, 0},
    {"d3d_set_projection_ext", F_SetProjectionExt, 13, 0},
    {"d3d_set_projection_ortho", F_SetProjectionOrtho, 5, 0},
    {"d3d_set_projection_perspective", F_SetProjectionPerspective, 5, 0},
    {"d3d_transform_set_identity", F_TransformSetIdentity, 0, 0},
    {"d3d_transform_set_translation", F_TransformSetTranslation, 3, 0},
    {"d3d_transform_set_scaling", F_TransformSetScaling, 3, 0},
    {"d3d_transform_set_rotation_x", F_TransformSetRotationX, 1, 0},
    {"d3d_transform_set_rotation_y", F_TransformSetRotationY, 1, 0},
    {"d3d_transform_set_rotation_z", F_TransformSetRotationZ, 1, 0},
    {"d3d_transform_set_rotation_axis", F_TransformSetRotationAxis, 4, 0},
    {"d3d_transform_add_translation", F_TransformAddTranslation, 3, 0},
    {"d3d_transform_add_scaling", F_TransformAddScaling, 3, 0},
    {"d3d_transform_add_rotation_x", F_TransformAddRotationX, 1, 0},
    {"d3d_transform_add_rotation_y", F_TransformAddRotationY, 1, 0},
    {"d3d_transform_add_rotation_z", F_TransformAddRotationZ, 1, 0},
    {"d3d_transform_add_rotation_axis", F_TransformAddRotationAxis, 4, 0},
    {"d3d_transform_vertex", F_TransformVertex, 3, 0},
    {"d3d_transform_stack_clear", F_StackClear, 0, 0},
    {"d3d_transform_stack_empty", F_StackEmpty, 0, 0},
    {"d3d_transform_stack_push", F_StackPush, 0, 0},
    {"d3d_transform_stack_pop", F_StackPop, 0, 0},
    {"d3d_transform_stack_top", F_StackTop, 0, 0},
    {"d3d_transform_stack_discard", F_StackDiscard, 0, 0},
    {"d3d_model_create", F_ModelCreate, 0, 0},
    {"d3d_model_destroy", F_ModelDestroy, 1, 0},
    {"d3d_model_clear", F_ModelClear, 1, 0},
    {"d3d_model_load", F_ModelLoad, 2, 0},
    {"d3d_model_load_buffer", F_ModelLoadBuffer, 2, 0},
    {"d3d_model_save", F_ModelSave, 2, 0},
    {"d3d_model_save_buffer", F_ModelSaveBuffer, 2, 0},
    {"d3d_model_draw", F_ModelDraw, 5, 0},
    {"d3d_model_primitive_begin", F_ModelPrimitiveBegin, 2, 0},
    {"d3d_model_primitive_end", F_ModelPrimitiveEnd, 1, 0},
    {"d3d_model_vertex", F_ModelVertex, 4, 0},
    {"d3d_model_vertex_color", F_ModelVertexColour, 6, 0},
    {"d3d_model_vertex_colour", F_ModelVertexColour, 6, 0},
    {"d3d_model_vertex_texture", F_ModelVertexTexture, 6, 0},
    {"d3d_model_vertex_texture_color", F_ModelVertexTextureColour, 8, 0},
    {"d3d_model_vertex_texture_colour", F_ModelVertexTextureColour, 8, 0},
    {"d3d_model_vertex_normal", F_ModelVertexNormal, 7, 0},
    {"d3d_model_vertex_normal_color", F_ModelVertexNormalColour, 9, 0},
    {"d3d_model_vertex_normal_colour", F_ModelVertexNormalColour, 9, 0},
    {"d3d_model_vertex_normal_texture", F_ModelVertexNormalTexture, 9, 0},
    {"d3d_model_vertex_normal_texture_color", F_ModelVertexNormalTextureColour, 11, 0},
    {"d3d_model_vertex_normal_texture_colour", F_ModelVertexNormalTextureColour, 11, 0},
    {"d3d_model_block", F_ModelBlock, 9, 0},
    {"d3d_model_cylinder", F_ModelCylinder, 11, 0},
    {"d3d_model_cone", F_ModelCone, 11, 0},
    {"d3d_model_ellipsoid", F_ModelEllipsoid, 10, 0},
    {"d3d_model_wall", F_ModelWall, 9, 0},
    {"d3d_model_floor", F_ModelFloor, 9, 0},
    {"d3d_light_define_ambient", F_LightAmbient, 1, 0},
    {"d3d_light_define_direction", F_LightDirection, 5, 0},
    {"d3d_light_define_point", F_LightPoint, 6, 0},
    {"d3d_light_enable", F_LightEnable, 2, 0},
    {"d3d_set_lighting", F_SetLighting, 1, 0},
    {"Zarn_EnableAlphaBlend", F_EnableAlphaBlend, 1, 0},
    {"draw_enable_alphablend", F_EnableAlphaBlend, 1, 0},
};

// Registered for both data formats, so a change to one of these handlers affects older and newer
// games alike.
const BuiltinEntry kAlwaysFunctions[] = {
    {"matrix_get", F_MatrixGet, 1, 0},
    {"matrix_set", F_MatrixSet, 2, 0},
    {"matrix_build_identity", F_MatrixBuildIdentity, 0, 0},
    {"matrix_build", F_MatrixBuild, 9, 0},
    {"matrix_build_lookat", F_MatrixBuildLookAt, 9, 0},
    {"matrix_build_projection_ortho", F_MatrixBuildOrtho, 4, 0},
    {"matrix_build_projection_perspective", F_MatrixBuildPerspective, 4, 0},
    {"matrix_build_projection_perspective_fov", F_MatrixBuildPerspectiveFov, 4, 0},
    {"matrix_multiply", F_MatrixMultiply, 2, 0},
    {"matrix_transform_vertex", F_MatrixTransformVertex, 4, 0},
    {"frustum_build", F_FrustumBuild, 0, 0},
    {"frustum_test_sphere", F_FrustumTestSphere, 4, 0},
    {"draw_texture_flush", F_DrawTextureFlush, 0, 0},
    {"draw_flush", F_DrawFlush, 0, 0},
};

// Registered only for the newer format. A count of -1 goes with the handlers that accept a varying
// number of arguments and check argc themselves.
const BuiltinEntry kMatrixStackFunctions[] = {
    {"matrix_stack_push", F_MatrixStackPush, -1, 0},
    {"matrix_stack_pop", F_MatrixStackPop, 0, 0},
    {"matrix_stack_set", F_MatrixStackSet, -1, 0},
    {"matrix_stack_clear", F_MatrixStackClear, 0, 0},
    {"matrix_stack_top", F_MatrixStackTop, 0, 0},
    {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0, 0},
};

// New names for the same handlers that the older d3d_light functions use, so both sets write to
// the same s_lights, s_ambient and s_lightingOn.
const BuiltinEntry kNewLightFunctions[] = {
    {"draw_light_define_ambient", F_LightAmbient, 1, 1},
    {"draw_light_define_direction", F_LightDirection, 5, 1},
    {"draw_light_define_point", F_LightPoint, 6, 1},
    {"draw_light_enable", F_LightEnable, 2, 1},
    {"draw_set_lighting", F_SetLighting, 1, 1},
};

}  // namespace

// Returns a pointer into the live table, or null for a slot outside 0 to 7. Later light calls
// change what it points to, so a caller that needs a fixed state must copy it.
const D3DLightCopy* D3DLights_Get(int slot) { return slot >= 0 && slot <= 7 ? &s_lights[slot] : nullptr; }
uint32_t D3DLights_Ambient() { return s_ambient; }
bool D3DLights_LightingOn() { return s_lightingOn; }

void InitD3DFunctions(bool newerFormat)
{
    // The two formats see different sets of names: the older one gets the d3d functions, the newer
    // one the matrix stack, GPU state and draw_light functions. The matrix and flush functions are
    // common to both.
    if (!newerFormat) Function_AddTable(kLegacyFunctions);
    Function_AddTable(kAlwaysFunctions);
    if (newerFormat) {
        DrawSetColour(0xFFFFFF);
        DrawSetAlpha(1.0f);
        // Static memory starts as zeros, and a push multiplies by the entry below it, so without
        // this identity each product built on the base would be all zeros.
        MatrixIdentity(s_matrixStack[0]);
        s_matrixTop = 0;
        Function_AddTable(kMatrixStackFunctions);
        // This table and the light-read table are defined elsewhere and come as a pointer with a
        // count, while the tables in this file are arrays whose length is known.
        Function_AddTable(kGpuFunctions, static_cast<size_t>(kGpuFunctionCount));
        Function_AddTable(kNewLightFunctions);
        Function_AddTable(kLightReadFunctions, static_cast<size_t>(kLightReadFunctionCount));
    }
}

// Returns the state kept here to its starting values and frees all models, so that one test cannot
// influence the next. Registered functions and the state held by the graphics code are not reset
// by these lines.
void D3DFunctions_ResetForTests()
{
    std::memset(s_frustum, 0, sizeof s_frustum);
    std::memset(s_lights, 0, sizeof s_lights);
    s_ambient = 0;
    s_lightingOn = false;
    s_matrixTop = 0;
    // Only the base entry needs a value, since entries above it are written by a push before they
    // are read.
    MatrixIdentity(s_matrixStack[0]);
    Model_FreeAll();
}
