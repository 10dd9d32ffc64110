// Where every floor opens and closes the frame profiler's sections: the
// section kinds and the 27 frame sections, the flag that says whether the
// current frame is being profiled, and the two calls that reach the profiler
// (net/profiler) once the program is wired. While the flag is down a section
// costs one flag test and nothing else.
#pragma once
#include <cstdint>

enum ProfilerKind : int32_t { kProfileFunction = 0, kProfileCode = 1, kProfileSection = 6 };

enum ProfilerSection : int32_t {
    kSectionHandleCollision = 0,
    kSectionCollisionInstance,
    kSectionComputeBoundingBox,
    kSectionPreciseCollision,
    kSectionHandleStep,
    kSectionHandleInstanceMovement,
    kSectionPhysicsWorldUpdate,
    kSectionUpdateActiveLists,
    kSectionHandleAlarm,
    kSectionHandleMouse,
    kSectionHandleOther,
    kSectionParticleUpdate,
    kSectionDrawRoom,
    kSectionDrawTheRoom,
    kSectionGraphicsFlush,
    kSectionSpriteDraw,
    kSectionSpriteDrawSimple,
    kSectionSoundTick,
    kSectionProcessMessages,
    kSectionMainloopProcess,
    kSectionRoomSpeedSync,
    kSectionDoAStep,
    kSectionRoundTrip,
    kSectionProfileCode,
    kSectionTickDebugger,
    kSectionStartFrame,
    kSectionEndFrame,
    kSectionCount
};

// True from the frame begin of a frame in which the profiler is enabled and
// not paused; only the profiler writes it.
extern bool g_ProfilingActive;

// The profiler's section calls; filled when the engine is wired.
struct ProfilerLinks {
    void (*push)(int32_t kind, int32_t index);
    void (*pop)();
};
extern ProfilerLinks g_ProfilerLinks;

// Out of line, behind the caller's own test of the flag: opening gives false
// when nothing was opened (no profiler in the program).
bool Profile_Open(int32_t kind, int32_t index);
void Profile_Close();

// Opens a section of any kind for a scope while profiling is active; the
// scope closes what it opened, whatever the flag says by then.
class ProfileScope {
public:
    ProfileScope(int32_t kind, int32_t index) : m_on(g_ProfilingActive) {
        if (m_on) [[unlikely]] m_on = Profile_Open(kind, index);
    }
    ~ProfileScope() {
        if (m_on) [[unlikely]] Profile_Close();
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    bool m_on;
};

// A frame section for a scope.
class ProfilerSectionScope : public ProfileScope {
public:
    explicit ProfilerSectionScope(int32_t section) : ProfileScope(kProfileSection, section) {}
};
