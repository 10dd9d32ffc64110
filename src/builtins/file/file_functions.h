// The file group of built-ins: binary and text files, the legacy single
// file, the file system, file names, file search, parameters, environment,
// ini, HTTP, JSON, zip and CSV. Its registration, its clean-up at game end and
// the routines that other subsystems call.
#pragma once
#include "value/abi/builtin.h"

// Empties the binary and text file tables (closing nothing) and registers the
// group's 73 built-ins in their fixed order.
void InitFileFunctions();

// Game end: closes every open binary file, writing back those opened for
// writing.
void CloseAllBinaryFiles();
// Game end: closes every open text file (entries 1 to 31), writing back those
// opened for writing or appending, and the legacy single file.
void CloseAllTextFiles();
// Game end: everything the group holds open: binary files, text files, the
// legacy file, the open ini (written when changed) and the file search.
void File_ReleaseAll();

// Creates the directory part of a file path (cut at its last backslash, else
// its last slash) with all missing parents; a path without either does
// nothing. Called before files are written.
void CreateDirectoryForFile(const char* path);

// The HTTP built-ins (builtins/file/http_builtins.cpp); their requests go to
// the shell's HTTP client through the request layer.
void F_HttpPostString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpGetFile(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpRequest(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Routines of the group whose Parts live elsewhere (the zip reader), set
// from the start; while one is unset its built-in reports on the debug
// console that it is unavailable and answers 0.
struct FileGroupLinks {
    BuiltinRoutine zipUnzip;
};
extern FileGroupLinks g_FileGroupLinks;
