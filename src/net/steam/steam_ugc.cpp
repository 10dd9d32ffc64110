// Workshop items over the UGC interface: creating and updating items,
// queries, subscriptions, install and download state, downloads of shared
// content. Long calls answer with a request id and report through a Steam
// event carrying the same id; installed items' folders join the save-side
// whitelist so the game may read them.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "net/steam/steam_core.h"
#include "net/steam/steam_modules.h"
#include "platform/paths.h"
#include "value/async/request_context.h"
#include "value/ds/ds_entry.h"
#include "value/ds/ds_native.h"

namespace {

// Connects the game's workshop calls to Steam's UGC interface. A long call packs its arguments in
// CallArgs and goes through Start, which takes a request id, creates a RequestHandler and issues
// the call; when the record arrives, the handler's post function fills an event map, posts it, and
// the handler deletes itself. Changes that answer no request arrive through CUGCCallbacks, which
// lives from Steam_UGC_Init to Steam_UGC_Shutdown. Setters and state queries answer at once, the
// latter by filling a map or list the game supplies. Folders of installed items reach
// g_SaveWhitelist through WhitelistFolder, at init, on an install callback or when install info is
// asked for.
int32_t Bit(uint32_t state, uint32_t bit) { return (state & bit) != 0 ? 1 : 0; }

// Adds a folder (a legacy item's directory) to the save-side whitelist once.
void WhitelistFolder(const char* folder, uint32_t state) {
    if (folder == nullptr || folder[0] == '\0') return;
    std::string path = folder;
    // For a legacy item the install path names a file rather than a folder, so the directory
    // holding it is what must be listed.
    if ((state & k_EItemStateLegacyItem) != 0) {
        char* directory = GetFileDirectory(folder);
        path = directory != nullptr ? directory : "";
        MM_FREE(directory);
    }
    // The containment test makes repeated calls harmless: an item met at init and asked for again
    // later with SteamUGC_GetItemInstallInfo is not added twice.
    if (path.empty() || FileWhitelist_ContainsDirectory(g_SaveWhitelist, path.c_str())) return;
    DebugConsole->Output("Adding Workshop Item to whitelist: %s\n", path.c_str());
    FileWhitelist_Add(&g_SaveWhitelist, path.c_str(), true);
}

// A text field of a record, up to its last byte even when the library left
// it unterminated.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    // The search stops one byte short of the array, so a 129-byte title gives at most 128
    // characters and the read never leaves the field.
    return std::string(field, strnlen(field, N - 1));
}

// Copies one item record into a map. File ids, owner ids and content handles go in as 64-bit
// integers, because a real holds whole numbers exactly only up to 2^53; the 32-bit fields fit a
// real without loss. The cast to signed keeps the bits, so a handle with all bits set, meaning
// none, reads as -1 in the game.
void AddDetails(int32_t map, const SteamUGCDetails_t& d) {
    NativeDsMapAddInt64(map, "published_file_id", static_cast<int64_t>(d.m_nPublishedFileId));
    NativeDsMapAddReal(map, "result", d.m_eResult);
    NativeDsMapAddReal(map, "file_type", d.m_eFileType);
    NativeDsMapAddReal(map, "creator_app_id", d.m_nCreatorAppID);
    NativeDsMapAddReal(map, "consumer_app_id", d.m_nConsumerAppID);
    NativeDsMapAddString(map, "title", FieldText(d.m_rgchTitle).c_str());
    NativeDsMapAddString(map, "description", FieldText(d.m_rgchDescription).c_str());
    NativeDsMapAddInt64(map, "steam_id_owner", static_cast<int64_t>(d.m_ulSteamIDOwner));
    NativeDsMapAddReal(map, "time_created", d.m_rtimeCreated);
    NativeDsMapAddReal(map, "time_updated", d.m_rtimeUpdated);
    NativeDsMapAddReal(map, "time_added_to_user_list", d.m_rtimeAddedToUserList);
    NativeDsMapAddReal(map, "visibility", d.m_eVisibility);
    NativeDsMapAddReal(map, "banned", d.m_bBanned ? 1 : 0);
    NativeDsMapAddReal(map, "accepted_for_use", d.m_bAcceptedForUse ? 1 : 0);
    NativeDsMapAddReal(map, "tags_truncated", d.m_bTagsTruncated ? 1 : 0);
    NativeDsMapAddString(map, "tags", FieldText(d.m_rgchTags).c_str());
    NativeDsMapAddInt64(map, "handle_file", static_cast<int64_t>(d.m_hFile));
    NativeDsMapAddInt64(map, "handle_preview_file", static_cast<int64_t>(d.m_hPreviewFile));
    NativeDsMapAddString(map, "filename", FieldText(d.m_pchFileName).c_str());
    NativeDsMapAddReal(map, "file_size", d.m_nFileSize);
    NativeDsMapAddReal(map, "preview_file_size", d.m_nPreviewFileSize);
    NativeDsMapAddString(map, "url", FieldText(d.m_rgchURL).c_str());
    NativeDsMapAddReal(map, "votes_up", d.m_unVotesUp);
    NativeDsMapAddReal(map, "votes_down", d.m_unVotesDown);
    NativeDsMapAddReal(map, "score", d.m_flScore);
    NativeDsMapAddReal(map, "num_children", d.m_unNumChildren);
    // The account id is the low 32 bits of the owner id: 0x0110000100000005 gives 5.
    NativeDsMapAddReal(map, "account_id_owner", CSteamID(d.m_ulSteamIDOwner).GetAccountID());
}

// One asynchronous request: its id, its call result, its event.
template <typename Record>
class RequestHandler {
public:
    using Post = void (*)(RequestHandler* self, Record* record, bool ioFailure);
    // Stores the id and the function that will turn the record into an event, and binds the call
    // result to OnResult. The handler must be created with new, because it ends its own life in
    // Arm or OnResult.
    RequestHandler(int32_t id, Post post) : m_id(id), m_post(post), m_result(this, &RequestHandler::OnResult) {}
    // When the call result does not accept the call, no answer can come, so the handler is deleted
    // here and no event is posted. The caller must not touch the handler after Arm.
    void Arm(SteamAPICall call) {
        if (!m_result.Set(call)) delete this;
    }
    int32_t m_id;
    // A copy of the name the game gave, kept because the caller's text may be gone when the answer
    // arrives. Only downloads fill it.
    std::string m_destination;

private:
    // Runs once for the request. The post function may use the handler only until it returns,
    // since the delete follows directly.
    void OnResult(Record* record, bool ioFailure) {
        m_post(this, record, ioFailure);
        delete this;
    }
    // A plain function pointer, so the lambdas given to it cannot capture anything; what they need
    // must come from the record or from the handler's own members.
    Post m_post;
    CCallResult<RequestHandler, Record> m_result;
};

// Issues one long call and returns its request id, the same number the event later carries under
// "id". The issue function runs before Start returns, so arg may point to the caller's stack. The
// record type must be the one the library sends for that call, as it decides which call result is
// awaited. The id is returned even when the call is not accepted, and then no event follows it.
template <typename Record>
int32_t Start(SteamAPICall (*issue)(void* arg), void* arg, typename RequestHandler<Record>::Post post,
              const char* destination = nullptr) {
    const int32_t id = AsyncRequest_TakeId();
    auto* handler = new RequestHandler<Record>(id, post);
    // Has to be set before Arm, which may delete the handler.
    if (destination != nullptr) handler->m_destination = destination;
    handler->Arm(issue(arg));
    return id;
}

// Begins the event for a finished request. The caller adds its own fields and must hand the map to
// SteamEvent_Post.
int32_t NewEvent(const char* type, int32_t id) {
    const int32_t map = SteamEvent_NewMap(type);
    NativeDsMapAddReal(map, "id", id);
    return map;
}

// Listens for subscriptions, unsubscriptions and installs, including those made outside the game,
// for instance in the Steam client. The three members register their methods on construction, so
// the object must exist for as long as events are wanted. Each method drops records whose app id
// is not this game's.
class CUGCCallbacks {
public:
    CUGCCallbacks()
        : m_subscribed(this, &CUGCCallbacks::OnSubscribed),
          m_unsubscribed(this, &CUGCCallbacks::OnUnsubscribed),
          m_installed(this, &CUGCCallbacks::OnInstalled) {}

private:
    // These events carry no "id" field, since they answer no request; the game tells the item by
    // its published file id.
    static void Post(const char* type, uint64_t file) {
        const int32_t map = SteamEvent_NewMap(type);
        NativeDsMapAddInt64(map, "published_file_id", static_cast<int64_t>(file));
        SteamEvent_Post(map);
    }
    void OnSubscribed(RemoteStoragePublishedFileSubscribed_t* r) {
        if (r->m_nAppID != Steam_AppId()) return;
        DebugConsole->Output("Steam UGC - an item was subscribed (%ld)\n", static_cast<long>(r->m_nPublishedFileId));
        Post("ugc_item_subscribed", r->m_nPublishedFileId);
    }
    void OnUnsubscribed(RemoteStoragePublishedFileUnsubscribed_t* r) {
        if (r->m_nAppID != Steam_AppId()) return;
        DebugConsole->Output("Steam UGC - an item was unsubscribed (%ld)\n", static_cast<long>(r->m_nPublishedFileId));
        Post("ugc_item_unsubscribed", r->m_nPublishedFileId);
    }
    void OnInstalled(ItemInstalled_t* r) {
        if (r->m_unAppID != Steam_AppId()) return;
        DebugConsole->Output("SteamUGC - an item was installed (%x)\n", static_cast<unsigned>(r->m_nPublishedFileId));
        // The folder is whitelisted before the event is posted, so the game can read the item as
        // soon as it handles the event.
        Steam_AddWorkshopFolder(r->m_nPublishedFileId);
        Post("ugc_item_installed", r->m_nPublishedFileId);
    }

    CCallback<CUGCCallbacks, RemoteStoragePublishedFileSubscribed_t> m_subscribed;
    CCallback<CUGCCallbacks, RemoteStoragePublishedFileUnsubscribed_t> m_unsubscribed;
    CCallback<CUGCCallbacks, ItemInstalled_t> m_installed;
};
CUGCCallbacks* s_callbacks = nullptr;

// False for a null or empty path, for a path that does not exist and for one that names something
// other than a directory. Links are followed, so a link to a directory counts as one.
bool IsDirectory(const char* path) {
    struct stat st{};
    return path != nullptr && path[0] != '\0' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Arguments for an issue function, which is a plain function pointer and can capture nothing. Two
// numbers and a text cover the calls made here; unused members are 0 or null. The text is
// borrowed, which is enough because the call is issued before Start returns.
struct CallArgs {
    uint64_t a;
    uint64_t b;
    const char* text;
};

}  // namespace

// Registers the callbacks first, then whitelists the folders of items already subscribed, so
// content installed in an earlier run is readable without waiting for an install callback. Without
// the interface the callbacks stay registered but no folder is added.
void Steam_UGC_Init() {
    s_callbacks = new CUGCCallbacks();
    if (Steam_LoggedOn()) {
        DebugConsole->Output("Logged in steam user id %ld\n",
                             static_cast<long>(SteamUser()->GetSteamID().ConvertToUint64()));
    }
    ISteamUGC* ugc = SteamUGC();
    if (ugc == nullptr) {
        DebugConsole->Output("SteamUGC is NULL, stopping init\n");
        return;
    }
    const uint32_t n = ugc->GetNumSubscribedItems();
    DebugConsole->Output("Found %d subscribed items\n", static_cast<int>(n));
    if (n == 0) return;
    std::vector<SteamPublishedFileId> ids(n);
    const uint32_t got = ugc->GetSubscribedItems(ids.data(), n);
    // Bounded by both numbers: the library may fill in fewer ids than it counted, and the vector
    // holds only n.
    for (uint32_t i = 0; i < got && i < n; ++i) Steam_AddWorkshopFolder(ids[i]);
}

void Steam_UGC_Shutdown() {
    delete s_callbacks;
    s_callbacks = nullptr;
}

// Whitelists the folder of one item. An item that is not installed has no install info, so the
// call ends without a change; the install callback brings it back here later.
void Steam_AddWorkshopFolder(uint64_t file) {
    ISteamUGC* ugc = SteamUGC();
    if (ugc == nullptr) return;
    const uint32_t state = ugc->GetItemState(file);
    uint64_t size = 0;
    uint32_t time = 0;
    char folder[1024] = {};
    if (!ugc->GetItemInstallInfo(file, &size, folder, sizeof(folder), &time)) return;
    // Makes sure the text ends inside the buffer before it is used as a string.
    folder[sizeof(folder) - 1] = '\0';
    WhitelistFolder(folder, state);
}

int32_t SteamUGC_CreateItem(uint32_t consumerApp, int32_t fileType) {
    // The file type is widened to 64 bits here and narrowed again in the issue function, which
    // gives back the same value, a negative one included.
    CallArgs args{consumerApp, static_cast<uint64_t>(fileType), nullptr};
    return Start<CreateItemResult_t>(
        [](void* p) {
            auto* a = static_cast<CallArgs*>(p);
            return SteamUGC()->CreateItem(static_cast<SteamAppId>(a->a),
                                          static_cast<EWorkshopFileType>(static_cast<int32_t>(a->b)));
        },
        &args,
        [](RequestHandler<CreateItemResult_t>* self, CreateItemResult_t* r, bool ioFailure) {
            const int32_t map = NewEvent("ugc_create_item", self->m_id);
            // A result of 0 marks an answer lost to an I/O failure. It cannot be taken for
            // success, which is 1.
            NativeDsMapAddReal(map, "result", ioFailure ? 0 : r->m_eResult);
            NativeDsMapAddReal(map, "legal_agreement_required", r->m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0);
            NativeDsMapAddInt64(map, "published_file_id", static_cast<int64_t>(r->m_nPublishedFileId));
            SteamEvent_Post(map);
        });
}

// Sends the changes gathered under an update handle, with a change note. Content and preview
// therefore have to be set on the same handle before this call. The note is only borrowed for the
// time of the call.
int32_t SteamUGC_SubmitItemUpdate(uint64_t update, const char* note) {
    CallArgs args{update, 0, note};
    return Start<SubmitItemUpdateResult_t>(
        [](void* p) {
            auto* a = static_cast<CallArgs*>(p);
            return SteamUGC()->SubmitItemUpdate(a->a, a->text);
        },
        &args,
        [](RequestHandler<SubmitItemUpdateResult_t>* self, SubmitItemUpdateResult_t* r, bool ioFailure) {
            const int32_t map = NewEvent("ugc_update_item", self->m_id);
            NativeDsMapAddReal(map, "result", ioFailure ? 0 : r->m_eResult);
            NativeDsMapAddReal(map, "legal_agreement_required", r->m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0);
            SteamEvent_Post(map);
        });
}

// Subscribing and unsubscribing are answered by different records, ids 1313 and 1315, so each
// needs its own Start instance and posts its own event type.
int32_t SteamUGC_Subscribe(uint64_t file, bool subscribe) {
    CallArgs args{file, 0, nullptr};
    if (subscribe) {
        return Start<RemoteStorageSubscribePublishedFileResult_t>(
            [](void* p) { return SteamUGC()->SubscribeItem(static_cast<CallArgs*>(p)->a); }, &args,
            [](RequestHandler<RemoteStorageSubscribePublishedFileResult_t>* self,
               RemoteStorageSubscribePublishedFileResult_t* r, bool ioFailure) {
                const int32_t map = NewEvent("ugc_subscribe_item", self->m_id);
                NativeDsMapAddReal(map, "result", ioFailure ? 0 : r->m_eResult);
                NativeDsMapAddInt64(map, "published_file_id", static_cast<int64_t>(r->m_nPublishedFileId));
                SteamEvent_Post(map);
            });
    }
    return Start<RemoteStorageUnsubscribePublishedFileResult_t>(
        [](void* p) { return SteamUGC()->UnsubscribeItem(static_cast<CallArgs*>(p)->a); }, &args,
        [](RequestHandler<RemoteStorageUnsubscribePublishedFileResult_t>* self,
           RemoteStorageUnsubscribePublishedFileResult_t* r, bool ioFailure) {
            const int32_t map = NewEvent("ugc_unsubscribe_item", self->m_id);
            NativeDsMapAddReal(map, "result", ioFailure ? 0 : r->m_eResult);
            NativeDsMapAddInt64(map, "published_file_id", static_cast<int64_t>(r->m_nPublishedFileId));
            SteamEvent_Post(map);
        });
}

// Asks for the details of one item; maxAge says how old, in seconds, a cached answer may be.
int32_t SteamUGC_RequestDetails(uint64_t file, uint32_t maxAge) {
    CallArgs args{file, maxAge, nullptr};
    return Start<SteamUGCRequestUGCDetailsResult_t>(
        [](void* p) {
            auto* a = static_cast<CallArgs*>(p);
            return SteamUGC()->RequestUGCDetails(a->a, static_cast<uint32_t>(a->b));
        },
        &args,
        [](RequestHandler<SteamUGCRequestUGCDetailsResult_t>* self, SteamUGCRequestUGCDetailsResult_t* r,
           bool ioFailure) {
            const int32_t map = NewEvent("ugc_item_details", self->m_id);
            const int32_t result = ioFailure ? 0 : r->m_details.m_eResult;
            NativeDsMapAddReal(map, "result", result);
            NativeDsMapAddReal(map, "cached_data", r->m_bCachedData ? 1 : 0);
            // The item fields are added only on success; otherwise the event holds just the id,
            // the result and the cached flag.
            if (result == k_EResultOK) AddDetails(map, r->m_details);
            SteamEvent_Post(map);
        });
}

// Sends a prepared query and posts its results as a list of maps in one event. The query handle is
// used up by this: it is released once the answer has been read.
int32_t SteamUGC_SendQuery(uint64_t query) {
    CallArgs args{query, 0, nullptr};
    return Start<SteamUGCQueryCompleted_t>(
        [](void* p) { return SteamUGC()->SendQueryUGCRequest(static_cast<CallArgs*>(p)->a); }, &args,
        [](RequestHandler<SteamUGCQueryCompleted_t>* self, SteamUGCQueryCompleted_t* r, bool ioFailure) {
            const int32_t map = NewEvent("ugc_query", self->m_id);
            const int32_t result = ioFailure ? 0 : r->m_eResult;
            NativeDsMapAddReal(map, "result", result);
            NativeDsMapAddReal(map, "num_results", r->m_unNumResultsReturned);
            NativeDsMapAddReal(map, "total_matching", r->m_unTotalMatchingResults);
            NativeDsMapAddInt64(map, "ugc_query_handle", static_cast<int64_t>(r->m_handle));
            NativeDsMapAddReal(map, "cached_data", r->m_bCachedData ? 1 : 0);
            ISteamUGC* ugc = SteamUGC();
            // "results_list" is present only for a successful query with at least one result, so
            // the game has to check for the key before using it.
            if (result == k_EResultOK && r->m_unNumResultsReturned > 0 && ugc != nullptr) {
                const int32_t list = NativeDsListCreate();
                NativeDsMapAddList(map, "results_list", list);
                for (uint32_t i = 0; i < r->m_unNumResultsReturned; ++i) {
                    // With its 8000-byte description the record takes 9764 bytes, so it is kept on
                    // the heap and not on the callback's stack. A cleared one is used for each
                    // result, so nothing carries over from the item before.
                    auto* details = static_cast<SteamUGCDetails_t*>(MM_ALLOC_CLEAR(sizeof(SteamUGCDetails_t)));
                    // An item the library cannot give is left out, so the list may be shorter than
                    // "num_results".
                    if (ugc->GetQueryUGCResult(r->m_handle, i, details)) {
                        const int32_t item = NativeDsMapCreate();
                        AddDetails(item, *details);
                        NativeDsListAddMap(list, item);
                    }
                    MM_FREE(details);
                }
            }
            // Must come after the loop, because the results are read through this handle. It runs
            // for failed queries too, which would otherwise keep their memory in the library. When
            // the event goes out, "ugc_query_handle" can only tell which query it was.
            if (ugc != nullptr) ugc->ReleaseQueryUGCRequest(r->m_handle);
            SteamEvent_Post(map);
        });
}

// Downloads shared content into a file in the save area and reports through a "ugc_download"
// event.
int32_t SteamUGC_Download(uint64_t content, const char* destination) {
    // The target is always inside the save area: the name is joined to it as
    // the save-area rules would place it.
    char target[2048];
    ResolveSavePath(target, destination != nullptr ? destination : "", sizeof(target));
    // Points at the local buffer, which is still alive when the issue function reads it inside
    // Start.
    CallArgs args{content, 0, target};
    return Start<RemoteStorageDownloadUGCResult_t>(
        [](void* p) {
            auto* a = static_cast<CallArgs*>(p);
            ISteamRemoteStorage* storage = SteamRemoteStorage();
            // Without the storage interface or with an empty target no call is made; the 0 makes
            // Arm drop the handler, and no event follows.
            return storage != nullptr && a->text[0] != '\0' ? storage->UGCDownloadToLocation(a->a, a->text, 0)
                                                            : SteamAPICall{0};
        },
        &args,
        [](RequestHandler<RemoteStorageDownloadUGCResult_t>* self, RemoteStorageDownloadUGCResult_t* r,
           bool ioFailure) {
            const int32_t map = NewEvent("ugc_download", self->m_id);
            NativeDsMapAddReal(map, "result", ioFailure ? 0 : r->m_eResult);
            NativeDsMapAddString(map, "original_filename", FieldText(r->m_pchFileName).c_str());
            // The name as the game passed it, not the resolved path, so the game can compare it
            // with its own.
            NativeDsMapAddString(map, "dest_filename", self->m_destination.c_str());
            NativeDsMapAddInt64(map, "ugc_handle", static_cast<int64_t>(r->m_hFile));
            SteamEvent_Post(map);
        },
        destination != nullptr ? destination : "");
}

// Sets the folder an update will upload. A directory in the save area wins over one of the same
// name in the bundle. Returns 1 when the library takes the path; the upload itself begins with
// SteamUGC_SubmitItemUpdate.
int32_t SteamUGC_SetItemContent(uint64_t update, const char* directory) {
    char resolved[4096] = {};
    ResolveSavePath(resolved, directory != nullptr ? directory : "", sizeof(resolved));
    if (!IsDirectory(resolved)) {
        // Reuses the same buffer, so after this line it holds the bundle path and the second check
        // tests that one.
        ResolveBundlePath(resolved, directory != nullptr ? directory : "", sizeof(resolved));
        if (!IsDirectory(resolved)) {
            DebugConsole->Output("ERROR:failed to find content directory %s\n", directory != nullptr ? directory : "");
            return 0;
        }
    }
    DebugConsole->Output("Found content directory: %s\n", resolved);
    const bool result = SteamUGC()->SetItemContent(update, resolved);
    DebugConsole->Output("SetItemContent result=%d\n", result ? 1 : 0);
    return result ? 1 : 0;
}

// Picks the preview image as SteamUGC_SetItemContent picks its folder, save area before bundle,
// but looks for a file. A null name or a file found in neither place gives 0 before the library is
// called.
int32_t SteamUGC_SetItemPreview(uint64_t update, const char* file) {
    char resolved[4096] = {};
    if (file != nullptr && FileExistsInSaveArea(file)) {
        ResolveSavePath(resolved, file, sizeof(resolved));
    } else if (file != nullptr && FileExistsInBundle(file)) {
        ResolveBundlePath(resolved, file, sizeof(resolved));
    } else {
        DebugConsole->Output("ERROR:failed to find preview file %s\n", file != nullptr ? file : "");
        return 0;
    }
    DebugConsole->Output("found preview file: %s\n", resolved);
    const bool result = SteamUGC()->SetItemPreview(update, resolved);
    DebugConsole->Output("SetItemPreview result=%d\n", result ? 1 : 0);
    return result ? 1 : 0;
}

// Status 3 gives "UploadingContent", while -1 or 6 gives "unknown". The bound 6 is the number of
// names, so a name added to the table needs the bound raised too.
const char* SteamUGC_StatusName(int32_t status) {
    static const char* const kNames[] = {"Invalid", "PreparingConfig", "PreparingContent", "UploadingContent",
                                         "UploadingPreviewFile", "CommittingChanges"};
    return status >= 0 && status < 6 ? kNames[status] : "unknown";
}

// Fills the map with the state of a running update and returns 1 whatever that state is; the game
// has to read "status_code" to learn more.
int32_t SteamUGC_GetItemUpdateProgress(uint64_t update, int32_t map) {
    uint64_t processed = 0, total = 0;
    const int32_t status = SteamUGC()->GetItemUpdateProgress(update, &processed, &total);
    // A map index that names no map is left alone.
    if (map >= 0 && DsMapFromIndex(map) != nullptr) {
        // Emptied first, so no key from an earlier use of the map remains beside the new ones.
        NativeDsMapClear(map);
        NativeDsMapAddReal(map, "status_code", status);
        NativeDsMapAddString(map, "status_string", SteamUGC_StatusName(status));
        // Sizes go in as reals, exact up to 2^53 bytes.
        NativeDsMapAddReal(map, "bytes_processed", static_cast<double>(processed));
        NativeDsMapAddReal(map, "bytes_total", static_cast<double>(total));
    }
    return 1;
}

// Replaces the list's contents with the ids of the subscribed items and returns how many were
// added. A negative list index gives 0; with no subscriptions the list is still emptied.
int32_t SteamUGC_GetSubscribedItems(int32_t list) {
    ISteamUGC* ugc = SteamUGC();
    const uint32_t n = ugc->GetNumSubscribedItems();
    if (list < 0) return 0;
    NativeDsListClear(list);
    if (n == 0) return 0;
    std::vector<SteamPublishedFileId> ids(n);
    const uint32_t got = ugc->GetSubscribedItems(ids.data(), n);
    // The smaller of the two counts: if 5 were announced and 3 delivered, 3 are added, and the
    // zeros left in the vector are not taken for ids.
    const uint32_t count = got < n ? got : n;
    for (uint32_t i = 0; i < count; ++i) NativeDsListAddInt64(list, static_cast<int64_t>(ids[i]));
    return static_cast<int32_t>(count);
}

// Gives size, legacy flag and folder of an installed item. For one that is not installed it
// returns 0 and leaves a valid map empty.
int32_t SteamUGC_GetItemInstallInfo(uint64_t file, int32_t map) {
    ISteamUGC* ugc = SteamUGC();
    const uint32_t state = ugc->GetItemState(file);
    uint64_t size = 0;
    uint32_t time = 0;
    char folder[512] = {};
    const bool ok = ugc->GetItemInstallInfo(file, &size, folder, sizeof(folder), &time);
    folder[sizeof(folder) - 1] = '\0';
    if (map >= 0 && DsMapFromIndex(map) != nullptr) {
        NativeDsMapClear(map);
        if (ok) {
            NativeDsMapAddReal(map, "size_on_disk", static_cast<double>(size));
            NativeDsMapAddReal(map, "legacy_item", Bit(state, k_EItemStateLegacyItem));
            NativeDsMapAddString(map, "folder", folder);
        }
    }
    // Done whether or not the map index was valid, so asking about an installed item is enough to
    // make its folder readable.
    if (ok) WhitelistFolder(folder, state);
    return ok ? 1 : 0;
}

// Reports download progress together with the item's state bits, each turned into 0 or 1. The
// fields depend on the library having download info: without it a valid map ends up empty and the
// result is 0, even if state bits are set.
int32_t SteamUGC_GetItemUpdateInfo(uint64_t file, int32_t map) {
    ISteamUGC* ugc = SteamUGC();
    uint64_t downloaded = 0, total = 0;
    const bool ok = ugc->GetItemDownloadInfo(file, &downloaded, &total);
    const uint32_t state = ugc->GetItemState(file);
    if (map >= 0 && DsMapFromIndex(map) != nullptr) {
        NativeDsMapClear(map);
        if (ok) {
            NativeDsMapAddReal(map, "needs_update", Bit(state, k_EItemStateNeedsUpdate));
            NativeDsMapAddReal(map, "is_downloading", Bit(state, k_EItemStateDownloading));
            NativeDsMapAddReal(map, "bytes_downloaded", static_cast<double>(downloaded));
            NativeDsMapAddReal(map, "bytes_total", static_cast<double>(total));
            NativeDsMapAddReal(map, "is_legacy", Bit(state, k_EItemStateLegacyItem));
            NativeDsMapAddReal(map, "is_download_pending", Bit(state, k_EItemStateDownloadPending));
            NativeDsMapAddReal(map, "is_installed", Bit(state, k_EItemStateInstalled));
        }
    }
    return ok ? 1 : 0;
}
