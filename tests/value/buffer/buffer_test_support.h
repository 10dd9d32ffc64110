// Shared pieces of the buffer and request-context tests: reading the ds_maps
// of asynchronous events, a walk of the
// request list that does what the asynchronous-event phase does, and calls of
// built-ins through the registry.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "value/abi/function_registry.h"
#include "value/async/async_event_maps.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/async/request_context.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "value/value_test_support.h"

// The contents of a ds_map as key -> text (reals printed with %g); empty
// when there is no such map.
inline std::map<std::string, std::string> MapContents(int32_t index)
{
    std::map<std::string, std::string> out;
    DsMutexLockScoped lock;
    CDS_Map* map = DsMapGet(index);
    if (map == nullptr) return out;
    for (CHashNode* node = map->m_pTable->First(); node; node = map->m_pTable->Next(node)) {
        const MapEntry* e = CHash<MapEntry>::ValueOf(node);
        std::string key = RValue_Kind(e->key) == KIND_STRING ? TextOf(e->key) : "?";
        char text[64];
        if (RValue_Kind(e->value) == KIND_STRING) {
            out[key] = TextOf(e->value);
        } else {
            snprintf(text, sizeof text, "%g", e->value.val);
            out[key] = text;
        }
    }
    return out;
}

inline bool MapExists(int32_t index) { return DsMapGet(index) != nullptr; }

// One delivered asynchronous event: its subtype and a copy of its map.
struct DeliveredEvent {
    int subtype;
    std::map<std::string, std::string> map;
};

// What the asynchronous-event phase does with the list: process callbacks,
// then complete contexts are unlinked, completed, dispatched (subtype above
// 59), their maps destroyed, cleaned up and deleted.
inline std::vector<DeliveredEvent> RunAsyncPhase()
{
    std::vector<DeliveredEvent> events;
    HttpMutexLock();
    AsyncMap_Lock();
    HTTP_REQ_CONTEXT* context = g_pHttpHead;
    while (context) {
        HTTP_REQ_CONTEXT* next = context->m_pNext;
        if (context->m_Active) {
            if (context->m_pProcess) context->m_pProcess(context);
            if (context->m_Status == eHttpStatus_Complete) {
                HttpContext_Unlink(context);
                int32_t map = -1;
                int subtype = context->m_pComplete ? context->m_pComplete(context, context->m_pUserData, &map) : 0;
                if (subtype > 59) events.push_back({subtype, MapContents(map)});
                if (map >= 0) AsyncMap_Destroy(map);
                if (context->m_pCleanup) context->m_pCleanup(context);
                delete context;
                next = g_pHttpHead;
            }
        }
        context = next;
    }
    AsyncMap_Unlock();
    HttpMutexUnlock();
    return events;
}

// Unlinks and deletes every context left in the list.
inline void ClearRequestList()
{
    while (HTTP_REQ_CONTEXT* context = g_pHttpHead) {
        HttpContext_Unlink(context);
        if (context->m_pCleanup) context->m_pCleanup(context);
        delete context;
    }
}

// Registers the buffer built-ins unless they are (again after a test that
// freed the function table).
inline void EnsureBufferFunctions()
{
    int id;
    if (!Function_Find("buffer_create", &id)) InitBufferFunctions();
}

// Calls a registered built-in by name; the result starts undefined, as for a
// call from compiled code.
inline RValue CallBuiltin(const char* name, std::vector<RValue> args)
{
    EnsureBufferFunctions();
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    RValue result = MakeKind(KIND_UNDEFINED);
    if (id < 0) return result;
    const char* registered = nullptr;
    BuiltinRoutine routine = nullptr;
    int argc = 0;
    uint8_t flag = 0;
    Function_GetInfo(id, &registered, &routine, &argc, &flag);
    // The name points into the function table: it must not outlive the call
    // (a later test may free the table).
    const char* const previous = CurrentBuiltinName;
    CurrentBuiltinName = registered;
    routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    CurrentBuiltinName = previous;
    for (RValue& a : args) Release(a);
    return result;
}

inline double RealOf(const RValue& v) { return v.val; }

// Creates a buffer through the table.
inline int32_t NewBuffer(int32_t size, int32_t type, int32_t alignment)
{
    return Buffer_Create(size, type, alignment);
}

// The buffer's first n bytes as a string of bytes.
inline std::string BytesOf(IBuffer* b, int32_t offset, int32_t n)
{
    return std::string(reinterpret_cast<const char*>(b->m_pData + offset), static_cast<size_t>(n));
}

// Empties the buffer table between tests.
class BufferTableTest : public ::testing::Test {
protected:
    void TearDown() override { Buffer_DeleteAll(); }
};
