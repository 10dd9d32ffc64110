// The game's object names by index, and the reading of an object event
// unit's name: "qnl_Object_<object>_<Kind>_<n>" gives the object, the event
// type and its number. The data file tool, the game's tests and the save
// file fuzz target all build the objects' events from the unit names with
// these, so the three agree with the code table by construction.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace game_names {

constexpr int kObjectCount = 22;
// Object names by index, as the game's code numbers them.
inline constexpr const char* kObjectNames[kObjectCount] = {
    "obj_fizzgun", "obj_control",   "obj_wall",      "obj_block",  "obj_snorl",       "obj_fast_snorl",
    "obj_blast",   "obj_blasted",   "obj_hud",       "obj_candy",  "obj_rainbow",     "obj_music",
    "obj_start",   "obj_quit_game", "obj_fire_ball", "obj_trophy", "obj_about",       "obj_export",
    "obj_import",  "obj_language",  "obj_trophy_room", "obj_pointer"};

constexpr std::string_view kScriptPrefix = "qnl_Script_";
constexpr std::string_view kObjectPrefix = "qnl_Object_";

// Event kinds as unit names spell them, indexed by event type.
constexpr int kEventKindCount = 11;
inline constexpr const char* kEventKinds[kEventKindCount] = {
    "Create", "Destroy", "Alarm", "Step", "Collision", "Keyboard", "Mouse", "Other", "Draw", "KeyPress", "KeyRelease"};

// -1 when the name is none of the game's objects.
inline int ObjectIndex(std::string_view name) {
    for (int i = 0; i < kObjectCount; ++i)
        if (name == kObjectNames[i]) return i;
    return -1;
}

// -1 when the kind is none of the kinds above.
inline int EventType(std::string_view kind) {
    for (int i = 0; i < kEventKindCount; ++i)
        if (kind == kEventKinds[i]) return i;
    return -1;
}

struct ObjectUnit {
    int32_t object = -1;
    int32_t type = -1;
    int32_t subtype = -1;
};

// Splits "qnl_Object_<object>_<Kind>_<n>" into *out. Answers "" when the
// name is such a unit of a known object and kind, else what is wrong with
// it. An object's name may hold underscores (obj_trophy_room), so the kind
// and the number are taken from the end.
inline std::string SplitObjectUnit(std::string_view unit, ObjectUnit* out) {
    const std::string name(unit);
    if (unit.substr(0, kObjectPrefix.size()) != kObjectPrefix) return "'" + name + "' is not an object event";
    const std::string_view rest = unit.substr(kObjectPrefix.size());
    const size_t numberAt = rest.rfind('_');
    if (numberAt == std::string_view::npos || numberAt == 0) return "no event number in '" + name + "'";
    const size_t kindAt = rest.rfind('_', numberAt - 1);
    if (kindAt == std::string_view::npos) return "no event kind in '" + name + "'";
    const std::string_view object = rest.substr(0, kindAt);
    const std::string_view kind = rest.substr(kindAt + 1, numberAt - kindAt - 1);
    const std::string_view number = rest.substr(numberAt + 1);
    int64_t subtype = 0;
    for (char c : number) {
        if (c < '0' || c > '9' || subtype > INT32_MAX / 10) return "bad event number in '" + name + "'";
        subtype = subtype * 10 + (c - '0');
    }
    if (number.empty()) return "bad event number in '" + name + "'";
    const int objectIndex = ObjectIndex(object);
    if (objectIndex < 0) return "unknown object '" + std::string(object) + "'";
    const int type = EventType(kind);
    if (type < 0) return "unknown event kind '" + std::string(kind) + "'";
    *out = {objectIndex, type, static_cast<int32_t>(subtype)};
    return "";
}

}  // namespace game_names
