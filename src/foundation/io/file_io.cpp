/*
 * Carries whole files between the disk and memory blocks, with the path rules in front. A game's
 * name is first mapped by ResolveSavePath or ResolveBundlePath, and an empty result stops the
 * operation before the disk is touched. _ReadFile, _WriteFile and the directory functions check no
 * area themselves, so their callers must pass paths that are already resolved. Saving maps the
 * name, creates the folders and then writes, in that order. The name helpers work on text alone
 * and hand out a fresh copy even when the answer is empty.
 */
#include "foundation/io/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/io/atomic_file.h"
#include "foundation/io/file_paths.h"
#include "foundation/io/unzip.h"
#include "foundation/memory_manager.h"

namespace {

// perror adds the text of errno, so errno must still hold the failure when this is called.
void ReportReadFailure(const char* path)
{
    std::string prefix = std::string("_ReadFile : ") + path + " ";
    perror(prefix.c_str());
    DebugConsole->Output("filename is %s\n", path);
}

bool IsDirectory(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The empty path is how the path rules refuse a name, so it is answered without asking the disk.
bool ExistsAt(const char* path)
{
    struct stat st;
    return path[0] != 0 && stat(path, &st) == 0;
}

bool StartsWith(const char* s, const char* prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

// The n bytes need no terminator of their own, which lets callers cut a piece out of a longer
// name. Null when the allocation fails.
char* CopyText(const char* begin, size_t n)
{
    char* block = static_cast<char*>(MM_ALLOC(n + 1));
    if (!block) return nullptr;
    memcpy(block, begin, n);
    block[n] = 0;
    return block;
}

// Whichever separator comes later wins: in "a/b\c" it is the "\" at index 3. Null when the name
// has neither.
const char* LastSeparator(const char* name)
{
    const char* slash = strrchr(name, '/');
    const char* back = strrchr(name, '\\');
    return slash > back ? slash : back;
}

}  // namespace

bool IsRegularFile(const char* path)
{
    struct stat st;
    return path[0] != 0 && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

uint8_t* _ReadFile(const char* path, int32_t* length)
{
    if (length) *length = 0;
    if (!path) return nullptr;
    // Opened without blocking so that a pipe or device name cannot stall the
    // game; only regular files are read.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ReportReadFailure(path);
        return nullptr;
    }
    struct stat st;
    // Opening a directory read-only succeeds, so the kind is tested here. The size limit keeps the
    // byte count within the int32_t handed back.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX - 1) {
        // Chosen before close, which may change errno, and put back after it for the report.
        const int err = (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) ? EISDIR : EINVAL;
        close(fd);
        errno = err;
        ReportReadFailure(path);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        ReportReadFailure(path);
        return nullptr;
    }
    setvbuf(f, nullptr, _IOFBF, 32768);
    const size_t len = static_cast<size_t>(st.st_size);
    auto* block = static_cast<uint8_t*>(MM_ALLOC_CLEAR(len > 0 ? len : 1));
    if (!block) {
        fclose(f);
        return nullptr;
    }
    size_t done = 0;
    // The file may shrink after its size was taken: if 100 bytes were expected and 60 come, the
    // next read gets 0 and ends the loop, and the length reported is 60.
    while (done < len) {
        const size_t got = fread(block + done, 1, len - done, f);
        if (got < len - done) printf("read underflow detected");
        if (got == 0) break;
        done += got;
    }
    // Closes fd too, which the stream took over at fdopen.
    fclose(f);
    if (length) *length = static_cast<int32_t>(done);
    return block;
}

bool _WriteFile(const char* path, const void* data, int32_t length)
{
    // Null data is accepted with length 0, which writes an empty file.
    if (!path || length < 0 || (length > 0 && !data)) return false;
    // Replaced whole, never truncated in place: a crash mid-save leaves the
    // previous file.
    bool ok;
    int err = 0;
    {
        AtomicFile file;
        ok = file.Open(path) && file.Write(data, static_cast<size_t>(length)) && file.Commit();
        // Taken inside the block, because the destructor of file runs at its end and may change
        // errno.
        if (!ok) err = errno;
    }
    if (!ok) {
        // The caller may say why: errno is the failure's.
        errno = err;
        perror("_WriteFile");
        errno = err;
    }
    return ok;
}

uint8_t* LoadFileFromSaveArea(const char* path, int32_t* length)
{
    if (length) *length = 0;
    char resolved[kPathAreaSize];
    ResolveSavePath(resolved, path, sizeof resolved);
    if (!resolved[0]) return nullptr;
    return _ReadFile(resolved, length);
}

uint8_t* LoadFileFromBundle(const char* path, int32_t* length)
{
    if (length) *length = 0;
    if (!path) return nullptr;
    // A path that is already a place the game may read (its own directory,
    // the save area, a whitelisted file) is read as it stands; anything else
    // goes through the bundle mapping, so no other file can be reached.
    std::string given = path;
    for (char& c : given)
        if (c == '\\') c = '/';
    char s[kPathAreaSize];
    if (StandardisePath(given.c_str(), s, sizeof s)) {
        // A game directory of "/" is left out below: as a prefix it would match every absolute
        // path and so open the whole disk.
        const char* game = GetGameFileDirectory();
        const char* save = GetSaveDirectoryC();
        // A link in the game's directory or the save area does not lead out of it.
        const bool allowed = (strcmp(game, "/") != 0 && StartsWith(s, game) && PathStaysInArea(s, game)) ||
                             (StartsWith(s, save) && PathStaysInArea(s, save)) ||
                             FileWhitelist_Contains(g_BundleWhitelist, s) || FileWhitelist_Contains(g_SaveWhitelist, s);
        // A path that is allowed but names no regular file falls through to the mapping. With
        // "/game/" as base and game directory, "/game/Data File.txt" is then tried as
        // "/game/data_file.txt".
        if (allowed && IsRegularFile(s)) return _ReadFile(s, length);
    }
    char resolved[kPathAreaSize];
    ResolveBundlePath(resolved, path, sizeof resolved);
    if (!resolved[0]) return nullptr;
    return _ReadFile(resolved, length);
}

bool SaveFileToSaveArea(const char* path, const void* data, int32_t length)
{
    char resolved[kPathAreaSize];
    ResolveSavePath(resolved, path, sizeof resolved);
    if (!resolved[0]) return false;
    // Reports no result; if a folder could not be made, the write below fails and tells the
    // caller.
    CreateDirectoriesFor(resolved);
    return _WriteFile(resolved, data, length);
}

bool FileExistsInSaveArea(const char* path)
{
    char resolved[kPathAreaSize];
    ResolveSavePath(resolved, path, sizeof resolved);
    return ExistsAt(resolved);
}

bool FileExistsInBundle(const char* path)
{
    char resolved[kPathAreaSize];
    ResolveBundlePath(resolved, path, sizeof resolved);
    return ExistsAt(resolved);
}

bool FileExists(const char* path) { return FileExistsInSaveArea(path) || FileExistsInBundle(path); }

// unlink takes away a symbolic link itself, not the file it points to.
bool DeleteFileInSaveArea(const char* path)
{
    char resolved[kPathAreaSize];
    ResolveSavePath(resolved, path, sizeof resolved);
    return resolved[0] != 0 && unlink(resolved) == 0;
}

int32_t UnzipToFolder(const char* destination, const char* archive, int32_t nameCapacity, int32_t nameStride,
                      char* names)
{
    return Unzip(archive, destination, nameCapacity, nameStride, names);
}

char* GetFileDirectory(const char* name)
{
    if (!name) return CopyText("", 0);
    const char* sep = LastSeparator(name);
    if (!sep || sep == name) return CopyText("", 0);
    return CopyText(name, static_cast<size_t>(sep - name));
}

char* GetFileName(const char* name)
{
    if (!name) return CopyText("", 0);
    const char* sep = LastSeparator(name);
    const char* start = sep ? sep + 1 : name;
    return CopyText(start, strlen(start));
}

char* GetFileExtension(const char* name)
{
    if (!name) return CopyText("", 0);
    const char* dot = strrchr(name, '.');
    return dot ? CopyText(dot, strlen(dot)) : CopyText("", 0);
}

char* GetFileDrive(const char* name) { return name ? CopyText(name, strlen(name)) : CopyText("", 0); }

// A copy, so the caller owns it like the results of the other helpers.
char* GetTempDirectory()
{
    const char* tmp = GetTemporaryDirectory();
    return CopyText(tmp, strlen(tmp));
}

// Works from the top down by recursion: "/a/b/c/" is cut to "/a/b/c", which asks for "/a/b", which
// asks for "/a", short enough to count as existing; then "/a/b" and "/a/b/c" are made on the way
// back.
bool CreateDirectoryTree(char* path)
{
    if (!path || !path[0]) return false;
    size_t n = strlen(path);
    if (path[n - 1] == '/' || path[n - 1] == '\\') path[--n] = 0;
    if (n < 3 || IsDirectory(path)) return true;

    const char* sep = LastSeparator(path);
    // The parent gets its own buffer because the call may cut a separator from the text it is
    // given.
    std::vector<char> parent(static_cast<const char*>(path), sep ? sep : path);
    parent.push_back(0);
    const bool parentOk = CreateDirectoryTree(parent.data());
    // Making the parent can bring the path itself into being: "/a/x//" is cut to "/a/x/", whose
    // parent "/a/x" is the same folder, and mkdir would then fail on it.
    if (IsDirectory(path)) return parentOk;
    return mkdir(path, 0775) == 0;
}

// A file directly under "/" or without any "/" needs no folder. The part before the cut is copied,
// since CreateDirectoryTree writes to its argument.
void CreateDirectoriesFor(const char* file)
{
    const char* cut = strrchr(file, '/');
    if (!cut || cut == file) return;
    std::vector<char> dir(file, cut);
    dir.push_back(0);
    CreateDirectoryTree(dir.data());
}

void RemoveDirectory(const char* path) { ShellDeleteFile(path); }

bool ShellExecuteDocument(const char*) { return false; }
bool ExecuteProgramHook(const char*) { return false; }
void Platform_StartupHook() {}
void Platform_EndHook() {}
void Platform_ApplyOptions(IniFile*) {}
