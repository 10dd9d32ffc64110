// Whole-file reading and writing through the path rules, existence tests,
// deletion, file name helpers, recursive directory creation and the file
// layer's platform hooks. Blocks come from the memory manager and belong to
// the caller.
#pragma once
#include <cstdint>

class IniFile;

// Reads a resolved path. Only regular files are read (a directory or a device
// is refused). Null on failure, after the error line "_ReadFile : <path> ..."
// and "filename is <path>" on the debug console. The block holds at least one
// byte (zero) even for an empty file; *length gets the byte count.
uint8_t* _ReadFile(const char* path, int32_t* length);
// Writes a resolved path whole, replacing the file as one step
// (foundation/io/atomic_file.h): after a crash the old file or the new one is
// there, whole. True only when every byte reached the disk; on failure errno
// says why.
bool _WriteFile(const char* path, const void* data, int32_t length);

// The file at the path's save-area mapping.
uint8_t* LoadFileFromSaveArea(const char* path, int32_t* length);
// The path itself when it already names a file in the game's directory, the
// save area or on a whitelist; else the path's bundle mapping.
uint8_t* LoadFileFromBundle(const char* path, int32_t* length);
// Maps into the save area, creates the missing directories, writes.
bool SaveFileToSaveArea(const char* path, const void* data, int32_t length);

// True when the path names a regular file (not a folder or a device).
bool IsRegularFile(const char* path);

// True when anything (file or directory) exists at the mapping.
bool FileExistsInSaveArea(const char* path);
bool FileExistsInBundle(const char* path);
bool FileExists(const char* path);  // save area, then bundle
bool DeleteFileInSaveArea(const char* path);
// Extracts the archive into the destination folder; the other arguments go
// on unchanged to Unzip (foundation/io/unzip.h), whose result it returns.
// The shell calls it with the folder first and 0 for the rest.
int32_t UnzipToFolder(const char* destination, const char* archive, int32_t nameCapacity, int32_t nameStride,
                      char* names);

// Name helpers; "/" and "\" both separate. Each returns a new block.
char* GetFileDirectory(const char* name);  // before the last separator ("" when none or at 0)
char* GetFileName(const char* name);       // after the last separator
char* GetFileExtension(const char* name);  // from the last "." on, or ""
char* GetFileDrive(const char* name);      // the whole name
char* GetTempDirectory();

// Creates the directory and its missing parents (permissions 0775). Cuts one
// trailing separator from the caller's text. Paths shorter than three
// characters count as existing.
bool CreateDirectoryTree(char* path);
// Creates the directories of a resolved file path (everything before its
// last "/").
void CreateDirectoriesFor(const char* file);
// Removes the directory (or file) at the path with everything in it.
void RemoveDirectory(const char* path);

// Platform hooks; none of them does anything on this platform.
bool ShellExecuteDocument(const char* name);
bool ExecuteProgramHook(const char* name);
void Platform_StartupHook();
void Platform_EndHook();
void Platform_ApplyOptions(IniFile* options);
