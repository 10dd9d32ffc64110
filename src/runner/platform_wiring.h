// Where the runner meets the platform shell's own drawing (the in-window
// message box draws its text and skin through the engine's fonts, sprites
// and backgrounds) and the display built-ins' draw-event switch.
#pragma once

// Fills the message box's drawing links. Run once by the module start-up.
void PlatformWiring_Install();
