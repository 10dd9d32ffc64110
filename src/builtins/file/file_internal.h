// Shared inside the file group: the two handle tables, the path helpers the
// built-ins share and the routines the registration table names.
#pragma once
#include <cstdint>
#include <cstdio>

#include "value/abi/builtin.h"
#include "platform/paths.h"

struct LoadSaveFile;
struct RValue;
class CInstance;

constexpr int kFileTableSize = 32;  // entries 0..31; ids 1..31 are handed out

struct BinaryFileEntry {
    char* name;       // resolved path it was read from (owned), or null
    char* writePath;  // the name's save-area path (owned): where rewrites go
    int32_t mode;
    LoadSaveFile* file;
    bool inUse;
};

enum TextFileState : int32_t {
    TEXT_FILE_FREE = 0,
    TEXT_FILE_READ = 1,
    TEXT_FILE_WRITE = 2,  // writing or appending
};

struct TextFileEntry {
    char* name;          // owned
    LoadSaveFile* file;  // entries 1..31
    FILE* stream;        // entry 0, the legacy single file
    int32_t state;
};

extern BinaryFileEntry g_BinaryFiles[kFileTableSize];
extern TextFileEntry g_TextFiles[kFileTableSize];

// Empties both tables without closing anything.
void FileTables_Reset();
// Closes entry 0 (the legacy file) when it is open.
void LegacyFile_Close();
// Ends the file search and frees its names.
void FileSearch_Release();

// Path helpers. A "file" here is anything that exists and is not a directory.
bool PathIsDirectory(const char* path);
bool PathIsFile(const char* path);
bool SaveAreaHasFile(const char* name);
bool BundleHasFile(const char* name);
// The save-area path when the file is there, else the bundle path when it is
// there; false (out empty) when it is in neither place.
bool ResolveExistingFile(const char* name, char* out, size_t size);
// A copy of text through the memory manager ("" for null).
char* FileCopyText(const char* text);

#define FILE_ROUTINE(fn) void fn(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// Binary files
FILE_ROUTINE(F_FileBinOpen);
FILE_ROUTINE(F_FileBinRewrite);
FILE_ROUTINE(F_FileBinClose);
FILE_ROUTINE(F_FileBinPosition);
FILE_ROUTINE(F_FileBinSize);
FILE_ROUTINE(F_FileBinSeek);
FILE_ROUTINE(F_FileBinReadByte);
FILE_ROUTINE(F_FileBinWriteByte);
// Text files
FILE_ROUTINE(F_FileTextOpenFromString);
FILE_ROUTINE(F_FileTextOpenRead);
FILE_ROUTINE(F_FileTextOpenWrite);
FILE_ROUTINE(F_FileTextOpenAppend);
FILE_ROUTINE(F_FileTextClose);
FILE_ROUTINE(F_FileTextReadString);
FILE_ROUTINE(F_FileTextReadReal);
FILE_ROUTINE(F_FileTextReadln);
FILE_ROUTINE(F_FileTextEof);
FILE_ROUTINE(F_FileTextEoln);
FILE_ROUTINE(F_FileTextWriteString);
FILE_ROUTINE(F_FileTextWriteReal);
FILE_ROUTINE(F_FileTextWriteln);
// The legacy single file
FILE_ROUTINE(F_FileOpenRead);
FILE_ROUTINE(F_FileOpenWrite);
FILE_ROUTINE(F_FileOpenAppend);
FILE_ROUTINE(F_FileClose);
FILE_ROUTINE(F_FileReadString);
FILE_ROUTINE(F_FileReadReal);
FILE_ROUTINE(F_FileReadln);
FILE_ROUTINE(F_FileEof);
FILE_ROUTINE(F_FileWriteString);
FILE_ROUTINE(F_FileWriteReal);
FILE_ROUTINE(F_FileWriteln);
// File system
FILE_ROUTINE(F_FileExists);
FILE_ROUTINE(F_FileDelete);
FILE_ROUTINE(F_FileRename);
FILE_ROUTINE(F_FileCopy);
FILE_ROUTINE(F_DirectoryExists);
FILE_ROUTINE(F_DirectoryCreate);
FILE_ROUTINE(F_DirectoryDestroy);
FILE_ROUTINE(F_FileFindFirst);
FILE_ROUTINE(F_FileFindNext);
FILE_ROUTINE(F_FileFindClose);
FILE_ROUTINE(F_FileAttributes);
// File names
FILE_ROUTINE(F_FilenameName);
FILE_ROUTINE(F_FilenamePath);
FILE_ROUTINE(F_FilenameDir);
FILE_ROUTINE(F_FilenameDrive);
FILE_ROUTINE(F_FilenameExt);
FILE_ROUTINE(F_FilenameChangeExt);
// Programs, parameters, environment
FILE_ROUTINE(F_ExecuteProgram);
FILE_ROUTINE(F_ExecuteShell);
FILE_ROUTINE(F_ParameterCount);
FILE_ROUTINE(F_ParameterString);
FILE_ROUTINE(F_EnvironmentGetVariable);
// Ini
FILE_ROUTINE(F_IniOpenFromString);
FILE_ROUTINE(F_IniOpen);
FILE_ROUTINE(F_IniClose);
FILE_ROUTINE(F_IniReadString);
FILE_ROUTINE(F_IniReadReal);
FILE_ROUTINE(F_IniWriteString);
FILE_ROUTINE(F_IniWriteReal);
FILE_ROUTINE(F_IniKeyExists);
FILE_ROUTINE(F_IniSectionExists);
FILE_ROUTINE(F_IniKeyDelete);
FILE_ROUTINE(F_IniSectionDelete);
// CSV
FILE_ROUTINE(F_LoadCsv);

#undef FILE_ROUTINE
