// The path rules: how the names a game uses map into the two places it may
// touch, the save area (everything written) and the bundle (the game file's
// directory, read-only, file names stored in lower case with spaces as "_"),
// and the whitelists that admit other absolute paths.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/paths.h"

struct FileWhitelistEntry {
    FileWhitelistEntry* next;
    char* path;
    uint8_t directory;  // set: admits everything under the path
};

// Bundle side: files chosen with the open dialogs. Save side: files chosen
// with the save dialogs, the "temprloc" option and Steam workshop folders.
extern FileWhitelistEntry* g_BundleWhitelist;
extern FileWhitelistEntry* g_SaveWhitelist;

bool FileWhitelist_Contains(const FileWhitelistEntry* list, const char* path);
bool FileWhitelist_ContainsDirectory(const FileWhitelistEntry* list, const char* path);
void FileWhitelist_Add(FileWhitelistEntry** list, const char* path, bool directory);

// Write the path mapped into the save area or the bundle into dest (destSize
// bytes; kPathAreaSize holds every mapping). A path outside the rules, one
// whose mapping does not fit, and one that a symbolic link on its way leads
// out of the save area or the bundle map to the empty path, on which every
// file operation fails. (Whitelisted paths are the player's choice and are
// taken wherever they lead.)
void ResolveSavePath(char* dest, const char* path, size_t destSize);
// True when the absolute path, its links followed, stays in the directory
// area (itself included); the parts of it that do not exist yet are taken
// as named. False for a part that leads nowhere (a dangling link, a loop).
bool PathStaysInArea(const char* path, const char* area);
void ResolveBundlePath(char* dest, const char* path, size_t destSize);
