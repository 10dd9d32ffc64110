// libcurl, loaded by the first HTTP request instead of at every start of the
// program: linked, it and the twenty-odd libraries it needs would be loaded
// and relocated by every start, requests or not. These definitions stand in
// for the entry points the HTTP client calls and hand each call to the
// library, which the first of them loads. They stay inside the program
// (hidden), so that the library's own calls never reach them.
//
// Without the library every request fails: handles are not made, calls
// answer their "failed to initialise" or "bad handle" codes, and a poll
// waits its time out as it would with nothing to wait for.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdarg>
#include <iterator>
#include <mutex>
#include <thread>

#include "foundation/console.h"
#include "platform/shared_library.h"

#define RUNNER_HIDDEN __attribute__((visibility("hidden")))

namespace {

#define RUNNER_CURL_CALLS(X)    \
    X(curl_global_init)         \
    X(curl_easy_init)           \
    X(curl_easy_cleanup)        \
    X(curl_easy_setopt)         \
    X(curl_easy_getinfo)        \
    X(curl_easy_strerror)       \
    X(curl_multi_init)          \
    X(curl_multi_cleanup)       \
    X(curl_multi_add_handle)    \
    X(curl_multi_remove_handle) \
    X(curl_multi_perform)       \
    X(curl_multi_info_read)     \
    X(curl_multi_poll)          \
    X(curl_multi_wakeup)        \
    X(curl_slist_append)        \
    X(curl_slist_free_all)

struct Library {
#define RUNNER_CURL_POINTER(name) decltype(&::name) name = nullptr;
    RUNNER_CURL_CALLS(RUNNER_CURL_POINTER)
#undef RUNNER_CURL_POINTER
    bool loaded = false;
};

// The library with every call found, or not loaded; tried once.
const Library& Curl() {
    static Library s_library;
    static std::once_flag s_once;
    std::call_once(s_once, [] {
#define RUNNER_CURL_NAME(name) #name,
        static const char* const kNames[] = {RUNNER_CURL_CALLS(RUNNER_CURL_NAME)};
#undef RUNNER_CURL_NAME
        void* found[std::size(kNames)];
        if (!SharedLibrary_Load("libcurl.so.4", RTLD_NOW | RTLD_LOCAL, kNames, found, std::size(kNames),
                                {&ErrorConsole, "HTTP requests need libcurl", "HTTP requests: libcurl has no"})) {
            return;
        }
        size_t next = 0;
#define RUNNER_CURL_TAKE(name) s_library.name = reinterpret_cast<decltype(s_library.name)>(found[next++]);
        RUNNER_CURL_CALLS(RUNNER_CURL_TAKE)
#undef RUNNER_CURL_TAKE
        s_library.loaded = true;
    });
    return s_library;
}

}  // namespace

RUNNER_HIDDEN CURLcode curl_global_init(long flags) {
    const Library& c = Curl();
    return c.loaded ? c.curl_global_init(flags) : CURLE_FAILED_INIT;
}

RUNNER_HIDDEN CURL* curl_easy_init() {
    const Library& c = Curl();
    return c.loaded ? c.curl_easy_init() : nullptr;
}

RUNNER_HIDDEN void curl_easy_cleanup(CURL* easy) {
    const Library& c = Curl();
    if (c.loaded) c.curl_easy_cleanup(easy);
}

// The option's number says the type of its one argument.
RUNNER_HIDDEN CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
    const Library& c = Curl();
    if (!c.loaded) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = c.curl_easy_setopt(easy, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = c.curl_easy_setopt(easy, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = c.curl_easy_setopt(easy, option, va_arg(args, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = c.curl_easy_setopt(easy, option, va_arg(args, curl_off_t));
    } else {
        result = c.curl_easy_setopt(easy, option, va_arg(args, curl_blob*));
    }
    va_end(args);
    return result;
}

// Every piece of information is written through a pointer.
RUNNER_HIDDEN CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
    const Library& c = Curl();
    if (!c.loaded) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return c.curl_easy_getinfo(easy, info, out);
}

RUNNER_HIDDEN const char* curl_easy_strerror(CURLcode code) {
    const Library& c = Curl();
    return c.loaded ? c.curl_easy_strerror(code) : "libcurl is not available";
}

RUNNER_HIDDEN CURLM* curl_multi_init() {
    const Library& c = Curl();
    return c.loaded ? c.curl_multi_init() : nullptr;
}

RUNNER_HIDDEN CURLMcode curl_multi_cleanup(CURLM* multi) {
    const Library& c = Curl();
    return c.loaded ? c.curl_multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

RUNNER_HIDDEN CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    const Library& c = Curl();
    return c.loaded ? c.curl_multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

RUNNER_HIDDEN CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    const Library& c = Curl();
    return c.loaded ? c.curl_multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

RUNNER_HIDDEN CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    const Library& c = Curl();
    if (c.loaded) return c.curl_multi_perform(multi, running);
    if (running != nullptr) *running = 0;
    return CURLM_BAD_HANDLE;
}

RUNNER_HIDDEN CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    const Library& c = Curl();
    if (c.loaded) return c.curl_multi_info_read(multi, left);
    if (left != nullptr) *left = 0;
    return nullptr;
}

RUNNER_HIDDEN CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* fds, unsigned int count, int timeoutMs, int* ready) {
    const Library& c = Curl();
    if (c.loaded) return c.curl_multi_poll(multi, fds, count, timeoutMs, ready);
    if (ready != nullptr) *ready = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return CURLM_BAD_HANDLE;
}

RUNNER_HIDDEN CURLMcode curl_multi_wakeup(CURLM* multi) {
    const Library& c = Curl();
    return c.loaded ? c.curl_multi_wakeup(multi) : CURLM_BAD_HANDLE;
}

RUNNER_HIDDEN curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const Library& c = Curl();
    return c.loaded ? c.curl_slist_append(list, text) : nullptr;
}

RUNNER_HIDDEN void curl_slist_free_all(curl_slist* list) {
    const Library& c = Curl();
    if (c.loaded) c.curl_slist_free_all(list);
}
