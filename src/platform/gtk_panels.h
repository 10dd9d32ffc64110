// The text and login panels of the asynchronous dialogs, over GTK 3 (the
// file choosers are in platform/file_panels.h). The panels stay open while
// the game runs; their events are handled with the window's.
#pragma once

struct DialogPanels;

// The queue's text and login panels (the message and question dialogs keep
// the window system's message boxes).
void GtkPanels_LinkDialogs(DialogPanels& panels);
// Handles the panels' waiting events (the event pump, every pass).
void GtkPanels_Pump();
// Closes any open panel without answering it (game end).
void GtkPanels_CloseAll();
