#include "skorvania/skorvania_units.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace skorvania {

const std::array<const char*, kObjectCount> kObjectNames = {
    "obj_fizzgun", "obj_control",   "obj_wall",   "obj_block",     "obj_snorl",      "obj_fast_snorl",
    "obj_blast",   "obj_blasted",   "obj_hud",    "obj_candy",     "obj_rainbow",    "obj_music",
    "obj_start",   "obj_quit_game", "obj_fire_ball", "obj_trophy", "obj_about",      "obj_export",
    "obj_import",  "obj_language",  "obj_trophy_room", "obj_pointer"};

namespace {

struct Kind {
    const char* name;
    int32_t type;
};
// Event kinds in unit names and their event types.
const Kind kKinds[] = {{"Create", 0},  {"Destroy", 1},   {"Alarm", 2},       {"Step", 3},
                       {"Collision", 4}, {"Keyboard", 5}, {"Mouse", 6},       {"Other", 7},
                       {"Draw", 8},    {"KeyPress", 9},  {"KeyRelease", 10}};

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
        if (indexText.empty() || *end != '\0' || index != expected) Fail(lineNo, "index out of order");
        ++expected;
        const std::string script = "qnl_Script_", object = "qnl_Object_";
        if (name.rfind(script, 0) == 0) {
            out.scripts.push_back({name.substr(script.size()), static_cast<int32_t>(index)});
            continue;
        }
        if (name.rfind(object, 0) != 0) Fail(lineNo, "unit name '" + name + "' is neither script nor object event");
        // <object>_<Kind>_<n>: the object's name may hold underscores, so
        // the kind and number are taken from the end.
        const std::string rest = name.substr(object.size());
        const size_t numberAt = rest.rfind('_');
        if (numberAt == std::string::npos || numberAt == 0) Fail(lineNo, "no event number in '" + name + "'");
        const size_t kindAt = rest.rfind('_', numberAt - 1);
        if (kindAt == std::string::npos) Fail(lineNo, "no event kind in '" + name + "'");
        const std::string objectName = rest.substr(0, kindAt);
        const std::string kind = rest.substr(kindAt + 1, numberAt - kindAt - 1);
        const std::string number = rest.substr(numberAt + 1);
        const long subtype = std::strtol(number.c_str(), &end, 10);
        if (number.empty() || *end != '\0' || subtype < 0) Fail(lineNo, "bad event number in '" + name + "'");
        int objectIndex = -1;
        for (int i = 0; i < kObjectCount; ++i)
            if (objectName == kObjectNames[i]) objectIndex = i;
        if (objectIndex < 0) Fail(lineNo, "unknown object '" + objectName + "'");
        int32_t type = -1;
        for (const Kind& k : kKinds)
            if (kind == k.name) type = k.type;
        if (type < 0) Fail(lineNo, "unknown event kind '" + kind + "'");
        out.events[objectIndex].push_back({type, static_cast<int32_t>(subtype), static_cast<int32_t>(index)});
    }
    return out;
}

}  // namespace skorvania
