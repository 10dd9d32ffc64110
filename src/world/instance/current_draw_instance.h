// The instance on whose behalf a skeleton is being drawn or posed: draw_self
// and the room's instance drawing set it to the instance they draw, the
// collision queries to the instance they test. Skeleton sprites drawn then
// use that instance's own skeleton and report their events to it.
#pragma once

class CInstance;

extern CInstance* CurrentDrawInstance;

// Sets CurrentDrawInstance for a scope and puts the previous value back.
class CurrentDrawInstanceScope {
public:
    explicit CurrentDrawInstanceScope(CInstance* instance) : m_previous(CurrentDrawInstance) {
        CurrentDrawInstance = instance;
    }
    ~CurrentDrawInstanceScope() { CurrentDrawInstance = m_previous; }
    CurrentDrawInstanceScope(const CurrentDrawInstanceScope&) = delete;
    CurrentDrawInstanceScope& operator=(const CurrentDrawInstanceScope&) = delete;

private:
    CInstance* m_previous;
};
