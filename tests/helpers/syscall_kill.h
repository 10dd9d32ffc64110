// Runs a program under ptrace and kills it with SIGKILL as one of its system
// calls begins, the way a power cut or a crash would stop it there. The calls
// are counted in the thread that first opens, for writing, a file whose path
// holds a marker: that open is call 0, and the call numbered `killAt` never
// runs. Used to show that a save leaves the old file or the new one whole
// whichever call it is stopped at.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace syscall_kill {

struct Options {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::vector<std::string> env;   // the whole environment, "NAME=value"
    std::string cwd;
    std::string output;  // standard output and error go here
    std::string marker;  // part of the path of the file whose writing counts
    // The call to kill at (-1: never). With `atFirstWrite`, the first write
    // (write, pwrite64, writev) of the counting thread after call 0 instead.
    int killAt = -1;
    bool atFirstWrite = false;
};

struct Result {
    bool traced = false;   // false: ptrace refused (a sandbox), nothing ran
    bool started = false;  // the marker's open was seen
    bool killed = false;   // stopped at the asked call
    int status = -1;       // exit status when the program exited by itself
    int calls = 0;         // calls counted from call 0 when it was not killed
};

namespace detail {

// The text at addr in the tracee (up to 4096 bytes, to its end).
inline std::string ReadText(pid_t tid, uint64_t addr) {
    const int mem = open(("/proc/" + std::to_string(tid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return "";
    std::string text;
    while (text.size() < 4096) {
        char block[256];
        // Never across a page end: the next page may be unmapped.
        const size_t room = 4096 - (addr % 4096);
        const ssize_t got = pread(mem, block, room < sizeof block ? room : sizeof block, static_cast<off_t>(addr));
        if (got <= 0) break;
        const void* end = memchr(block, 0, static_cast<size_t>(got));
        if (end != nullptr) {
            text.append(block, static_cast<const char*>(end) - block);
            break;
        }
        text.append(block, static_cast<size_t>(got));
        addr += static_cast<uint64_t>(got);
    }
    close(mem);
    return text;
}

inline bool OpensMarkedFileForWriting(pid_t tid, const __ptrace_syscall_info& info, const std::string& marker) {
    uint64_t path = 0, flags = 0;
    switch (info.entry.nr) {
    case SYS_openat:
        path = info.entry.args[1];
        flags = info.entry.args[2];
        break;
    case SYS_open:
        path = info.entry.args[0];
        flags = info.entry.args[1];
        break;
    case SYS_creat:
        path = info.entry.args[0];
        flags = O_WRONLY;
        break;
    default:
        return false;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) return false;
    return ReadText(tid, path).find(marker) != std::string::npos;
}

inline bool IsWrite(uint64_t nr) { return nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev; }

}  // namespace detail

inline Result Run(const Options& o) {
    Result r;
    std::vector<char*> argv, env;
    for (const std::string& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : o.env) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(o.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || chdir(o.cwd.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
        raise(SIGSTOP);
        execve(argv[0], argv.data(), env.data());
        _exit(127);
    }
    int st = 0;
    if (waitpid(pid, &st, 0) != pid || !WIFSTOPPED(st)) {
        // PTRACE_TRACEME was refused: the child ended without stopping.
        return r;
    }
    r.traced = true;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC |
                                   PTRACE_O_EXITKILL));
    ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);

    std::set<pid_t> known = {pid};
    pid_t counting = 0;
    for (;;) {
        const pid_t tid = waitpid(-1, &st, __WALL);
        if (tid < 0) {
            if (errno == EINTR) continue;
            break;  // no tracee left
        }
        if (WIFEXITED(st) || WIFSIGNALED(st)) {
            if (tid == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
            continue;
        }
        if (!WIFSTOPPED(st)) continue;
        const int sig = WSTOPSIG(st);
        int deliver = 0;
        if (sig == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void*>(sizeof info), &info);
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY && !r.killed) {
                if (counting == 0 && detail::OpensMarkedFileForWriting(tid, info, o.marker)) {
                    counting = tid;
                    r.started = true;
                }
                if (counting == tid) {
                    const bool kill = o.atFirstWrite ? (r.calls > 0 && detail::IsWrite(info.entry.nr))
                                                     : r.calls == o.killAt;
                    if (kill) {
                        r.killed = true;
                        ::kill(pid, SIGKILL);
                        continue;  // the stopped call never runs
                    }
                    ++r.calls;
                }
            }
        } else if (sig == SIGTRAP && (st >> 16) != 0) {
            // A clone or exec event: nothing to deliver.
        } else if (sig == SIGSTOP && known.count(tid) == 0) {
            // The stop a new thread starts with under tracing.
        } else {
            deliver = sig;
        }
        known.insert(tid);
        ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(deliver)));
    }
    return r;
}

// Runs each in a tracer process of its own (a tracer waits for its own
// tracees only), all at once; the results in the order of the runs.
inline std::vector<Result> RunEach(const std::vector<Options>& runs) {
    struct Pending {
        pid_t tracer;
        int pipe;
    };
    std::vector<Pending> pending;
    for (const Options& o : runs) {
        int ends[2];
        if (pipe(ends) != 0) {
            pending.push_back({-1, -1});
            continue;
        }
        const pid_t tracer = fork();
        if (tracer == 0) {
            close(ends[0]);
            const Result r = Run(o);
            const ssize_t put = write(ends[1], &r, sizeof r);
            _exit(put == static_cast<ssize_t>(sizeof r) ? 0 : 1);
        }
        close(ends[1]);
        pending.push_back({tracer, ends[0]});
    }
    std::vector<Result> results;
    for (const Pending& p : pending) {
        Result r;
        if (p.tracer > 0) {
            if (read(p.pipe, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r = Result{};
            int st = 0;
            waitpid(p.tracer, &st, 0);
        }
        if (p.pipe >= 0) close(p.pipe);
        results.push_back(r);
    }
    return results;
}

}  // namespace syscall_kill
