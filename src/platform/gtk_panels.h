// The text and login panels of the asynchronous dialogs, over GTK 3 (the
// file choosers are in platform/file_panels.h). The panels stay open while
// the game runs; their events are handled with the window's.
#pragma once

struct DialogPanels;

// Whether GTK can show panels (it starts on the first question).
bool GtkPanels_Available();
// A modal message box with one to three buttons, the first the default
// (Return): the index of the button chosen, the last one when the box was
// closed (its close button, Escape). -1 when no box could be shown, or when a
// terminate request arrived while it was up: the box then closes unanswered.
int GtkPanels_RunMessageBox(const char* title, const char* text, const char* const* buttons, int count);

// The queue's text and login panels (the message and question dialogs keep
// the window system's message boxes).
void GtkPanels_LinkDialogs(DialogPanels& panels);
// Handles the panels' waiting events (the event pump, every pass).
void GtkPanels_Pump();
// Closes any open panel without answering it (game end).
void GtkPanels_CloseAll();

// The development download's settings: the host and port fields filled with
// the given texts. OK hands both fields to `done`; Cancel and the close
// button leave the settings as they were. Stays open while the program runs
// (one at a time: showing it again brings the open one to the front). False
// when there is no display for it.
bool GtkPanels_ShowDownloadSettings(const char* host, const char* port, void (*done)(const char* host, const char* port));
void GtkPanels_CloseDownloadSettings();
