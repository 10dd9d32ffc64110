/*
 * Queues dialog requests, shows them one at a time and turns their answers into asynchronous
 * events. Queue links a new context and shows it if nothing else waits; a panel, a message box or
 * the headless path then answers through an InputQuery_On function, which stores the response
 * bytes with InputQuery_Complete. Later the context's completion function reads those bytes into a
 * map, takes the context off the queue and shows the next one. s_queue and s_pendingId are shared
 * by all these steps, and a dialog stays queued after its answer until its completion has run.
 */
#include "platform/dialog_queue.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "value/abi/runtime_error.h"
#include "value/async/async_event_maps.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/gl/gl_device.h"
#include "platform/message_box.h"
#include "value/rvalue.h"

// All hooks start null, so InputQuery_ShowNext uses its fallbacks until a panel is installed.
DialogPanels g_DialogPanels{};

namespace {

DIALOG_REQ_CONTEXT* s_queue = nullptr;  // newest first
// Set before a dialog is shown and cleared by its first answer, so a second answer to the same
// dialog is ignored.
int32_t s_pendingId = -1;

// Releases the request list's lock on every way out of a scope, including the return from inside
// the loop in InputQuery_Complete.
class HttpLockGuard {
public:
    HttpLockGuard() { HttpMutexLock(); }
    ~HttpLockGuard() { HttpMutexUnlock(); }
    HttpLockGuard(const HttpLockGuard&) = delete;
    HttpLockGuard& operator=(const HttpLockGuard&) = delete;
};

// New contexts are linked at the head, so the tail is the one that has waited longest.
DIALOG_REQ_CONTEXT* Oldest() {
    DIALOG_REQ_CONTEXT* d = s_queue;
    while (d != nullptr && d->m_pNextDialog != nullptr) d = d->m_pNextDialog;
    return d;
}

// Walking the links rather than the nodes lets the head and the middle be removed the same way. A
// context that is not queued is left alone, which matters because both Finish and the destructor
// call this.
void Unqueue(DIALOG_REQ_CONTEXT* context) {
    for (DIALOG_REQ_CONTEXT** link = &s_queue; *link != nullptr; link = &(*link)->m_pNextDialog) {
        if (*link == context) {
            *link = context->m_pNextDialog;
            context->m_pNextDialog = nullptr;
            return;
        }
    }
}

const char* Text(const char* t) { return t != nullptr ? t : ""; }

// The answer as the completion reads it: the response bytes, always ending in
// a zero within them.
const char* AnswerText(HTTP_REQ_CONTEXT* context) {
    if (context->m_pResponse == nullptr || context->m_ResponseLength <= 0) return "";
    if (context->m_pResponse[context->m_ResponseLength - 1] != 0) return "";
    return reinterpret_cast<const char*>(context->m_pResponse);
}

int32_t NewMap() {
    AsyncMap_Lock();
    int32_t map = AsyncMap_Create();
    AsyncMap_Unlock();
    return map;
}

void AddReal(int32_t map, const char* key, double value) {
    AsyncMap_Lock();
    AsyncMap_AddReal(map, key, value);
    AsyncMap_Unlock();
}

void AddString(int32_t map, const char* key, const char* text) {
    AsyncMap_Lock();
    AsyncMap_AddString(map, key, text);
    AsyncMap_Unlock();
}

int Finish(HTTP_REQ_CONTEXT* context, int32_t map, int32_t* outMap) {
    *outMap = map;
    // Must come before InputQuery_ShowNext, which would otherwise find this same context as the
    // oldest and show it again.
    Unqueue(static_cast<DIALOG_REQ_CONTEXT*>(context));
    InputQuery_ShowNext();
    return kDialogEventSubtype;
}

// Serves text and question dialogs alike, since both answer with one text. The entry "12.5" gives
// result "12.5" and value 12.5, "abc" gives value 0, and a Yes arrives as "1" with value 1.
int OnGetStringOrQuestion(HTTP_REQ_CONTEXT* context, void*, int32_t* outMap) {
    const char* answer = AnswerText(context);
    int32_t map = NewMap();
    AddReal(map, "id", context->m_ID);
    AddString(map, "result", answer);
    AddReal(map, "value", strtod(answer, nullptr));
    AddReal(map, "status", context->m_HttpStatus);
    return Finish(context, map, outMap);
}

int OnMessage(HTTP_REQ_CONTEXT* context, void*, int32_t* outMap) {
    int32_t map = NewMap();
    AddReal(map, "id", context->m_ID);
    AddReal(map, "status", context->m_HttpStatus);
    return Finish(context, map, outMap);
}

// For "bob" and "pw" the answer is 7 bytes: the first zero is at 3, so the password starts at 4
// and its zero is found at 6.
int OnLogin(HTTP_REQ_CONTEXT* context, void*, int32_t* outMap) {
    // Two zero-terminated texts; the second is read only when it lies wholly
    // inside the answer.
    const char* user = "";
    const char* password = "";
    int32_t length = context->m_ResponseLength;
    const uint8_t* data = context->m_pResponse;
    if (data != nullptr && length > 0) {
        const void* end = memchr(data, 0, static_cast<size_t>(length));
        if (end != nullptr) {
            user = reinterpret_cast<const char*>(data);
            size_t next = static_cast<size_t>(static_cast<const uint8_t*>(end) - data) + 1;
            // The first test stops the search when the user name's zero is the last byte, as in a
            // one-byte empty response.
            if (next < static_cast<size_t>(length) && memchr(data + next, 0, static_cast<size_t>(length) - next)) {
                password = reinterpret_cast<const char*>(data + next);
            }
        }
    }
    int32_t map = NewMap();
    AddReal(map, "id", context->m_ID);
    AddString(map, "username", user);
    AddString(map, "password", password);
    AddReal(map, "status", context->m_HttpStatus);
    return Finish(context, map, outMap);
}

HttpCompleteFn CompletionOf(int32_t kind) {
    switch (kind) {
        case kDialogMessage:
            return OnMessage;
        case kDialogLogin:
            return OnLogin;
        default:
            return OnGetStringOrQuestion;
    }
}

int32_t Queue(int32_t kind, const char* first, const char* second, const char* third) {
    DisplayPrepareForMessage();
    DIALOG_REQ_CONTEXT* context;
    {
        // The lock covers only the creation of the context. It is released before
        // InputQuery_ShowNext, which can answer at once and then takes the lock itself in
        // InputQuery_Complete.
        HttpLockGuard http;
        context = new DIALOG_REQ_CONTEXT(kind, first, second, third, CompletionOf(kind));
    }
    int32_t id = context->m_ID;
    // Only a request that finds the queue empty is shown from here; the others wait for Finish.
    // With requests A, B and C queued in turn, A is shown now, and B when A's completion has run.
    bool wasEmpty = s_queue == nullptr;
    context->m_pNextDialog = s_queue;
    s_queue = context;
    if (wasEmpty) InputQuery_ShowNext();
    return id;
}

// Answers for a dialog that cannot be shown: dismissed.
void AnswerAsDismissed(int32_t kind) {
    // The answer functions act on s_pendingId, so it must already name this dialog.
    switch (kind) {
        case kDialogQuestion:
            InputQuery_OnQuestionAnswered(false);
            break;
        case kDialogMessage:
            InputQuery_OnMessageDismissed();
            break;
        case kDialogLogin:
            InputQuery_OnLoginEntered(false, "", "");
            break;
        default:
            InputQuery_OnStringEntered("");
            break;
    }
}

}  // namespace

// The texts are copied, so the caller's strings may go away after queueing. Their meaning depends
// on the kind: caption, prompt and default for a text input, caption and body for a question or
// message, user name and password for a login.
DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(int32_t kind, const char* first, const char* second, const char* third,
                                       HttpCompleteFn complete)
    : HTTP_REQ_CONTEXT(nullptr, 0, complete, nullptr, nullptr, false),
      m_pText{StrDupTagged(first), StrDupTagged(second), StrDupTagged(third)},
      m_Kind(kind),
      m_pNextDialog(nullptr) {}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT() {
    // A context destroyed while still queued leaves the queue first.
    Unqueue(this);
    // Keeps a late answer from being sent for a request that is gone.
    if (s_pendingId == m_ID) s_pendingId = -1;
    for (char*& t : m_pText) {
        MM_FREE(t);
        t = nullptr;
    }
}

int32_t InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* defaultText) {
    return Queue(kDialogTextInput, caption, prompt, defaultText);
}

int32_t InputQuery_ShowQuestionAsync(const char* caption, const char* question) {
    return Queue(kDialogQuestion, caption, question, nullptr);
}

int32_t InputQuery_ShowMessageAsync(const char* caption, const char* message) {
    return Queue(kDialogMessage, caption, message, nullptr);
}

int32_t InputQuery_GetLoginAsync(const char* userName, const char* password) {
    return Queue(kDialogLogin, userName, password, nullptr);
}

void InputQuery_ShowNext() {
    DIALOG_REQ_CONTEXT* d = Oldest();
    if (d == nullptr) return;
    // Set before anything is shown, because the headless path and the fallbacks below answer
    // within this call, and an answer without a pending id is dropped.
    s_pendingId = d->m_ID;
    if (g_SwitchHeadless) {
        AnswerAsDismissed(d->m_Kind);
        return;
    }
    switch (d->m_Kind) {
        case kDialogTextInput:
            if (g_DialogPanels.showTextPanel != nullptr) {
                // The panel receives the prompt and the default text; the caption in slot 0 is not
                // passed on.
                g_DialogPanels.showTextPanel(Text(d->m_pText[1]), Text(d->m_pText[2]));
            } else {
                DebugConsole->Output("No text input panel: \"%s\" answered as cancelled\n", Text(d->m_pText[1]));
                AnswerAsDismissed(kDialogTextInput);
            }
            break;
        case kDialogQuestion:
            if (g_DialogPanels.showQuestionPanel != nullptr) {
                g_DialogPanels.showQuestionPanel(Text(d->m_pText[1]));
            } else {
                static const char* const kYesNo[] = {"Yes", "No"};
                int chosen = Shell_MessageBox(Text(d->m_pText[0]), Text(d->m_pText[1]), kYesNo, 2);
                // Index 0 is "Yes"; any other result counts as No.
                InputQuery_OnQuestionAnswered(chosen == 0);
            }
            break;
        case kDialogMessage:
            if (g_DialogPanels.showMessage != nullptr) {
                g_DialogPanels.showMessage(Text(d->m_pText[0]), Text(d->m_pText[1]));
            } else {
                static const char* const kOk[] = {"OK"};
                Shell_MessageBox(Text(d->m_pText[0]), Text(d->m_pText[1]), kOk, 1);
                InputQuery_OnMessageDismissed();
            }
            break;
        case kDialogLogin:
            if (g_DialogPanels.showLoginPanel != nullptr) {
                g_DialogPanels.showLoginPanel(Text(d->m_pText[0]), Text(d->m_pText[1]));
            } else {
                DebugConsole->Output("No login panel: login answered as cancelled\n");
                AnswerAsDismissed(kDialogLogin);
            }
            break;
        default:
            break;
    }
}

// Runs under the request list's lock, so the status and the response change together for others
// who take it.
void InputQuery_Complete(int32_t id, int32_t status, const char* answer, int32_t length) {
    if (answer == nullptr || length < 0) length = 0;
    HttpLockGuard http;
    for (HTTP_REQ_CONTEXT* c = g_pHttpHead; c != nullptr; c = c->m_pNext) {
        if (c->m_ID != id) continue;
        c->m_Status = eHttpStatus_Complete;
        c->m_HttpStatus = status;
        // One zeroed byte more than the answer, so the buffer ends in zero even when the answer
        // does not.
        uint8_t* copy = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(length) + 1));
        if (length > 0) memcpy(copy, answer, static_cast<size_t>(length));
        MM_FREE(c->m_pResponse);
        c->m_pResponse = copy;
        c->m_ResponseCapacity = length + 1;
        // An empty answer still reports one byte, the zero, which AnswerText reads as an empty
        // text. The answer "1" is passed with length 2 and gets a capacity of 3.
        c->m_ResponseLength = length > 0 ? length : 1;
        return;
    }
}

void InputQuery_OnStringEntered(const char* text) {
    if (s_pendingId < 0) return;
    const char* t = Text(text);
    int32_t length = static_cast<int32_t>(strlen(t)) + 1;
    // The length includes the final zero, which AnswerText requires. An empty entry has status 0,
    // the same answer as a cancelled dialog.
    InputQuery_Complete(s_pendingId, t[0] != '\0' ? 1 : 0, t, length);
    s_pendingId = -1;
}

void InputQuery_OnQuestionAnswered(bool yes) {
    if (s_pendingId < 0) return;
    InputQuery_Complete(s_pendingId, yes ? 1 : 0, yes ? "1" : "0", 2);
    s_pendingId = -1;
}

void InputQuery_OnMessageDismissed() {
    if (s_pendingId < 0) return;
    InputQuery_Complete(s_pendingId, 1, "OK", 3);
    s_pendingId = -1;
}

void InputQuery_OnLoginEntered(bool ok, const char* userName, const char* password) {
    if (s_pendingId < 0) return;
    // Two zero-terminated texts, the user name first.
    std::string answer = ok ? Text(userName) : "";
    // Appending a C string leaves out its zero, so each one is added by hand; OnLogin needs both
    // to split the answer. A cancelled login is just two zero bytes.
    answer.push_back('\0');
    answer += ok ? Text(password) : "";
    answer.push_back('\0');
    InputQuery_Complete(s_pendingId, ok ? 1 : 0, answer.data(), static_cast<int32_t>(answer.size()));
    s_pendingId = -1;
}

int32_t InputQuery_PendingId() { return s_pendingId; }

void InputQuery_Reset() {
    // A context that finishes or is destroyed later calls Unqueue, which then simply does not find
    // it.
    s_queue = nullptr;
    s_pendingId = -1;
}
