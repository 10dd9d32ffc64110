// HTTP over loopback, side by side with a bare libcurl multi loop in the same
// run and against the same server: http_get to the asynchronous HTTP event
// (the worker thread, delivery to the request contexts on the main thread,
// the event's ds_map) for 1,000 GETs of 1 KiB and for 20 of 8 MiB, all
// started at once as a game would in one step; and the memory a 64 MiB body
// takes on its way to the event.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "builtins/file/file_functions.h"
#include "game_bench_support.h"
#include "platform/http_client.h"
#include "runner/loop/step.h"
#include "value/async/request_context.h"
#include "value/rvalue.h"

namespace {

// A keep-alive HTTP/1.1 server on 127.0.0.1 on one thread: "GET /<n>"
// answers with n bytes. Bodies are made once, before the first request.
class LoopbackServer {
public:
    explicit LoopbackServer(std::vector<size_t> sizes) {
        for (size_t n : sizes) bodies_[n] = std::string(n, 'x');
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 1024) != 0) return;
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(listen_);
    }
    std::string Url(size_t n) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(n); }
    bool ok() const { return port_ != 0; }

private:
    struct Connection {
        int fd = -1;
        std::string in, head;
        const std::string* body = nullptr;
        size_t sent = 0;
        bool dead = false;
    };

    // Takes the next whole request off the input, if there is one.
    void Next(Connection& c) {
        const size_t end = c.in.find("\r\n\r\n");
        if (end == std::string::npos) return;
        const size_t slash = c.in.find('/');
        const size_t n = slash < end ? std::strtoul(c.in.c_str() + slash + 1, nullptr, 10) : 0;
        auto found = bodies_.find(n);
        c.body = found != bodies_.end() ? &found->second : &empty_;
        c.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.body->size()) +
                 "\r\nContent-Type: application/octet-stream\r\n\r\n";
        c.sent = 0;
        c.in.erase(0, end + 4);
    }
    // Sends what the socket takes; moves to the next request when done.
    void Flush(Connection& c) {
        while (c.body != nullptr) {
            const size_t total = c.head.size() + c.body->size();
            if (c.sent == total) {
                c.body = nullptr;
                Next(c);
                continue;
            }
            const bool inHead = c.sent < c.head.size();
            const char* p = inHead ? c.head.data() + c.sent : c.body->data() + (c.sent - c.head.size());
            const size_t left = inHead ? c.head.size() - c.sent : total - c.sent;
            const ssize_t n = send(c.fd, p, left, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK) c.dead = true;
                return;
            }
            c.sent += static_cast<size_t>(n);
        }
    }
    void Run() {
        std::vector<Connection> conns;
        std::vector<pollfd> fds;
        char buf[65536];
        while (!stop_) {
            fds.assign(1, pollfd{listen_, POLLIN, 0});
            for (const Connection& c : conns) fds.push_back({c.fd, static_cast<short>(c.body ? POLLOUT : POLLIN), 0});
            if (poll(fds.data(), fds.size(), 20) <= 0) continue;
            const size_t known = conns.size();
            for (size_t i = 0; i < known; ++i) {
                Connection& c = conns[i];
                const short ev = fds[i + 1].revents;
                if (ev & POLLIN) {
                    for (;;) {
                        const ssize_t n = read(c.fd, buf, sizeof buf);
                        if (n > 0) {
                            c.in.append(buf, static_cast<size_t>(n));
                            continue;
                        }
                        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) c.dead = true;
                        break;
                    }
                    if (c.body == nullptr) Next(c);
                } else if (ev & (POLLERR | POLLHUP)) {
                    c.dead = true;
                }
                if (!c.dead) Flush(c);
            }
            if (fds[0].revents & POLLIN) {
                for (;;) {
                    const int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK);
                    if (fd < 0) break;
                    int one = 1;
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    Connection c;
                    c.fd = fd;
                    conns.push_back(std::move(c));
                }
            }
            for (size_t i = conns.size(); i-- > 0;) {
                if (!conns[i].dead) continue;
                close(conns[i].fd);
                conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        for (Connection& c : conns) close(c.fd);
    }

    std::map<size_t, std::string> bodies_;
    const std::string empty_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

constexpr size_t kSmall = 1024;
constexpr size_t kLarge = 8u << 20;
constexpr size_t kHuge = 64u << 20;

LoopbackServer& Server() {
    static LoopbackServer server({kSmall, kLarge, kHuge});
    return server;
}

// The requests a game makes with http_get, then its asynchronous-event
// phases until every answer has come out as an HTTP event.
void GetToEvents(const std::string& url, int count) {
    for (int i = 0; i < count; ++i) {
        RValue arg{};
        RValue_SetString(&arg, url.c_str());
        RValue result{};
        F_HttpGet(result, nullptr, nullptr, 1, &arg);
        RValue_Free(&arg);
    }
    while (g_pHttpHead != nullptr) {
        HandleAsync();
        if (g_pHttpHead != nullptr) std::this_thread::yield();
    }
}

void EngineSetUp() {
    Silence();
    HttpClient_LinkShell(g_HttpShellLinks);
}

void BM_HttpGetToEvent(benchmark::State& state) {
    if (!Server().ok()) {
        state.SkipWithError("no loopback server");
        return;
    }
    EngineSetUp();
    const size_t size = static_cast<size_t>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const std::string url = Server().Url(size);
    for (auto _ : state) GetToEvents(url, count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count * static_cast<int64_t>(size));
    state.counters["requests/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HttpGetToEvent)->Args({kSmall, 1000})->Args({kLarge, 20})->Unit(benchmark::kMillisecond)->UseRealTime();

size_t Append(char* bytes, size_t one, size_t count, void* user) {
    static_cast<std::string*>(user)->append(bytes, one * count);
    return one * count;
}

// The same transfers in a bare libcurl multi loop: all added at once, the
// bodies appended to strings, the multi handle (and its connections) kept
// from one round to the next as the engine's client keeps its own.
void BM_HttpBareCurlMulti(benchmark::State& state) {
    if (!Server().ok()) {
        state.SkipWithError("no loopback server");
        return;
    }
    const size_t size = static_cast<size_t>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const std::string url = Server().Url(size);
    CURLM* multi = curl_multi_init();
    std::vector<std::string> bodies(static_cast<size_t>(count));
    std::vector<CURL*> easies(static_cast<size_t>(count));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            bodies[i].clear();
            CURL* e = curl_easy_init();
            curl_easy_setopt(e, CURLOPT_URL, url.c_str());
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Append);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &bodies[i]);
            curl_multi_add_handle(multi, e);
            easies[i] = e;
        }
        int running = 1;
        while (running > 0) {
            curl_multi_perform(multi, &running);
            if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        for (CURL* e : easies) {
            curl_multi_remove_handle(multi, e);
            curl_easy_cleanup(e);
        }
        benchmark::DoNotOptimize(bodies.back().size());
    }
    curl_multi_cleanup(multi);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count * static_cast<int64_t>(size));
    state.counters["requests/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HttpBareCurlMulti)->Args({kSmall, 1000})->Args({kLarge, 20})->Unit(benchmark::kMillisecond)->UseRealTime();

long MaxRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// One 64 MiB body to its event: how far the process's peak resident size
// rose, as a multiple of the body. Meaningful when it runs first in its
// process (--benchmark_filter=HttpPeak): the peak only ever grows.
void BM_HttpPeakOf64MiBBody(benchmark::State& state) {
    if (!Server().ok()) {
        state.SkipWithError("no loopback server");
        return;
    }
    EngineSetUp();
    const std::string url = Server().Url(kHuge);
    const long before = MaxRssKiB();
    for (auto _ : state) GetToEvents(url, 1);
    state.counters["peak_rise_x_body"] = static_cast<double>(MaxRssKiB() - before) * 1024.0 / kHuge;
}
BENCHMARK(BM_HttpPeakOf64MiBBody)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
