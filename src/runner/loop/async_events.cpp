// The asynchronous-event phase: completed request contexts become
// asynchronous Other events with their result map as async_load; requests in
// progress report their progress the same way.
#include <vector>

#include "builtins/platform/platform_state.h"
#include "builtins/platform/platform_stubs.h"
#include "value/async/async_event_maps.h"
#include "value/async/request_context.h"
#include "world/event/event.h"
#include "world/instance/instance.h"
#include "runner/loop/step.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"
#include "value/ds/ds_entry.h"

namespace {

constexpr int32_t kFirstAsyncSubtype = 60;
constexpr int32_t kHttpSubtype = 62;

// Every subtype above 59 that an event list can hold: a native extension may
// post any of them (the engine's own producers use 60 to 75).
bool Dispatched(int32_t subtype) { return subtype >= kFirstAsyncSubtype && subtype < EVENT_LIST_SUBTYPES; }

void ReportProgress(HTTP_REQ_CONTEXT* context) {
    g_AsyncLoadMapIndex = CreateDsMap(5, "id", static_cast<double>(context->m_ID), nullptr, "status", 1.0, nullptr,
                                      "url", 0.0, context->m_pURL != nullptr ? context->m_pURL : "", "contentLength",
                                      static_cast<double>(context->m_ContentLength), nullptr, "sizeDownloaded",
                                      static_cast<double>(context->m_ResponseLength), nullptr);
    DispatchAsyncEvent(kHttpSubtype);
    if (g_AsyncLoadMapIndex >= 0) AsyncMap_Destroy(g_AsyncLoadMapIndex);
    g_AsyncLoadMapIndex = -1;
}

// `link` points at the context (or is null: the context is looked for).
void Complete(HTTP_REQ_CONTEXT* context, HTTP_REQ_CONTEXT** link) {
    HttpContext_UnlinkAt(link, context);
    g_AsyncLoadMapIndex = -1;
    if (context->m_pComplete != nullptr) {
        int32_t map = -1;
        const int subtype = context->m_pComplete(context, context->m_pUserData, &map);
        g_AsyncLoadMapIndex = map;
        if (subtype >= kFirstAsyncSubtype) DispatchAsyncEvent(subtype);
        if (g_AsyncLoadMapIndex >= 0) AsyncMap_Destroy(g_AsyncLoadMapIndex);
    }
    g_AsyncLoadMapIndex = -1;
    if (context->m_pCleanup != nullptr) context->m_pCleanup(context);
    delete context;
}

}  // namespace

void DispatchAsyncEvent(int32_t subtype) {
    if (!Dispatched(subtype)) return;
    const int64_t pass = g_DispatchPass++;
    const EventDispatchList& list = g_EventLists[EVENT_OTHER][subtype];
    for (int32_t k = 0; k < list.count; ++k) {
        CObject* object = Object_Get(list.objects[k]);
        if (object == nullptr) continue;
        SLinkedListNode* node = object->m_instances.m_pFirst;
        while (node != nullptr) {
            SLinkedListNode* next = node->m_pNext;
            CInstance* instance = node->m_pItem;
            if (instance != nullptr && !instance->i_marked && !instance->i_deactivated &&
                instance->i_creationpass <= pass) {
                PerformAsyncEvent(instance, instance, instance->i_objindex, EVENT_OTHER, subtype);
            }
            node = next;
        }
    }
}

void HandleAsync() {
    PushQueue_Process();
    // The HTTP client's news since the last step reaches the contexts first.
    if (g_HttpShellLinks.deliver != nullptr) g_HttpShellLinks.deliver();
    HttpMutexLock();
    AsyncMap_Lock();
    // The walk starts again from the head after an event linked or unlinked
    // other contexts (otherwise it goes on from the next
    // one: a thousand answers in one step would walk the list a thousand
    // times); a context met again in the same walk is neither processed nor
    // reported twice, so a request in progress reports its progress once per
    // step (each context keeps the mark of the last walk that met it). The
    // walk holds the link to the context it is at, so that a completed one
    // leaves the list without a search from the head.
    static uint64_t s_walks = 0;
    const uint64_t walk = ++s_walks;
    HTTP_REQ_CONTEXT** link = &g_pHttpHead;
    while (HTTP_REQ_CONTEXT* context = *link) {
        if (!context->m_Active) {
            link = &context->m_pNext;
            continue;
        }
        const bool seen = context->m_WalkMark == walk;
        context->m_WalkMark = walk;
        // The link is the previous context's (or the head): only the
        // context's own work could have moved things around it.
        bool linkHolds = true;
        if (!seen && context->m_pProcess != nullptr) {
            const uint64_t changes = HttpContext_ListChanges();
            context->m_pProcess(context);
            linkHolds = HttpContext_ListChanges() == changes;
        }
        if (context->m_Status == eHttpStatus_Complete) {
            const uint64_t changes = HttpContext_ListChanges();
            Complete(context, linkHolds ? link : nullptr);
            // After only its own unlink the link points at the next context.
            if (!linkHolds || HttpContext_ListChanges() != changes + 1) link = &g_pHttpHead;
            continue;
        }
        if (!seen && context->m_Status == eHttpStatus_InProgress && context->m_pComplete != nullptr) {
            const uint64_t changes = HttpContext_ListChanges();
            ReportProgress(context);
            // Its event may have ended requests, this one among them.
            if (HttpContext_ListChanges() != changes) {
                link = &g_pHttpHead;
                continue;
            }
        }
        link = &context->m_pNext;
    }
    AsyncMap_Unlock();
    HttpMutexUnlock();
    PlatformFunctions_RunQueuedScripts();
}
