// The engine-wide 3D primitive list (up to 1000 vertices of the 36-byte
// format, one kind and texture) and the six shape generators that fill it.
// While a graphics recording is active, the list's pieces go to it instead
// of the vertex batch.
#pragma once
#include <cstdint>

#include "graphics/gl/vertex_batch.h"

struct GraphicsRecording;

constexpr int GR_PRIMITIVE_LIST_SIZE = 1000;

// Capacity of the list for a primitive kind (999 for triangles: whole ones).
int GR_D3D_Capacity(int kind);

void GR_D3D_Primitive_Begin(int kind, int64_t texture);
void GR_D3D_Primitive_End();
void GR_D3D_Vertex(float x, float y, float z);
void GR_D3D_Vertex_Colour(uint32_t colour, float x, float y, float z, float alpha);
void GR_D3D_Vertex_Texture(float x, float y, float z, float u, float v);
void GR_D3D_Vertex_Texture_Colour(uint32_t colour, float x, float y, float z, float u, float v, float alpha);
void GR_D3D_Vertex_Normal(float x, float y, float z, float nx, float ny, float nz);
void GR_D3D_Vertex_Normal_Colour(uint32_t colour, float x, float y, float z, float nx, float ny, float nz,
                                 float alpha);
void GR_D3D_Vertex_Normal_Texture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_D3D_Vertex_Normal_Texture_Colour(uint32_t colour, float x, float y, float z, float nx, float ny, float nz,
                                         float u, float v, float alpha);

void GR_D3D_Draw_Block(int64_t texture, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                       float vrepeat);
void GR_D3D_Draw_Cylinder(int64_t texture, bool closed, int steps, float x1, float y1, float z1, float x2, float y2,
                          float z2, float hrepeat, float vrepeat);
void GR_D3D_Draw_Cone(int64_t texture, bool closed, int steps, float x1, float y1, float z1, float x2, float y2,
                      float z2, float hrepeat, float vrepeat);
void GR_D3D_Draw_Ellipsoid(int64_t texture, int steps, float x1, float y1, float z1, float x2, float y2, float z2,
                           float hrepeat, float vrepeat);
void GR_D3D_Draw_Wall(int64_t texture, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                      float vrepeat);
void GR_D3D_Draw_Floor(int64_t texture, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                       float vrepeat);

// The recording that hand-overs go to (null: the vertex batch).
void GR_D3D_SetActiveRecording(GraphicsRecording* recording);
// Whether any vertex written since the flag was cleared took the draw colour.
bool GR_D3D_UsedDrawColour();
void GR_D3D_ClearUsedDrawColour();

// The list as it stands (tests).
int GR_D3D_ListKind();
int GR_D3D_ListCount();
const GRVertex36* GR_D3D_ListVertices();
// Called with every piece handed over (tests observe the breaks); null: none.
extern void (*g_D3DHandOverObserver)(int kind, int count, const GRVertex36* vertices);
