// Asynchronous buffer saves and loads: entries gather in a pending list (or a
// named group) and are submitted as one request context whose process
// callback does all the file work on the main thread during the
// asynchronous-event phase, then reports event subtype 72.
#pragma once
#include <cstdint>

#include "value/async/request_context.h"

class IBuffer;

struct AsyncSaveLoadEntry {
    AsyncSaveLoadEntry* next;
    uint64_t bufferSerial;  // loads: the destination's serial, checked again when the load runs
    int32_t bufferIndex;    // loads: the destination's index
    char* filename;
    uint8_t* data;          // saves: a copy of the bytes
    int32_t size;
    int32_t offset;
};

class ASYNC_SAVE_LOAD_REQ_CONTEXT : public HTTP_REQ_CONTEXT {
public:
    ASYNC_SAVE_LOAD_REQ_CONTEXT(AsyncSaveLoadEntry* entries, const char* groupName, bool save);
    ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override;

    AsyncSaveLoadEntry* m_pEntries;
    char* m_pGroupName;
    uint8_t m_Save;
    int32_t m_SaveLoadStatus;  // 1 success, 0 failure
    int32_t m_Error;           // always 0
};

constexpr int kAsyncSaveLoadEventSubtype = 72;

void AsyncSaveLoad_Process(HTTP_REQ_CONTEXT* context);
int AsyncSaveLoad_Complete(HTTP_REQ_CONTEXT* context, void* userData, int32_t* outMap);

// Takes the entries (both pending lists are emptied) and returns the new
// context's id, or -1 for a load group mixing bundle and save-area files.
int32_t Buffer_AsyncGroupSubmit(bool save, AsyncSaveLoadEntry* entries, const char* groupName);

// The built-ins' halves; each returns the request id or -1 (option: 1 or 0).
int32_t Buffer_SaveAsync(int32_t index, const char* filename, int32_t offset, int32_t size);
int32_t Buffer_LoadAsync(int32_t index, const char* filename, int32_t offset, int32_t size);
void Buffer_AsyncGroupBegin(const char* name);
int32_t Buffer_AsyncGroupEnd();
struct RValue;
int32_t Buffer_AsyncGroupOption(const char* option, RValue* value);

// The group options kept for other platforms.
struct AsyncGroupOptions {
    char* subtitle;
    char* slotTitle;
    bool showDialog;
    int32_t savePadIndex;
    int32_t saveSlotSize;
    int32_t outOfSpaceMessage;
    int32_t accountIndex;
};
extern AsyncGroupOptions g_AsyncGroupOptions;
// The open group's name, or null.
const char* Buffer_AsyncGroupName();
// Drops the pending lists and the open group (game end, tests).
void Buffer_AsyncReset();
// Game end: the submitted saves that the asynchronous phase has not carried
// out yet write their files now (their bytes were copied when asked for),
// so that a save made just before the game ends is kept. Each is then
// complete and is not written again; loads are left as they are.
void Buffer_AsyncFinishSaves();
