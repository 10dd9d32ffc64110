// The cross-language benchmarks and the interpreter's problem shapes, run by
// the real runner program (headless, the work done in the game's create
// event) beside lua5.4 on the same algorithm in the same run.
//
//   awfy_vs_lua [--runs N] [--scale F] [--core C] [--only NAME,...]
//               [--suite] [--shapes] [--destroy] [--startup]
//
// Each program runs --runs times (5) on each side, alternating ours and
// Lua, with and without its work, every process pinned to one core; the
// processor time (user + system) of each child comes from its rusage. A
// row prints min and median of the whole process and of the work alone
// (the whole minus the median of the runs without work: start-up, loading
// and set-up; a shape's small sizes repeat their work, and the time is
// divided by the passes, printed as "ours xN", "lua xN"), and ours/lua of
// the medians of the work. The suite's rows
// end with the geometric mean of ours/lua. A benchmark whose game does not
// verify its result (no "result ok" in its debug output, or a failing exit
// status), a Lua run that fails, or a shape whose checksums differ, makes
// the row say FAILED and the program exit 1. --scale multiplies the
// iteration counts (for a quick look; the table is taken at 1).
//
// --destroy plays a game in a virtual display that makes N instances and
// destroys half of them in one step (N = 10k and 100k): the frame's extra
// time over the frame before, as the game measures it (not pinned: the
// display server runs beside it). --startup times a
// headless game with an empty create event and counts its instructions
// under callgrind.
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Options {
    int runs = 5;
    double scale = 1;
    int core = -1;
    std::vector<std::string> only;
    bool suite = false, shapes = false, destroy = false, startup = false;
};
Options g_options;
std::string g_work;  // scratch folder for debug outputs and Lua files

struct Child {
    double cpu = -1;   // processor seconds, negative when it could not run
    int status = -1;   // exit status, -1 when it did not exit
};

// Runs argv in `cwd` with the extra environment, standard output to
// `out`, standard error discarded, pinned to the chosen core unless `pin`
// is false.
Child Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
          const std::string& out, bool pin = true) {
    std::fflush(stdout);  // or the child writes our buffered text again
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        if (pin && g_options.core >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(g_options.core, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        unsetenv("DISPLAY");
        if (!freopen(out.c_str(), "w", stdout)) _exit(127);
        if (!freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return {};
    Child c;
    c.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text after the last "result " in `text` up to the line's end.
std::string ResultOf(const std::string& text) {
    const size_t at = text.rfind("result ");
    if (at == std::string::npos) return "";
    const size_t end = text.find_first_of("\r\n", at);
    return text.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
}

// Runs the game; `result` gets its "result ..." text. False when the runner
// failed.
bool RunOurs(const std::string& game, const std::vector<std::string>& env, double* cpu, std::string* result) {
    const std::string debug = g_work + "/debug.txt";
    std::remove(debug.c_str());
    const Child c = Run({RUNNER_PROGRAM, "-headless", "-game", game, "-debugoutput", debug}, env, "",
                        g_work + "/ours_stdout.txt");
    *cpu = c.cpu;
    *result = ResultOf(Slurp(debug));
    return c.status == 0 && c.cpu >= 0;
}

bool RunLua(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& cwd,
            double* cpu, std::string* result) {
    std::vector<std::string> argv = {"lua5.4"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = g_work + "/lua_stdout.txt";
    const Child c = Run(argv, env, cwd, out);
    *cpu = c.cpu;
    *result = ResultOf(Slurp(out));
    return c.status == 0 && c.cpu >= 0;
}

double Min(std::vector<double> v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The timings of one side of a row: whole processes with and without the work.
struct Side {
    std::vector<double> whole, empty;
    int passes = 1;  // times the work ran in each whole run
    // The work of one pass: the whole less the median of the runs without work.
    std::vector<double> work() const {
        std::vector<double> w;
        const double base = Median(empty);
        for (double t : whole) w.push_back((t - base) / passes);
        return w;
    }
};

struct Row {
    std::string name, size;
    Side ours, lua;
    bool ok = true;
    std::string note;
    double ratio() const {
        const double l = Median(lua.work());
        return l > 0 ? Median(ours.work()) / l : 0;
    }
};

bool Wanted(const std::string& name) {
    if (g_options.only.empty()) return true;
    for (const std::string& o : g_options.only)
        if (o == name) return true;
    return false;
}

void PrintHeader(const char* what) {
    std::printf("\n%-20s %9s | %17s | %17s | %17s | %17s | %8s\n", what, "size", "ours whole min/med",
                "ours work min/med", "lua whole min/med", "lua work min/med", "ours/lua");
}

void PrintRow(const Row& r) {
    std::printf("%-20s %9s | %8.3f %8.3f | %8.3f %8.3f | %8.3f %8.3f | %8.3f %8.3f | %8.2f  %s\n", r.name.c_str(),
                r.size.c_str(), Min(r.ours.whole), Median(r.ours.whole), Min(r.ours.work()), Median(r.ours.work()),
                Min(r.lua.whole), Median(r.lua.whole), Min(r.lua.work()), Median(r.lua.work()), r.ratio(),
                r.ok ? r.note.c_str() : ("FAILED " + r.note).c_str());
    std::fflush(stdout);
}

// -- the suite ---------------------------------------------------------

struct Benchmark {
    const char* name;  // the suite's class name; the game is its lower-case name
    int iterations;    // outer, as the suite's harness takes them
    int inner;
};

// Counts that make lua5.4 take about 0.5-2 s on this machine; Mandelbrot,
// NBody, CD and Havlak verify only at the suite's own inner counts, so they
// repeat the whole loop instead. Havlak's inner count (its searches of a
// small graph) hardly changes its time, which its 51 searches of the large
// graph make: one run takes seconds on either side at any count it verifies.
const Benchmark kSuite[] = {
    {"Bounce", 1, 1500},   {"List", 1, 1500},    {"Mandelbrot", 2, 500}, {"NBody", 1, 250000},
    {"Permute", 1, 1000},  {"Queens", 1, 1000},  {"Sieve", 1, 3000},     {"Storage", 1, 500},
    {"Towers", 1, 600},    {"Richards", 1, 50},  {"DeltaBlue", 1, 12000}, {"Json", 1, 100},
    {"CD", 1, 100},        {"Havlak", 1, 1500},
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool RunSuite() {
    PrintHeader("benchmark");
    std::vector<double> ratios;
    bool allOk = true;
    for (const Benchmark& b : kSuite) {
        if (!Wanted(b.name)) continue;
        Row r;
        r.name = b.name;
        // The inner count of Mandelbrot, NBody, CD and Havlak is their problem size.
        const bool fixedInner = std::strcmp(b.name, "Mandelbrot") == 0 || std::strcmp(b.name, "NBody") == 0 ||
                                std::strcmp(b.name, "CD") == 0 || std::strcmp(b.name, "Havlak") == 0;
        const int iterations = fixedInner ? std::max(1, int(std::lround(b.iterations * g_options.scale))) : b.iterations;
        const int inner = fixedInner ? b.inner : std::max(1, int(std::lround(b.inner * g_options.scale)));
        r.size = std::to_string(iterations) + "x" + std::to_string(inner);
        const std::string game = std::string(AWFY_GAMES) + "/" + Lower(b.name) + ".ios";
        for (int run = 0; run < g_options.runs; ++run) {
            for (int with = 1; with >= 0; --with) {
                const std::string outer = std::to_string(with ? iterations : 0);
                double cpu = 0;
                std::string result;
                const bool oursOk = RunOurs(game, {"BENCH_ITERATIONS=" + outer, "BENCH_INNER_ITERATIONS=" + std::to_string(inner)},
                                            &cpu, &result);
                if (!oursOk || result.rfind("ok", 0) != 0) {
                    r.ok = false;
                    r.note = "ours: " + (result.empty() ? std::string("no result") : result);
                }
                (with ? r.ours.whole : r.ours.empty).push_back(cpu);
                const bool luaOk = RunLua({"harness.lua", b.name, outer, std::to_string(inner)}, {}, AWFY_LUA, &cpu, &result);
                if (!luaOk) {
                    r.ok = false;
                    r.note = "lua5.4 failed";
                }
                (with ? r.lua.whole : r.lua.empty).push_back(cpu);
            }
        }
        PrintRow(r);
        allOk = allOk && r.ok;
        if (r.ok && r.ratio() > 0) ratios.push_back(r.ratio());
    }
    if (!ratios.empty()) {
        double logSum = 0, worst = 0;
        for (double x : ratios) {
            logSum += std::log(x);
            worst = std::max(worst, x);
        }
        std::printf("geometric mean of ours/lua (work) over %zu benchmarks: %.2f; highest %.2f\n", ratios.size(),
                    std::exp(logSum / double(ratios.size())), worst);
    }
    return allOk;
}

// -- the shapes ----------------------------------------------------------

struct Shape {
    const char* name;
    const char* lua;  // the Lua side's file
    std::vector<const char*> qnl;  // the game's files after the shape harness
    std::vector<int> sizes;        // two sizes: a growth case at N and 10N
    std::vector<int> luaRepeats;   // passes of the Lua side per size (its time is divided by them)
    std::vector<int> oursRepeats;  // passes of the game per size
};

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"char_at_ascii", "char_at_ascii.lua", {"string_setup_ascii.qnl", "char_at.qnl"}, {10000, 100000}, {200, 20}, {200, 20}},
        {"char_at_utf8", "char_at_utf8.lua", {"string_setup_utf8.qnl", "char_at.qnl"}, {10000, 100000}, {100, 10}, {100, 10}},
        {"ord_char_at_ascii", "ord_char_at_ascii.lua", {"string_setup_ascii.qnl", "ord_char_at.qnl"}, {10000, 100000},
         {200, 20}, {200, 20}},
        {"ord_char_at_utf8", "ord_char_at_utf8.lua", {"string_setup_utf8.qnl", "ord_char_at.qnl"}, {10000, 100000},
         {100, 10}, {100, 10}},
        {"copy8_ascii", "copy8_ascii.lua", {"string_setup_ascii.qnl", "copy8.qnl"}, {10000, 100000}, {200, 20}, {200, 20}},
        {"copy8_utf8", "copy8_utf8.lua", {"string_setup_utf8.qnl", "copy8.qnl"}, {10000, 100000}, {100, 10}, {100, 10}},
        {"priority", "priority.lua", {"priority.qnl"}, {20000, 200000}, {100, 10}, {100, 10}},
        {"list_insert_front", "list_insert.lua", {"list_insert.qnl"}, {20000, 200000}, {1000, 100}, {1000, 100}},
        {"queens_5_args", "queens5.lua", {"queens5.qnl"}, {10}, {10}, {10}},
        {"tak_6_args", "tak6.lua", {"tak6.qnl"}, {20}, {5}, {2}},
        {"matmul_row_arrays", "matmul.lua", {"matmul_rows.qnl"}, {120}, {5}, {4}},
        {"matmul_2d_array", "matmul.lua", {"matmul_2d.qnl"}, {120}, {5}, {4}},
        // (the grid and the globals keep their state from pass to pass: the
        // same passes on both sides, or one)
        {"grid_random_cells", "grid.lua", {"grid.qnl"}, {1000000}, {10}, {10}},
        {"global_loop", "globals.lua", {"globals.qnl"}, {1000000}, {1}, {1}},
        {"stack_push_pop", "stack.lua", {"stack.qnl"}, {1000000}, {10}, {10}},
        // (one row of an array holds 32,000 elements)
        {"array_append", "append.lua", {"append.qnl"}, {30000}, {100}, {100}},
        {"string_state", "string_state.lua", {"string_state.qnl"}, {1000000}, {5}, {5}},
        {"string_join", "string_join.lua", {"string_join.qnl"}, {1000000}, {5}, {5}},
        {"script_execute", "script_execute.lua", {"script_execute.qnl"}, {1000000}, {5}, {5}},
        {"map_constant_keys", "map_keys.lua", {"map_keys.qnl"}, {1000000}, {5}, {5}},
        {"with_move", "with_move.lua", {"with_move.qnl"}, {2000}, {5}, {5}},
        {"list_iterate", "list_iterate.lua", {"list_iterate.qnl"}, {2000}, {5}, {5}},
        {"map_number_keys", "map_number_keys.lua", {"map_number_keys.qnl"}, {1000000}, {5}, {5}},
        {"instance_by_id", "instance_by_id.lua", {"instance_by_id.qnl"}, {1000000}, {5}, {5}},
        // (a growth case: instances destroyed in a step stay until its end)
        {"instance_churn", "instance_churn.lua", {"instance_churn.qnl"}, {300, 3000}, {10, 1}, {1, 1}},
        {"instance_churn_all", "instance_churn.lua", {"instance_churn_all.qnl"}, {300, 3000}, {10, 1}, {1, 1}},
    };
    return shapes;
}

bool RunShapes() {
    PrintHeader("shape");
    bool allOk = true;
    for (const Shape& s : Shapes()) {
        if (!Wanted(s.name)) continue;
        const std::string game = std::string(AWFY_GAMES) + "/shape_" + s.name + ".ios";
        // The Lua side: the shape's file and the harness tail.
        const std::string luaFile = g_work + "/" + s.name + ".lua";
        {
            std::ofstream out(luaFile, std::ios::binary);
            out << Slurp(std::string(AWFY_SHAPES) + "/" + s.lua) << Slurp(std::string(AWFY_SHAPES) + "/shape_harness.lua");
        }
        std::vector<Row> rows;
        for (size_t k = 0; k < s.sizes.size(); ++k) {
            const int n = std::max(1, int(std::lround(s.sizes[k] * (s.sizes.size() > 1 ? g_options.scale : 1))));
            const int repeats = s.luaRepeats[k], oursRepeats = s.oursRepeats[k];
            Row r;
            r.name = s.name;
            r.size = std::to_string(n);
            std::string oursResult, luaResult;
            for (int run = 0; run < g_options.runs; ++run) {
                for (int with = 1; with >= 0; --with) {
                    const std::vector<std::string> env = {"BENCH_N=" + std::to_string(n), "BENCH_RUN=" + std::to_string(with)};
                    double cpu = 0;
                    std::string result;
                    std::vector<std::string> oursEnv = env;
                    oursEnv.push_back("BENCH_REPEAT=" + std::to_string(oursRepeats));
                    if (!RunOurs(game, oursEnv, &cpu, &result)) {
                        r.ok = false;
                        r.note = "ours: the runner failed";
                    }
                    if (with) oursResult = result;
                    (with ? r.ours.whole : r.ours.empty).push_back(cpu);
                    std::vector<std::string> luaEnv = env;
                    luaEnv.push_back("BENCH_REPEAT=" + std::to_string(repeats));
                    if (!RunLua({luaFile}, luaEnv, "", &cpu, &result)) {
                        r.ok = false;
                        r.note = "lua5.4 failed";
                    }
                    if (with) luaResult = result;
                    (with ? r.lua.whole : r.lua.empty).push_back(cpu);
                }
            }
            r.lua.passes = repeats;
            r.ours.passes = oursRepeats;
            if (r.ok && (oursResult.empty() || oursResult != luaResult)) {
                r.ok = false;
                r.note = "checksums differ: ours " + oursResult + ", lua " + luaResult;
            } else if (r.ok) {
                r.note = "checksum " + oursResult;
            }
            if (oursRepeats > 1) r.note += "; ours x" + std::to_string(oursRepeats);
            if (repeats > 1) r.note += "; lua x" + std::to_string(repeats);
            rows.push_back(r);
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i == 1) {
                const double ours = Median(rows[0].ours.work()), lua = Median(rows[0].lua.work());
                rows[1].note += "; 10N/N ours " + (ours > 0 ? std::to_string(Median(rows[1].ours.work()) / ours).substr(0, 6) : "-") +
                                " lua " + (lua > 0 ? std::to_string(Median(rows[1].lua.work()) / lua).substr(0, 6) : "-");
            }
            PrintRow(rows[i]);
            allOk = allOk && rows[i].ok;
        }
    }
    return allOk;
}

// -- bulk destruction ------------------------------------------------------

bool RunDestroy() {
    std::printf("\n%-20s %9s | %21s | %21s | %s\n", "bulk destruction", "instances", "extra ms min/med",
                "frame before ms min/med", "");
    const std::string game = std::string(AWFY_GAMES) + "/destroy.ios";
    const std::string debug = g_work + "/debug.txt";
    bool allOk = true;
    double medians[2] = {0, 0};
    const int sizes[2] = {10000, 100000};
    for (int k = 0; k < 2; ++k) {
        std::vector<double> extra, before;
        bool ok = true;
        for (int run = 0; run < g_options.runs; ++run) {
            std::remove(debug.c_str());
            const Child c = Run({"sh", VIRTUAL_DISPLAY, RUNNER_PROGRAM, "-game", game, "-debugoutput", debug},
                                {"BENCH_N=" + std::to_string(sizes[k])}, "", g_work + "/ours_stdout.txt",
                                false);  // the display server must not share the game's core
            std::istringstream result(ResultOf(Slurp(debug)));
            double e = 0, b = 0, left = -1;
            result >> e >> b >> left;
            ok = ok && c.status == 0 && left == sizes[k] / 2;
            extra.push_back(e / 1000);
            before.push_back(b / 1000);
        }
        medians[k] = Median(extra);
        std::string note = ok ? "" : "FAILED (the game did not report half of its instances left)";
        if (k == 1 && medians[0] > 0) note += "10N/N " + std::to_string(medians[1] / medians[0]).substr(0, 6);
        std::printf("%-20s %9d | %10.2f %10.2f | %10.2f %10.2f | %s\n", "destroy half", sizes[k], Min(extra),
                    Median(extra), Min(before), Median(before), note.c_str());
        std::fflush(stdout);
        allOk = allOk && ok;
    }
    return allOk;
}

// -- start-up ------------------------------------------------------------

// A game whose create event is empty: the processor time of its whole run
// and, under callgrind, the instructions it executes.
bool RunStartup() {
    const std::string game = std::string(AWFY_GAMES) + "/empty.ios";
    std::vector<double> cpu;
    bool ok = true;
    for (int run = 0; run < g_options.runs; ++run) {
        double t = 0;
        std::string result;
        ok = RunOurs(game, {}, &t, &result) && ok;
        cpu.push_back(t);
    }
    std::printf("\nstart-up of a headless game with an empty create event: cpu min %.3f s, median %.3f s%s\n", Min(cpu),
                Median(cpu), ok ? "" : "  FAILED");
    const std::string profile = g_work + "/startup.callgrind";
    const Child c = Run({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile, RUNNER_PROGRAM,
                         "-headless", "-game", game},
                        {}, "", g_work + "/valgrind_stdout.txt");
    if (c.status != 0) {
        std::printf("start-up instructions: valgrind did not run (status %d)\n", c.status);
        return ok;
    }
    // "summary: N" (or "totals: N") carries the run's instruction count.
    std::istringstream lines(Slurp(profile));
    long long total = -1;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) total = std::atoll(line.c_str() + line.find(':') + 1);
    }
    std::printf("start-up instructions (callgrind, whole process): %.1f M\n", total / 1e6);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--runs") g_options.runs = std::max(1, std::atoi(next().c_str()));
        else if (a == "--scale") g_options.scale = std::atof(next().c_str());
        else if (a == "--core") g_options.core = std::atoi(next().c_str());
        else if (a == "--suite") g_options.suite = true;
        else if (a == "--shapes") g_options.shapes = true;
        else if (a == "--destroy") g_options.destroy = true;
        else if (a == "--startup") g_options.startup = true;
        else if (a == "--only") {
            std::istringstream list(next());
            for (std::string name; std::getline(list, name, ',');) g_options.only.push_back(name);
        } else {
            std::fprintf(stderr,
                         "usage: awfy_vs_lua [--runs N] [--scale F] [--core C] [--only NAME,...] [--suite] [--shapes] "
                         "[--destroy] [--startup]\n");
            return 2;
        }
    }
    if (!g_options.suite && !g_options.shapes && !g_options.destroy && !g_options.startup)
        g_options.suite = g_options.shapes = g_options.destroy = g_options.startup = true;
    if (g_options.core < 0) g_options.core = std::max(0, int(sysconf(_SC_NPROCESSORS_ONLN)) - 1);
    char dir[] = "/tmp/awfy_vs_luaXXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    g_work = dir;
    std::printf("runner %s, lua5.4, %d runs each, pinned to core %d\n", RUNNER_PROGRAM, g_options.runs, g_options.core);
    bool ok = true;
    if (g_options.suite) ok = RunSuite() && ok;
    if (g_options.shapes) ok = RunShapes() && ok;
    if (g_options.destroy) ok = RunDestroy() && ok;
    if (g_options.startup) ok = RunStartup() && ok;
    std::system(("rm -rf '" + g_work + "'").c_str());
    return ok ? 0 : 1;
}
