// filename_*: taking file names apart. "/" and "\" both separate.
#include <cstring>
#include <string>

#include "builtins/file/file_internal.h"
#include "value/abi/runtime_error.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// Takes over text, which must come from the memory manager: the result is set from it first, then
// it is freed, so callers must not use the pointer afterwards.
void SetOwnedText(RValue& result, char* text)
{
    RValue_SetString(&result, text);
    MM_FREE(text);
}

// A separator that does not occur gives null, which loses the comparison, so the later of the two
// wins: in "a/b\c" that is the backslash at index 3. Null when there is neither.
const char* LastSeparator(const char* path)
{
    const char* slash = strrchr(path, '/');
    const char* back = strrchr(path, '\\');
    return slash > back ? slash : back;
}

// The directory part followed by "/"; for a bare name, the directory of the
// file it names in the save area or the bundle; else "".
std::string DirectoryWithSlash(const char* path)
{
    // The separator found is left out and "/" put in its place, so "a\b.txt" gives "a/" and
    // "/b.txt" gives "/".
    if (const char* sep = LastSeparator(path)) return std::string(path, static_cast<size_t>(sep - path)) + "/";
    char resolved[kPathAreaSize];
    // Only a bare name gets this far; the save area is asked before the bundle.
    if (FileExistsInSaveArea(path))
        ResolveSavePath(resolved, path, sizeof resolved);
    else if (FileExistsInBundle(path))
        ResolveBundlePath(resolved, path, sizeof resolved);
    else
        return std::string();
    if (const char* sep = LastSeparator(resolved)) return std::string(resolved, static_cast<size_t>(sep - resolved)) + "/";
    return std::string();
}

}  // namespace

void F_FilenameName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* path = ZRGetString(args, 0);
    if (!path) return RValue_SetString(&result, nullptr);
    SetOwnedText(result, GetFileName(path));
}

// Unlike filename_name, a null path is a runtime error here. An empty directory is passed on as a
// null string.
void F_FilenamePath(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* path = ZRGetString(args, 0);
    if (!path) {
        RuntimeError("null string passed to filename_path");
        return;
    }
    const std::string dir = DirectoryWithSlash(path);
    RValue_SetString(&result, dir.empty() ? nullptr : dir.c_str());
}

void F_FilenameDir(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* path = ZRGetString(args, 0);
    if (!path) {
        RuntimeError("null string passed to filename_dir");
        return;
    }
    std::string dir = DirectoryWithSlash(path);
    // Takes off the slash DirectoryWithSlash added: "a/b.txt" goes from "a/" to "a". For "/b.txt"
    // nothing is left, and the result is set from null.
    if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    RValue_SetString(&result, dir.empty() ? nullptr : dir.c_str());
}

void F_FilenameDrive(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* path = ZRGetString(args, 0);
    if (!path) return RValue_SetString(&result, nullptr);
    SetOwnedText(result, GetFileDrive(path));
}

void F_FilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* path = ZRGetString(args, 0);
    if (!path) return RValue_SetString(&result, nullptr);
    SetOwnedText(result, GetFileExtension(path));
}

void F_FilenameChangeExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* path = ZRGetString(args, 0);
    const char* ext = ZRGetString(args, 1);
    // Set before the path is checked, so a null path still leaves a defined result.
    RValue_SetString(&result, nullptr);
    if (!path) return;
    if (!ext) ext = "";
    std::string out;
    // Only the text after the last dot is replaced: "a.tar.gz" with ".zip" becomes "a.tar.zip".
    if (const char* dot = strrchr(path, '.')) {
        out.assign(path, static_cast<size_t>(dot - path));
        out += ext;
    } else if (ext[0] == 0 || ext[0] == '.') {
        out = std::string(path) + ext;
    } else {
        // No dot on either side, so one is added: "save" with "dat" becomes "save.dat".
        out = std::string(path) + "." + ext;
    }
    RValue_SetString(&result, out.c_str());
}
