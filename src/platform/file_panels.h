// The file-name dialogs behind get_open_filename and get_save_filename, the
// filter text they take, and the directory test of the file built-ins.
// The panels are the desktop's file choosers (GTK), run modally on the main
// thread: the game's step waits until the user closes them. Without a
// display (or under "-headless") a panel answers as cancelled at once.
#pragma once
#include <string>
#include <vector>

// The game's filter, "description|pattern|description|pattern...", a
// pattern listing extensions as "*.ext" separated by ";". False: every file
// is allowed (a single part "*", "*.", "*.*" or ".*"); otherwise the
// extensions, in order, go to *extensions (empty pieces too).
bool ParseFileFilter(const char* filter, std::vector<std::string>* extensions);

// True when the file name is allowed by the extensions (compared without
// regard to letter case; "*" allows every name, "" names without one).
bool FileFilterAllows(const std::vector<std::string>& extensions, const char* fileName);

// Each argument may be null. The chosen path as a new text (memory manager;
// the caller frees it), or null when the user cancels.
char* ShowOpenPanel(const char* filter, const char* name, const char* directory, const char* title);
char* ShowSavePanel(const char* filter, const char* name, const char* directory, const char* title);

// True when the path (used as given) exists and is a directory.
bool DirectoryExists(const char* path);
