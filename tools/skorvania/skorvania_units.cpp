/*
 * Reads the unit list line by line and sorts each unit into the scripts or into the events of its
 * object. A unit's index must equal its place in the list, counting from 0. The first line that
 * breaks a rule throws, so a caller never receives a partly filled result.
 */
#include "skorvania/skorvania_units.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace skorvania {

namespace {

[[noreturn]] void Fail(int line, const std::string& what) {
    throw std::runtime_error("unit list line " + std::to_string(line) + ": " + what);
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

}  // namespace

GameUnits ParseGameUnits(const std::string& text) {
    GameUnits out;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0, expected = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = Trim(raw);
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        const std::string head = "GAME_UNIT(";
        if (line.rfind(head, 0) != 0 || line.back() != ')') Fail(lineNo, "not a GAME_UNIT line");
        const std::string inner = line.substr(head.size(), line.size() - head.size() - 1);
        const size_t comma = inner.find(',');
        if (comma == std::string::npos) Fail(lineNo, "no comma");
        const std::string indexText = Trim(inner.substr(0, comma));
        const std::string name = Trim(inner.substr(comma + 1));
        char* end = nullptr;
        const long index = std::strtol(indexText.c_str(), &end, 10);
        // strtol stops at the first character it cannot use, so the end check rejects "12x"; empty
        // text passes that check and needs its own. After index 4 only 5 is accepted, which rules
        // out gaps and duplicates.
        if (indexText.empty() || *end != '\0' || index != expected) Fail(lineNo, "index out of order");
        ++expected;
        if (name.rfind(game_names::kScriptPrefix, 0) == 0) {
            out.scripts.push_back({name.substr(game_names::kScriptPrefix.size()), static_cast<int32_t>(index)});
            continue;
        }
        if (name.rfind(game_names::kObjectPrefix, 0) != 0) Fail(lineNo, "unit name '" + name + "' is neither script nor object event");
        game_names::ObjectUnit unit;
        const std::string wrong = game_names::SplitObjectUnit(name, &unit);
        // An empty string means the name was split; otherwise it is the error text, and `unit`
        // must not be used as an index.
        if (!wrong.empty()) Fail(lineNo, wrong);
        out.events[unit.object].push_back({unit.type, unit.subtype, static_cast<int32_t>(index)});
    }
    return out;
}

}  // namespace skorvania
