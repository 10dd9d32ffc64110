/*
 * Works out whether the program runs inside an application bundle and serves the bundle's
 * directories, identifier and version. The first getter call makes Info derive the Contents
 * directory from the executable's path, read Info.plist there and pick two strings out of it;
 * later calls return the same stored texts. The plist is searched as plain text, not parsed as
 * XML. Pointers from the getters stay good because the record is static and does not change after
 * that first call.
 */
#include "platform/bundle.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/memory_manager.h"
#include "platform/paths.h"

namespace {

constexpr size_t kMaxPlistSize = 1 << 20;

struct BundleInfo {
    bool loaded = false;
    std::string contents;    // ".../Name.app/Contents/" or empty
    std::string resources;   // ".../Name.app/Contents/Resources/" or empty
    std::string identifier;
    std::string version;
};

bool EndsWith(const std::string& s, const char* tail)
{
    const size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string ParentOf(const std::string& path)
{
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return std::string();
    return path.substr(0, cut);
}

std::string ReadSmallFile(const std::string& path)
{
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return text;
    char chunk[4096];
    size_t got;
    // Reading stops once 1 << 20 = 1048576 bytes are held, so a longer file is cut short rather
    // than refused.
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < kMaxPlistSize)
        text.append(chunk, got);
    fclose(f);
    return text;
}

// Takes ownership: the block is copied and freed here. Null, the answer for a missing key, becomes
// the empty text.
std::string TakeBlock(char* block)
{
    std::string s = block ? block : "";
    MM_FREE(block);
    return s;
}

const BundleInfo& Info()
{
    static BundleInfo info;
    if (info.loaded) return info;
    // Set first, so the lookup runs once even when no bundle is found.
    info.loaded = true;

    const char* exe = GetExecutablePath();
    char contents[kPathAreaSize];
    if (Bundle_FindContentsDirectory(exe, contents, sizeof contents)) {
        info.contents = contents;
        info.resources = info.contents + "Resources/";
        const std::string plist = ReadSmallFile(info.contents + "Info.plist");
        info.identifier = TakeBlock(Bundle_ReadPlistString(plist.data(), plist.size(), "CFBundleIdentifier"));
        info.version = TakeBlock(Bundle_ReadPlistString(plist.data(), plist.size(), "CFBundleShortVersionString"));
    }
    // A save area must still have a name: outside a bundle the program's own
    // name serves.
    if (info.identifier.empty() || info.identifier.find('/') != std::string::npos ||
        info.identifier == "." || info.identifier == "..") {
        // Also reached for an identifier with a slash or a dot name, which could not name a single
        // directory. For "/opt/games/demo" the result is "demo".
        const char* base = strrchr(exe, '/');
        info.identifier = base ? base + 1 : exe;
        if (info.identifier.empty()) info.identifier = "runner";
    }
    return info;
}

// Decodes the five predefined XML entities; anything else is kept as it is.
std::string DecodeEntities(const char* p, size_t n)
{
    static const struct {
        const char* name;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < n;) {
        bool done = false;
        if (p[i] == '&') {
            for (const auto& e : kEntities) {
                const size_t len = strlen(e.name);
                if (len <= n - i && memcmp(p + i, e.name, len) == 0) {
                    out += e.c;
                    // Stepping over the whole entity keeps its result from being decoded again:
                    // "&amp;lt;" becomes "&lt;" and stays so.
                    i += len;
                    done = true;
                    break;
                }
            }
        }
        if (!done) out += p[i++];
    }
    return out;
}

}  // namespace

// Climbs three levels and checks the names on the way: "/Apps/Demo.app/Contents/MacOS/Demo" gives
// "/Apps/Demo.app/Contents/". The text is never cut to fit; a buffer without room for it and its
// terminator gives false.
bool Bundle_FindContentsDirectory(const char* executablePath, char* out, size_t size)
{
    if (size > 0) out[0] = 0;
    if (!executablePath || size == 0) return false;
    const std::string macos = ParentOf(executablePath);
    if (!EndsWith(macos, "/Contents/MacOS")) return false;
    const std::string contents = ParentOf(macos);
    const std::string app = ParentOf(contents);
    // The suffix is 4 characters long and needs a name before it: "/Apps/.app" is refused for the
    // slash at size - 5.
    if (!EndsWith(app, ".app") || app.size() <= 4 || app[app.size() - 5] == '/') return false;
    const std::string result = contents + "/";
    if (result.size() >= size) return false;
    memcpy(out, result.c_str(), result.size() + 1);
    return true;
}

// Takes the first matching key tag, skips blanks and accepts just a string element right after it;
// another type or an unclosed string gives null. An empty element gives an empty block, which a
// caller can tell from a missing key.
char* Bundle_ReadPlistString(const char* plist, size_t len, const char* key)
{
    if (!plist || !key) return nullptr;
    const std::string text(plist, len);
    const std::string keyTag = std::string("<key>") + key + "</key>";
    const size_t k = text.find(keyTag);
    if (k == std::string::npos) return nullptr;
    size_t p = k + keyTag.size();
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n')) ++p;
    std::string value;
    if (text.compare(p, 9, "<string/>") == 0) {
        value.clear();
    } else if (text.compare(p, 8, "<string>") == 0) {
        const size_t start = p + 8;
        const size_t end = text.find("</string>", start);
        if (end == std::string::npos) return nullptr;
        value = DecodeEntities(text.data() + start, end - start);
    } else {
        return nullptr;
    }
    char* block = static_cast<char*>(MM_ALLOC(value.size() + 1));
    if (!block) return nullptr;
    memcpy(block, value.c_str(), value.size() + 1);
    return block;
}

const char* GetBundleContentsDirectory() { return Info().contents.c_str(); }
const char* GetBundleResourceDirectory() { return Info().resources.c_str(); }
const char* GetBundleIdentifier() { return Info().identifier.c_str(); }
const char* GetBundleShortVersion() { return Info().version.c_str(); }

const char* g_BundleVersion = "";
const char* g_BundleId = "";

void Bundle_KeepIdentity()
{
    // Both point into Info's static record, so they are not to be freed.
    g_BundleVersion = GetBundleShortVersion();
    g_BundleId = GetBundleIdentifier();
}
