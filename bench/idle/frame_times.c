/* Times the frames a program shows and the processor time it takes while it
 * does, from inside the program (LD_PRELOAD): every SDL_GL_SwapWindow is a
 * frame shown. The first FRAME_TIMES_SKIP seconds after the first frame (the
 * start-up and the splash; default 8) are left out; from then on it keeps the
 * period between frames and, at each frame, the process's processor time
 * (all its threads). At exit it writes
 *   frame_times: frames=N seconds=S cpu_percent=C mean_ms=M p99_ms=P max_ms=X
 * to the file named by FRAME_TIMES_OUT (standard error without it). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

enum { kMaxFrames = 1 << 16 };

static double s_periods[kMaxFrames];
static unsigned long s_count;
static double s_first, s_windowStart, s_last, s_cpuStart, s_cpuLast;
static int s_started, s_inWindow;

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static double ProcessorSeconds(void) {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + (double)u.ru_utime.tv_usec * 1e-6 + (double)u.ru_stime.tv_sec +
           (double)u.ru_stime.tv_usec * 1e-6;
}

void SDL_GL_SwapWindow(void* window) {
    static void (*real)(void*);
    if (real == NULL) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    const double now = Now();
    if (!s_started) {
        s_started = 1;
        s_first = now;
        return;
    }
    if (!s_inWindow) {
        const char* skip = getenv("FRAME_TIMES_SKIP");
        if (now - s_first < (skip != NULL ? atof(skip) : 8.0)) return;
        s_inWindow = 1;
        s_windowStart = s_last = now;
        s_cpuStart = s_cpuLast = ProcessorSeconds();
        return;
    }
    if (s_count < kMaxFrames) s_periods[s_count++] = now - s_last;
    s_last = now;
    s_cpuLast = ProcessorSeconds();
}

static int Compare(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

__attribute__((destructor)) static void Report(void) {
    /* Helper processes that inherit the preload show no frames. */
    if (s_count == 0) return;
    const char* path = getenv("FRAME_TIMES_OUT");
    FILE* out = path != NULL ? fopen(path, "w") : stderr;
    if (out == NULL) return;
    double sum = 0.0;
    for (unsigned long i = 0; i < s_count; ++i) sum += s_periods[i];
    qsort(s_periods, s_count, sizeof(double), Compare);
    const double seconds = s_last - s_windowStart;
    fprintf(out, "frame_times: frames=%lu seconds=%.2f cpu_percent=%.1f mean_ms=%.3f p99_ms=%.3f max_ms=%.3f\n",
            s_count, seconds, seconds > 0.0 ? 100.0 * (s_cpuLast - s_cpuStart) / seconds : 0.0,
            1000.0 * sum / (double)s_count, 1000.0 * s_periods[(unsigned long)(0.99 * (double)(s_count - 1))],
            1000.0 * s_periods[s_count - 1]);
    if (out != stderr) fclose(out);
}
