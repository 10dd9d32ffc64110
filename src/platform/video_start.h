// Starting SDL's video on the display the process was given. SDL's own
// start-up decides: it takes a driver that shows windows, or falls back to
// one that shows nothing when the display's driver could not start. A named
// display whose server is slow to answer (a loaded machine) is tried again
// for a while before it counts as absent.
#pragma once
#include <string>

// True once video runs on a driver that shows windows (or on the one
// SDL_VIDEODRIVER names). False, with the reason, when no display is named
// or its server has not answered within 20 s; video is then stopped again.
bool Video_StartOnDisplay(std::string* reason);
