#include "platform/http_client.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "platform/http_headers.h"
#include "value/async/request_context.h"

namespace {

// A game's response body stops here unless the game allows more: a server
// that never ends its body would otherwise take the process's memory.
constexpr int64_t kDefaultBodyLimit = 64 << 20;
constexpr int64_t kLargestBodyLimit = 0x7FFFFFFE;  // the length and its closing zero fit 32 bits
constexpr size_t kFirstBodyBlock = 16 * 1024;
// An announced length up to this is believed: the body goes straight into an
// engine block of that size, handed over whole. A larger announcement could
// be a lie that would reserve memory for nothing; such bodies grow as they come.
constexpr int64_t kTrustedAnnouncement = 64 << 20;
// A game's request whose server sends nothing for this long (no answer at
// all, or a body that stalls), or that cannot connect in this time, fails,
// as the platform's own client gives up on an idle request: otherwise its
// event would never come.
constexpr long kDefaultIdleSeconds = 60;
// A development machine that does not answer is given up on after this long,
// so that the download is tried again instead of waiting for minutes.
constexpr long kDownloadConnectSeconds = 15;

enum class Kind { Get, Post, Request };

// One request, from its start to its delivery. The worker owns the curl
// handle and the body while the transfer runs; the fields under "shared"
// are read by the main thread under s_lock.
struct Transfer {
    int32_t id = 0;
    uint64_t generation = 0;
    Kind kind = Kind::Get;
    std::string url, method, body;
    bool hasBody = false;
    HttpHeaderList headers;

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    // The body so far: in an engine block of the announced length and its
    // closing zero when the server announced one (handed over as it is), or
    // else in plain memory that grows by doubling (a large block grows in
    // place) and is copied into one engine block when the transfer ends.
    uint8_t* data = nullptr;
    size_t size = 0, capacity = 0;
    bool engineBlock = false;
    bool tooLarge = false;
    std::string headerText;  // of the last response

    // The development download: its body goes to `file` ("<destination>.part").
    bool download = false;
    uint64_t downloadSerial = 0;
    std::string destination;
    FILE* file = nullptr;
    std::string writeError;

    // shared
    int64_t received = 0;
    int64_t contentLength = -1;
    bool progressChanged = false;  // and listed in s_progressed
    bool dropped = false;          // a cancelled download
    // Places in s_running and s_progressed, for removal in constant time.
    size_t runningAt = 0, progressedAt = 0;
};

// A finished transfer, ready for the main thread.
struct Result {
    int32_t id;
    uint64_t generation;
    int32_t httpStatus;  // 0: the transfer failed
    uint8_t* data;       // engine block of length + 1 bytes, or null
    int32_t length;
    std::string headers;
    std::string finalUrl;
};

std::mutex s_lock;
std::thread s_worker;
CURLM* s_multi = nullptr;
bool s_stop = false;
uint64_t s_generation = 1;
// Read for every piece of every body: not worth the lock.
std::atomic<int64_t> s_bodyLimit{kDefaultBodyLimit};
std::atomic<long> s_idleSeconds{kDefaultIdleSeconds};
std::vector<Transfer*> s_queued;   // started by the game, not yet on the worker
std::vector<Transfer*> s_running;  // on the worker, in no order
// The running transfers whose progress the main thread has not seen: a step
// delivers these, not a walk over every transfer.
std::vector<Transfer*> s_progressed;
// Set when requests were dropped (game end, a cancelled download): the worker
// then looks for them among the running ones.
bool s_sweep = false;
std::vector<Result> s_done;
// Set (under s_lock) whenever s_done or s_progressed gains an entry: a step
// with no news does not take the lock the worker takes for every body.
std::atomic<bool> s_news{false};
// The development download as the main thread sees it; the worker writes it
// for the transfer of the current serial only.
HttpDownloadNews s_download;
uint64_t s_downloadSerial = 0;

std::string PartPath(const Transfer* t) { return t->destination + ".part"; }

// Under s_lock: lists that know each member's place (order is not kept).
void Enlist(std::vector<Transfer*>& list, size_t Transfer::*at, Transfer* t) {
    t->*at = list.size();
    list.push_back(t);
}
void Delist(std::vector<Transfer*>& list, size_t Transfer::*at, Transfer* t) {
    const size_t i = t->*at;
    if (i >= list.size() || list[i] != t) return;
    list[i] = list.back();
    list[i]->*at = i;
    list.pop_back();
}
// Under s_lock: the transfer leaves the worker's lists.
void StopRunning(Transfer* t) {
    Delist(s_running, &Transfer::runningAt, t);
    if (t->progressChanged) {
        Delist(s_progressed, &Transfer::progressedAt, t);
        t->progressChanged = false;
    }
}

// Worker: the download's news, unless it has been replaced or cancelled.
void UpdateDownload(const Transfer* t, void (*update)(const Transfer*, HttpDownloadNews*)) {
    std::lock_guard<std::mutex> guard(s_lock);
    if (t->downloadSerial == s_downloadSerial && !t->dropped) update(t, &s_download);
}

void FreeBody(Transfer* t);

size_t OnBody(char* bytes, size_t one, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = one * count;
    if (n == 0) return 0;
    if (t->download) {
        if (t->file == nullptr || fwrite(bytes, 1, n, t->file) != n) {
            t->writeError = "Unable to write " + PartPath(t) + ": " + strerror(errno);
            return CURL_WRITEFUNC_ERROR;
        }
        t->size += n;
        curl_off_t announced = -1;
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        t->received = static_cast<int64_t>(t->size);
        t->contentLength = announced;
        UpdateDownload(t, [](const Transfer* d, HttpDownloadNews* news) {
            news->received = d->received;
            news->contentLength = d->contentLength;
        });
        return n;
    }
    const int64_t limit = s_bodyLimit.load(std::memory_order_relaxed);
    curl_off_t announced = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // A body announced or grown past the limit fails at once: nothing more
    // of it is received, and what came is let go.
    if (announced > limit || static_cast<int64_t>(t->size) > limit ||
        static_cast<int64_t>(n) > limit - static_cast<int64_t>(t->size)) {
        t->tooLarge = true;
        FreeBody(t);
        return CURL_WRITEFUNC_ERROR;
    }
    if (t->data == nullptr && announced >= static_cast<curl_off_t>(n) && announced <= kTrustedAnnouncement &&
        announced <= limit) {
        t->data = static_cast<uint8_t*>(MM_ALLOC(static_cast<uint64_t>(announced) + 1));
        t->capacity = t->data != nullptr ? static_cast<size_t>(announced) + 1 : 0;
        t->engineBlock = t->data != nullptr;
    }
    if (t->size + n > t->capacity) {
        size_t grown = t->capacity > 0 ? t->capacity : kFirstBodyBlock;
        while (grown < t->size + n) grown *= 2;
        uint8_t* bigger;
        if (t->engineBlock) {
            // More than announced: the rest grows in plain memory.
            bigger = static_cast<uint8_t*>(std::malloc(grown));
            if (bigger != nullptr) {
                std::memcpy(bigger, t->data, t->size);
                MM_FREE(t->data);
            }
        } else {
            bigger = static_cast<uint8_t*>(std::realloc(t->data, grown));
        }
        if (bigger == nullptr) return CURL_WRITEFUNC_ERROR;
        t->data = bigger;
        t->capacity = grown;
        t->engineBlock = false;
    }
    std::memcpy(t->data + t->size, bytes, n);
    t->size += n;
    // A body that is whole has no progress left to report: its answer follows
    // at once, and a progress report in between (an event with a map of its
    // own at every step that meets it) would tell the game nothing new.
    if (announced >= 0 && static_cast<curl_off_t>(t->size) >= announced) return n;
    std::lock_guard<std::mutex> guard(s_lock);
    t->received = static_cast<int64_t>(t->size);
    t->contentLength = announced;
    if (!t->progressChanged) {
        t->progressChanged = true;
        Enlist(s_progressed, &Transfer::progressedAt, t);
        s_news = true;
    }
    return n;
}

void FreeBody(Transfer* t) {
    if (t->engineBlock) {
        MM_FREE(t->data);
    } else {
        std::free(t->data);
    }
    t->data = nullptr;
    t->size = t->capacity = 0;
    t->engineBlock = false;
}

size_t OnHeader(char* bytes, size_t one, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = one * count;
    // Every response of a redirect chain starts with its status line; only
    // the last response's headers are kept.
    if (HttpTakeResponseHeaderLine(bytes, n, &t->headerText)) t->headerText.clear();
    return n;
}

void FreeTransfer(Transfer* t) {
    // A download that did not end whole leaves no part behind.
    if (t->file != nullptr) {
        fclose(t->file);
        remove(PartPath(t).c_str());
    }
    if (t->easy != nullptr) {
        if (s_multi != nullptr) curl_multi_remove_handle(s_multi, t->easy);
        curl_easy_cleanup(t->easy);
    }
    curl_slist_free_all(t->headerList);
    FreeBody(t);
    delete t;
}

void FreeResult(Result& r) {
    MM_FREE(r.data);
    r.data = nullptr;
}

// Worker: the curl handle of a queued request; false when the request
// cannot be made (it then fails at once).
bool Prepare(Transfer* t) {
    t->easy = curl_easy_init();
    if (t->easy == nullptr) return false;
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Dropping a request never waits for a name lookup to finish.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(e, CURLOPT_PRIVATE, t);
    // A body the server compressed (because the game's own header asked for
    // it, or unasked) reaches the game decoded, as through the platform's
    // client; the request names no encoding the game did not (see below).
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    if (t->download) {
        t->file = fopen(PartPath(t).c_str(), "wb");
        if (t->file == nullptr) {
            t->writeError = "Unable to write " + PartPath(t) + ": " + strerror(errno);
            return false;
        }
        // An error page is no package: a status of 400 and above fails.
        curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kDownloadConnectSeconds);
    } else {
        const long idle = s_idleSeconds.load(std::memory_order_relaxed);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, idle);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, idle);
    }
    bool encodingGiven = false;
    switch (t->kind) {
        case Kind::Get:
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
            break;
        case Kind::Post:
            t->headerList = curl_slist_append(t->headerList, "Content-Type: application/x-www-form-urlencoded");
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.c_str());
            break;
        case Kind::Request: {
            // Only the headers the game gave: none of curl's own defaults for
            // bodies, which the game would not expect.
            bool typeGiven = false;
            for (const auto& [name, value] : t->headers) {
                if (strcasecmp(name.c_str(), "Content-Type") == 0) typeGiven = true;
                if (strcasecmp(name.c_str(), "Accept-Encoding") == 0) encodingGiven = true;
                const std::string line = value.empty() ? name + ";" : name + ": " + value;
                t->headerList = curl_slist_append(t->headerList, line.c_str());
            }
            if (t->hasBody) {
                if (!typeGiven) t->headerList = curl_slist_append(t->headerList, "Content-Type:");
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.c_str());
                if (t->method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t->method.c_str());
            } else if (t->method == "GET") {
                curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
            } else if (t->method == "HEAD") {
                curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
            } else {
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t->method.c_str());
            }
            break;
        }
    }
    // Decoding on its own would also announce every encoding curl knows.
    if (!encodingGiven) t->headerList = curl_slist_append(t->headerList, "Accept-Encoding:");
    t->headerList = curl_slist_append(t->headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);
    return curl_multi_add_handle(s_multi, e) == CURLM_OK;
}

// Worker: the result of a transfer that ended (code CURLE_OK or not).
Result Finish(Transfer* t, CURLcode code) {
    Result r{t->id, t->generation, 0, nullptr, 0, {}, t->url};
    long status = 0;
    char* url = nullptr;
    if (t->easy != nullptr) {
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        if (curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) r.finalUrl = url;
    }
    const bool ok = code == CURLE_OK && status > 0 && !t->tooLarge;
    if (ok) {
        r.httpStatus = static_cast<int32_t>(status);
        r.headers = t->headerText;
    } else {
        const char* why = t->tooLarge ? "response too large" : (t->error[0] != 0 ? t->error : curl_easy_strerror(code));
        DebugConsole->Output("Download Error : %s\n", why);
        // What the server sent before the failure is the failure's text.
        if (t->tooLarge || t->size == 0) {
            static const char kUnknown[] = "unknown error";
            FreeBody(t);
            t->data = static_cast<uint8_t*>(std::malloc(sizeof kUnknown));
            if (t->data != nullptr) std::memcpy(t->data, kUnknown, sizeof kUnknown - 1);
            t->size = t->data != nullptr ? sizeof kUnknown - 1 : 0;
            t->capacity = t->size;
        }
    }
    r.length = static_cast<int32_t>(t->size);
    if (t->engineBlock && t->capacity > t->size) {
        // The announced block: handed over as it is.
        r.data = t->data;
        r.data[t->size] = 0;
        t->data = nullptr;
        t->size = t->capacity = 0;
        t->engineBlock = false;
        return r;
    }
    r.data = static_cast<uint8_t*>(MM_ALLOC(t->size + 1));
    if (r.data != nullptr) {
        if (t->size > 0) std::memcpy(r.data, t->data, t->size);
        r.data[t->size] = 0;
    } else {
        r.length = 0;
    }
    FreeBody(t);
    return r;
}

// Worker: the end of the development download. A whole body replaces the
// destination; anything else is a failure with its description.
void FinishDownload(Transfer* t, CURLcode code) {
    bool current;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        current = t->downloadSerial == s_downloadSerial && !t->dropped;
        if (!current) StopRunning(t);
    }
    // A replaced or cancelled download ends without a word (its part goes
    // with the transfer).
    if (!current) return;
    long status = 0;
    if (t->easy != nullptr) curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    bool whole = code == CURLE_OK && status >= 200 && status < 300 && t->file != nullptr;
    if (t->file != nullptr && fclose(t->file) != 0 && whole) {
        t->writeError = "Unable to write " + PartPath(t) + ": " + strerror(errno);
        whole = false;
    }
    t->file = nullptr;
    if (whole && rename(PartPath(t).c_str(), t->destination.c_str()) != 0) {
        t->writeError = "Unable to write " + t->destination + ": " + strerror(errno);
        whole = false;
    }
    if (!whole) remove(PartPath(t).c_str());
    std::string error;
    if (!whole) {
        if (!t->writeError.empty()) {
            error = t->writeError;
        } else if (code != CURLE_OK) {
            error = t->error[0] != 0 ? t->error : curl_easy_strerror(code);
        } else {
            error = "The server answered with status " + std::to_string(status);
        }
        DebugConsole->Output("Download Error : %s\n", error.c_str());
    }
    std::lock_guard<std::mutex> guard(s_lock);
    StopRunning(t);
    if (t->downloadSerial != s_downloadSerial || t->dropped) return;
    s_download.running = false;
    s_download.ended = true;
    s_download.failed = !whole;
    s_download.error = error;
}

void Publish(Transfer* t, Result&& r) {
    std::lock_guard<std::mutex> guard(s_lock);
    StopRunning(t);
    if (r.generation == s_generation && !s_stop) {
        s_done.push_back(std::move(r));
        s_news = true;
    } else {
        FreeResult(r);
    }
}

// Worker: a transfer has ended; its result goes where its kind is awaited.
void Complete(Transfer* t, CURLcode code) {
    if (t->download) {
        FinishDownload(t, code);
    } else {
        Result r = Finish(t, code);
        Publish(t, std::move(r));
    }
    FreeTransfer(t);
}

// A transfer the worker stops without delivering anything: requests of an
// ended game, a cancelled download.
bool Dropped(const Transfer* t) { return t->download ? t->dropped : t->generation != s_generation; }

void WorkerLoop() {
    for (;;) {
        std::vector<Transfer*> starting;
        std::vector<Transfer*> dropped;
        {
            std::lock_guard<std::mutex> guard(s_lock);
            if (s_stop) break;
            starting.swap(s_queued);
            if (s_sweep) {
                s_sweep = false;
                for (Transfer* t : s_running) {
                    if (Dropped(t)) dropped.push_back(t);
                }
                for (Transfer* t : dropped) StopRunning(t);
            }
            for (Transfer* t : starting) Enlist(s_running, &Transfer::runningAt, t);
        }
        for (Transfer* t : dropped) FreeTransfer(t);
        for (Transfer* t : starting) {
            if (!Prepare(t)) Complete(t, CURLE_FAILED_INIT);
        }
        int stillRunning = 0;
        curl_multi_perform(s_multi, &stillRunning);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(s_multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
            if (t == nullptr) continue;
            Complete(t, msg->data.result);
        }
        curl_multi_poll(s_multi, nullptr, 0, 1000, nullptr);
    }
    // Stopping: whatever still runs is dropped, without waiting for servers.
    std::vector<Transfer*> rest;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        rest.swap(s_running);
        s_progressed.clear();
        for (Transfer* t : s_queued) rest.push_back(t);
        s_queued.clear();
    }
    for (Transfer* t : rest) FreeTransfer(t);
}

void StartWorker() {
    if (s_multi != nullptr) return;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    s_multi = curl_multi_init();
    s_stop = false;
    s_worker = std::thread(WorkerLoop);
    // A process that ends without the shell's shutdown still stops the
    // worker before the thread object goes.
    static bool s_atExit = false;
    if (!s_atExit) {
        s_atExit = true;
        std::atexit(HttpClient_Shutdown);
    }
}

void Queue(Transfer* t) {
    StartWorker();
    bool wake;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        t->generation = s_generation;
        // A queue with requests in it has woken the worker already, which
        // takes the whole queue: a thousand requests in one step wake it
        // once, not a thousand times.
        wake = s_queued.empty();
        s_queued.push_back(t);
    }
    if (wake) curl_multi_wakeup(s_multi);
}

void Fail(int32_t id, const char* why) {
    DebugConsole->Output("Download Error : %s\n", why);
    static const char kUnknown[] = "unknown error";
    auto* data = static_cast<uint8_t*>(MM_ALLOC(sizeof kUnknown));
    std::memcpy(data, kUnknown, sizeof kUnknown);
    std::lock_guard<std::mutex> guard(s_lock);
    s_done.push_back(Result{id, s_generation, 0, data, static_cast<int32_t>(sizeof kUnknown - 1), {}, {}});
    s_news = true;
}

}  // namespace

void HttpClient_Get(const char* url, int32_t id) {
    auto* t = new Transfer;
    t->id = id;
    t->kind = Kind::Get;
    t->url = url != nullptr ? url : "";
    Queue(t);
}

void HttpClient_Post(const char* url, const char* formText, int32_t id) {
    auto* t = new Transfer;
    t->id = id;
    t->kind = Kind::Post;
    t->url = url != nullptr ? url : "";
    t->body = formText != nullptr ? formText : "";
    t->hasBody = true;
    Queue(t);
}

void HttpClient_Request(const char* url, const char* method, const char* headers, const char* body, int32_t id) {
    const std::string m = method != nullptr ? method : "";
    // A method that is not a token would write a request line of the
    // game's making.
    if (!HttpIsToken(m.data(), m.size())) {
        Fail(id, "invalid request method");
        return;
    }
    auto* t = new Transfer;
    t->id = id;
    t->kind = Kind::Request;
    t->url = url != nullptr ? url : "";
    t->method = m;
    t->headers = HttpSplitRequestHeaders(headers);
    t->hasBody = body != nullptr;
    if (body != nullptr) t->body = body;
    Queue(t);
}

void HttpClient_Deliver() {
    struct Progress {
        int32_t id;
        int64_t received, contentLength;
    };
    if (!s_news.exchange(false)) return;
    std::vector<Result> done;
    std::vector<Progress> progress;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        done.swap(s_done);
        for (Transfer* t : s_progressed) {
            t->progressChanged = false;
            progress.push_back(Progress{t->id, t->received, t->contentLength});
        }
        s_progressed.clear();
    }
    if (!progress.empty()) {
        HttpMutexLock();
        for (const Progress& p : progress) HttpDeliverProgress(p.id, p.received, p.contentLength);
        HttpMutexUnlock();
    }
    for (Result& r : done) {
        HttpDeliverResultTaking(r.data, r.length, r.httpStatus, r.headers.c_str(), r.id,
                                r.finalUrl.empty() ? nullptr : r.finalUrl.c_str());
        r.data = nullptr;
    }
}

void HttpClient_CancelAll() {
    std::vector<int32_t> ids;
    std::vector<Transfer*> queued, kept;
    std::vector<Result> done;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        ++s_generation;
        s_sweep = true;
        // The development download belongs to no game and goes on.
        for (Transfer* t : s_queued) (t->download ? kept : queued).push_back(t);
        s_queued.swap(kept);
        done.swap(s_done);
        for (Transfer* t : queued) ids.push_back(t->id);
        for (Transfer* t : s_running) {
            if (!t->download) ids.push_back(t->id);
        }
        for (const Result& r : done) ids.push_back(r.id);
    }
    for (Transfer* t : queued) FreeTransfer(t);
    for (Result& r : done) FreeResult(r);
    if (s_multi != nullptr) curl_multi_wakeup(s_multi);
    for (int32_t id : ids) HttpContext_Drop(id);
}

void HttpClient_Shutdown() {
    if (s_multi == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_stop = true;
        ++s_generation;
    }
    curl_multi_wakeup(s_multi);
    if (s_worker.joinable()) s_worker.join();
    std::vector<Result> done;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        done.swap(s_done);
    }
    for (Result& r : done) FreeResult(r);
    curl_multi_cleanup(s_multi);
    s_multi = nullptr;
}

void HttpClient_Download(const char* url, const char* destination) {
    HttpClient_CancelDownload();
    auto* t = new Transfer;
    t->kind = Kind::Get;
    t->download = true;
    t->url = url != nullptr ? url : "";
    t->destination = destination != nullptr ? destination : "";
    {
        std::lock_guard<std::mutex> guard(s_lock);
        t->downloadSerial = s_downloadSerial;
        s_download = HttpDownloadNews{};
        s_download.running = true;
    }
    Queue(t);
}

HttpDownloadNews HttpClient_DownloadNews() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_download;
}

void HttpClient_CancelDownload() {
    std::vector<Transfer*> queued;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        ++s_downloadSerial;
        s_download = HttpDownloadNews{};
        for (size_t i = 0; i < s_queued.size();) {
            if (s_queued[i]->download) {
                queued.push_back(s_queued[i]);
                s_queued.erase(s_queued.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        for (Transfer* t : s_running) {
            if (t->download) t->dropped = true;
        }
        s_sweep = true;
    }
    for (Transfer* t : queued) FreeTransfer(t);
    if (s_multi != nullptr) curl_multi_wakeup(s_multi);
}

int HttpClient_OutstandingCount() {
    std::lock_guard<std::mutex> guard(s_lock);
    return static_cast<int>(s_queued.size() + s_running.size() + s_done.size());
}

void HttpClient_SetBodyLimit(int64_t bytes) {
    s_bodyLimit = bytes < 0 ? 0 : (bytes > kLargestBodyLimit ? kLargestBodyLimit : bytes);
}

void HttpClient_ResetBodyLimit() { s_bodyLimit = kDefaultBodyLimit; }

void HttpClient_SetIdleLimit(long seconds) { s_idleSeconds = seconds > 0 ? seconds : kDefaultIdleSeconds; }

int64_t HttpClient_BodyLimit() {
    return s_bodyLimit;
}

void HttpClient_LinkShell(HttpShellLinks& links) {
    links.get = HttpClient_Get;
    links.post = HttpClient_Post;
    links.request = HttpClient_Request;
    links.deliver = HttpClient_Deliver;
}
