// The five device matrices (view, projection, world and the derived
// world-view and world-view-projection), the matrix builders, clearing, the
// draw depth, 3D mode and the world transform stack. Matrices are 16 floats,
// row-major for row vectors: translation in elements 12..14, a x b applies a
// first.
#pragma once
#include <cstdint>

enum {
    MATRIX_VIEW = 0,
    MATRIX_PROJECTION = 1,
    MATRIX_WORLD = 2,
    MATRIX_WORLD_VIEW = 3,
    MATRIX_WORLD_VIEW_PROJECTION = 4,
    MATRIX_COUNT = 5
};

// The store in shader order (view, projection, world, world-view, wvp).
const float* GR_GetMatrixStore();
void GetMatrix(int index, float out[16]);
void SetMatrix(int index, const float m[16]);
void SetMatrices(const float* world, const float* view, const float* projection);

// Clears colour (flags bit 0) and depth and stencil (bit 1); with "-intel"
// on the command line by drawing a full-target quad.
void GR_ClearByQuad(uint32_t colour, int stencil, int flags, float depth);

void SetDepth(float depth);
float GetDepth();
bool Set3DMode(bool mode);
bool Get3DMode();
// The 3D mode flag alone: no flush, no depth test and no perspective flag
// change (the room drawing builds its window projections without the game's
// 3D mode and puts the flag back afterwards).
void Set3DModeFlag(bool mode);
void SetPerspective(bool on);
bool GetPerspective();
void GR_Set2DView(bool on);
bool GR_Get2DView();
// +1 while the back buffer is the target, -1 while a surface is.
void GR_SetRenderTargetFlip(float f);
float GR_GetRenderTargetFlip();

// Projections.
void SetProjectionLookAt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy,
                         float uz);
void SetProjectionExt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz,
                      float angle, float aspect, float znear, float zfar);
void SetProjectionOrtho(float x, float y, float w, float h, float angle);
void SetProjectionPerspective(float x, float y, float w, float h, float angle);

// World transforms (angles in degrees).
void TransformSetIdentity();
void TransformSetTranslation(float x, float y, float z);
void TransformSetScaling(float x, float y, float z);
void TransformSetRotationX(float a);
void TransformSetRotationY(float a);
void TransformSetRotationZ(float a);
void TransformSetRotationAxis(float x, float y, float z, float a);
void TransformAddTranslation(float x, float y, float z);
void TransformAddScaling(float x, float y, float z);
void TransformAddRotationX(float a);
void TransformAddRotationY(float a);
void TransformAddRotationZ(float a);
void TransformAddRotationAxis(float x, float y, float z, float a);
void TransformVertex(float* x, float* y, float* z);

// World transform stack (51 slots).
void TransformStackClear();
bool TransformStackEmpty();
bool TransformStackPush();
bool TransformStackPop();
bool TransformStackTop();
bool TransformStackDiscard();

// Builders.
void MatrixIdentity(float out[16]);
void MatrixMultiply(float out[16], const float a[16], const float b[16]);
void MatrixLookAt(float out[16], const float eye[3], const float target[3], const float up[3]);
void MatrixTranslation(float out[16], float x, float y, float z);
void MatrixScaling(float out[16], float x, float y, float z);
void MatrixRotationX(float out[16], float degrees);
void MatrixRotationY(float out[16], float degrees);
void MatrixRotationZ(float out[16], float degrees);
void MatrixRotationAxis(float out[16], float axis[3], float degrees);
void MatrixOrtho(float out[16], float w, float h, float znear, float zfar);
void MatrixPerspective(float out[16], float w, float h, float znear, float zfar);
void MatrixPerspectiveFov(float out[16], float fov, float aspect, float znear, float zfar);
// The adjugate (transposed cofactors) of m, in single precision; the inverse
// is it divided by m[0] * adj[0] + m[1] * adj[4] + m[2] * adj[8] + m[3] * adj[12].
void MatrixAdjugate(const float m[16], float adj[16]);
