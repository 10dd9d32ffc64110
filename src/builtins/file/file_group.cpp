// The file group's registration table, its handle tables, the shared path
// helpers and the clean-up at game end.
#include <sys/stat.h>

#include <cstring>

#include "builtins/file/file_functions.h"
#include "builtins/file/file_internal.h"
#include "builtins/file/ini_builtins.h"
#include "builtins/file/zip_builtins.h"
#include "builtins/json_mapping.h"
#include "value/abi/function_registry.h"
#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/io/load_save_file.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"

// Both tables have static storage, so they are all null even before FileTables_Reset runs. An
// entry owns its name strings and its open file until the close routines below give them back.
BinaryFileEntry g_BinaryFiles[kFileTableSize];
TextFileEntry g_TextFiles[kFileTableSize];
// The zip reader is part of the engine.
FileGroupLinks g_FileGroupLinks = {F_ZipUnzip};

namespace {

// Forwarder to the linked routine of the zip reader.
void CallLinked(BuiltinRoutine routine, const char* name, double absent, RValue& result, CInstance* self,
                CInstance* other, int argc, RValue* args)
{
    // Tested on every call, so a link that is set or cleared later takes effect at once.
    if (routine) {
        routine(result, self, other, argc, args);
        return;
    }
    DebugConsole->Output("%s is not available\n", name);
    // A value that holds memory has to be freed while its old kind is still in place; overwriting
    // the kind first would lose it.
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.val = absent;
    result.flags = 0;
    result.kind = KIND_REAL;
}

// The table names this forwarder instead of F_ZipUnzip, so the link is read at call time and not
// fixed at registration.
void F_ZipUnzipLink(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    CallLinked(g_FileGroupLinks.zipUnzip, "zip_unzip", 0, result, self, other, argc, args);
}

// The order fixes the built-ins' ids.
const BuiltinEntry kFileFunctions[] = {
    {"file_bin_open", F_FileBinOpen, 2},
    {"file_bin_rewrite", F_FileBinRewrite, 1},
    {"file_bin_close", F_FileBinClose, 1},
    {"file_bin_position", F_FileBinPosition, 1},
    {"file_bin_size", F_FileBinSize, 1},
    {"file_bin_seek", F_FileBinSeek, 2},
    {"file_bin_read_byte", F_FileBinReadByte, 1},
    {"file_bin_write_byte", F_FileBinWriteByte, 2},
    {"file_text_open_from_string", F_FileTextOpenFromString, 1},
    {"file_text_open_read", F_FileTextOpenRead, 1},
    {"file_text_open_write", F_FileTextOpenWrite, 1},
    {"file_text_open_append", F_FileTextOpenAppend, 1},
    {"file_text_close", F_FileTextClose, 1},
    {"file_text_read_string", F_FileTextReadString, 1},
    {"file_text_read_real", F_FileTextReadReal, 1},
    {"file_text_readln", F_FileTextReadln, 1},
    {"file_text_eof", F_FileTextEof, 1},
    {"file_text_eoln", F_FileTextEoln, 1},
    {"file_text_write_string", F_FileTextWriteString, 2},
    {"file_text_write_real", F_FileTextWriteReal, 2},
    {"file_text_writeln", F_FileTextWriteln, 1},
    {"file_open_read", F_FileOpenRead, 1},
    {"file_open_write", F_FileOpenWrite, 1},
    {"file_open_append", F_FileOpenAppend, 1},
    {"file_close", F_FileClose, 0},
    {"file_read_string", F_FileReadString, 0},
    {"file_read_real", F_FileReadReal, 0},
    {"file_readln", F_FileReadln, 0},
    {"file_eof", F_FileEof, 0},
    {"file_write_string", F_FileWriteString, 1},
    {"file_write_real", F_FileWriteReal, 1},
    {"file_writeln", F_FileWriteln, 0},
    {"file_exists", F_FileExists, 1},
    {"file_delete", F_FileDelete, 1},
    {"file_rename", F_FileRename, 2},
    {"file_copy", F_FileCopy, 2},
    {"directory_exists", F_DirectoryExists, 1},
    {"directory_create", F_DirectoryCreate, 1},
    {"directory_destroy", F_DirectoryDestroy, 1},
    {"file_find_first", F_FileFindFirst, 2},
    {"file_find_next", F_FileFindNext, 0},
    {"file_find_close", F_FileFindClose, 0},
    {"file_attributes", F_FileAttributes, 2},
    {"filename_name", F_FilenameName, 1},
    {"filename_path", F_FilenamePath, 1},
    {"filename_dir", F_FilenameDir, 1},
    {"filename_drive", F_FilenameDrive, 1},
    {"filename_ext", F_FilenameExt, 1},
    {"filename_change_ext", F_FilenameChangeExt, 2},
    {"execute_program", F_ExecuteProgram, 3},
    {"execute_shell", F_ExecuteShell, 2},
    {"parameter_count", F_ParameterCount, 0},
    {"parameter_string", F_ParameterString, 1},
    {"environment_get_variable", F_EnvironmentGetVariable, 1},
    {"ini_open_from_string", F_IniOpenFromString, 1},
    {"ini_open", F_IniOpen, 1},
    {"ini_close", F_IniClose, 0},
    {"ini_read_string", F_IniReadString, 3},
    {"ini_read_real", F_IniReadReal, 3},
    {"ini_write_string", F_IniWriteString, 3},
    {"ini_write_real", F_IniWriteReal, 3},
    {"ini_key_exists", F_IniKeyExists, 2},
    {"ini_section_exists", F_IniSectionExists, 1},
    {"ini_key_delete", F_IniKeyDelete, 2},
    {"ini_section_delete", F_IniSectionDelete, 1},
    {"http_post_string", F_HttpPostString, 2},
    {"http_get", F_HttpGet, 1},
    {"http_get_file", F_HttpGetFile, 2},
    {"http_request", F_HttpRequest, 4},
    {"json_encode", F_JsonEncode, 1},
    {"json_decode", F_JsonDecode, 1},
    {"zip_unzip", F_ZipUnzipLink, 2},
    {"load_csv", F_LoadCsv, 1},
};

}  // namespace

// Overwrites the entries without freeing names or closing files, so it belongs only where nothing
// is open: whatever an entry still held would be lost. Entries that are open go through the two
// close routines instead.
void FileTables_Reset()
{
    for (int i = 0; i < kFileTableSize; ++i) {
        g_BinaryFiles[i] = BinaryFileEntry{nullptr, nullptr, 0, nullptr, false};
        g_TextFiles[i] = TextFileEntry{nullptr, nullptr, nullptr, TEXT_FILE_FREE};
    }
}

// Because of the reset, a second call while files are open would drop their handles; run
// File_ReleaseAll before it.
void InitFileFunctions()
{
    FileTables_Reset();
    Function_AddTable(kFileFunctions);
}

// Goes over all 32 entries, entry 0 included, and also over unused ones, so it relies on MM_FREE
// accepting null. Every pointer is set to null after its release, which lets the routine run twice
// without closing or freeing anything again. The mode is left as it was; inUse is what marks the
// entry as free.
void CloseAllBinaryFiles()
{
    for (BinaryFileEntry& e : g_BinaryFiles) {
        if (e.file) LoadSave_fclose(e.file);
        e.file = nullptr;
        MM_FREE(e.name);
        MM_FREE(e.writePath);
        e.name = nullptr;
        e.writePath = nullptr;
        e.inUse = false;
    }
}

void CloseAllTextFiles()
{
    // Starts at 1 because entry 0 keeps its file in stream, not in file; LegacyFile_Close deals
    // with that one after the loop.
    for (int i = 1; i < kFileTableSize; ++i) {
        TextFileEntry& e = g_TextFiles[i];
        if (e.file) LoadSave_fclose(e.file);
        e.file = nullptr;
        MM_FREE(e.name);
        e.name = nullptr;
        e.state = TEXT_FILE_FREE;
    }
    LegacyFile_Close();
}

// The legacy file has no call of its own here, since CloseAllTextFiles already closes it.
void File_ReleaseAll()
{
    CloseAllBinaryFiles();
    CloseAllTextFiles();
    Ini_Release();
    FileSearch_Release();
}

// Works on a local copy because the path must be cut in place. For "saves/slot1/data.bin" the cut
// falls on the second slash and "saves/slot1" is created, with "saves" before it if that is
// missing.
void CreateDirectoryForFile(const char* path)
{
    if (!path) return;
    char dir[kPathAreaSize];
    // The bound leaves one byte of dir for the zero byte. A longer path is shortened to fit, and
    // the separator is then looked for in the shortened text.
    const size_t n = strnlen(path, sizeof dir - 1);
    memcpy(dir, path, n);
    dir[n] = 0;
    char* cut = strrchr(dir, '\\');
    if (!cut) cut = strrchr(dir, '/');
    if (!cut) return;
    *cut = 0;
    CreateDirectoryTree(dir);
}

// Null, empty and missing paths all answer false. stat follows symbolic links, so a link to a
// directory counts as a directory.
bool PathIsDirectory(const char* path)
{
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Not the opposite of PathIsDirectory: a path that does not exist, or that stat fails on, is false
// in both.
bool PathIsFile(const char* path)
{
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// Answers only whether the file is there; the resolved path is thrown away, so a caller that goes
// on to open the file resolves the name again. A directory of that name counts as absent.
bool SaveAreaHasFile(const char* name)
{
    char resolved[kPathAreaSize];
    ResolveSavePath(resolved, name, sizeof resolved);
    return PathIsFile(resolved);
}

// Same test against the bundle. Callers ask SaveAreaHasFile first when a saved copy should take
// the place of the bundled one.
bool BundleHasFile(const char* name)
{
    char resolved[kPathAreaSize];
    ResolveBundlePath(resolved, name, sizeof resolved);
    return PathIsFile(resolved);
}

// Tries the save area first, so a saved file hides a bundled one of the same name. Both attempts
// write into out, which on success holds the path that matched.
bool ResolveExistingFile(const char* name, char* out, size_t size)
{
    ResolveSavePath(out, name, size);
    if (PathIsFile(out)) return true;
    ResolveBundlePath(out, name, size);
    if (PathIsFile(out)) return true;
    // Without this, out would still hold the bundle path that was just found missing. The size
    // test keeps a zero-length buffer untouched.
    if (size > 0) out[0] = 0;
    return false;
}

// The caller owns the copy and releases it with MM_FREE. The count includes the zero byte, so
// "abc" takes 4 bytes; the answer is null when the allocation fails.
char* FileCopyText(const char* text)
{
    if (!text) text = "";
    const size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(MM_ALLOC(n));
    if (copy) memcpy(copy, text, n);
    return copy;
}
