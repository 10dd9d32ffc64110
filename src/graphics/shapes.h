// The plain 2D shapes of the device layer (points, lines, triangles,
// rectangles, circles, ellipses, rounded rectangles, arrows, buttons, health
// bars) and the draw_primitive_* list. All go through the vertex batch with
// the blank texture, so the vertex colour alone gives the pixel colour.
// Coordinates are floats; colours are 0x00BBGGRR and take the draw alpha.
#pragma once
#include <cstdint>

void DrawPoint(float x, float y);
void DrawPointColour(float x, float y, uint32_t c);
void DrawLine(float x1, float y1, float x2, float y2);
void DrawLineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void DrawLineWidth(float x1, float y1, float x2, float y2, float w);
void DrawLineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2);
void DrawTriangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void DrawTriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                        uint32_t c3, bool outline);
void DrawRectangle(float x1, float y1, float x2, float y2, bool outline);
void DrawRectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         bool outline);
void SetCirclePrecision(int n);
int GetCirclePrecision();
void DrawCircle(float x, float y, float r, bool outline);
void DrawCircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline);
void DrawEllipse(float x1, float y1, float x2, float y2, bool outline);
void DrawEllipseColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline);
void DrawRoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline);
void DrawRoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t c1, uint32_t c2,
                         bool outline);
void DrawArrow(float x1, float y1, float x2, float y2, float size);
void DrawButton(float x1, float y1, float x2, float y2, bool up);
void DrawHealthbar(float x1, float y1, float x2, float y2, float amount, uint32_t backColour, uint32_t minColour,
                   uint32_t midColour, uint32_t maxColour, int direction, bool showBack, bool showBorder);

// The draw_primitive_* list (at most 1001 vertices). The texture is a
// handle: -1 none, a texture id, or a page-entry address.
void PrimitiveBegin(int kind, int64_t texture);
void PrimitiveVertex(float x, float y);
void PrimitiveVertexColour(float x, float y, uint32_t c, float alpha);
void PrimitiveVertexTexture(float x, float y, float u, float v);
void PrimitiveVertexTextureColour(float x, float y, float u, float v, uint32_t c, float alpha);
void PrimitiveEnd();
int PrimitiveVertexCount();
