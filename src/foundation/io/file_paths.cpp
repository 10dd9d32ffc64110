#include "foundation/io/file_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/memory_manager.h"

FileWhitelistEntry* g_BundleWhitelist = nullptr;
FileWhitelistEntry* g_SaveWhitelist = nullptr;

namespace {

bool StartsWith(const char* s, const char* prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

// A directory entry covers the directory itself and what lies under it, not
// every path that merely begins with the same characters ("/a/b" does not
// cover "/a/bc").
bool DirectoryCovers(const char* entry, const char* path)
{
    const size_t n = strlen(entry);
    if (n == 0 || strncmp(path, entry, n) != 0) return false;
    return path[n] == 0 || path[n] == '/' || entry[n - 1] == '/';
}

void CopyOut(char* dest, size_t destSize, const std::string& result)
{
    if (destSize == 0) return;
    if (result.size() >= destSize) {
        dest[0] = 0;
        return;
    }
    memcpy(dest, result.c_str(), result.size() + 1);
}

// Game names may use "\" as a separator; it is made "/" before the path is
// standardised so that "..\" steps are resolved too and cannot reappear as
// ".." once the result is cleaned.
bool StandardiseGamePath(const char* path, char* out)
{
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return StandardisePath(p.c_str(), out, kPathAreaSize);
}

// The directory that relative names and the game's own absolute names are
// taken against: the working directory, or the game file's directory before
// it is known.
const char* GameBaseDirectory()
{
    const char* base = GetWorkingDirectory();
    return base ? base : GetGameFileDirectory();
}

// Where a path leads on disk: its longest leading part that exists, with
// every link in it followed, and the rest as it stands (the rest holds no
// link, since none of it exists). False when a part exists that leads
// nowhere (a link to nothing, a loop of links) or cannot be looked at.
bool RealPlace(std::string head, std::string* out)
{
    std::string tail;
    for (;;) {
        if (char* real = realpath(head.c_str(), nullptr)) {
            *out = std::string(real) + tail;
            free(real);
            return true;
        }
        if (errno != ENOENT && errno != ENOTDIR) return false;
        struct stat st;
        if (lstat(head.c_str(), &st) == 0) return false;
        const size_t cut = head.rfind('/');
        if (cut == std::string::npos || cut == 0) return false;
        tail = head.substr(cut) + tail;
        head.resize(cut);
    }
}

}  // namespace

bool PathStaysInArea(const char* path, const char* area)
{
    if (path == nullptr || area == nullptr || path[0] != '/' || area[0] != '/') return false;
    std::string areaReal, real;
    if (!RealPlace(area, &areaReal) || !RealPlace(path, &real)) return false;
    if (areaReal == "/") return true;
    return real.compare(0, areaReal.size(), areaReal) == 0 &&
           (real.size() == areaReal.size() || real[areaReal.size()] == '/');
}

bool FileWhitelist_Contains(const FileWhitelistEntry* list, const char* path)
{
    if (!path) return false;
    for (const FileWhitelistEntry* e = list; e; e = e->next) {
        if (e->directory ? DirectoryCovers(e->path, path) : strcmp(e->path, path) == 0) return true;
    }
    return false;
}

bool FileWhitelist_ContainsDirectory(const FileWhitelistEntry* list, const char* path)
{
    if (!path) return false;
    for (const FileWhitelistEntry* e = list; e; e = e->next) {
        if (e->directory && DirectoryCovers(e->path, path)) return true;
    }
    return false;
}

void FileWhitelist_Add(FileWhitelistEntry** list, const char* path, bool directory)
{
    if (!list || !path) return;
    auto* e = static_cast<FileWhitelistEntry*>(MM_ALLOC_CLEAR(sizeof(FileWhitelistEntry)));
    const size_t n = strlen(path) + 1;
    char* copy = static_cast<char*>(MM_ALLOC(n));
    if (!e || !copy) {
        MM_FREE(e);
        MM_FREE(copy);
        return;
    }
    memcpy(copy, path, n);
    e->path = copy;
    e->directory = directory ? 1 : 0;
    e->next = *list;
    *list = e;
}

void ResolveSavePath(char* dest, const char* path, size_t destSize)
{
    if (destSize > 0) dest[0] = 0;
    if (!path) return;
    char s[kPathAreaSize];
    if (!StandardiseGamePath(path, s)) return;

    const std::string save = GetSaveDirectoryC();
    const std::string base = GameBaseDirectory();
    const bool underBase = StartsWith(s, base.c_str());
    const bool underSave = StartsWith(s, save.c_str());
    std::string result;
    // When one of the two directories lies inside the other, the deeper one
    // decides, so that a path already in the save area is never moved again.
    if (underBase && !(underSave && save.size() > base.size()))
        result = save + (s + base.size());
    else if (underSave)
        result = s;
    else if (FileWhitelist_Contains(g_SaveWhitelist, s))
        result = s;  // a place the player chose: wherever it is
    else
        return;
    // A link in the save area does not lead out of it.
    if ((underBase || underSave) && !PathStaysInArea(result.c_str(), save.c_str())) return;
    CopyOut(dest, destSize, result);
}

void ResolveBundlePath(char* dest, const char* path, size_t destSize)
{
    if (destSize > 0) dest[0] = 0;
    if (!path) return;
    char s[kPathAreaSize];
    if (!StandardiseGamePath(path, s)) return;

    // The process's current directory plays no part: the bundle is wherever
    // the game file is, whatever directory the program was started from.
    const std::string base = GameBaseDirectory();
    const std::string game = GetGameFileDirectory();
    std::string result;
    if (base != "/" && StartsWith(s, base.c_str())) {
        std::string rest = s + base.size();
        for (char& c : rest) {
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            else if (c == ' ') c = '_';
        }
        result = game + rest;
        // Nor does a link in the bundle lead out of it.
        if (!PathStaysInArea(result.c_str(), game.c_str())) return;
    } else if (FileWhitelist_Contains(g_BundleWhitelist, s)) {
        result = s;
    } else {
        return;
    }
    CopyOut(dest, destSize, result);
}
