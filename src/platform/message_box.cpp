#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>

#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "platform/gtk_panels.h"
#include "platform/process_signals.h"
#include "platform/shell_window.h"

namespace {

int SystemMessageBox(const char* title, const char* text, const char* const* buttons, int count) {
    if (count < 1 || count > 3) return -1;
    // The process is asked to end: nobody is there to answer.
    if (Process_TerminateRequested()) return -1;
    // The desktop's box closes when a terminate request arrives while it is
    // up; the video system's own box, only there without GTK, cannot.
    if (GtkPanels_Available()) return GtkPanels_RunMessageBox(title, text, buttons, count);
    SDL_MessageBoxButtonData data[3];
    for (int i = 0; i < count; ++i) {
        data[i].flags = 0;
        data[i].buttonid = i;
        data[i].text = buttons[i];
    }
    data[0].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    data[count - 1].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.window = static_cast<SDL_Window*>(ShellGetWindow());
    box.title = title;
    box.message = text;
    box.numbuttons = count;
    box.buttons = data;
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) return -1;
    return Shell_MessageBoxChoice(chosen, count);
}

ShellMessageBoxFn s_messageBox = SystemMessageBox;

int ShowBox(const char* title, const char* text, const char* const* buttons, int count) {
    if (g_SwitchHeadless) return -1;
    return s_messageBox(title != nullptr ? title : "", text != nullptr ? text : "", buttons, count);
}

}  // namespace

int Shell_MessageBox(const char* title, const char* text, const char* const* buttons, int count) {
    return ShowBox(title, text, buttons, count);
}

int Shell_MessageBoxChoice(int chosen, int count) {
    if (count < 1) return -1;
    // The window's close button answers no button: it dismisses the box like
    // its escape button (OK of the error window, No of a question), so the
    // dialog completes instead of passing for a box that could not be shown.
    if (chosen < 0 || chosen >= count) return count - 1;
    return chosen;
}

void Shell_SetMessageBoxFunction(ShellMessageBoxFn fn) { s_messageBox = fn != nullptr ? fn : SystemMessageBox; }

void ShowErrorWindow(const char* message) {
    if (message == nullptr) message = "";
    static const char* const kOk[] = {"OK"};
    if (ShowBox(Shell_GetWindowCaption(), message, kOk, 1) < 0 && !g_SwitchHeadless) {
        // No window system: the message still reaches the user.
        fprintf(stderr, "%s\n", message);
    }
    DebugConsole->Output("Quenlow: %s\n", message);
}

void ShowErrorReport(const char* message) {
    if (!g_SwitchNoErrors) {
        ShowErrorWindow(message);
        return;
    }
    ErrorConsole->Output("%s\n", message != nullptr ? message : "");
}

bool InputQuery_ShowQuestionModal(const char* caption, const char* question) {
    static const char* const kYesNo[] = {"Yes", "No"};
    return ShowBox(caption, question, kYesNo, 2) == 0;
}

