// Request contexts: everything that finishes outside the game's step reaches
// the game through one list of these. The asynchronous-event phase walks the
// list under "HttpMutex" (and "DsMutex" inside it), lets each active context
// do its work, and turns complete ones into a ds_map and an asynchronous
// Other event.
#pragma once
#include <functional>
#include <cstdint>

class HTTP_REQ_CONTEXT;

// Returns the event subtype; the map to hand to the event goes to *outMap.
using HttpCompleteFn = int (*)(HTTP_REQ_CONTEXT* context, void* userData, int32_t* outMap);
using HttpCleanupFn = void (*)(HTTP_REQ_CONTEXT* context);
using HttpProcessFn = void (*)(HTTP_REQ_CONTEXT* context);

enum HttpRequestStatus : int32_t {
    eHttpStatus_Pending = 1,
    eHttpStatus_InProgress = 3,
    eHttpStatus_Complete = 7,
};

constexpr int32_t kHttpResponseCapacity = 0x20000;

class HTTP_REQ_CONTEXT {
public:
    // Links itself at the head of the list, or at the tail when append is set
    // and the list is not empty.
    HTTP_REQ_CONTEXT(const char* url, int32_t responseCapacity, HttpCompleteFn complete, HttpCleanupFn cleanup,
                     void* userData, bool append);
    // The caller has unlinked the context.
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* m_pNext;
    uint8_t m_Active;
    int32_t m_Status;
    HttpCompleteFn m_pComplete;
    HttpCleanupFn m_pCleanup;
    HttpProcessFn m_pProcess;
    void* m_pUserData;
    char* m_pURL;
    int32_t m_ID;
    int32_t m_HttpStatus;
    int32_t m_HeadersMap;
    uint8_t* m_pResponse;
    int32_t m_ResponseCapacity;
    int32_t m_ResponseLength;
    int32_t m_ContentLength;
    // The asynchronous-event phase's walk that last met the context (0: none),
    // so that a walk that starts again from the head reports it only once.
    uint64_t m_WalkMark;
};

// Whether the answer carries data that came from a server: a transport
// failure (HTTP status 0) carries only the failure's text.
inline bool ArrivedFromServer(const HTTP_REQ_CONTEXT* context) {
    return context->m_HttpStatus > 0 && context->m_ResponseLength > 0;
}

// The request id counter shared by every asynchronous request: the current
// value without taking it, and taking it (the counter advances).
int32_t AsyncRequest_CurrentId();
int32_t AsyncRequest_TakeId();

// The list, newest first except for appended posts. Walk it only with
// "HttpMutex" held.
extern HTTP_REQ_CONTEXT* g_pHttpHead;
void HttpMutexLock();
void HttpMutexUnlock();
// Takes the context out of the list (under "HttpMutex"); false when it was
// not in it.
bool HttpContext_Unlink(HTTP_REQ_CONTEXT* context);
// The same, given the link that points at the context (the head or the
// previous context's m_pNext) when the list has not changed since the caller
// read it: nothing is walked. A null link, or one that no longer points at
// the context, falls back to the walk.
bool HttpContext_UnlinkAt(HTTP_REQ_CONTEXT** link, HTTP_REQ_CONTEXT* context);
// Counts every context linked or unlinked since start-up: a walk that sees
// it advance by one over its own unlink knows the rest of the list stayed.
uint64_t HttpContext_ListChanges();

// The user data of posted events.
struct SAsyncEventData {
    int32_t map;
    int32_t subtype;
    int32_t buffer;          // -1 for none
    uint64_t bufferSerial;   // the buffer's, so that one made in its slot since is left alone
};

// Posting, from any thread: the context is appended and marked complete once
// it is linked.
void CreateAsyncEventWithDSMap(int32_t map, int32_t subtype);
void CreateAsyncEventWithDSMapAndBuffer(int32_t map, int32_t buffer, int32_t subtype);
int AsyncEventData_Complete(HTTP_REQ_CONTEXT* context, void* data, int32_t* outMap);
void AsyncEventData_Cleanup(HTTP_REQ_CONTEXT* context);

// The platform shell's HTTP client, installed by the shell when it starts.
// While a request entry is unset, requests are made but never answered.
struct HttpShellLinks {
    void (*get)(const char* url, int32_t id);
    void (*post)(const char* url, const char* text, int32_t id);
    void (*request)(const char* url, const char* method, const char* headers, const char* postData, int32_t id);
    // Applies what the client has learnt since the last call to the
    // contexts (main thread; the asynchronous-event phase calls it first).
    void (*deliver)();
};
extern HttpShellLinks g_HttpShellLinks;

// Each makes a context (its response block arrives with the answer) at the
// head of the list, asks the shell to start the request and returns
// the context's id.
int32_t HttpGet(const char* url, HttpCompleteFn complete, HttpCleanupFn cleanup, void* userData);
int32_t HttpPost(const char* url, const char* text, HttpCompleteFn complete, HttpCleanupFn cleanup, void* userData);
int32_t HttpRequest(const char* url, const char* method, const char* headers, const char* postData,
                    HttpCompleteFn complete, HttpCleanupFn cleanup, void* userData);

// The shell's report of a finished or failed request (main thread).
void HttpDeliverResult(const void* data, int32_t httpStatus, const char* headers, int32_t id, int32_t length,
                       const char* finalUrl);
// The same, taking the response block (memory manager, length + 1 bytes,
// the data followed by a zero) instead of copying it; the block is freed
// when no context has that id.
void HttpDeliverResultTaking(uint8_t* data, int32_t length, int32_t httpStatus, const char* headers, int32_t id,
                             const char* finalUrl);
// Progress of a running request: a pending context goes "in progress" with
// the bytes received so far and the announced length (-1: none). Only the
// counts change: the response block is never sized from them.
void HttpDeliverProgress(int32_t id, int64_t received, int64_t contentLength);
// Takes the context with that id out of the list and destroys it (with its
// clean-up step) without an event: a request dropped at the game's end.
void HttpContext_Drop(int32_t id);
// The same for every context `drop` picks (asked under "HttpMutex"; the
// clean-up steps run after it is released).
void HttpContext_DropWhere(const std::function<bool(const HTTP_REQ_CONTEXT&)>& drop);
// Adds "key: value" lines (cut at runs of CR and LF) to the headers map; a key
// already there keeps its first value; lines without ": " are skipped.
void HttpParseResponseHeaders(HTTP_REQ_CONTEXT* context, const char* headers);
