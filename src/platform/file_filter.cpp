/*
 * Turns the filter text of a file dialog into a list of extensions and tests file names against
 * that list. ParseFileFilter cuts the text at "|" and passes the pattern parts to AddExtensions,
 * which strips the "*." marks and cuts at ";". The list then goes to FileFilterAllows. An empty
 * list allows no name, so a caller has to look at the parser's result before it filters.
 */
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "platform/file_panels.h"

namespace {

constexpr const char* kSeparator = "-------------------------------\n";

// Empty pieces are kept, so the result is never empty: "a||b" gives "a", "" and "b", and "" gives
// one empty part. ParseFileFilter relies on this when it reads parts[0].
std::vector<std::string> Split(const std::string& text, char at) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(at, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

void AddExtensions(std::string pattern, std::vector<std::string>* out) {
    // Removes the mark wherever it stands: "*.png;*.jpg" becomes "png;jpg", and "*.*" becomes "*",
    // which allows every name.
    for (size_t at; (at = pattern.find("*.")) != std::string::npos;) pattern.erase(at, 2);
    const std::vector<std::string> pieces =
        pattern.find(';') != std::string::npos ? Split(pattern, ';') : std::vector<std::string>{pattern};
    for (const std::string& piece : pieces) {
        out->push_back(piece);
        DebugConsole->Output("filter extension=%s\n", piece.c_str());
    }
}

}  // namespace

bool ParseFileFilter(const char* filter, std::vector<std::string>* extensions) {
    extensions->clear();
    const std::string text = filter != nullptr ? filter : "";
    DebugConsole->Output("%s", kSeparator);
    DebugConsole->Output("filters - original %s\n", text.c_str());
    const std::vector<std::string> parts = Split(text, '|');
    if (parts.size() == 1) {
        const std::string& only = parts[0];
        if (only == "*" || only == "*." || only == "*.*" || only == ".*") return false;
        AddExtensions(only, extensions);
    } else {
        // With several parts, the odd ones are patterns: "Images|*.png|All|*.*" gives "png" and
        // "*". A last description without a pattern adds nothing.
        for (size_t i = 1; i < parts.size(); i += 2) AddExtensions(parts[i], extensions);
    }
    DebugConsole->Output("%s", kSeparator);
    return true;
}

bool FileFilterAllows(const std::vector<std::string>& extensions, const char* fileName) {
    if (fileName == nullptr) return false;
    // Only the last path component counts, so a dot in a directory name is not taken for an
    // extension.
    const char* slash = strrchr(fileName, '/');
    const char* base = slash != nullptr ? slash + 1 : fileName;
    const char* dot = strrchr(base, '.');
    for (const std::string& ext : extensions) {
        if (ext == "*") return true;
        if (ext.empty()) {
            if (dot == nullptr) return true;
            continue;
        }
        // "tar.gz" is the end of "a.tar.gz" after a dot.
        const size_t n = strlen(base);
        // The length test comes first because the index is unsigned and would wrap for a name no
        // longer than the extension.
        if (n > ext.size() && base[n - ext.size() - 1] == '.' &&
            strcasecmp(base + n - ext.size(), ext.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

bool DirectoryExists(const char* path) {
    struct stat st;
    return path != nullptr && path[0] != '\0' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
