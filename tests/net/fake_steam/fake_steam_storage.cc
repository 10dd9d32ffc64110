// The stand-in's remote-storage (cloud files) and screenshots interfaces.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "fake_steam_internal.h"

namespace standin {

namespace {

// Answers the cloud-file and screenshot slots from the control block, where files are a map from
// name to bytes that a test can fill or inspect. Reading, writing and the queries finish at once.
// Sharing, publishing and downloading queue a record with Later and return its call handle, so
// their outcome arrives through SteamAPI_RunCallbacks. The two functions at the end build each
// interface on first use and put these functions in their slots.
uint64_t g_nextContent = 60000;

bool FileWrite(void*, const char* name, const void* data, int32_t size) {
    // A negative size would turn into a huge one in the cast below. Size 0 is accepted and leaves
    // an empty file that exists.
    if (size < 0) return false;
    g_control.files[Name(name)] = std::string(static_cast<const char*>(data), static_cast<size_t>(size));
    return true;
}
int32_t FileRead(void*, const char* name, void* data, int32_t size) {
    auto it = g_control.files.find(Name(name));
    if (it == g_control.files.end() || size < 0) return 0;
    // Copies no more than either side holds: a 10-byte file read with size 4 gives 4 bytes, with
    // size 100 gives 10. A missing file gives 0, the same as an empty one.
    const int32_t n = std::min(size, static_cast<int32_t>(it->second.size()));
    std::memcpy(data, it->second.data(), static_cast<size_t>(n));
    return n;
}
bool FileForget(void*, const char* name) {
    // The file stays in the map; only the log shows that it was forgotten.
    Log("FileForget " + Name(name));
    return true;
}
bool FileDelete(void*, const char* name) { return g_control.files.erase(Name(name)) != 0; }
uint64_t FileShare(void*, const char* name) {
    Log("FileShare " + Name(name));
    // Handle 0 means no call was made, so nothing is queued and no result will come.
    if (g_control.shareGivesNoHandle) return 0;
    auto it = g_control.shareResults.find(Name(name));
    const int32_t result = it != g_control.shareResults.end() ? it->second : 1;
    // The fields are packed: result at 0, the 64-bit handle straight after it at 4, the name at
    // 12, and 12 + 260 = 272. A failing result still carries a handle.
    return Later(kFileShared,
                 Record(272).Put<int32_t>(0, result).Put<uint64_t>(4, g_nextContent++).Text(12, 260, Name(name)));
}
bool SetSyncPlatforms(void*, const char* name, int32_t platforms) {
    char line[128];
    // The platforms are logged as eight hex digits, so -1 reads ffffffff. A long name is cut to
    // fit the 128 bytes.
    std::snprintf(line, sizeof(line), "SetSyncPlatforms %s %08x", Name(name).c_str(), static_cast<uint32_t>(platforms));
    Log(line);
    return true;
}
bool FileExists(void*, const char* name) { return g_control.files.count(Name(name)) != 0; }
bool FilePersisted(void*, const char* name) { return g_control.files.count(Name(name)) != 0; }
int32_t GetFileSize(void*, const char* name) {
    auto it = g_control.files.find(Name(name));
    return it != g_control.files.end() ? static_cast<int32_t>(it->second.size()) : 0;
}
// Exactly one 32-bit word into each output.
bool GetQuota(void*, void* total, void* available) {
    // Both numbers are written even when the call then answers false.
    PutAt<int32_t>(total, 0, g_control.quotaTotal);
    PutAt<int32_t>(available, 0, g_control.quotaFree);
    return g_control.quotaOk;
}
bool IsCloudEnabledForAccount(void*) { return true; }
// Differs from the account's answer, so a runner that swaps slots 21 and 22 gets a visibly wrong
// value.
bool IsCloudEnabledForApp(void*) { return false; }
uint64_t PublishWorkshopFile(void*, const char* file, const char* preview, uint32_t app, const char* title,
                             const char* description, int32_t visibility, const void* tags, int32_t fileType) {
    Log("PublishWorkshopFile " + Name(file) + " " + Name(preview) + " " + std::to_string(app) + " " + Name(title) +
        " " + Name(description) + " " + std::to_string(visibility) + " " + std::to_string(fileType));
    // The count follows the pointer in the tag list, at offset 8 on a 64-bit build. Thus -1 (no
    // list) stays distinct from 0 (an empty list).
    g_control.lastPublishTagCount = tags != nullptr ? GetAt<int32_t>(tags, sizeof(void*)) : -1;
    // The id comes from the same counter as CreateItem, so the two never give out the same one,
    // but no workshop item is made for it.
    return Later(kFilePublished, Record(16)
                                     .Put<int32_t>(0, g_control.publishResult)
                                     .Put<uint64_t>(4, g_control.nextItem++)
                                     .Put<uint8_t>(12, 0));
}
uint64_t UGCDownloadToLocation(void*, uint64_t content, const char* path, uint32_t priority) {
    Log("UGCDownloadToLocation " + std::to_string(content) + " " + Name(path) + " " + std::to_string(priority));
    char original[64];
    std::snprintf(original, sizeof(original), "original_%llu.bin", static_cast<unsigned long long>(content));
    // Nothing is written to the path; only the record tells of a download. The name field ends at
    // 20 + 260 = 280, where the owner's 8 bytes complete the 288.
    return Later(kDownloadResult, Record(288)
                                      .Put<int32_t>(0, 1)
                                      .Put<uint64_t>(4, content)
                                      .Put<uint32_t>(12, g_control.appId)
                                      .Put<int32_t>(16, 4096)
                                      .Text(20, 260, original)
                                      .Put<uint64_t>(280, g_control.steamId));
}

uint32_t AddScreenshotToLibrary(void*, const char* file, const char* thumbnail, int32_t width, int32_t height) {
    Log("AddScreenshotToLibrary " + Name(file) + " " + Name(thumbnail) + " " + std::to_string(width) + " " +
        std::to_string(height));
    return g_control.nextScreenshot++;
}
// Read by SteamAPI_RunCallbacks, which reports key presses only while this is set.
void HookScreenshots(void*, bool hook) { g_control.screenshotsHooked = hook; }

}  // namespace

Interface& RemoteStorageInterface() {
    // The count covers the highest slot in use, 54. Slots not set below keep their traps.
    static Interface storage("STEAMREMOTESTORAGE_INTERFACE_VERSION013", typeid(ISteamRemoteStorage), 55);
    static bool filled = false;
    if (!filled) {
        filled = true;
        storage.Set(0, "FileWrite", &FileWrite);
        storage.Set(1, "FileRead", &FileRead);
        storage.Set(5, "FileForget", &FileForget);
        storage.Set(6, "FileDelete", &FileDelete);
        storage.Set(7, "FileShare", &FileShare);
        storage.Set(8, "SetSyncPlatforms", &SetSyncPlatforms);
        storage.Set(13, "FileExists", &FileExists);
        storage.Set(14, "FilePersisted", &FilePersisted);
        storage.Set(15, "GetFileSize", &GetFileSize);
        storage.Set(20, "GetQuota", &GetQuota);
        storage.Set(21, "IsCloudEnabledForAccount", &IsCloudEnabledForAccount);
        storage.Set(22, "IsCloudEnabledForApp", &IsCloudEnabledForApp);
        storage.Set(30, "PublishWorkshopFile", &PublishWorkshopFile);
        storage.Set(54, "UGCDownloadToLocation", &UGCDownloadToLocation);
    }
    return storage;
}

Interface& ScreenshotsInterface() {
    static Interface screenshots("STEAMSCREENSHOTS_INTERFACE_VERSION002", typeid(ISteamScreenshots), 7);
    static bool filled = false;
    if (!filled) {
        filled = true;
        screenshots.Set(1, "AddScreenshotToLibrary", &AddScreenshotToLibrary);
        screenshots.Set(3, "HookScreenshots", &HookScreenshots);
    }
    return screenshots;
}

}  // namespace standin
