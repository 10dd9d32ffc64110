/*
 * Gathers buffer saves and loads as linked entries and hands them to a request context that does
 * the file work later. A save copies its bytes when it is asked for, while a load only notes its
 * destination buffer and looks it up again when processed. With no group open, a request is
 * submitted at once under the name "default"; between begin and end, entries wait in a pending
 * list that the end call submits as one context. From then on the context owns the entries, and
 * its completion callback reports one result for all of them.
 */
#include "value/async/buffer_async.h"

#include <cstring>
#include <string>

#include "value/abi/runtime_error.h"
#include "value/async/async_event_maps.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

AsyncGroupOptions g_AsyncGroupOptions = {nullptr, nullptr, false, 0, 0, 0, -1};

namespace {

AsyncSaveLoadEntry* s_saveList = nullptr;
AsyncSaveLoadEntry* s_loadList = nullptr;
// Non-null exactly while a group is open, which is what makes requests wait instead of being
// submitted.
char* s_groupName = nullptr;

void FreeEntries(AsyncSaveLoadEntry* entry)
{
    while (entry) {
        AsyncSaveLoadEntry* next = entry->next;
        MM_FREE(entry->filename);
        MM_FREE(entry->data);
        MM_FREE(entry);
        entry = next;
    }
}

// The cleared block leaves next, data and bufferSerial zero, so data stays null until a save
// attaches its copy.
AsyncSaveLoadEntry* NewEntry(const char* filename, int32_t size, int32_t offset)
{
    auto* entry = static_cast<AsyncSaveLoadEntry*>(MM_ALLOC_CLEAR(sizeof(AsyncSaveLoadEntry)));
    entry->filename = StrDupTagged(filename ? filename : "");
    entry->bufferIndex = -1;
    entry->size = size;
    entry->offset = offset;
    return entry;
}

// The first place that has the file wins. For group "default" and file "a.dat" the order is
// default/a.dat in the save area, then in the bundle, then plain a.dat in the save area. The
// bundle's a.dat is loaded without an existence check, so a file found nowhere shows up as that
// call's result. The caller frees the block.
uint8_t* ReadEntryFile(const char* group, const char* filename, int32_t* length)
{
    std::string inGroup = std::string(group) + "/" + filename;
    if (FileExistsInSaveArea(inGroup.c_str())) return LoadFileFromSaveArea(inGroup.c_str(), length);
    if (FileExistsInBundle(inGroup.c_str())) return LoadFileFromBundle(inGroup.c_str(), length);
    if (FileExistsInSaveArea(filename)) return LoadFileFromSaveArea(filename, length);
    return LoadFileFromBundle(filename, length);
}

// The old text is freed before the new one is copied, so text must not point into old.
char* ReplaceText(char* old, const char* text)
{
    MM_FREE(old);
    return StrDupTagged(text ? text : "");
}

}  // namespace

// Takes ownership of the entries but copies the group name, since Buffer_AsyncGroupEnd frees its
// own string right after submitting. The status starts at 1, and processing only ever lowers it to
// 0, so one failed entry marks the whole group as failed.
ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(AsyncSaveLoadEntry* entries, const char* groupName,
                                                         bool save)
    : HTTP_REQ_CONTEXT(nullptr, 0, AsyncSaveLoad_Complete, nullptr, nullptr, false), m_pEntries(entries),
      m_pGroupName(StrDupTagged(groupName ? groupName : "")), m_Save(save ? 1 : 0), m_SaveLoadStatus(1), m_Error(0)
{
    // Set in the body because the base constructor leaves the process callback null.
    // Buffer_AsyncFinishSaves also recognises these contexts by this pointer.
    m_pProcess = AsyncSaveLoad_Process;
}

ASYNC_SAVE_LOAD_REQ_CONTEXT::~ASYNC_SAVE_LOAD_REQ_CONTEXT()
{
    FreeEntries(m_pEntries);
    m_pEntries = nullptr;
    MM_FREE(m_pGroupName);
    m_pGroupName = nullptr;
}

void AsyncSaveLoad_Process(HTTP_REQ_CONTEXT* base)
{
    auto* context = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    // Makes a second call do nothing, so saves already written by Buffer_AsyncFinishSaves are not
    // written again.
    if (context->m_Status == eHttpStatus_Complete) return;
    for (AsyncSaveLoadEntry* entry = context->m_pEntries; entry; entry = entry->next) {
        if (context->m_Save) {
            std::string path = std::string(context->m_pGroupName) + "/" + entry->filename;
            // An empty save has no copy and still goes to the file call with size 0; null data
            // counts as a failure only when the size is above 0.
            const bool copied = entry->size <= 0 || entry->data != nullptr;
            if (!copied || !SaveFileToSaveArea(path.c_str(), entry->data, entry->size)) context->m_SaveLoadStatus = 0;
            continue;
        }
        // The buffer may have been deleted since the load was asked for, and
        // its index (and address) taken by a buffer made since.
        IBuffer* buffer = Buffer_Get(entry->bufferIndex);
        if (buffer == nullptr || buffer->m_Serial != entry->bufferSerial) {
            context->m_SaveLoadStatus = 0;
            continue;
        }
        int32_t length = 0;
        uint8_t* data = ReadEntryFile(context->m_pGroupName, entry->filename, &length);
        if (data == nullptr) {
            context->m_SaveLoadStatus = 0;
            continue;
        }
        IBuffer::CopyMemoryToBuffer(buffer, data, length, 0, entry->size, entry->offset, true, false, false);
        MM_FREE(data);
    }
    // Complete means the work was attempted, even if entries failed; the outcome is in
    // m_SaveLoadStatus.
    context->m_Status = eHttpStatus_Complete;
}

int AsyncSaveLoad_Complete(HTTP_REQ_CONTEXT* base, void* /*userData*/, int32_t* outMap)
{
    auto* context = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    // Held across all the calls so that no other thread using the mutex meets a half-filled map.
    // The calls lock it again themselves, which works because it is recursive.
    AsyncMap_Lock();
    int32_t map = AsyncMap_Create();
    // The same number that Buffer_AsyncGroupSubmit returned, so the game can match the event to
    // its request.
    AsyncMap_AddReal(map, "id", context->m_ID);
    AsyncMap_AddReal(map, "status", context->m_SaveLoadStatus);
    AsyncMap_AddReal(map, "error", context->m_Error);
    AsyncMap_Unlock();
    *outMap = map;
    return kAsyncSaveLoadEventSubtype;
}

int32_t Buffer_AsyncGroupSubmit(bool save, AsyncSaveLoadEntry* entries, const char* groupName)
{
    if (entries == s_saveList || entries == s_loadList) {
        // The pending list handed in is taken over; the other one goes too.
        if (entries != s_saveList) FreeEntries(s_saveList);
        if (entries != s_loadList) FreeEntries(s_loadList);
    }
    // Cleared before anything can fail, so the lists never point at entries that are freed below
    // or owned by the context.
    s_saveList = nullptr;
    s_loadList = nullptr;

    if (!save) {
        int32_t checked = 0;
        int32_t foundAt = -1;
        for (AsyncSaveLoadEntry* entry = entries; entry; entry = entry->next) {
            DebugConsole->Output("LOAD: checking file %s\n", entry->filename);
            ++checked;
            if (FileExistsInBundle(entry->filename)) {
                foundAt = checked - 1;
                break;
            }
        }
        DebugConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", checked, foundAt >= 0 ? 1 : 0);
        if (foundAt > 0) {
            // No context exists yet to own the entries, so they are released here.
            FreeEntries(entries);
            RuntimeError("Do not mix buffer loads from bundle and savedata in one group.");
            return -1;
        }
    }
    // The pointer need not be kept: the base constructor links the context into the request list.
    auto* context = new ASYNC_SAVE_LOAD_REQ_CONTEXT(entries, groupName, save);
    return context->m_ID;
}

int32_t Buffer_SaveAsync(int32_t index, const char* filename, int32_t offset, int32_t size)
{
    if (s_loadList != nullptr) RuntimeError("mixing async save and loads in the same group");
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        RuntimeError("Illegal Buffer Index %d", index);
        return -1;
    }
    // Only bytes inside the buffer are copied: the region is clamped as a
    // plain save clamps it.
    int32_t start, count;
    BufferClampRegion(buffer->m_Size, offset, size, &start, &count);
    AsyncSaveLoadEntry* entry = NewEntry(filename, count, start);
    if (count > 0) {
        // Without a copy the entry's save fails (the file is left alone).
        entry->data = static_cast<uint8_t*>(MM_ALLOC(static_cast<uint64_t>(count)));
        if (entry->data != nullptr) memcpy(entry->data, buffer->m_pData + start, static_cast<size_t>(count));
    }
    // New entries go in front, so saves of a and then b are processed as b, then a.
    entry->next = s_saveList;
    s_saveList = entry;
    // Inside a group, -1 means the entry is waiting, not that it failed; the id comes from
    // Buffer_AsyncGroupEnd.
    if (s_groupName != nullptr) return -1;
    return Buffer_AsyncGroupSubmit(true, s_saveList, "default");
}

int32_t Buffer_LoadAsync(int32_t index, const char* filename, int32_t offset, int32_t size)
{
    // Pending saves exist only while a group is open, since a save outside one is submitted at
    // once.
    if (s_saveList != nullptr) {
        RuntimeError("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        RuntimeError("Illegal Buffer Index %d", index);
        return -1;
    }
    // Size and offset are stored as given, unlike a save's clamped region, and are applied once
    // the file's length is known.
    AsyncSaveLoadEntry* entry = NewEntry(filename, size, offset);
    entry->bufferSerial = buffer->m_Serial;
    entry->bufferIndex = index;
    entry->next = s_loadList;
    s_loadList = entry;
    if (s_groupName != nullptr) return -1;
    return Buffer_AsyncGroupSubmit(false, s_loadList, "default");
}

void Buffer_AsyncGroupBegin(const char* name)
{
    if (s_groupName != nullptr) {
        RuntimeError("only one buffer group at a time");
        return;
    }
    if (name == nullptr) name = "";
    // The name becomes the folder part of every path built for the group, so a slash would add
    // levels to it. Null counts as an empty name, which passes this test.
    if (strpbrk(name, " \t\r\n\\/") != nullptr) {
        RuntimeError("Group name should not contain whitespace or slash characters.");
        return;
    }
    s_groupName = StrDupTagged(name);
}

int32_t Buffer_AsyncGroupEnd()
{
    if (s_groupName == nullptr) {
        RuntimeError("no matching buffer_group_begin");
        return -1;
    }
    int32_t result = -1;
    if (s_loadList != nullptr) {
        result = Buffer_AsyncGroupSubmit(false, s_loadList, s_groupName);
    } else if (s_saveList != nullptr) {
        result = Buffer_AsyncGroupSubmit(true, s_saveList, s_groupName);
    } else {
        // An empty group yields -1 but is still closed below, so another can begin.
        RuntimeError("no content in group to save");
    }
    // The account index lasts for one group; the other options keep their values.
    g_AsyncGroupOptions.accountIndex = -1;
    MM_FREE(s_groupName);
    s_groupName = nullptr;
    return result;
}

// Returns 1 for subtitle, slottitle and showdialog and 0 for everything else, so 0 does not tell
// an unknown option from a stored number. Names are matched case-sensitively.
int32_t Buffer_AsyncGroupOption(const char* option, RValue* value)
{
    if (option == nullptr) option = "";
    AsyncGroupOptions& o = g_AsyncGroupOptions;
    if (strcmp(option, "subtitle") == 0) {
        o.subtitle = ReplaceText(o.subtitle, ZRGetString(value, 0));
        return 1;
    }
    if (strcmp(option, "slottitle") == 0) {
        o.slotTitle = ReplaceText(o.slotTitle, ZRGetString(value, 0));
        return 1;
    }
    if (strcmp(option, "showdialog") == 0) {
        o.showDialog = ZRGetBool(value, 0);
        return 1;
    }
    if (strcmp(option, "temprloc") == 0) {
        const char* dir = ZRGetString(value, 0);
        // This goes to the save whitelist rather than the options, and ending the group does not
        // undo it.
        if (dir != nullptr) FileWhitelist_Add(&g_SaveWhitelist, dir, true);
        return 0;
    }
    if (strcmp(option, "savepadindex") == 0) {
        o.savePadIndex = ZRGetInt32(value, 0);
    } else if (strcmp(option, "saveslotsize") == 0) {
        o.saveSlotSize = ZRGetInt32(value, 0);
    } else if (strcmp(option, "vita_outofspace_msg") == 0) {
        o.outOfSpaceMessage = ZRGetInt32(value, 0);
    } else if (strcmp(option, "accountindex") == 0) {
        o.accountIndex = ZRGetInt32(value, 0);
    } else {
        DebugConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
    }
    return 0;
}

const char* Buffer_AsyncGroupName() { return s_groupName; }

void Buffer_AsyncFinishSaves()
{
    // Held for the whole walk, file writes included, because other threads may add contexts to the
    // list.
    HttpMutexLock();
    for (HTTP_REQ_CONTEXT* context = g_pHttpHead; context; context = context->m_pNext) {
        // This test also makes the cast below valid, as only save and load contexts carry this
        // callback.
        if (context->m_pProcess != AsyncSaveLoad_Process) continue;
        if (static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(context)->m_Save) AsyncSaveLoad_Process(context);
    }
    HttpMutexUnlock();
}

// Touches only entries not yet submitted; those already handed to a context are freed by its
// destructor.
void Buffer_AsyncReset()
{
    FreeEntries(s_saveList);
    FreeEntries(s_loadList);
    s_saveList = nullptr;
    s_loadList = nullptr;
    MM_FREE(s_groupName);
    s_groupName = nullptr;
}
