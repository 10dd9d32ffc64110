/*
 * Keeps a tree of timed sections in s_p and reports it as a text file or as binary data in a
 * debugger reply. A frame is ProfilerFrameBegin, nested ProfilerPush and ProfilerPop pairs, then
 * ProfilerFrameEnd, which adds the frame to the totals. A push moves to the matching child of the
 * current node, adding it if needed; a pop books the elapsed time there and returns to the parent.
 * The cost of the pushes is gathered and subtracted from the measured times. ProfilerInit must run
 * first, since it makes the root node.
 */
#include "net/profiler/profiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/io/file_paths.h"
#include "foundation/timing.h"
#include "value/abi/function_registry.h"
#include "value/buffer/buffer.h"
#include "vm/code_object.h"
#include "world/header_chunk.h"

// Indexed by section number, so the order has to follow the section constants.
const char* const kProfilerSectionNames[kSectionCount] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame"};

// Both hooks may stay null: the report then has an empty game name and system number 1.
ProfilerNames g_ProfilerNames{};

namespace {

// Links are indices into the node vector, with -1 for none, because the vector moves its elements
// as it grows. The time includes that of nested sections; frameTime is the share of the current
// frame and is read only for the history.
struct Node {
    uint32_t id;
    int64_t calls;
    int64_t time;
    int32_t firstChild;
    int32_t nextSibling;
    int32_t frameTime;
};

struct OpenSection {
    int32_t kind;
    int32_t index;
    int32_t node;
    // Clock value with the overhead known at the push already taken out, so it only compares with
    // a time reduced in the same way.
    int64_t start;
};

struct Profiler {
    // Time spent inside pushes since the frame began; publishedOverhead keeps the previous frame's
    // sum for readers.
    int64_t overhead = 0;
    int64_t publishedOverhead = 0;
    std::vector<OpenSection> stack;
    std::vector<Node> nodes;
    bool initialised = false, enabled = false, paused = false, frameOpen = false;
    bool historyMode = false, dumping = false;
    std::string dumpPath;
    int64_t lastDumpTime = 0;
    std::vector<std::string> codeNames;
    bool codeNamesMade = false;
    int32_t interval = 0;
    int32_t frameCount = 0;
    int32_t functionCount = 0, codeCount = 0;
    // 0 means there is no previous frame start to measure an interval from.
    int64_t frameStart = 0;
    int64_t totalFrameTime = 0, totalFrameInterval = 0, totalStepTime = 0, lastStepTime = 0, stepStart = 0;
    int32_t currentNode = 0;
    std::vector<uint32_t> history;
};

Profiler s_p;
int64_t (*s_clock)() = Timing_Time;

int64_t Now() { return s_clock(); }

// The kind sits in the top 4 bits and the index in the lower 28: kind 2 with index 5 gives
// 0x20000005.
uint32_t SectionId(int32_t kind, int32_t index) {
    return (static_cast<uint32_t>(kind) << 28) | (static_cast<uint32_t>(index) & 0x0FFFFFFFu);
}

// Decimal form of an id for the debugger: kind 2 with index 17 becomes 200017.
uint32_t IdAsNumber(uint32_t id) { return (id & 0x0FFFFFFFu) + (id >> 28) * 100000u; }

// Leaves just the root, which no section matches because a push compares only children. Indices
// held by open sections are void after this, so callers clear the stack too.
void ResetNodes() {
    s_p.nodes.clear();
    s_p.nodes.push_back(Node{0, 0, 0, -1, -1, 0});
    s_p.currentNode = 0;
}

// Copies the names once, so later lookups need neither the code list nor its strings. Indices
// outside the count taken at ProfilerInit are left out.
void MakeCodeNames() {
    if (s_p.codeNamesMade) return;
    s_p.codeNamesMade = true;
    s_p.codeNames.assign(static_cast<size_t>(s_p.codeCount > 0 ? s_p.codeCount : 0), std::string());
    for (const CCode* code = g_pFirstCode; code != nullptr; code = code->m_pNext) {
        if (code->m_index >= 0 && code->m_index < s_p.codeCount && code->m_pName != nullptr) {
            s_p.codeNames[static_cast<size_t>(code->m_index)] = code->m_pName;
        }
    }
}

// Before the table is made this walks the code list; afterwards only the table answers, and an
// empty entry counts as no name.
const char* CodeName(int32_t index) {
    if (s_p.codeNamesMade) {
        if (index >= 0 && index < static_cast<int32_t>(s_p.codeNames.size()) && !s_p.codeNames[index].empty())
            return s_p.codeNames[static_cast<size_t>(index)].c_str();
        return nullptr;
    }
    for (const CCode* code = g_pFirstCode; code != nullptr; code = code->m_pNext) {
        if (code->m_index == index) return code->m_pName;
    }
    return nullptr;
}

const char* OsName(int32_t os) {
    static const char* const kNames[] = {"Win32", "MacOSX", "PSP", "iOS", "Android", "Symbian", "Linux",
                                         "WindowsPhone", "Tizen", "Windows8Native", "WiiU", "3DS", "PSVita",
                                         "BB10", "PS4", "XboxOne", "PS3", "Xbox360", "Windows UWP"};
    // The bound is the length of the table above and has to change with it.
    return os >= 0 && os < 19 ? kNames[os] : "?";
}

void PutU32(IBuffer* b, uint32_t v) { b->WriteBytes(&v, 4, 1); }
void PutS32(IBuffer* b, int32_t v) { b->WriteBytes(&v, 4, 1); }
void PutF32(IBuffer* b, float v) { b->WriteBytes(&v, 4, 1); }

}  // namespace

// The stored start times come from the clock in use at that moment, so a change during a
// measurement would mix two time bases.
void Profiler_SetClock(int64_t (*clock)()) { s_clock = clock != nullptr ? clock : Timing_Time; }

void ProfilerInit(const char* dumpPath, int32_t interval) {
    s_p = Profiler{};
    s_p.initialised = true;
    s_p.dumping = dumpPath != nullptr && dumpPath[0] != '\0';
    // The per-frame history serves the debugger only, so a dump run does not collect it.
    s_p.historyMode = !s_p.dumping && !g_NewRuntime;
    s_p.stack.reserve(10);
    s_p.nodes.reserve(128);
    ResetNodes();
    s_p.functionCount = the_numb;
    s_p.codeCount = g_TotalCodeBlocks;
    // Stays off until ProfilerFrameBegin finds the profiler enabled and not paused. A dump run is
    // enabled below; otherwise ProfilerSetEnabled has to do it.
    g_ProfilingActive = false;
    if (s_p.historyMode) s_p.history.reserve(32768);
    s_p.interval = interval;
    if (s_p.dumping) {
        s_p.enabled = true;
        // A name with a slash is used as it stands; a bare file name is resolved to the save
        // location.
        if (std::strchr(dumpPath, '/') != nullptr) {
            s_p.dumpPath = dumpPath;
        } else {
            char resolved[2048];
            ResolveSavePath(resolved, dumpPath, sizeof(resolved));
            s_p.dumpPath = resolved;
        }
    }
}

void ProfilerFrameBegin() {
    if (!s_p.enabled) {
        g_ProfilingActive = false;
        // Forgetting the start keeps the time spent switched off out of the frame interval total.
        s_p.frameStart = 0;
        return;
    }
    g_ProfilingActive = !s_p.paused;
    if (s_p.paused) {
        s_p.frameStart = 0;
        return;
    }
    s_p.frameOpen = true;
    s_p.publishedOverhead = s_p.overhead;
    s_p.overhead = 0;
    // Sections left open hold start times based on the old overhead, which has just been zeroed,
    // so they cannot be closed correctly and are dropped.
    s_p.stack.clear();
    s_p.currentNode = 0;
    const int64_t now = Now();
    if (s_p.frameStart != 0) s_p.totalFrameInterval += now - s_p.frameStart;
    s_p.frameStart = now;
}

void ProfilerPush(int32_t kind, int32_t index) {
    if (!s_p.initialised) return;
    const int64_t t0 = Now();
    const uint32_t id = SectionId(kind, index);
    Node& current = s_p.nodes[static_cast<size_t>(s_p.currentNode)];
    int32_t found = -1, last = -1;
    // The search remembers the last child, so a new node is appended and siblings stay in the
    // order of their first call.
    for (int32_t c = current.firstChild; c >= 0; c = s_p.nodes[static_cast<size_t>(c)].nextSibling) {
        if (s_p.nodes[static_cast<size_t>(c)].id == id) {
            found = c;
            break;
        }
        last = c;
    }
    if (found < 0) {
        found = static_cast<int32_t>(s_p.nodes.size());
        const int32_t parent = s_p.currentNode;
        // This may move the vector, so the links below are set through indices and not through the
        // reference taken above.
        s_p.nodes.push_back(Node{id, 0, 0, -1, -1, 0});
        if (last < 0) {
            s_p.nodes[static_cast<size_t>(parent)].firstChild = found;
        } else {
            s_p.nodes[static_cast<size_t>(last)].nextSibling = found;
        }
    }
    s_p.currentNode = found;
    s_p.stack.push_back(OpenSection{kind, index, found, 0});
    const int64_t t1 = Now();
    s_p.overhead += t1 - t0;
    // Example: a push from 100 to 103 makes the overhead 3 and the start 100. A nested push from
    // 110 to 112 makes them 5 and 107. Popping at 120 gives 120 - 5 - 107 = 8, and popping the
    // outer one at 130 gives 130 - 5 - 100 = 25, its 27 less the 2 of the inner push.
    s_p.stack.back().start = t1 - s_p.overhead;
}

void ProfilerPop() {
    // A close without an open section (the profiler switched on inside it)
    // has nothing to count.
    if (s_p.stack.empty()) return;
    const OpenSection top = s_p.stack.back();
    const int64_t elapsed = Now() - s_p.overhead - top.start;
    s_p.stack.pop_back();
    Node& node = s_p.nodes[static_cast<size_t>(top.node)];
    node.calls += 1;
    node.time += elapsed;
    node.frameTime += static_cast<int32_t>(elapsed);
    s_p.currentNode = s_p.stack.empty() ? 0 : s_p.stack.back().node;
}

void ProfilerStepBegin() {
    // Same scheme as a section's start: pushes made during the step raise the overhead, which
    // ProfilerStepEnd subtracts.
    s_p.stepStart = Now() - s_p.overhead;
    s_p.lastStepTime = 0;
    ProfilerPush(kProfileSection, kSectionDoAStep);
}

void ProfilerStepEnd() {
    ProfilerPop();
    s_p.lastStepTime = Now() - (s_p.overhead + s_p.stepStart);
    s_p.totalStepTime += s_p.lastStepTime;
}

void ProfilerFrameEnd() {
    s_p.frameOpen = false;
    // A frame that was paused or disabled midway is not counted at all.
    if (!g_ProfilingActive) return;
    ++s_p.frameCount;
    const int64_t now = Now();
    // The overhead was zeroed at the frame's start, so a frame from 1000 to 17000 with 200 of
    // overhead counts as 15800.
    const int64_t frameTime = now - s_p.frameStart - s_p.overhead;
    s_p.totalFrameTime += frameTime;
    if (s_p.historyMode) {
        const size_t count = s_p.nodes.size();
        s_p.history.push_back(static_cast<uint32_t>(frameTime));
        s_p.history.push_back(static_cast<uint32_t>(s_p.lastStepTime));
        s_p.history.push_back(static_cast<uint32_t>(count));
        // A lone root means that nothing was recorded, so only the three header words are kept.
        if (count >= 2) {
            for (Node& n : s_p.nodes) {
                s_p.history.push_back(IdAsNumber(n.id));
                s_p.history.push_back(static_cast<uint32_t>(n.frameTime));
                n.frameTime = 0;
                // Both links share one word, and -1 becomes 0xFFFF: first child 2 without a
                // sibling gives 0xFFFF0002.
                s_p.history.push_back((static_cast<uint32_t>(n.firstChild) & 0xFFFFu) |
                                      (static_cast<uint32_t>(n.nextSibling) << 16));
            }
        }
    }
    if (s_p.dumping && s_p.interval > 0) {
        // The first profiled frame only starts the interval; the clock counts microseconds, hence
        // the factor.
        if (s_p.lastDumpTime == 0) {
            s_p.lastDumpTime = now;
        } else if (now - s_p.lastDumpTime > int64_t(s_p.interval) * 1000000) {
            // The profiler's own report is a section of its own.
            ProfilerPush(kProfileSection, kSectionProfileCode);
            ProfilerDump();
            ProfilerPop();
            s_p.lastDumpTime = now;
        }
    }
}

// Unpausing does not set the active flag; the next ProfilerFrameBegin does, so recording resumes
// on a whole frame. ProfilerSetEnabled works the same way.
void ProfilerSetPaused(bool paused) {
    s_p.paused = paused;
    if (paused) g_ProfilingActive = false;
}

void ProfilerSetEnabled(bool enabled) {
    s_p.enabled = enabled;
    if (!enabled) g_ProfilingActive = false;
}

bool ProfilerIsEnabled() { return s_p.enabled; }

int64_t ProfilerLastOverhead() { return s_p.publishedOverhead; }

// Only section names are written to scratch, so such a result lasts until the buffer is reused.
const char* ProfilerSectionName(uint32_t id, char* scratch, int32_t scratchSize) {
    const uint32_t kind = id >> 28;
    const int32_t index = static_cast<int32_t>(id & 0x0FFFFFFFu);
    const char* name = nullptr;
    if (kind == kProfileFunction) {
        if (index < the_numb) {
            BuiltinRoutine routine;
            int argc;
            uint8_t flag;
            Function_GetInfo(index, &name, &routine, &argc, &flag);
        }
    } else if (kind == kProfileCode) {
        name = CodeName(index);
    } else if (kind == kProfileSection && index < kSectionCount) {
        std::snprintf(scratch, static_cast<size_t>(scratchSize), "[%s]", kProfilerSectionNames[index]);
        return scratch;
    }
    return name != nullptr ? name : "<?>";
}

// Resets nothing: each report covers all frames since the last reset and replaces the previous
// file.
void ProfilerDump() {
    FILE* f = std::fopen(s_p.dumpPath.c_str(), "w");
    DebugConsole->Output("Dumping profile data to %s\n", s_p.dumpPath.c_str());
    if (f == nullptr) {
        DebugConsole->Output("...FAILED to open file\n");
        return;
    }
    MakeCodeNames();
    struct Entry {
        uint32_t id;
        int64_t calls;
        int64_t time;
    };
    std::vector<Entry> entries;
    for (size_t i = 1; i < s_p.nodes.size(); ++i) {
        const Node& n = s_p.nodes[i];
        // The report is flat: a section called 3 times under one parent and 2 times under another
        // becomes one entry with 5 calls.
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == n.id; });
        if (it == entries.end()) {
            entries.push_back(Entry{n.id, n.calls, n.time});
        } else {
            it->calls += n.calls;
            it->time += n.time;
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time > b.time; });

    char line[1023];
    // Longer lines are cut to the buffer. A newline is added here, so the one in the title's
    // format leaves a blank line.
    auto emit = [&](const char* fmt, auto... values) {
        std::snprintf(line, sizeof(line), fmt, values...);
        std::fprintf(f, "%s\n", line);
    };
    const char* game = g_ProfilerNames.gameFile != nullptr ? g_ProfilerNames.gameFile() : nullptr;
    const int32_t os = g_ProfilerNames.osType != nullptr ? g_ProfilerNames.osType() : 1;
    emit("%s (%s)\n", game != nullptr ? game : "", OsName(os));
    const float frames = static_cast<float>(s_p.frameCount);
    const float totalMs = static_cast<float>(s_p.totalFrameTime) * 0.001f;
    const float stepMs = static_cast<float>(s_p.totalStepTime) * 0.001f;
    // A profile of no frames averages to 0.
    const float averageFrame = s_p.frameCount > 0 ? totalMs / frames : 0.0f;
    const float averageStep = s_p.frameCount > 0 ? stepMs / frames : 0.0f;
    emit("%-30s %d", "Frame Count:", s_p.frameCount);
    emit("%-30s %d", "Frame total ms:", static_cast<int>(totalMs));
    emit("%-30s %.2f", "Average frame time(ms):", static_cast<double>(averageFrame));
    emit("%-30s %.2f", "Average step time(ms):", static_cast<double>(averageStep));
    emit("%s", "");
    emit("%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Entry& e : entries) {
        char scratch[96];
        const float time = static_cast<float>(e.time);
        const float perFrame = s_p.frameCount > 0 ? time * 0.001f / frames : 0.0f;
        // The report's own section is still open during an interval dump, so the first time it is
        // listed with 0 calls.
        const float perCall = e.calls > 0 ? time / static_cast<float>(e.calls) * 0.001f : 0.0f;
        const float callsPerFrame = s_p.frameCount > 0 ? static_cast<float>(e.calls) / frames : 0.0f;
        emit("%-50s %-12.3f %-12.3f %.3f", ProfilerSectionName(e.id, scratch, sizeof(scratch)),
             static_cast<double>(perFrame), static_cast<double>(perCall), static_cast<double>(callsPerFrame));
    }
    // A full disk cuts the report short without a word from the writes.
    const bool cut = std::ferror(f) != 0;
    // The error flag is read before closing because the stream is gone afterwards. fclose stands
    // first so that it runs in either case, and its own failure counts since it writes out what
    // was still buffered.
    if (std::fclose(f) != 0 || cut) DebugConsole->Output("...FAILED to write file\n");
}

void ProfilerDumpAtEnd() {
    if (s_p.initialised && s_p.dumping && !s_p.dumpPath.empty()) ProfilerDump();
}

// History words are not touched; ProfilerWriteDebugData clears those itself.
void ProfilerResetFrameData() {
    s_p.frameCount = 0;
    s_p.totalFrameTime = 0;
    s_p.totalStepTime = 0;
    s_p.totalFrameInterval = 0;
    s_p.stack.clear();
    ResetNodes();
}

void ProfilerWriteDebugData(IBuffer* buffer) {
    // The reset at the end would take the nodes away from sections still open, so during a frame
    // the reply is a single 0, as it is without frames.
    if (s_p.frameOpen || s_p.frameCount < 1) {
        PutS32(buffer, 0);
        return;
    }
    PutS32(buffer, s_p.frameCount);
    PutF32(buffer, static_cast<float>(s_p.totalFrameTime) * 0.001f);
    PutF32(buffer, static_cast<float>(s_p.totalStepTime) * 0.001f);
    PutF32(buffer, static_cast<float>(s_p.totalFrameInterval) * 0.001f);
    PutS32(buffer, static_cast<int32_t>(s_p.nodes.size()));
    if (s_p.nodes.size() >= 2) {
        for (const Node& n : s_p.nodes) {
            PutU32(buffer, IdAsNumber(n.id));
            PutU32(buffer, static_cast<uint32_t>(n.calls));
            PutU32(buffer, static_cast<uint32_t>(n.time));
            PutS32(buffer, n.firstChild);
            PutS32(buffer, n.nextSibling);
        }
    }
    if (s_p.historyMode) {
        PutU32(buffer, 1);
        if (!s_p.history.empty()) {
            // No length is sent. A frame takes 3 words, plus 3 per node from two nodes up, so a
            // root with two sections takes 3 + 9 = 12.
            buffer->WriteBytes(s_p.history.data(), 4, static_cast<int32_t>(s_p.history.size()));
        }
        s_p.history.clear();
    } else {
        PutU32(buffer, 0);
    }
    // The next reply thus carries only the frames that follow this one.
    ProfilerResetFrameData();
}

void ProfilerFree() {
    if (!s_p.initialised) return;
    s_p = Profiler{};
    g_ProfilingActive = false;
}

// Books a time measured elsewhere as one call under the current section. The push serves only to
// find or make the node, and its stack entry is dropped without reading the clock. Needs
// ProfilerInit before it.
void ProfilerAddTime(int32_t kind, int32_t index, int64_t microseconds) {
    ProfilerPush(kind, index);
    Node& node = s_p.nodes[static_cast<size_t>(s_p.currentNode)];
    s_p.stack.pop_back();
    node.calls += 1;
    node.time += microseconds;
    node.frameTime += static_cast<int32_t>(microseconds);
    s_p.currentNode = s_p.stack.empty() ? 0 : s_p.stack.back().node;
}

int32_t ProfilerNodeCount() { return static_cast<int32_t>(s_p.nodes.size()); }

ProfilerNodeView ProfilerNode(int32_t index) {
    // An index out of range gives the same values as an unused root, so callers check against
    // ProfilerNodeCount to tell them apart.
    if (index < 0 || index >= static_cast<int32_t>(s_p.nodes.size())) return ProfilerNodeView{0, 0, 0, -1, -1};
    const Node& n = s_p.nodes[static_cast<size_t>(index)];
    return ProfilerNodeView{n.id, n.calls, n.time, n.firstChild, n.nextSibling};
}

int32_t ProfilerFrameCount() { return s_p.frameCount; }
