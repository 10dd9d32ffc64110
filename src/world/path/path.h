// A path: control points that instances follow and game code edits. From the
// control points it derives internal points (the points themselves, or a
// subdivided curve through their midpoints), and from those its length and a
// nominal time. Positions along it are fractions 0..1 of its length.
#pragma once
#include <cstdint>

struct PathPoint {
    float x, y, speed;  // speed in percent of the follower's path speed
};

struct PathInternalPoint {
    float x, y, speed, distance;  // distance along the internal polyline
};

class CPath {
public:
    CPath() = default;
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    void SetPrecision(int32_t precision);
    // AddPoint answers the new point's index; it and InsertPoint, Assign and
    // Append leave the path as it was when memory cannot hold the points
    // (-1, false). An index InsertPoint cannot insert at is ignored.
    int32_t AddPoint(float x, float y, float speed);
    bool InsertPoint(int32_t index, float x, float y, float speed);
    void ChangePoint(int32_t index, float x, float y, float speed);
    void DeletePoint(int32_t index);
    void Clear();
    PathPoint GetPoint(int32_t index) const;

    void GetPosition(float t, float* x, float* y, float* speed) const;
    float GetX(float t) const;
    float GetY(float t) const;
    float GetSpeed(float t) const;

    float GetLength() const {
        Settle();
        return m_length;
    }
    float GetTime() const {
        Settle();
        return m_time;
    }
    int32_t GetCount() const { return m_count; }
    int32_t GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    int32_t GetInternalCount() const {
        Settle();
        return m_intCount;
    }
    const PathInternalPoint* GetInternalPoints() const {
        Settle();
        return m_intPoints;
    }

    bool Assign(const CPath* other);
    bool Append(const CPath* other);
    void Reverse();
    void Shift(float dx, float dy);
    void Mirror();
    void Flip();
    void Rotate(float degrees);
    void Scale(float sx, float sy);
    void Draw(bool absolute, float x, float y) const;

    // Fills the path from an entry of the PATH chunk at `entry` in the file;
    // false when the entry does not lie inside the file.
    bool LoadFromData(const uint8_t* file, uint64_t fileSize, uint64_t entry);

private:
    // The edits above only mark the internal points, length and time out of
    // date (Changed); every reader settles them first (Settle, which
    // Recomputes them), so a path built point by point is derived once.
    void Changed() { m_dirty = true; }
    void Settle() const;
    void Recompute();
    void ComputeStraight();
    void ComputeSmooth();
    void SubdividePiece(int32_t depth, PathPoint s, PathPoint q, PathPoint e);
    void AddInternal(float x, float y, float speed);
    bool ReserveControl(int64_t needed);
    void Centre(float* cx, float* cy) const;

    int32_t m_capacity = 0;
    PathPoint* m_points = nullptr;
    int32_t m_intCapacity = 0;
    PathInternalPoint* m_intPoints = nullptr;
    int32_t m_count = 0;
    int32_t m_kind = 0;
    bool m_closed = true;
    int32_t m_precision = 4;
    int32_t m_intCount = 0;
    float m_length = 0.0f;
    float m_time = 0.0f;
    bool m_dirty = false;  // the derived points are out of date
};
