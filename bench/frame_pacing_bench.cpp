// Frame pacing of the main loop's wait: 600 frames at 30 and at 60 frames per
// second, each frame a little work and then the wait that MainLoop_FrameWait
// computes, slept out by Timing_Wait. Reports the mean and 99th-percentile
// error of the frame intervals against the target, in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/timing.h"
#include "runner/loop/main_loop.h"

namespace {

constexpr int kFrames = 600;
constexpr int64_t kWorkUs = 1000;  // the step and the drawing, spun

void Spin(int64_t us) {
    const int64_t end = Timing_Time() + us;
    while (Timing_Time() < end) {
    }
}

void BM_FramePacing(benchmark::State& state) {
    const int32_t fps = static_cast<int32_t>(state.range(0));
    const double target = 1000000.0 / fps;
    Timing_Init();
    std::vector<double> errors;
    errors.reserve(kFrames);
    double sumInterval = 0.0;
    for (auto _ : state) {
        errors.clear();
        sumInterval = 0.0;
        // As in the tick: the elapsed time runs from the end of the last wait.
        int64_t lastEnd = Timing_Time();
        for (int frame = 0; frame < kFrames; ++frame) {
            Spin(kWorkUs);
            int32_t swap = 0;
            const int64_t wait = MainLoop_FrameWait(fps, false, Timing_Time() - lastEnd, 0.0f, 1, 1, &swap);
            Timing_Wait(wait);
            const int64_t end = Timing_Time();
            const double interval = static_cast<double>(end - lastEnd);
            sumInterval += interval;
            errors.push_back(std::fabs(interval - target));
            lastEnd = end;
        }
    }
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0.0;
    for (double e : errors) sum += e;
    state.counters["target_us"] = target;
    state.counters["mean_interval_us"] = sumInterval / kFrames;
    state.counters["mean_abs_error_us"] = sum / kFrames;
    state.counters["p99_abs_error_us"] = sorted[static_cast<size_t>(0.99 * (kFrames - 1))];
    state.counters["max_abs_error_us"] = sorted.back();
}

BENCHMARK(BM_FramePacing)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
