// file_text_*: up to 31 text files held whole in memory; lines are written
// with carriage return and line feed, and files opened for writing reach the
// disk when they are closed.
#include <cstdio>
#include <cstring>
#include <string>

#include "builtins/file/file_functions.h"
#include "builtins/file/file_internal.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/io/load_save_file.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// Text files live in memory as LoadSaveFile objects, and scripts name them by their index in
// g_TextFiles. Each open built-in answers -1 first, asks TakeFreeEntry for an id, prepares its
// file and lets Install fill the entry and replace the answer with the id. An entry is not
// reserved before Install sets its state, so a failed open leaves no slot to give back. Reads and
// writes go through ReadEntry or WriteEntry, which check the id and the mode, and the readers
// share the file's position as their cursor. F_FileTextClose hands the file to LoadSave_fclose and
// frees the entry for reuse.
void SetReal(RValue& result, double d)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.val = d;
    result.flags = 0;
    result.kind = KIND_REAL;
}

// The text passes as a C string, so it ends at the first zero byte even when bytes holds more.
void SetBytes(RValue& result, const std::string& bytes) { RValue_SetString(&result, bytes.c_str()); }

// The lowest free id, or 0 after the table-full report.
int TakeFreeEntry()
{
    // The search starts at 1 because entry 0 belongs to the legacy file built-ins, which also
    // leaves 0 free to mean that no entry was found.
    for (int id = 1; id < kFileTableSize; ++id)
        if (g_TextFiles[id].state == TEXT_FILE_FREE) return id;
    Error_Show_Action("Cannot open another file (maximum exceeded).", false);
    return 0;
}

void FailOpen(const char* shown)
{
    DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", shown ? shown : "");
}

// Stores an opened file into the entry and answers its id.
void Install(RValue& result, int id, const char* name, LoadSaveFile* f, int32_t state)
{
    TextFileEntry& e = g_TextFiles[id];
    // The entry owns its name, so an old one is freed before the copy takes its place.
    MM_FREE(e.name);
    e.name = FileCopyText(name);
    e.file = f;
    e.state = state;
    SetReal(result, id);
}

// Opens the file at path in the mode and installs it, or reports the path.
void OpenAndInstall(RValue& result, int id, const char* path, const char* mode, int32_t state)
{
    LoadSaveFile* f = LoadSave_fopen(path, mode);
    if (!f) {
        FailOpen(path);
        return;
    }
    Install(result, id, path, f, state);
}

LoadSaveFile* ReadEntry(RValue* args)
{
    const int32_t id = ZRGetInt32(args, 0);
    // The id comes from the script and can be any number, so the range tests must stand before the
    // table is indexed. An entry open for writing is refused here as well.
    if (id >= 1 && id < kFileTableSize && g_TextFiles[id].state == TEXT_FILE_READ && g_TextFiles[id].file)
        return g_TextFiles[id].file;
    Error_Show_Action("File is not opened for reading.", false);
    return nullptr;
}

LoadSaveFile* WriteEntry(RValue* args)
{
    const int32_t id = ZRGetInt32(args, 0);
    if (id >= 1 && id < kFileTableSize && g_TextFiles[id].state == TEXT_FILE_WRITE && g_TextFiles[id].file)
        return g_TextFiles[id].file;
    Error_Show_Action("File not opened for writing.", false);
    return nullptr;
}

// The bytes of an in-memory file and the position, clamped to them.
int32_t Position(const LoadSaveFile* f) { return f->position < 0 ? 0 : f->position; }

// Line ends count as blanks, which lets F_FileTextReadReal move on to a number on a later line.
bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The save-area path for writing, refusing names outside the rules and
// directories.
bool WritablePath(const char* name, char* path)
{
    // The function sees only a pointer, so the caller's buffer must hold at least kPathAreaSize
    // bytes.
    ResolveSavePath(path, name, kPathAreaSize);
    return path[0] != 0 && !PathIsDirectory(path);
}

}  // namespace

void F_FileTextOpenFromString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1);
    const int id = TakeFreeEntry();
    if (!id) return;
    if (RValue_Kind(args[0]) != KIND_STRING) {
        DebugConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const char* text = RValue_StringText(args[0]);
    const int32_t length = text ? static_cast<int32_t>(strlen(text)) : 0;
    auto* f = static_cast<LoadSaveFile*>(MM_ALLOC_CLEAR(sizeof(LoadSaveFile)));
    if (!f) return;
    // The extra byte keeps a zero behind the text. For "abc" the block and capacity are 4, while
    // size and used are 3, so the zero is not part of the content.
    f->data = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(length) + 1));
    if (!f->data) {
        // Nothing has been installed yet, so the structure has no other owner and must be freed
        // here.
        MM_FREE(f);
        return;
    }
    if (length > 0) memcpy(f->data, text, static_cast<size_t>(length));
    f->capacity = length + 1;
    f->size = length;
    f->used = length;
    f->text = 1;
    // There is no path to remember, so a fixed label serves as the entry's name.
    Install(result, id, "FileFromString", f, TEXT_FILE_READ);
}

void F_FileTextOpenRead(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1);
    const char* name = ZRGetString(args, 0);
    const int id = TakeFreeEntry();
    if (!id) return;
    char path[kPathAreaSize];
    if (!ResolveExistingFile(name, path, sizeof path)) {
        FailOpen(name);
        return;
    }
    OpenAndInstall(result, id, path, "rt", TEXT_FILE_READ);
}

void F_FileTextOpenWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1);
    const char* name = ZRGetString(args, 0);
    const int id = TakeFreeEntry();
    if (!id) return;
    char path[kPathAreaSize];
    if (!WritablePath(name, path)) {
        FailOpen(name);
        return;
    }
    CreateDirectoryForFile(path);
    OpenAndInstall(result, id, path, "w", TEXT_FILE_WRITE);
}

void F_FileTextOpenAppend(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1);
    const char* name = ZRGetString(args, 0);
    const int id = TakeFreeEntry();
    if (!id) return;
    char path[kPathAreaSize];
    if (!WritablePath(name, path)) {
        FailOpen(name);
        return;
    }
    CreateDirectoryForFile(path);
    // There are three cases: a file in the save area is appended to as it is, one found only in
    // the bundle is copied over first, and one found in neither starts empty. Asking the save area
    // first keeps the bundle's copy from overwriting a newer saved file.
    const bool inSave = PathIsFile(path);
    if (!inSave && BundleHasFile(name)) {
        // The bundle's copy is the start of the save area's file.
        char bundlePath[kPathAreaSize];
        ResolveBundlePath(bundlePath, name, sizeof bundlePath);
        int32_t length = 0;
        uint8_t* block = LoadFileFromBundle(bundlePath, &length);
        if (block) _WriteFile(path, block, length);
        MM_FREE(block);
    }
    // The file is looked for again because the step above may just have created it. If it is still
    // absent, "w" creates an empty one.
    OpenAndInstall(result, id, path, PathIsFile(path) ? "a+" : "w", TEXT_FILE_WRITE);
}

void F_FileTextClose(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = ZRGetInt32(args, 0);
    if (id < 1 || id >= kFileTableSize) {
        Error_Show_Action("Trying to close text file that has not been opened.", false);
        return;
    }
    TextFileEntry& e = g_TextFiles[id];
    // Closing an id that is in range but already free passes this block and only sets the state to
    // free again.
    if (e.state == TEXT_FILE_READ || e.state == TEXT_FILE_WRITE) {
        MM_FREE(e.name);
        e.name = nullptr;
        if (e.file) LoadSave_fclose(e.file);
        e.file = nullptr;
    }
    e.state = TEXT_FILE_FREE;
}

void F_FileTextReadString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    LoadSaveFile* f = ReadEntry(args);
    if (!f) return;
    // Position raises a negative position to 0 but sets no upper limit. At or past the end the
    // loop does not run, and the result is an empty string.
    const int32_t start = Position(f);
    int32_t end = start;
    while (end < f->size && f->data[end] != '\r' && f->data[end] != '\n') ++end;
    std::string bytes;
    if (end > start) bytes.assign(reinterpret_cast<const char*>(f->data) + start, static_cast<size_t>(end - start));
    // The cursor stops in front of the line end. With "ab\r\ncd" the first call gives "ab" and
    // leaves position 2, a second call gives an empty string, and F_FileTextReadln then returns
    // the "\r\n" and moves to 4.
    f->position = end;
    SetBytes(result, bytes);
}

void F_FileTextReadReal(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    LoadSaveFile* f = ReadEntry(args);
    if (!f) return;
    int32_t p = Position(f);
    while (p < f->size && IsBlank(f->data[p])) ++p;
    // The position is stored before the number is read, because LoadSave_freadreal works from the
    // file itself. Skipped blanks therefore stay consumed even when no number follows.
    f->position = p;
    RValue number;
    number.val = 0;
    number.flags = 0;
    number.kind = KIND_REAL;
    // When the reader returns 0, the value is forced to 0, so nothing half-read reaches the
    // script.
    if (LoadSave_freadreal(f, &number) == 0) number.val = 0;
    SetReal(result, number.val);
}

void F_FileTextReadln(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    LoadSaveFile* f = ReadEntry(args);
    if (!f) return;
    const int32_t start = Position(f);
    int32_t end = start;
    while (end < f->size) {
        // The increment comes before the break, so the line feed belongs to the returned line.
        // "ab\ncd" gives "ab\n" and position 3, and the next call gives "cd".
        if (f->data[end++] == '\n') break;
    }
    std::string bytes;
    if (end > start) bytes.assign(reinterpret_cast<const char*>(f->data) + start, static_cast<size_t>(end - start));
    // The cursor only moves forward: at the end of the file, end equals start and the position
    // stays.
    if (end > f->position) f->position = end;
    SetBytes(result, bytes);
}

void F_FileTextEof(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (LoadSaveFile* f = ReadEntry(args)) SetReal(result, LoadSave_feof(f) ? 1 : 0);
}

void F_FileTextEoln(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (LoadSaveFile* f = ReadEntry(args)) SetReal(result, LoadSave_feoln(f) ? 1 : 0);
}

void F_FileTextWriteString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    LoadSaveFile* f = WriteEntry(args);
    if (!f) return;
    // A null string writes nothing.
    if (const char* text = ZRGetString(args, 1)) LoadSave_fputs(f, text);
}

void F_FileTextWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    LoadSaveFile* f = WriteEntry(args);
    if (!f) return;
    char text[1024];
    // "%g" keeps six significant digits, so 1234567 is written as "1.23457e+06 ". The trailing
    // space separates numbers written one after another, so that F_FileTextReadReal can read them
    // back singly.
    snprintf(text, sizeof text, "%g ", ZRGetReal(args, 1));
    LoadSave_fputs(f, text);
}

void F_FileTextWriteln(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // String and number writes add no line end of their own, so a script ends each line with this
    // call.
    if (LoadSaveFile* f = WriteEntry(args)) LoadSave_fputs(f, "\n");
}
