// A small HTTP/1.1 server on 127.0.0.1 for the HTTP tests: it records every
// request it reads (method, target, headers, body) and answers each with the
// raw bytes a handler returns, then closes the connection. A handler may
// return the empty text to hold the connection open without answering until
// the server stops (a stalled server), or put kHold in its answer: the part
// before it is sent at once, the rest after Release().
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Plays the server side of HTTP exchanges inside the test's own process. One acceptor thread polls
// the listening socket and starts a worker thread per connection; the worker reads a single
// request, records it, calls the handler and sends the bytes it returned. The test thread shares
// requests_ with the workers under lock_, and the atomic flags and byte count without it. The
// waiting loops look at stop_ between short polls or sleeps, which lets the destructor join the
// threads.
struct HttpTestRequest {
    std::string method, target, body;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    // Names match without regard to case and the first match wins. A missing header and one with
    // an empty value both give the empty text; HasHeader tells them apart.
    std::string Header(const std::string& name) const {
        for (const auto& [n, v] : headers) {
            if (n.size() != name.size()) continue;
            bool same = true;
            for (size_t i = 0; i < n.size(); ++i) same = same && tolower(n[i]) == tolower(name[i]);
            if (same) return v;
        }
        return "";
    }
    bool HasHeader(const std::string& name) const {
        for (const auto& [n, v] : headers) {
            if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
        }
        return false;
    }
};

class HttpTestServer {
public:
    using Handler = std::function<std::string(const HttpTestRequest&)>;
    static constexpr const char* kHold = "<<HOLD>>";
    // Serve sends the part before this marker once and then the part after it over and over, until
    // the peer goes away or the server stops.
    static constexpr const char* kRepeat = "<<REPEAT>>";

    // A whole response with a status line, the given extra header lines and
    // a body with its true Content-Length.
    static std::string Response(int status, const std::string& body, const std::string& extraHeaders = "") {
        // Each line in extraHeaders must bring its own CRLF, since only the blank line before the
        // body is added here. Response(200, "hi") has Content-Length 2 and closes its head right
        // after the Connection line.
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

    // On `port` when given (a server that comes up where a client already
    // tries), else on a port the system picks.
    explicit HttpTestServer(Handler handler, int port = 0) : handler_(std::move(handler)) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        // Lets a server bind a given port again while old connections on it still linger in
        // TIME_WAIT.
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        // On failure port_ stays 0 and no acceptor starts, so a test that asks for a fixed port
        // can check port() to see whether the server came up.
        if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 64) != 0) return;
        socklen_t len = sizeof addr;
        // With port 0 the system chooses at bind, so the real number has to be read back from the
        // socket.
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~HttpTestServer() {
        // The order matters: stop_ ends the loops, joining the acceptor guarantees that workers_
        // no longer grows, and only then can the workers be walked and joined.
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread& t : workers_) t.join();
        close(listen_);
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // One flag for the whole server that is not reset: it frees every held answer, and later
    // answers with kHold no longer wait.
    void Release() { released_ = true; }
    // Total over all connections, heads included, of what the socket accepted; the peer may not
    // have read it yet.
    int64_t BytesSent() const { return sent_; }
    std::vector<HttpTestRequest> Requests() {
        std::lock_guard<std::mutex> g(lock_);
        return requests_;
    }

private:
    void AcceptLoop() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            // The 50 ms timeout bounds how long the destructor waits for this loop to notice
            // stop_.
            if (poll(&p, 1, 50) <= 0) continue;
            const int fd = accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            // Only this thread touches workers_ until the destructor has joined it, hence no lock.
            // Finished threads stay in the list until then.
            workers_.emplace_back([this, fd] { Serve(fd); });
        }
    }

    // Reads until the request is whole; false when the peer went away.
    bool ReadRequest(int fd, HttpTestRequest* out) {
        std::string data;
        char buf[65536];
        size_t headEnd = std::string::npos;
        size_t need = 0;
        for (;;) {
            // The 4 is the blank line's CRLFCRLF. With the head "POST /x HTTP/1.1", CRLF,
            // "Content-Length: 5", headEnd is 35, so the request is whole at 35 + 4 + 5 = 44
            // bytes.
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + need) break;
            pollfd p{fd, POLLIN, 0};
            if (stop_) return false;
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            data.append(buf, static_cast<size_t>(n));
            if (headEnd == std::string::npos) {
                headEnd = data.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    Parse(data.substr(0, headEnd), out);
                    const std::string length = out->Header("Content-Length");
                    // Without a Content-Length the body counts as empty, and the request is whole
                    // as soon as its head is.
                    need = length.empty() ? 0 : std::stoul(length);
                }
            }
        }
        out->body = data.substr(headEnd + 4, need);
        return true;
    }

    static void Parse(const std::string& head, HttpTestRequest* out) {
        size_t pos = head.find("\r\n");
        const std::string line = head.substr(0, pos);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving the method "GET" and the target
        // "/a".
        const size_t a = line.find(' ');
        const size_t b = line.find(' ', a + 1);
        out->method = line.substr(0, a);
        out->target = line.substr(a + 1, b - a - 1);
        while (pos != std::string::npos && pos < head.size()) {
            const size_t start = pos + 2;
            pos = head.find("\r\n", start);
            const std::string h = head.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
            const size_t colon = h.find(':');
            // A line without a colon is skipped, not treated as an error.
            if (colon == std::string::npos) continue;
            size_t v = colon + 1;
            while (v < h.size() && h[v] == ' ') ++v;
            out->headers.emplace_back(h.substr(0, colon), h.substr(v));
        }
    }

    void Serve(int fd) {
        HttpTestRequest request;
        if (ReadRequest(fd, &request)) {
            {
                // Recorded before the handler runs, so a test can see the request even while its
                // answer is stalled or held.
                std::lock_guard<std::mutex> g(lock_);
                requests_.push_back(request);
            }
            // Called outside lock_, so a handler may itself call Requests(). Connections are
            // served in parallel, so state that a handler changes needs its own protection.
            const std::string response = handler_(request);
            if (response.empty()) {
                // Stalled: the connection stays open, unanswered.
                while (!stop_) usleep(10000);
            } else {
                const size_t hold = response.find(kHold);
                const size_t repeat = response.find(kRepeat);
                // kRepeat is looked for first: in an answer with both markers, kHold would go out
                // as ordinary text.
                if (repeat != std::string::npos) {
                    const std::string again = response.substr(repeat + strlen(kRepeat));
                    if (Send(fd, response.substr(0, repeat))) {
                        while (!stop_ && Send(fd, again)) {
                        }
                    }
                } else if (hold == std::string::npos) {
                    Send(fd, response);
                } else if (Send(fd, response.substr(0, hold))) {
                    while (!stop_ && !released_) usleep(10000);
                    Send(fd, response.substr(hold + strlen(kHold)));
                }
            }
        }
        close(fd);
    }

    bool Send(int fd, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size() && !stop_) {
            // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a SIGPIPE that would end the test program.
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
            sent_ += n;
        }
        return sent == bytes.size();
    }

    Handler handler_;
    std::atomic<bool> released_{false};
    std::atomic<int64_t> sent_{0};
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    std::mutex lock_;
    std::vector<HttpTestRequest> requests_;
};
