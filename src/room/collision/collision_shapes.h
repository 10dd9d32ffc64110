// Shape tests between instances and of rotated rectangles, and the number
// conversions every collision test shares. The single-instance tests are
// CInstance methods (ContainsPoint, IntersectsRectangle, ...).
#pragma once
#include <cstdint>

#include "world/instance/instance.h"

class CSprite;

struct CollisionSegment {
    double x1, y1, x2, y2;
};

// Separating-axis tests; touching shapes are apart, and a box with a
// zero-length edge (scale 0) meets nothing.
bool OrientedBox_Overlap(const OrientedBox& a, const OrientedBox& b);
bool OrientedBox_SegmentOverlap(const OrientedBox& box, const CollisionSegment& segment);

// Whether two instances overlap: boxes first (edges count), then rotated
// rectangles and masks (or skeleton attachments) as their sprites ask.
// False for an instance against itself and when either is marked.
bool Collision_Instance(CInstance* a, CInstance* b, bool precise);

// The sprite whose mask an instance collides with: its mask sprite when
// mask_index is 0 or more, else its own sprite; null when there is none.
CSprite* Collision_MaskSprite(const CInstance* instance);

// The skeleton's box of the instance's pose into i_bbox; false when the
// instance has no skeleton or the skeleton no bounding box.
bool Collision_SkeletonBox(CInstance* instance);

// Conversions that never leave the 32-bit range: a value beyond it gives
// the nearest end, a value that is not a number 0.
int32_t Collision_SaturateInt(double integral);
int32_t Collision_RoundNearest(double v);  // ties to even
int32_t Collision_Truncate(double v);      // toward zero
int32_t Collision_Floor(double v);
// The rounding of bounding boxes and of the positions given to mask tests:
// truncation when option bit 26 is on and bit 27 off, else to nearest.
int32_t Collision_RoundBox(float v);
