// Sprites and backgrounds added from a web address: the index comes at once,
// the request goes to the HTTP client, and its answer (delivered here
// directly, as the client would) raises "Image Loaded" with its map and fills
// the slot only for a 200 with an image.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "builtin_call_support.h"
#include "builtins/resource/resource_functions.h"
#include "graphics/image/image_decode.h"
#include "room/room.h"
#include "sprite/background.h"
#include "sprite/sprite_test_fixture.h"
#include "support/save_area_sandbox.h"
#include "value/buffer/buffer_test_support.h"
#include "world/instance/instance.h"

namespace {

// A request as the replaced get hook saw it. The address is copied into a std::string, so a test
// can compare it long after the call that passed the pointer has returned.
struct Fetch {
    std::string url;
    int32_t id;
};
// The hook set in SetUp is a lambda that captures nothing, so it has no fixture to write to and
// needs a list at namespace level. SetUp empties it, which keeps a request of one test from
// answering LastFetch in the next.
std::vector<Fetch> g_fetches;

class ResourceWebLoad : public SpriteDeviceTest {
protected:
    void SetUp() override
    {
        SpriteDeviceTest::SetUp();
        // Registration is skipped when sprite_add can already be found, so further tests in the
        // same process do not register the group a second time.
        if (int id; !Function_Find("sprite_add", &id)) InitResourceFunctions();
        g_fetches.clear();
        // The whole table of hooks is cleared before get is set, so get is the one hook in place.
        // It records the request and returns: nothing goes out to the network, and a request stays
        // open until the test calls Answer.
        g_HttpShellLinks = {};
        g_HttpShellLinks.get = [](const char* url, int32_t id) { g_fetches.push_back({url, id}); };
    }
    void TearDown() override
    {
        // Requests a test left open are dropped here, before the base fixture goes down. The list
        // is cleared while both locks are held, the HTTP mutex outside and the async map lock
        // inside, and they are released in the opposite order.
        HttpMutexLock();
        AsyncMap_Lock();
        ClearRequestList();
        AsyncMap_Unlock();
        HttpMutexUnlock();
        g_HttpShellLinks = {};
        SpriteDeviceTest::TearDown();
    }
    // The request the last web load started; its id.
    int32_t LastFetch(const std::string& url)
    {
        // EXPECT_FALSE records the failure but lets the function go on, and ASSERT cannot be used
        // in a function that returns a value. The explicit return therefore keeps back() from
        // being called on an empty vector.
        EXPECT_FALSE(g_fetches.empty());
        if (g_fetches.empty()) return -1;
        EXPECT_EQ(g_fetches.back().url, url);
        return g_fetches.back().id;
    }
    // Answers the request and runs the asynchronous-event phase: its one event.
    DeliveredEvent Answer(int32_t id, int status, const std::vector<uint8_t>& body)
    {
        // An empty body is handed over as a null pointer with length 0, the form of an answer that
        // brought no data. Delivery and the event are two steps: the map reaches the caller
        // through RunAsyncPhase. With no event, a default one is returned in place of reading
        // events[0].
        HttpDeliverResult(body.empty() ? nullptr : body.data(), status, "", id, int32_t(body.size()), nullptr);
        std::vector<DeliveredEvent> events = RunAsyncPhase();
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? DeliveredEvent{} : events[0];
    }
    // The pixels of a PNG the game saved in the save area (w x h, RGBA words).
    std::vector<uint32_t> SavedPixels(const std::string& name, int* w, int* h)
    {
        std::ifstream in(sandbox.save() + name, std::ios::binary);
        std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        *w = *h = 0;
        // The size is set to 0 x 0 before any return, so a file that is missing or does not decode
        // fails the caller's size ASSERT before a pixel is indexed.
        if (png.empty()) return {};
        uint8_t* rgba = PngDecodeCached(png.data(), int32_t(png.size()), w, h, false);
        std::vector<uint32_t> out;
        if (rgba != nullptr) {
            out.resize(size_t(*w) * size_t(*h));
            // The pixels are copied out before PngFreeCached runs, so the returned vector does not
            // depend on the decoder's buffer. Each pixel is one 32-bit word, hence the factor 4: a
            // 2 x 2 image is 4 words, 16 bytes.
            memcpy(out.data(), rgba, out.size() * 4);
        }
        PngFreeCached();
        return out;
    }
    static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
    double AddSprite(const std::string& url, int frames, int xorigin, int yorigin)
    {
        return CallReal("sprite_add", {MakeString(url.c_str()), MakeReal(frames), MakeReal(0), MakeReal(0),
                                       MakeReal(xorigin), MakeReal(yorigin)});
    }

    // Both members are built before SetUp and destroyed after TearDown, so they cover the whole
    // life of a test. SavedPixels reads from this sandbox's save folder, where sprite_save and
    // background_save put their files.
    SaveAreaSandbox sandbox;
    ConsoleCapture console;
};

TEST_F(ResourceWebLoad, SpriteAnswersRaiseImageLoadedAndOnlyA200ImageFillsTheSlot)
{
    // Two frames side by side: red on the left, green on the right.
    std::vector<uint32_t> strip = Fill(4, 2, kRed);
    // A row is 4 pixels wide, so columns 2 and 3 are the right half: for y = 1 these are words 6
    // and 7. Split into two frames, columns 0 and 1 become frame 0 and columns 2 and 3 frame 1.
    for (int y = 0; y < 2; ++y) strip[size_t(y) * 4 + 2] = strip[size_t(y) * 4 + 3] = kGreen;
    const std::vector<uint8_t> png = EncodePng(strip, 4, 2);
    struct Case {
        const char* path;
        int status;
        std::vector<uint8_t> body;
        // This tells whether an answer with data arrived, not whether the image is usable. The 404
        // with a body and the 200 with plain text both give "0", while status 0 or an empty body
        // gives "-1", even for a 200.
        const char* mapStatus;  // "status" of the map
        int frames;             // the sprite's frames afterwards
        bool decodeFailure;
    };
    const Case cases[] = {
        {"/ok.png", 200, png, "0", 2, false},
        {"/missing.png", 404, Bytes("not here"), "0", 0, false},
        {"/refused.png", 0, {}, "-1", 0, false},
        // A transport failure delivers the failure's text: no data arrived.
        {"/reset.png", 0, Bytes("unknown error"), "-1", 0, false},
        {"/empty.png", 200, {}, "-1", 0, false},
        {"/text.png", 200, Bytes("plain text, no image"), "0", 0, true},
    };
    // Set by the one case that ends with frames, and used after the loop to look at the loaded
    // image.
    double okSprite = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string url = std::string("http://127.0.0.1:9") + c.path;
        const double s = AddSprite(url, 2, 1, 1);
        ASSERT_GE(s, 0.0);
        if (c.status == 200 && c.frames > 0) okSprite = s;
        // The slot is there at once, empty, and found by its name.
        EXPECT_EQ(CallReal("sprite_exists", {MakeReal(s)}), 1.0);
        EXPECT_EQ(CallReal("sprite_get_number", {MakeReal(s)}), 0.0);
        EXPECT_EQ(Sprite_Find(("__newsprite" + std::to_string(int(s))).c_str()), int(s));
        // The capture keeps the text of all cases so far. Remembering its length lets the check
        // below look only at what this answer printed, so the message from one case cannot count
        // for another.
        const size_t consoleBefore = console.Text().size();
        const DeliveredEvent e = Answer(LastFetch(url), c.status, c.body);
        EXPECT_EQ(e.subtype, 60);
        // The size pins the map to exactly the four keys read below; an added key would fail here.
        EXPECT_EQ(e.map.size(), 4u);
        EXPECT_EQ(e.map.at("filename"), url);
        EXPECT_EQ(e.map.at("id"), std::to_string(int(s)));
        EXPECT_EQ(e.map.at("http_status"), std::to_string(c.status));
        EXPECT_EQ(e.map.at("status"), c.mapStatus);
        EXPECT_EQ(CallReal("sprite_get_number", {MakeReal(s)}), double(c.frames));
        const std::string said = console.Text().substr(consoleBefore);
        EXPECT_EQ(said.find("Failed to decode data in Sprite_Add " + url) != std::string::npos, c.decodeFailure)
            << said;
    }

    // The image: two 2 x 2 frames with the origin asked for, the second green.
    const double s = okSprite;
    EXPECT_EQ(CallReal("sprite_get_width", {MakeReal(s)}), 2.0);
    EXPECT_EQ(CallReal("sprite_get_height", {MakeReal(s)}), 2.0);
    EXPECT_EQ(CallReal("sprite_get_xoffset", {MakeReal(s)}), 1.0);
    EXPECT_EQ(CallReal("sprite_get_yoffset", {MakeReal(s)}), 1.0);
    // Frames count from 0, so 1 is the right half of the strip. Words 0 and 3 of the saved 2 x 2
    // image are its opposite corners, and both must be green.
    CallVoid("sprite_save", {MakeReal(s), MakeReal(1), MakeString("second.png")});
    int w, h;
    const std::vector<uint32_t> saved = SavedPixels("second.png", &w, &h);
    ASSERT_EQ(std::make_pair(w, h), std::make_pair(2, 2));
    EXPECT_EQ(saved[0], kGreen);
    EXPECT_EQ(saved[3], kGreen);
}

TEST_F(ResourceWebLoad, AnAnswerForADeletedSpriteOnlyRaisesTheEvent)
{
    const std::vector<uint8_t> png = EncodePng(Fill(2, 2, kRed), 2, 2);
    const std::string url = "https://127.0.0.1:9/gone.png";
    const double s = AddSprite(url, 1, 0, 0);
    // The request's id is taken before the sprite is deleted, and the request stays open through
    // the deletion. The later answer still reports "0", because the data did arrive, but it must
    // not bring the slot back.
    const int32_t id = LastFetch(url);
    EXPECT_EQ(CallReal("sprite_delete", {MakeReal(s)}), 1.0);
    const DeliveredEvent e = Answer(id, 200, png);
    EXPECT_EQ(e.subtype, 60);
    EXPECT_EQ(e.map.at("status"), "0");
    EXPECT_EQ(CallReal("sprite_exists", {MakeReal(s)}), 0.0);
}

TEST_F(ResourceWebLoad, TheArrivingImageMarksTheSpritesUsers)
{
    const std::vector<uint8_t> png = EncodePng(Fill(3, 3, kBlue), 3, 3);
    const std::string url = "http://127.0.0.1:9/user.png";
    const double s = AddSprite(url, 1, 0, 0);
    CRoom room;
    // The room is made current so that the arriving image can reach the instance in its list.
    Room_SetCurrent(&room, 0);
    auto* user = new CInstance(100001, -1, false, 0, 0);
    user->i_spriteindex = int32_t(s);
    RoomList_InsertByDepth(&room.m_lists, user);
    // The flag is cleared after the instance is set up and inserted, so if it is set again the
    // answer did it.
    user->i_bboxdirty = false;
    Answer(LastFetch(url), 200, png);
    EXPECT_TRUE(user->i_bboxdirty);
    EXPECT_EQ(CallReal("sprite_get_width", {MakeReal(s)}), 3.0);
    // The order matters: the instance leaves the list before it is deleted, and the current room
    // is reset because CRoom is a local that dies with this function.
    RoomList_Unlink(&room.m_lists, user);
    delete user;
    Room_SetCurrent(nullptr, -1);
}

TEST_F(ResourceWebLoad, ReplacingFromAnAddressFillsTheSpriteLater)
{
    const std::vector<uint8_t> png = EncodePng(Fill(5, 4, kRed), 5, 4);
    // The sprite starts as a 2 x 2 piece of the screen. The replace call returns 0 at once and the
    // width stays 2 until the answer comes, so the old image remains in use while the request is
    // open.
    const double s = CallReal("sprite_create_from_screen", {MakeReal(0), MakeReal(0), MakeReal(2), MakeReal(2),
                                                            MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(0)});
    const std::string url = "http://127.0.0.1:9/replace.png";
    EXPECT_EQ(CallReal("sprite_replace", {MakeReal(s), MakeString(url.c_str()), MakeReal(1), MakeReal(0), MakeReal(0),
                                          MakeReal(0), MakeReal(0)}),
              0.0);
    EXPECT_EQ(CallReal("sprite_get_width", {MakeReal(s)}), 2.0);
    const DeliveredEvent e = Answer(LastFetch(url), 200, png);
    EXPECT_EQ(e.map.at("id"), std::to_string(int(s)));
    EXPECT_EQ(CallReal("sprite_get_width", {MakeReal(s)}), 5.0);
    EXPECT_EQ(CallReal("sprite_get_height", {MakeReal(s)}), 4.0);
}

TEST_F(ResourceWebLoad, BackgroundAnswersFillOnlyOnA200Image)
{
    std::vector<uint32_t> image = Fill(3, 2, kRed);
    image[1] = kBlue;
    const std::vector<uint8_t> png = EncodePng(image, 3, 2);
    const std::string ok = "http://127.0.0.1:9/back.png";
    const std::string missing = "http://127.0.0.1:9/none.png";
    // Two requests are open together and are answered in the opposite order below, the second one
    // first. Each answer must therefore find its background by the request's id and not by the
    // order of starting.
    const double b = CallReal("background_add", {MakeString(ok.c_str()), MakeReal(0), MakeReal(0)});
    const int32_t okId = LastFetch(ok);
    const double n = CallReal("background_add", {MakeString(missing.c_str()), MakeReal(0), MakeReal(0)});
    const int32_t missingId = LastFetch(missing);
    ASSERT_GE(b, 0.0);
    EXPECT_EQ(n, b + 1);
    EXPECT_EQ(CallReal("background_exists", {MakeReal(b)}), 1.0);

    DeliveredEvent e = Answer(missingId, 404, Bytes("<html>404</html>"));
    EXPECT_EQ(e.subtype, 60);
    EXPECT_EQ(e.map.at("filename"), missing);
    EXPECT_EQ(e.map.at("id"), std::to_string(int(n)));
    EXPECT_EQ(e.map.at("http_status"), "404");
    EXPECT_EQ(e.map.at("status"), "0");
    // No exact width is fixed for a background that was never filled; it only must not be the 3 of
    // the other image.
    const double emptyWidth = CallReal("background_get_width", {MakeReal(n)});
    EXPECT_NE(emptyWidth, 3.0);

    e = Answer(okId, 200, png);
    EXPECT_EQ(e.map.at("id"), std::to_string(int(b)));
    EXPECT_EQ(e.map.at("http_status"), "200");
    EXPECT_EQ(e.map.at("status"), "0");
    EXPECT_EQ(CallReal("background_get_width", {MakeReal(b)}), 3.0);
    EXPECT_EQ(CallReal("background_get_height", {MakeReal(b)}), 2.0);
    CallVoid("background_save", {MakeReal(b), MakeString("back.png")});
    int w, h;
    const std::vector<uint32_t> saved = SavedPixels("back.png", &w, &h);
    ASSERT_EQ(std::make_pair(w, h), std::make_pair(3, 2));
    EXPECT_EQ(saved[0], kRed);
    EXPECT_EQ(saved[1], kBlue);
}

}  // namespace
