// file_bin_*: up to 31 binary files held whole in memory, written back when
// closed.
#include <cstring>

#include "builtins/file/file_functions.h"
#include "builtins/file/file_internal.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "foundation/io/file_paths.h"
#include "foundation/io/load_save_file.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// A string or other owned payload in the result is released before the number overwrites it, so a
// result may be set twice in one call, as F_FileBinOpen does with -1 and then the id.
void SetReal(RValue& result, double d)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.val = d;
    result.flags = 0;
    result.kind = KIND_REAL;
}

// The entry of an open id, or null.
BinaryFileEntry* OpenEntry(int32_t id)
{
    // Slot 0 is never handed out, so id 0 fails here like a negative one, and the range is tested
    // before the table is indexed.
    if (id < 1 || id >= kFileTableSize) return nullptr;
    BinaryFileEntry& e = g_BinaryFiles[id];
    return e.inUse && e.file ? &e : nullptr;
}

// On null the error has already been shown; callers just return and leave their result as it was
// passed in.
BinaryFileEntry* OpenEntryOrReport(RValue* args)
{
    BinaryFileEntry* e = OpenEntry(ZRGetInt32(args, 0));
    if (!e) Error_Show_Action("File is not opened.", false);
    return e;
}

}  // namespace

void F_FileBinOpen(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Failure is the default: each early return below leaves -1, and only a successful open
    // replaces it.
    SetReal(result, -1);
    const char* name = ZRGetString(args, 0);
    const int32_t mode = ZRGetInt32(args, 1);

    // The lowest free slot wins, so the id of a closed file is handed out again by a later open.
    int id = 1;
    while (id < kFileTableSize && g_BinaryFiles[id].inUse) ++id;
    if (id >= kFileTableSize) {
        Error_Show_Action("Cannot open another file (maximum exceeded).", false);
        return;
    }
    BinaryFileEntry& e = g_BinaryFiles[id];
    if (e.file) LoadSave_fclose(e.file);
    e.file = nullptr;

    // Reads come from the save area when the file is there, else from the
    // bundle; writes always go to the name's place in the save area (not to
    // the bundle's lower-cased name, which the game would never read back).
    char readPath[kPathAreaSize];
    char savePath[kPathAreaSize];
    ResolveSavePath(savePath, name, sizeof savePath);
    const bool inSave = SaveAreaHasFile(name);
    // The save area hides a bundled file of the same name, so at most one of the two flags is
    // true.
    const bool inBundle = !inSave && BundleHasFile(name);
    if (inBundle)
        ResolveBundlePath(readPath, name, sizeof readPath);
    else
        memcpy(readPath, savePath, sizeof readPath);
    // A failed open leaves its two paths on a slot that stays free; they are released here when
    // the slot is next tried.
    MM_FREE(e.name);
    MM_FREE(e.writePath);
    e.name = FileCopyText(readPath);
    e.writePath = FileCopyText(savePath);

    LoadSaveFile* f = nullptr;
    // A name outside the rules maps to nothing, and a directory is no file.
    if (mode == 0) {
        if (readPath[0] && !PathIsDirectory(readPath)) f = LoadSave_fopen(readPath, "rb");
    } else if (savePath[0] && !PathIsDirectory(savePath)) {
        CreateDirectoryForFile(savePath);
        // Mode 1 starts empty even when the file exists. Other non-zero modes, such as 2, do so
        // only when neither area has the file.
        if (mode == 1 || (!inSave && !inBundle)) {
            f = LoadSave_fopen(savePath, "wb");
        } else if (inSave) {
            f = LoadSave_fopen(savePath, "rw");
        } else if ((f = LoadSave_fopen(readPath, "rb")) != nullptr) {
            // The contents were loaded from the bundle, but the stream must be written to the save
            // area, so its path is swapped. It gets its own copy, because the entry frees
            // writePath separately.
            MM_FREE(f->path);
            f->path = FileCopyText(savePath);
            f->writeBack = 1;
        }
    }
    if (!f) {
        DebugConsole->Output("Error opening binary file %s\n", name ? name : "");
        return;
    }
    e.file = f;
    e.mode = mode;
    // Set only once a file is attached, so a failed open does not use up the slot.
    e.inUse = true;
    SetReal(result, id);
}

void F_FileBinRewrite(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    BinaryFileEntry* e = OpenEntry(ZRGetInt32(args, 0));
    if (!e) {
        Error_Show_Action("Trying to rewrite unopened file.", false);
        return;
    }
    LoadSave_fclose(e->file);
    // Reopening uses writePath rather than name, since name may point into the bundle.
    e->file = e->writePath && e->writePath[0] ? LoadSave_fopen(e->writePath, "wb+") : nullptr;
    if (!e->file) {
        // A name outside the save area has nowhere to be written.
        MM_FREE(e->name);
        MM_FREE(e->writePath);
        e->name = nullptr;
        e->writePath = nullptr;
        e->inUse = false;
        return;
    }
    LoadSave_fseek(e->file, 0, 0);
    // From here on F_FileBinReadByte refuses this file, whatever mode it was opened with.
    e->mode = 1;
}

void F_FileBinClose(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    BinaryFileEntry* e = OpenEntry(ZRGetInt32(args, 0));
    if (!e) {
        Error_Show_Action("Trying to close unopened file.", false);
        return;
    }
    LoadSave_fclose(e->file);
    e->file = nullptr;
    MM_FREE(e->name);
    MM_FREE(e->writePath);
    // Cleared so that the next open of this slot does not free the same strings again.
    e->name = nullptr;
    e->writePath = nullptr;
    e->inUse = false;
}

void F_FileBinPosition(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (BinaryFileEntry* e = OpenEntryOrReport(args)) SetReal(result, LoadSave_ftell(e->file));
}

void F_FileBinSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    BinaryFileEntry* e = OpenEntryOrReport(args);
    if (!e) return;
    const int32_t where = LoadSave_ftell(e->file);
    // The size is what the seek to the end returns; the caller's position, saved before, is then
    // restored.
    const int32_t size = LoadSave_fseek(e->file, 0, 2);
    LoadSave_fseek(e->file, where, 0);
    SetReal(result, size);
}

void F_FileBinSeek(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    BinaryFileEntry* e = OpenEntryOrReport(args);
    if (!e) return;
    LoadSave_fseek(e->file, ZRGetInt32(args, 1), 0);
}

void F_FileBinReadByte(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    BinaryFileEntry* e = OpenEntryOrReport(args);
    if (!e) return;
    uint8_t byte = 0;
    // The mode is tested first, so a refused read does not move the position. A refused read and
    // one past the end both report an error and give 0.
    if ((e->mode == 0 || e->mode == 2) && LoadSave_fread(&byte, 1, 1, e->file) == 1) {
        SetReal(result, byte);
        return;
    }
    Error_Show_Action("Error reading byte.", false);
    SetReal(result, 0);
}

void F_FileBinWriteByte(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    BinaryFileEntry* e = OpenEntryOrReport(args);
    if (!e) return;
    // Only the low eight bits are kept: 256 writes 0, 300 writes 44 and -1 writes 255.
    const uint8_t byte = static_cast<uint8_t>(ZRGetInt32(args, 1) & 0xFF);
    // In mode 0 the write is dropped without an error, unlike a refused read.
    if (e->mode == 1 || e->mode == 2) LoadSave_fwrite(&byte, 1, 1, e->file);
}
