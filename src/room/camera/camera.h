// Cameras: the view and projection matrices a view of the room is drawn
// through, the rectangle they show, following an instance and the game's
// camera scripts; and the camera table, which hands out ids, keeps the
// cameras in increasing id order and caches the ones looked up most.
#pragma once
#include <cstdint>

class CInstance;
class IBuffer;
struct CView;

// Inverts a 4 x 4 matrix in place by cofactors. A singular matrix (or one
// whose determinant is not a number) is left as it is and false returned.
bool MatrixInverse(float m[16]);

class CCamera {
public:
    CCamera();

    void Build2DView(float cx, float cy);
    void Build3DView(float cx, float cy);
    // Rebuilds at the rectangle's centre, perspective when the projection is.
    void Rebuild();
    void Apply();
    void Update();
    void BeginScript();
    void EndScript();
    static void RunScript(int32_t cameraId, int32_t script);

    void SetViewMat(const float m[16]);
    void SetProjMat(const float m[16]);
    void GetProjMat(float out[16]) const;
    void GetViewMat(float out[16]) const;
    void GetViewProjMat(float out[16]) const;
    void GetInverseProjMat(float out[16]) const;
    void GetInverseViewMat(float out[16]) const;
    void GetInverseViewProjection(float out[16]) const;

    void SetViewX(float v) { m_viewX = v; }
    void SetViewY(float v) { m_viewY = v; }
    void SetViewWidth(float v) { m_viewWidth = v; }
    void SetViewHeight(float v) { m_viewHeight = v; }
    void SetSpeedX(float v) { m_speedX = v; }
    void SetSpeedY(float v) { m_speedY = v; }
    void SetBorderX(float v) { m_borderX = v; }
    void SetBorderY(float v) { m_borderY = v; }
    void SetAngle(float v) { m_angle = v; }
    void SetTarget(int32_t v) { m_target = v; }
    void SetBeginScript(int32_t v) { m_beginScript = v; }
    void SetEndScript(int32_t v) { m_endScript = v; }
    void SetUpdateScript(int32_t v) { m_updateScript = v; }
    float GetViewX() const { return m_viewX; }
    float GetViewY() const { return m_viewY; }
    float GetViewWidth() const { return m_viewWidth; }
    float GetViewHeight() const { return m_viewHeight; }
    float GetSpeedX() const { return m_speedX; }
    float GetSpeedY() const { return m_speedY; }
    float GetBorderX() const { return m_borderX; }
    float GetBorderY() const { return m_borderY; }
    float GetAngle() const { return m_angle; }
    int32_t GetTarget() const { return m_target; }
    int32_t GetBeginScript() const { return m_beginScript; }
    int32_t GetEndScript() const { return m_endScript; }
    int32_t GetUpdateScript() const { return m_updateScript; }

    bool IsDirty() const { return m_dirty; }
    void SetDirty() { m_dirty = true; }
    bool Is2D() const { return m_is2D; }
    bool IsOrthographic() const { return m_projection[11] == 0.0f; }
    int32_t GetID() const { return m_id; }
    void SetID(int32_t id) { m_id = id; }

    void GetPosition(float out[3]) const;
    void GetLookVector(float out[3]) const;
    void GetUpVector(float out[3]) const;
    void CopyView(const CCamera* other);

    void Serialise(IBuffer* buffer) const;
    void Deserialise(IBuffer* buffer);

private:
    friend class CameraManager;
    void SetMatrices(const float view[16], const float projection[16]);
    void RecomputeDerived();
    void Recompute2D();

    int32_t m_id = -1;
    float m_projection[16];
    float m_view[16];
    float m_viewProjection[16];
    float m_inverseProjection[16];
    float m_inverseView[16];
    float m_inverseViewProjection[16];
    float m_viewX = 0, m_viewY = 0, m_viewWidth = 0, m_viewHeight = 0;
    float m_speedX = 0, m_speedY = 0;
    float m_borderX = 0, m_borderY = 0;
    float m_angle = 0;
    int32_t m_target = -1;
    int32_t m_beginScript = -1;
    int32_t m_endScript = -1;
    int32_t m_updateScript = -1;
    bool m_is2D = true;
    bool m_dirty = false;
};

constexpr int CAMERA_CACHE_SLOTS = 9;

class CameraManager {
public:
    CameraManager();
    ~CameraManager();
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    CCamera* CreateCamera();
    CCamera* GetCamera(int32_t id);
    void DestroyCamera(int32_t id);
    CCamera* GetActiveCamera() const { return m_active; }
    void SetActiveCamera(int32_t id) { m_active = GetCamera(id); }
    CCamera* CreateCameraFromView(const CView* view);
    CCamera* CloneCamera(int32_t id);
    void RefreshCache();
    void RoomStart();
    void RoomEnd();
    void Clear();
    int32_t FindIndex(int32_t id);
    void AddCamera(CCamera* camera, int32_t id);

    void Serialise(IBuffer* buffer) const;
    void Deserialise(IBuffer* buffer);

    int32_t GetCount() const { return m_count; }
    CCamera* GetAt(int32_t index) const { return index >= 0 && index < m_count ? m_cameras[index] : nullptr; }
    int32_t GetNextId() const { return m_nextId; }
    CInstance* GetScriptInstance() const { return m_scriptInstance; }

private:
    int32_t m_nextId = 0;
    CCamera* m_active = nullptr;
    CInstance* m_scriptInstance = nullptr;
    CCamera** m_cameras = nullptr;
    int32_t m_capacity = 1;
    int32_t m_count = 0;
    CCamera* m_cache[CAMERA_CACHE_SLOTS] = {};
    int32_t m_lastIndex = 0;
};

extern CameraManager g_CameraManager;
// The camera the engine points at room rectangles of its own (-1: none).
extern int32_t g_DefaultCamera;
