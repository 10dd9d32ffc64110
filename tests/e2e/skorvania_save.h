// Skorvania's save as the end-to-end tests read it: one Base64 line of ini
// text, and the text a series of saving opens leaves.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base64.h"
#include "foundation/io/ini_file.h"
#include "foundation/memory_manager.h"

namespace {

struct IniWrite {
    const char* section;
    const char* key;
    const char* value;
};

// The save's text after a series of saving opens: each parses the text the
// last one flushed, writes its keys and flushes again.
inline std::string SavedText(const std::vector<std::vector<IniWrite>>& sessions) {
    std::string text;
    for (const auto& writes : sessions) {
        IniFile ini;
        ini.ParseText(text.c_str());
        for (const IniWrite& w : writes) ini.WriteString(w.section, w.key, w.value);
        char* flushed = ini.Flush();
        text = flushed ? flushed : "";
        MM_FREE(flushed);
    }
    return text;
}

inline bool IsOneBase64Line(const std::string& save) {
    return !save.empty() &&
           save.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
               std::string::npos;
}

// The save as the game writes it: the Base64 text of the ini text.
inline std::string Base64Text(const std::string& text) {
    std::vector<char> out(4 * ((text.size() + 2) / 3) + 1);
    Base64Encode(text.data(), text.size(), out.data());
    return out.data();
}

inline std::string DecodedSave(const std::string& save) {
    std::vector<uint8_t> decoded(save.size() + 1);
    const int32_t n = Base64Decode(save.c_str(), static_cast<int32_t>(decoded.size()), decoded.data());
    return std::string(reinterpret_cast<char*>(decoded.data()), n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace
