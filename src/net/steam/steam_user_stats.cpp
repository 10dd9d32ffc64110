// Statistics, achievements and leaderboards over the user-stats interface.
// Changes are stored by a deferred call at most once per step; leaderboards
// are looked up by name once, and uploads and downloads for a board whose
// handle has not arrived wait in a queue until its find result arrives.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base64.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "net/steam/steam_core.h"
#include "net/steam/steam_modules.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/async/request_context.h"
#include "value/ds/ds_native.h"

namespace {

// Runs Steam stats, achievements and leaderboards for a game and turns leaderboard answers into
// event maps. Uploads report through SteamEvent_Post, while downloads fill the response block of
// an HTTP_REQ_CONTEXT that DownloadComplete later converts. Each asynchronous call belongs to a
// heap-allocated handler that deletes itself once its final result is handled; board rows, waiting
// requests and the stats flags live in s_stats. Steam_UserStats_Init has to run first, since the
// setters return 0 until OnReceived sets statsReady. Steam_UserStats_Process must then be called
// repeatedly, because the setters only mark changes for it to store.
constexpr int32_t kBoardNameSize = 128;
constexpr int32_t kMaxEntries = 100;
// Counted in 32-bit words, so 64 details take the same 256 bytes as kDetailBytes; change the two
// together.
constexpr int32_t kMaxDetails = 64;
constexpr int32_t kDetailBytes = 256;

// A row exists from the moment a find is started, so the presence of a row does not mean the
// handle is usable; only found says that.
struct LeaderboardInfo {
    SteamLeaderboard handle;
    char name[kBoardNameSize];
    bool found;
    // Stops SteamStats_CreateLeaderboard from issuing a second create call while the first is
    // still unanswered.
    bool createRequested;
};

// One struct serves both directions: uploads use score, postId and details, downloads use start,
// end and context. The queue owns the request and deletes it after sending or dropping it.
struct LeaderboardRequest {
    char name[kBoardNameSize];
    bool upload;
    // Holds the upload method for an upload and the data request type for a download, so it has to
    // be read together with upload.
    int32_t kind;
    int32_t score;
    int32_t start, end;
    // Not owned: deleting the request leaves the context alone, and DropQueue must complete it so
    // that its download is still reported.
    HTTP_REQ_CONTEXT* context;
    int32_t postId;
    std::vector<int32_t> details;
};

// The download result record in the context's response block.
struct DownloadEntry {
    uint64_t steamId;
    int32_t rank;
    int32_t score;
    // The count as Steam gave it, which may exceed the words stored; DownloadDetails::kept is the
    // one to use for reading.
    int32_t detailCount;
    uint64_t content;
};
struct DownloadDetails {
    // Number of valid words, limited to 0..64.
    int32_t kept;
    int32_t words[kMaxDetails];
};
// Laid over raw response memory and cleared with memset, so its members must stay plain data: a
// std::string here would be corrupted.
struct DownloadRecord {
    SteamLeaderboard board;
    char name[kBoardNameSize];
    int32_t count;
    DownloadEntry entries[kMaxEntries];
    DownloadDetails details[kMaxEntries];
};

class UserStatCallbacks;
class FindHandler;
class UploadHandler;
class DownloadHandler;

struct UserStatsState {
    bool statsReady = false;
    bool storePending = false;
    UserStatCallbacks* callbacks = nullptr;
    // Stored by value, so adding or removing a row can move or replace others; a LeaderboardInfo
    // pointer must not be kept across such a change.
    std::vector<LeaderboardInfo> boards;
    // In call order: a board's queued requests go in the order they were made.
    std::vector<LeaderboardRequest*> queue;
    // Handed out by SteamStats_UploadScore and repeated as post_id in the upload event, which lets
    // a script match the two. Steam_UserStats_Init does not reset it.
    int32_t postId = 1;
};
UserStatsState s_stats;

// Names of up to 127 characters survive the copy into a 128-byte field whole, so they still
// compare equal to the caller's string.
bool SameName(const char* a, const char* b) { return std::strncmp(a, b, kBoardNameSize) == 0; }

LeaderboardInfo* FindBoard(const char* name) {
    for (LeaderboardInfo& b : s_stats.boards) {
        if (SameName(b.name, name)) return &b;
    }
    return nullptr;
}

// Does not look for an existing row, so callers check FindBoard first to avoid duplicates. The
// returned pointer holds only until the vector next changes.
LeaderboardInfo* AddBoard(const char* name, bool createRequested) {
    // Rows grow by 64 at a time.
    if (s_stats.boards.size() == s_stats.boards.capacity()) s_stats.boards.reserve(s_stats.boards.size() + 64);
    // Value initialisation leaves found false and the handle 0, which marks the row as still being
    // looked up.
    LeaderboardInfo row{};
    std::snprintf(row.name, sizeof(row.name), "%s", name);
    row.createRequested = createRequested;
    s_stats.boards.push_back(row);
    return &s_stats.boards.back();
}

// For a plain application the 64-bit game id equals the app id, so a direct comparison filters out
// callbacks meant for other games.
bool SameGame(uint64_t gameId) { return gameId == static_cast<uint64_t>(Steam_AppId()); }

// Receives the broadcast callbacks, as opposed to the per-call results that the handler classes
// wait for. Of its methods only OnReceived changes state; the others just log.
class UserStatCallbacks {
public:
    UserStatCallbacks()
        : m_stored(this, &UserStatCallbacks::OnStored),
          m_achievement(this, &UserStatCallbacks::OnAchievementStored),
          m_received(this, &UserStatCallbacks::OnReceived) {}

private:
    void OnReceived(UserStatsReceived_t* r) {
        if (!SameGame(r->m_nGameID)) return;
        if (r->m_eResult == k_EResultOK) {
            DebugConsole->Output("Received stats and achievements from Steam\n");
            // Opens the gate for the setters, getters and the deferred store. After a failed
            // request the flag keeps its value, so before a first success they go on returning 0.
            s_stats.statsReady = true;
        } else {
            DebugConsole->Output("RequestStats - failed: %d\n", static_cast<int>(r->m_eResult));
        }
    }
    void OnStored(UserStatsStored_t* r) {
        if (!SameGame(r->m_nGameID)) return;
        if (r->m_eResult == k_EResultOK) {
            DebugConsole->Output("StoreStats - success\n");
        } else if (r->m_eResult == k_EResultInvalidParam) {
            DebugConsole->Output("StoreStats - some failed to validate\n");
        } else {
            DebugConsole->Output("Error storing stats\n");
        }
    }
    void OnAchievementStored(UserAchievementStored_t* r) {
        if (!SameGame(r->m_nGameID)) return;
        DebugConsole->Output("achievement store SUCCESS\n");
    }

    // These members register in the constructor and unregister on destruction, so the object's
    // lifetime is the period in which callbacks arrive.
    CCallback<UserStatCallbacks, UserStatsStored_t> m_stored;
    CCallback<UserStatCallbacks, UserAchievementStored_t> m_achievement;
    CCallback<UserStatCallbacks, UserStatsReceived_t> m_received;
};

// Lives from the upload call to its result. It must be created with new, because both Arm and
// OnResult can end in delete this.
class UploadHandler {
public:
    explicit UploadHandler(int32_t postId)
        : m_postId(postId), m_result(this, &UploadHandler::OnResult) {}
    void Arm(SteamAPICall call) {
        // If the call cannot be attached, no result will come to free the handler, so it goes at
        // once. Callers must not touch the handler after Arm.
        if (!m_result.Set(call)) delete this;
    }

private:
    void OnResult(LeaderboardScoreUploaded_t* r, bool ioFailure) {
        ISteamUserStats* stats = SteamUserStats();
        // The name is asked from Steam by handle because the handler keeps only the post id. The
        // fallback to an empty string keeps the log and map calls free of null.
        const char* name = stats != nullptr ? stats->GetLeaderboardName(r->m_hSteamLeaderboard) : nullptr;
        if (name == nullptr) name = "";
        int32_t success = 0, updated = 0;
        if (ioFailure) {
            DebugConsole->Output("IO Error uploading score %d to \"%s\"\n", r->m_nScore, name);
        } else if (r->m_bSuccess != 0) {
            DebugConsole->Output(r->m_bScoreChanged != 0 ? "uploaded score %d to lb %s - score was updated\n"
                                                         : "uploaded score %d to lb %s - score was not updated\n",
                                 r->m_nScore, name);
            success = 1;
            // success and updated are separate: a score that was accepted but did not replace the
            // stored one gives success 1 and updated 0.
            updated = r->m_bScoreChanged != 0 ? 1 : 0;
        } else {
            DebugConsole->Output("Failed to upload score %d to \"%s\"\n", r->m_nScore, name);
        }
        // The event is posted for failures too, with success 0, so a script waiting for this
        // post_id gets an answer in either case.
        const int32_t map = SteamEvent_NewMap("leaderboard_upload");
        NativeDsMapAddString(map, "lb_name", name);
        NativeDsMapAddReal(map, "success", success);
        NativeDsMapAddReal(map, "updated", updated);
        NativeDsMapAddReal(map, "post_id", m_postId);
        NativeDsMapAddReal(map, "score", r->m_nScore);
        SteamEvent_Post(map);
        delete this;
    }

    int32_t m_postId;
    CCallResult<UploadHandler, LeaderboardScoreUploaded_t> m_result;
};

// Walks the shared context list, so the caller must hold the HTTP mutex, as
// DownloadHandler::OnResult does.
HTTP_REQ_CONTEXT* FindContext(int32_t id) {
    for (HTTP_REQ_CONTEXT* c = g_pHttpHead; c != nullptr; c = c->m_pNext) {
        if (c->m_ID == id) return c;
    }
    return nullptr;
}

// Keeps the id of the context and not a pointer, so a context that has left the list by the time
// the scores arrive is noticed instead of being dereferenced.
class DownloadHandler {
public:
    explicit DownloadHandler(int32_t requestId)
        : m_requestId(requestId), m_result(this, &DownloadHandler::OnResult) {}
    void Arm(SteamAPICall call) {
        if (!m_result.Set(call)) delete this;
    }

private:
    void OnResult(LeaderboardScoresDownloaded_t* r, bool ioFailure) {
        // Held until the record is completely filled. The status becomes complete early in this
        // block, and the lock is what keeps another holder of the mutex from seeing a half-written
        // record.
        HttpMutexLock();
        HTTP_REQ_CONTEXT* context = FindContext(m_requestId);
        if (context == nullptr) {
            DebugConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
        } else {
            context->m_Status = eHttpStatus_Complete;
            if (ioFailure) {
                // DownloadComplete takes a negative status as failure and then does not read the
                // record at all.
                context->m_HttpStatus = -1;
                DebugConsole->Output("Download leaderboard scores: IO Failure\n");
            } else {
                context->m_HttpStatus = 1;
                auto* record = reinterpret_cast<DownloadRecord*>(context->m_pResponse);
                std::memset(record, 0, sizeof(*record));
                const int32_t count = r->m_cEntryCount;
                // Clamped to the array size: 150 entries become 100, and a negative count becomes
                // 0.
                record->count = count < kMaxEntries ? (count > 0 ? count : 0) : kMaxEntries;
                record->board = r->m_hSteamLeaderboard;
                ISteamUserStats* stats = SteamUserStats();
                const char* name = stats != nullptr ? stats->GetLeaderboardName(record->board) : nullptr;
                std::snprintf(record->name, sizeof(record->name), "%s", name != nullptr ? name : "");
                DebugConsole->Output("got scores for lb:%s %d entries\n", record->name, record->count);
                for (int32_t i = 0; i < record->count && stats != nullptr; ++i) {
                    // Cleared for each entry, so a fetch that writes nothing gives zeros and not
                    // the values of the previous entry.
                    LeaderboardEntry_t entry{};
                    stats->GetDownloadedLeaderboardEntry(r->m_hSteamLeaderboardEntries, i, &entry,
                                                         record->details[i].words, kMaxDetails);
                    record->entries[i] = DownloadEntry{entry.m_steamIDUser.ConvertToUint64(), entry.m_nGlobalRank,
                                                       entry.m_nScore, entry.m_cDetails, entry.m_hUGC};
                    // The word array holds 64, so a reported count of 70 is kept as 64; this
                    // bounds the read in EntriesJson.
                    const int32_t kept = entry.m_cDetails < kMaxDetails ? entry.m_cDetails : kMaxDetails;
                    record->details[i].kept = kept > 0 ? kept : 0;
                }
            }
        }
        HttpMutexUnlock();
        delete this;
    }

    int32_t m_requestId;
    CCallResult<DownloadHandler, LeaderboardScoresDownloaded_t> m_result;
};

void SendUpload(SteamLeaderboard board, int32_t method, int32_t score, const std::vector<int32_t>& details,
                int32_t postId) {
    // Shared by direct and queued uploads. The details are only borrowed for the call, so the
    // queued request may be deleted right after it.
    ISteamUserStats* stats = SteamUserStats();
    if (stats == nullptr) return;
    const SteamAPICall call =
        stats->UploadLeaderboardScore(board, static_cast<ELeaderboardUploadScoreMethod>(method), score,
                                      details.empty() ? nullptr : details.data(), static_cast<int32_t>(details.size()));
    (new UploadHandler(postId))->Arm(call);
}

// Passes on the context's id only, which is all the handler needs to find the context again.
void SendDownload(SteamLeaderboard board, int32_t requestId, int32_t kind, int32_t start, int32_t end) {
    ISteamUserStats* stats = SteamUserStats();
    if (stats == nullptr) return;
    (new DownloadHandler(requestId))
        ->Arm(stats->DownloadLeaderboardEntries(board, static_cast<ELeaderboardDataRequest>(kind), start, end));
}

// Sends every queued request whose board is now known, oldest first.
void SendQueue() {
    ISteamUserStats* stats = SteamUserStats();
    for (size_t i = 0; i < s_stats.queue.size();) {
        LeaderboardRequest* r = s_stats.queue[i];
        // Looked up afresh for each request, since the queue mixes boards; requests for boards
        // still unknown are stepped over and keep their order.
        LeaderboardInfo* board = FindBoard(r->name);
        if (board == nullptr || !board->found) {
            ++i;
            continue;
        }
        // Erasing moves the next request into slot i, so i is not advanced here. With A, B, C
        // queued and B sent at index 1, C is examined next at index 1.
        s_stats.queue.erase(s_stats.queue.begin() + static_cast<long>(i));
        const char* boardName = stats != nullptr ? stats->GetLeaderboardName(board->handle) : nullptr;
        if (r->upload) {
            DebugConsole->Output("Sending queued LB post: %s, %d \n", boardName != nullptr ? boardName : "", r->score);
            // A queued upload keeps the force flag it was made with.
            SendUpload(board->handle, r->kind, r->score, r->details, r->postId);
        } else {
            DebugConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", boardName != nullptr ? boardName : "",
                                 r->context != nullptr ? r->context->m_ID : -1, r->kind, r->start, r->end);
            SendDownload(board->handle, r->context != nullptr ? r->context->m_ID : -1, r->kind, r->start, r->end);
        }
        delete r;
    }
}

// Used when a board turns out not to exist: removes the requests waiting for that name and leaves
// those of other boards in order.
void DropQueue(const char* name) {
    for (size_t i = 0; i < s_stats.queue.size();) {
        LeaderboardRequest* r = s_stats.queue[i];
        if (!SameName(r->name, name)) {
            ++i;
            continue;
        }
        s_stats.queue.erase(s_stats.queue.begin() + static_cast<long>(i));
        if (!r->upload && r->context != nullptr) {
            HttpMutexLock();
            // Marks the download as failed, so that DownloadComplete reports status -1. Both
            // fields change under the mutex, so a reader holding it cannot see completion without
            // the failure code.
            r->context->m_HttpStatus = -1;
            r->context->m_Status = eHttpStatus_Complete;
            HttpMutexUnlock();
        }
        delete r;
    }
}

// Resolves a name to a handle, creating the board if asked. A row for the name must be in
// s_stats.boards before the result arrives, otherwise OnResult logs an error and gives up.
class FindHandler {
public:
    FindHandler(const char* name, bool create, int32_t sortMethod, int32_t displayType)
        : m_create(create),
          m_sort(sortMethod),
          m_display(displayType),
          m_result(this, &FindHandler::OnResult) {
        // Copied because the caller's string may be gone by the time the result arrives or a retry
        // needs the name.
        std::snprintf(m_name, sizeof(m_name), "%s", name);
    }
    void Arm(SteamAPICall call) {
        if (!m_result.Set(call)) delete this;
    }
    // Kept apart from Arm so that OnResult can repeat exactly the same call on an I/O failure.
    // Returns 0 when there is no stats interface.
    SteamAPICall Issue() {
        ISteamUserStats* stats = SteamUserStats();
        if (stats == nullptr) return 0;
        return m_create ? stats->FindOrCreateLeaderboard(m_name, static_cast<ELeaderboardSortMethod>(m_sort),
                                                         static_cast<ELeaderboardDisplayType>(m_display))
                        : stats->FindLeaderboard(m_name);
    }

private:
    void OnResult(LeaderboardFindResult_t* r, bool ioFailure) {
        // The row is searched by name again because the vector may have moved or been cleared, for
        // example by Steam_UserStats_Shutdown, while the call was in flight.
        LeaderboardInfo* board = FindBoard(m_name);
        if (board == nullptr) {
            DebugConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", m_name);
            delete this;
            return;
        }
        if (ioFailure) {
            DebugConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", m_name);
            // Reuses this handler for the retry, so the function returns without the final delete.
            // Arm may already have deleted the object, so no member may be used after it.
            Arm(Issue());
            return;
        }
        if (r->m_bLeaderboardFound != 0) {
            DebugConsole->Output("found leaderboard: %s\n", m_name);
            board->found = true;
            // Both found and handle have to be set before SendQueue, which tests the one and sends
            // with the other.
            board->handle = r->m_hSteamLeaderboard;
            SendQueue();
        } else {
            DebugConsole->Output("Failed to find leaderboard \"%s\"\n", m_name);
            // Must come before the row is removed only in the sense that board stays a valid
            // pointer: DropQueue touches the queue and never the rows.
            DropQueue(m_name);
            const size_t at = static_cast<size_t>(board - s_stats.boards.data());
            // Removes the row by overwriting it with the last one: from A, B, C, removing B at
            // index 1 gives A, C. Row order therefore carries no meaning.
            if (s_stats.boards.size() > 1) s_stats.boards[at] = s_stats.boards.back();
            s_stats.boards.pop_back();
        }
        delete this;
    }

    char m_name[kBoardNameSize];
    bool m_create;
    int32_t m_sort, m_display;
    CCallResult<FindHandler, LeaderboardFindResult_t> m_result;
};

// The board's handle, or 0 ("not yet": a find is in flight or was started now).
SteamLeaderboard LookUpBoard(const char* name) {
    // An existing row without a handle means a find is already pending, so no second one is
    // started.
    if (LeaderboardInfo* board = FindBoard(name)) return board->found ? board->handle : 0;
    AddBoard(name, false);
    // The two zeros are never sent, since Issue uses the sort and display values only when
    // creating.
    auto* handler = new FindHandler(name, false, 0, 0);
    handler->Arm(handler->Issue());
    return 0;
}

// How a request looks a board up when its found handle may be 0 itself.
bool BoardKnown(const char* name, SteamLeaderboard* handle) {
    LeaderboardInfo* board = FindBoard(name);
    if (board != nullptr && board->found) {
        *handle = board->handle;
        return true;
    }
    LookUpBoard(name);
    return false;
}

std::string EscapeName(const char* name) {
    std::string out;
    for (const char* p = name != nullptr ? name : ""; *p != '\0'; ++p) {
        // Quotes and backslashes get a backslash in front, so ab"c becomes ab\"c and does not end
        // the JSON string early.
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out;
}

// JSON of the downloaded entries.
std::string EntriesJson(const DownloadRecord& record) {
    ISteamFriends* friends = SteamFriends();
    std::string json = "{\n\"entries\": [\n";
    for (int32_t i = 0; i < record.count; ++i) {
        const DownloadEntry& e = record.entries[i];
        const std::string name =
            EscapeName(friends != nullptr ? friends->GetFriendPersonaName(CSteamID(e.steamId)) : "");
        char line[1024];
        // Entries without details get no data field at all, so a reader has to test for its
        // presence.
        if (record.details[i].kept < 1) {
            std::snprintf(line, sizeof(line), "{ \"name\":\"%s\" , \"score\":%d , \"rank\":%d }", name.c_str(),
                          e.score, e.rank);
            json += line;
        } else {
            // Words to bytes: 2 kept words give 8 bytes, which encode to 12 Base64 characters.
            const size_t bytes = static_cast<size_t>(record.details[i].kept) * 4;
            std::string data(Base64TextBytes(bytes), '\0');
            Base64Encode(record.details[i].words, bytes, data.data());
            // The string is allocated at the size Base64TextBytes asks for; cutting at the first
            // zero byte keeps padding out of the JSON.
            data.resize(std::strlen(data.c_str()));
            std::snprintf(line, sizeof(line), "{ \"name\":\"%s\" , \"score\":%d , \"rank\":%d, \"data\":\"", name.c_str(),
                          e.score, e.rank);
            json += line;
            json += data;
            json += "\" }";
        }
        // A comma follows every entry but the last, as JSON allows no trailing one. With no
        // entries the array is simply empty.
        json += i + 1 < record.count ? ",\n" : "\n";
    }
    json += "]}";
    return json;
}

// Passed to the context as its completion function. It builds the event map from the context, and
// the id in the map is the value SteamStats_DownloadScores returned.
int DownloadComplete(HTTP_REQ_CONTEXT* context, void*, int32_t* outMap) {
    const int32_t map = SteamEvent_NewMap("leaderboard_download");
    NativeDsMapAddReal(map, "id", context->m_ID);
    if (context->m_HttpStatus < 0) {
        NativeDsMapAddReal(map, "status", -1);
        // On failure lb_name and entries are the number 0 and not strings, so a script should look
        // at status first.
        NativeDsMapAddReal(map, "lb_name", 0);
        NativeDsMapAddReal(map, "num_entries", 0);
        NativeDsMapAddReal(map, "entries", 0);
    } else {
        const auto* record = reinterpret_cast<const DownloadRecord*>(context->m_pResponse);
        const std::string json = EntriesJson(*record);
        NativeDsMapAddReal(map, "status", 0);
        NativeDsMapAddString(map, "lb_name", record->name);
        NativeDsMapAddReal(map, "num_entries", record->count);
        NativeDsMapAddString(map, "entries", json.c_str());
    }
    *outMap = map;
    return kSteamEventSubtype;
}

// Pending changes before the stats arrived are refused: 0.
int32_t Accepted(bool done) {
    // A refused change leaves storePending alone, so an earlier accepted change is still stored.
    if (!done) return 0;
    s_stats.storePending = true;
    return 1;
}

}  // namespace

void Steam_UserStats_Init() {
    // Created before RequestCurrentStats so that the handler for the reply is already registered.
    s_stats.callbacks = new UserStatCallbacks();
    s_stats.boards.clear();
    s_stats.boards.reserve(64);
    s_stats.statsReady = false;
    s_stats.storePending = false;
    if (ISteamUserStats* stats = SteamUserStats()) stats->RequestCurrentStats();
}

void Steam_UserStats_Process() {
    // Several changes in one step cost a single store, because each only sets the same flag.
    if (!s_stats.storePending || !s_stats.statsReady) return;
    ISteamUserStats* stats = SteamUserStats();
    if (stats == nullptr) return;
    DebugConsole->Output("StoreStats called\n");
    // If StoreStats returns false the flag stays set and the next call tries again.
    s_stats.storePending = !stats->StoreStats();
}

void Steam_UserStats_Shutdown() {
    // Ends callback delivery before the state is emptied. Queued requests are freed here, but not
    // the contexts they point to.
    delete s_stats.callbacks;
    s_stats.callbacks = nullptr;
    s_stats.boards.clear();
    for (LeaderboardRequest* r : s_stats.queue) delete r;
    s_stats.queue.clear();
}

bool SteamStats_Ready() { return s_stats.statsReady; }

int32_t SteamStats_SetAchievement(const char* name) {
    ISteamUserStats* stats = SteamUserStats();
    // The conditional makes the Steam call only after both checks pass; Accepted then turns its
    // outcome into 1 or 0 and marks the store.
    return s_stats.statsReady && stats != nullptr ? Accepted(stats->SetAchievement(name)) : 0;
}

int32_t SteamStats_GetAchievement(const char* name) {
    ISteamUserStats* stats = SteamUserStats();
    bool achieved = false;
    if (!s_stats.statsReady || stats == nullptr) return 0;
    // achieved is read only after the call succeeded, so an unknown name and a locked achievement
    // both give 0.
    return stats->GetAchievement(name, &achieved) && achieved ? 1 : 0;
}

int32_t SteamStats_ClearAchievement(const char* name) {
    ISteamUserStats* stats = SteamUserStats();
    return s_stats.statsReady && stats != nullptr ? Accepted(stats->ClearAchievement(name)) : 0;
}

int32_t SteamStats_SetStatInt(const char* name, int32_t value) {
    ISteamUserStats* stats = SteamUserStats();
    // The type of value selects the integer overload of SetStat; SteamStats_SetStatFloat reaches
    // the float one in the same way.
    return s_stats.statsReady && stats != nullptr ? Accepted(stats->SetStat(name, value)) : 0;
}

int32_t SteamStats_SetStatFloat(const char* name, float value) {
    ISteamUserStats* stats = SteamUserStats();
    return s_stats.statsReady && stats != nullptr ? Accepted(stats->SetStat(name, value)) : 0;
}

int32_t SteamStats_SetAvgRate(const char* name, float count, double seconds) {
    ISteamUserStats* stats = SteamUserStats();
    return s_stats.statsReady && stats != nullptr ? Accepted(stats->UpdateAvgRateStat(name, count, seconds)) : 0;
}

int32_t SteamStats_GetStatInt(const char* name) {
    ISteamUserStats* stats = SteamUserStats();
    int32_t value = 0;
    // A failed read returns 0, which cannot be told from a stat whose value is 0.
    if (!s_stats.statsReady || stats == nullptr || !stats->GetStat(name, &value)) return 0;
    return value;
}

double SteamStats_GetStatFloat(const char* name) {
    ISteamUserStats* stats = SteamUserStats();
    float value = 0;
    if (!s_stats.statsReady || stats == nullptr || !stats->GetStat(name, &value)) return 0;
    return value;
}

bool SteamStats_ResetAll(bool achievementsToo) {
    ISteamUserStats* stats = SteamUserStats();
    if (!s_stats.statsReady || stats == nullptr) return false;
    stats->ResetAllStats(achievementsToo);
    // The reset is flushed like a single change, by the next Steam_UserStats_Process.
    s_stats.storePending = true;
    return true;
}

int32_t SteamStats_CreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) {
    if (!Steam_LoggedOn()) {
        DebugConsole->Output("Create leaderboard failed: must be logged on\n");
        return 0;
    }
    LeaderboardInfo* board = FindBoard(name);
    if (board != nullptr) {
        // Returns 1 for a board that is known or already being created. A row left by a plain find
        // passes this test and gets a create call as well.
        if (board->found || board->createRequested) return 1;
        board->createRequested = true;
    } else {
        // The row has to exist before the find is issued, because the result handler looks it up
        // by name.
        AddBoard(name, true);
    }
    auto* handler = new FindHandler(name, true, sortMethod, displayType);
    handler->Arm(handler->Issue());
    return 1;
}

int32_t SteamStats_UploadScore(const char* name, int32_t score, int32_t bufferIndex, bool forceUpdate) {
    if (!Steam_LoggedOn()) {
        DebugConsole->Output("Upload score failed: must be logged on\n");
        return -1;
    }
    std::vector<int32_t> details;
    if (bufferIndex >= 0) {
        IBuffer* buffer = Buffer_Get(bufferIndex);
        if (buffer == nullptr) {
            // A missing buffer does not stop the upload; the score goes out without details. A
            // negative index asks for that without a message.
            DebugConsole->Output("buffer index %d does not exist - no data will be uploaded\n", bufferIndex);
        } else {
            // Only the bytes before the buffer's current position are sent, limited first by its
            // size and then by the 256-byte maximum.
            int32_t length = buffer->m_Position;
            if (length > buffer->m_Size) length = buffer->m_Size;
            if (length > kDetailBytes) {
                DebugConsole->Output(
                    "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n",
                    length);
                length = kDetailBytes;
            }
            if (length > 0) {
                // The zeroed area pads the last word: 10 bytes round up to 3 words, and the 12
                // bytes copied end in two zeros.
                uint8_t area[kDetailBytes] = {};
                std::memcpy(area, buffer->m_pData, static_cast<size_t>(length));
                details.resize(static_cast<size_t>((length + 3) / 4));
                std::memcpy(details.data(), area, details.size() * 4);
            }
        }
    }
    const int32_t postId = s_stats.postId++;
    // Steam's upload methods: 2 forces the new score, 1 keeps the better of the old and new.
    const int32_t method = forceUpdate ? 2 : 1;
    SteamLeaderboard handle = 0;
    if (BoardKnown(name, &handle)) {
        SendUpload(handle, method, score, details, postId);
    } else {
        auto* r = new LeaderboardRequest{};
        std::snprintf(r->name, sizeof(r->name), "%s", name);
        r->upload = true;
        r->kind = method;
        r->score = score;
        r->postId = postId;
        // Moved because the local vector is not needed again; the direct branch above only lends
        // it to SendUpload.
        r->details = std::move(details);
        s_stats.queue.push_back(r);
    }
    return postId;
}

int32_t SteamStats_DownloadScores(const char* name, int32_t kind, int32_t start, int32_t end) {
    if (!Steam_LoggedOn()) {
        DebugConsole->Output("Download scores failed: must be logged on\n");
        return -1;
    }
    // The response block is allocated at exactly the size of DownloadRecord, which DownloadHandler
    // later clears and fills in place.
    auto* context = new HTTP_REQ_CONTEXT(nullptr, static_cast<int32_t>(sizeof(DownloadRecord)), DownloadComplete,
                                         nullptr, nullptr, false);
    std::memset(context->m_pResponse, 0, sizeof(DownloadRecord));
    // Taken for the handler, which finds the context by it, and for the caller, who matches it
    // with the id in the download event.
    const int32_t id = context->m_ID;
    SteamLeaderboard handle = 0;
    if (BoardKnown(name, &handle)) {
        SendDownload(handle, id, kind, start, end);
    } else {
        auto* r = new LeaderboardRequest{};
        std::snprintf(r->name, sizeof(r->name), "%s", name);
        r->upload = false;
        r->kind = kind;
        r->start = start;
        r->end = end;
        // A queued request keeps the pointer itself, so that DropQueue can complete the context if
        // the board is not found.
        r->context = context;
        s_stats.queue.push_back(r);
    }
    return id;
}
