#include "value/async/request_context.h"

#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "value/async/async_event_maps.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "foundation/memory_manager.h"
#include "foundation/mutex.h"
#include "value/rvalue.h"

HTTP_REQ_CONTEXT* g_pHttpHead = nullptr;
HttpShellLinks g_HttpShellLinks = {};

namespace {

std::atomic<int32_t> s_nextId{0};

// The linked contexts by id (under "HttpMutex"): the client delivers a
// thousand answers and progress reports a step, each by id, to a list as
// long.
std::unordered_map<int32_t, HTTP_REQ_CONTEXT*>& LinkedById()
{
    static auto* byId = new std::unordered_map<int32_t, HTTP_REQ_CONTEXT*>();
    return *byId;
}

// Counts links and unlinks, so that a walk can tell the list kept its shape.
uint64_t s_listChanges = 0;

HTTP_REQ_CONTEXT* FindLinked(int32_t id)
{
    auto& byId = LinkedById();
    const auto found = byId.find(id);
    return found != byId.end() ? found->second : nullptr;
}

void Unindex(const HTTP_REQ_CONTEXT* context)
{
    auto& byId = LinkedById();
    const auto found = byId.find(context->m_ID);
    if (found != byId.end() && found->second == context) byId.erase(found);
}

// The context left the list.
void Forget(const HTTP_REQ_CONTEXT* context)
{
    Unindex(context);
    ++s_listChanges;
}

Mutex& HttpMutex()
{
    // Made by the first context made or destroyed; never destroyed, since
    // contexts may be posted from other threads until the process ends.
    static Mutex* mutex = new Mutex("HttpMutex");
    return *mutex;
}

class HttpLock {
public:
    HttpLock() { HttpMutexLock(); }
    ~HttpLock() { HttpMutexUnlock(); }
    HttpLock(const HttpLock&) = delete;
    HttpLock& operator=(const HttpLock&) = delete;
};

class MapLock {
public:
    MapLock() { AsyncMap_Lock(); }
    ~MapLock() { AsyncMap_Unlock(); }
    MapLock(const MapLock&) = delete;
    MapLock& operator=(const MapLock&) = delete;
};

}  // namespace

void HttpMutexLock() { HttpMutex().Lock(); }
void HttpMutexUnlock() { HttpMutex().Unlock(); }

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url, int32_t responseCapacity, HttpCompleteFn complete,
                                   HttpCleanupFn cleanup, void* userData, bool append)
    : m_pNext(nullptr), m_Active(1), m_Status(eHttpStatus_Pending), m_pComplete(complete), m_pCleanup(cleanup),
      m_pProcess(nullptr), m_pUserData(userData), m_pURL(nullptr), m_ID(0), m_HttpStatus(200), m_HeadersMap(-1),
      m_pResponse(nullptr), m_ResponseCapacity(0), m_ResponseLength(0), m_ContentLength(-1), m_WalkMark(0)
{
    HttpLock http;
    MapLock maps;
    m_pURL = StrDupTagged(url);
    if (responseCapacity > 0) {
        // Without the block the context has no response room (capacity 0).
        m_pResponse = static_cast<uint8_t*>(MM_ALLOC(static_cast<uint64_t>(responseCapacity)));
        if (m_pResponse != nullptr) {
            memset(m_pResponse, 0xFF, static_cast<size_t>(responseCapacity));
            m_ResponseCapacity = responseCapacity;
        }
    }
    m_ID = s_nextId.fetch_add(1);
    m_HeadersMap = AsyncMap_Create();
    LinkedById()[m_ID] = this;
    ++s_listChanges;

    if (append && g_pHttpHead != nullptr) {
        HTTP_REQ_CONTEXT* tail = g_pHttpHead;
        while (tail->m_pNext) tail = tail->m_pNext;
        tail->m_pNext = this;
    } else {
        m_pNext = g_pHttpHead;
        g_pHttpHead = this;
    }
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    HttpLock http;
    Unindex(this);  // nothing when the caller unlinked it, as it should
    MM_FREE(m_pResponse);
    m_pResponse = nullptr;
    MM_FREE(m_pURL);
    m_pURL = nullptr;
    MapLock maps;
    AsyncMap_Destroy(m_HeadersMap);
    m_HeadersMap = -1;
}

bool HttpContext_Unlink(HTTP_REQ_CONTEXT* context)
{
    HttpLock http;
    for (HTTP_REQ_CONTEXT** link = &g_pHttpHead; *link; link = &(*link)->m_pNext) {
        if (*link == context) {
            *link = context->m_pNext;
            context->m_pNext = nullptr;
            Forget(context);
            return true;
        }
    }
    return false;
}

bool HttpContext_UnlinkAt(HTTP_REQ_CONTEXT** link, HTTP_REQ_CONTEXT* context)
{
    HttpLock http;
    if (link == nullptr || *link != context) return HttpContext_Unlink(context);
    *link = context->m_pNext;
    context->m_pNext = nullptr;
    Forget(context);
    return true;
}

// ---------------------------------------------------------------------------
// Posted events

int AsyncEventData_Complete(HTTP_REQ_CONTEXT* /*context*/, void* data, int32_t* outMap)
{
    auto* event = static_cast<SAsyncEventData*>(data);
    *outMap = event->map;
    return event->subtype;
}

void AsyncEventData_Cleanup(HTTP_REQ_CONTEXT* context)
{
    auto* event = static_cast<SAsyncEventData*>(context->m_pUserData);
    if (event == nullptr) return;
    {
        MapLock maps;
        AsyncMap_Destroy(event->map);
    }
    // The game may have deleted the buffer in its event and made another
    // that took its index: only the event's own buffer goes.
    IBuffer* buffer = event->buffer >= 0 ? Buffer_Get(event->buffer) : nullptr;
    if (buffer != nullptr && buffer->m_Serial == event->bufferSerial) Buffer_Destroy(event->buffer);
    MM_FREE(event);
    context->m_pUserData = nullptr;
}

void CreateAsyncEventWithDSMapAndBuffer(int32_t map, int32_t buffer, int32_t subtype)
{
    auto* event = static_cast<SAsyncEventData*>(MM_ALLOC(sizeof(SAsyncEventData)));
    event->map = map;
    event->subtype = subtype;
    event->buffer = buffer;
    const IBuffer* b = buffer >= 0 ? Buffer_Get(buffer) : nullptr;
    event->bufferSerial = b != nullptr ? b->m_Serial : 0;
    HttpLock http;
    auto* context = new HTTP_REQ_CONTEXT(nullptr, 0, AsyncEventData_Complete, AsyncEventData_Cleanup, event, true);
    context->m_Status = eHttpStatus_Complete;
}

int32_t AsyncRequest_CurrentId() { return s_nextId.load(); }
int32_t AsyncRequest_TakeId() { return s_nextId.fetch_add(1); }

void CreateAsyncEventWithDSMap(int32_t map, int32_t subtype) { CreateAsyncEventWithDSMapAndBuffer(map, -1, subtype); }

// ---------------------------------------------------------------------------
// HTTP

// The response block comes with the answer (the client hands over the whole
// body): a block made in advance would only be thrown away, and a game that
// starts a thousand requests in one step would fill and drop 128 MiB for
// nothing.
int32_t HttpGet(const char* url, HttpCompleteFn complete, HttpCleanupFn cleanup, void* userData)
{
    auto* context = new HTTP_REQ_CONTEXT(url, 0, complete, cleanup, userData, false);
    int32_t id = context->m_ID;
    if (g_HttpShellLinks.get) g_HttpShellLinks.get(url, id);
    return id;
}

int32_t HttpPost(const char* url, const char* text, HttpCompleteFn complete, HttpCleanupFn cleanup, void* userData)
{
    auto* context = new HTTP_REQ_CONTEXT(url, 0, complete, cleanup, userData, false);
    int32_t id = context->m_ID;
    if (g_HttpShellLinks.post) g_HttpShellLinks.post(url, text, id);
    return id;
}

int32_t HttpRequest(const char* url, const char* method, const char* headers, const char* postData,
                    HttpCompleteFn complete, HttpCleanupFn cleanup, void* userData)
{
    auto* context = new HTTP_REQ_CONTEXT(url, 0, complete, cleanup, userData, false);
    int32_t id = context->m_ID;
    if (g_HttpShellLinks.request) g_HttpShellLinks.request(url, method, headers, postData, id);
    return id;
}

void HttpParseResponseHeaders(HTTP_REQ_CONTEXT* context, const char* headers)
{
    if (context == nullptr || headers == nullptr) return;
    MapLock maps;
    // One key and one value at a time, in buffers that live for the call; a
    // key already in the map keeps its first value (the map's add does not
    // replace).
    std::string key, value;
    const char* p = headers;
    while (*p) {
        size_t len = strcspn(p, "\r\n");
        if (len > 0) {
            // One line: "key: value".
            const char* sep = nullptr;
            for (size_t i = 0; i + 1 < len; ++i) {
                if (p[i] == ':' && p[i + 1] == ' ') {
                    sep = p + i;
                    break;
                }
            }
            if (sep != nullptr) {
                const size_t keyLen = static_cast<size_t>(sep - p);
                key.assign(p, keyLen);
                value.assign(sep + 2, len - keyLen - 2);
                AsyncMap_AddString(context->m_HeadersMap, key.c_str(), value.c_str());
            }
        }
        p += len;
        p += strspn(p, "\r\n");
    }
}

void HttpDeliverResult(const void* data, int32_t httpStatus, const char* headers, int32_t id, int32_t length,
                       const char* finalUrl)
{
    if (length < 0) length = 0;
    // Posts from other threads append to the list; look it up under the lock.
    HttpLock http;
    if (HTTP_REQ_CONTEXT* context = FindLinked(id)) {
        context->m_Status = eHttpStatus_Complete;
        context->m_HttpStatus = httpStatus;
        HttpParseResponseHeaders(context, headers);
        if (finalUrl != nullptr) {
            char* url = StrDupTagged(finalUrl);
            MM_FREE(context->m_pURL);
            context->m_pURL = url;
        }
        if (data != nullptr) {
            if (context->m_ResponseCapacity < length) {
                MM_FREE(context->m_pResponse);
                context->m_pResponse = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(length)));
                // An answer too large to hold is delivered empty.
                if (context->m_pResponse == nullptr) length = 0;
            }
            if (length > 0) memcpy(context->m_pResponse, data, static_cast<size_t>(length));
            context->m_ResponseCapacity = length;
            context->m_ResponseLength = length;
        }
    }
}

void HttpDeliverResultTaking(uint8_t* data, int32_t length, int32_t httpStatus, const char* headers, int32_t id,
                             const char* finalUrl)
{
    if (length < 0) length = 0;
    HttpLock http;
    if (HTTP_REQ_CONTEXT* context = FindLinked(id)) {
        context->m_Status = eHttpStatus_Complete;
        context->m_HttpStatus = httpStatus;
        HttpParseResponseHeaders(context, headers);
        if (finalUrl != nullptr) {
            char* url = StrDupTagged(finalUrl);
            MM_FREE(context->m_pURL);
            context->m_pURL = url;
        }
        MM_FREE(context->m_pResponse);
        context->m_pResponse = data;
        context->m_ResponseCapacity = data != nullptr ? length + 1 : 0;
        context->m_ResponseLength = data != nullptr ? length : 0;
        return;
    }
    MM_FREE(data);
}

void HttpDeliverProgress(int32_t id, int64_t received, int64_t contentLength)
{
    auto clamp = [](int64_t v) { return static_cast<int32_t>(v < -1 ? -1 : (v > 0x7FFFFFFF ? 0x7FFFFFFF : v)); };
    HttpLock http;
    HTTP_REQ_CONTEXT* context = FindLinked(id);
    if (context != nullptr && context->m_Status != eHttpStatus_Complete) {
        context->m_Status = eHttpStatus_InProgress;
        context->m_ResponseLength = clamp(received);
        context->m_ContentLength = clamp(contentLength);
    }
}

uint64_t HttpContext_ListChanges()
{
    HttpLock http;
    return s_listChanges;
}

void HttpContext_Drop(int32_t id)
{
    HttpContext_DropWhere([id](const HTTP_REQ_CONTEXT& context) { return context.m_ID == id; });
}

void HttpContext_DropWhere(const std::function<bool(const HTTP_REQ_CONTEXT&)>& drop)
{
    std::vector<HTTP_REQ_CONTEXT*> found;
    {
        HttpLock http;
        for (HTTP_REQ_CONTEXT** link = &g_pHttpHead; *link != nullptr;) {
            HTTP_REQ_CONTEXT* context = *link;
            if (!drop(*context)) {
                link = &context->m_pNext;
                continue;
            }
            *link = context->m_pNext;
            context->m_pNext = nullptr;
            Forget(context);
            found.push_back(context);
        }
    }
    for (HTTP_REQ_CONTEXT* context : found) {
        if (context->m_pCleanup != nullptr) context->m_pCleanup(context);
        delete context;
    }
}
