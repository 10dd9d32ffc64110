// The achievement cache and the achievement, leaderboard and cloud
// built-ins: the cache file's records, what loading and saving do with the
// file, the step's states while a service takes posts, the built-ins'
// argument checks and answers on a platform without the service, the cloud
// completion event, and the committed corpus of cache files.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "builtin_call_support.h"
#include "builtins/platform/achievement_cache.h"
#include "builtins/platform/achievement_functions.h"
#include "builtins/platform/platform_state.h"
#include "support/save_area_sandbox.h"
#include "value/async/request_context.h"
#include "value/ds/builtins/ds_builtins.h"

namespace {

// Builds cache records byte by byte and drives the cache through its calls: a file placed in the
// sandbox is loaded by Start, the list is changed by Append, Step and Report, and the file is read
// back for comparison. The cache and the service table are globals, so the fixture resets both
// around each test. UseService installs a service that only counts posts, which leaves each answer
// to the test. The last tests call built-ins by name and look for a cloud event in the HTTP
// request list.
std::vector<uint8_t> Record(uint32_t kind, const std::string& name, uint32_t value)
{
    std::vector<uint8_t> r;
    // Low byte first, whatever the machine's own order: 500 becomes F4 01 00 00.
    for (int i = 0; i < 4; ++i) r.push_back(uint8_t(kind >> (8 * i)));
    for (char c : name) r.push_back(uint8_t(c));
    // The zero ends the name, so a record takes 4 + length + 1 + 4 bytes and a name cannot hold a
    // zero itself.
    r.push_back(0);
    for (int i = 0; i < 4; ++i) r.push_back(uint8_t(value >> (8 * i)));
    return r;
}

// Gives the float's bit pattern, as progress is stored in the same 32-bit field as a score. A cast
// would convert the number instead: 100.0f has to become 0x42C80000, not 100.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

struct Posts {
    int progress = 0, score = 0;
    std::string lastName;
};
Posts g_posts;

class AchievementCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_posts = {};
        // UseService overwrites fields of the global table, so the whole table is kept here and
        // put back in TearDown.
        savedService = g_AchievementService;
        AchievementCache_Clear();
        AchievementCache_SetAvailable(false);
    }
    void TearDown() override
    {
        g_AchievementService = savedService;
        AchievementCache_Clear();
        // Start turns this on when a service is in place, and that must not carry over into the
        // next test.
        AchievementCache_SetAvailable(false);
    }
    std::string CachePath() const { return sandbox.save() + ACHIEVEMENT_CACHE_FILE; }
    void PutCache(const std::vector<uint8_t>& bytes) const
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test loads it.
        std::ofstream(CachePath(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           std::streamsize(bytes.size()));
    }
    // A missing file reads as empty, just like a file of no bytes; a test that must tell the two
    // apart asks the file system.
    std::vector<uint8_t> ReadCache() const
    {
        std::ifstream in(CachePath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A service that takes posts; its answers come through AchievementCache_Report.
    static void UseService()
    {
        g_AchievementService.available = [] { return true; };
        g_AchievementService.postProgress = [](int32_t, const char* name, float) {
            ++g_posts.progress;
            g_posts.lastName = name;
        };
        g_AchievementService.postScore = [](int32_t, const char* name, int32_t) {
            ++g_posts.score;
            g_posts.lastName = name;
        };
    }

    SaveAreaSandbox sandbox;
    AchievementService savedService{};
    ErrorCapture errors;
};

TEST_F(AchievementCache, TwoRecordsLoadInOrderFromTheirFile)
{
    std::vector<uint8_t> file = Record(1, "leaders", 500);
    const std::vector<uint8_t> second = Record(2, "achieve", FloatBits(100.0f));
    file.insert(file.end(), second.begin(), second.end());
    // Both names have seven letters, so each record takes 4 + 7 + 1 + 4 = 16 bytes.
    ASSERT_EQ(file.size(), 32u);
    PutCache(file);
    AchievementCache_Start();
    ASSERT_EQ(AchievementCache_Entries().size(), 2u);
    EXPECT_EQ(AchievementCache_Entries()[0].name, "leaders");
    EXPECT_EQ(AchievementCache_Entries()[0].value, 500u);
    EXPECT_EQ(AchievementCache_Entries()[1].kind, 2);
    EXPECT_EQ(AchievementCache_Entries()[1].value, FloatBits(100.0f));
    EXPECT_FALSE(AchievementCache_Available());
    // The game's end writes the same bytes back.
    PlatformFunctions_Release();
    EXPECT_EQ(ReadCache(), file);
}

// Loading writes nothing: a record cut short at the end stays in the file
// (a rewrite per record would cut the file at a crash).
TEST_F(AchievementCache, LoadingLeavesTheFileAsItIs)
{
    std::vector<uint8_t> file = Record(1, "kept", 3);
    // The tail has a whole kind and two letters but no closing zero, so it cannot become a record.
    file.insert(file.end(), {1, 0, 0, 0, 'c', 'u'});
    PutCache(file);
    const auto stamp = std::filesystem::last_write_time(CachePath());
    AchievementCache_Start();
    EXPECT_EQ(AchievementCache_Entries().size(), 1u);
    EXPECT_EQ(ReadCache(), file);
    // Comparing bytes would miss a rewrite with the same content; the time stamp can show it.
    EXPECT_EQ(std::filesystem::last_write_time(CachePath()), stamp);
}

TEST_F(AchievementCache, WithoutAFileNothingLoadsAndNoneIsMade)
{
    AchievementCache_Start();
    EXPECT_TRUE(AchievementCache_Entries().empty());
    PlatformFunctions_Release();
    EXPECT_FALSE(std::filesystem::exists(CachePath()));
    // An emptied list cuts an existing file to nothing.
    PutCache(Record(1, "a", 1));
    // Save writes the list as it stands. Start ran before this file was put in place, so its
    // record was never loaded and is lost here.
    AchievementCache_Save();
    EXPECT_TRUE(std::filesystem::exists(CachePath()));
    EXPECT_EQ(std::filesystem::file_size(CachePath()), 0u);
}

TEST_F(AchievementCache, RecordsThatDoNotFitEndTheParse)
{
    const std::vector<uint8_t> whole = Record(1, "abc", 9);
    // The second record is 12 bytes long, so the cuts of 0 to 11 bytes end in its kind, its name,
    // before its closing zero and in its value. The record in front has to survive each of them.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<uint8_t> bytes = Record(2, "first", 1);
        bytes.insert(bytes.end(), whole.begin(), whole.begin() + long(cut));
        AchievementCache_Clear();
        AchievementCache_Parse(bytes.data(), bytes.size());
        EXPECT_EQ(AchievementCache_Entries().size(), 1u) << cut;
    }
    std::vector<uint8_t> many;
    for (int i = 0; i < 2100; ++i) {
        const std::vector<uint8_t> r = Record(1, "n", uint32_t(i));
        many.insert(many.end(), r.begin(), r.end());
    }
    AchievementCache_Clear();
    AchievementCache_Parse(many.data(), many.size());
    // The list ends one entry past the limit, not at it.
    EXPECT_EQ(AchievementCache_Entries().size(), ACHIEVEMENT_CACHE_LIMIT + 1);
}

TEST_F(AchievementCache, TheCommittedCorpusParsesAndWritesBackWhatItRead)
{
    const std::filesystem::path corpus = std::filesystem::path(RUNNER_TEST_DATA) / "fuzz" / "achievement_cache";
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        AchievementCache_Clear();
        AchievementCache_Parse(bytes.data(), bytes.size());
        const std::vector<uint8_t> image = AchievementCache_Image();
        // The image may be shorter, since a tail that does not parse is dropped, but not longer:
        // the comparison below walks the image's length and would run past the end of the input.
        ASSERT_LE(image.size(), bytes.size()) << e.path();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin())) << e.path();
        ++files;
    }
    // An empty folder would skip the loop and check nothing, so a minimum count is required.
    EXPECT_GE(files, 5);
}

// While a service takes posts: the oldest is sent, a sent one leaves, a
// failed one waits 600 frames behind the others, an unknown kind is dropped.
TEST_F(AchievementCache, TheStepSendsRetriesAndDrops)
{
    // The service has to be in place before Start for the cache to become available.
    UseService();
    AchievementCache_Start();
    ASSERT_TRUE(AchievementCache_Available());
    AchievementCache_Append(ACHIEVEMENT_KIND_SCORE, "board", 10);
    AchievementCache_Append(ACHIEVEMENT_KIND_PROGRESS, "ach", FloatBits(50));
    AchievementCache_Append(7, "odd", 0);
    // Append saves by itself: the file has already reached the size of the image with no call to
    // Save.
    EXPECT_EQ(ReadCache().size(), AchievementCache_Image().size());

    AchievementCache_Step();
    EXPECT_EQ(AchievementCache_State(), ACHIEVEMENT_SENDING);
    EXPECT_EQ(g_posts.score, 1);
    AchievementCache_Step();  // still sending: nothing
    EXPECT_EQ(g_posts.score, 1);
    // After the failure the next step moves board behind the others, which leaves ach, odd, board.
    AchievementCache_Report(false);
    AchievementCache_Step();
    EXPECT_EQ(AchievementCache_State(), ACHIEVEMENT_WAITING);
    EXPECT_EQ(AchievementCache_Entries().back().name, "board");
    // The wait is counted in steps. The last one of this loop only brings the state back to idle,
    // so the next post takes one step more.
    for (int i = 0; i < ACHIEVEMENT_RETRY_FRAMES; ++i) AchievementCache_Step();
    EXPECT_EQ(AchievementCache_State(), ACHIEVEMENT_IDLE);
    AchievementCache_Step();
    EXPECT_EQ(g_posts.progress, 1);
    EXPECT_EQ(g_posts.lastName, "ach");
    // Success removes ach at the following step, which leaves odd and board.
    AchievementCache_Report(true);
    AchievementCache_Step();
    EXPECT_EQ(AchievementCache_Entries().size(), 2u);
    AchievementCache_Step();  // the unknown kind is dropped
    // Dropping an entry leads to the same waiting state as a failed post, so board is not sent
    // again at once.
    EXPECT_EQ(AchievementCache_State(), ACHIEVEMENT_WAITING);
    ASSERT_EQ(AchievementCache_Entries().size(), 1u);
    // The removals reached the file too, so a restart would not bring back ach or odd.
    EXPECT_EQ(ReadCache(), AchievementCache_Image());
}

TEST_F(AchievementCache, BuiltInsWithoutTheService)
{
    AchievementCache_Start();
    // The call helpers register only the math and misc groups on demand, so these groups have to
    // be added before they are called by name.
    InitAchievementFunctions();
    InitCloudFunctions();
    InitOpenFeintFunctions();
    EXPECT_EQ(CallReal("achievement_post", {MakeString("ach"), MakeReal(50)}), 0.0);
    EXPECT_NE(errors.Run([] { CallVoid("achievement_post", {MakeString("ach")}); }).find("Illegal argument count"),
              std::string::npos);
    EXPECT_NE(errors.Run([] { CallVoid("achievement_post", {MakeReal(5), MakeReal(50)}); }).find("Illegal argument type"),
              std::string::npos);
    // The score is refused as an int32, although it is a number.
    EXPECT_NE(errors.Run([] { CallVoid("achievement_post_score", {MakeString("b"), MakeInt32(5)}); })
                  .find("Illegal argument type"),
              std::string::npos);
    EXPECT_EQ(CallReal("achievement_available", {}), 0.0);
    EXPECT_EQ(CallReal("Zarn_AchievementsAvailable", {}), 0.0);
    EXPECT_EQ(CallReal("achievement_login_status", {}), 0.0);
    EXPECT_EQ(CallText("openfeint_accept_challenge", {}), "");
    // Starting from undefined instead of the usual real 0 tells a routine that leaves its result
    // alone from one that answers 0.
    RValue untouched = CallWith("achievement_login", {}, nullptr, nullptr, MakeKind(KIND_UNDEFINED));
    EXPECT_EQ(untouched.kind, uint32_t(KIND_UNDEFINED));
    EXPECT_TRUE(AchievementCache_Entries().empty());  // nothing is sent or cached

    // Read once, before the saves: they answer with the current request id and do not move it on,
    // so repeated calls give the same number.
    const double id = AsyncRequest_CurrentId();
    EXPECT_EQ(CallReal("cloud_string_save", {MakeString("data"), MakeString("desc")}), id);
    EXPECT_EQ(CallReal("cloud_string_save", {MakeString("data"), MakeString("desc")}), id);
    EXPECT_EQ(CallReal("cloud_synchronise", {}), id);
    // The file is not in the sandbox, so the answer is 0; once a file exists, the same built-in
    // gives the id.
    EXPECT_EQ(CallReal("cloud_file_save", {MakeString("nowhere.txt"), MakeString("desc")}), 0.0);
    sandbox.Put("here.txt", "text");
    EXPECT_EQ(CallReal("cloud_file_save", {MakeString("here.txt"), MakeString("desc")}), id);
    EXPECT_NE(errors.Run([] { CallVoid("cloud_file_save", {MakeString("x"), MakeReal(1)}); }).find("Illegal argument type"),
              std::string::npos);
}

TEST_F(AchievementCache, TheCloudsCompletionPostsItsEvent)
{
    // Another test in the same process may have registered this group already.
    if (int id; !Function_Find("ds_map_find_value", &id)) InitDataStructureFunctions();
    // One buffer carries two texts, split by a zero. Its length is passed along, 6 + 1 + 8 = 15
    // without the final zero, because a plain string length would stop at 6.
    const char data[] = "result\0about it";
    Cloud_Completed(12, 0, data, int32_t(sizeof data - 1));
    HTTP_REQ_CONTEXT* posted = nullptr;
    // The list can hold other requests, so the event is recognised by its completion routine.
    // There is no break: if several match, the last one in list order is used.
    for (HTTP_REQ_CONTEXT* c = g_pHttpHead; c != nullptr; c = c->m_pNext) {
        if (c->m_pComplete == AsyncEventData_Complete) posted = c;
    }
    ASSERT_NE(posted, nullptr);
    const auto* event = static_cast<SAsyncEventData*>(posted->m_pUserData);
    EXPECT_EQ(event->subtype, 67);
    const double map = event->map;
    EXPECT_EQ(CallReal("ds_map_find_value", {MakeReal(map), MakeString("id")}), 12.0);
    EXPECT_EQ(CallText("ds_map_find_value", {MakeReal(map), MakeString("resultString")}), "result");
    EXPECT_EQ(CallText("ds_map_find_value", {MakeReal(map), MakeString("description")}), "about it");
    EXPECT_EQ(CallReal("ds_map_find_value", {MakeReal(map), MakeString("errorString")}), 0.0);
    EXPECT_EQ(CallReal("ds_map_size", {MakeReal(map)}), 5.0);
    // Unlinking comes first, or the global list would keep a pointer to the deleted request.
    HttpContext_Unlink(posted);
    delete posted;
}

}  // namespace
