/*
 * Turns a runtime error into a report, shows it, and decides whether the game ends.
 * Error_Show_Action gathers the event, code position and call chain into one text and hands it to
 * Error_Show, which drives the window, keeps the text as the last error and writes it to the
 * console. The window side rebuilds the text with its own line ends and gives it to a connected
 * debugger or to the installed window routine. Once g_ErrorAborted is set, further errors are
 * neither shown nor recorded.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "value/abi/call_stack.h"
#include "value/abi/error_report.h"
#include "value/abi/event_context.h"
#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"

bool g_ErrorAborted = false;
bool g_ErrorOccurred = false;
// Makes each shown error end the game as a fatal one does.
bool g_ErrorsAllAbort = false;
bool g_SwitchHeadless = false;
// Suppresses only the window; the text is still recorded and the error still counts.
bool g_SwitchNoErrors = false;
bool g_ErrorReportsToStandardError = false;

// Hooks to other parts of the engine. Each may be null and is tested before its call.
ErrorPathLinks g_ErrorPathLinks{};
ErrorForm g_ErrorForm{nullptr, 0};

// The last shown text, held as a string value so that error_last can share it.
static RValue s_lastError{{0}, 0, KIND_UNDEFINED};

static const char kDashes[] =
    "--------------------------------------------------------------------------------------------";
static const char kHashes[] =
    "############################################################################################";
static_assert(sizeof(kDashes) == 93 && sizeof(kHashes) == 93, "report rules are 92 characters");

static const char kUnderscores[] = "___________________________________________";
static_assert(sizeof(kUnderscores) == 44, "window rule is 43 characters");

// Null until a text has been stored. The reference count is not raised for the caller.
RefString* Error_GetLastTextRef() {
    return RValue_Kind(s_lastError) == KIND_STRING ? s_lastError.pRefString : nullptr;
}

const char* Error_GetLastText() {
    RefString* text = Error_GetLastTextRef();
    return text != nullptr && text->text != nullptr ? text->text : "";
}

void Error_SetLastTextRef(RefString* text) {
    RValue value;
    value.pRefString = text;
    value.flags = 0;
    value.kind = KIND_STRING;
    ValueAssign(&s_lastError, &value);
}

static const char* OrUndefined(const char* name) { return name != nullptr ? name : "<undefined>"; }

// The number formed by the trailing digits of a name, 0 when it ends in none.
static int32_t TrailingNumber(const char* name) {
    size_t end = strlen(name);
    size_t start = end;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    int64_t value = 0;
    for (size_t i = start; i < end; ++i) {
        value = value * 10 + (name[i] - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

void Error_Show_Action(const char* message, bool fatal) {
    if (message == nullptr) message = "";
    const char* prefix = fatal ? "FATAL " : "";
    // The context counts actions from 0, the report from 1.
    int32_t actionNumber = g_CurrentEventContext.action + 1;

    ErrorCodeLocation where{};
    bool running = g_ErrorPathLinks.interpreterLocation != nullptr && g_ErrorPathLinks.interpreterLocation(&where);
    // For code with this name prefix the number at the end of the name replaces the one from the
    // event context.
    if (running && where.hasLineTable && where.lineName != nullptr && strncmp(where.lineName, "qnl_Object", 10) == 0) {
        actionNumber = TrailingNumber(where.lineName);
    }

    // The chain is collected in its own console first, because it goes at the very end of the
    // report, behind the message.
    TErrStreamConsole stack;
    stack.Output("%s\n", kDashes);
    CallStack_UpdateLines();
    if (g_ppCallStackAnchor != nullptr) {
        // A runaway recursion leaves millions of frames: the report keeps the
        // innermost ones (where it loops) and the outermost (how it began),
        // and stays a few kilobytes where it would be tens of megabytes.
        int64_t count = 0;
        // A first pass counts the frames, since the gap can only be placed once the total is
        // known.
        for (const CallStackFrame* f = *g_ppCallStackAnchor; f != nullptr; f = f->previous) ++count;
        const int64_t listed = kReportInnerFrames + kReportOuterFrames;
        const int64_t leftOut = count > listed ? count - listed : 0;
        int64_t k = 0;
        for (const CallStackFrame* f = *g_ppCallStackAnchor; f != nullptr; f = f->previous, ++k) {
            // Were the limits 3 inner and 2 outer, a chain of 10 would leave out 5: frames 0 to 2
            // and 8 to 9 are listed, and frame 3 prints the one line that stands for the gap.
            if (leftOut > 0 && k >= kReportInnerFrames && k < kReportInnerFrames + leftOut) {
                if (k == kReportInnerFrames) stack.Output("... %lld more calls ...\n", static_cast<long long>(leftOut));
                continue;
            }
            const char* name = f->name != nullptr ? f->name : "";
            if (f->line < 0) {
                stack.Output("called from - %s\n", name);
            } else {
                stack.Output("called from - %s (line %d)\n", name, f->line);
            }
        }
    }

    // Shared by all calls; snprintf cuts a heading and message that together exceed 32767
    // characters.
    static char head[32768];
    const EventContext& ctx = g_CurrentEventContext;
    // In a timeline event the context's object field is used as the timeline's index and the
    // subtype as the time step.
    if (ctx.type == EVENT_TYPE_TIMELINE) {
        const char* timeline =
            g_ErrorPathLinks.timelineName != nullptr ? g_ErrorPathLinks.timelineName(ctx.object) : nullptr;
        snprintf(head, sizeof(head), "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", prefix,
                 actionNumber, ctx.subtype, OrUndefined(timeline), message);
    } else {
        const char* event =
            g_ErrorPathLinks.eventName != nullptr ? g_ErrorPathLinks.eventName(ctx.type, ctx.subtype) : nullptr;
        const char* object =
            g_ErrorPathLinks.objectName != nullptr ? g_ErrorPathLinks.objectName(ctx.object) : nullptr;
        snprintf(head, sizeof(head), "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix,
                 actionNumber, OrUndefined(event), OrUndefined(object), message);
    }

    TErrStreamConsole report;
    report.Output("%s\n", kHashes);
    report.Output("%s\n", head);
    if (running) {
        const char* codeName = where.codeName != nullptr ? where.codeName : "";
        if (where.hasLineTable) {
            // Without a line record the position is still printed, with a placeholder for the
            // source text.
            const char* text = where.hasLineRecord && where.sourceLine != nullptr ? where.sourceLine
                                                                                   : "<unknown source line>";
            report.Output(" at %s (line %d) - %s\n", where.lineName != nullptr ? where.lineName : codeName,
                          where.line, text);
        } else {
            report.Output("at %s\n", codeName);
        }
    }
    report.Output("%s\n", kHashes);
    report.Output("%s", stack.Text());

    if (!g_ErrorAborted) Error_Show(report.Text(), fatal);
}

// Shows and records one error, then ends the game if it is fatal, if all errors abort, or if the
// window's answer says so.
void Error_Show(const char* text, bool fatal) {
    if (g_ErrorAborted) return;
    if (text == nullptr) text = "";
    bool end = fatal || g_ErrorsAllAbort;
    if (!g_SwitchHeadless) {
        if (g_ErrorPathLinks.prepareDisplay != nullptr) g_ErrorPathLinks.prepareDisplay();
        if (!g_SwitchNoErrors) {
            if (!end) {
                // Only an error that is not already ending the game lets the window decide. The
                // answer is false after a debugger took the error, and the game runs on; otherwise
                // it is true and the game ends. With the window suppressed, such an error does not
                // end the game.
                end = ErrorWindow_Show(text, true);
            } else {
                ErrorWindow_Show(text, false);
            }
        }
    }
    if (g_ErrorPathLinks.clearInput != nullptr) g_ErrorPathLinks.clearInput();

    RValue_SetString(&s_lastError, text);

    // In caught mode the console and standard error stay silent, but the text and the occurred
    // flag are set all the same.
    if (!Error_InCaughtMode()) {
        ErrorConsole->Output("ERROR!!! :: %s\n", text);
        if (g_ErrorReportsToStandardError) {
            fprintf(stderr, "ERROR!!! :: %s\n", text);
            fflush(stderr);
        }
    }
    g_ErrorOccurred = true;
    if (end) {
        g_ErrorAborted = true;
        // The game is ended through the pending room code, not from here, so this function still
        // returns to its caller.
        g_PendingRoomCode = ROOM_ABORTGAME;
    }
}

// The window's text: a rule, then the text with every line end made CR LF
// (a CR or LF directly behind a line end belongs to it) and tabs made blanks.
static char* BuildWindowText(const char* text) {
    static const char kTabBlanks[] = "       ";
    // Rule, two line ends and terminator. The total is an upper bound: a CR LF pair is counted as
    // four bytes but written as two.
    size_t size = 2 + (sizeof(kUnderscores) - 1) + 2 + 1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\t') {
            size += sizeof(kTabBlanks) - 1;
        } else if (*p == '\r' || *p == '\n') {
            size += 2;
        } else {
            size += 1;
        }
    }
    char* out = static_cast<char*>(MM_ALLOC(size));
    char* w = out;
    auto put = [&w](const char* s, size_t n) {
        memcpy(w, s, n);
        w += n;
    };
    put("\r\n", 2);
    put(kUnderscores, sizeof(kUnderscores) - 1);
    put("\r\n", 2);
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r' || *p == '\n') {
            put("\r\n", 2);
            // Two line-end characters in a row make one line end, so three LFs give two. Looking
            // ahead is in bounds because p[1] is at worst the terminator.
            if (p[1] == '\r' || p[1] == '\n') ++p;
        } else if (*p == '\t') {
            put(kTabBlanks, sizeof(kTabBlanks) - 1);
        } else {
            *w++ = *p;
        }
    }
    *w = '\0';
    return out;
}

bool ErrorWindow_Show(const char* text, bool allowContinue) {
    if (g_ErrorPathLinks.prepareDisplay != nullptr) g_ErrorPathLinks.prepareDisplay();
    // The new text is built before the old one is freed, so `text` may point into the form's
    // previous text.
    char* windowText = BuildWindowText(text != nullptr ? text : "");
    MM_FREE(g_ErrorForm.text);
    g_ErrorForm.text = windowText;
    g_ErrorForm.allowContinue = allowContinue ? 1 : 0;

    if (g_ErrorPathLinks.debuggerConnected != nullptr && g_ErrorPathLinks.debuggerConnected()) {
        // The debugger borrows the window text while it waits; the null afterwards withdraws it
        // before a later error frees the buffer.
        if (g_ErrorPathLinks.debuggerSetPendingError != nullptr) g_ErrorPathLinks.debuggerSetPendingError(windowText);
        if (g_ErrorPathLinks.debuggerWaitWhilePaused != nullptr) g_ErrorPathLinks.debuggerWaitWhilePaused();
        if (g_ErrorPathLinks.debuggerSetPendingError != nullptr) g_ErrorPathLinks.debuggerSetPendingError(nullptr);
        return false;
    }
    ErrorForm_Show(&g_ErrorForm);
    return true;
}

void ErrorForm_Init(ErrorForm* /*form*/) {}

// The result is 1 whether or not a window routine is installed, and allowContinue is not consulted
// here.
int ErrorForm_Show(ErrorForm* form) {
    if (g_ErrorPathLinks.showErrorWindow != nullptr) {
        g_ErrorPathLinks.showErrorWindow(form->text != nullptr ? form->text : "");
    }
    return 1;
}
