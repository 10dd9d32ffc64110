#include "world/instance/instance_set_stamp.h"

#include <algorithm>
#include <vector>

uint64_t g_InstanceSetStamp = 0;
InstanceMark g_InstanceMark;

namespace {

// The run of creations with nothing else between: the stamp each started
// from (rising) and its instance; `end` is the stamp after the last. A run
// is kept to a bound: an answer older than its start walks again.
struct AdditionRun {
    std::vector<uint64_t> stamps;
    std::vector<CInstance*> instances;
    uint64_t end = ~uint64_t{0};
};
AdditionRun s_run;

constexpr size_t kRunBound = 4096;

}  // namespace

void InstanceSet_Added(uint64_t stampBefore, CInstance* instance) {
    // (the additions made it move: the answers of the stamp before are the
    // ones that count them)
    if (stampBefore == g_InstanceSetStamp) InstanceSet_Changed();
    if (stampBefore != s_run.end || s_run.stamps.size() >= kRunBound) {
        s_run.stamps.clear();
        s_run.instances.clear();
    }
    s_run.stamps.push_back(stampBefore);
    s_run.instances.push_back(instance);
    s_run.end = g_InstanceSetStamp;
}

bool InstanceSet_AddedSince(uint64_t stamp, CInstance* const** instances, size_t* count) {
    if (stamp == g_InstanceSetStamp) {
        *instances = nullptr;
        *count = 0;
        return true;
    }
    if (s_run.end != g_InstanceSetStamp) return false;
    const auto at = std::lower_bound(s_run.stamps.begin(), s_run.stamps.end(), stamp);
    if (at == s_run.stamps.end() || *at != stamp) return false;
    const size_t first = static_cast<size_t>(at - s_run.stamps.begin());
    *instances = s_run.instances.data() + first;
    *count = s_run.instances.size() - first;
    return true;
}
