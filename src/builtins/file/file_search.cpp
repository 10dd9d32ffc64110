// file_find_*: the names matching a pattern in the save area, then in the
// bundle, each name once; a snapshot taken by file_find_first.
#include <glob.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "builtins/file/file_internal.h"
#include "foundation/io/file_paths.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

struct FileSearch {
    std::vector<std::string> names;
    // The names already taken: a directory of many thousands of files is
    // listed without comparing every name with every other.
    std::unordered_set<std::string> seen;
    size_t index = 0;
    bool active = false;
};

FileSearch& Search()
{
    static FileSearch search;
    return search;
}

// The pattern with the known directory prefix escaped, so that characters of
// the save area's or the game's own path are never read as wildcards.
std::string EscapePrefix(const std::string& path, const char* prefix)
{
    const size_t n = strlen(prefix);
    if (n == 0 || path.compare(0, n, prefix) != 0) return path;
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const char c = path[i];
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out + path.substr(n);
}

// The names matching the pattern that lie in the area (a wildcard may match
// a link that leads out of it), or that the whitelist holds.
void AddMatches(const std::string& pattern, const char* area, const FileWhitelistEntry* whitelist)
{
    if (pattern.empty()) return;
    // Where each directory of the matches leads is looked up once: a match
    // that is no link lies where its directory does.
    std::unordered_map<std::string, bool> directoryStays;
    auto staysInArea = [&](const char* match) {
        struct stat st;
        const char* slash = strrchr(match, '/');
        if (slash == nullptr || slash == match || lstat(match, &st) != 0 || S_ISLNK(st.st_mode))
            return PathStaysInArea(match, area);
        const std::string directory(match, static_cast<size_t>(slash - match));
        const auto known = directoryStays.find(directory);
        if (known != directoryStays.end()) return known->second;
        return directoryStays[directory] = PathStaysInArea(directory.c_str(), area);
    };
    glob_t found{};
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            const char* match = found.gl_pathv[i];
            if (!staysInArea(match) && !FileWhitelist_Contains(whitelist, match)) continue;
            const char* slash = strrchr(match, '/');
            const std::string name = slash ? slash + 1 : match;
            if (name.empty() || name == "." || name == "..") continue;
            if (Search().seen.insert(name).second) Search().names.push_back(name);
        }
    }
    globfree(&found);
}

}  // namespace

void FileSearch_Release()
{
    Search().names.clear();
    Search().seen.clear();
    Search().index = 0;
    Search().active = false;
}

void F_FileFindFirst(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* pattern = ZRGetString(args, 0);
    ZRGetInt32(args, 1);  // attributes: directories match like files
    RValue_SetString(&result, nullptr);
    FileSearch_Release();
    if (!pattern) return;

    char resolved[kPathAreaSize];
    ResolveSavePath(resolved, pattern, sizeof resolved);
    AddMatches(EscapePrefix(resolved, GetSaveDirectoryC()), GetSaveDirectoryC(), g_SaveWhitelist);
    ResolveBundlePath(resolved, pattern, sizeof resolved);
    AddMatches(EscapePrefix(resolved, GetGameFileDirectory()), GetGameFileDirectory(), g_BundleWhitelist);

    if (Search().names.empty()) return;
    Search().active = true;
    RValue_SetString(&result, Search().names[0].c_str());
}

void F_FileFindNext(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(&result, nullptr);
    FileSearch& s = Search();
    if (!s.active) return;
    ++s.index;
    if (s.index < s.names.size()) RValue_SetString(&result, s.names[s.index].c_str());
}

void F_FileFindClose(RValue&, CInstance*, CInstance*, int, RValue*) { FileSearch_Release(); }
