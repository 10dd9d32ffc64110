// Takes the window system's events and hands them to the view's input
// handlers and the window's delegate operations.
#pragma once

union SDL_Event;

// Handles every waiting event. Returns false once the window was closed or
// the application was asked to quit.
bool Shell_PumpEvents();
// One event (also for tests that make their own events).
void Shell_HandleEvent(const SDL_Event& event);
// Set by a close or quit request; cleared by the caller that acts on it.
bool Shell_QuitRequested();
void Shell_ClearQuitRequest();
