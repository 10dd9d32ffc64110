#include "platform/game_name.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/memory_manager.h"
#include "platform/bundle.h"
#include "platform/shell_window.h"

namespace {

constexpr size_t kNameBuffer = 520;

std::string s_gameName;
std::string s_copyright;
bool s_haveCopyright = false;

// The cut comes before the unquoting, and the last character goes whatever it is: "\"Game\"" gives
// "Game", and a lone quote gives an empty text.
std::string Unquote(const char* text) {
    std::string s(text, strnlen(text, kNameBuffer - 1));
    if (!s.empty() && s[0] == '"') {
        s.erase(0, 1);
        if (!s.empty()) s.pop_back();
    }
    return s;
}

std::string BundleDisplayName() {
    const char* contents = GetBundleContentsDirectory();
    if (contents == nullptr || contents[0] == '\0') return std::string();
    // No separator is added, so the directory text has to end in a slash.
    std::string path = std::string(contents) + "Info.plist";
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return std::string();
    std::string plist;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) plist.append(chunk, n);
    fclose(f);
    std::string name;
    // The first key with a value wins, even if that value is empty. The reader's text is freed
    // here once it is copied.
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        char* value = Bundle_ReadPlistString(plist.data(), plist.size(), key);
        if (value != nullptr) {
            name = value;
            MM_FREE(value);
            break;
        }
    }
    return name;
}

}  // namespace

void PropagateGameName(const char* text) {
    std::string name = text != nullptr ? Unquote(text) : std::string();
    if (text == nullptr) name = BundleDisplayName();
    s_gameName = name;
    Shell_SetWindowCaption(s_gameName.c_str());
}

void PropagateCopyright(const char* text) {
    s_haveCopyright = text != nullptr;
    s_copyright = text != nullptr ? Unquote(text) : std::string();
}

const char* Shell_GetGameName() { return s_gameName.c_str(); }
const char* Shell_GetCopyright() { return s_haveCopyright ? s_copyright.c_str() : nullptr; }
