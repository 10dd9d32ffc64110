// A gamepad double for the input tests: the gamepad built-ins answer from a
// table the test fills (support, device count, connected slots, held axes,
// buttons pressed or released this step).
#pragma once
#include <map>
#include <set>
#include <utility>

#include "game/game_fixture.h"
#include "value/rvalue_convert.h"

namespace game_test {

// One scripted gamepad world. A test writes the fields directly and the replaced built-ins read
// them at the moment they are called, so a change takes effect on the next script run.
struct GamepadState {
    bool supported = true;
    int deviceCount = 0;
    std::set<int> connected;
    std::map<std::pair<int, int>, double> axes;  // {device, axis code}
    std::set<std::pair<int, int>> pressed;       // {device, button code}
    std::set<std::pair<int, int>> released;
    std::string description;
    int connectedQueries = 0;
};

// The replacement lambdas capture nothing, so they reach the table through this one shared
// instance.
inline GamepadState& Pads() {
    static GamepadState s;
    return s;
}

// Call this before filling the table: it starts from a fresh GamepadState, and values set earlier
// are lost.
inline void InstallGamepadFake(GameTest& t) {
    Pads() = GamepadState{};
    t.Replace("gamepad_is_supported",
                 [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue_Real(Pads().supported ? 1 : 0); });
    t.Replace("gamepad_get_device_count",
                 [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue_Real(Pads().deviceCount); });
    t.Replace("gamepad_is_connected", [](RValue& r, CInstance*, CInstance*, int, RValue* a) {
        // Counts the query whatever the answer, so a test can prove that a script decided without
        // asking.
        ++Pads().connectedQueries;
        r = RValue_Real(Pads().connected.count(RValue_ToInt32(&a[0])) ? 1 : 0);
    });
    t.Replace("gamepad_axis_value", [](RValue& r, CInstance*, CInstance*, int, RValue* a) {
        // An axis missing from the table reads 0.0, a stick at rest; find() keeps the lookup from
        // adding entries.
        auto it = Pads().axes.find({RValue_ToInt32(&a[0]), RValue_ToInt32(&a[1])});
        r = RValue_Real(it == Pads().axes.end() ? 0.0 : it->second);
    });
    // Asking does not use up the press: it is reported on each call until the test erases it.
    t.Replace("gamepad_button_check_pressed", [](RValue& r, CInstance*, CInstance*, int, RValue* a) {
        r = RValue_Real(Pads().pressed.count({RValue_ToInt32(&a[0]), RValue_ToInt32(&a[1])}) ? 1 : 0);
    });
    t.Replace("gamepad_button_check_released", [](RValue& r, CInstance*, CInstance*, int, RValue* a) {
        r = RValue_Real(Pads().released.count({RValue_ToInt32(&a[0]), RValue_ToInt32(&a[1])}) ? 1 : 0);
    });
    // The slot argument is ignored, so all devices share one description.
    t.Replace("gamepad_get_description", [](RValue& r, CInstance*, CInstance*, int, RValue*) {
        RValue_MakeString(&r, Pads().description.c_str());
    });
}

}  // namespace game_test
