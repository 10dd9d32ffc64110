// The stand-in's workshop (UGC) interface: a small workshop whose items are
// made by CreateItem, filled by an item update and found by queries once
// submitted.
#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fake_steam_internal.h"

namespace standin {

namespace {

// Acts as a small workshop on top of the items in the control block. An item is created unlisted,
// an update collects changes under a handle, and submitting copies them into the item and lists
// it. A query is created, given its required tags, sent, read by index and released; sending it is
// what picks the matching items. Steps that take time queue their outcome with Later, and
// subscribing also queues a callback. Many setters only log their argument.
constexpr uint64_t kUpdateBase = 0x1000000000ull;
// The last field of the record starts at 9760 and takes 4 bytes.
constexpr size_t kDetailsSize = 9764;

// The results are item ids in the order found by the last send; the items themselves stay in the
// control block.
struct Query {
    uint32_t consumerApp = 0;
    std::vector<std::string> requiredTags;
    std::vector<uint64_t> results;
};
// The flags tell a text that was never set from one set to nothing, so submitting can clear a text
// but leaves untouched ones alone. For visibility, -1 plays that part.
struct Update {
    std::string title, description, tags;
    bool hasTitle = false, hasDescription = false, hasTags = false;
    int32_t visibility = -1;
};
std::map<uint64_t, Query> g_queries;
std::map<uint64_t, Update> g_updates;

void PutText(void* base, size_t offset, size_t capacity, const std::string& text) {
    // Copies at most capacity - 1 bytes and writes no terminator, so the caller must supply a zero
    // byte. A title of 200 characters in a field of 129 keeps its first 128.
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(static_cast<char*>(base) + offset, text.data(), n);
}

// The details record of an item, at its published offsets.
void WriteDetails(void* d, uint64_t id, const FakeItem& item) {
    // Supplies the terminators PutText leaves out, and clears the gaps between fields and whatever
    // the runner's buffer held.
    std::memset(d, 0, kDetailsSize);
    PutAt<uint64_t>(d, 0, id);
    PutAt<int32_t>(d, 8, item.result);
    PutAt<int32_t>(d, 12, 0);
    PutAt<uint32_t>(d, 16, item.consumerApp);
    PutAt<uint32_t>(d, 20, item.consumerApp);
    PutText(d, 24, 129, item.title);
    PutText(d, 153, 8000, item.description);
    // The description ends at 153 + 8000 = 8153 and this 64-bit field starts at 8156: the record
    // aligns to 4 bytes, not 8. A runner layout with natural alignment would read from here on at
    // the wrong place.
    PutAt<uint64_t>(d, 8156, item.owner);
    // Three different constants, so a runner that reads a neighbouring offset gets a number that
    // does not match.
    PutAt<uint32_t>(d, 8164, 1700000000u);
    PutAt<uint32_t>(d, 8168, 1700000100u);
    PutAt<uint32_t>(d, 8172, 1700000200u);
    PutAt<int32_t>(d, 8176, item.visibility);
    PutAt<uint8_t>(d, 8180, 0);
    PutAt<uint8_t>(d, 8181, 1);
    PutAt<uint8_t>(d, 8182, 0);
    PutText(d, 8183, 1025, item.tags);
    PutAt<uint64_t>(d, 9208, item.fileHandle);
    // One more than the handle before it, so the two can be told apart in a test.
    PutAt<uint64_t>(d, 9216, item.fileHandle + 1);
    PutText(d, 9224, 260, item.fileName);
    PutAt<int32_t>(d, 9484, 1234);
    PutAt<int32_t>(d, 9488, 56);
    PutText(d, 9492, 256, "https://workshop.invalid/" + std::to_string(id));
    PutAt<uint32_t>(d, 9748, 5);
    PutAt<uint32_t>(d, 9752, 1);
    PutAt<float>(d, 9756, item.score);
    PutAt<uint32_t>(d, 9760, 0);
}

// Compares whole elements of the comma-separated list, with case and spaces counting: "map" is
// found in "map,fun" but not in "maps,fun".
bool HasTag(const std::string& tags, const std::string& tag) {
    std::stringstream list(tags);
    for (std::string t; std::getline(list, t, ',');)
        if (t == tag) return true;
    return false;
}

// Answers true each time, which lets the setters below log and return in one statement.
bool Logged(const std::string& what, const std::string& value) {
    Log(what + " " + value);
    return true;
}

uint64_t NewQuery(uint32_t consumerApp) {
    const uint64_t handle = g_control.nextQuery++;
    g_queries[handle].consumerApp = consumerApp;
    return handle;
}

uint64_t CreateQueryUserUGCRequest(void*, uint32_t account, int32_t list, int32_t matching, int32_t sort,
                                   uint32_t creator, uint32_t consumer, uint32_t page) {
    Log("CreateQueryUserUGCRequest " + std::to_string(account) + " " + std::to_string(list) + " " +
        std::to_string(matching) + " " + std::to_string(sort) + " " + std::to_string(creator) + " " +
        std::to_string(consumer) + " " + std::to_string(page));
    // Of all the arguments only the consumer app is kept and affects the results; the rest can be
    // checked in the log.
    return NewQuery(consumer);
}
uint64_t CreateQueryAllUGCRequest(void*, int32_t type, int32_t matching, uint32_t creator, uint32_t consumer,
                                  uint32_t page) {
    Log("CreateQueryAllUGCRequest " + std::to_string(type) + " " + std::to_string(matching) + " " +
        std::to_string(creator) + " " + std::to_string(consumer) + " " + std::to_string(page));
    return NewQuery(consumer);
}
uint64_t SendQueryUGCRequest(void*, uint64_t handle) {
    auto q = g_queries.find(handle);
    // An unknown handle still gives a call, which completes with result 2 instead of 1.
    if (q == g_queries.end()) return Later(kQueryCompleted, Record(24).Put<uint64_t>(0, handle).Put<int32_t>(8, 2));
    // Sending a query again finds its items anew instead of adding to the earlier list.
    q->second.results.clear();
    for (const auto& [id, item] : g_control.items) {
        // An item that was created but never submitted is not listed, so it stays out.
        if (!item.listed || item.consumerApp != q->second.consumerApp) continue;
        const auto& required = q->second.requiredTags;
        // An item needs every required tag; with none required, each listed item of the app
        // matches. Excluded tags, the match-any switch and the search text are only logged and
        // change nothing here.
        if (std::all_of(required.begin(), required.end(), [&](const std::string& t) { return HasTag(item.tags, t); }))
            q->second.results.push_back(id);
    }
    const auto n = static_cast<uint32_t>(q->second.results.size());
    // The count at 12 and the one at 16 are equal, since all matches come back at once without
    // pages.
    return Later(kQueryCompleted, Record(24)
                                      .Put<uint64_t>(0, handle)
                                      .Put<int32_t>(8, 1)
                                      .Put<uint32_t>(12, n)
                                      .Put<uint32_t>(16, n)
                                      .Put<uint8_t>(20, 0));
}
bool GetQueryUGCResult(void*, uint64_t handle, uint32_t index, void* details) {
    auto q = g_queries.find(handle);
    if (q == g_queries.end() || index >= q->second.results.size()) return false;
    const uint64_t id = q->second.results[index];
    // The details are read now, not at the time of the send, so an item changed in between shows
    // its new values.
    WriteDetails(details, id, g_control.items[id]);
    return true;
}
bool ReleaseQueryUGCRequest(void*, uint64_t handle) {
    // Noted even for an unknown handle, while the returned value tells whether the query existed.
    g_control.releasedQueries.insert(handle);
    return g_queries.erase(handle) != 0;
}
bool AddRequiredTag(void*, uint64_t handle, const char* tag) {
    // Must come before the send to have an effect, as the tags are only looked at there.
    g_queries[handle].requiredTags.push_back(Name(tag));
    return Logged("AddRequiredTag", Name(tag));
}
bool AddExcludedTag(void*, uint64_t, const char* tag) { return Logged("AddExcludedTag", Name(tag)); }
bool SetReturnLongDescription(void*, uint64_t, bool on) { return Logged("SetReturnLongDescription", on ? "1" : "0"); }
bool SetReturnTotalOnly(void*, uint64_t, bool on) { return Logged("SetReturnTotalOnly", on ? "1" : "0"); }
bool SetAllowCachedResponse(void*, uint64_t, uint32_t seconds) {
    return Logged("SetAllowCachedResponse", std::to_string(seconds));
}
bool SetCloudFileNameFilter(void*, uint64_t, const char* name) { return Logged("SetCloudFileNameFilter", Name(name)); }
bool SetMatchAnyTag(void*, uint64_t, bool any) { return Logged("SetMatchAnyTag", any ? "1" : "0"); }
bool SetSearchText(void*, uint64_t, const char* text) { return Logged("SetSearchText", Name(text)); }
bool SetRankedByTrendDays(void*, uint64_t, uint32_t days) { return Logged("SetRankedByTrendDays", std::to_string(days)); }
uint64_t RequestUGCDetails(void*, uint64_t file, uint32_t) {
    Record r(kDetailsSize + 4);  // the details, then the cached-data flag
    auto it = g_control.items.find(file);
    if (it != g_control.items.end()) {
        WriteDetails(r.Data(), file, it->second);
    } else {
        // The call completes for an unknown item too, carrying the id that was asked for and
        // result 9.
        r.Put<uint64_t>(0, file).Put<int32_t>(8, 9);  // no such file
    }
    return Later(kDetailsResult, r);
}
uint64_t CreateItem(void*, uint32_t app, int32_t type) {
    Log("CreateItem " + std::to_string(app) + " " + std::to_string(type));
    // A new item is not listed until its first update is submitted. The first one from the default
    // counter is 4242, and its file handle is 74242.
    const uint64_t id = g_control.nextItem++;
    FakeItem& item = g_control.items[id];
    item.consumerApp = app;
    item.owner = g_control.steamId;
    item.fileHandle = 70000 + id;
    return Later(kItemCreated, Record(16).Put<int32_t>(0, 1).Put<uint64_t>(4, id).Put<uint8_t>(12, 1));
}
uint64_t StartItemUpdate(void*, uint32_t app, uint64_t file) {
    Log("StartItemUpdate " + std::to_string(app) + " " + std::to_string(file));
    // The handle is the base plus the item's id, so submitting can get the id back by subtraction.
    // Starting again for the same item gives the same handle and drops what was collected before.
    g_updates[kUpdateBase + file] = Update{};
    return kUpdateBase + file;
}
bool SetItemTitle(void*, uint64_t update, const char* title) {
    // Kept in the update only; the item does not change before SubmitItemUpdate.
    g_updates[update].title = Name(title);
    g_updates[update].hasTitle = true;
    return Logged("SetItemTitle", Name(title));
}
bool SetItemDescription(void*, uint64_t update, const char* text) {
    g_updates[update].description = Name(text);
    g_updates[update].hasDescription = true;
    return Logged("SetItemDescription", Name(text));
}
bool SetItemVisibility(void*, uint64_t update, int32_t visibility) {
    g_updates[update].visibility = visibility;
    return Logged("SetItemVisibility", std::to_string(visibility));
}
// One list record: the text pointers first, their count after them.
bool SetItemTags(void*, uint64_t update, const void* list) {
    const auto texts = GetAt<const char* const*>(list, 0);
    // Directly after the pointer, at offset 8 on a 64-bit build.
    const auto count = GetAt<int32_t>(list, sizeof(void*));
    std::string line = "SetItemTags", joined;
    for (int32_t i = 0; i < count; ++i) {
        const std::string tag = Name(texts[i]);
        line += ' ';
        line += tag;
        // The tags "a" and "b" are stored as "a,b", the form HasTag splits, and logged with
        // spaces. A tag that contains a comma would later count as two.
        if (i > 0) joined += ',';
        joined += tag;
    }
    g_updates[update].tags = joined;
    // Set even for an empty list, so submitting one removes the item's tags.
    g_updates[update].hasTags = true;
    Log(line);
    return true;
}
// Content and preview are only logged; the item's folder and size remain what the test put in the
// control block.
bool SetItemContent(void*, uint64_t, const char* folder) { return Logged("SetItemContent", Name(folder)); }
bool SetItemPreview(void*, uint64_t, const char* file) { return Logged("SetItemPreview", Name(file)); }
uint64_t SubmitItemUpdate(void*, uint64_t update, const char* note) {
    Log("SubmitItemUpdate " + Name(note));
    auto u = g_updates.find(update);
    // The subtraction is unsigned, so a handle below the base wraps to a very large number instead
    // of a negative one.
    auto item = g_control.items.find(update - kUpdateBase);
    const bool known = u != g_updates.end() && item != g_control.items.end();
    if (known) {
        if (u->second.hasTitle) item->second.title = u->second.title;
        if (u->second.hasDescription) item->second.description = u->second.description;
        if (u->second.hasTags) item->second.tags = u->second.tags;
        // Zero is a real visibility value, so the test is for not negative.
        if (u->second.visibility >= 0) item->second.visibility = u->second.visibility;
        item->second.listed = true;
        // The handle is used up: submitting it a second time completes with result 9.
        g_updates.erase(u);
    }
    return Later(kItemUpdateSubmitted, Record(8).Put<int32_t>(0, known ? 1 : 9).Put<uint8_t>(4, 0));
}
// The progress is fixed at 25 of 100; only the status can be chosen by a test.
int32_t GetItemUpdateProgress(void*, uint64_t, uint64_t* processed, uint64_t* total) {
    *processed = 25;
    *total = 100;
    return g_control.updateStatus;
}
uint64_t SubscribeItem(void*, uint64_t file) {
    // The list holds an item once, yet the callback and the call result below are sent for a
    // repeated subscription too.
    if (std::find(g_control.subscribed.begin(), g_control.subscribed.end(), file) == g_control.subscribed.end())
        g_control.subscribed.push_back(file);
    // The two records differ in layout: the callback has the file at 0 and the app at 8, the call
    // result has the result at 0 and the file at 4.
    Notify(kItemSubscribed, Record(12).Put<uint64_t>(0, file).Put<uint32_t>(8, g_control.appId));
    return Later(kSubscribeResult, Record(12).Put<int32_t>(0, 1).Put<uint64_t>(4, file));
}
uint64_t UnsubscribeItem(void*, uint64_t file) {
    auto& s = g_control.subscribed;
    // An item that was not subscribed is no error; the same callback and success result follow.
    s.erase(std::remove(s.begin(), s.end(), file), s.end());
    Notify(kItemUnsubscribed, Record(12).Put<uint64_t>(0, file).Put<uint32_t>(8, g_control.appId));
    return Later(kUnsubscribeResult, Record(12).Put<int32_t>(0, 1).Put<uint64_t>(4, file));
}
uint32_t GetNumSubscribedItems(void*) { return static_cast<uint32_t>(g_control.subscribed.size()); }
uint32_t GetSubscribedItems(void*, uint64_t* files, uint32_t max) {
    uint32_t n = 0;
    // Writes no more than the caller's room: with three subscriptions and max 2, the first two are
    // given and 2 is returned.
    for (; n < max && n < g_control.subscribed.size(); ++n) files[n] = g_control.subscribed[n];
    return n;
}
uint32_t GetItemState(void*, uint64_t file) {
    auto it = g_control.items.find(file);
    return it != g_control.items.end() ? it->second.state : 0;
}
bool GetItemInstallInfo(void*, uint64_t file, uint64_t* size, char* folder, uint32_t folderSize, uint32_t* time) {
    auto it = g_control.items.find(file);
    // No folder means the item is not installed. A size of 0 must be refused here, because PutText
    // and the terminator below both subtract 1 from it and would wrap.
    if (it == g_control.items.end() || it->second.folder.empty() || folderSize == 0) return false;
    *size = it->second.size;
    PutText(folder, 0, folderSize, it->second.folder);
    // The caller's buffer is not cleared, so the end has to be written. A folder of 10 characters
    // with size 4 gives 3 characters and the zero at index 3.
    folder[std::min<size_t>(it->second.folder.size(), folderSize - 1)] = '\0';
    *time = 1;
    return true;
}
bool GetItemDownloadInfo(void*, uint64_t file, uint64_t* downloaded, uint64_t* total) {
    auto it = g_control.items.find(file);
    if (it == g_control.items.end()) return false;
    *downloaded = it->second.downloaded;
    *total = it->second.total;
    return true;
}

}  // namespace

Interface& UGCInterface() {
    // The slots not set below keep their traps, so a call to one of them aborts with its number.
    static Interface ugc("STEAMUGC_INTERFACE_VERSION007", typeid(ISteamUGC), 58);
    static bool filled = false;
    if (filled) return ugc;
    filled = true;
    ugc.Set(0, "CreateQueryUserUGCRequest", &CreateQueryUserUGCRequest);
    ugc.Set(1, "CreateQueryAllUGCRequest", &CreateQueryAllUGCRequest);
    ugc.Set(3, "SendQueryUGCRequest", &SendQueryUGCRequest);
    ugc.Set(4, "GetQueryUGCResult", &GetQueryUGCResult);
    ugc.Set(13, "ReleaseQueryUGCRequest", &ReleaseQueryUGCRequest);
    ugc.Set(14, "AddRequiredTag", &AddRequiredTag);
    ugc.Set(15, "AddExcludedTag", &AddExcludedTag);
    ugc.Set(17, "SetReturnLongDescription", &SetReturnLongDescription);
    ugc.Set(21, "SetReturnTotalOnly", &SetReturnTotalOnly);
    ugc.Set(23, "SetAllowCachedResponse", &SetAllowCachedResponse);
    ugc.Set(24, "SetCloudFileNameFilter", &SetCloudFileNameFilter);
    ugc.Set(25, "SetMatchAnyTag", &SetMatchAnyTag);
    ugc.Set(26, "SetSearchText", &SetSearchText);
    ugc.Set(27, "SetRankedByTrendDays", &SetRankedByTrendDays);
    ugc.Set(29, "RequestUGCDetails", &RequestUGCDetails);
    ugc.Set(30, "CreateItem", &CreateItem);
    ugc.Set(31, "StartItemUpdate", &StartItemUpdate);
    ugc.Set(32, "SetItemTitle", &SetItemTitle);
    ugc.Set(33, "SetItemDescription", &SetItemDescription);
    ugc.Set(36, "SetItemVisibility", &SetItemVisibility);
    ugc.Set(37, "SetItemTags", &SetItemTags);
    ugc.Set(38, "SetItemContent", &SetItemContent);
    ugc.Set(39, "SetItemPreview", &SetItemPreview);
    ugc.Set(42, "SubmitItemUpdate", &SubmitItemUpdate);
    ugc.Set(43, "GetItemUpdateProgress", &GetItemUpdateProgress);
    ugc.Set(48, "SubscribeItem", &SubscribeItem);
    ugc.Set(49, "UnsubscribeItem", &UnsubscribeItem);
    ugc.Set(50, "GetNumSubscribedItems", &GetNumSubscribedItems);
    ugc.Set(51, "GetSubscribedItems", &GetSubscribedItems);
    ugc.Set(52, "GetItemState", &GetItemState);
    ugc.Set(53, "GetItemInstallInfo", &GetItemInstallInfo);
    ugc.Set(54, "GetItemDownloadInfo", &GetItemDownloadInfo);
    return ugc;
}

// Queries and updates go with the rest of the state.
void ResetWorkshop() {
    // Needed because the query counter lives in the control block and starts over with it: a
    // leftover query 500 would pass its required tags on to the next query given that number.
    g_queries.clear();
    g_updates.clear();
}

}  // namespace standin
