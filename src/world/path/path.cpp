/*
 * Keeps an editable list of control points and derives from it a polyline with running distances,
 * which answers position, speed, length and time queries. Edits change only the control points and
 * mark the derived data stale; the next query rebuilds it through Settle and Recompute, either
 * straight through the points or as a smooth curve. Position lookups then search the running
 * distances and interpolate within one segment. Operations that need more room reserve it before
 * they change anything, so a failed allocation leaves the control points intact.
 */
#include "world/path/path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory_manager.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/vertex_batch.h"
#include "foundation/data_bytes.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
// Depth of the smooth subdivision; a stored precision outside this range
// (possible only from the data file) is used clamped, so a damaged entry
// cannot ask for an unbounded number of points.
constexpr int32_t kMaxPrecision = 8;
constexpr int kLineStrip = 3;
// Control and internal points are counted in int32: no path grows past this.
constexpr int64_t kMaxPoints = 0x7FFFFFF0;

// Speed is averaged along with the position, so it changes gradually along a smooth curve too.
PathPoint Mid(const PathPoint& a, const PathPoint& b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.speed + b.speed) * 0.5f};
}

// Squared, so that comparing against a limit needs no root.
float Dist2(const PathPoint& a, const PathPoint& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

}  // namespace

CPath::~CPath() {
    MM_FREE(m_points);
    MM_FREE(m_intPoints);
}

// Grows the control buffer without touching m_count. From a capacity of 0 the first point gives 5
// slots, and from 20 the next step gives 30. Pointers into m_points do not survive a call that
// grows it.
bool CPath::ReserveControl(int64_t needed) {
    if (needed <= m_capacity) return true;
    if (needed > kMaxPoints) return false;
    // (by half again, and by 5, at least: a path built point by point stays
    // linear)
    const int64_t capacity =
        std::min(std::max({needed, int64_t(m_capacity) + m_capacity / 2, int64_t(m_capacity) + 5}), kMaxPoints);
    auto* grown = static_cast<PathPoint*>(MM_REALLOC(m_points, sizeof(PathPoint) * static_cast<uint64_t>(capacity)));
    if (grown == nullptr) return false;  // the points stay as they were
    m_points = grown;
    m_capacity = static_cast<int32_t>(capacity);
    return true;
}

void CPath::AddInternal(float x, float y, float speed) {
    if (m_intCount >= m_intCapacity) {
        // Grows from 0 to 10, then to 25. At kMaxPoints the new capacity no longer exceeds the
        // count, which takes the same way out as failed memory.
        const int64_t capacity = std::min(int64_t(m_intCount) + 10 + m_intCount / 2, kMaxPoints);
        auto* grown = capacity > m_intCount ? static_cast<PathInternalPoint*>(MM_REALLOC(
                                                  m_intPoints, sizeof(PathInternalPoint) * static_cast<uint64_t>(capacity)))
                                            : nullptr;
        // A curve memory cannot hold ends where it stopped growing.
        if (grown == nullptr) return;
        m_intPoints = grown;
        m_intCapacity = static_cast<int32_t>(capacity);
    }
    // The distance is a placeholder until Recompute has all the points and fills it in.
    m_intPoints[m_intCount++] = {x, y, speed, 0.0f};
}

void CPath::ComputeStraight() {
    m_intCount = 0;
    for (int32_t i = 0; i < m_count; ++i) AddInternal(m_points[i].x, m_points[i].y, m_points[i].speed);
    // Repeating the first point makes the closing edge an ordinary segment, so length and lookups
    // need no special case for closed paths.
    if (m_closed && m_count > 0) AddInternal(m_points[0].x, m_points[0].y, m_points[0].speed);
}

// Halves a quadratic Bezier curve from s to e with control point q, adding only the points in
// between. Left half, middle, right half is the order along the curve, which the running distances
// rely on. A depth of 4 adds at most 15 points.
void CPath::SubdividePiece(int32_t depth, PathPoint s, PathPoint q, PathPoint e) {
    if (depth <= 0) return;
    // The curve's point at its halfway parameter: (0,0), (10,0), (10,10) give (7.5, 2.5).
    const PathPoint m = {(s.x + q.x + q.x + e.x) * 0.25f, (s.y + q.y + q.y + e.y) * 0.25f,
                         (s.speed + q.speed + q.speed + e.speed) * 0.25f};
    // A half is split further only while its control point is more than 4 units from the end, so
    // short pieces stop before the depth runs out.
    if (Dist2(s, q) > 16.0f) SubdividePiece(depth - 1, s, Mid(s, q), m);
    AddInternal(m.x, m.y, m.speed);
    if (Dist2(q, e) > 16.0f) SubdividePiece(depth - 1, m, Mid(q, e), e);
}

void CPath::ComputeSmooth() {
    m_intCount = 0;
    const int32_t n = m_count;
    if (n == 0) return;
    int32_t depth = m_precision;
    if (depth < 0) depth = 0;
    if (depth > kMaxPrecision) depth = kMaxPrecision;
    // The pieces run between midpoints of control edges, so an open path needs its true first and
    // last points added separately.
    if (!m_closed) AddInternal(m_points[0].x, m_points[0].y, m_points[0].speed);
    // Each piece takes three consecutive points. Five points give 3 pieces when open and 5 when
    // closed, where the two extra steps wrap round through the modulo.
    const int32_t limit = n + (m_closed ? 2 : 0);
    for (int32_t i = 0; i + 3 <= limit; ++i) {
        const PathPoint& u = m_points[i % n];
        const PathPoint& v = m_points[(i + 1) % n];
        const PathPoint& w = m_points[(i + 2) % n];
        SubdividePiece(depth, Mid(u, v), v, Mid(v, w));
    }
    if (m_closed) {
        // With no subdivision points (precision 0) there is no first internal
        // point to repeat: the closed curve then degenerates to the control
        // points' closed polygon rather than reading a point that is not there.
        if (m_intCount == 0) {
            ComputeStraight();
            return;
        }
        // A copy, not a reference, because AddInternal may move the buffer.
        const PathInternalPoint first = m_intPoints[0];
        AddInternal(first.x, first.y, first.speed);
    } else {
        AddInternal(m_points[n - 1].x, m_points[n - 1].y, m_points[n - 1].speed);
    }
}

// Rebuilds the internal points, then their running distances, the length and the time. Any kind
// other than 1 is treated as straight, which covers kinds stored unchecked by LoadFromData.
void CPath::Recompute() {
    m_dirty = false;
    if (m_kind == 1) {
        ComputeSmooth();
    } else {
        ComputeStraight();
    }
    m_length = 0.0f;
    m_time = 0.0f;
    if (m_intCount == 0) return;
    m_intPoints[0].distance = 0.0f;
    for (int32_t i = 1; i < m_intCount; ++i) {
        const PathInternalPoint& a = m_intPoints[i - 1];
        PathInternalPoint& b = m_intPoints[i];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        b.distance = a.distance + d;
        // Half the sum of two percentages, divided by 100, is the sum times 0.005. A segment of
        // 100 units costs 100 at speed 100 and 200 at speed 50.
        m_time += d / ((a.speed + b.speed) * 0.005f);
    }
    if (m_intCount >= 2) {
        m_length = m_intPoints[m_intCount - 1].distance;
    } else {
        m_time = 0.0f;
    }
}

void CPath::SetKind(int32_t kind) {
    m_kind = (kind == 0 || kind == 1) ? kind : 0;
    Changed();
}

void CPath::SetClosed(bool closed) {
    m_closed = closed;
    Changed();
}

void CPath::SetPrecision(int32_t precision) {
    m_precision = precision < 0 ? 0 : precision > kMaxPrecision ? kMaxPrecision : precision;
    Changed();
}

int32_t CPath::AddPoint(float x, float y, float speed) {
    if (!ReserveControl(int64_t(m_count) + 1)) return -1;
    m_points[m_count] = {x, y, speed};
    ++m_count;
    Changed();
    return m_count - 1;
}

bool CPath::InsertPoint(int32_t index, float x, float y, float speed) {
    // An index equal to the count is allowed and appends. Other bad indices answer true, because
    // false is kept for lack of memory.
    if (index < 0 || index > m_count) return true;
    if (!ReserveControl(int64_t(m_count) + 1)) return false;
    memmove(m_points + index + 1, m_points + index, sizeof(PathPoint) * static_cast<size_t>(m_count - index));
    m_points[index] = {x, y, speed};
    ++m_count;
    Changed();
    return true;
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed) {
    if (index < 0 || index >= m_count) return;
    m_points[index] = {x, y, speed};
    Changed();
}

void CPath::DeletePoint(int32_t index) {
    if (index < 0 || index >= m_count) return;
    // The ranges overlap, hence memmove; deleting the last point moves zero bytes.
    memmove(m_points + index, m_points + index + 1, sizeof(PathPoint) * static_cast<size_t>(m_count - index - 1));
    --m_count;
    Changed();
}

// Gives back both buffers but keeps the kind, closedness and precision for points added later.
void CPath::Clear() {
    MM_FREE(m_points);
    MM_FREE(m_intPoints);
    m_points = nullptr;
    m_intPoints = nullptr;
    m_capacity = m_intCapacity = 0;
    m_count = m_intCount = 0;
    Changed();
}

PathPoint CPath::GetPoint(int32_t index) const {
    if (index < 0 || index >= m_count) return {0.0f, 0.0f, 1.0f};
    return m_points[index];
}

// Even const queries can rebuild and move the internal points, so a pointer from GetInternalPoints
// lasts only until a query that follows an edit.
void CPath::Settle() const {
    // (paths live on the heap, never const themselves)
    if (m_dirty) const_cast<CPath*>(this)->Recompute();
}

void CPath::GetPosition(float t, float* x, float* y, float* speed) const {
    Settle();
    *x = 0.0f;
    *y = 0.0f;
    *speed = 100.0f;
    if (m_intCount == 0) return;
    const PathInternalPoint* p = m_intPoints;
    // With no length there is nothing to interpolate along, so the first point answers for every
    // t.
    if (m_intCount == 1 || m_length == 0.0f) {
        *x = p[0].x;
        *y = p[0].y;
        *speed = p[0].speed;
        return;
    }
    if (std::isnan(t) || t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    // The ends are answered from the stored points, free of rounding from the interpolation.
    if (t == 0.0f || t == 1.0f) {
        const PathInternalPoint& e = t == 0.0f ? p[0] : p[m_intCount - 1];
        *x = e.x;
        *y = e.y;
        *speed = e.speed;
        return;
    }
    const float d = m_length * t;
    // The segment: the first i from 0 where d falls short of the next
    // point's distance, or the last segment; distances only grow, so it is
    // found by halving. (A NaN distance makes every later one and the length
    // NaN, so that d compares with nothing and the segment is the first.)
    int32_t i = 0;
    // Segment i joins points i and i + 1, so the last one is count - 2. For distances 0, 10, 10,
    // 30 and t = 0.5, d is 15, the search ends at segment 2 and the fraction below is 5 / 20 =
    // 0.25.
    int32_t hi = m_intCount - 2;
    while (i < hi) {
        const int32_t mid = i + (hi - i) / 2;
        if (d >= p[mid + 1].distance) i = mid + 1;
        else hi = mid;
    }
    const float span = p[i + 1].distance - p[i].distance;
    // Coincident points would make the division below divide by zero.
    if (span == 0.0f) {
        *x = p[i].x;
        *y = p[i].y;
        *speed = p[i].speed;
        return;
    }
    const float f = (d - p[i].distance) * (1.0f / span);
    *x = p[i].x + (p[i + 1].x - p[i].x) * f;
    *y = p[i].y + (p[i + 1].y - p[i].y) * f;
    *speed = p[i].speed + (p[i + 1].speed - p[i].speed) * f;
}

float CPath::GetX(float t) const {
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return x;
}

float CPath::GetY(float t) const {
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return y;
}

float CPath::GetSpeed(float t) const {
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return s;
}

bool CPath::Assign(const CPath* other) {
    if (other == nullptr || other == this) return true;
    // Reserving first means a failure leaves the settings as well as the points unchanged.
    if (!ReserveControl(other->m_count)) return false;
    m_kind = other->m_kind;
    m_closed = other->m_closed;
    m_precision = other->m_precision;
    if (other->m_count > 0) memcpy(m_points, other->m_points, sizeof(PathPoint) * static_cast<size_t>(other->m_count));
    m_count = other->m_count;
    Changed();
    return true;
}

bool CPath::Append(const CPath* other) {
    if (other == nullptr || other->m_count == 0) return true;
    const int32_t added = other->m_count;  // read first: other may be this path
    if (!ReserveControl(int64_t(m_count) + added)) return false;
    // other->m_points is read after the reserve, so a path appended to itself copies from the
    // buffer's new place.
    memmove(m_points + m_count, other->m_points, sizeof(PathPoint) * static_cast<size_t>(added));
    m_count += added;
    Changed();
    return true;
}

void CPath::Reverse() {
    if (m_count < 2) return;
    for (int32_t i = 0, j = m_count - 1; i < j; ++i, --j) {
        const PathPoint t = m_points[i];
        m_points[i] = m_points[j];
        m_points[j] = t;
    }
    Changed();
}

void CPath::Shift(float dx, float dy) {
    for (int32_t i = 0; i < m_count; ++i) {
        m_points[i].x += dx;
        m_points[i].y += dy;
    }
    Changed();
}

// Gives the middle of the bounding box, not the mean of the points: x values 0, 0, 10 give 5. For
// an empty path the starting limits cancel to 0.
void CPath::Centre(float* cx, float* cy) const {
    float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
    for (int32_t i = 0; i < m_count; ++i) {
        minX = std::fmin(minX, m_points[i].x);
        maxX = std::fmax(maxX, m_points[i].x);
        minY = std::fmin(minY, m_points[i].y);
        maxY = std::fmax(maxY, m_points[i].y);
    }
    *cx = (minX + maxX) * 0.5f;
    *cy = (minY + maxY) * 0.5f;
}

void CPath::Mirror() {
    float cx, cy;
    Centre(&cx, &cy);
    // Reflects about the centre line: with cx = 5, x = 2 becomes 8.
    for (int32_t i = 0; i < m_count; ++i) m_points[i].x = -(m_points[i].x - cx) + cx;
    Changed();
}

void CPath::Flip() {
    float cx, cy;
    Centre(&cx, &cy);
    for (int32_t i = 0; i < m_count; ++i) m_points[i].y = -(m_points[i].y - cy) + cy;
    Changed();
}

// Turns the points about the bounding box centre. At 90 degrees an offset of (10, 0) becomes (0,
// -10), which is counter-clockwise where y grows downwards.
void CPath::Rotate(float degrees) {
    float cx, cy;
    Centre(&cx, &cy);
    const float a = degrees * kDegToRad;
    const float c = std::cos(a), s = std::sin(a);
    for (int32_t i = 0; i < m_count; ++i) {
        const float x = m_points[i].x - cx, y = m_points[i].y - cy;
        m_points[i].x = x * c + y * s + cx;
        m_points[i].y = y * c - x * s + cy;
    }
    Changed();
}

// Scales about the centre; a negative factor also mirrors, and 0 collapses that axis onto the
// centre.
void CPath::Scale(float sx, float sy) {
    float cx, cy;
    Centre(&cx, &cy);
    for (int32_t i = 0; i < m_count; ++i) {
        m_points[i].x = (m_points[i].x - cx) * sx + cx;
        m_points[i].y = (m_points[i].y - cy) * sy + cy;
    }
    Changed();
}

void CPath::Draw(bool absolute, float x, float y) const {
    Settle();
    float ox = 0.0f, oy = 0.0f;
    if (!absolute) {
        float sx, sy, ss;
        GetPosition(0.0f, &sx, &sy, &ss);
        // Moves the path so that its start lands on (x, y); an absolute draw ignores x and y.
        ox = x - sx;
        oy = y - sy;
    }
    // About one vertex for every 4 units of length: 100 units give 25, or 26 when closed. Very
    // short paths round to 0 and draw nothing.
    const long n = std::lrint(m_length * 0.25f);
    if (n <= 0) return;
    const long v = m_closed ? n + 1 : n;
    if (v > GR_BATCH_CAPACITY) return;  // a strip the batch cannot hold at all
    auto* out = static_cast<GRVertex16*>(GR_AllocVerts(kLineStrip, GR_GetBlankTexture(), 16, static_cast<int>(v)));
    if (out == nullptr) return;
    const float depth = GetDepth();
    const uint32_t colour = DrawGetColour();
    const float step = 1.0f / static_cast<float>(v);
    for (long k = 0; k < v; ++k) {
        float px, py, ps;
        GetPosition(static_cast<float>(k) * step, &px, &py, &ps);
        out[k] = {px + ox, py + oy, depth, colour};
    }
}

// Reads a 20-byte header and then 12 bytes per point. Every test that can fail comes before the
// first field is written, so a rejected entry leaves the path as it was.
bool CPath::LoadFromData(const uint8_t* file, uint64_t fileSize, uint64_t entry) {
    if (!RangeFits(fileSize, entry, 20)) return false;
    const uint8_t* e = file + entry;
    const int32_t kind = static_cast<int32_t>(LoadU32(e + 4));
    const bool closed = LoadU32(e + 8) != 0;
    const int32_t precision = static_cast<int32_t>(LoadU32(e + 12));
    const uint32_t count = LoadU32(e + 16);
    // The range test above keeps the subtraction from wrapping, and dividing avoids overflow in
    // count * 12. With 44 bytes left from the entry on, 2 points fit.
    if (count > (fileSize - entry - 20) / 12) return false;
    if (count > 0x7FFFFFF0u) return false;
    if (!ReserveControl(count)) return false;
    m_kind = kind;
    m_closed = closed;
    // Stored as read, so GetPrecision can answer a value outside the range SetPrecision allows;
    // ComputeSmooth clamps its own copy.
    m_precision = precision;
    const uint8_t* p = e + 20;
    for (uint32_t i = 0; i < count; ++i, p += 12) {
        PathPoint& pt = m_points[i];
        uint32_t w = LoadU32(p);
        memcpy(&pt.x, &w, 4);
        w = LoadU32(p + 4);
        memcpy(&pt.y, &w, 4);
        w = LoadU32(p + 8);
        memcpy(&pt.speed, &w, 4);
    }
    m_count = static_cast<int32_t>(count);
    Changed();
    return true;
}
