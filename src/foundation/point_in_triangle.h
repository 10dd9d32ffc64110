// The point-in-triangle test shared by point_in_triangle and the vector
// shapes' collision_shape.
#pragma once

// Single precision, barycentric from the first corner: points on the edges
// from the first corner are inside, points on the edge between the second
// and third are not. A triangle without area holds no point.
bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
