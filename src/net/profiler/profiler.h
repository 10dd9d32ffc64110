// The frame profiler: time spent per frame in named sections, scripts and
// built-ins, as a tree of nested sections. "-profiledump" writes a report at
// an interval and at game end; the debugger switches it on and off and takes
// each frame's data with its status replies. Sections are opened only while
// profiling is active, so a profiler that is off costs one flag test.
#pragma once
#include <cstdint>

#include "foundation/profile_sections.h"

class IBuffer;

extern const char* const kProfilerSectionNames[kSectionCount];

// What the report names: the game file, the system, built-ins and code.
struct ProfilerNames {
    const char* (*gameFile)();
    int32_t (*osType)();
};
extern ProfilerNames g_ProfilerNames;

// dumpPath null: no dump; interval in seconds (0 or less: at game end only).
void ProfilerInit(const char* dumpPath, int32_t interval);
void ProfilerFrameBegin();
void ProfilerFrameEnd();
void ProfilerStepBegin();
void ProfilerStepEnd();
void ProfilerPush(int32_t kind, int32_t index);
void ProfilerPop();
void ProfilerSetPaused(bool paused);
void ProfilerSetEnabled(bool enabled);
bool ProfilerIsEnabled();
void ProfilerWriteDebugData(IBuffer* buffer);
void ProfilerDump();
void ProfilerDumpAtEnd();
void ProfilerFree();
void ProfilerAddTime(int32_t kind, int32_t index, int64_t microseconds);
void ProfilerResetFrameData();
// The profiler's own time in the previous frame (the tick leaves it out of
// its frame timing).
int64_t ProfilerLastOverhead();

// The report's name of a section id: a built-in's name, a code's name,
// "[section]", or "<?>".
const char* ProfilerSectionName(uint32_t id, char* scratch, int32_t scratchSize);

// For tests: the node table (node 0 is the root).
struct ProfilerNodeView {
    uint32_t id;
    int64_t calls;
    int64_t time;
    int32_t firstChild;
    int32_t nextSibling;
};
int32_t ProfilerNodeCount();
ProfilerNodeView ProfilerNode(int32_t index);
int32_t ProfilerFrameCount();
// Replaces the clock (microseconds); null restores the engine clock.
void Profiler_SetClock(int64_t (*clock)());
