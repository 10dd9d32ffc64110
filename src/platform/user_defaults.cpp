/*
 * Keeps named texts in one section of an ini file. Reading and writing both begin by parsing the
 * file afresh, and no state is held between calls. A write changes one key in that parsed copy,
 * saves the whole text to a temporary file and renames it over the store.
 */
#include "platform/user_defaults.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/console.h"
#include "foundation/io/ini_file.h"
#include "foundation/memory_manager.h"
#include "platform/paths.h"

namespace {

constexpr const char* kSection = "Defaults";

// The file's keys; an empty ini when there is no file.
void Load(IniFile* ini) {
    std::ifstream in(UserDefaults_Path(), std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    ini->ParseText(text.str().c_str());
}

// One line of text in quotes of either kind: a line end or both quote kinds
// would write a file that reads back otherwise.
bool Storable(const char* value) {
    return strpbrk(value, "\r\n") == nullptr && (strchr(value, '"') == nullptr || strchr(value, '\'') == nullptr);
}

}  // namespace

// The file name is appended as it stands; no separator is added after the directory.
std::string UserDefaults_Path() { return std::string(GetSaveAreaDirectory()) + kUserDefaultsFile; }

bool UserDefaults_Read(const char* key, std::string* value) {
    value->clear();
    if (key == nullptr) return false;
    IniFile ini;
    Load(&ini);
    // The null default tells an absent key from one stored with an empty text.
    const char* stored = ini.ReadString(kSection, key, nullptr);
    if (stored == nullptr) return false;
    *value = stored;
    return true;
}

bool UserDefaults_Write(const char* key, const char* value) {
    if (key == nullptr || key[0] == '\0' || value == nullptr || !Storable(key) || strchr(key, '=') != nullptr ||
        !Storable(value)) {
        DebugConsole->Output("The setting \"%s\" cannot be stored\n", key != nullptr ? key : "");
        return false;
    }
    IniFile ini;
    // The existing keys are loaded first, since the file is replaced whole and they would
    // otherwise be lost.
    Load(&ini);
    ini.WriteString(kSection, key, value);
    char* text = ini.Flush();
    if (text == nullptr) return false;
    const std::string path = UserDefaults_Path();
    // The temporary sits in the same directory, so the rename stays within one file system.
    const std::string temporary = path + ".new";
    FILE* file = fopen(temporary.c_str(), "wb");
    const size_t length = strlen(text);
    bool written = file != nullptr && fwrite(text, 1, length, file) == length;
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after
    // fwrite reported success.
    if (file != nullptr && fclose(file) != 0) written = false;
    MM_FREE(text);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        DebugConsole->Output("Unable to write the settings to %s: %s\n", path.c_str(), strerror(errno));
        // On failure the old store stays in place and only the temporary is removed.
        remove(temporary.c_str());
        return false;
    }
    return true;
}
