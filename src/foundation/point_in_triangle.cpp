/*
 * Expresses the point as u along the edge to the third corner plus v along the edge to the second,
 * solved from dot products.
 */
#include "foundation/point_in_triangle.h"

bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
    const float ax = x3 - x1, ay = y3 - y1, bx = x2 - x1, by = y2 - y1, cx = px - x1, cy = py - y1;
    const float aa = ax * ax + ay * ay, ab = ax * bx + ay * by, bb = bx * bx + by * by;
    const float ac = ax * cx + ay * cy, bc = bx * cx + by * cy;
    const float denominator = aa * bb - ab * ab;
    // Zero when the two edges are parallel or one has no length.
    if (denominator == 0.0f) return false;
    const float inv = 1.0f / denominator;
    const float u = (bb * ac - ab * bc) * inv;
    if (u < 0.0f) return false;
    const float v = (aa * bc - ab * ac) * inv;
    if (v < 0.0f) return false;
    return u + v < 1.0f;
}
