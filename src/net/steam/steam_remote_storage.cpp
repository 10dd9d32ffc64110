// Cloud files (write, read, share, publish to the workshop) over the
// remote-storage interface, and the screenshot key taken over through the
// screenshots interface. Shares and publishes report only on the console.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "net/steam/steam_core.h"
#include "net/steam/steam_modules.h"

namespace {

// Moves files between the game and Steam Cloud, publishes them to the workshop and passes on
// screenshot requests. Writes and reads finish inside the call; shares and publishes answer later
// through call results. A publish has two stages over the shared s_publish: SteamCloud_Publish
// starts a ShareHandler for the file and one for a preview, and the last to report calls
// PublishSharesDone, which makes the publish call and arms RemoteStorageCallbacks with it. Until
// that answer arrives or a step fails, inProgress blocks a second publish.
class RemoteStorageCallbacks;

// State of the single publish that may run at a time. The texts are copies, because the publish
// call is made only after the shares have reported, when the pointers given to SteamCloud_Publish
// may be gone.
struct PublishState {
    RemoteStorageCallbacks* callbacks = nullptr;
    bool inProgress = false;
    int32_t sharesPending = 0;
    // Read only once no share is left to report, so one failure does not cut off the other
    // handler.
    bool shareFailed = false;
    std::string file, preview, title, description;
};
PublishState s_publish;

class RemoteStorageCallbacks {
public:
    RemoteStorageCallbacks() : m_publish(this, &RemoteStorageCallbacks::OnPublished) {}
    void Arm(SteamAPICall call) { m_publish.Set(call); }

private:
    void OnPublished(RemoteStoragePublishFileResult_t* r, bool ioFailure) {
        if (r->m_eResult == k_EResultOK && !ioFailure) {
            DebugConsole->Output("workshop publish success\n");
        } else {
            DebugConsole->Output("Error publishing to workshop - error code %d\n", static_cast<int>(r->m_eResult));
        }
        // Cleared on success and failure alike, or each later SteamCloud_Publish would be refused
        // as already in progress.
        s_publish.inProgress = false;
    }
    CCallResult<RemoteStorageCallbacks, RemoteStoragePublishFileResult_t> m_publish;
};

// Second stage, entered when no share is left to report. A way out that leaves no call waiting
// clears inProgress here; otherwise OnPublished does it.
void PublishSharesDone() {
    if (s_publish.shareFailed) {
        s_publish.inProgress = false;
        return;
    }
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    if (storage == nullptr || s_publish.callbacks == nullptr) {
        s_publish.inProgress = false;
        return;
    }
    // An empty preview text stands for no preview, and the null is the tag list: the item goes out
    // without tags.
    const SteamAPICall call = storage->PublishWorkshopFile(
        s_publish.file.c_str(), s_publish.preview.c_str(), Steam_AppId(), s_publish.title.c_str(),
        s_publish.description.c_str(), k_ERemoteStoragePublishedFileVisibilityPublic, nullptr,
        k_EWorkshopFileTypeCommunity);
    s_publish.callbacks->Arm(call);
    // A publish the library gave no call for never hears back: it ends now.
    if (call == 0) s_publish.inProgress = false;
}

// Receives the answer to one FileShare call. It must be created with new, since it deletes itself
// in Arm or OnResult.
class ShareHandler {
public:
    explicit ShareHandler(bool forPublish)
        : m_publish(forPublish), m_result(this, &ShareHandler::OnResult) {}
    // False when the call gave no handle (the handler is gone then).
    bool Arm(SteamAPICall call) {
        if (m_result.Set(call)) return true;
        delete this;
        return false;
    }

private:
    void OnResult(RemoteStorageFileShareResult_t* r, bool ioFailure) {
        bool failed = false;
        if (ioFailure) {
            DebugConsole->Output(m_publish ? "File share failed: IO Failure\n" : "File share failed : IO Failure\n");
            failed = true;
        } else if (r->m_eResult == k_EResultOK) {
            DebugConsole->Output("File share success\n");
        } else {
            DebugConsole->Output("File share failed with error: %d\n", static_cast<int>(r->m_eResult));
            failed = true;
        }
        if (m_publish) {
            if (failed) s_publish.shareFailed = true;
            // With a preview the count goes 2, 1, 0, so only the second report starts the next
            // stage.
            if (--s_publish.sharesPending <= 0) PublishSharesDone();
        }
        delete this;
    }

    bool m_publish;
    CCallResult<ShareHandler, RemoteStorageFileShareResult_t> m_result;
};

// Keeps a request as a flag until SteamScreenshot_TakeRequest polls it; several requests between
// two polls count as one.
class ScreenshotCallbacks {
public:
    ScreenshotCallbacks() : m_request(this, &ScreenshotCallbacks::OnRequested) {}
    bool requested = false;

private:
    void OnRequested(ScreenshotRequested_t*) { requested = true; }
    CCallback<ScreenshotCallbacks, ScreenshotRequested_t> m_request;
};
ScreenshotCallbacks* s_screenshots = nullptr;

// A local file: found in the save area, else in the bundle; the resolved
// path, or empty.
std::string ResolveLocal(const char* name) {
    char path[4096];
    if (name == nullptr) return "";
    // The save area is asked first, so a saved file hides a bundled one of the same name.
    if (FileExistsInSaveArea(name)) {
        ResolveSavePath(path, name, sizeof(path));
        return path;
    }
    if (FileExistsInBundle(name)) {
        ResolveBundlePath(path, name, sizeof(path));
        return path;
    }
    return "";
}

}  // namespace

void Steam_RemoteStorage_Init() {
    s_publish.callbacks = new RemoteStorageCallbacks();
    s_publish.inProgress = false;
}

void Steam_RemoteStorage_Shutdown() {
    delete s_publish.callbacks;
    // Clears the deleted pointer as well, which PublishSharesDone checks before it arms the call.
    s_publish = PublishState{};
}

void Steam_Screenshots_Init() {
    s_screenshots = new ScreenshotCallbacks();
    // With the hook on, Steam leaves taking the picture to the game and sends
    // ScreenshotRequested_t instead. The receiver is created first, so it is in place when
    // requests begin.
    if (ISteamScreenshots* screenshots = SteamScreenshots()) screenshots->HookScreenshots(true);
}

void Steam_Screenshots_Shutdown() {
    delete s_screenshots;
    s_screenshots = nullptr;
}

// Returns 1 once the file is written, and 0 without the interface, for a null name, a negative
// size or a failed write. The result of setting the sync platforms does not change the answer.
int32_t SteamCloud_Write(const char* name, const void* data, int32_t size) {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    if (storage == nullptr || name == nullptr || size < 0) return 0;
    storage->FileForget(name);
    if (!storage->FileWrite(name, data, size)) return 0;
    storage->SetSyncPlatforms(name, k_ERemoteStoragePlatformAll);
    return 1;
}

int32_t SteamCloud_WriteFile(const char* name, const char* localFile) {
    const std::string path = ResolveLocal(localFile);
    if (path.empty()) {
        DebugConsole->Output("Failed to find local file %s\n", localFile != nullptr ? localFile : "");
        return 0;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return 0;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // A negative size means ftell failed; the upper bound keeps the size within the 32-bit count
    // SteamCloud_Write takes.
    if (size < 0 || size > INT32_MAX - 1) {
        std::fclose(f);
        return 0;
    }
    auto* data = static_cast<char*>(MM_ALLOC(static_cast<uint64_t>(size) + 1));
    const size_t got = std::fread(data, 1, static_cast<size_t>(size), f);
    data[got] = '\0';
    std::fclose(f);
    // Passes the bytes really read, without the closing zero: a 10-byte file takes an 11-byte
    // buffer and writes 10.
    const int32_t result = SteamCloud_Write(name, data, static_cast<int32_t>(got));
    MM_FREE(data);
    return result;
}

// Gives the whole file as zero-terminated text from MM_ALLOC, which the caller owns and releases
// with MM_FREE. A missing file, an empty one and a short read all give null.
char* SteamCloud_Read(const char* name) {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    if (storage == nullptr || name == nullptr) return nullptr;
    if (!storage->FileExists(name)) {
        DebugConsole->Output("File read failed: file does not exist\n");
        return nullptr;
    }
    const int32_t size = storage->GetFileSize(name);
    if (size <= 0 || size == INT32_MAX) return nullptr;
    auto* text = static_cast<char*>(MM_ALLOC(static_cast<uint64_t>(size) + 1));
    if (storage->FileRead(name, text, size) != size) {
        MM_FREE(text);
        return nullptr;
    }
    text[size] = '\0';
    return text;
}

// A result of 1 says the share was requested, not that it succeeded; the outcome appears on the
// console from ShareHandler::OnResult.
int32_t SteamCloud_Share(const char* name) {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    if (!Steam_LoggedOn()) {
        DebugConsole->Output("File share failed: must be logged on\n");
        return 0;
    }
    if (storage == nullptr || !storage->FileExists(name)) {
        DebugConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name);
        return 0;
    }
    DebugConsole->Output("Uploading %s to cloud...\n", name);
    (new ShareHandler(false))->Arm(storage->FileShare(name));
    return 1;
}

// The checks all come before s_publish is changed, so a refused request does not disturb a publish
// that is already running.
int32_t SteamCloud_Publish(const char* file, const char* preview, const char* title, const char* description) {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    if (s_publish.inProgress) {
        DebugConsole->Output("Workshop publish already in progress...\n");
        return 0;
    }
    if (storage == nullptr || !storage->FileExists(file)) {
        DebugConsole->Output("Write file \"%s\" to remote storage first\n", file);
        return 0;
    }
    const bool withPreview = preview != nullptr && preview[0] != '\0';
    if (withPreview && !storage->FileExists(preview)) {
        DebugConsole->Output("Write file \"%s\" to remote storage first\n", preview);
        return 0;
    }
    if (!Steam_LoggedOn()) {
        DebugConsole->Output("Workshop publish error - user must be logged on\n");
        return 0;
    }
    DebugConsole->Output("workshop publish - uploading to cloud...\n");
    s_publish.inProgress = true;
    s_publish.shareFailed = false;
    s_publish.file = file;
    s_publish.preview = withPreview ? preview : "";
    s_publish.title = title != nullptr ? title : "";
    s_publish.description = description != nullptr ? description : "";
    // Set in full before the first share starts, so one answer cannot bring the count to 0 while
    // the other share is outstanding.
    s_publish.sharesPending = withPreview ? 2 : 1;
    // A share the library gave no call for never reports: it counts as failed,
    // so the publish ends instead of waiting for ever.
    int32_t unanswered = 0;
    if (!(new ShareHandler(true))->Arm(storage->FileShare(file))) ++unanswered;
    if (withPreview && !(new ShareHandler(true))->Arm(storage->FileShare(preview))) ++unanswered;
    if (unanswered > 0) {
        // With one of two shares unanswered the count drops from 2 to 1, and the other handler
        // later brings it to 0, where shareFailed stops the publish. With none answered it is 0
        // now and the publish ends here.
        s_publish.shareFailed = true;
        s_publish.sharesPending -= unanswered;
        if (s_publish.sharesPending <= 0) PublishSharesDone();
    }
    return s_publish.inProgress ? 1 : 0;
}

bool SteamCloud_PublishInProgress() { return s_publish.inProgress; }

// Taking a request clears it, so each one is reported as 1 just once.
int32_t SteamScreenshot_TakeRequest() {
    if (s_screenshots == nullptr || !s_screenshots->requested) return 0;
    s_screenshots->requested = false;
    return 1;
}

// Returns the library's screenshot handle as a double, which holds a 32-bit value exactly, or -1
// when the file or the interface is missing.
double SteamScreenshot_Send(const char* localFile, int32_t width, int32_t height) {
    const std::string path = ResolveLocal(localFile);
    ISteamScreenshots* screenshots = SteamScreenshots();
    if (path.empty() || screenshots == nullptr) {
        DebugConsole->Output("steam_send_screenshot: failed to find file %s\n", localFile != nullptr ? localFile : "");
        return -1;
    }
    return screenshots->AddScreenshotToLibrary(path.c_str(), nullptr, width, height);
}
