// Point and rectangle tests against rectangles, triangles and circles; all
// single precision, every edge included unless said otherwise.
#include <algorithm>
#include <cmath>

#include "value/abi/builtin_result.h"
#include "builtins/game/collision_builtins.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// The caller's array must hold at least count floats, and args as many values; neither length is
// checked. Each caller sizes its array to the count it passes.
void Read(RValue* args, int count, float* out) {
    for (int i = 0; i < count; ++i) out[i] = ZRGetFloat(args, i);
}

// Expects l <= r and t <= b. With l = 10 and r = 0, no px can satisfy both comparisons, so callers
// whose corners may be swapped must sort them first.
bool InBox(float px, float py, float l, float t, float r, float b) { return px >= l && px <= r && py >= t && py <= b; }

}  // namespace

void F_PointInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float a[6];
    Read(args, 6, a);
    // The corners go in as given, left and top before right and bottom; they are not sorted here.
    Result_SetNumber(result, InBox(a[0], a[1], a[2], a[3], a[4], a[5]) ? 1.0 : 0.0);
}

void F_PointInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float a[8];
    Read(args, 8, a);
    Result_SetNumber(result, PointInTriangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]) ? 1.0 : 0.0);
}

void F_PointInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float a[5];
    Read(args, 5, a);
    const float dx = a[0] - a[2], dy = a[1] - a[3];
    // Testing for "farther than" keeps the rim inside: an offset of (3, 4) gives distance 5, which
    // is not above a radius of 5, so the answer is 1. A negative radius contains no point.
    Result_SetNumber(result, std::sqrt(dx * dx + dy * dy) > a[4] ? 0.0 : 1.0);
}

void F_RectangleInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float a[8];
    Read(args, 8, a);
    // Sorting lets a script give either pair of opposite corners for both rectangles, which InBox
    // needs.
    const float sL = std::min(a[0], a[2]), sR = std::max(a[0], a[2]), sT = std::min(a[1], a[3]),
                sB = std::max(a[1], a[3]);
    const float dL = std::min(a[4], a[6]), dR = std::max(a[4], a[6]), dT = std::min(a[5], a[7]),
                dB = std::max(a[5], a[7]);
    auto inDest = [&](float x, float y) { return InBox(x, y, dL, dT, dR, dB); };
    auto inBoth = [&](float x, float y) { return inDest(x, y) && InBox(x, y, sL, sT, sR, sB); };
    // The bools add up to the number of source corners inside the destination, 0 to 4.
    const int corners = inDest(sL, sT) + inDest(sR, sT) + inDest(sR, sB) + inDest(sL, sB);
    double r = 0.0;
    if (corners == 4) {
        r = 1.0;
    } else if (corners > 0) {
        r = 2.0;
    } else {
        // With no source corner inside, the two can still overlap, as a cross or with the
        // destination inside the source. The probes are the destination's corners and the points
        // where edge lines of the two cross. Source (0,4)-(10,6) and destination (4,0)-(6,10)
        // share no corners, but probe {dL, sT} = (4,4) lies in both, giving 2.
        const float probes[12][2] = {{dL, dT}, {dR, dT}, {dR, dB}, {dL, dB}, {dL, sT}, {dR, sT},
                                     {dR, sB}, {dL, sB}, {sL, dT}, {sR, dT}, {sR, dB}, {sL, dB}};
        for (const auto& p : probes) {
            if (inBoth(p[0], p[1])) {
                r = 2.0;
                break;
            }
        }
    }
    Result_SetNumber(result, r);
}

void F_RectangleInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float a[10];
    Read(args, 10, a);
    // Pairs xs[k] with ys[k] to walk round the rectangle's four corners.
    const float xs[4] = {a[0], a[2], a[2], a[0]}, ys[4] = {a[1], a[1], a[3], a[3]};
    int inside = 0;
    for (int k = 0; k < 4; ++k) inside += PointInTriangle(xs[k], ys[k], a[4], a[5], a[6], a[7], a[8], a[9]);
    Result_SetNumber(result, inside == 4 ? 1.0 : (inside > 0 ? 2.0 : 0.0));
}

void F_RectangleInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float a[7];
    Read(args, 7, a);
    const float cx = a[4], cy = a[5], r2 = a[6] * a[6];
    // Clamping the centre into the rectangle gives its nearest point to the circle; this needs the
    // corners in left, top, right, bottom order. For (0,0)-(10,10) and a circle at (13,14) with
    // radius 5, that point is (10,10) and the squared distance 9 + 16 = 25 is not above 25, so
    // they touch and the result is 2.
    const float nx = std::min(std::max(a[0], cx), a[2]), ny = std::min(std::max(a[1], cy), a[3]);
    if ((nx - cx) * (nx - cx) + (ny - cy) * (ny - cy) > r2) {
        Result_SetNumber(result, 0.0);
        return;
    }
    const float xs[4] = {a[0], a[2], a[2], a[0]}, ys[4] = {a[1], a[1], a[3], a[3]};
    bool all = true;
    // A circle is convex, so four corners within it put the whole rectangle within it.
    for (int k = 0; k < 4; ++k) all = all && (xs[k] - cx) * (xs[k] - cx) + (ys[k] - cy) * (ys[k] - cy) <= r2;
    Result_SetNumber(result, all ? 1.0 : 2.0);
}
