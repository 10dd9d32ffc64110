// Where the runner meets the platform shell's own drawing: the in-window
// message box draws its text and skin through the engine's fonts, sprites
// and backgrounds.
#pragma once

#include "platform/window_message.h"

// Fills the message box's drawing links (Engine_Wire runs it).
void PlatformWiring_LinkMessageBox(WindowMessageDrawLinks& links);
