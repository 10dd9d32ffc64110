// Files and directories (existence, deletion, renaming, copying), programs,
// command-line parameters and environment variables. Everything written or
// removed lies in the save area.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builtins/file/file_functions.h"
#include "builtins/file/file_internal.h"
#include "foundation/console.h"
#include "foundation/io/atomic_file.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "foundation/text_helpers.h"
#include "world/command_line.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// Each built-in fetches its script arguments, turns the names into paths and answers through
// SetReal. Existence checks look in both the save area and the bundle, while whatever is changed
// gets its path from ResolveSavePath, and an empty path from it stops a rename, copy, directory
// creation or directory removal. Copying reads from an opened file or, failing that, from a block
// loaded out of the bundle, and writes through an AtomicFile. The launch, command-line and
// environment built-ins only pass values to and from helpers. No state is kept here between calls.
constexpr size_t kCopyBlock = 4096;

// The slot may already hold a value that needs freeing, and that must happen while kind and flags
// still describe it. F_FileCopy relies on being able to call this twice on one result.
void SetReal(RValue& result, double d)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.val = d;
    result.flags = 0;
    result.kind = KIND_REAL;
}

}  // namespace

void F_FileExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = ZRGetString(args, 0);
    // The conditional binds looser than ||, so this is (bundle or save area) ? 1 : 0, and the save
    // area is asked only when the bundle has no such file.
    SetReal(result, BundleHasFile(name) || SaveAreaHasFile(name) ? 1 : 0);
}

void F_FileDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = ZRGetString(args, 0);
    // A file found only in the bundle stops here, with the result left as the caller set it.
    if (!SaveAreaHasFile(name)) return;
    char path[kPathAreaSize];
    ResolveSavePath(path, name, sizeof path);
    SetReal(result, remove(path) == 0 ? 1 : 0);
}

void F_FileRename(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* from = ZRGetString(args, 0);
    const char* to = ZRGetString(args, 1);
    if (!SaveAreaHasFile(from)) return;
    char fromPath[kPathAreaSize];
    char toPath[kPathAreaSize];
    ResolveSavePath(fromPath, from, sizeof fromPath);
    ResolveSavePath(toPath, to, sizeof toPath);
    // A refused target name leaves toPath empty, and then rename is not tried and the answer is 0.
    // On POSIX, rename replaces an existing file at the target.
    SetReal(result, toPath[0] && rename(fromPath, toPath) == 0 ? 1 : 0);
}

void F_FileCopy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Failure is the answer from the start, so each early return below reports -1 and only a
    // committed copy changes it to 0.
    SetReal(result, -1);
    const char* source = ZRGetString(args, 0);
    const char* destination = ZRGetString(args, 1);

    char sourcePath[kPathAreaSize];
    FILE* in = nullptr;
    uint8_t* block = nullptr;
    int32_t blockLength = 0;
    if (ResolveExistingFile(source, sourcePath, sizeof sourcePath)) in = fopen(sourcePath, "rb");
    if (!in) {
        // Past this step exactly one of in and block is set, and the copy below chooses its branch
        // by block.
        block = source ? LoadFileFromBundle(source, &blockLength) : nullptr;
        if (!block) {
            DebugConsole->Output("Unable to open source file %s\n", source ? source : "");
            return;
        }
    }

    char destinationPath[kPathAreaSize];
    ResolveSavePath(destinationPath, destination, sizeof destinationPath);
    // The copy replaces the destination whole, so a copy cut short leaves
    // the destination's old bytes.
    AtomicFile out;
    bool opened = false;
    if (destinationPath[0] && !PathIsDirectory(destinationPath)) {
        CreateDirectoryForFile(destinationPath);
        opened = out.Open(destinationPath);
    }
    if (!opened) {
        DebugConsole->Output("Unable to open destination file %s\n", destination ? destination : "");
        if (in) fclose(in);
        MM_FREE(block);
        return;
    }

    bool ok = true;
    if (block) {
        ok = out.Write(block, static_cast<size_t>(blockLength));
    } else {
        uint8_t buffer[kCopyBlock];
        size_t got;
        while (ok && (got = fread(buffer, 1, sizeof buffer, in)) > 0) ok = out.Write(buffer, got);
        // fread returns 0 both at the end of the file and on an error, so only ferror tells them
        // apart. Without this test a source that failed halfway would be committed as a complete
        // copy. It has to come before fclose, which ends the stream.
        if (ferror(in)) ok = false;
        fclose(in);
    }
    MM_FREE(block);
    // A copy that did not reach the disk whole is no copy.
    if (ok) ok = out.Commit();
    if (ok) SetReal(result, 0);
}

void F_DirectoryExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = ZRGetString(args, 0);
    char path[kPathAreaSize];
    // The save area is asked first, and the same buffer is then reused for the bundle path.
    ResolveSavePath(path, name, sizeof path);
    bool found = PathIsDirectory(path);
    if (!found) {
        ResolveBundlePath(path, name, sizeof path);
        found = PathIsDirectory(path);
    }
    SetReal(result, found ? 1 : 0);
}

void F_DirectoryCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = ZRGetString(args, 0);
    char path[kPathAreaSize];
    ResolveSavePath(path, name, sizeof path);
    SetReal(result, path[0] && CreateDirectoryTree(path) ? 1 : 0);
}

void F_DirectoryDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = ZRGetString(args, 0);
    // Null and empty names are turned away before a path is built, so neither can lead to a
    // removal.
    if (!name || !name[0]) return;
    char path[kPathAreaSize];
    ResolveSavePath(path, name, sizeof path);
    // A file is no directory (directory_exists says so too): file_delete is
    // what removes one.
    if (path[0] && PathIsDirectory(path)) RemoveDirectory(path);
}

void F_FileAttributes(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ZRGetString(args, 0);
    ZRGetInt32(args, 1);
    // This platform has no file attributes to report.
    SetReal(result, 0);
}

// Only the program name reaches the hook; the other two arguments are fetched and dropped. The
// answer is 0 when the hook accepts the program and -1 otherwise.
void F_ExecuteProgram(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* program = ZRGetString(args, 0);
    ZRGetString(args, 1);
    ZRGetBool(args, 2);
    SetReal(result, -1);
    if (ExecuteProgramHook(program)) {
        SetReal(result, 0);
        return;
    }
    DebugConsole->Output("Cannot execute %s\n", program ? program : "");
}

void F_ExecuteShell(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* program = ZRGetString(args, 0);
    ZRGetString(args, 1);
    // A null program ends here with 0, before any launch or console message.
    if (!program) {
        SetReal(result, 0);
        return;
    }
    SetReal(result, -1);
    if (ShellExecuteDocument(program)) {
        SetReal(result, 0);
        return;
    }
    DebugConsole->Output("Cannot execute %s\n", program);
}

void F_ParameterCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, CommandLine_TokenCount());
}

void F_ParameterString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* token = CommandLine_TokenAt(ZRGetInt32(args, 0));
    RValue_SetString(&result, token ? token : nullptr);
}

void F_EnvironmentGetVariable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = ZRGetString(args, 0);
    // The block belongs to this function, so it is freed only after the result has been set from
    // it. A null name skips the lookup and gives a null string.
    char* value = name ? GetEnvironmentVariable(name) : nullptr;
    RValue_SetString(&result, value);
    MM_FREE(value);
}
