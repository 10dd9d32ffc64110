/*
 * Tests the queue of asynchronous dialogs from the request to the event that carries the answer. A
 * request returns an id and shows its dialog once no other is awaited; the answer completes a
 * context in the HTTP list, and DeliverEvents plays the event phase that turns it into a map. The
 * next dialog appears during that delivery, so the tests alternate between answering and
 * delivering. Panels are replaced by functions that note in s_panels what was shown, and message
 * boxes by a counter.
 */
#include "platform/dialog_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "value/abi/runtime_error.h"
#include "value/async/async_event_maps.h"
#include "platform/message_box.h"
#include "value/ds/ds_entry.h"
#include "value/ds/ds_map.h"
#include "value/rvalue.h"

namespace {

std::vector<std::string> s_panels;  // "kind:label" of every dialog shown

struct Event {
    int subtype;
    int32_t map;
};

// The asynchronous-event phase: every complete context gives its event, is
// taken out of the list and destroyed.
std::vector<Event> DeliverEvents() {
    std::vector<Event> events;
    // The list is searched afresh after each delivery, because delivering can show the next dialog
    // and that one may be complete at once. A search does not stop at its first match, so the last
    // complete context in the list goes first.
    for (;;) {
        HTTP_REQ_CONTEXT* done = nullptr;
        HttpMutexLock();
        for (HTTP_REQ_CONTEXT* c = g_pHttpHead; c != nullptr; c = c->m_pNext) {
            if (c->m_Status == eHttpStatus_Complete) done = c;
        }
        HttpMutexUnlock();
        if (done == nullptr) break;
        // Taken out before the callback and the delete, so no later search can meet a freed
        // context.
        HttpContext_Unlink(done);
        int32_t map = -1;
        int subtype = done->m_pComplete(done, done->m_pUserData, &map);
        delete done;
        events.push_back({subtype, map});
    }
    return events;
}

// The pointer leads into the map's own entry, so the caller must not free it and may use it only
// while the entry exists. A missing map and a missing key both give null.
const RValue* MapValue(int32_t map, const char* key) {
    CDS_Map* m = DsMapFromIndex(map);
    if (m == nullptr) return nullptr;
    RValue k{};
    k.kind = KIND_UNDEFINED;
    RValue_SetString(&k, key);
    MapEntry* e = m->Find(&k);
    RValue_Free(&k);
    return e != nullptr ? &e->value : nullptr;
}

// A missing or non-real value gives -12345, which no test expects, so the comparison fails instead
// of reading through null.
double MapReal(int32_t map, const char* key) {
    const RValue* v = MapValue(map, key);
    return v != nullptr && RValue_Kind(*v) == KIND_REAL ? v->val : -12345;
}

std::string MapText(int32_t map, const char* key) {
    const RValue* v = MapValue(map, key);
    return v != nullptr && RValue_Kind(*v) == KIND_STRING ? RValue_StringText(*v) : "<none>";
}

int s_boxes = 0;
// The 0 returned here counts as Yes when the box asks a question.
int CountingBox(const char*, const char*, const char* const*, int) {
    ++s_boxes;
    return 0;
}

class DialogQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_panels.clear();
        s_boxes = 0;
        g_DialogPanels.showTextPanel = [](const char* label, const char* text) {
            s_panels.push_back(std::string("text:") + label + "|" + text);
        };
        g_DialogPanels.showQuestionPanel = [](const char* label) { s_panels.push_back(std::string("question:") + label); };
        g_DialogPanels.showMessage = [](const char* title, const char* message) {
            s_panels.push_back(std::string("message:") + title + "|" + message);
        };
        g_DialogPanels.showLoginPanel = nullptr;
        Shell_SetMessageBoxFunction(CountingBox);
    }
    void TearDown() override {
        // Delivery comes first, while the noting panels are still in place: it can show a waiting
        // dialog, which with cleared panels could go to the message box function instead.
        DeliverEvents();
        InputQuery_Reset();
        g_DialogPanels = DialogPanels{};
        Shell_SetMessageBoxFunction(nullptr);
        g_SwitchHeadless = false;
    }
};

}  // namespace

TEST_F(DialogQueueTest, OneDialogAtATimeOldestFirst) {
    int32_t first = InputQuery_ShowQuestionAsync("Game", "First?");
    int32_t second = InputQuery_ShowQuestionAsync("Game", "Second?");
    EXPECT_NE(first, second);
    ASSERT_EQ(s_panels, std::vector<std::string>{"question:First?"});
    EXPECT_EQ(InputQuery_PendingId(), first);

    InputQuery_OnQuestionAnswered(true);
    EXPECT_EQ(InputQuery_PendingId(), -1);
    EXPECT_EQ(s_panels.size(), 1u) << "the next dialog waits for the event";
    std::vector<Event> events = DeliverEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].subtype, 63);
    EXPECT_EQ(MapReal(events[0].map, "id"), first);
    EXPECT_EQ(MapText(events[0].map, "result"), "1");
    EXPECT_EQ(MapReal(events[0].map, "value"), 1);
    EXPECT_EQ(MapReal(events[0].map, "status"), 1);
    ASSERT_EQ(s_panels.size(), 2u);
    EXPECT_EQ(s_panels[1], "question:Second?");
    EXPECT_EQ(InputQuery_PendingId(), second);

    InputQuery_OnQuestionAnswered(false);
    events = DeliverEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(MapText(events[0].map, "result"), "0");
    EXPECT_EQ(MapReal(events[0].map, "status"), 0);
    EXPECT_EQ(InputQuery_PendingId(), -1);
}

// Status and value are independent: "hello" is accepted with status 1 but has no leading number
// and gives 0, while "42abc" gives 42. Only the empty text gives status 0.
TEST_F(DialogQueueTest, TextInputAnswers) {
    struct {
        const char* typed;
        double status;
        const char* result;
        double value;
    } cases[] = {
        {"42abc", 1, "42abc", 42},
        {"", 0, "", 0},  // OK with an empty field, or Exit
        {"hello", 1, "hello", 0},
        {"-2.5", 1, "-2.5", -2.5},
    };
    for (auto c : cases) {
        s_panels.clear();
        int32_t id = InputQuery_GetStringAsync("Game", "Number?", "7");
        ASSERT_EQ(s_panels, std::vector<std::string>{"text:Number?|7"});
        InputQuery_OnStringEntered(c.typed);
        std::vector<Event> events = DeliverEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(MapReal(events[0].map, "id"), id);
        EXPECT_EQ(MapText(events[0].map, "result"), c.result) << c.typed;
        EXPECT_EQ(MapReal(events[0].map, "value"), c.value) << c.typed;
        EXPECT_EQ(MapReal(events[0].map, "status"), c.status) << c.typed;
    }
}

TEST_F(DialogQueueTest, MessagesAndStaleAnswers) {
    int32_t id = InputQuery_ShowMessageAsync("Caption", "Hello");
    EXPECT_EQ(s_panels, std::vector<std::string>{"message:Caption|Hello"});
    InputQuery_OnMessageDismissed();
    InputQuery_OnMessageDismissed();  // nothing awaited any more
    std::vector<Event> events = DeliverEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(MapReal(events[0].map, "id"), id);
    EXPECT_EQ(MapReal(events[0].map, "status"), 1);
    // The map of a message has no result text, so MapText gives its own marker.
    EXPECT_EQ(MapText(events[0].map, "result"), "<none>");

    // An answer for an id that is no longer in the list is dropped.
    InputQuery_Complete(id, 1, "late", 5);
    EXPECT_TRUE(DeliverEvents().empty());
}

TEST_F(DialogQueueTest, WindowSystemBoxesServeMessagesAndQuestions) {
    // With no panels set, both requests fall back to CountingBox, which answers before it returns.
    // The message is therefore complete at once, and its delivery shows the question, so a single
    // DeliverEvents collects both events.
    g_DialogPanels = DialogPanels{};
    InputQuery_ShowMessageAsync("Caption", "Hello");
    InputQuery_ShowQuestionAsync("Caption", "Sure?");
    EXPECT_EQ(s_boxes, 1) << "the question waits for the message's event";
    std::vector<Event> events = DeliverEvents();
    ASSERT_EQ(events.size(), 2u) << "the question was answered (Yes) when shown";
    EXPECT_EQ(s_boxes, 2);
    EXPECT_EQ(MapText(events[1].map, "result"), "1");
}

TEST_F(DialogQueueTest, LoginAnswers) {
    g_DialogPanels.showLoginPanel = [](const char* user, const char* password) {
        s_panels.push_back(std::string("login:") + user + "|" + password);
    };
    int32_t id = InputQuery_GetLoginAsync("me", "secret");
    EXPECT_EQ(s_panels, std::vector<std::string>{"login:me|secret"});
    static const char kAnswer[] = "alice\0pw";
    // The answer holds two terminated texts back to back: 5 + 1 bytes for alice and 2 + 1 for pw,
    // 9 in all. sizeof counts the last terminator, which the password needs.
    InputQuery_Complete(id, 1, kAnswer, sizeof(kAnswer));
    std::vector<Event> events = DeliverEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(MapText(events[0].map, "username"), "alice");
    EXPECT_EQ(MapText(events[0].map, "password"), "pw");

    // An answer whose second text is not terminated inside it gives no password.
    id = InputQuery_GetLoginAsync("me", "secret");
    // The length 7 covers 3 + 1 bytes for bob and the three letters xyz, but not the terminator
    // that the literal has behind them.
    InputQuery_Complete(id, 1, "bob\0xyz", 7);
    events = DeliverEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(MapText(events[0].map, "username"), "bob");
    EXPECT_EQ(MapText(events[0].map, "password"), "");
}

TEST_F(DialogQueueTest, HeadlessAnswersEveryDialogAsDismissed) {
    g_SwitchHeadless = true;
    g_DialogPanels = DialogPanels{};
    int32_t text = InputQuery_GetStringAsync("Game", "Name?", "x");
    int32_t question = InputQuery_ShowQuestionAsync("Game", "Sure?");
    int32_t message = InputQuery_ShowMessageAsync("Game", "Hi");
    int32_t login = InputQuery_GetLoginAsync("u", "p");
    EXPECT_EQ(s_boxes, 0);
    std::vector<Event> events = DeliverEvents();
    ASSERT_EQ(events.size(), 4u);
    // Events are matched by id, so their order does not matter here. Only the message reports
    // status 1, since being dismissed is its normal answer; the other three report 0.
    for (const Event& e : events) {
        int32_t id = static_cast<int32_t>(MapReal(e.map, "id"));
        double status = MapReal(e.map, "status");
        if (id == message) {
            EXPECT_EQ(status, 1);
        } else {
            EXPECT_TRUE(id == text || id == question || id == login) << id;
            EXPECT_EQ(status, 0) << id;
        }
    }
    EXPECT_EQ(InputQuery_PendingId(), -1);
}
