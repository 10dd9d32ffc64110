// http_get, http_post_string, http_get_file and http_request: each checks the
// URL's scheme, makes a request context and returns its id at once; the
// answer comes later as the asynchronous HTTP event (62) with a ds_map of
// the result, built by the completion steps below.
//
// A request that failed in transport (the client reports the HTTP status 0)
// comes out with "status" -1 and "http_status" 0, its text ("unknown error"
// or what the server sent) as "result": never as a success.
#include <cstring>
#include <string>

#include "value/abi/builtin_result.h"
#include "builtins/file/file_functions.h"
#include "builtins/file/file_internal.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "value/async/async_event_maps.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/async/request_context.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

constexpr int kHttpEvent = 62;

// What a buffer response remembers: the buffer by index, looked up again
// when the answer arrives (the game may have deleted it meanwhile), and its
// serial, so that a buffer made later in the same slot is left alone.
struct BufferTarget {
    int32_t buffer;
    uint64_t serial;
};

bool Failed(const HTTP_REQ_CONTEXT* c) { return c->m_HttpStatus == 0; }

// The response bytes as a text, cut at the first zero byte and never read
// past the received length.
std::string ResponseText(const HTTP_REQ_CONTEXT* c) {
    if (c->m_pResponse == nullptr || c->m_ResponseLength <= 0) return std::string();
    const auto* data = reinterpret_cast<const char*>(c->m_pResponse);
    return std::string(data, strnlen(data, static_cast<size_t>(c->m_ResponseLength)));
}

// The keys every HTTP result carries; "result" and "status" are the step's.
int32_t NewResultMap(HTTP_REQ_CONTEXT* c) {
    AsyncMap_Lock();
    const int32_t map = AsyncMap_Create();
    AsyncMap_AddReal(map, "id", c->m_ID);
    AsyncMap_AddString(map, "url", c->m_pURL != nullptr ? c->m_pURL : "");
    AsyncMap_AddReal(map, "http_status", c->m_HttpStatus);
    AsyncMap_AddReal(map, "response_headers", c->m_HeadersMap);
    AsyncMap_Unlock();
    return map;
}

int Finish(int32_t map, const char* result, double resultNumber, bool resultIsText, double status, int32_t* out) {
    AsyncMap_Lock();
    if (resultIsText) {
        AsyncMap_AddString(map, "result", result);
    } else {
        AsyncMap_AddReal(map, "result", resultNumber);
    }
    AsyncMap_AddReal(map, "status", status);
    AsyncMap_Unlock();
    *out = map;
    return kHttpEvent;
}

int CompleteText(HTTP_REQ_CONTEXT* c, void*, int32_t* out) {
    const int32_t map = NewResultMap(c);
    const bool got = !Failed(c) && c->m_ResponseLength > 0;
    // A response block that ends in a zero byte past its length (as the
    // client delivers it) is the text itself: a large body is not copied
    // once more on its way into the map.
    const bool terminated = c->m_pResponse != nullptr && c->m_ResponseLength >= 0 &&
                            c->m_ResponseCapacity > c->m_ResponseLength && c->m_pResponse[c->m_ResponseLength] == 0;
    if (terminated) return Finish(map, reinterpret_cast<const char*>(c->m_pResponse), 0, true, got ? 0 : -1, out);
    const std::string text = ResponseText(c);
    return Finish(map, text.c_str(), 0, true, got ? 0 : -1, out);
}

int CompleteFile(HTTP_REQ_CONTEXT* c, void* data, int32_t* out) {
    const int32_t map = NewResultMap(c);
    const char* path = static_cast<const char*>(data);
    bool written = false;
    if (!Failed(c) && path != nullptr) {
        written = _WriteFile(path, c->m_pResponse != nullptr ? c->m_pResponse : reinterpret_cast<const uint8_t*>(""),
                             c->m_ResponseLength);
    }
    return Finish(map, path != nullptr ? path : "", 0, true, written ? 0 : -1, out);
}

void CleanupFile(HTTP_REQ_CONTEXT* c) {
    MM_FREE(c->m_pUserData);
    c->m_pUserData = nullptr;
}

int CompleteBuffer(HTTP_REQ_CONTEXT* c, void* data, int32_t* out) {
    const int32_t map = NewResultMap(c);
    const auto* target = static_cast<const BufferTarget*>(data);
    IBuffer* buffer = target != nullptr ? Buffer_Get(target->buffer) : nullptr;
    if (buffer != nullptr && buffer->m_Serial != target->serial) buffer = nullptr;
    const int32_t length = c->m_ResponseLength > 0 && c->m_pResponse != nullptr ? c->m_ResponseLength : 0;
    double position = buffer != nullptr ? buffer->m_Position : 0;
    bool written = false;
    if (buffer != nullptr && !Failed(c) && length > 0) {
        const int32_t at = buffer->m_Position;
        IBuffer::CopyMemoryToBuffer(buffer, c->m_pResponse, length, 0, length, at, true, false, false);
        if (buffer->m_Size >= at && buffer->m_Size - at >= length) {
            buffer->m_Position = at + length;
            written = true;
        }
        position = buffer->m_Position;
    }
    AsyncMap_Lock();
    AsyncMap_AddReal(map, "contentLength", written ? length : 0);
    AsyncMap_AddReal(map, "sizeDownloaded", written ? length : 0);
    AsyncMap_Unlock();
    return Finish(map, nullptr, position, false, written ? 0 : -1, out);
}

void CleanupBuffer(HTTP_REQ_CONTEXT* c) {
    MM_FREE(c->m_pUserData);
    c->m_pUserData = nullptr;
}

bool UrlAccepted(const char* url) {
    return url != nullptr && (strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0);
}

const char* Arg(RValue* args, int i) {
    const char* text = ZRGetString(args, i);
    return text != nullptr ? text : "";
}

bool HasLineBreak(const char* text) { return strpbrk(text, "\r\n") != nullptr; }

// "key: value\r\n" for every entry of the header map whose key and value
// are strings; an entry that would break a line (CR or LF in it) is dropped,
// so the map cannot add headers of its own making.
std::string HeaderText(int32_t mapIndex) {
    std::string text;
    DsMutexLockScoped lock;
    CDS_Map* map = DsMapGet(mapIndex);
    if (map == nullptr) return text;
    for (RValue* key = map->FindFirst(); key != nullptr; key = map->FindNext(key)) {
        const MapEntry* entry = map->Find(key);
        if (entry == nullptr || RValue_Kind(entry->key) != KIND_STRING || RValue_Kind(entry->value) != KIND_STRING)
            continue;
        const char* k = RValue_StringText(entry->key);
        const char* v = RValue_StringText(entry->value);
        if (k == nullptr || v == nullptr || HasLineBreak(k) || HasLineBreak(v)) continue;
        text += k;
        text += ": ";
        text += v;
        text += "\r\n";
    }
    return text;
}

}  // namespace

void F_HttpGet(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* url = Arg(args, 0);
    Result_SetNumber(result, -1);
    if (!UrlAccepted(url)) return;
    Result_SetNumber(result, HttpGet(url, CompleteText, nullptr, nullptr));
}

void F_HttpPostString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string url = Arg(args, 0);
    const std::string text = Arg(args, 1);
    Result_SetNumber(result, -1);
    if (!UrlAccepted(url.c_str())) return;
    Result_SetNumber(result, HttpPost(url.c_str(), text.c_str(), CompleteText, nullptr, nullptr));
}

void F_HttpGetFile(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string url = Arg(args, 0);
    const std::string name = Arg(args, 1);
    Result_SetNumber(result, -1);
    if (!UrlAccepted(url.c_str())) return;
    char resolved[kPathAreaSize];
    ResolveSavePath(resolved, name.c_str(), sizeof resolved);
    // A name the save-area rules refuse has nowhere to go.
    if (resolved[0] == '\0') return;
    CreateDirectoryForFile(resolved);
    Result_SetNumber(result, HttpGet(url.c_str(), CompleteFile, CleanupFile, FileCopyText(resolved)));
}

void F_HttpRequest(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string url = Arg(args, 0);
    const std::string method = Arg(args, 1);
    const int32_t headerMap = argc > 2 ? ZRGetInt32(args, 2) : -1;
    std::string body;
    bool hasBody = false;
    int32_t bufferIndex = -1;
    if (argc > 3 && RValue_Kind(args[3]) == KIND_STRING && Arg(args, 3)[0] != '\0') {
        body = Arg(args, 3);
        hasBody = true;
    } else if (argc > 3) {
        bufferIndex = ZRGetInt32(args, 3);
    }
    Result_SetNumber(result, -1);
    const std::string headers = HeaderText(headerMap);
    if (!UrlAccepted(url.c_str())) return;

    HttpCompleteFn complete = CompleteText;
    HttpCleanupFn cleanup = nullptr;
    void* user = nullptr;
    if (!hasBody) {
        IBuffer* buffer = Buffer_Get(bufferIndex);
        if (buffer != nullptr && buffer->m_Position != 0) {
            // A buffer with data: its bytes up to the first zero, as text.
            const auto* bytes = reinterpret_cast<const char*>(buffer->m_pData);
            const size_t size = buffer->m_Size > 0 && bytes != nullptr ? static_cast<size_t>(buffer->m_Size) : 0;
            body.assign(bytes != nullptr ? bytes : "", strnlen(bytes != nullptr ? bytes : "", size));
            hasBody = true;
        } else if (buffer != nullptr) {
            // An empty buffer receives the response.
            auto* target = static_cast<BufferTarget*>(MM_ALLOC(sizeof(BufferTarget)));
            target->buffer = bufferIndex;
            target->serial = buffer->m_Serial;
            complete = CompleteBuffer;
            cleanup = CleanupBuffer;
            user = target;
        }
        // A number naming no buffer: a request without a body.
    }
    Result_SetNumber(result, HttpRequest(url.c_str(), method.c_str(), headers.empty() ? nullptr : headers.c_str(),
                                         hasBody ? body.c_str() : nullptr, complete, cleanup, user));
}
