// Bounding boxes, cull radius, collision masks and the precise tests of
// CSprite. Masks hold one byte per frame pixel; every lookup wraps the frame
// into the mask count and treats samples outside the frame as misses.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/profile_sections.h"
#include "foundation/memory_manager.h"
#include "foundation/saturate.h"
#include "graphics/image/bitmap32.h"
#include "graphics/texture_table.h"
#include "sprite/sprite.h"

namespace {

// Angles reach the precise tests in degrees; this factor turns them into the radians that std::cos
// and std::sin expect.
constexpr float kDegToRad = 0.017453292f;

// True when the sprite has no page entry table, or has one that it owns. BuildMasks and
// CollisionMask build nothing for a sprite that borrows its entries; such a sprite can still get
// masks through UnpackMasks.
bool OwnsFrames(const CSprite* s) { return s->m_ppTPE == nullptr || s->m_ownsPageEntries; }

// The alpha test of sprite_collision_mask: the alpha byte in place against the tolerance.
bool PassesTolerance(uint32_t pixel, int tolerance) {
    return (pixel & 0xFF000000u) > static_cast<uint32_t>(tolerance);
}

}  // namespace

// Takes the largest distance from the origin to the four frame corners, rounded up, so that a
// circle of this radius around the origin holds the whole frame at any rotation. A 32 by 32 frame
// with its origin at (16, 16) gives sqrt(512) = 22.6, stored as 23. Draw scales this radius before
// its culling test.
void CSprite::ComputeCullRadius() {
    // Sizes and origins come from the data file or from game code: any of
    // them may be extreme, so the distance is taken in double and saturated.
    double best = 0.0;
    const double cx[2] = {0.0, static_cast<double>(m_width)}, cy[2] = {0.0, static_cast<double>(m_height)};
    for (double x : cx)
        for (double y : cy) {
            // The corner is a double, so the subtraction is done in double and cannot overflow an
            // int, even for an extreme origin.
            const double dx = x - m_xorigin, dy = y - m_yorigin;
            best = std::max(best, std::ceil(std::sqrt(dx * dx + dy * dy)));
        }
    m_cullRadius = SaturateInt32(best);
}

// Mode 2 keeps a box set by hand, mode 1 or an opaque sprite takes the whole frame, and otherwise
// the box is the union of the opaque areas of the bitmaps. Right and bottom are inclusive, hence
// the width - 1 and height - 1.
void CSprite::ComputeBoundingBox() {
    // Done before any return, because drawing needs the cull radius in every box mode.
    ComputeCullRadius();
    if (m_bboxMode == 2) return;
    if (m_bboxMode == 1 || !m_transparent) {
        m_bbox = {0, 0, m_width - 1, m_height - 1};
        return;
    }
    if (m_numb <= 0) {
        m_bbox = {0, 0, 0, 0};
        return;
    }
    if (m_kind != SPRITE_BITMAP) return;
    // Starts inside out, left at the far edge and right at 0, so that the first opaque area found
    // replaces all four sides.
    tagZRRECT box{m_width - 1, m_height - 1, 0, 0};
    for (int i = 0; i < m_bitmapCount; ++i) {
        int32_t* r = m_bitmaps[i]->GetOpaqueBounds();
        if (r == nullptr) continue;
        // Bounds whose right lies before their left, or bottom before top, hold no opaque pixel
        // and must not widen the box.
        if (r[2] >= r[0] && r[3] >= r[1]) {
            box.left = std::min(box.left, r[0]);
            box.top = std::min(box.top, r[1]);
            box.right = std::max(box.right, r[2]);
            box.bottom = std::max(box.bottom, r[3]);
        }
        // The bounds come as a block that belongs to the caller, so it is released on each pass,
        // also when it was empty.
        MM_FREE(r);
    }
    m_bbox = box;
}

// Modes outside 0 to 2 and the current mode are ignored. Switching to mode 2 keeps the present box
// as a starting value, since ComputeBoundingBox leaves it alone there.
void CSprite::SetBoundingBoxMode(int mode) {
    if (mode < 0 || mode > 2 || mode == m_bboxMode) return;
    m_bboxMode = mode;
    ComputeBoundingBox();
}

// Takes effect only in mode 2, so SetBoundingBoxMode(2) has to come first. The sides are stored as
// given, without the clamping that CollisionMask applies.
void CSprite::SetBoundingBox(int left, int top, int right, int bottom) {
    if (m_bboxMode == 2) m_bbox = {left, top, right, bottom};
}

// BuildMasks serves both directions: it drops loaded masks first and builds new ones only when
// m_precise is on, so the flag must be stored before the call.
void CSprite::SetPrecise(bool on) {
    if (on == m_precise) return;
    m_precise = on;
    if (m_kind == SPRITE_BITMAP) BuildMasks();
}

// Makes one mask per frame from the bitmaps' alpha. The code that changes frames calls it last,
// because it reads the final size, frame count and bitmaps.
void CSprite::BuildMasks() {
    if (m_maskLoaded) FreeMasks();
    if (!m_precise || !m_transparent || m_numb <= 0 || m_kind != SPRITE_BITMAP || !OwnsFrames(this)) return;
    // The loop below reads a bitmap for each frame up to m_numb, so a sprite with fewer bitmaps
    // than frames gets no masks.
    if (m_bitmapCount < m_numb) return;
    const size_t size = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    m_masks = static_cast<CMask*>(MM_ALLOC_CLEAR(static_cast<size_t>(m_numb) * sizeof(CMask)));
    m_maskCount = m_numb;
    for (int i = 0; i < m_numb; ++i) {
        m_masks[i].size = static_cast<int32_t>(size);
        // The extra byte keeps the request above zero for a frame without pixels.
        m_masks[i].bytes = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size + 1));
        const CBitmap32Data d = m_bitmaps[i]->GetData();
        // The bitmap length is in bytes, four to a pixel. Taking the smaller count keeps both
        // buffers in range, and pixels that a short bitmap lacks stay 0 from the cleared
        // allocation.
        const size_t n = std::min(size, static_cast<size_t>(d.length) / 4);
        // Alpha is the top byte, so this asks for any alpha above 0: 0x01000000 is solid and
        // 0x00FFFFFF is not.
        for (size_t p = 0; p < n; ++p) m_masks[i].bytes[p] = d.data[p] > 0x00FFFFFFu ? 1 : 0;
    }
    m_maskPerFrame = true;
    m_maskLoaded = true;
}

// Fills one mask by shape: 0 reads the pixels, 1 fills m_bbox, 2 is the ellipse and 3 the diamond
// inscribed in it; another value leaves the mask empty. Shapes 1 to 3 read m_bbox, so the box must
// be final before the call, and the mask must hold width times height bytes.
void CSprite::BuildFrameMask(const CMask* previous, CMask* mask, const CBitmap32* bitmap, int shape, int tolerance) {
    const int w = m_width, h = m_height;
    memset(mask->bytes, 0, static_cast<size_t>(mask->size));
    if (shape == 0) {
        const CBitmap32Data d = bitmap->GetData();
        const size_t n = std::min(static_cast<size_t>(mask->size), static_cast<size_t>(d.length) / 4);
        for (size_t p = 0; p < n; ++p) mask->bytes[p] = PassesTolerance(d.data[p], tolerance) ? 1 : 0;
    } else {
        // Only the loop limits are clipped to the frame. The centre and radii below use the box as
        // it stands, so a box reaching past the frame gives a cut shape and not a squeezed one.
        const int l = std::max(0, m_bbox.left), t = std::max(0, m_bbox.top);
        const int r = std::min(w - 1, m_bbox.right), b = std::min(h - 1, m_bbox.bottom);
        const int cx = (m_bbox.left + m_bbox.right) / 2, cy = (m_bbox.top + m_bbox.bottom) / 2;
        // The added half makes the shape reach the outer pixels and keeps a box one pixel wide
        // from dividing by zero. For a box from 0 to 10 the centre is 5 and the radius 5.5, so
        // column 0 gives -0.91 and column 10 gives 0.91, both inside on the middle row.
        const float rx = static_cast<float>(cx - m_bbox.left) + 0.5f, ry = static_cast<float>(cy - m_bbox.top) + 0.5f;
        if (l <= r && t <= b && rx > 0.0f && ry > 0.0f)
            for (int y = t; y <= b; ++y)
                for (int x = l; x <= r; ++x) {
                    const float fx = static_cast<float>(x - cx) / rx, fy = static_cast<float>(y - cy) / ry;
                    bool on = shape == 1 || (shape == 2 && fx * fx + fy * fy < 1.0f) ||
                              (shape == 3 && std::fabs(fx) + std::fabs(fy) < 1.0f);
                    mask->bytes[static_cast<size_t>(y) * w + x] = on ? 1 : 0;
                }
    }
    // Merging only adds solid pixels. The earlier mask must be at least as large as this one,
    // which holds because CollisionMask gives all masks the same size.
    if (previous != nullptr)
        for (int32_t p = 0; p < mask->size; ++p) mask->bytes[p] |= previous->bytes[p];
}

// Sets the box first and then builds the masks, as the shapes are drawn inside the new box. Unlike
// BuildMasks it looks at neither m_precise nor m_transparent. A bboxMode other than 0, 1 or 2
// leaves the box as it was but is still stored.
void CSprite::CollisionMask(bool separate, int bboxMode, const tagZRRECT& box, int shape, int tolerance) {
    if (m_kind != SPRITE_BITMAP) return;
    if (m_maskLoaded) FreeMasks();
    if (!OwnsFrames(this) || m_bitmapCount < m_numb) return;
    const size_t size = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    if (bboxMode == 1) {
        m_bbox = {0, 0, m_width - 1, m_height - 1};
    } else if (bboxMode == 2) {
        auto clampTo = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
        // Each side is pulled into the frame on its own: with a width of 32, a right side of 40
        // becomes 31 and a left side of -5 becomes 0.
        m_bbox = {clampTo(box.left, m_width - 1), clampTo(box.top, m_height - 1), clampTo(box.right, m_width - 1),
                  clampTo(box.bottom, m_height - 1)};
    } else if (bboxMode == 0) {
        // Starts outside the frame on all sides; a right side still at -1 after the scan means
        // that no pixel passed, and the box then becomes all zeros.
        tagZRRECT r{m_width, m_height, -1, -1};
        for (int i = 0; i < m_numb; ++i) {
            const CBitmap32Data d = m_bitmaps[i]->GetData();
            for (int y = 0; y < m_height; ++y)
                for (int x = 0; x < m_width; ++x) {
                    const size_t p = static_cast<size_t>(y) * m_width + x;
                    if (p * 4 >= static_cast<size_t>(d.length) || !PassesTolerance(d.data[p], tolerance)) continue;
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x);
                    r.bottom = std::max(r.bottom, y);
                }
        }
        m_bbox = r.right < 0 ? tagZRRECT{0, 0, 0, 0} : r;
        // Cropping writes into the entries themselves, so it is limited to entries this sprite
        // owns; borrowed ones may be in use by other sprites.
        if (m_ppTPE != nullptr && m_ownsPageEntries) CropPageEntries();
    }
    m_bboxMode = bboxMode;
    // The extra byte keeps the request above zero when the sprite has no frames.
    m_masks = static_cast<CMask*>(MM_ALLOC_CLEAR(static_cast<size_t>(m_numb) * sizeof(CMask) + 1));
    m_maskCount = m_numb;
    for (int i = 0; i < m_numb; ++i) {
        m_masks[i].size = static_cast<int32_t>(size);
        m_masks[i].bytes = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size + 1));
        // With separate off, frames after the first also take the solid pixels of frame 0, so
        // frame 2 holds its own pixels plus those of frame 0. The loop has frame 0 ready before
        // another frame needs it.
        const CMask* previous = (!separate && i > 0) ? &m_masks[0] : nullptr;
        BuildFrameMask(previous, &m_masks[i], m_bitmaps[i], shape, tolerance);
    }
    m_maskPerFrame = true;
    m_maskLoaded = true;
}

// Shrinks each owned entry to the rectangle of pixels with nonzero alpha and records where that
// rectangle sits in the frame. Opaque pixels in columns 10 to 19 and rows 5 to 24 give x and
// xOffset 10, width 10, y and yOffset 5, height 20.
void CSprite::CropPageEntries() {
    // Entries, bitmaps and frames are counted separately, and the loop indexes by all three, so
    // the smallest count limits it.
    const int count = std::min({m_ownedPageEntryCount, m_bitmapCount, m_numb});
    for (int i = 0; i < count; ++i) {
        ZRTPageEntry* e = m_ppTPE[i];
        if (e == nullptr) continue;
        const CBitmap32* bitmap = m_bitmaps[i];
        const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
        const CBitmap32Data d = bitmap->GetData();
        int left = w, top = h, right = -1, bottom = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t p = static_cast<size_t>(y) * w + x;
                if (p * 4 >= static_cast<size_t>(d.length) || (d.data[p] & 0xFF000000u) == 0) continue;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        // Cropped from the whole frame each time, so that a repeated call
        // finds the same area instead of moving the source again.
        e->x = e->y = 0;
        e->width = e->originalWidth = static_cast<int16_t>(w);
        e->height = e->originalHeight = static_cast<int16_t>(h);
        // A fully transparent frame has no rectangle to crop to: it keeps its whole source area
        // and gets a crop size of 1 by 1, never zero.
        if (right < 0) {
            e->xOffset = e->yOffset = 0;
            e->cropWidth = e->cropHeight = 1;
            continue;
        }
        e->x = e->xOffset = static_cast<int16_t>(left);
        e->y = e->yOffset = static_cast<int16_t>(top);
        e->width = e->cropWidth = static_cast<int16_t>(right - left + 1);
        e->height = e->cropHeight = static_cast<int16_t>(bottom - top + 1);
    }
}

// Expands the packed file masks to one byte per pixel. Each precise test calls it first, so the
// work is done at the first test that needs it; masks already loaded are kept.
void CSprite::UnpackMasks() {
    if (m_maskLoaded || m_fileMaskCount == 0 || m_pFileMasks == nullptr) return;
    // The file may hold fewer masks than frames. With a single one, MaskIndex wraps every frame
    // number to 0 and all frames share it.
    m_maskPerFrame = m_fileMaskCount == m_numb;
    // Rows are padded to whole bytes: a width of 10 takes 2 bytes.
    const size_t rowBytes = (static_cast<size_t>(m_width) + 7) / 8;
    const size_t size = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    m_masks = static_cast<CMask*>(MM_ALLOC_CLEAR(static_cast<size_t>(m_fileMaskCount) * sizeof(CMask)));
    m_maskCount = m_fileMaskCount;
    for (int i = 0; i < m_fileMaskCount; ++i) {
        m_masks[i].size = static_cast<int32_t>(size);
        m_masks[i].bytes = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size + 1));
        for (int y = 0; y < m_height; ++y) {
            const uint8_t* row = m_pFileMasks + (static_cast<size_t>(i) * m_height + y) * rowBytes;
            // The leftmost pixel is the highest bit. Column 10 is in byte 1, shifted right by 5.
            for (int x = 0; x < m_width; ++x)
                m_masks[i].bytes[static_cast<size_t>(y) * m_width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
    }
    m_maskLoaded = true;
}

// Accepts any coordinates and answers false outside the frame, so callers need not clip. The mask
// index is not checked: it has to come from MaskIndex, with masks loaded.
bool CSprite::MaskAt(int maskIndex, int fx, int fy) const {
    if (fx < 0 || fy < 0 || fx >= m_width || fy >= m_height) return false;
    return m_masks[maskIndex].bytes[static_cast<size_t>(fy) * m_width + fx] != 0;
}

namespace {

// Room point to frame coordinates through the instance's scale and rotation.
struct FrameMap {
    float c, s, sx, sy, ox, oy, x, y;
    FrameMap(const CSprite* spr, int ix, int iy, float scaleX, float scaleY, float angle)
        : c(std::cos(-angle * kDegToRad)),
          s(std::sin(-angle * kDegToRad)),
          sx(scaleX),
          sy(scaleY),
          ox(static_cast<float>(spr->m_xorigin)),
          oy(static_cast<float>(spr->m_yorigin)),
          x(static_cast<float>(ix)),
          y(static_cast<float>(iy)) {}
    // Samples the centre of the room pixel, turns it back by the instance's angle, then undoes the
    // scale and adds the origin. With x 100, scale 2, origin 8 and no angle, px 103 gives 3.5 / 2
    // + 8 = 9.75, column 9. Flooring sends -0.3 to -1, outside the frame, where a plain cast would
    // give column 0.
    void Map(float px, float py, int* fx, int* fy) const {
        const float dx = px - x + 0.5f, dy = py - y + 0.5f;
        *fx = static_cast<int>(std::floor((dy * s + dx * c) / sx + ox));
        *fy = static_cast<int>(std::floor((dy * c - dx * s) / sy + oy));
    }
};

// The remainder keeps the sign of the frame in C++, so negatives are lifted: with 4 masks, frame 5
// gives 1 and frame -1 gives 3. The count must not be zero.
int MaskIndex(int frame, int count) {
    int m = frame % count;
    return m < 0 ? m + count : m;
}

}  // namespace

// Maps the room point (px, py) into the frame of an instance at (x, y) and reads a single mask
// byte.
bool CSprite::PreciseCollisionPoint(int frame, int x, int y, int px, float scaleX, float scaleY, float angle,
                                    int py) {
    UnpackMasks();
    // Without masks there is nothing finer to test, so the answer is a hit and the caller's own
    // box test decides.
    if (!m_maskLoaded) return true;
    // CollisionMask can mark masks as loaded for a sprite without frames; leaving here keeps
    // MaskIndex from dividing by zero.
    if (m_numb <= 0) return false;
    const int m = MaskIndex(frame, m_maskCount);
    int fx, fy;
    if (std::fabs(angle) < 0.0001f) {
        const float dx = static_cast<float>(px - x) + 0.5f, dy = static_cast<float>(py - y) + 0.5f;
        fx = static_cast<int>(std::floor(static_cast<float>(m_xorigin) + dx / scaleX));
        fy = static_cast<int>(std::floor(static_cast<float>(m_yorigin) + dy / scaleY));
    } else {
        FrameMap(this, x, y, scaleX, scaleY, angle).Map(static_cast<float>(px), static_cast<float>(py), &fx, &fy);
    }
    return MaskAt(m, fx, fy);
}

// Walks each room pixel shared by the instance's box and the rectangle, both inclusive, and stops
// at the first solid one. The cost grows with the overlap area.
bool CSprite::PreciseCollisionRectangle(int frame, const tagZRRECT& box, int x, int y, const tagZRRECT& rect,
                                        float scaleX, float scaleY, float angle) {
    UnpackMasks();
    if (!m_maskLoaded) return true;
    if (m_numb <= 0) return false;
    const int m = MaskIndex(frame, m_maskCount);
    const int l = std::max(box.left, rect.left), r = std::min(box.right, rect.right);
    const int t = std::max(box.top, rect.top), b = std::min(box.bottom, rect.bottom);
    if (l > r || t > b) return false;
    const bool plain = scaleX == 1.0f && scaleY == 1.0f && std::fabs(angle) < 0.0001f;
    // Built once outside the loops, so the sine and cosine are not computed again for each pixel.
    const FrameMap map(this, x, y, scaleX, scaleY, angle);
    for (int py = t; py <= b; ++py)
        for (int px = l; px <= r; ++px) {
            int fx, fy;
            if (plain) {
                fx = static_cast<int>(static_cast<float>(px - x) + 0.5f + static_cast<float>(m_xorigin));
                fy = static_cast<int>(static_cast<float>(py - y) + 0.5f + static_cast<float>(m_yorigin));
            } else {
                map.Map(static_cast<float>(px), static_cast<float>(py), &fx, &fy);
            }
            if (MaskAt(m, fx, fy)) return true;
        }
    return false;
}

// Scans like the rectangle test, but skips room pixels outside the ellipse inscribed in the given
// rectangle before looking at the mask.
bool CSprite::PreciseCollisionEllipse(int frame, const tagZRRECT& box, int x, int y, const tagZRRECT& ellipse,
                                      float scaleX, float scaleY, float angle) {
    UnpackMasks();
    if (!m_maskLoaded) return true;
    if (m_numb <= 0) return false;
    const int m = MaskIndex(frame, m_maskCount);
    const int l = std::max(box.left, ellipse.left), r = std::min(box.right, ellipse.right);
    const int t = std::max(box.top, ellipse.top), b = std::min(box.bottom, ellipse.bottom);
    if (l > r || t > b) return false;
    const int cx = (ellipse.left + ellipse.right) / 2, cy = (ellipse.top + ellipse.bottom) / 2;
    const int rx = (ellipse.right - ellipse.left) / 2, ry = (ellipse.bottom - ellipse.top) / 2;
    const bool plain = scaleX == 1.0f && scaleY == 1.0f && std::fabs(angle) < 0.0001f;
    const FrameMap map(this, x, y, scaleX, scaleY, angle);
    for (int py = t; py <= b; ++py)
        for (int px = l; px <= r; ++px) {
            const double ex = static_cast<double>(px - cx) / rx, ey = static_cast<double>(py - cy) / ry;
            double sum = ex * ex + ey * ey;
            int fx, fy;
            if (plain) {
                // The sum is rounded before the comparison, so 1.4 still counts as inside and 1.6
                // does not; the transformed branch compares the sum as it is.
                if (std::nearbyint(sum) > 1.0) continue;
                fx = px + m_xorigin - x;
                fy = py + m_yorigin - y;
            } else {
                // Written as a negation so that NaN, which 0 / 0 gives on the centre line when a
                // radius is zero, is skipped too.
                if (!(sum <= 1.0)) continue;
                map.Map(static_cast<float>(px), static_cast<float>(py), &fx, &fy);
            }
            if (MaskAt(m, fx, fy)) return true;
        }
    return false;
}

// Steps along the longer axis one pixel at a time and computes the other coordinate from the
// slope, which leaves no gaps in steep or flat lines.
bool CSprite::PreciseCollisionLine(int frame, const tagZRRECT& box, int x, int y, int x1, float scaleX, float scaleY,
                                   float angle, int y1, int x2, int y2) {
    // Horizontal and vertical lines, and single points, are rectangles one pixel thick. Handling
    // them here also keeps both slope divisions below away from zero.
    if (x1 == x2 || y1 == y2) {
        const tagZRRECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        return PreciseCollisionRectangle(frame, box, x, y, r, scaleX, scaleY, angle);
    }
    UnpackMasks();
    if (!m_maskLoaded) return true;
    if (m_numb <= 0) return false;
    const int m = MaskIndex(frame, m_maskCount);
    const FrameMap map(this, x, y, scaleX, scaleY, angle);
    int fx, fy;
    if (std::abs(x2 - x1) < std::abs(y2 - y1)) {
        const int lowY = std::min(y1, y2), highY = std::max(y1, y2);
        // The ends are reordered along with the y values so that the walk starts at the lower y.
        // From (0, 0) to (4, 10) the slope is 0.4, and row 5 samples x = 2.
        const float xLow = static_cast<float>(y1 < y2 ? x1 : x2), xHigh = static_cast<float>(y1 < y2 ? x2 : x1);
        const float slope = (xHigh - xLow) / static_cast<float>(highY - lowY);
        // Only the stepping axis is clipped to the box; where the other coordinate leaves the
        // frame, MaskAt answers false.
        for (int py = std::max(box.top, lowY); py <= std::min(box.bottom, highY); ++py) {
            map.Map(xLow + static_cast<float>(py - lowY) * slope, static_cast<float>(py), &fx, &fy);
            if (MaskAt(m, fx, fy)) return true;
        }
    } else {
        const int lowX = std::min(x1, x2), highX = std::max(x1, x2);
        const float yLow = static_cast<float>(x1 < x2 ? y1 : y2), yHigh = static_cast<float>(x1 < x2 ? y2 : y1);
        const float slope = (yHigh - yLow) / static_cast<float>(highX - lowX);
        for (int px = std::max(box.left, lowX); px <= std::min(box.right, highX); ++px) {
            map.Map(static_cast<float>(px), yLow + static_cast<float>(px - lowX) * slope, &fx, &fy);
            if (MaskAt(m, fx, fy)) return true;
        }
    }
    return false;
}

// Tests each room pixel in the overlap of the two boxes against both sprites and stops at the
// first one solid in both. Each side has its own position, scale, angle and mask.
bool CSprite::PreciseCollisionSprite(int frame1, const tagZRRECT& box1, int x1, int y1, CSprite* other,
                                     float scaleX1, float scaleY1, float angle1, float scaleX2, float scaleY2,
                                     float angle2, int frame2, const tagZRRECT& box2, int x2, int y2) {
    if (other == nullptr || m_numb <= 0 || other->m_numb <= 0) return false;
    const ProfilerSectionScope section(kSectionPreciseCollision);
    UnpackMasks();
    other->UnpackMasks();
    const int l = std::max(box1.left, box2.left), r = std::min(box1.right, box2.right);
    const int t = std::max(box1.top, box2.top), b = std::min(box1.bottom, box2.bottom);
    if (l > r || t > b) return false;
    const bool noAngles = angle1 == 0.0f && angle2 == 0.0f;
    const bool unit = scaleX1 == 1.0f && scaleY1 == 1.0f && scaleX2 == 1.0f && scaleY2 == 1.0f;
    struct Side {
        CSprite* spr;
        int x, y, mask;
        float sx, sy, c, s;
    };
    const Side sides[2] = {
        {this, x1, y1, m_maskLoaded ? MaskIndex(frame1, m_maskCount) : -1, scaleX1, scaleY1,
         std::cos(-angle1 * kDegToRad), std::sin(-angle1 * kDegToRad)},
        {other, x2, y2, other->m_maskLoaded ? MaskIndex(frame2, other->m_maskCount) : -1, scaleX2, scaleY2,
         std::cos(-angle2 * kDegToRad), std::sin(-angle2 * kDegToRad)}};
    auto set = [&](const Side& sd, int px, int py) {
        const CSprite* spr = sd.spr;
        float fx, fy;
        if (noAngles && unit) {
            fx = static_cast<float>(px - sd.x + spr->m_xorigin);
            fy = static_cast<float>(py - sd.y + spr->m_yorigin);
        } else {
            // A negative scale mirrors the frame to the other side of the origin, and the added 1
            // lines its pixels up again. With scale -1, origin 0 and width 32, offsets -1 to -32
            // map to columns 0 to 31.
            const float dx = static_cast<float>(px - sd.x) + (sd.sx < 0.0f ? 1.0f : 0.0f);
            const float dy = static_cast<float>(py - sd.y) + (sd.sy < 0.0f ? 1.0f : 0.0f);
            if (noAngles) {
                fx = static_cast<float>(spr->m_xorigin) + dx / sd.sx;
                fy = static_cast<float>(spr->m_yorigin) + dy / sd.sy;
            } else {
                fx = (dy * sd.s + dx * sd.c) / sd.sx + static_cast<float>(spr->m_xorigin);
                fy = (dy * sd.c - dx * sd.s) / sd.sy + static_cast<float>(spr->m_yorigin);
            }
        }
        // Checked as floats before the conversion to int, so the casts below get values in range.
        // The negated form also rejects NaN.
        if (!(fx >= 0.0f && fy >= 0.0f && fx < static_cast<float>(spr->m_width) &&
              fy < static_cast<float>(spr->m_height)))
            return false;
        if (sd.mask < 0) return true;  // without masks the whole frame counts
        return spr->MaskAt(sd.mask, static_cast<int>(fx), static_cast<int>(fy));
    };
    // The second sprite is sampled only where the first is solid.
    for (int py = t; py <= b; ++py)
        for (int px = l; px <= r; ++px)
            if (set(sides[0], px, py) && set(sides[1], px, py)) return true;
    return false;
}
