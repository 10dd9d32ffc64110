// The game's name and copyright as the runner hands them to the shell (the
// caption, and the options' display name and copyright). The name titles the
// window.
#pragma once

// Both drop a leading double quote and, when the text began with one, its
// last character; texts are cut to 519 bytes. A null name (at launch) is the
// bundle's "CFBundleDisplayName", else its "CFBundleName".
void PropagateGameName(const char* text);
void PropagateCopyright(const char* text);
const char* Shell_GetGameName();   // never null
const char* Shell_GetCopyright();  // null when none was given
