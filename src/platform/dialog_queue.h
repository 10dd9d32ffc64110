// The asynchronous dialogs (get_string_async, get_integer_async,
// show_question_async, show_message_async, get_login_async): each request is
// a request context in the engine's asynchronous list and waits in a queue;
// one dialog is shown at a time, oldest first. The answer completes the
// context, and the next asynchronous-event phase hands the game a ds_map
// (event subtype 63) and shows the next dialog.
#pragma once
#include <cstdint>

#include "value/async/request_context.h"

constexpr int kDialogEventSubtype = 63;

enum DialogKind : int32_t {
    kDialogTextInput = 0,
    kDialogQuestion = 1,
    kDialogMessage = 2,
    kDialogLogin = 3,
};

class DIALOG_REQ_CONTEXT : public HTTP_REQ_CONTEXT {
public:
    DIALOG_REQ_CONTEXT(int32_t kind, const char* first, const char* second, const char* third,
                       HttpCompleteFn complete);
    ~DIALOG_REQ_CONTEXT() override;

    char* m_pText[3];  // copies (any may be null)
    int32_t m_Kind;
    DIALOG_REQ_CONTEXT* m_pNextDialog;  // the queue, newest first
};

// Queueing; each returns the request id.
int32_t InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* defaultText);
int32_t InputQuery_ShowQuestionAsync(const char* caption, const char* question);
int32_t InputQuery_ShowMessageAsync(const char* caption, const char* message);
int32_t InputQuery_GetLoginAsync(const char* userName, const char* password);

// Shows the oldest queued dialog (nothing when the queue is empty).
void InputQuery_ShowNext();
// Completes the request with that id: status 7, the dialog's status value,
// and a copy of the answer's length bytes as its response. An id no longer in
// the list is dropped.
void InputQuery_Complete(int32_t id, int32_t status, const char* answer, int32_t length);
// The answers of the shown dialog (the panels' actions).
void InputQuery_OnStringEntered(const char* text);
void InputQuery_OnQuestionAnswered(bool yes);
void InputQuery_OnMessageDismissed();
// The login panel's answer: status 1 with the two texts when confirmed, 0
// with two empty texts when cancelled.
void InputQuery_OnLoginEntered(bool ok, const char* userName, const char* password);
// The id of the shown dialog awaiting its answer, -1 for none.
int32_t InputQuery_PendingId();

// Where the dialogs are shown. The message and question dialogs use the
// window system's message box by default; a text or login dialog needs a panel
// that the window system lacks: without one it is answered as dismissed. Under
// "-headless" nothing is shown and every dialog is answered as dismissed at
// once (a message as read, a question with No, a text or login as cancelled).
struct DialogPanels {
    void (*showTextPanel)(const char* label, const char* text);
    void (*showQuestionPanel)(const char* label);
    void (*showMessage)(const char* title, const char* message);
    void (*showLoginPanel)(const char* userName, const char* password);
};
extern DialogPanels g_DialogPanels;

// Forgets the queue and the pending id (game end; tests). The contexts stay
// in the request list, where the asynchronous-event phase owns them.
void InputQuery_Reset();
