// A small RGBA canvas that the game's art is drawn on by code: filled
// rectangles, circles, ellipses, triangles and lines, blended over what is
// there. Pixels are 0xAABBGGRR words, rows from the top, as the game data
// writer takes them.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace skorvania {

constexpr uint32_t Rgba(int r, int g, int b, int a = 255) {
    return static_cast<uint32_t>(r & 255) | static_cast<uint32_t>(g & 255) << 8 | static_cast<uint32_t>(b & 255) << 16 |
           static_cast<uint32_t>(a & 255) << 24;
}

class Canvas {
public:
    Canvas(int width, int height, uint32_t fill = 0) : w_(width), h_(height), px_(size_t(width) * height, fill) {}

    int width() const { return w_; }
    int height() const { return h_; }
    const std::vector<uint32_t>& pixels() const { return px_; }
    uint32_t at(int x, int y) const { return px_[size_t(y) * w_ + x]; }

    // Source-over blending of one pixel; outside the canvas nothing happens.
    void blend(int x, int y, uint32_t c) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        uint32_t& d = px_[size_t(y) * w_ + x];
        const double sa = (c >> 24) / 255.0, da = (d >> 24) / 255.0;
        const double oa = sa + da * (1.0 - sa);
        if (oa <= 0.0) {
            d = 0;
            return;
        }
        uint32_t out = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const double s = (c >> (8 * ch)) & 255, dd = (d >> (8 * ch)) & 255;
            const double v = (s * sa + dd * da * (1.0 - sa)) / oa;
            out |= static_cast<uint32_t>(std::lround(v)) << (8 * ch);
        }
        d = out | static_cast<uint32_t>(std::lround(oa * 255.0)) << 24;
    }
    void rect(int x0, int y0, int w, int h, uint32_t c) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) blend(x, y, c);
    }
    // A rectangle with its corners cut by a radius.
    void roundRect(int x0, int y0, int w, int h, int r, uint32_t c) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const int dx = std::max({x0 + r - x, 0, x - (x0 + w - 1 - r)});
                const int dy = std::max({y0 + r - y, 0, y - (y0 + h - 1 - r)});
                if (dx * dx + dy * dy <= r * r) blend(x, y, c);
            }
    }
    // An ellipse centred on (cx, cy), covering pixel centres within it.
    void ellipse(double cx, double cy, double rx, double ry, uint32_t c) {
        if (rx <= 0 || ry <= 0) return;
        for (int y = int(std::floor(cy - ry)); y <= int(std::ceil(cy + ry)); ++y)
            for (int x = int(std::floor(cx - rx)); x <= int(std::ceil(cx + rx)); ++x) {
                const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1.0) blend(x, y, c);
            }
    }
    void circle(double cx, double cy, double r, uint32_t c) { ellipse(cx, cy, r, r, c); }
    void triangle(double ax, double ay, double bx, double by, double qx, double qy, uint32_t c) {
        const int x0 = int(std::floor(std::min({ax, bx, qx}))), x1 = int(std::ceil(std::max({ax, bx, qx})));
        const int y0 = int(std::floor(std::min({ay, by, qy}))), y1 = int(std::ceil(std::max({ay, by, qy})));
        auto edge = [](double px, double py, double ux, double uy, double vx, double vy) {
            return (vx - ux) * (py - uy) - (vy - uy) * (px - ux);
        };
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double e0 = edge(px, py, ax, ay, bx, by), e1 = edge(px, py, bx, by, qx, qy),
                             e2 = edge(px, py, qx, qy, ax, ay);
                if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) blend(x, y, c);
            }
    }
    // A line of the given thickness, drawn as discs along it.
    void line(double x0, double y0, double x1, double y1, double thickness, uint32_t c) {
        const double length = std::hypot(x1 - x0, y1 - y0);
        const int steps = std::max(1, int(std::ceil(length * 2)));
        Canvas stroke(w_, h_);
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            stroke.circle(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, thickness / 2, c);
        }
        over(stroke);
    }
    // Another canvas of the same size drawn over this one.
    void over(const Canvas& top) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (top.at(x, y) >> 24) blend(x, y, top.at(x, y));
    }

private:
    int w_, h_;
    std::vector<uint32_t> px_;
};

}  // namespace skorvania
