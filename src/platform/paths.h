// Where things are: the save area, the game file's directory, the working
// directory of the running game, the process's current and temporary
// directories, and path standardising. The file layer's path rules are built
// on these.
#pragma once
#include <cstddef>

// Paths are built in fixed areas of this size; a path keeps at most
// kPathAreaSize - 1 bytes.
constexpr size_t kPathAreaSize = 2048;

// The game data file's path, as the runner found it ("-game" or the bundle's
// "Contents/Resources/game.ios"). Setting it refreshes the directory caches.
void Shell_SetGameFilePath(const char* path);
const char* Shell_GetGameFilePath();  // null while none is set

// Clears the directory caches (a new game file, or the game ended).
void Shell_InvalidatePathCaches();

// The save area without a trailing '/': "~/Library/Application Support/<id>",
// or inside the sandbox container when APP_SANDBOX_CONTAINER_ID is set.
// Created (with its parents) when nothing exists there; the first time a
// save area is opened, the temporary files left by saves that were cut short
// are removed from it. The text stays valid until the next call.
const char* GetSaveDirectory();
// The save area and the game file's directory, each with a trailing '/'
// (cached until the caches are invalidated).
const char* GetSaveDirectoryC();
const char* GetGameDirectory();
// The runner core's names for the two above.
const char* GetSaveAreaDirectory();
const char* GetGameFileDirectory();

// The value of working_directory: the game file's directory with a trailing
// '/', or null before the game is loaded and after it ended.
const char* GetWorkingDirectory();
void SetWorkingDirectory(const char* directory);  // null clears it

// The process's current directory as a new block (memory manager); the caller
// frees it. Null when it cannot be found.
char* GetCurrentDirectory();

// The temporary directory (temp_directory), with a trailing '/'.
const char* GetTemporaryDirectory();

// The running program's path (empty when it cannot be found).
const char* GetExecutablePath();

// Makes path absolute (a path not beginning with '/' is put under the working
// directory, or the game file's directory while there is none) and standard:
// "." and ".." resolved, repeated and trailing separators removed. Writes the
// result with its zero byte into out. A result that does not fit in size
// bytes is not cut (a cut path could name another file): out is left empty
// and the result is false.
bool StandardisePath(const char* path, char* out, size_t size);

// Removes the file, or the directory with everything in it, at the path.
// Errors are ignored; null does nothing.
void ShellDeleteFile(const char* path);

// Replaces the text *owner holds (freed first) with a new tagged copy of text
// without its leading and trailing blanks and control characters (bytes
// below 33); null text gives null. Bytes from 128 up belong to characters and
// are kept. The given text is not written to.
void StringTrimCopy(char** owner, const char* text);
