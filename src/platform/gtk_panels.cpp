// The desktop's panels over GTK 3: the modal message boxes and file
// choosers (both closed by a terminate request), and the text, question and
// login dialogs of the asynchronous dialog queue, which stay
// open while the game runs and answer when the user closes them (their
// events are pumped with the window's). GTK starts on first use; without a display, or under
// "-headless", every panel answers as cancelled.
#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "platform/dialog_queue.h"
#include "platform/file_panels.h"
#include "platform/gtk_panels.h"
#include "platform/message_box.h"
#include "platform/process_signals.h"
#include "platform/shell_window.h"
#include "value/abi/runtime_error.h"

namespace {

enum class GtkState { Untried, Ready, Unavailable };
GtkState s_gtk = GtkState::Untried;

GtkWidget* s_textPanel = nullptr;
GtkWidget* s_textEntry = nullptr;
GtkWidget* s_questionPanel = nullptr;
GtkWidget* s_loginPanel = nullptr;
GtkWidget* s_userEntry = nullptr;
GtkWidget* s_passwordEntry = nullptr;
GtkWidget* s_settingsPanel = nullptr;
GtkWidget* s_hostEntry = nullptr;
GtkWidget* s_portEntry = nullptr;
void (*s_settingsDone)(const char* host, const char* port) = nullptr;

bool Ready() {
    if (g_SwitchHeadless) return false;
    if (s_gtk == GtkState::Untried) {
        // The engine formats numbers in the "C" locale; GTK must not switch
        // the process to the user's.
        gtk_disable_setlocale();
        s_gtk = gtk_init_check(nullptr, nullptr) ? GtkState::Ready : GtkState::Unavailable;
        if (s_gtk == GtkState::Unavailable) DebugConsole->Output("No display for the desktop's panels\n");
    }
    return s_gtk == GtkState::Ready;
}

void Settle() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// The answer a modal panel gets when a terminate request arrives.
constexpr gint kResponseTerminate = -1000;

gboolean CloseOnTerminate(gpointer dialog) {
    if (!Process_TerminateRequested()) return G_SOURCE_CONTINUE;
    gtk_dialog_response(GTK_DIALOG(dialog), kResponseTerminate);
    return G_SOURCE_REMOVE;
}

// Runs the panel modally until it is answered, or until a terminate request
// closes it: the process is asked to end, and a panel nobody will answer
// must not hold it.
gint RunModal(GtkWidget* dialog) {
    if (Process_TerminateRequested()) return kResponseTerminate;
    const guint watch = g_timeout_add(50, CloseOnTerminate, dialog);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response != kResponseTerminate) g_source_remove(watch);
    return response;
}

const char* Title() {
    const char* caption = Shell_GetWindowCaption();
    return caption[0] != '\0' ? caption : " ";
}

gboolean FilterFile(const GtkFileFilterInfo* info, gpointer data) {
    const auto* extensions = static_cast<const std::vector<std::string>*>(data);
    if (info->filename == nullptr) return FALSE;
    if (g_file_test(info->filename, G_FILE_TEST_IS_DIR)) return TRUE;
    return FileFilterAllows(*extensions, info->filename) ? TRUE : FALSE;
}

char* RunChooser(bool save, const char* filter, const char* name, const char* directory, const char* title) {
    if (!Ready()) return nullptr;
    const char* windowTitle = title != nullptr && title[0] != '\0' ? title : (save ? "Save File" : "Open File");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        windowTitle, nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    if (directory != nullptr && directory[0] != '\0') gtk_file_chooser_set_current_folder(chooser, directory);
    if (name != nullptr && name[0] != '\0') {
        if (save) {
            gtk_file_chooser_set_current_name(chooser, name);
        } else if (g_file_test(name, G_FILE_TEST_EXISTS)) {
            gtk_file_chooser_set_filename(chooser, name);
        }
    }
    std::vector<std::string> extensions;
    if (filter != nullptr && ParseFileFilter(filter, &extensions) && !extensions.empty()) {
        GtkFileFilter* only = gtk_file_filter_new();
        gtk_file_filter_set_name(only, filter);
        gtk_file_filter_add_custom(only, GTK_FILE_FILTER_FILENAME, FilterFile, &extensions, nullptr);
        gtk_file_chooser_add_filter(chooser, only);
    }
    char* result = nullptr;
    if (RunModal(dialog) == GTK_RESPONSE_ACCEPT) {
        char* chosen = gtk_file_chooser_get_filename(chooser);
        if (chosen != nullptr) {
            const size_t n = strlen(chosen) + 1;
            result = static_cast<char*>(MM_ALLOC(n));
            memcpy(result, chosen, n);
            g_free(chosen);
        }
    }
    gtk_widget_destroy(dialog);
    Settle();
    return result;
}

GtkWidget* NewPanel(GtkWidget** content) {
    GtkWidget* panel = gtk_dialog_new_with_buttons(Title(), nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, "_Cancel",
                                                   GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(panel), GTK_RESPONSE_OK);
    gtk_window_set_keep_above(GTK_WINDOW(panel), TRUE);
    gtk_window_set_position(GTK_WINDOW(panel), GTK_WIN_POS_CENTER);
    *content = gtk_dialog_get_content_area(GTK_DIALOG(panel));
    gtk_container_set_border_width(GTK_CONTAINER(*content), 12);
    gtk_box_set_spacing(GTK_BOX(*content), 8);
    return panel;
}

GtkWidget* AddEntry(GtkWidget* content, const char* text, bool visible) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), text != nullptr ? text : "");
    gtk_entry_set_visibility(GTK_ENTRY(entry), visible ? TRUE : FALSE);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_start(GTK_BOX(content), entry, FALSE, FALSE, 0);
    return entry;
}

void CloseTextPanel() {
    if (s_textPanel != nullptr) gtk_widget_destroy(s_textPanel);
    s_textPanel = nullptr;
    s_textEntry = nullptr;
}

void OnTextResponse(GtkDialog*, gint response, gpointer) {
    // OK hands over the field's text; Cancel and the close button an empty one.
    const std::string text = response == GTK_RESPONSE_OK ? gtk_entry_get_text(GTK_ENTRY(s_textEntry)) : "";
    CloseTextPanel();
    InputQuery_OnStringEntered(text.c_str());
}

void CloseQuestionPanel() {
    if (s_questionPanel != nullptr) gtk_widget_destroy(s_questionPanel);
    s_questionPanel = nullptr;
}

void OnQuestionResponse(GtkDialog*, gint response, gpointer) {
    // Yes answers yes; No and the close button answer no.
    CloseQuestionPanel();
    InputQuery_OnQuestionAnswered(response == GTK_RESPONSE_YES);
}

void CloseLoginPanel() {
    if (s_loginPanel != nullptr) gtk_widget_destroy(s_loginPanel);
    s_loginPanel = nullptr;
    s_userEntry = s_passwordEntry = nullptr;
}

void OnLoginResponse(GtkDialog*, gint response, gpointer) {
    const bool ok = response == GTK_RESPONSE_OK;
    const std::string user = ok ? gtk_entry_get_text(GTK_ENTRY(s_userEntry)) : "";
    const std::string password = ok ? gtk_entry_get_text(GTK_ENTRY(s_passwordEntry)) : "";
    CloseLoginPanel();
    InputQuery_OnLoginEntered(ok, user.c_str(), password.c_str());
}

void ShowTextPanel(const char* label, const char* text) {
    if (!Ready()) {
        InputQuery_OnStringEntered("");
        return;
    }
    CloseTextPanel();
    GtkWidget* content = nullptr;
    s_textPanel = NewPanel(&content);
    gtk_box_pack_start(GTK_BOX(content), gtk_label_new(label), FALSE, FALSE, 0);
    s_textEntry = AddEntry(content, text, true);
    g_signal_connect(s_textPanel, "response", G_CALLBACK(OnTextResponse), nullptr);
    gtk_widget_show_all(s_textPanel);
    gtk_window_present(GTK_WINDOW(s_textPanel));
    Settle();
}

// The question stays up while the game runs, like the text panel; the
// answer arrives with the events pumped each frame.
void ShowQuestionPanel(const char* label) {
    if (!Ready()) {
        InputQuery_OnQuestionAnswered(false);
        return;
    }
    CloseQuestionPanel();
    s_questionPanel = gtk_dialog_new_with_buttons(Title(), nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, "_No",
                                                  GTK_RESPONSE_NO, "_Yes", GTK_RESPONSE_YES, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(s_questionPanel), GTK_RESPONSE_YES);
    gtk_window_set_keep_above(GTK_WINDOW(s_questionPanel), TRUE);
    gtk_window_set_position(GTK_WINDOW(s_questionPanel), GTK_WIN_POS_CENTER);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(s_questionPanel));
    gtk_container_set_border_width(GTK_CONTAINER(content), 12);
    gtk_box_pack_start(GTK_BOX(content), gtk_label_new(label), FALSE, FALSE, 0);
    g_signal_connect(s_questionPanel, "response", G_CALLBACK(OnQuestionResponse), nullptr);
    gtk_widget_show_all(s_questionPanel);
    gtk_window_present(GTK_WINDOW(s_questionPanel));
    Settle();
}

void ShowLoginPanel(const char* user, const char* password) {
    if (!Ready()) {
        InputQuery_OnLoginEntered(false, "", "");
        return;
    }
    CloseLoginPanel();
    GtkWidget* content = nullptr;
    s_loginPanel = NewPanel(&content);
    gtk_box_pack_start(GTK_BOX(content), gtk_label_new("User name"), FALSE, FALSE, 0);
    s_userEntry = AddEntry(content, user, true);
    gtk_box_pack_start(GTK_BOX(content), gtk_label_new("Password"), FALSE, FALSE, 0);
    s_passwordEntry = AddEntry(content, password, false);
    g_signal_connect(s_loginPanel, "response", G_CALLBACK(OnLoginResponse), nullptr);
    gtk_widget_show_all(s_loginPanel);
    gtk_window_present(GTK_WINDOW(s_loginPanel));
    Settle();
}

void CloseSettingsPanel() {
    if (s_settingsPanel != nullptr) gtk_widget_destroy(s_settingsPanel);
    s_settingsPanel = nullptr;
    s_hostEntry = s_portEntry = nullptr;
}

void OnSettingsResponse(GtkDialog*, gint response, gpointer) {
    const bool ok = response == GTK_RESPONSE_OK;
    const std::string host = ok ? gtk_entry_get_text(GTK_ENTRY(s_hostEntry)) : "";
    const std::string port = ok ? gtk_entry_get_text(GTK_ENTRY(s_portEntry)) : "";
    auto* done = s_settingsDone;
    CloseSettingsPanel();
    if (ok && done != nullptr) done(host.c_str(), port.c_str());
}

}  // namespace

bool GtkPanels_Available() { return Ready(); }

int GtkPanels_RunMessageBox(const char* title, const char* text, const char* const* buttons, int count) {
    if (count < 1 || count > 3 || !Ready()) return -1;
    GtkWidget* box = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(box), title != nullptr && title[0] != '\0' ? title : " ");
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    gtk_window_set_modal(GTK_WINDOW(box), TRUE);
    for (int i = 0; i < count; ++i) gtk_dialog_add_button(GTK_DIALOG(box), buttons[i], i);
    gtk_dialog_set_default_response(GTK_DIALOG(box), 0);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(box));
    gtk_container_set_border_width(GTK_CONTAINER(content), 12);
    // A long report (an error with its call stack and its rules) scrolls
    // instead of pushing the box and its buttons off the screen.
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_max_content_width(GTK_SCROLLED_WINDOW(scroll), 720);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), 480);
    GtkWidget* label = gtk_label_new(text != nullptr ? text : "");
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 80);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_container_add(GTK_CONTAINER(scroll), label);
    gtk_box_pack_start(GTK_BOX(content), scroll, TRUE, TRUE, 0);
    gtk_widget_show_all(box);
    // The default button has the focus, not the text: Return answers it.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), 0));
    const gint response = RunModal(box);
    gtk_widget_destroy(box);
    Settle();
    if (response == kResponseTerminate) return -1;
    return Shell_MessageBoxChoice(response >= 0 && response < count ? response : -1, count);
}

bool GtkPanels_ShowDownloadSettings(const char* host, const char* port,
                                    void (*done)(const char* host, const char* port)) {
    if (!Ready()) return false;
    s_settingsDone = done;
    if (s_settingsPanel == nullptr) {
        GtkWidget* content = nullptr;
        s_settingsPanel = NewPanel(&content);
        gtk_window_set_title(GTK_WINDOW(s_settingsPanel), "Download Settings");
        gtk_box_pack_start(GTK_BOX(content), gtk_label_new("Host"), FALSE, FALSE, 0);
        s_hostEntry = AddEntry(content, host, true);
        gtk_box_pack_start(GTK_BOX(content), gtk_label_new("Port"), FALSE, FALSE, 0);
        s_portEntry = AddEntry(content, port, true);
        g_signal_connect(s_settingsPanel, "response", G_CALLBACK(OnSettingsResponse), nullptr);
        gtk_widget_show_all(s_settingsPanel);
    }
    gtk_window_present(GTK_WINDOW(s_settingsPanel));
    Settle();
    return true;
}

void GtkPanels_CloseDownloadSettings() {
    if (s_gtk != GtkState::Ready) return;
    CloseSettingsPanel();
    Settle();
}

char* ShowOpenPanel(const char* filter, const char* name, const char* directory, const char* title) {
    char* path = RunChooser(false, filter, name, directory, title);
    DebugConsole->Output("ZRGetOpenFileName return = %s\n", path != nullptr ? path : "(null)");
    return path;
}

char* ShowSavePanel(const char* filter, const char* name, const char* directory, const char* title) {
    char* path = RunChooser(true, filter, name, directory, title);
    DebugConsole->Output("ZRGetSaveFileName return = %s\n", path != nullptr ? path : "(null)");
    return path;
}

void GtkPanels_Pump() {
    if (s_gtk == GtkState::Ready) Settle();
}

void GtkPanels_CloseAll() {
    if (s_gtk != GtkState::Ready) return;
    CloseTextPanel();
    CloseQuestionPanel();
    CloseLoginPanel();
    Settle();
}

void GtkPanels_LinkDialogs(DialogPanels& panels) {
    panels.showTextPanel = ShowTextPanel;
    panels.showQuestionPanel = ShowQuestionPanel;
    panels.showLoginPanel = ShowLoginPanel;
}
