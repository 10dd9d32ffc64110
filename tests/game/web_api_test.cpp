// The score and trophy web API scripts: fields percent-encoded, the
// signature over the address as sent, request types recorded, nothing sent
// before gj_init, and the player's name and token from the command line.
// The requests go to a recording http_get, and through the real one to a
// server on 127.0.0.1 that the test starts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "game/game_fixture.h"
#include "game/web_api.h"
#include "support/http_test_server.h"
#include "support/md5_hex.h"

using namespace game_test;

namespace {

// Calls the web API scripts and checks the addresses they produce, down to the signature. Most
// tests go through StartWith, which swaps http_get for a recorder that appends each address to
// Sent and returns a made-up request id. The last test keeps the real http_get and reads the
// addresses back from a local server. In both, gj_init must run before any request, and the user's
// name and token are taken from globals when an address is built. Sent outlives a single test, so
// StartWith empties it.
std::vector<std::string>& Sent() {
    static std::vector<std::string> s;
    return s;
}

class GameWebApiTest : public GameTest {
protected:
    void StartWith(std::vector<std::string> extra = {}) {
        Start(std::move(extra));
        Sent().clear();
        // The address is added before the id is worked out, so the first request gets 41, the
        // second 42 and so on, which cannot be confused with the -1 of a refused call.
        Replace("http_get", [](RValue& r, CInstance*, CInstance*, int, RValue* a) {
            Sent().push_back(TextOf(&a[0]));
            r = RValue_Real(40 + static_cast<double>(Sent().size()));
        });
        // Nothing has to listen on this port, as the recorder sends nothing.
        GameWebApi_SetBase("http://127.0.0.1:8123");
        self = Make(8);
    }
    void TearDown() override {
        // The base address is not held by the fixture, so it is taken back here and does not carry
        // over into the next test.
        GameWebApi_SetBase(nullptr);
        GameTest::TearDown();
    }
    // The address with its signature checked and cut off.
    std::string Unsigned(const std::string& url, const std::string& key) {
        // The signature is the last field, hence the search from the end; 11 is the length of
        // "&signature=". The hash covers everything before that field, followed directly by the
        // key.
        const size_t at = url.rfind("&signature=");
        EXPECT_NE(at, std::string::npos) << url;
        const std::string base = url.substr(0, at);
        EXPECT_EQ(url.substr(at + 11), Md5Hex(base + key)) << url;
        return base;
    }
    // Looks the request id up in the game's own map, through the same built-in that scripts use.
    double TypeOf(double request) {
        UValue v, key;
        SetReal(&key, request);
        return Num(Fn(self, self, &v, FN_ds_map_find_value, GlobalSlot(GV_gj_handletypemap), &key));
    }
    CInstance* self = nullptr;
};

TEST_F(GameWebApiTest, NothingIsSentBeforeInit) {
    StartWith();
    EXPECT_EQ(RunNum(qnl_Script_gj_session_open, self), -1);
    EXPECT_EQ(RunNum(qnl_Script_gj_trophy_add, self, {RValue_String("7")}), -1);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(GameWebApiTest, RequestsCarryEncodedFieldsAndTheirSignature) {
    StartWith();
    // The & in the key shows that the key enters the hash as it is, not percent-encoded; the space
    // in the game id must become %20.
    RunNum(qnl_Script_gj_init, self, {RValue_String("game 1"), RValue_String("k&y")});
    // The í takes two bytes in UTF-8 and so becomes %C3%AD. In the token, = and & must be encoded,
    // or they would split the query into other fields.
    SetString(GlobalSlot(GV_gj_user), "Ana María");
    SetString(GlobalSlot(GV_gj_token), "t=1&x");
    const std::string head = "http://127.0.0.1:8123";
    const std::string who = "?game_id=game%201&username=Ana%20Mar%C3%ADa&user_token=t%3D1%26x";
    struct Request {
        CompiledScriptFunction script;
        std::vector<RValue> args;
        std::string expected;
    };
    std::vector<Request> requests;
    requests.push_back({qnl_Script_gj_session_open, {}, head + "/api/game/v1/sessions/open/" + who});
    requests.push_back(
        {qnl_Script_gj_session_ping, {RValue_Real(0)}, head + "/api/game/v1/sessions/ping/" + who + "&status=idle"});
    requests.push_back(
        {qnl_Script_gj_session_ping, {RValue_Real(1)}, head + "/api/game/v1/sessions/ping/" + who + "&status=active"});
    requests.push_back({qnl_Script_gj_trophy_add, {RValue_String("a b")},
                        head + "/api/game/v1/trophies/add-achieved/" + who + "&trophy_id=a%20b"});
    // The table id is given as text and the score as a number; whole numbers must appear without
    // decimals, 120 as "120".
    requests.push_back({qnl_Script_gj_scores_add,
                        {RValue_String("77"), RValue_Real(120), RValue_Real(3), RValue_String("x")},
                        head + "/api/game/v1/scores/add/" + who + "&table_id=77&score=120&sort=3&extra_data=x"});
    for (size_t i = 0; i < requests.size(); ++i) {
        // The arguments are moved out, so each entry can be sent only once.
        const double id = RunNum(requests[i].script, self, std::move(requests[i].args));
        ASSERT_EQ(Sent().size(), i + 1);
        // The script must hand back the id that http_get gave it, 41 to 45 here, since the type is
        // recorded under that id.
        EXPECT_EQ(id, 41 + static_cast<double>(i));
        EXPECT_EQ(Unsigned(Sent()[i], "k&y"), requests[i].expected);
        EXPECT_EQ(TypeOf(id), 2);
    }
}

TEST_F(GameWebApiTest, AGameIdThatIsNoTextLeavesItsFieldEmpty) {
    StartWith();
    // The number 5 is not turned into text: the field stays in the address but is empty, just like
    // the name and token that were never set.
    RunNum(qnl_Script_gj_init, self, {RValue_Real(5), RValue_String("key")});
    RunNum(qnl_Script_gj_session_open, self);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Unsigned(Sent()[0], "key"),
              "http://127.0.0.1:8123/api/game/v1/sessions/open/?game_id=&username=&user_token=");
}

TEST_F(GameWebApiTest, TheCommandLineGivesNameAndToken) {
    // The entry without an = must be passed over, and the token is split at its first = only, so
    // that "a=b" arrives whole.
    StartWith({"gjapi_username=bob", "plain", "gjapi_token=a=b"});
    RunNum(qnl_Script_gj_init, self, {RValue_String("g"), RValue_String("k")});
    EXPECT_EQ(RunNum(qnl_Script_gj_user_autologin, self), 1);
    EXPECT_EQ(TextOf(GlobalSlot(GV_gj_user)), "bob");
    EXPECT_EQ(TextOf(GlobalSlot(GV_gj_token)), "a=b");
}

// The real http_get: the server reads each request with its fields encoded
// and its signature over the address as sent; every request is recorded as
// a web API request.
TEST_F(GameWebApiTest, RequestsReachALoopbackServerSigned) {
    HttpTestServer server([](const HttpTestRequest&) {
        return HttpTestServer::Response(200, "{\"response\":{\"success\":\"true\"}}");
    });
    ASSERT_GT(server.port(), 0);
    // Plain Start rather than StartWith, which would replace http_get with the recorder.
    Start();
    GameWebApi_SetBase(server.Url("").c_str());
    self = Make(8);
    RunNum(qnl_Script_gj_init, self, {RValue_String("game 1"), RValue_String("k&y")});
    SetString(GlobalSlot(GV_gj_user), "Ana María");
    SetString(GlobalSlot(GV_gj_token), "t=1&x");
    const std::string who = "?game_id=game%201&username=Ana%20Mar%C3%ADa&user_token=t%3D1%26x";
    // A braced list is evaluated from left to right, so the requests are issued in this order,
    // though they need not arrive in it.
    std::vector<double> ids = {
        RunNum(qnl_Script_gj_session_open, self),
        RunNum(qnl_Script_gj_trophy_add, self, {RValue_String("a b")}),
        RunNum(qnl_Script_gj_scores_add, self,
               {RValue_String("77"), RValue_Real(120), RValue_Real(3), RValue_String("x")}),
    };
    for (double id : ids) {
        EXPECT_GE(id, 0);
        EXPECT_EQ(TypeOf(id), 2) << id;
    }
    // The requests run on the client's worker: wait for the server to read
    // all three (generously: the machine may be loaded).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline ends the wait if a request never arrives; the comparison of the targets then
    // fails instead of the test hanging.
    while (server.Requests().size() < ids.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> targets;
    for (const HttpTestRequest& r : server.Requests()) {
        EXPECT_EQ(r.method, "GET");
        // A request's target is only path and query, but the signature covers the full address.
        // The base is therefore put back in front for the check and cut off again afterwards.
        targets.push_back(Unsigned(server.Url(r.target), "k&y").substr(server.Url("").size()));
    }
    // Sorted because the order of arrival is not fixed; the expected list is in alphabetical order
    // for the same reason.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{
                           "/api/game/v1/scores/add/" + who + "&table_id=77&score=120&sort=3&extra_data=x",
                           "/api/game/v1/sessions/open/" + who,
                           "/api/game/v1/trophies/add-achieved/" + who + "&trophy_id=a%20b",
                       }));
}

}  // namespace
