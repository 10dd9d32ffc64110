// The desktop's panels over GTK 3: the modal message boxes and file
// choosers (both closed by a terminate request), and the text, question and
// login dialogs of the asynchronous dialog queue, which stay
// open while the game runs and answer when the user closes them (their
// events are pumped with the window's). GTK is loaded and started on first
// use; without GTK, without a display, or under "-headless", every panel
// answers as cancelled.
//
// Linking GTK would load some fifty libraries at every start of the program,
// panels or not: it is opened with dlopen instead, and its calls go through
// the pointers below. Casts are plain (no checks), so that the type
// macros call nothing of GTK's.
#define G_DISABLE_CAST_CHECKS 1
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "platform/dialog_queue.h"
#include "platform/file_panels.h"
#include "platform/gtk_panels.h"
#include "platform/message_box.h"
#include "platform/process_signals.h"
#include "platform/shared_library.h"
#include "platform/shell_window.h"
#include "value/abi/runtime_error.h"

namespace {

namespace lib {
// The GTK and GLib calls the panels make, found when GTK is loaded.
#define RUNNER_GTK_CALLS(X)                             \
    X(g_file_test)                                      \
    X(g_free)                                           \
    X(g_signal_connect_data)                            \
    X(g_source_remove)                                  \
    X(g_timeout_add)                                    \
    X(gtk_box_pack_start)                               \
    X(gtk_box_set_spacing)                              \
    X(gtk_container_add)                                \
    X(gtk_container_set_border_width)                   \
    X(gtk_dialog_add_button)                            \
    X(gtk_dialog_get_content_area)                      \
    X(gtk_dialog_get_widget_for_response)               \
    X(gtk_dialog_new)                                   \
    X(gtk_dialog_new_with_buttons)                      \
    X(gtk_dialog_response)                              \
    X(gtk_dialog_run)                                   \
    X(gtk_dialog_set_default_response)                  \
    X(gtk_disable_setlocale)                            \
    X(gtk_entry_get_text)                               \
    X(gtk_entry_new)                                    \
    X(gtk_entry_set_activates_default)                  \
    X(gtk_entry_set_text)                               \
    X(gtk_entry_set_visibility)                         \
    X(gtk_events_pending)                               \
    X(gtk_file_chooser_add_filter)                      \
    X(gtk_file_chooser_dialog_new)                      \
    X(gtk_file_chooser_get_filename)                    \
    X(gtk_file_chooser_set_current_folder)              \
    X(gtk_file_chooser_set_current_name)                \
    X(gtk_file_chooser_set_filename)                    \
    X(gtk_file_filter_add_custom)                       \
    X(gtk_file_filter_new)                              \
    X(gtk_file_filter_set_name)                         \
    X(gtk_init_check)                                   \
    X(gtk_label_new)                                    \
    X(gtk_label_set_line_wrap)                          \
    X(gtk_label_set_max_width_chars)                    \
    X(gtk_label_set_selectable)                         \
    X(gtk_label_set_xalign)                             \
    X(gtk_main_iteration_do)                            \
    X(gtk_scrolled_window_new)                          \
    X(gtk_scrolled_window_set_max_content_height)       \
    X(gtk_scrolled_window_set_max_content_width)        \
    X(gtk_scrolled_window_set_policy)                   \
    X(gtk_scrolled_window_set_propagate_natural_height) \
    X(gtk_scrolled_window_set_propagate_natural_width)  \
    X(gtk_widget_destroy)                               \
    X(gtk_widget_grab_focus)                            \
    X(gtk_widget_show_all)                              \
    X(gtk_window_present)                               \
    X(gtk_window_set_keep_above)                        \
    X(gtk_window_set_modal)                             \
    X(gtk_window_set_position)                          \
    X(gtk_window_set_title)
// decltype only reads the header's declaration, so the program takes each call's exact type
// without needing the symbol when it is linked. The pointers sit in lib under the same names, so a
// call written lib::gtk_... goes through the pointer, while an unqualified one would bind to the
// real function and bring the link dependency back.
#define RUNNER_GTK_POINTER(name) decltype(&::name) name = nullptr;
RUNNER_GTK_CALLS(RUNNER_GTK_POINTER)
#undef RUNNER_GTK_POINTER

// Loads GTK once per process and finds every call; false (with the reason on
// the debug console) when any is missing. GTK is never unloaded.
bool Load() {
#define RUNNER_GTK_NAME(name) #name,
    // The names, the slots in found and the assignments below all expand from the one list, so a
    // call added to RUNNER_GTK_CALLS needs no other edit and their orders cannot drift apart.
    static const char* const kNames[] = {RUNNER_GTK_CALLS(RUNNER_GTK_NAME)};
#undef RUNNER_GTK_NAME
    void* found[std::size(kNames)];
    // RTLD_NOW resolves the library's own symbols during this call, so a broken installation fails
    // here and not in the middle of a panel.
    if (!SharedLibrary_Load("libgtk-3.so.0", RTLD_NOW | RTLD_GLOBAL, kNames, found, std::size(kNames),
                            {&DebugConsole, "The desktop's panels need GTK 3", "GTK 3 has no"})) {
        // The pointers are assigned only after a complete load, so on failure all of them stay
        // null and nothing in lib may be called.
        return false;
    }
    size_t next = 0;
// Takes the addresses in list order: the first name gets found[0], the second found[1], and so on.
#define RUNNER_GTK_TAKE(name) name = reinterpret_cast<decltype(name)>(found[next++]);
    RUNNER_GTK_CALLS(RUNNER_GTK_TAKE)
#undef RUNNER_GTK_TAKE
    return true;
}

}  // namespace lib


// Untried is left at most once. Both outcomes are final, so a failed load or a missing display is
// not tried again at every panel.
enum class GtkState { Untried, Ready, Unavailable };
GtkState s_gtk = GtkState::Untried;

// Each panel exists at most once; a null pointer means it is closed. The entries are children of
// their panel and are destroyed with it, so they are cleared together with the panel's pointer and
// are valid only while it is set.
GtkWidget* s_textPanel = nullptr;
GtkWidget* s_textEntry = nullptr;
GtkWidget* s_questionPanel = nullptr;
GtkWidget* s_loginPanel = nullptr;
GtkWidget* s_userEntry = nullptr;
GtkWidget* s_passwordEntry = nullptr;
GtkWidget* s_settingsPanel = nullptr;
GtkWidget* s_hostEntry = nullptr;
GtkWidget* s_portEntry = nullptr;
// Taken when the settings panel is requested and called on OK, so the function must stay callable
// as long as the panel is open.
void (*s_settingsDone)(const char* host, const char* port) = nullptr;

// The gate to everything in lib: the pointers may be used only after this has returned true, or
// when s_gtk is already Ready.
bool Ready() {
    // Tested before the state, so a headless run does not even load the library and s_gtk stays
    // Untried.
    if (g_SwitchHeadless) return false;
    if (s_gtk == GtkState::Untried) {
        if (!lib::Load()) {
            s_gtk = GtkState::Unavailable;
            return false;
        }
        // The engine formats numbers in the "C" locale; GTK must not switch
        // the process to the user's.
        lib::gtk_disable_setlocale();
        // gtk_init_check reports a missing display by returning false, where gtk_init would end
        // the process. It is also the call that would set the locale, so the line above has to
        // come first.
        s_gtk = lib::gtk_init_check(nullptr, nullptr) ? GtkState::Ready : GtkState::Unavailable;
        if (s_gtk == GtkState::Unavailable) DebugConsole->Output("No display for the desktop's panels\n");
    }
    return s_gtk == GtkState::Ready;
}

// g_signal_connect, through the loaded library.
void Connect(gpointer instance, const char* signal, GCallback handler, gpointer data) {
    // GTK's g_signal_connect is a macro that expands to an unqualified g_signal_connect_data,
    // which would need the library at link time. With flags of 0 the handler gets the usual
    // argument order, the instance first and the data last.
    lib::g_signal_connect_data(instance, signal, handler, data, nullptr, GConnectFlags(0));
}

// Handles what is waiting and returns; FALSE keeps an iteration from blocking. Response handlers
// run from inside this loop, so a panel that was open before the call may be closed, and its
// pointers null, after it.
void Settle() {
    while (lib::gtk_events_pending()) lib::gtk_main_iteration_do(FALSE);
}

// The answer a modal panel gets when a terminate request arrives.
constexpr gint kResponseTerminate = -1000;

// A timer callback that runs inside gtk_dialog_run's own loop. The response it sends ends that
// loop, and returning G_SOURCE_REMOVE takes the timer away, so RunModal must not remove it a
// second time.
gboolean CloseOnTerminate(gpointer dialog) {
    if (!Process_TerminateRequested()) return G_SOURCE_CONTINUE;
    lib::gtk_dialog_response(GTK_DIALOG(dialog), kResponseTerminate);
    return G_SOURCE_REMOVE;
}

// Runs the panel modally until it is answered, or until a terminate request
// closes it: the process is asked to end, and a panel nobody will answer
// must not hold it.
gint RunModal(GtkWidget* dialog) {
    // With a request already pending the panel is not run at all. The caller still owns the dialog
    // and destroys it as after any other answer.
    if (Process_TerminateRequested()) return kResponseTerminate;
    // Polls every 50 milliseconds, so a terminate request closes the panel after about that long
    // at most while the loop is idle.
    const guint watch = lib::g_timeout_add(50, CloseOnTerminate, dialog);
    const gint response = lib::gtk_dialog_run(GTK_DIALOG(dialog));
    // After a user's answer the timer is still armed and holds the dialog's pointer. It has to go
    // before the caller destroys the dialog, or its next tick would use a dead widget.
    if (response != kResponseTerminate) lib::g_source_remove(watch);
    return response;
}

// An empty caption is replaced by one space, so GTK never gets an empty title from here.
const char* Title() {
    const char* caption = Shell_GetWindowCaption();
    return caption[0] != '\0' ? caption : " ";
}

// Called by GTK for a file it considers listing; TRUE shows it. The data is RunChooser's extension
// list, borrowed and not copied.
gboolean FilterFile(const GtkFileFilterInfo* info, gpointer data) {
    const auto* extensions = static_cast<const std::vector<std::string>*>(data);
    // GTK has no filename for an item without a local path; such an item is hidden.
    if (info->filename == nullptr) return FALSE;
    // Folders pass whatever their name, so the user can still walk to a matching file.
    if (lib::g_file_test(info->filename, G_FILE_TEST_IS_DIR)) return TRUE;
    return FileFilterAllows(*extensions, info->filename) ? TRUE : FALSE;
}

// Returns the chosen path in a block from MM_ALLOC that passes to the caller. Cancel, the close
// button, a terminate request and a missing GTK all give null, and the caller cannot tell them
// apart.
char* RunChooser(bool save, const char* filter, const char* name, const char* directory, const char* title) {
    if (!Ready()) return nullptr;
    const char* windowTitle = title != nullptr && title[0] != '\0' ? title : (save ? "Save File" : "Open File");
    // The buttons are pairs of label and response, ended by the null. Only the accept button gives
    // GTK_RESPONSE_ACCEPT, which is the one answer that leads to a path below.
    GtkWidget* dialog = lib::gtk_file_chooser_dialog_new(
        windowTitle, nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    lib::gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    if (directory != nullptr && directory[0] != '\0') lib::gtk_file_chooser_set_current_folder(chooser, directory);
    if (name != nullptr && name[0] != '\0') {
        // When saving, the name is only text put into the field, so the file need not exist. When
        // opening, it selects a file in the list, so a name that does not exist is ignored.
        if (save) {
            lib::gtk_file_chooser_set_current_name(chooser, name);
        } else if (lib::g_file_test(name, G_FILE_TEST_EXISTS)) {
            lib::gtk_file_chooser_set_filename(chooser, name);
        }
    }
    // The filter keeps a pointer to this vector, so it has to outlive the dialog: it is declared
    // outside the if below and dies only after gtk_widget_destroy.
    std::vector<std::string> extensions;
    // A filter text that does not parse, or that yields no extensions, adds no filter, and the
    // chooser then lists every file.
    if (filter != nullptr && ParseFileFilter(filter, &extensions) && !extensions.empty()) {
        GtkFileFilter* only = lib::gtk_file_filter_new();
        lib::gtk_file_filter_set_name(only, filter);
        // GTK_FILE_FILTER_FILENAME asks GTK to fill in info->filename; FilterFile would otherwise
        // have no path to judge. The last null says that nothing has to be freed with the filter.
        lib::gtk_file_filter_add_custom(only, GTK_FILE_FILTER_FILENAME, FilterFile, &extensions, nullptr);
        lib::gtk_file_chooser_add_filter(chooser, only);
    }
    char* result = nullptr;
    if (RunModal(dialog) == GTK_RESPONSE_ACCEPT) {
        char* chosen = lib::gtk_file_chooser_get_filename(chooser);
        if (chosen != nullptr) {
            // GTK's string must go back through g_free, so the caller gets a copy from the
            // engine's allocator instead. The length counts the closing zero: "/tmp/a.txt" has 10
            // characters and takes 11 bytes.
            const size_t n = strlen(chosen) + 1;
            result = static_cast<char*>(MM_ALLOC(n));
            memcpy(result, chosen, n);
            lib::g_free(chosen);
        }
    }
    // The chooser is the dialog itself, so the filename had to be read before this point.
    lib::gtk_widget_destroy(dialog);
    // Lets GTK carry out the closing now; otherwise the window could linger on the screen until
    // events are next pumped.
    Settle();
    return result;
}

// The common frame of the text, login and settings panels: Cancel and OK, above the buttons an
// empty box returned through content. It comes back unshown, so that the caller can add its fields
// and connect its handler first.
GtkWidget* NewPanel(GtkWidget** content) {
    // The flags leave out GTK_DIALOG_MODAL, and nothing here calls gtk_dialog_run: the panel
    // answers through its "response" signal while the program goes on.
    GtkWidget* panel = lib::gtk_dialog_new_with_buttons(Title(), nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, "_Cancel",
                                                   GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
    // Works together with AddEntry, whose fields activate the default: Return in a field answers
    // OK.
    lib::gtk_dialog_set_default_response(GTK_DIALOG(panel), GTK_RESPONSE_OK);
    lib::gtk_window_set_keep_above(GTK_WINDOW(panel), TRUE);
    lib::gtk_window_set_position(GTK_WINDOW(panel), GTK_WIN_POS_CENTER);
    *content = lib::gtk_dialog_get_content_area(GTK_DIALOG(panel));
    lib::gtk_container_set_border_width(GTK_CONTAINER(*content), 12);
    lib::gtk_box_set_spacing(GTK_BOX(*content), 8);
    return panel;
}

// A game's text in a panel: a long one wraps and then scrolls instead of
// making the panel larger than the screen, its field and buttons out of reach.
GtkWidget* WrappedText(const char* text, bool selectable) {
    GtkWidget* scroll = lib::gtk_scrolled_window_new(nullptr, nullptr);
    lib::gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    // By itself a scrolled window asks for very little room. Passing on the label's natural size
    // makes a short text fit its panel exactly, and the scroll bars appear only beyond the two
    // maxima below.
    lib::gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroll), TRUE);
    lib::gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
    lib::gtk_scrolled_window_set_max_content_width(GTK_SCROLLED_WINDOW(scroll), 720);
    lib::gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), 480);
    GtkWidget* label = lib::gtk_label_new(text != nullptr ? text : "");
    lib::gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // Without a limit in characters the label's natural width would be its longest line, however
    // long, and wrapping would start only at the window's edge.
    lib::gtk_label_set_max_width_chars(GTK_LABEL(label), 80);
    lib::gtk_label_set_selectable(GTK_LABEL(label), selectable ? TRUE : FALSE);
    lib::gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    // A label cannot scroll by itself; gtk_container_add puts it into a viewport of its own
    // accord.
    lib::gtk_container_add(GTK_CONTAINER(scroll), label);
    return scroll;
}

// Adds a one-line field below what the box already holds, so the order of the calls is the order
// on the screen. The box owns the entry; the returned pointer is good only until the panel is
// destroyed.
GtkWidget* AddEntry(GtkWidget* content, const char* text, bool visible) {
    GtkWidget* entry = lib::gtk_entry_new();
    // gtk_entry_set_text does not accept null, so a missing text becomes an empty field.
    lib::gtk_entry_set_text(GTK_ENTRY(entry), text != nullptr ? text : "");
    // An invisible field shows a placeholder for each character, but gtk_entry_get_text still
    // returns what was typed.
    lib::gtk_entry_set_visibility(GTK_ENTRY(entry), visible ? TRUE : FALSE);
    lib::gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    lib::gtk_box_pack_start(GTK_BOX(content), entry, FALSE, FALSE, 0);
    return entry;
}

// May be called with no panel open. Destroying a dialog sends no "response", so closing it from
// code gives the queue no answer.
void CloseTextPanel() {
    if (s_textPanel != nullptr) lib::gtk_widget_destroy(s_textPanel);
    s_textPanel = nullptr;
    s_textEntry = nullptr;
}

void OnTextResponse(GtkDialog*, gint response, gpointer) {
    // OK hands over the field's text; Cancel and the close button an empty one.
    const std::string text = response == GTK_RESPONSE_OK ? lib::gtk_entry_get_text(GTK_ENTRY(s_textEntry)) : "";
    // The text was copied first because GTK's string belongs to the entry, which dies here. The
    // pointers are cleared before the answer goes out, so a new panel opened in consequence of the
    // answer is not the one being closed.
    CloseTextPanel();
    InputQuery_OnStringEntered(text.c_str());
}

void CloseQuestionPanel() {
    if (s_questionPanel != nullptr) lib::gtk_widget_destroy(s_questionPanel);
    s_questionPanel = nullptr;
}

void OnQuestionResponse(GtkDialog*, gint response, gpointer) {
    // Yes answers yes; No and the close button answer no.
    CloseQuestionPanel();
    // The close button arrives as GTK_RESPONSE_DELETE_EVENT, which differs from GTK_RESPONSE_YES
    // and so counts as no.
    InputQuery_OnQuestionAnswered(response == GTK_RESPONSE_YES);
}

void CloseLoginPanel() {
    if (s_loginPanel != nullptr) lib::gtk_widget_destroy(s_loginPanel);
    s_loginPanel = nullptr;
    s_userEntry = s_passwordEntry = nullptr;
}

// Reads both fields, closes the panel and only then answers, in the same order and for the same
// reason as the text panel.
void OnLoginResponse(GtkDialog*, gint response, gpointer) {
    const bool ok = response == GTK_RESPONSE_OK;
    const std::string user = ok ? lib::gtk_entry_get_text(GTK_ENTRY(s_userEntry)) : "";
    const std::string password = ok ? lib::gtk_entry_get_text(GTK_ENTRY(s_passwordEntry)) : "";
    CloseLoginPanel();
    // The flag is what tells a cancelled login from one confirmed with both fields empty, since
    // the strings are empty in both cases.
    InputQuery_OnLoginEntered(ok, user.c_str(), password.c_str());
}

void ShowTextPanel(const char* label, const char* text) {
    // The answer is given inside this call, before it returns, so the caller must be ready to
    // receive it at once.
    if (!Ready()) {
        InputQuery_OnStringEntered("");
        return;
    }
    // A panel still open is replaced, and its question gets no answer.
    CloseTextPanel();
    GtkWidget* content = nullptr;
    s_textPanel = NewPanel(&content);
    lib::gtk_box_pack_start(GTK_BOX(content), WrappedText(label, false), TRUE, TRUE, 0);
    s_textEntry = AddEntry(content, text, true);
    // Connected before the panel is shown and events run, so no answer can be missed.
    Connect(s_textPanel, "response", G_CALLBACK(OnTextResponse), nullptr);
    lib::gtk_widget_show_all(s_textPanel);
    // (the field has the focus, its text selected, not the prompt's scroller)
    lib::gtk_widget_grab_focus(s_textEntry);
    lib::gtk_window_present(GTK_WINDOW(s_textPanel));
    // Draws the panel without waiting for the next pump. The user's answer could already be
    // handled here, so s_textPanel must not be relied on afterwards.
    Settle();
}

// The question stays up while the game runs, like the text panel; the
// answer arrives with the events pumped each frame.
void ShowQuestionPanel(const char* label) {
    // Without GTK the question is answered no, the same as closing the panel.
    if (!Ready()) {
        InputQuery_OnQuestionAnswered(false);
        return;
    }
    CloseQuestionPanel();
    // Built here and not by NewPanel, because the buttons differ: No and Yes instead of Cancel and
    // OK.
    s_questionPanel = lib::gtk_dialog_new_with_buttons(Title(), nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, "_No",
                                                  GTK_RESPONSE_NO, "_Yes", GTK_RESPONSE_YES, nullptr);
    // Return answers yes, while Escape closes the panel and so answers no.
    lib::gtk_dialog_set_default_response(GTK_DIALOG(s_questionPanel), GTK_RESPONSE_YES);
    lib::gtk_window_set_keep_above(GTK_WINDOW(s_questionPanel), TRUE);
    lib::gtk_window_set_position(GTK_WINDOW(s_questionPanel), GTK_WIN_POS_CENTER);
    GtkWidget* content = lib::gtk_dialog_get_content_area(GTK_DIALOG(s_questionPanel));
    lib::gtk_container_set_border_width(GTK_CONTAINER(content), 12);
    lib::gtk_box_pack_start(GTK_BOX(content), WrappedText(label, false), TRUE, TRUE, 0);
    Connect(s_questionPanel, "response", G_CALLBACK(OnQuestionResponse), nullptr);
    lib::gtk_widget_show_all(s_questionPanel);
    lib::gtk_window_present(GTK_WINDOW(s_questionPanel));
    Settle();
}

void ShowLoginPanel(const char* user, const char* password) {
    // Reported as cancelled: false with two empty strings.
    if (!Ready()) {
        InputQuery_OnLoginEntered(false, "", "");
        return;
    }
    CloseLoginPanel();
    GtkWidget* content = nullptr;
    s_loginPanel = NewPanel(&content);
    lib::gtk_box_pack_start(GTK_BOX(content), lib::gtk_label_new("User name"), FALSE, FALSE, 0);
    s_userEntry = AddEntry(content, user, true);
    lib::gtk_box_pack_start(GTK_BOX(content), lib::gtk_label_new("Password"), FALSE, FALSE, 0);
    // The only field made with visible false, so the password is masked on the screen.
    s_passwordEntry = AddEntry(content, password, false);
    Connect(s_loginPanel, "response", G_CALLBACK(OnLoginResponse), nullptr);
    lib::gtk_widget_show_all(s_loginPanel);
    lib::gtk_window_present(GTK_WINDOW(s_loginPanel));
    Settle();
}

// Leaves s_settingsDone in place; it is read only by a response, which needs an open panel, and
// every showing sets it anew.
void CloseSettingsPanel() {
    if (s_settingsPanel != nullptr) lib::gtk_widget_destroy(s_settingsPanel);
    s_settingsPanel = nullptr;
    s_hostEntry = s_portEntry = nullptr;
}

void OnSettingsResponse(GtkDialog*, gint response, gpointer) {
    const bool ok = response == GTK_RESPONSE_OK;
    const std::string host = ok ? lib::gtk_entry_get_text(GTK_ENTRY(s_hostEntry)) : "";
    const std::string port = ok ? lib::gtk_entry_get_text(GTK_ENTRY(s_portEntry)) : "";
    // Host, port and function are all copied out before the panel goes, so the function runs with
    // no settings panel open and may show a new one.
    auto* done = s_settingsDone;
    CloseSettingsPanel();
    // Only OK reaches the function; cancelling is silent. Both strings die when this handler
    // returns, so the receiver has to copy what it wants to keep.
    if (ok && done != nullptr) done(host.c_str(), port.c_str());
}

}  // namespace

bool GtkPanels_Available() { return Ready(); }

int GtkPanels_RunMessageBox(const char* title, const char* text, const char* const* buttons, int count) {
    // The count is checked first, so a bad one does not start GTK. At least one button is needed
    // because button 0 becomes the default and takes the focus below.
    if (count < 1 || count > 3 || !Ready()) return -1;
    GtkWidget* box = lib::gtk_dialog_new();
    lib::gtk_window_set_title(GTK_WINDOW(box), title != nullptr && title[0] != '\0' ? title : " ");
    lib::gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    lib::gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    lib::gtk_window_set_modal(GTK_WINDOW(box), TRUE);
    // The response of each button is its index. These are 0 to 2, while GTK's own responses and
    // kResponseTerminate are negative, so the two kinds cannot be confused.
    for (int i = 0; i < count; ++i) lib::gtk_dialog_add_button(GTK_DIALOG(box), buttons[i], i);
    lib::gtk_dialog_set_default_response(GTK_DIALOG(box), 0);
    GtkWidget* content = lib::gtk_dialog_get_content_area(GTK_DIALOG(box));
    lib::gtk_container_set_border_width(GTK_CONTAINER(content), 12);
    // (a long report, an error with its call stack and its rules, scrolls)
    lib::gtk_box_pack_start(GTK_BOX(content), WrappedText(text, true), TRUE, TRUE, 0);
    lib::gtk_widget_show_all(box);
    // The default button has the focus, not the text: Return answers it.
    lib::gtk_widget_grab_focus(lib::gtk_dialog_get_widget_for_response(GTK_DIALOG(box), 0));
    const gint response = RunModal(box);
    lib::gtk_widget_destroy(box);
    Settle();
    // Tested apart from the other negative responses, because a terminate request must not be
    // turned into a choice of a button.
    if (response == kResponseTerminate) return -1;
    // Anything that is not a button's index is passed on as -1. With three buttons, a click on the
    // second gives 1 and stays 1, while the close button gives GTK_RESPONSE_DELETE_EVENT, which is
    // -4, and becomes -1.
    return Shell_MessageBoxChoice(response >= 0 && response < count ? response : -1, count);
}

bool GtkPanels_ShowDownloadSettings(const char* host, const char* port,
                                    void (*done)(const char* host, const char* port)) {
    if (!Ready()) return false;
    // Replaced even when the panel is already open: OK then calls the function given last.
    s_settingsDone = done;
    // An open panel keeps what the user has typed; the host and port passed in fill the fields
    // only when the panel is made.
    if (s_settingsPanel == nullptr) {
        GtkWidget* content = nullptr;
        s_settingsPanel = NewPanel(&content);
        lib::gtk_window_set_title(GTK_WINDOW(s_settingsPanel), "Download Settings");
        lib::gtk_box_pack_start(GTK_BOX(content), lib::gtk_label_new("Host"), FALSE, FALSE, 0);
        s_hostEntry = AddEntry(content, host, true);
        lib::gtk_box_pack_start(GTK_BOX(content), lib::gtk_label_new("Port"), FALSE, FALSE, 0);
        s_portEntry = AddEntry(content, port, true);
        Connect(s_settingsPanel, "response", G_CALLBACK(OnSettingsResponse), nullptr);
        lib::gtk_widget_show_all(s_settingsPanel);
    }
    lib::gtk_window_present(GTK_WINDOW(s_settingsPanel));
    Settle();
    return true;
}

void GtkPanels_CloseDownloadSettings() {
    // Checks the state and does not ask Ready(), which would load GTK merely to find that there is
    // no panel to close.
    if (s_gtk != GtkState::Ready) return;
    CloseSettingsPanel();
    Settle();
}

char* ShowOpenPanel(const char* filter, const char* name, const char* directory, const char* title) {
    char* path = RunChooser(false, filter, name, directory, title);
    // A cancelled choice is logged as "(null)", since a null pointer for %s is not defined in C.
    DebugConsole->Output("ZRGetOpenFileName return = %s\n", path != nullptr ? path : "(null)");
    return path;
}

char* ShowSavePanel(const char* filter, const char* name, const char* directory, const char* title) {
    char* path = RunChooser(true, filter, name, directory, title);
    DebugConsole->Output("ZRGetSaveFileName return = %s\n", path != nullptr ? path : "(null)");
    return path;
}

void GtkPanels_Pump() {
    // Called on each pass of the event pump, so it must stay cheap and must not start GTK: until a
    // first panel has done that, there are no events to handle.
    if (s_gtk == GtkState::Ready) Settle();
}

// Closes the dialog queue's three panels and sends no answers. The settings panel is left open;
// GtkPanels_CloseDownloadSettings closes that one.
void GtkPanels_CloseAll() {
    if (s_gtk != GtkState::Ready) return;
    CloseTextPanel();
    CloseQuestionPanel();
    CloseLoginPanel();
    Settle();
}

// Sets these three entries and leaves the rest of panels as it was. No GTK is needed yet, since
// each function asks Ready() when it is called.
void GtkPanels_LinkDialogs(DialogPanels& panels) {
    panels.showTextPanel = ShowTextPanel;
    panels.showQuestionPanel = ShowQuestionPanel;
    panels.showLoginPanel = ShowLoginPanel;
}
