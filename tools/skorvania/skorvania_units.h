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
#include "game/unit_names.h"

namespace skorvania {

using game_names::kObjectCount;
using game_names::kObjectNames;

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
