/*
 * Works out the directories the program reads and writes, and brings paths into one absolute,
 * standard form. The game directory follows from the game file's path, the save directory from the
 * home directory and the bundle identifier; both are cached together until the caches are
 * invalidated, which setting a game file does itself. Relative paths are joined to the working
 * directory or, while none is set, to the game directory. Several getters return pointers into
 * strings kept here, so a caller that needs a text for longer must copy it.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/io/atomic_file.h"
#include "foundation/memory_manager.h"
#include "platform/bundle.h"
#include "value/rvalue.h"

namespace {

bool g_haveGameFile = false;
std::string g_gameFilePath;
bool g_haveWorkingDirectory = false;
std::string g_workingDirectory;

// One flag covers both cached directories, so they are dropped and rebuilt together.
bool g_cachesComputed = false;
std::string g_gameDirectoryCache;
std::string g_saveDirectoryCache;
std::string g_saveDirectory;
std::string g_tempDirectory;

// Keeps at most kPathAreaSize - 1 bytes, as the fixed path areas do.
std::string Capped(std::string s)
{
    if (s.size() > kPathAreaSize - 1) s.resize(kPathAreaSize - 1);
    return s;
}

// "." and ".." resolved and repeated or trailing separators removed, for a
// path taken as absolute.
std::string CleanAbsolute(const std::string& full)
{
    // The parts act as a stack on which ".." removes the last one: "/a/./b//../c/" pushes a and b,
    // removes b, pushes c and gives "/a/c". This is done on the text alone, without asking the
    // file system about links.
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        const std::string part = full.substr(i, j - i);
        if (part.empty() || part == ".") {
            // repeated separator or current directory: nothing
        } else if (part == "..") {
            // At the root there is nothing to remove, so "/../x" becomes "/x".
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
}

// With a trailing '/', unless the directory is the root.
std::string AsDirectory(const std::string& path)
{
    std::string dir = CleanAbsolute(path);
    if (dir.back() != '/') dir += '/';
    return dir;
}

// HOME counts only when it is absolute; otherwise the user's entry in the password database is
// used, and the root when that gives nothing.
std::string HomeDirectory()
{
    const char* home = getenv("HOME");
    std::string dir;
    if (home && home[0] == '/') dir = home;
    else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) dir = pw->pw_dir;
    else dir = "/";
    return CleanAbsolute(dir);
}

// Doubles the buffer from 256 bytes for as long as getcwd reports ERANGE, up to a last try with 2
// MiB. An empty string means failure.
std::string CurrentDirectoryText()
{
    std::vector<char> buf(256);
    for (;;) {
        if (getcwd(buf.data(), buf.size())) return buf.data();
        if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
        buf.resize(buf.size() * 2);
    }
}

void ComputeCaches()
{
    if (g_cachesComputed) return;
    if (g_haveGameFile) {
        size_t cut = g_gameFilePath.find_last_of('/');
        // A backslash is looked for only when the path has no '/' at all.
        if (cut == std::string::npos) cut = g_gameFilePath.find_last_of('\\');
        // The cut drops the separator and the "/" puts it back: "/games/a/game.ios" gives
        // "/games/a/", and "/game.ios", cut at 0, gives "/".
        g_gameDirectoryCache = Capped((cut == std::string::npos ? std::string() : g_gameFilePath.substr(0, cut)) + "/");
    } else {
        g_gameDirectoryCache = "/";
    }
    // This call may also create the directory and sweep it, so the first request after an
    // invalidation can touch the disk.
    g_saveDirectoryCache = Capped(GetSaveDirectory()) + "/";
    g_cachesComputed = true;
}

}  // namespace

void Shell_SetGameFilePath(const char* path)
{
    // Null means no game file, while an empty text counts as one and ends up as the current
    // directory.
    g_haveGameFile = path != nullptr;
    g_gameFilePath = path ? path : "";
    // A relative game file is taken against the directory the program was
    // started in; the path rules need the game's directory to be absolute.
    if (g_haveGameFile && g_gameFilePath.compare(0, 1, "/") != 0) {
        std::string cwd = CurrentDirectoryText();
        // When the current directory cannot be read, this makes it "/", and the path is taken from
        // the root.
        if (cwd.empty() || cwd.back() != '/') cwd += '/';
        g_gameFilePath = cwd + g_gameFilePath;
    }
    if (g_haveGameFile) g_gameFilePath = CleanAbsolute(g_gameFilePath);
    Shell_InvalidatePathCaches();
}

const char* Shell_GetGameFilePath() { return g_haveGameFile ? g_gameFilePath.c_str() : nullptr; }

void Shell_InvalidatePathCaches() { g_cachesComputed = false; }

const char* GetSaveDirectory()
{
    std::string home = HomeDirectory();
    // A home of "/" is emptied so that the joined path begins with one slash, not two.
    if (home == "/") home.clear();
    const std::string id = GetBundleIdentifier();
    if (getenv("APP_SANDBOX_CONTAINER_ID"))
        g_saveDirectory = home + "/Library/Containers/" + id + "/Data/Library/Application Support/" + id;
    else
        g_saveDirectory = home + "/Library/Application Support/" + id;
    struct stat st;
    if (stat(g_saveDirectory.c_str(), &st) != 0) {
        std::error_code ec;
        // The error is dropped, so a directory that could not be made shows only when a file in it
        // is opened.
        std::filesystem::create_directories(g_saveDirectory, ec);
    }
    // The first time a save area is opened, the temporary files of saves cut
    // short by a kill go.
    static std::string s_swept;
    // The path is remembered instead of a flag: repeated calls do not sweep again, but a changed
    // home or identifier does.
    if (s_swept != g_saveDirectory) {
        s_swept = g_saveDirectory;
        AtomicFile_RemoveStale(g_saveDirectory.c_str());
    }
    return g_saveDirectory.c_str();
}

const char* GetSaveDirectoryC()
{
    ComputeCaches();
    return g_saveDirectoryCache.c_str();
}

const char* GetGameDirectory()
{
    ComputeCaches();
    return g_gameDirectoryCache.c_str();
}

const char* GetSaveAreaDirectory() { return GetSaveDirectoryC(); }
const char* GetGameFileDirectory() { return GetGameDirectory(); }

const char* GetWorkingDirectory() { return g_haveWorkingDirectory ? g_workingDirectory.c_str() : nullptr; }

void SetWorkingDirectory(const char* directory)
{
    g_haveWorkingDirectory = directory != nullptr;
    // Kept in the same standard form as the paths compared with it.
    if (!directory) {
        g_workingDirectory.clear();
        return;
    }
    const std::string dir = directory;
    g_workingDirectory = AsDirectory(dir.compare(0, 1, "/") == 0 ? dir : CurrentDirectoryText() + "/" + dir);
}

char* GetCurrentDirectory()
{
    const std::string cwd = CurrentDirectoryText();
    if (cwd.empty()) return nullptr;
    char* block = static_cast<char*>(MM_ALLOC(cwd.size() + 1));
    if (block) memcpy(block, cwd.c_str(), cwd.size() + 1);
    return block;
}

const char* GetTemporaryDirectory()
{
    const char* tmp = getenv("TMPDIR");
    // An unset, empty or relative TMPDIR gives way to "/tmp".
    g_tempDirectory = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    if (g_tempDirectory.back() != '/') g_tempDirectory += '/';
    return g_tempDirectory.c_str();
}

const char* GetExecutablePath()
{
    static std::string path;
    static bool known = false;
    if (!known) {
        // Set before the attempt, so that a failure is remembered too and readlink is not tried
        // again.
        known = true;
        std::vector<char> buf(kPathAreaSize);
        // readlink writes no zero byte; its result gives the length.
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
        if (n > 0) path.assign(buf.data(), static_cast<size_t>(n));
    }
    return path.c_str();
}

bool StandardisePath(const char* path, char* out, size_t size)
{
    if (!path) path = "";
    std::string full;
    if (path[0] != '/') {
        const char* base = GetWorkingDirectory();
        full = base ? base : GetGameFileDirectory();
        if (full.empty() || full.back() != '/') full += '/';
    }
    // With the working directory "/games/a/", the path "../b//c.txt" becomes
    // "/games/a/../b//c.txt" and then "/games/b/c.txt". A null or empty path gives the base
    // directory without its trailing slash.
    full += path;
    const std::string result = CleanAbsolute(full);

    if (size == 0) return false;
    // The zero byte needs room as well: a result of 8 bytes needs a size of 9.
    if (result.size() >= size) {
        out[0] = 0;
        return false;
    }
    memcpy(out, result.c_str(), result.size() + 1);
    return true;
}

void ShellDeleteFile(const char* path)
{
    if (!path) return;
    std::error_code ec;
    // A symbolic link is removed itself, not what it points to.
    std::filesystem::remove_all(path, ec);
}

void StringTrimCopy(char** owner, const char* text)
{
    if (owner == nullptr) return;
    // Freed before text is read, so text must not point into the block *owner holds.
    MM_FREE(*owner);
    *owner = nullptr;
    if (text == nullptr) return;
    // As signed chars, bytes from 128 up would compare as negative and be trimmed like blanks.
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = begin + strlen(text);
    while (begin < end && *begin < 33) ++begin;
    while (end > begin && end[-1] < 33) --end;
    const std::string kept(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
    *owner = StrDupTagged(kept.c_str());
}
