// Takes the window system's events and hands them to the view's input
// handlers and the window's delegate operations.
#pragma once
#include <cstdint>

union SDL_Event;

// Handles every waiting event. Returns false once the window was closed or
// the application was asked to quit.
bool Shell_PumpEvents();
// One event (also for tests that make their own events).
void Shell_HandleEvent(const SDL_Event& event);
// The key and text steps of the event handling, in the engine's terms: a key
// (SDL scancode) went down or up with the modifier flags of
// platform/view_input.h now down (repeat: the window system's auto-repeat);
// text typed after a key press.
void Shell_OnKeyEvent(int scancode, uint32_t modifierFlags, bool down, bool repeat = false);
void Shell_OnTextInput(const char* utf8);
// On a focus change: a button that SDL holds (sdlButtons, SDL's button mask)
// but the desktop does not (desktopButtons) was let go over another window.
// The game sees it released. SDL, which never saw that release, drops the
// button's next press and calls it held in moves until it sees a release;
// the event handling makes up for both.
void Shell_ReconcileMouseButtons(uint32_t sdlButtons, uint32_t desktopButtons);
// Set by a close or quit request; cleared by the caller that acts on it.
bool Shell_QuitRequested();
void Shell_ClearQuitRequest();
