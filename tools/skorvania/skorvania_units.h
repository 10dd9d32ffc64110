// The compiled game's unit list read as text (lines "GAME_UNIT(<index>,
// <name>)"), turned into what the data file holds: the scripts, each with its
// code index, and each object's events, {type, subtype, code index}, taken
// from the qnl_Object_<object>_<Kind>_<n> names.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/game_data.h"

namespace skorvania {

constexpr int kObjectCount = 22;
// Object names by index, as the game's code numbers them.
extern const std::array<const char*, kObjectCount> kObjectNames;

struct GameUnits {
    struct Script {
        std::string name;  // without the qnl_Script_ prefix
        int32_t code;
    };
    std::vector<Script> scripts;
    std::array<std::vector<datafile::ObjectEvent>, kObjectCount> events;
};

// Throws std::runtime_error naming the line for a malformed line, an index
// out of order, an unknown object or event kind.
GameUnits ParseGameUnits(const std::string& text);

}  // namespace skorvania
