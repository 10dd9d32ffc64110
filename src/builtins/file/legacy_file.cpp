// file_open_read and its companions: one implicit file on a buffered stream
// (text-table entry 0), line ends as bare line feeds. Names follow the same
// path rules as every other file built-in. A file opened for writing is
// written beside the old one and replaces it whole when it is closed, so a
// crash while it is open leaves the old file.
#include <cstdio>
#include <cstring>
#include <string>

#include "builtins/file/file_functions.h"
#include "builtins/file/file_internal.h"
#include "foundation/io/atomic_file.h"
#include "value/abi/runtime_error.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

constexpr int kLegacyReadMax = 1024;

TextFileEntry& Legacy() { return g_TextFiles[0]; }

// The new file behind entry 0's stream while it is open for writing.
AtomicFile s_writing;

void SetReal(RValue& result, double d)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.val = d;
    result.flags = 0;
    result.kind = KIND_REAL;
}

// Opens entry 0 for writing on the name's save-area path; appending starts
// from the file's current bytes.
void OpenForWriting(const char* name, bool append)
{
    LegacyFile_Close();
    char path[kPathAreaSize];
    ResolveSavePath(path, name, sizeof path);
    if (!path[0] || PathIsDirectory(path)) return;
    CreateDirectoryForFile(path);
    FILE* stream = s_writing.Open(path, append) ? s_writing.Stream() : nullptr;
    if (!stream) {
        s_writing.Discard();
        return;
    }
    Legacy().stream = stream;
    Legacy().name = FileCopyText(name);
    Legacy().state = TEXT_FILE_WRITE;
}

FILE* ReadStream(const char* message)
{
    if (Legacy().state == TEXT_FILE_READ && Legacy().stream) return Legacy().stream;
    Error_Show_Action(message, false);
    return nullptr;
}

FILE* WriteStream()
{
    if (Legacy().state == TEXT_FILE_WRITE && Legacy().stream) return Legacy().stream;
    Error_Show_Action("File not opened for writing.", false);
    return nullptr;
}

}  // namespace

void LegacyFile_Close()
{
    TextFileEntry& e = Legacy();
    if (e.stream && e.state == TEXT_FILE_WRITE) {
        s_writing.Commit();  // the stream ends with it
    } else if (e.stream) {
        fclose(e.stream);
    }
    e.stream = nullptr;
    MM_FREE(e.name);
    e.name = nullptr;
    e.state = TEXT_FILE_FREE;
}

void F_FileOpenRead(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = ZRGetString(args, 0);
    LegacyFile_Close();
    char path[kPathAreaSize];
    if (!ResolveExistingFile(name, path, sizeof path)) return;
    FILE* stream = fopen(path, "r");
    if (!stream) return;
    Legacy().stream = stream;
    Legacy().name = FileCopyText(name);
    Legacy().state = TEXT_FILE_READ;
}

void F_FileOpenWrite(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = ZRGetString(args, 0);
    if (!name) {
        Error_Show_Action("Error opening file for writing.", false);
        return;
    }
    OpenForWriting(name, false);
}

void F_FileOpenAppend(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = ZRGetString(args, 0);
    if (!name) {
        Error_Show_Action("Error opening file for appending.", false);
        return;
    }
    OpenForWriting(name, true);
}

void F_FileClose(RValue&, CInstance*, CInstance*, int, RValue*)
{
    if (Legacy().state != TEXT_FILE_FREE) LegacyFile_Close();
}

void F_FileEof(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (FILE* s = ReadStream("File is not opened for reading.")) SetReal(result, feof(s) ? 1 : 0);
}

void F_FileReadString(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    FILE* s = ReadStream("File not opened for reading.");
    if (!s) return;
    std::string bytes;
    while (static_cast<int>(bytes.size()) < kLegacyReadMax) {
        const int c = fgetc(s);
        if (c == EOF || c == '\r' || c == '\n') break;
        bytes += static_cast<char>(c);
    }
    RValue_SetString(&result, bytes.c_str());
}

void F_FileReadReal(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    FILE* s = ReadStream("File not opened for reading.");
    if (!s) return;
    double d = 0;
    if (fscanf(s, "%lf", &d) != 1) d = 0;
    SetReal(result, d);
}

void F_FileReadln(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    FILE* s = ReadStream("File not opened for reading.");
    if (!s) return;
    std::string bytes;
    while (static_cast<int>(bytes.size()) < kLegacyReadMax) {
        const int c = fgetc(s);
        if (c == EOF) break;
        bytes += static_cast<char>(c);
        if (c == '\n') break;
    }
    RValue_SetString(&result, bytes.c_str());
}

void F_FileWriteString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    FILE* s = WriteStream();
    if (!s) return;
    if (const char* text = ZRGetString(args, 0)) fputs(text, s);
}

void F_FileWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    FILE* s = WriteStream();
    if (!s) return;
    fprintf(s, "%10.4f", ZRGetReal(args, 0));
}

void F_FileWriteln(RValue&, CInstance*, CInstance*, int, RValue*)
{
    if (FILE* s = WriteStream()) fputc('\n', s);
}
