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
// bytes; kPathAreaSize holds every mapping). A path outside the rules, or one
// whose mapping does not fit, maps to the empty path, on which every file
// operation fails.
void ResolveSavePath(char* dest, const char* path, size_t destSize);
void ResolveBundlePath(char* dest, const char* path, size_t destSize);
