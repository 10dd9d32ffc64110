// The Steam services against the stand-in library, in a started game:
// statistics and their deferred store, leaderboards with their queue and
// JSON, cloud files, shares and publishing, screenshots, workshop items, the
// overlay and persona names; results arrive as Other 69 events. Records the
// tests hand the library are made at the published offsets, not from the
// runner's declarations.
#include "net/builtins/steam_builtins.h"
#include "foundation/io/file_paths.h"
#include "platform/paths.h"
#include "value/ds/ds_native.h"
#include "value/rvalue_array.h"
#include "steam_test_support.h"

using namespace net_test;

namespace {

class SteamServicesTest : public SteamTest {
protected:
    // The fake is reset before the game starts because tests look at what start-up leaves in it,
    // such as the RequestCurrentStats call and the screenshot hook.
    void SetUp() override {
        SteamTest::SetUp();
        PlaceLibrary(exeDir);
        ResetFake();
        StartSteamGame(480);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without an
        // initialised library.
        ASSERT_TRUE(SteamIsInitialised());
    }
    // UserStatsReceived: game id, result, user.
    static standin::Record StatsReceived(uint64_t game, int32_t result) {
        // The user is fixed at 5; tests vary the game id and the result. The 20 bytes are the
        // record's full published size, with the user in bytes 12 to 19.
        return standin::Record(20).Put<uint64_t>(0, game).Put<int32_t>(8, result).Put<uint64_t>(12, 5);
    }
    // Game 480 with result 1, which is Steam's success code, is the arrival that opens the
    // statistics functions.
    void StatsArrive() {
        Callback(1101, StatsReceived(480, 1));
        Step();
    }
    // Returns the first event of the type, or null when there is none. The pointer refers into the
    // list SteamEvents() gives out, so use it before that list is cleared or grows.
    const SteamEvent* Event(const std::string& type) const {
        for (const SteamEvent& e : SteamEvents()) {
            auto it = e.find("event_type");
            if (it != e.end() && it->second == type) return &e;
        }
        return nullptr;
    }
};

// The setters change values in the library at once, but the store call waits for a step. Until
// statistics for application 480 have arrived, the setters refuse with 0.
TEST_F(SteamServicesTest, StatisticsWaitForTheirArrivalAndAreStoredOncePerStep) {
    Fake().achievements["ACH_WIN"] = false;
    Fake().pendingCallbacks.clear();  // the stats start-up asked for: the test sends its own
    EXPECT_EQ(CallReal("steam_set_achievement", {Str("ACH_WIN")}), 0) << "before the stats arrived";
    // Stats of another application are not ours.
    Callback(1101, StatsReceived(999, 1));
    Step();
    EXPECT_EQ(CallReal("steam_stats_ready", {}), 0);
    StatsArrive();
    EXPECT_EQ(CallReal("steam_stats_ready", {}), 1);
    EXPECT_EQ(CallReal("steam_set_achievement", {Str("ACH_WIN")}), 1);
    EXPECT_EQ(CallReal("steam_get_achievement", {Str("ACH_WIN")}), 1);
    EXPECT_EQ(CallReal("steam_set_stat_int", {Str("kills"), Num(12)}), 1);
    EXPECT_EQ(CallReal("steam_get_stat_int", {Str("kills")}), 12);
    // An unknown statistic reads as 0, so a script can't tell it from one whose value is 0.
    EXPECT_EQ(CallReal("steam_get_stat_int", {Str("missing")}), 0);
    EXPECT_EQ(CallReal("steam_set_stat_float", {Str("time"), Num(2.5)}), 1);
    EXPECT_EQ(CallReal("steam_get_stat_float", {Str("time")}), 2.5);
    // The setters above have not stored anything yet. Two refused steps make two store calls, the
    // accepted one makes the third, and the step after it adds none because nothing is left to
    // store.
    Fake().storeAccepted = false;
    log.text.clear();
    Step();
    Step();
    EXPECT_EQ(Fake().storeCalls, 2) << "a refused store is tried again next step";
    Fake().storeAccepted = true;
    Step();
    Step();
    EXPECT_EQ(Fake().storeCalls, 3);
    EXPECT_EQ(CallReal("steam_reset_all_stats_achievements", {}), 1);
    EXPECT_TRUE(Logged("ResetAllStats 1"));
}

// An upload to a board whose handle is not known yet is queued behind a single find request. The
// order of the queue and each entry's own upload method must survive that wait.
TEST_F(SteamServicesTest, UploadsWaitForTheirBoardAndKeepTheirOrderAndForce) {
    Fake().boards["scores"];
    const int32_t buffer = Buffer_Create(300, eBuffer_Grow, 1);
    IBuffer* b = Buffer_Get(buffer);
    for (int i = 0; i < 5; ++i) b->m_pData[i] = static_cast<uint8_t>(0xA0 + i);
    // The upload takes its length from the write position and not from the buffer's size of 300,
    // so moving the position by hand is what makes this a 5-byte upload.
    b->m_Position = 5;
    const double first = CallReal("steam_upload_score_ext", {Str("scores"), Num(10), Num(1)});
    const double second = CallReal("steam_upload_score_buffer", {Str("scores"), Num(20), Num(buffer)});
    // Each upload gets its id when it is queued, before the library has seen it, and the result
    // event later carries that id as post_id.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(Fake().calls, (std::vector<std::string>{"RequestCurrentStats", "FindLeaderboard scores"}))
        << "one find, the uploads wait";
    Step();  // the find result: the queue goes, oldest first, each with its own method
    const std::vector<std::string> uploads(Fake().calls.end() - 2, Fake().calls.end());
    // Method 2 forces the score and 1 keeps the best. The five bytes a0 to a4 become two
    // little-endian words, the second filled up with zeros.
    EXPECT_EQ(uploads, (std::vector<std::string>{"UploadLeaderboardScore scores 2 10 []",
                                                 "UploadLeaderboardScore scores 1 20 [a3a2a1a0 000000a4]"}));
    Step();  // the upload results become events
    ASSERT_EQ(SteamEvents().size(), 2u);
    EXPECT_EQ(SteamEvents()[0].at("event_type"), "leaderboard_upload");
    EXPECT_EQ(SteamEvents()[0].at("lb_name"), "scores");
    EXPECT_EQ(SteamEvents()[0].at("post_id"), std::to_string(static_cast<int>(first)));
    EXPECT_EQ(SteamEvents()[0].at("success"), "1");
    // 300 written bytes: cut to 256, 64 words.
    b->m_Position = 300;
    log.text.clear();
    // The board is known by now, so the upload reaches the library inside this call, without a
    // step.
    CallReal("steam_upload_score_buffer_ext", {Str("scores"), Num(30), Num(buffer), Num(0)});
    EXPECT_TRUE(log.has("requested upload of 300 bytes was truncated to max of 256 bytes"));
    const std::string& last = Fake().calls.back();
    // Counting spaces counts the words: four stand before the bracket and 63 between the 64 words,
    // as 256 / 4 = 64.
    EXPECT_EQ(std::count(last.begin(), last.end(), ' '), 4 + 63) << last;
}

TEST_F(SteamServicesTest, DownloadsDeliverAtMostAHundredEntriesAsValidJson) {
    FakeBoard& board = Fake().boards["big"];
    for (int i = 0; i < 150; ++i) {
        // The first entry carries 70 detail words, more than the 64 that are kept; the second
        // carries one and the rest none. Every word is 7, so the encoded text can be predicted.
        std::vector<int32_t> details(i == 0 ? 70 : (i == 1 ? 1 : 0), 7);
        board.entries.push_back({1000u + static_cast<uint64_t>(i), i + 1, 500 - i, details});
    }
    // A quote and a backslash would break the JSON string unless both are escaped.
    Fake().friendNames[1000] = "Quote\"Back\\slash";
    const double id = CallReal("steam_download_scores", {Str("big"), Num(1), Num(150)});
    Step();  // find result, download sent
    Step();  // download result fills the context
    Step();  // the context completes in the next asynchronous phase
    const SteamEvent* e = Event("leaderboard_download");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->at("id"), std::to_string(static_cast<int>(id)));
    EXPECT_EQ(e->at("status"), "0");
    EXPECT_EQ(e->at("num_entries"), "100");
    const std::string& json = e->at("entries");
    // rfind with position 0 tests only the start of the text, so this pins the header and the
    // first entry's field order.
    EXPECT_EQ(json.rfind("{\n\"entries\": [\n{ \"name\":\"Quote\\\"Back\\\\slash\" , \"score\":500 , \"rank\":1, \"data\":\"", 0),
              0u)
        << json.substr(0, 120);
    // 64 kept detail words of 7: 256 bytes as Base64 (344 characters).
    const size_t data = json.find("\"data\":\"") + 8;
    // Base64 turns each started group of 3 bytes into 4 characters: 256 bytes make 86 groups, and
    // 86 * 4 = 344.
    EXPECT_EQ(json.find('"', data) - data, 344u);
    // One word of 7 is the bytes 07 00 00 00, hence BwAAAA==. A user without a known name still
    // gets an entry, with an empty name.
    EXPECT_NE(json.find("{ \"name\":\"\" , \"score\":499 , \"rank\":2, \"data\":\"BwAAAA==\" }"), std::string::npos);
    EXPECT_EQ(json.substr(json.size() - 3), "\n]}");
    // Two newlines belong to the header, and one follows each of the 100 entries, the last of them
    // before the closing bracket.
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 2 + 100);
}

// The fake has no board called nowhere, so the find comes back without a handle. The waiting
// download must still answer its caller with an event of status -1, while the waiting upload ends
// silently.
TEST_F(SteamServicesTest, ABoardSteamDoesNotKnowFailsItsDownloadAndDropsItsUploads) {
    const double id = CallReal("steam_download_friends_scores", {Str("nowhere")});
    CallReal("steam_upload_score", {Str("nowhere"), Num(3)});
    Step();
    Step();
    ASSERT_EQ(SteamEvents().size(), 1u) << "no event for the dropped upload";
    const SteamEvent& e = SteamEvents()[0];
    EXPECT_EQ(e.at("event_type"), "leaderboard_download");
    EXPECT_EQ(e.at("id"), std::to_string(static_cast<int>(id)));
    EXPECT_EQ(e.at("status"), "-1");
    EXPECT_EQ(e.at("lb_name"), "0");
    EXPECT_EQ(e.at("entries"), "0");
    // Creating a board twice makes one request.
    EXPECT_EQ(CallReal("steam_create_leaderboard", {Str("new"), Num(1), Num(2)}), 1);
    // No step lies between the two calls, so the first request is still open. The second reports
    // success without asking the library again.
    EXPECT_EQ(CallReal("steam_create_leaderboard", {Str("new"), Num(1), Num(2)}), 1);
    EXPECT_EQ(std::count(Fake().calls.begin(), Fake().calls.end(), "FindOrCreateLeaderboard new 1 2"), 1);
    // Without a login the functions refuse before making a request. Creating answers 0, while
    // uploading answers -1 in place of a request id.
    Fake().loggedOn = false;
    EXPECT_EQ(CallReal("steam_create_leaderboard", {Str("x"), Num(1), Num(2)}), 0);
    EXPECT_EQ(CallReal("steam_upload_score", {Str("x"), Num(1)}), -1);
    EXPECT_TRUE(log.has("Upload score failed: must be logged on"));
}

TEST_F(SteamServicesTest, CloudFilesShareAndPublish) {
    // The size asked for, 99, exceeds the text. Five letters and the closing zero make the 6 bytes
    // that are stored, so nothing is read past the string's end.
    EXPECT_EQ(CallReal("steam_file_write", {Str("save.txt"), Str("hello"), Num(99)}), 1);
    EXPECT_EQ(Fake().files["save.txt"], std::string("hello\0", 6)) << "the size is cut to the text and its zero";
    EXPECT_TRUE(Logged("SetSyncPlatforms save.txt ffffffff"));
    Fake().files["zero"] = std::string("ab\0cd", 5);
    // The file holds 5 bytes, but the text ends at its first zero. A missing file gives an empty
    // string, the same as an empty file would.
    EXPECT_EQ(CallText("steam_file_read", {Str("zero")}), "ab");
    EXPECT_EQ(CallText("steam_file_read", {Str("none")}), "");
    EXPECT_EQ(CallReal("steam_get_quota_free", {}), 600000);
    // When the library's quota call fails the answer is -1, which can't be mistaken for a quota of
    // 0 bytes.
    Fake().quotaOk = false;
    EXPECT_EQ(CallReal("steam_get_quota_total", {}), -1);

    // A publish with a preview waits for both shares; a failed one ends it.
    Fake().files["item"] = "x";
    Fake().files["preview"] = "p";
    // Only the preview's share fails, with Steam's general failure code 2. The item's own share
    // succeeds, which must not be enough to start the publish.
    Fake().shareResults["preview"] = 2;
    EXPECT_EQ(CallReal("steam_publish_workshop_file", {Str("item"), Str("preview"), Str("T"), Str("D")}), 1);
    EXPECT_EQ(CallReal("steam_publish_workshop_file", {Str("item"), Str(""), Str("T"), Str("D")}), 0)
        << "one at a time";
    Step();
    // Looks at each recorded call, since a publish sent at any point of the failed attempt would
    // be wrong.
    for (const std::string& c : Fake().calls) EXPECT_EQ(c.rfind("PublishWorkshopFile", 0), std::string::npos);
    EXPECT_TRUE(log.has("File share failed with error: 2"));
    // Without a preview: one share, then the publish.
    EXPECT_EQ(CallReal("steam_publish_workshop_file", {Str("item"), Str(""), Str("T"), Str("D")}), 1);
    Step();
    // The two spaces after the item enclose the empty preview name. The closing zeros are the
    // visibility and the file type.
    EXPECT_TRUE(Logged("PublishWorkshopFile item  480 T D 0 0")) << "public, community item";
    EXPECT_EQ(Fake().lastPublishTagCount, -1) << "no tag list";
    Step();
    EXPECT_TRUE(log.has("workshop publish success"));
    // A share the library gives no call for fails the publish at once.
    Fake().shareGivesNoHandle = true;
    // The answer is 0 straight away, because no result will ever arrive for a share without a call
    // handle. The next publish returning 1 shows that the one-at-a-time state was cleared on this
    // path.
    EXPECT_EQ(CallReal("steam_publish_workshop_file", {Str("item"), Str(""), Str("T"), Str("D")}), 0);
    Fake().shareGivesNoHandle = false;
    EXPECT_EQ(CallReal("steam_publish_workshop_file", {Str("item"), Str(""), Str("T"), Str("D")}), 1)
        << "not left in progress";
}

TEST_F(SteamServicesTest, ScreenshotsAreRequestedOnceAndSentFromTheSaveArea) {
    EXPECT_TRUE(Fake().screenshotsHooked);
    // Two requests before one step still count as one: the first question answers 1 and clears the
    // request, so the second answers 0.
    Callback(2302, standin::Record(1));
    Callback(2302, standin::Record(1));
    Step();
    EXPECT_EQ(CallReal("steam_is_screenshot_requested", {}), 1);
    EXPECT_EQ(CallReal("steam_is_screenshot_requested", {}), 0);
    EXPECT_EQ(CallReal("steam_send_screenshot", {Str("nothere.png"), Num(2), Num(2)}), -1);
}

TEST_F(SteamServicesTest, WorkshopQueriesItemsAndFolders) {
    // A query without results: no list, the handle released.
    RValue query = CallValue("steam_ugc_create_query_all", {Num(0), Num(1), Num(1)});
    // Query handles and item ids travel as 64-bit integers, because a real holds whole numbers
    // exactly only up to 53 bits.
    ASSERT_EQ(RValue_Kind(query), KIND_INT64);
    // The first two numbers are the query type and the matching type. The creator application is
    // left at 0, the consumer is this game's 480, and the last number is the page.
    EXPECT_TRUE(Logged("CreateQueryAllUGCRequest 0 1 0 480 1"));
    CallReal("steam_ugc_send_query", {Int64(query.v64)});
    Step();
    ASSERT_NE(Event("ugc_query"), nullptr);
    // With nothing found the key is left out altogether, so a script has to test for it before
    // reading a list.
    EXPECT_EQ(Event("ugc_query")->count("results_list"), 0u);
    EXPECT_EQ(Fake().releasedQueries.count(static_cast<uint64_t>(query.v64)), 1u);

    // Install info: the folder (a legacy item's directory) is whitelisted,
    // map or not.
    FakeItem& item = Fake().items[77];
    // State 4 marks an installed item and the added 2 a legacy one. A legacy item's path names a
    // file and not a folder, so its parent directory is what has to be whitelisted.
    item.state = 4;
    item.folder = root + "/workshop/77";
    FakeItem& legacy = Fake().items[78];
    legacy.state = 4 | 2;
    legacy.folder = root + "/workshop/legacy/file.bin";
    // The map id -1 stands for no map: there is nowhere to write the details, yet the call
    // succeeds and still opens the folder.
    EXPECT_EQ(CallReal("steam_ugc_get_item_install_info", {Int64(77), Num(-1)}), 1);
    EXPECT_EQ(CallReal("steam_ugc_get_item_install_info", {Int64(78), Num(-1)}), 1);
    EXPECT_TRUE(FileWhitelist_ContainsDirectory(g_SaveWhitelist, (root + "/workshop/77/a.txt").c_str()));
    EXPECT_TRUE(FileWhitelist_ContainsDirectory(g_SaveWhitelist, (root + "/workshop/legacy/other").c_str()));
    EXPECT_EQ(CallReal("steam_ugc_get_item_install_info", {Int64(12345), Num(-1)}), 0);
    EXPECT_EQ(CallReal("steam_ugc_get_subscribed_items", {Num(-1)}), 0);

    // Tags: only strings count.
    RValue numbers = RValue_Real(0);
    *Array_ElementForWrite(&numbers, 0) = RValue_Real(1);
    // An array without a single string is refused. In the mixed array below, the 3 is skipped and
    // the two strings keep their order.
    EXPECT_EQ(CallReal("steam_ugc_set_item_tags", {Int64(5), numbers}), 0);
    RValue tags = RValue_Real(0);
    *Array_ElementForWrite(&tags, 0) = RValue_String("red");
    *Array_ElementForWrite(&tags, 1) = RValue_Real(3);
    *Array_ElementForWrite(&tags, 2) = RValue_String("blue");
    EXPECT_EQ(CallReal("steam_ugc_set_item_tags", {Int64(5), tags}), 1);
    EXPECT_TRUE(Logged("SetItemTags red blue"));

    // Update progress names its status; a status beyond the table is "unknown".
    const int32_t map = NativeDsMapCreate();
    // Just the first element spells out the pair type; the others take it from there. One map
    // serves all three rounds, so each status must replace the name written before it.
    for (auto [status, name] : {std::pair<int32_t, const char*>{0, "Invalid"}, {6, "unknown"}, {3, "UploadingContent"}}) {
        Fake().updateStatus = status;
        EXPECT_EQ(CallReal("steam_ugc_get_item_update_progress", {Int64(5), Num(map)}), 1);
        EXPECT_EQ(MapText(map, "status_string"), name);
    }

    // Another application's installed item changes nothing.
    // ItemInstalled: application id, then the item's id at offset 4.
    Callback(3405, standin::Record(12).Put<uint32_t>(0, 999).Put<uint64_t>(4, 77));
    Callback(3405, standin::Record(12).Put<uint32_t>(0, 480).Put<uint64_t>(4, 77));
    // Cleared before the step, so the one event counted afterwards can only come from the two
    // records queued above.
    SteamEvents().clear();
    Step();
    ASSERT_EQ(SteamEvents().size(), 1u);
    EXPECT_EQ(SteamEvents()[0].at("published_file_id"), "i:77");

    // Downloads land in the save area under the game's name.
    const double id = CallReal("steam_ugc_download", {Int64(31), Str("level.bin")});
    Step();
    const SteamEvent* d = Event("ugc_download");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->at("id"), std::to_string(static_cast<int>(id)));
    EXPECT_EQ(d->at("dest_filename"), "level.bin");
    EXPECT_EQ(d->at("original_filename"), "original_31.bin");
    bool inSaveArea = false;
    // The destination must begin with the save area's directory. Comparing the start alone leaves
    // the rest of the path open.
    for (const std::string& c : Fake().calls)
        if (c.rfind("UGCDownloadToLocation 31 " + std::string(GetSaveAreaDirectory()), 0) == 0) inSaveArea = true;
    EXPECT_TRUE(inSaveArea);
}

TEST_F(SteamServicesTest, OverlayAndPersonaNames) {
    // 5 is the last valid overlay page. 6 and -1 are refused rather than clamped, which the
    // missing Achievements call confirms.
    EXPECT_EQ(CallReal("steam_activate_overlay", {Num(6)}), 0);
    EXPECT_EQ(CallReal("steam_activate_overlay", {Num(-1)}), 0);
    EXPECT_FALSE(Logged("ActivateGameOverlay Achievements"));
    EXPECT_EQ(CallReal("steam_activate_overlay", {Num(5)}), 1);
    EXPECT_TRUE(Logged("ActivateGameOverlay Achievements"));
    // Opening and closing arrive in the same step. Both are handled in order, so the log shows two
    // changes while the final state is inactive.
    Callback(331, standin::Record(1).Put<uint8_t>(0, 1));
    Callback(331, standin::Record(1));
    Step();
    EXPECT_EQ(CallReal("steam_is_overlay_activated", {}), 0);
    EXPECT_TRUE(log.has("Steam overlay now active\nSteam overlay now inactive\n"));

    // A known name posts its event at once with the returned id; the counter
    // moves on, so the next request gets another id.
    Fake().friendNames[42] = "Known";
    const double id = CallReal("steam_get_user_persona_name", {Int64(42)});
    // Read straight after the request, before a step could start other requests and move the
    // counter.
    const int32_t next = AsyncRequest_CurrentId();
    EXPECT_GT(next, static_cast<int32_t>(id));
    Step();
    const SteamEvent* e = Event("user_persona_name");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->at("id"), std::to_string(static_cast<int>(id)));
    EXPECT_EQ(e->at("persona_name"), "Known");
    EXPECT_EQ(e->at("steamid"), "i:42");
    // For this user the library has to fetch the name first, so posting an event now would hand
    // the script an unfinished answer.
    Fake().namesToFetch.insert(43);
    SteamEvents().clear();
    CallReal("steam_get_user_persona_name", {Int64(43)});
    Step();
    EXPECT_EQ(Event("user_persona_name"), nullptr) << "no event while the library fetches";

    RValue steamId = CallValue("steam_get_user_steam_id", {});
    ASSERT_EQ(RValue_Kind(steamId), KIND_INT64);
    EXPECT_EQ(static_cast<uint64_t>(steamId.v64), Fake().steamId);
    // The account id is the low 32 bits of the Steam id. It is compared as unsigned, so an id with
    // the top bit set does not turn negative, and it fits a real exactly.
    EXPECT_EQ(CallReal("steam_get_user_account_id", {}), static_cast<double>(static_cast<uint32_t>(Fake().steamId)));
    EXPECT_EQ(CallReal("steam_get_app_id", {}), 480);
    EXPECT_EQ(CallText("steam_available_languages", {Num(0)}), "english,german");
}

// The library may deliver a callback or a call result through either Run
// slot, may or may not write the record id on registering, and may or may
// not ask the record size first: every way reaches the game.
TEST_F(SteamServicesTest, EveryWayTheLibraryMayDeliverReachesTheGame) {
    // The four modes cover each pairing of the two Run forms for callbacks and call results, with
    // the id and size settings varied alongside.
    struct Mode {
        int callbackForm, resultForm;
        bool writesId, asksSize;
    } modes[] = {{1, 3, false, true}, {3, 1, true, false}, {3, 3, false, true}, {1, 1, true, true}};
    Fake().boards["modes"];
    for (const Mode& m : modes) {
        SCOPED_TRACE("callbacks " + std::to_string(m.callbackForm) + ", results " + std::to_string(m.resultForm));
        // The library is shut down before the fake changes, and started again after it. Callback
        // objects are registered during start-up, so settings made later would miss that
        // registration.
        Steam_Shutdown();
        Fake().callbackRunForm = m.callbackForm;
        Fake().callResultRunForm = m.resultForm;
        Fake().writeIdOnRegister = m.writesId;
        Fake().askCallbackSize = m.asksSize;
        Steam_Init();
        ASSERT_TRUE(SteamIsInitialised());
        SteamEvents().clear();
        Step();  // the stats start-up asked for
        // No record is sent by hand here: the answer to start-up's own statistics request has to
        // come through the chosen Run form.
        EXPECT_EQ(CallReal("steam_stats_ready", {}), 1);
        EXPECT_EQ(CallReal("steam_activate_overlay", {Num(0)}), 1);
        const double post = CallReal("steam_upload_score", {Str("modes"), Num(5)});
        // One step serves both kinds of delivery: the overlay notice is a callback, the board's
        // find a call result. The next step brings the upload's result and the overlay's closing.
        Step();  // the overlay opens; the board is found, the upload goes
        EXPECT_EQ(CallReal("steam_is_overlay_activated", {}), 1);
        Step();  // the upload's result
        const SteamEvent* e = Event("leaderboard_upload");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->at("post_id"), std::to_string(static_cast<int>(post)));
        EXPECT_EQ(e->at("success"), "1");
        EXPECT_EQ(CallReal("steam_is_overlay_activated", {}), 0) << "closed by the user";
    }
}

// The upload result's fields sit after its 3 padding bytes: the score at 12,
// whether it changed at 16.
TEST_F(SteamServicesTest, UploadResultsSayWhetherTheStoredScoreChanged) {
    Fake().boards["best"];
    // The cases build on one another: 10 is stored, 5 does not beat it, the forced 5 replaces it,
    // and 7 then beats 5. Had the forced upload not lowered the stored score, the last case would
    // report 0. Reordering them changes the expected values.
    struct Case {
        const char* builtin;
        int32_t score;
        const char* updated;
    } cases[] = {
        {"steam_upload_score", 10, "1"},
        {"steam_upload_score", 5, "0"},      // keep best: 10 stays
        {"steam_upload_score_ext", 5, "1"},  // force
        {"steam_upload_score", 7, "1"},
    };
    // Sort method 2 is descending, so higher scores are better. Creating the board and stepping
    // once makes its handle known, which is why each upload below needs a single step.
    CallReal("steam_create_leaderboard", {Str("best"), Num(2), Num(1)});
    Step();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + " " + std::to_string(c.score));
        SteamEvents().clear();
        if (std::string(c.builtin) == "steam_upload_score_ext") {
            CallReal(c.builtin, {Str("best"), Num(c.score), Num(1)});
        } else {
            CallReal(c.builtin, {Str("best"), Num(c.score)});
        }
        Step();
        const SteamEvent* e = Event("leaderboard_upload");
        ASSERT_NE(e, nullptr);
        // The event repeats the score that was sent, even when it was not kept: the second case
        // reports 5 with updated at 0.
        EXPECT_EQ(e->at("score"), std::to_string(c.score));
        EXPECT_EQ(e->at("updated"), c.updated);
        EXPECT_EQ(e->at("lb_name"), "best");
    }
    // The user's own entry comes back under the user's name, with its rank.
    Fake().boards["best"].entries.push_back({77, 0, 3, {}});
    const double id = CallReal("steam_download_scores_around_user", {Str("best"), Num(0), Num(0)});
    // Two steps suffice because the board's handle is already known; a first download from an
    // unknown board takes one more for the find.
    Step();
    Step();
    const SteamEvent* d = Event("leaderboard_download");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->at("id"), std::to_string(static_cast<int>(id)));
    EXPECT_EQ(d->at("num_entries"), "1");
    // An entry without detail words has no data field at all, unlike one with an empty string.
    EXPECT_EQ(d->at("entries"), "{\n\"entries\": [\n{ \"name\":\"Player One\" , \"score\":7 , \"rank\":1 }\n]}");
}

TEST_F(SteamServicesTest, QuotasAreTheLibrarysTwo32BitWords) {
    // The two values differ, so swapped words would show, and both stay below 2147483648, so they
    // fit a 32-bit word whether signed or not.
    Fake().quotaTotal = 2000000000;
    Fake().quotaFree = 123456789;
    EXPECT_EQ(CallReal("steam_get_quota_total", {}), 2000000000);
    EXPECT_EQ(CallReal("steam_get_quota_free", {}), 123456789);
}

// A real as the event recorder writes it.
std::string AsRecorded(double value) {
    // %g keeps six significant digits, so 123456789 becomes 1.23457e+08. Expected values have to
    // pass through the same format to match a recorded real.
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

TEST_F(SteamServicesTest, AWorkshopItemIsMadeUpdatedFoundAndDetailed) {
    const double create = CallReal("steam_ugc_create_item", {Num(480), Num(0)});
    Step();
    const SteamEvent* made = Event("ugc_create_item");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->at("id"), std::to_string(static_cast<int>(create)));
    EXPECT_EQ(made->at("result"), "1");
    // The flag is 1 here and 0 after the update. It sits at offset 12 in the creation result but
    // at 4 in the update result, so reading one with the other's layout would fail.
    EXPECT_EQ(made->at("legal_agreement_required"), "1");
    EXPECT_EQ(made->at("published_file_id"), "i:4242");

    RValue update = CallValue("steam_ugc_start_item_update", {Num(480), Int64(4242)});
    // The update handle is separate from the item id: the setters take the handle, and the item is
    // named once, when the update starts.
    ASSERT_EQ(RValue_Kind(update), KIND_INT64);
    EXPECT_EQ(CallReal("steam_ugc_set_item_title", {Int64(update.v64), Str("Castle")}), 1);
    EXPECT_EQ(CallReal("steam_ugc_set_item_description", {Int64(update.v64), Str("A castle level")}), 1);
    EXPECT_EQ(CallReal("steam_ugc_set_item_visibility", {Int64(update.v64), Num(2)}), 1);
    RValue tags = RValue_Real(0);
    *Array_ElementForWrite(&tags, 0) = RValue_String("level");
    *Array_ElementForWrite(&tags, 1) = RValue_String("castle");
    EXPECT_EQ(CallReal("steam_ugc_set_item_tags", {Int64(update.v64), tags}), 1);
    EXPECT_TRUE(Logged("SetItemVisibility 2"));
    const double submit = CallReal("steam_ugc_submit_item_update", {Int64(update.v64), Str("first")});
    Step();
    const SteamEvent* updated = Event("ugc_update_item");
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(updated->at("id"), std::to_string(static_cast<int>(submit)));
    EXPECT_EQ(updated->at("result"), "1");
    EXPECT_EQ(updated->at("legal_agreement_required"), "0");

    // A query by tag finds it; every detail comes from its published offset.
    Fake().items[4242].score = 0.75f;
    for (auto [tag, found] : {std::pair<const char*, int>{"castle", 1}, {"forest", 0}}) {
        SCOPED_TRACE(tag);
        SteamEvents().clear();
        RValue query = CallValue("steam_ugc_create_query_all", {Num(0), Num(0), Num(1)});
        // The tag and the long description are settings of the query, so they have to be made
        // before it is sent.
        EXPECT_EQ(CallReal("steam_ugc_query_add_required_tag", {Int64(query.v64), Str(tag)}), 1);
        EXPECT_EQ(CallReal("steam_ugc_query_set_return_long_description", {Int64(query.v64), Num(1)}), 1);
        CallReal("steam_ugc_send_query", {Int64(query.v64)});
        Step();
        const SteamEvent* q = Event("ugc_query");
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->at("result"), "1");
        EXPECT_EQ(q->at("num_results"), std::to_string(found));
        EXPECT_EQ(q->at("ugc_query_handle"), "i:" + std::to_string(query.v64));
        // The handle is released whether or not anything was found, so a script must create a new
        // query for each search, as this loop does.
        EXPECT_EQ(Fake().releasedQueries.count(static_cast<uint64_t>(query.v64)), 1u);
        if (found == 0) {
            EXPECT_EQ(q->count("results_list"), 0u);
            continue;
        }
        const std::map<std::string, std::string> details = {
            {"published_file_id", "i:4242"},
            {"result", "1"},
            {"consumer_app_id", "480"},
            {"title", "Castle"},
            {"description", "A castle level"},
            {"steam_id_owner", "i:" + std::to_string(Fake().steamId)},
            {"account_id_owner", AsRecorded(static_cast<uint32_t>(Fake().steamId))},
            {"visibility", "2"},
            {"banned", "0"},
            {"accepted_for_use", "1"},
            {"tags", "level,castle"},
            {"handle_file", "i:74242"},
            {"handle_preview_file", "i:74243"},
            {"file_size", "1234"},
            {"preview_file_size", "56"},
            {"url", "https://workshop.invalid/4242"},
            {"votes_up", "5"},
            {"votes_down", "1"},
            {"score", "0.75"},
            {"num_children", "0"},
        };
        // Nested results appear in the recorded event under flattened keys, for example
        // results_list[0].title.
        for (const auto& [key, value] : details) EXPECT_EQ(q->at("results_list[0]." + key), value) << key;
    }
    EXPECT_TRUE(Logged("SetReturnLongDescription 1"));

    // Details of one item, and of one the workshop does not have.
    SteamEvents().clear();
    CallReal("steam_ugc_request_item_details", {Int64(4242), Num(60)});
    // Both requests are answered within one step, in the order they were made. The unknown item
    // gives result 9, Steam's file-not-found code, and its event carries no title that could be
    // taken for real data.
    CallReal("steam_ugc_request_item_details", {Int64(999), Num(60)});
    Step();
    ASSERT_EQ(SteamEvents().size(), 2u);
    EXPECT_EQ(SteamEvents()[0].at("title"), "Castle");
    EXPECT_EQ(SteamEvents()[0].at("cached_data"), "0");
    EXPECT_EQ(SteamEvents()[1].at("result"), "9");
    EXPECT_EQ(SteamEvents()[1].count("title"), 0u);

    // Subscribing: the library's notice and the call's own result.
    SteamEvents().clear();
    // Two events come from one call. The notice tells that the item was subscribed; the call's own
    // result carries the id returned here, which is how a script matches it to its request.
    const double subscribe = CallReal("steam_ugc_subscribe_item", {Int64(4242)});
    Step();
    ASSERT_NE(Event("ugc_item_subscribed"), nullptr);
    EXPECT_EQ(Event("ugc_item_subscribed")->at("published_file_id"), "i:4242");
    ASSERT_NE(Event("ugc_subscribe_item"), nullptr);
    EXPECT_EQ(Event("ugc_subscribe_item")->at("id"), std::to_string(static_cast<int>(subscribe)));
    EXPECT_EQ(Event("ugc_subscribe_item")->at("published_file_id"), "i:4242");
    EXPECT_EQ(CallReal("steam_ugc_num_subscribed_items", {}), 1);
    SteamEvents().clear();
    // Unsubscribing mirrors this with its own pair of events. The list was cleared first, so
    // neither can be left over from the subscription.
    CallReal("steam_ugc_unsubscribe_item", {Int64(4242)});
    Step();
    ASSERT_NE(Event("ugc_item_unsubscribed"), nullptr);
    ASSERT_NE(Event("ugc_unsubscribe_item"), nullptr);
    EXPECT_EQ(Event("ugc_unsubscribe_item")->at("published_file_id"), "i:4242");
}

}  // namespace
