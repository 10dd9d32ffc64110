// The shell's modal message windows: the error window (engine error reports
// and show_message) and the yes/no question (action_if_question). Under
// "-headless", or when no window system is available, nothing is shown and
// every call returns at once; a terminate request closes a shown box.
#pragma once

// Shows the message in the error window titled with the window caption, and
// returns once it is dismissed (or a terminate request closed it); then logs
// "Quenlow: <message>".
void ShowErrorWindow(const char* message);
// An error report of the engine (a game that cannot be loaded or prepared,
// a constant that cannot be defined): the error window, or under "-noerrors"
// only the error console (standard error while the game starts).
void ShowErrorReport(const char* message);
// Shows the question with Yes and No; true for Yes. False without a display.
bool InputQuery_ShowQuestionModal(const char* caption, const char* question);
// A message box with one to three buttons: the index of the chosen one, or -1
// when none could be shown (always under "-headless").
int Shell_MessageBox(const char* title, const char* text, const char* const* buttons, int count);

// The message box itself, replaceable for tests: (title, text, buttons,
// button count) -> index of the chosen button, or -1 when none could be shown.
using ShellMessageBoxFn = int (*)(const char* title, const char* text, const char* const* buttons, int count);
void Shell_SetMessageBoxFunction(ShellMessageBoxFn fn);
// The button a shown box answers for the window system's choice: the choice
// itself, or the last (escape) button when the box was closed by its close
// button (no button chosen). -1 only for a box without buttons.
int Shell_MessageBoxChoice(int chosen, int count);  // null restores the window system's
